// The decoder program: hostile files (slow metafiles, decompression bombs
// in every format, a FIFO, /dev/zero) end in a refusal within the time
// limit; sound pictures of every format come back fitted; a photograph's
// EXIF thumbnail serves when it is large enough and of the same
// proportions; the pixel and byte limits hold as passed; the sandbox lets
// no program start; a garbled answer is refused.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <QtTest>
#include <thread>

#include "runtime/ui/pictures/decoder/sandbox.h"
#include "runtime/ui/pictures/decoderprocess.h"
#include "runtime/ui/pictures/decoderprotocol.h"
#include "tests/pictures/picturemaker.h"

using namespace tv;

namespace {

const QColor kRed(200, 40, 40);
const QColor kBlue(30, 60, 210);

QImage filled(QSize size, const QColor& c) {
    QImage img(size, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

bool near(const QColor& a, const QColor& b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

QColor centre(const QImage& img) {
    return img.pixelColor(img.width() / 2, img.height() / 2);
}

}  // namespace

class TestDecoder : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    QString path(const QString& name) const { return dir_.filePath(name); }

  private slots:
    void initTestCase() {
        QVERIFY2(QFile::exists(decoderProgram()), qPrintable(decoderProgram()));
        DecoderSettings::cpuSeconds = 2;
        DecoderSettings::wallMilliseconds = 4000;
    }

    void hostileFilesAreStopped_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("bytes");
        // The metafile the window froze on: a placeable header of 32,000 x
        // 32,000 units, then 200,000 filled polygons of 4 points.
        QTest::newRow("metafile of 200,000 polygons") << "slow.wmf" << test::slowMetafile(200000);
        QTest::newRow("metafile of 30 MB") << "slow30.wmf" << test::slowMetafile(1250000);
        for (const test::HostileFile& h : test::decompressionBombs())
            QTest::newRow(qPrintable(h.name)) << h.file << h.bytes;
        QTest::newRow("FIFO") << "fifo.jpg" << QByteArray();
        QTest::newRow("/dev/zero") << "/dev/zero" << QByteArray();
    }
    void hostileFilesAreStopped() {
        QFETCH(QString, file);
        QFETCH(QByteArray, bytes);
        QString p = file.startsWith('/') ? file : path(file);
        if (QTest::currentDataTag() == QLatin1String("FIFO"))
            QCOMPARE(mkfifo(QFile::encodeName(p).constData(), 0600), 0);
        else if (!file.startsWith('/'))
            QVERIFY(test::writeFile(p, bytes));
        QElapsedTimer clock;
        clock.start();
        const DecoderRun run = runDecoder(p, QSize(256, 256), QSize(120, 160));
        const qint64 took = clock.elapsed();
        QVERIFY(run.started);
        QVERIFY2(!run.picture.loaded(), qPrintable(QString::number(run.picture.image.width())));
        QVERIFY(run.picture.image.isNull());
        // Within the time limit, and only the slow files take it.
        QVERIFY2(took < DecoderSettings::wallMilliseconds + 1000,
                 qPrintable(QStringLiteral("%1 ms").arg(took)));
        qInfo("%s: %s in %lld ms", QTest::currentDataTag(),
              qPrintable(describe(run.picture.result)), took);
        if (file.endsWith(QLatin1String("slow.wmf")) || file.endsWith(QLatin1String("slow30.wmf")))
            QCOMPARE(run.picture.result, PictureResult::TooSlow);
        else
            QVERIFY2(took < 2000, "refused from the header");
        if (file == QLatin1String("fifo.jpg") || file == QLatin1String("/dev/zero"))
            QCOMPARE(run.picture.result, PictureResult::Missing);
    }

    void everyFormatComesBackFitted_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("tolerance");
        const QImage red = filled(QSize(400, 300), kRed);
        QTest::newRow("GIF") << "p.gif" << test::encodedWithMagick(red, "GIF") << 8;
        QTest::newRow("JPEG") << "p.jpg" << test::encoded(red, "jpeg", 90) << 12;
        QTest::newRow("Bitmap") << "p.bmp" << test::encoded(red, "bmp") << 0;
        QTest::newRow("Paintbrush") << "p.pcx" << test::encodedWithMagick(red, "PCX") << 0;
        QTest::newRow("Windows Metafile") << "p.wmf" << test::metafile(4000, 3000, kRed) << 8;
        QTest::newRow("PNG") << "p.png" << test::encoded(red, "png") << 0;
        QTest::newRow("TIFF") << "p.tif" << test::encoded(red, "tiff") << 0;
        QTest::newRow("WebP") << "p.webp" << test::encoded(red, "webp", 100) << 12;
        QTest::newRow("HEIC") << "p.heic" << test::encodedWithMagick(red, "HEIC") << 16;
        QTest::newRow("Icon") << "p.ico" << test::encoded(filled(QSize(64, 48), kRed), "ico") << 0;
    }
    void everyFormatComesBackFitted() {
        QFETCH(QString, file);
        QFETCH(QByteArray, bytes);
        QFETCH(int, tolerance);
        QVERIFY(!bytes.isEmpty());
        QVERIFY(test::writeFile(path(file), bytes));
        const DecoderRun run = runDecoder(path(file), QSize(100, 100));
        QCOMPARE(run.picture.result, PictureResult::Loaded);
        const QImage& img = run.picture.image;
        if (file.endsWith(QLatin1String(".ico"))) {
            QCOMPARE(img.size(), QSize(64, 48));  // never enlarged
        } else {
            QCOMPARE(img.width(), 100);
            QVERIFY2(qAbs(img.height() - 75) <= 1, qPrintable(QString::number(img.height())));
            QVERIFY(run.picture.naturalSize.width() > 100);
        }
        QVERIFY2(near(centre(img), kRed, tolerance), qPrintable(centre(img).name()));
    }

