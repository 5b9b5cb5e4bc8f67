// The keyed file service against bare SQLite on N collection records
// (100,000; BENCH_LARGE=1 for 100,000 and 400,000, or BENCH_SIZES=...):
//   (a) append with the keys deferred, then build the keys
//   (b) fetch N random positions
//   (c) read the TitleKeyKey view filtered on Deleted = 0 to its end
//   (d) open, check, fetch the first record and close
// Each is timed for our code and for the same work done with SQLite's C API
// directly: same columns, same indexes with the same upper-case collation,
// the same page cache, journal and synchronous settings (bench/baseline.h);
// the ratio is printed, and a table of every size at the end.
#include "runtime/keyedfile/keyedfile.h"

#include <sqlite3.h>

#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/baseline.h"
#include "data/record.h"
#include "runtime/base/pendingerror.h"

using namespace tv;

namespace {

// main sets this before each runSize call. makeSample, the list of positions and the printed
// figures all read it, so it must not change while a size is running.
int RecordCount = 100'000;

// The two vectors run in parallel: texts[n][i] is field i of records[n]. The strings must stay in
// place until bareAppend has finished, because it binds them without copying.
struct Sample {
    std::vector<kf::Record> records;
    std::vector<std::vector<std::string>> texts;  // UTF-8 per field, for the bare baseline
};

// bounded(n) yields 0 to n - 1, so the list must not be empty. The generator comes by reference
// because each pick has to advance the shared sequence.
QString pick(QRandomGenerator& rng, const QStringList& list) {
    return list[int(rng.bounded(list.size()))];
}

// The fixed seed makes every call produce the same data. Each record depends only on the draws
// before it, so a smaller size is an exact prefix of a larger one. Adding, removing or reordering
// a draw changes all the records after it, and figures from before and after such a change no
// longer measure the same data.
Sample makeSample() {
    QRandomGenerator rng(1873);
    const kf::Layout& l = collectionLayout();
    const QStringList names = {"Morgan Dollar",
                               "Peace Dollar",
                               "Buffalo Nickel",
                               "Mercury Dime",
                               "Walking Liberty Half",
                               "Indian Head Cent",
                               "Standing Liberty Quarter",
                               "Barber Dime",
                               "Seated Liberty Dollar",
                               "Lincoln Wheat Cent",
                               "Krugerrand",
                               "Maple Leaf",
                               "Sovereign",
                               "Vreneli",
                               "Napoléon 20 Francs",
                               "Thaler",
                               "Ducat",
                               "Österreich 100 Kronen",
                               "Britannia",
                               "Panda"};
    const QStringList categories = {"US Dollars", "US Cents", "Gold",   "Silver",
                                    "World",      "Ancient",  "Tokens", "Commemoratives"};
    const QStringList grades = {"G-4",   "VG-8",  "F-12",  "VF-20", "XF-40",
                                "AU-50", "MS-60", "MS-63", "MS-65", "PR-67"};
    const QStringList denominations = {"1 Cent",   "5 Cents",   "10 Cents", "25 Cents",  "50 Cents",
                                       "1 Dollar", "20 Francs", "1 Ounce",  "100 Kronen"};
    const QStringList materials = {"Silver .900", "Gold .917", "Copper", "Nickel", "Bronze"};
    const QStringList words = {"struck", "at",     "the",   "Philadelphia", "mint",       "with",
                               "a",      "small",  "die",   "crack",        "through",    "the",
                               "date",   "and",    "full",  "luster",       "bought",     "from",
                               "an",     "estate", "sale",  "in",           "Cincinnati", "graded",
                               "by",     "PCGS",   "toned", "reverse"};
    // The target lies in minChars to maxChars - 1, and words are added until it is reached, so the
    // last word may run past it. With (150, 500) the highest target is 499: a text of 498
    // characters still gets a blank and a word of up to 12 letters, which makes 511, and the full
    // stop brings it to 512.
    auto sentence = [&](int minChars, int maxChars) {
        const int target = minChars + int(rng.bounded(maxChars - minChars));
        QString s;
        while (s.size() < target) {
            if (!s.isEmpty()) s += QLatin1Char(' ');
            s += pick(rng, words);
        }
        return s + QLatin1Char('.');
    };
    Sample sample;
    sample.records.reserve(RecordCount);
    for (int i = 0; i < RecordCount; ++i) {
        kf::Record r(l);
        // The opening record takes no draws from rng, so what it contains has no influence on the
        // random records after it. Being first, it gets position 1 in the bare table, the row that
        // part (d) reads.
        if (i == 0) {
            makeOpeningRecord(r);
        } else {
            // Years run from 1793 to 2022, as bounded(230) gives 0 to 229.
            const int year = 1793 + int(rng.bounded(230));
            r.setText(F::Title, QStringLiteral("%1 %2").arg(year).arg(pick(rng, names)));
            r.setText(F::Artist, QString::number(year) + (rng.bounded(4) == 0 ? "-S" : ""));
            r.setText(F::Category, pick(rng, categories));
            r.setText(F::Location, pick(rng, grades));
            r.setText(F::Media, pick(rng, denominations));
            r.setText(F::Label, pick(rng, materials));
            r.setText(F::CopyDate, QStringLiteral("%1 g").arg(2 + rng.bounded(30)));
            r.setText(F::Engineer, QStringLiteral("%1 mm").arg(15 + rng.bounded(30)));
            r.setText(F::Producer, rng.bounded(2) ? "Reeded" : "Plain");
            r.setText(F::Condition, rng.bounded(3) ? "George T. Morgan" : "");
            // The running number makes this text different in each random record, whereas most
            // other fields repeat values from short lists.
            r.setText(F::Length, QStringLiteral("ID-%1").arg(i));
            r.setText(F::LentTo, rng.bounded(5) ? "Safe deposit box" : "Album 3");
            r.setText(F::Rating, rng.bounded(2) ? "Yes" : "");
            r.setText(F::LendDate, QString::number(70000 + rng.bounded(8000)));
            r.setNumber(F::BuyPrice, qint64(rng.bounded(500000)));
            r.setNumber(F::Value, qint64(rng.bounded(900000)));
            // About one record in ten is marked deleted, so the filter in part (c) has rows to
            // leave out and the view returns fewer than RecordCount.
            r.setNumber(F::Deleted, rng.bounded(10) == 0 ? 1 : 0);
            r.setNumber(F::CreatedDate, 80000 + rng.bounded(2000));
            r.setNumber(F::CreatedTime, 1 + rng.bounded(8640000));
            r.setNumber(F::ChangedDate, 80000 + rng.bounded(2000));
            r.setNumber(F::ChangedTime, 1 + rng.bounded(8640000));
            r.setText(F::Contents, sentence(150, 500));
            r.setText(F::Songs, sentence(100, 400));
            if (rng.bounded(4) == 0)
                r.setText(F::GraphicFile, QStringLiteral("pictures/coin%1.jpg").arg(i));
            // Called after the fields above are set, so that whatever it derives from the record
            // sees their final values. The texts copied below then include its results as well.
            BuildKeys(r);
        }
        // One entry for each field, not just for the text ones, so that the field number serves as
        // the index; entries of number fields stay empty. Converting to UTF-8 here keeps that work
        // out of the bare side's timed insert.
        std::vector<std::string> t(size_t(l.fields.size()));
        for (int f = 0; f < l.fields.size(); ++f)
            if (l.fields[f].type == kf::FieldType::Text) t[size_t(f)] = r.text(f).toStdString();
        sample.texts.push_back(std::move(t));
        // The record is moved away here, so its texts have to be copied out before this.
        sample.records.push_back(std::move(r));
    }
    return sample;
}

// Ends the process with status 1, so the timed code needs no error paths. It also guards plain
// conditions such as the sum of fetched sizes; what identifies those is the text in what, not the
// error codes printed beside it.
void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "%s failed: %d %s [%s: %s]\n", what, errorCode(), qPrintable(errorText()),
                 qPrintable(fileErrorCode()), qPrintable(fileErrorText()));
    std::exit(1);
}

