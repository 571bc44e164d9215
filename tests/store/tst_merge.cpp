// Two histories made one for the two-way sync, on real database files: the union without
// duplicates, arrivals on top in copy order, the later change winning, deletions that
// travel (and pruning that does not), groups by name, a file of an older version, and a
// merge that fails changing nothing.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "store/history_store.h"
#include "store/merge.h"
#include "store/schema.h"
#include "support/records.h"

using harness::texts;
using store::HistoryStore;

namespace {

// One machine's history.
struct Machine {
    QTemporaryDir dir;
    std::unique_ptr<HistoryStore> store;

    Machine() : store(std::make_unique<HistoryStore>(path())) {}
    std::string path() const { return dir.filePath(QStringLiteral("clipboard.db")).toStdString(); }

    // Adds the texts in order, the first copied at `day` 08:00, each a minute later.
    void copy(const QStringList& list, const QString& day = QStringLiteral("2026-12-01")) {
        int minute = 0;
        for (const QString& t : list) {
            const long long id = store->add_item(harness::text_record(t.toStdString()));
            const std::string when = QStringLiteral("%1 08:%2:00")
                                         .arg(day)
                                         .arg(minute++, 2, 10, QLatin1Char('0'))
                                         .toStdString();
            set(id, "createTime", when);
            set(id, "updateTime", when);
        }
    }
    long long id_of(const QString& text, int category = 0) {
        for (const auto& item : store->get_items_page(category, 1000, 0))
            if (item.data == text.toStdString())
                return item.id;
        return -1;
    }
    void set(long long id, const char* column, const std::string& value) {
        SQLite::Database raw(path(), SQLite::OPEN_READWRITE);
        SQLite::Statement q(raw,
                            std::string("UPDATE clipboard_data SET ") + column + "=? WHERE id=?");
        q.bind(1, value);
        q.bind(2, static_cast<int64_t>(id));
        q.exec();
    }
    void set_group_created(long long id, const std::string& when) {
        SQLite::Database raw(path(), SQLite::OPEN_READWRITE);
        SQLite::Statement q(raw, "UPDATE clip_groups SET createTime=? WHERE id=?");
        q.bind(1, when);
        q.bind(2, static_cast<int64_t>(id));
        q.exec();
    }
    QStringList group_names() {
        QStringList names;
        for (const auto& g : store->list_groups())
            names << QString::fromStdString(g.name);
        return names;
    }
    // Every deletion kept gets this time.
    void deletions_at(const std::string& when) {
        SQLite::Database raw(path(), SQLite::OPEN_READWRITE);
        SQLite::Statement q(raw, "UPDATE lyclip_deleted SET deleted_at=?");
        q.bind(1, when);
        q.exec();
    }
    long long deletions() {
        SQLite::Database raw(path());
        return raw.execAndGet("SELECT count(*) FROM lyclip_deleted").getInt64();
    }
    // A copy of the whole history as one file, as an upload sends it.
    std::string snapshot(const QString& name) {
        const std::string target = dir.filePath(name).toStdString();
        QFile::remove(QString::fromStdString(target));
        SQLite::Database raw(path());
        raw.exec("VACUUM INTO '" + target + "'");
        return target;
    }
    store::MergeResult merge(Machine& other) { return store->merge_from(other.snapshot("in.db")); }
    QString pinned_and_group(const QString& text) {
        for (const auto& item : store->get_items_page(0, 1000, 0)) {
            if (item.data != text.toStdString())
                continue;
            QString group;
            for (const auto& g : store->list_groups())
                if (g.id == item.group_id)
                    group = QString::fromStdString(g.name);
            return QString::fromStdString(item.isTop) + "/" + group;
        }
        return QStringLiteral("<none>");
    }
};

// A history file as an older version made it: its history table with `more` columns.
SQLite::Database older_file(const std::string& path, const std::string& more) {
    SQLite::Database raw(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    raw.exec(
        "CREATE TABLE clipboard_data (id INTEGER PRIMARY KEY AUTOINCREMENT, category TEXT,"
        " type TEXT, data TEXT, icon TEXT, isTop TEXT, createTime TEXT" +
        more + ")");
    return raw;
}

}  // namespace

class TestMerge : public QObject {
    Q_OBJECT

