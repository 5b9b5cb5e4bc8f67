// The browse lists on a large collection: the open (the full load with its
// purge), the sort switch (from the rows held), one save, a tab change and a
// letter jump, the memory the loaded lists take, and the command-line
// listing and check; each beside a bare SQLite baseline doing the same
// reading or writing with the same settings, the fastest plain way.
//
//   bench_browse [entries] [superseded] [kept file]   (default 100000 20000)
//   BENCH_LARGE=1 bench_browse        100,000 and 400,000 entries (N/5 superseded)
//   BENCH_SIZES=100000,200000,400000  any sizes; BENCH_DIR keeps their files
//   BENCH_TEXT=light                  shorter history and description texts
// Each size runs in a process of its own (so that the memory figure is that
// size's alone); a table of every size's figures ends the output.
#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/core/browser.h"
#include "bench/baseline.h"
#include "bench/collection.h"
#include "bench/process.h"
#include "data/globals.h"
#include "data/record.h"
#include "runtime/base/fixedtext.h"
#include "runtime/base/messagebox.h"
#include "runtime/profile/profile.h"

using namespace tv;
using tv::bench::buildCollection;
using tv::bench::median;
using tv::bench::msSince;
using tv::bench::runProcess;

namespace {

long residentKb() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

// A row as a plain program would keep it: the position and the list texts
// in UTF-8, whose byte order is the code point order of the list.
struct BareRow {
    qint64 position;
    std::string title, star, category;
};

// Reads the list columns in file order, as the load does; the positions of
// the records a load removes go to *purge (never the first record).
std::vector<BareRow> bareScan(sqlite3* db, std::vector<qint64>* purge) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT tv_position, Title, Category, Artist, Deleted, ArtistKey, TitleKey "
                       "FROM records ORDER BY tv_position",
                       -1, &st, nullptr);
    std::vector<BareRow> rows;
    bool first = true;
    auto text = [&](int c) {
        return std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, c)),
                           size_t(sqlite3_column_bytes(st, c)));
    };
    while (sqlite3_step(st) == SQLITE_ROW) {
        if (first) {
            first = false;
            continue;
        }
        if (sqlite3_column_int(st, 4) != 0 || sqlite3_column_bytes(st, 1) == 0) {
            if (purge) purge->push_back(sqlite3_column_int64(st, 0));
            continue;
        }
        rows.push_back({sqlite3_column_int64(st, 0), text(6), text(5), text(2)});
    }
    sqlite3_finalize(st);
    return rows;
}

// Sorted on the ready keys (std::string compares as memcmp), equal ones in file order.
void bareSort(std::vector<BareRow>& rows, bool byDate) {
    std::stable_sort(rows.begin(), rows.end(), [byDate](const BareRow& a, const BareRow& b) {
        return byDate ? a.star < b.star : a.title < b.title;
    });
}

// The open done plainly: scan, remove the records that are not listed in
// one transaction, sort.
double bareOpen(const QString& path, int* listed) {
    QElapsedTimer t;
    t.start();
    sqlite3* db = bench::openBare(path, true);
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    std::vector<qint64> purge;
    std::vector<BareRow> rows = bareScan(db, &purge);
    sqlite3_stmt* del = nullptr;
    sqlite3_prepare_v2(db, "DELETE FROM records WHERE tv_position = ?1", -1, &del, nullptr);
    for (qint64 p : purge) {
        sqlite3_bind_int64(del, 1, p);
        if (sqlite3_step(del) != SQLITE_DONE) std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
        sqlite3_reset(del);
    }
    sqlite3_finalize(del);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    bareSort(rows, false);
    const double ms = msSince(t);
    *listed = int(rows.size());
    sqlite3_close(db);
    return ms;
}

// The sort switch done plainly: the rows held put in the order of the other
// key (pointers to them sorted; the program no longer reads the file for it).
double bareResort(std::vector<const BareRow*>& order, bool byDate) {
    QElapsedTimer t;
    t.start();
    std::stable_sort(order.begin(), order.end(), [byDate](const BareRow* a, const BareRow* b) {
        return byDate ? a->star < b->star : a->title < b->title;
    });
    return msSince(t);
}

