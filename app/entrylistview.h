#pragma once
// The entry list's view: one line per row of a flat model, every line as
// high as the first, so that the place of a line, the line at a point and
// the region of a selection are a multiplication away. A row inserted,
// removed or selected, a reset or a resize never lays out the other rows,
// however many the list holds; only the lines in sight are painted.
//
// It is a QListView for everything else (its accessibility interface, its
// item options and delegate, its selection handling), with the geometry of
// its own in place of the list view's layout of every row.
#include <QListView>

namespace tv {

class EntryListView : public QListView {
    Q_OBJECT
  public:
    explicit EntryListView(QWidget* parent = nullptr);

    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;
    void doItemsLayout() override;

    // The height of every line, in pixels.
    int lineHeight() const;

  protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex& index) const override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags flags) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void updateGeometries() override;
    void paintEvent(QPaintEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;
    QSize viewportSizeHint() const override;
    void changeEvent(QEvent* event) override;

  private:
    int rows() const;
    // The row whose line holds the viewport's y, or -1 past the ends.
    int rowAtY(int y) const;
    mutable int lineHeight_ = 0;  // 0: to be measured
};

}  // namespace tv
