// The settings window's page that manages the groups: create, rename, delete and order
// them, in the program's history store.
#pragma once

#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

#include "store/history_item.h"

class QListWidget;
class QPushButton;

namespace store {
class HistoryStore;
}

namespace ui {

class GroupPage : public QWidget {
    Q_OBJECT
  public:
    // `store` holds the groups (none: the page can only say it cannot read them).
    explicit GroupPage(store::HistoryStore* store, QWidget* parent = nullptr);

    QListWidget* group_list;
    QPushButton* btn_group_add;
    QPushButton* btn_group_rename;
    QPushButton* btn_group_delete;
    QPushButton* btn_group_up;
    QPushButton* btn_group_down;
    // The groups as last read from the store.
    std::vector<store::GroupRecord> _groups;

    // Refills the list from the store, making the group `select_id` current if given.
    void reload_list(std::optional<long long> select_id = std::nullopt);
    // The id of the current entry, or -1.
    long long current_group_id() const;

    void add_group();
    void rename_group();
    void delete_group();
    void move_group(int step);

  signals:
    // The groups changed in the store; the main window reloads its cache.
    void groups_changed();

  private:
    store::HistoryStore& db() const;

    store::HistoryStore* store_;
};

}  // namespace ui
