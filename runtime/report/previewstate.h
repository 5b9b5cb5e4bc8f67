#pragma once
// The print preview's rules without a window: paging, the grid of page
// cells, the zoom choices, the status texts and what each user action does.
// The preview window shows this state and forwards its events here.
//
// Sizes are window units (the window's dialog units): the window passes its
// client width and height, tool bar included; the cells and the zoomed size
// come back in the same units.
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

namespace tv::report {

class PreviewState {
  public:
    // The seven zoom choices, in menu order; also the pop-up's items 1..7.
    enum Zoom { NoZoom, PageWidth, Zoom50, Zoom75, Zoom100, Zoom200, Zoom300, ZoomCount };

    static constexpr int ToolBarHeight = 18;
    static constexpr int MaxGrid = 10;

    // Start-up: `imageCount` pages whose first page measures `imageSize`
    // (natural size in window units); grid display, 1 x 1, page 1.
    void start(int imageCount, QSizeF imageSize, QSize window);

    // What ChangeDisplay does: rebuilds or repositions the cells, or sizes
    // the zoomed page, and sets the menu states and status texts.
    void changeDisplay();
    void resize(QSize window);  // window resized: ChangeDisplay

    // User actions; each ends with ChangeDisplay.
    void nextPages();            // "&Next Page(s)", PgDn
    void previousPages();        // "&Previous Page(s)", PgUp
    void setPagesAcross(int n);  // the tool bar's "&Across:" (pulled into 1..10); back to the grid
    void setPagesDown(int n);    // "&Down:"
    void setGrid(int across, int down);  // the "Change Display" dialog: the zoom is kept
    void setCurrentPage(int page);       // "&Page:" (pulled into 1..ImageCount) or Jump
    void chooseZoom(Zoom zoom);          // a Zoom menu item or pop-up item
    void clickCell(int k);               // left click on grid cell k (1-based)
    void clickZoomed();                  // left click on the zoomed page
    void requestPrint() { printRequested = true; }
    int response() const;  // GlobalResponse on closing: 1 printed, 2 not

    // Routines, public so tests can check each rule on its own.
    void getNextPage();
    void getPrevPage();
    void clearZoomValues();
    void positionThumbnails();
    void fillThumbnails();
    void configureZoomRatio();

    bool gridDisplay() const { return zoom[NoZoom]; }
    // The first set flag in table order (NoZoom when none): the pop-up's check mark.
    Zoom checkedZoom() const;
    // Page shown by cell k (1-based), 0 when that cell is hidden.
    int cellPage(int k) const;
    // Cell under a point of the window, 0 when none (or not shown).
    int cellAt(QPointF p) const;
    // Drawn size of the zoomed page (scroll range), rounded to whole units.
    QSize zoomedSize() const;

    static QString zoomStatusText(Zoom z);  // "No Zoom", "Zoom (Page Width)", ...
    static QString zoomMenuText(Zoom z);    // "No &Zoom", "Page &Width", "&50 Percent", ...
    static QString zoomPopupText(Zoom z);   // "No Zoom", "Page Width", "50%", ...
    static double zoomFactor(Zoom z);       // 0.5 .. 3.0; 0 for NoZoom and PageWidth

    // Working state, named as the preview names it.
    int ImageCount = 0;
    double ImageWidth = 0, ImageHeight = 0;
    double ImageAspectRatio = 0;
    int CurrentPage = 1;
    int PagesAcross = 1, PagesDown = 1;
    int DisplayedPagesAcross = 0, DisplayedPagesDown = 0;
    int ThumbnailsPresent = 0;
    bool ZoomPresent = false;
    bool zoom[ZoomCount] = {};
    double ZoomModifier = 0;
    int ThumbnailWidth = 0, ThumbnailHeight = 0;
    bool printRequested = false;

    QSize window;        // client width and height, tool bar included
    QList<QRect> cells;  // position of cell k at index k - 1
    bool horizontalScroll = true;
    bool previousEnabled = false, nextEnabled = false;
    bool viewMenuEnabled = true, spinBoxesEnabled = true;
    int pageSpinMaximum = 10;
    QString pageSpinTip;
    QString pageStatus;  // zone 2
    QString zoomStatus;  // zone 3
    int cellsBuilt = 0;  // times the cells were rebuilt (a resize only repositions them)

  private:
    void createThumbnails();
    void destroyThumbnails();
    void fillZoomControl();
};

}  // namespace tv::report
