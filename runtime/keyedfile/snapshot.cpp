// Copies of a collection for its backups: the copy in steps from the open
// file's own connection, the compacted copy of a closed one, its quick
// check and a digest of what it holds.
#include <sys/stat.h>

#include <QCryptographicHash>
#include <QFileInfo>

#include "runtime/base/pendingerror.h"
#include "runtime/base/replacement.h"
#include "runtime/keyedfile/internal.h"

namespace tv::kf {

void KeyedFile::setWatcher(Watcher watcher) {
    d_->watcher = std::move(watcher);
}

KeyedFile::Housekeeping::Housekeeping(KeyedFile& file) : file_(file) {
    ++file_.d_->housekeeping;
}
KeyedFile::Housekeeping::~Housekeeping() {
    --file_.d_->housekeeping;
}

struct PageCopy::Impl {
    sqlite3* dest = nullptr;
    sqlite3_backup* backup = nullptr;
    QByteArray target;
    bool done = false;

    void closeDest() {
        if (backup) sqlite3_backup_finish(backup);
        backup = nullptr;
        if (dest) sqlite3_close(dest);
        dest = nullptr;
    }
    void removeTarget() {
        if (target.isEmpty()) return;
        ::unlink(target.constData());
        ::unlink((target + "-journal").constData());
        target.clear();
    }
};

PageCopy::PageCopy() : d_(std::make_unique<Impl>()) {}
PageCopy::~PageCopy() {
    abort();
}

bool PageCopy::start(KeyedFile& file, const QString& pattern) {
    abort();
    clearError();
    if (!requireOpen(file)) return false;
    QByteArray temp = QFile::encodeName(pattern);
    const int fd = ::mkstemp(temp.data());  // owner-only: the copy holds removed texts too
    if (fd < 0) {
        setErrnoError(errno);
        return false;
    }
    ::close(fd);
    d_->target = temp;
    d_->done = false;
    int rc = sqlite3_open_v2(temp.constData(), &d_->dest,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc == SQLITE_OK) {
        configureConnection(d_->dest);
        // A scratch file: it is checked and compacted before anything keeps it.
        sqlite3_exec(d_->dest, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF", nullptr, nullptr,
                     nullptr);
        d_->backup = sqlite3_backup_init(d_->dest, "main", file.d_->db, "main");
        if (!d_->backup) rc = sqlite3_errcode(d_->dest);
    }
    if (rc != SQLITE_OK || !d_->backup) {
        setSqliteError(d_->dest, rc == SQLITE_OK ? SQLITE_ERROR : rc);
        abort();
        return false;
    }
    return true;
}

bool PageCopy::running() const {
    return d_->backup != nullptr;
}
bool PageCopy::finished() const {
    return d_->done;
}
QString PageCopy::target() const {
    return QFile::decodeName(d_->target);
}

bool PageCopy::step(int pages) {
    clearError();
    if (!d_->backup) return d_->done;
    const int rc = sqlite3_backup_step(d_->backup, pages);
    if (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED) return true;
    if (rc == SQLITE_DONE) {
        const int frc = sqlite3_backup_finish(d_->backup);
        d_->backup = nullptr;
        if (frc != SQLITE_OK) {
            setSqliteError(d_->dest, frc);
            abort();
            return false;
        }
        const int crc = sqlite3_close(d_->dest);
        d_->dest = nullptr;
        if (crc != SQLITE_OK) {
            setFileSystemError(QString::number(crc), QString::fromUtf8(sqlite3_errstr(crc)));
            abort();
            return false;
        }
        d_->done = true;
        return true;
    }
    setSqliteError(d_->dest, rc);
    abort();
    return false;
}

QString PageCopy::release() {
    if (!d_->done) return {};
    const QString path = QFile::decodeName(d_->target);
    d_->target.clear();
    d_->done = false;
    return path;
}

void PageCopy::abort() {
    d_->closeDest();
    d_->removeTarget();
    d_->done = false;
}

namespace {

// A read-only connection of our own on a closed file.
sqlite3* openReading(const QString& path) {
    sqlite3* db = nullptr;
    const QByteArray native = QFile::encodeName(path);
    const int rc = sqlite3_open_v2(native.constData(), &db,
                                   SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        setSqliteError(db, rc);
        if (db) sqlite3_close(db);
        return nullptr;
    }
    configureConnection(db);
    return db;
}

}  // namespace

bool compactCopy(const QString& from, const QString& to) {
    clearError();
    struct stat st;
    if (::stat(QFile::encodeName(from).constData(), &st) != 0) {
        setErrnoError(errno);
        return false;
    }
    QByteArray temp = temporaryPattern(to, QStringLiteral("backup"));
    const int tfd = makeTempBeside(temp);
    if (tfd < 0) return false;
    ::close(tfd);
    sqlite3* in = openReading(from);
    const bool ok = in && vacuumInto(in, temp);
    if (in) sqlite3_close(in);
    return moveIntoPlace(temp, QFile::encodeName(to), ok);
}

bool quickCheckFile(const QString& path, QStringList* findings) {
    clearError();
    if (findings) findings->clear();
    if (!QFileInfo(path).isFile()) {
        setError(NoFileErr);
        if (findings) *findings << standardErrorText(NoFileErr);
        return false;
    }
    sqlite3* db = openReading(path);
    if (!db) {
        if (findings) *findings << fileErrorText();
        return false;
    }
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &st, nullptr);
    QStringList found;
    while (rc == SQLITE_OK || rc == SQLITE_ROW) {
        if ((rc = sqlite3_step(st)) != SQLITE_ROW) break;
        const QString line =
            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        if (line != QLatin1String("ok")) found << line;
    }
    if (rc != SQLITE_DONE) {
        setSqliteError(db, rc);
        found << fileErrorText();
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    if (found.isEmpty()) return true;
    if (errorCode() == 0) setFileSystemError(QString::number(SQLITE_CORRUPT), found.first());
    if (findings) *findings = found;
    return false;
}

QByteArray liveDigest(const QString& path, const Layout& layout) {
    clearError();
    sqlite3* db = openReading(path);
    if (!db) return {};
    QString sql =
        QStringLiteral("SELECT ") + selectColumns(layout) + QStringLiteral(" FROM records");
    if (layout.liveField >= 0) sql += QStringLiteral(" WHERE ") + liveTerm(layout);
    sql += QStringLiteral(" ORDER BY tv_position");
    sqlite3_stmt* st = nullptr;
    const QByteArray u = sql.toUtf8();
    int rc = sqlite3_prepare_v2(db, u.constData(), int(u.size()), &st, nullptr);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    while (rc == SQLITE_OK || rc == SQLITE_ROW) {
        if ((rc = sqlite3_step(st)) != SQLITE_ROW) break;
        const int n = sqlite3_column_count(st);
        for (int c = 0; c < n; ++c) {
            const int type = sqlite3_column_type(st, c);
            const char tag = char('0' + type);
            hash.addData(QByteArrayView(&tag, 1));
            if (type == SQLITE_INTEGER) {
                const qint64 v = sqlite3_column_int64(st, c);
                hash.addData(QByteArrayView(reinterpret_cast<const char*>(&v), sizeof v));
            } else if (type != SQLITE_NULL) {
                const char* p = static_cast<const char*>(sqlite3_column_blob(st, c));
                const qint64 bytes = sqlite3_column_bytes(st, c);
                hash.addData(QByteArrayView(reinterpret_cast<const char*>(&bytes), sizeof bytes));
                if (p) hash.addData(QByteArrayView(p, bytes));
            }
        }
    }
    QByteArray result;
    if (rc == SQLITE_DONE)
        result = hash.result();
    else
        setSqliteError(db, rc);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return result;
}

}  // namespace tv::kf
