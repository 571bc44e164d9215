/*
 * Shows the stored groups in a list and turns the buttons below it into changes of the store.
 * Adding, renaming and deleting take the same path: find the target or ask for a name, call the
 * store, reload the list from it, then emit groups_changed. When the store throws, those three
 * show a warning and stop before the reload and the signal, so the list keeps its entries. Moving
 * works the other way round: the list is rearranged first and its order is then written to the
 * store.
 */
#include "ui/group_page.h"

#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <exception>

#include "store/history_store.h"
#include "ui/dialogs.h"
#include "ui/settings_blocks.h"

namespace ui {
namespace {

// Reads the message bytes as UTF-8, so that it can be appended to the Chinese warning texts.
QString what(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

}  // namespace

// Turns a null store into an exception, so a page without a store takes the same route as a
// failing store call. Each call therefore belongs inside a try block.
store::HistoryStore& GroupPage::db() const {
    if (!store_)
        throw store::StoreClosed();
    return *store_;
}

GroupPage::GroupPage(store::HistoryStore* store, QWidget* parent) : QWidget(parent), store_(store) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto* title = new QLabel(QStringLiteral("分组管理"), this);
    title->setObjectName(QStringLiteral("PageTitle"));
    layout->addWidget(title);

    QFrame* card = _make_card(QStringLiteral("分组列表"), this);
    group_list = new QListWidget(card);
    group_list->setObjectName(QStringLiteral("GroupList"));
    group_list->setSelectionMode(QAbstractItemView::SingleSelection);
    // The layout of the card is cast to QVBoxLayout unchecked here and below, so _make_card must
    // go on returning a card with a vertical box layout.
    card->layout()->addWidget(group_list);
    static_cast<QVBoxLayout*>(card->layout())->setStretchFactor(group_list, 1);
    auto* buttons = new QHBoxLayout;
    const auto button = [&](const char* text) {
        auto* b = new QPushButton(QString::fromUtf8(text), card);
        b->setCursor(Qt::PointingHandCursor);
        return b;
    };
    btn_group_add = button("新建分组");
    btn_group_rename = button("重命名分组");
    btn_group_delete = button("删除分组");
    btn_group_up = button("上移");
    btn_group_down = button("下移");
    buttons->addWidget(btn_group_add);
    buttons->addWidget(btn_group_rename);
    buttons->addWidget(btn_group_delete);
    buttons->addStretch(1);
    buttons->addWidget(btn_group_up);
    buttons->addWidget(btn_group_down);
    static_cast<QVBoxLayout*>(card->layout())->addLayout(buttons);
    layout->addWidget(card, 1);

    auto* hint = new QLabel(
        QStringLiteral(
            "提示：分组信息保存在数据库中；删除分组不会删除记录，会清空这些记录的分组。"),
        this);
    hint->setObjectName(QStringLiteral("Hint"));
    hint->setWordWrap(true);
    layout->addWidget(hint);

    connect(btn_group_add, &QPushButton::clicked, this, &GroupPage::add_group);
    connect(btn_group_rename, &QPushButton::clicked, this, &GroupPage::rename_group);
    connect(btn_group_delete, &QPushButton::clicked, this, &GroupPage::delete_group);
    connect(btn_group_up, &QPushButton::clicked, this, [this] { move_group(-1); });
    connect(btn_group_down, &QPushButton::clicked, this, [this] { move_group(1); });
    // Comes last because it fills group_list, which must exist by then.
    reload_list();
}

// When the store cannot be read, the list and _groups both end up empty. If select_id matches no
// group, this method makes no entry current.
void GroupPage::reload_list(std::optional<long long> select_id) {
    group_list->clear();
    try {
        _groups = db().list_groups();
    } catch (const std::exception&) {
        _groups.clear();
    }
    for (const auto& g : _groups) {
        auto* entry = new QListWidgetItem(QString::fromStdString(g.name), group_list);
        // The id travels with the entry, so the other methods work from the list itself and not
        // from positions in _groups.
        entry->setData(Qt::UserRole, static_cast<qlonglong>(g.id));
        if (select_id && *select_id == g.id)
            group_list->setCurrentItem(entry);
    }
}

long long GroupPage::current_group_id() const {
    const QListWidgetItem* entry = group_list->currentItem();
    return entry ? entry->data(Qt::UserRole).toLongLong() : -1;
}

void GroupPage::add_group() {
    const auto [ok, text] =
        LYInputTextDialog::get_text(this, QStringLiteral("新建分组"), QStringLiteral("分组名称："));
    // Trimmed before the test, so a name of blanks only counts as empty and ends the method like a
    // cancelled dialog.
    const QString name = text.trimmed();
    if (!ok || name.isEmpty())
        return;
    long long id = 0;
    try {
        id = db().add_group(name.toStdString());
    } catch (const std::exception& e) {
        ly_warn(this, QStringLiteral("失败"), QStringLiteral("新建分组失败：") + what(e));
        return;
    }
    reload_list(id);
    emit groups_changed();
}

void GroupPage::rename_group() {
    const long long id = current_group_id();
    if (id < 0)
        return;
    const auto [ok, text] =
        LYInputTextDialog::get_text(this, QStringLiteral("重命名分组"), QStringLiteral("新名称："),
                                    group_list->currentItem()->text());
    const QString name = text.trimmed();
    if (!ok || name.isEmpty())
        return;
    try {
        db().rename_group(id, name.toStdString());
    } catch (const std::exception& e) {
        ly_warn(this, QStringLiteral("失败"), QStringLiteral("重命名失败：") + what(e));
        return;
    }
    // The refill discards the old entries and with them the current one; passing the id makes the
    // renamed group current again.
    reload_list(id);
    emit groups_changed();
}

void GroupPage::delete_group() {
    const long long id = current_group_id();
    if (id < 0)
        return;
    if (!ly_confirm(this, QStringLiteral("确认删除"),
                    QStringLiteral("删除该分组？该分组下的记录会清空分组。")))
        return;
    try {
        db().delete_group(id);
    } catch (const std::exception& e) {
        ly_warn(this, QStringLiteral("失败"), QStringLiteral("删除失败：") + what(e));
        return;
    }
    reload_list();
    emit groups_changed();
}

// step is -1 for up and 1 for down. The target is checked against the full count before the entry
// is taken out, so the first entry cannot go up nor the last one down.
void GroupPage::move_group(int step) {
    const int row = group_list->currentRow();
    const int target = row + step;
    if (row < 0 || target < 0 || target >= group_list->count())
        return;
    // takeItem removes the row, and the entry belongs to this method until insertItem hands it
    // back. The target needs no correction for the gap: with A, B, C and A moved down, taking row
    // 0 leaves B, C, and inserting at 1 gives B, A, C.
    QListWidgetItem* entry = group_list->takeItem(row);
    group_list->insertItem(target, entry);
    group_list->setCurrentRow(target);
    // The store receives the ids of the whole list from top to bottom, not just the two that
    // changed places.
    std::vector<long long> order;
    for (int i = 0; i < group_list->count(); ++i)
        order.push_back(group_list->item(i)->data(Qt::UserRole).toLongLong());
    try {
        db().set_groups_order(order);
    } catch (const std::exception&) {
        // The list shows the order the user chose; the store catches up with the next move.
    }
    emit groups_changed();
}

}  // namespace ui
