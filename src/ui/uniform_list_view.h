// A list view for rows of one height: where a row lies is arithmetic on its number, so the
// view keeps nothing per row. QListView lays out every row of its model (a vector entry per
// row, megabytes for a long history) even when all rows are alike.
#pragma once

#include <QListView>
#include <QPersistentModelIndex>

namespace ui {

class UniformListView : public QListView {
    Q_OBJECT
  public:
    explicit UniformListView(QWidget* parent = nullptr);

    QRect visualRect(const QModelIndex& index) const override;
    QModelIndex indexAt(const QPoint& point) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    void doItemsLayout() override;

    // The height of every row (the delegate's size hint for the first row).
    int row_height() const { return row_height_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    int verticalOffset() const override;
    int horizontalOffset() const override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags flags) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;

  private:
    int rows() const;
    // The rows that a band of the viewport (from y0 to y1, inclusive) shows; empty when
    // first > last.
    std::pair<int, int> rows_between(int y0, int y1) const;
    QRect row_rect(int row) const;

    int row_height_ = 0;
    QPersistentModelIndex hover_;
};

}  // namespace ui
