#include "runtime/base/replacement.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cerrno>

#include "runtime/base/pendingerror.h"

namespace tv {
namespace {

QString folderOf(const QString& path) {
    const QString dir = QFileInfo(path).path();
    return dir.isEmpty() ? QStringLiteral(".") : dir;
}

// What a replacement leaves while it runs: its temporary, the temporary's
// journal (or SQLite's super-journal, NAME-mjXXXXXXXXX, of a transaction
// over two files), and the temporaries the keyed file layer makes beside it.
bool isLeftover(const QString& name) {
    static const QRegularExpression pattern(
        QStringLiteral("^\\.\\.?.+\\.trovella-[a-z]+-[A-Za-z0-9]{6}(\\.[A-Za-z0-9]{6})?(-journal|-"
                       "mj[0-9A-F]{9})?$"));
    return pattern.match(name).hasMatch();
}

// What earlier versions of the keyed file layer left when killed while
// they built a collection beside its target: ".NAME.tvl.XXXXXX" (and its
// journal). Taken only when it is a database or empty, as those were.
bool isEarlierLeftover(const QString& name, const QByteArray& path) {
    static const QRegularExpression pattern(QStringLiteral("^\\..+\\.tvl\\.[A-Za-z0-9]{6}$"),
                                            QRegularExpression::CaseInsensitiveOption);
    if (!pattern.match(name).hasMatch()) return false;
    QFile f(QFile::decodeName(path));
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray head = f.read(16);
    return head.isEmpty() || head == QByteArray("SQLite format 3", 16);
}

// With the folder locked exclusively no replacement runs there: every
// temporary in it was left by a run that was killed.
void removeLeftoversLocked(const QString& folder) {
    const QDir dir(folder);
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        const QByteArray path = QFile::encodeName(dir.filePath(name));
        const bool earlier = !isLeftover(name) && isEarlierLeftover(name, path);
        if (!isLeftover(name) && !earlier) continue;
        struct stat st;
        if (::lstat(path.constData(), &st) == 0 && S_ISREG(st.st_mode)) {
            ::unlink(path.constData());
            if (earlier) ::unlink((path + "-journal").constData());
        }
    }
    // The pictures folder an import writes beside its collection before it
    // moves both into place: ".NAME pictures.trovella-import-XXXXXX".
    static const QRegularExpression pictures(
        QStringLiteral("^\\..+ pictures( [0-9]+)?\\.trovella-import-[A-Za-z0-9]{6}$"));
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (!pictures.match(name).hasMatch()) continue;
        const QString path = dir.filePath(name);
        struct stat st;
        if (::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode))
            QDir(path).removeRecursively();
    }
}

int openFolder(const QString& folder) {
    return ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int flockRetrying(int fd, int operation) {
    int rc;
    do rc = ::flock(fd, operation);
    while (rc != 0 && errno == EINTR);
    return rc;
}

}  // namespace

QByteArray temporaryPattern(const QString& target, const QString& purpose) {
    return QFile::encodeName(folderOf(target) + QStringLiteral("/.") +
                             QFileInfo(target).fileName() + QStringLiteral(".trovella-") + purpose +
                             QStringLiteral("-XXXXXX"));
}

FolderHold::FolderHold(const QString& folder) : fd_(openFolder(folder)) {
    if (fd_ < 0) return;
    if (flockRetrying(fd_, LOCK_EX | LOCK_NB) == 0) removeLeftoversLocked(folder);
    flockRetrying(fd_, LOCK_SH);
}

FolderHold::~FolderHold() {
    if (fd_ >= 0) ::close(fd_);
}

void setFileOpenError(int err) {
    switch (err) {
        case ENOENT:
        case ENOTDIR:
            setError(NoFileErr);
            break;
        case EACCES:
        case EPERM:
        case EROFS:
            setError(5);  // "Access Denied"
            break;
        default:
            setSystemError(err);
    }
}

Replacement::Replacement(const QString& target, const QString& purpose)
    : target_(target), purpose_(purpose) {
    const QFileInfo info(target);
    if (info.isSymLink()) {
        const QString real = info.canonicalFilePath();
        if (!real.isEmpty()) target_ = real;
    }
}

Replacement::~Replacement() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_ && !path_.isEmpty()) {
        const QByteArray temp = QFile::encodeName(path_);
        ::unlink(temp.constData());
        ::unlink((temp + "-journal").constData());
    }
    if (folderFd_ >= 0) ::close(folderFd_);  // drops the folder lock
}

void Replacement::removeLeftovers(const QString& folder) {
    const int fd = openFolder(folder);
    if (fd < 0) return;
    if (flockRetrying(fd, LOCK_EX | LOCK_NB) == 0) removeLeftoversLocked(folder);
    ::close(fd);
}

bool Replacement::create(mode_t mode) {
    clearError();
    const QString folder = folderOf(target_);
    if (folderFd_ < 0) {
        folderFd_ = openFolder(folder);
        if (folderFd_ < 0) {
            setFileOpenError(errno);
            return false;
        }
        // Alone in the folder: tidy up after killed runs, then share it.
        // Folders without flock (some network mounts) are used unlocked and
        // left untidied.
        if (flockRetrying(folderFd_, LOCK_EX | LOCK_NB) == 0) removeLeftoversLocked(folder);
        flockRetrying(folderFd_, LOCK_SH);
    }
    QByteArray pattern = temporaryPattern(target_, purpose_);
    fd_ = ::mkstemp(pattern.data());
    if (fd_ < 0) {
        setFileOpenError(errno);
        return false;
    }
    ::fcntl(fd_, F_SETFD, FD_CLOEXEC);
    path_ = QFile::decodeName(pattern);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd_, mode & ~mask);
    return true;
}

bool Replacement::finish() {
    if (fd_ < 0) return true;
    const int fd = fd_;
    fd_ = -1;
    if (::fsync(fd) != 0 && errno != EINVAL) {
        setSystemError(errno);
        ::close(fd);
        return false;
    }
    if (::close(fd) != 0 && errno != EINTR) {
        setSystemError(errno);
        return false;
    }
    return true;
}

bool Replacement::commit() {
    if (path_.isEmpty()) {
        setSystemError(EINVAL);
        return false;
    }
    if (!finish()) return false;
    if (::rename(QFile::encodeName(path_).constData(), QFile::encodeName(target_).constData()) !=
        0) {
        setFileOpenError(errno);
        return false;
    }
    committed_ = true;
    // The new name is durable only once the folder is.
    if (folderFd_ >= 0 && ::fsync(folderFd_) != 0 && errno != EINVAL) {
        setSystemError(errno);
        return false;
    }
    return true;
}

}  // namespace tv
