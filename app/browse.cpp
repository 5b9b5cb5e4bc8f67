// The entry list, the category tabs, the letter buttons and the sort switch.
// The logic lives in the Browser (app/core); the window forwards its events
// to it and follows its signals.
#include <QAbstractButton>
#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QTabWidget>
#include <QToolButton>

#include "app/core/browser.h"
#include "app/core/listmodels.h"
#include "app/find.h"
#include "app/following.h"
#include "app/mainwindow.h"

namespace tv {

// editing.cpp: the edit fields' link to the record buffer.
void connectEditFields(MainWindow& window, Browser& browser, int& following);
void showEditFields(MainWindow& window);
// files.cpp: the hint window of an empty collection.
void PressAdd();
// detail/graphics.cpp: the thumbnail of a picture file.
void showThumbnail(QLabel* image, const QString& file, const QFont& font);

namespace {

void showLine(QListView* list, int line) {
    QItemSelectionModel* selection = list->selectionModel();
    if (line < 1 || line > list->model()->rowCount()) {
        selection->clear();
        return;
    }
    const QModelIndex index = list->model()->index(line - 1, 0);
    selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    list->scrollTo(index);
}

void showLetter(QButtonGroup* group, int letter) {
    if (letter >= 1 && letter <= 26) {
        group->button(letter)->setChecked(true);
        return;
    }
    group->setExclusive(false);
    for (QAbstractButton* b : group->buttons()) b->setChecked(false);
    group->setExclusive(true);
}

}  // namespace

// Brings the tab sheet and the list's selection in line with the browser:
// after any change the selection the views keep by themselves may differ.
void showPlace(MainWindow& w, const Browser& b) {
    if (w.ui.Sheet->currentIndex() != b.sheetSelection() - 1)
        w.ui.Sheet->setCurrentIndex(b.sheetSelection() - 1);
    showLine(w.ui.EntryList, b.selectedLine());
}

void MainWindow::connectBrowser() {
    browser_ = new Browser(this);
    browser_->setObjectName(QStringLiteral("Browser"));
    setEntryModel(browser_->listModel());
    ui.Category->setModel(browser_->categoryModel());
    ui.Artist->setModel(browser_->artistModel());
    ui.Category->setCurrentIndex(-1);
    ui.Artist->setCurrentIndex(-1);
    // The chosen letter must be plain to see among 26 look-alike buttons.
    for (QAbstractButton* letter : ui.LetterButtons->buttons())
        letter->setStyleSheet(QStringLiteral(
            "QToolButton { border: 1px solid palette(mid); border-radius: 2px; padding: 0px; }"
            "QToolButton:checked { border: 2px solid #000080; background: #000080; }"));
    ui.Category->setMaxVisibleItems(6);
    ui.Artist->setMaxVisibleItems(6);
    Browser* b = browser_;

    connect(b, &Browser::captionChanged, this, [this](const QString& c) { setWindowTitle(c); });
    connect(b, &Browser::tabInserted, this, [this](int tab, const QString& text) {
        Following f(following_);
        auto* page = new QWidget;
        page->setObjectName(QStringLiteral("Tab%1").arg(tab));
        ui.Sheet->insertTab(tab - 1, page, text);
    });
    connect(b, &Browser::tabRemoved, this, [this](int tab) {
        Following f(following_);
        QWidget* page = ui.Sheet->widget(tab - 1);
        if (!page || page == ui.All) return;
        ui.Sheet->removeTab(tab - 1);
        delete page;
    });
    connect(b, &Browser::tabRenamed, this,
            [this](int tab, const QString& text) { ui.Sheet->setTabText(tab - 1, text); });
    connect(b, &Browser::sheetSelected, this, [this](int tab) {
        Following f(following_);
        ui.Sheet->setCurrentIndex(tab - 1);
    });
    connect(b, &Browser::lineSelected, this, [this](int line) {
        Following f(following_);
        showLine(ui.EntryList, line);
    });
    connect(b, &Browser::entryDisplayed, this, [this] {
        Following f(following_);
        showEditFields(*this);
    });
    connect(b, &Browser::pictureChanged, this,
            [this](const QString& file) { showThumbnail(ui.Image, file, font()); });
    connect(b, &Browser::commandChanged, this, [this](const QString& command, bool on) {
        if (QAction* a = action(command)) a->setEnabled(on);
        if (QWidget* w = findChild<QWidget*>(command)) {
            if (qobject_cast<QAbstractButton*>(w)) w->setEnabled(on);
        }
    });
    connect(b, &Browser::totalChanged, this, [this](qint64 total) {
        ui.TotalEntries->setText(QString::number(total));
        ui.TotalEntries->setAccessibleName(QStringLiteral("Total Coins: %1").arg(total));
    });
    connect(b, &Browser::letterChanged, this, [this](int letter) {
        Letter = letter;
        showLetter(ui.LetterButtons, letter);
    });
    connect(b, &Browser::sortSwitchChanged, this, [this](bool on) {
        Following f(following_);
        ui.ListByStars->setChecked(on);
    });
    connect(b, &Browser::focusRequested, this, [this](const QString& control) {
        Following f(following_);
        if (control == QLatin1String("Title"))
            ui.field[F::Title]->setFocus();
        else if (control == QLatin1String("EntryList"))
            ui.EntryList->setFocus();
        else if (control == QLatin1String("New"))
            ui.New->setFocus();
    });
    connect(b, &Browser::pressAddRequested, this, [] { PressAdd(); });
    connect(b, &Browser::editableChanged, this, [this](bool on) {
        for (int field = 0; field < F::Count; ++field)
            if (QLineEdit* entry = lineEdit(field)) entry->setReadOnly(!on);
    });
    connectEditFields(*this, *b, following_);
    connectFindMarks(*this, *b, following_);
}

void MainWindow::ListByStarsAccepted() {
    if (following_) return;
    if (!commitTyping()) {
        Following f(following_);
        ui.ListByStars->setChecked(browser_->ListByStars);
        return;
    }
    Following f(following_);
    browser_->sortSwitched(ui.ListByStars->isChecked());
    showPlace(*this, *browser_);
}

void MainWindow::SheetNewSelection() {
    if (following_) return;
    if (!commitTyping()) {
        Following f(following_);
        showPlace(*this, *browser_);
        return;
    }
    Following f(following_);
    browser_->tabSelected(ui.Sheet->currentIndex() + 1);
    showPlace(*this, *browser_);
}

void MainWindow::LetterAccepted() {
    if (following_) return;
    if (!commitTyping()) {
        Letter = browser_->Letter;
        showLetter(ui.LetterButtons, browser_->Letter);
        return;
    }
    Following f(following_);
    browser_->letterChosen(Letter);
    showPlace(*this, *browser_);
    showLetter(ui.LetterButtons, browser_->Letter);
}

void MainWindow::EntryListNewSelection() {
    if (following_ || !browser_) return;
    const QModelIndex current = ui.EntryList->selectionModel()->currentIndex();
    if (!current.isValid() || current.row() + 1 == browser_->selectedLine()) return;
    if (!commitTyping()) {
        // The refused amount or date stays on screen, and so does its entry.
        QMetaObject::invokeMethod(
            this, [this] { showPlace(*this, *browser_); }, Qt::QueuedConnection);
        return;
    }
    Following f(following_);
    browser_->listSelected(current.row() + 1);
    showPlace(*this, *browser_);
    // A click is handled while the list is still taking it: when the lines
    // move meanwhile (a discarded add's line goes), the list then highlights
    // the line now at the clicked place; it is put right afterwards.
    QMetaObject::invokeMethod(
        this, [this] { showPlace(*this, *browser_); }, Qt::QueuedConnection);
}

}  // namespace tv
