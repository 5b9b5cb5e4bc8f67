#include "damagegen.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <functional>
#include <limits>

#include "data/record.h"
#include "runtime/base/pendingerror.h"
#include "runtime/keyedfile/keyedfile.h"

namespace tv::test {

namespace {

using Rng = QRandomGenerator;

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A real collection: the opening record and a few entries of every kind of
// text, some of them not live.
bool writeBase(const QString& path, Rng& rng) {
    kf::KeyedFile f(collectionLayout(), QStringLiteral("Generator"));
    f.setName(path);
    if (!f.create() || !f.open() || !f.begin()) return false;
    kf::Record r(collectionLayout());
    makeOpeningRecord(r);
    if (!f.add(r)) return false;
    const int n = 5 + int(rng.bounded(50));
    static const char* const titles[] = {"Dime",  "Écu d'or",  "Solidus", "Thaler", "Denarius",
                                         "Penny", "Sovereign", "Ducat",   "Florin", "Obol"};
    for (int i = 0; i < n; ++i) {
        r.clear();
        r.setText(F::Title, QString::fromUtf8(titles[i % 10]) + QStringLiteral(" %1").arg(i));
        r.setText(F::Artist, QString::number(1500 + int(rng.bounded(520))));
        r.setText(F::Category, i % 3 ? QStringLiteral("Silver") : QStringLiteral("Gold"));
        r.setText(F::Location, QStringLiteral("VF-%1").arg(i % 7));
        r.setText(F::Contents, QString(int(rng.bounded(3000)), QLatin1Char('h')));
        r.setText(F::Songs, QString(int(rng.bounded(5000)), QChar(0x00E9)));
        r.setNumber(F::Value, qint64(rng.bounded(kf::MaxAmountCents)));
        r.setNumber(F::BuyPrice, -qint64(rng.bounded(100000)));
        r.setNumber(F::Deleted, i % 6 == 5 ? 1 : 0);
        r.setNumber(F::CreatedDate, 70000 + i);
        BuildKeys(r);
        if (!f.add(r)) return false;
    }
    return f.commit();
}

// SQL on a closed file through a plain connection; the keys' collation
// stands in as byte order, enough to change a few rows.
bool rawSql(const QString& path, const QString& sql) {
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    sqlite3_create_collation(db, "tv_upper", SQLITE_UTF8, nullptr,
                             [](void*, int n1, const void* a, int n2, const void* b) {
                                 const int c = memcmp(a, b, size_t(std::min(n1, n2)));
                                 return c ? c : n1 - n2;
                             });
    const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return rc == SQLITE_OK;
}

qint64 rawNumber(const QString& path, const QString& sql) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    qint64 n = -1;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
        n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return n;
}

bool zeroPage(const QString& path, qint64 page) {
    QByteArray b = readFile(path);
    const qint64 size = 4096;
    if (page < 1 || page * size > b.size()) return false;
    b.replace(qsizetype((page - 1) * size), qsizetype(size), QByteArray(qsizetype(size), '\0'));
    return writeFile(path, b);
}

struct Kind {
    const char* name;
    const char* check;
    // Spoils the collection at `path` (or puts something else there).
    std::function<bool(const QString& path, Rng& rng)> spoil;
};

const QString& numberField(Rng& rng) {
    static const QStringList names = {"BuyPrice",    "Value",       "Deleted",     "CreatedDate",
                                      "CreatedTime", "ChangedDate", "ChangedTime", "ListByStars"};
    return names[int(rng.bounded(int(names.size())))];
}

QString outOfRange(const QString& field, Rng& rng) {
    const qint64 big = std::numeric_limits<qint64>::max();
    const qint64 small = std::numeric_limits<qint64>::min();
    QStringList v = {QString::number(big), QString::number(small), "'lots'", "2.5", "x'ff'"};
    if (field == "Value" || field == "BuyPrice")
        v << "10000000"
          << "-10000000";
    else if (field == "Deleted" || field == "ListByStars")
        v << "256"
          << "-1"
          << "300";
    else
        v << "2147483648"
          << "-2147483649";
    return v[int(rng.bounded(int(v.size())))];
}

const QList<Kind>& kinds() {
    static const QList<Kind> list = {
        {"valid", "ok", [](const QString&, Rng&) { return true; }},
        {"byte-flips", "any",
         [](const QString& p, Rng& rng) {
             QByteArray b = readFile(p);
             const int flips = 1 + int(rng.bounded(8));
             for (int i = 0; i < flips; ++i) {
                 const int at = 100 + int(rng.bounded(int(b.size()) - 100));
                 b[at] = char(b[at] ^ (1 << rng.bounded(8)));
             }
             return writeFile(p, b);
         }},
        {"header-flips", "any",
         [](const QString& p, Rng& rng) {
             QByteArray b = readFile(p);
             const int at = 16 + int(rng.bounded(84));
             b[at] = char(rng.bounded(256));
             return writeFile(p, b);
         }},
        {"scribbled-run", "any",
         [](const QString& p, Rng& rng) {
             QByteArray b = readFile(p);
             const int len = 16 + int(rng.bounded(4000));
             const int at = int(rng.bounded(int(b.size())));
             for (int i = at; i < std::min(int(b.size()), at + len); ++i)
                 b[i] = char(rng.bounded(256));
             return writeFile(p, b);
         }},
        {"truncated", "any",
         [](const QString& p, Rng& rng) {
             QByteArray b = readFile(p);
             b.truncate(int(rng.bounded(int(b.size()))));
             return writeFile(p, b);
         }},
        {"truncated-at-page", "any",
         [](const QString& p, Rng& rng) {
             QByteArray b = readFile(p);
             b.truncate(4096 * (1 + int(rng.bounded(int(b.size() / 4096)))));
             return writeFile(p, b);
         }},
        {"zeroed-page", "any",
         [](const QString& p, Rng& rng) {
             return zeroPage(p, 2 + rng.bounded(int(readFile(p).size() / 4096) - 1));
         }},
        {"zeroed-key-root", "46",
         [](const QString& p, Rng& rng) {
             static const char* const keys[] = {"key_TitleKeyKey", "key_ValueKey",
                                                "key_CategoryKey", "key_CreatedKey",
                                                "key_DeleteKey"};
             return zeroPage(p, rawNumber(p, QStringLiteral("SELECT rootpage FROM sqlite_master "
                                                            "WHERE name = '%1'")
                                                 .arg(keys[rng.bounded(5)])));
         }},
        {"zeroed-records-root", "90",
         [](const QString& p, Rng&) {
             return zeroPage(p, rawNumber(p,
                                          "SELECT rootpage FROM sqlite_master WHERE name = "
                                          "'records'"));
         }},
        {"extra-table", "47",
         [](const QString& p, Rng&) {
             return rawSql(p,
                           "CREATE TABLE notes(x); INSERT INTO notes "
                           "VALUES(1)");
         }},
        {"foreign-records-table", "47",
         [](const QString& p, Rng&) {
             return rawSql(p,
                           "DROP TABLE records; CREATE TABLE records(tv_position INTEGER "
                           "PRIMARY KEY, Title BLOB)");
         }},
        {"trigger", "47",
         [](const QString& p, Rng&) {
             return rawSql(p,
                           "CREATE TRIGGER t AFTER DELETE ON records BEGIN INSERT INTO "
                           "records(Title) SELECT Title FROM records; END");
         }},
        {"view", "47",
         [](const QString& p, Rng&) {
             return rawSql(p, "CREATE VIEW v AS SELECT * FROM records, records, records");
         }},
        {"extra-index", "ok",
         [](const QString& p, Rng&) {
             return rawSql(p, "CREATE INDEX mine ON records(abs(Value), Title)");
         }},
        {"key-not-ours", "46",
         [](const QString& p, Rng&) {
             return rawSql(p,
                           "DROP INDEX key_MediaKey; CREATE INDEX key_MediaKey ON "
                           "records(Media)");
         }},
        {"huge-values", "ok",
         [](const QString& p, Rng& rng) {
             return rawSql(p, QStringLiteral("UPDATE records SET Title = printf('%.*c', %1, 'T'), "
                                             "Songs = printf('%.*c', 3000000, 'S') WHERE "
                                             "tv_position = (SELECT max(tv_position) FROM "
                                             "records)")
                                  .arg(100 + rng.bounded(200000)));
         }},
        {"blob-texts", "ok",
         [](const QString& p, Rng&) {
             return rawSql(p,
                           "UPDATE records SET Category = x'00ff00c3', Artist = 12.5, "
                           "Title = x'efbbbf41' WHERE tv_position % 2 = 0");
         }},
        {"number-out-of-range", "47",
         [](const QString& p, Rng& rng) {
             const QString field = numberField(rng);
             return rawSql(p, QStringLiteral("UPDATE records SET %1 = %2 WHERE tv_position = "
                                             "(SELECT tv_position FROM records ORDER BY "
                                             "tv_position LIMIT 1 OFFSET %3)")
                                  .arg(field, outOfRange(field, rng))
                                  .arg(rng.bounded(4)));
         }},
        {"position-out-of-range", "47",
         [](const QString& p, Rng& rng) {
             static const char* const positions[] = {"9223372036854775807", "0", "-5",
                                                     "-9223372036854775808"};
             return rawSql(p, QStringLiteral("UPDATE records SET tv_position = %1 WHERE "
                                             "tv_position = 2")
                                  .arg(positions[rng.bounded(4)]));
         }},
        {"sequence-at-the-limit", "ok",
         [](const QString& p, Rng&) {
             return rawSql(p, "UPDATE sqlite_sequence SET seq = 9223372036854775807");
         }},
        {"keys-marked-unbuilt", "46",
         [](const QString& p, Rng&) {
             return rawSql(p, "UPDATE tv_meta SET value = '0' WHERE name = 'keysBuilt'");
         }},
        {"other-signature", "47",
         [](const QString& p, Rng&) {
             return rawSql(p, "UPDATE tv_meta SET value = 'x' WHERE name = 'signature'");
         }},
        {"no-meta", "47", [](const QString& p, Rng&) { return rawSql(p, "DROP TABLE tv_meta"); }},
        {"empty-file", "47", [](const QString& p, Rng&) { return writeFile(p, {}); }},
        {"text-file", "47",
         [](const QString& p, Rng&) { return writeFile(p, "\"Dime\",\"US\",1.00\r\n"); }},
        {"junk-journal", "any",
         [](const QString& p, Rng& rng) {
             QByteArray j(int(512 + rng.bounded(9000)), '\0');
             for (char& c : j) c = char(rng.bounded(256));
             if (rng.bounded(2)) j.replace(0, 8, QByteArray("\xd9\xd5\x05\xf9\x20\xa1\x63\xd7", 8));
             return writeFile(p + QStringLiteral("-journal"), j);
         }},
        {"pipe", "90",
         [](const QString& p, Rng&) {
             QFile::remove(p);
             return ::mkfifo(QFile::encodeName(p).constData(), 0666) == 0;
         }},
        {"folder", "2",
         [](const QString& p, Rng&) {
             QFile::remove(p);
             return QDir().mkdir(p);
         }},
    };
    return list;
}

}  // namespace

QList<DamagedFile> makeDamagedFiles(const QString& folder, int count, quint32 seed) {
    QList<DamagedFile> out;
    const QList<Kind>& all = kinds();
    for (int i = 0; i < count; ++i) {
        const Kind& kind = all[i % all.size()];
        Rng rng(seed + quint32(i) * 7919u);
        const QString path = QDir(folder).filePath(QStringLiteral("%1-%2.tvl")
                                                       .arg(i, 5, 10, QLatin1Char('0'))
                                                       .arg(QLatin1String(kind.name)));
        QFile::remove(path);
        QFile::remove(path + QStringLiteral("-journal"));
        if (!writeBase(path, rng) || !kind.spoil(path, rng)) {
            qWarning("could not make %s", qPrintable(path));
            continue;
        }
        clearError();
        out << DamagedFile{path, QLatin1String(kind.name), QLatin1String(kind.check)};
    }
    return out;
}

}  // namespace tv::test
