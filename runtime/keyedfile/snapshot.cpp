// Copies of a collection for its backups: the copy of an open file's state
// taken beside its saves, the compacted copy of a closed one, its quick
// check and a digest of what it holds.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "runtime/base/pendingerror.h"
#include "runtime/base/replacement.h"
#include "runtime/keyedfile/internal.h"
#include "runtime/keyedfile/vfs.h"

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

// The state of a copy, shared by the copy, the threads copying and the
// collection file's write hook.
struct Snapshot::State : WriteHook {
    std::mutex mutex;
    std::condition_variable changed;
    int readFd = -1;  // the collection's lock descriptor: read with pread, never closed here
    int outFd = -1;
    QByteArray target;
    qint64 size = 0, pageSize = 4096, pages = 0, left = 0, cursor = 0;
    // Per page: Free (not copied), Claimed (a copying thread reads it now),
    // Copied, or Taken (copied by a write while claimed: the reading thread
    // leaves it alone).
    enum Page : unsigned char { Free, Claimed, Copied, Taken };
    std::vector<unsigned char> page;
    int inFlight = 0;       // threads reading the collection or writing the target now
    bool stopped = false;   // nothing more is read of the collection
    bool attached = false;  // the hook is in the collection's write path
    bool hurry = false, held = false, paced = false, reserved = false;
    int failure = 0;  // errno of the first failure
    bool foreign = false;
    quint32 counter = 0;  // the header's change counter as our own writes left it

