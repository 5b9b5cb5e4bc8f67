#include "data/places.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace tv {

QString documentsFolder(bool make) {
    QString base = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (base.isEmpty()) base = QDir::homePath();
    const QString folder = QDir::cleanPath(base + QStringLiteral("/Trovella"));
    if (make) QDir().mkpath(folder);
    return folder;
}

QString programDataFolder() {
    return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                           QStringLiteral("/trovella"));
}

QString userFileTarget(const QString& path) {
    const QFileInfo info(path);
    if (path.isEmpty() || QDir::cleanPath(info.absolutePath()) != programDataFolder()) return path;
    return documentsFolder() + QLatin1Char('/') + info.fileName();
}

}  // namespace tv
