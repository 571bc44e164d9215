// The group page of the settings window on a real history database in a temporary folder:
// create, rename, delete and order groups, with its dialogs answered as a user would.
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <SQLiteCpp/SQLiteCpp.h>

#include "store/history_store.h"
#include "support/dialogs.h"
#include "support/files.h"
#include "ui/dialogs.h"
#include "ui/group_page.h"

namespace {

// Types `text` into the next text question and presses "确定" (or "取消").
void answer_text(const QString& text, bool ok = true) {
    // The click that opens the dialog does not return until it is answered, so a test calls this
    // before clicking. The lambda runs after this function has returned, hence the copies of text
    // and ok. The text is typed even when the answer is a cancel, so a test can show that it is
    // discarded.
    harness::on_next_dialog<ui::LYInputTextDialog>([text, ok](QWidget* w) {
        auto* d = static_cast<ui::LYInputTextDialog*>(w);
        d->edit->setText(text);
        ok ? d->accept() : d->reject();
    });
}

}  // namespace

// Qt Test runs init() before and cleanup() after each slot, and for a slot with a _data function
// once per row, so a row never sees groups another row changed.
class TestGroupPage : public QObject {
    Q_OBJECT

  private:
    // Members are destroyed in reverse order, so the store closes its database before the folder
    // that holds it is removed.
    std::unique_ptr<QTemporaryDir> dir_;
    QString db_;
    std::unique_ptr<store::HistoryStore> store_;

    // Reads the names back from the database; compared next to shown(), it tells a change that was
    // really stored from one that only reached the list widget.
    QStringList stored_names() {
        QStringList out;
        for (const auto& g : store_->list_groups())
            out << QString::fromStdString(g.name);
        return out;
    }

    static QStringList shown(const ui::GroupPage& page) {
        QStringList out;
        for (int i = 0; i < page.group_list->count(); ++i)
            out << page.group_list->item(i)->text();
        return out;
    }

