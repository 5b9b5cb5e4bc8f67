#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <errno.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <limits>

#include "runtime/base/pendingerror.h"
#include "runtime/base/replacement.h"
#include "runtime/keyedfile/internal.h"
#include "runtime/keyedfile/keyedfile.h"

namespace tv::kf {

namespace {

// A save cut short by a crash leaves a hot journal, which the next opener
// must roll back before anything can be read; a read-only connection cannot.
// Rolled back here through a connection of its own when this process may
// write the file and no live opener denies writing; otherwise the file stays
// as it is and the opener is told so. True when `db` can read the file.
bool finishInterruptedSave(sqlite3* db, const QByteArray& native, int lockFd) {
    int rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    if (rc != SQLITE_READONLY_ROLLBACK) return true;  // other errors: left to the validation
    const QString folder = folderOf(QFile::decodeName(native));
    const bool mayWrite = ::access(native.constData(), W_OK) == 0 &&
                          ::access(QFile::encodeName(folder).constData(), W_OK) == 0 &&
                          !othersDenyWrite(lockFd);
    if (mayWrite) {
        sqlite3* rw = nullptr;
        rc = sqlite3_open_v2(native.constData(), &rw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                             nullptr);
        if (rc == SQLITE_OK) {
            configureConnection(rw);
            rc = sqlite3_exec(rw, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
        }
        if (rc != SQLITE_OK) {
            setSqliteError(rw, rc);
            sqlite3_close(rw);
            return false;
        }
        sqlite3_close(rw);
        rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK) return true;
        if (rc != SQLITE_READONLY_ROLLBACK) {
            setSqliteError(db, rc);
            return false;
        }
    }
    setFileSystemError(QString::number(SQLITE_READONLY_ROLLBACK),
                       QStringLiteral("A save was interrupted: the file must be opened once by "
                                      "the program, with permission to write it, to finish it"));
    return false;
}

}  // namespace

KeyedFile::KeyedFile(const Layout& layout, const QString& declarationName)
    : layout_(layout), declarationName_(declarationName), d_(std::make_unique<Impl>()) {
    // What close() uses is constructed before any declaration finishes, so a
    // declaration that is itself a static outlives none of it at exit.
    registry();
    openFiles();
    (void)errorCode();
}

KeyedFile::~KeyedFile() {
    close();
}

bool KeyedFile::isOpen() const {
    return d_->db != nullptr;
}

bool KeyedFile::create() {
    clearError();
    if (isOpen()) {
        setError(IsOpenErr);
        return false;
    }
    const QByteArray target = QFile::encodeName(path_);
    if (path_.isEmpty()) {
        setErrnoError(ENOENT);
        return false;
    }
    if (!mayReplace(path_)) return false;

    // Build the new file beside the target, then move it into place.
    const FolderHold hold(folderOf(path_));
    QByteArray temp = temporaryPattern(path_, QStringLiteral("new"));
    const int tfd = makeTempBeside(temp);
    if (tfd < 0) return false;
    ::close(tfd);
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(temp.constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    bool ok = rc == SQLITE_OK;
    if (!ok) setSqliteError(db, rc);
    if (ok) {
        configureConnection(db);
        ok = writeSchema(db, layout_);
    }
    rc = sqlite3_close(db);
    if (ok && rc != SQLITE_OK) {
        setSqliteError(nullptr, rc);
        ok = false;
    }
    if (ok) {
        const QByteArray journal = target + "-journal";
        if (::unlink(journal.constData()) != 0 && errno != ENOENT) {
            setErrnoError(errno);
            ok = false;
        }
    }
    if (!moveIntoPlace(temp, target, ok)) return false;
    clearError();
    return true;
}

bool KeyedFile::open(int mode) {
    clearError();
    if (isOpen()) {
        setError(IsOpenErr);
        return true;
    }
    const int recoverTenths = d_->recoverTenths;
    d_->recoverTenths = 0;

    InodeKey key;
    if (!statPlainFile(path_, &key)) return false;
    const QByteArray native = QFile::encodeName(path_);
    if (writesAccess(mode)) {
        if (::access(native.constData(), W_OK) != 0 ||
            ::access(QFile::encodeName(folderOf(path_)).constData(), W_OK) != 0) {
            setErrnoError(errno);
            return false;
        }
    }
    // Another declaration of this process: refused before any descriptor opens.
    // Two writers in this one thread could only ever wait for each other, so
    // a second declaration with write access is refused whatever the modes say.
    auto it = registry().find(key);
    if (it != registry().end())
        for (const Opener& o : it->second.openers)
            if (!compatibleModes(o.mode, mode) || (writesAccess(o.mode) && writesAccess(mode))) {
                setError(IsLockedErr);
                return false;
            }

    const int fd = openPlainFile(native, key);
    if (fd < 0) return false;
    int lockResult = takeShareLock(fd, mode);
    for (int waited = 0; lockResult == IsLockedErr && waited < recoverTenths * 2; ++waited) {
        QThread::msleep(50);
        lockResult = takeShareLock(fd, mode);
    }
    if (lockResult != 0) {
        releaseLockFd(key, fd);
        if (lockResult == IsLockedErr)
            setError(IsLockedErr);
        else
            setErrnoError(lockResult);
        return false;
    }
    // Registered from here on, so that no failure path closes a descriptor
    // another connection of this process depends on.
    registry()[key].openers.push_back({this, mode});
    d_->inode = key;
    d_->lockFd = fd;
    d_->mayWrite = writesAccess(mode);
    d_->keysDamaged = false;
    d_->folder = folderOf(path_);

    auto fail = [&] {
        d_->finalizeAll();
        if (d_->db) sqlite3_close(d_->db);
        d_->db = nullptr;
        auto& openers = registry()[key].openers;
        openers.erase(std::remove_if(openers.begin(), openers.end(),
                                     [this](const Opener& o) { return o.file == this; }),
                      openers.end());
        releaseLockFd(key, d_->lockFd);
        d_->lockFd = -1;
        closeParkedIfUnused(key);
        return false;
    };

    // A declaration's connection is only ever used by the thread that opened
    // it, so SQLite's own locking of the connection is left out.
    const int flags =
        (writesAccess(mode) ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY) | SQLITE_OPEN_NOMUTEX;
    int rc = sqlite3_open_v2(native.constData(), &d_->db, flags, nullptr);
    if (rc != SQLITE_OK) {
        setSqliteError(d_->db, rc);
        return fail();
    }
    configureConnection(d_->db);
    if (writesAccess(mode) && sqlite3_db_readonly(d_->db, "main") == 1) {
        setErrnoError(EACCES);
        return fail();
    }
    if (!writesAccess(mode) && !finishInterruptedSave(d_->db, native, d_->lockFd)) return fail();
    bool built = false, older = false;
    if (!validateFile(d_->db, layout_, &built, &older)) return fail();
    // An earlier version's keys serve a reader as they are; the keys are
    // built again below when the file may be written.
    if (older && !writesAccess(mode)) older = false;
    d_->keysBuilt = built;
    if (!built && !older && !d_->allowUnbuiltKeys) {
        setError(BadKeyErr);
        return fail();
    }

    const QString cols = selectColumns(layout_);
    QStringList names, params, sets;
    for (int i = 0; i < layout_.fields.size(); ++i) {
        names << quoteId(layout_.fields[i].name);
        params << QStringLiteral("?%1").arg(i + 1);
        sets << quoteId(layout_.fields[i].name) + QStringLiteral(" = ?%1").arg(i + 1);
    }
    const int n = int(layout_.fields.size());
    const bool prepared =
        d_->prepare(QStringLiteral("INSERT INTO records(") + names.join(QStringLiteral(", ")) +
                        QStringLiteral(") VALUES(") + params.join(QStringLiteral(", ")) +
                        QLatin1Char(')'),
                    &d_->insertStmt) &&
        d_->prepare(QStringLiteral("UPDATE records SET ") + sets.join(QStringLiteral(", ")) +
                        QStringLiteral(" WHERE tv_position = ?%1").arg(n + 1),
                    &d_->updateStmt) &&
        d_->prepare(QStringLiteral("DELETE FROM records WHERE tv_position = ?1"),
                    &d_->deleteStmt) &&
        d_->prepare(QStringLiteral("SELECT ") + cols +
                        QStringLiteral(" FROM records WHERE tv_position = ?1"),
                    &d_->fetchStmt) &&
        d_->prepare(
            QStringLiteral("SELECT ") + cols +
                QStringLiteral(" FROM records WHERE tv_position >= ?1 ORDER BY tv_position"),
            &d_->scanStmt) &&
        d_->prepare(QStringLiteral("SELECT count(*) FROM records"), &d_->countStmt) &&
        d_->prepare(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = 'records'"),
                    &d_->seqStmt);
    if (!prepared) {
        // The tables do not have this layout's columns.
        setError(BadRecErr);
        return fail();
    }
    mode_ = mode;
    openFiles().push_back(this);
    ensureCloserRegistered();
    if (older) {
        // The keys in the order of this version; should that fail (another
        // program reading the file), the old keys serve until the next open
        // tries again.
        if (buildKeys()) {
            d_->setMeta("version", QString::number(layout_.version));
        } else if (!built && !d_->allowUnbuiltKeys) {
            close();
            setError(BadKeyErr);
            return false;
        }
        clearError();
    }
    if (d_->quickScan && !d_->quickScanTx) {
        d_->quickScan = false;
        sendCommand(QStringLiteral("QUICKSCAN=on"));
        if (errorCode() != 0) {
            const int c = errorCode();
            close();
            if (c == FileSystemErr) return false;
            setError(c);
            return false;
        }
    }
    clearError();
    return true;
}

void KeyedFile::close() {
    if (!d_->db) return;
    Impl& d = *d_;
    d.tell(Event::Closing);
    // Our own transactions end with their work kept; a caller's open
    // transaction is rolled back.
    if (d.userSavepoint) {
        sqlite3_exec(d.db, "ROLLBACK TO tv_user; RELEASE tv_user", nullptr, nullptr, nullptr);
        d.userSavepoint = false;
    }
    d.finalizeAll();
    if (d.outer == Impl::Implicit) {
        // A failed commit is left as the pending error.
        if (!d.commitImplicit()) sqlite3_exec(d.db, "ROLLBACK", nullptr, nullptr, nullptr);
    } else if (d.outer == Impl::User) {
        sqlite3_exec(d.db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    d.outer = Impl::None;
    if (d.keysDamaged) {
        const int code = errorCode();
        const QString lowerCode = fileErrorCode(), lowerText = fileErrorText();
        d.setMeta("keysBuilt", QStringLiteral("0"));
        if (code == FileSystemErr)
            setFileSystemError(lowerCode, lowerText);
        else
            setError(code);
        d.keysDamaged = false;
    }
    d.streaming = false;
    d.quickScanTx = false;
    d.quickScan = false;
    d.scanSet = d.scanRunning = false;
    if (sqlite3_close(d.db) != SQLITE_OK) sqlite3_close_v2(d.db);
    d.db = nullptr;
    auto& openers = registry()[d.inode].openers;
    openers.erase(std::remove_if(openers.begin(), openers.end(),
                                 [this](const Opener& o) { return o.file == this; }),
                  openers.end());
    releaseLockFd(d.inode, d.lockFd);
    d.lockFd = -1;
    closeParkedIfUnused(d.inode);
    auto& files = openFiles();
    files.erase(std::remove(files.begin(), files.end(), this), files.end());
    mode_ = 0;
}

void KeyedFile::closeAll() {
    const std::vector<KeyedFile*> files = openFiles();
    for (KeyedFile* f : files) f->close();
}

bool requireOpen(const KeyedFile& f) {
    if (!f.isOpen()) {
        setError(37);  // "File Not Open"
        return false;
    }
    return true;
}
bool requireWrite(const KeyedFile& f) {
    if (!requireOpen(f)) return false;
    if (!writesAccess(f.openMode())) {
        setError(5);  // "Access Denied"
        return false;
    }
    return true;
}

bool KeyedFile::add(Record& record) {
    clearError();
    if (!requireWrite(*this)) return false;
    Impl& d = *d_;
    if (!inTransaction()) d.tell(Event::BeforeChange);
    d.pauseScan();
    bindRecord(d.insertStmt, record, 1, d.scratch);
    const int rc = sqlite3_step(d.insertStmt);
    sqlite3_reset(d.insertStmt);
    if (rc != SQLITE_DONE) {
        setOperationError(d, rc);
        return false;
    }
    record.setPosition(sqlite3_last_insert_rowid(d.db));
    if (d.outer == Impl::None) d.tell(Event::Committed);
    return true;
}

// Runs a statement that changes the record at one position: 35 ("Record
// Not Found") when there is none there.
static bool stepOnePosition(KeyedFile::Impl& d, sqlite3_stmt* st) {
    const int rc = sqlite3_step(st);
    sqlite3_reset(st);
    if (rc != SQLITE_DONE) {
        setOperationError(d, rc);
        return false;
    }
    if (sqlite3_changes(d.db) == 0) {
        setError(35);
        return false;
    }
    return true;
}

bool KeyedFile::append(Record& record) {
    clearError();
    if (!requireWrite(*this)) return false;
    Impl& d = *d_;
    if (d.keysBuilt) {
        // The first append drops the keys; buildKeys() makes them again.
        d.pauseScan();
        if (!execSql(d.db, "SAVEPOINT tv_append")) return false;
        bool ok = d.setMeta("keysBuilt", QStringLiteral("0"));
        for (const KeyDecl& k : layout_.keys)
            if (ok && keyIsIndexed(k))
                ok = execSql(d.db, QStringLiteral("DROP INDEX IF EXISTS ") + quoteId(indexName(k)));
        if (!ok) {
            sqlite3_exec(d.db, "ROLLBACK TO tv_append; RELEASE tv_append", nullptr, nullptr,
                         nullptr);
            return false;
        }
        if (!execSql(d.db, "RELEASE tv_append")) return false;
        d.keysBuilt = false;
    }
    return add(record);
}

bool KeyedFile::put(const Record& record) {
    clearError();
    if (!requireWrite(*this)) return false;
    Impl& d = *d_;
    if (!inTransaction()) d.tell(Event::BeforeChange);
    d.pauseScan();
    const int n = int(layout_.fields.size());
    bindRecord(d.updateStmt, record, 1, d.scratch);
    sqlite3_bind_int64(d.updateStmt, n + 1, record.position());
    const bool ok = stepOnePosition(d, d.updateStmt);
    if (ok && d.outer == Impl::None) d.tell(Event::Committed);
    return ok;
}

bool KeyedFile::erase(qint64 position) {
    clearError();
    if (!requireWrite(*this)) return false;
    Impl& d = *d_;
    if (!inTransaction()) d.tell(Event::BeforeChange);
    d.pauseScan();
    sqlite3_bind_int64(d.deleteStmt, 1, position);
    const bool ok = stepOnePosition(d, d.deleteStmt);
    if (ok && d.outer == Impl::None) d.tell(Event::Committed);
    return ok;
}

bool KeyedFile::fetch(qint64 position, Record& record) {
    clearError();
    if (!requireOpen(*this)) return false;
    Impl& d = *d_;
    sqlite3_bind_int64(d.fetchStmt, 1, position);
    const int rc = sqlite3_step(d.fetchStmt);
    if (rc == SQLITE_ROW) {
        const bool sound = readRow(d.fetchStmt, record);
        sqlite3_reset(d.fetchStmt);
        if (!sound) setError(BadRecErr);
        return sound;
    }
    sqlite3_reset(d.fetchStmt);
    if (rc == SQLITE_DONE)
        setError(35);
    else
        setSqliteError(d.db, rc);
    return false;
}

bool KeyedFile::set(qint64 fromPosition) {
    clearError();
    if (!requireOpen(*this)) return false;
    Impl& d = *d_;
    d.pauseScan();
    d.scanSet = true;
    // From the first record on: a damaged file may hold positions below 1,
    // which are then met (and refused) rather than silently passed over.
    d.scanNext = fromPosition < 1 ? std::numeric_limits<qint64>::min() : fromPosition;
    return true;
}

bool KeyedFile::next(Record& record) {
    clearError();
    if (!requireOpen(*this)) return false;
    Impl& d = *d_;
    if (!d.scanSet) set(0);
    sqlite3_stmt* const scan = d.activeScan();
    if (!d.scanRunning) {
        sqlite3_reset(scan);
        sqlite3_bind_int64(scan, 1, d.scanNext);
        d.scanRunning = true;
    }
    const int rc = sqlite3_step(scan);
    if (rc == SQLITE_ROW) {
        const bool sound =
            d.partialScanStmt ? readRowFields(scan, record, d.scanFields) : readRow(scan, record);
        if (sound) {
            d.scanNext = record.position() + 1;
            return true;
        }
        sqlite3_reset(scan);
        d.scanRunning = false;
        setError(BadRecErr);
        return false;
    }
    sqlite3_reset(scan);
    d.scanRunning = false;
    if (rc == SQLITE_DONE)
        setError(NoRecErr);
    else
        setSqliteError(d.db, rc);
    return false;
}

qint64 RawRow::position() const {
    return sqlite3_column_int64(static_cast<sqlite3_stmt*>(st_), 0);
}

qint64 RawRow::number(int column) const {
    return sqlite3_column_int64(static_cast<sqlite3_stmt*>(st_), column + 1);
}

std::string_view RawRow::text(int column) const {
    auto* st = static_cast<sqlite3_stmt*>(st_);
    const char* p = reinterpret_cast<const char*>(sqlite3_column_text(st, column + 1));
    const int bytes = sqlite3_column_bytes(st, column + 1);
    if (!p || bytes <= 0) return {};
    const int width = layout_.fields[fields_[column]].width;
    if (bytes <= width) return {p, size_t(bytes)};  // never more characters than bytes
    // A character starts at every byte that is not a continuation byte
    // (10xxxxxx): counted sixteen bytes at a time, the text is whole when
    // it holds no more than `width` characters.
    int starts = 0, i0 = 0;
#ifdef __SSE2__
    for (; i0 + 16 <= bytes; i0 += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i0));
        const __m128i top = _mm_and_si128(v, _mm_set1_epi8(char(0xC0)));
        const unsigned cont =
            unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(top, _mm_set1_epi8(char(0x80)))));
        starts += 16 - __builtin_popcount(cont);
    }
#endif
    for (int i = i0; i < bytes; ++i)
        if ((static_cast<unsigned char>(p[i]) & 0xC0) != 0x80) ++starts;
    if (starts <= width) return {p, size_t(bytes)};
    // Cut after `width` characters.
    int chars = 0;
    for (int i = 0; i < bytes; ++i) {
        if ((static_cast<unsigned char>(p[i]) & 0xC0) != 0x80 && ++chars > width)
            return {p, size_t(i)};
    }
    return {p, size_t(bytes)};
}

