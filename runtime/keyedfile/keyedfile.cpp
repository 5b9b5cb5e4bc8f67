// The keyed file itself: creating a new one, opening it under its share
// lock (finishing a save a crash cut short), closing it, and copying a
// closed one.
#include "runtime/keyedfile/keyedfile.h"

#include <errno.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>
#include <QThread>
#include <algorithm>

#include "runtime/base/pendingerror.h"
#include "runtime/base/replacement.h"
#include "runtime/keyedfile/internal.h"
#include "runtime/keyedfile/vfs.h"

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
    // Written through our VFS, which lets a copy of the opened state see
    // each write before it is made (see Snapshot).
    int rc = sqlite3_open_v2(native.constData(), &d_->db, flags,
                             writesAccess(mode) ? collectionVfs() : nullptr);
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
        ok = vacuumInto(in, temp);
    }
    if (in) sqlite3_close(in);
    if (ok) ::unlink((target + "-journal").constData());
    return moveIntoPlace(temp, target, ok);
}

}  // namespace tv::kf
