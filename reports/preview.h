#pragma once
// The print preview: shows the page images of a finished report run, as a
// grid of whole pages or one zoomed page, and reports the user's choice in
// GlobalResponse (RequestCompleted when Print was chosen, RequestCancelled
// otherwise). The list is only read.
#include <QHash>
#include <QMainWindow>
#include <QPixmap>
#include <QStringList>
#include <functional>
#include <memory>

#include "reports/previewdialogs.h"
#include "runtime/report/previewstate.h"

class QAction;
class QLabel;
class QMenu;
class QScrollArea;
class QSpinBox;
class QStackedWidget;
class QToolButton;

namespace tv {

void ReportPreview(QStringList& PrintPreviewQueue, QWidget* parent = nullptr);

// Tests and scripts replace the window: the hook gets the list and returns
// the response (RequestCompleted to print, RequestCancelled not to), which
// ReportPreview puts in GlobalResponse. nullptr restores the window.
using ReportPreviewHook = std::function<int(const QStringList&)>;
void setReportPreviewHook(ReportPreviewHook hook);

// A hook that answers the zoom pop-up in place of the user (nullptr
// restores the real one): it gets the item texts and the checked item
// (1..7) and returns the chosen item, 0 for none.
void setZoomPopupHook(std::function<int(const QStringList& items, int checked)> hook);

// The preview window ("Report Preview"). ReportPreview runs it modally; tests
// drive it directly. The rules live in report::PreviewState.
class PreviewWindow : public QMainWindow {
    Q_OBJECT
  public:
    explicit PreviewWindow(const QStringList& queue, QWidget* parent = nullptr);
    ~PreviewWindow() override;

    const report::PreviewState& state() const { return state_; }
    int response() const { return state_.response(); }
    int loadedPages() const;  // page pictures held in memory now
    // Window units per pixel of the page area (for tests that click cells).
    QPointF unitsToPixels(QPointF units) const;

  signals:
    void closed();

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    friend class PreviewCanvas;
    void buildMenus();
    void buildToolBar();
    void refresh();  // shows the state after ChangeDisplay
    QSize windowUnits() const;
    void paintGrid(QPainter& p, const QRect& exposed);
    void paintZoomed(QPainter& p, const QRect& exposed);
    void clickGrid(QPoint pos);
    void zoomPopup();
    void jumpToPage();
    void changeDisplayDialog();
    const QPixmap& cellPixmap(int page, QSize size);

    QStringList queue_;
    report::PreviewState state_;
    bool started_ = false;
    QAction* print_ = nullptr;
    QAction* exit_ = nullptr;
    QAction* next_ = nullptr;
    QAction* previous_ = nullptr;
    QAction* jump_ = nullptr;
    QAction* change_ = nullptr;
    QAction* zoomItems_[report::PreviewState::ZoomCount] = {};
    QMenu* viewMenu_ = nullptr;
    QSpinBox* currentPage_ = nullptr;
    QSpinBox* pagesAcross_ = nullptr;
    QSpinBox* pagesDown_ = nullptr;
    QLabel* zone_[3] = {};
    QStackedWidget* stack_ = nullptr;
    QWidget* grid_ = nullptr;
    QScrollArea* zoomArea_ = nullptr;
    QWidget* zoomed_ = nullptr;
    struct Loaded;
    QHash<int, QPixmap> cellCache_;  // rendered cells of the visible pages only
    QSize cellCacheSize_;
    std::unique_ptr<Loaded> zoomPage_;  // the zoomed page's picture
};

}  // namespace tv