bool KeyedFile::scanRaw(const QList<int>& fields, const std::function<bool(const RawRow&)>& visit) {
    clearError();
    if (!requireOpen(*this)) return false;
    QString cols = QStringLiteral("tv_position");
    for (int f : fields) {
        if (f < 0 || f >= layout_.fields.size()) {
            setError(BadRecErr);
            return false;
        }
        cols += QStringLiteral(", ") + quoteId(layout_.fields[f].name);
    }
    sqlite3_stmt* st = nullptr;
    const QByteArray sql =
        (QStringLiteral("SELECT ") + cols + QStringLiteral(" FROM records ORDER BY tv_position"))
            .toUtf8();
    int rc = sqlite3_prepare_v2(d_->db, sql.constData(), int(sql.size()), &st, nullptr);
    if (rc != SQLITE_OK) {
        setSqliteError(d_->db, rc);
        return false;
    }
    const RawRow row(st, layout_, fields);
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        if (!visit(row)) {
            rc = SQLITE_DONE;
            break;
        }
    }
    if (rc != SQLITE_DONE) setSqliteError(d_->db, rc);
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) return false;
    setError(NoRecErr);
    return true;
}

bool KeyedFile::setScanFields(const QList<int>& fields) {
    clearError();
    if (!requireOpen(*this)) return false;
    Impl& d = *d_;
    d.pauseScan();
    if (d.partialScanStmt) sqlite3_finalize(d.partialScanStmt);
    d.partialScanStmt = nullptr;
    d.scanFields.clear();
    if (fields.isEmpty()) return true;
    QString cols = QStringLiteral("tv_position");
    for (int f : fields) {
        if (f < 0 || f >= layout_.fields.size()) {
            setError(BadRecErr);
            return false;
        }
        cols += QStringLiteral(", ") + quoteId(layout_.fields[f].name);
    }
    if (!d.prepare(QStringLiteral("SELECT ") + cols +
                       QStringLiteral(" FROM records WHERE tv_position >= ?1 ORDER BY tv_position"),
                   &d.partialScanStmt))
        return false;
    d.scanFields = fields;
    return true;
}

