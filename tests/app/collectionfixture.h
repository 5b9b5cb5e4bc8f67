#pragma once
// Small collection files written by the tests themselves, and a look at what
// the collection file holds afterwards.
#include <sqlite3.h>

#include <QList>
#include <QString>
#include <algorithm>
#include <cstring>

#include "data/globals.h"
#include "data/record.h"
#include "runtime/base/fixedtext.h"

namespace tv::test {

struct Coin {
    Coin(const QString& t, const QString& a = {}, const QString& c = {}, int d = 0,
         const QString& g = {}, const QString& m = {})
        : title(t), artist(a), category(c), deleted(d), graphic(g), media(m) {}
    QString title;
    QString artist;  // the issue date text
    QString category;
    int deleted = 0;
    QString graphic;
    QString media;
};

// Writes `path` as a collection: the opening record, then the coins in order.
inline bool writeCollection(const QString& path, const QList<Coin>& coins) {
    kf::KeyedFile f(collectionLayout(), QStringLiteral("Fixture"));
    f.setName(path);
    if (!f.create() || !f.open()) return false;
    kf::Record r(collectionLayout());
    makeOpeningRecord(r);
    bool ok = f.add(r);
    for (const Coin& c : coins) {
        r.clear();
        r.setPosition(0);
        r.setText(F::Title, c.title);
        r.setText(F::Artist, c.artist);
        r.setText(F::Category, c.category);
        r.setText(F::GraphicFile, c.graphic);
        r.setText(F::Media, c.media);
        r.setNumber(F::Deleted, c.deleted);
        BuildKeys(r);
        ok = ok && f.add(r);
    }
    f.close();
    return ok;
}

// Every record of the open collection file, in file order.
inline QList<kf::Record> fileRecords() {
    QList<kf::Record> out;
    kf::KeyedFile& f = CollectionFile();
    kf::Record r(collectionLayout());
    if (!f.set(0)) return out;
    while (f.next(r)) out.append(r);
    return out;
}

// Titles of the live records (Deleted = 0) after the opening record.
inline QStringList liveTitles() {
    QStringList out;
    const auto records = fileRecords();
    for (int i = 1; i < records.size(); ++i)
        if (records[i].number(F::Deleted) == 0) out << records[i].text(F::Title);
    return out;
}

// Runs SQL on a closed collection file directly (triggers that make a write
// fail, a raised position counter, odd stored values). The keys' collation
// stands in as byte order: enough for the few rows such a change touches.
inline bool execOnFile(const QString& path, const QString& sql) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK) return false;
    sqlite3_create_collation(db, "tv_upper", SQLITE_UTF8, nullptr,
                             [](void*, int n1, const void* a, int n2, const void* b) {
                                 const int c = memcmp(a, b, size_t(std::min(n1, n2)));
                                 return c ? c : n1 - n2;
                             });
    char* error = nullptr;
    const bool ok =
        sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error) == SQLITE_OK;
    if (!ok) qWarning("%s: %s", qPrintable(sql), error ? error : "?");
    sqlite3_free(error);
    sqlite3_close(db);
    return ok;
}

// Another connection that reads the file inside a transaction of its own,
// holding SQLite's read lock, so that no commit of the window can finish
// meanwhile (until release() or the end of its life).
class Reader {
  public:
    explicit Reader(const QString& path) {
        sqlite3_open_v2(path.toUtf8().constData(), &db_, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(db_, "SELECT count(*) FROM records", -1, &stmt_, nullptr);
        // A statement stepped but not reset keeps the read lock.
        holding_ = sqlite3_step(stmt_) == SQLITE_ROW;
    }
    ~Reader() { release(); }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    void release() {
        if (!db_) return;
        sqlite3_finalize(stmt_);
        sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
        db_ = nullptr;
    }
    bool holding() const { return holding_; }

  private:
    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
    bool holding_ = false;
};

}  // namespace tv::test
