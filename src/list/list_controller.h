// Creates and wires the two list models and the delegate, keeps them in step with the
// store, and puts new captures on top of the history list.
#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSize>
#include <QTimer>

#include <functional>
#include <optional>

#include "store/history_item.h"

class QListView;
class QTabWidget;

namespace list {

class ClipboardItemDelegate;
class ClipboardListModel;

class ListController : public QObject {
    Q_OBJECT
  public:
    struct Hooks {
        std::function<QListView*(int r)> view;  // the view of tab r
        std::function<QString()> db_path;       // the store in use, "" when none
        std::function<bool()> is_pasting;
        std::function<int()> current_tab;
        std::function<void(const QModelIndex&)> delete_requested;
    };

    ListController(Hooks hooks, QObject* parent = nullptr);

    ClipboardListModel* model0 = nullptr;
    ClipboardListModel* model1 = nullptr;
    ClipboardItemDelegate* item_delegate = nullptr;

    bool _ensure_list_models();
    bool _incremental_after_write(int r);
    // The current record of tab r (the current tab for -1); throws std::runtime_error with
    // "no current index", "no model" or "no item data".
    store::HistoryItem get_current_item_datas(int r = 0);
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

  private:
    QString current_db_path() const;

    Hooks hooks_;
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
};

}  // namespace list
