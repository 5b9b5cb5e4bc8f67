#include "runtime/report/previewstate.h"

#include <algorithm>
#include <cmath>

namespace tv::report {

namespace {

int truncate(double v) {
    return int(std::trunc(v));
}

}  // namespace

QString PreviewState::zoomStatusText(Zoom z) {
    switch (z) {
        case NoZoom:
            return QStringLiteral("No Zoom");
        case PageWidth:
            return QStringLiteral("Zoom (Page Width)");
        case Zoom50:
            return QStringLiteral("Zoom (50%)");
        case Zoom75:
            return QStringLiteral("Zoom (75%)");
        case Zoom100:
            return QStringLiteral("Zoom (100%)");
        case Zoom200:
            return QStringLiteral("Zoom (200%)");
        case Zoom300:
            return QStringLiteral("Zoom (300%)");
        case ZoomCount:
            break;
    }
    return QString();
}

QString PreviewState::zoomMenuText(Zoom z) {
    switch (z) {
        case NoZoom:
            return QStringLiteral("No &Zoom");
        case PageWidth:
            return QStringLiteral("Page &Width");
        case Zoom50:
            return QStringLiteral("&50 Percent");
        case Zoom75:
            return QStringLiteral("&75 Percent");
        case Zoom100:
            return QStringLiteral("&100 Percent");
        case Zoom200:
            return QStringLiteral("&200 Percent");
        case Zoom300:
            return QStringLiteral("&300 Percent");
        case ZoomCount:
            break;
    }
    return QString();
}

QString PreviewState::zoomPopupText(Zoom z) {
    switch (z) {
        case NoZoom:
            return QStringLiteral("No Zoom");
        case PageWidth:
            return QStringLiteral("Page Width");
        case Zoom50:
            return QStringLiteral("50%");
        case Zoom75:
            return QStringLiteral("75%");
        case Zoom100:
            return QStringLiteral("100%");
        case Zoom200:
            return QStringLiteral("200%");
        case Zoom300:
            return QStringLiteral("300%");
        case ZoomCount:
            break;
    }
    return QString();
}

double PreviewState::zoomFactor(Zoom z) {
    switch (z) {
        case Zoom50:
            return 0.5;
        case Zoom75:
            return 0.75;
        case Zoom100:
            return 1.0;
        case Zoom200:
            return 2.0;
        case Zoom300:
            return 3.0;
        default:
            return 0;
    }
}

void PreviewState::start(int imageCount, QSizeF imageSize, QSize windowSize) {
    *this = PreviewState();
    window = windowSize;
    ImageWidth = imageSize.width() > 0 ? imageSize.width() : 816;
    ImageHeight = imageSize.height() > 0 ? imageSize.height() : 1056;
    ImageAspectRatio = ImageHeight / ImageWidth;
    ImageCount = std::max(imageCount, 0);
    CurrentPage = PagesAcross = PagesDown = 1;
    DisplayedPagesAcross = DisplayedPagesDown = ThumbnailsPresent = 0;
    ZoomPresent = false;
    if (ImageCount <= 1) {
        spinBoxesEnabled = false;
        viewMenuEnabled = false;
    } else {
        pageSpinMaximum = ImageCount;
        pageSpinTip =
            QStringLiteral("Enter a page number from 1 to ") + QString::number(ImageCount);
    }
    zoom[NoZoom] = true;
    changeDisplay();
}

void PreviewState::changeDisplay() {
    if (zoom[NoZoom]) {
        if (ZoomPresent) ZoomPresent = false;
        if (PagesDown != DisplayedPagesDown || PagesAcross != DisplayedPagesAcross) {
            if (ThumbnailsPresent) destroyThumbnails();
            createThumbnails();
            DisplayedPagesDown = PagesDown;
            DisplayedPagesAcross = PagesAcross;
        }
        positionThumbnails();
        fillThumbnails();
        zoomStatus = zoomStatusText(NoZoom);
    } else {
        if (ThumbnailsPresent) destroyThumbnails();
        if (!ZoomPresent) ZoomPresent = true;
        fillZoomControl();
        DisplayedPagesAcross = DisplayedPagesDown = 0;
    }
}

void PreviewState::resize(QSize windowSize) {
    window = windowSize;
    changeDisplay();
}

void PreviewState::createThumbnails() {
    ThumbnailsPresent = PagesAcross * PagesDown;
    cells = QList<QRect>(ThumbnailsPresent);
    ++cellsBuilt;
}

void PreviewState::destroyThumbnails() {
    cells.clear();
    ThumbnailsPresent = 0;
}

void PreviewState::positionThumbnails() {
    const int totalXSeparation = (PagesAcross - 1) * 3 + 2;
    const int totalYSeparation = (PagesDown - 1) * 3 + 2;
    ThumbnailWidth = std::max(1, truncate(double(window.width() - totalXSeparation) / PagesAcross));
    ThumbnailHeight = std::max(
        1, truncate(double(window.height() - ToolBarHeight - totalYSeparation) / PagesDown));
    const double thumbnailAspectRatio = double(ThumbnailHeight) / ThumbnailWidth;
    if (thumbnailAspectRatio >= ImageAspectRatio)
        ThumbnailHeight = std::max(1, truncate(ThumbnailWidth * ImageAspectRatio));
    else
        ThumbnailWidth = std::max(1, truncate(ThumbnailHeight / ImageAspectRatio));
    int k = 0;
    int y = 1;
    for (int row = 0; row < PagesDown && k < ThumbnailsPresent; ++row) {
        int x = 1;
        for (int col = 0; col < PagesAcross && k < ThumbnailsPresent; ++col) {
            cells[k++] = QRect(x, y, ThumbnailWidth, ThumbnailHeight);
            x += ThumbnailWidth + 3;
        }
        y += ThumbnailHeight + 3;
    }
}

void PreviewState::fillThumbnails() {
    if (ImageCount > 1) {
        previousEnabled = CurrentPage != 1;
        nextEnabled = !(CurrentPage + ThumbnailsPresent > ImageCount);
    }
    if (ImageCount == 0) {
        pageStatus = QStringLiteral("No pages");
    } else if (ThumbnailsPresent == 1 || CurrentPage == ImageCount) {
        pageStatus = QStringLiteral("Page ") + QString::number(CurrentPage) +
                     QStringLiteral(" of ") + QString::number(ImageCount);
    } else {
        const int last = std::min(CurrentPage + ThumbnailsPresent - 1, ImageCount);
        pageStatus = QStringLiteral("Pages ") + QString::number(CurrentPage) + QLatin1Char('-') +
                     QString::number(last) + QStringLiteral(" of ") + QString::number(ImageCount);
    }
}

void PreviewState::configureZoomRatio() {
    for (int z = PageWidth; z <= Zoom300; ++z) {
        if (!zoom[z]) continue;
        if (z == PageWidth) {
            ZoomModifier = window.width() / ImageWidth;
            horizontalScroll = false;
        } else {
            ZoomModifier = zoomFactor(Zoom(z));
            horizontalScroll = true;
        }
        zoomStatus = zoomStatusText(Zoom(z));
        return;
    }
}

void PreviewState::fillZoomControl() {
    configureZoomRatio();
    pageStatus = ImageCount == 0 ? QStringLiteral("No pages")
                                 : QStringLiteral("Page ") + QString::number(CurrentPage) +
                                       QStringLiteral(" of ") + QString::number(ImageCount);
}

void PreviewState::getNextPage() {
    if (gridDisplay()) {
        if (CurrentPage + ThumbnailsPresent <= ImageCount) CurrentPage += ThumbnailsPresent;
    } else if (CurrentPage != ImageCount && CurrentPage < ImageCount) {
        ++CurrentPage;
    }
}

void PreviewState::getPrevPage() {
    if (gridDisplay()) {
        CurrentPage -= ThumbnailsPresent;
        if (CurrentPage < 1) CurrentPage = 1;
    } else if (CurrentPage != 1) {
        --CurrentPage;
    }
}

void PreviewState::clearZoomValues() {
    for (bool& z : zoom) z = false;
}

void PreviewState::nextPages() {
    getNextPage();
    changeDisplay();
}

void PreviewState::previousPages() {
    getPrevPage();
    changeDisplay();
}

void PreviewState::setPagesAcross(int n) {
    PagesAcross = std::clamp(n, 1, MaxGrid);
    clearZoomValues();
    zoom[NoZoom] = true;
    changeDisplay();
}

void PreviewState::setPagesDown(int n) {
    PagesDown = std::clamp(n, 1, MaxGrid);
    clearZoomValues();
    zoom[NoZoom] = true;
    changeDisplay();
}

void PreviewState::setGrid(int across, int down) {
    PagesAcross = std::clamp(across, 1, MaxGrid);
    PagesDown = std::clamp(down, 1, MaxGrid);
    changeDisplay();
}

void PreviewState::setCurrentPage(int page) {
    CurrentPage = std::clamp(page, 1, std::max(ImageCount, 1));
    changeDisplay();
}

void PreviewState::chooseZoom(Zoom z) {
    if (z < 0 || z >= ZoomCount) return;
    clearZoomValues();
    zoom[z] = true;
    changeDisplay();
}

void PreviewState::clickCell(int k) {
    if (!gridDisplay() || cellPage(k) == 0) return;
    CurrentPage = CurrentPage + k - 1;
    zoom[NoZoom] = false;
    zoom[PageWidth] = true;
    changeDisplay();
}

void PreviewState::clickZoomed() {
    if (!ZoomPresent) return;
    clearZoomValues();
    zoom[NoZoom] = true;
    changeDisplay();
}

int PreviewState::response() const {
    return printRequested ? 1 : 2;
}

PreviewState::Zoom PreviewState::checkedZoom() const {
    for (int z = 0; z < ZoomCount; ++z)
        if (zoom[z]) return Zoom(z);
    return NoZoom;
}

int PreviewState::cellPage(int k) const {
    if (k < 1 || k > ThumbnailsPresent) return 0;
    const int page = CurrentPage + k - 1;
    return page <= ImageCount ? page : 0;
}

int PreviewState::cellAt(QPointF p) const {
    for (int k = 1; k <= ThumbnailsPresent && k <= int(cells.size()); ++k)
        if (QRectF(cells[k - 1]).contains(p) && cellPage(k)) return k;
    return 0;
}

QSize PreviewState::zoomedSize() const {
    return QSize(qRound(ImageWidth * ZoomModifier), qRound(ImageHeight * ZoomModifier));
}

}  // namespace tv::report
