// OpenNumismat's collections: an SQLite file with a table `coins`, the
// titles of its columns in `fields`, and pictures as BLOBs in `photos`
// referenced from the coins. The file is opened read-only and never written.
#include <sqlite3.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include "data/record.h"
#include "exchange/sources.h"
#include "runtime/base/pendingerror.h"

namespace tv::exchange {
namespace {

constexpr int Skip = -2;
constexpr int ObversePicture = -3;
constexpr int OtherPicture = -4;

struct Known {
    const char* name;
    int field;
};
// The columns that mean a field of ours. `value` and `unit` together make
// the denomination; everything else not named here goes into Details.
const Known kKnown[] = {
    {"title", F::Title},
    {"country", F::Category},
    {"year", F::Artist},
    {"mintmark", F::Rating},
    {"grade", F::Location},
    {"catalognum1", F::Length},
    {"material", F::Label},
    {"weight", F::CopyDate},
    {"diameter", F::Engineer},
    {"edge", F::Producer},
    {"obversedesigner", F::Condition},
    {"storage", F::LentTo},
    {"paydate", F::LendDate},
    {"payprice", F::BuyPrice},
    {"note", F::Contents},
    {"createdat", F::CreatedDate},
    {"updatedat", F::ChangedDate},
    {"obverseimg", ObversePicture},
    {"id", Skip},
    {"value", Skip},
    {"unit", Skip},
    {"image", Skip},  // a small copy of the obverse, used when there is no obverse
};

int knownField(const QString& column) {
    for (const Known& k : kKnown)
        if (column.compare(QLatin1String(k.name), Qt::CaseInsensitive) == 0) return k.field;
    static const QRegularExpression picture(QStringLiteral("^(.*img|photo\\d+)$"),
                                            QRegularExpression::CaseInsensitiveOption);
    if (picture.match(column).hasMatch()) return OtherPicture;
    return -1;
}

class Statement {
  public:
    ~Statement() { sqlite3_finalize(stmt); }
    sqlite3_stmt* stmt = nullptr;
};

// A column's value as text: whole numbers without ".0".
QString columnText(sqlite3_stmt* stmt, int i) {
    switch (sqlite3_column_type(stmt, i)) {
        case SQLITE_NULL:
            return {};
        case SQLITE_INTEGER:
            return QString::number(sqlite3_column_int64(stmt, i));
        case SQLITE_FLOAT:
            return QString::number(sqlite3_column_double(stmt, i), 'g', 15);
        default:
            return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)),
                                     sqlite3_column_bytes(stmt, i));
    }
}

class OpenNumismatSource : public CatalogueSource {
  public:
    explicit OpenNumismatSource(const QString& path) : path_(path) {}
    ~OpenNumismatSource() override {
        coins_.reset();
        sqlite3_finalize(photo_.stmt);
        photo_.stmt = nullptr;
        if (db_) sqlite3_close(db_);
    }

    bool open() override {
        // SQLite looks into a journal beside the file before it reads: one
        // that is not a plain file (a pipe) would hold the run for good.
        for (const char* suffix : {"-journal", "-wal"}) {
            struct stat st;
            const QByteArray beside = QFile::encodeName(path_) + suffix;
            if (::lstat(beside.constData(), &st) == 0 && !S_ISREG(st.st_mode))
                return refuse(QStringLiteral("its %1 is not a plain file")
                                  .arg(QFileInfo(QFile::decodeName(beside)).fileName()));
        }
        // Read-only: SQLite writes nothing, not even a journal; a file left
        // with a journal to roll back is refused rather than mended.
        if (sqlite3_open_v2(QFile::encodeName(path_).constData(), &db_, SQLITE_OPEN_READONLY,
                            nullptr) != SQLITE_OK)
            return sqliteError();
        sqlite3_exec(db_, "PRAGMA query_only = 1", nullptr, nullptr, nullptr);
        if (tableExists("tv_meta"))
            return refuse(
                QStringLiteral("already a Trovella collection; open it with File > Open"));
        if (!tableExists("coins"))
            return refuse(
                QStringLiteral("an SQLite file without a table of coins, so not an "
                               "OpenNumismat collection"));
        if (tableExists("fields")) readTitles();
        coins_ = std::make_unique<Statement>();
        if (sqlite3_prepare_v2(db_, "SELECT * FROM coins ORDER BY rowid", -1, &coins_->stmt,
                               nullptr) != SQLITE_OK)
            return sqliteError();
        if (tableExists("photos") &&
            sqlite3_prepare_v2(db_, "SELECT image FROM photos WHERE id = ?", -1, &photo_.stmt,
                               nullptr) != SQLITE_OK)
            return sqliteError();
        return true;
    }

