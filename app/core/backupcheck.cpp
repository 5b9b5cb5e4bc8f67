#include "app/core/backupcheck.h"

#include <QFileInfo>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "runtime/base/pendingerror.h"

namespace tv {

std::function<void(const QString&)> BackupCheck::beforeEachFile;

// What a check's thread shares with the object that started it. `owner` is
// cleared, under the lock, when the object goes; results are posted to it
// under the same lock, and Qt drops what was posted to an object deleted
// before the post was delivered.
struct BackupCheck::State {
    std::mutex mutex;
    BackupCheck* owner = nullptr;
    std::atomic<bool> stop{false}, done{false};
};

namespace {

// The threads of every check, joined once they are done, and all of them
// at the latest when the program ends.
struct Threads {
    std::mutex mutex;
    std::vector<std::pair<std::thread, std::shared_ptr<std::atomic<bool>>>> list;

    ~Threads() { joinAll(); }
    void add(std::thread t, std::shared_ptr<std::atomic<bool>> done) {
        std::lock_guard lock(mutex);
        for (auto it = list.begin(); it != list.end();) {
            if (it->second->load()) {
                it->first.join();
                it = list.erase(it);
            } else {
                ++it;
            }
        }
        list.emplace_back(std::move(t), std::move(done));
    }
    void joinAll() {
        decltype(list) all;
        {
            std::lock_guard lock(mutex);
            all.swap(list);
        }
        for (auto& entry : all) entry.first.join();
    }
};
Threads& threads() {
    static Threads t;
    return t;
}

}  // namespace

BackupCheck::BackupCheck(QObject* parent) : QObject(parent) {}

BackupCheck::~BackupCheck() {
    stop();
}

void BackupCheck::stop() {
    if (state_) {
        std::lock_guard lock(state_->mutex);
        state_->owner = nullptr;
        state_->stop = true;
    }
    state_.reset();
    running_ = false;
}

void BackupCheck::start(const QList<StoredBackup>& stored) {
    stop();
    offered_ = damaged_ = 0;
    running_ = true;
    auto state = std::make_shared<State>();
    state->owner = this;
    state_ = state;
    // The flag the thread list reads to know the thread is done.
    auto done = std::shared_ptr<std::atomic<bool>>(state, &state->done);
    const auto hook = beforeEachFile;
    std::thread t([state, stored, hook] {
        for (const StoredBackup& s : stored) {
            if (state->stop) break;
            if (hook) hook(s.path);
            if (state->stop) break;
            BackupInfo info;
            const bool ok = inspectBackup(s.path, &info);
            clearError();
            // Removed meanwhile by the keeping rule: gone, not damaged.
            if (!ok && !QFileInfo::exists(s.path)) continue;
            std::lock_guard lock(state->mutex);
            BackupCheck* owner = state->owner;
            if (!owner) break;
            QMetaObject::invokeMethod(
                owner,
                [owner, state, ok, info, path = s.path] {
                    if (owner->state_ != state) return;  // stopped, or started again
                    if (ok) {
                        ++owner->offered_;
                        emit owner->checked(info);
                    } else {
                        ++owner->damaged_;
                        emit owner->damaged(path);
                    }
                },
                Qt::QueuedConnection);
        }
        {
            std::lock_guard lock(state->mutex);
            if (BackupCheck* owner = state->owner) {
                QMetaObject::invokeMethod(
                    owner,
                    [owner, state] {
                        // A check started since is not this one.
                        if (owner->state_ != state) return;
                        owner->running_ = false;
                        emit owner->finished(owner->offered_, owner->damaged_);
                    },
                    Qt::QueuedConnection);
            }
        }
        state->done = true;
    });
    threads().add(std::move(t), std::move(done));
}

void BackupCheck::waitForAll() {
    threads().joinAll();
}

}  // namespace tv
