// Creates and wires the two list models and the delegate, keeps them in step with the
// store, and puts new captures on top of the history list.
#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSize>
#include <QStackedWidget>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

#include "store/history_item.h"

class QListView;
class QStackedWidget;

namespace store {
class HistoryStore;
}

namespace list {

class ClipboardItemDelegate;
class ClipboardListModel;

class ListController : public QObject {
    Q_OBJECT
  public:
    // `history` and `common` are the views of tab 0 and tab 1.
    ListController(QListView* history, QListView* common, QObject* parent = nullptr);

    ~ListController() override;
    // The store the lists read (none: they stay empty), set before they are first made.
    // While the store is suspended (its file being replaced) no list reads it.
    void set_store(std::shared_ptr<store::HistoryStore> store);
    // The pages whose current index is the current tab (tab 0 without them).
    void set_pages(QStackedWidget* pages) { pages_ = pages; }
    // While this holds (a paste in progress), the lists are not reloaded.
    void set_paused_while(std::function<bool()> paused) { paused_ = std::move(paused); }

    ClipboardListModel* model0 = nullptr;
    ClipboardListModel* model1 = nullptr;
    ClipboardItemDelegate* item_delegate = nullptr;

    bool _ensure_list_models();
    // `stored` was just added to tab r (as the store wrote it): it goes on top of the list
    // without reading the list again. False when the list cannot take it that way (a search
    // or group filter, pinned records on top); it then needs a refresh.
    bool _incremental_after_write(int r, const store::HistoryItem& stored);
    // The current record of tab r (the current tab for -1); none without a current row.
    std::optional<store::HistoryItem> get_current_item_datas(int r = 0);
    // Rows selected in tab r.
    int selected_count(int r) const;
    // Records were written while the window was hidden: refresh both lists at the next show.
    void mark_stale() { _need_refresh = true; }
    bool stale() const { return _need_refresh; }
    // Schedules the refresh the lists wait for, if any.
    void refresh_if_stale();
    // Both lists filtered by `keyword` ("" for every record).
    void set_keyword(const QString& keyword);
    // No list reads the database while it is being replaced (running reads end first);
    // false lets them read again.
    void suspend_readers(bool suspended);
    // Tab r shows the records of one group (0 for all); it reloads only on a change.
    void apply_group_filter(int r, long long group_id);
    void show_data(std::optional<int> r = std::nullopt);
    void _schedule_refresh(std::optional<int> r = std::nullopt, int delay_ms = 80);
    void _do_scheduled_refresh();
    QListView* _get_view_by_tab(int r) const;
    ClipboardListModel* model_for(int r) const;
    void _refresh_hover_state(int r = -1);
    // Whether the view's item layout may be stale: its model was reset or changed its row
    // count, or the viewport changed size, since the last call that said so. Records the
    // current state.
    bool layout_outdated(QListView* view);

  signals:
    // The delete mark of a row was released.
    void deleteRequested(const QModelIndex& index);
    // A record of tab r was clicked (not on its delete mark): the one to paste.
    void recordClicked(int r);

  private:
    int current_tab() const;

    QListView* views_[2];
    std::shared_ptr<store::HistoryStore> store_;
    int suspend_listener_ = 0;
    QPointer<QStackedWidget> pages_;
    std::function<bool()> paused_;
    bool _need_refresh = true;
    QTimer* _refresh_timer = nullptr;
    struct LayoutStamp {
        const void* model = nullptr;
        quint64 resets = 0;
        int rows = -1;
        QSize viewport;
    };
    QHash<const QListView*, LayoutStamp> layout_stamps_;
    QHash<const void*, quint64> model_resets_;
    QSet<int> _refresh_pending;
    bool _refresh_all = false;
    bool fresh_models_ = false;  // made by the last _ensure_list_models call
    // The release now being handled was taken by a delete mark: the click the view sends
    // after it (for whatever row is then current) pastes nothing.
    bool delete_release_ = false;
};

}  // namespace list