    bool next(CoinMapper& coin, PictureFolder& pictures) override {
        sqlite3_stmt* s = coins_->stmt;
        const int rc = sqlite3_step(s);
        if (rc == SQLITE_DONE) {
            setError(NoRecErr);
            return false;
        }
        if (rc != SQLITE_ROW) return sqliteError();
        const int columns = sqlite3_column_count(s);
        QHash<QString, int> byName;
        for (int i = 0; i < columns; ++i)
            byName.insert(QString::fromUtf8(sqlite3_column_name(s, i)).toLower(), i);
        const QString id = byName.contains(QStringLiteral("id"))
                               ? columnText(s, byName.value(QStringLiteral("id")))
                               : QString::number(++row_);
        // The denomination: value and unit ("5 Cents").
        QString value = byName.contains(QStringLiteral("value"))
                            ? columnText(s, byName.value(QStringLiteral("value")))
                            : QString();
        const QString unit = byName.contains(QStringLiteral("unit"))
                                 ? columnText(s, byName.value(QStringLiteral("unit")))
                                 : QString();
        const QString denomination = (value + QLatin1Char(' ') + unit).trimmed();
        if (!denomination.isEmpty())
            coin.put(F::Media, titleOf(QStringLiteral("value")), denomination);

        for (int i = 0; i < columns; ++i) {
            const QString name = QString::fromUtf8(sqlite3_column_name(s, i));
            const int field = knownField(name);
            if (field == Skip) continue;
            if (field == ObversePicture || field == OtherPicture) {
                QString stored;
                if (!picture(s, i, id, name, pictures, &stored)) return false;
                if (stored.isEmpty()) continue;
                if (field == ObversePicture)
                    coin.writtenPicture(titleOf(name), stored);
                else
                    coin.detail(titleOf(name), stored);
                continue;
            }
            if (sqlite3_column_type(s, i) == SQLITE_BLOB) {
                // Some other picture or file kept in the row itself.
                const QString stored =
                    pictures.add(id + QLatin1Char('-') + name,
                                 QByteArray(static_cast<const char*>(sqlite3_column_blob(s, i)),
                                            sqlite3_column_bytes(s, i)));
                if (stored.isEmpty()) return false;
                coin.detail(titleOf(name), stored);
                continue;
            }
            coin.put(field, titleOf(name), columnText(s, i));
        }
        // Without an obverse, the small picture the row keeps is the coin's.
        const int image = byName.value(QStringLiteral("image"), -1);
        if (image >= 0 && sqlite3_column_type(s, image) == SQLITE_BLOB) {
            const QByteArray bytes(static_cast<const char*>(sqlite3_column_blob(s, image)),
                                   sqlite3_column_bytes(s, image));
            if (!hasObverse(s, byName) && !bytes.isEmpty()) {
                const QString stored = pictures.add(id + QStringLiteral("-image"), bytes);
                if (stored.isEmpty()) return false;
                coin.writtenPicture(titleOf(QStringLiteral("image")), stored);
            }
        }
        return true;
    }