// Runs a query of one number: 0 when it gives no row.
static qint64 queryNumber(KeyedFile::Impl& d, sqlite3_stmt* st) {
    const int rc = sqlite3_step(st);
    qint64 n = 0;
    if (rc == SQLITE_ROW)
        n = sqlite3_column_int64(st, 0);
    else if (rc != SQLITE_DONE)
        setOperationError(d, rc);
    sqlite3_reset(st);
    return n;
}

qint64 KeyedFile::records() {
    clearError();
    if (!requireOpen(*this)) return 0;
    return queryNumber(*d_, d_->countStmt);
}

qint64 KeyedFile::lastPosition() {
    clearError();
    if (!requireOpen(*this)) return 0;
    return queryNumber(*d_, d_->seqStmt);
}

namespace {
// Ends our own transaction when neither streaming nor quick scan needs it.
bool endImplicitIfIdle(KeyedFile::Impl& d) {
    if (d.outer != KeyedFile::Impl::Implicit || d.userSavepoint) return true;
    if (d.streaming || d.quickScanTx) return true;
    return d.commitImplicit();
}
}  // namespace

bool KeyedFile::begin() {
    clearError();
    if (!requireOpen(*this)) return false;
    Impl& d = *d_;
    if (d.outer == Impl::User || d.userSavepoint) {
        setFileSystemError(QString::number(SQLITE_ERROR),
                           QStringLiteral("cannot start a transaction within a transaction"));
        return false;
    }
    if (writesAccess(mode_)) d.tell(Event::BeforeChange);
    if (d.outer == Impl::Implicit) {
        if (!execSql(d.db, "SAVEPOINT tv_user")) return false;
        d.userSavepoint = true;
        return true;
    }
    if (!execSql(d.db, writesAccess(mode_) ? "BEGIN IMMEDIATE" : "BEGIN")) return false;
    d.outer = Impl::User;
    return true;
}

