// The paged list model and its controller against real database files: blocks loaded on
// demand, eviction, stale results, head insertions, and the row texts.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QListView>
#include <QSignalSpy>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QtTest>

#include "list/item_text.h"
#include "list/list_controller.h"
#include "list/list_model.h"
#include "list/search_indexer.h"
#include "store/history_store.h"
#include "support/small_disk.h"

using list::ClipboardListModel;
using store::Json;

namespace {

// n text records "record i" (i = 1..n) in category 0, in one transaction.
void fill(const QString& path, int n, int category = 0) {
    store::HistoryStore(path.toStdString()).close();
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
    db.exec("BEGIN");
    SQLite::Statement q(db,
                        "INSERT INTO clipboard_data (category, type, data, icon, createTime)"
                        " VALUES (?, 'text', ?, './icon/text.png', '2026-01-01 00:00:00')");
    for (int i = 1; i <= n; ++i) {
        q.bind(1, category);
        q.bind(2, store::encode_data(Json("record " + std::to_string(i))));
        q.exec();
        q.reset();
    }
    db.exec("COMMIT");
}

// Reads a row; waits for its block when it is not loaded yet.
QString row_text(ClipboardListModel& m, int row) {
    const QModelIndex i = m.index(row);
    if (!m.data(i, list::ROLE_RAW).isValid())
        (void)QTest::qWaitFor([&] { return m.data(i, list::ROLE_RAW).isValid(); }, 5000);
    return m.data(i).toString();
}

}  // namespace

