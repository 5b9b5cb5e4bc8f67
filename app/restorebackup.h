#pragma once
// File > Restore From Backup...: the window that lists the backups of the
// open collection (date, coins, size) and lets the user pick one. The
// backups are checked on a thread of their own while the window is shown
// ("Checking backups…"); each is listed once it passed, and only those can
// be restored.
#include <QDialog>
#include <QList>

#include "data/backups.h"

class QLabel;
class QTreeWidget;
class QPushButton;

namespace tv {

class BackupCheck;

class RestoreBackupWindow : public QDialog {
    Q_OBJECT
  public:
    // `stored` newest first, as storedBackups() gives them, not checked yet.
    RestoreBackupWindow(const QString& collection, const QList<StoredBackup>& stored,
                        QWidget* parent = nullptr);
    ~RestoreBackupWindow() override;
    // The backup chosen when the window was accepted.
    QString chosen() const;
    bool checking() const;

  private:
    void addBackup(const BackupInfo& backup);
    void checkFinished(int offered, int damaged);
    void updateRestore();

    QString collection_;
    QLabel* state_ = nullptr;
    QTreeWidget* list_ = nullptr;
    QPushButton* restore_ = nullptr;
    QList<BackupInfo> backups_;
    BackupCheck* check_ = nullptr;
};

}  // namespace tv
