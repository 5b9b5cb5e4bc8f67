// Transactions: the caller's begin, commit and rollback over the
// declaration's own implicit transaction, the commands (quick scan, lock
// recovery) and streaming writes.
#include <errno.h>
#include <sqlite3.h>

#include <algorithm>

#include "runtime/base/pendingerror.h"
#include "runtime/keyedfile/internal.h"
#include "runtime/keyedfile/keyedfile.h"

namespace tv::kf {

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
//   Cache=N        the open file's page cache holds up to N KiB (at least 64);
//                  one pass over a file reads each page once and gains nothing
//                  from the larger cache kept for browsing, whose pages cost
//                  their allocation.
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
    if (name.compare(QLatin1String("Cache"), Qt::CaseInsensitive) == 0) {
        bool ok = false;
        const int kib = value.toInt(&ok);
        if (!ok || kib < 64) {
            setFileSystemError(QString::number(EINVAL), QStringLiteral("bad value: ") + command);
            return false;
        }
        if (!requireOpen(*this)) return false;
        return execSql(d.db, QStringLiteral("PRAGMA cache_size=-%1").arg(kib));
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

}  // namespace tv::kf
