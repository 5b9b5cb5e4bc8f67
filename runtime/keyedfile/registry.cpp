#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>

#include "runtime/base/messagebox.h"
#include "runtime/base/pendingerror.h"
#include "runtime/keyedfile/internal.h"

// Share modes between openers
// ---------------------------
// Every opener takes shared OFD locks on up to four bytes far beyond SQLite's
// own lock bytes: "reads", "writes", "denies read", "denies write". It sets
// its bytes first and then looks for another opener's conflicting byte (a
// writer looks for "denies write", a write-denier for "writes", and so on),
// so two openers racing each other both see the conflict and neither gets
// in. OFD locks belong to the open file description: they conflict between
// two opens in this process too, vanish with a dead process, and never touch
// SQLite's POSIX locks. Because closing any descriptor of a file drops every
// POSIX lock this process holds on it (SQLite's included), openers of one
// file inside this process are also kept in a registry by device and inode:
// conflicts there are refused before a descriptor is opened, and a lock
// descriptor is closed only once no connection of this process uses the file.

namespace tv::kf {

namespace {
constexpr off_t ShareLockBase = off_t(1) << 62;  // far from SQLite's bytes at 1 GiB
enum ShareByte : off_t { ReadsByte = 0, WritesByte = 1, DeniesReadByte = 2, DeniesWriteByte = 3 };

bool shareByteHeldByOther(int fd, off_t byte) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = ShareLockBase + byte;
    fl.l_len = 1;
    if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
    return fl.l_type != F_UNLCK;
}

bool setShareByte(int fd, off_t byte) {
    struct flock fl {};
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = ShareLockBase + byte;
    fl.l_len = 1;
    return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}
}  // namespace

bool readsAccess(int mode) {
    const int a = mode & 0x0F;
    return a == 0 || a == 2;
}
bool writesAccess(int mode) {
    const int a = mode & 0x0F;
    return a == 1 || a == 2;
}
// The deny nibble 0 (no share mode given) is taken as "deny none".
bool deniesRead(int mode) {
    const int d = mode & 0xF0;
    return d == DenyAll || d == DenyRead;
}
bool deniesWrite(int mode) {
    const int d = mode & 0xF0;
    return d == DenyAll || d == DenyWrite;
}
bool compatibleModes(int a, int b) {
    if (writesAccess(a) && deniesWrite(b)) return false;
    if (writesAccess(b) && deniesWrite(a)) return false;
    if (readsAccess(a) && deniesRead(b)) return false;
    if (readsAccess(b) && deniesRead(a)) return false;
    return true;
}

// ---------------------------------------------------------------------------
// In-process registry of open files, by device and inode.

std::map<InodeKey, InodeEntry>& registry() {
    static std::map<InodeKey, InodeEntry> r;
    return r;
}

std::vector<KeyedFile*>& openFiles() {
    static std::vector<KeyedFile*> files;
    return files;
}

void ensureCloserRegistered() {
    static bool done = false;
    if (done) return;
    done = true;
    registerCloser([] { KeyedFile::closeAll(); });
}

// Closes a lock descriptor unless another connection of this process still
// uses the file (closing would drop that connection's POSIX locks).
void releaseLockFd(const InodeKey& key, int fd) {
    if (fd < 0) return;
    struct flock fl {};
    fl.l_type = F_UNLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = ShareLockBase;
    fl.l_len = 4;
    fcntl(fd, F_OFD_SETLK, &fl);
    auto it = registry().find(key);
    if (it != registry().end() && !it->second.openers.empty()) {
        it->second.parkedFds.push_back(fd);
        return;
    }
    ::close(fd);
}

void closeParkedIfUnused(const InodeKey& key) {
    auto it = registry().find(key);
    if (it == registry().end()) return;
    if (!it->second.openers.empty()) return;
    for (int fd : it->second.parkedFds) ::close(fd);
    registry().erase(it);
}

bool statPath(const QString& path, InodeKey* key, int* err, mode_t* type) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        *err = errno;
        return false;
    }
    key->dev = st.st_dev;
    key->ino = st.st_ino;
    if (type) *type = st.st_mode & S_IFMT;
    return true;
}

bool refuseUnlessPlain(mode_t type) {
    if (type == S_IFREG) return true;
    if (type == S_IFDIR)
        setError(NoFileErr);
    else
        setNotPlainError();
    return false;
}

void setNotPlainError() {
    setFileSystemError(QString::number(EINVAL), QStringLiteral("Not a plain file"));
}

bool journalPlainOrAbsent(const QString& path) {
    const QByteArray journal = QFile::encodeName(path) + "-journal";
    struct stat st;
    if (::stat(journal.constData(), &st) != 0 || S_ISREG(st.st_mode)) return true;
    setFileSystemError(QString::number(EINVAL),
                       QStringLiteral("Not a plain file: ") + QFile::decodeName(journal));
    return false;
}

bool statPlainFile(const QString& path, InodeKey* key) {
    int err = 0;
    mode_t type = 0;
    if (path.isEmpty() || !statPath(path, key, &err, &type)) {
        if (path.isEmpty() || err == ENOENT || err == ENOTDIR)
            setError(NoFileErr);
        else
            setErrnoError(err);
        return false;
    }
    return refuseUnlessPlain(type) && journalPlainOrAbsent(path);
}

