#include "runtime/ui/pictures/thumbnailstore.h"

#include <zlib.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QHash>
#include <QImageReader>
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

void putBigEndian(QByteArray& b, quint32 v) {
    for (int shift = 24; shift >= 0; shift -= 8) b.append(char((v >> shift) & 0xff));
}

quint32 bigEndian(const QByteArray& b, int at) {
    return quint32(uchar(b[at])) << 24 | quint32(uchar(b[at + 1])) << 16 |
           quint32(uchar(b[at + 2])) << 8 | quint32(uchar(b[at + 3]));
}

// The PNG `png` with text chunks for `texts` after its header chunk. (Qt's
// writer takes a colon in a key for the end of the key, and the keys here
// are "Thumb::URI" and the like.)
QByteArray withTexts(const QByteArray& png, const QList<QPair<QByteArray, QByteArray>>& texts) {
    constexpr int kAfterHeader = 8 + 4 + 4 + 13 + 4;
    if (png.size() < kAfterHeader || png.mid(12, 4) != "IHDR") return {};
    QByteArray chunks;
    for (const auto& [key, value] : texts) {
        const QByteArray body = "tEXt" + key + '\0' + value;
        putBigEndian(chunks, quint32(body.size() - 4));
        chunks += body;
        putBigEndian(chunks, quint32(crc32(0, reinterpret_cast<const Bytef*>(body.constData()),
                                           uInt(body.size()))));
    }
    return png.left(kAfterHeader) + chunks + png.mid(kAfterHeader);
}

// The text chunks (tEXt, and iTXt left uncompressed) before a PNG's pixels.
QHash<QByteArray, QString> textsOf(QIODevice& file) {
    QHash<QByteArray, QString> texts;
    if (file.read(8) != QByteArray("\x89PNG\r\n\x1a\n", 8)) return texts;
    for (int chunk = 0; chunk < 64; ++chunk) {
        const QByteArray head = file.read(8);
        if (head.size() != 8) break;
        const quint32 length = bigEndian(head, 0);
        const QByteArray type = head.mid(4, 4);
        if (type == "IDAT" || type == "IEND" || length > 65536) break;
        const QByteArray data = file.read(length);
        file.read(4);  // the CRC
        if (data.size() != qsizetype(length)) break;
        const qsizetype nul = data.indexOf('\0');
        if (nul <= 0) continue;
        if (type == "tEXt") {
            texts.insert(data.left(nul), QString::fromLatin1(data.mid(nul + 1)));
        } else if (type == "iTXt" && data.size() > nul + 2 && data[nul + 1] == 0) {
            const qsizetype language = data.indexOf('\0', nul + 3);
            const qsizetype translated = language < 0 ? -1 : data.indexOf('\0', language + 1);
            if (translated > 0)
                texts.insert(data.left(nul), QString::fromUtf8(data.mid(translated + 1)));
        }
    }
    return texts;
}

bool write(const QString& file, const QImage& image, const QString& uri, qint64 mtime, qint64 bytes,
           const QSize& naturalSize) {
    if (!makeFolder(QFileInfo(file).path())) return false;
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "png")) return false;
    }
    QList<QPair<QByteArray, QByteArray>> texts = {{"Thumb::URI", uri.toLatin1()},
                                                  {"Thumb::MTime", QByteArray::number(mtime)}};
    if (bytes >= 0) texts.append({QByteArray("Thumb::Size"), QByteArray::number(bytes)});
    if (naturalSize.isValid()) {
        texts.append({QByteArray("Thumb::Image::Width"), QByteArray::number(naturalSize.width())});
        texts.append(
            {QByteArray("Thumb::Image::Height"), QByteArray::number(naturalSize.height())});
    }
    texts.append({QByteArray("Software"), QByteArray("Trovella")});
    png = withTexts(png, texts);
    if (png.isEmpty()) return false;
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly)) return false;
    out.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    if (out.write(png) != png.size()) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}

// The thumbnail's keys say it is one of `uri` at `mtime` (and `bytes` long,
// where it says).
bool matches(const QHash<QByteArray, QString>& texts, const QString& uri, qint64 mtime,
             qint64 bytes) {
    if (texts.value("Thumb::URI") != uri) return false;
    bool ok = false;
    if (texts.value("Thumb::MTime").toLongLong(&ok) != mtime || !ok) return false;
    const QString size = texts.value("Thumb::Size");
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
        case 128:
            return QStringLiteral("normal");
        case 256:
            return QStringLiteral("large");
        case 512:
            return QStringLiteral("x-large");
        case 1024:
            return QStringLiteral("xx-large");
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
        const QHash<QByteArray, QString> texts = textsOf(file);
        if (!matches(texts, uri, mtime, bytes)) continue;
        file.seek(0);
        QImageReader reader(&file, "png");
        const QSize size = reader.size();
        // Nothing in the cache is larger than its folder allows.
        if (!size.isValid() || size.width() > side || size.height() > side) continue;
        QSize natural(texts.value("Thumb::Image::Width").toInt(),
                      texts.value("Thumb::Image::Height").toInt());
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
    return matches(textsOf(file), uri, mtime, -1);
}

void saveFailure(const QString& path, qint64 mtime) {
    const QString uri = uriOf(path);
    QImage mark(1, 1, QImage::Format_ARGB32);
    mark.fill(Qt::transparent);
    write(failFolder() + QLatin1Char('/') + md5(uri) + QStringLiteral(".png"), mark, uri, mtime, -1,
          {});
}

}  // namespace tv::thumbnails
