// Named groups of records at run time: the cached group list, the group each tab is
// filtered on, and the filter menu of the tab buttons.
#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QMenu;
class QWidget;

namespace store {
class HistoryStore;
}

namespace groups {

struct Group {
    long long id = 0;
    std::string name;
    bool operator==(const Group& o) const { return id == o.id && name == o.name; }
};

// A filter value as the tab keeps it: none (all records) for no value and for ids of 0 or less.
std::optional<long long> filter_value(std::optional<long long> group_id);

class Groups : public QObject {
    Q_OBJECT
  public:
    // Reads and writes groups through `store` (none, or closed: there are no groups).
    explicit Groups(store::HistoryStore* store, QObject* parent = nullptr);

    // Whether the grouping feature is switched on (asked each time; on without a source).
    void set_enabled_source(std::function<bool()> enabled) { enabled_ = std::move(enabled); }
    bool is_grouping_enabled() const;
    // Seconds on some steady clock; tests put their own.
    void set_clock(std::function<double()> now) { now_ = std::move(now); }

    // The groups in their order, from the cache while it is younger than its lifetime.
    std::vector<Group> _load_groups_cache(bool force = false);
    // The group page changed something: reload, and drop filters on groups that are gone.
    void reload_groups();

    std::optional<long long> group_filter(int r) const { return _group_filter[tab(r)]; }
    void _set_group_filter(int r, std::optional<long long> group_id);
    void _apply_group_filter_runtime(int r);

    // The filter menu of tab r's button at `global_pos`. It shows at once; the groups are
    // added on the next turn of the event loop. Returns the menu (it deletes itself when
    // hidden), or none when grouping is off.
    QMenu* _show_group_filter_menu(int r, const QPoint& global_pos, QWidget* parent);

    static constexpr double _groups_cache_ttl = 60.0;

  signals:
    // Tab r now shows group `group_id` (0 for all records).
    void filter_applied(int r, long long group_id);

  private:
    static int tab(int r) { return r == 1 ? 1 : 0; }
    void fill_filter_menu(QPointer<QMenu> menu, int r);

    store::HistoryStore* store_;
    std::function<bool()> enabled_;
    std::function<double()> now_;
    std::optional<std::vector<Group>> _groups_cache;
    double _groups_cache_ts = 0;
    std::optional<long long> _group_filter[2];
};

}  // namespace groups