// SQLITE_ROW and SQLITE_DONE are the success results of sqlite3_step, so they pass along with
// SQLITE_OK and one helper serves open, prepare, step and exec.
void checkSql(sqlite3* db, int rc, const char* what) {
    if (rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW) return;
    std::fprintf(stderr, "%s failed: %s\n", what, sqlite3_errmsg(db));
    std::exit(1);
}

// The statement doubles as the label, so a failure prints the SQL that caused it. With no
// callback, any rows the statement returns are dropped.
void exec(sqlite3* db, const std::string& sql) {
    checkSql(db, sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), sql.c_str());
}

// Quotes a name as an SQL identifier. Quotes inside the name are not doubled, so field and key
// names must not contain any.
std::string q(const QString& name) {
    return '"' + name.toStdString() + '"';
}

// The bare baseline's schema: the same table, and the keys as indexes in the
// same collation.
std::string bareTable() {
    const kf::Layout& l = collectionLayout();
    // An INTEGER PRIMARY KEY is SQLite's own rowid, so finding a position needs no separate index.
    // Rows inserted into the new table without a position are numbered from 1 upwards, which the
    // random positions 1 to RecordCount rely on.
    std::string sql = "CREATE TABLE records(tv_position INTEGER PRIMARY KEY AUTOINCREMENT";
    // NOT NULL matters to the reader too: BareRow::read uses the text pointer without testing it
    // for null.
    for (const kf::FieldDecl& f : l.fields)
        sql += ", " + q(f.name) +
               (f.type == kf::FieldType::Text ? " TEXT NOT NULL DEFAULT ''"
                                              : " INTEGER NOT NULL DEFAULT 0");
    return sql + ")";
}

