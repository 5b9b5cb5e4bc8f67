#include "reports/preview.h"

#include <QApplication>
#include <QBitmap>
#include <QCloseEvent>
#include <QCursor>
#include <QEventLoop>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>

#include "data/globals.h"
#include "runtime/report/report.h"
#include "runtime/ui/dialogunits.h"
#include "runtime/ui/pictures.h"

namespace tv {

using report::PreviewState;

namespace {

ReportPreviewHook& previewHook() {
    static ReportPreviewHook h;
    return h;
}
std::function<int(int, int)>& jumpHook() {
    static std::function<int(int, int)> h;
    return h;
}
std::function<void(int&, int&)>& selectHook() {
    static std::function<void(int&, int&)> h;
    return h;
}
std::function<int(const QStringList&, int)>& popupHook() {
    static std::function<int(const QStringList&, int)> h;
    return h;
}

// A spin box that takes any typed number and pulls it to the nearest bound,
// and leaves PgUp and PgDn to the window.
class ClampSpinBox : public QSpinBox {
  public:
    using QSpinBox::QSpinBox;
    QValidator::State validate(QString& input, int& pos) const override {
        const QString t = input.trimmed();
        if (t.isEmpty()) return QValidator::Intermediate;
        bool ok = false;
        const qlonglong v = t.toLongLong(&ok);
        if (!ok) return QValidator::Invalid;
        if (v < minimum() || v > maximum()) return QValidator::Intermediate;
        return QSpinBox::validate(input, pos);
    }
    void fixup(QString& input) const override {
        bool ok = false;
        const qlonglong v = input.trimmed().toLongLong(&ok);
        if (!ok) {
            input = QString::number(value());
            return;
        }
        input = QString::number(std::clamp<qlonglong>(v, minimum(), maximum()));
    }
};

ClampSpinBox* makeSpin(QWidget* parent, const QString& name, int digits, int max,
                       const QString& tip) {
    auto* s = new ClampSpinBox(parent);
    s->setObjectName(name);
    s->setRange(1, max);
    s->setKeyboardTracking(false);
    s->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    s->setToolTip(tip);
    s->setAccessibleDescription(tip);
    (void)digits;
    return s;
}

// Icons of the tool bar, drawn so that they need no files.
QIcon drawnIcon(const QString& kind) {
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    if (kind == QLatin1String("print")) {
        p.setPen(QPen(Qt::black, 1.5));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(9, 3, 14, 10));  // paper
        p.setBrush(QColor(160, 160, 160));
        p.drawRoundedRect(QRectF(3, 12, 26, 12), 2, 2);  // body
        p.setBrush(Qt::white);
        p.drawRect(QRectF(8, 20, 16, 9));  // printed sheet
        p.setPen(QPen(Qt::black, 1));
        p.drawLine(QPointF(11, 23.5), QPointF(21, 23.5));
        p.drawLine(QPointF(11, 26), QPointF(19, 26));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 170, 0));
        p.drawEllipse(QPointF(25, 16), 1.5, 1.5);
    } else if (kind == QLatin1String("exit")) {
        p.setPen(QPen(QColor(200, 0, 0), 6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(7, 7), QPointF(25, 25));
        p.drawLine(QPointF(25, 7), QPointF(7, 25));
    } else {  // magnifier
        p.setPen(QPen(QColor(90, 60, 20), 5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(19, 19), QPointF(28, 28));
        p.setPen(QPen(Qt::black, 2.5));
        p.setBrush(QColor(200, 230, 255));
        p.drawEllipse(QPointF(13, 13), 9, 9);
    }
    return QIcon(pm);
}

// A magnifying glass with a plus sign.
QCursor magnifierCursor() {
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    {
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::white, 6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(19, 19), QPointF(28, 28));
        p.setPen(QPen(Qt::black, 3.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(19, 19), QPointF(28, 28));
        p.setPen(QPen(Qt::black, 2));
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.setPen(QPen(Qt::black, 2));
        p.drawLine(QPointF(8, 12), QPointF(16, 12));
        p.drawLine(QPointF(12, 8), QPointF(12, 16));
    }
    return QCursor(pm, 12, 12);
}

}  // namespace

void setReportPreviewHook(ReportPreviewHook h) {
    previewHook() = std::move(h);
}
void setJumpToPageHook(std::function<int(int, int)> h) {
    jumpHook() = std::move(h);
}
void setSelectDisplayHook(std::function<void(int&, int&)> h) {
    selectHook() = std::move(h);
}
void setZoomPopupHook(std::function<int(const QStringList&, int)> h) {
    popupHook() = std::move(h);
}

// ---------------------------------------------------------------------------
// The two small dialogs.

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

// ---------------------------------------------------------------------------
// The window.

struct PreviewWindow::Loaded {
    int page = 0;
    report::PageImage image;
};

