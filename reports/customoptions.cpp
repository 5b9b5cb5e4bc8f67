#include "reports/customoptions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "data/errors.h"
#include "data/globals.h"
#include "reports/core/customreport.h"
#include "reports/frame.h"
#include "runtime/base/fixedtext.h"
#include "runtime/ui/dialogunits.h"
#include "runtime/ui/fonts.h"
#include "runtime/ui/pictures.h"

namespace tv {

namespace {

QLabel* caption(QWidget* parent, const QString& name, const QString& text, const QFont& font,
                const QFont& windowFont, const QRect& units, bool navy) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setFont(font);
    label->setAccessibleName(text);
    if (navy) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, navyColor());
        label->setPalette(p);
    }
    placeInUnits(label, units, windowFont);
    return label;
}

QComboBox* dropDown(QWidget* parent, const QString& name, const QString& accessible, int maxLength,
                    const QFont& windowFont, const QRect& units) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    // What is typed stays as typed (a range end is often a prefix): no
    // completion from the list.
    box->setCompleter(nullptr);
    box->setMaxVisibleItems(12);
    box->lineEdit()->setMaxLength(maxLength);
    box->setAccessibleName(accessible);
    box->lineEdit()->setAccessibleName(accessible);
    placeInUnits(box, units, windowFont);
    return box;
}

// The place in customFields() of the field whose label is Field[n].
int fieldIndexOfLabel(int n) {
    const QList<reports::CustomField>& fields = reports::customFields();
    for (int i = 0; i < fields.size(); ++i)
        if (fields[i].label == n) return i;
    return -1;
}

}  // namespace

CustomOptionsDialog::CustomOptionsDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("CustomOptions"));
    setWindowTitle(QStringLiteral("Set Custom Report Options"));
    setWindowIcon(shippedIcon(QStringLiteral("cstack.ico")));
    const QFont font = namedFont(QStringLiteral("MS Sans Serif"), 8);
    const QFont bold = namedFont(QStringLiteral("MS Sans Serif"), 8, true);
    setFont(font);

    caption(
        this, QStringLiteral("CustomOptions:Title"), QStringLiteral("Select Options for Printing"),
        namedFont(QStringLiteral("MS Sans Serif"), 14, true), font, QRect(80, 5, 200, 18), true);
    caption(this, QStringLiteral("CustomOptions:Fields"), QStringLiteral("Select Fields to print:"),
            bold, font, QRect(15, 33, 140, 10), true);

    // Check box n of the left column at y 50 + 15 n, the right column's six
    // field labels from y 50, then History and Details at 170 and 185.
    static const int left[] = {1, 3, 4, 5, 2, 6, 15, 9, 13, 12};
    static const int right[] = {7, 8, 10, 11, 17, 18};
    QHash<int, QRect> boxAt;  // label n -> check box place
    for (int i = 0; i < 10; ++i) boxAt.insert(left[i], QRect(15, 50 + 15 * i, 12, 10));
    for (int i = 0; i < 6; ++i) boxAt.insert(right[i], QRect(80, 50 + 15 * i, 12, 10));
    for (const reports::CustomField& f : reports::customFields()) {
        auto* box = new QCheckBox(this);
        box->setObjectName(QString::fromLatin1(f.name));
        box->setChecked(*f.flag != 0);
        if (f.label > 0) {
            const QString text = rtrim(Field[f.label]);
            box->setAccessibleName(text);
            const QRect at = boxAt.value(f.label);
            placeInUnits(box, at, font);
            caption(this, QString::fromLatin1(f.name) + QStringLiteral(":Label"), text, bold, font,
                    QRect(at.x() + 17, at.y(), at.x() == 15 ? 46 : 70, 10), false);
        } else {
            const bool history = f.field == F::Contents;
            box->setText(history ? QStringLiteral("History") : QStringLiteral("Details"));
            box->setAccessibleName(box->text());
            placeInUnits(box, QRect(80, history ? 170 : 185, 60, 10), font);
        }
        boxes_.append(box);
    }

    caption(this, QStringLiteral("CustomOptions:SortBy"), QStringLiteral("Sort By:"), font, font,
            QRect(170, 33, 60, 10), false);
    customKey_ = dropDown(this, QStringLiteral("CustomKey"), QStringLiteral("Sort By"),
                          reports::CustomKeyWidth, font, QRect(170, 45, 130, 12));
    for (int i = 1; i <= FieldQueue().records(); ++i)
        customKey_->addItem(rtrim(FieldQueue().get(i).Field));
    customKey_->setEditText(rtrim(CustomKey));

    caption(this, QStringLiteral("CustomOptions:Range"), QStringLiteral("Select printing Range"),
            bold, font, QRect(170, 70, 130, 10), true);
    caption(this, QStringLiteral("CustomOptions:From"), QStringLiteral("Print from:"), font, font,
            QRect(170, 88, 60, 10), false);
    rangeLow_ = dropDown(this, QStringLiteral("RangeLow"), QStringLiteral("Print from"), 80, font,
                         QRect(170, 100, 130, 12));
    caption(this, QStringLiteral("CustomOptions:To"), QStringLiteral("To:"), font, font,
            QRect(170, 118, 60, 10), false);
    rangeHigh_ = dropDown(this, QStringLiteral("RangeHigh"), QStringLiteral("To"), 80, font,
                          QRect(170, 130, 130, 12));

    auto* print =
        new QPushButton(shippedIcon(QStringLiteral("print.ico")), QStringLiteral("Print"), this);
    print->setObjectName(QStringLiteral("Print2"));
    print->setAccessibleName(QStringLiteral("Print"));
    print->setDefault(true);
    placeInUnits(print, QRect(180, 165, 40, 20), font);
    auto* cancel =
        new QPushButton(shippedIcon(QStringLiteral("cancel.ico")), QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("Cancel"));
    cancel->setAccessibleName(QStringLiteral("Cancel"));
    placeInUnits(cancel, QRect(250, 165, 40, 20), font);
    setFixedSize(unitsToPixels(QRect(0, 0, 320, 215), font).size());

    // Tab follows the screen: down the left column, down the right one,
    // then Sort By, the range and the buttons.
    QList<QWidget*> order;
    for (int n : left) order << boxes_[fieldIndexOfLabel(n)];
    for (int n : right) order << boxes_[fieldIndexOfLabel(n)];
    for (int i = 0; i < boxes_.size(); ++i)
        if (reports::customFields()[i].label == 0) order << boxes_[i];
    order << customKey_ << rangeLow_ << rangeHigh_ << print << cancel;
    for (int i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);

    // Opening: not cancelled, both range boxes empty.
    CancelPrint = 0;
    RangeLow.clear();
    RangeHigh.clear();
    rebuildRangeLists();

    // Every event of the Sort By box looks whether the range lists need
    // rebuilding: not at every keystroke, only once the text names another
    // field.
    customKey_->installEventFilter(this);
    customKey_->lineEdit()->installEventFilter(this);
    connect(customKey_, &QComboBox::editTextChanged, this, [this] { sortByChanged(); });
    connect(customKey_, &QComboBox::activated, this, [this] { sortByChanged(); });
    connect(customKey_->lineEdit(), &QLineEdit::returnPressed, this, [this] { sortByChanged(); });
    for (int i = 0; i < boxes_.size(); ++i)
        connect(boxes_[i], &QCheckBox::toggled, this,
                [i](bool on) { *reports::customFields()[i].flag = on ? 1 : 0; });
    connect(print, &QPushButton::clicked, this, &CustomOptionsDialog::print);
    connect(cancel, &QPushButton::clicked, this, &CustomOptionsDialog::cancel);
}

