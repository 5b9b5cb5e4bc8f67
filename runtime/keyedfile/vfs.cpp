// The collection VFS and the paced VFS: each wraps the system's default
// VFS, and its files wrap the system's files. Only writes and truncations
// of main database files are looked at; everything else is passed on as
// it is, so a file is on disk exactly as SQLite alone would leave it.
#include "runtime/keyedfile/vfs.h"

#include <fcntl.h>
#include <unistd.h>

#include <QThread>
#include <cstring>
#include <mutex>
#include <new>

namespace tv::kf {
namespace {

// SQLite knows this struct only as a sqlite3_file*, so base has to stay the first member for the
// cast in shim() to hold. The memory belongs to SQLite and is one block: this struct, then the
// system's own file object. Nothing destroys the struct itself, which is why pacer and hook are
// raw pointers that shimClose() deletes by hand.
struct ShimFile {
    sqlite3_file base;
    sqlite3_file* real;  // the system's file, right behind this
    bool mainDb;
    int syncFd;                        // paced files: a descriptor for their syncs
    Pacer* pacer;                      // paced files
    std::shared_ptr<WriteHook>* hook;  // collection files, while one is set
};

// Filled once by registerShims(). Open files point into the two method tables, and their addresses
// also tell the kinds of file apart, so the tables must neither move nor be copied per file.
sqlite3_vfs* systemVfs = nullptr;
sqlite3_vfs collectionShim, pacedShim;
sqlite3_io_methods collectionMethods, pacedMethods;

ShimFile* shim(sqlite3_file* f) {
    return reinterpret_cast<ShimFile*>(f);
}
sqlite3_file* real(sqlite3_file* f) {
    return shim(f)->real;
}

// The hook hears of the close first, while the system's file can still be read. The pointers are
// cleared after deletion, so nothing stale is left in SQLite's memory.
int shimClose(sqlite3_file* f) {
    ShimFile* s = shim(f);
    if (s->hook) {
        (*s->hook)->closing();
        delete s->hook;
        s->hook = nullptr;
    }
    const int rc = s->real->pMethods ? s->real->pMethods->xClose(s->real) : SQLITE_OK;
    // POSIX drops all of a process's record locks on a file when any descriptor of it is closed,
    // so this one goes after the system's file is closed.
    if (s->syncFd >= 0) ::close(s->syncFd);  // a backup's target, never a collection
    s->syncFd = -1;
    delete s->pacer;
    s->pacer = nullptr;
    return rc;
}
int shimRead(sqlite3_file* f, void* p, int n, sqlite3_int64 o) {
    return real(f)->pMethods->xRead(real(f), p, n, o);
}
// The hook runs before xWrite, while the file still holds the bytes about to be replaced. It
// returns nothing, so it cannot stop the write or change its result.
int collectionWrite(sqlite3_file* f, const void* p, int n, sqlite3_int64 o) {
    ShimFile* s = shim(f);
    if (s->hook) (*s->hook)->beforeWrite(p, n, o);
    return s->real->pMethods->xWrite(s->real, p, n, o);
}
int collectionTruncate(sqlite3_file* f, sqlite3_int64 size) {
    ShimFile* s = shim(f);
    if (s->hook) (*s->hook)->beforeTruncate(size);
    return s->real->pMethods->xTruncate(s->real, size);
}
// The pacer counts bytes only once the system has taken them, so a failed write neither causes a
// sleep nor shifts the rate. Journals and other side files have no pacer and pass straight
// through.
int pacedWrite(sqlite3_file* f, const void* p, int n, sqlite3_int64 o) {
    ShimFile* s = shim(f);
    const int rc = s->real->pMethods->xWrite(s->real, p, n, o);
    if (rc == SQLITE_OK && s->pacer) s->pacer->wrote(s->syncFd, n);
    return rc;
}
int shimTruncate(sqlite3_file* f, sqlite3_int64 size) {
    return real(f)->pMethods->xTruncate(real(f), size);
}
int shimSync(sqlite3_file* f, int flags) {
    return real(f)->pMethods->xSync(real(f), flags);
}
int shimFileSize(sqlite3_file* f, sqlite3_int64* size) {
    return real(f)->pMethods->xFileSize(real(f), size);
}
int shimLock(sqlite3_file* f, int level) {
    return real(f)->pMethods->xLock(real(f), level);
}
int shimUnlock(sqlite3_file* f, int level) {
    return real(f)->pMethods->xUnlock(real(f), level);
}
int shimCheckReserved(sqlite3_file* f, int* out) {
    return real(f)->pMethods->xCheckReservedLock(real(f), out);
}
int shimFileControl(sqlite3_file* f, int op, void* arg) {
    return real(f)->pMethods->xFileControl(real(f), op, arg);
}
int shimSectorSize(sqlite3_file* f) {
    return real(f)->pMethods->xSectorSize(real(f));
}
int shimDeviceCharacteristics(sqlite3_file* f) {
    return real(f)->pMethods->xDeviceCharacteristics(real(f));
}
// The tables claim version 3, so SQLite may call the shared memory methods even when the system's
// file has an older table without them. That is checked here, and an error is returned instead of
// calling through a missing pointer.
int shimShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** p) {
    const auto* m = real(f)->pMethods;
    return m->iVersion >= 2 && m->xShmMap ? m->xShmMap(real(f), region, size, extend, p)
                                          : SQLITE_IOERR_SHMMAP;
}
int shimShmLock(sqlite3_file* f, int offset, int n, int flags) {
    const auto* m = real(f)->pMethods;
    return m->iVersion >= 2 && m->xShmLock ? m->xShmLock(real(f), offset, n, flags)
                                           : SQLITE_IOERR_SHMLOCK;
}
void shimShmBarrier(sqlite3_file* f) {
    const auto* m = real(f)->pMethods;
    if (m->iVersion >= 2 && m->xShmBarrier) m->xShmBarrier(real(f));
}
int shimShmUnmap(sqlite3_file* f, int deleteFlag) {
    const auto* m = real(f)->pMethods;
    return m->iVersion >= 2 && m->xShmUnmap ? m->xShmUnmap(real(f), deleteFlag) : SQLITE_OK;
}
// Memory-mapped reads are left out: SQLite then reads with xRead.
int shimFetch(sqlite3_file*, sqlite3_int64, int, void** p) {
    *p = nullptr;
    return SQLITE_OK;
}
int shimUnfetch(sqlite3_file*, sqlite3_int64, void*) {
    return SQLITE_OK;
}

sqlite3_io_methods methods(bool paced) {
    sqlite3_io_methods m{};
    m.iVersion = 3;
    m.xClose = shimClose;
    m.xRead = shimRead;
    m.xWrite = paced ? pacedWrite : collectionWrite;
    m.xTruncate = paced ? shimTruncate : collectionTruncate;
    m.xSync = shimSync;
    m.xFileSize = shimFileSize;
    m.xLock = shimLock;
    m.xUnlock = shimUnlock;
    m.xCheckReservedLock = shimCheckReserved;
    m.xFileControl = shimFileControl;
    m.xSectorSize = shimSectorSize;
    m.xDeviceCharacteristics = shimDeviceCharacteristics;
    m.xShmMap = shimShmMap;
    m.xShmLock = shimShmLock;
    m.xShmBarrier = shimShmBarrier;
    m.xShmUnmap = shimShmUnmap;
    m.xFetch = shimFetch;
    m.xUnfetch = shimUnfetch;
    return m;
}

// Builds the shim in the memory SQLite supplies and opens the system's file directly behind it.
// base.pMethods is set last on success and left null on failure, because SQLite calls xClose on
// whatever has methods.
int shimOpen(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
    const bool paced = vfs == &pacedShim;
    ShimFile* s = new (f) ShimFile{};
    s->real = reinterpret_cast<sqlite3_file*>(s + 1);
    s->syncFd = -1;
    s->mainDb = (flags & SQLITE_OPEN_MAIN_DB) != 0;
    // With the block zeroed, a non-null pMethods after xOpen shows that the system really set up
    // its file.
    std::memset(s->real, 0, size_t(systemVfs->szOsFile));
    const int rc = systemVfs->xOpen(systemVfs, name, s->real, flags, outFlags);
    if (rc != SQLITE_OK) {
        // A VFS may set its methods and still fail to open. SQLite would then close the file, but
        // it sees only the shim, so the inner close is done here.
        if (s->real->pMethods) s->real->pMethods->xClose(s->real);
        s->base.pMethods = nullptr;
        return rc;
    }
    if (paced && s->mainDb && name && (flags & SQLITE_OPEN_READWRITE)) {
        // What a copy writes to its own new file is written out as it goes.
        s->syncFd = ::open(name, O_RDONLY | O_CLOEXEC);
        // If the extra descriptor could not be opened, there is no pacer and the copy simply runs
        // at full speed.
        if (s->syncFd >= 0) s->pacer = new Pacer;
    }
    s->base.pMethods = paced ? &pacedMethods : &collectionMethods;
    return SQLITE_OK;
}

void registerShims() {
    static std::once_flag once;
    std::call_once(once, [] {
        systemVfs = sqlite3_vfs_find(nullptr);
        collectionMethods = methods(false);
        pacedMethods = methods(true);
        for (sqlite3_vfs* v : {&collectionShim, &pacedShim}) {
            *v = *systemVfs;  // the system's own functions for everything but opening
            // The copied link belongs to SQLite's list of registered VFSs; registration sets a new
            // one.
            v->pNext = nullptr;
            // SQLite allocates this many bytes per file, so the size has to cover both the shim
            // and the system's file behind it.
            v->szOsFile = int(sizeof(ShimFile)) + systemVfs->szOsFile;
            v->xOpen = shimOpen;
        }
        collectionShim.zName = "trovella-collection";
        pacedShim.zName = "trovella-paced";
        // The 0 keeps the system's VFS as the default, so a connection gets a shim only by naming
        // it.
        sqlite3_vfs_register(&collectionShim, 0);
        sqlite3_vfs_register(&pacedShim, 0);
    });
}

}  // namespace

