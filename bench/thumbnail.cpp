// The thumbnail of the real main window (offscreen), from the click on a
// line until the window has drawn the entry's picture and repainted:
//  - a 24-megapixel camera-like JPEG (6000 x 4000, quality 90) with an EXIF
//    thumbnail, and without one, each shown the first time (a cold copy, an
//    empty thumbnail cache), beside a bare QImageReader decode of the same
//    file scaled as ours is (setScaledSize to the size our decoder is asked
//    for), in the same run;
//  - the same entries shown again from the desktop's thumbnail cache (the
//    program's own memory of them cleared) and from that memory;
//  - another entry chosen while a slow picture decodes;
//  - hostile files (the slow metafiles, decompression bombs, a FIFO,
//    /dev/zero): the time until noimage.gif shows, with the decoder's
//    limits, while other entries are clicked through meanwhile.
//
//   bench_thumbnail [photographs]   (default 5 copies of each photograph)
#include <sys/stat.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/core/browser.h"
#include "app/mainwindow.h"
#include "data/globals.h"
#include "data/record.h"
#include "runtime/profile/profile.h"
#include "runtime/ui/pictures/decoderprocess.h"
#include "runtime/ui/pictures/pictureloader.h"
#include "runtime/ui/pictures/thumbnailstore.h"
#include "tests/pictures/picturemaker.h"