// Here c is a field number, not a place within the key. Index definitions and the ORDER BY of
// bareView both take their terms from here, because SQLite can read rows in index order only when
// the collations agree.
std::string bareTerm(const kf::KeyDecl& k, int c) {
    const kf::FieldDecl& f = collectionLayout().fields[c];
    return q(f.name) +
           (k.caseInsensitive && f.type == kf::FieldType::Text ? " COLLATE tv_upper" : "");
}

// True when at least one component is not blank. For a key on a text A and a number B it gives NOT
// ("A" = '' AND "B" = 0), so a row with an empty A and B = 5 is kept. A key needs at least one
// component, or the brackets would be empty.
std::string bareCondition(const kf::KeyDecl& k) {
    std::string s = "NOT (";
    for (int i = 0; i < k.components.size(); ++i) {
        const kf::FieldDecl& f = collectionLayout().fields[k.components[i]];
        if (i) s += " AND ";
        s += q(f.name) + (f.type == kf::FieldType::Text ? " = ''" : " = 0");
    }
    return s + ")";
}

// Returns one CREATE INDEX statement for each key that is not dynamic. They are kept apart from
// the table so that bareAppend can run them after the rows are in.
std::vector<std::string> bareIndexes() {
    std::vector<std::string> out;
    for (const kf::KeyDecl& k : collectionLayout().keys) {
        if (k.dynamic) continue;
        std::string sql = "CREATE INDEX " + q("key_" + k.name) + " ON records(";
        for (int i = 0; i < k.components.size(); ++i)
            sql += (i ? ", " : "") + bareTerm(k, k.components[i]);
        sql += ")";
        // As ours: blank entries left out, and live records only in the keys
        // that do not contain the live flag.
        std::string where;
        if (k.excludeBlank) where = bareCondition(k);
        // A negative liveField means the layout has none, and then no key gets the extra
        // condition.
        const int live = collectionLayout().liveField;
        if (live >= 0 && !k.components.contains(live))
            where +=
                (where.empty() ? "" : " AND ") + q(collectionLayout().fields[live].name) + " = 0";
        // A key may end up with both conditions joined by AND, with either one alone, or with
        // none; in the last case the index covers the whole table and gets no WHERE.
        if (!where.empty()) sql += " WHERE " + where;
        out.push_back(sql);
    }
    return out;
}

// The position comes first and the fields follow in layout order, so field i is result column i +
// 1. BareRow::read depends on exactly this order.
std::string bareColumns() {
    std::string s = "tv_position";
    for (const kf::FieldDecl& f : collectionLayout().fields) s += ", " + q(f.name);
    return s;
}

