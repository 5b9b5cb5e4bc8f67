// Damaged pictures through the decoder program: sound files of every
// format we read, cut short, with bytes flipped, overwritten or repeated.
// Every run ends within the time limit with a picture that fits what was
// asked or a refusal; none ends in a crash of the decoder.
//
// The short form runs here; tools/damaged-files.sh runs the long form.
// Settings: DAMAGE_PICTURES (number of files), DAMAGE_SEED, DAMAGE_JOBS.
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <mutex>
#include <thread>

#include "runtime/ui/pictures/decoderprocess.h"
#include "tests/pictures/picturemaker.h"

using namespace tv;

namespace {

int setting(const char* name, int fallback) {
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok && v > 0 ? v : fallback;
}

struct Sound {
    QString suffix;
    QByteArray bytes;
};

QList<Sound> soundFiles() {
    const QImage photo = test::photograph(240, 160);
    QImage small = photo.scaled(48, 32);
    return {
        {"jpg", test::withExifThumbnail(test::encoded(photo, "jpeg", 85),
                                        test::encoded(small, "jpeg", 80), 6)},
        {"png", test::encoded(photo, "png")},
        {"gif", test::encodedWithMagick(photo, "GIF")},
        {"bmp", test::encoded(photo, "bmp")},
        {"pcx", test::encodedWithMagick(photo, "PCX")},
        {"wmf", test::metafile(2400, 1600, QColor(200, 40, 40))},
        {"ico", test::encoded(small, "ico")},
        {"tif", test::encoded(photo, "tiff")},
        {"webp", test::encoded(photo, "webp", 80)},
        {"heic", test::encodedWithMagick(photo, "HEIC")},
    };
}

QByteArray damaged(QByteArray b, QRandomGenerator& rng, QString& how) {
    const int kind = int(rng.bounded(4));
    const int at = int(rng.bounded(qMax<qsizetype>(1, b.size())));
    switch (kind) {
        case 0:
            how = QStringLiteral("cut at %1").arg(at);
            b.truncate(at);
            break;
        case 1: {
            const int n = 1 + int(rng.bounded(20));
            how = QStringLiteral("%1 bytes flipped").arg(n);
            for (int i = 0; i < n; ++i) {
                const int p = int(rng.bounded(qMax<qsizetype>(1, b.size())));
                if (p < b.size()) b[p] = char(b[p] ^ (1 << rng.bounded(8)));
            }
            break;
        }
        case 2: {
            const int n = 1 + int(rng.bounded(64));
            how = QStringLiteral("%1 bytes overwritten at %2").arg(n).arg(at);
            for (int i = 0; i < n && at + i < b.size(); ++i) b[at + i] = char(rng.bounded(256));
            break;
        }
        default: {
            const int n = 1 + int(rng.bounded(512));
            how = QStringLiteral("%1 bytes repeated at %2").arg(n).arg(at);
            b.insert(at, b.mid(at, n));
            break;
        }
    }
    return b;
}

}  // namespace

class TestDamagedPictures : public QObject {
    Q_OBJECT

  private slots:
    void decoderOverDamagedPictures() {
        QVERIFY2(QFile::exists(decoderProgram()), qPrintable(decoderProgram()));
        DecoderSettings::cpuSeconds = 3;
        DecoderSettings::wallMilliseconds = 6000;
        const int count = setting("DAMAGE_PICTURES", 60);
        const int jobs = setting("DAMAGE_JOBS", 4);
        QRandomGenerator rng(quint32(setting("DAMAGE_SEED", 20261221)));
        const QList<Sound> sound = soundFiles();
        for (const Sound& s : sound) QVERIFY2(!s.bytes.isEmpty(), qPrintable(s.suffix));
        QTemporaryDir dir;
        QStringList paths, hows;
        for (int i = 0; i < count; ++i) {
            const Sound& s = sound[i % sound.size()];
            QString how;
            const QString p = dir.filePath(QStringLiteral("d%1.%2").arg(i).arg(s.suffix));
            QVERIFY(test::writeFile(p, damaged(s.bytes, rng, how)));
            paths << p;
            hows << s.suffix + QStringLiteral(", ") + how;
        }

        std::atomic<int> next{0};
        std::mutex mutex;
        QStringList crashes, slow, wrong;
        int loaded = 0, refused = 0;
        auto work = [&] {
            for (int i = next++; i < count; i = next++) {
                QElapsedTimer t;
                t.start();
                const DecoderRun run = runDecoder(paths[i], QSize(100, 100), QSize(80, 80));
                const qint64 took = t.elapsed();
                std::lock_guard lock(mutex);
                const QString what = QStringLiteral("%1 (%2)").arg(paths[i], hows[i]);
                if (run.crashSignal) crashes << what + QStringLiteral(": signal %1").arg(run.crashSignal);
                if (took > DecoderSettings::wallMilliseconds + 2000) slow << what;
                if (run.picture.loaded()) {
                    ++loaded;
                    const QSize s = run.picture.image.size();
                    if (s.isEmpty() || s.width() > 100 || s.height() > 100) wrong << what;
                } else {
                    ++refused;
                    if (!run.picture.image.isNull()) wrong << what;
                }
            }
        };
        std::vector<std::thread> threads;
        for (int j = 0; j < jobs; ++j) threads.emplace_back(work);
        for (std::thread& t : threads) t.join();
        qInfo("%d damaged pictures: %d shown, %d refused, %lld crashes, %lld over the time "
              "limit, %lld wrong answers",
              count, loaded, refused, qlonglong(crashes.size()), qlonglong(slow.size()),
              qlonglong(wrong.size()));
        QVERIFY2(crashes.isEmpty(), qPrintable(crashes.join('\n')));
        QVERIFY2(slow.isEmpty(), qPrintable(slow.join('\n')));
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join('\n')));
        QCOMPARE(loaded + refused, count);
    }
};

QTEST_GUILESS_MAIN(TestDamagedPictures)
#include "tst_damaged_pictures.moc"
