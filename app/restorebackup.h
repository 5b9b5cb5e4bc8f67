#pragma once
// File > Restore From Backup...: the window that lists the backups of the
// open collection (date, coins, size) and lets the user pick one.
#include <QDialog>
#include <QList>

#include "data/backups.h"

class QTreeWidget;
class QPushButton;

namespace tv {

class RestoreBackupWindow : public QDialog {
    Q_OBJECT
  public:
    // `backups` newest first, as listBackups() gives them.
    RestoreBackupWindow(const QString& collection, const QList<BackupInfo>& backups,
                        QWidget* parent = nullptr);
    // The backup chosen when the window was accepted.
    QString chosen() const;

  private:
    QTreeWidget* list_ = nullptr;
    QPushButton* restore_ = nullptr;
    QList<BackupInfo> backups_;
};

}  // namespace tv
