// bench_backup: how long a save waits for the automatic backups of a
// 100,000-entry collection. Saves are asked for at set moments of the event
// loop, as a user's clicks come, and timed from that moment to the end of
// the save: once with backups off and once with a backup always under way
// (a new copy started as soon as the last backup is written), in the same
// run, on the same collection, with the same schedule. Also the first save
// at once after opening (the copy of the opened state has just begun) and
// letter jumps while that copy runs, each against the same with backups
// off. All of it twice: with the copies in a runtime folder in memory (a
// tmpfs, as $XDG_RUNTIME_DIR usually is) and with none, the copies then on
// the collection's own disk.
//
//   BENCH_SIZES=100000,400000  other sizes; BENCH_TEXT=light shorter texts;
//   BENCH_DIR=folder           keeps the generated collections (on a disk)
//   BENCH_SAVES=1500           saves in each of the two timed runs
#include <stdlib.h>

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
    int saves = 0, copies = 0, over50 = 0;  // saves that took longer than 50 ms
};

// Saves `count` entries, one every `gapMs`, each asked for by a timer at a
// set moment; the wait is from that moment to the end of the save.
Figures timedSaves(Browser& b, AutoBackup* backups, int count, int gapMs, int* copiesStarted) {
    std::vector<double> waits;
    QElapsedTimer clock;
    clock.start();
    int done = 0;
    bool wasCopying = backups && backups->copying();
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
            // A new backup as soon as the last one is written.
            if (backups && !backups->copying()) {
                backups->clock = [base = backups->clock()] { return base.addSecs(3600); };
                backups->poll();
            }
            const bool copying = backups && backups->copying();
            if (copying && !wasCopying) ++*copiesStarted;
            wasCopying = copying;
            next();
        });
    };
    next();
    loop.exec();
    Figures f;
    f.saves = int(waits.size());
    f.over50 = int(std::count_if(waits.begin(), waits.end(), [](double w) { return w > 50; }));
    std::vector<double> sorted = waits;
    std::sort(sorted.begin(), sorted.end());
    f.longest = sorted.back();
    f.p99 = sorted[size_t(double(sorted.size() - 1) * 0.99)];
    f.median = bench::median(waits);
    return f;
}

// The first save at once after opening: opens, saves the second entry,
// returns how long the save took.
double firstSaveAfterOpening(Browser& b, const QString& text, double* opening = nullptr) {
    QElapsedTimer t;
    t.start();
    b.OpenCollection();
    if (opening) *opening = bench::msSince(t);
    t.restart();
    b.listSelected(2);
    b.fieldFocused();
    Browser::writeField(F::Location, text);
    b.coinSave();
    return bench::msSince(t);
}

