#pragma once
// What the parts of the keyed file share among themselves: the SQL built from
// a layout, the registry and locks of open files, and the state behind a
// KeyedFile. Not for use outside runtime/keyedfile.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/types.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <map>
#include <vector>

#include "runtime/base/pendingerror.h"
#include "runtime/keyedfile/keyedfile.h"

namespace tv::kf {

// Direct access to a record image for reading rows and binding parameters.
struct RecordAccess {
    static QString& text(Record& r, int field) { return r.texts_[size_t(field)]; }
    static qint64& number(Record& r, int field) { return r.numbers_[size_t(field)]; }
};

// ---------------------------------------------------------------------------
// Errors and SQL (sql.cpp)

void setSqliteError(sqlite3* db, int rc);
void setErrnoError(int err);

extern const char* const MetaTableSql;  // the meta table as every file of ours holds it
QString quoteId(const QString& name);
QByteArray amountText(qint64 cents);
bool execSql(sqlite3* db, const char* sql);
bool execSql(sqlite3* db, const QString& sql);
// Runs a statement whose one parameter (?1) is `text` (a path, for instance).
bool execWithText(sqlite3* db, const char* sql, const QByteArray& text);
// A compacted copy of `db` written to the file `temp` (made empty beforehand)
// and synced; false leaves the pending error.
bool vacuumInto(sqlite3* db, const QByteArray& temp);
// Collation, functions, pragmas and limits of every connection of ours.
void configureConnection(sqlite3* db);

QString tableSql(const Layout& l);
QString indexName(const KeyDecl& k);
bool keyIsIndexed(const KeyDecl& k);
// One component of a key as used in the index and in ORDER BY.
QString keyTerm(const Layout& l, const KeyDecl& k, int field);
// The partial-index condition of a key that leaves out blank entries ("" when none).
QString keyCondition(const Layout& l, const KeyDecl& k);
// Whether a key's index holds live records only (see Layout::liveField).
bool indexHoldsLiveOnly(const Layout& l, const KeyDecl& k);
// The term that restricts an index, and a view reading through it, to live records.
QString liveTerm(const Layout& l);
QString indexSql(const Layout& l, const KeyDecl& k);
// Everything of the layout that the stored file depends on.
QString layoutSignature(const Layout& l);
// "tv_position" and the columns of the fields listed, for a scan of some
// fields; false with 47 for a field the layout does not have.
bool scanColumns(const Layout& l, const QList<int>& fields, QString* columns);
QString selectColumns(const Layout& l);

// Whether a number fits a field of that type (never for Text).
bool numberFits(FieldType type, qint64 value);

// UTF-8 of the file to text, every character kept (a leading U+FEFF too).
QString decodeText(const char* p, int bytes);
int decodeTextInto(const char* p, int bytes, QChar* out);  // out has room for `bytes`

// Reads a row (column 0 = position, then one column per field) into a record
// without allocating where the record's texts already have room. False when
// the row is damaged: a position or number outside its range, or a value
// that is no number where a number belongs (the record is then partly
// overwritten and must not be used).
bool readRow(sqlite3_stmt* st, Record& r);
// Reads a row of a statement that selects the position, then `fields`.
bool readRowFields(sqlite3_stmt* st, Record& r, const QList<int>& fields);
// Binds every field of a record from parameter `first` on. The texts are
// encoded into `scratch`, which must stay untouched until the statement ran.
void bindRecord(sqlite3_stmt* st, const Record& r, int first, std::vector<char>& scratch);

// Creates the schema of a layout in an empty database.
bool writeSchema(sqlite3* db, const Layout& l);
// Checks that an open database is a file of this layout. Leaves 47 for a
// foreign file, 90 for a failure to read it; sets *keysBuilt.
// *olderVersion: the file is of an earlier version of the layout (its keys
// to be built again).
bool validateFile(sqlite3* db, const Layout& l, bool* keysBuilt, bool* olderVersion = nullptr);

// ---------------------------------------------------------------------------
// Access modes, registry and locks of open files (registry.cpp)

bool readsAccess(int mode);
bool writesAccess(int mode);
bool deniesRead(int mode);
bool deniesWrite(int mode);
bool compatibleModes(int a, int b);

struct InodeKey {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator<(const InodeKey& o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
    bool operator==(const InodeKey& o) const { return dev == o.dev && ino == o.ino; }
};

struct Opener {
    KeyedFile* file;
    int mode;
};

struct InodeEntry {
    std::vector<Opener> openers;
    std::vector<int> parkedFds;  // lock descriptors waiting for the last connection to close
};

std::map<InodeKey, InodeEntry>& registry();
std::vector<KeyedFile*>& openFiles();
void ensureCloserRegistered();
// Closes a lock descriptor unless another connection of this process still
// uses the file (closing would drop that connection's POSIX locks).
void releaseLockFd(const InodeKey& key, int fd);
void closeParkedIfUnused(const InodeKey& key);
// `type` (when given) receives the S_IFMT bits of the file's mode.
bool statPath(const QString& path, InodeKey* key, int* err, mode_t* type = nullptr);
// Collections are plain files: a folder is not found (2) and anything else
// that is not a plain file (a pipe, a device, a socket, which could block
// an open for good) is refused with 90 "Not a plain file".
bool refuseUnlessPlain(mode_t type);
void setNotPlainError();
// SQLite opens the journal beside a file (NAME-journal) as it opens the
// file: one that is not a plain file (a FIFO would block that open for
// good) is refused with 90 "Not a plain file: NAME-journal".
bool journalPlainOrAbsent(const QString& path);
// statPath() of a collection: false with the pending error for a missing
// file or one that is not a plain file, or whose journal is not.
bool statPlainFile(const QString& path, InodeKey* key);
// Opens a descriptor on the file that statPlainFile() found, without ever
// blocking; -1 with the pending error when the path now names something else.
int openPlainFile(const QByteArray& native, const InodeKey& expected);
// Sets this opener's share bytes and checks for conflicting openers: 0 when
// granted, IsLockedErr on a conflict, or an errno value.
int takeShareLock(int fd, int mode);
// True when another open file description denies others writing.
bool othersDenyWrite(int fd);
// True when some other open file description holds any share byte.
bool heldByAnyone(int fd);
// Creates an empty temporary file from a mkstemp pattern, with the
// permissions a newly created file gets (mkstemp's are owner-only).
int makeTempBeside(QByteArray& pattern);
QString folderOf(const QString& path);
// Makes a rename in a folder durable.
void syncFolder(const QString& folder);
// The last step of building a file beside its target: when `ok`, the finished
// temporary is renamed over the target and the folder synced; otherwise (or
// when the rename fails) the temporary and its journal are removed. True when
// the target now holds the new file.
bool moveIntoPlace(const QByteArray& temp, const QByteArray& target, bool ok);
// An existing file is replaced only when it is writable and nobody, in
// this process or another, has it open: 32 or 90 otherwise.
bool mayReplace(const QString& path);

// ---------------------------------------------------------------------------
// The state behind a KeyedFile and its views (keyedfile.cpp, view.cpp)

bool requireOpen(const KeyedFile& f);   // 37 when not open
bool requireWrite(const KeyedFile& f);  // 37 when not open, 5 when opened for reading

// What a file knows of its open views: it finalizes their statements when it closes.
struct ViewState {
    sqlite3_stmt* stmt = nullptr;
    bool open = false;
};

struct KeyedFile::Impl {
    sqlite3* db = nullptr;
    int lockFd = -1;
    InodeKey inode;
    bool keysBuilt = true;

