#include "runtime/ui/pictures/picturefile.h"

#include <Magick++.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <cstdio>
#include <mutex>

#include "runtime/ui/pictures/exifthumbnail.h"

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
        // The decoder's own limits for the library (magick/policy.xml in
        // the program's data folder) come before the system's.
        char exe[4096];
        const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        if (n > 0) {
            exe[n] = '\0';
            const QString folder = QFileInfo(QFile::decodeName(exe)).path() + QLatin1Char('/') +
                                   QStringLiteral(TROVELLA_DATA_FROM_BIN) +
                                   QStringLiteral("/magick");
            if (QFileInfo::exists(folder + QStringLiteral("/policy.xml")))
                qputenv("MAGICK_CONFIGURE_PATH", QFile::encodeName(QDir::cleanPath(folder)));
        }
        Magick::InitializeMagick(nullptr);
    });
    // The pixel cache of a picture at the pixel limit (ImageMagick keeps 8
    // bytes a pixel, and 2 more for palette pictures) and a reader's own
    // copy of the pixels stay in memory; nothing goes to disk. The decoder
    // process bounds the rest.
    const qint64 cache = PictureLimits::maxPixels * 24 + 64LL * 1024 * 1024;
    Magick::ResourceLimits::memory(MagickCore::MagickSizeType(cache));
    Magick::ResourceLimits::map(MagickCore::MagickSizeType(cache));
    Magick::ResourceLimits::area(MagickCore::MagickSizeType(PictureLimits::maxPixels) * 4);
    Magick::ResourceLimits::disk(0);
    Magick::ResourceLimits::width(65535);
    Magick::ResourceLimits::height(65535);
    Magick::ResourceLimits::thread(1);
}

bool tooLarge(const QSize& size) {
    return qint64(size.width()) * size.height() > PictureLimits::maxPixels;
}

Picture readWithMagick(QFile& file, const QString& format, const QSize& fit, bool probeOnly) {
    Picture p;
    p.format = format;
    p.decoder = QStringLiteral("ImageMagick");
    initMagick();
    try {
        // The bytes go to the library as one block, with the coder named: no
        // file name is ever interpreted by it, and no other coder is tried.
        // The block is read straight into the library's own memory.
        const size_t length = size_t(file.size());
        void* data = MagickCore::AcquireMagickMemory(length);
        if (!data) {
            p.result = PictureResult::TooLarge;
            return p;
        }
        Magick::Blob blob;
        blob.updateNoCopy(data, length, Magick::Blob::MallocAllocator);
        if (!file.seek(0) ||
            file.read(static_cast<char*>(data), qint64(length)) != qint64(length)) {
            p.result = PictureResult::Damaged;
            return p;
        }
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
        const QSize natural(int(full.columns()), int(full.rows()));
        if (natural.isEmpty() || tooLarge(natural)) {
            p.result = PictureResult::Damaged;
            return p;
        }
        p.naturalSize = natural;
        // HEIF pictures come back in the colours of their coding.
        if (full.colorSpace() != Magick::sRGBColorspace &&
            full.colorSpace() != Magick::RGBColorspace)
            full.colorSpace(Magick::sRGBColorspace);
        // Scaled by the library first, so only the fitted picture is copied.
        const QSize shown = fittedSize(natural, fit);
        if (shown != natural) {
            Magick::Geometry g(size_t(shown.width()), size_t(shown.height()));
            g.aspect(true);
            full.filterType(Magick::TriangleFilter);
            full.resize(g);
        }
        const int w = int(full.columns()), h = int(full.rows());
        QImage out(w, h, QImage::Format_ARGB32);
        if (out.isNull()) {
            p.result = PictureResult::TooLarge;
            return p;
        }
        // Format_ARGB32 holds B, G, R, A bytes in memory order on a
        // little-endian machine, and its lines are packed.
        full.write(0, 0, size_t(w), size_t(h), "BGRA", Magick::CharPixel, out.bits());
        p.image = out;
        p.result = PictureResult::Loaded;
    } catch (const Magick::ErrorResourceLimit& e) {
        // Wider or higher than the library's own limits allow.
        std::fprintf(stderr, "trovella-decoder: %s: %s\n", qPrintable(format), e.what());
        p.image = QImage();
        p.result = PictureResult::TooLarge;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "trovella-decoder: %s: %s\n", qPrintable(format), e.what());
        p.image = QImage();
        p.result = PictureResult::Damaged;
    }
    return p;
}

void limitQtAllocations() {
    // A second bound for readers that cannot tell the size beforehand: a
    // picture at the pixel limit in 16 bits a channel fits.
    QImageReader::setAllocationLimit(int(PictureLimits::maxPixels * 8 / (1024 * 1024)) + 1);
}

