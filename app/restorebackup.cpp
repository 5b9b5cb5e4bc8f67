#include "app/restorebackup.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/core/autobackup.h"
#include "app/core/browser.h"
#include "app/core/folders.h"
#include "app/mainwindow.h"
#include "data/globals.h"
#include "runtime/base/messagebox.h"
#include "runtime/base/statusline.h"
#include "runtime/ui/pictures.h"

namespace tv {

RestoreBackupWindow::RestoreBackupWindow(const QString& collection,
                                         const QList<BackupInfo>& backups, QWidget* parent)
    : QDialog(parent), backups_(backups) {
    setObjectName(QStringLiteral("RestoreBackup"));
    setWindowTitle(QStringLiteral("Restore From Backup"));
    setWindowIcon(shippedIcon(QStringLiteral("cstack.ico")));
    auto* layout = new QVBoxLayout(this);
    const QString intro =
        QStringLiteral(
            "Choose the backup of %1 to go back to. The collection as it is now is "
            "backed up first.")
            .arg(QFileInfo(collection).fileName());
    auto* label = new QLabel(intro, this);
    label->setWordWrap(true);
    label->setAccessibleName(intro);
    layout->addWidget(label);

    list_ = new QTreeWidget(this);
    list_->setObjectName(QStringLiteral("BackupList"));
    list_->setAccessibleName(QStringLiteral("Backups"));
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setHeaderLabels(
        {QStringLiteral("Date"), QStringLiteral("Coins"), QStringLiteral("Size")});
    for (const BackupInfo& b : backups_) {
        auto* item = new QTreeWidgetItem(
            list_, {backupDisplayTime(b.when), QString::number(b.coins), displaySize(b.bytes)});
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
        item->setToolTip(0, b.path);
    }
    list_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    layout->addWidget(list_);

    auto* buttons = new QDialogButtonBox(this);
    restore_ = buttons->addButton(QStringLiteral("&Restore"), QDialogButtonBox::AcceptRole);
    restore_->setObjectName(QStringLiteral("Restore"));
    restore_->setAccessibleName(QStringLiteral("Restore"));
    auto* cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("Cancel"));
    cancel->setAccessibleName(QStringLiteral("Cancel"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(list_, &QTreeWidget::itemDoubleClicked, this, &QDialog::accept);
    connect(list_, &QTreeWidget::currentItemChanged, this,
            [this] { restore_->setEnabled(list_->currentItem() != nullptr); });
    if (!backups_.isEmpty()) list_->setCurrentItem(list_->topLevelItem(0));
    restore_->setEnabled(list_->currentItem() != nullptr);
    resize(480, 320);
}

QString RestoreBackupWindow::chosen() const {
    const int row = list_->currentItem() ? list_->indexOfTopLevelItem(list_->currentItem()) : -1;
    return row >= 0 && row < backups_.size() ? backups_[row].path : QString();
}

void MainWindow::connectBackups() {
    autoBackup_ = new AutoBackup(CollectionFile(), this);
    autoBackup_->setObjectName(QStringLiteral("AutoBackup"));
    connect(browser_, &Browser::collectionOpened, autoBackup_, &AutoBackup::collectionOpened);
}

void MainWindow::RestoreFromBackup() {
    // What was typed is saved first, as any file command does; when it
    // cannot be, nothing is replaced.
    if (!keepEdits()) return;
    // A backup being written is listed too.
    autoBackup_->finishAll();
    const QString collection = resolveCollectionName(CollectionFileName);
    const QString title = QStringLiteral("Restore From Backup");
    QStringList damaged;
    const QList<BackupInfo> backups = listBackups(collection, &damaged);
    if (backups.isEmpty()) {
        QString text = QStringLiteral(
                           "There is no backup of %1 to restore yet. A backup is made "
                           "before the first change after the collection is opened.")
                           .arg(collection);
        if (!damaged.isEmpty())
            text += QStringLiteral(" %1 damaged backup(s) were left out.").arg(damaged.size());
        Message(text, title, Icon::Information);
        return;
    }
    RestoreBackupWindow window(collection, backups, this);
    if (window.exec() != QDialog::Accepted || window.chosen().isEmpty()) return;
    // The copies under way are written before the file closes.
    autoBackup_->finishAll();
    CollectionFile().close();
    QString message;
    const bool restored =
        restoreBackup(collection, window.chosen(), autoBackup_->clock(), &message);
    if (!restored) Message(message, title, Icon::Exclamation);
    OpenCollection();
    // Said again after the reload, whose own notices would otherwise come last.
    if (restored) showStatus(message);
}

}  // namespace tv
