#include "app/core/autobackup.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "data/backups.h"
#include "runtime/base/pendingerror.h"
#include "runtime/base/statusline.h"

namespace tv {
namespace {

QString reasonText() {
    if (errorCode() == FileSystemErr && !fileErrorText().isEmpty()) return fileErrorText();
    return errorText();
}

const QString kCopyPrefix = QStringLiteral(".trovella-copy-");

// The process a copy's name says made it ("-1234-"), 0 when none.
qint64 makerOf(const QString& name) {
    if (!name.startsWith(kCopyPrefix)) return 0;
    const QString rest = name.mid(kCopyPrefix.size());
    const qsizetype dash = rest.indexOf(QLatin1Char('-'));
    bool ok = false;
    const qint64 pid = dash > 0 ? rest.left(dash).toLongLong(&ok) : 0;
    return ok ? pid : 0;
}

// What a killed run left in `folder`: the copies of a process that is gone,
// and (`anyStale`) other hidden temporaries untouched for a while (a backup
// still being written changes its own).
void removeLeftovers(const QString& folder, bool anyStale) {
    if (folder.isEmpty()) return;
    const QFileInfoList left = QDir(folder).entryInfoList(
        {QStringLiteral(".*")}, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo& f : left) {
        const qint64 pid = makerOf(f.fileName());
        const bool gone =
            pid > 0 && pid != qint64(::getpid()) && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
        const bool stale =
            anyStale && pid == 0 && f.lastModified().secsTo(QDateTime::currentDateTime()) > 600;
        if (gone || stale) QFile::remove(f.absoluteFilePath());
    }
}

}  // namespace

// Copies the collection and writes the backups from finished copies, one
// job after the other, away from the main thread.
struct AutoBackup::Worker {
    struct Job {
        std::shared_ptr<kf::Snapshot> copy;  // a copy to carry on with, or
        QString scratch, folder;             // a finished one to keep
        QDateTime when;
        int opening = 0;
    };
    struct Result {
        std::shared_ptr<kf::Snapshot> copy;  // a copy done with (finished or not)
        QString path, error;
        int opening = 0;
    };

    std::mutex mutex;
    std::condition_variable wake, idle;
    std::deque<Job> jobs;
    std::vector<Result> results;
    bool busy = false, stop = false, storingNow = false;
    std::function<void()> notify;  // tells the main thread a result is there
    std::thread thread;

    Worker()
        : thread([this] {
              lowerPriority();
              run();
          }) {}

    // The copies and backups yield to the window: the lowest CPU and disk
    // priority this thread can have without waiting forever behind others.
    static void lowerPriority() {
        const pid_t self = pid_t(::syscall(SYS_gettid));
        ::setpriority(PRIO_PROCESS, id_t(self), 10);
        constexpr int kWhoProcess = 1, kClassBestEffort = 2, kClassShift = 13, kLowest = 7;
        ::syscall(SYS_ioprio_set, kWhoProcess, self, (kClassBestEffort << kClassShift) | kLowest);
    }
    ~Worker() {
        {
            std::lock_guard lock(mutex);
            stop = true;
        }
        wake.notify_all();
        thread.join();
        for (const Job& j : jobs)
            if (!j.copy) QFile::remove(j.scratch);
    }

    void add(Job job) {
        {
            std::lock_guard lock(mutex);
            jobs.push_back(std::move(job));
        }
        wake.notify_all();
    }

    // Every job but the copies: a copy is ended by the main thread.
    void waitIdle() {
        std::unique_lock lock(mutex);
        idle.wait(lock, [this] {
            return !busy && std::all_of(jobs.begin(), jobs.end(),
                                        [](const Job& j) { return j.copy != nullptr; });
        });
    }

    // Backups still to be written from finished copies.
    bool storing() {
        std::lock_guard lock(mutex);
        return storingNow || std::any_of(jobs.begin(), jobs.end(),
                                         [](const Job& j) { return j.copy == nullptr; });
    }

    std::vector<Result> take() {
        std::lock_guard lock(mutex);
        return std::exchange(results, {});
    }