Picture readWithQt(QIODevice& device, const QSize& fit, bool probeOnly) {
    limitQtAllocations();
    Picture p;
    p.decoder = QStringLiteral("Qt");
    device.seek(0);
    QImageReader reader(&device);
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
    // Readers that decode at a reduced size (JPEG) are asked for the size
    // shown; the others decode whole, and what they decoded is checked
    // against the limit before it is scaled: a header may tell one size and
    // the data hold another (an icon's entry and the PNG inside it).
    const QSize shown = fittedSize(p.naturalSize, fit);
    const bool scaledRead = stored.isValid() && shown != p.naturalSize &&
                            reader.supportsOption(QImageIOHandler::ScaledSize);
    if (scaledRead) reader.setScaledSize(turned ? shown.transposed() : shown);
    QImage image = reader.read();
    if (image.isNull()) {
        p.result = PictureResult::Damaged;
        return p;
    }
    if (!scaledRead) {
        p.naturalSize = image.size();
        if (tooLarge(image.size())) {
            p.result = PictureResult::TooLarge;
            return p;
        }
        const QSize wanted = fittedSize(image.size(), fit);
        if (wanted != image.size())
            image = image.scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    p.image = image;
    p.result = PictureResult::Loaded;
    return p;
}

// The checks every read starts with: a regular file within the byte limit.
// Leaves `file` open when the picture may be read.
bool startRead(const QString& path, QFile& file, Picture& p) {
    if (path.isEmpty() || !openRegularFile(path, file)) return false;  // Missing
    if (file.size() == 0) {
        p.result = PictureResult::NotAPicture;
        return false;
    }
    if (file.size() > PictureLimits::maxFileBytes) {
        p.result = PictureResult::TooLarge;
        return false;
    }
    return true;
}

Picture read(const QString& path, const QSize& fit, bool probeOnly) {
    Picture p;
    QFile file;
    if (!startRead(path, file, p)) return p;
    const QByteArray head = file.peek(128);
    const QString magick = magickFormatOf(head);
    if (!magick.isEmpty()) return readWithMagick(file, magick, fit, probeOnly);
    return readWithQt(file, fit, probeOnly);
}

}  // namespace

QString describe(PictureResult result) {
    switch (result) {
        case PictureResult::Loaded:
            return QStringLiteral("loaded");
        case PictureResult::Missing:
            return QStringLiteral("missing");
        case PictureResult::NotAPicture:
            return QStringLiteral("not a picture");
        case PictureResult::TooLarge:
            return QStringLiteral("too large");
        case PictureResult::Damaged:
            return QStringLiteral("damaged");
        case PictureResult::TooSlow:
            return QStringLiteral("too slow");
        case PictureResult::NoDecoder:
            return QStringLiteral("the decoder program trovella-decoder cannot be started");
    }
    return {};
}

void prepareReaders() {
    // Telling a JPEG by content asks every image plugin, which loads them;
    // a small photograph written and read back at a reduced size binds the
    // JPEG library's code before the first real one comes.
    QImage small(256, 256, QImage::Format_RGB32);
    small.fill(Qt::gray);
    QByteArray jpeg;
    {
        QBuffer out(&jpeg);
        out.open(QIODevice::WriteOnly);
        small.save(&out, "jpeg", 90);
    }
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    reader.setScaledSize(QSize(40, 40));
    reader.read();
    initMagick();
}

QSize fittedSize(const QSize& natural, const QSize& fit) {
    if (!fit.isValid() || fit.isEmpty() || !natural.isValid()) return natural;
    if (natural.width() <= fit.width() && natural.height() <= fit.height()) return natural;
    return natural.scaled(fit, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

bool openRegularFile(const QString& path, QFile& file) {
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

Picture loadPicture(const QString& path, const QSize& fit) {
    return read(path, fit, false);
}

Picture loadThumbnail(const QString& path, const QSize& shown, const QSize& fit) {
    Picture p;
    QFile file;
    if (!startRead(path, file, p)) return p;
    const QByteArray head = file.peek(128);
    if (head.startsWith("\xFF\xD8")) {
        QImage preview = exifThumbnail(file);
        if (!preview.isNull()) {
            limitQtAllocations();
            file.seek(0);
            QImageReader reader(&file);
            reader.setAutoTransform(true);
            QSize natural = reader.size();
            if (reader.transformation() & QImageIOHandler::TransformationRotate90)
                natural.transpose();
            if (natural.isValid() && !natural.isEmpty() && !tooLarge(natural)) {
                const double a = double(natural.width()) / natural.height();
                const double b = double(preview.width()) / preview.height();
                const QSize needed = fittedSize(natural, shown);
                const QSize given = fittedSize(preview.size(), fit);
                if (std::abs(a - b) <= 0.02 * a && given.width() >= needed.width() &&
                    given.height() >= needed.height()) {
                    p.result = PictureResult::Loaded;
                    p.naturalSize = natural;
                    p.format = QStringLiteral("jpeg");
                    p.decoder = QStringLiteral("Qt");
                    p.source = PictureSource::ExifThumbnail;
                    p.image = given == preview.size() ? preview
                                                      : preview.scaled(given, Qt::IgnoreAspectRatio,
                                                                       Qt::SmoothTransformation);
                    return p;
                }
            }
        }
    }
    const QString magick = magickFormatOf(head);
    if (!magick.isEmpty()) return readWithMagick(file, magick, fit, false);
    return readWithQt(file, fit, false);
}

Picture probePicture(const QString& path) {
    return read(path, {}, true);
}

QStringList magickFormats() {
    return {QStringLiteral("PCX"), QStringLiteral("WMF"), QStringLiteral("HEIC")};
}

}  // namespace tv
