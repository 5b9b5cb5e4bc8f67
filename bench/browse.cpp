// The browse lists on a large collection: the full load (with its purge),
// one save, a tab change and a letter jump, and the memory the loaded lists
// take; each beside a bare SQLite baseline doing the same reading or writing.
//
//   bench_browse [entries] [superseded] [kept file]   (default 100000 20000)
#include <malloc.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/core/browser.h"
#include "bench/collection.h"
#include "data/globals.h"
#include "data/record.h"
#include "runtime/base/fixedtext.h"
#include "runtime/base/messagebox.h"
#include "runtime/profile/profile.h"

using namespace tv;
using tv::bench::buildCollection;

namespace {

// The collation the keyed file service registers for case-insensitive keys:
// upper-case forms by character code, trailing blanks ignored.
int upperCollation(void*, int n1, const void* p1, int n2, const void* p2) {
    const auto* a = static_cast<const unsigned char*>(p1);
    const auto* b = static_cast<const unsigned char*>(p2);
    while (n1 > 0 && a[n1 - 1] == ' ') --n1;
    while (n2 > 0 && b[n2 - 1] == ' ') --n2;
    const int n = std::min(n1, n2);
    for (int i = 0; i < n; ++i) {
        unsigned ca = a[i], cb = b[i];
        if ((ca | cb) & 0x80) {  // beyond ASCII: through QString
            const QString ua =
                QString::fromUtf8(reinterpret_cast<const char*>(a + i), n1 - i).toUpper();
            const QString ub =
                QString::fromUtf8(reinterpret_cast<const char*>(b + i), n2 - i).toUpper();
            return compareText(ua, ub);
        }
        if (ca >= 'a' && ca <= 'z') ca -= 32;
        if (cb >= 'a' && cb <= 'z') cb -= 32;
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return n1 == n2 ? 0 : (n1 < n2 ? -1 : 1);
}

double msSince(const QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

long residentKb() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

// Baseline of the load: the same columns read in file order by bare SQLite,
// the live entries' list texts kept, then sorted.
double bareScan(const QString& path, int* kept) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    QElapsedTimer t;
    t.start();
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT tv_position, Title, Category, Artist, Deleted, ArtistKey, TitleKey "
                       "FROM records ORDER BY tv_position",
                       -1, &st, nullptr);
    struct Row {
        qint64 position;
        QString title, star, category;
    };
    std::vector<Row> rows;
    rows.reserve(130000);
    while (sqlite3_step(st) == SQLITE_ROW) {
        auto text = [&](int c) {
            return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, c)),
                                     sqlite3_column_bytes(st, c));
        };
        if (sqlite3_column_int(st, 4) != 0 || sqlite3_column_bytes(st, 1) == 0) continue;
        rows.push_back({sqlite3_column_int64(st, 0), text(6), text(5), text(2)});
    }
    sqlite3_finalize(st);
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Row& a, const Row& b) { return compareText(a.title, b.title) < 0; });
    const double ms = msSince(t);
    *kept = int(rows.size()) - 1;  // the opening record has no title: already left out
    sqlite3_close(db);
    return ms;
}

// The purge alone by bare SQLite: the records that are not live (and the
// untitled live ones, but never the first) deleted in one transaction with
// the same 21 indexes to maintain.
double barePurge(const QString& path) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_create_collation(db, "tv_upper", SQLITE_UTF8, nullptr, upperCollation);
    sqlite3_exec(db,
                 "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL; PRAGMA cache_size=-16384",
                 nullptr, nullptr, nullptr);
    QElapsedTimer t;
    t.start();
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    char* error = nullptr;
    if (sqlite3_exec(db,
                     "DELETE FROM records WHERE tv_position > (SELECT min(tv_position) FROM "
                     "records) AND (Deleted <> 0 OR Title = '')",
                     nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "%s\n", error);
        sqlite3_free(error);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    const double ms = msSince(t);
    sqlite3_close(db);
    return ms;
}

// Baseline of a save: the transaction that writes the same rows (the old
// version marked deleted, the new version added) by bare SQLite.
std::vector<double> bareSaves(const QString& path, const std::vector<qint64>& positions) {
    const kf::Layout& l = collectionLayout();
    QStringList names, params, sets;
    for (int i = 0; i < l.fields.size(); ++i) {
        names << QLatin1Char('"') + l.fields[i].name + QLatin1Char('"');
        params << QStringLiteral("?%1").arg(i + 1);
        sets << QLatin1Char('"') + l.fields[i].name + QStringLiteral("\" = ?%1").arg(i + 1);
    }
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_create_collation(db, "tv_upper", SQLITE_UTF8, nullptr, upperCollation);
    sqlite3_exec(db,
                 "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL; PRAGMA cache_size=-16384",
                 nullptr, nullptr, nullptr);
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

}  // namespace

