#pragma once
// Checks the backups of a collection on a thread of its own, so that a
// window listing them never waits for SQLite's quick check of large files:
// each backup is reported as soon as it is checked, newest first.
//
// The thread reads the backup files through SQLite alone (inspectBackup)
// and never the open collection. Destroying the check stops it after the
// file being read; the thread then ends on its own, and nothing reaches the
// destroyed object.
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "data/backups.h"

namespace tv {

class BackupCheck : public QObject {
    Q_OBJECT
  public:
    explicit BackupCheck(QObject* parent = nullptr);
    ~BackupCheck() override;

    // Starts checking the backups `stored` (newest first, as storedBackups()
    // gives them). A check already under way is stopped first.
    void start(const QList<StoredBackup>& stored);
    // Stops the check after the file being read; nothing more is reported.
    void stop();
    bool running() const { return running_; }

    // Waits until every check thread of this process has ended (closing).
    static void waitForAll();
    // Tests: called on the check's thread before each file is read.
    static std::function<void(const QString& path)> beforeEachFile;

  signals:
    void checked(const tv::BackupInfo& backup);  // may be offered
    void damaged(const QString& path);           // left out
    void finished(int offered, int damaged);

  private:
    struct State;
    std::shared_ptr<State> state_;
    bool running_ = false;
    int offered_ = 0, damaged_ = 0;
};

}  // namespace tv
