#pragma once
// Automatic backups of the open collection.
//
// When a collection has been loaded, a copy of it as it is is started at
// once and kept as a backup when the first change comes (the state before
// it). After that a new copy is taken after every 100 saves, or when
// changes were made and 30 minutes have passed since the last backup.
// Each copy is of the collection at the moment it starts (kf::Snapshot): a
// save meanwhile first copies the few pages it changes, and everything
// else is read, checked, compacted and written on a thread of its own at a
// measured pace, so no save waits for a backup. A backup that cannot be
// written is said once per opening of the collection in the status line;
// editing is never held up by it.
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

#include "runtime/keyedfile/keyedfile.h"

namespace tv {

class AutoBackup : public QObject {
    Q_OBJECT
  public:
    static constexpr int SavesPerBackup = 100;
    static constexpr qint64 ChangeSeconds = 30 * 60;

    explicit AutoBackup(kf::KeyedFile& file, QObject* parent = nullptr);
    ~AutoBackup() override;  // waits for a backup being written

    // The clock the moments are measured by (tests set one of their own).
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };
    // While set, the copies started hold back everything but the pages a
    // save changes (tests: a save that comes while a copy is under way).
    void holdCopies(bool held);

    // The collection was (re)loaded: backups start again from here, under
    // the settings as they are now.
    void collectionOpened();
    // The backup settings were changed while the collection is open: turned
    // off, a copy under way is dropped and no other is taken (one already
    // handed to the writer is still written); turned on, backups start as
    // at an opening; another folder takes the next backup.
    void settingsChanged();
    // Applies the 30-minute rule now (a timer does it every minute).
    void poll();
    // Ends a copy under way at once and waits until every backup asked
    // for is written and reported (tests, the benchmark, closing).
    void finishAll();

    bool active() const { return phase_ != Off; }
    bool copying() const;
    int savesSinceBackup() const { return saves_; }
    // The last backup written (or found identical) during this run.
    QString lastBackup() const { return lastBackup_; }
    QString folder() const { return folder_; }

  signals:
    void backupWritten(const QString& path);
    // Once per opening of the collection.
    void backupFailed(const QString& message);

  private:
    enum Phase { Off, BeforeFirstChange, Watching };
    void onEvent(kf::KeyedFile::Event e);
    void startCopy(bool preChange);
    void copyFinished();
    void enqueue(const QString& scratch, const QDateTime& when);
    void checkDue();
    void fail(const QString& reason);
    void deliver();
    void dropCopies();

    kf::KeyedFile& file_;
    Phase phase_ = Off;
    std::shared_ptr<kf::Snapshot> copy_;  // under way
    bool copyIsPreChange_ = false, held_ = false, ending_ = false;
    QDateTime copyAt_, firstChangeAt_;
    QString preChangeCopy_;  // finished, kept until the first change
    int saves_ = 0;
    bool changed_ = false;
    QDateTime lastBackupAt_;
    bool failureReported_ = false;
    int opening_ = 0;
    QString collection_, folder_, lastBackup_;
    QTimer pollTimer_;

    struct Worker;
    std::unique_ptr<Worker> worker_;
};

}  // namespace tv