using namespace tv;

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}
double worst(const std::vector<double>& v) {
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

struct Entry {
    QString title;
    QString picture;  // relative to the collection's folder, or absolute
};

bool writeCollection(const QString& path, const std::vector<Entry>& entries) {
    kf::KeyedFile f(collectionLayout(), QStringLiteral("Build"));
    f.setName(path);
    if (!f.create() || !f.open()) return false;
    kf::Record r(collectionLayout());
    makeOpeningRecord(r);
    bool ok = f.add(r);
    for (const Entry& e : entries) {
        r.clear();
        r.setPosition(0);
        r.setText(F::Title, e.title);
        r.setText(F::Artist, QStringLiteral("1921"));
        r.setText(F::GraphicFile, e.picture);
        BuildKeys(r);
        ok = ok && f.add(r);
    }
    f.close();
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + "/cache").toUtf8());
    QApplication app(argc, argv);
    setProfileFolder(home.path() + QStringLiteral("/config"));
    if (qEnvironmentVariableIsEmpty("TROVELLA_DECODER"))
        DecoderSettings::program =
            QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/trovella-decoder");
    if (!QFile::exists(decoderProgram())) {
        std::fprintf(stderr, "no decoder at %s\n", qPrintable(decoderProgram()));
        return 1;
    }
    const int copies = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const QString folder = home.path() + QStringLiteral("/coins");
    QDir().mkpath(folder + QStringLiteral("/pictures"));

    // The photographs: one 6000 x 4000 JPEG, once with a 320 x 213 EXIF
    // thumbnail and once without, each copied under several names so that
    // each copy is shown cold once.
    const QString plain = folder + QStringLiteral("/pictures/plain1.jpg");
    const QString exif = folder + QStringLiteral("/pictures/exif1.jpg");
    {
        QElapsedTimer t;
        t.start();
        const QImage photo = test::photograph(6000, 4000);
        const QByteArray jpeg = test::encoded(photo, "jpeg", 90);
        const QByteArray small = test::encoded(
            photo.scaled(320, 213, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), "jpeg", 85);
        if (!test::writeFile(plain, jpeg) ||
            !test::writeFile(exif, test::withExifThumbnail(jpeg, small))) {
            std::fprintf(stderr, "cannot write the photographs\n");
            return 1;
        }
        std::printf(
            "photograph: 6000 x 4000 JPEG, %.1f MB; with a 320 x 213 EXIF thumbnail "
            "%.1f MB (made in %lld ms)\n",
            QFileInfo(plain).size() / 1e6, QFileInfo(exif).size() / 1e6, t.elapsed());
    }
    std::vector<Entry> entries = {{QStringLiteral("A coin without a picture"), {}},
                                  {QStringLiteral("B coin without a picture"), {}}};
    for (int i = 1; i <= copies; ++i) {
        for (const char* kind : {"plain", "exif"}) {
            const QString name = QStringLiteral("pictures/%1%2.jpg").arg(kind).arg(i);
            if (i > 1)
                QFile::copy(folder + QStringLiteral("/pictures/") + QLatin1String(kind) +
                                QStringLiteral("1.jpg"),
                            folder + QLatin1Char('/') + name);
            entries.push_back({QStringLiteral("Photographed coin %1 %2").arg(kind).arg(i), name});
        }
    }
    // Hostile files.
    struct Hostile {
        QString name, file;
    };
    std::vector<Hostile> hostile;
    auto addHostile = [&](const QString& name, const QString& file, const QByteArray& bytes) {
        const QString path = folder + QStringLiteral("/pictures/") + file;
        if (!bytes.isNull()) test::writeFile(path, bytes);
        hostile.push_back({name, path});
        entries.push_back({QStringLiteral("Z hostile %1").arg(hostile.size()), path});
    };
    addHostile(QStringLiteral("metafile of 200,000 polygons (4.8 MB)"), QStringLiteral("slow.wmf"),
               test::slowMetafile(200000));
    addHostile(QStringLiteral("metafile of 30 MB"), QStringLiteral("slow30.wmf"),
               test::slowMetafile(1250000));
    for (const test::HostileFile& h : test::decompressionBombs())
        addHostile(h.name, h.file, h.bytes);
    const QString fifo = folder + QStringLiteral("/pictures/fifo.jpg");
    mkfifo(QFile::encodeName(fifo).constData(), 0600);
    addHostile(QStringLiteral("FIFO"), QStringLiteral("fifo.jpg"), QByteArray());
    hostile.back().file = fifo;
    entries.back().picture = fifo;
    entries.push_back({QStringLiteral("Z hostile /dev/zero"), QStringLiteral("/dev/zero")});
    hostile.push_back({QStringLiteral("/dev/zero"), QStringLiteral("/dev/zero")});

    const QString collection = folder + QStringLiteral("/bench.tvl");
    if (!writeCollection(collection, entries)) {
        std::fprintf(stderr, "cannot write the collection\n");
        return 1;
    }
    PutIni(QStringLiteral("CurrentFile"), QStringLiteral("MarlwoodFile"), collection, IniFile);

    tv::MainWindow::splashEnabled = false;
    tv::MainWindow::availableScreen = QSize(4000, 3000);  // the layout that shows the thumbnail
    InfoWindows::scripted = true;
    tv::MainWindow w;
    w.browser()->copyShippedExample = false;
    w.startUp();
    QApplication::processEvents();
    QListView* list = w.ui.EntryList;
    QLabel* image = w.ui.Image;
    const int rows = list->model()->rowCount();
    if (rows != int(entries.size()) || !image->isVisible()) {
        std::fprintf(stderr, "unexpected window: %d lines\n", rows);
        return 1;
    }
    auto rowOf = [&](const QString& title) {
        for (int r = 0; r < rows; ++r)
            if (list->model()->index(r, 0).data().toString().startsWith(title)) return r;
        return -1;
    };
    PictureLoader& loader = PictureLoader::instance();
    auto state = [&] { return image->property("pictureState").toString(); };
    // One click on a line: the selection, the display of the entry, and the
    // repaint; then, when `waitPicture`, until its picture is drawn.
    auto click = [&](int row, bool waitPicture) {
        QElapsedTimer t;
        t.start();
        list->setCurrentIndex(list->model()->index(row, 0));
        QApplication::processEvents();
        if (waitPicture) {
            while (state() == QLatin1String("loading")) {
                QApplication::processEvents();
                QThread::usleep(50);
            }
        }
        w.repaint();
        return t.nsecsElapsed() / 1e6;
    };
    const int none = rowOf(QStringLiteral("A coin without"));
    const int none2 = rowOf(QStringLiteral("B coin without"));
    click(none, true);
    // The decoders are started ahead of their work when the first picture
    // is asked for: show one picture first, then forget it.
    click(rowOf(QStringLiteral("Z hostile 3")), true);
    click(none, true);
    QThread::msleep(300);

    std::vector<double> cold[2], fromStore[2], fromMemory[2], bare, plainClicks;
    int exifUsed = 0;
    const char* kinds[2] = {"plain", "exif"};
    // The size shown, and the size our decoder is asked for: the thumbnail
    // cache's size that holds it. The baseline decodes at the same.
    QSize shown;
    {
        click(rowOf(QStringLiteral("Photographed coin plain 1 ")), true);
        shown = image->pixmap().size();
        QDir(thumbnails::root()).removeRecursively();
        loader.forgetThumbnails();
    }
    const int side = thumbnails::sideFor(shown);
    const QSize decodeFit = side ? QSize(side, side) : shown;
    for (int k = 0; k < 2; ++k) {
        for (int i = 1; i <= copies; ++i) {
            const int row = rowOf(QStringLiteral("Photographed coin %1 %2 ").arg(kinds[k]).arg(i));
            click(none, true);
            // The user looks at an entry a moment before the next: the
            // decoders started ahead are ready again.
            QThread::msleep(500);
            plainClicks.push_back(click(none2, true));
            if (k == 0) {
                // The baseline on the same copy, at the same moment.
                QElapsedTimer t;
                t.start();
                QImageReader reader(folder + QStringLiteral("/pictures/plain%1.jpg").arg(i));
                reader.setScaledSize(QSize(6000, 4000).scaled(decodeFit, Qt::KeepAspectRatio));
                const QImage img = reader.read();
                bare.push_back(t.nsecsElapsed() / 1e6);
                if (img.isNull()) return 1;
            }
            const PictureLoader::Counts before = loader.counts();
            cold[k].push_back(click(row, true));
            if (state() != QLatin1String("shown")) {
                std::fprintf(stderr, "%s %d is not shown (%s)\n", kinds[k], i,
                             qPrintable(image->toolTip()));
                return 1;
            }
            if (loader.counts().decoded != before.decoded + 1) return 1;
            shown = image->pixmap().size();
        }
    }
    // Which of them took the EXIF thumbnail: the desktop's cache says, by
    // the size kept (an EXIF thumbnail of 320 x 213 goes to "large" only
    // when it fills 256).
    loader.forgetThumbnails();
    for (int k = 0; k < 2; ++k)
        for (int i = 1; i <= copies; ++i) {
            const int row = rowOf(QStringLiteral("Photographed coin %1 %2 ").arg(kinds[k]).arg(i));
            click(none, true);
            const PictureLoader::Counts before = loader.counts();
            fromStore[k].push_back(click(row, true));
            if (loader.counts().fromStore != before.fromStore + 1) {
                std::fprintf(stderr, "%s %d was not read from the cache (%s): %s\n", kinds[k], i,
                             qPrintable(thumbnails::root()),
                             qPrintable(QDir(thumbnails::root() + "/large").entryList().join(' ')));
                return 1;
            }
            click(none, true);
            fromMemory[k].push_back(click(row, true));
        }
    // The EXIF thumbnails used: the decoder answered from it.
    for (int i = 1; i <= copies; ++i) {
        const QString p = folder + QStringLiteral("/pictures/exif%1.jpg").arg(i);
        const DecoderRun run = runDecoder(p, QSize(256, 256), QSize(shown.width(), shown.height()));
        if (run.picture.source == PictureSource::ExifThumbnail) ++exifUsed;
    }

    // Another entry chosen while a slow picture decodes: the new entry's
    // texts shown and repainted.
    std::vector<double> away;
    loader.forgetThumbnails();
    const int slowRow = rowOf(QStringLiteral("Z hostile 1"));
    for (int i = 0; i < 5; ++i) {
        click(none, true);
        click(slowRow, false);
        if (state() != QLatin1String("loading")) break;
        QThread::msleep(100);
        away.push_back(click(none2, false));
        if (!w.lineEdit(F::Title)->text().startsWith(QStringLiteral("B coin"))) return 1;
    }

    // Hostile files, with the decoder's own limits: until noimage.gif
    // shows, other entries are clicked through every 200 ms.
    std::printf("\nhostile files (limits: %d s processor time, %d s on the clock, %lld MiB):\n",
                DecoderSettings::cpuSeconds, DecoderSettings::wallMilliseconds / 1000,
                DecoderSettings::memoryBytes / (1024 * 1024));
    QDir(thumbnails::root()).removeRecursively();
    loader.forgetThumbnails();
    bool allRefused = true;
    for (const Hostile& h : hostile) {
        const int row = rowOf(QStringLiteral("Z hostile ") +
                              (h.file == QLatin1String("/dev/zero")
                                   ? QStringLiteral("/dev/zero")
                                   : QString::number(&h - hostile.data() + 1) + QLatin1Char(' ')));
        if (row < 0) continue;
        QElapsedTimer t;
        t.start();
        list->setCurrentIndex(list->model()->index(row, 0));
        QApplication::processEvents();
        w.repaint();
        // The entry's own answer comes while it is shown; meanwhile the
        // window is asked to show the two plain entries and come back.
        std::vector<double> meanwhile;
        QElapsedTimer lastClick;
        lastClick.start();
        while (state() == QLatin1String("loading") &&
               t.elapsed() < DecoderSettings::wallMilliseconds + 5000) {
            QApplication::processEvents();
            QThread::usleep(200);
            if (lastClick.elapsed() > 200 && t.elapsed() < 1000) {
                // Away and back (the new request abandons the old and asks
                // again); after a second, wait.
                meanwhile.push_back(click(none2, false));
                meanwhile.push_back(click(row, false));
                lastClick.restart();
            }
        }
        const double took = t.nsecsElapsed() / 1e6;
        const bool refused = state() == QLatin1String("refused");
        allRefused = allRefused && refused;
        std::printf("  %-42s %s after %8.1f ms; clicks meanwhile: %zu, slowest %.1f ms\n",
                    qPrintable(h.name), refused ? "noimage.gif" : "NOT REFUSED", took,
                    meanwhile.size(), worst(meanwhile));
    }

    std::printf("\nthumbnail shown at %d x %d pixels; decoded at most %d x %d\n", shown.width(),
                shown.height(), decodeFit.width(), decodeFit.height());
    std::printf("EXIF thumbnail taken for %d of %d photographs that carry one\n", exifUsed, copies);
    std::printf(
        "click to entry shown with its thumbnail, first time, with EXIF thumbnail:    "
        "median %7.1f ms (worst %.1f)   target < 20 ms\n",
        median(cold[1]), worst(cold[1]));
    std::printf(
        "click to entry shown with its thumbnail, first time, without EXIF thumbnail: "
        "median %7.1f ms (worst %.1f)\n",
        median(cold[0]), worst(cold[0]));
    std::printf(
        "bare QImageReader scaled decode (setScaledSize) of the same file:           "
        "median %7.1f ms\n",
        median(bare));
    std::printf(
        "second display from the desktop's thumbnail cache:                          "
        "median %7.1f ms (worst %.1f)   target < 5 ms\n",
        median(fromStore[0]), worst(fromStore[0]));
    std::printf(
        "click to an entry without a picture (the window's own share):              "
        "median %7.1f ms\n",
        median(plainClicks));
    std::printf(
        "again, kept in memory:                                                      "
        "median %7.1f ms\n",
        median(fromMemory[0]));
    std::printf(
        "another entry chosen while a slow picture decodes:                          "
        "median %7.1f ms (worst %.1f)   target < 50 ms\n",
        median(away), worst(away));
    std::printf(
        "the picture's own share (each figure less the click to an entry without one): "
        "EXIF %.1f ms, decode %.1f ms, cache %.1f ms, memory %.1f ms\n",
        median(cold[1]) - median(plainClicks), median(cold[0]) - median(plainClicks),
        median(fromStore[0]) - median(plainClicks), median(fromMemory[0]) - median(plainClicks));
    std::printf("ratio first display without EXIF / bare scaled decode: %.2f   (target <= 1.2)\n",
                median(cold[0]) / median(bare));
    std::printf("ratio first display with EXIF / bare scaled decode:    %.2f\n",
                median(cold[1]) / median(bare));
    std::printf("hostile files all ending in noimage.gif: %s\n", allRefused ? "yes" : "NO");
    return 0;
}
