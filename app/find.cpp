#include "app/find.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTimer>

#include "app/core/browser.h"
#include "app/core/find.h"
#include "app/following.h"
#include "app/mainwindow.h"
#include "runtime/base/fixedtext.h"
#include "runtime/ui/characterlimit.h"
#include "runtime/ui/dialogunits.h"
#include "runtime/ui/fonts.h"
#include "runtime/ui/pictures.h"

namespace tv {

void showPlace(MainWindow& w, const Browser& b);  // browse.cpp

namespace {
FindDialogHook& hook() {
    static FindDialogHook h;
    return h;
}
constexpr int kTypedLimit = 20;  // characters the entry accepts
}  // namespace

void setFindDialogHook(FindDialogHook h) {
    hook() = std::move(h);
}

FindDialog::FindDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("GetFindString"));
    setWindowTitle(QStringLiteral("Find Matching Entries"));
    setWindowIcon(shippedIcon(QStringLiteral("cstack.ico")));
    const QFont font = namedFont(QStringLiteral("MS Sans Serif"), 8);
    setFont(font);

    auto* prompt = new QLabel(QStringLiteral("&Find what:"), this);
    prompt->setObjectName(QStringLiteral("FindWhat"));
    placeInUnits(prompt, QRect(7, 14, -1, -1), font);

    text_ = new QLineEdit(this);
    text_->setObjectName(QStringLiteral("FindString"));
    text_->setAccessibleName(QStringLiteral("Find what:"));
    // The text shown again may be longer than can be typed (its upper case,
    // "SS" for "ß"): it is shown whole, never cut.
    const QString shown = rtrim(FindString);
    limitCharacters(text_, std::max<int>(kTypedLimit, charCount(shown)));
    text_->setText(shown);
    text_->selectAll();
    placeInUnits(text_, QRect(47, 12, 129, 12), font);
    prompt->setBuddy(text_);

    ignoreCase_ = new QCheckBox(QStringLiteral("&Ignore Upper/Lower Case"), this);
    ignoreCase_->setObjectName(QStringLiteral("IgnoreCase"));
    ignoreCase_->setAccessibleName(QStringLiteral("Ignore Upper/Lower Case"));
    ignoreCase_->setChecked(IgnoreCase == 1);
    placeInUnits(ignoreCase_, QRect(47, 33, -1, -1), font);

    auto* ok = new QPushButton(QStringLiteral("&OK"), this);
    ok->setObjectName(QStringLiteral("OK"));
    ok->setAccessibleName(QStringLiteral("OK"));
    ok->setDefault(true);
    placeInUnits(ok, QRect(47, 51, 40, 14), font);
    auto* cancel = new QPushButton(QStringLiteral("&Cancel"), this);
    cancel->setObjectName(QStringLiteral("Cancel"));
    cancel->setAccessibleName(QStringLiteral("Cancel"));
    placeInUnits(cancel, QRect(119, 51, 40, 14), font);
    setFixedSize(unitsToPixels(QRect(0, 0, 202, 72), font).size());

    connect(ok, &QPushButton::clicked, this, &FindDialog::ok);
    connect(cancel, &QPushButton::clicked, this, &FindDialog::cancel);
    text_->setFocus();
}

void FindDialog::keepCheckBox() {
    IgnoreCase = ignoreCase_->isChecked() ? 1 : 0;
}

void FindDialog::ok() {
    keepCheckBox();
    // Never longer than typed, or than the upper case shown again (which a
    // cut would turn into another search).
    FindString = text_->text();
    accept();
}

void FindDialog::cancel() {
    keepCheckBox();
    FindString.clear();
    reject();
}

void FindDialog::closeEvent(QCloseEvent* event) {
    // The close box: the text stays what it was.
    keepCheckBox();
    QDialog::closeEvent(event);
}

void FindDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        cancel();
        return;
    }
    QDialog::keyPressEvent(event);
}

void GetFindString(QWidget* parent) {
    FindDialog dialog(parent);
    if (hook()) {
        FindDialogHook h = hook();
        QTimer::singleShot(0, &dialog, [&dialog, h] { h(dialog); });
    }
    dialog.exec();
}

void MainWindow::CoinFind() {
    if (!commitTyping()) return;
    GetFindString(this);
    Following f(following_);
    runFind(*browser_);
    showPlace(*this, *browser_);
}

void connectFindMarks(MainWindow& w, Browser& b, int& following) {
    QObject::connect(&b, &Browser::findHighlightRequested, &w, [&w, &following] {
        Following f(following);
        const QList<FindMark> marks = findMarks(Collection(), FindString, IgnoreCase == 1);
        // Each mark takes the input focus: it ends in the last.
        for (const FindMark& m : marks) {
            QLineEdit* entry = w.lineEdit(m.field);
            if (!entry) continue;
            w.ui.field[m.field]->setFocus(Qt::OtherFocusReason);
            entry->setSelection(m.start, m.length);
        }
        if (marks.isEmpty()) w.ui.EntryList->setFocus(Qt::OtherFocusReason);
    });
}

}  // namespace tv
