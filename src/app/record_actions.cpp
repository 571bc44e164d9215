/*
 * Carries out the selection and menu commands on clipboard records: it reads the chosen records
 * from a tab, changes the store, then has the list controller reload that tab. Selection commands
 * start from _get_selected_items and single-record ones mostly from current_record; both work on
 * copies, so a reload cannot pull a record away from under them. Deletions remove the database row
 * first and the picture file second. Exceptions from store changes are caught here and reported,
 * mostly in the log.
 */
#include "app/record_actions.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <exception>
#include <utility>

#include "clip/html_text.h"
#include "clip/record_files.h"
#include "clip/selection_copy.h"
#include "core/log.h"
#include "core/record_text.h"
#include "groups/groups.h"
#include "list/list_controller.h"
#include "list/list_model.h"
#include "plugins/excel_values.h"
#include "plugins/mail_merge_dialog.h"
#include "plugins/quick_search.h"
#include "store/history_store.h"
#include "ui/dialogs.h"
#include "ui/edit_dialog.h"
#include "ui/image_window.h"

namespace app {
namespace {

QString what(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

// Folds a tab number into the two that exist: 1 stays 1 and everything else becomes 0, so
// tab_of(-1) and tab_of(7) both give 0.
int tab_of(int r) {
    return r == 1 ? 1 : 0;
}

// remove_image_file recognises shared pictures by this folder and save2common writes into it, so
// it has to agree with the relative path save2common stores in the record.
QString common_folder(const QString& app_dir) {
    return clip::absolute_path(QStringLiteral("img/common"), app_dir);
}

}  // namespace

RecordActions::RecordActions(list::ListController* lists, store::HistoryStore* store,
                             QString app_dir, QWidget* dialog_parent, QObject* parent)
    : QObject(parent),
      lists_(lists),
      store_(store),
      app_dir_(std::move(app_dir)),
      dialog_parent_(dialog_parent) {
    // The zero timer puts the warm-up off until the event loop runs, so set_groups can be called
    // before the group cache is loaded.
    QTimer::singleShot(0, this, &RecordActions::_prewarm_right_click);
}

void RecordActions::set_menu_open(bool open) {
    // Set before the signal goes out, so a slot that reads isRightMenu sees the new state.
    isRightMenu = open;
    emit menu_open_changed(open);
}

// ---------------------------------------------------------------------------------------
// The selection

QModelIndexList RecordActions::_get_selected_indexes(int r) const {
    // The result holds one index per row, in column 0 and in row order. Without a selection it
    // falls back on the current row, and it is empty when there is no view, no model or no current
    // row.
    QListView* view = lists_->_get_view_by_tab(tab_of(r));
    if (!view || !view->model())
        return {};
    QModelIndexList rows;
    if (QItemSelectionModel* selection = view->selectionModel())
        rows = selection->selectedRows(0);
    if (rows.isEmpty()) {
        const QModelIndex current = view->currentIndex();
        if (current.isValid())
            rows << current.sibling(current.row(), 0);
        return rows;
    }
    // selectedRows promises no order, while the records are later used in the order returned here.
    // std::unique drops only neighbouring equals, so the sort has to come first: rows 4, 1, 4
    // become 1, 4, 4 and then 1, 4.
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    rows.erase(
        std::unique(rows.begin(), rows.end(),
                    [](const QModelIndex& a, const QModelIndex& b) { return a.row() == b.row(); }),
        rows.end());
    return rows;
}

std::pair<std::vector<store::HistoryItem>, QModelIndexList> RecordActions::_get_selected_items(
    int r) const {
    const QModelIndexList indexes = _get_selected_indexes(r);
    std::vector<store::HistoryItem> items;
    for (const QModelIndex& index : indexes) {
        // A row whose raw data is not a history item is skipped, but its index stays in the second
        // list. The two lists can therefore differ in length and must not be matched by position.
        const QVariant raw = index.data(list::ROLE_RAW);
        if (raw.canConvert<store::HistoryItem>())
            items.push_back(raw.value<store::HistoryItem>());
    }
    return {std::move(items), indexes};
}

void RecordActions::copy_selected_items(int r, bool as_urls_if_possible) {
    const auto items = _get_selected_items(r).first;
    // The clipboard takes ownership of the mime data; on nullptr it keeps what it had.
    if (QMimeData* mime = clip::selection_mime_data(items, as_urls_if_possible, app_dir_))
        QApplication::clipboard()->setMimeData(mime);
}

// For a picture in the common folder this must run after the record has left the store, because
// the search below would otherwise find the record itself and keep the file. An empty result
// covers success as well as nothing to do; only a failed removal gives an outcome.
std::optional<RecordActions::ImageOutcome> RecordActions::remove_image_file(
    const store::HistoryItem& item) const {
    if (item.type != "image")
        return std::nullopt;
    const QString stored = clip::image_path_of(item);
    // The comparisons below use the absolute form. The folder test appends a slash so that a
    // sibling such as img/common_old does not count as img/common.
    const QString file = clip::absolute_path(stored, app_dir_);
    // Saving an image to the common phrases twice gives two records that show one file:
    // it goes only with the last of them, however each record spells its path.
    if (clip::is_inside_img_folder(stored, app_dir_) &&
        file.startsWith(common_folder(app_dir_) + QLatin1Char('/'))) {
        try {
            for (const auto& other : store_->image_items(1))
                if (clip::absolute_path(clip::image_path_of(other), app_dir_) == file)
                    return std::nullopt;
        } catch (const std::exception&) {
            return std::nullopt;  // unsure whether another record needs it: keep it
        }
    }
    const clip::FileRemoval removal = clip::delete_record_image(item, app_dir_);
    if (removal.error.isEmpty())
        return std::nullopt;
    return ImageOutcome{removal.path, removal.error};
}

void RecordActions::delete_selected_items(int r) {
    r = tab_of(r);
    const auto items = _get_selected_items(r).first;
    if (items.empty() || !store_)
        return;
    // Only two or more records bring up the question; a single one is deleted at once.
    if (items.size() > 1 &&
        !ui::ly_confirm(dialog_parent_, QStringLiteral("确认删除"),
                        QStringLiteral("确定删除所选 %1 条记录？").arg(items.size())))
        return;
    // Records with id 0 are passed over. A failure is logged inside delete_record and the loop
    // goes on, with one reload of the tab at the end.
    for (const auto& item : items)
        if (item.id)
            delete_record(item, r);
    lists_->show_data(r);
}

// True means that the store call did not throw, not that a row went. When delete_item reports
// false the picture is left alone and the result is still true, and a picture that cannot be
// removed is only logged.
bool RecordActions::delete_record(const store::HistoryItem& item, int category) {
    // The record goes first: a record whose file is gone would be worse than a file left
    // over.
    bool deleted = false;
    try {
        deleted = store_->delete_item(item.id, category);
    } catch (const std::exception& e) {
        qCWarning(lcApp).noquote() << QStringLiteral("删除数据库记录失败 id=%1 category=%2: %3")
                                          .arg(item.id)
                                          .arg(category)
                                          .arg(what(e));
        return false;
    }
    if (const auto failed = deleted ? remove_image_file(item) : std::nullopt)
        qCWarning(lcApp).noquote()
            << QStringLiteral("删除图片文件失败 %1: %2").arg(failed->path, failed->error);
    return true;
}

void RecordActions::set_top_selected_items(int r, bool to_top) {
    r = tab_of(r);
    const auto items = _get_selected_items(r).first;
    if (items.empty() || !store_)
        return;
    // The store takes the pin state as the text "True" or "False", not as a bool.
    const std::string flag = to_top ? "True" : "False";
    for (const auto& item : items) {
        if (!item.id)
            continue;
        // Caught per record, so one failed update does not hold back the others.
        try {
            store_->update_item_isTop(item.id, flag);
        } catch (const std::exception& e) {
            qCWarning(lcApp).noquote()
                << QStringLiteral("更新置顶失败 id=%1: %2").arg(item.id).arg(what(e));
        }
    }
    lists_->show_data(r);
}

void RecordActions::_on_delegate_delete_requested(const QModelIndex& idx) {
    try {
        // Works on the model the index came from, not on a tab number. The cast drops the const
        // that QModelIndex::model() adds, since refresh() changes the model.
        auto* model = idx.isValid() ? qobject_cast<list::ClipboardListModel*>(
                                          const_cast<QAbstractItemModel*>(idx.model()))
                                    : nullptr;
        if (!model)
            return;
        const QVariant raw = idx.data(list::ROLE_RAW);
        if (!raw.canConvert<store::HistoryItem>())
            return;
        // The record is copied here and the row number is taken before refresh(), because idx may
        // no longer be valid afterwards.
        const store::HistoryItem item = raw.value<store::HistoryItem>();
        if (!item.id)
            return;
        if (!store_ || !store_->is_open() || !delete_record(item, item.category))
            return;
        const int row = idx.row();
        model->refresh();
        QListView* view = lists_->_get_view_by_tab(model == lists_->model1 ? 1 : 0);
        if (!view || view->model() != model)
            return;
        // The row that took its place is selected; in a search, once the rows are counted.
        model->when_counted(view, [view, model, row] {
            // The callback can run later, when the view may show another model; an index of the
            // old model must not be given to its selection.
            if (view->model() != model)
                return;
            const int rows = model->rowCount();
            if (rows > 0) {
                // Deleting the last of rows 0 to 4 leaves four rows, and min(4, 3) selects row 3.
                // Deleting row 1 of them selects the row that moved up to 1.
                view->selectionModel()->setCurrentIndex(model->index(std::min(row, rows - 1)),
                                                        QItemSelectionModel::ClearAndSelect);
            } else {
                view->clearSelection();
                view->setCurrentIndex(QModelIndex());
            }
        });
    } catch (const std::exception& e) {
        qCWarning(lcApp).noquote() << QStringLiteral("处理删除请求异常: ") + what(e);
    }
}

bool RecordActions::grouping_on() const {
    // Until set_groups has supplied an object, grouping counts as off.
    return groups_ && groups_->is_grouping_enabled();
}

// Does nothing when grouping is off or the group id is not positive.
void RecordActions::_set_selected_group(int r, long long group_id) {
    if (!grouping_on() || group_id <= 0 || !store_)
        return;
    r = tab_of(r);
    std::vector<long long> ids;
    for (const auto& item : _get_selected_items(r).first)
        if (item.id)
            ids.push_back(item.id);
    if (ids.empty())
        return;
    try {
        // All ids go to the store in one call. A failure is shown in a dialog instead of the log,
        // and the list is then not reloaded.
        store_->update_items_group(ids, group_id);
    } catch (const std::exception& e) {
        ui::ly_warn(dialog_parent_, QStringLiteral("失败"),
                    QStringLiteral("设置分组失败：") + what(e));
        return;
    }
    lists_->show_data(r);
}

void RecordActions::add_group_menu(QMenu* menu, int r) {
    QMenu* sub = menu->addMenu(QStringLiteral("添加到分组"));
    connect(sub, &QMenu::aboutToShow, this, [this, sub, r] {
        // Refilled at each showing, so the entries follow the current groups. clear() also deletes
        // the actions the sub-menu owns, so old entries and their connections do not pile up.
        sub->clear();
        if (!groups_)
            return;
        // The id is captured by value because g is gone by the time an entry is clicked.
        for (const groups::Group& g : groups_->_load_groups_cache(false))
            connect(sub->addAction(QString::fromStdString(g.name)), &QAction::triggered, this,
                    [this, r, id = g.id] { _set_selected_group(r, id); });
    });
}

// ---------------------------------------------------------------------------------------
// The menu

QMenu* RecordActions::build_right_menu(int r, QWidget* parent) {
    // Two or more readable records give the selection menu; none or one gives the single-record
    // menu. The selection entries capture only the tab number, so the selection is read again when
    // one is triggered.
    const auto items = _get_selected_items(r).first;
    if (items.size() > 1) {
        const int n = static_cast<int>(items.size());
        auto* menu = new QMenu(parent);
        menu->setToolTipsVisible(true);
        connect(menu->addAction(QStringLiteral("合并复制（%1）").arg(n)), &QAction::triggered, this,
                [this, r] { copy_selected_items(r, false); });
        if (clip::_can_copy_as_urls(items)) {
            QAction* files = menu->addAction(QStringLiteral("复制为文件（%1）").arg(n));
            files->setToolTip(QStringLiteral("复制为文件/文件夹列表，可在资源管理器粘贴"));
            connect(files, &QAction::triggered, this, [this, r] { copy_selected_items(r, true); });
        }
        menu->addSeparator();
        if (grouping_on()) {
            add_group_menu(menu, r);
            menu->addSeparator();
        }
        connect(menu->addAction(QStringLiteral("删除所选（%1）").arg(n)), &QAction::triggered, this,
                [this, r] { delete_selected_items(r); });
        menu->addSeparator();
        // A mixed selection enables both entries. With three pinned records and no unpinned one,
        // only the unpin entry is enabled.
        const bool any_pinned =
            std::any_of(items.begin(), items.end(), [](const auto& i) { return i.is_top(); });
        const bool any_unpinned =
            std::any_of(items.begin(), items.end(), [](const auto& i) { return !i.is_top(); });
        QAction* pin = menu->addAction(QStringLiteral("置顶所选"));
        pin->setEnabled(any_unpinned);
        connect(pin, &QAction::triggered, this, [this, r] { set_top_selected_items(r, true); });
        QAction* unpin = menu->addAction(QStringLiteral("取消置顶所选"));
        unpin->setEnabled(any_pinned);
        connect(unpin, &QAction::triggered, this, [this, r] { set_top_selected_items(r, false); });
        return menu;
    }

    const int tab = tab_of(r);
    // This menu follows the current record, not the selected one, which is why right_menu makes
    // the row under the cursor current before building it.
    const auto item = lists_->get_current_item_datas(tab);
    if (!item) {
        qCWarning(lcApp).noquote()
            << QStringLiteral("Error retrieving item data for context menu: no current record");
        return nullptr;
    }
    auto* menu = new QMenu(parent);
    QAction* pin = menu->addAction(QStringLiteral("置顶"));
    pin->setEnabled(!item->is_top());
    connect(pin, &QAction::triggered, this, [this, tab] { set2top(tab); });
    QAction* unpin = menu->addAction(QStringLiteral("取消置顶"));
    unpin->setEnabled(item->is_top());
    connect(unpin, &QAction::triggered, this, [this, tab] { cancel_top(tab); });
    if (grouping_on()) {
        menu->addSeparator();
        add_group_menu(menu, tab);
    }
    if (item->type == "image") {
        connect(menu->addAction(QStringLiteral("图钉")), &QAction::triggered, this,
                [this, tab] { pin_image(tab); });
        connect(menu->addAction(QStringLiteral("另存为")), &QAction::triggered, this,
                [this, tab] { save_as(tab); });
    }
    // Offered in the history tab only, since save2common reads its record from tab 0.
    if (tab == 0)
        connect(menu->addAction(QStringLiteral("存为常用")), &QAction::triggered, this,
                [this] { save2common(); });
    QAction* edit = menu->addAction(QStringLiteral("编辑"));
    edit->setEnabled(item->type == "text");
    connect(edit, &QAction::triggered, this, [this, tab] { edit_data(tab); });
    connect(menu->addAction(QStringLiteral("删除")), &QAction::triggered, this,
            [this, tab] { delete_data(tab); });
    connect(menu->addAction(QStringLiteral("删除置顶外所有")), &QAction::triggered, this,
            [this, tab] { delete_all(tab); });
    QAction* open = menu->addAction(QStringLiteral("跳转打开"));
    // Enabled by the form of the data alone: an array is taken as a list of paths, and whether
    // they exist is checked in jump2path.
    open->setEnabled(item->data.is_array());
    connect(open, &QAction::triggered, this, [this, tab] { jump2path(tab); });
    // The two plug-in entries carry a copy of the record the menu was built for, while the other
    // single-record entries look up the current record when triggered.
    if (plugins_.quick_search) {
        menu->addSeparator();
        connect(menu->addAction(QStringLiteral("快速搜索")), &QAction::triggered, this,
                [this, tab, record = *item] { quick_search(tab, record); });
    }
    if (plugins_.super_mailmerge && item->type == "file" &&
        !plugins::_mm_extract_excel_path_from_item(*item).isEmpty()) {
        menu->addSeparator();
        connect(menu->addAction(QStringLiteral("超级邮件合并")), &QAction::triggered, this,
                [this, tab, record = *item] { super_mailmerge(tab, record); });
    }
    return menu;
}

void RecordActions::right_menu(int r, const QPoint& pos) {
    QListView* view = lists_->_get_view_by_tab(tab_of(r));
    if (view && view->selectionModel()) {
        const QModelIndex at = view->indexAt(pos);
        // An unselected row becomes the only one; a selected row keeps the selection but
        // becomes current, so that a single-record menu acts on the row under the cursor.
        if (at.isValid())
            view->selectionModel()->setCurrentIndex(at, view->selectionModel()->isSelected(at)
                                                            ? QItemSelectionModel::NoUpdate
                                                            : QItemSelectionModel::ClearAndSelect);
    }
    // Announced before the menu is built and withdrawn at the end, also when no menu came back or
    // a std::exception was caught, so that listeners get a closing signal for the opening one.
    set_menu_open(true);
    QMenu* menu = nullptr;
    try {
        menu = build_right_menu(r, view);
        if (menu)
            menu->exec(QCursor::pos());
    } catch (const std::exception& e) {
        qCWarning(lcApp).noquote() << QStringLiteral("Error in right_menu: ") + what(e);
    }
    // exec() has returned, so the menu is closed. Without this the view, as its parent, would keep
    // every menu it ever showed until its own end.
    if (menu)
        menu->deleteLater();
    set_menu_open(false);
}

// Does the first-use work of a right click ahead of time. sizeHint makes a throwaway menu measure
// itself without being shown, the HTML converter runs once, and the group cache is loaded with
// true, where the sub-menu later passes false.
void RecordActions::_prewarm_right_click() {
    auto* menu = new QMenu;
    menu->addAction(QStringLiteral("复制"));
    menu->addAction(QStringLiteral("删除"));
    (void)menu->sizeHint();
    menu->deleteLater();
    (void)clip::_ly_html_to_text(QStringLiteral("<b>x</b>"));
    if (groups_)
        groups_->_load_groups_cache(true);
}

// ---------------------------------------------------------------------------------------
// Single-record actions

std::optional<store::HistoryItem> RecordActions::current_record(int r, const char* action) const {
    // An empty result has already been logged under the caller's action name, so callers can
    // simply return.
    auto item = lists_->get_current_item_datas(tab_of(r));
    if (!item)
        qCWarning(lcApp).noquote()
            << QStringLiteral("Error retrieving item data for %1: no current record")
                   .arg(QLatin1String(action));
    return item;
}

void RecordActions::set_pinned(int r, bool pinned, const char* action) {
    const auto item = current_record(r, action);
    if (!item || !item->id || !store_)
        return;
    try {
        store_->update_item_isTop(item->id, pinned ? "True" : "False");
    } catch (const std::exception& e) {
        qCWarning(lcApp).noquote()
            << QStringLiteral("更新置顶失败 id=%1: %2").arg(item->id).arg(what(e));
    }
    // Reloaded after a failed update too, so the view shows what the store holds.
    lists_->show_data(tab_of(r));
}

void RecordActions::set2top(int r) {
    set_pinned(r, true, "set2top");
}

void RecordActions::cancel_top(int r) {
    set_pinned(r, false, "cancel_top");
}

void RecordActions::pin_image(int r) {
    const auto item = current_record(r, "pinning");
    if (!item || item->type != "image")
        return;
    const QString path = clip::absolute_path(clip::image_path_of(*item), app_dir_);
    // close() also deletes the earlier window through WA_DeleteOnClose. If the user closed it
    // first, the QPointer has become null and there is nothing to close.
    if (image_window)
        image_window->close();
    auto* window = new ui::ImageWindow(path);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowIcon(dialog_parent_ ? dialog_parent_->windowIcon() : QIcon());
    window->show();
    image_window = window;
}

void RecordActions::save_as(int r) {
    const auto item = current_record(r, "save_as");
    if (!item || item->type != "image")
        return;
    const QString source = clip::absolute_path(clip::image_path_of(*item), app_dir_);
    const QFileInfo info(source);
    // The dialog filter follows the picture's own extension: photo.PNG gives (*.png), and a name
    // without an extension gives (*).
    const QString suffix = info.suffix().toLower();
    const QString filter = QStringLiteral("图片文件 (*%1)")
                               .arg(suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
    const QString target = QFileDialog::getSaveFileName(dialog_parent_, QStringLiteral("另存为"),
                                                        info.fileName(), filter);
    // An empty name means that the user cancelled.
    if (target.isEmpty())
        return;
    // The copy reports by text, with an empty string for success. The detail goes to the log,
    // while the user sees a general message.
    const QString error = clip::copy_file_replacing(source, target);
    if (error.isEmpty())
        return;
    qCWarning(lcApp).noquote() << QStringLiteral("Save-as failed: ") + error;
    ui::ly_error(dialog_parent_, QStringLiteral("错误"),
                 QStringLiteral("保存失败，请检查目标路径或文件权限。"));
}

void RecordActions::save2common() {
    const auto item = current_record(0, "save2common");
    if (!item || !store_)
        return;
    store::HistoryItem copy = *item;
    // The common phrase starts unpinned, whatever the state of the history record.
    copy.isTop = "False";
    if (item->type == "image") {
        const QString source = clip::absolute_path(clip::image_path_of(*item), app_dir_);
        const QString name = QFileInfo(source).fileName();
        QString error;
        // mkpath also succeeds when the folder already exists, so only a real failure to provide
        // it ends up as an error.
        if (name.isEmpty() || !QDir().mkpath(common_folder(app_dir_)))
            error = QStringLiteral("no image file or no common image folder");
        else
            error = clip::copy_file_replacing(source, QDir(common_folder(app_dir_)).filePath(name));
        if (!error.isEmpty()) {
            qCWarning(lcApp).noquote()
                << QStringLiteral("Failed to copy image to common: ") + error;
            return;
        }
        // Reached only after the file was copied, so the new record does not name a picture that
        // failed to arrive. The path is stored relative to the program folder: shot.png becomes
        // the array ["./img/common/shot.png"].
        copy.data = store::Json::array({("./img/common/" + name).toStdString()});
    }
    try {
        // Category 1 is the common phrases, the tab reloaded below.
        store_->add_item(copy, 1);
    } catch (const std::exception& e) {
        qCWarning(lcApp).noquote() << QStringLiteral("Failed to save to common: ") + what(e);
        return;
    }
    lists_->show_data(1);
}

void RecordActions::edit_data(int r) {
    r = tab_of(r);
    const auto item = current_record(r, "edit_data");
    if (!item || !item->id || item->type != "text" || !store_)
        return;
    const auto edited = ui::EditTextDialog::edit(core::value_text(item->data), dialog_parent_);
    // Cancelling and leaving nothing but white space both end without a change. Trimming serves
    // this test only; the text is saved with its outer spaces.
    if (!edited || edited->trimmed().isEmpty())
        return;
    // Built from a blank record, with only type, icon and group carried over. The pin is not, so
    // editing a pinned record leaves it unpinned.
    store::HistoryItem record;
    record.type = item->type;
    record.icon = item->icon;
    record.group_id = item->group_id;
    record.data = edited->toStdString();
    record.isTop = "False";
    try {
        store_->replace_item(item->id, r, record);
    } catch (const std::exception& e) {
        qCWarning(lcApp).noquote()
            << QStringLiteral("编辑保存失败 id=%1: %2").arg(item->id).arg(what(e));
        return;
    }
    lists_->show_data(r);
}

void RecordActions::delete_data(int r) {
    r = tab_of(r);
    const auto item = current_record(r, "delete_data");
    // The order matters: delete_record comes last and so runs only with a stored record and a
    // store. When it fails the list is not reloaded.
    if (!item || !item->id || !store_ || !delete_record(*item, r))
        return;
    lists_->show_data(r);
}

void RecordActions::delete_all(int r) {
    r = tab_of(r);
    if (!store_)
        return;
    std::vector<store::HistoryItem> images;
    try {
        // One store call removes the unpinned records of the category and returns those whose
        // pictures are still to be handled.
        images = store_->delete_non_top_items(r);
    } catch (const std::exception& e) {
        qCWarning(lcApp).noquote()
            << QStringLiteral("删除非置顶失败 category=%1: %2").arg(r).arg(what(e));
        return;
    }
    // The rows are gone by now, as remove_image_file needs. A file that cannot be deleted is
    // logged and the loop goes on.
    for (const auto& image : images) {
        if (const auto failed = remove_image_file(image))
            qCWarning(lcApp).noquote() << QStringLiteral("Failed to delete image file %1: %2")
                                              .arg(failed->path, failed->error);
    }
    lists_->show_data(r);
}

void RecordActions::jump2path(int r) {
    const auto item = current_record(r, "jump2path");
    if (!item)
        return;
    try {
        const QStringList paths = core::item_paths(item->data);
        if (paths.isEmpty())
            return;
        // A single path opens without a question.
        if (paths.size() > 1 &&
            !ui::ly_ask_yes_no(dialog_parent_, QStringLiteral("警告"),
                               QStringLiteral("此条信息包含多个路径，是否全部打开？"), true))
            return;
        // Each path is tried by itself: an empty, missing or unopenable one is logged as it is
        // spelled in the record, and the next one follows.
        for (const QString& path : paths) {
            const QString abs = clip::absolute_path(path, app_dir_);
            QString error;
            if (path.isEmpty() || !QFileInfo::exists(abs))
                error = QStringLiteral("no such file or folder");
            else if (!QDesktopServices::openUrl(QUrl::fromLocalFile(abs)))
                error = QStringLiteral("no program opens it");
            if (!error.isEmpty())
                qCWarning(lcApp).noquote()
                    << QStringLiteral("Failed to open path %1: %2").arg(path, error);
        }
    } catch (const std::exception& e) {
        qCWarning(lcApp).noquote() << QStringLiteral("Error in jump2path: ") + what(e);
    }
}

QString RecordActions::quick_search(std::optional<int> r,
                                    std::optional<store::HistoryItem> item_datas) {
    if (!plugins_.quick_search)
        return QString();
    if (!item_datas) {
        // Without r the -1 asks for the current tab. It bypasses tab_of, which would turn it into
        // tab 0.
        item_datas = lists_->get_current_item_datas(r ? tab_of(*r) : -1);
        if (!item_datas) {
            qCWarning(lcApp).noquote()
                << QStringLiteral("快速搜索取当前条目失败: no current record");
            return QString();
        }
    }
    const QString key = plugins::_extract_search_key(*item_datas);
    if (key.isEmpty())
        return QString();
    const QString url = plugins::search_url(plugins_, key);
    // Tolerant mode accepts flaws such as a lone percent sign, which a template written by hand
    // may contain.
    const QUrl address = QUrl::fromEncoded(url.toUtf8(), QUrl::TolerantMode);
    // Only a web address goes to the browser: a hand-made template must not open local
    // files or other programs.
    if (!plugins::is_web_address(address)) {
        qCWarning(lcApp).noquote() << QStringLiteral("打开浏览器失败: not a web address: ") + url;
        return QString();
    }
    // A browser that does not start is only logged and the address is still returned, so a
    // non-empty result does not prove that a page opened.
    if (!QDesktopServices::openUrl(address))
        qCWarning(lcApp).noquote() << QStringLiteral("打开浏览器失败: no program opens ") + url;
    return url;
}

void RecordActions::super_mailmerge(int r, std::optional<store::HistoryItem> item_datas) {
    // With neither a given nor a current record an empty item is used, so the assistant opens all
    // the same.
    const store::HistoryItem item =
        item_datas ? *item_datas
                   : lists_->get_current_item_datas(tab_of(r)).value_or(store::HistoryItem{});
    const QString excel_path = plugins::_mm_extract_excel_path_from_item(item);
    auto* dialog = new plugins::SuperMailMergeDialog(dialog_parent_, excel_path);
    // Blocks until the dialog is closed; only then is it handed over for deletion.
    dialog->exec();
    dialog->deleteLater();
}

}  // namespace app