// Reads one row into reusable buffers, as a program would keep it.
struct BareRow {
    qint64 position = 0;
    // Both vectors are indexed by field number, and only the one that suits the field's type is
    // filled. F::Count must therefore not be smaller than the number of fields in the layout.
    std::vector<std::string> texts;
    std::vector<qint64> numbers;
    BareRow() : texts(size_t(F::Count)), numbers(size_t(F::Count)) {}
    void read(sqlite3_stmt* st) {
        const kf::Layout& l = collectionLayout();
        position = sqlite3_column_int64(st, 0);
        for (int i = 0; i < l.fields.size(); ++i) {
            if (l.fields[i].type == kf::FieldType::Text) {
                // The text is asked for before its byte count, so that the count refers to the
                // UTF-8 form. SQLite owns the pointer only until the next step, reset or finalize,
                // hence the copy; assign reuses the capacity left by earlier rows.
                const unsigned char* p = sqlite3_column_text(st, i + 1);
                texts[size_t(i)].assign(reinterpret_cast<const char*>(p),
                                        size_t(sqlite3_column_bytes(st, i + 1)));
            } else {
                numbers[size_t(i)] = sqlite3_column_int64(st, i + 1);
            }
        }
    }
};

// Both values are in seconds; for part (d) they are seconds per open.
struct Timing {
    double ours = 0, bare = 0;
};

// A ratio above 1 means our code took longer than the bare one: 3 s against 2 s prints 1.50.
void report(const char* what, const Timing& t) {
    std::printf("%-44s ours %8.3f s   bare SQLite %8.3f s   ratio %.2f\n", what, t.ours, t.bare,
                t.ours / t.bare);
}

struct Summary {
    int records = 0;
    Timing a, b, c, d;
};