    // A blue EXIF thumbnail in a red photograph tells which was shown.
    void exifThumbnailWhenLargeEnough_data() {
        QTest::addColumn<QSize>("thumbnail");
        QTest::addColumn<int>("orientation");
        QTest::addColumn<QSize>("shown");
        QTest::addColumn<bool>("used");
        QTest::addColumn<QSize>("expected");
        // expected: the picture handed back, fitted to 512 x 512.
        QTest::newRow("large enough")
            << QSize(240, 160) << 1 << QSize(120, 160) << true << QSize(240, 160);
        QTest::newRow("exactly large enough")
            << QSize(240, 160) << 1 << QSize(240, 240) << true << QSize(240, 160);
        QTest::newRow("too small")
            << QSize(240, 160) << 1 << QSize(480, 480) << false << QSize(512, 341);
        QTest::newRow("other proportions")
            << QSize(160, 160) << 1 << QSize(100, 100) << false << QSize(512, 341);
        QTest::newRow("turned a quarter")
            << QSize(240, 160) << 6 << QSize(160, 160) << true << QSize(160, 240);
    }
    void exifThumbnailWhenLargeEnough() {
        QFETCH(QSize, thumbnail);
        QFETCH(int, orientation);
        QFETCH(QSize, shown);
        QFETCH(bool, used);
        QFETCH(QSize, expected);
        const QString p = path(QStringLiteral("exif.jpg"));
        const QByteArray main = test::encoded(filled(QSize(1200, 800), kRed), "jpeg", 90);
        const QByteArray small = test::encoded(filled(thumbnail, kBlue), "jpeg", 90);
        QVERIFY(test::writeFile(p, test::withExifThumbnail(main, small, orientation)));
        const DecoderRun run = runDecoder(p, QSize(512, 512), shown);
        QCOMPARE(run.picture.result, PictureResult::Loaded);
        QCOMPARE(run.picture.source, used ? PictureSource::ExifThumbnail : PictureSource::Decoded);
        QCOMPARE(run.picture.naturalSize, orientation == 6 ? QSize(800, 1200) : QSize(1200, 800));
        QCOMPARE(run.picture.image.size(), expected);
        QVERIFY(near(centre(run.picture.image), used ? kBlue : kRed, 16));
        // The full view never takes the thumbnail.
        QCOMPARE(runDecoder(p, QSize(512, 512)).picture.source, PictureSource::Decoded);
    }