struct Letters {
    double median = 0, worst = 0;
    int duringCopy = 0;
};
// Letter jumps A..Z, twice over.
Letters letterJumps(Browser& b, AutoBackup* backups) {
    std::vector<double> times;
    Letters l;
    for (int round = 0; round < 2; ++round)
        for (int letter = 1; letter <= 26; ++letter) {
            QElapsedTimer t;
            t.start();
            b.letterChosen(letter);
            times.push_back(bench::msSince(t));
            if (backups && backups->copying()) ++l.duringCopy;
            QCoreApplication::processEvents();
        }
    l.median = bench::median(times);
    l.worst = *std::max_element(times.begin(), times.end());
    return l;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir temp;
    qputenv("XDG_DATA_HOME", QFile::encodeName(temp.filePath("data")));
    setProfileFolder(temp.filePath("config"));
    const bool light = qgetenv("BENCH_TEXT") == "light";
    const QString keep = qEnvironmentVariable("BENCH_DIR");
    bool savesSet = false;
    int saves = qEnvironmentVariableIntValue("BENCH_SAVES", &savesSet);
    if (!savesSet || saves < 10) saves = 1500;
    ScriptedMessages boxes;
    InfoWindows::scripted = true;
    // A runtime folder in memory of our own, so the run does not depend on
    // the desktop's.
    char shm[] = "/dev/shm/bench-backup-XXXXXX";
    const bool haveShm = ::mkdtemp(shm) != nullptr;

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
        std::printf("bench_backup: %d entries (%.0f MB%s), %d saves one every %d ms\n", n, mb,
                    light ? ", light texts" : "", saves, 15);

        for (const bool inMemory : {true, false}) {
            if (inMemory && !haveShm) continue;
            if (inMemory)
                qputenv("XDG_RUNTIME_DIR", shm);
            else
                qunsetenv("XDG_RUNTIME_DIR");
            Browser b;
            b.copyShippedExample = false;
            AutoBackup backups(CollectionFile());
            QObject::connect(&b, &Browser::collectionOpened, &backups,
                             &AutoBackup::collectionOpened);
            CollectionFileName = path;
            // Long enough for a whole backup (copy, check, compaction) and the
            // copy of the next one to fall among the saves.
            const int count = saves, gap = 15;

            // The first save at once after opening, with backups off and on
            // in turns; each copy begun is given up before the next round.
            std::vector<double> firstOff, firstOn, openOff, openOn;
            int underWay = 0;
            for (int round = 0; round < 7; ++round) {
                double opened = 0;
                saveBackupSettings({false, defaultBackupsFolder()});
                backups.settingsChanged();
                firstOff.push_back(firstSaveAfterOpening(b, QStringLiteral("First, off"), &opened));
                openOff.push_back(opened);
                saveBackupSettings({true, defaultBackupsFolder()});
                firstOn.push_back(firstSaveAfterOpening(b, QStringLiteral("First, on"), &opened));
                openOn.push_back(opened);
                if (backups.copying()) ++underWay;
                saveBackupSettings({false, defaultBackupsFolder()});
                backups.settingsChanged();
            }

            // Backups off: the saves alone, letter jumps.
            b.OpenCollection();
            while (b.purgePending()) QCoreApplication::processEvents();
            int none = 0;
            const Figures off = timedSaves(b, nullptr, count, gap, &none);
            const Letters lettersOff = letterJumps(b, nullptr);

            // Backups on: letter jumps while the copy of the opened state
            // runs, then saves with a backup always under way.
            saveBackupSettings({true, defaultBackupsFolder()});
            b.OpenCollection();
            const Letters lettersOn = letterJumps(b, &backups);
            while (b.purgePending()) QCoreApplication::processEvents();
            int copies = 0;
            const Figures on = timedSaves(b, &backups, count, gap, &copies);
            QElapsedTimer finish;
            finish.start();
            backups.finishAll();
            const double tail = bench::msSince(finish);
            // Backups off once more: how much the saves alone vary in this run.
            saveBackupSettings({false, defaultBackupsFolder()});
            backups.settingsChanged();
            const Figures offAgain = timedSaves(b, nullptr, count, gap, &none);
            const int kept = int(storedBackups(backups.folder()).size());
            const double firstOffMedian = bench::median(firstOff),
                         firstOnMedian = bench::median(firstOn);
            const double firstOffWorst = *std::max_element(firstOff.begin(), firstOff.end()),
                         firstOnWorst = *std::max_element(firstOn.begin(), firstOn.end());

            std::printf("  copies %s\n", inMemory ? "in a runtime folder in memory (tmpfs)"
                                                  : "on the collection's disk (no runtime "
                                                    "folder in memory)");
            std::printf(
                "    saves, backups off           longest %7.2f ms  99%% %6.2f ms  median %6.2f "
                "ms\n",
                off.longest, off.p99, off.median);
            std::printf(
                "    saves, a backup always going longest %7.2f ms  99%% %6.2f ms  median %6.2f "
                "ms  (%d copies begun during them)\n",
                on.longest, on.p99, on.median, copies);
            std::printf(
                "    saves, backups off again     longest %7.2f ms  99%% %6.2f ms  median %6.2f "
                "ms\n",
                offAgain.longest, offAgain.p99, offAgain.median);
            std::printf(
                "    longest delay a backup adds to a save: %.2f ms (longest with / without: "
                "%.2f); against the second run without: %.2f ms (%.2f)\n",
                std::max(0.0, on.longest - off.longest), on.longest / std::max(0.01, off.longest),
                std::max(0.0, on.longest - offAgain.longest),
                on.longest / std::max(0.01, offAgain.longest));
            std::printf(
                "    saves over 50 ms: %d with a backup going, %d and %d without (this machine's "
                "own outliers)\n",
                on.over50, off.over50, offAgain.over50);
            std::printf(
                "    99%% of saves, with / without: %.2f / %.2f ms (ratio %.2f); median %.2f / "
                "%.2f ms (ratio %.2f)\n",
                on.p99, off.p99, on.p99 / std::max(0.01, off.p99), on.median, off.median,
                on.median / std::max(0.01, off.median));
            std::printf(
                "    opening (the copy begun): backups on median %.2f ms, off %.2f ms (ratio "
                "%.2f)\n",
                bench::median(openOn), bench::median(openOff),
                bench::median(openOn) / std::max(0.01, bench::median(openOff)));
            std::printf(
                "    first save at once after opening (7 each): backups on median %.2f ms, worst "
                "%.2f ms (the copy of the opened state under way in %d); backups off median "
                "%.2f ms, worst %.2f ms; adds %.2f ms (median), %.2f ms (worst); ratio of "
                "medians %.2f\n",
                firstOnMedian, firstOnWorst, underWay, firstOffMedian, firstOffWorst,
                std::max(0.0, firstOnMedian - firstOffMedian),
                std::max(0.0, firstOnWorst - firstOffWorst),
                firstOnMedian / std::max(0.01, firstOffMedian));
            std::printf(
                "    letter jump while that copy runs: median %.2f ms, worst %.2f ms (%d of 52 "
                "during the copy); backups off: median %.2f ms, worst %.2f ms (ratio of "
                "medians %.2f)\n",
                lettersOn.median, lettersOn.worst, lettersOn.duringCopy, lettersOff.median,
                lettersOff.worst, lettersOn.median / std::max(0.001, lettersOff.median));
            std::printf("    backups kept %d; the last ones written %.0f ms after the saves\n",
                        kept, tail);
            std::fflush(stdout);
            CollectionFile().close();
        }
    }
    if (haveShm) QDir(QString::fromLatin1(shm)).removeRecursively();
    return 0;
}
