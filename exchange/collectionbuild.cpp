#include "exchange/collectionbuild.h"

#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>
#include <cerrno>

#include "data/globals.h"
#include "data/record.h"
#include "runtime/base/replacement.h"

namespace tv::csv {
namespace {

bool sameFile(const QString& a, const QString& b) {
    struct stat sa, sb;
    if (::stat(QFile::encodeName(a).constData(), &sa) != 0) return false;
    if (::stat(QFile::encodeName(b).constData(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// A collection to be replaced must be a plain file (opening anything else
// to look at it could block for good).
bool plainOrAbsent(const QString& path) {
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        if (errno == ENOENT) return true;
        setFileOpenError(errno);
        return false;
    }
    if (S_ISREG(st.st_mode)) return true;
    setFileSystemError(QString::number(EINVAL), QStringLiteral("Not a plain file"));
    return false;
}

}  // namespace

// The main window's collection is held with writing refused to others; a
// conversion treats it as locked. Opening a descriptor of our own on it
// would also put SQLite's locks at risk (closing any descriptor of a file
// drops the process's POSIX locks on it), so it is never opened here.
bool heldByMainWindow(const QString& path) {
    return CollectionFile().isOpen() && sameFile(CollectionFile().name(), path);
}

bool targetFree(const QString& source, const QString& target) {
    if (heldByMainWindow(target) || sameFile(source, target)) {
        setError(IsLockedErr);
        return false;
    }
    return true;
}

Outcome buildCollection(const QString& source, const QString& wanted, const BuildSteps& steps,
                        const Hooks& hooks, quint32* listed) {
    const QString target = existingSpelling(wanted);
    if (!targetFree(source, target)) return Outcome::Failed;
    if (QFileInfo::exists(target) && hooks.confirmReplace && !hooks.confirmReplace(target)) {
        clearError();
        return Outcome::Declined;
    }

    if (!plainOrAbsent(target) || !kf::KeyedFile::mayReplace(target)) return Outcome::Failed;
    Replacement built(target, QStringLiteral("import"));
    if (!built.create() || !built.finish()) return Outcome::Failed;
    kf::KeyedFile& collection = ExchangeCollectionFile();
    kf::Record& record = ExchangeCollection();
    kf::Record line(collectionLayout());
    record.clear();
    collection.close();
    collection.setName(built.path());
    auto fail = [&] {
        KeepError keep;
        collection.close();
        collection.setName(target);
        return Outcome::Failed;
    };
    if (!collection.create()) return fail();
    if (!collection.open(kf::StandardMode)) return fail();

    if (!collection.stream()) return fail();
    if (hooks.started) hooks.started();
    quint32 count = 0, coins = 0;
    for (;;) {
        line.clear();
        if (!steps.next(line)) {
            if (errorCode() == NoRecErr) break;
            return fail();
        }
        AssignRecord(line, record);
        if (count > 0 && record.number(F::Deleted) == 0 && !record.isBlank(F::Title)) ++coins;
        if (!collection.append(record)) return fail();
        ++count;
        if (hooks.recordWritten) hooks.recordWritten(count);
    }
    clearError();
    if (hooks.recordsDone) hooks.recordsDone(count);
    if (!collection.flush()) return fail();
    if (!collection.buildKeys()) return fail();
    collection.close();
    if (errorCode() != NoError) return fail();
    collection.setName(target);
    // Checked again at the last moment: the target may have been opened meanwhile.
    if (!kf::KeyedFile::readyForReplacement(built.target())) return Outcome::Failed;
    if (steps.beforeCommit && !steps.beforeCommit()) return Outcome::Failed;
    if (!built.commit()) {
        KeepError keep;
        if (steps.notCommitted) steps.notCommitted();
        return Outcome::Failed;
    }
    clearError();
    if (listed) *listed = coins;
    return Outcome::Done;
}

}  // namespace tv::csv
