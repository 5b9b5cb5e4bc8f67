#pragma once
// Automatic backups of the open collection.
//
// When a collection has been loaded, a copy of it is taken in small steps
// between the window's events, and kept as a backup when the first change
// is about to be written (a change that comes before the copy is done
// waits for the rest of it). After that a new copy is taken after every
// 100 saves, or when changes were made and 30 minutes have passed since the
// last backup. The copy is read from the program's own connection in steps,
// so no step holds the collection's read lock for long; checking,
// compacting and pruning run on a thread of their own from that private
// copy. A backup that cannot be written is said once per opening of the
// collection in the status line; editing is never held up by it.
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
    // Pages copied per step, and how long the steps of one turn of the event
    // loop may take together.
    int pagesPerStep = 64;
    int turnMilliseconds = 4;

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
    // Steps a copy under way to its end and waits until every backup asked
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
    void stepTurn();
    void copyFinished();
    void enqueue(const QString& scratch, const QDateTime& when);
    void checkDue();
    void fail(const QString& reason);
    void deliver();
    void dropCopies();

    kf::KeyedFile& file_;
    Phase phase_ = Off;
    kf::PageCopy copy_;
    bool copyIsPreChange_ = false;
    QString preChangeCopy_;  // finished, kept until the first change
    int saves_ = 0;
    bool changed_ = false;
    QDateTime lastBackupAt_;
    bool failureReported_ = false;
    int opening_ = 0;
    QString collection_, folder_, lastBackup_;
    QString workFolder_;  // where the copy under way is, when in memory
    QTimer stepTimer_, pollTimer_;

    struct Worker;
    std::unique_ptr<Worker> worker_;
};

}  // namespace tv
