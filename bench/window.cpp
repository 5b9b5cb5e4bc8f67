// The real main window on a large collection, offscreen, every figure up to
// the window repainted: the open (from the call to the first list painted),
// a save and its undo, a change to a category tab, a letter jump, the sort
// switch and Find; the resident and peak memory of the running window. Each beside a
// bare baseline of the same work done the plainest fast way with the same
// SQLite settings, plus the repaint of the entry list that every one of
// these changes needs at least.
//
//   bench_window                 10,000 entries, light and heavy texts
//   BENCH_LARGE=1 bench_window   10,000, 100,000 and 400,000 entries
//   BENCH_SIZES=20000,50000      any sizes
//   BENCH_TEXT=light|heavy       one kind of texts only
//   BENCH_DIR=folder             keeps the generated collections there
//   BENCH_BACKUPS=on|off         one way of the automatic backups only
// One superseded version per five entries. The figures after the open are
// taken twice: with the automatic backups on (into a folder of the run),
// once the copy of the opened collection they start with is done, and with
// them turned off ([Backups] Enabled=0). Each size runs in a process of
// its own, so that its memory figures are its own; a table of every size
// with the growth slope of each figure (the exponent of the size between
// the first and the last size: 0 constant, 1 linear) ends the output.
#include <sqlite3.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/core/autobackup.h"
#include "app/core/browser.h"
#include "app/core/find.h"
#include "app/find.h"
#include "app/mainwindow.h"
#include "bench/baseline.h"
#include "bench/collection.h"
#include "bench/windowbare.h"
#include "data/backups.h"
#include "data/globals.h"
#include "runtime/base/messagebox.h"
#include "runtime/profile/profile.h"

using namespace tv;
using namespace tv::bench::window;
using tv::bench::median;
using tv::bench::msSince;

namespace {

long statusKb(const char* field) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(strlen(field))).trimmed().split(' ').first().toLong();
    return 0;
}

// Lets the window finish what the change posted (the list's layout, the
// repaint of what changed) as its event loop would before the user sees it.
void settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// --- the figures of one size

struct Figures {
    int entries = 0;
    double backupCopy = 0;  // the first backup copy done, ms after the purge
    double open = 0, openBare = 0, purgeBare = 0, purgeIdle = 0, purgeStep = 0, repaint = 0;
    double save = 0, saveBare = 0, undo = 0, undoBare = 0, tab = 0, tabBare = 0, letter = 0,
           letterBare = 0;
    double sortSwitch = 0, sortBare = 0, find = 0, findFolded = 0, findBare = 0;
    double rssMb = 0, peakMb = 0, rssEndMb = 0, peakEndMb = 0;
    double close = 0;
};