  private slots:
    // Disjoint histories: each side gets the other's records on top, in the order they were
    // copied; after both merged once, both hold the union, and merging again adds nothing.
    void disjoint_histories_become_one() {
        Machine a, b;
        a.copy({"甲1", "甲2"}, "2026-12-02");
        b.copy({"乙1", "乙2"}, "2026-12-01");
        const store::MergeResult r = a.merge(b);
        QCOMPARE(r.added, 2LL);
        QCOMPARE(texts(*a.store), (QStringList{"乙2", "乙1", "甲2", "甲1"}));
        QCOMPARE(b.merge(a).added, 2LL);
        QCOMPARE(texts(*b.store), (QStringList{"甲2", "甲1", "乙2", "乙1"}));
        QCOMPARE(a.merge(b).added, 0LL);
        QCOMPARE(b.merge(a).added, 0LL);
        QCOMPARE(a.store->count_items(0), 4LL);
        QCOMPARE(b.store->count_items(0), 4LL);
        // What arrived keeps its copy time.
        for (const auto& item : a.store->get_items_page(0, 10, 0))
            if (item.data == "乙1")
                QCOMPARE(item.createTime, std::string("2026-12-01 08:00:00"));
    }

    // The same copy on both sides is one record; the same text in the other tab is another
    // record.
    void same_content_is_one_record() {
        Machine a, b;
        a.copy({"同", "甲"});
        b.copy({"同", "乙"});
        b.store->add_item(harness::text_record("同"), 1);
        const store::MergeResult r = a.merge(b);
        QCOMPARE(r.added, 2LL);  // 乙, and 同 in the common phrases
        QCOMPARE(texts(*a.store), (QStringList{"乙", "甲", "同"}));
        QCOMPARE(texts(*a.store, 1), (QStringList{"同"}));
    }

    // For a record both sides hold, the later change decides its pin state and group;
    // groups are matched by name and made where missing.
    void later_change_wins_data() {
        QTest::addColumn<bool>("other_later");
        QTest::newRow("other side later") << true;
        QTest::newRow("this side later") << false;
    }
    void later_change_wins() {
        QFETCH(bool, other_later);
        Machine a, b;
        a.copy({"记录"});
        b.copy({"记录"});
        a.store->add_group("已有");
        const long long g = b.store->add_group("工作");
        b.store->update_items_group({b.id_of("记录")}, g);
        b.store->update_item_isTop(b.id_of("记录"), "True");
        b.set(b.id_of("记录"), "updateTime", "2026-12-05 10:00:00");
        a.set(a.id_of("记录"), "updateTime",
              other_later ? "2026-12-04 10:00:00" : "2026-12-06 10:00:00");
        const store::MergeResult r = a.merge(b);
        QCOMPARE(r.updated, other_later ? 1LL : 0LL);
        QCOMPARE(a.pinned_and_group(QStringLiteral("记录")),
                 other_later ? QStringLiteral("True/工作") : QStringLiteral("False/"));
        QCOMPARE(a.store->count_items(0), 1LL);
    }

    // A group of a record that arrives comes with it, by name.
    void arriving_record_keeps_its_group() {
        Machine a, b;
        a.copy({"甲"});
        const long long mine = a.store->add_group("项目");
        b.copy({"乙"});
        const long long theirs = b.store->add_group("项目");
        b.store->add_group("其他");
        b.store->update_items_group({b.id_of("乙")}, theirs);
        a.merge(b);
        QCOMPARE(a.store->get_items_page(0, 10, 0).front().group_id, mine);
        QCOMPARE(a.store->list_groups().size(), size_t(1));  // unused groups do not travel
    }

    // Deletions travel: a record deleted on one side after its last change is deleted on
    // the other and does not come back; one copied again after the deletion stays.
    void deletions_travel() {
        Machine a, b;
        a.copy({"删", "留", "再"});
        b.copy({"删", "留", "再"});
        QVERIFY(b.store->delete_item(b.id_of("删")));
        QVERIFY(b.store->delete_item(b.id_of("再")));
        b.deletions_at("2026-12-03 09:00:00");
        a.set(a.id_of("再"), "updateTime", "2026-12-04 09:00:00");  // copied again since
        const store::MergeResult r = a.merge(b);
        QCOMPARE(r.deleted, 1LL);
        QCOMPARE(texts(*a.store), (QStringList{"再", "留"}));
        // Back the other way: the deleted record does not return, the one copied again does.
        QCOMPARE(b.merge(a).added, 1LL);
        QCOMPARE(texts(*b.store), (QStringList{"再", "留"}));
        QCOMPARE(a.merge(b).deleted, 0LL);
    }