    sqlite3_stmt* insertStmt = nullptr;
    sqlite3_stmt* updateStmt = nullptr;
    sqlite3_stmt* deleteStmt = nullptr;
    sqlite3_stmt* fetchStmt = nullptr;
    sqlite3_stmt* scanStmt = nullptr;
    sqlite3_stmt* countStmt = nullptr;
    sqlite3_stmt* seqStmt = nullptr;
    std::vector<sqlite3_stmt*> numberStmts;  // putNumber(): one per field, made when first used

    // Transactions: the outer one is the caller's (begin) or ours (quick scan,
    // streaming); a caller's transaction inside ours is a savepoint.
    enum Outer { None, Implicit, User } outer = None;
    bool userSavepoint = false;
    bool streaming = false;
    bool quickScan = false;    // requested, also while closed
    bool quickScanTx = false;  // the quick scan holds the implicit transaction

    // Reading in file order.
    bool scanSet = false;
    bool scanRunning = false;                 // scanStmt is stepping
    qint64 scanNext = 1;                      // first position the next step may return
    QList<int> scanFields;                    // setScanFields(): the fields next() reads
    sqlite3_stmt* partialScanStmt = nullptr;  // the scan of those fields
    sqlite3_stmt* activeScan() const { return partialScanStmt ? partialScanStmt : scanStmt; }

