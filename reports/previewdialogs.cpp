#include "reports/previewdialogs.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <algorithm>

#include "reports/previewparts.h"
#include "runtime/ui/dialogunits.h"

namespace tv {

using preview::makeSpin;

namespace {

std::function<int(int, int)>& jumpHook() {
    static std::function<int(int, int)> h;
    return h;
}
std::function<void(int&, int&)>& selectHook() {
    static std::function<void(int&, int&)> h;
    return h;
}

}  // namespace

void setJumpToPageHook(std::function<int(int, int)> h) {
    jumpHook() = std::move(h);
}
void setSelectDisplayHook(std::function<void(int&, int&)> h) {
    selectHook() = std::move(h);
}

JumpToPageDialog::JumpToPageDialog(int CurrentPage, int TotalPages, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("Preview:JumpToPage"));
    setWindowTitle(QStringLiteral("Jump to a Report Page"));
    ReturnPage = CurrentPage;
    const QFont f = font();
    auto* prompt = new QLabel(QStringLiteral("&Page:"), this);
    placeInUnits(prompt, QRect(6, 8, 24, 10), f);
    jumpPage_ = makeSpin(this, QStringLiteral("Preview:JumpPage"), 5, std::max(TotalPages, 1),
                         QStringLiteral("Select a page of the report"));
    jumpPage_->setValue(CurrentPage);
    jumpPage_->setAccessibleName(QStringLiteral("Page:"));
    prompt->setBuddy(jumpPage_);
    placeInUnits(jumpPage_, QRect(32, 7, 40, 12), f);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("Preview:JumpOK"));
    ok->setStatusTip(QStringLiteral("Jump to the selected page"));
    ok->setToolTip(ok->statusTip());
    ok->setDefault(true);
    placeInUnits(ok, QRect(80, 6, 45, 14), f);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("Preview:JumpCancel"));
    cancel->setStatusTip(QStringLiteral("Cancel this selection"));
    cancel->setToolTip(cancel->statusTip());
    placeInUnits(cancel, QRect(130, 6, 45, 14), f);
    setFixedSize(tv::unitsToPixels(QRect(0, 0, 181, 26), f).size());
    connect(ok, &QPushButton::clicked, this, [this] {
        jumpPage_->interpretText();
        ReturnPage = jumpPage_->value();
        accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

SelectDisplayDialog::SelectDisplayDialog(int& PagesAcross, int& PagesDown, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("Preview:SelectDisplay"));
    setWindowTitle(QStringLiteral("Change the Report Display"));
    const QFont f = font();
    auto* outer = new QGroupBox(QStringLiteral("Pages Displayed"), this);
    placeInUnits(outer, QRect(5, 3, 131, 40), f);
    auto* across = new QGroupBox(QStringLiteral("Across"), this);
    placeInUnits(across, QRect(12, 14, 55, 25), f);
    auto* down = new QGroupBox(QStringLiteral("Down"), this);
    placeInUnits(down, QRect(74, 14, 55, 25), f);
    auto* a = makeSpin(this, QStringLiteral("Preview:PagesAcross"), 2, 10,
                       QStringLiteral("Pages across"));
    a->setValue(std::clamp(PagesAcross, 1, 10));
    a->setAccessibleName(QStringLiteral("Across"));
    placeInUnits(a, QRect(25, 24, 28, 12), f);
    auto* d =
        makeSpin(this, QStringLiteral("Preview:PagesDown"), 2, 10, QStringLiteral("Pages down"));
    d->setValue(std::clamp(PagesDown, 1, 10));
    d->setAccessibleName(QStringLiteral("Down"));
    placeInUnits(d, QRect(87, 24, 28, 12), f);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("Preview:DisplayOK"));
    ok->setDefault(true);
    placeInUnits(ok, QRect(50, 46, 40, 14), f);
    setFixedSize(tv::unitsToPixels(QRect(0, 0, 141, 64), f).size());
    // Bound directly: whatever the boxes hold stays, however the dialog closes.
    connect(a, &QSpinBox::valueChanged, this, [&PagesAcross](int v) { PagesAcross = v; });
    connect(d, &QSpinBox::valueChanged, this, [&PagesDown](int v) { PagesDown = v; });
    connect(ok, &QPushButton::clicked, this, [this, a, d] {
        a->interpretText();
        d->interpretText();
        accept();
    });
    connect(this, &QDialog::finished, this, [a, d] {
        a->interpretText();
        d->interpretText();
    });
}

int PreviewJumpToPage(int CurrentPage, int TotalPages, QWidget* parent) {
    if (jumpHook()) return jumpHook()(CurrentPage, TotalPages);
    JumpToPageDialog dialog(CurrentPage, TotalPages, parent);
    dialog.exec();
    return dialog.ReturnPage;
}

void PreviewSelectDisplay(int& PagesAcross, int& PagesDown, QWidget* parent) {
    if (selectHook()) {
        selectHook()(PagesAcross, PagesDown);
        return;
    }
    SelectDisplayDialog dialog(PagesAcross, PagesDown, parent);
    dialog.exec();
}

}  // namespace tv
