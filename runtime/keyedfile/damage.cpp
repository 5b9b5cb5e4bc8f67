#include <sqlite3.h>
#include <unistd.h>

#include <QFileInfo>

#include "runtime/base/pendingerror.h"
#include "runtime/base/replacement.h"
#include "runtime/keyedfile/internal.h"
#include "runtime/keyedfile/keyedfile.h"

// What a keyed file does about damage: SQLite's quick check, telling damage
// the keys alone suffer from damage to the records, and mending it, by
// building the keys again or by writing the file anew from its records.

namespace tv::kf {

namespace {

bool isDamage(int rc) {
    const int primary = rc & 0xFF;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// Reads every value of every record straight from the table, past every key:
// SQLITE_OK when the records themselves are sound, else the failure.
int readAllRecords(sqlite3* db) {
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, "SELECT * FROM records NOT INDEXED", -1, &st, nullptr);
    if (rc != SQLITE_OK) return rc;
    const int columns = sqlite3_column_count(st);
    while ((rc = sqlite3_step(st)) == SQLITE_ROW)
        for (int c = 0; c < columns; ++c) sqlite3_column_blob(st, c);
    const int fin = sqlite3_finalize(st);
    if (rc == SQLITE_DONE) rc = fin;
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// SQLite's quick check: true when it finds nothing; the findings otherwise
// (or the failure of the check itself as one finding) in `findings`.
bool quickCheckFindings(sqlite3* db, QStringList* findings) {
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &st, nullptr);
    QStringList found;
    if (rc == SQLITE_OK) {
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            const char* t = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            const QString line = QString::fromUtf8(t ? t : "");
            if (line != QLatin1String("ok")) found << line;
        }
        sqlite3_finalize(st);
    }
    if (rc != SQLITE_OK && rc != SQLITE_DONE)
        found << QString::fromUtf8(sqlite3_errstr(rc)) + QStringLiteral(" (") +
                     QString::number(rc) + QLatin1Char(')');
    if (findings) *findings = found;
    return found.isEmpty();
}

// Marks the keys of the file as not built, so that every later open reports
// 46 until they are rebuilt. Written at once when no caller's transaction
// could undo it, else when the file closes.
void markKeysDamaged(KeyedFile::Impl& d) {
    d.keysBuilt = false;
    if (!d.mayWrite) return;
    d.keysDamaged = true;
    if (d.outer != KeyedFile::Impl::None || d.userSavepoint) return;
    const int code = errorCode();
    const QString lowerCode = fileErrorCode(), lowerText = fileErrorText();
    if (d.setMeta("keysBuilt", QStringLiteral("0"))) d.keysDamaged = false;
    if (code == FileSystemErr)
        setFileSystemError(lowerCode, lowerText);
    else
        setError(code);
}

}  // namespace

void setOperationError(KeyedFile::Impl& d, int rc) {
    setSqliteError(d.db, rc);
    const int code = d.db ? sqlite3_extended_errcode(d.db) : rc;
    if ((isDamage(rc) || isDamage(code)) && readAllRecords(d.db) == SQLITE_OK) {
        setError(BadKeyErr);
        markKeysDamaged(d);
    }
}