// The page area's two surfaces: the grid of cells and the zoomed page.
class PreviewCanvas : public QWidget {
  public:
    PreviewCanvas(PreviewWindow* window, bool zoomed, QWidget* parent)
        : QWidget(parent), window_(window), zoomed_(zoomed) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setCursor(zoomed ? magnifierCursor() : Qt::ArrowCursor);
        setMouseTracking(!zoomed);
    }

  protected:
    void paintEvent(QPaintEvent* e) override {
        QPainter p(this);
        if (zoomed_)
            window_->paintZoomed(p, e->rect());
        else
            window_->paintGrid(p, e->rect());
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton) return;
        if (zoomed_) {
            window_->state_.clickZoomed();
            window_->refresh();
        } else {
            window_->clickGrid(e->position().toPoint());
        }
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (zoomed_) return;
        const QPointF u(e->position().x() / window_->unitsToPixels({1, 0}).x(),
                        e->position().y() / window_->unitsToPixels({0, 1}).y());
        if (window_->state_.cellAt(u))
            setCursor(magnifierCursor());
        else
            unsetCursor();
    }

  private:
    PreviewWindow* window_;
    bool zoomed_;
};

PreviewWindow::PreviewWindow(const QStringList& queue, QWidget* parent)
    : QMainWindow(parent), queue_(queue) {
    setObjectName(QStringLiteral("ReportPreview"));
    setWindowTitle(QStringLiteral("Report Preview"));
    setWindowIcon(shippedIcon(QStringLiteral("cstack.ico")));
    setMinimumWidth(tv::unitsToPixels(QRect(0, 0, 315, 10), font()).width());

    buildMenus();
    buildToolBar();

    for (int i = 0; i < 3; ++i) {
        zone_[i] = new QLabel(this);
        zone_[i]->setObjectName(QStringLiteral("Preview:Status%1").arg(i + 1));
        zone_[i]->setFrameShape(QFrame::Panel);
        zone_[i]->setFrameShadow(QFrame::Sunken);
        statusBar()->addWidget(zone_[i], i == 0 ? 3 : 1);
    }
    zone_[1]->setMinimumWidth(
        fontMetrics().horizontalAdvance(QStringLiteral("Pages 0000-0000 of 0000")) + 12);
    zone_[2]->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("Zoom (Page Width)")) +
                              12);
    statusBar()->setSizeGripEnabled(true);

    stack_ = new QStackedWidget(this);
    grid_ = new PreviewCanvas(this, false, stack_);
    grid_->setObjectName(QStringLiteral("Preview:Thumbnails"));
    grid_->setAccessibleName(QStringLiteral("Report pages"));
    zoomArea_ = new QScrollArea(stack_);
    zoomArea_->setObjectName(QStringLiteral("Preview:ZoomArea"));
    zoomArea_->setBackgroundRole(QPalette::Base);
    zoomArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    zoomArea_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette pal = zoomArea_->palette();
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::Window, Qt::white);
    zoomArea_->setPalette(pal);
    zoomed_ = new PreviewCanvas(this, true, nullptr);
    zoomed_->setObjectName(QStringLiteral("Preview:ZoomedPage"));
    zoomed_->setAccessibleName(QStringLiteral("Zoomed report page"));
    zoomArea_->setWidget(zoomed_);
    zoomArea_->setWidgetResizable(false);
    stack_->addWidget(grid_);
    stack_->addWidget(zoomArea_);
    setCentralWidget(stack_);

    auto* pgUp = new QShortcut(QKeySequence(Qt::Key_PageUp), this);
    pgUp->setContext(Qt::WindowShortcut);
    connect(pgUp, &QShortcut::activated, this, [this] {
        state_.previousPages();
        refresh();
    });
    auto* pgDn = new QShortcut(QKeySequence(Qt::Key_PageDown), this);
    pgDn->setContext(Qt::WindowShortcut);
    connect(pgDn, &QShortcut::activated, this, [this] {
        state_.nextPages();
        refresh();
    });

    // Measure the first page.
    QSizeF natural(816, 1056);
    if (!queue_.isEmpty()) {
        report::PageImage first;
        if (first.load(queue_.first())) natural = first.pixelSize();
    }
    const DialogUnitScale s = dialogUnitScale(font());
    const QSizeF naturalUnits(natural.width() / s.x, natural.height() / s.y);

    // Start-up size: most of the screen's height, a page's shape across.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect avail = screen->availableGeometry();
        const int h = int(avail.height() * 0.9);
        const int w = std::min(int(avail.width() * 0.9), std::max(minimumWidth(), int(h * 0.85)));
        resize(w, h);
    } else {
        resize(700, 900);
    }
    state_.start(int(queue_.size()), naturalUnits, QSize(100, 100));
    started_ = true;
    if (state_.ImageCount <= 1) {
        currentPage_->setEnabled(false);
        pagesAcross_->setEnabled(false);
        pagesDown_->setEnabled(false);
        viewMenu_->setEnabled(false);
        for (QAction* a : {next_, previous_, jump_, change_}) a->setEnabled(false);
    } else {
        currentPage_->setMaximum(state_.pageSpinMaximum);
        currentPage_->setToolTip(state_.pageSpinTip);
        currentPage_->setAccessibleDescription(state_.pageSpinTip);
    }
    state_.resize(windowUnits());
    refresh();
}

