// What the user does with records besides pasting them: the operations on the selection
// of a tab (merged copy, copy as files, delete, pin), the delete mark of a row, and the
// right-click menu with the single-record actions (pin, pin the image on screen, save as,
// save to the common phrases, edit, delete, delete all unpinned, open the paths).
#pragma once

#include <QModelIndex>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

#include "settings/settings.h"
#include "store/history_item.h"

class QMenu;
class QWidget;

namespace groups {
class Groups;
}
namespace list {
class ListController;
}
namespace store {
class HistoryStore;
}
namespace ui {
class ImageWindow;
}

namespace app {

class RecordActions : public QObject {
    Q_OBJECT
  public:
    // `lists` holds the two tabs' views and models; `store` is the shared history store
    // (none: nothing is changed); `app_dir` the program's folder, whose img/ holds the
    // pictures; dialogs are centred on `dialog_parent`.
    RecordActions(list::ListController* lists, store::HistoryStore* store, QString app_dir,
                  QWidget* dialog_parent, QObject* parent = nullptr);

    // The groups the menus offer (none: no group entries).
    void set_groups(groups::Groups* groups) { groups_ = groups; }
    // The plug-in switches and the search engine, as currently saved.
    void set_plugins(const settings::PluginSettings& plugins) { plugins_ = plugins; }

    // The selection of tab r (0 history, 1 common phrases).
    QModelIndexList _get_selected_indexes(int r) const;
    std::pair<std::vector<store::HistoryItem>, QModelIndexList> _get_selected_items(int r) const;
    void copy_selected_items(int r, bool as_urls_if_possible = false);
    void delete_selected_items(int r);
    void set_top_selected_items(int r, bool to_top = true);
    // Puts the selected records of tab r into group `group_id`.
    void _set_selected_group(int r, long long group_id);
    // The delete mark of a row was released: delete that record, no question asked.
    void _on_delegate_delete_requested(const QModelIndex& idx);

    // The right-click menu of tab r at `pos` (view coordinates), shown at the cursor.
    void right_menu(int r, const QPoint& pos);
    // The menu right_menu shows for the current selection of tab r; none when the current
    // record cannot be read. The caller owns it.
    QMenu* build_right_menu(int r, QWidget* parent = nullptr);
    void _prewarm_right_click();
    bool isRightMenu = false;

    // The single-record actions on the current record of tab r.
    void set2top(int r);
    void cancel_top(int r);
    void pin_image(int r);
    void save_as(int r);
    void save2common();
    void edit_data(int r);
    void delete_data(int r);
    void delete_all(int r);
    void jump2path(int r);
    // Searches the web for a record: tab r's current record without one, the current tab
    // without r. Returns the address handed to the browser ("" when nothing was searched).
    QString quick_search(std::optional<int> r = std::nullopt,
                         std::optional<store::HistoryItem> item_datas = std::nullopt);

    // The mail-merge assistant for a record naming an Excel workbook: tab r's current
    // record without one. Runs the dialog modally.
    void super_mailmerge(int r = 0, std::optional<store::HistoryItem> item_datas = std::nullopt);
    // The pinned image shown last (one at a time).
    QPointer<ui::ImageWindow> image_window;

  signals:
    // A context menu opened or closed (the docked window stays while one is open).
    void menu_open_changed(bool open);

  private:
    void set_menu_open(bool open);
    void set_pinned(int r, bool pinned, const char* action);
    bool grouping_on() const;
    // The "添加到分组" sub-menu of `menu`, filled each time it is about to show.
    void add_group_menu(QMenu* menu, int r);
    std::optional<store::HistoryItem> current_record(int r, const char* action) const;
    // Deletes the record of the category, then its picture file; false (logged) when the
    // store failed.
    bool delete_record(const store::HistoryItem& item, int category);
    // Deletes the image file of a deleted image record when it lies in the img folder and
    // no other record of the common phrases still shows it. Returns the outcome for the
    // caller's log line; none when nothing was to be done.
    struct ImageOutcome {
        QString path;
        QString error;
    };
    std::optional<ImageOutcome> remove_image_file(const store::HistoryItem& item) const;

    list::ListController* lists_;
    store::HistoryStore* store_;
    QString app_dir_;
    QWidget* dialog_parent_;
    groups::Groups* groups_ = nullptr;
    settings::PluginSettings plugins_;
};

}  // namespace app
