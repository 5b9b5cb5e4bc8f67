#include "reports/pagerange.h"

#include <QEvent>
#include <QGroupBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "runtime/ui/dialogunits.h"
#include "runtime/ui/fonts.h"
#include "runtime/ui/pictures.h"

namespace tv {

namespace {
PrintPagesHook& hook() {
    static PrintPagesHook h;
    return h;
}
}  // namespace

void setPrintPagesHook(PrintPagesHook h) {
    hook() = std::move(h);
}

PageRangeDialog::PageRangeDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("PrintPages"));
    setWindowTitle(QStringLiteral("Choose Pages to Print"));
    setWindowIcon(shippedIcon(QStringLiteral("cstack.ico")));
    const QFont font = namedFont(QStringLiteral("MS Sans Serif"), 8);
    setFont(font);

    auto* title = new QLabel(QStringLiteral("Choose Print Range"), this);
    title->setObjectName(QStringLiteral("PrintPages:Title"));
    title->setFont(namedFont(QStringLiteral("MS Sans Serif"), 14, true));
    QPalette pal = title->palette();
    pal.setColor(QPalette::WindowText, navyColor());
    title->setPalette(pal);
    placeInUnits(title, QRect(15, 10, 125, 16), font);

    auto* group = new QGroupBox(QStringLiteral("Print Range"), this);
    group->setObjectName(QStringLiteral("PrintRange"));
    placeInUnits(group, QRect(15, 30, 120, 72), font);

    allPagesButton_ = new QRadioButton(QStringLiteral("All Pages"), this);
    allPagesButton_->setObjectName(QStringLiteral("AllPages"));
    placeInUnits(allPagesButton_, QRect(20, 42, 55, 12), font);
    rangeButton_ = new QRadioButton(QStringLiteral("Range"), this);
    rangeButton_->setObjectName(QStringLiteral("Range"));
    placeInUnits(rangeButton_, QRect(20, 66, 55, 12), font);

    auto makeEntry = [&](const QString& name, int y, const QString& accessible) {
        auto* e = new QLineEdit(this);
        e->setObjectName(name);
        e->setAccessibleName(accessible);
        e->setValidator(new QIntValidator(0, 999999, e));
        e->setMaxLength(6);
        e->setText(QStringLiteral("0"));
        placeInUnits(e, QRect(80, y, 40, 12), font);
        return e;
    };
    fromPage_ = makeEntry(QStringLiteral("FromPage"), 66, QStringLiteral("From page"));
    toPage_ = makeEntry(QStringLiteral("ToPage"), 84, QStringLiteral("To page"));

    auto* ok = new QPushButton(QStringLiteral("Print"), this);
    ok->setObjectName(QStringLiteral("OK"));
    ok->setDefault(true);
    placeInUnits(ok, QRect(38, 110, 35, 14), font);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("Cancel"));
    placeInUnits(cancel, QRect(78, 110, 35, 14), font);
    setFixedSize(unitsToPixels(QRect(0, 0, 150, 130), font).size());

    // Step 1: entries off, All Pages chosen and focused, both numbers 0.
    fromPage_->setEnabled(false);
    toPage_->setEnabled(false);
    allPagesButton_->setChecked(true);
    allPagesButton_->setFocus();
    allPagesButton_->installEventFilter(this);
    rangeButton_->installEventFilter(this);
    connect(allPagesButton_, &QRadioButton::toggled, this, [this](bool on) {
        if (on) selectAllPages();
    });
    connect(rangeButton_, &QRadioButton::toggled, this, [this](bool on) {
        if (on) selectRange();
    });
    connect(ok, &QPushButton::clicked, this, &PageRangeDialog::print);
    connect(cancel, &QPushButton::clicked, this, &PageRangeDialog::cancel);
}

// A radio button that receives the focus is the selected control.
bool PageRangeDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn) {
        if (watched == allPagesButton_) {
            allPagesButton_->setChecked(true);
            selectAllPages();
        } else if (watched == rangeButton_) {
            rangeButton_->setChecked(true);
            selectRange();
        }
    }
    return QDialog::eventFilter(watched, event);
}

void PageRangeDialog::selectAllPages() {
    fromPage_->setEnabled(false);
    toPage_->setEnabled(false);
    AllPages_ = true;
}

void PageRangeDialog::selectRange() {
    fromPage_->setEnabled(true);
    toPage_->setEnabled(true);
    AllPages_ = false;
}

void PageRangeDialog::print() {
    PrintOK = 1;
    if (AllPages_) {
        PrintPropFrom = -1;
        PrintPropTo = -1;
    } else {
        PrintPropFrom = fromPage_->text().toInt();  // empty reads as 0
        PrintPropTo = toPage_->text().toInt();
    }
    accept();
}

void PageRangeDialog::cancel() {
    PrintOK = 0;
    reject();
}

void PrintPages(QWidget* parent) {
    if (hook()) {
        hook()();
        return;
    }
    PageRangeDialog dialog(parent);
    dialog.exec();
}

}  // namespace tv
