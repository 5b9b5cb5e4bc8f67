#include "exchange/csvconvert.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

#include "data/globals.h"
#include "data/record.h"
#include "exchange/collectionbuild.h"
#include "exchange/csvformat.h"
#include "exchange/csvrefusal.h"
#include "runtime/base/pendingerror.h"
#include "runtime/base/replacement.h"
#include "runtime/base/statusline.h"

namespace tv {

QString replaceExtension(const QString& path, const QString& extension) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot > slash) return path.left(dot + 1) + extension;
    return path + QLatin1Char('.') + extension;
}

namespace csv {
namespace {

// Writes go out in pieces of this size.
constexpr qsizetype WriteChunk = 1 << 20;

// Others may read an exchange file while it is written, but not take it
// for a conversion of their own (the share mode of the keyed files).
bool lockWhole(int fd, short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return true;
    if (errno == EAGAIN || errno == EACCES) {
        setError(IsLockedErr);
        return false;
    }
    // Folders without locking (some network and FUSE mounts): the file is
    // still converted, only without the lock.
    return true;
}

class Descriptor {
  public:
    ~Descriptor() { close(); }
    int fd = -1;
    bool close() {
        if (fd < 0) return true;
        const int rc = ::close(fd);
        fd = -1;
        if (rc == 0 || errno == EINTR) return true;
        setSystemError(errno);
        return false;
    }
};

bool writeAll(int fd, const char* data, qsizetype size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR) continue;
            setSystemError(errno);
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

bool exists(const QString& path) {
    return QFileInfo::exists(path);
}

// Exchange files are plain files: a folder is not found, and a pipe or a
// device (which could block the run for good) is refused. The descriptor
// was opened without blocking; it blocks again from here on.
bool regularFile(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        setSystemError(errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        setError(NoFileErr);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        setFileSystemError(QString::number(EINVAL), QStringLiteral("Not a plain file"));
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return true;
}

// A record the main window lists: a live entry with a title (never the
// opening record, which is the first in file order).
bool listedEntry(const kf::Record& r, quint32 number) {
    return number > 1 && r.number(F::Deleted) == 0 && !r.isBlank(F::Title);
}

QString coins(quint32 n) {
    return n == 1 ? QStringLiteral("1 coin") : QStringLiteral("%1 coins").arg(n);
}

}  // namespace

QString existingSpelling(const QString& path) {
    const QFileInfo info(path);
    if (info.exists() || info.isSymLink()) return path;
    const QDir dir = info.dir();
    const QString name = info.fileName();
    const QStringList names = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System);
    for (const QString& other : names)
        if (other.compare(name, Qt::CaseInsensitive) == 0) return dir.filePath(other);
    return path;
}

void AssignRecord(const kf::Record& from, kf::Record& to) {
    // Both sides have the collection layout: copy the image (texts are
    // shared, not copied), then empty the fields the exchange leaves out.
    to = from;
    to.setPosition(0);
    to.setText(F::GivenTo, QString());
    to.setText(F::DateGiven, QString());
    to.setNumber(F::ListByStars, 0);
}

Outcome exportCollection(const QString& source, const QString& target, const Hooks& hooks) {
    ExportFormat format;
    format.appendRecord = [](const kf::Record& record, QByteArray& out) {
        appendLine(record, out);
        return true;
    };
    return exportCollection(source, target, hooks, format);
}

Outcome exportCollection(const QString& source, const QString& wanted, const Hooks& hooks,
                         const ExportFormat& format) {
    clearError();
    const QString target = existingSpelling(wanted);
    kf::KeyedFile& collection = ExchangeCollectionFile();
    kf::Record& record = ExchangeCollection();
    kf::Record line(collectionLayout());
    record.clear();
    collection.close();
    collection.setName(source);
    // Only read, in one read transaction, so the copy is consistent while
    // others (the main window holding this collection, say) may go on
    // writing; and a read-only file or mount exports as well.
    if (!collection.open(kf::ReadOnly | kf::DenyNone)) return Outcome::Failed;
    auto fail = [&] {
        KeepError keep;
        collection.close();
        return Outcome::Failed;
    };
    if (!collection.set(0)) return fail();
    if (!targetFree(source, target)) return fail();
    if (exists(target) && hooks.confirmReplace && !hooks.confirmReplace(target)) {
        collection.close();
        clearError();
        return Outcome::Declined;
    }

    // The new file is written beside the target and takes its place only
    // when complete: a failure or a kill leaves the old file as it was.
    Replacement out(target, QStringLiteral("export"));
    // An existing target must be a plain file we may write. It stays locked
    // until it is replaced, so no other conversion reads it half way.
    Descriptor old;
    mode_t mode = 0666;
    old.fd = ::open(QFile::encodeName(out.target()).constData(),
                    O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (old.fd < 0 && errno != ENOENT) {
        setFileOpenError(errno);
        return fail();
    }
    if (old.fd >= 0) {
        if (!regularFile(old.fd)) return fail();
        if (!lockWhole(old.fd, F_WRLCK)) return fail();
        struct stat st;
        if (::fstat(old.fd, &st) == 0) mode = st.st_mode & 07777;
    }
    if (!out.create(mode)) return fail();

    if (!collection.stream()) return fail();
    if (hooks.started) hooks.started();
    QByteArray buffer;
    buffer.reserve(WriteChunk + 64 * 1024);
    buffer += format.header;
    quint32 count = 0, listed = 0, read = 0;
    for (;;) {
        if (!collection.next(record)) {
            if (errorCode() == NoRecErr) break;
            return fail();
        }
        // Counted by the records read: a format may leave some out.
        if (listedEntry(record, ++read)) ++listed;
        AssignRecord(record, line);
        if (!format.appendRecord(line, buffer)) continue;
        if (buffer.size() >= WriteChunk) {
            if (!writeAll(out.fd(), buffer.constData(), buffer.size())) return fail();
            buffer.clear();
        }
        ++count;
        if (hooks.recordWritten) hooks.recordWritten(count);
    }
    clearError();
    if (hooks.recordsDone) hooks.recordsDone(count);
    if (!writeAll(out.fd(), buffer.constData(), buffer.size())) return fail();
    if (!out.commit()) return fail();
    old.close();
    collection.flush();
    collection.close();
    clearError();
    showStatus(QStringLiteral("Wrote ") + coins(listed) + QStringLiteral(" to ") +
               QDir::toNativeSeparators(QFileInfo(out.target()).absoluteFilePath()));
    return Outcome::Done;
}

Outcome importCollection(const QString& source, const QString& target, const Hooks& hooks) {
    clearError();
    // The collection the window has open is a database, never a CSV file
    // (and never opened here: see heldByMainWindow).
    if (heldByMainWindow(source)) {
        refuseOpenCollection();
        return Outcome::Failed;
    }
    Descriptor in;
    in.fd = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in.fd < 0) {
        setFileOpenError(errno);
        return Outcome::Failed;
    }
    if (!regularFile(in.fd)) return Outcome::Failed;
    if (!lockWhole(in.fd, F_RDLCK)) return Outcome::Failed;
    FdSource bytes(in.fd);
    Reader reader(bytes);
    if (!reader.start()) return Outcome::Failed;
    // The start of the file and its first record are looked at before
    // anything is built; every later record as it is read.
    if (!refuseForeignStart(in.fd, reader)) return Outcome::Failed;
    // Every record is looked at before anything is built, so that a file
    // refused at its last line leaves nothing behind, not even a temporary;
    // and again as it is built, should the file have changed meanwhile.
    {
        kf::Record line(collectionLayout());
        for (bool first = true; reader.next(line); first = false)
            if (!refuseOddRecord(reader, line, first)) return Outcome::Failed;
        if (errorCode() != NoRecErr) return Outcome::Failed;
        clearError();
    }
    if (!bytes.rewind() || !reader.start()) return Outcome::Failed;
    bool first = true;
    BuildSteps steps;
    steps.next = [&](kf::Record& line) {
        if (!reader.next(line)) return false;
        const bool ok = refuseOddRecord(reader, line, first);
        first = false;
        return ok;
    };
    quint32 listed = 0;
    Outcome outcome = buildCollection(source, target, steps, hooks, &listed);
    if (outcome == Outcome::Done) {
        const QFileInfo made(existingSpelling(target));
        const QString madeName = made.absolutePath() == QFileInfo(source).absolutePath()
                                     ? made.fileName()
                                     : QDir::toNativeSeparators(made.absoluteFilePath());
        showStatus(QStringLiteral("Made ") + madeName + QStringLiteral(" with ") + coins(listed) +
                   QStringLiteral(" from ") +
                   QDir::toNativeSeparators(QFileInfo(source).absoluteFilePath()));
    }
    return outcome;
}

}  // namespace csv
}  // namespace tv