    int recoverTenths = 0;  // "Recover=N": retry a refused share lock for N tenths of a second
    std::vector<char> scratch;
    std::vector<ViewState*> views;
    bool allowUnbuiltKeys = false;  // buildKeys() opening a closed file
    bool mayWrite = false;          // opened with write access
    bool keysDamaged = false;       // a key was found damaged: marked unbuilt in the file
    bool syncOff = false;           // synchronous=OFF while streaming
    QString folder;                 // the file's folder
    KeyedFile::Watcher watcher;     // setWatcher()
    int housekeeping = 0;           // KeyedFile::Housekeeping scopes alive

    // The watcher's own work never disturbs the pending error of the step
    // that tells it.
    void tell(KeyedFile::Event e) {
        if (!watcher || (housekeeping > 0 && e != KeyedFile::Event::Closing)) return;
        const SavedError saved;
        watcher(e);
        saved.restore();
    }

    void finalizeAll() {
        for (sqlite3_stmt** s : {&insertStmt, &updateStmt, &deleteStmt, &fetchStmt, &scanStmt,
                                 &countStmt, &seqStmt, &partialScanStmt}) {
            if (*s) sqlite3_finalize(*s);
            *s = nullptr;
        }
        for (sqlite3_stmt* s : numberStmts)
            if (s) sqlite3_finalize(s);
        numberStmts.clear();
        for (ViewState* v : views) {
            if (v->stmt) sqlite3_finalize(v->stmt);
            v->stmt = nullptr;
            v->open = false;
        }
        views.clear();
        scanFields.clear();
    }

    // Stops a running file-order read before a write, so the write commits on
    // its own; the next read resumes after the last record returned.
    void pauseScan() {
        if (scanRunning) {
            sqlite3_reset(activeScan());
            scanRunning = false;
        }
    }

    // Commits our own transaction; after a streamed one, restores synced
    // writing and syncs the file and its folder, so that everything is on disk.
    bool commitImplicit() {
        if (!execSql(db, "COMMIT")) return false;
        outer = None;
        if (syncOff) {
            syncOff = false;
            sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
            if (lockFd >= 0 && ::fsync(lockFd) != 0) {
                setErrnoError(errno);
                return false;
            }
            syncFolder(folder);
        }
        return true;
    }

    bool prepare(const QString& sql, sqlite3_stmt** st) {
        const QByteArray u = sql.toUtf8();
        const int rc = sqlite3_prepare_v3(db, u.constData(), int(u.size()),
                                          SQLITE_PREPARE_PERSISTENT, st, nullptr);
        if (rc != SQLITE_OK) {
            setSqliteError(db, rc);
            *st = nullptr;
            return false;
        }
        return true;
    }

    // Runs a statement that returns no rows; resets it.
    bool run(sqlite3_stmt* st) {
        const int rc = sqlite3_step(st);
        if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
            setSqliteError(db, rc);
            sqlite3_reset(st);
            return false;
        }
        sqlite3_reset(st);
        return true;
    }

    bool setMeta(const char* name, const QString& value) {
        sqlite3_stmt* st = nullptr;
        const char* sql = "INSERT OR REPLACE INTO tv_meta(name, value) VALUES(?1, ?2)";
        int rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
        if (rc != SQLITE_OK) {
            setSqliteError(db, rc);
            return false;
        }
        const QByteArray v = value.toUtf8();
        sqlite3_bind_text(st, 1, name, -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 2, v.constData(), int(v.size()), SQLITE_TRANSIENT);
        rc = sqlite3_step(st);
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE) {
            setSqliteError(db, rc);
            return false;
        }
        return true;
    }
};

// Leaves the pending error of a failed statement of an open file. Damage
// (SQLite's "malformed" or "not a database") is looked into: when every
// record still reads cleanly the damage is in the keys, reported as 46 and
// marked in the file, so the next open asks for the rebuild; damage in the
// records stays 90 with SQLite's code and text.
void setOperationError(KeyedFile::Impl& d, int rc);

}  // namespace tv::kf