// Baseline of a save: the transaction that writes the same rows (the old
// version marked deleted, the new version added) by bare SQLite.
std::vector<double> bareSaves(const QString& path, int count) {
    const kf::Layout& l = collectionLayout();
    QStringList names, params, sets;
    for (int i = 0; i < l.fields.size(); ++i) {
        names << QLatin1Char('"') + l.fields[i].name + QLatin1Char('"');
        params << QStringLiteral("?%1").arg(i + 1);
        sets << QLatin1Char('"') + l.fields[i].name + QStringLiteral("\" = ?%1").arg(i + 1);
    }
    sqlite3* db = bench::openBare(path, true);
    std::vector<qint64> positions;
    {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT tv_position FROM records WHERE Deleted = 0 "
                           "ORDER BY tv_position DESC LIMIT ?1",
                           -1, &st, nullptr);
        sqlite3_bind_int(st, 1, count);
        while (sqlite3_step(st) == SQLITE_ROW) positions.push_back(sqlite3_column_int64(st, 0));
        sqlite3_finalize(st);
    }
    sqlite3_stmt *ins = nullptr, *upd = nullptr, *sel = nullptr;
    const QByteArray insSql =
        ("INSERT INTO records(" + names.join(", ") + ") VALUES(" + params.join(", ") + ")")
            .toUtf8();
    const QByteArray updSql = ("UPDATE records SET " + sets.join(", ") +
                               QStringLiteral(" WHERE tv_position = ?%1").arg(l.fields.size() + 1))
                                  .toUtf8();
    const QByteArray selSql =
        ("SELECT " + names.join(", ") + " FROM records WHERE tv_position = ?1").toUtf8();
    sqlite3_prepare_v2(db, insSql.constData(), -1, &ins, nullptr);
    sqlite3_prepare_v2(db, updSql.constData(), -1, &upd, nullptr);
    sqlite3_prepare_v2(db, selSql.constData(), -1, &sel, nullptr);
    std::vector<QByteArray> values(size_t(l.fields.size()));
    std::vector<double> times;
    for (qint64 p : positions) {
        // The row as the program holds it (not timed: the program has it
        // in memory when it saves).
        sqlite3_bind_int64(sel, 1, p);
        if (sqlite3_step(sel) != SQLITE_ROW) break;
        for (int i = 0; i < l.fields.size(); ++i)
            values[size_t(i)] =
                QByteArray(reinterpret_cast<const char*>(sqlite3_column_blob(sel, i)),
                           sqlite3_column_bytes(sel, i));
        sqlite3_reset(sel);
        auto bind = [&](sqlite3_stmt* st, bool deleted) {
            for (int i = 0; i < l.fields.size(); ++i) {
                if (l.fields[i].type == kf::FieldType::Text)
                    sqlite3_bind_text(st, i + 1, values[size_t(i)].constData(),
                                      int(values[size_t(i)].size()), SQLITE_STATIC);
                else if (i == F::Deleted)
                    sqlite3_bind_int(st, i + 1, deleted ? 1 : 0);
                else
                    sqlite3_bind_int64(st, i + 1, values[size_t(i)].toLongLong());
            }
        };
        QElapsedTimer t;
        t.start();
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        bind(upd, true);
        sqlite3_bind_int64(upd, l.fields.size() + 1, p);
        if (sqlite3_step(upd) != SQLITE_DONE) std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
        sqlite3_reset(upd);
        bind(ins, false);
        if (sqlite3_step(ins) != SQLITE_DONE) std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
        sqlite3_reset(ins);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        times.push_back(msSince(t));
    }
    sqlite3_finalize(ins);
    sqlite3_finalize(upd);
    sqlite3_finalize(sel);
    sqlite3_close(db);
    return times;
}

// The figures of one size, printed as a line the parent collects.
struct Figures {
    int entries = 0;
    double open = 0, openBare = 0, sortSwitch = 0, sortBare = 0, save = 0, saveBare = 0;
    double letter = 0, letterWorst = 0, tab = 0, tabWorst = 0, rssMb = 0;
    double list = 0, listBare = 0, check = 0, checkBare = 0;
};