    // A picture whose record the other side deleted is reported for removal once nothing
    // here names it any more.
    void deleted_pictures_are_reported() {
        Machine a, b;
        for (Machine* m : {&a, &b}) {
            for (const char* name : {"./img/x.png", "./img/y.png"}) {
                store::HistoryItem picture;
                picture.type = "image";
                picture.data = std::string(name);
                m->store->add_item(picture, 0);
            }
            store::HistoryItem kept;
            kept.type = "image";
            kept.data = std::string("./img/y.png");
            m->store->add_item(kept, 1);  // the same file named from the common phrases
            m->set(1, "updateTime", "2026-12-01 08:00:00");
            m->set(2, "updateTime", "2026-12-01 08:00:00");
        }
        QVERIFY(b.store->delete_item(1, 0));
        QVERIFY(b.store->delete_item(2, 0));
        b.deletions_at("2026-12-03 09:00:00");
        const store::MergeResult r = a.merge(b);
        QCOMPARE(r.deleted, 2LL);
        QCOMPARE(r.unused_pictures, std::vector<std::string>{"\"./img/x.png\""});
    }

    // Deleting every unpinned record travels; the pinned stay. Pruning to the limit does
    // not travel.
    void delete_all_travels_and_pruning_does_not() {
        Machine a, b;
        a.copy({"一", "二", "三", "四"});
        b.copy({"一", "二", "三", "四"});
        b.store->update_item_isTop(b.id_of("一"), "True");
        b.store->delete_non_top_items(0);
        b.deletions_at("2026-12-03 09:00:00");
        a.merge(b);
        QCOMPARE(texts(*a.store), (QStringList{"一"}));

        Machine c, d;
        c.copy({"一", "二", "三"});
        d.copy({"一", "二", "三"});
        QCOMPARE(d.store->prune_oldest_non_top_items(1, 0).size(), size_t(2));
        QCOMPARE(d.deletions(), 0LL);
        QCOMPARE(c.merge(d).deleted, 0LL);
        QCOMPARE(c.store->count_items(0), 3LL);
    }

    // A record pinned on one side survives the other side's deletion of every unpinned
    // record (which it saw unpinned), and comes back there; deleting it one by one travels.
    void delete_all_spares_what_is_pinned_elsewhere() {
        Machine a, b;
        a.copy({"一", "二", "三"});
        b.copy({"一", "二", "三"});
        a.store->update_item_isTop(a.id_of("三"), "True");
        a.set(a.id_of("三"), "updateTime", "2026-12-02 09:00:00");
        b.store->delete_non_top_items(0);
        b.deletions_at("2026-12-03 09:00:00");
        QCOMPARE(a.merge(b).deleted, 2LL);
        QCOMPARE(texts(*a.store), (QStringList{"三"}));
        QCOMPARE(b.merge(a).added, 1LL);
        QCOMPARE(b.pinned_and_group(QStringLiteral("三")), QStringLiteral("True/"));

        QVERIFY(b.store->delete_item(b.id_of("三")));
        b.deletions_at("2026-12-04 09:00:00");
        QCOMPARE(a.merge(b).deleted, 1LL);
        QCOMPARE(a.store->count_items(0), 0LL);

        // Unpinned here, then every unpinned record deleted: the other side's older pin
        // does not bring it back, on either side.
        Machine c, d;
        c.copy({"钉"});
        c.store->update_item_isTop(c.id_of("钉"), "True");
        c.set(c.id_of("钉"), "updateTime", "2026-12-02 08:00:00");
        d.merge(c);
        QCOMPARE(d.pinned_and_group(QStringLiteral("钉")), QStringLiteral("True/"));
        c.store->update_item_isTop(c.id_of("钉"), "False");
        c.set(c.id_of("钉"), "updateTime", "2026-12-03 08:00:00");
        c.store->delete_non_top_items(0);
        c.deletions_at("2026-12-03 09:00:00");
        QCOMPARE(d.merge(c).deleted, 1LL);
        QCOMPARE(c.merge(d).added, 0LL);
        QCOMPARE(c.store->count_items(0) + d.store->count_items(0), 0LL);
    }