// Measures all four parts for the current RecordCount in a temporary directory that goes away on
// return. Part (a) leaves behind the two files that the others open. Returns 0 with *out filled,
// or 1 with *out untouched when the two views count different rows.
int runSize(Summary* out) {
    QTemporaryDir dir;
    const QString oursPath = dir.filePath("ours.tvl");
    const QByteArray barePath = QFile::encodeName(dir.filePath("bare.db"));
    std::printf("generating %d records...\n", RecordCount);
    // Both sides share this one sample, made before any timer starts, so generating it costs
    // neither of them time.
    Sample sample = makeSample();
    const kf::Layout& l = collectionLayout();
    QElapsedTimer timer;

    // (a) append with the keys deferred, then build them.
    auto oursAppend = [&] {
        kf::KeyedFile f(l, QStringLiteral("CollectionFile"));
        f.setName(oursPath);
        timer.start();
        check(f.create(), "create");
        check(f.open(), "open");
        check(f.stream(), "stream");
        for (kf::Record& r : sample.records) check(f.append(r), "append");
        // Flushing, building the keys and closing all fall inside the timed span, to match the
        // commits, index builds and close of bareAppend.
        check(f.flush(), "flush");
        check(f.buildKeys(), "buildKeys");
        f.close();
        return timer.nsecsElapsed() / 1e9;
    };
    auto bareAppend = [&] {
        // This lambda runs once per round, and CREATE TABLE would fail on the tables of the round
        // before. The removal comes before the timer starts.
        QFile::remove(QFile::decodeName(barePath));
        timer.start();
        sqlite3* db = tv::bench::openBare(QFile::decodeName(barePath), true, true);
        checkSql(db, sqlite3_errcode(db), "open");
        exec(db, "BEGIN");
        exec(db, "CREATE TABLE tv_meta(name TEXT PRIMARY KEY, value TEXT NOT NULL)");
        exec(db, bareTable());
        exec(db, "COMMIT");
        // SQLite refuses to change synchronous inside a transaction, so this has to stand between
        // the COMMIT above and the BEGIN below. The same holds for the switch back to FULL.
        exec(db, "PRAGMA synchronous=OFF");
        // A single transaction spans all the inserts; without it each row would be committed on
        // its own and the commits would dominate the time.
        exec(db, "BEGIN IMMEDIATE");
        std::string sql = "INSERT INTO records(";
        std::string params;
        // tv_position is left out of the column list so that SQLite assigns it. Two fields A and B
        // give INSERT INTO records("A", "B") VALUES(?, ?).
        for (int i = 0; i < l.fields.size(); ++i) {
            sql += (i ? ", " : "") + q(l.fields[i].name);
            params += (i ? ", ?" : "?");
        }
        sql += ") VALUES(" + params + ")";
        sqlite3_stmt* ins = nullptr;
        checkSql(db, sqlite3_prepare_v2(db, sql.c_str(), -1, &ins, nullptr), "prepare");
        for (size_t n = 0; n < sample.records.size(); ++n) {
            const kf::Record& r = sample.records[n];
            for (int i = 0; i < l.fields.size(); ++i) {
                if (l.fields[i].type == kf::FieldType::Text) {
                    const std::string& t = sample.texts[n][size_t(i)];
                    // SQLITE_STATIC makes SQLite use the bytes where they lie, so sample.texts
                    // must not change or move before the statement is finalized. Parameters count
                    // from 1, fields from 0.
                    sqlite3_bind_text(ins, i + 1, t.c_str(), int(t.size()), SQLITE_STATIC);
                } else {
                    sqlite3_bind_int64(ins, i + 1, r.number(i));
                }
            }
            checkSql(db, sqlite3_step(ins), "insert");
            // A statement must be reset before it can run again. The old bindings survive that,
            // but the next pass binds every field anew.
            sqlite3_reset(ins);
        }
        // sqlite3_close refuses to close a connection that still has open statements, so each one
        // is finalized first.
        sqlite3_finalize(ins);
        exec(db, "COMMIT");
        exec(db, "PRAGMA synchronous=FULL");
        // The key build runs with the larger page cache ours gives it.
        exec(db, "PRAGMA cache_size=-131072");
        exec(db, "BEGIN IMMEDIATE");
        for (const std::string& idx : bareIndexes()) exec(db, idx);
        exec(db, "COMMIT");
        // Negative cache sizes count KiB: the build ran with 131072 KiB, which is 128 MiB, and
        // this goes back to 16384 KiB, or 16 MiB.
        exec(db, "PRAGMA cache_size=-16384");
        sqlite3_close(db);
        return timer.nsecsElapsed() / 1e9;
    };

    // (b) fetch random positions.
    std::vector<qint64> positions(RecordCount);
    {
        // The list is drawn once from a fixed seed, so both sides fetch the same positions in the
        // same order in every round. Positions may repeat, so some records are fetched more than
        // once and others not at all.
        QRandomGenerator rng(5);
        for (qint64& p : positions) p = 1 + qint64(rng.bounded(RecordCount));
    }
    auto oursFetch = [&] {
        kf::KeyedFile f(l, QStringLiteral("CollectionFile"));
        f.setName(oursPath);
        check(f.open(), "open");
        kf::Record r(l);
        // The sum makes use of each fetched text and shows at the end that something was read.
        // Ours counts UTF-16 units and the bare side bytes, so the two sums are not comparable and
        // are tested only for being above zero.
        qint64 sum = 0;
        timer.start();
        for (qint64 p : positions) {
            check(f.fetch(p, r), "fetch");
            sum += r.text(F::Contents).size();
        }
        // The time is taken before the close, so just the fetches count; the open came before the
        // timer too.
        const double t = timer.nsecsElapsed() / 1e9;
        f.close();
        check(sum > 0, "fetched texts");
        return t;
    };
    auto bareFetch = [&] {
        sqlite3* db = tv::bench::openBare(QFile::decodeName(barePath), true);
        checkSql(db, sqlite3_errcode(db), "open");
        const std::string sql = "SELECT " + bareColumns() + " FROM records WHERE tv_position = ?";
        sqlite3_stmt* st = nullptr;
        checkSql(db, sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), "prepare");
        BareRow row;
        qint64 sum = 0;
        timer.start();
        for (qint64 p : positions) {
            sqlite3_bind_int64(st, 1, p);
            checkSql(db, sqlite3_step(st), "fetch");
            row.read(st);
            sum += qint64(row.texts[F::Contents].size());
            // Reset comes after the row has been copied, because it ends the life of the column
            // pointers.
            sqlite3_reset(st);
        }
        const double t = timer.nsecsElapsed() / 1e9;
        sqlite3_finalize(st);
        sqlite3_close(db);
        check(sum > 0, "fetched texts");
        return t;
    };

    // (c) the title view of live records to its end.
    qint64 oursRows = 0, bareRows = 0;
    auto oursView = [&] {
        // Counted afresh in each round, so what runSize compares at the end is the count of the
        // last round, not a total.
        oursRows = 0;
        kf::KeyedFile f(l, QStringLiteral("CollectionFile"));
        f.setName(oursPath);
        check(f.open(), "open");
        kf::Record r(l);
        timer.start();
        // Switching quick scan on here and off at the end both fall inside the timed span, as do
        // setting up and closing the view.
        check(f.sendCommand(QStringLiteral("QUICKSCAN=on")), "quick scan");
        kf::View v(f);
        kf::Filter filter;
        filter.all.append(kf::Condition{F::Deleted, kf::Condition::Equal, 0});
        // The order and the filter are set before the view opens. The chain stops at the first
        // call that fails, so check reports the error of that call.
        check(v.setOrder(K::TitleKeyKey) && v.setFilter(filter) && v.open(), "view");
        // The plan is printed once per process, not once per round or size. That first round pays
        // for it within its timed span, which is one reason to count only the best round.
        static bool shown = false;
        if (!shown) std::printf("  our view's plan: %s\n", qPrintable(v.queryPlan()));
        shown = true;
        while (v.next(r)) ++oursRows;
        // next returns false at the end of the view and on an error alike; NoRecErr is the code
        // that marks the end, and any other stops the run.
        check(errorCode() == NoRecErr, "view next");
        v.close();
        check(f.sendCommand(QStringLiteral("QUICKSCAN=off")), "quick scan off");
        const double t = timer.nsecsElapsed() / 1e9;
        f.close();
        return t;
    };
    auto bareView = [&] {
        bareRows = 0;
        sqlite3* db = tv::bench::openBare(QFile::decodeName(barePath), true);
        checkSql(db, sqlite3_errcode(db), "open");
        const kf::KeyDecl& k = l.keys[l.keyIndex(K::TitleKeyKey)];
        std::string order;
        for (int i = 0; i < k.components.size(); ++i)
            order += (i ? ", " : "") + bareTerm(k, k.components[i]);
        // SQLite considers a partial index only if the query's WHERE implies the index's own, so
        // the blank test is repeated in the same words. Ending the order with tv_position settles
        // ties, and costs no sort when an index is used, since index entries with equal keys are
        // already in rowid order.
        const std::string sql = "SELECT " + bareColumns() + " FROM records WHERE " +
                                bareCondition(k) + " AND \"Deleted\" = 0 ORDER BY " + order +
                                ", tv_position";
        BareRow row;
        timer.start();
        sqlite3_stmt* st = nullptr;
        checkSql(db, sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), "prepare");
        static bool shown = false;
        if (!shown) {
            sqlite3_stmt* plan = nullptr;
            // Column 3 of the result holds the readable description of each step. The plan is for
            // information only: if preparing it fails, plan stays null, the loop is skipped and
            // finalizing null does nothing.
            sqlite3_prepare_v2(db, ("EXPLAIN QUERY PLAN " + sql).c_str(), -1, &plan, nullptr);
            std::printf("  bare view's plan:");
            while (plan && sqlite3_step(plan) == SQLITE_ROW)
                std::printf(" %s", reinterpret_cast<const char*>(sqlite3_column_text(plan, 3)));
            std::printf("\n");
            sqlite3_finalize(plan);
        }
        shown = true;
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            row.read(st);
            ++bareRows;
        }
        // The loop ends on anything but a row; SQLITE_DONE passes here, and an error stops the run
        // before a short count can be taken for a full one.
        checkSql(db, rc, "step");
        sqlite3_finalize(st);
        const double t = timer.nsecsElapsed() / 1e9;
        sqlite3_close(db);
        return t;
    };

    // (d) opening the file (and closing it), as often as a session reopens it.
    constexpr int Opens = 50;
    auto oursOpen = [&] {
        // Unlike in parts (b) and (c), the timer starts before the opens, because opening and
        // closing are what is measured.
        timer.start();
        for (int i = 0; i < Opens; ++i) {
            kf::KeyedFile f(l, QStringLiteral("CollectionFile"));
            f.setName(oursPath);
            check(f.open(), "open");
            kf::Record r(l);
            check(f.fetch(1, r), "fetch");
            f.close();
        }
        // The mean over the opens: 0.1 s for 50 of them gives 0.002 s, which is printed as 2.00
        // ms.
        return timer.nsecsElapsed() / 1e9 / Opens;
    };
    auto bareOpen = [&] {
        timer.start();
        const std::string sql = "SELECT " + bareColumns() + " FROM records WHERE tv_position = 1";
        for (int i = 0; i < Opens; ++i) {
            sqlite3* db = tv::bench::openBare(QFile::decodeName(barePath), true);
            checkSql(db, sqlite3_errcode(db), "open");
            sqlite3_stmt* st = nullptr;
            checkSql(db, sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), "prepare");
            // A new row each time, as our side makes a new record, so neither gains from buffers
            // kept between opens.
            BareRow row;
            checkSql(db, sqlite3_step(st), "step");
            row.read(st);
            sqlite3_finalize(st);
            sqlite3_close(db);
        }
        return timer.nsecsElapsed() / 1e9 / Opens;
    };

    // Rounds alternate between ours and the baseline; the best of each counts.
    auto best = [](Timing& t, int rounds, auto ours, auto bare) {
        // 1e9 seconds is only a start value for the first round to beat. The two minimums are
        // taken separately, so the ratio may pair different rounds.
        t.ours = t.bare = 1e9;
        for (int i = 0; i < rounds; ++i) {
            t.ours = std::min(t.ours, ours());
            t.bare = std::min(t.bare, bare());
        }
    };
    Timing a, b, c;
    // This part must come first, since it writes the files that the other three open.
    best(a, 2, oursAppend, bareAppend);
    best(b, 3, oursFetch, bareFetch);
    best(c, 5, oursView, bareView);
    Timing d;
    best(d, 3, oursOpen, bareOpen);
    // With different row counts the two views would not have done the same work and their times
    // could not be compared, so no result is handed back.
    if (oursRows != bareRows) {
        std::fprintf(stderr, "view rows differ: %lld against %lld\n", oursRows, bareRows);
        return 1;
    }

    std::printf("\n%d collection records, %lld live in the title view\n", RecordCount, oursRows);
    report("(a) append, keys deferred, buildKeys", a);
    report("(b) fetch N random positions", b);
    report("(c) TitleKeyKey view, Deleted = 0, to end", c);
    std::printf(
        "(d) open, check, fetch the first record, close: ours %.2f ms, bare SQLite %.2f ms\n",
        d.ours * 1000, d.bare * 1000);
    *out = {RecordCount, a, b, c, d};
    return 0;
}

}  // namespace

