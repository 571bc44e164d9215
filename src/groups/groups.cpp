/*
 * Reads the groups from the store into a time-limited cache and keeps one optional group id per
 * tab as that tab's filter. A choice in the filter menu goes through _set_group_filter, which
 * stores the value and then announces it with filter_applied, so the lists learn of it by signal.
 * reload_groups reads past the cache and clears filters whose group has gone. The menu opens with
 * a placeholder entry and gets its groups on the next event loop turn.
 */
#include "groups/groups.h"

#include <QAction>
#include <QMenu>
#include <QTimer>

#include <chrono>
#include <exception>

#include "core/log.h"
#include "store/history_store.h"

namespace groups {

std::optional<long long> filter_value(std::optional<long long> group_id) {
    if (!group_id || *group_id <= 0)
        return std::nullopt;
    return group_id;
}

Groups::Groups(store::HistoryStore* store, QObject* parent) : QObject(parent), store_(store) {
    now_ = [] {
        using namespace std::chrono;
        return duration<double>(steady_clock::now().time_since_epoch()).count();
    };
}

bool Groups::is_grouping_enabled() const {
    return !enabled_ || enabled_();
}

std::vector<Group> Groups::_load_groups_cache(bool force) {
    const double now = now_();
    // With a lifetime of 60, a list loaded at 100.0 is still served at 159.9 and read again at
    // 160.0. An empty list counts as cached too, because the optional is then set.
    if (!force && _groups_cache && now - _groups_cache_ts < _groups_cache_ttl)
        return *_groups_cache;
    std::vector<Group> loaded;
    try {
        std::vector<store::GroupRecord> records;
        if (store_ && store_->is_open())
            records = store_->list_groups();
        for (const auto& g : records)
            loaded.push_back(Group{g.id, g.name});
    } catch (const std::exception& e) {
        qCWarning(lcGroups).noquote()
            << QStringLiteral("读取分组失败: ") + QString::fromUtf8(e.what());
        loaded.clear();
    }
    _groups_cache = loaded;
    _groups_cache_ts = now;
    return loaded;
}

void Groups::reload_groups() {
    const std::vector<Group> now = _load_groups_cache(true);
    bool changed = false;
    for (auto& filter : _group_filter) {
        if (!filter)
            continue;
        bool exists = false;
        for (const Group& g : now)
            exists = exists || g.id == *filter;
        if (!exists) {
            filter.reset();
            changed = true;
        }
    }
    if (changed) {
        // Both tabs are announced even if one filter changed; the other tab just repeats its
        // current value.
        _apply_group_filter_runtime(0);
        _apply_group_filter_runtime(1);
    }
}

void Groups::_set_group_filter(int r, std::optional<long long> group_id) {
    if (!is_grouping_enabled())
        return;
    // Ids of 0 or less become no filter here: 7 stays 7, while 0 and -3 are stored as none.
    _group_filter[tab(r)] = filter_value(group_id);
    _apply_group_filter_runtime(r);
}

void Groups::_apply_group_filter_runtime(int r) {
    emit filter_applied(tab(r), _group_filter[tab(r)].value_or(0));
}

QMenu* Groups::_show_group_filter_menu(int r, const QPoint& global_pos, QWidget* parent) {
    if (!is_grouping_enabled())
        return nullptr;
    auto* menu = new QMenu(parent);
    // Deletion is deferred to the event loop, so an entry's triggered signal that follows the
    // hiding still arrives.
    connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    QAction* all = menu->addAction(QStringLiteral("全部"));
    all->setCheckable(true);
    all->setChecked(!_group_filter[tab(r)]);
    connect(all, &QAction::triggered, this, [this, r] { _set_group_filter(r, std::nullopt); });
    QAction* loading = menu->addAction(QStringLiteral("加载分组中…"));
    loading->setEnabled(false);
    loading->setObjectName(QStringLiteral("loading"));
    menu->popup(global_pos);
    // The QPointer turns null if the menu is deleted before this timer fires.
    QTimer::singleShot(0, this, [this, m = QPointer<QMenu>(menu), r] { fill_filter_menu(m, r); });
    return menu;
}

void Groups::fill_filter_menu(QPointer<QMenu> menu, int r) {
    if (!menu || !menu->isVisible())
        return;
    // actions() returns its list by value, so removing an entry does not disturb the loop.
    for (QAction* a : menu->actions())
        if (a->objectName() == QLatin1String("loading"))
            menu->removeAction(a);
    const std::vector<Group> list = _load_groups_cache(false);
    if (list.empty())
        return;
    menu->addSeparator();
    const auto current = _group_filter[tab(r)];
    for (const Group& g : list) {
        QAction* entry = menu->addAction(QString::fromStdString(g.name));
        entry->setCheckable(true);
        entry->setChecked(current && *current == g.id);
        connect(entry, &QAction::triggered, this,
                [this, r, id = g.id] { _set_group_filter(r, id); });
    }
}

}  // namespace groups