    // A group deleted or renamed on one side goes on the other too and does not come back;
    // a group the other side put a record in after the deletion stays on both.
    void group_changes_travel_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("groups");
        QTest::addColumn<QString>("first");
        QTest::newRow("deleted") << "delete" << QStringList{} << "False/";
        QTest::newRow("renamed") << "rename" << QStringList{"新名"} << "False/新名";
        QTest::newRow("used after the deletion")
            << "delete, used" << QStringList{"项目"} << "False/";
        QTest::newRow("renamed and back") << "rename, back" << QStringList{"项目"} << "False/项目";
        QTest::newRow("deleted and made again")
            << "delete, again" << QStringList{"项目"} << "False/";
    }
    void group_changes_travel() {
        QFETCH(QString, change);
        QFETCH(QStringList, groups);
        QFETCH(QString, first);
        Machine a, b;
        a.copy({"甲", "乙"});
        const long long g = a.store->add_group("项目");
        a.set_group_created(g, "2026-12-01 09:00:00");
        a.store->update_items_group({a.id_of("甲")}, g);
        a.set(a.id_of("甲"), "updateTime", "2026-12-01 09:00:00");
        b.merge(a);
        QCOMPARE(b.group_names(), QStringList{"项目"});

        const long long theirs = b.store->list_groups().front().id;
        if (change.startsWith(QStringLiteral("delete")))
            b.store->delete_group(theirs);
        else
            b.store->rename_group(theirs, "新名");
        b.set_group_created(theirs, "2026-12-03 09:00:00");  // renaming makes it anew
        b.deletions_at("2026-12-03 09:00:00");
        b.set(b.id_of("甲"), "updateTime", "2026-12-03 09:00:00");
        if (change.endsWith(QStringLiteral("used"))) {
            a.store->update_items_group({a.id_of("乙")}, g);
            a.set(a.id_of("乙"), "updateTime", "2026-12-04 09:00:00");
        }
        // After both synced, the change is taken back on the same side: the name's older
        // deletion, which the other side still holds, no longer holds.
        if (change.contains(QStringLiteral(", "))) {
            a.merge(b);
            b.merge(a);
        }
        if (change.endsWith(QStringLiteral("back"))) {
            const long long renamed = b.store->list_groups().front().id;
            b.store->rename_group(renamed, "项目");
            b.set_group_created(renamed, "2026-12-05 09:00:00");
            b.deletions_at("2026-12-05 09:00:00");
            b.set(b.id_of("甲"), "updateTime", "2026-12-05 09:00:00");
        } else if (change.endsWith(QStringLiteral("again"))) {
            const long long made = b.store->add_group("项目");
            b.set_group_created(made, "2026-12-05 09:00:00");
            b.store->update_items_group({b.id_of("乙")}, made);
            b.set(b.id_of("乙"), "updateTime", "2026-12-05 09:00:00");
        }
        a.merge(b);
        QCOMPARE(a.group_names(), groups);
        QCOMPARE(a.pinned_and_group(QStringLiteral("甲")), first);
        b.merge(a);
        QCOMPARE(b.group_names(), groups);
        QCOMPARE(b.pinned_and_group(QStringLiteral("甲")), first);
        if (change.endsWith(QStringLiteral("used")) || change.endsWith(QStringLiteral("again"))) {
            QCOMPARE(a.pinned_and_group(QStringLiteral("乙")), QStringLiteral("False/项目"));
            QCOMPARE(b.pinned_and_group(QStringLiteral("乙")), QStringLiteral("False/项目"));
        }
        // Merged once more both ways, nothing changes.
        a.merge(b);
        b.merge(a);
        QCOMPARE(a.group_names(), groups);
        QCOMPARE(b.group_names(), groups);
        QCOMPARE(a.pinned_and_group(QStringLiteral("甲")), first);
    }

    // An empty group renamed away and back: the deletion of its name made by the first
    // rename, which comes back from the other side, does not delete it.
    void empty_group_renamed_back_stays() {
        Machine a, b;
        a.copy({"甲"});
        const long long g = a.store->add_group("空组");
        a.set_group_created(g, "2026-12-01 09:00:00");
        a.store->rename_group(g, "别名");
        b.merge(a);
        a.store->rename_group(g, "空组");
        a.merge(b);
        QCOMPARE(a.group_names(), QStringList{"空组"});
        b.merge(a);
        a.merge(b);
        QCOMPARE(a.group_names(), QStringList{"空组"});
    }

