// The bare side of bench_window (see windowbare.h).
#include "bench/windowbare.h"

#include <string.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QStringList>
#include <algorithm>
#include <cstdio>

#include "bench/baseline.h"
#include "data/globals.h"

namespace tv::bench::window {

namespace {

// Reads the list columns in file order; the positions a load removes go to
// *purge (never the first record).
std::vector<BareRow> bareScan(sqlite3* db, bool byDate, std::vector<qint64>* purge) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       byDate ? "SELECT tv_position, Title, Category, Deleted, ArtistKey, "
                                "TitleKey FROM records ORDER BY tv_position"
                              : "SELECT tv_position, Title, Category, Deleted, TitleKey, "
                                "ArtistKey FROM records ORDER BY tv_position",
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
        if (sqlite3_column_int(st, 3) != 0 || sqlite3_column_bytes(st, 1) == 0) {
            if (purge) purge->push_back(sqlite3_column_int64(st, 0));
            continue;
        }
        rows.push_back({sqlite3_column_int64(st, 0), text(4), text(2), text(5)});
    }
    sqlite3_finalize(st);
    // UTF-8 byte order is the code point order of the list.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const BareRow& a, const BareRow& b) { return a.title < b.title; });
    return rows;
}

}  // namespace

// The list read and sorted plainly, in a read transaction: what showing the
// first list needs (the superseded versions are not listed).
double bareOpen(const QString& path, std::vector<BareRow>* rows) {
    QElapsedTimer t;
    t.start();
    sqlite3* db = bench::openBare(path, true);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    *rows = bareScan(db, false, nullptr);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    const double ms = msSince(t);
    sqlite3_close(db);
    return ms;
}

// The removal of the superseded versions, plainly, in one transaction.
double barePurge(const QString& path) {
    QElapsedTimer t;
    t.start();
    sqlite3* db = bench::openBare(path, true);
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    std::vector<qint64> purge;
    bareScan(db, false, &purge);
    QElapsedTimer d;
    d.start();
    sqlite3_stmt* del = nullptr;
    sqlite3_prepare_v2(db, "DELETE FROM records WHERE tv_position = ?1", -1, &del, nullptr);
    for (qint64 p : purge) {
        sqlite3_bind_int64(del, 1, p);
        if (sqlite3_step(del) != SQLITE_DONE) std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
        sqlite3_reset(del);
    }
    sqlite3_finalize(del);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return msSince(d);
}

// The sort switch done plainly: the rows held put in the order of the other
// key (pointers to them sorted; the window sorts the rows it holds and does
// not read the file).
double bareResort(std::vector<const BareRow*>& order, bool byDate) {
    QElapsedTimer t;
    t.start();
    std::stable_sort(order.begin(), order.end(), [byDate](const BareRow* a, const BareRow* b) {
        return byDate ? a->date < b->date : a->title < b->title;
    });
    return msSince(t);
}

// The transaction a save writes (the old version marked deleted, the new
// version added), with fsync, on entries spread over the file. Each save's
// old and new positions go to *versions.
std::vector<double> bareSaves(const QString& path, int count,
                              std::vector<std::pair<qint64, qint64>>* versions) {
    const kf::Layout& l = collectionLayout();
    QStringList names, params;
    for (int i = 0; i < l.fields.size(); ++i) {
        names << QLatin1Char('"') + l.fields[i].name + QLatin1Char('"');
        params << QStringLiteral("?%1").arg(i + 1);
    }
    sqlite3* db = bench::openBare(path, true);
    std::vector<qint64> positions;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT tv_position FROM records WHERE Deleted = 0", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) positions.push_back(sqlite3_column_int64(st, 0));
    sqlite3_finalize(st);
    sqlite3_stmt *ins = nullptr, *upd = nullptr, *sel = nullptr;
    const QByteArray insSql =
        ("INSERT INTO records(" + names.join(", ") + ") VALUES(" + params.join(", ") + ")")
            .toUtf8();
    const QByteArray selSql =
        ("SELECT " + names.join(", ") + " FROM records WHERE tv_position = ?1").toUtf8();
    sqlite3_prepare_v2(db, insSql.constData(), -1, &ins, nullptr);
    sqlite3_prepare_v2(db, "UPDATE records SET Deleted = 1 WHERE tv_position = ?1", -1, &upd,
                       nullptr);
    sqlite3_prepare_v2(db, selSql.constData(), -1, &sel, nullptr);
    std::vector<QByteArray> values(size_t(l.fields.size()));
    std::vector<double> times;
    for (int k = 0; k < count && !positions.empty(); ++k) {
        const qint64 p = positions[size_t(k) * 7919 % positions.size()];
        // The row as the program holds it in memory (not timed).
        sqlite3_bind_int64(sel, 1, p);
        if (sqlite3_step(sel) != SQLITE_ROW) break;
        for (int i = 0; i < l.fields.size(); ++i)
            values[size_t(i)] =
                QByteArray(reinterpret_cast<const char*>(sqlite3_column_blob(sel, i)),
                           sqlite3_column_bytes(sel, i));
        sqlite3_reset(sel);
        values[F::Title] += 'x';
        QElapsedTimer t;
        t.start();
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        sqlite3_bind_int64(upd, 1, p);
        if (sqlite3_step(upd) != SQLITE_DONE) std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
        sqlite3_reset(upd);
        for (int i = 0; i < l.fields.size(); ++i) {
            if (l.fields[i].type == kf::FieldType::Text)
                sqlite3_bind_text(ins, i + 1, values[size_t(i)].constData(),
                                  int(values[size_t(i)].size()), SQLITE_STATIC);
            else
                sqlite3_bind_int64(ins, i + 1, values[size_t(i)].toLongLong());
        }
        if (sqlite3_step(ins) != SQLITE_DONE) std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
        sqlite3_reset(ins);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        times.push_back(msSince(t));
        versions->emplace_back(p, sqlite3_last_insert_rowid(db));
    }
    sqlite3_finalize(ins);
    sqlite3_finalize(upd);
    sqlite3_finalize(sel);
    sqlite3_close(db);
    return times;
}

