/*
 * Shows a list whose rows share one height, so positions come from arithmetic rather than from a
 * stored layout. doItemsLayout measures the first row; rows_between and row_rect then convert
 * between pixels and rows for hit tests, selection and painting. The vertical scroll bar's value
 * is the offset in pixels that both conversions use. The row under the pointer is kept in
 * `hover_`, updated by pointer events and scrolling, and read when painting.
 */
#include "ui/uniform_list_view.h"

#include <QAbstractItemDelegate>
#include <QCursor>
#include <QEvent>
#include <QHoverEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <climits>

namespace ui {

UniformListView::UniformListView(QWidget* parent) : QListView(parent) {
    setUniformItemSizes(true);
}

int UniformListView::rows() const {
    return model() ? model()->rowCount(rootIndex()) : 0;
}

// Gives the first and last row touched by two viewport heights, in either order, or {0, -1} when
// there is none, which callers detect as first > last. With rows 20 high and an offset of 50, y 0
// to 99 gives rows 2 to 7.
std::pair<int, int> UniformListView::rows_between(int y0, int y1) const {
    const int n = rows();
    if (n == 0 || row_height_ <= 0)
        return {0, -1};
    const long long off = verticalOffset();
    const long long top = std::max(0LL, (off + std::min(y0, y1)) / row_height_);
    const long long bottom = (off + std::max(y0, y1)) / row_height_;
    // Integer division rounds toward zero, so a span just above the first row, such as -5 / 20,
    // would come out as row 0; the sign has to be tested before dividing.
    if (off + std::max(y0, y1) < 0 || top >= n)
        return {0, -1};
    return {static_cast<int>(top), static_cast<int>(std::min<long long>(bottom, n - 1))};
}

QRect UniformListView::row_rect(int row) const {
    // Computed in 64 bits because row times height can exceed an int: row 100,000,000 at height 40
    // lies at 4,000,000,000. Clamping to half the int range leaves room to add a height later, and
    // such rows are far outside the view anyway.
    const long long y = static_cast<long long>(row) * row_height_ - verticalOffset();
    const long long clamped = std::clamp<long long>(y, INT_MIN / 2, INT_MAX / 2);
    return QRect(0, static_cast<int>(clamped), viewport()->width(), row_height_);
}

// An index from another model or parent, or a call before any row was measured, gives an empty
// rectangle. The column is not looked at: a row fills the whole width.
QRect UniformListView::visualRect(const QModelIndex& index) const {
    if (!index.isValid() || index.parent() != rootIndex() || index.model() != model() ||
        row_height_ <= 0)
        return QRect();
    return row_rect(index.row());
}

// A point below the last row yields an empty span and so an invalid index.
QModelIndex UniformListView::indexAt(const QPoint& point) const {
    if (!viewport()->rect().contains(point))
        return QModelIndex();
    const auto [first, last] = rows_between(point.y(), point.y());
    return first <= last ? model()->index(first, modelColumn(), rootIndex()) : QModelIndex();
}

void UniformListView::doItemsLayout() {
    if (model() && rows() > 0 && itemDelegate()) {
        const QModelIndex first = model()->index(0, modelColumn(), rootIndex());
        // At least 1, since this is the divisor in rows_between. An empty model leaves the last
        // measured height in place.
        row_height_ = std::max(1, itemDelegate()->sizeHint(viewOptions(), first).height());
    }
    // Skips QListView's own layout, which this class replaces. The height must be known by now,
    // because the base call goes on to updateGeometries.
    QAbstractItemView::doItemsLayout();
}

// The range is the content that does not fit: 100 rows of 30 in a view 600 high give 3000 - 600 =
// 2400. Content shorter than the view gives 0, so it cannot scroll.
void UniformListView::updateGeometries() {
    const long long content = static_cast<long long>(rows()) * row_height_;
    const long long range = std::max(0LL, content - viewport()->height());
    QScrollBar* bar = verticalScrollBar();
    bar->setSingleStep(std::max(1, row_height_));
    bar->setPageStep(viewport()->height());
    bar->setRange(0, static_cast<int>(std::min<long long>(range, INT_MAX)));
    horizontalScrollBar()->setRange(0, 0);
    QAbstractItemView::updateGeometries();
}

void UniformListView::scrollContentsBy(int dx, int dy) {
    Q_UNUSED(dx);
    // Shifts the pixels already painted, leaving only the uncovered strip to be drawn; open
    // editors are then moved along with their rows.
    viewport()->scroll(0, dy);
    updateEditorGeometries();
    // The rows moved under a pointer that did not: the row under it is another one now.
    if (dy != 0 && hover_.isValid()) {
        const QPoint at = viewport()->mapFromGlobal(QCursor::pos());
        hover_ = indexAt(at);
    }
}

int UniformListView::verticalOffset() const {
    return verticalScrollBar()->value();
}

int UniformListView::horizontalOffset() const {
    return 0;
}

void UniformListView::scrollTo(const QModelIndex& index, ScrollHint hint) {
    if (!index.isValid() || row_height_ <= 0)
        return;
    const QRect r = visualRect(index);
    const int h = viewport()->height();
    QScrollBar* bar = verticalScrollBar();
    // r.top() is relative to the viewport, so adding the offset gives the position in the content.
    // For row 50 of height 30 that is 1500; in a view 600 high, the bottom hint scrolls to 930 and
    // the centre hint to 1215. The bar limits values to its range.
    const int top = bar->value() + r.top();
    switch (hint) {
        case PositionAtTop:
            bar->setValue(top);
            break;
        case PositionAtBottom:
            bar->setValue(top + r.height() - h);
            break;
        case PositionAtCenter:
            bar->setValue(top - (h - r.height()) / 2);
            break;
        case EnsureVisible:
            // A row that is fully visible causes no scrolling. QRect::bottom() is top + height -
            // 1, hence >=: a row 30 high at 570 in a view of 600 ends at 599 and stays.
            if (r.top() < 0)
                bar->setValue(top);
            else if (r.bottom() >= h)
                bar->setValue(top + r.height() - h);
            break;
    }
}

QModelIndex UniformListView::moveCursor(CursorAction action, Qt::KeyboardModifiers) {
    const int n = rows();
    if (n == 0)
        return QModelIndex();
    const QModelIndex current = currentIndex();
    // -1 stands for no current row, which makes a move down land on row 0 without a special case.
    const int row = current.isValid() ? current.row() : -1;
    // A page moves by one row less than the view shows, as QListView does.
    const int page = std::max(1, viewport()->height() / std::max(1, row_height_) - 1);
    int next = row;
    switch (action) {
        case MoveUp:
        case MovePrevious:
            next = row < 0 ? 0 : row - 1;
            break;
        case MoveDown:
        case MoveNext:
            next = row + 1;
            break;
        case MovePageUp:
            next = row - page;
            break;
        case MovePageDown:
            next = row < 0 ? page : row + page;
            break;
        case MoveHome:
            next = 0;
            break;
        case MoveEnd:
            next = n - 1;
            break;
        default:
            // Left and right have no meaning in a single column, so the cursor stays where it is.
            return current;
    }
    // Clamping stops moves at the first and last row instead of wrapping round.
    return model()->index(std::clamp(next, 0, n - 1), modelColumn(), rootIndex());
}

void UniformListView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags flags) {
    if (!selectionModel())
        return;
    // A drag upwards or to the left can give a rectangle of negative size, so its edges are put in
    // order first.
    const QRect r = rect.normalized();
    const auto [first, last] = rows_between(r.top(), r.bottom());
    QItemSelection selection;
    if (first <= last && r.right() >= 0 && r.left() < viewport()->width())
        selection.select(model()->index(first, modelColumn(), rootIndex()),
                         model()->index(last, modelColumn(), rootIndex()));
    // Called even with an empty selection, so that flags which include Clear still drop the old
    // one, as when a click hits the space below the rows.
    selectionModel()->select(selection, flags);
}