    // A deletion and a change in the same second: the record stays (nothing is lost on a
    // tie). Copying a deleted text again takes back its deletion.
    void ties_and_copies_again_keep_the_record() {
        Machine a, b;
        a.copy({"同秒"});
        b.copy({"同秒"});
        QVERIFY(b.store->delete_item(b.id_of("同秒")));
        b.deletions_at("2026-12-01 08:00:00");  // the second it was copied
        QCOMPARE(a.merge(b).deleted, 0LL);
        QCOMPARE(texts(*a.store), (QStringList{"同秒"}));

        Machine c;
        c.copy({"再来"});
        QVERIFY(c.store->delete_item(c.id_of("再来")));
        QCOMPARE(c.deletions(), 1LL);
        c.store->add_item(harness::text_record("再来"));
        QCOMPARE(c.deletions(), 0LL);
        // An edit that changed nothing deletes nothing either.
        c.store->replace_item(c.id_of("再来"), 0, harness::text_record("再来"));
        QCOMPARE(c.deletions(), 0LL);
    }

    // After a merge the limit drops the oldest copies, wherever the merge put them: the
    // newest records stay whichever side they came from.
    void limit_after_a_merge_keeps_the_newest_copies() {
        Machine a, b;
        a.copy({"甲1", "甲2", "甲3"}, "2026-12-05");
        b.copy({"乙1", "乙2", "乙3"}, "2026-12-01");
        a.merge(b);
        const auto removed = a.store->prune_oldest_copies(4, 0);
        QCOMPARE(removed.size(), size_t(2));
        QCOMPARE(texts(*a.store), (QStringList{"乙3", "甲3", "甲2", "甲1"}));
        QCOMPARE(a.deletions(), 0LL);  // the limit deletes nothing elsewhere
    }

    // An edited record is the old one deleted and a new one: both travel.
    void edit_travels() {
        Machine a, b;
        a.copy({"旧文"});
        b.copy({"旧文"});
        b.store->replace_item(b.id_of("旧文"), 0, harness::text_record("新文"));
        b.deletions_at("2026-12-03 09:00:00");
        a.merge(b);
        QCOMPARE(texts(*a.store), (QStringList{"新文"}));
    }

    // A file of an older version (no deletions table, no groups table, its own columns)
    // merges in: its records arrive; it gains what it lacked only in the merge's copy.
    void older_file_merges() {
        Machine a;
        a.copy({"新"});
        QTemporaryDir dir;
        const std::string old = dir.filePath(QStringLiteral("old.db")).toStdString();
        {
            SQLite::Database raw = older_file(old, "");
            raw.exec(
                "INSERT INTO clipboard_data (category, type, data, icon, isTop, createTime)"
                " VALUES ('0', 'text', '\"旧一\"', '', NULL, '2026-11-01 08:00:00'),"
                " ('0', 'text', '\"新\"', '', 'False', '2026-11-01 08:01:00'),"
                " (NULL, 'text', '\"无类\"', '', NULL, '2026-11-01 08:02:00')");
        }
        const store::MergeResult r = a.store->merge_from(old);
        QCOMPARE(r.added, 2LL);  // a missing tab is the history
        QCOMPARE(texts(*a.store), (QStringList{"无类", "旧一", "新"}));
    }

    // A deletions table of the first version with two-way merging (without the kind of a
    // deletion) is brought up to date, and its deletions hold, of pinned records too.
    void first_deletions_table_merges() {
        Machine a;
        a.copy({"删", "留", "钉"});
        a.store->update_item_isTop(a.id_of("钉"), "True");
        a.set(a.id_of("钉"), "updateTime", "2026-12-02 08:00:00");
        QTemporaryDir dir;
        const std::string old = dir.filePath(QStringLiteral("old.db")).toStdString();
        {
            SQLite::Database raw = older_file(old, ", updateTime TEXT");
            raw.exec(
                "CREATE TABLE lyclip_deleted (digest INTEGER PRIMARY KEY,"
                " deleted_at TEXT NOT NULL)");
            SQLite::Statement q(raw,
                                "INSERT INTO lyclip_deleted VALUES (?, '2026-12-05 08:00:00')");
            for (const char* text : {"\"删\"", "\"钉\""}) {
                q.bind(1, static_cast<int64_t>(store::record_digest(0, "text", text)));
                q.exec();
                q.reset();
            }
        }
        QCOMPARE(a.store->merge_from(old).deleted, 2LL);
        QCOMPARE(texts(*a.store), (QStringList{"留"}));
        SQLite::Database raw(old);
        QCOMPARE(raw.execAndGet("SELECT count(*) FROM pragma_table_info('lyclip_deleted')"
                                " WHERE name IN ('kind', 'seen_at')")
                     .getInt(),
                 2);
    }

