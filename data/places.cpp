#include "data/places.h"

#include <QDir>
#include <QStandardPaths>

namespace tv {

QString documentsFolder() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (base.isEmpty()) base = QDir::homePath();
    const QString folder = QDir::cleanPath(base + QStringLiteral("/Trovella"));
    QDir().mkpath(folder);
    return folder;
}

}  // namespace tv
