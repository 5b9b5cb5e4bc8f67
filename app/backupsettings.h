#pragma once
// File > Backup Settings...: whether backups are made automatically and the
// folder they go to. OK tries the folder first and keeps the settings only
// when backups can be written there.
#include <QDialog>

#include "data/backups.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tv {

class BackupSettingsWindow : public QDialog {
    Q_OBJECT
  public:
    explicit BackupSettingsWindow(const BackupSettings& settings, QWidget* parent = nullptr);
    // The settings as the window shows them (the folder as typed, read).
    BackupSettings settings() const;

    void accept() override;

  private:
    void chooseFolder();
    void updateControls();

    QCheckBox* enabled_ = nullptr;
    QLabel* folderLabel_ = nullptr;
    QLineEdit* folder_ = nullptr;
    QPushButton* choose_ = nullptr;
    QPushButton* useDefault_ = nullptr;
};

}  // namespace tv
