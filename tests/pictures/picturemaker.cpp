#include "tests/pictures/picturemaker.h"

#include <Magick++.h>
#include <libexif/exif-data.h>
#include <zlib.h>

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QRandomGenerator>
#include <cstdlib>
#include <cstring>

namespace tv::test {
namespace {

void put16(QByteArray& b, int v) {
    b.append(char(v & 0xff)).append(char((v >> 8) & 0xff));
}
void put32(QByteArray& b, quint32 v) {
    put16(b, int(v & 0xffff));
    put16(b, int(v >> 16));
}
void put32be(QByteArray& b, quint32 v) {
    for (int shift = 24; shift >= 0; shift -= 8) b.append(char((v >> shift) & 0xff));
}

QByteArray placeable(int width, int height, int unitsPerInch) {
    QByteArray p;
    put32(p, 0x9AC6CDD7);
    for (int v : {0, 0, 0, width, height, unitsPerInch}) put16(p, v);
    put32(p, 0);
    quint16 sum = 0;
    for (int i = 0; i < 20; i += 2) sum ^= quint16(uchar(p[i]) | (uchar(p[i + 1]) << 8));
    put16(p, sum);
    return p;
}

struct Records {
    QByteArray bytes;
    quint32 largest = 0;
    void add(int function, std::initializer_list<int> words) {
        const quint32 size = quint32(3 + words.size());
        largest = std::max(largest, size);
        put32(bytes, size);
        put16(bytes, function);
        for (int w : words) put16(bytes, w);
    }
    QByteArray metafile(const QByteArray& head) const {
        QByteArray header;
        put16(header, 1);
        put16(header, 9);
        put16(header, 0x0300);
        put32(header, quint32((18 + bytes.size()) / 2));
        put16(header, 1);
        put32(header, largest);
        put16(header, 0);
        return head + header + bytes;
    }
};

quint32 crc32of(const QByteArray& bytes) {
    return quint32(crc32(0, reinterpret_cast<const Bytef*>(bytes.constData()), uInt(bytes.size())));
}

void pngChunk(QByteArray& png, const QByteArray& type, const QByteArray& data) {
    put32be(png, quint32(data.size()));
    png += type + data;
    put32be(png, crc32of(type + data));
}

// A 1-bit PNG of `side` x `side` white pixels, its data really deflated.
QByteArray pngBomb(int side) {
    QByteArray ihdr;
    put32be(ihdr, quint32(side));
    put32be(ihdr, quint32(side));
    ihdr.append(char(1)).append(char(0)).append(char(0)).append(char(0)).append(char(0));
    const QByteArray row = QByteArray(1, '\0') + QByteArray((side + 7) / 8, char(0xFF));
    z_stream z{};
    deflateInit(&z, 9);
    QByteArray data;
    QByteArray out(1 << 16, '\0');
    for (int y = 0; y <= side; ++y) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(row.constData()));
        z.avail_in = y < side ? uInt(row.size()) : 0;
        const int flush = y < side ? Z_NO_FLUSH : Z_FINISH;
        do {
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = uInt(out.size());
            deflate(&z, flush);
            data.append(out.constData(), out.size() - qsizetype(z.avail_out));
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    pngChunk(png, "IHDR", ihdr);
    pngChunk(png, "IDAT", data);
    pngChunk(png, "IEND", {});
    return png;
}

QByteArray patchedJpeg(int width, int height) {
    QImage small(16, 16, QImage::Format_RGB32);
    small.fill(Qt::darkGreen);
    QByteArray jpeg = encoded(small, "jpeg", 80);
    const int sof = int(jpeg.indexOf("\xFF\xC0"));
    if (sof < 0) return jpeg;
    jpeg[sof + 5] = char(height >> 8);
    jpeg[sof + 6] = char(height & 0xff);
    jpeg[sof + 7] = char(width >> 8);
    jpeg[sof + 8] = char(width & 0xff);
    return jpeg;
}

QByteArray gifBomb() {
    QByteArray g("GIF89a");
    put16(g, 65535);
    put16(g, 65535);
    g.append(char(0x80)).append(char(0)).append(char(0));  // two-colour table
    g.append(QByteArray("\0\0\0\xff\xff\xff", 6));
    g.append(',');
    put16(g, 0);
    put16(g, 0);
    put16(g, 65535);
    put16(g, 65535);
    g.append(char(0));
    g.append(char(2));  // LZW minimum code size
    // Codes of 3 bits: clear (4), then colour 0 again and again.
    QByteArray data;
    for (int i = 0; i < 200; ++i) data.append(char(0x20)).append(char(0x08)).append(char(0x82));
    for (qsizetype at = 0; at < data.size(); at += 255) {
        const QByteArray block = data.mid(at, 255);
        g.append(char(block.size())).append(block);
    }
    g.append(char(0)).append(';');
    return g;
}

QByteArray bmpBomb() {
    const int side = 20000;
    QByteArray b("BM");
    QByteArray pixels;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < side; x += 255) pixels.append(char(255)).append(char(1));
        pixels.append(char(0)).append(char(0));  // end of line
    }
    pixels.append(char(0)).append(char(1));  // end of the picture
    const int offset = 14 + 40 + 256 * 4;
    put32(b, quint32(offset + pixels.size()));
    put32(b, 0);
    put32(b, offset);
    put32(b, 40);
    put32(b, side);
    put32(b, side);
    put16(b, 1);
    put16(b, 8);
    put32(b, 1);  // run-length coded, 8 bits
    put32(b, quint32(pixels.size()));
    put32(b, 2835);
    put32(b, 2835);
    put32(b, 256);
    put32(b, 0);
    for (int i = 0; i < 256; ++i) put32(b, quint32(i * 0x010101));
    return b + pixels;
}