    static quint32 counterIn(const unsigned char* p) {
        return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | quint32(p[3]);
    }
    bool spoiled() const { return failure != 0 || foreign; }
    void fail(int err) {
        if (!failure) failure = err ? err : EIO;
    }
    bool readCounter(quint32* value) {
        unsigned char b[4];
        if (::pread(readFd, b, 4, 24) != 4) return false;
        *value = counterIn(b);
        return true;
    }
    // Copies the pages in [from, to) of the opened size not copied yet, as
    // they are in the file now. Called with the mutex held, before a write.
    void copyRange(qint64 from, qint64 to) {
        if (stopped || spoiled()) return;
        qint64 first = std::max<qint64>(0, from / pageSize);
        const qint64 end = std::min(pages, (to + pageSize - 1) / pageSize);
        auto pending = [this](qint64 p) {
            return page[size_t(p)] == Free || page[size_t(p)] == Claimed;
        };
        std::vector<char> buffer;
        while (first < end) {
            if (!pending(first)) {
                ++first;
                continue;
            }
            qint64 last = first + 1;
            while (last < end && pending(last) && last - first < 64) ++last;
            const qint64 offset = first * pageSize;
            const qint64 bytes = std::min(last * pageSize, size) - offset;
            buffer.resize(size_t(bytes));
            int err = readAll(readFd, buffer.data(), bytes, offset);
            if (!err) err = writeAll(outFd, buffer.data(), bytes, offset);
            if (err) {
                fail(err);
                return;
            }
            for (qint64 p = first; p < last; ++p)
                page[size_t(p)] = page[size_t(p)] == Claimed ? Taken : Copied;
            left -= last - first;
            first = last;
        }
    }
    static int readAll(int fd, char* p, qint64 bytes, qint64 offset) {
        for (qint64 got = 0; got < bytes;) {
            const ssize_t n = ::pread(fd, p + got, size_t(bytes - got), offset + got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return n < 0 ? errno : EIO;
            got += n;
        }
        return 0;
    }
    static int writeAll(int fd, const char* p, qint64 bytes, qint64 offset) {
        for (qint64 put = 0; put < bytes;) {
            const ssize_t n = ::pwrite(fd, p + put, size_t(bytes - put), offset + put);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return n < 0 ? errno : EIO;
            put += n;
        }
        return 0;
    }

    void beforeWrite(const void* data, int amount, sqlite3_int64 offset) override {
        std::lock_guard lock(mutex);
        if (stopped) return;
        if (offset <= 24 && offset + amount >= 28) {
            // Every commit writes the header: the counter there is still the
            // one we left, unless another program wrote the file meanwhile.
            quint32 onDisk = 0;
            if (readCounter(&onDisk) && onDisk != counter) foreign = true;
            counter = counterIn(static_cast<const unsigned char*>(data) + (24 - offset));
        }
        copyRange(offset, offset + amount);
        if (spoiled()) changed.notify_all();
    }
    void beforeTruncate(sqlite3_int64 newSize) override {
        std::lock_guard lock(mutex);
        copyRange(newSize, size);
        if (spoiled()) changed.notify_all();
    }
    void closing() override {
        std::unique_lock lock(mutex);
        attached = false;
        if (!stopped && !spoiled()) {
            // The last moment the file can still be looked at.
            quint32 onDisk = 0;
            if (left > 0)
                fail(EBADF);
            else if (!readCounter(&onDisk) || onDisk != counter || foreignWriter())
                foreign = true;
        }
        stopped = true;
        changed.notify_all();
        // A read of the collection's descriptor under way ends first.
        changed.wait(lock, [this] { return inFlight == 0; });
    }
    // Whether another process holds one of SQLite's write locks of the file
    // (a save of its own under way). Our own locks do not show.
    bool foreignWriter() const {
        struct flock fl {};
        fl.l_type = F_RDLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = 0x40000000;  // SQLite's pending byte, reserved byte, shared range
        fl.l_len = 512;
        return ::fcntl(readFd, F_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
    }
};

Snapshot::Snapshot() = default;

Snapshot::~Snapshot() {
    // Any thread: the hook, if still in place, does nothing from here on
    // and goes when the file lets go of it.
    if (s_) stop();
}

void Snapshot::stop() {
    State& s = *s_;
    {
        std::unique_lock lock(s.mutex);
        s.stopped = true;
        s.changed.notify_all();
        s.changed.wait(lock, [&s] { return s.inFlight == 0; });
    }
    if (s.outFd >= 0) ::close(s.outFd);
    s.outFd = -1;
    if (!released_ && !s.target.isEmpty()) ::unlink(s.target.constData());
    if (!released_) s.target.clear();
}

bool Snapshot::mayStart(KeyedFile& file) {
    return file.isOpen() && file.d_->db && writesAccess(file.openMode()) &&
           sqlite3_txn_state(file.d_->db, "main") != SQLITE_TXN_WRITE;
}

bool Snapshot::start(KeyedFile& file, const QString& pattern, bool paced) {
    clearError();
    if (!requireOpen(file)) return false;
    if (s_) {
        setFileSystemError(QString::number(SQLITE_MISUSE), QStringLiteral("copy already started"));
        return false;
    }
    if (!mayStart(file)) {
        setFileSystemError(QString::number(SQLITE_BUSY),
                           QStringLiteral("a change is being written"));
        return false;
    }
    sqlite3* db = file.d_->db;
    auto s = std::make_shared<State>();
    s->readFd = file.d_->lockFd;
    s->paced = paced;
    // Under SQLite's read lock the file holds its last committed state: no
    // save of another process is half written, an interrupted one is
    // rolled back first.
    const bool ownReadLock = sqlite3_txn_state(db, "main") == SQLITE_TXN_NONE;
    sqlite3_busy_timeout(db, 0);  // never keeps the window waiting
    bool ok =
        !ownReadLock || execSql(db, "BEGIN; SELECT count(*) FROM sqlite_schema WHERE rowid < 0");
    auto failWith = [&](int err) {
        if (ok) setErrnoError(err);
        ok = false;
    };
    unsigned char header[100];
    struct stat st;
    if (ok && (::fstat(s->readFd, &st) != 0 || st.st_size < 100)) failWith(errno ? errno : EIO);
    if (ok && ::pread(s->readFd, header, sizeof header, 0) != qint64(sizeof header))
        failWith(errno ? errno : EIO);
    if (ok) {
        const qint64 page = qint64(header[16]) << 8 | header[17];
        s->pageSize = page == 1 ? 65536 : page;
        if (s->pageSize < 512 || (s->pageSize & (s->pageSize - 1)) != 0) failWith(EINVAL);
        s->size = st.st_size;
        s->pages = (s->size + s->pageSize - 1) / s->pageSize;
        s->left = s->pages;
        s->page.assign(size_t(s->pages), State::Free);
        s->counter = State::counterIn(header + 24);
    }
    if (ok) {
        QByteArray temp = QFile::encodeName(pattern);
        s->outFd = ::mkstemp(temp.data());  // owner-only: the copy holds removed texts too
        if (s->outFd < 0) {
            failWith(errno);
        } else {
            ::fcntl(s->outFd, F_SETFD, FD_CLOEXEC);
            s->target = temp;
            if (::ftruncate(s->outFd, s->size) != 0) failWith(errno);
            // On a disk the room is taken before the copy (see copyRest());
            // in memory that would fill the pages at once, and whoever put
            // the copy there has made sure of the room.
            struct statfs fs;
            constexpr long kTmpfs = 0x01021994;
            s->reserved = ::fstatfs(s->outFd, &fs) == 0 && fs.f_type == kTmpfs;
        }
    }
    if (ok) {
        s->attached = setWriteHook(db, s);
        if (!s->attached) failWith(ENOTSUP);
    }
    if (ownReadLock) sqlite3_exec(db, ok ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_busy_timeout(db, 1000);  // as every connection of ours
    if (!ok) {
        if (s->attached) setWriteHook(db, nullptr);
        if (s->outFd >= 0) ::close(s->outFd);
        if (!s->target.isEmpty()) ::unlink(s->target.constData());
        return false;
    }
    s_ = std::move(s);
    file_ = &file;
    return true;
}

bool Snapshot::running() const {
    if (!s_) return false;
    std::lock_guard lock(s_->mutex);
    return !s_->stopped;
}

QString Snapshot::target() const {
    return s_ ? QFile::decodeName(s_->target) : QString();
}

void Snapshot::hold(bool held) {
    if (!s_) return;
    std::lock_guard lock(s_->mutex);
    s_->held = held;
    s_->changed.notify_all();
}

bool Snapshot::copyRest() {
    const std::shared_ptr<State> s = s_;
    if (!s) return false;
    constexpr qint64 kChunkPages = 64;
    std::vector<char> buffer;
    bool reserve = false;
    {
        std::lock_guard lock(s->mutex);
        reserve = !s->reserved && !s->stopped && !s->spoiled();
        s->reserved = true;
        if (reserve) ++s->inFlight;  // the target is not closed meanwhile
    }
    if (reserve) {
        // The room taken first, so that a full disk shows at once: outside
        // the lock and a few megabytes at a time, as the system holds the
        // target's own lock meanwhile and a save's copy of its pages waits
        // for it. It leaves what those copies wrote as it is.
        constexpr qint64 kStep = 8 << 20;
        int rc = 0;
        for (qint64 at = 0; at < s->size && rc == 0; at += kStep) {
            rc = ::posix_fallocate(s->outFd, at, std::min(kStep, s->size - at));
            std::lock_guard lock(s->mutex);
            if (s->stopped || s->hurry) break;
        }
        std::lock_guard lock(s->mutex);
        if (rc != 0 && rc != EOPNOTSUPP && rc != EINVAL) s->fail(rc);
        --s->inFlight;
        s->changed.notify_all();
    }
    Pacer pacer([&s](int ms) {
        std::unique_lock lock(s->mutex);
        s->changed.wait_for(lock, std::chrono::milliseconds(ms),
                            [&s] { return s->hurry || s->stopped || s->spoiled(); });
    });
    for (;;) {
        qint64 first = 0, last = 0;
        bool paced = false;
        {
            std::unique_lock lock(s->mutex);
            s->changed.wait(lock, [&s] { return !s->held || s->hurry || s->stopped; });
            if (s->stopped || s->spoiled()) return false;
            while (s->cursor < s->pages && s->page[size_t(s->cursor)] != State::Free) ++s->cursor;
            if (s->cursor >= s->pages) return true;
            first = s->cursor;
            last = first + 1;
            while (last < s->pages && s->page[size_t(last)] == State::Free &&
                   last - first < kChunkPages)
                ++last;
            for (qint64 p = first; p < last; ++p) s->page[size_t(p)] = State::Claimed;
            s->cursor = last;
            ++s->inFlight;  // neither the collection's descriptor nor the target goes meanwhile
            paced = s->paced && !s->hurry;
        }
        // Read outside the lock, so that a save never waits for the disk on
        // our behalf: a save that writes a claimed page first copies it
        // itself (Taken), and what was read of it here is dropped.
        const qint64 offset = first * s->pageSize;
        const qint64 bytes = std::min(last * s->pageSize, s->size) - offset;
        buffer.resize(size_t(bytes));
        int err = State::readAll(s->readFd, buffer.data(), bytes, offset);
        std::vector<std::pair<qint64, qint64>> runs;  // pages [a, b) to write
        {
            std::lock_guard lock(s->mutex);
            for (qint64 p = first; p < last && !err; ++p) {
                if (s->page[size_t(p)] == State::Taken) {
                    s->page[size_t(p)] = State::Copied;
                    continue;
                }
                s->page[size_t(p)] = State::Copied;
                --s->left;
                if (!runs.empty() && runs.back().second == p)
                    runs.back().second = p + 1;
                else
                    runs.emplace_back(p, p + 1);
            }
        }
        for (const auto& [a, b] : runs) {
            if (err) break;
            const qint64 at = a * s->pageSize;
            const qint64 n = std::min(b * s->pageSize, s->size) - at;
            err = State::writeAll(s->outFd, buffer.data() + (at - offset), n, at);
        }
        // Still in flight while written out: the target stays open.
        if (!err && paced) pacer.wrote(s->outFd, bytes);
        {
            std::lock_guard lock(s->mutex);
            if (err) s->fail(err);
            --s->inFlight;
            s->changed.notify_all();
        }
        if (err) return false;
    }
}

bool Snapshot::finish() {
    clearError();
    if (!s_) return false;
    State& s = *s_;
    {
        std::lock_guard lock(s.mutex);
        s.hurry = true;
        s.changed.notify_all();
    }
    copyRest();
    int failure = 0;
    bool foreign = false;
    {
        std::unique_lock lock(s.mutex);
        s.changed.wait(lock, [&s] { return s.inFlight == 0; });
        if (!s.stopped && !s.spoiled()) {
            quint32 onDisk = 0;
            if (!s.readCounter(&onDisk))
                s.fail(errno ? errno : EIO);
            else if (onDisk != s.counter || s.foreignWriter())
                s.foreign = true;
        }
        if (!s.spoiled() && s.left > 0) s.fail(EBADF);  // given up before the end
        s.stopped = true;
        failure = s.failure;
        foreign = s.foreign;
    }
    if (s.attached && file_ && file_->d_->db) setWriteHook(file_->d_->db, nullptr);
    s.attached = false;
    if (s.outFd >= 0) ::close(s.outFd);
    s.outFd = -1;
    if (!foreign && !failure) return true;
    if (foreign)
        setFileSystemError(QString::number(SQLITE_BUSY),
                           QStringLiteral("another program wrote to the collection meanwhile"));
    else
        setErrnoError(failure);
    ::unlink(s.target.constData());
    s.target.clear();
    return false;
}

QString Snapshot::release() {
    if (!s_ || released_) return {};
    {
        std::lock_guard lock(s_->mutex);
        if (!s_->stopped || s_->spoiled() || s_->outFd >= 0) return {};
    }
    released_ = true;
    return QFile::decodeName(s_->target);
}

void Snapshot::abort() {
    if (!s_) return;
    stop();
    if (s_->attached && file_ && file_->d_->db) setWriteHook(file_->d_->db, nullptr);
    s_->attached = false;
}

namespace {

// A read-only connection of our own on a closed file. Through `vfs`, a file
// it attaches (VACUUM INTO's target) is written through that VFS too.
sqlite3* openReading(const QString& path, const char* vfs = nullptr) {
    sqlite3* db = nullptr;
    const QByteArray native = QFile::encodeName(path);
    const int rc =
        sqlite3_open_v2(native.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, vfs);
    if (rc != SQLITE_OK) {
        setSqliteError(db, rc);
        if (db) sqlite3_close(db);
        return nullptr;
    }
    configureConnection(db);
    return db;
}

}  // namespace

bool compactCopy(const QString& from, const QString& to, bool paced) {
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
    sqlite3* in = openReading(from, paced ? pacedVfs() : nullptr);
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
