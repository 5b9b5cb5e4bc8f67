// Reading pictures: every format the picture chooser offers loads from a
// small file made here, through the reader meant for it; the format is told
// by the content, not the name; damaged, empty, foreign and huge files are
// refused without decoding; photographs are decoded at the size shown.
#include <Magick++.h>

#include <QBuffer>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QtTest>

#include "runtime/ui/pictures/picturefile.h"

using namespace tv;

namespace {

const QColor kRed(200, 40, 40);
const QSize kSize(40, 30);

QImage redPicture() {
    QImage img(kSize, QImage::Format_RGB32);
    img.fill(kRed);
    return img;
}

bool writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Through ImageMagick: GIF (Qt reads but does not write it), PCX, HEIC.
bool writeWithMagick(const QString& path, const QString& format) {
    try {
        const QImage img = redPicture().convertToFormat(QImage::Format_RGB888);
        Magick::Image m(size_t(img.width()), size_t(img.height()), "RGB", Magick::CharPixel,
                        img.constBits());
        m.magick(format.toStdString());
        if (format == QLatin1String("HEIC")) m.quality(90);
        Magick::Blob blob;
        m.write(&blob);
        return writeBytes(
            path, QByteArray(static_cast<const char*>(blob.data()), qsizetype(blob.length())));
    } catch (const std::exception& e) {
        qWarning() << e.what();
        return false;
    }
}

void put16(QByteArray& b, int v) {
    b.append(char(v & 0xff)).append(char((v >> 8) & 0xff));
}
void put32(QByteArray& b, quint32 v) {
    put16(b, int(v & 0xffff));
    put16(b, int(v >> 16));
}

// A placeable metafile of 400 x 300 units at 1,000 units an inch: one
// rectangle filled with the test's red.
QByteArray redMetafile() {
    QByteArray placeable;
    put32(placeable, 0x9AC6CDD7);
    for (int v : {0, 0, 0, 400, 300, 1000}) put16(placeable, v);
    put32(placeable, 0);
    quint16 sum = 0;
    for (int i = 0; i < 20; i += 2)
        sum ^= quint16(uchar(placeable[i]) | (uchar(placeable[i + 1]) << 8));
    put16(placeable, sum);

    QByteArray records;
    auto record = [&records](int function, std::initializer_list<int> words) {
        put32(records, quint32(3 + words.size()));
        put16(records, function);
        for (int w : words) put16(records, w);
    };
    record(0x020B, {0, 0});      // window origin
    record(0x020C, {300, 400});  // window extent
    const quint32 colour =
        quint32(kRed.red()) | quint32(kRed.green()) << 8 | quint32(kRed.blue()) << 16;
    record(0x02FC, {0, int(colour & 0xffff), int(colour >> 16), 0});  // solid brush
    record(0x012D, {0});                                              // select it
    record(0x041B, {300, 400, 0, 0});                                 // rectangle
    record(0x0000, {});                                               // end
    QByteArray header;
    put16(header, 1);
    put16(header, 9);
    put16(header, 0x0300);
    put32(header, quint32((18 + records.size()) / 2));
    put16(header, 1);
    put32(header, 7);
    put16(header, 0);
    return placeable + header + records;
}

quint32 crc32(const QByteArray& bytes) {
    quint32 crc = 0xFFFFFFFFu;
    for (char c : bytes) {
        crc ^= uchar(c);
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void put32be(QByteArray& b, quint32 v) {
    for (int shift = 24; shift >= 0; shift -= 8) b.append(char((v >> shift) & 0xff));
}

// A PNG whose header chunk claims 20,000 x 20,000 pixels, without the pixels.
QByteArray hugePngHeader() {
    QByteArray chunk("IHDR");
    put32be(chunk, 20000);
    put32be(chunk, 20000);
    chunk.append(char(8)).append(char(2)).append(char(0)).append(char(0)).append(char(0));
    QByteArray b("\x89PNG\r\n\x1a\n", 8);
    put32be(b, 13);
    b += chunk;
    put32be(b, crc32(chunk));
    for (const QByteArray& type : {QByteArray("IDAT"), QByteArray("IEND")}) {
        const QByteArray data =
            type == "IDAT" ? QByteArray("\x78\x9c\x03\x00\x00\x00\x00\x01", 8) : QByteArray();
        put32be(b, quint32(data.size()));
        b += type + data;
        put32be(b, crc32(type + data));
    }
    return b;
}

// A bitmap header that claims 20,000 x 20,000 pixels, without the pixels.
QByteArray hugeBitmapHeader() {
    QByteArray b("BM");
    put32(b, 54);
    put32(b, 0);
    put32(b, 54);
    put32(b, 40);
    put32(b, 20000);
    put32(b, 20000);
    put16(b, 1);
    put16(b, 24);
    for (int i = 0; i < 6; ++i) put32(b, 0);
    return b;
}

// A Paintbrush header of 20,000 x 20,000 pixels, then a little noise.
QByteArray hugePaintbrushHeader() {
    QByteArray b(128, '\0');
    b[0] = 0x0A;
    b[1] = 5;
    b[2] = 1;
    b[3] = 8;
    auto at16 = [&b](int at, int v) {
        b[at] = char(v & 0xff);
        b[at + 1] = char(v >> 8);
    };
    at16(8, 19999);
    at16(10, 19999);
    b[65] = 1;
    at16(66, 20000);
    b.append(QByteArray(1000, char(0xC1)));
    return b;
}

bool nearColour(const QColor& a, const QColor& b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

}  // namespace

class TestPictureFile : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    QString path(const QString& name) const { return dir_.filePath(name); }

  private slots:
    void everyOfferedFormatLoads_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("maker");    // "qt:<format>", "magick:<format>", "wmf"
        QTest::addColumn<QString>("decoder");  // who reads it back
        QTest::addColumn<int>("tolerance");    // lossy formats differ a little
        QTest::addColumn<bool>("exactSize");
        QTest::newRow("GIF") << "p.GIF"
                             << "magick:GIF"
                             << "Qt" << 8 << true;
        QTest::newRow("JPEG") << "p.jpg"
                              << "qt:jpeg"
                              << "Qt" << 12 << true;
        QTest::newRow("Bitmap") << "p.BMP"
                                << "qt:bmp"
                                << "Qt" << 0 << true;
        QTest::newRow("Paintbrush") << "p.PCX"
                                    << "magick:PCX"
                                    << "ImageMagick" << 0 << true;
        QTest::newRow("Windows Metafile") << "p.WMF"
                                          << "wmf"
                                          << "ImageMagick" << 8 << false;
        QTest::newRow("Icon") << "p.ICO"
                              << "qt:ico"
                              << "Qt" << 0 << true;
        QTest::newRow("PNG") << "p.png"
                             << "qt:png"
                             << "Qt" << 0 << true;
        QTest::newRow("TIFF") << "p.tif"
                              << "qt:tiff"
                              << "Qt" << 0 << true;
        QTest::newRow("WebP") << "p.webp"
                              << "qt:webp"
                              << "Qt" << 12 << true;
        QTest::newRow("HEIC") << "p.heic"
                              << "magick:HEIC"
                              << "ImageMagick" << 16 << true;
        // The name does not decide: a PNG named .jpg, a Paintbrush file named .gif.
        QTest::newRow("PNG named .jpg") << "png.jpg"
                                        << "qt:png"
                                        << "Qt" << 0 << true;
        QTest::newRow("PCX named .gif") << "pcx.gif"
                                        << "magick:PCX"
                                        << "ImageMagick" << 0 << true;
    }
    void everyOfferedFormatLoads() {
        QFETCH(QString, file);
        QFETCH(QString, maker);
        QFETCH(QString, decoder);
        QFETCH(int, tolerance);
        QFETCH(bool, exactSize);
        const QString p = path(file);
        if (maker.startsWith(QLatin1String("qt:"))) {
            QImageWriter w(p, maker.mid(3).toLatin1());
            if (maker == QLatin1String("qt:webp")) w.setQuality(100);
            QVERIFY2(w.write(redPicture()), qPrintable(w.errorString()));
        } else if (maker.startsWith(QLatin1String("magick:"))) {
            QVERIFY(writeWithMagick(p, maker.mid(7)));
        } else {
            QVERIFY(writeBytes(p, redMetafile()));
        }

        const Picture probe = probePicture(p);
        QCOMPARE(probe.result, PictureResult::Loaded);
        QVERIFY(probe.image.isNull());
        const Picture picture = loadPicture(p);
        QCOMPARE(picture.result, PictureResult::Loaded);
        QCOMPARE(picture.decoder, decoder);
        QVERIFY(!picture.image.isNull());
        QCOMPARE(picture.naturalSize, picture.image.size());
        if (exactSize) QCOMPARE(picture.image.size(), kSize);
        const QColor centre =
            picture.image.pixelColor(picture.image.width() / 2, picture.image.height() / 2);
        QVERIFY2(nearColour(centre, kRed, tolerance), qPrintable(centre.name()));
        QCOMPARE(picture.image.pixelColor(0, 0).alpha(), 255);
    }

    void badFilesAreRefused_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("result");
        QTest::newRow("empty") << QByteArray() << int(PictureResult::NotAPicture);
        QTest::newRow("text") << QByteArray("Morgan Dollar, 1921\n")
                              << int(PictureResult::NotAPicture);
        QByteArray png;
        {
            QBuffer b(&png);
            b.open(QIODevice::WriteOnly);
            redPicture().save(&b, "PNG");
        }
        QTest::newRow("PNG cut after its header") << png.left(40) << int(PictureResult::Damaged);
        QTest::newRow("PNG signature, then noise")
            << png.left(8) + QByteArray(300, char(0x5A)) << int(PictureResult::Damaged);
        QTest::newRow("PNG of 20,000 x 20,000") << hugePngHeader() << int(PictureResult::TooLarge);
        // Qt's bitmap reader tells no size before decoding: the allocation
        // limit stops it, and the file is refused as damaged.
        QTest::newRow("bitmap of 20,000 x 20,000")
            << hugeBitmapHeader() << int(PictureResult::Damaged);
        // ImageMagick finds too few bytes for the size the header claims.
        QTest::newRow("Paintbrush of 20,000 x 20,000")
            << hugePaintbrushHeader() << int(PictureResult::Damaged);
        QByteArray metafile = redMetafile();
        QTest::newRow("metafile cut short") << metafile.left(30) << int(PictureResult::Damaged);
    }
    void badFilesAreRefused() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, result);
        const QString p = path(QStringLiteral("bad.%1").arg(QTest::currentDataTag()).remove(' '));
        QVERIFY(writeBytes(p, bytes));
        QElapsedTimer t;
        t.start();
        const Picture picture = loadPicture(p, QSize(120, 120));
        QCOMPARE(int(picture.result), result);
        QVERIFY(picture.image.isNull());
        QVERIFY(!probePicture(p).loaded() || result == int(PictureResult::Damaged));
        QVERIFY2(t.elapsed() < 5000, "refused quickly");
    }

    // The pixel limit holds for both readers, checked before decoding.
    void pixelLimit_data() {
        QTest::addColumn<QString>("file");
        QTest::newRow("PNG through Qt") << "limit.png";
        QTest::newRow("JPEG through Qt") << "limit.jpg";
        QTest::newRow("PCX through ImageMagick") << "limit.pcx";
    }
    void pixelLimit() {
        QFETCH(QString, file);
        const QString p = path(file);
        if (file.endsWith(QLatin1String(".pcx")))
            QVERIFY(writeWithMagick(p, QStringLiteral("PCX")));
        else
            QVERIFY(redPicture().save(p));
        const qint64 saved = PictureLimits::maxPixels;
        PictureLimits::maxPixels = kSize.width() * kSize.height() - 1;
        const Picture refused = loadPicture(p);
        const Picture probed = probePicture(p);
        PictureLimits::maxPixels = saved;
        QCOMPARE(refused.result, PictureResult::TooLarge);
        QCOMPARE(probed.result, PictureResult::TooLarge);
        QVERIFY(refused.image.isNull());
        QCOMPARE(refused.naturalSize, kSize);
        QCOMPARE(loadPicture(p).result, PictureResult::Loaded);
    }

    void missingFile() {
        QCOMPARE(loadPicture(path("nowhere.jpg")).result, PictureResult::Missing);
        QCOMPARE(loadPicture(QString()).result, PictureResult::Missing);
        QCOMPARE(loadPicture(dir_.path()).result, PictureResult::Missing);  // a folder
    }

    void photographDecodedAtTheSizeShown() {
        const QString p = path("photo.jpg");
        QImage big(4000, 3000, QImage::Format_RGB32);
        big.fill(kRed);
        QVERIFY(big.save(p, "JPEG", 80));
        const Picture thumb = loadPicture(p, QSize(100, 100));
        QCOMPARE(thumb.result, PictureResult::Loaded);
        QCOMPARE(thumb.naturalSize, QSize(4000, 3000));
        QCOMPARE(thumb.image.size(), QSize(100, 75));
        // Never enlarged.
        QCOMPARE(loadPicture(p, QSize(8000, 8000)).image.size(), QSize(4000, 3000));
    }
};

QTEST_MAIN(TestPictureFile)
#include "tst_picturefile.moc"