    // The limits passed to the decoder are the ones it keeps, for a format
    // that tells its size first and one read by ImageMagick alike.
    void pixelAndByteLimitsHold_data() {
        QTest::addColumn<QString>("file");
        QTest::newRow("PNG") << "limit.png";
        QTest::newRow("Paintbrush") << "limit.pcx";
    }
    void pixelAndByteLimitsHold() {
        QFETCH(QString, file);
        const QImage img = test::photograph(300, 200);
        const QByteArray bytes = file.endsWith(QLatin1String(".pcx"))
                                     ? test::encodedWithMagick(img, "PCX")
                                     : test::encoded(img, "png");
        QVERIFY(test::writeFile(path(file), bytes));
        const qint64 pixels = PictureLimits::maxPixels, most = PictureLimits::maxFileBytes;
        auto result = [&] { return runDecoder(path(file), QSize(64, 64)).picture.result; };
        PictureLimits::maxPixels = 300 * 200;
        const PictureResult atPixels = result();
        PictureLimits::maxPixels = 300 * 200 - 1;
        const PictureResult pastPixels = result();
        PictureLimits::maxPixels = pixels;
        PictureLimits::maxFileBytes = bytes.size();
        const PictureResult atBytes = result();
        PictureLimits::maxFileBytes = bytes.size() - 1;
        const PictureResult pastBytes = result();
        PictureLimits::maxFileBytes = most;
        QCOMPARE(atPixels, PictureResult::Loaded);
        QCOMPARE(pastPixels, PictureResult::TooLarge);
        QCOMPARE(atBytes, PictureResult::Loaded);
        QCOMPARE(pastBytes, PictureResult::TooLarge);
    }

    // A decoder that cannot be started, or is killed as it works, is a
    // refusal, never a hang.
    void decoderMissingOrCancelled() {
        QVERIFY(test::writeFile(path("slow2.wmf"), test::slowMetafile(200000)));
        std::atomic<bool> stop{false};
        std::thread canceller([&stop] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            stop = true;
        });
        QElapsedTimer clock;
        clock.start();
        const DecoderRun run = runDecoder(path("slow2.wmf"), QSize(128, 128), {}, &stop);
        canceller.join();
        QVERIFY(run.cancelled);
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));

        const QString saved = DecoderSettings::program;
        DecoderSettings::program = path("no-such-decoder");
        const DecoderRun none = runDecoder(path("slow2.wmf"), QSize(128, 128));
        DecoderSettings::program = saved;
        QVERIFY(!none.started);
        QCOMPARE(none.picture.result, PictureResult::NoDecoder);
        QVERIFY(!none.picture.loaded());
    }

    // Under the sandbox no program starts and no process is made, while
    // threads still run and the memory limit holds.
    void sandboxForbidsPrograms() {
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            if (!enterSandbox({512ULL * 1024 * 1024, 5, 5})) _exit(10);
            if (execl("/bin/true", "true", nullptr) == 0 || errno != EPERM) _exit(11);
            if (fork() >= 0) _exit(12);
            bool ran = false;
            std::thread([&ran] { ran = true; }).join();
            if (!ran) _exit(13);
            if (malloc(1024ULL * 1024 * 1024)) _exit(14);
            if (fopen("/tmp/trovella-sandbox-probe", "w") && fputs("x", stdout) < 0) _exit(15);
            _exit(0);
        }
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
    }

    void garbledAnswersAreRefused() {
        Picture p;
        p.result = PictureResult::Loaded;
        p.image = filled(QSize(20, 10), kRed);
        p.naturalSize = QSize(200, 100);
        p.format = QStringLiteral("png");
        const QByteArray good = encodeDecoderAnswer(p);
        Picture back;
        QVERIFY(decodeDecoderAnswer(good, QSize(20, 20), back));
        QCOMPARE(back.image.size(), QSize(20, 10));
        QCOMPARE(back.naturalSize, QSize(200, 100));
        QVERIFY(!decodeDecoderAnswer(good.left(good.size() - 1), QSize(20, 20), back));
        QVERIFY(!decodeDecoderAnswer(good + 'x', QSize(20, 20), back));
        QVERIFY(!decodeDecoderAnswer(good, QSize(10, 10), back));  // larger than asked
        QByteArray wrongResult = good;
        wrongResult[4] = char(42);
        QVERIFY(!decodeDecoderAnswer(wrongResult, QSize(20, 20), back));
        QVERIFY(!decodeDecoderAnswer(QByteArray(), QSize(20, 20), back));
    }
};

QTEST_GUILESS_MAIN(TestDecoder)
#include "tst_decoder.moc"
