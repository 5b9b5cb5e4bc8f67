#include "app/entrylistview.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <limits>

namespace tv {

EntryListView::EntryListView(QWidget* parent) : QListView(parent) {
    setUniformItemSizes(true);
    setVerticalScrollMode(ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

int EntryListView::rows() const {
    return model() ? model()->rowCount(rootIndex()) : 0;
}

int EntryListView::lineHeight() const {
    if (lineHeight_ > 0) return lineHeight_;
    int h = 0;
    if (rows() > 0) h = sizeHintForIndex(model()->index(0, 0, rootIndex())).height();
    if (h <= 0) return std::max(1, fontMetrics().height());  // not kept: no line to measure yet
    lineHeight_ = h;
    return h;
}

int EntryListView::rowAtY(int y) const {
    if (y < 0 && verticalOffset() == 0) return -1;
    const qint64 at = (qint64(y) + verticalOffset()) / lineHeight();
    return at >= 0 && at < rows() ? int(at) : -1;
}

QRect EntryListView::visualRect(const QModelIndex& index) const {
    if (!index.isValid() || index.parent() != rootIndex() || index.column() != 0) return {};
    const int h = lineHeight();
    const qint64 top = qint64(index.row()) * h - verticalOffset();
    // Far outside the viewport the place is clamped: it stays out of sight.
    const int y = int(std::clamp<qint64>(top, -(1 << 28), 1 << 28));
    return QRect(0, y, viewport()->width(), h);
}

QModelIndex EntryListView::indexAt(const QPoint& point) const {
    if (point.x() < 0 || point.x() >= viewport()->width()) return {};
    const int row = rowAtY(point.y());
    return row < 0 ? QModelIndex() : model()->index(row, 0, rootIndex());
}

void EntryListView::scrollTo(const QModelIndex& index, ScrollHint hint) {
    if (!index.isValid() || index.parent() != rootIndex()) return;
    const int h = lineHeight();
    const qint64 top = qint64(index.row()) * h;
    const int height = viewport()->height();
    const qint64 value = verticalScrollBar()->value();
    qint64 to = value;
    switch (hint) {
        case EnsureVisible:
            if (top < value)
                to = top;
            else if (top + h > value + height)
                to = top + h - height;
            break;
        case PositionAtTop:
            to = top;
            break;
        case PositionAtBottom:
            to = top + h - height;
            break;
        case PositionAtCenter:
            to = top - (height - h) / 2;
            break;
    }
    verticalScrollBar()->setValue(int(std::clamp<qint64>(to, 0, verticalScrollBar()->maximum())));
}

void EntryListView::doItemsLayout() {
    // Nothing to lay out row by row: the line height is measured again (the
    // font or the first line may have changed) and the scroll range set.
    lineHeight_ = 0;
    QAbstractItemView::doItemsLayout();
}

QModelIndex EntryListView::moveCursor(CursorAction action, Qt::KeyboardModifiers) {
    const int count = rows();
    if (count == 0) return {};
    const QModelIndex current = currentIndex();
    if (!current.isValid()) return model()->index(0, 0, rootIndex());
    const int page = std::max(1, viewport()->height() / lineHeight() - 1);
    int row = current.row();
    switch (action) {
        case MoveUp:
        case MovePrevious:
            --row;
            break;
        case MoveDown:
        case MoveNext:
            ++row;
            break;
        case MovePageUp:
            row -= page;
            break;
        case MovePageDown:
            row += page;
            break;
        case MoveHome:
            row = 0;
            break;
        case MoveEnd:
            row = count - 1;
            break;
        case MoveLeft:
        case MoveRight:
            break;
    }
    return model()->index(std::clamp(row, 0, count - 1), 0, rootIndex());
}

int EntryListView::horizontalOffset() const {
    return 0;
}

int EntryListView::verticalOffset() const {
    return verticalScrollBar()->value();
}

bool EntryListView::isIndexHidden(const QModelIndex&) const {
    return false;
}

void EntryListView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags flags) {
    if (!selectionModel()) return;
    const QRect r = rect.normalized();
    const int count = rows();
    const qint64 h = lineHeight();
    const qint64 first = std::max<qint64>(0, (qint64(r.top()) + verticalOffset()) / h);
    const qint64 last = std::min<qint64>(count - 1, (qint64(r.bottom()) + verticalOffset()) / h);
    if (count == 0 || first > last || r.right() < 0 || r.left() >= viewport()->width()) {
        selectionModel()->select(QItemSelection(), flags);
        return;
    }
    selectionModel()->select(QItemSelection(model()->index(int(first), 0, rootIndex()),
                                            model()->index(int(last), 0, rootIndex())),
                             flags);
}

QRegion EntryListView::visualRegionForSelection(const QItemSelection& selection) const {
    QRegion region;
    const QRect shown = viewport()->rect();
    for (const QItemSelectionRange& range : selection) {
        if (!range.isValid() || range.parent() != rootIndex() || range.left() > 0) continue;
        const QRect top = visualRect(model()->index(range.top(), 0, rootIndex()));
        const qint64 bottom = qint64(top.top()) + qint64(range.height()) * lineHeight();
        const QRect r(0, top.top(), shown.width(),
                      int(std::clamp<qint64>(bottom, top.top(), 1 << 28) - top.top()));
        region += r.intersected(shown);
    }
    return region;
}

void EntryListView::updateGeometries() {
    const int h = lineHeight();
    const qint64 content = qint64(rows()) * h;
    const int height = viewport()->height();
    verticalScrollBar()->setSingleStep(h);
    verticalScrollBar()->setPageStep(std::max(h, height - h));
    verticalScrollBar()->setRange(
        0, int(std::clamp<qint64>(content - height, 0, std::numeric_limits<int>::max())));
    horizontalScrollBar()->setRange(0, 0);
    QAbstractItemView::updateGeometries();
}

void EntryListView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const int count = rows();
    if (count == 0) return;
    QStyleOptionViewItem base;
    initViewItemOption(&base);
    const QModelIndex current = currentIndex();
    const bool focus = (hasFocus() || viewport()->hasFocus()) && current.isValid();
    const QModelIndex hover =
        underMouse() ? indexAt(viewport()->mapFromGlobal(QCursor::pos())) : QModelIndex();
    const QRect area = event->rect();
    const int first = std::max(0, rowAtY(area.top()));
    const qint64 h = lineHeight();
    const int last =
        int(std::min<qint64>(count - 1, (qint64(area.bottom()) + verticalOffset()) / h));
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = model()->index(row, 0, rootIndex());
        QStyleOptionViewItem option = base;
        option.rect = visualRect(index);
        if (selectionModel() && selectionModel()->isSelected(index))
            option.state |= QStyle::State_Selected;
        if (option.state & QStyle::State_Enabled) {
            const bool enabled = model()->flags(index) & Qt::ItemIsEnabled;
            option.state.setFlag(QStyle::State_Enabled, enabled);
            option.palette.setCurrentColorGroup(enabled ? QPalette::Normal : QPalette::Disabled);
        }
        if (focus && index == current) option.state |= QStyle::State_HasFocus;
        option.state.setFlag(QStyle::State_MouseOver, index == hover);
        style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &option, &painter, this);
        itemDelegateForIndex(index)->paint(&painter, option, index);
    }
}

void EntryListView::scrollContentsBy(int dx, int dy) {
    QAbstractItemView::scrollContentsBy(dx, dy);
}

void EntryListView::resizeEvent(QResizeEvent* event) {
    QAbstractItemView::resizeEvent(event);
}

void EntryListView::rowsInserted(const QModelIndex& parent, int start, int end) {
    QAbstractItemView::rowsInserted(parent, start, end);
    if (parent != rootIndex()) return;
    if (lineHeight_ == 0) lineHeight();  // the first line to measure
    updateGeometries();
    viewport()->update();
}

void EntryListView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) {
    QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
    // The scroll range follows once the rows are gone.
    if (parent == rootIndex()) scheduleDelayedItemsLayout();
}

void EntryListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                const QList<int>& roles) {
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
}

QSize EntryListView::viewportSizeHint() const {
    return QAbstractItemView::viewportSizeHint();
}

void EntryListView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        lineHeight_ = 0;
    QListView::changeEvent(event);
}

}  // namespace tv
