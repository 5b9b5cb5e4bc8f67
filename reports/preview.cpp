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
#include "reports/previewparts.h"
#include "runtime/report/report.h"
#include "runtime/ui/dialogunits.h"
#include "runtime/ui/pictures.h"

namespace tv {

using report::PreviewState;

using preview::magnifierCursor;

namespace {

ReportPreviewHook& previewHook() {
    static ReportPreviewHook h;
    return h;
}
std::function<int(const QStringList&, int)>& popupHook() {
    static std::function<int(const QStringList&, int)> h;
    return h;
}

}  // namespace

void setReportPreviewHook(ReportPreviewHook h) {
    previewHook() = std::move(h);
}
void setZoomPopupHook(std::function<int(const QStringList&, int)> h) {
    popupHook() = std::move(h);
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