bool KeyedFile::commit() {
    clearError();
    if (!requireOpen(*this)) return false;
    Impl& d = *d_;
    if (d.userSavepoint) {
        if (!execSql(d.db, "RELEASE tv_user")) return false;
        d.userSavepoint = false;
        const bool ended = endImplicitIfIdle(d);  // quick scan or stream ended meanwhile
        if (ended && writesAccess(mode_)) d.tell(Event::Committed);
        return ended;
    }
    if (d.outer != Impl::User) {
        setFileSystemError(QString::number(SQLITE_ERROR),
                           QStringLiteral("cannot commit - no transaction is active"));
        return false;
    }
    d.pauseScan();
    if (!execSql(d.db, "COMMIT")) return false;
    d.outer = Impl::None;
    if (writesAccess(mode_)) d.tell(Event::Committed);
    // A quick scan or stream asked for inside the caller's transaction starts now.
    if (d.streaming || d.quickScanTx) {
        if (execSql(d.db, writesAccess(mode_) && d.streaming ? "BEGIN IMMEDIATE" : "BEGIN"))
            d.outer = Impl::Implicit;
    }
    return true;
}

bool KeyedFile::rollback() {
    clearError();
    if (!requireOpen(*this)) return false;
    Impl& d = *d_;
    d.pauseScan();
    if (d.userSavepoint) {
        if (!execSql(d.db, "ROLLBACK TO tv_user")) return false;
        execSql(d.db, "RELEASE tv_user");
        d.userSavepoint = false;
        return endImplicitIfIdle(d);
    }
    if (d.outer != Impl::User) {
        setFileSystemError(QString::number(SQLITE_ERROR),
                           QStringLiteral("cannot rollback - no transaction is active"));
        return false;
    }
    for (ViewState* v : d.views)
        if (v->stmt) sqlite3_reset(v->stmt);
    if (!execSql(d.db, "ROLLBACK")) return false;
    d.outer = Impl::None;
    if (d.streaming || d.quickScanTx) {
        if (execSql(d.db, writesAccess(mode_) && d.streaming ? "BEGIN IMMEDIATE" : "BEGIN"))
            d.outer = Impl::Implicit;
    }
    return true;
}

