// Editing the displayed entry: new, duplicate, delete, save and undo, and
// the edit fields, which write straight into the record buffer.
#include <QAbstractItemModel>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QTabWidget>
#include <QTimer>

#include "app/core/browser.h"
#include "app/following.h"
#include "app/mainwindow.h"
#include "data/labels.h"
#include "runtime/base/messagebox.h"
#include "runtime/base/statusline.h"

namespace tv {

namespace {

const char kFieldProperty[] = "tvEditField";

bool isCommitted(int field) {  // amounts and the date: written when left
    return field == F::Value || field == F::BuyPrice || field == F::LendDate;
}

// Writes the text of an amount or date field; refuses it with a beep, the
// reason in the status line, and the focus kept there when the field
// cannot take it. The refused text stays on screen.
bool commitField(MainWindow& w, int& following, int field) {
    QLineEdit* entry = w.lineEdit(field);
    if (!entry || !isCommitted(field)) return true;
    static QString reason;  // the last refusal shown, and its field
    static int reasonField = -1;
    if (Browser::writeField(field, entry->text())) {
        ++following;
        entry->setText(Browser::fieldText(field));
        --following;
        // Mended: the reason goes from the status line.
        if (reasonField == field && lastStatus() == reason) showStatus(QString());
        return true;
    }
    Beep();
    QString caption = w.ui.FC[labelOfField(field)]->text().trimmed();
    if (caption.endsWith(QLatin1Char(':'))) caption.chop(1);
    reason = QStringLiteral("%1: %2").arg(caption, Browser::inputRule(field));
    reasonField = field;
    showStatus(reason);
    QTimer::singleShot(0, entry, [entry] { entry->setFocus(Qt::OtherFocusReason); });
    return false;
}

// Watches the edit fields: which focus changes come from the user (a field
// given the focus by the program, or getting it back when its window is
// activated again, does not mark the entry changed), and the leaving of an
// amount or date field, whose text is written then, or refused.
class FieldWatcher : public QObject {
  public:
    FieldWatcher(MainWindow& w, int& following) : QObject(&w), w_(w), following_(following) {}

    static inline Qt::FocusReason lastReason = Qt::OtherFocusReason;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QVariant field = watched->property(kFieldProperty);
        if (!field.isValid()) return false;
        if (event->type() == QEvent::FocusIn) {
            lastReason = static_cast<QFocusEvent*>(event)->reason();
            // The field itself (a combo box, not its entry) tells the routine.
            if (watched == w_.ui.field[field.toInt()]) w_.FieldSelected(field.toInt());
        } else if (event->type() == QEvent::FocusOut && !following_) {
            commitField(w_, following_, field.toInt());
        }
        return false;
    }

  private:
    MainWindow& w_;
    int& following_;
};

const int kFields[] = {F::Title,    F::Category, F::Artist,   F::Rating,  F::Location,
                       F::Length,   F::Media,    F::Value,    F::Label,   F::CopyDate,
                       F::Engineer, F::Custom1,  F::Producer, F::Custom2, F::Condition,
                       F::BuyPrice, F::LentTo,   F::LendDate};

}  // namespace

void showPlace(MainWindow& w, const Browser& b);  // browse.cpp

void showEditFields(MainWindow& w) {
    // The entry shown again (after its save): a field already showing its
    // value stays as it is. (A field the save changed, a text trimmed or cut
    // to its width, shows what was stored.)
    const bool again = w.browser() && w.browser()->entryShownAgain();
    for (int field : kFields) {
        QLineEdit* entry = w.lineEdit(field);
        const QString text = Browser::fieldText(field);
        if (again && entry && entry->text() == text) continue;
        if (auto* combo = qobject_cast<QComboBox*>(w.ui.field[field]))
            combo->setEditText(text);
        else if (entry)
            entry->setText(text);
        // A long value shows its beginning.
        if (entry) entry->setCursorPosition(0);
    }
}

