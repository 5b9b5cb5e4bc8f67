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
QHash<QString, QString> scanShippedFiles() {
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
}

QHash<QString, QString>& shippedFiles() {
    static QHash<QString, QString> files = [] {
        initShippedResources();
        return scanShippedFiles();
    }();
    return files;
}

}  // namespace

QString shippedFile(const QString& bareName) {
    const QString key = bareName.toUpper();
    auto it = shippedFiles().constFind(key);
    if (it != shippedFiles().constEnd()) return *it;
    // Resources of other areas may have been registered since the last look.
    shippedFiles() = scanShippedFiles();
    return shippedFiles().value(key);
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