QByteArray tiffBomb() {
    QImage mono(9000, 9000, QImage::Format_Mono);
    mono.fill(1);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter w(&buffer, "tiff");
    w.setCompression(1);
    w.write(mono);
    return bytes;
}

QByteArray webpBomb() {
    QByteArray chunk;
    chunk.append(char(0x2F));
    // Width - 1 and height - 1 in 14 bits each, no alpha, version 0.
    const quint32 bits = quint32(16383) | quint32(16383) << 14;
    put32(chunk, bits);
    chunk.append(QByteArray(64, char(0x55)));
    QByteArray riff("RIFF");
    put32(riff, quint32(4 + 8 + chunk.size()));
    riff += "WEBPVP8L";
    put32(riff, quint32(chunk.size()));
    return riff + chunk;
}

QByteArray pcxBomb() {
    const int side = 20000;
    QByteArray b(128, '\0');
    b[0] = 0x0A;
    b[1] = 5;
    b[2] = 1;
    b[3] = 8;
    auto at16 = [&b](int at, int v) {
        b[at] = char(v & 0xff);
        b[at + 1] = char(v >> 8);
    };
    at16(8, side - 1);
    at16(10, side - 1);
    b[65] = 1;
    at16(66, side);
    // Runs of 63 pixels: 2 bytes for 63 pixels.
    for (int i = 0; i < 500000; ++i) b.append(char(0xFF)).append(char(0x00));
    return b;
}

QByteArray heicBomb() {
    QImage small(64, 64, QImage::Format_RGB32);
    small.fill(Qt::darkGreen);
    QByteArray heic = encodedWithMagick(small, QStringLiteral("HEIC"));
    const int ispe = int(heic.indexOf("ispe"));
    if (ispe < 0) return heic;
    QByteArray dims;
    put32be(dims, 30000);
    put32be(dims, 30000);
    heic.replace(ispe + 8, 8, dims);
    return heic;
}

QByteArray icoBomb() {
    const QByteArray png = pngBomb(9000);
    QByteArray ico;
    put16(ico, 0);
    put16(ico, 1);
    put16(ico, 1);
    ico.append(char(0)).append(char(0)).append(char(0)).append(char(0));
    put16(ico, 1);
    put16(ico, 32);
    put32(ico, quint32(png.size()));
    put32(ico, 22);
    return ico + png;
}

}  // namespace

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.flush();
}

QByteArray metafile(int width, int height, const QColor& colour) {
    Records r;
    r.add(0x020B, {0, 0});           // window origin
    r.add(0x020C, {height, width});  // window extent
    const quint32 c =
        quint32(colour.red()) | quint32(colour.green()) << 8 | quint32(colour.blue()) << 16;
    r.add(0x02FC, {0, int(c & 0xffff), int(c >> 16), 0});  // solid brush
    r.add(0x012D, {0});                                    // select it
    r.add(0x041B, {height, width, 0, 0});                  // rectangle
    r.add(0x0000, {});                                     // end
    return r.metafile(placeable(width, height, 1000));
}

