#include "runtime/ui/pictures.h"

#include <QDirIterator>
#include <QHash>

// The resources live in a static library: referencing their initialiser
// keeps the linker from dropping them.
static void initShippedResources() {
    Q_INIT_RESOURCE(icons);
}

namespace tv {
namespace {

// Upper-cased bare name -> resource path, for every shipped file.
const QHash<QString, QString>& shippedFiles() {
    static const QHash<QString, QString> files = [] {
        initShippedResources();
        QHash<QString, QString> h;
        QDirIterator it(QStringLiteral(":/"), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString name = it.fileName().toUpper();
            // Qt's own resources live under :/qt-project.org; ours win.
            if (!h.contains(name) || !path.startsWith(QLatin1String(":/qt-project.org")))
                h.insert(name, path);
        }
        return h;
    }();
    return files;
}

}  // namespace

QString shippedFile(const QString& bareName) {
    return shippedFiles().value(bareName.toUpper());
}

QIcon shippedIcon(const QString& bareName) {
    const QString path = shippedFile(bareName);
    return path.isEmpty() ? QIcon() : QIcon(path);
}

QPixmap shippedPicture(const QString& bareName) {
    const QString path = shippedFile(bareName);
    return path.isEmpty() ? QPixmap() : QPixmap(path);
}

}  // namespace tv