PreviewWindow::~PreviewWindow() = default;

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

QSize PreviewWindow::windowUnits() const {
    const DialogUnitScale s = dialogUnitScale(font());
    const QSize px = stack_ ? stack_->size() : QSize(100, 100);
    return QSize(int(px.width() / s.x), int(px.height() / s.y) + PreviewState::ToolBarHeight);
}

QPointF PreviewWindow::unitsToPixels(QPointF units) const {
    const DialogUnitScale s = dialogUnitScale(font());
    return QPointF(units.x() * s.x, units.y() * s.y);
}

int PreviewWindow::loadedPages() const {
    return int(cellCache_.size()) + (zoomPage_ && !zoomPage_->image.isNull() ? 1 : 0);
}

void PreviewWindow::refresh() {
    const PreviewState& s = state_;
    // Keep only what the display shows now.
    if (s.gridDisplay()) {
        zoomPage_.reset();
        for (auto it = cellCache_.begin(); it != cellCache_.end();) {
            bool shown = false;
            for (int k = 1; k <= s.ThumbnailsPresent; ++k) shown |= s.cellPage(k) == it.key();
            it = shown ? std::next(it) : cellCache_.erase(it);
        }
        stack_->setCurrentWidget(grid_);
        grid_->update();
    } else {
        cellCache_.clear();
        if (!zoomPage_ || zoomPage_->page != s.CurrentPage) {
            zoomPage_ = std::make_unique<Loaded>();
            zoomPage_->page = s.CurrentPage;
            if (s.CurrentPage >= 1 && s.CurrentPage <= queue_.size())
                zoomPage_->image.load(queue_[s.CurrentPage - 1]);
        }
        zoomArea_->setHorizontalScrollBarPolicy(s.horizontalScroll ? Qt::ScrollBarAlwaysOn
                                                                   : Qt::ScrollBarAlwaysOff);
        stack_->setCurrentWidget(zoomArea_);
        zoomArea_->setGeometry(stack_->contentsRect());
        const QPointF size =
            unitsToPixels(QPointF(s.zoomedSize().width(), s.zoomedSize().height()));
        QSize px(qRound(size.x()), qRound(size.y()));
        if (!s.horizontalScroll) {
            // Page width: the page fills the visible width beside the scroll bar.
            const int w = zoomArea_->width() - 2 * zoomArea_->frameWidth() -
                          zoomArea_->verticalScrollBar()->sizeHint().width();
            const QPointF natural = unitsToPixels(QPointF(s.ImageWidth, s.ImageHeight));
            if (w > 0) px = QSize(w, qRound(w * natural.y() / natural.x()));
        }
        zoomed_->resize(px);
        zoomed_->update();
    }
    // Menu check marks, menu states, spin boxes, status zones.
    for (int z = 0; z < PreviewState::ZoomCount; ++z) zoomItems_[z]->setChecked(s.zoom[z]);
    if (s.ImageCount > 1) {
        previous_->setEnabled(s.previousEnabled);
        next_->setEnabled(s.nextEnabled);
    }
    for (auto [box, v] :
         {std::pair{currentPage_, s.CurrentPage}, std::pair{pagesAcross_, s.PagesAcross},
          std::pair{pagesDown_, s.PagesDown}}) {
        if (box->value() != v) {
            const QSignalBlocker block(box);
            box->setValue(v);
        }
    }
    zone_[1]->setText(s.pageStatus);
    zone_[2]->setText(s.zoomStatus);
}

const QPixmap& PreviewWindow::cellPixmap(int page, QSize size) {
    if (cellCacheSize_ != size) {  // the cells were resized
        cellCache_.clear();
        cellCacheSize_ = size;
    }
    auto it = cellCache_.find(page);
    if (it != cellCache_.end()) return it.value();
    const qreal dpr = devicePixelRatioF();
    QPixmap pm(size * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::white);
    {
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        report::paintPageImage(&p, queue_[page - 1], QRectF(QPointF(0, 0), QSizeF(size)));
    }
    return cellCache_.insert(page, pm).value();
}