bool CustomOptionsDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn &&
        (watched == customKey_ || watched == customKey_->lineEdit()))
        sortByChanged();
    return QDialog::eventFilter(watched, event);
}

void CustomOptionsDialog::sortByChanged() {
    CustomKey = fitText(customKey_->currentText(), reports::CustomKeyWidth);
    if (listed_ && reports::customFieldOf(CustomKey) == listedFor_) return;
    rebuildRangeLists();
}

void CustomOptionsDialog::rebuildRangeLists() {
    CustomKey = fitText(customKey_->currentText(), reports::CustomKeyWidth);
    listedFor_ = reports::customFieldOf(CustomKey);
    listed_ = true;
    if (!reports::BuildCustomQueue(CollectionFile()))
        CheckError(QStringLiteral("Can't Read Values"));
    QStringList values;
    values.reserve(CustomQueue().records());
    for (int i = 1; i <= CustomQueue().records(); ++i) values << CustomQueue().get(i).QueueKey;
    for (QComboBox* box : {rangeLow_, rangeHigh_}) {
        const QString typed = box->currentText();
        box->blockSignals(true);
        box->clear();
        box->addItems(values);
        box->setEditText(typed);
        box->blockSignals(false);
    }
    emit rangeListsRebuilt();
}

void CustomOptionsDialog::takeChoices() {
    CustomKey = rtrim(fitText(customKey_->currentText(), reports::CustomKeyWidth));
    RangeLow = rtrim(fitText(rangeLow_->currentText(), reports::RangeWidth));
    RangeHigh = rtrim(fitText(rangeHigh_->currentText(), reports::RangeWidth));
}

void CustomOptionsDialog::print() {
    takeChoices();
    CustomReport2(this);
    accept();
}

void CustomOptionsDialog::cancel() {
    CancelPrint = 1;
    reject();
}

void CustomOptions(QWidget* parent) {
    CustomOptionsDialog dialog(parent);
    dialog.exec();
}

void CustomReport2(QWidget* parent) {
    reports::runReport(reports::customDefinition(), parent);
}

}  // namespace tv
