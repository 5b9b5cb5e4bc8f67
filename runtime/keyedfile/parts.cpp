// The raw scan of an open file in ranges of positions read at once, each
// range on a thread of its own through a read-only connection of its own.
//
// The file's own connection holds its read transaction's shared lock while
// the ranges are read, so no connection of any process can write to the file
// meanwhile and every range sees the same state. The extra connections go
// through SQLite's own file layer, which shares one set of locks per file
// among the connections of a process and keeps a descriptor open while any
// of them holds a lock: closing them never drops the file connection's locks.
#include <sqlite3.h>
#include <sys/stat.h>

#include <QFile>
#include <atomic>
#include <limits>
#include <optional>
#include <thread>

#include "runtime/base/pendingerror.h"
#include "runtime/keyedfile/internal.h"
#include "runtime/keyedfile/keyedfile.h"

namespace tv::kf {

struct PartScan {
    static bool run(sqlite3* db, const Layout& layout, const QList<int>& fields,
                    const QByteArray& sql, qint64 from, qint64 to, int part,
                    const std::function<bool(int, const RawRow&)>& visit) {
        sqlite3_stmt* st = nullptr;
        int rc = sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &st, nullptr);
        if (rc == SQLITE_OK) {
            sqlite3_bind_int64(st, 1, from);
            sqlite3_bind_int64(st, 2, to);
            const RawRow row(st, layout, fields);
            while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
                if (!visit(part, row)) {
                    rc = SQLITE_DONE;
                    break;
                }
            }
        }
        if (rc != SQLITE_DONE) setSqliteError(db, rc);
        sqlite3_finalize(st);
        return rc == SQLITE_DONE;
    }
};

namespace {

bool samePlainFile(const QByteArray& native, const InodeKey& inode) {
    struct stat st {};
    return ::stat(native.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == inode.dev &&
           st.st_ino == inode.ino;
}

// The lowest and highest position of the file, read through its own
// connection (which takes the transaction's shared lock if it has none yet).
bool positionRange(sqlite3* db, qint64* lowest, qint64* highest, bool* empty) {
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, "SELECT min(tv_position), max(tv_position) FROM records", -1,
                                &st, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
        *empty = sqlite3_column_type(st, 0) == SQLITE_NULL;
        *lowest = sqlite3_column_int64(st, 0);
        *highest = sqlite3_column_int64(st, 1);
        rc = SQLITE_OK;
    }
    if (rc != SQLITE_OK) setSqliteError(db, rc);
    sqlite3_finalize(st);
    return rc == SQLITE_OK;
}

}  // namespace

bool KeyedFile::scanParts(const QList<int>& fields, int parts,
                          const std::function<bool(int, const RawRow&)>& visit,
                          const std::function<void(int)>& finished) {
    clearError();
    if (!requireOpen(*this)) return false;
    Impl& d = *d_;
    if (!inTransaction()) {
        setError(BadRecErr, QStringLiteral("A scan in parts needs a transaction"));
        return false;
    }
    QString cols;
    if (!scanColumns(layout_, fields, &cols)) return false;
    qint64 lowest = 0, highest = 0;
    bool empty = false;
    if (!positionRange(d.db, &lowest, &highest, &empty)) return false;
    if (empty) return true;
    parts = int(std::clamp<qint64>(parts, 1, highest - lowest + 1));
    const QByteArray native = QFile::encodeName(path_);
    const QByteArray sql = (QStringLiteral("SELECT ") + cols +
                            QStringLiteral(" FROM records WHERE tv_position BETWEEN ?1 AND ?2 "
                                           "ORDER BY tv_position"))
                               .toUtf8();
    // Ranges of equal width: positions are handed out in order, so the
    // records spread evenly enough over them.
    const auto width = quint64(highest - lowest) / quint64(parts) + 1;

    std::vector<std::optional<SavedError>> failures(static_cast<size_t>(parts));
    std::atomic<bool> failed = false;
    auto readPart = [&](int part) {
        const qint64 from = lowest + qint64(width * quint64(part));
        const qint64 to = part == parts - 1 ? highest : from + qint64(width) - 1;
        sqlite3* db = nullptr;
        bool ok = samePlainFile(native, d.inode);
        if (!ok) setError(NoFileErr, QStringLiteral("The file was moved or replaced"));
        if (ok) {
            const int rc = sqlite3_open_v2(native.constData(), &db,
                                           SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
            if (rc != SQLITE_OK) {
                setSqliteError(db, rc);
                ok = false;
            }
        }
        if (ok) {
            configureConnection(db);
            // One range is read once, front to back: a small cache does.
            sqlite3_exec(db, "PRAGMA cache_size=-256", nullptr, nullptr, nullptr);
            // Opened, the connection holds the file the path names now.
            ok = samePlainFile(native, d.inode);
            if (!ok) setError(NoFileErr, QStringLiteral("The file was moved or replaced"));
        }
        if (ok) ok = PartScan::run(db, layout_, fields, sql, from, to, part, visit);
        if (db) sqlite3_close(db);
        if (ok && finished) finished(part);
        if (!ok) {
            failures[size_t(part)].emplace();
            failed = true;
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(size_t(parts));
    try {
        for (int part = 1; part < parts; ++part) threads.emplace_back(readPart, part);
    } catch (const std::system_error&) {
        // No thread to be had: the parts not started are read here.
        for (int part = int(threads.size()) + 1; part < parts; ++part) readPart(part);
    }
    readPart(0);
    for (std::thread& t : threads) t.join();
    if (!failed) return true;
    for (const auto& f : failures)
        if (f) {
            f->restore();
            break;
        }
    return false;
}

}  // namespace tv::kf
