// Groups in the main window, in process on the fake platform: the cache and its clock, the
// filter menu of the tab buttons, putting records into a group, filtering a tab on it, and
// the group page's changes reaching the window.
#include <QApplication>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

#include <SQLiteCpp/SQLiteCpp.h>

#include "app/record_actions.h"
#include "app/startup.h"
#include "app/window.h"
#include "groups/groups.h"
#include "list/list_controller.h"
#include "list/list_model.h"
#include "platform/fake/fake.h"
#include "store/history_store.h"
#include "support/dialogs.h"
#include "support/lists.h"
#include "support/program_folder.h"
#include "support/widgets.h"
#include "ui/group_page.h"
#include "ui/ui_form.h"

namespace fake = platform::fake;

// Drives a real window over a temporary program folder and checks that the store, the group cache,
// the tab filters and the list models agree. Tests that need the window call make() first, which
// also replaces the groups' clock with now_, so a test ages the cache by adding seconds instead of
// waiting. Records and groups are usually written straight to the store, then acted on through the
// window's own objects or a separately built group page. Rows are read only after loaded() has
// confirmed their number.
class TestGroups : public QObject {
    Q_OBJECT

  private:
    // Declared before w_, so it is destroyed after it: the window uses the store that this folder
    // holds.
    harness::ProgramFolder folder_;
    std::unique_ptr<Window> w_;
    double now_ = 1000;

    void make(const QByteArray& settings = "{\"edge_auto_hide\": false}") {
        QCOMPARE(folder_.open(settings), QString());
        w_ = folder_.build_window();
        QVERIFY(w_);
        // Qt Test runs all slots on one object, so now_ still holds the previous test's time here.
        now_ = 1000;
        // The lambda reads now_ at each call, so changing the member is enough to move time. It is
        // set before the events run, so that the warm-up stamps its list with 1000.
        w_->groups()->set_clock([this] { return now_; });
        w_->show();
        QCoreApplication::processEvents();  // the start-up warm-up has run
    }

    // Returns the new record's id. The category is the tab the record belongs to, 0 or 1 here.
    long long add_text(const char* text, int category = 0) {
        store::HistoryItem item;
        item.type = "text";
        item.data = text;
        return folder_.store()->add_item(item, category);
    }

    QStringList cached() {
        QStringList out;
        for (const auto& g : w_->groups()->_load_groups_cache())
            out << QString::fromStdString(g.name);
        return out;
    }

    list::ClipboardListModel* model(int r) const { return w_->lists()->model_for(r); }

    bool loaded(int r, int rows) { return harness::rows_loaded(w_->lists(), r, rows); }

    // Rows must be loaded and hold text: item_at is dereferenced unchecked, and get<std::string>()
    // throws for any other JSON type.
    QStringList texts(int r) {
        QStringList out;
        for (int i = 0; i < model(r)->rowCount(); ++i)
            out << QString::fromStdString(model(r)->item_at(i)->data.get<std::string>());
        return out;
    }

    // Looks at the menu's own entries by exact text, not inside sub-menus; nullptr when there is
    // none.
    static QAction* entry(QMenu* menu, const QString& text) {
        for (QAction* a : menu->actions())
            if (a->text() == text)
                return a;
        return nullptr;
    }

  private slots:
    void init() { fake::reset(); }

    void cleanup() {
        // The count is taken first but compared last: a failing QCOMPARE returns at once and would
        // skip the teardown. The window goes before the folder closes the store under it.
        const int unanswered = harness::cancel_waits();
        w_.reset();
        folder_.close();
        QCOMPARE(unanswered, 0);  // every dialog a test answers came
    }