int main() {
    std::vector<Summary> all;
    for (int n : tv::bench::sizes(100'000)) {
        // Set before runSize, which takes its size from this variable and not from an argument.
        RecordCount = n;
        Summary s;
        // The first size that fails ends the program, without the closing table.
        if (runSize(&s) != 0) return 1;
        all.push_back(s);
    }
    // Every size side by side, so that growth shows.
    std::printf("\n%-44s", "records");
    for (const Summary& s : all) std::printf("%22d", s.records);
    // The member pointer picks the part, so one lambda prints every line of the table. The scale
    // applies to the time shown and not to the ratio, where it would cancel out.
    auto line = [&](const char* what, Timing Summary::*t, double scale, const char* unit) {
        std::printf("\n%-44s", what);
        for (const Summary& s : all)
            std::printf("  %8.3f %s (x%.2f)", (s.*t).ours * scale, unit, (s.*t).ours / (s.*t).bare);
    };
    // The blank after the s makes the unit as wide as ms, which keeps the columns of the four
    // lines aligned.
    line("(a) append, keys deferred, buildKeys", &Summary::a, 1, "s ");
    line("(b) fetch N random positions", &Summary::b, 1, "s ");
    line("(c) TitleKeyKey view to its end", &Summary::c, 1, "s ");
    line("(d) open, check, fetch, close", &Summary::d, 1000, "ms");
    std::printf("\n");
    return 0;
}
