#pragma once
// What the tests of the imports from other catalogues share: the peers'
// fixtures, a small OpenNumismat collection written here, and readers of
// what an import made.
#include <sqlite3.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>

#include "data/record.h"
#include "runtime/base/clock.h"
#include "tests/testsupport.h"

namespace tv::test {

inline const QString Peers = QStringLiteral(TROVELLA_FIXTURES "/peers/");

inline QString valueOf(const kf::Record& r, int field) {
    const auto type = collectionLayout().fields.at(field).type;
    return type == kf::FieldType::Text ? r.text(field) : QString::number(r.number(field));
}

inline QString day(int y, int m, int d) {
    return QString::number(dayNumber(QDate(y, m, d)));
}

// The coins of a collection (its records after the opening one).
inline QList<kf::Record> coinsOf(const QString& path) {
    QList<kf::Record> records = test::readRecords(path);
    if (!records.isEmpty()) records.removeFirst();
    return records;
}

inline QByteArray png(QColor colour) {
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

inline bool exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// A small OpenNumismat collection, as its columns are described: two coins,
// pictures in photos, the titles of the columns in fields.
inline bool writeOpenNumismat(const QString& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK) return false;
    bool ok = exec(db,
                   "CREATE TABLE fields (id INTEGER PRIMARY KEY, name TEXT, title TEXT, enabled "
                   "INTEGER);"
                   "CREATE TABLE photos (id INTEGER PRIMARY KEY, title TEXT, image BLOB);"
                   "CREATE TABLE coins (id INTEGER PRIMARY KEY, title TEXT, value NUMERIC, unit "
                   "TEXT, country TEXT, year INTEGER, mint TEXT, mintmark TEXT, grade TEXT, "
                   "catalognum1 TEXT, catalognum2 TEXT, material TEXT, weight NUMERIC, diameter "
                   "NUMERIC, edge TEXT, obversedesigner TEXT, storage TEXT, paydate TEXT, payprice "
                   "NUMERIC, price2 NUMERIC, note TEXT, features TEXT, status TEXT, createdat "
                   "TEXT, updatedat TEXT, obverseimg INTEGER, reverseimg INTEGER, image BLOB);"
                   "INSERT INTO fields (name, title, enabled) VALUES ('title', 'Name', 1), "
                   "('mint', 'Mint', 1), ('catalognum2', 'Catalog #2', 1), ('price2', 'Price "
                   "XF', 1), ('features', 'Features', 1), ('status', 'Status', 1), ('payprice', "
                   "'Pay price', 1), ('reverseimg', 'Reverse', 1), ('obverseimg', 'Obverse', 1);"
                   "INSERT INTO coins (id, title, value, unit, country, year, mint, mintmark, "
                   "grade, catalognum1, catalognum2, material, weight, diameter, edge, "
                   "obversedesigner, storage, paydate, payprice, price2, note, features, status, "
                   "createdat, updatedat, obverseimg, reverseimg) VALUES "
                   "(1, 'Walking Liberty Half', 50, 'Cents', 'USA', 1943, 'Denver', 'D', 'XF', "
                   "'KM# 142', 'Y# 10', 'Silver', 12.5, 30.6, 'Reeded', 'A. A. Weinman', 'Album "
                   "2', '2020-03-01', 12.5, 28, 'A sharp strike.', 'Full rays', 'owned', "
                   "'2020-03-01T10:20:30.450', '2021-04-02T08:00:00.000', 1, 2),"
                   "(2, 'Spanish Colonial 8 Reales', 8, 'Reales', 'Mexico', 1732, NULL, 'Mo', "
                   "'VF', NULL, NULL, NULL, NULL, NULL, NULL, NULL, 'Safe', NULL, 150000, NULL, "
                   "NULL, NULL, 'owned', NULL, NULL, NULL, NULL);");
    sqlite3_stmt* stmt = nullptr;
    ok = ok && sqlite3_prepare_v2(db, "INSERT INTO photos (id, image) VALUES (?, ?)", -1, &stmt,
                                  nullptr) == SQLITE_OK;
    const QByteArray pictures[] = {png(Qt::red), png(Qt::blue)};
    for (int i = 0; ok && i < 2; ++i) {
        sqlite3_bind_int(stmt, 1, i + 1);
        sqlite3_bind_blob(stmt, 2, pictures[i].constData(), int(pictures[i].size()),
                          SQLITE_TRANSIENT);
        ok = sqlite3_step(stmt) == SQLITE_DONE;
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return ok;
}

inline QStringList detailLines(const kf::Record& r) {
    return r.text(F::Songs).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// What a folder holds, hidden names included.
inline QStringList folderEntries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

}  // namespace tv::test