class TestListModel : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<QTemporaryDir> dir_;
    std::shared_ptr<store::HistoryStore> store_;
    QString db() const { return dir_->filePath(QStringLiteral("clipboard.db")); }
    // The store on db(), opened at the first call of a test (after its records were filled).
    const std::shared_ptr<store::HistoryStore>& store() {
        if (!store_)
            store_ = std::make_shared<store::HistoryStore>(db().toStdString());
        return store_;
    }

  private slots:
    void init() { dir_ = std::make_unique<QTemporaryDir>(); }
    void cleanup() {
        QThreadPool::globalInstance()->waitForDone();
        store_.reset();
    }

    void blocks_load_on_demand() {
        fill(db(), 450);
        ClipboardListModel m(store(), 0, 200, 10);
        QCOMPARE(m.rowCount(), 450);
        QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);
        // Unloaded rows say so and ask for their block.
        QCOMPARE(m.data(m.index(0)).toString(), QStringLiteral("加载中…"));
        QVERIFY(!m.data(m.index(0), list::ROLE_RAW).isValid());
        QCOMPARE(m.data(m.index(0), list::ROLE_ISTOP).toBool(), false);
        QCOMPARE(m.pending_block_count(), 1);
        QVERIFY(changed.wait(5000));
        QCOMPARE(changed.first().at(0).toModelIndex().row(), 0);
        QCOMPARE(changed.first().at(1).toModelIndex().row(), 199);
        QCOMPARE(row_text(m, 0), QStringLiteral("record 450"));  // newest first
        QCOMPARE(row_text(m, 199), QStringLiteral("record 251"));
        QCOMPARE(row_text(m, 200), QStringLiteral("record 250"));
        QCOMPARE(row_text(m, 449), QStringLiteral("record 1"));
        QCOMPARE(changed.last().at(0).toModelIndex().row(), 400);
        QCOMPARE(changed.last().at(1).toModelIndex().row(), 449);  // the short last block
        QList<int> blocks = m.cached_blocks();
        std::sort(blocks.begin(), blocks.end());
        QCOMPARE(blocks, (QList<int>{0, 1, 2}));
        QCOMPARE(m.data(m.index(3), list::ROLE_TYPE).toString(), QStringLiteral("text"));
        QCOMPARE(m.data(m.index(3), list::ROLE_TIME).toString(),
                 QStringLiteral("2026-01-01 00:00:00"));
        QVERIFY(!m.data(m.index(3), list::ROLE_ICON).value<QIcon>().isNull() ||
                !QFile::exists(QStringLiteral("./icon/text.png")));
        QCOMPARE(m.flags(m.index(3)), Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        QCOMPARE(m.flags(QModelIndex()), Qt::NoItemFlags);
        QCOMPARE(m.rowCount(m.index(0)), 0);
    }

    void least_recently_used_blocks_go() {
        fill(db(), 12 * 200);
        ClipboardListModel m(store(), 0, 200, 10);
        for (int b = 0; b < 12; ++b)
            row_text(m, b * 200);
        QCOMPARE(m.cached_block_count(), 10);
        QList<int> blocks = m.cached_blocks();
        QVERIFY(!blocks.contains(0) && !blocks.contains(1));  // the two used longest ago
        // Scrolling back loads the block again.
        QCOMPARE(m.data(m.index(5)).toString(), QStringLiteral("加载中…"));
        QCOMPARE(row_text(m, 5), QStringLiteral("record 2395"));
        QVERIFY(m.cached_blocks().contains(0));
        QCOMPARE(m.cached_block_count(), 10);
        // A row read moves its block to the most recent end.
        row_text(m, 600);
        QCOMPARE(m.cached_blocks().last(), 3);
    }

    // Results of a query asked for before a reset never reach the new list.
    void late_results_are_dropped() {
        fill(db(), 450);
        {
            store::HistoryItem item;
            item.type = "text";
            item.data = "needle";
            store()->add_item(item);
        }
        ClipboardListModel m(store(), 0, 200, 10);
        m.data(m.index(0));  // block 0 of the unfiltered list is on its way
        QCOMPARE(m.pending_block_count(), 1);
        m.set_keyword(QStringLiteral("  needle "));
        QCOMPARE(m.keyword(), QStringLiteral("needle"));
        // The search's count and its first block are on their way; the old block is not.
        QVERIFY(m.counting());
        QCOMPARE(m.pending_block_count(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(m.rowCount(), 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!m.counting(), 10000);
        QTest::qWait(300);  // the old result arrives and is dropped
        QCOMPARE(m.rowCount(), 1);
        QCOMPARE(m.cached_blocks(), QList<int>{0});
        QCOMPARE(row_text(m, 0), QStringLiteral("needle"));
    }

    // A search is counted off the GUI thread: its first block shows meanwhile, and the rows
    // that arrive with the count come below it. Once counted, the rows are exactly the
    // plain scan's (pinned first, then newest first), through deleted records, pins, groups,
    // wildcards and Chinese, with the search index and the counts complete, half filled or
    // empty (the list without a keyword is counted the same way until its figures are).
    void search_rows_match_the_scan_data() {
        QTest::addColumn<int>("index_steps");  // -1: filled to the end
        QTest::addColumn<int>("count_steps");
        QTest::newRow("index and counts complete") << -1 << -1;
        QTest::newRow("index half filled, counts complete") << 2 << -1;
        QTest::newRow("index empty, counts half filled") << 0 << 2;
        QTest::newRow("index and counts empty") << 0 << 0;
    }
    void search_rows_match_the_scan() {
        QFETCH(int, index_steps);
        QFETCH(int, count_steps);
        // A history of an older version (no search index yet).
        {
            SQLite::Database raw(db().toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            raw.exec(
                "CREATE TABLE clipboard_data (id INTEGER PRIMARY KEY AUTOINCREMENT,"
                " category INTEGER NOT NULL DEFAULT 0, group_id INTEGER NOT NULL DEFAULT 0,"
                " type TEXT NOT NULL, data TEXT, icon TEXT, isTop TEXT, createTime TEXT)");
            raw.exec("BEGIN");
            SQLite::Statement q(raw,
                                "INSERT INTO clipboard_data (category, group_id, type, data, icon,"
                                " isTop, createTime) VALUES (0, ?, 'text', ?, '', ?,"
                                " '2026-01-01 00:00:00')");
            for (int i = 1; i <= 1500; ++i) {
                std::string text =
                    i % 3 ? "plain " + std::to_string(i) : "剪贴记录 " + std::to_string(i);
                if (i % 7 == 0)
                    text += " 100%_sure";
                q.bind(1, i % 11 == 0 ? 1 : 0);
                q.bind(2, store::encode_data(Json(text)));
                q.bind(3, i % 50 == 0 ? "True" : "False");
                q.exec();
                q.reset();
            }
            raw.exec("DELETE FROM clipboard_data WHERE id % 13 = 0");  // holes
            raw.exec("COMMIT");
        }
        for (int step = 0; index_steps < 0 || step < index_steps; ++step)
            if (store()->build_search_index_step(400).done)
                break;
        QCOMPARE(store()->search_index_ready(), index_steps < 0);
        for (int step = 0; count_steps < 0 || step < count_steps; ++step)
            if (store()->build_counts_step(400).done)
                break;
        QCOMPARE(store()->counts_ready(), count_steps < 0);

        SQLite::Database raw(db().toStdString(), SQLite::OPEN_READONLY);
        const auto scanned = [&](const QString& kw, long long group) {
            SQLite::Statement q(raw,
                                "SELECT id FROM clipboard_data NOT INDEXED WHERE category=0 AND"
                                " (? = 0 OR group_id = ?) AND data LIKE ?"
                                " ORDER BY isTop='True' DESC, id DESC");
            q.bind(1, static_cast<int64_t>(group));
            q.bind(2, static_cast<int64_t>(group));
            q.bind(3, "%" + kw.toStdString() + "%");
            QList<long long> ids;
            while (q.executeStep())
                ids << q.getColumn(0).getInt64();
            return ids;
        };
        ClipboardListModel m(store(), 0, 50, 4);
        const auto ids_of = [&](int rows) {
            QList<long long> ids;
            for (int r = 0; r < rows; ++r) {
                row_text(m, r);
                ids << m.data(m.index(r), list::ROLE_RAW).value<store::HistoryItem>().id;
            }
            return ids;
        };
        for (const long long group : {0LL, 1LL}) {
            m.set_group_id(group);
            for (const QString& kw : {QString(), QStringLiteral("剪贴"), QStringLiteral("%_sure"),
                                      QStringLiteral("plain 1"), QStringLiteral("_"),
                                      QStringLiteral("记录 14"), QStringLiteral("不在其中")}) {
                m.set_keyword(kw);
                const QList<long long> expected = scanned(kw, group);
                // The first rows, shown while counting, are the scan's first.
                QVERIFY(QTest::qWaitFor([&] { return m.rowCount() > 0 || !m.counting(); }, 10000));
                const int first = std::min(m.rowCount(), 50);
                QCOMPARE(ids_of(first), expected.mid(0, first));
                QVERIFY(QTest::qWaitFor([&] { return !m.counting(); }, 10000));
                QCOMPARE(m.rowCount(), expected.size());
                QCOMPARE(ids_of(m.rowCount()), expected);
            }
            m.set_keyword(QString());
        }
    }

    // A sync replaces the file while the list is still being read and counted: the reads of
    // the old file stop, and once the store is back the rows are exactly the new file's,
    // also when that file comes without its figures (from an older version).
    void replaced_while_counting_data() {
        QTest::addColumn<QString>("keyword");
        QTest::newRow("search") << QStringLiteral("record 1");
        QTest::newRow("the whole list") << QString();
    }
    void replaced_while_counting() {
        QFETCH(QString, keyword);
        const QString other = dir_->filePath(QStringLiteral("other.db"));
        fill(other, 3000);
        {
            SQLite::Database raw(other.toStdString(), SQLite::OPEN_READWRITE);
            for (const char* t : {"lyclip_tally_ins", "lyclip_tally_del", "lyclip_tally_upd"})
                raw.exec(std::string("DROP TRIGGER ") + t);
            raw.exec("DROP TABLE lyclip_tally");
            raw.exec("DELETE FROM clipboard_data WHERE id % 7 = 0");
        }
        fill(db(), 40000);
        ClipboardListModel m(store(), 0, 50, 4);
        const int listener =
            store()->add_suspend_listener([&](bool suspended) { m.set_suspended(suspended); });
        m.set_keyword(keyword);
        if (m.rowCount() > 0)
            m.data(m.index(m.rowCount() - 1));  // a block read deep down the list
        store()->suspend();
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(db() + suffix);
        QVERIFY(QFile::copy(other, db()));
        store()->resume();
        QVERIFY(QTest::qWaitFor([&] { return !m.counting(); }, 10000));

        SQLite::Database raw(db().toStdString(), SQLite::OPEN_READONLY);
        SQLite::Statement q(raw,
                            "SELECT id FROM clipboard_data NOT INDEXED WHERE data LIKE ?"
                            " ORDER BY id DESC");
        q.bind(1, "%" + keyword.toStdString() + "%");
        QList<long long> expected;
        while (q.executeStep())
            expected << q.getColumn(0).getInt64();
        QVERIFY(expected.size() > 100);
        QCOMPARE(m.rowCount(), expected.size());
        QList<long long> ids;
        for (int r = 0; r < m.rowCount(); ++r) {
            row_text(m, r);
            ids << m.data(m.index(r), list::ROLE_RAW).value<store::HistoryItem>().id;
        }
        QCOMPARE(ids, expected);
        store()->remove_suspend_listener(listener);
    }

    // On a disk without the room that captures need, the list indexes, the counts and the
    // search index of an older history are not made (the lists count and search by reading
    // the records), captures still go in and the user is told once; once the disk has room,
    // the filling makes them all.
    void filling_leaves_room_for_captures() {
        harness::SmallDisk small(dir_->filePath(QStringLiteral("small")), 24);
        if (!small.ok())
            QSKIP("no small filesystem can be mounted here");
        // Made where there is room, as on the disk before it filled up.
        const QString made = dir_->filePath(QStringLiteral("roomy.db"));
        fill(made, 3000);
        const QString file = small.path() + QStringLiteral("/clipboard.db");
        QVERIFY(QFile::copy(made, file));
        const QStringList list_indexes = {"idx_clipboard_data_cat_top_id",
                                          "idx_clipboard_data_cat_group_id"};
        const auto has_index = [&](const QString& name) {
            SQLite::Database raw(file.toStdString(), SQLite::OPEN_READONLY);
            return raw.execAndGet(
                          "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND "
                          "name = '" +
                          name.toStdString() + "'")
                       .getInt() == 1;
        };
        {
            SQLite::Database raw(file.toStdString(), SQLite::OPEN_READWRITE);
            for (const char* t : {"lyclip_tally_ins", "lyclip_tally_del", "lyclip_tally_upd",
                                  "lyclip_search_ins", "lyclip_search_del", "lyclip_search_upd"})
                raw.exec(std::string("DROP TRIGGER ") + t);
            for (const char* t : {"lyclip_tally", "lyclip_search"})
                raw.exec(std::string("DROP TABLE ") + t);
            for (const QString& name : list_indexes)
                raw.exec("DROP INDEX " + name.toStdString());
        }
        QVERIFY(!has_index(list_indexes[0]));
        auto db = std::make_shared<store::HistoryStore>(file.toStdString());
        QVERIFY(QStorageInfo(small.path()).bytesAvailable() <
                list::SearchIndexer::ROOM_FOR_CAPTURES);
        list::SearchIndexer indexer;
        QSignalSpy told(&indexer, &list::SearchIndexer::short_of_room);
        indexer.start(db);
        QVERIFY(QTest::qWaitFor([&] { return !indexer.running(); }, 10000));
        for (const QString& name : list_indexes)
            QVERIFY2(!has_index(name), qPrintable(name));
        QVERIFY(!db->counts_ready());
        QVERIFY(!db->search_index_ready());
        store::HistoryItem item;
        item.type = "text";
        item.data = Json("captured on a nearly full disk");
        QVERIFY(db->add_item(item) > 0);
        QCOMPARE(db->count_items(0), 3001LL);
        QCOMPARE(db->count_items(0, "nearly full"), 1LL);
        indexer.start(db);  // as the retry does: the user was told already
        QVERIFY(QTest::qWaitFor([&] { return !indexer.running(); }, 10000));
        QCOMPARE(told.count(), 1);
        QCOMPARE(told.first().at(0).toString(), QFileInfo(file).absolutePath());

        // Room again.
        QVERIFY(small.resize(128));
        indexer.start(db);
        QVERIFY(QTest::qWaitFor([&] { return !indexer.running(); }, 30000));
        for (const QString& name : list_indexes)
            QVERIFY2(has_index(name), qPrintable(name));
        QVERIFY(db->counts_ready());
        QVERIFY(db->search_index_ready());
        QCOMPARE(db->count_items(0, "nearly full"), 1LL);
        QCOMPARE(told.count(), 1);
        indexer.stop();
    }

    void same_filter_again_does_not_reset() {
        fill(db(), 5);
        ClipboardListModel m(store(), 0, 200, 10);
        const quint64 token = m.query_token();
        m.set_keyword(QStringLiteral("   "));
        m.set_group_id(0);
        m.set_group_id(-4);
        QCOMPARE(m.query_token(), token);
        m.set_group_id(3);
        QCOMPARE(m.rowCount(), 0);
        QVERIFY(m.query_token() > token);
    }

    void head_insertions() {
        fill(db(), 10);
        ClipboardListModel m(store(), 0, 200, 10);
        row_text(m, 0);
        store::HistoryItem item;
        item.type = "text";
        for (int i = 1; i <= 50; ++i) {
            item.data = "new " + std::to_string(i);
            store()->add_item(item);  // a captured record is in the database, on top
            const quint64 token = m.query_token();
            QVERIFY(m.incremental_prepend(item));
            QVERIFY(m.query_token() > token);
        }
        QCOMPARE(m.rowCount(), 60);
        QCOMPARE(m.head_rows(), 50);
        QCOMPARE(m.cached_block_count(), 0);  // every block moved one row down
        QCOMPARE(row_text(m, 0), QStringLiteral("new 50"));
        QCOMPARE(row_text(m, 49), QStringLiteral("new 1"));
        QCOMPARE(row_text(m, 50), QStringLiteral("record 10"));
        item.data = "one too many";
        QVERIFY(!m.incremental_prepend(item));
        QCOMPARE(m.rowCount(), 60);
        // A filter means a reset instead.
        m.refresh();
        m.set_keyword(QStringLiteral("record"));
        QVERIFY(!m.incremental_prepend(item));
        m.set_keyword(QString());
        m.set_group_id(2);
        QVERIFY(!m.incremental_prepend(item));
    }

    void prepend_with_pruned_tail() {
        fill(db(), 3);
        ClipboardListModel m(store(), 0, 200, 10);
        QSignalSpy removed(&m, &QAbstractItemModel::rowsRemoved);
        store::HistoryItem item;
        item.type = "text";
        item.data = "top";
        QVERIFY(m.incremental_prepend(item, 1));
        QCOMPARE(m.rowCount(), 3);
        QCOMPARE(removed.count(), 1);
        QCOMPARE(removed.first().at(1).toInt(), 3);  // the last row went
        QVERIFY(m.incremental_prepend(item, 10));    // never below zero rows
        QCOMPARE(m.rowCount(), 0);
    }

    // The controller's side: shown captures go on top unless something rules it out.
    void incremental_after_write_data() {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<bool>("on_top");
        QTest::newRow("plain history") << "plain" << true;
        QTest::newRow("keyword set") << "keyword" << false;
        QTest::newRow("group filter set") << "group" << false;
        QTest::newRow("pinned record first") << "pinned" << false;
        QTest::newRow("pruned record") << "pruned" << true;
    }

    void incremental_after_write() {
        QFETCH(QString, situation);
        QFETCH(bool, on_top);
        fill(db(), 5);
        QListView v0, v1;
        list::ListController lists(&v0, &v1);
        lists.set_store(store());
        QVERIFY(lists._ensure_list_models());
        QCOMPARE(v0.model(), lists.model0);
        store::HistoryStore& s = *store();
        if (situation == QLatin1String("keyword"))
            lists.model0->set_keyword(QStringLiteral("rec"));
        if (situation == QLatin1String("group"))
            lists.model0->set_group_id(1);
        store::HistoryItem item;
        item.type = "text";
        item.data = "captured";
        const store::HistoryItem stored = s.records().add_record(item);
        const long long id = stored.id;
        if (situation == QLatin1String("pinned"))
            s.update_item_isTop(3);
        if (situation == QLatin1String("pruned"))
            s.prune_oldest_non_top_items(5);
        const int before = lists.model0->rowCount();
        QCOMPARE(lists._incremental_after_write(0, stored), on_top);
        if (on_top) {
            QCOMPARE(lists.model0->item_at(0)->id, id);
            QCOMPARE(lists.model0->rowCount(),
                     situation == QLatin1String("pruned") ? before : before + 1);
        }
    }

    void fifty_first_capture_resets() {
        fill(db(), 2);
        QListView v0, v1;
        list::ListController lists(&v0, &v1);
        lists.set_store(store());
        lists._ensure_list_models();
        store::HistoryItem item;
        item.type = "text";
        for (int i = 1; i <= 51; ++i) {
            item.data = "capture " + std::to_string(i);
            const bool on_top =
                lists._incremental_after_write(0, store()->records().add_record(item));
            QCOMPARE(on_top, i <= 50);
            if (!on_top)
                lists._schedule_refresh(0);
        }
        QCOMPARE(lists.model0->head_rows(), 50);
        QTRY_COMPARE_WITH_TIMEOUT(lists.model0->head_rows(), 0, 20000);  // reset 80 ms later
        QCOMPARE(lists.model0->rowCount(), 53);
    }

    void scheduled_refreshes_merge() {
        fill(db(), 2);
        QListView v0, v1;
        list::ListController lists(&v0, &v1);
        lists.set_store(store());
        lists._ensure_list_models();
        QSignalSpy reset0(lists.model0, &QAbstractItemModel::modelReset);
        QSignalSpy reset1(lists.model1, &QAbstractItemModel::modelReset);
        for (int i = 0; i < 5; ++i)
            lists._schedule_refresh(0);
        QTRY_COMPARE_WITH_TIMEOUT(reset0.count(), 1, 20000);
        QTest::qWait(150);
        QCOMPARE(reset0.count(), 1);
        QCOMPARE(reset1.count(), 0);
        lists._schedule_refresh(0);
        lists._schedule_refresh(1);
        QTRY_COMPARE_WITH_TIMEOUT(reset1.count(), 1, 20000);
        QCOMPARE(reset0.count(), 2);
        // A full reload made directly supersedes one still waiting.
        lists._schedule_refresh(std::nullopt, 0);
        lists.show_data();
        QCOMPARE(reset0.count(), 3);
        QTest::qWait(100);
        QCOMPARE(reset0.count(), 3);
        QCOMPARE(reset1.count(), 2);
    }

    // The item layout is redone after a reset, a change of rows or of the view's size, and
    // not again while nothing changed (a pass walks every row).
    void layout_outdated() {
        fill(db(), 3);
        QListView v0, v1;
        list::ListController lists(&v0, &v1);
        lists.set_store(store());
        lists._ensure_list_models();
        QVERIFY(lists.layout_outdated(&v0));
        QVERIFY(!lists.layout_outdated(&v0));
        QVERIFY(lists.layout_outdated(&v1));  // each view on its own
        lists.model0->refresh();
        QVERIFY(lists.layout_outdated(&v0));
        QVERIFY(!lists.layout_outdated(&v0));
        store::HistoryItem item;
        item.type = "text";
        item.data = "new";
        QVERIFY(lists._incremental_after_write(
            0, store()->records().add_record(item)));  // one row more, no reset
        QVERIFY(lists.layout_outdated(&v0));
        QVERIFY(!lists.layout_outdated(&v0));
        v0.show();
        (void)lists.layout_outdated(&v0);
        v0.resize(v0.width() + 10, v0.height());
        QVERIFY(lists.layout_outdated(&v0));
        QVERIFY(!lists.layout_outdated(&v0));
        QVERIFY(!lists.layout_outdated(nullptr));
    }

    // No current row, or a row whose block has not arrived: no record, and no guess.
    void current_item_needs_a_loaded_row() {
        fill(db(), 3);
        QListView v0, v1;
        list::ListController lists(&v0, &v1);
        lists.set_store(store());
        lists._ensure_list_models();
        QVERIFY(!lists.get_current_item_datas(0).has_value());
        v0.setCurrentIndex(lists.model0->index(1));
        // Its block arrives through the event loop, which has not run yet.
        QVERIFY(!lists.model0->item_at(1).has_value());
        QVERIFY(!lists.get_current_item_datas(0).has_value());
        QTRY_VERIFY_WITH_TIMEOUT(lists.model0->item_at(1).has_value(), 20000);
        QCOMPARE(lists.get_current_item_datas(0)->data, Json("record 2"));
        QCOMPARE(lists.selected_count(0), 1);  // the current row is selected with it
        v0.selectionModel()->select(lists.model0->index(0), QItemSelectionModel::Select);
        QCOMPARE(lists.selected_count(0), 2);
        QCOMPARE(lists.selected_count(1), 0);
    }

    void display_text_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("text");
        QTest::newRow("text lines") << "text"
                                    << R"("  a\r\nb\nc  ")"
                                    << "a  b c";
        QTest::newRow("long text")
            << "text" << QString("\"%1\"").arg(QString(90, 'x')) << QString(80, 'x') + "…";
        QTest::newRow("astral counts once")
            << "text" << QString("\"%1\"").arg(QString::fromUcs4(U"\U0001F600").repeated(81))
            << QString::fromUcs4(U"\U0001F600").repeated(80) + "…";
        // Long texts are cut from their beginning alone; the result is the same.
        QTest::newRow("long lines after blanks")
            << "text"
            << "\"  \\n\\t " + QString("line\\n").repeated(100000) + "\""
            << QString("line ").repeated(16) + "…";
        QTest::newRow("long astral text")
            << "text" << QString("\"%1\"").arg(QString::fromUcs4(U"\U0001F600").repeated(5000))
            << QString::fromUcs4(U"\U0001F600").repeated(80) + "…";
        QTest::newRow("long Chinese text")
            << "text" << QString("\"%1\"").arg(QString::fromUtf8("中文").repeated(5000))
            << QString::fromUtf8("中文").repeated(40) + "…";
        QTest::newRow("short text, long blank end")
            << "text" << QString("\"abc%1\"").arg(QString(5000, ' ')) << "abc";
        QTest::newRow("short text, long ideographic blank end")
            << "text" << QString("\"abc%1\"").arg(QString(5000, QChar(0x3000))) << "abc";
        QTest::newRow("short text, long end of separators")
            << "text" << QString("\"abc%1\"").arg(QString("\\u001f").repeated(2000)) << "abc";
        QTest::newRow("html source") << "html"
                                     << R"("<p>x</p>")"
                                     << "<p>x</p>";
        QTest::newRow("image") << "image"
                               << R"("./img/a.png")"
                               << "图片";
        QTest::newRow("common image") << "image"
                                      << R"(["./img/common/a.png"])"
                                      << "图片(1)";
        QTest::newRow("file") << "file"
                              << R"(["/home/u/报告.docx"])"
                              << "报告.docx";
        QTest::newRow("windows path") << "ff"
                                      << R"(["C:\\Users\\u\\a.txt", "/b"])"
                                      << "a.txt";
        QTest::newRow("single path text") << "fold"
                                          << R"("/srv/share")"
                                          << "share";
    }

    void display_text() {
        QFETCH(QString, type);
        QFETCH(QString, json);
        QFETCH(QString, text);
        store::HistoryItem item;
        item.type = type.toStdString();
        item.data = Json::parse(json.toStdString());
        QCOMPARE(list::display_text(item), text);
    }

    void tooltip_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("tip");
        QStringList lines;
        for (int i = 1; i <= 41; ++i)
            lines << QString::number(i);
        QTest::newRow("41 lines") << lines.join('\n')
                                  << QStringList(lines.mid(0, 40)).join('\n') + "\n…(已截断)";
        QTest::newRow("40 lines") << QStringList(lines.mid(0, 40)).join("\r\n")
                                  << QStringList(lines.mid(0, 40)).join('\n');
        QTest::newRow("2500 characters") << QString(2500, 'y') << QString(2000, 'y') + "…(已截断)";
        QTest::newRow("unicode separators") << QString("a\u2028b\rc") << "a\nb\nc";
        QTest::newRow("empty") << ""
                               << "";
    }

    void tooltip() {
        QFETCH(QString, text);
        QFETCH(QString, tip);
        store::HistoryItem item;
        item.type = "text";
        item.data = text.toStdString();
        QCOMPARE(list::tooltip_text(item), tip);
    }
};

QTEST_MAIN(TestListModel)
#include "tst_list_model.moc"
