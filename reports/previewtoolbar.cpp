// The preview window's menus and tool bar.
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSpinBox>
#include <QToolBar>
#include <QToolButton>

#include "reports/preview.h"
#include "reports/previewparts.h"
#include "runtime/ui/dialogunits.h"

namespace tv {

using preview::drawnIcon;
using preview::makeSpin;
using report::PreviewState;

void PreviewWindow::buildMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("Preview:FileMenu"));
    print_ = file->addAction(QStringLiteral("&Print"));
    print_->setObjectName(QStringLiteral("Preview:FilePrint"));
    print_->setStatusTip(QStringLiteral("Print the report"));
    file->addSeparator();
    exit_ = file->addAction(QStringLiteral("E&xit"));
    exit_->setObjectName(QStringLiteral("Preview:FileExit"));
    exit_->setStatusTip(QStringLiteral("Exit without printing the report"));
    connect(print_, &QAction::triggered, this, [this] {
        state_.requestPrint();
        close();
    });
    connect(exit_, &QAction::triggered, this, &QWidget::close);

    viewMenu_ = menuBar()->addMenu(QStringLiteral("&View"));
    viewMenu_->setObjectName(QStringLiteral("Preview:ViewMenu"));
    next_ = viewMenu_->addAction(QStringLiteral("&Next Page(s)"));
    next_->setObjectName(QStringLiteral("Preview:ViewNext"));
    next_->setStatusTip(QStringLiteral("View the next page or pages of the report"));
    previous_ = viewMenu_->addAction(QStringLiteral("&Previous Page(s)"));
    previous_->setObjectName(QStringLiteral("Preview:ViewPrevious"));
    previous_->setStatusTip(QStringLiteral("View the previous page or pages of the report"));
    viewMenu_->addSeparator();
    jump_ = viewMenu_->addAction(QStringLiteral("&Jump to a page"));
    jump_->setObjectName(QStringLiteral("Preview:ViewJump"));
    jump_->setStatusTip(QStringLiteral("Jump to a specific page of the report"));
    viewMenu_->addSeparator();
    change_ = viewMenu_->addAction(QStringLiteral("&Change Display"));
    change_->setObjectName(QStringLiteral("Preview:ViewChangeDisplay"));
    change_->setStatusTip(QStringLiteral("Change the number of pages displayed"));
    connect(next_, &QAction::triggered, this, [this] {
        state_.nextPages();
        refresh();
    });
    connect(previous_, &QAction::triggered, this, [this] {
        state_.previousPages();
        refresh();
    });
    connect(jump_, &QAction::triggered, this, &PreviewWindow::jumpToPage);
    connect(change_, &QAction::triggered, this, &PreviewWindow::changeDisplayDialog);

    QMenu* zoom = menuBar()->addMenu(QStringLiteral("&Zoom"));
    zoom->setObjectName(QStringLiteral("Preview:ZoomMenu"));
    static const char* names[] = {"Preview:ZoomNoZoom", "Preview:ZoomPageWidth", "Preview:Zoom50",
                                  "Preview:Zoom75",     "Preview:Zoom100",       "Preview:Zoom200",
                                  "Preview:Zoom300"};
    for (int z = 0; z < PreviewState::ZoomCount; ++z) {
        QAction* a = zoom->addAction(PreviewState::zoomMenuText(PreviewState::Zoom(z)));
        a->setObjectName(QLatin1String(names[z]));
        a->setCheckable(true);
        connect(a, &QAction::triggered, this, [this, z] {
            state_.chooseZoom(PreviewState::Zoom(z));
            refresh();
        });
        zoomItems_[z] = a;
        if (z == PreviewState::NoZoom || z == PreviewState::PageWidth) zoom->addSeparator();
    }
}

