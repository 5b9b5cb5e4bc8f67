#include "runtime/ui/pictures/picturefile.h"

#include <Magick++.h>

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <mutex>

namespace tv {
namespace {

quint16 le16(const QByteArray& b, int at) {
    return quint16(uchar(b[at]) | (uchar(b[at + 1]) << 8));
}

// The formats of ours that ImageMagick reads, told by their first bytes; an
// empty text for anything else.
QString magickFormatOf(const QByteArray& head) {
    // Metafiles: the placeable header's key, or a bare header (memory or
    // disk metafile, header of 9 words, version 1 or 3).
    if (head.size() >= 4 && uchar(head[0]) == 0xD7 && uchar(head[1]) == 0xCD &&
        uchar(head[2]) == 0xC6 && uchar(head[3]) == 0x9A)
        return QStringLiteral("WMF");
    if (head.size() >= 18) {
        const quint16 type = le16(head, 0), words = le16(head, 2), version = le16(head, 4);
        if ((type == 1 || type == 2) && words == 9 && (version == 0x0100 || version == 0x0300))
            return QStringLiteral("WMF");
    }
    // Paintbrush: maker byte 10, a known version, no or run-length coding,
    // 1, 2, 4 or 8 bits a pixel.
    if (head.size() >= 128 && uchar(head[0]) == 0x0A) {
        const uchar version = uchar(head[1]), coding = uchar(head[2]), bits = uchar(head[3]);
        if ((version <= 5 && version != 1) && coding <= 1 &&
            (bits == 1 || bits == 2 || bits == 4 || bits == 8))
            return QStringLiteral("PCX");
    }
    // HEIF pictures: an ISO media file whose type box names an image brand.
    if (head.size() >= 12 && head.mid(4, 4) == "ftyp") {
        static const QByteArrayList brands = {"heic", "heix", "hevc", "hevx",
                                              "heim", "heis", "mif1", "msf1"};
        if (brands.contains(head.mid(8, 4))) return QStringLiteral("HEIC");
    }
    return {};
}

void initMagick() {
    static std::once_flag once;
    std::call_once(once, [] {
        Magick::InitializeMagick(nullptr);
        // Pictures are checked against the pixel limit before they are
        // decoded; these bound what one decode may take all the same.
        Magick::ResourceLimits::memory(512ULL * 1024 * 1024);
        Magick::ResourceLimits::map(512ULL * 1024 * 1024);
        Magick::ResourceLimits::disk(0);
        Magick::ResourceLimits::width(65535);
        Magick::ResourceLimits::height(65535);
        Magick::ResourceLimits::thread(2);
    });
}

QSize fitted(const QSize& natural, const QSize& fit) {
    if (!fit.isValid() || fit.isEmpty() || !natural.isValid()) return natural;
    if (natural.width() <= fit.width() && natural.height() <= fit.height()) return natural;
    return natural.scaled(fit, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

bool tooLarge(const QSize& size) {
    return qint64(size.width()) * size.height() > PictureLimits::maxPixels;
}

Picture readWithMagick(const QString& path, const QString& format, const QSize& fit,
                       bool probeOnly) {
    Picture p;
    p.format = format;
    p.decoder = QStringLiteral("ImageMagick");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        p.result = PictureResult::Missing;
        return p;
    }
    // The bytes go to the library as a block, with the coder named: no file
    // name is ever interpreted by it, and no other coder is tried.
    const QByteArray data = file.readAll();
    initMagick();
    try {
        const Magick::Blob blob(data.constData(), size_t(data.size()));
        Magick::Image image;
        image.quiet(true);
        image.magick(format.toStdString());
        image.ping(blob);
        p.naturalSize = QSize(int(image.columns()), int(image.rows()));
        if (p.naturalSize.isEmpty()) {
            p.result = PictureResult::Damaged;
            return p;
        }
        if (tooLarge(p.naturalSize)) {
            p.result = PictureResult::TooLarge;
            return p;
        }
        if (probeOnly) {
            p.result = PictureResult::Loaded;
            return p;
        }
        Magick::Image full;
        full.quiet(true);
        full.magick(format.toStdString());
        full.read(blob);
        const int w = int(full.columns()), h = int(full.rows());
        if (w <= 0 || h <= 0 || tooLarge(QSize(w, h))) {
            p.result = PictureResult::Damaged;
            return p;
        }
        QImage out(w, h, QImage::Format_ARGB32);
        if (out.isNull()) {
            p.result = PictureResult::TooLarge;
            return p;
        }
        // Format_ARGB32 holds B, G, R, A bytes in memory order on a
        // little-endian machine, and its lines are packed.
        // HEIF pictures come back in the colours of their coding.
        if (full.colorSpace() != Magick::sRGBColorspace &&
            full.colorSpace() != Magick::RGBColorspace)
            full.colorSpace(Magick::sRGBColorspace);
        full.write(0, 0, size_t(w), size_t(h), "BGRA", Magick::CharPixel, out.bits());
        p.naturalSize = QSize(w, h);
        const QSize shown = fitted(p.naturalSize, fit);
        p.image = shown == p.naturalSize
                      ? out
                      : out.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        p.result = PictureResult::Loaded;
    } catch (const Magick::ErrorResourceLimit&) {
        // Wider or higher than the library's own limits allow.
        p.image = QImage();
        p.result = PictureResult::TooLarge;
    } catch (const std::exception&) {
        p.image = QImage();
        p.result = PictureResult::Damaged;
    }
    return p;
}

Picture readWithQt(const QString& path, const QSize& fit, bool probeOnly) {
    static std::once_flag once;
    std::call_once(once, [] {
        // A second bound for readers that cannot tell the size beforehand.
        QImageReader::setAllocationLimit(int(PictureLimits::maxPixels * 4 / (1024 * 1024)) + 1);
    });
    Picture p;
    p.decoder = QStringLiteral("Qt");
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    if (!reader.canRead()) {
        p.result = PictureResult::NotAPicture;
        return p;
    }
    p.format = QString::fromLatin1(reader.format());
    const QSize stored = reader.size();
    const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
    p.naturalSize = turned ? stored.transposed() : stored;
    if (stored.isValid() && tooLarge(stored)) {
        p.result = PictureResult::TooLarge;
        return p;
    }
    if (probeOnly) {
        p.result = PictureResult::Loaded;
        return p;
    }
    const QSize shown = fitted(p.naturalSize, fit);
    if (stored.isValid() && shown != p.naturalSize)
        reader.setScaledSize(turned ? shown.transposed() : shown);
    QImage image = reader.read();
    if (image.isNull()) {
        p.result = PictureResult::Damaged;
        return p;
    }
    if (!stored.isValid()) {
        p.naturalSize = image.size();
        if (fit.isValid())
            image = image.scaled(fitted(image.size(), fit), Qt::IgnoreAspectRatio,
                                 Qt::SmoothTransformation);
    }
    p.image = image;
    p.result = PictureResult::Loaded;
    return p;
}

Picture read(const QString& path, const QSize& fit, bool probeOnly) {
    Picture p;
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile() || !info.isReadable()) return p;  // Missing
    if (info.size() == 0) {
        p.result = PictureResult::NotAPicture;
        return p;
    }
    if (info.size() > PictureLimits::maxFileBytes) {
        p.result = PictureResult::TooLarge;
        return p;
    }
    QByteArray head;
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return p;
        head = file.read(128);
    }
    const QString magick = magickFormatOf(head);
    if (!magick.isEmpty()) return readWithMagick(path, magick, fit, probeOnly);
    return readWithQt(path, fit, probeOnly);
}

}  // namespace

Picture loadPicture(const QString& path, const QSize& fit) {
    return read(path, fit, false);
}

Picture probePicture(const QString& path) {
    return read(path, {}, true);
}

QStringList magickFormats() {
    return {QStringLiteral("PCX"), QStringLiteral("WMF"), QStringLiteral("HEIC")};
}

}  // namespace tv