int measure(const QString& master, const QString& dir, int live, bool light, bool backups,
            Figures* fig) {
    setProfileFolder(dir + QStringLiteral("/config"));
    saveBackupSettings({backups, dir + QStringLiteral("/backups")});
    ScriptedMessages messages;  // a message would be counted, not shown
    tv::MainWindow::splashEnabled = false;
    InfoWindows::scripted = true;
    const QString ours = dir + QStringLiteral("/ours.tvl");
    const QString bare = dir + QStringLiteral("/bare.tvl");
    QFile::remove(ours);
    QFile::remove(bare);
    if (!QFile::copy(master, ours) || !QFile::copy(master, bare)) return 1;
    ::sync();  // neither side starts while the copies are still being written out
    fig->entries = live;
    std::printf("\n=== %d entries, %s texts, backups %s; file %.0f MB\n", live,
                light ? "light" : "heavy", backups ? "on" : "off",
                double(QFile(master).size()) / 1e6);

    // --- the open; the bare side's after the window's memory is read, as
    // the rows it keeps for the baselines below live in this process too
    auto w = std::make_unique<tv::MainWindow>();
    w->startFile = ours;
    w->browser()->copyShippedExample = false;
    QElapsedTimer t;
    t.start();
    w->startUp();
    settle();
    fig->open = msSince(t);
    fig->rssMb = statusKb("VmRSS:") / 1024.0;
    fig->peakMb = statusKb("VmHWM:") / 1024.0;
    std::vector<BareRow> rows;
    fig->openBare = bareOpen(bare, &rows);
    Browser& b = *w->browser();
    if (b.AllQueue.records() != int(rows.size())) {
        std::fprintf(stderr, "listed %d entries, the baseline %d\n", b.AllQueue.records(),
                     int(rows.size()));
        return 1;
    }
    // The removal of the superseded versions on idle time, after the list.
    t.restart();
    while (b.purgePending()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    fig->purgeIdle = msSince(t);
    fig->purgeStep = b.longestPurgeStep();
    // The automatic backups start with a copy of the opened collection:
    // the figures below are taken once it is done.
    t.restart();
    if (AutoBackup* ab = w->autoBackup())
        while (ab->copying()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    fig->backupCopy = msSince(t);
    w->activateWindow();
    if (!QTest::qWaitForWindowActive(w.get())) std::fprintf(stderr, "window not active\n");
    settle();
    fig->purgeBare = barePurge(bare);
    // BENCH_SHOT=file.png: the window as it is now, to look at.
    if (!qEnvironmentVariableIsEmpty("BENCH_SHOT"))
        w->grab().save(qEnvironmentVariable("BENCH_SHOT"));

    // The repaint every change needs at least: the entry list's.
    std::vector<double> paints;
    for (int i = 0; i < 10; ++i) {
        t.restart();
        w->ui.EntryList->viewport()->repaint();
        paints.push_back(msSince(t));
    }
    fig->repaint = median(paints);
    std::printf(
        "open, to the first list painted: %.0f ms; bare read and sort of the list: %.0f "
        "ms; ratio %.2f (goal under 1000 ms)\n",
        fig->open, fig->openBare, fig->open / fig->openBare);
    std::printf(
        "removal of the superseded versions on idle time: done %.0f ms after the list, "
        "longest step %.1f ms (goal under 20); bare removal in one transaction: %.0f "
        "ms\n",
        fig->purgeIdle, fig->purgeStep, fig->purgeBare);
    std::printf(
        "memory with the collection shown: VmRSS %.1f MB, VmHWM %.1f MB (goals under "
        "150 and 200)\n",
        fig->rssMb, fig->peakMb);
    if (backups) std::printf("first backup copy done %.0f ms after the purge\n", fig->backupCopy);
    std::printf("repaint of the entry list alone: %.2f ms\n", fig->repaint);

    // --- tab changes to a category and back, letter jumps
    std::vector<double> tabs, tabsBare, letters, lettersBare;
    const int categoryTabs = w->ui.Sheet->count() - 1;
    for (int i = 0; i < 12 && categoryTabs > 0; ++i) {
        const int tab = 1 + (i * 7) % categoryTabs;
        const QString category = w->ui.Sheet->tabText(tab);
        t.restart();
        w->ui.Sheet->setCurrentIndex(tab);
        settle();
        tabs.push_back(msSince(t));
        w->ui.Sheet->setCurrentIndex(0);
        settle();
        // Bare: the rows of that category picked out of the list in memory.
        const std::string c = category.toStdString();
        t.restart();
        std::vector<const BareRow*> picked;
        for (const BareRow& r : rows)
            if (r.category == c) picked.push_back(&r);
        tabsBare.push_back(msSince(t) + fig->repaint);
    }
    for (int letter = 1; letter <= 26; ++letter) {
        t.restart();
        w->ui.LetterButtons->button(letter)->click();
        settle();
        letters.push_back(msSince(t));
        const std::string from(1, char('A' + letter - 1));
        t.restart();
        volatile auto at =
            std::lower_bound(rows.begin(), rows.end(), from,
                             [](const BareRow& r, const std::string& s) { return r.title < s; }) -
            rows.begin();
        (void)at;
        lettersBare.push_back(msSince(t) + fig->repaint);
    }
    fig->tab = median(tabs);
    fig->tabBare = median(tabsBare);
    fig->letter = median(letters);
    fig->letterBare = median(lettersBare);
    std::printf(
        "tab change to a category: median %.2f ms, worst %.2f ms; bare %.2f ms; ratio "
        "%.2f (goal under 10 ms)\n",
        fig->tab, *std::max_element(tabs.begin(), tabs.end()), fig->tabBare,
        fig->tab / fig->tabBare);
    std::printf("letter jump: median %.2f ms, worst %.2f ms; bare %.2f ms; ratio %.2f\n",
                fig->letter, *std::max_element(letters.begin(), letters.end()), fig->letterBare,
                fig->letter / fig->letterBare);

    // --- saves: a letter jump, a title typed into, then Save
    std::vector<double> saves;
    QLineEdit* title = w->lineEdit(F::Title);
    QAction* save = w->action(QStringLiteral("CoinSave"));
    const int saveCount = 15;
    for (int i = 0; i < saveCount; ++i) {
        w->ui.LetterButtons->button(1 + (i * 7) % 26)->click();
        settle();
        QTest::mouseClick(title, Qt::LeftButton);
        QTest::keyClick(title, Qt::Key_End);
        QTest::keyClicks(title, QStringLiteral("x"));
        settle();
        t.restart();
        save->trigger();
        settle();
        saves.push_back(msSince(t));
    }
    std::vector<std::pair<qint64, qint64>> versions;
    std::vector<double> saveBare = bareSaves(bare, saveCount, &versions);
    for (double& s : saveBare) s += fig->repaint;
    fig->save = median(saves);
    fig->saveBare = median(saveBare);
    std::printf(
        "save: median %.2f ms, worst %.2f ms; bare transaction (fsync) and repaint: "
        "%.2f ms; ratio %.2f (goal within 2)\n",
        fig->save, *std::max_element(saves.begin(), saves.end()), fig->saveBare,
        fig->save / fig->saveBare);

    // --- the undo of each of those saves, the last first
    std::vector<double> undos;
    QAction* undo = w->action(QStringLiteral("CoinUndo"));
    for (int i = 0; i < saveCount && undo->isEnabled(); ++i) {
        t.restart();
        undo->trigger();
        settle();
        undos.push_back(msSince(t));
    }
    std::vector<double> undoBare = bareUndos(bare, versions);
    for (double& u : undoBare) u += fig->repaint;
    if (!undos.empty() && !undoBare.empty()) {
        fig->undo = median(undos);
        fig->undoBare = median(undoBare);
        std::printf(
            "undo of a save: median %.2f ms, worst %.2f ms (%d undone); bare transaction "
            "(fsync), read of the previous version and repaint: %.2f ms; ratio %.2f\n",
            fig->undo, *std::max_element(undos.begin(), undos.end()), int(undos.size()),
            fig->undoBare, fig->undo / fig->undoBare);
    }

    // --- the sort switch, both ways
    std::vector<double> sorts, sortsBare;
    std::vector<const BareRow*> held;
    for (const BareRow& r : rows) held.push_back(&r);
    for (int i = 0; i < 4; ++i) {
        t.restart();
        w->ui.ListByStars->click();
        settle();
        sorts.push_back(msSince(t));
        sortsBare.push_back(bareResort(held, i % 2 == 0) + fig->repaint);
    }
    held = {};
    fig->sortSwitch = median(sorts);
    fig->sortBare = median(sortsBare);
    std::printf(
        "sort switch: median %.0f ms; bare sort of the rows held: %.0f ms; ratio %.2f (goal "
        "under 500 ms)\n",
        fig->sortSwitch, fig->sortBare, fig->sortSwitch / fig->sortBare);

    // --- Find, through its dialog, case kept and ignored
    auto find = [&](const QString& text, bool ignoreCase) {
        setFindDialogHook([text, ignoreCase](QDialog& d) {
            d.findChild<QLineEdit*>(QStringLiteral("FindString"))->setText(text);
            d.findChild<QCheckBox*>(QStringLiteral("IgnoreCase"))->setChecked(ignoreCase);
            d.findChild<QPushButton*>(QStringLiteral("OK"))->click();
        });
        QElapsedTimer ft;
        ft.start();
        w->action(QStringLiteral("CoinFind"))->trigger();
        settle();
        const double ms = msSince(ft);
        w->ui.Sheet->setCurrentIndex(0);
        settle();
        return ms;
    };
    std::vector<double> kept, folded, findsBare;
    int bareFound = 0;
    for (int i = 0; i < 3; ++i) {
        kept.push_back(find(QString::fromLatin1(kWord), false));
        folded.push_back(find(QString::fromLatin1(kWord).toLower(), true));
        findsBare.push_back(bareFind(bare, &bareFound) + fig->repaint);
    }
    setFindDialogHook(nullptr);
    fig->find = median(kept);
    fig->findFolded = median(folded);
    fig->findBare = median(findsBare);
    std::printf(
        "find, case kept: %.0f ms; case ignored: %.0f ms; bare scan with memmem: %.0f ms "
        "(%d found); ratios %.2f and %.2f (goal within 1.5)\n",
        fig->find, fig->findFolded, fig->findBare, bareFound, fig->find / fig->findBare,
        fig->findFolded / fig->findBare);

    fig->rssEndMb = statusKb("VmRSS:") / 1024.0;
    fig->peakEndMb = statusKb("VmHWM:") / 1024.0;
    std::printf("memory at the end (the baselines' rows included): VmRSS %.1f MB, VmHWM %.1f MB\n",
                fig->rssEndMb, fig->peakEndMb);
    if (!messages.shown.isEmpty())
        std::printf("messages shown: %d (%s)\n", int(messages.shown.size()),
                    qPrintable(messages.shown.first().text));
    w.reset();
    CollectionFile().close();
    QFile::remove(bare);

    // --- the close of a window opened a moment before, its purge not done
    // (once, with the backups off: they would copy first)
    if (!backups) {
        QFile::remove(ours);
        if (!QFile::copy(master, ours)) return 1;
        ::sync();
        w = std::make_unique<tv::MainWindow>();
        w->startFile = ours;
        w->browser()->copyShippedExample = false;
        w->startUp();
        settle();
        t.restart();
        w->close();
        w.reset();
        CollectionFile().close();
        fig->close = msSince(t);
        std::printf("close at once after the open, the purge not done: %.0f ms\n", fig->close);
    }
    QFile::remove(ours);
    return 0;
}

bool buildMaster(const QString& master, int live, bool light, int argc, char** argv) {
    if (QFile::exists(master)) return true;
    // Written by a child process, so that none of its memory stays with us.
    const pid_t child = fork();
    if (child == 0) {
        QCoreApplication app(argc, argv);
        QElapsedTimer t;
        t.start();
        const bool ok =
            bench::buildCollection(master, live, live / 5, light, [](kf::Record& r, int n) {
                if (n % 100 != 37) return;
                QString h = r.text(F::Contents);
                h.insert(h.size() / 2, QStringLiteral(" at Vindobona "));
                r.setText(F::Contents, h);
            });
        std::printf("built %d entries and %d superseded versions in %.1f s\n", live, live / 5,
                    msSince(t) / 1000);
        std::fflush(stdout);
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    std::vector<int> sizes = bench::sizes(10000);
    if (qgetenv("BENCH_LARGE") == "1" && qEnvironmentVariableIsEmpty("BENCH_SIZES"))
        sizes = {10000, 100000, 400000};
    const QByteArray text = qgetenv("BENCH_TEXT");
    std::vector<bool> weights;
    if (text != "heavy") weights.push_back(true);
    if (text != "light") weights.push_back(false);
    QTemporaryDir tmp;
    const QString keep = qEnvironmentVariable("BENCH_DIR");
    const QString dir = keep.isEmpty() ? tmp.path() : keep;
    QDir().mkpath(dir);

    const QByteArray backupMode = qgetenv("BENCH_BACKUPS");
    std::vector<bool> backupWays;
    if (backupMode != "off") backupWays.push_back(true);
    if (backupMode != "on") backupWays.push_back(false);

    for (const bool light : weights) {
        std::vector<std::vector<Figures>> ways(backupWays.size());
        for (int live : sizes) {
            const QString master =
                dir + QStringLiteral("/window-%1-%2.tvl").arg(live).arg(light ? "light" : "heavy");
            std::fflush(stdout);
            if (!buildMaster(master, live, light, argc, argv)) {
                std::fprintf(stderr, "building the collection failed\n");
                return 1;
            }
            for (size_t way = 0; way < backupWays.size(); ++way) {
                int pipeFd[2];
                if (pipe(pipeFd) != 0) return 1;
                const pid_t child = fork();
                if (child == 0) {
                    ::close(pipeFd[0]);
                    QApplication app(argc, argv);
                    Figures f;
                    const int rc = measure(master, dir, live, light, backupWays[way], &f);
                    std::fflush(stdout);
                    if (write(pipeFd[1], &f, sizeof f) != ssize_t(sizeof f)) _exit(1);
                    _exit(rc);
                }
                ::close(pipeFd[1]);
                Figures f;
                const bool got = read(pipeFd[0], &f, sizeof f) == ssize_t(sizeof f);
                ::close(pipeFd[0]);
                int status = 0;
                waitpid(child, &status, 0);
                QDir(dir + QStringLiteral("/backups")).removeRecursively();
                if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
                ways[way].push_back(f);
            }
            if (keep.isEmpty()) QFile::remove(master);
        }

        for (size_t way = 0; way < backupWays.size(); ++way) {
            const bool backups = backupWays[way];
            const std::vector<Figures>& all = ways[way];
            std::printf("\n%s texts, backups %-25s", light ? "light" : "heavy",
                        backups ? "on" : "off");
            for (const Figures& f : all) std::printf("%12d", f.entries);
            if (all.size() > 1) std::printf("%10s", "slope");
            auto line = [&](const char* what, auto value) {
                std::printf("\n%-48s", what);
                for (const Figures& f : all) std::printf("%12.2f", value(f));
                if (all.size() > 1) {
                    const double a = value(all.front()), z = value(all.back());
                    const double slope =
                        a > 0 && z > 0 ? std::log(z / a) / std::log(double(all.back().entries) /
                                                                    all.front().entries)
                                       : 0;
                    std::printf("%10.2f", slope);
                }
            };
            line("open to first list painted, ms (goal < 1000)", [](auto& f) { return f.open; });
            line("  bare read and sort, ms", [](auto& f) { return f.openBare; });
            line("purge on idle time, done after, ms", [](auto& f) { return f.purgeIdle; });
            line("  longest step, ms (goal < 20)", [](auto& f) { return f.purgeStep; });
            line("  bare purge in one transaction, ms", [](auto& f) { return f.purgeBare; });
            if (backups)
                line("first backup copy done after, ms", [](auto& f) { return f.backupCopy; });
            line("save with repaint, ms", [](auto& f) { return f.save; });
            line("  bare transaction + list repaint, ms", [](auto& f) { return f.saveBare; });
            line("  ratio (goal <= 2, flat)", [](auto& f) { return f.save / f.saveBare; });
            line("undo of a save with repaint, ms", [](auto& f) { return f.undo; });
            line("  bare transaction + read + list repaint, ms",
                 [](auto& f) { return f.undoBare; });
            line("  ratio", [](auto& f) { return f.undo / f.undoBare; });
            line("tab change to a category, ms (goal < 10)", [](auto& f) { return f.tab; });
            line("  bare filter + list repaint, ms", [](auto& f) { return f.tabBare; });
            line("letter jump, ms", [](auto& f) { return f.letter; });
            line("  bare search + list repaint, ms", [](auto& f) { return f.letterBare; });
            line("sort switch, ms (goal < 500)", [](auto& f) { return f.sortSwitch; });
            line("  bare sort of the rows held + list repaint, ms",
                 [](auto& f) { return f.sortBare; });
            line("find case kept, ms", [](auto& f) { return f.find; });
            line("find case ignored, ms", [](auto& f) { return f.findFolded; });
            line("  bare scan with memmem + list repaint, ms", [](auto& f) { return f.findBare; });
            line("  ratio case ignored (goal <= 1.5)",
                 [](auto& f) { return f.findFolded / f.findBare; });
            line("list repaint alone, ms", [](auto& f) { return f.repaint; });
            if (!backups)
                line("close before the purge is done, ms", [](auto& f) { return f.close; });
            line("VmRSS after open, MB (goal < 150)", [](auto& f) { return f.rssMb; });
            line("VmHWM after open, MB (goal < 200)", [](auto& f) { return f.peakMb; });
            line("VmRSS at the end, MB", [](auto& f) { return f.rssEndMb; });
            line("VmHWM at the end, MB", [](auto& f) { return f.peakEndMb; });
            std::printf("\n");
        }
    }
    return 0;
}