// The undo of those saves, the last first: the two marks swapped in one
// transaction (fsync) and the previous version read, to be shown.
std::vector<double> bareUndos(const QString& path,
                              const std::vector<std::pair<qint64, qint64>>& versions) {
    const kf::Layout& l = collectionLayout();
    QStringList names;
    for (int i = 0; i < l.fields.size(); ++i) names << QLatin1Char('"') + l.fields[i].name + '"';
    sqlite3* db = bench::openBare(path, true);
    sqlite3_stmt *mark = nullptr, *sel = nullptr;
    sqlite3_prepare_v2(db, "UPDATE records SET Deleted = ?2 WHERE tv_position = ?1", -1, &mark,
                       nullptr);
    const QByteArray selSql =
        ("SELECT " + names.join(", ") + " FROM records WHERE tv_position = ?1").toUtf8();
    sqlite3_prepare_v2(db, selSql.constData(), -1, &sel, nullptr);
    std::vector<double> times;
    std::vector<QByteArray> values(size_t(l.fields.size()));
    for (auto it = versions.rbegin(); it != versions.rend(); ++it) {
        QElapsedTimer t;
        t.start();
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        for (const auto& [position, deleted] : {std::pair{it->second, 1}, {it->first, 0}}) {
            sqlite3_bind_int64(mark, 1, position);
            sqlite3_bind_int(mark, 2, deleted);
            if (sqlite3_step(mark) != SQLITE_DONE) std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
            sqlite3_reset(mark);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_bind_int64(sel, 1, it->first);
        if (sqlite3_step(sel) == SQLITE_ROW)
            for (int i = 0; i < l.fields.size(); ++i)
                values[size_t(i)] =
                    QByteArray(reinterpret_cast<const char*>(sqlite3_column_blob(sel, i)),
                               sqlite3_column_bytes(sel, i));
        sqlite3_reset(sel);
        times.push_back(msSince(t));
    }
    sqlite3_finalize(mark);
    sqlite3_finalize(sel);
    sqlite3_close(db);
    return times;
}

// The live entries that hold the word (memmem over every text column).
double bareFind(const QString& path, int* found) {
    QElapsedTimer t;
    t.start();
    sqlite3* db = bench::openBare(path, false);
    const kf::Layout& l = collectionLayout();
    QByteArray sql = "SELECT tv_position, Deleted, TitleKey";
    for (int i = 0; i < l.fields.size(); ++i)
        if (l.fields[i].type == kf::FieldType::Text) sql += ", " + l.fields[i].name.toUtf8();
    sql += " FROM records ORDER BY tv_position";
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr);
    const int columns = sqlite3_column_count(st);
    const size_t n = strlen(kWord);
    std::vector<std::string> keys;
    while (sqlite3_step(st) == SQLITE_ROW) {
        if (sqlite3_column_int(st, 1) != 0) continue;
        for (int c = 3; c < columns; ++c) {
            const void* p = sqlite3_column_blob(st, c);
            if (p && memmem(p, size_t(sqlite3_column_bytes(st, c)), kWord, n)) {
                keys.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 2)));
                break;
            }
        }
    }
    sqlite3_finalize(st);
    std::sort(keys.begin(), keys.end());
    const double ms = msSince(t);
    *found = int(keys.size());
    sqlite3_close(db);
    return ms;
}

}  // namespace tv::bench::window
