// The settings window's page that manages the groups: create, rename, delete and order
// them. Every store access opens its own connection to the history database.
#pragma once

#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

#include "store/history_item.h"

class QListWidget;
class QPushButton;

namespace ui {

class GroupPage : public QWidget {
    Q_OBJECT
  public:
    // `db_path` is the history database the groups live in.
    explicit GroupPage(const QString& db_path, QWidget* parent = nullptr);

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
    QString db_path_;
};

}  // namespace ui