void PreviewWindow::buildToolBar() {
    QToolBar* bar = addToolBar(QStringLiteral("Preview"));
    bar->setObjectName(QStringLiteral("Preview:ToolBar"));
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setContextMenuPolicy(Qt::PreventContextMenu);
    auto* host = new QWidget(bar);
    const QFont f = font();
    host->setFixedSize(tv::unitsToPixels(QRect(0, 0, 341, 18), f).size());
    bar->addWidget(host);

    auto button = [&](const char* name, const QString& icon, const QString& tip, int x) {
        auto* b = new QToolButton(host);
        b->setObjectName(QLatin1String(name));
        b->setIcon(drawnIcon(icon));
        b->setToolTip(tip);
        b->setStatusTip(tip);
        b->setAccessibleName(tip);
        b->setAutoRaise(true);
        placeInUnits(b, QRect(x, 2, 14, 14), f);
        b->setIconSize(b->size() - QSize(6, 6));
        return b;
    };
    QToolButton* printButton = button("Preview:PrintButton", QStringLiteral("print"),
                                      QStringLiteral("Print this report"), 3);
    QToolButton* exitButton = button("Preview:ExitButton", QStringLiteral("exit"),
                                     QStringLiteral("Exit without printing the report"), 19);
    QToolButton* zoomButton = button("Preview:ZoomButton", QStringLiteral("zoom"),
                                     QStringLiteral("Zoom in on a page of the report"), 37);
    connect(printButton, &QToolButton::clicked, print_, &QAction::trigger);
    connect(exitButton, &QToolButton::clicked, exit_, &QAction::trigger);
    connect(zoomButton, &QToolButton::clicked, this, &PreviewWindow::zoomPopup);

    auto prompt = [&](const QString& text, int x) {
        auto* l = new QLabel(text, host);
        placeInUnits(l, QRect(x, 4, 28, 10), f);
        return l;
    };
    QLabel* pageLabel = prompt(QStringLiteral("&Page:"), 60);
    currentPage_ = makeSpin(host, QStringLiteral("Preview:CurrentPage"), 4, 10, QString());
    currentPage_->setAccessibleName(QStringLiteral("Page:"));
    placeInUnits(currentPage_, QRect(85, 3, 33, 12), f);
    pageLabel->setBuddy(currentPage_);
    QLabel* acrossLabel = prompt(QStringLiteral("&Across:"), 123);
    pagesAcross_ = makeSpin(host, QStringLiteral("Preview:PagesAcross"), 2, 10,
                            QStringLiteral("Select the number of thumbnails in a row"));
    pagesAcross_->setAccessibleName(QStringLiteral("Across:"));
    placeInUnits(pagesAcross_, QRect(152, 3, 20, 12), f);
    acrossLabel->setBuddy(pagesAcross_);
    QLabel* downLabel = prompt(QStringLiteral("&Down:"), 177);
    pagesDown_ = makeSpin(host, QStringLiteral("Preview:PagesDown"), 2, 10,
                          QStringLiteral("Select the number of thumbnails in a column"));
    pagesDown_->setAccessibleName(QStringLiteral("Down:"));
    placeInUnits(pagesDown_, QRect(202, 3, 20, 12), f);
    downLabel->setBuddy(pagesDown_);
    // Narrow boxes: the arrows would hide the digits.
    for (QSpinBox* s : {currentPage_, pagesAcross_, pagesDown_})
        s->setButtonSymbols(QAbstractSpinBox::UpDownArrows);

    connect(currentPage_, &QSpinBox::valueChanged, this, [this](int v) {
        if (v == state_.CurrentPage) return;
        state_.setCurrentPage(v);
        refresh();
    });
    connect(pagesAcross_, &QSpinBox::valueChanged, this, [this](int v) {
        if (v == state_.PagesAcross) return;
        state_.setPagesAcross(v);
        refresh();
    });
    connect(pagesDown_, &QSpinBox::valueChanged, this, [this](int v) {
        if (v == state_.PagesDown) return;
        state_.setPagesDown(v);
        refresh();
    });
}

}  // namespace tv