bool KeyedFile::inTransaction() const {
    return d_->outer == Impl::User || d_->userSavepoint;
}

// Commands:
//   QUICKSCAN=on   hold one read transaction open until QUICKSCAN=off (or close),
//                  so that long runs of reads take the file's read lock once;
//                  sent to a closed declaration it takes effect at the next open.
//   QUICKSCAN=off  ends it; writes made meanwhile are committed.
//   Recover=N      lock recovery: the next open retries a refused share lock for
//                  up to N tenths of a second (Recover=10: one second) before it
//                  reports 32. Locks of processes that died vanish by themselves,
//                  so this covers an opener that is just closing.
bool KeyedFile::sendCommand(const QString& command) {
    clearError();
    const qsizetype eq = command.indexOf(QLatin1Char('='));
    const QString name = command.left(eq).trimmed();
    const QString value = eq < 0 ? QString() : command.mid(eq + 1).trimmed();
    Impl& d = *d_;
    if (name.compare(QLatin1String("Recover"), Qt::CaseInsensitive) == 0) {
        bool ok = false;
        const int tenths = value.toInt(&ok);
        if (!ok || tenths < 0) {
            setFileSystemError(QString::number(EINVAL), QStringLiteral("bad value: ") + command);
            return false;
        }
        d.recoverTenths = std::min(tenths, 600);
        return true;
    }
    if (name.compare(QLatin1String("QUICKSCAN"), Qt::CaseInsensitive) == 0) {
        const bool on = value.compare(QLatin1String("on"), Qt::CaseInsensitive) == 0;
        const bool off = value.compare(QLatin1String("off"), Qt::CaseInsensitive) == 0;
        if (!on && !off) {
            setFileSystemError(QString::number(EINVAL), QStringLiteral("bad value: ") + command);
            return false;
        }
        if (!isOpen()) {
            d.quickScan = on;
            return true;
        }
        if (on) {
            if (d.quickScanTx) return true;
            if (d.outer == Impl::None) {
                if (!execSql(d.db, "BEGIN")) return false;
                d.outer = Impl::Implicit;
            }
            d.quickScanTx = true;
            return true;
        }
        if (!d.quickScanTx) return true;
        d.quickScanTx = false;
        d.pauseScan();
        return endImplicitIfIdle(d);
    }
    setFileSystemError(QString::number(EINVAL), QStringLiteral("unknown command: ") + command);
    return false;
}