QRegion UniformListView::visualRegionForSelection(const QItemSelection& selection) const {
    QRegion region;
    const QRect view = viewport()->rect();
    for (const QItemSelectionRange& range : selection) {
        if (range.parent() != rootIndex() || range.left() > modelColumn() ||
            range.right() < modelColumn())
            continue;
        // The rows of a range are adjacent, so one rectangle from the first to the last covers
        // them, cut to the visible part. Ranges that miss the shown column were skipped above.
        const QRect top = row_rect(range.top());
        const QRect bottom = row_rect(range.bottom());
        region += QRect(top.topLeft(), bottom.bottomRight()).intersected(view);
    }
    return region;
}

// Updates `hover_` before the base class handles the event, so a repaint it asks for already finds
// the new row.
bool UniformListView::viewportEvent(QEvent* event) {
    switch (event->type()) {
        case QEvent::HoverEnter:
        case QEvent::HoverMove:
            hover_ = indexAt(static_cast<QHoverEvent*>(event)->pos());
            break;
        case QEvent::HoverLeave:
        case QEvent::Leave:
            hover_ = QModelIndex();
            break;
        default:
            break;
    }
    return QListView::viewportEvent(event);
}

void UniformListView::paintEvent(QPaintEvent* event) {
    if (!model() || !itemDelegate())
        return;
    // Only rows that meet the area to be repainted are drawn, so the cost does not grow with the
    // length of the model.
    const auto [first, last] = rows_between(event->rect().top(), event->rect().bottom());
    if (first > last)
        return;
    QPainter painter(viewport());
    const QStyleOptionViewItem base = viewOptions();
    const QModelIndex current = currentIndex();
    const bool focus = hasFocus() || viewport()->hasFocus();
    const bool active = isActiveWindow();
    const bool enabled = isEnabled();
    QItemSelectionModel* selection = selectionModel();
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = model()->index(row, modelColumn(), rootIndex());
        if (isRowHidden(row))
            continue;
        QStyleOptionViewItem option = base;
        option.rect = row_rect(row);
        // These three states belong to single rows, so they are cleared from the shared options
        // and set again below where they apply.
        option.state &=
            ~(QStyle::State_MouseOver | QStyle::State_HasFocus | QStyle::State_Selected);
        if (selection && selection->isSelected(index))
            option.state |= QStyle::State_Selected;
        // In a disabled view this is skipped and each row keeps the state and palette of the
        // shared options. Otherwise a row that is itself disabled is greyed, and the rest follow
        // whether the window is active.
        if (enabled) {
            const bool item_enabled = model()->flags(index) & Qt::ItemIsEnabled;
            option.state.setFlag(QStyle::State_Enabled, item_enabled);
            option.palette.setCurrentColorGroup(!item_enabled ? QPalette::Disabled
                                                : active      ? QPalette::Active
                                                              : QPalette::Inactive);
        }
        if (focus && index == current)
            option.state |= QStyle::State_HasFocus;
        if (index == hover_)
            option.state |= QStyle::State_MouseOver;
        // Asked for each index, so a delegate set for one row or column does its own painting,
        // within the common row height.
        itemDelegate(index)->paint(&painter, option, index);
    }
}

}  // namespace ui