int main(int argc, char** argv) {
    const int live = argc > 1 ? atoi(argv[1]) : 100000;
    const int superseded = argc > 2 ? atoi(argv[2]) : 20000;
    // BENCH_TEXT=light: shorter history and description texts (up to 600 and
    // 1,000 characters instead of 800-3,000 and 1,000-5,000).
    const bool light = qgetenv("BENCH_TEXT") == "light";
    QTemporaryDir dir;
    // A third argument names a master file kept between runs (built when missing).
    const QString master =
        argc > 3 ? QString::fromLocal8Bit(argv[3]) : dir.filePath(QStringLiteral("master.tvl"));

    // The collection is written by a child process, so that the memory
    // figure below is the loaded program's alone.
    std::fflush(stdout);
    const pid_t child = QFile::exists(master) ? -1 : fork();
    if (child == 0) {
        QCoreApplication app(argc, argv);
        QElapsedTimer t;
        t.start();
        const bool ok = buildCollection(master, live, superseded, light);
        std::printf("built %d entries and %d superseded records in %.1f s\n", live, superseded,
                    msSince(t) / 1000);
        std::fflush(stdout);
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    if (child > 0) waitpid(child, &status, 0);
    if (child > 0 && (!WIFEXITED(status) || WEXITSTATUS(status) != 0)) {
        std::fprintf(stderr, "building the collection failed\n");
        return 1;
    }

    QCoreApplication app(argc, argv);
    setProfileFolder(dir.filePath(QStringLiteral("config")));
    ScriptedMessages messages;  // any message would be counted, not shown
    const QString scanned = dir.filePath(QStringLiteral("scanned.tvl"));
    const QString loaded = dir.filePath(QStringLiteral("loaded.tvl"));
    QFile::copy(master, scanned);
    QFile::copy(master, loaded);
    std::printf("file: %.0f MB\n", double(QFile(master).size()) / 1e6);

    // --- the full load
    int kept = 0;
    std::vector<double> bare;
    for (int i = 0; i < 3; ++i) bare.push_back(bareScan(scanned, &kept));
    malloc_trim(0);
    const double bareMs = median(bare);

    const QString purged = dir.filePath(QStringLiteral("purged.tvl"));
    QFile::copy(master, purged);
    const double barePurgeMs = barePurge(purged);
    QFile::remove(purged);

    Browser b;
    CollectionFileName = loaded;
    auto cpuMs = [] {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
               (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
    };
    const double cpuBefore = cpuMs();
    QElapsedTimer t;
    t.start();
    b.OpenCollection();
    const double loadMs = msSince(t);
    const double loadCpuMs = cpuMs() - cpuBefore;
    const long rss = residentKb();
    const qint64 afterPurge = CollectionFile().records();
    // A second load, with nothing left to purge.
    t.restart();
    b.OpenCollection();
    const double reloadMs = msSince(t);
    std::printf(
        "\nload (purge of %lld records included): %.0f ms; bare scan and sort of %d "
        "entries: %.0f ms; ratio %.2f (limit 3, and under 1000 ms)\n",
        qint64(live + superseded + 1) - afterPurge, loadMs, kept, bareMs, loadMs / bareMs);
    std::printf("  of which processor time: %.0f ms\n", loadCpuMs);
    std::printf("reload (nothing to purge): %.0f ms; ratio %.2f\n", reloadMs, reloadMs / bareMs);
    std::printf(
        "bare SQLite purge alone (one DELETE, one transaction): %.0f ms; load against "
        "bare scan, sort and purge: ratio %.2f\n",
        barePurgeMs, loadMs / (bareMs + barePurgeMs));
    std::printf("entries listed: %lld, categories %d, dates %d\n", b.TotalEntries,
                b.CategoryQueue.records(), b.ArtistQueue.records());
    std::printf("resident memory with the collection loaded: %.1f MB (limit 150)\n", rss / 1024.0);

    // --- tab changes and letter jumps
    std::vector<double> tabs, letters;
    for (int i = 0; i < 10; ++i) {
        t.restart();
        b.tabSelected(2 + i % 19);
        tabs.push_back(msSince(t));
        t.restart();
        b.tabSelected(1);
        tabs.push_back(msSince(t));
    }
    for (int letter = 1; letter <= 26; ++letter) {
        t.restart();
        b.letterChosen(letter);
        letters.push_back(msSince(t));
    }
    std::printf("\ntab change: median %.2f ms, worst %.2f ms (limit 50)\n", median(tabs),
                *std::max_element(tabs.begin(), tabs.end()));
    std::printf("letter jump: median %.2f ms, worst %.2f ms (limit 50)\n", median(letters),
                *std::max_element(letters.begin(), letters.end()));

    // --- one save
    std::vector<double> saves;
    std::vector<qint64> positions;
    const int saveCount = qEnvironmentVariableIntValue("BENCH_SAVES") > 0
                              ? qEnvironmentVariableIntValue("BENCH_SAVES")
                              : 15;
    for (int i = 0; i < saveCount; ++i) {
        b.letterChosen(1 + (i * 7) % 26);
        positions.push_back(b.CurrentPointer + 0);
        b.fieldFocused();
        Browser::writeField(F::Media, QStringLiteral("Gold %1").arg(i));
        t.restart();
        b.coinSave();
        saves.push_back(msSince(t));
    }
    CollectionFile().close();
    const QString bareFile = dir.filePath(QStringLiteral("bare.tvl"));
    QFile::copy(loaded, bareFile);
    // The same rows (the versions now live) saved again by bare SQLite.
    std::vector<qint64> live15;
    {
        sqlite3* db = nullptr;
        sqlite3_open_v2(bareFile.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT tv_position FROM records WHERE Deleted = 0 "
                           "ORDER BY tv_position DESC LIMIT 15",
                           -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW) live15.push_back(sqlite3_column_int64(st, 0));
        sqlite3_finalize(st);
        sqlite3_close(db);
    }
    const std::vector<double> bareSave = bareSaves(bareFile, live15);
    std::printf(
        "\nsave: median %.2f ms; bare transaction writing the same rows: median %.2f ms; "
        "ratio %.2f (limit 2)\n",
        median(saves), median(bareSave), median(saves) / median(bareSave));
    std::printf("messages shown: %d\n", int(messages.shown.size()));
    return 0;
}
