#include "app/core/autobackup.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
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

}  // namespace

// Writes the backups from finished copies, one after the other, away from
// the main thread.
struct AutoBackup::Worker {
    struct Job {
        QString scratch, folder, workFolder;
        QDateTime when;
        int opening = 0;
    };
    struct Result {
        QString path, error;
        int opening = 0;
    };

    std::mutex mutex;
    std::condition_variable wake, idle;
    std::deque<Job> jobs;
    std::vector<Result> results;
    bool busy = false, stop = false;
    std::function<void()> notify;  // tells the main thread a result is there
    std::thread thread;

    Worker() : thread([this] { run(); }) {}
    ~Worker() {
        {
            std::lock_guard lock(mutex);
            stop = true;
        }
        wake.notify_all();
        thread.join();
        for (const Job& j : jobs) QFile::remove(j.scratch);
    }

    void add(Job job) {
        {
            std::lock_guard lock(mutex);
            jobs.push_back(std::move(job));
        }
        wake.notify_all();
    }

    void waitIdle() {
        std::unique_lock lock(mutex);
        idle.wait(lock, [this] { return jobs.empty() && !busy; });
    }

    std::vector<Result> take() {
        std::lock_guard lock(mutex);
        return std::exchange(results, {});
    }

    void run() {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return stop || !jobs.empty(); });
            if (stop) return;
            Job job = std::move(jobs.front());
            jobs.pop_front();
            busy = true;
            lock.unlock();
            Result r;
            r.opening = job.opening;
            r.path = storeBackup(job.scratch, job.folder, job.when, {}, job.workFolder);
            if (r.path.isEmpty()) r.error = reasonText();
            lock.lock();
            results.push_back(std::move(r));
            busy = false;
            if (notify) notify();
            if (jobs.empty()) idle.notify_all();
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
    stepTimer_.setInterval(0);
    connect(&stepTimer_, &QTimer::timeout, this, &AutoBackup::stepTurn);
    pollTimer_.setInterval(60 * 1000);
    connect(&pollTimer_, &QTimer::timeout, this, &AutoBackup::poll);
    file_.setWatcher([this](kf::KeyedFile::Event e) { onEvent(e); });
}

AutoBackup::~AutoBackup() {
    file_.setWatcher({});
    // A copy taken for a first change that never came is not needed.
    if (copy_.running() && copyIsPreChange_) copy_.abort();
    finishAll();
    dropCopies();
    {
        std::lock_guard lock(worker_->mutex);
        worker_->notify = nullptr;
    }
    worker_.reset();
}

bool AutoBackup::copying() const {
    return copy_.running();
}

void AutoBackup::dropCopies() {
    stepTimer_.stop();
    copy_.abort();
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
    // What a killed run left in the folder: its hidden temporaries, untouched
    // for a while (a backup still being written here changes its own).
    const QFileInfoList left = QDir(folder_).entryInfoList(
        {QStringLiteral(".*")}, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo& f : left)
        if (f.lastModified().secsTo(QDateTime::currentDateTime()) > 600)
            QFile::remove(f.absoluteFilePath());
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
    // In memory where there is room: see scratchFolder().
    QString scratch = scratchFolder(QFileInfo(collection_).size());
    workFolder_ = scratch;
    if (scratch.isEmpty()) scratch = folder_;
    if (!copy_.start(file_, scratch + QStringLiteral("/.trovella-copy-XXXXXX"))) {
        fail(reasonText());
        saved.restore();
        return;
    }
    saved.restore();
    stepTimer_.start();
}

void AutoBackup::stepTurn() {
    if (!copy_.running()) {
        stepTimer_.stop();
        return;
    }
    const SavedError saved;
    QElapsedTimer turn;
    turn.start();
    do {
        if (!copy_.step(pagesPerStep)) {
            stepTimer_.stop();
            fail(reasonText());
            saved.restore();
            return;
        }
    } while (copy_.running() && turn.elapsed() < turnMilliseconds);
    saved.restore();
    if (copy_.finished()) copyFinished();
}

void AutoBackup::copyFinished() {
    stepTimer_.stop();
    const QString scratch = copy_.release();
    if (copyIsPreChange_ && phase_ == BeforeFirstChange)
        preChangeCopy_ = scratch;
    else
        enqueue(scratch, clock());
}

void AutoBackup::enqueue(const QString& scratch, const QDateTime& when) {
    if (scratch.isEmpty()) return;
    worker_->add({scratch, folder_, workFolder_, when, opening_});
}

void AutoBackup::onEvent(kf::KeyedFile::Event e) {
    switch (e) {
        case kf::KeyedFile::Event::BeforeChange:
            if (phase_ != BeforeFirstChange) return;
            if (copy_.running() && copyIsPreChange_) {
                // The change would be carried into the copy: it is finished first.
                const SavedError saved;
                if (!copy_.step(-1)) fail(reasonText());
                saved.restore();
                if (copy_.finished()) copyFinished();
            }
            phase_ = Watching;
            if (!preChangeCopy_.isEmpty()) {
                enqueue(std::exchange(preChangeCopy_, QString()), clock());
                lastBackupAt_ = clock();
            }
            return;
        case kf::KeyedFile::Event::Committed:
            if (phase_ != Watching) return;
            ++saves_;
            changed_ = true;
            checkDue();
            return;
        case kf::KeyedFile::Event::Closing:
            if (phase_ == Off) return;
            if (copy_.running() && !copyIsPreChange_) {
                // Changes since the last backup are in this copy: it is finished.
                const SavedError saved;
                if (copy_.step(-1) && copy_.finished())
                    copyFinished();
                else if (!copy_.finished())
                    fail(reasonText());
                saved.restore();
            }
            dropCopies();
            pollTimer_.stop();
            phase_ = Off;
            return;
    }
}

void AutoBackup::checkDue() {
    if (phase_ != Watching || copy_.running() || !changed_) return;
    if (saves_ < SavesPerBackup && lastBackupAt_.secsTo(clock()) < ChangeSeconds) return;
    saves_ = 0;
    changed_ = false;
    lastBackupAt_ = clock();
    startCopy(false);
}

void AutoBackup::poll() {
    checkDue();
}

void AutoBackup::finishAll() {
    if (copy_.running()) {
        const SavedError saved;
        if (copy_.step(-1) && copy_.finished())
            copyFinished();
        else if (!copy_.finished())
            fail(reasonText());
        saved.restore();
    }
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
        if (!r.error.isEmpty()) {
            if (r.opening == opening_) fail(r.error);
            continue;
        }
        lastBackup_ = r.path;
        emit backupWritten(r.path);
    }
}

}  // namespace tv