bool KeyedFile::buildKeys() {
    clearError();
    if (!isOpen()) {
        // What killed rebuilds left in the folder goes first; the folder is
        // held while the file may be written anew beside itself.
        const FolderHold hold(folderOf(path_));
        // Opened for the rebuild alone, keys not built or not.
        d_->allowUnbuiltKeys = true;
        const bool opened = open(ReadWrite | DenyAll);
        d_->allowUnbuiltKeys = false;
        if (!opened) return false;
        // Damage the indexes alone cannot mend (a key's pages unreadable, so
        // that it cannot even be dropped, or lost pages) is mended by
        // rewriting the file from its records.
        bool ok = buildKeys();
        if (ok ? !quickCheckFindings(d_->db, nullptr)
               : errorCode() == FileSystemErr && isDamage(fileErrorCode().toInt()))
            ok = rebuildFromRecords();
        const int code = errorCode();
        const QString lowerCode = fileErrorCode(), lowerText = fileErrorText();
        close();
        if (!ok) {
            if (code == FileSystemErr)
                setFileSystemError(lowerCode, lowerText);
            else
                setError(code);
        }
        return ok;
    }
    if (!requireWrite(*this)) return false;
    Impl& d = *d_;
    d.pauseScan();
    for (ViewState* v : d.views)
        if (v->stmt) sqlite3_reset(v->stmt);
    sqlite3_exec(d.db, "PRAGMA cache_size=-131072", nullptr, nullptr, nullptr);
    if (!execSql(d.db, "SAVEPOINT tv_build")) return false;
    // Every index of ours goes, including ones of an older declaration.
    QStringList existing;
    {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(d.db,
                           "SELECT name FROM sqlite_master WHERE type = 'index' AND "
                           "tbl_name = 'records' AND name NOT LIKE 'sqlite_autoindex_%'",
                           -1, &st, nullptr);
        while (st && sqlite3_step(st) == SQLITE_ROW)
            existing << QString::fromUtf8(
                reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
    }
    bool ok = true;
    for (const QString& name : existing)
        if (ok) ok = execSql(d.db, QStringLiteral("DROP INDEX ") + quoteId(name));
    for (const KeyDecl& k : layout_.keys)
        if (ok && keyIsIndexed(k)) ok = execSql(d.db, indexSql(layout_, k));
    if (ok) ok = d.setMeta("keysBuilt", QStringLiteral("1"));
    if (ok) ok = execSql(d.db, "RELEASE tv_build");
    if (!ok) {
        const QString c = fileErrorCode(), t = fileErrorText();
        sqlite3_exec(d.db, "ROLLBACK TO tv_build; RELEASE tv_build", nullptr, nullptr, nullptr);
        setFileSystemError(c, t);
    }
    sqlite3_exec(d.db, "PRAGMA cache_size=-16384", nullptr, nullptr, nullptr);
    if (ok) d.keysBuilt = true;
    return ok;
}

bool KeyedFile::quickCheck(QStringList* findings) {
    clearError();
    if (findings) findings->clear();
    if (!requireOpen(*this)) return false;
    Impl& d = *d_;
    d.pauseScan();
    if (quickCheckFindings(d.db, findings)) return true;
    const int rc = readAllRecords(d.db);
    if (rc == SQLITE_OK) {
        setError(BadKeyErr);
        markKeysDamaged(d);
    } else {
        setSqliteError(d.db, rc);
    }
    return false;
}

// Writes the file anew beside itself from its records (every field, every
// position, the sequence of positions and the meta table), builds the keys
// there and renames it into place. The file is open here for the rebuild
// alone, with every other opener denied, and its folder held (buildKeys).
bool KeyedFile::rebuildFromRecords() {
    Impl& d = *d_;
    d.pauseScan();
    QByteArray temp = temporaryPattern(path_, QStringLiteral("rebuild"));
    const int tfd = makeTempBeside(temp);
    if (tfd < 0) return false;
    ::close(tfd);
    sqlite3* out = nullptr;
    int rc = sqlite3_open_v2(temp.constData(), &out, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    bool ok = rc == SQLITE_OK;
    if (!ok) setSqliteError(out, rc);
    if (ok) configureConnection(out);
    if (ok) {
        ok = execWithText(out, "ATTACH ?1 AS src", QFile::encodeName(path_));
    }
    const QString cols = selectColumns(layout_);
    // The WHERE keeps SQLite from copying the old index pages as they are.
    // A deferred BEGIN writes only the new file: an IMMEDIATE one would also
    // take the attached source for writing and make the commit span both
    // files, with a super-journal beside them.
    const QString statements[] = {
        QStringLiteral("BEGIN"),
        QString::fromLatin1(MetaTableSql),
        tableSql(layout_),
        QStringLiteral("INSERT INTO main.tv_meta(name, value) SELECT name, value FROM "
                       "src.tv_meta WHERE name <> 'keysBuilt'"),
        QStringLiteral("INSERT INTO main.records(") + cols + QStringLiteral(") SELECT ") + cols +
            QStringLiteral(" FROM src.records WHERE tv_position IS NOT NULL ORDER BY tv_position"),
        QStringLiteral("INSERT INTO main.sqlite_sequence(name, seq) SELECT 'records', 0 WHERE NOT "
                       "EXISTS (SELECT 1 FROM main.sqlite_sequence WHERE name = 'records')"),
        QStringLiteral("UPDATE main.sqlite_sequence SET seq = max(seq, coalesce((SELECT seq FROM "
                       "src.sqlite_sequence WHERE name = 'records'), 0)) WHERE name = 'records'"),
    };
    for (const QString& sql : statements)
        if (ok) ok = execSql(out, sql);
    for (const KeyDecl& k : layout_.keys)
        if (ok && keyIsIndexed(k)) ok = execSql(out, indexSql(layout_, k));
    if (ok)
        ok = execSql(out, "INSERT INTO main.tv_meta(name, value) VALUES('keysBuilt', '1')") &&
             execSql(out, "COMMIT");
    if (out) {
        if (!ok) sqlite3_exec(out, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_exec(out, "DETACH src", nullptr, nullptr, nullptr);
        if (sqlite3_close(out) != SQLITE_OK && ok) {
            setSqliteError(out, sqlite3_errcode(out));
            ok = false;
        }
    }
    if (!moveIntoPlace(temp, QFile::encodeName(path_), ok)) return false;
    d.keysBuilt = true;
    clearError();
    return true;
}

}  // namespace tv::kf