QByteArray slowMetafile(int polygons) {
    Records r;
    r.bytes.reserve(qsizetype(polygons) * 24 + 64);
    r.add(0x020B, {0, 0});
    r.add(0x020C, {32000, 32000});
    r.add(0x02FC, {0, 0x2040, 0x0080, 0});
    r.add(0x012D, {0});
    for (int i = 0; i < polygons; ++i) r.add(0x0324, {4, 0, 0, 32000, 0, 32000, 32000, 0, 32000});
    r.add(0x0000, {});
    return r.metafile(placeable(32000, 32000, 1000));
}

QImage photograph(int width, int height) {
    QImage img(width, height, QImage::Format_RGB32);
    QRandomGenerator rng(42);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int n = int(rng.bounded(20));
            line[x] =
                qRgb((x * 255 / width + n) & 255, (y * 255 / height + n) & 255, (128 + n) & 255);
        }
    }
    return img;
}

QByteArray withExifThumbnail(const QByteArray& jpeg, const QByteArray& thumbnail, int orientation) {
    ExifData* ed = exif_data_new();
    exif_data_set_byte_order(ed, EXIF_BYTE_ORDER_INTEL);
    ExifEntry* e = exif_entry_new();
    exif_content_add_entry(ed->ifd[EXIF_IFD_0], e);
    exif_entry_initialize(e, EXIF_TAG_ORIENTATION);
    exif_set_short(e->data, EXIF_BYTE_ORDER_INTEL, ExifShort(orientation));
    exif_entry_unref(e);
    ed->data = static_cast<unsigned char*>(malloc(size_t(thumbnail.size())));
    std::memcpy(ed->data, thumbnail.constData(), size_t(thumbnail.size()));
    ed->size = unsigned(thumbnail.size());
    unsigned char* block = nullptr;
    unsigned int length = 0;
    exif_data_save_data(ed, &block, &length);
    exif_data_unref(ed);
    QByteArray app1("\xFF\xE1", 2);
    app1.append(char((length + 2) >> 8)).append(char((length + 2) & 0xff));
    app1.append(reinterpret_cast<const char*>(block), qsizetype(length));
    free(block);
    return jpeg.left(2) + app1 + jpeg.mid(2);
}

QByteArray encoded(const QImage& image, const char* format, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter w(&buffer, format);
    if (quality >= 0) w.setQuality(quality);
    w.write(image);
    return bytes;
}

QByteArray encodedWithMagick(const QImage& image, const QString& format) {
    try {
        const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
        QByteArray packed;
        for (int y = 0; y < rgb.height(); ++y)
            packed.append(reinterpret_cast<const char*>(rgb.constScanLine(y)), rgb.width() * 3);
        Magick::Image m(size_t(rgb.width()), size_t(rgb.height()), "RGB", Magick::CharPixel,
                        packed.constData());
        m.magick(format.toStdString());
        if (format == QLatin1String("HEIC")) m.quality(90);
        Magick::Blob blob;
        m.write(&blob);
        return QByteArray(static_cast<const char*>(blob.data()), qsizetype(blob.length()));
    } catch (const std::exception& e) {
        qWarning() << e.what();
        return {};
    }
}

QList<HostileFile> decompressionBombs() {
    Records huge;
    huge.add(0x0000, {});
    return {
        {QStringLiteral("PNG of 9,000 x 9,000 deflated"), QStringLiteral("bomb.png"),
         pngBomb(9000)},
        {QStringLiteral("GIF of 65,535 x 65,535"), QStringLiteral("bomb.gif"), gifBomb()},
        {QStringLiteral("JPEG of 60,000 x 60,000"), QStringLiteral("bomb.jpg"),
         patchedJpeg(60000, 60000)},
        {QStringLiteral("run-length bitmap of 20,000 x 20,000"), QStringLiteral("bomb.bmp"),
         bmpBomb()},
        {QStringLiteral("TIFF of 9,000 x 9,000 compressed"), QStringLiteral("bomb.tif"),
         tiffBomb()},
        {QStringLiteral("WebP of 16,384 x 16,384"), QStringLiteral("bomb.webp"), webpBomb()},
        {QStringLiteral("Paintbrush of 20,000 x 20,000 in runs"), QStringLiteral("bomb.pcx"),
         pcxBomb()},
        {QStringLiteral("HEIC that claims 30,000 x 30,000"), QStringLiteral("bomb.heic"),
         heicBomb()},
        {QStringLiteral("metafile of 32,000 inches"), QStringLiteral("bomb.wmf"),
         huge.metafile(placeable(32000, 32000, 1))},
        {QStringLiteral("icon holding a PNG of 9,000 x 9,000"), QStringLiteral("bomb.ico"),
         icoBomb()},
    };
}

}  // namespace tv::test