    // The list is read at most once a minute, an empty one included; a change on the
    // group page is seen at once.
    void cache_rules() {
        make();
        QCOMPARE(cached(), QStringList());
        folder_.store()->add_group("甲");
        // The warm-up cached an empty list at 1000. At 1059 it is 59 seconds old and still used;
        // at 1060 it has expired, and the read finds the first group.
        now_ += 59;
        QCOMPARE(cached(), QStringList());  // an empty list is remembered too
        now_ += 1;
        QCOMPARE(cached(), QStringList{"甲"});
        folder_.store()->add_group("乙");
        // The list read at 1060 is only 30 seconds old, so the second group stays unseen.
        now_ += 30;
        QCOMPARE(cached(), QStringList{"甲"});
        ui::GroupPage page(folder_.store().get());
        // The page is built outside the window, so the test makes the connection itself.
        connect(&page, &ui::GroupPage::groups_changed, w_->groups(),
                &groups::Groups::reload_groups);
        page.group_list->setCurrentRow(1);
        // Moves the second group above the first. The clock has not moved since the last look, so
        // the new order can only come from reload_groups.
        page.btn_group_up->click();
        QCOMPARE(cached(), (QStringList{"乙", "甲"}));
        QCOMPARE(w_->groups()->_load_groups_cache(true).size(), size_t(2));
    }

    // A database that cannot be read gives an empty list, remembered like any other.
    void unreadable_store_gives_no_groups() {
        make();
        folder_.store()->add_group("甲");
        SQLite::Database(folder_.store()->db_path(), SQLite::OPEN_READWRITE)
            .exec("DROP TABLE clip_groups");
        // The forced read is essential: the warm-up's remembered empty list would also have size 0
        // and prove nothing about the missing table.
        QCOMPARE(w_->groups()->_load_groups_cache(true).size(), size_t(0));
    }

    // The menu is up at once with "全部" and a placeholder; the groups come on the next turn.
    void filter_menu() {
        make();
        const long long a = folder_.store()->add_group("甲");
        const long long b = folder_.store()->add_group("乙");
        add_text("one");
        now_ += 60;  // the warm-up's empty list has aged
        // QPointer turns null when the menu is deleted, which the check after hiding relies on.
        QPointer<QMenu> menu = w_->groups()->_show_group_filter_menu(1, QPoint(50, 50), w_.get());
        QVERIFY(menu);
        QVERIFY(menu->isVisible());
        QCOMPARE(harness::menu_entries(menu), (QStringList{"全部", "加载分组中… (off)"}));
        QVERIFY(entry(menu, "全部")->isChecked());
        // QTRY_COMPARE runs the event loop while it waits, which lets the deferred filling happen.
        QTRY_COMPARE(harness::menu_entries(menu), (QStringList{"全部", "-", "甲", "乙"}));
        entry(menu, "乙")->trigger();
        // trigger() runs the action without closing the menu as a click would, so it is hidden by
        // hand.
        menu->hide();
        QTRY_VERIFY(!menu);  // gone once hidden
        QCOMPARE(w_->groups()->group_filter(1), std::optional<long long>(b));
        QCOMPARE(model(1)->group_id(), b);
        // Filters are kept per tab: setting one on tab 1 leaves tab 0 alone.
        QCOMPARE(model(0)->group_id(), 0LL);

        menu = w_->groups()->_show_group_filter_menu(1, QPoint(50, 50), w_.get());
        // Waits for four entries (全部, the separator and two groups), since the check marks of the
        // groups exist only after the filling.
        QTRY_COMPARE(harness::menu_entries(menu).size(), 4);
        QVERIFY(!entry(menu, "全部")->isChecked());
        QVERIFY(entry(menu, "乙")->isChecked());
        QVERIFY(!entry(menu, "甲")->isChecked());
        entry(menu, "全部")->trigger();
        menu->hide();
        // "No filter" has two forms: nullopt in the groups object and 0 in the list model.
        QCOMPARE(w_->groups()->group_filter(1), std::nullopt);
        QCOMPARE(model(1)->group_id(), 0LL);
        Q_UNUSED(a);
    }

    void filter_menu_without_groups() {
        make();
        QPointer<QMenu> menu = w_->groups()->_show_group_filter_menu(0, QPoint(50, 50), w_.get());
        // With no groups the placeholder goes away, and no separator is left behind.
        QTRY_COMPARE(harness::menu_entries(menu), QStringList{"全部"});
        QVERIFY(entry(menu, "全部")->isChecked());
        menu->close();
    }

