/*
 * Lets the user pick a stored backup of the open collection and puts it in the collection's place.
 * MainWindow::RestoreFromBackup saves pending edits, gathers the stored backups, runs the window,
 * then closes the file, restores and reopens it. Meanwhile BackupCheck reports to the window,
 * which adds a row for each backup it is handed and a closing line of text at the end. The window
 * itself changes no file; it only yields a path through chosen(). connectBackups must have run
 * first, since the command uses autoBackup_.
 */
#include "app/restorebackup.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/core/autobackup.h"
#include "app/core/backupcheck.h"
#include "app/core/browser.h"
#include "app/core/folders.h"
#include "app/mainwindow.h"
#include "data/globals.h"
#include "runtime/base/messagebox.h"
#include "runtime/base/statusline.h"
#include "runtime/ui/pictures.h"

namespace tv {

RestoreBackupWindow::RestoreBackupWindow(const QString& collection,
                                         const QList<StoredBackup>& stored, QWidget* parent)
    : QDialog(parent), collection_(collection) {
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
    list_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    layout->addWidget(list_);

    state_ = new QLabel(this);
    state_->setObjectName(QStringLiteral("CheckState"));
    state_->setWordWrap(true);
    state_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(state_);

    auto* buttons = new QDialogButtonBox(this);
    restore_ = buttons->addButton(QStringLiteral("&Restore"), QDialogButtonBox::AcceptRole);
    restore_->setObjectName(QStringLiteral("Restore"));
    restore_->setAccessibleName(QStringLiteral("Restore"));
    auto* cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("Cancel"));
    cancel->setAccessibleName(QStringLiteral("Cancel"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        // Keeps the window open when no backup is selected.
        if (!chosen().isEmpty()) accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(list_, &QTreeWidget::itemDoubleClicked, this, &QDialog::accept);
    connect(list_, &QTreeWidget::currentItemChanged, this, &RestoreBackupWindow::updateRestore);

    // Both signals are connected before start() is called, so no result can arrive unheard.
    check_ = new BackupCheck(this);
    connect(check_, &BackupCheck::checked, this, &RestoreBackupWindow::addBackup);
    connect(check_, &BackupCheck::finished, this, &RestoreBackupWindow::checkFinished);
    // Stays on screen until checkFinished replaces it or hides the label.
    const QString checking = QStringLiteral("Checking backups…");
    state_->setText(checking);
    state_->setAccessibleName(checking);
    check_->start(stored);
    // Sets the button for the current state of the list, as it would otherwise stay enabled until
    // a first row appears.
    updateRestore();
    resize(480, 320);
}

// As a child object, check_ would otherwise be deleted by the base class destructor, when backups_
// is already destroyed. Deleting it here also takes it off the parent's list, so it is not deleted
// twice.
RestoreBackupWindow::~RestoreBackupWindow() {
    // Stopped before the list it fills goes.
    delete check_;
}

bool RestoreBackupWindow::checking() const {
    return check_ && check_->running();
}

// Row n of the list stands for backups_[n], so both must grow together and the list must not be
// sorted. The backup is stored before its row is made because selecting the row calls
// updateRestore, which looks up the path.
void RestoreBackupWindow::addBackup(const BackupInfo& b) {
    backups_ << b;
    auto* item = new QTreeWidgetItem(
        list_, {backupDisplayTime(b.when), QString::number(b.coins), displaySize(b.bytes)});
    item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    item->setToolTip(0, b.path);
    // The newest is offered first, unless the user chose one meanwhile.
    if (!list_->currentItem()) list_->setCurrentItem(item);
    updateRestore();
}

// Composes the closing text. With 0 offered and 2 damaged both sentences appear, joined by a
// space; with 3 offered and 1 damaged only the second; with 3 and 0 the text is empty and the
// label disappears.
void RestoreBackupWindow::checkFinished(int offered, int damaged) {
    QString text;
    if (offered == 0)
        text = QStringLiteral(
                   "There is no backup of %1 to restore yet. A backup is made before the "
                   "first change after the collection is opened.")
                   .arg(collection_);
    if (damaged > 0) {
        if (!text.isEmpty()) text += QLatin1Char(' ');
        text += QStringLiteral("%1 damaged backup(s) were left out.").arg(damaged);
    }
    state_->setText(text);
    state_->setAccessibleName(text);
    state_->setVisible(!text.isEmpty());
    updateRestore();
}

void RestoreBackupWindow::updateRestore() {
    restore_->setEnabled(!chosen().isEmpty());
}

// Turns the current row into a path. The result is empty when no row is current or the row has no
// entry in backups_, and the callers read that as nothing chosen.
QString RestoreBackupWindow::chosen() const {
    const int row = list_->currentItem() ? list_->indexOfTopLevelItem(list_->currentItem()) : -1;
    return row >= 0 && row < backups_.size() ? backups_[row].path : QString();
}

// Needs browser_ to exist already, as it is the sender of the connection.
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
    const QList<StoredBackup> stored = storedBackups(backupFolderFor(collection));
    // Answers at once when no backup is stored. If some are stored but none is offered,
    // checkFinished gives the same message inside the window.
    if (stored.isEmpty()) {
        Message(QStringLiteral("There is no backup of %1 to restore yet. A backup is made "
                               "before the first change after the collection is opened.")
                    .arg(collection),
                title, Icon::Information);
        return;
    }
    // The backups are checked while the window is up.
    RestoreBackupWindow window(collection, stored, this);
    // An accepted window without a path is treated like Cancel; up to this point the collection
    // has not been closed.
    if (window.exec() != QDialog::Accepted || window.chosen().isEmpty()) return;
    // The copies under way are written before the file closes.
    autoBackup_->finishAll();
    // From here the collection is closed, so every path must reach OpenCollection below, a failed
    // restore included.
    CollectionFile().close();
    QString message;
    const bool restored =
        restoreBackup(collection, window.chosen(), autoBackup_->clock(), &message);
    // The same string carries either outcome: a failure is shown in a box before the reload, a
    // success in the status line after it.
    if (!restored) Message(message, title, Icon::Exclamation);
    OpenCollection();
    // Said again after the reload, whose own notices would otherwise come last.
    if (restored) showStatus(message);
}

}  // namespace tv