    static Result keep(const Job& job) {
        Result r;
        r.opening = job.opening;
        QStringList findings;
        if (!kf::quickCheckFile(job.scratch, &findings)) {
            r.error = QStringLiteral("the copy of the collection is damaged (%1)")
                          .arg(findings.value(0, reasonText()));
            QFile::remove(job.scratch);
            return r;
        }
        r.path = storeBackup(job.scratch, job.folder, job.when, {}, true);
        if (r.path.isEmpty()) r.error = reasonText();
        return r;
    }

    void run() {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return stop || !jobs.empty(); });
            if (stop) return;
            Job job = std::move(jobs.front());
            jobs.pop_front();
            busy = true;
            storingNow = !job.copy;
            lock.unlock();
            Result r;
            if (job.copy) {
                job.copy->copyRest();  // the main thread ends it and learns how it went
                r.copy = std::move(job.copy);
            } else {
                r = keep(job);
            }
            lock.lock();
            results.push_back(std::move(r));
            busy = storingNow = false;
            if (notify) notify();
            idle.notify_all();
        }
    }
};

AutoBackup::AutoBackup(kf::KeyedFile& file, QObject* parent)
    : QObject(parent), file_(file), worker_(std::make_unique<Worker>()) {
    // Called by the worker under its lock, which the destructor takes
    // before it removes this.
    worker_->notify = [this] {
        QMetaObject::invokeMethod(this, &AutoBackup::deliver, Qt::QueuedConnection);
    };
    pollTimer_.setInterval(60 * 1000);
    connect(&pollTimer_, &QTimer::timeout, this, &AutoBackup::poll);
    file_.setWatcher([this](kf::KeyedFile::Event e) { onEvent(e); });
}

AutoBackup::~AutoBackup() {
    file_.setWatcher({});
    ending_ = true;
    // A copy taken for a first change that never came is not needed.
    if (copy_ && copyIsPreChange_ && phase_ == BeforeFirstChange) {
        copy_->abort();
        copy_.reset();
    }
    finishAll();
    dropCopies();
    {
        std::lock_guard lock(worker_->mutex);
        worker_->notify = nullptr;
    }
    worker_.reset();
}

bool AutoBackup::copying() const {
    return copy_ && copy_->running();
}

void AutoBackup::holdCopies(bool held) {
    held_ = held;
    if (copy_) copy_->hold(held);
}

void AutoBackup::dropCopies() {
    if (copy_) copy_->abort();
    copy_.reset();
    if (!preChangeCopy_.isEmpty()) QFile::remove(preChangeCopy_);
    preChangeCopy_.clear();
}

void AutoBackup::collectionOpened() {
    dropCopies();
    phase_ = Off;
    pollTimer_.stop();
    ++opening_;
    failureReported_ = false;
    saves_ = 0;
    changed_ = false;
    const BackupSettings settings = backupSettings();
    if (!settings.enabled || !file_.isOpen() || (file_.openMode() & 0x0f) == kf::ReadOnly) return;
    collection_ = file_.name();
    folder_ = backupFolderFor(collection_, settings.folder);
    removeLeftovers(folder_, true);
    removeLeftovers(scratchFolder(0), false);  // shared by every collection
    lastBackupAt_ = clock();
    phase_ = BeforeFirstChange;
    pollTimer_.start();
    startCopy(true);
}

void AutoBackup::settingsChanged() {
    const BackupSettings settings = backupSettings();
    if (!settings.enabled) {
        dropCopies();
        pollTimer_.stop();
        phase_ = Off;
        return;
    }
    if (phase_ == Off) {
        collectionOpened();
        return;
    }
    const QString folder = backupFolderFor(collection_, settings.folder);
    if (folder == folder_) return;
    folder_ = folder;
    // A failure in the new folder is said again.
    failureReported_ = false;
}

