#pragma once
// Two SQLite VFSs of our own over the system's: the one collections are
// opened through for writing, whose main file lets a copy of the opened
// state see each write and truncation before it happens, and one whose
// main files are written out at a measured pace, for large copies that
// must not make the saves of an open collection wait for their syncs.
// Not for use outside runtime/keyedfile.
#include <sqlite3.h>
#include <sys/types.h>

#include <QElapsedTimer>
#include <functional>
#include <memory>

namespace tv::kf {

// Name of the VFS collections are opened through for writing (registered
// on first use).
const char* collectionVfs();
// Name of the VFS whose main database files, when written, are written out
// at a measured pace (see Pacer).
const char* pacedVfs();

// Told of the writes to a collection's main file, on the thread that uses
// the connection, before they reach the file.
class WriteHook {
  public:
    virtual ~WriteHook() = default;
    virtual void beforeWrite(const void* data, int amount, sqlite3_int64 offset) = 0;
    virtual void beforeTruncate(sqlite3_int64 size) = 0;
    // The file is being closed: nothing more may be read through it.
    virtual void closing() = 0;
};
// Puts `hook` (empty: none) in the write path of the main file of `db`.
// False when that file was not opened through collectionVfs().
bool setWriteHook(sqlite3* db, std::shared_ptr<WriteHook> hook);

// Holds a large write to a disk at a rate: after every megabyte written,
// what was written is written out to the disk (waited for), and the writer
// sleeps for as long as it is ahead of the rate. No save on the same disk
// then waits behind more than about a megabyte of somebody else's writes.
class Pacer {
  public:
    static constexpr qint64 Chunk = 1 << 20;
    static constexpr double BytesPerSecond = 40e6;

    // `sleep` waits for that many milliseconds (a stop may cut it short);
    // empty: a plain sleep.
    explicit Pacer(std::function<void(int ms)> sleep = {});
    // `bytes` were just written to the file of `fd`.
    void wrote(int fd, qint64 bytes);

  private:
    std::function<void(int)> sleep_;
    qint64 unsynced_ = 0, total_ = 0;
    QElapsedTimer clock_;
};

}  // namespace tv::kf
