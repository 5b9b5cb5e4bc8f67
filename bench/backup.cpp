// bench_backup: how long a save waits for the automatic backups of a
// 100,000-entry collection. Saves are asked for at set moments of the event
// loop, as a user's clicks come, and timed from that moment to the end of
// the save: once with backups off and once with a backup copy under way the
// whole time (a new one started as soon as one ends), in the same run, on
// the same collection, with the same schedule. Also the first save right
// after opening, which waits for the rest of the copy of the opened state.
//
//   BENCH_SIZES=100000,400000  other sizes; BENCH_TEXT=light shorter texts;
//   BENCH_DIR=folder           keeps the generated collections
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "app/core/autobackup.h"
#include "app/core/browser.h"
#include "bench/baseline.h"
#include "bench/collection.h"
#include "data/backups.h"
#include "data/globals.h"
#include "runtime/base/messagebox.h"
#include "runtime/profile/profile.h"

using namespace tv;

namespace {

struct Figures {
    double longest = 0, p99 = 0, median = 0;
    int saves = 0, copies = 0;
};

// Saves `count` entries, one every `gapMs`, each asked for by a timer at a
// set moment; the wait is from that moment to the end of the save.
Figures timedSaves(Browser& b, AutoBackup* backups, int count, int gapMs, int* copiesStarted) {
    std::vector<double> waits;
    QElapsedTimer clock;
    clock.start();
    int done = 0;
    QEventLoop loop;
    std::function<void()> next;
    next = [&] {
        if (done == count) {
            loop.quit();
            return;
        }
        const double due = bench::msSince(clock) + gapMs;
        QTimer::singleShot(gapMs, Qt::PreciseTimer, [&, due] {
            b.listSelected(1 + (done * 7919) % int(b.AllQueue.records()));
            b.fieldFocused();
            Browser::writeField(F::Location, QStringLiteral("Box %1").arg(done));
            b.coinSave();
            waits.push_back(bench::msSince(clock) - due);
            ++done;
            // Keep a copy under way the whole time.
            if (backups && qgetenv("BENCH_STRESS") == "1" && !backups->copying()) {
                backups->clock = [base = backups->clock()] { return base.addSecs(3600); };
                backups->poll();
                if (backups->copying()) ++*copiesStarted;
            }
            next();
        });
    };
    next();
    loop.exec();
    Figures f;
    f.saves = int(waits.size());
    std::vector<double> sorted = waits;
    std::sort(sorted.begin(), sorted.end());
    f.longest = sorted.back();
    f.p99 = sorted[size_t(double(sorted.size() - 1) * 0.99)];
    f.median = bench::median(waits);
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir temp;
    qputenv("XDG_DATA_HOME", QFile::encodeName(temp.filePath("data")));
    setProfileFolder(temp.filePath("config"));
    const bool light = qgetenv("BENCH_TEXT") == "light";
    const QString keep = qEnvironmentVariable("BENCH_DIR");
    ScriptedMessages boxes;
    InfoWindows::scripted = true;

    for (int n : bench::sizes(100000)) {
        const QString folder = keep.isEmpty() ? temp.path() : keep;
        QDir().mkpath(folder);
        const QString path =
            folder + QStringLiteral("/backup-%1%2.tvl").arg(n).arg(light ? "-light" : "");
        if (!QFileInfo::exists(path) && !bench::buildCollection(path, n, 0, light)) {
            std::fprintf(stderr, "cannot build %s\n", qPrintable(path));
            return 1;
        }
        const double mb = double(QFileInfo(path).size()) / 1e6;

        Browser b;
        b.copyShippedExample = false;
        AutoBackup backups(CollectionFile());
        QObject::connect(&b, &Browser::collectionOpened, &backups, &AutoBackup::collectionOpened);
        CollectionFileName = path;
        const int count = 300, gap = 15;

        // Backups off: the saves alone.
        saveBackupSettings({false, defaultBackupsFolder()});
        b.OpenCollection();
        while (b.purgePending()) QCoreApplication::processEvents();
        int none = 0;
        const Figures off = timedSaves(b, nullptr, count, gap, &none);

        // Backups on: the first save at once after opening, then saves
        // with a copy always under way.
        saveBackupSettings({true, defaultBackupsFolder()});
        b.OpenCollection();
        QElapsedTimer first;
        first.start();
        b.listSelected(2);
        b.fieldFocused();
        Browser::writeField(F::Location, QStringLiteral("First"));
        b.coinSave();
        const double firstSave = bench::msSince(first);
        // A first save once the copy of the opened state is ready.
        b.OpenCollection();
        while (backups.copying()) QCoreApplication::processEvents();
        first.restart();
        b.listSelected(3);
        b.fieldFocused();
        Browser::writeField(F::Location, QStringLiteral("First again"));
        b.coinSave();
        const double firstReady = bench::msSince(first);

        int copies = 0;
        const Figures on = timedSaves(b, &backups, count, gap, &copies);
        QElapsedTimer finish;
        finish.start();
        backups.finishAll();
        const double tail = bench::msSince(finish);
        const int kept = int(storedBackups(backups.folder()).size());

        std::printf("bench_backup: %d entries (%.0f MB%s), %d saves one every %d ms\n", n, mb,
                    light ? ", light texts" : "", count, gap);
        std::printf(
            "  saves, backups off          longest %7.2f ms  99%% %6.2f ms  median %6.2f ms\n",
            off.longest, off.p99, off.median);
        std::printf(
            "  saves, a copy always going  longest %7.2f ms  99%% %6.2f ms  median %6.2f ms"
            "  (%d copies started)\n",
            on.longest, on.p99, on.median, copies);
        std::printf(
            "  longest delay a backup adds to a save: %.2f ms (longest with / without: %.2f)\n",
            std::max(0.0, on.longest - off.longest), on.longest / std::max(0.01, off.longest));
        std::printf("  first save after opening, copy of the opened state ready: %.2f ms\n",
                    firstReady);
        std::printf(
            "  first save at once after opening (waits for the rest of that copy): %.2f ms\n",
            firstSave);
        std::printf("  backups kept %d; the last ones written %.0f ms after the saves\n", kept,
                    tail);
        CollectionFile().close();
        std::fflush(stdout);
    }
    return 0;
}