    // A merge that fails changes nothing.
    void failed_merge_changes_nothing() {
        Machine a;
        a.copy({"甲"});
        QTemporaryDir dir;
        const QString junk = dir.filePath(QStringLiteral("junk.db"));
        QFile f(junk);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(8192, 'x'));
        f.close();
        QVERIFY_EXCEPTION_THROWN(a.store->merge_from(junk.toStdString()), SQLite::Exception);
        QCOMPARE(texts(*a.store), (QStringList{"甲"}));
        a.store->add_item(harness::text_record("乙"));  // still writable
        QCOMPARE(a.store->count_items(0), 2LL);

        // A failure late in the merge (an arrival that cannot be written) takes back what
        // the merge had already done: the deletion, the group, the deletions kept.
        Machine c, d;
        c.copy({"删", "留"});
        d.copy({"删", "留"});
        QVERIFY(d.store->delete_item(d.id_of("删")));
        d.deletions_at("2026-12-03 09:00:00");
        d.copy({"毒"}, QStringLiteral("2026-12-04"));
        d.store->update_items_group({d.id_of("毒")}, d.store->add_group("新组"));
        {
            SQLite::Database raw(c.path(), SQLite::OPEN_READWRITE);
            raw.exec(
                "CREATE TRIGGER refuse BEFORE INSERT ON clipboard_data WHEN NEW.data = '\"毒\"'"
                " BEGIN SELECT RAISE(ABORT, 'refused'); END");
        }
        QVERIFY_EXCEPTION_THROWN(c.merge(d), SQLite::Exception);
        QCOMPARE(texts(*c.store), (QStringList{"留", "删"}));
        QCOMPARE(c.group_names(), QStringList());
        QCOMPARE(c.deletions(), 0LL);
        c.store->add_item(harness::text_record("丙"));  // and it still writes
        QCOMPARE(c.store->count_items(0), 3LL);
    }

    // The deletions kept stay bounded between syncs.
    void deletions_are_bounded() {
        Machine a;
        a.store->delete_group(a.store->add_group("旧组"));
        a.deletions_at("2026-11-01 08:00:00");  // older than every deletion below
        {
            SQLite::Database raw(a.path(), SQLite::OPEN_READWRITE);
            raw.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                     std::to_string(store::DELETIONS_KEPT + 1000) +
                     ") INSERT INTO lyclip_deleted (digest, deleted_at) SELECT i, '2026-12-01 "
                     "08:00:00' FROM n");
        }
        a.copy({"x"});
        QVERIFY(a.store->delete_item(a.id_of("x")));
        // The records' deletions are trimmed; the group's, counted apart, stays.
        QCOMPARE(a.deletions(), store::DELETIONS_KEPT + 1);
        {
            SQLite::Database raw(a.path());
            SQLite::Statement newest(raw, "SELECT count(*) FROM lyclip_deleted WHERE digest = ?");
            newest.bind(1, static_cast<int64_t>(store::record_digest(0, "text", "\"x\"")));
            QVERIFY(newest.executeStep());
            QCOMPARE(newest.getColumn(0).getInt64(), 1LL);  // the newest deletion is kept
        }
    }

    void digest_tells_records_apart() {
        const long long d = store::record_digest(0, "text", "\"a\"");
        QCOMPARE(store::record_digest(0, "text", "\"a\""), d);
        QVERIFY(store::record_digest(1, "text", "\"a\"") != d);
        QVERIFY(store::record_digest(0, "html", "\"a\"") != d);
        QVERIFY(store::record_digest(0, "text", "\"b\"") != d);
        QVERIFY(store::record_digest(0, "tex", "t\"a\"") != d);
        // Stored JSON counts by what it holds: an older version's escapes are the same text.
        QCOMPARE(store::record_digest(0, "text", "\"\\u65b0\""),
                 store::record_digest(0, "text", "\"新\""));
        QCOMPARE(store::record_digest(0, "files", "[\"a\",\"b\"]"),
                 store::record_digest(0, "files", "[\"a\", \"b\"]"));
    }
};

QTEST_GUILESS_MAIN(TestMerge)
#include "tst_merge.moc"