bool KeyedFile::stream() {
    clearError();
    if (!requireOpen(*this)) return false;
    Impl& d = *d_;
    if (d.streaming) return true;
    if (writesAccess(mode_)) {
        if (d.outer == Impl::None) {
            // One write transaction without syncs; flush() or close() commits
            // it and syncs the file once.
            d.pauseScan();
            if (!execSql(d.db, "PRAGMA synchronous=OFF")) return false;
            d.syncOff = true;
            if (!execSql(d.db, "BEGIN IMMEDIATE")) {
                const QString c = fileErrorCode(), t = fileErrorText();
                sqlite3_exec(d.db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
                d.syncOff = false;
                setFileSystemError(c, t);
                return false;
            }
            d.outer = Impl::Implicit;
        }
    } else if (d.outer == Impl::None) {
        if (!execSql(d.db, "BEGIN")) return false;
        d.outer = Impl::Implicit;
    }
    d.streaming = true;
    return true;
}

bool KeyedFile::flush() {
    clearError();
    if (!requireOpen(*this)) return false;
    Impl& d = *d_;
    if (!d.streaming) return true;
    d.streaming = false;
    d.pauseScan();
    return endImplicitIfIdle(d);
}

bool KeyedFile::copy(const QString& from, const QString& to) {
    clearError();
    InodeKey src, dst;
    int err = 0;
    if (!statPlainFile(from, &src)) return false;
    if (statPath(to, &dst, &err)) {
        if (dst == src) {
            setFileSystemError(QString::number(EINVAL),
                               QStringLiteral("source and target are the same file"));
            return false;
        }
    }
    if (!mayReplace(to)) return false;
    // Copied through SQLite: a consistent image taken under its read lock,
    // and no descriptor of ours on a file this process may have open.
    const QByteArray target = QFile::encodeName(to);
    const FolderHold hold(folderOf(to));
    QByteArray temp = temporaryPattern(to, QStringLiteral("copy"));
    const int tfd = makeTempBeside(temp);
    if (tfd < 0) return false;
    ::close(tfd);
    // A compacted copy: VACUUM INTO writes only what the collection holds,
    // never the text of removed versions left in its free pages. The source
    // is opened for writing where it may be, so that a save a crash cut
    // short is rolled back first.
    const QByteArray source = QFile::encodeName(from);
    const bool writable = ::access(source.constData(), W_OK) == 0 &&
                          ::access(QFile::encodeName(folderOf(from)).constData(), W_OK) == 0;
    sqlite3* in = nullptr;
    bool ok = true;
    int rc = sqlite3_open_v2(
        source.constData(), &in,
        (writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY) | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        setSqliteError(in, rc);
        ok = false;
    }
    if (ok) {
        configureConnection(in);  // the keys' collation, for the copy's indexes
        ok = execWithText(in, "VACUUM INTO ?1", temp);
    }
    if (in) sqlite3_close(in);
    // VACUUM INTO does not sync what it wrote.
    if (ok) {
        const int fd = ::open(temp.constData(), O_RDWR | O_CLOEXEC);
        if (fd < 0 || ::fsync(fd) != 0) {
            setErrnoError(errno);
            ok = false;
        }
        if (fd >= 0) ::close(fd);
    }
    if (ok) ::unlink((target + "-journal").constData());
    return moveIntoPlace(temp, target, ok);
}

}  // namespace tv::kf