  private:
    bool refuse(const QString& why) {
        setError(BadRecErr, QDir::toNativeSeparators(path_) + QStringLiteral(": ") + why);
        return false;
    }
    bool sqliteError() {
        const int code = db_ ? sqlite3_extended_errcode(db_) : SQLITE_CANTOPEN;
        setFileSystemError(QString::number(code), db_ ? QString::fromUtf8(sqlite3_errmsg(db_))
                                                      : QString::fromUtf8(sqlite3_errstr(code)));
        return false;
    }

    bool tableExists(const char* name) {
        Statement q;
        if (sqlite3_prepare_v2(db_, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?",
                               -1, &q.stmt, nullptr) != SQLITE_OK)
            return false;
        sqlite3_bind_text(q.stmt, 1, name, -1, SQLITE_STATIC);
        return sqlite3_step(q.stmt) == SQLITE_ROW;
    }

    // The titles the collection gives its columns (fields.name -> fields.title).
    void readTitles() {
        Statement q;
        if (sqlite3_prepare_v2(db_, "SELECT name, title FROM fields", -1, &q.stmt, nullptr) !=
            SQLITE_OK)
            return;
        while (sqlite3_step(q.stmt) == SQLITE_ROW) {
            const QString name = columnText(q.stmt, 0).toLower();
            const QString title = columnText(q.stmt, 1).trimmed();
            if (!name.isEmpty() && !title.isEmpty()) titles_.insert(name, title);
        }
    }

    QString titleOf(const QString& column) const {
        const QString title = titles_.value(column.toLower());
        if (!title.isEmpty()) return title;
        QString t = column;
        if (!t.isEmpty()) t[0] = t[0].toUpper();
        return t;
    }

    bool hasObverse(sqlite3_stmt* s, const QHash<QString, int>& byName) {
        const int i = byName.value(QStringLiteral("obverseimg"), -1);
        return i >= 0 && sqlite3_column_type(s, i) != SQLITE_NULL && photo_.stmt;
    }

    // Writes the picture a column refers to (a row of photos, or a BLOB of
    // its own); `stored` stays empty when there is none.
    bool picture(sqlite3_stmt* s, int i, const QString& id, const QString& column,
                 PictureFolder& pictures, QString* stored) {
        QByteArray bytes;
        const int type = sqlite3_column_type(s, i);
        if (type == SQLITE_NULL) return true;
        if (type == SQLITE_BLOB) {
            bytes = QByteArray(static_cast<const char*>(sqlite3_column_blob(s, i)),
                               sqlite3_column_bytes(s, i));
        } else if (photo_.stmt) {
            sqlite3_reset(photo_.stmt);
            sqlite3_bind_int64(photo_.stmt, 1, sqlite3_column_int64(s, i));
            const int rc = sqlite3_step(photo_.stmt);
            if (rc == SQLITE_ROW && sqlite3_column_type(photo_.stmt, 0) == SQLITE_BLOB)
                bytes = QByteArray(static_cast<const char*>(sqlite3_column_blob(photo_.stmt, 0)),
                                   sqlite3_column_bytes(photo_.stmt, 0));
            else if (rc != SQLITE_ROW && rc != SQLITE_DONE)
                return sqliteError();
        }
        if (bytes.isEmpty()) return true;
        QString base = column.toLower();
        if (base.endsWith(QLatin1String("img"))) base.chop(3);
        *stored = pictures.add(id + QLatin1Char('-') + base, bytes);
        return !stored->isEmpty();
    }

    QString path_;
    sqlite3* db_ = nullptr;
    std::unique_ptr<Statement> coins_;
    Statement photo_;
    QHash<QString, QString> titles_;
    qint64 row_ = 0;
};

}  // namespace

std::unique_ptr<CatalogueSource> openNumismatSource(const QString& path) {
    return std::make_unique<OpenNumismatSource>(path);
}

}  // namespace tv::exchange