void AutoBackup::startCopy(bool preChange) {
    copyIsPreChange_ = preChange;
    copyAt_ = clock();
    const SavedError saved;
    if (!QFileInfo(folder_).isDir()) {
        if (!QDir().mkpath(folder_)) {
            setSystemError(errno ? errno : EACCES);
            fail(reasonText());
            saved.restore();
            return;
        }
        QFile::setPermissions(folder_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // In memory where there is room (see scratchFolder()). Either way the
    // copy goes at a measured pace: what it reads of the collection may come
    // from the disk the saves write to.
    QString scratch = scratchFolder(QFileInfo(collection_).size());
    if (scratch.isEmpty()) scratch = folder_;
    auto copy = std::make_shared<kf::Snapshot>();
    const QString pattern =
        scratch + QLatin1Char('/') + kCopyPrefix + QString::number(::getpid()) + "-XXXXXX";
    if (!copy->start(file_, pattern, true)) {
        fail(reasonText());
        saved.restore();
        return;
    }
    saved.restore();
    copy->hold(held_);
    copy_ = copy;
    worker_->add({copy, {}, {}, {}, opening_});
}

void AutoBackup::copyFinished() {
    const std::shared_ptr<kf::Snapshot> copy = std::exchange(copy_, nullptr);
    const SavedError saved;
    if (!copy->finish()) {
        fail(reasonText());
        saved.restore();
        return;
    }
    saved.restore();
    const QString scratch = copy->release();
    if (!copyIsPreChange_)
        enqueue(scratch, copyAt_);
    else if (phase_ == BeforeFirstChange)
        preChangeCopy_ = scratch;
    else
        enqueue(scratch, firstChangeAt_);
}

void AutoBackup::enqueue(const QString& scratch, const QDateTime& when) {
    if (scratch.isEmpty()) return;
    worker_->add({nullptr, scratch, folder_, when, opening_});
}

void AutoBackup::onEvent(kf::KeyedFile::Event e) {
    switch (e) {
        case kf::KeyedFile::Event::BeforeChange:
            if (phase_ != BeforeFirstChange) return;
            // A copy under way goes on: what the change overwrites is
            // copied first, as it was.
            phase_ = Watching;
            firstChangeAt_ = clock();
            lastBackupAt_ = firstChangeAt_;
            if (!preChangeCopy_.isEmpty())
                enqueue(std::exchange(preChangeCopy_, QString()), firstChangeAt_);
            return;
        case kf::KeyedFile::Event::Committed:
            if (phase_ != Watching) return;
            ++saves_;
            changed_ = true;
            checkDue();
            return;
        case kf::KeyedFile::Event::Closing:
            if (phase_ == Off) return;
            if (copy_ && !(copyIsPreChange_ && phase_ == BeforeFirstChange))
                copyFinished();  // the rest of it now, while the file is there
            dropCopies();
            pollTimer_.stop();
            phase_ = Off;
            return;
    }
}

void AutoBackup::checkDue() {
    if (phase_ != Watching || copy_ || !changed_ || ending_) return;
    if (saves_ < SavesPerBackup && lastBackupAt_.secsTo(clock()) < ChangeSeconds) return;
    // Inside a transaction of the file's own: at its end. While the last
    // backup is still being written, once it is (no copies pile up).
    if (!kf::Snapshot::mayStart(file_) || worker_->storing()) return;
    saves_ = 0;
    changed_ = false;
    lastBackupAt_ = clock();
    startCopy(false);
}

void AutoBackup::poll() {
    checkDue();
}

void AutoBackup::finishAll() {
    if (copy_) copyFinished();
    worker_->waitIdle();
    deliver();
}

void AutoBackup::fail(const QString& reason) {
    if (failureReported_) return;
    failureReported_ = true;
    const QString text =
        QStringLiteral(
            "No backup of %1 could be written to %2: %3. Editing goes on; the next "
            "backup will try again.")
            .arg(QFileInfo(collection_).fileName(), folder_, reason);
    showStatus(text);
    emit backupFailed(text);
}

void AutoBackup::deliver() {
    for (const Worker::Result& r : worker_->take()) {
        if (r.copy) {
            // The worker has copied all it could of it: ended here.
            if (r.copy == copy_) copyFinished();
            continue;
        }
        if (!r.error.isEmpty()) {
            if (r.opening == opening_) fail(r.error);
            continue;
        }
        lastBackup_ = r.path;
        emit backupWritten(r.path);
    }
    checkDue();  // one that waited for the last backup to be written
}

}  // namespace tv