    // The tab buttons open the menu with a right click; with grouping off nothing opens.
    void tab_buttons_data() {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<bool>("menu");
        QTest::newRow("on") << QByteArray("{}") << true;
        QTest::newRow("off") << QByteArray(R"({"grouping": {"enable": false}})") << false;
    }

    void tab_buttons() {
        QFETCH(QByteArray, settings);
        QFETCH(bool, menu);
        make(settings);
        QCOMPARE(w_->groups()->is_grouping_enabled(), menu);
        for (QPushButton* button : {harness::named<QPushButton>(*w_, "segBtn1"),
                                    harness::named<QPushButton>(*w_, "segBtn2")}) {
            // The signal is emitted by hand below, so this policy check is what ties it to a real
            // right click: Qt sends the signal only under CustomContextMenu.
            QCOMPARE(button->contextMenuPolicy(), Qt::CustomContextMenu);
            emit button->customContextMenuRequested(QPoint(5, 5));
            // Read straight after the signal, so the menu has to open within the handler and not
            // on a later turn.
            auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            QCOMPARE(popup != nullptr, menu);
            if (popup) {
                QCOMPARE(popup->actions().value(0)->text(), QStringLiteral("全部"));
                popup->close();
            }
        }
        // Off: filters and assignments are refused too.
        if (!menu) {
            w_->groups()->_set_group_filter(0, 5);
            QCOMPARE(w_->groups()->group_filter(0), std::nullopt);
            const long long g = folder_.store()->add_group("关");
            add_text("x");
            QVERIFY(loaded(0, 1));
            // A record must be selected here, or the unchanged group 0 below would only show that
            // an empty selection does nothing.
            harness::named<QListView>(*w_, "list")->setCurrentIndex(model(0)->index(0));
            w_->actions()->_set_selected_group(0, g);
            QCOMPARE(folder_.store()->get_items_page(0)[0].group_id, 0LL);
        }
    }

    void filter_values_data() {
        QTest::addColumn<qlonglong>("value");
        QTest::addColumn<qlonglong>("kept");
        QTest::newRow("a group") << 7LL << 7LL;
        QTest::newRow("zero") << 0LL << 0LL;
        QTest::newRow("negative") << -3LL << 0LL;
    }

    void filter_values() {
        QFETCH(qlonglong, value);
        QFETCH(qlonglong, kept);
        // value_or(0) folds "no filter" into 0, so -3 is expected to come out as 0 and 7 as
        // itself.
        QCOMPARE(groups::filter_value(value).value_or(0), kept);
        QCOMPARE(groups::filter_value(std::nullopt), std::nullopt);
    }

    // Three selected records put into a group: filtering on it shows them and the earlier
    // member, and nothing else.
    void assign_and_filter() {
        make();
        const long long g = folder_.store()->add_group("项目");
        const long long earlier = add_text("earlier");
        folder_.store()->update_items_group({earlier}, g);
        // Added in reverse because the newest record is listed first: the rows read a, b, c, d, e,
        // earlier, and rows 0, 2 and 4 are a, c and e.
        for (const char* t : {"e", "d", "c", "b", "a"})
            add_text(t);
        w_->lists()->show_data(0);
        QVERIFY(loaded(0, 6));
        QItemSelectionModel* sm = harness::named<QListView>(*w_, "list")->selectionModel();
        for (int row : {0, 2, 4})
            sm->select(model(0)->index(row), QItemSelectionModel::Select);
        w_->actions()->_set_selected_group(0, g);
        w_->groups()->_set_group_filter(0, g);
        QVERIFY(loaded(0, 4));
        QCOMPARE(texts(0), (QStringList{"a", "c", "e", "earlier"}));
        w_->groups()->_set_group_filter(0, std::nullopt);
        QVERIFY(loaded(0, 6));

        // Ids that are no group, or an empty selection, change nothing.
        w_->actions()->_set_selected_group(0, 0);
        sm->clear();
        w_->actions()->_set_selected_group(0, g);
        w_->groups()->_set_group_filter(0, g);
        // Still four rows, the three assigned and the earlier one: neither call above added or
        // removed a member.
        QVERIFY(loaded(0, 4));
    }

