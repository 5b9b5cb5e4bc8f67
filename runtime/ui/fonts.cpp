#include "runtime/ui/fonts.h"

#include <QFontDatabase>

namespace tv {

QFont namedFont(const QString& family, int pointSize, bool bold, bool italic) {
    QFont font;
    const QString desktop = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    if (QFontDatabase::hasFamily(family))
        font.setFamilies({family, desktop});
    else
        font.setFamilies({desktop});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(pointSize);
    font.setBold(bold);
    font.setItalic(italic);
    return font;
}

}  // namespace tv