void PreviewWindow::paintGrid(QPainter& p, const QRect& exposed) {
    p.fillRect(exposed, palette().color(QPalette::Window));
    const PreviewState& s = state_;
    for (int k = 1; k <= s.ThumbnailsPresent && k <= int(s.cells.size()); ++k) {
        const int page = s.cellPage(k);
        if (!page) continue;  // hidden cell
        const QRect u = s.cells[k - 1];
        // Every cell gets the same size in pixels, so one rendering fits all.
        const QPointF tl = unitsToPixels(u.topLeft());
        const QPointF size = unitsToPixels(QPointF(u.width(), u.height()));
        const QRect r(tl.toPoint(), QSize(qRound(size.x()), qRound(size.y())));
        if (!r.intersects(exposed)) continue;
        // Frame box: black border, white fill; the page picture inside it.
        p.setPen(Qt::black);
        p.setBrush(Qt::white);
        p.drawRect(r.adjusted(0, 0, -1, -1));
        const QRect inner = r.adjusted(1, 1, -1, -1);
        if (inner.width() > 0 && inner.height() > 0)
            p.drawPixmap(inner.topLeft(), cellPixmap(page, inner.size()));
    }
}

void PreviewWindow::paintZoomed(QPainter& p, const QRect& exposed) {
    p.fillRect(exposed, Qt::white);
    if (!zoomPage_ || zoomPage_->image.isNull()) return;
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setClipRect(exposed);
    zoomPage_->image.paint(&p, QRectF(QPointF(0, 0), QSizeF(zoomed_->size())));
}

void PreviewWindow::clickGrid(QPoint pos) {
    const QPointF px1 = unitsToPixels(QPointF(1, 1));
    const int k = state_.cellAt(QPointF(pos.x() / px1.x(), pos.y() / px1.y()));
    if (!k) return;
    state_.clickCell(k);
    refresh();
}

void PreviewWindow::zoomPopup() {
    QStringList items;
    for (int z = 0; z < PreviewState::ZoomCount; ++z)
        items << PreviewState::zoomPopupText(PreviewState::Zoom(z));
    const int checked = int(state_.checkedZoom()) + 1;
    int chosen = 0;
    if (popupHook()) {
        chosen = popupHook()(items, checked);
    } else {
        QMenu menu(this);
        menu.setObjectName(QStringLiteral("Preview:ZoomPopup"));
        QList<QAction*> actions;
        for (int i = 0; i < items.size(); ++i) {
            QAction* a = menu.addAction(items[i]);
            a->setCheckable(true);
            a->setChecked(i + 1 == checked);
            actions << a;
            if (i == 0) menu.addSeparator();
        }
        QAction* picked = menu.exec(QCursor::pos());
        chosen = int(actions.indexOf(picked)) + 1;
    }
    if (chosen < 1 || chosen > PreviewState::ZoomCount) return;  // dismissed: nothing changes
    state_.chooseZoom(PreviewState::Zoom(chosen - 1));
    refresh();
}

void PreviewWindow::jumpToPage() {
    const int page = PreviewJumpToPage(state_.CurrentPage, state_.ImageCount, this);
    state_.setCurrentPage(page);
    refresh();
    activateWindow();
}

void PreviewWindow::changeDisplayDialog() {
    int across = state_.PagesAcross, down = state_.PagesDown;
    PreviewSelectDisplay(across, down, this);
    state_.setGrid(across, down);
    refresh();
    activateWindow();
}

void PreviewWindow::closeEvent(QCloseEvent* event) {
    GlobalResponse = state_.response() == 1 ? RequestCompleted : RequestCancelled;
    cellCache_.clear();
    zoomPage_.reset();
    event->accept();
    emit closed();
}

bool PreviewWindow::event(QEvent* event) {
    // Menu and button messages go to zone 1.
    if (event->type() == QEvent::StatusTip) {
        if (zone_[0]) zone_[0]->setText(static_cast<QStatusTipEvent*>(event)->tip());
        return true;
    }
    return QMainWindow::event(event);
}

void PreviewWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (!started_) return;
    state_.resize(windowUnits());
    refresh();
}

void PreviewWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    state_.resize(windowUnits());
    refresh();
}

void ReportPreview(QStringList& PrintPreviewQueue, QWidget* parent) {
    if (previewHook()) {
        GlobalResponse = previewHook()(PrintPreviewQueue) == RequestCompleted ? RequestCompleted
                                                                              : RequestCancelled;
        return;
    }
    PreviewWindow window(PrintPreviewQueue, parent);
    window.setWindowModality(Qt::ApplicationModal);
    QEventLoop loop;
    QObject::connect(&window, &PreviewWindow::closed, &loop, &QEventLoop::quit);
    window.show();
    window.activateWindow();
    loop.exec();
    GlobalResponse = window.response() == 1 ? RequestCompleted : RequestCancelled;
}

}  // namespace tv
