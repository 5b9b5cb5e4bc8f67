#include "runtime/ui/pictures/thumbnailstore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>
#include <QUrl>

#include "runtime/ui/pictures/picturefile.h"

namespace tv::thumbnails {
namespace {

QString md5(const QString& uri) {
    return QString::fromLatin1(
        QCryptographicHash::hash(uri.toUtf8(), QCryptographicHash::Md5).toHex());
}

QString failFolder() {
    return root() + QStringLiteral("/fail/trovella-") + QStringLiteral(TROVELLA_VERSION);
}

bool makeFolder(const QString& folder) {
    // The standard asks for folders only the user can enter.
    if (!QDir().mkpath(folder)) return false;
    const auto owner = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    for (QString f = folder; f.size() >= root().size(); f = QFileInfo(f).path()) {
        QFile::setPermissions(f, owner);
        if (f == root()) break;
    }
    return true;
}

bool write(const QString& file, const QImage& image, const QString& uri, qint64 mtime,
           qint64 bytes, const QSize& naturalSize) {
    if (!makeFolder(QFileInfo(file).path())) return false;
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly)) return false;
    out.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    QImageWriter writer(&out, "png");
    writer.setText(QStringLiteral("Thumb::URI"), uri);
    writer.setText(QStringLiteral("Thumb::MTime"), QString::number(mtime));
    if (bytes >= 0) writer.setText(QStringLiteral("Thumb::Size"), QString::number(bytes));
    if (naturalSize.isValid()) {
        writer.setText(QStringLiteral("Thumb::Image::Width"),
                       QString::number(naturalSize.width()));
        writer.setText(QStringLiteral("Thumb::Image::Height"),
                       QString::number(naturalSize.height()));
    }
    writer.setText(QStringLiteral("Software"), QStringLiteral("Trovella"));
    if (!writer.write(image)) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}

// Reads a thumbnail's keys; true when it is one of `uri` at `mtime`.
bool matches(QImageReader& reader, const QString& uri, qint64 mtime, qint64 bytes) {
    if (reader.text(QStringLiteral("Thumb::URI")) != uri) return false;
    bool ok = false;
    if (reader.text(QStringLiteral("Thumb::MTime")).toLongLong(&ok) != mtime || !ok) return false;
    const QString size = reader.text(QStringLiteral("Thumb::Size"));
    return size.isEmpty() || bytes < 0 || size.toLongLong() == bytes;
}

}  // namespace

QString root() {
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (cache.isEmpty() || !QDir::isAbsolutePath(cache))
        cache = QDir::homePath() + QStringLiteral("/.cache");
    return QDir::cleanPath(cache) + QStringLiteral("/thumbnails");
}

QString uriOf(const QString& absolutePath) {
    return QString::fromLatin1(QUrl::fromLocalFile(QDir::cleanPath(absolutePath)).toEncoded());
}

QList<int> sides() {
    return {128, 256, 512, 1024};
}

QString folderOf(int side) {
    switch (side) {
        case 128: return QStringLiteral("normal");
        case 256: return QStringLiteral("large");
        case 512: return QStringLiteral("x-large");
        case 1024: return QStringLiteral("xx-large");
    }
    return {};
}

int sideFor(const QSize& shown) {
    for (int side : sides())
        if (shown.width() <= side && shown.height() <= side) return side;
    return 0;
}

QString fileFor(const QString& uri, int side) {
    return root() + QLatin1Char('/') + folderOf(side) + QLatin1Char('/') + md5(uri) +
           QStringLiteral(".png");
}

Found find(const QString& path, qint64 mtime, qint64 bytes, const QSize& shown) {
    const QString uri = uriOf(path);
    for (int side : sides()) {
        QFile file(fileFor(uri, side));
        if (!file.open(QIODevice::ReadOnly)) continue;
        QImageReader reader(&file, "png");
        const QSize size = reader.size();
        // Nothing in the cache is larger than its folder allows.
        if (!size.isValid() || size.width() > side || size.height() > side) continue;
        if (!matches(reader, uri, mtime, bytes)) continue;
        QSize natural(reader.text(QStringLiteral("Thumb::Image::Width")).toInt(),
                      reader.text(QStringLiteral("Thumb::Image::Height")).toInt());
        if (natural.isEmpty()) natural = size;
        const QSize needed = fittedSize(natural, shown);
        if (size.width() < needed.width() || size.height() < needed.height()) continue;
        QImage image = reader.read();
        if (image.isNull()) continue;
        if (image.size() != needed)
            image = image.scaled(needed, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        return {image, natural};
    }
    return {};
}

bool save(const QString& path, qint64 mtime, qint64 bytes, const QSize& naturalSize,
          const QImage& image, int side) {
    if (image.isNull() || folderOf(side).isEmpty()) return false;
    const QImage fitted = image.width() > side || image.height() > side
                              ? image.scaled(fittedSize(image.size(), QSize(side, side)),
                                             Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                              : image;
    const QString uri = uriOf(path);
    return write(fileFor(uri, side), fitted, uri, mtime, bytes, naturalSize);
}

bool knownFailure(const QString& path, qint64 mtime) {
    const QString uri = uriOf(path);
    QFile file(failFolder() + QLatin1Char('/') + md5(uri) + QStringLiteral(".png"));
    if (!file.open(QIODevice::ReadOnly)) return false;
    QImageReader reader(&file, "png");
    return matches(reader, uri, mtime, -1);
}

void saveFailure(const QString& path, qint64 mtime) {
    const QString uri = uriOf(path);
    QImage mark(1, 1, QImage::Format_ARGB32);
    mark.fill(Qt::transparent);
    write(failFolder() + QLatin1Char('/') + md5(uri) + QStringLiteral(".png"), mark, uri, mtime,
          -1, {});
}

}  // namespace tv::thumbnails