// Measures one size in this process.
int measure(const QString& master, const QString& dir, int live, Figures* fig) {
    setProfileFolder(dir + QStringLiteral("/config"));
    ScriptedMessages messages;  // any message would be counted, not shown
    const QString loaded = dir + QStringLiteral("/loaded.tvl");
    const QString bare = dir + QStringLiteral("/bare.tvl");
    QFile::remove(loaded);
    QFile::remove(bare);
    QFile::copy(master, bare);
    QFile::copy(master, loaded);
    std::printf("\n=== %d entries; file: %.0f MB\n", live, double(QFile(master).size()) / 1e6);
    fig->entries = live;

    // --- the open: the full load with its purge, to the first entry displayed
    int listed = 0;
    fig->openBare = bareOpen(bare, &listed);
    Browser b;
    CollectionFileName = loaded;
    QElapsedTimer t;
    t.start();
    b.OpenCollection();
    // The list is shown before the purge, which then runs on idle time;
    // the figure is up to the purge's end, the work the baseline does.
    const double shown = msSince(t);
    while (b.purgePending()) QCoreApplication::processEvents();
    fig->open = msSince(t);
    std::printf("open: list shown after %.0f ms, the purge on idle time done after %.0f ms\n",
                shown, fig->open);
    fig->rssMb = residentKb() / 1024.0;
    if (b.TotalEntries != listed) {
        std::fprintf(stderr, "listed %lld entries, the baseline %d\n", b.TotalEntries, listed);
        return 1;
    }
    std::printf(
        "open (purge included): %.0f ms; bare scan, purge and sort: %.0f ms; ratio %.2f "
        "(goal under 1000 ms)\n",
        fig->open, fig->openBare, fig->open / fig->openBare);
    std::printf("resident memory with the collection loaded: %.1f MB (goal under 150)\n",
                fig->rssMb);
    std::printf("entries listed: %lld, categories %d, dates %d\n", b.TotalEntries,
                b.CategoryQueue.records(), b.ArtistQueue.records());

    // --- the sort switch (the rows held sorted again), both ways
    std::vector<double> ours, plain;
    for (int i = 0; i < 6; ++i) {
        t.restart();
        b.sortSwitched(i % 2 == 0);
        ours.push_back(msSince(t));
    }
    CollectionFile().close();
    {
        sqlite3* db = bench::openBare(bare, false);
        std::vector<BareRow> held = bareScan(db, nullptr);
        sqlite3_close(db);
        bareSort(held, false);
        std::vector<const BareRow*> order;
        for (const BareRow& r : held) order.push_back(&r);
        for (int i = 0; i < 6; ++i) plain.push_back(bareResort(order, i % 2 == 0));
    }
    CollectionFileName = loaded;
    b.OpenCollection();
    fig->sortSwitch = median(ours);
    fig->sortBare = median(plain);
    std::printf(
        "sort switch: median %.0f ms; bare sort of the rows held: %.0f ms; ratio %.2f (goal under "
        "500 ms)\n",
        fig->sortSwitch, fig->sortBare, fig->sortSwitch / fig->sortBare);

    // --- tab changes and letter jumps
    // A change to a category tab shows that category's list; the change
    // back to ALL is shown apart.
    std::vector<double> tabs, tabsAll, letters;
    for (int i = 0; i < 10; ++i) {
        t.restart();
        b.tabSelected(2 + i % 19);
        tabs.push_back(msSince(t));
        t.restart();
        b.tabSelected(1);
        tabsAll.push_back(msSince(t));
    }
    for (int letter = 1; letter <= 26; ++letter) {
        t.restart();
        b.letterChosen(letter);
        letters.push_back(msSince(t));
    }
    fig->tab = median(tabs);
    fig->tabWorst = *std::max_element(tabs.begin(), tabs.end());
    fig->letter = median(letters);
    fig->letterWorst = *std::max_element(letters.begin(), letters.end());
    std::printf(
        "tab change to a category: median %.2f ms, worst %.2f ms (goal under 10); back "
        "to ALL: median %.2f ms\n",
        fig->tab, fig->tabWorst, median(tabsAll));
    std::printf("letter jump: median %.2f ms, worst %.2f ms (goal under 10)\n", fig->letter,
                fig->letterWorst);

    // --- one save
    std::vector<double> saves;
    const int saveCount = qEnvironmentVariableIntValue("BENCH_SAVES") > 0
                              ? qEnvironmentVariableIntValue("BENCH_SAVES")
                              : 15;
    for (int i = 0; i < saveCount; ++i) {
        b.letterChosen(1 + (i * 7) % 26);
        b.fieldFocused();
        Browser::writeField(F::Media, QStringLiteral("Gold %1").arg(i));
        t.restart();
        b.coinSave();
        saves.push_back(msSince(t));
    }
    CollectionFile().close();
    fig->save = median(saves);
    fig->saveBare = median(bareSaves(bare, saveCount));
    std::printf(
        "save: median %.2f ms; bare transaction writing the same rows: median %.2f ms; "
        "ratio %.2f (goal within 2 and under 5 ms)\n",
        fig->save, fig->saveBare, fig->save / fig->saveBare);

    // --- the command line: list and check against the sqlite3 shell giving
    // the same answer, each as a whole process, best of three
    const std::string cli =
        QFile::encodeName(QCoreApplication::applicationDirPath() + "/../bin/trovella-cli")
            .toStdString();
    const std::string file = QFile::encodeName(loaded).toStdString();
    const std::string listed_ =
        "tv_position > (SELECT min(tv_position) FROM records) AND "
        "Deleted = 0 AND Title <> ''";
    const std::string listSql =
        "SELECT TitleKey FROM records WHERE " + listed_ + " ORDER BY TitleKey, tv_position";
    // The check runs SQLite's quick check first, and so does the baseline:
    // this program again as a bare SQLite process with the keys' collation
    // (which the sqlite3 shell lacks, and the quick check needs).
    const std::string self =
        QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString();
    const QString outOurs = dir + "/cli-ours.txt", outBare = dir + "/cli-bare.txt";
    auto best = [](auto run) {
        double m = 1e18;
        for (int i = 0; i < 3; ++i) m = std::min(m, run());
        return m;
    };
    auto same = [&] {
        QFile a(outOurs), c(outBare);
        return a.open(QIODevice::ReadOnly) && c.open(QIODevice::ReadOnly) &&
               a.readAll() == c.readAll();
    };
    fig->list = best([&] { return runProcess({cli, "list", file}, outOurs); });
    fig->listBare = best([&] {
        return runProcess({"sqlite3", "-readonly", file, listSql}, outBare);
    });
    const bool listSame = same();
    fig->check = best([&] { return runProcess({cli, "check", file}, outOurs); });
    fig->checkBare = best([&] { return runProcess({self, "--bare-check", file}, outBare); });
    const bool checkSame = same();
    std::printf(
        "trovella-cli list: %.0f ms; sqlite3 giving the same lines: %.0f ms; ratio %.2f "
        "(goal within 1.5)%s\n",
        fig->list, fig->listBare, fig->list / fig->listBare, listSame ? "" : "  OUTPUTS DIFFER");
    std::printf(
        "trovella-cli check: %.0f ms; bare quick check and count giving the same line: %.0f ms; "
        "ratio %.2f "
        "(goal within 1.5)%s\n",
        fig->check, fig->checkBare, fig->check / fig->checkBare,
        checkSame ? "" : "  OUTPUTS DIFFER");
    std::printf("messages shown: %d\n", int(messages.shown.size()));
    QFile::remove(loaded);
    QFile::remove(bare);
    QFile::remove(outOurs);
    QFile::remove(outBare);
    return 0;
}

}  // namespace