void connectEditFields(MainWindow& w, Browser& b, int& following) {
    auto* fw = new FieldWatcher(w, following);
    for (int field : kFields) {
        QWidget* control = w.ui.field[field];
        QLineEdit* entry = w.lineEdit(field);
        if (!control || !entry) continue;
        control->setProperty(kFieldProperty, field);
        entry->setProperty(kFieldProperty, field);
        control->installEventFilter(fw);
        if (entry != control) entry->installEventFilter(fw);
        if (isCommitted(field)) {
            QObject::connect(entry, &QLineEdit::returnPressed, fw,
                             [&w, &following, field] { commitField(w, following, field); });
            QObject::connect(entry, &QLineEdit::textEdited, &w, [&w, &b, &following] {
                if (!following && !b.RecordChanged && !b.AllQueue.isEmpty()) w.FieldSelected(-1);
            });
            continue;
        }
        QObject::connect(entry, &QLineEdit::textEdited, &w,
                         [&w, &b, &following, field](const QString& text) {
                             if (following) return;
                             Browser::writeField(field, text);
                             // Typing counts as changing the entry even when the
                             // field got its focus from the program.
                             if (!b.RecordChanged && !b.AllQueue.isEmpty()) w.FieldSelected(-1);
                         });
        if (auto* combo = qobject_cast<QComboBox*>(control)) {
            QObject::connect(combo, &QComboBox::textActivated, &w,
                             [&w, &b, &following, field](const QString& text) {
                                 if (following) return;
                                 if (!b.editable()) {
                                     // Nothing displayed to write into.
                                     ++following;
                                     w.lineEdit(field)->setText(Browser::fieldText(field));
                                     --following;
                                     return;
                                 }
                                 Browser::writeField(field, text);
                                 if (!b.RecordChanged && !b.AllQueue.isEmpty()) w.FieldSelected(-1);
                             });
            // A list that changes under the combo must not change its text.
            auto keep = [combo, field, &following] {
                ++following;
                combo->setEditText(Browser::fieldText(field));
                --following;
            };
            QAbstractItemModel* model = combo->model();
            QObject::connect(model, &QAbstractItemModel::rowsInserted, combo, keep);
            QObject::connect(model, &QAbstractItemModel::rowsRemoved, combo, keep);
            QObject::connect(model, &QAbstractItemModel::modelReset, combo, keep);
        }
    }
}

// Before a command: an amount or date typed and not yet written (the one
// being typed, or one refused when it was left) is written, or refused (and
// the command not run).
static bool commitTypedFields(MainWindow& w, int& following) {
    if (!w.browser() || !w.browser()->editable()) return true;
    for (int field : {int(F::Value), int(F::BuyPrice), int(F::LendDate)}) {
        QLineEdit* entry = w.lineEdit(field);
        if (entry && entry->text() != Browser::fieldText(field) &&
            !commitField(w, following, field))
            return false;
    }
    return true;
}

bool MainWindow::commitTyping() {
    return commitTypedFields(*this, following_);
}

bool MainWindow::keepEdits() {
    if (!commitTyping()) return false;
    Following f(following_);
    const bool kept = browser_->keepShownEntry();
    showPlace(*this, *browser_);
    return kept;
}

void MainWindow::CoinNew() {
    if (!commitTyping()) return;
    Following f(following_);
    browser_->coinNew();
    showPlace(*this, *browser_);
}

void MainWindow::CoinDuplicate() {
    if (!commitTyping()) return;
    Following f(following_);
    browser_->coinDuplicate();
    showPlace(*this, *browser_);
}

void MainWindow::CoinDelete() {
    if (!commitTyping()) return;
    Following f(following_);
    browser_->coinDelete();
    showPlace(*this, *browser_);
}

void MainWindow::CoinSave() {
    if (!commitTyping()) return;
    Following f(following_);
    browser_->coinSave();
    showPlace(*this, *browser_);
}

void MainWindow::CoinUndo() {
    Following f(following_);
    browser_->coinUndo();
    showPlace(*this, *browser_);
}

void MainWindow::SaveRecord() {
    if (!commitTyping()) return;
    Following f(following_);
    browser_->saveAfterDetail();
    showPlace(*this, *browser_);
}

void MainWindow::FieldSelected(int field) {
    if (following_ || !browser_) return;
    if (field >= 0) {
        // Only a field the user went to: not one the program focused, nor
        // one that gets its focus back with its window.
        const Qt::FocusReason r = FieldWatcher::lastReason;
        if (r != Qt::MouseFocusReason && r != Qt::TabFocusReason && r != Qt::BacktabFocusReason &&
            r != Qt::ShortcutFocusReason)
            return;
    }
    browser_->fieldFocused();
}

}  // namespace tv