    void assignment_failure_is_shown() {
        make();
        const long long g = folder_.store()->add_group("项目");
        add_text("x");
        w_->lists()->show_data(0);
        QVERIFY(loaded(0, 1));
        harness::named<QListView>(*w_, "list")->setCurrentIndex(model(0)->index(0));
        // The trigger makes every update of a record fail while reading and inserting still work.
        // Its text must reach the user after the dialog's own prefix.
        SQLite::Database(folder_.store()->db_path(), SQLite::OPEN_READWRITE)
            .exec(
                "CREATE TRIGGER frozen BEFORE UPDATE ON clipboard_data BEGIN SELECT RAISE(ABORT, "
                "'read only'); END");
        QString seen;
        // Registered before the action that opens the dialog. If no dialog came, seen would stay
        // empty and the comparison fail.
        harness::on_next_dialog<QMessageBox>([&](QWidget* w) {
            auto* box = static_cast<QMessageBox*>(w);
            seen = box->windowTitle() + "|" + box->text();
            box->accept();
        });
        w_->actions()->_set_selected_group(0, g);
        QCOMPARE(seen, QStringLiteral("失败|设置分组失败：read only"));
        QCOMPARE(folder_.store()->get_items_page(0)[0].group_id, 0LL);
    }

    // The group sub-menu lists the groups when it is about to show and assigns.
    void group_sub_menu() {
        make();
        const long long g = folder_.store()->add_group("收藏");
        // Needed because the clock stands still: the warm-up's empty list would count as fresh and
        // leave the sub-menu without the new group.
        w_->groups()->reload_groups();  // as the group page does after a change
        add_text("x");
        w_->lists()->show_data(0);
        QVERIFY(loaded(0, 1));
        harness::named<QListView>(*w_, "list")->setCurrentIndex(model(0)->index(0));
        std::unique_ptr<QMenu> menu(w_->actions()->build_right_menu(0));
        QMenu* sub = entry(menu.get(), "添加到分组")->menu();
        QVERIFY(sub);
        QVERIFY(sub->actions().isEmpty());
        // Emitting the signal fills the sub-menu without putting it on the screen.
        emit sub->aboutToShow();
        QCOMPARE(harness::menu_entries(sub), QStringList{"收藏"});
        emit sub->aboutToShow();  // filled afresh, not twice
        QCOMPARE(harness::menu_entries(sub), QStringList{"收藏"});
        sub->actions().first()->trigger();
        QCOMPARE(folder_.store()->get_items_page(0)[0].group_id, g);
    }

    // Deleting the group tab 1 is filtered on shows all its records again, without a group.
    void deleting_the_filtered_group() {
        make();
        const long long g = folder_.store()->add_group("临时");
        const long long in = add_text("in", 1);
        add_text("out", 1);
        folder_.store()->update_items_group({in}, g);
        w_->groups()->_set_group_filter(1, g);
        QVERIFY(loaded(1, 1));
        ui::GroupPage page(folder_.store().get());
        connect(&page, &ui::GroupPage::groups_changed, w_->groups(),
                &groups::Groups::reload_groups);
        page.group_list->setCurrentRow(0);
        // The confirmation is answered by the button's text, and the handler must be waiting
        // before the delete button is clicked.
        harness::on_next_dialog<QMessageBox>([](QWidget* w) {
            for (QAbstractButton* b : static_cast<QMessageBox*>(w)->buttons())
                if (b->text() == QStringLiteral("确定"))
                    b->click();
        });
        page.btn_group_delete->click();
        // The deletion travels through groups_changed to reload_groups, after which the filter on
        // the vanished id must be gone from both the groups object and the model.
        QCOMPARE(w_->groups()->group_filter(1), std::nullopt);
        QCOMPARE(model(1)->group_id(), 0LL);
        QVERIFY(loaded(1, 2));
        // Deleting a group detaches its records and keeps them: both are still in the store, with
        // group 0.
        for (const auto& item : folder_.store()->get_items_page(1))
            QCOMPARE(item.group_id, 0LL);
        QVERIFY(cached().isEmpty());
    }
};

// Widgets need a QApplication, which QTEST_MAIN creates; the guiless variant would not do.
QTEST_MAIN(TestGroups)
#include "tst_groups.moc"
