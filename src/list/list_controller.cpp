/*
 * Connects the two list views with their models and gathers requests to reread the store. Models
 * and the shared delegate are built on first need by _ensure_list_models, so methods that use them
 * call it first. Refresh requests collect in a pending set until a single-shot timer passes them
 * to show_data, while _incremental_after_write puts one new record at the top without a full
 * reread. A listener on the store suspends and resumes both models, and set_store moves it along
 * when the store changes.
 */
#include "list/list_controller.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QListView>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStackedWidget>

#include <algorithm>

#include "core/log.h"
#include "list/item_delegate.h"
#include "list/list_model.h"
#include "store/history_store.h"

namespace list {

ListController::ListController(QListView* history, QListView* common, QObject* parent)
    : QObject(parent), views_{history, common} {
    for (int r = 0; r < 2; ++r) {
        if (!views_[r])
            continue;
        connect(views_[r], &QListView::clicked, this, [this, r](const QModelIndex& index) {
            // The click that follows a press on the delete mark is swallowed, so deleting a row
            // does not also count as choosing it.
            if (index.isValid() && !delete_release_)
                emit recordClicked(r);
        });
    }
}

ListController::~ListController() {
    // The store is shared and can outlive this object; removing the listener keeps it from calling
    // back into a destroyed controller.
    set_store(nullptr);
}

void ListController::set_store(std::shared_ptr<store::HistoryStore> store) {
    // The listener has to be removed while store_ still points to the old store, since its id
    // belongs to that store. An id of 0 stands for no listener.
    if (store_ && suspend_listener_)
        store_->remove_suspend_listener(suspend_listener_);
    suspend_listener_ = 0;
    store_ = std::move(store);
    // Suspended and resumed on the GUI thread (the one the models live on).
    if (store_)
        suspend_listener_ =
            store_->add_suspend_listener([this](bool suspended) { suspend_readers(suspended); });
}

int ListController::current_tab() const {
    return pages_ ? pages_->currentIndex() : 0;
}

QListView* ListController::_get_view_by_tab(int r) const {
    return views_[r == 1 ? 1 : 0];
}

int ListController::selected_count(int r) const {
    QListView* view = _get_view_by_tab(r);
    return view && view->selectionModel() ? view->selectionModel()->selectedIndexes().size() : 0;
}

void ListController::refresh_if_stale() {
    if (!_need_refresh)
        return;
    // Cleared before scheduling, so repeated calls ask for one refresh until the flag is set
    // again.
    _need_refresh = false;
    _schedule_refresh(std::nullopt, 0);
}

void ListController::set_keyword(const QString& keyword) {
    _ensure_list_models();
    model0->set_keyword(keyword);
    model1->set_keyword(keyword);
}

void ListController::suspend_readers(bool suspended) {
    // Before the first use both models are null, and there is nothing to suspend.
    for (ClipboardListModel* m : {model0, model1})
        if (m)
            m->set_suspended(suspended);
}

void ListController::apply_group_filter(int r, long long group_id) {
    if (!_ensure_list_models())
        return;
    model_for(r)->set_group_id(group_id);
}

ClipboardListModel* ListController::model_for(int r) const {
    return r == 1 ? model1 : model0;
}

bool ListController::_ensure_list_models() {
    if (model0 && model1)
        return true;
    item_delegate = new ClipboardItemDelegate(this);
    connect(item_delegate, &ClipboardItemDelegate::deleteRequested, this,
            [this](const QModelIndex& index) {
                // The view reports the click after the delegate took the release, in the
                // same event.
                delete_release_ = true;
                // The zero timer clears the flag once control is back in the event loop, after the
                // click of the same mouse event but before later user clicks are handled normally.
                QTimer::singleShot(0, this, [this] { delete_release_ = false; });
                emit deleteRequested(index);
            });
    model0 = new ClipboardListModel(store_, 0, 200, 10, this);
    model1 = new ClipboardListModel(store_, 1, 200, 10, this);
    for (ClipboardListModel* m : {model0, model1}) {
        // Resets are counted because a model can be reset and end with the same number of rows;
        // layout_outdated would otherwise miss that change.
        connect(m, &QAbstractItemModel::modelReset, this, [this, m] { ++model_resets_[m]; });
        connect(m, &QAbstractItemModel::layoutChanged, this, [this, m] { ++model_resets_[m]; });
    }
    for (int r = 0; r < 2; ++r) {
        QListView* view = _get_view_by_tab(r);
        view->setModel(model_for(r));
        view->setItemDelegate(item_delegate);
        view->setMouseTracking(true);
        view->viewport()->setMouseTracking(true);
        view->setAttribute(Qt::WA_Hover);
        view->viewport()->setAttribute(Qt::WA_Hover);
        // The whole viewport is repainted, so the row the mouse has left loses its hover card
        // along with the new row gaining one.
        connect(view, &QListView::entered, view->viewport(),
                [view] { view->viewport()->update(); });
        connect(view, &QListView::viewportEntered, view->viewport(),
                [view] { view->viewport()->update(); });
        // Mouse events of a list view arrive at its viewport, so the delegate's filter has to sit
        // there and not on the view itself.
        view->viewport()->installEventFilter(item_delegate);
        view->setUniformItemSizes(true);
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    }
    QTimer::singleShot(0, this, [this] { _refresh_hover_state(); });
    // The new models have just counted their rows; counting again now would only repeat
    // the same query (costly on a large history).
    fresh_models_ = true;
    return true;
}

bool ListController::_incremental_after_write(int r, const store::HistoryItem& stored) {
    if (!_ensure_list_models() || !store_)
        return false;
    ClipboardListModel* model = model_for(r);
    // Row 0 is the right place only in an unfiltered list without pinned records: a filter might
    // exclude the new record, and pinned ones would have to stay above it. False means that no row
    // was inserted.
    if (!model->keyword().trimmed().isEmpty() || model->group_id() > 0 || stored.is_top())
        return false;
    const int before = model->rowCount();
    long long after = 0;
    try {
        // Figures the store keeps: no record is read (a list whose figures are still being
        // filled is read again instead).
        if (!store_->records().counts_ready() || store_->records().pinned_count(r) > 0)
            return false;
        after = store_->count_items(r);
    } catch (const std::exception&) {
        return false;
    }
    // Rows the store dropped during the write leave the tail. With 200 rows before and 200 stored
    // now, 200 + 1 - 200 = 1 row goes; with 50 before and 51 now, none. The clamp limits the
    // removal to 5.
    const int remove_tail = static_cast<int>(std::clamp<long long>(before + 1 - after, 0, 5));
    QListView* view = _get_view_by_tab(r);
    // The position is read before the insertion, and afterwards moved down by one row height in
    // pixels, so the rows being read stay in place. A list at the very top stays there and shows
    // the new record.
    const int scroll = view->verticalScrollBar()->value();
    int row_h = view->sizeHintForRow(0);
    // An empty list has no row to measure and reports a negative height.
    if (row_h <= 0)
        row_h = 72;
    if (!model->incremental_prepend(stored, remove_tail))
        return false;
    if (scroll > 0)
        view->verticalScrollBar()->setValue(scroll + row_h);
    return true;
}

std::optional<store::HistoryItem> ListController::get_current_item_datas(int r) {
    // A negative number stands for the tab now showing.
    if (r < 0)
        r = current_tab();
    QListView* view = _get_view_by_tab(r);
    const QModelIndex index = view ? view->currentIndex() : QModelIndex();
    auto* model = view ? qobject_cast<ClipboardListModel*>(view->model()) : nullptr;
    if (!index.isValid() || !model)
        return std::nullopt;
    return model->item_at(index.row());
}

void ListController::show_data(std::optional<int> r) {
    if (paused_ && paused_())
        return;
    _ensure_list_models();
    if (!r) {
        model0->refresh();
        model1->refresh();
        // Both lists now read the store afresh: a refresh still waiting adds nothing.
        if (_refresh_timer && _refresh_timer->isActive()) {
            _refresh_timer->stop();
            _refresh_pending.clear();
            _refresh_all = false;
        }
    } else if (*r == 0 || *r == 1) {
        // Numbers other than 0 and 1 are ignored.
        model_for(*r)->refresh();
    }
}

void ListController::_schedule_refresh(std::optional<int> r, int delay_ms) {
    _ensure_list_models();
    if (!_refresh_timer) {
        _refresh_timer = new QTimer(this);
        _refresh_timer->setSingleShot(true);
        connect(_refresh_timer, &QTimer::timeout, this, &ListController::_do_scheduled_refresh);
    }
    if (r) {
        // A tab requested twice is held once, so a size of 2 means that two different tabs are
        // waiting.
        _refresh_pending.insert(*r);
    } else {
        _refresh_all = true;
    }
    // Starting a running timer restarts it: requests at 0 and 80 ms with a delay of 100 lead to
    // one refresh at 180 ms. Negative delays count as 0.
    _refresh_timer->start(std::max(0, delay_ms));
}

void ListController::_do_scheduled_refresh() {
    if (_refresh_all || _refresh_pending.size() >= 2) {
        show_data();
    } else if (_refresh_pending.size() == 1) {
        show_data(*_refresh_pending.begin());
    }
    // The timer is no longer active when show_data is called from here, so the pending marks are
    // cleared here instead.
    _refresh_pending.clear();
    _refresh_all = false;
}

bool ListController::layout_outdated(QListView* view) {
    if (!view)
        return false;
    const void* model = view->model();
    const LayoutStamp now{model, model_resets_.value(model), model ? view->model()->rowCount() : 0,
                          view->viewport()->size()};
    LayoutStamp& last = layout_stamps_[view];
    const bool outdated = last.model != now.model || last.resets != now.resets ||
                          last.rows != now.rows || last.viewport != now.viewport;
    // Asking also updates the stored stamp: a second call with nothing changed in between returns
    // false, so the answer should be used at once.
    last = now;
    return outdated;
}

void ListController::_refresh_hover_state(int r) {
    if (r < 0)
        r = current_tab();
    QListView* view = _get_view_by_tab(r);
    if (!view)
        return;
    QWidget* vp = view->viewport();
    const QPoint pos = vp->mapFromGlobal(QCursor::pos());
    // Content that moves under a resting cursor produces no mouse event. This made-up move lets
    // the view find the row now under the cursor, and it passes through the delegate's filter as
    // well, which may close the preview.
    QMouseEvent move(QEvent::MouseMove, pos, QCursor::pos(), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(vp, &move);
    vp->update();
}

}  // namespace list