int openPlainFile(const QByteArray& native, const InodeKey& expected) {
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        setErrnoError(errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        setErrnoError(errno);
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(st.st_mode) || st.st_dev != expected.dev || st.st_ino != expected.ino) {
        // Replaced between the look and the open.
        ::close(fd);
        if (S_ISREG(st.st_mode))
            setError(IsLockedErr);
        else
            refuseUnlessPlain(st.st_mode & S_IFMT);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// Sets this opener's share bytes and checks for conflicting openers: 0 when
// granted, IsLockedErr on a conflict, or an errno value.
int takeShareLock(int fd, int mode) {
    struct Want {
        bool on;
        off_t byte;
    };
    const Want wants[] = {{readsAccess(mode), ReadsByte},
                          {writesAccess(mode), WritesByte},
                          {deniesRead(mode), DeniesReadByte},
                          {deniesWrite(mode), DeniesWriteByte}};
    for (const Want& w : wants)
        if (w.on && !setShareByte(fd, w.byte)) {
            const int e = errno;
            if (e == EAGAIN || e == EACCES) return IsLockedErr;
            return e;
        }
    if ((writesAccess(mode) && shareByteHeldByOther(fd, DeniesWriteByte)) ||
        (readsAccess(mode) && shareByteHeldByOther(fd, DeniesReadByte)) ||
        (deniesWrite(mode) && shareByteHeldByOther(fd, WritesByte)) ||
        (deniesRead(mode) && shareByteHeldByOther(fd, ReadsByte))) {
        struct flock fl {};
        fl.l_type = F_UNLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = ShareLockBase;
        fl.l_len = 4;
        fcntl(fd, F_OFD_SETLK, &fl);
        return IsLockedErr;
    }
    return 0;
}

bool othersDenyWrite(int fd) {
    return shareByteHeldByOther(fd, DeniesWriteByte);
}

// True when some other open file description holds any share byte.
bool heldByAnyone(int fd) {
    for (off_t b : {ReadsByte, WritesByte, DeniesReadByte, DeniesWriteByte})
        if (shareByteHeldByOther(fd, b)) return true;
    return false;
}

// Creates an empty temporary file from a mkstemp pattern, with the
// permissions a newly created file gets (mkstemp's are owner-only).
int makeTempBeside(QByteArray& pattern) {
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        setErrnoError(errno);
        return -1;
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    return fd;
}

void syncFolder(const QString& folder) {
    const int dirFd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

bool moveIntoPlace(const QByteArray& temp, const QByteArray& target, bool ok) {
    if (ok && ::rename(temp.constData(), target.constData()) != 0) {
        setErrnoError(errno);
        ok = false;
    }
    if (!ok) {
        ::unlink(temp.constData());
        ::unlink((temp + "-journal").constData());
        return false;
    }
    syncFolder(folderOf(QFile::decodeName(target)));
    return true;
}

QString folderOf(const QString& path) {
    const QString dir = QFileInfo(path).path();
    return dir.isEmpty() ? QStringLiteral(".") : dir;
}

// An existing file is replaced only when it is writable and nobody, in
// this process or another, has it open: 32 or 90 otherwise.
bool mayReplace(const QString& path) {
    InodeKey key;
    int err = 0;
    mode_t type = 0;
    if (!statPath(path, &key, &err, &type)) {
        if (err == ENOENT) return true;
        setErrnoError(err);
        return false;
    }
    if (type == S_IFDIR) {
        setErrnoError(EISDIR);
        return false;
    }
    if (type != S_IFREG) {
        setNotPlainError();
        return false;
    }
    auto it = registry().find(key);
    if (it != registry().end() && !it->second.openers.empty()) {
        setError(IsLockedErr);
        return false;
    }
    const QByteArray native = QFile::encodeName(path);
    if (::access(native.constData(), W_OK) != 0) {  // a read-only file stays as it is
        setErrnoError(errno);
        return false;
    }
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd >= 0) {
        const bool held = heldByAnyone(fd);
        ::close(fd);
        if (held) {
            setError(IsLockedErr);
            return false;
        }
    }
    return true;
}

bool KeyedFile::mayReplace(const QString& path) {
    clearError();
    return kf::mayReplace(path);
}

bool KeyedFile::readyForReplacement(const QString& path) {
    clearError();
    if (!kf::mayReplace(path)) return false;
    const QByteArray native = QFile::encodeName(path);
    const QByteArray journal = native + "-journal";
    struct stat st {};
    if (::lstat(journal.constData(), &st) != 0) return true;
    if (!journalPlainOrAbsent(path)) return false;
    // The first read of a file whose journal is hot rolls the interrupted
    // save back: the old file stays whole until the new one takes its place.
    // A journal that is not hot, or a file that cannot be read, has nothing
    // to give back.
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(native.constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        configureConnection(db);
        sqlite3_exec(db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
    }
    sqlite3_close(db);
    if (::unlink(journal.constData()) != 0 && errno != ENOENT) {
        setErrnoError(errno);
        return false;
    }
    return true;
}

QString KeyedFile::integrityCheck(const QString& path) {
    sqlite3* db = nullptr;
    int rc =
        sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    QStringList found;
    if (rc == SQLITE_OK) {
        configureConnection(db);  // the keys' collation
        sqlite3_stmt* st = nullptr;
        rc = sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr);
        while (rc == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            found << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
    }
    if (rc != SQLITE_OK || found.isEmpty()) found << QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_close(db);
    return found.join(QLatin1Char('\n'));
}

}  // namespace tv::kf