// The bare check: SQLite's quick check, then the count of the entries, on
// a connection set up as the keyed file's; prints what trovella-cli check
// prints for a sound file.
int bareCheck(const char* path) {
    sqlite3* db = bench::openBare(QString::fromLocal8Bit(path), false);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &st, nullptr) != SQLITE_OK ||
        sqlite3_step(st) != SQLITE_ROW ||
        strcmp(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "ok") != 0)
        return 1;
    sqlite3_finalize(st);
    if (sqlite3_prepare_v2(db,
                           "SELECT sum(tv_position > (SELECT min(tv_position) FROM records) AND "
                           "Deleted = 0 AND Title <> ''), count(*) FROM records",
                           -1, &st, nullptr) != SQLITE_OK ||
        sqlite3_step(st) != SQLITE_ROW)
        return 1;
    std::printf("ok: %lld live entries, %lld records\n",
                static_cast<long long>(sqlite3_column_int64(st, 0)),
                static_cast<long long>(sqlite3_column_int64(st, 1)));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 3 && strcmp(argv[1], "--bare-check") == 0) return bareCheck(argv[2]);
    // BENCH_TEXT=light: shorter history and description texts (up to 600 and
    // 1,000 characters instead of 800-3,000 and 1,000-5,000).
    const bool light = qgetenv("BENCH_TEXT") == "light";
    const int argLive = argc > 1 ? atoi(argv[1]) : 100000;
    const int argOld = argc > 2 ? atoi(argv[2]) : argLive / 5;
    const std::vector<int> sizes = argc > 1 ? std::vector<int>{argLive} : bench::sizes(100000);
    QTemporaryDir tmp;
    const QString keep = qEnvironmentVariable("BENCH_DIR");
    const QString dir = keep.isEmpty() ? tmp.path() : keep;
    QDir().mkpath(dir);
    std::vector<Figures> all;
    for (int live : sizes) {
        const int superseded = argc > 1 ? argOld : live / 5;
        // A third argument names a master file kept between runs (built when missing).
        const QString master = argc > 3 ? QString::fromLocal8Bit(argv[3])
                                        : dir + QStringLiteral("/master-%1-%2%3.tvl")
                                                    .arg(live)
                                                    .arg(superseded)
                                                    .arg(light ? "-light" : "");
        std::fflush(stdout);
        if (!QFile::exists(master)) {
            // Written by a child process, so that no memory of it stays with us.
            const pid_t child = fork();
            if (child == 0) {
                QCoreApplication app(argc, argv);
                QElapsedTimer t;
                t.start();
                const bool ok = buildCollection(master, live, superseded, light);
                std::printf("built %d entries and %d superseded records in %.1f s\n", live,
                            superseded, msSince(t) / 1000);
                std::fflush(stdout);
                _exit(ok ? 0 : 1);
            }
            int status = 0;
            waitpid(child, &status, 0);
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                std::fprintf(stderr, "building the collection failed\n");
                return 1;
            }
        }
        // Measured in a child process of its own: the memory figure is this size's alone.
        int pipeFd[2];
        if (pipe(pipeFd) != 0) return 1;
        const pid_t child = fork();
        if (child == 0) {
            ::close(pipeFd[0]);
            QCoreApplication app(argc, argv);
            Figures f;
            const int rc = measure(master, dir, live, &f);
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
        if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
        all.push_back(f);
        if (keep.isEmpty() && argc <= 3) QFile::remove(master);
    }

    // Every size side by side, so that growth shows.
    std::printf("\n%-44s", "entries");
    for (const Figures& f : all) std::printf("%14d", f.entries);
    auto line = [&](const char* what, auto value) {
        std::printf("\n%-44s", what);
        for (const Figures& f : all) std::printf("%14.2f", value(f));
    };
    line("open, ms (goal < 1000)", [](const Figures& f) { return f.open; });
    line("  bare scan + purge + sort, ms", [](const Figures& f) { return f.openBare; });
    line("sort switch, ms (goal < 500)", [](const Figures& f) { return f.sortSwitch; });
    line("  bare sort of the rows held, ms", [](const Figures& f) { return f.sortBare; });
    line("save, ms (goal < 5, within 2x bare)", [](const Figures& f) { return f.save; });
    line("  bare save transaction, ms", [](const Figures& f) { return f.saveBare; });
    line("  ratio", [](const Figures& f) { return f.save / f.saveBare; });
    line("letter jump median / worst, ms (goal < 10)", [](const Figures& f) { return f.letter; });
    line("", [](const Figures& f) { return f.letterWorst; });
    line("tab change median / worst, ms (goal < 10)", [](const Figures& f) { return f.tab; });
    line("", [](const Figures& f) { return f.tabWorst; });
    line("resident memory, MB (goal < 150)", [](const Figures& f) { return f.rssMb; });
    line("trovella-cli list, ms", [](const Figures& f) { return f.list; });
    line("  ratio to sqlite3 (goal within 1.5)",
         [](const Figures& f) { return f.list / f.listBare; });
    line("trovella-cli check, ms", [](const Figures& f) { return f.check; });
    line("  ratio to sqlite3 (goal within 1.5)",
         [](const Figures& f) { return f.check / f.checkBare; });
    std::printf("\n");
    return 0;
}