  private slots:
    void cleanup() {
        // An answer still waiting here means that a dialog the test prepared for never opened,
        // which fails the test.
        QCOMPARE(harness::cancel_waits(), 0);
        // The store goes before init() assigns a new folder, because that assignment deletes the
        // old one together with its database.
        store_.reset();
    }

    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        db_ = dir_->filePath(QStringLiteral("clipboard.db"));
        store_ = std::make_unique<store::HistoryStore>(db_.toStdString());
        // The tests rely on this order: row 0 is 甲, row 1 is 乙 and row 2 is 丙, both in the list
        // and in list_groups().
        store_->add_group("甲");
        store_->add_group("乙");
        store_->add_group("丙");
    }

    void layout() {
        ui::GroupPage page(store_.get());
        QCOMPARE(shown(page), (QStringList{"甲", "乙", "丙"}));
        QCOMPARE(page.group_list->objectName(), QStringLiteral("GroupList"));
        QCOMPARE(page.group_list->selectionMode(), QAbstractItemView::SingleSelection);
        // A page opens with no current group, and -1 stands for that; rename() depends on it for
        // its first two clicks.
        QCOMPARE(page.current_group_id(), -1LL);
        QStringList buttons;
        for (QPushButton* b : {page.btn_group_add, page.btn_group_rename, page.btn_group_delete,
                               page.btn_group_up, page.btn_group_down}) {
            buttons << b->text();
            QCOMPARE(b->cursor().shape(), Qt::PointingHandCursor);
        }
        QCOMPARE(buttons, (QStringList{"新建分组", "重命名分组", "删除分组", "上移", "下移"}));
        // QVERIFY leaves the test on a null pointer, so the next statement can use the label
        // without a check.
        QVERIFY(page.findChild<QLabel*>(QStringLiteral("PageTitle")));
        QCOMPARE(page.findChild<QLabel*>(QStringLiteral("PageTitle"))->text(),
                 QStringLiteral("分组管理"));
        QCOMPARE(page.findChild<QLabel*>(QStringLiteral("CardTitle"))->text(),
                 QStringLiteral("分组列表"));
    }

    // The expected list also tells create() whether a group was made: four names mean yes, three
    // mean that nothing happened.
    void create_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("trimmed name")
            << QStringLiteral("  工作  ") << true << QStringList{"甲", "乙", "丙", "工作"};
        QTest::newRow("blank name")
            << QStringLiteral("   ") << true << QStringList{"甲", "乙", "丙"};
        QTest::newRow("cancelled")
            << QStringLiteral("工作") << false << QStringList{"甲", "乙", "丙"};
    }

    // A new group is stored, listed and current; a blank or cancelled name does nothing and
    // says nothing.
    void create() {
        QFETCH(QString, typed);
        QFETCH(bool, ok);
        QFETCH(QStringList, after);
        ui::GroupPage page(store_.get());
        QSignalSpy changed(&page, &ui::GroupPage::groups_changed);
        QString title;
        // Capturing by reference works because the dialog opens and closes inside the click below,
        // while these locals are alive.
        harness::on_next_dialog<ui::LYInputTextDialog>([&](QWidget* w) {
            auto* d = static_cast<ui::LYInputTextDialog*>(w);
            // One string holds window title, label and initial text, so a single comparison covers
            // all three. The expected value ends in "|" because the field starts empty.
            title =
                d->windowTitle() + "|" + d->findChild<QLabel*>()->text() + "|" + d->edit->text();
            d->edit->setText(typed);
            ok ? d->accept() : d->reject();
        });
        page.btn_group_add->click();
        QCOMPARE(title, QStringLiteral("新建分组|分组名称：|"));
        QCOMPARE(stored_names(), after);
        QCOMPARE(shown(page), after);
        // init() stores three groups, so a fourth name can only be the new one. For the blank row
        // the size is 3, and no signal may be sent.
        const bool created = after.size() == 4;
        QCOMPARE(changed.count(), created ? 1 : 0);
        if (created)
            QCOMPARE(page.group_list->currentItem()->text(), QStringLiteral("工作"));
    }

    void create_failure_is_reported() {
        // A second, short-lived connection adds the trigger, which stays in the database file and
        // so also stops inserts made through store_. It comes after init() has added its groups,
        // and the RAISE text is what the page later shows as the reason.
        SQLite::Database(db_.toStdString(), SQLite::OPEN_READWRITE)
            .exec(
                "CREATE TRIGGER no_groups BEFORE INSERT ON clip_groups BEGIN SELECT RAISE(ABORT, "
                "'disk full'); END");
        ui::GroupPage page(store_.get());
        QSignalSpy changed(&page, &ui::GroupPage::groups_changed);
        // Both answers are prepared before the click, since the name question and the failure box
        // open one after the other within it.
        answer_text(QStringLiteral("新的"));
        QString seen;
        harness::press_in_next_box(QStringLiteral("确定"), &seen);
        page.btn_group_add->click();
        QCOMPARE(seen, QStringLiteral("失败|新建分组失败：disk full"));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(stored_names(), (QStringList{"甲", "乙", "丙"}));
    }

    void rename() {
        ui::GroupPage page(store_.get());
        QSignalSpy changed(&page, &ui::GroupPage::groups_changed);
        {
            // The watch lives only in this block, so the dialog that the real rename opens further
            // down is not counted.
            harness::DialogWatch watch;
            page.btn_group_rename->click();  // nothing current: no question
            page.btn_group_delete->click();
            QCOMPARE(watch.opened(), 0);
        }
        page.group_list->setCurrentRow(1);
        // The id is taken before the rename to show afterwards that the same group is still
        // current, although its name has changed.
        const long long id = page.current_group_id();
        QString prefilled;
        harness::on_next_dialog<ui::LYInputTextDialog>([&](QWidget* w) {
            auto* d = static_cast<ui::LYInputTextDialog*>(w);
            prefilled = d->windowTitle() + "|" + d->edit->text();
            // The spaces around the name check that renaming trims as creating does: " 家庭 " is
            // stored as "家庭".
            d->edit->setText(QStringLiteral(" 家庭 "));
            d->accept();
        });
        page.btn_group_rename->click();
        QCOMPARE(prefilled, QStringLiteral("重命名分组|乙"));
        QCOMPARE(stored_names(), (QStringList{"甲", "家庭", "丙"}));
        QCOMPARE(page.current_group_id(), id);
        QCOMPARE(changed.count(), 1);
    }

    void remove_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("确定") << QStringLiteral("确定") << QStringList{"甲", "丙"};
        QTest::newRow("取消") << QStringLiteral("取消") << QStringList{"甲", "乙", "丙"};
    }

    // Deleting a group asks first and empties its records' group; the records stay.
    void remove() {
        QFETCH(QString, answer);
        QFETCH(QStringList, after);
        long long record = 0;
        {
            store::HistoryStore& db = *store_;
            store::HistoryItem item;
            item.type = "text";
            item.data = "member";
            record = db.add_item(item);
            // Index 1 is 乙, the same group that row 1 selects for deletion below, so the record is
            // a member of the group at stake.
            db.update_items_group({record}, db.list_groups()[1].id);
        }
        ui::GroupPage page(store_.get());
        QSignalSpy changed(&page, &ui::GroupPage::groups_changed);
        page.group_list->setCurrentRow(1);
        QString seen;
        harness::press_in_next_box(answer, &seen);
        page.btn_group_delete->click();
        QCOMPARE(seen, QStringLiteral("确认删除|删除该分组？该分组下的记录会清空分组。"));
        QCOMPARE(stored_names(), after);
        QCOMPARE(shown(page), after);
        const auto items = store_->get_items_page(0);
        QCOMPARE(items.size(), size_t(1));
        // A group_id of 0 means no group. After "确定" the record must have it, after "取消" it must
        // still carry the id of 乙; in both cases the one record remains.
        QCOMPARE(items[0].group_id == 0, answer == QStringLiteral("确定"));
        QCOMPARE(changed.count(), answer == QStringLiteral("确定") ? 1 : 0);
    }

    // A step of -1 presses the up button and 1 the down button. The first two rows push against an
    // end of the list, where nothing may move.
    void order_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("step");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("first up") << 0 << -1 << QStringList{"甲", "乙", "丙"};
        QTest::newRow("last down") << 2 << 1 << QStringList{"甲", "乙", "丙"};
        QTest::newRow("first down") << 0 << 1 << QStringList{"乙", "甲", "丙"};
        QTest::newRow("last up") << 2 << -1 << QStringList{"甲", "丙", "乙"};
    }

    void order() {
        QFETCH(int, row);
        QFETCH(int, step);
        QFETCH(QStringList, after);
        ui::GroupPage page(store_.get());
        QSignalSpy changed(&page, &ui::GroupPage::groups_changed);
        page.group_list->setCurrentRow(row);
        // The text is remembered because the row changes: in "last up" 丙 goes from row 2 to row 1
        // and must still be the current item.
        const QString moved = page.group_list->currentItem()->text();
        (step < 0 ? page.btn_group_up : page.btn_group_down)->click();
        QCOMPARE(shown(page), after);
        QCOMPARE(stored_names(), after);
        QCOMPARE(page.group_list->currentItem()->text(), moved);
        // A push against an end leaves the starting order, and then groups_changed must stay
        // silent.
        const bool did = after != QStringList{"甲", "乙", "丙"};
        QCOMPARE(changed.count(), did ? 1 : 0);
    }

    // A database that cannot be read shows an empty list: no store opens on it.
    void unreadable_database() {
        const QString bad = dir_->filePath(QStringLiteral("bad.db"));
        // 4096 bytes of "x" lack the header every SQLite database starts with, so the file exists
        // but cannot be opened as one.
        QVERIFY(harness::write_file(bad, QByteArray(4096, 'x')));
        QVERIFY_EXCEPTION_THROWN(store::HistoryStore(bad.toStdString()), store::StoreOpenError);
        // With no store to hand over, the page gets a null pointer and has to build itself with no
        // groups.
        ui::GroupPage page(nullptr);
        QCOMPARE(page.group_list->count(), 0);
        QVERIFY(page._groups.empty());
    }
};

// Supplies main() with an application object and runs the slots. The moc include after it is
// needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestGroupPage)
#include "tst_group_page.moc"