const char* collectionVfs() {
    registerShims();
    return collectionShim.zName;
}

const char* pacedVfs() {
    registerShims();
    return pacedShim.zName;
}

// Comparing the method table proves that the file is a ShimFile before it is cast; files of the
// paced VFS are refused too. An earlier hook is released without a call to closing().
bool setWriteHook(sqlite3* db, std::shared_ptr<WriteHook> hook) {
    sqlite3_file* f = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &f) != SQLITE_OK || !f ||
        f->pMethods != &collectionMethods)
        return false;
    ShimFile* s = shim(f);
    delete s->hook;
    s->hook = hook ? new std::shared_ptr<WriteHook>(std::move(hook)) : nullptr;
    return true;
}

Pacer::Pacer(std::function<void(int)> sleep) : sleep_(std::move(sleep)) {
    clock_.start();
}

// Small writes only add up: with 4096-byte pages, the 256th write reaches Chunk and triggers the
// write-out and the rate check.
void Pacer::wrote(int fd, qint64 bytes) {
    unsynced_ += bytes;
    total_ += bytes;
    if (unsynced_ < Chunk) return;
    unsynced_ = 0;
    // Offset 0 with length 0 means the whole file. This call does not write file metadata, so
    // durability still rests on xSync.
    if (fd >= 0)
        ::sync_file_range(
            fd, 0, 0,
            SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
    // Measured over the whole life of the pacer, so time spent on a slow disk counts towards the
    // rate. After 8 MiB the writer is due at about 209 ms; if 100 ms have passed, it sleeps about
    // 109 ms.
    const double ahead = double(total_) * 1000 / BytesPerSecond - double(clock_.elapsed());
    if (ahead < 1) return;
    if (sleep_)
        sleep_(int(ahead));
    else
        QThread::msleep(ulong(ahead));
}

}  // namespace tv::kf
