// Showing an entry whose picture is a 24-megapixel JPEG photograph, from the
// choice of its line in the real main window (offscreen) until the window
// has shown the entry with its thumbnail; beside a bare QImageReader decode
// of the same file at full size, in the same run.
//
//   bench_thumbnail [photographs]   (default 5 copies, each shown cold once)
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/core/browser.h"
#include "app/mainwindow.h"
#include "data/globals.h"
#include "data/record.h"
#include "runtime/profile/profile.h"

using namespace tv;

namespace {

// A photograph-like picture: smooth shading with fine noise, so the JPEG
// has the size and the decoding cost of a real photograph (about 1 byte a
// pixel at quality 90).
QImage photograph(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    QRandomGenerator rng(42);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int n = int(rng.bounded(48));
            line[x] = qRgb((x * 255 / w + n) & 255, (y * 255 / h + n) & 255, (128 + n) & 255);
        }
    }
    return img;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

bool writeCollection(const QString& path, const QStringList& pictures) {
    kf::KeyedFile f(collectionLayout(), QStringLiteral("Build"));
    f.setName(path);
    if (!f.create() || !f.open()) return false;
    kf::Record r(collectionLayout());
    makeOpeningRecord(r);
    bool ok = f.add(r);
    auto add = [&](const QString& title, const QString& picture) {
        r.clear();
        r.setPosition(0);
        r.setText(F::Title, title);
        r.setText(F::Artist, QStringLiteral("1921"));
        r.setText(F::GraphicFile, picture);
        BuildKeys(r);
        ok = ok && f.add(r);
    };
    add(QStringLiteral("A coin without a picture"), {});
    for (int i = 0; i < pictures.size(); ++i)
        add(QStringLiteral("Photographed coin %1").arg(i + 1), pictures[i]);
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
    QApplication app(argc, argv);
    setProfileFolder(home.path() + QStringLiteral("/config"));
    const int copies = argc > 1 ? std::max(1, atoi(argv[1])) : 5;

    // The photographs: one 6000 x 4000 JPEG, copied under several names so
    // that each copy is decoded cold once.
    QDir().mkpath(home.path() + QStringLiteral("/coins/pictures"));
    const QString first = home.path() + QStringLiteral("/coins/pictures/photo1.jpg");
    {
        QElapsedTimer t;
        t.start();
        if (!photograph(6000, 4000).save(first, "JPEG", 90)) {
            std::fprintf(stderr, "cannot write the photograph\n");
            return 1;
        }
        std::printf("photograph: 6000 x 4000 JPEG, %.1f MB (made in %lld ms)\n",
                    QFileInfo(first).size() / 1e6, t.elapsed());
    }
    QStringList pictures{QStringLiteral("pictures/photo1.jpg")};
    for (int i = 2; i <= copies; ++i) {
        const QString name = QStringLiteral("pictures/photo%1.jpg").arg(i);
        QFile::copy(first, home.path() + QStringLiteral("/coins/") + name);
        pictures << name;
    }
    const QString collection = home.path() + QStringLiteral("/coins/bench.tvl");
    if (!writeCollection(collection, pictures)) {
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
    const int rows = list->model()->rowCount();
    if (rows != copies + 1 || !w.ui.Image->isVisible()) {
        std::fprintf(stderr, "unexpected window: %d lines\n", rows);
        return 1;
    }

    // One click on a line: the selection, the display of the entry, its
    // thumbnail, and the repaint that follows.
    auto click = [&](int row) {
        QElapsedTimer t;
        t.start();
        list->setCurrentIndex(list->model()->index(row, 0));
        w.repaint();
        QApplication::processEvents();
        return t.nsecsElapsed() / 1e6;
    };
    auto shows = [&](int row) {
        return w.ui.Image->property("pictureFile")
                   .toString()
                   .endsWith(QStringLiteral("photo%1.jpg").arg(row)) &&
               !w.ui.Image->pixmap().isNull();
    };
    // Lines: 0 is the coin without a picture, 1.. the photographed coins.
    std::vector<double> cold, warm, plain;
    for (int row = 1; row <= copies; ++row) {
        plain.push_back(click(0));
        cold.push_back(click(row));
        if (!shows(row)) {
            std::fprintf(stderr, "line %d does not show its photograph\n", row);
            return 1;
        }
    }
    for (int round = 0; round < 3; ++round)
        for (int row = 1; row <= copies; ++row) {
            click(0);
            warm.push_back(click(row));
        }

    // The baseline: the same file decoded at full size, nothing else.
    std::vector<double> bare;
    for (int i = 0; i < copies; ++i) {
        QElapsedTimer t;
        t.start();
        QImageReader reader(first);
        const QImage img = reader.read();
        bare.push_back(t.nsecsElapsed() / 1e6);
        if (img.size() != QSize(6000, 4000)) return 1;
    }

    const QSize shown = w.ui.Image->pixmap().size();
    std::printf("thumbnail shown at %d x %d pixels\n", shown.width(), shown.height());
    std::printf(
        "click to entry shown with its 24-megapixel thumbnail, first time: median %.1f ms"
        " (worst %.1f, %d photographs)\n",
        median(cold), *std::max_element(cold.begin(), cold.end()), copies);
    std::printf("the same again (thumbnail kept):                               median %.1f ms\n",
                median(warm));
    std::printf("click to an entry without a picture:                           median %.1f ms\n",
                median(plain));
    std::printf("bare QImageReader full-size decode of the same file:           median %.1f ms\n",
                median(bare));
    std::printf("ratio first display / bare full decode: %.2f   (target: first display < 100 ms)\n",
                median(cold) / median(bare));
    return 0;
}
