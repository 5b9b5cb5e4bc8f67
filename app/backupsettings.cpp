#include "app/backupsettings.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/core/autobackup.h"
#include "app/core/backupfolder.h"
#include "app/core/folders.h"
#include "app/mainwindow.h"
#include "data/globals.h"
#include "runtime/base/messagebox.h"
#include "runtime/base/statusline.h"
#include "runtime/ui/filedialog.h"
#include "runtime/ui/pictures.h"

namespace tv {
namespace {

const QString kTitle = QStringLiteral("Backup Settings");

}  // namespace

BackupSettingsWindow::BackupSettingsWindow(const BackupSettings& settings, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("BackupSettings"));
    setWindowTitle(kTitle);
    setWindowIcon(shippedIcon(QStringLiteral("cstack.ico")));
    auto* layout = new QVBoxLayout(this);

    enabled_ = new QCheckBox(QStringLiteral("&Make backups automatically"), this);
    enabled_->setObjectName(QStringLiteral("BackupsEnabled"));
    enabled_->setAccessibleName(QStringLiteral("Make backups automatically"));
    enabled_->setChecked(settings.enabled);
    layout->addWidget(enabled_);

    const QString about = QStringLiteral(
        "A compacted copy of the open collection is kept before its first change, then after "
        "every 100 saves or 30 minutes of changes. Each collection has a folder of its own "
        "in the backups folder.");
    auto* aboutLabel = new QLabel(about, this);
    aboutLabel->setWordWrap(true);
    aboutLabel->setAccessibleName(about);
    layout->addWidget(aboutLabel);

    auto* grid = new QGridLayout;
    folderLabel_ = new QLabel(QStringLiteral("Backups &folder:"), this);
    grid->addWidget(folderLabel_, 0, 0);
    folder_ = new QLineEdit(settings.folder, this);
    folder_->setObjectName(QStringLiteral("BackupsFolder"));
    folder_->setAccessibleName(QStringLiteral("Backups folder"));
    folder_->setMinimumWidth(320);
    folderLabel_->setBuddy(folder_);
    grid->addWidget(folder_, 0, 1);
    auto* folderButtons = new QHBoxLayout;
    choose_ = new QPushButton(QStringLiteral("&Choose…"), this);
    choose_->setObjectName(QStringLiteral("ChooseFolder"));
    choose_->setAccessibleName(QStringLiteral("Choose the backups folder"));
    choose_->setAutoDefault(false);
    useDefault_ = new QPushButton(QStringLiteral("Use &default"), this);
    useDefault_->setObjectName(QStringLiteral("UseDefault"));
    useDefault_->setAccessibleName(QStringLiteral("Use the default backups folder"));
    useDefault_->setToolTip(defaultBackupsFolder());
    useDefault_->setAutoDefault(false);
    folderButtons->addWidget(choose_);
    folderButtons->addWidget(useDefault_);
    folderButtons->addStretch();
    grid->addLayout(folderButtons, 1, 1);
    layout->addLayout(grid);
    layout->addStretch();

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QDialogButtonBox::Ok);
    ok->setObjectName(QStringLiteral("OK"));
    ok->setAccessibleName(QStringLiteral("OK"));
    ok->setDefault(true);
    QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setObjectName(QStringLiteral("Cancel"));
    cancel->setAccessibleName(QStringLiteral("Cancel"));
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::accepted, this, &BackupSettingsWindow::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(enabled_, &QCheckBox::toggled, this, &BackupSettingsWindow::updateControls);
    connect(choose_, &QPushButton::clicked, this, &BackupSettingsWindow::chooseFolder);
    connect(useDefault_, &QPushButton::clicked, this,
            [this] { folder_->setText(defaultBackupsFolder()); });

    setTabOrder(enabled_, folder_);
    setTabOrder(folder_, choose_);
    setTabOrder(choose_, useDefault_);
    setTabOrder(useDefault_, ok);
    setTabOrder(ok, cancel);
    updateControls();
    enabled_->setFocus();
}

BackupSettings BackupSettingsWindow::settings() const {
    BackupSettings s;
    s.enabled = enabled_->isChecked();
    s.folder = typedBackupsFolder(folder_->text());
    if (s.folder.isEmpty()) s.folder = defaultBackupsFolder();
    return s;
}

void BackupSettingsWindow::updateControls() {
    // The folder is kept while backups are off, for when they are on again.
    const bool on = enabled_->isChecked();
    folderLabel_->setEnabled(on);
    folder_->setEnabled(on);
    choose_->setEnabled(on);
    useDefault_->setEnabled(on);
}

void BackupSettingsWindow::chooseFolder() {
    QString name = settings().folder;
    if (!FileDialog::choose(QStringLiteral("Backups Folder"), QString(), name, FileDialog::Folder))
        return;
    folder_->setText(QDir::cleanPath(name));
}

void BackupSettingsWindow::accept() {
    const BackupSettings s = settings();
    if (s.enabled) {
        const QString problem = backupsFolderProblem(s.folder);
        if (!problem.isEmpty()) {
            Message(QStringLiteral("Backups cannot go to the folder %1: %2. The settings are "
                                   "unchanged; choose another folder.")
                        .arg(s.folder, problem),
                    kTitle, Icon::Exclamation);
            folder_->setFocus();
            return;
        }
    }
    saveBackupSettings(s);
    QDialog::accept();
}

void MainWindow::FileBackupSettings() {
    BackupSettingsWindow window(backupSettings(), this);
    if (window.exec() != QDialog::Accepted) return;
    // The running backups follow at once: off stops a copy under way,
    // another folder takes the next backup.
    autoBackup_->settingsChanged();
    const BackupSettings s = backupSettings();
    if (!s.enabled) {
        showStatus(QStringLiteral("Automatic backups are off."));
        return;
    }
    const QString collection = resolveCollectionName(CollectionFileName);
    showStatus(QStringLiteral("Backups of %1 now go to %2")
                   .arg(QFileInfo(collection).fileName(), backupFolderFor(collection, s.folder)));
}

}  // namespace tv
