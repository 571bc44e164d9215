// The history store against real database files: opening databases of older versions,
// the stored form of records, listing, filtering, pruning and groups.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

#include <atomic>
#include <cmath>

#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

#include "store/history_store.h"
#include "store/schema.h"
#include "store/sql.h"

using store::HistoryItem;
using store::HistoryStore;
using store::Json;

namespace {

// An open that fails gives an empty array, the same result as an empty file, so callers that need
// the content must know that the file exists. structure_check takes its sound copy of the database
// through this.
QByteArray harness_read(const std::string& file) {
    QFile f(QString::fromStdString(file));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The pin flag is passed as raw text and not as a bool, because several tests store flags such as
// "true" or "" that must not pin. Category and group keep the defaults of HistoryItem; the
// category a record ends up in comes from the argument given to add_item.
HistoryItem text_item(const std::string& text, const std::string& top = "False") {
    HistoryItem item;
    item.type = "text";
    item.data = text;
    item.icon = "./icon/text.png";
    item.isTop = top;
    return item;
}

// Keeps the order of the items, so comparing the result with a list of ids tests the sorting as
// well as the selection.
std::vector<long long> ids_of(const std::vector<HistoryItem>& items) {
    std::vector<long long> ids;
    for (const auto& i : items)
        ids.push_back(i.id);
    return ids;
}

std::string raw_data(const std::string& path, long long id) {
    SQLite::Database db(path);
    SQLite::Statement q(db, "SELECT data FROM clipboard_data WHERE id=?");
    q.bind(1, static_cast<int64_t>(id));
    if (!q.executeStep())
        return "<none>";
    return q.getColumn(0).getString();
}

// Replaces the whole content. The order of the conditions matters: nothing is written when the
// open fails, and a write of fewer bytes than asked for also counts as failure.
bool harness_write(const std::string& file, const QByteArray& bytes) {
    QFile f(QString::fromStdString(file));
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Taken before and after an operation to prove that it left the file's bytes alone. A file that
// cannot be opened gives an empty array, which differs from the digest of an empty file, since
// that still has 32 bytes.
QByteArray file_digest(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

}  // namespace

// Qt Test keeps the columns of a data table in QVariant, so the id lists used by addColumn and
// QFETCH must be a known metatype. The macro specialises a Qt template and therefore has to stand
// outside the anonymous namespace.
Q_DECLARE_METATYPE(std::vector<long long>)

class TestHistoryStore : public QObject {
    Q_OBJECT

  private:
    // Owns the directory the running test works in. Replacing or destroying the object deletes the
    // directory with the database files inside it.
    std::unique_ptr<QTemporaryDir> dir_;
    // The default name lies in a subfolder that does not exist in a new directory. Tests that open
    // a store first leave its creation to the store; a test that creates this file with plain
    // SQLite must make the folder itself, as pages_follow_list_order does. Bare names such as
    // "old.db" lie directly in the temporary directory and need no folder.
    std::string path(const char* name = "data/clipboard.db") const {
        return dir_->filePath(QString::fromLatin1(name)).toStdString();
    }

  private slots:
    // Qt Test calls this before each test function and again before each row of a data table.
    // Every run thus starts without a file, and the ids of new records begin at 1, which the
    // literal ids in the tests depend on.
    void init() { dir_ = std::make_unique<QTemporaryDir>(); }

    // Looks at the file through a second connection, so what it sees is what the store left in the
    // database and not a setting of the store's own connection. WAL mode passes this test because
    // SQLite records it in the file.
    void fresh_database_has_schema() {
        HistoryStore db(path());
        QCOMPARE(QString::fromStdString(db.table()), QStringLiteral("clipboard_data"));
        SQLite::Database raw(path());
        QCOMPARE(raw.execAndGet("PRAGMA journal_mode").getString(), std::string("wal"));
        for (const char* name : {"idx_clipboard_data_cat_top_id", "idx_clipboard_data_cat_group_id",
                                 "idx_clip_groups_sort"}) {
            SQLite::Statement q(raw,
                                "SELECT count(*) FROM sqlite_master WHERE type='index' AND name=?");
            q.bind(1, name);
            q.executeStep();
            // The index name is the failure message, since the loop would otherwise not tell which
            // of the three is absent.
            QVERIFY2(q.getColumn(0).getInt() == 1, name);
        }
        QVERIFY(raw.tableExists("clip_groups"));
    }

    void data_is_stored_in_its_exact_form_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("stored");
        QTest::newRow("text") << R"("abc")"
                              << R"("abc")";
        QTest::newRow("non-ascii") << R"("中文 ü")"
                                   << R"("中文 ü")";
        // (plain literals here: moc misreads escaped quotes inside raw strings)
        QTest::newRow("escapes") << "\"a\\\"b\\\\c\\n\\t\\u0001\""
                                 << "\"a\\\"b\\\\c\\n\\t\\u0001\"";
        QTest::newRow("slash and del") << "\"a/b\x7f\""
                                       << "\"a/b\x7f\"";
        QTest::newRow("path list") << R"(["/home/u/a.txt","/tmp/b"])"
                                   << R"(["/home/u/a.txt", "/tmp/b"])";
        QTest::newRow("nested") << R"({"k":[1,{"x":null}],"b":true})"
                                << R"({"k": [1, {"x": null}], "b": true})";
        QTest::newRow("empty list") << "[]"
                                    << "[]";
    }

    // Goes through both directions: the value read back by the store must equal the one given, and
    // the text in the file must match the row's expected form byte for byte. Searches match
    // against this text, so a change of the form would change what keywords find.
    void data_is_stored_in_its_exact_form() {
        QFETCH(QString, json);
        QFETCH(QString, stored);
        const Json data = Json::parse(json.toStdString());
        // Declared outside the block because the raw read needs it after the store has been
        // closed.
        long long id;
        {
            HistoryStore db(path());
            HistoryItem item;
            item.type = "text";
            item.data = data;
            id = db.add_item(item);
            const auto items = db.get_items_page();
            QCOMPARE(items.size(), size_t(1));
            // Both sides are dumped by the same function, so spacing plays no part here; this
            // compares the values. The stored spacing is tested by raw_data further down.
            QCOMPARE(QString::fromStdString(items[0].data.dump()),
                     QString::fromStdString(data.dump()));
        }
        QCOMPARE(QString::fromStdString(raw_data(path(), id)), stored);
    }

    // Stored data that is not JSON the program can read (older rows, or nested deeper than
    // any record of this program) reads as the text it is, instead of taking the program down.
    void unreadable_data_reads_as_text_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("plain words") << QByteArray("just words");
        // The brackets balance, so the text is well-formed JSON and only its depth keeps it from
        // being read as an array. It covers a different path from the plain words, which fail at
        // the first character.
        QTest::newRow("nested 100000 deep") << QByteArray(100000, '[') + QByteArray(100000, ']');
    }

    // Calls the decoder directly, without a database. Falling back to a string must hand back the
    // stored bytes unchanged, so that an old record still shows what it held.
    void unreadable_data_reads_as_text() {
        QFETCH(QByteArray, stored);
        const Json data = store::decode_data(stored.toStdString());
        QVERIFY(data.is_string());
        QCOMPARE(QByteArray::fromStdString(data.get<std::string>()), stored);
        // Python's special numbers are numbers.
        const Json special = store::decode_data("[NaN, Infinity, 1e999]");
        // NaN is unequal to itself, so a plain comparison could not confirm it; isnan has to be
        // asked.
        QVERIFY(special.is_array() && std::isnan(special[0].get<double>()));
        // 1e999 lies beyond the range of a double, which ends near 1.8e308, and is expected to
        // read as infinity instead of making the whole text unreadable.
        QVERIFY(std::isinf(special[1].get<double>()) && std::isinf(special[2].get<double>()));
    }

    // Fills the item with values the store must overrule: the id comes from the database, the
    // category from the argument (0 beats the 1 in the item), both times from the moment of
    // adding, and an empty pin flag becomes "False". The empty type is kept as it is.
    void add_item_fills_defaults() {
        HistoryStore db(path());
        HistoryItem item;
        item.id = 999;      // ignored
        item.category = 1;  // the argument decides
        item.group_id = 0;
        item.isTop = "";
        item.createTime = "2001-01-01 00:00:00";
        item.data = "x";
        const long long id = db.add_item(item, 0);
        QVERIFY(id != 999);
        const auto items = db.get_items_page(0);
        QCOMPARE(items.size(), size_t(1));
        QCOMPARE(items[0].category, 0);
        QCOMPARE(items[0].isTop, std::string("False"));
        QCOMPARE(items[0].type, std::string());
        QVERIFY(items[0].createTime != "2001-01-01 00:00:00");
        // Both times must be equal to the second, so they have to come from one reading of the
        // clock; two readings could fall on either side of a second's change.
        QCOMPARE(items[0].createTime, items[0].updateTime);
        QVERIFY(QDateTime::fromString(QString::fromStdString(items[0].createTime),
                                      QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                    .isValid());
    }

    // The store must recognise a history table under another name by its columns, add the columns
    // it lacks and go on using it. Creating clipboard_data beside it would make the old records
    // vanish from the list.
    void older_table_is_used_and_completed() {
        {
            SQLite::Database raw(path("old.db"), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            raw.exec("CREATE TABLE notes (a TEXT)");
            raw.exec(
                "CREATE TABLE history (id INTEGER PRIMARY KEY, category INTEGER, type TEXT,"
                " data TEXT, icon TEXT, isTop TEXT)");
            // Four kinds of content: a JSON string, bare digits, words that are no JSON, and an
            // array cut off in the middle. The last row also has a NULL pin flag, which must count
            // as not pinned.
            raw.exec(
                "INSERT INTO history (category, type, data, icon, isTop) VALUES"
                " (0, 'text', '\"old\"', './icon/text.png', 'False'),"
                " (0, 'text', '123', '', 'True'),"
                " (0, 'text', 'plain words', '', 'False'),"
                " (0, 'text', '[1, 2', '', NULL)");
        }
        HistoryStore db(path("old.db"));
        QCOMPARE(QString::fromStdString(db.table()), QStringLiteral("history"));
        const auto items = db.get_items_page();
        QCOMPARE(items.size(), size_t(4));
        // Record 2 is the pinned one and comes first; the others follow newest first as 4, 3, 1.
        // Hence items[1] is the cut-off array and items[3] the oldest record.
        QCOMPARE(items[0].data, Json(123));  // pinned first; digits are valid JSON
        QCOMPARE(items[1].data, Json("[1, 2"));
        QCOMPARE(items[2].data, Json("plain words"));
        QCOMPARE(items[3].data, Json("old"));
        // Rows that were there before a column was added read as group 0 and as an empty time, not
        // as an error.
        QCOMPARE(items[3].group_id, 0LL);
        QCOMPARE(items[3].createTime, std::string());
        // New records go into the old table, with every column.
        db.add_item(text_item("new"));
        QCOMPARE(db.count_items(), 5LL);
        SQLite::Database raw(path("old.db"));
        QVERIFY(!raw.tableExists("clipboard_data"));
        SQLite::Statement q(raw, "SELECT count(*) FROM pragma_table_info('history')");
        q.executeStep();
        // The table began with six columns, so nine means that three were added to it.
        QCOMPARE(q.getColumn(0).getInt(), 9);
    }

    // A table with too few familiar columns belongs to something else: the store makes its own
    // table and leaves that one and its row alone. Here type and data give a score of 2, which is
    // not enough, while best_score_wins_first_on_tie shows that 3 is.
    void low_scoring_tables_are_left_alone() {
        {
            SQLite::Database raw(path("other.db"), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            raw.exec("CREATE TABLE notes (type TEXT, data TEXT)");  // scores 2
            raw.exec("INSERT INTO notes VALUES ('x', 'y')");
        }
        HistoryStore db(path("other.db"));
        QCOMPARE(QString::fromStdString(db.table()), QStringLiteral("clipboard_data"));
        QCOMPARE(db.count_items(), 0LL);
        db.close();
        SQLite::Database raw(path("other.db"));
        QCOMPARE(store::score_table(raw, "notes"), 2);
        QCOMPARE(raw.execAndGet("SELECT count(*) FROM notes").getInt(), 1);
    }

    // Each table has three familiar columns, so neither beats the other and the earlier one stays
    // chosen. The choice must come out the same at each opening, or records would be spread over
    // two tables.
    void best_score_wins_first_on_tie() {
        {
            SQLite::Database raw(path("tie.db"), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            raw.exec("CREATE TABLE first (type TEXT, data TEXT, createTime TEXT)");  // 3
            raw.exec("CREATE TABLE second (type TEXT, data TEXT, icon TEXT)");       // 3
        }
        HistoryStore db(path("tie.db"));
        QCOMPARE(QString::fromStdString(db.table()), QStringLiteral("first"));
    }

    // A table name taken from the file is always quoted, whatever it holds.
    void odd_table_name_is_quoted() {
        // Put into SQL unquoted, this name would end early and the rest would run as a statement
        // dropping table x. That table is created below only so that its survival can be tested at
        // the end.
        const std::string name = "h\"ist; DROP TABLE x;--";
        {
            SQLite::Database raw(path("odd.db"), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            raw.exec("CREATE TABLE x (a)");
            raw.exec("CREATE TABLE " + store::quote_identifier(name) +
                     " (type TEXT, data TEXT, icon TEXT, isTop TEXT, category INTEGER)");
        }
        HistoryStore db(path("odd.db"));
        QCOMPARE(db.table(), name);
        db.add_item(text_item("a"));
        // The keyword makes the store build a statement with a filter, and the pruning after it
        // builds others, so the odd name is tried in several statements and not just in the
        // insert. One record at a limit of 1 leaves nothing to prune.
        QCOMPARE(db.count_items(0, "a"), 1LL);
        QCOMPARE(db.prune_oldest_non_top_items(1).size(), size_t(0));
        db.close();
        SQLite::Database raw(path("odd.db"));
        QVERIFY(raw.tableExists("x"));
    }

    // The six flags give ids 1 to 6, of which 2 and 5 carry exactly "True". The expected order is
    // therefore 5, 2 and then 6, 4, 3, 1, with the records flagged "true" and "" among the
    // unpinned.
    void list_order_and_pin_flag() {
        HistoryStore db(path());
        for (const char* top : {"False", "True", "true", "", "True", "False"})
            db.add_item(text_item("r", top));
        // Only exactly "True" pins; pinned newest first, then the rest newest first.
        const std::vector<long long> expected = {5, 2, 6, 4, 3, 1};
        QCOMPARE(ids_of(db.get_items_page()), expected);
        db.update_item_isTop(5, "False");
        // Once unpinned, record 5 falls back to its place by id, between 6 and 4, and not to the
        // top of the unpinned ones.
        QCOMPARE(ids_of(db.get_items_page()), (std::vector<long long>{2, 6, 5, 4, 3, 1}));
        // The arguments are category, limit and offset: skipping one record of 2, 6, 5, 4, 3, 1
        // and taking two gives 6 and 5.
        QCOMPARE(ids_of(db.get_items_page(0, 2, 1)), (std::vector<long long>{6, 5}));
        // A limit of 0 is raised to 1 and an offset of -3 to 0, so out-of-range arguments still
        // give the first record.
        QCOMPARE(ids_of(db.get_items_page(0, 0, -3)), (std::vector<long long>{2}));  // limit >= 1
    }

    // The expected ids refer to the records filter() adds: 1 "hello world", 2 "Hello", 3 "50% 中文",
    // 4 "50x" and 5 "a\b", with 2 and 3 in group 7. Results are in list order, newest first.
    void filter_data() {
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<qlonglong>("group");
        QTest::addColumn<std::vector<long long>>("expected");
        QTest::newRow("no filter") << "" << 0LL << std::vector<long long>{5, 4, 3, 2, 1};
        QTest::newRow("blank keyword") << "   " << 0LL << std::vector<long long>{5, 4, 3, 2, 1};
        QTest::newRow("case-insensitive ascii") << "HELLO" << 0LL << std::vector<long long>{2, 1};
        QTest::newRow("trimmed keyword") << "  world " << 0LL << std::vector<long long>{1};
        // The keyword works as a LIKE pattern: % stands for any run of characters and _ for
        // exactly one. So "h%d" finds "hello world", and "50_" in the next row finds both "50%"
        // and "50x".
        QTest::newRow("percent wildcard") << "h%d" << 0LL << std::vector<long long>{1};
        QTest::newRow("underscore wildcard") << "50_" << 0LL << std::vector<long long>{4, 3};
        // The match runs against the stored JSON text, where the one backslash of record 5 is
        // written as two. A keyword with a single backslash between a and b therefore finds
        // nothing, and one with two finds the record.
        QTest::newRow("single backslash") << "a\\b" << 0LL << std::vector<long long>{};
        QTest::newRow("escaped backslash") << "a\\\\b" << 0LL << std::vector<long long>{5};
        QTest::newRow("group") << "" << 7LL << std::vector<long long>{3, 2};
        QTest::newRow("group and keyword") << "hello" << 7LL << std::vector<long long>{2};
        QTest::newRow("group zero") << "" << 0LL << std::vector<long long>{5, 4, 3, 2, 1};
        // Zero and negative group numbers both mean no group filter.
        QTest::newRow("negative group") << "" << -1LL << std::vector<long long>{5, 4, 3, 2, 1};
        QTest::newRow("non-ascii") << "中文" << 0LL << std::vector<long long>{3};
    }

    // Runs one keyword and group through the page and the count, which must agree. With five
    // records in the tab and a limit of 200, the page holds every match and its size can serve as
    // the expected count.
    void filter() {
        QFETCH(QString, keyword);
        QFETCH(qlonglong, group);
        QFETCH(std::vector<long long>, expected);
        HistoryStore db(path());
        for (const char* t : {"hello world", "Hello", "50% 中文", "50x", "a\\b"})
            db.add_item(text_item(t));
        // Gets id 6 in category 1. It contains "hello" but must appear in no row's result, because
        // the filter runs on category 0.
        db.add_item(text_item("hello in the other tab"), 1);
        // Group 7 was not created with add_group; records take the number as it is given.
        db.update_items_group({2, 3}, 7);
        const std::string kw = keyword.toStdString();
        QCOMPARE(ids_of(db.get_items_page(0, 200, 0, kw, group)), expected);
        QCOMPARE(db.count_items(0, kw, group), static_cast<long long>(expected.size()));
    }

    // Pages must follow the list order exactly (pinned first, then newest first), for every
    // offset and filter, whichever way the store reads them.
    void pages_follow_list_order_data() {
        // The row names matter here: the test body sets up an older table for rows whose name
        // starts with "older", so renaming such a row changes what it tests.
        QTest::addColumn<bool>("odd_flags");
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<qlonglong>("group");
        QTest::newRow("plain") << false << "" << 0LL;
        QTest::newRow("odd flags") << true << "" << 0LL;
        QTest::newRow("keyword") << false << "key" << 0LL;
        QTest::newRow("group") << false << "" << 2LL;
        QTest::newRow("odd flags, keyword, group") << true << "key" << 2LL;
        QTest::newRow("older table") << false << "" << 0LL;
        QTest::newRow("older table, keyword") << false << "key" << 0LL;
        QTest::newRow("older table, odd flags") << true << "" << 0LL;
    }

    void pages_follow_list_order() {
        QFETCH(bool, odd_flags);
        QFETCH(QString, keyword);
        QFETCH(qlonglong, group);
        // An older version's table: categories declared as text, pin flags that may be NULL.
        const bool older = QByteArray(QTest::currentDataTag()).startsWith("older");
        if (older) {
            // Plain SQLite creates a missing file but not a missing folder, so the folder must
            // exist before the raw connection is opened.
            QDir().mkpath(dir_->filePath(QStringLiteral("data")));
            SQLite::Database raw(path(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            raw.exec(
                "CREATE TABLE clipboard_data (id INTEGER PRIMARY KEY AUTOINCREMENT,"
                " category TEXT, type TEXT, data TEXT, icon TEXT, isTop TEXT)");
        }
        HistoryStore db(path());
        // The remainders mix the properties so that they overlap. Of 90 records, the six multiples
        // of 13 go to category 1 and 84 stay in category 0. The multiples of 11 or 17 make 13
        // pinned records, and the multiples of 4 form group 2. Two of three texts contain "key".
        for (int i = 1; i <= 90; ++i) {
            HistoryItem item = text_item(i % 3 ? "key " + std::to_string(i) : "other");
            item.isTop = (i % 11 == 0 || i % 17 == 0) ? "True" : "False";
            // Comes after the pin flag is set and may overwrite it: record 77 is a multiple of 11
            // and of 7, so with odd flags it changes from "True" to "true" and is no longer
            // pinned.
            if (odd_flags && i % 7 == 0)
                item.isTop = i % 2 ? "true" : "0";
            item.group_id = i % 4 == 0 ? 2 : 0;
            db.add_item(item, i % 13 == 0 ? 1 : 0);
        }
        // Written with plain SQL because add_item turns an empty flag into "False" and would not
        // let this value reach the file. The NULL flags go only into the older table, whose isTop
        // column was declared above without NOT NULL.
        if (odd_flags) {
            SQLite::Database raw(path(), SQLite::OPEN_READWRITE);
            raw.exec("UPDATE clipboard_data SET isTop='' WHERE id IN (8, 40)");
            raw.exec("UPDATE clipboard_data SET isTop=5 WHERE id=20");
            if (older)
                raw.exec("UPDATE clipboard_data SET isTop=NULL WHERE id IN (3, 50)");
        }
        // The reference: the list order written as one sort.
        std::vector<long long> reference;
        {
            // Builds the expected order with one straightforward query on a separate connection,
            // so it does not depend on how the store assembles a page.
            SQLite::Database raw(path());
            std::string sql = "SELECT id FROM clipboard_data WHERE category=0";
            if (group > 0)
                sql += " AND group_id=" + std::to_string(group);
            if (!keyword.isEmpty())
                sql += " AND data LIKE '%" + keyword.toStdString() + "%'";
            // Comparing a NULL flag with 'True' gives NULL, and CASE then takes the ELSE branch.
            // Such records sort by id among the other unpinned ones instead of forming a group of
            // their own after them.
            sql += " ORDER BY CASE WHEN isTop='True' THEN 1 ELSE 0 END DESC, id DESC";
            SQLite::Statement q(raw, sql);
            while (q.executeStep())
                reference.push_back(q.getColumn(0).getInt64());
        }
        // Guards against a test that passes because hardly anything matches. The narrowest row,
        // keyword with group, still leaves 14 records.
        QVERIFY(reference.size() > 10);
        if (older) {
            // The old table keeps its text categories, so a bound number must still match.
            SQLite::Database raw(path());
            QCOMPARE(
                raw.execAndGet("SELECT typeof(category) FROM clipboard_data LIMIT 1").getString(),
                std::string("text"));
            // A limit far above the record count must remove nothing; the call is there to run the
            // pruning on a table whose categories are text.
            QCOMPARE(db.prune_oldest_non_top_items(1000).size(), size_t(0));
            QVERIFY(db.count_items(0) > 0);
        }
        const std::string kw = keyword.toStdString();
        // The limits give pages of one record, small pages and the whole rest. In the plain row,
        // with 13 pinned records, offset 12 with limit 5 takes the last pinned record and four
        // unpinned ones, so the boundary between the two parts is crossed inside a page.
        for (long long limit : {1LL, 5LL, 200LL}) {
            for (long long offset = 0; offset <= static_cast<long long>(reference.size()) + 1;
                 offset += 3) {
                std::vector<long long> expected;
                // Cut off at the end of the reference. At offset 84 of 84 records the loop adds
                // nothing, and the store must return an empty page too.
                for (long long k = offset;
                     k < std::min<long long>(offset + limit, reference.size()); ++k)
                    expected.push_back(reference[k]);
                QCOMPARE(ids_of(db.get_items_page(0, limit, offset, kw, group)), expected);
            }
        }
    }

    // The removed ids are listed oldest first, the kept ids in list order with pinned records in
    // front. Each row starts from records 1 to 5.
    void pruning_data() {
        QTest::addColumn<qlonglong>("max");
        QTest::addColumn<std::vector<long long>>("pinned");
        QTest::addColumn<std::vector<long long>>("removed");
        QTest::addColumn<std::vector<long long>>("kept");
        QTest::newRow("below limit") << 5LL << std::vector<long long>{} << std::vector<long long>{}
                                     << std::vector<long long>{5, 4, 3, 2, 1};
        // Pinned records use up part of the limit but are not removed. With a limit of 3 and
        // record 2 pinned, two of five must go, and the oldest unpinned ones are 1 and 3.
        QTest::newRow("pinned count but stay")
            << 3LL << std::vector<long long>{2} << std::vector<long long>{1, 3}
            << std::vector<long long>{2, 5, 4};
        // Two pins already fill the limit of 2, so no room is left and all three unpinned records
        // go.
        QTest::newRow("pins fill the limit")
            << 2LL << std::vector<long long>{1, 4} << std::vector<long long>{2, 3, 5}
            << std::vector<long long>{4, 1};
        // A limit of 0 is treated as 1, so pruning does not empty the tab: the newest record
        // stays.
        QTest::newRow("zero keeps one")
            << 0LL << std::vector<long long>{} << std::vector<long long>{1, 2, 3, 4}
            << std::vector<long long>{5};
        // Five pinned records exceed the limit of 1, yet nothing is removed. The limit can
        // therefore be exceeded by pins.
        QTest::newRow("all pinned")
            << 1LL << std::vector<long long>{1, 2, 3, 4, 5} << std::vector<long long>{}
            << std::vector<long long>{5, 4, 3, 2, 1};
    }

    void pruning() {
        QFETCH(qlonglong, max);
        QFETCH(std::vector<long long>, pinned);
        QFETCH(std::vector<long long>, removed);
        QFETCH(std::vector<long long>, kept);
        HistoryStore db(path());
        for (int i = 1; i <= 5; ++i)
            db.add_item(text_item("r" + std::to_string(i)));
        db.add_item(text_item("other tab"), 1);  // another category is never counted or pruned
        for (long long id : pinned)
            db.update_item_isTop(id);
        // The pruned records come back in full, not just as ids. Each text was made from the
        // record's id, so the loop below can tell whether id and content still belong together.
        const auto gone = db.prune_oldest_non_top_items(max);
        QCOMPARE(ids_of(gone), removed);
        for (const auto& item : gone)
            QCOMPARE(item.data, Json("r" + std::to_string(item.id)));
        QCOMPARE(ids_of(db.get_items_page()), kept);
        QCOMPARE(db.count_items(1), 1LL);
    }

    // Ids 1 to 3 are in category 0, with 2 pinned, and 4 is in category 1. A deletion names the
    // category as well as the id, and both must match.
    void delete_operations() {
        HistoryStore db(path());
        db.add_item(text_item("a"));
        db.add_item(text_item("b", "True"));
        db.add_item(text_item("c"));
        db.add_item(text_item("d"), 1);
        db.delete_item(1, 1);  // wrong category: nothing happens
        QCOMPARE(db.count_items(0), 3LL);
        db.delete_item(1, 0);
        QCOMPARE(ids_of(db.get_items_page()), (std::vector<long long>{2, 3}));
        HistoryItem shot = text_item("./img/a.png");
        shot.type = "image";
        const long long shot_id = db.add_item(shot);
        shot.isTop = "True";
        db.add_item(shot);  // pinned: stays
        // The image records among the deleted ones come back, for their files.
        QCOMPARE(ids_of(db.delete_non_top_items(0)), std::vector<long long>{shot_id});
        QCOMPARE(ids_of(db.get_items_page()), (std::vector<long long>{shot_id + 1, 2}));
        QCOMPARE(db.count_items(1), 1LL);
    }

    // An edit replaces a record by a new one in one step.
    void replace_item() {
        // The replacement is a new record with a higher id, so it moves to the top of the unpinned
        // ones. It takes its pin flag from the new item: the old record was pinned, the new one is
        // "False".
        HistoryStore db(path());
        const long long old_id = db.add_item(text_item("old", "True"), 1);
        db.add_item(text_item("other"), 1);
        const long long new_id = db.replace_item(old_id, 1, text_item("new"));
        QVERIFY(new_id > old_id);
        const auto items = db.get_items_page(1);
        QCOMPARE(items.size(), size_t(2));
        QCOMPARE(items[0].id, new_id);
        QCOMPARE(items[0].data, Json("new"));
        QCOMPARE(items[0].isTop, std::string("False"));
        // A failing add leaves the old record in place.
        SQLite::Database(path(), SQLite::OPEN_READWRITE)
            .exec(
                "CREATE TRIGGER no_adds BEFORE INSERT ON clipboard_data BEGIN SELECT RAISE(ABORT, "
                "'full'); END");
        // The trigger makes the insert fail halfway through the replacement. Removing the old
        // record and adding the new one must share a transaction; otherwise the removal would
        // stand and the text would be lost. The old record is still first and the count still 2.
        QVERIFY_EXCEPTION_THROWN(db.replace_item(new_id, 1, text_item("lost?")), std::exception);
        QCOMPARE(db.get_items_page(1)[0].data, Json("new"));
        QCOMPARE(db.count_items(1), 2LL);
    }

    // Image data comes in two shapes, a list of paths and a single path, and both are found
    // because the type decides and not the content. The result is ordered oldest first, unlike a
    // page of the list.
    void image_items_of_a_category() {
        HistoryStore db(path());
        HistoryItem image = text_item("");
        image.type = "image";
        image.data = Json::array({"./img/common/x.png"});
        const long long a = db.add_item(image, 1);
        db.add_item(image, 0);
        db.add_item(text_item("./img/common/x.png"), 1);  // a text is no image
        image.data = "./img/common/y.png";
        const long long b = db.add_item(image, 1);
        QCOMPARE(ids_of(db.image_items(1)), (std::vector<long long>{a, b}));
        QCOMPARE(db.image_items(1)[1].data, Json("./img/common/y.png"));
        // Deleting tells whether there was a record.
        QVERIFY(db.delete_item(a, 1));
        // A second deletion finds nothing and returns false, and so does the right id with the
        // wrong category. A caller can therefore tell whether a record was really removed.
        QVERIFY(!db.delete_item(a, 1));
        QVERIFY(!db.delete_item(b, 0));
    }

    // Names are trimmed before they are stored. A new group gets the highest sort number plus one,
    // so the first two get 1 and 2.
    void groups() {
        HistoryStore db(path());
        const long long work = db.add_group("  工作 ");
        const long long home = db.add_group("home");
        auto groups = db.list_groups();
        QCOMPARE(groups.size(), size_t(2));
        QCOMPARE(groups[0].name, std::string("工作"));
        QCOMPARE(groups[0].sort, 1LL);
        QCOMPARE(groups[1].sort, 2LL);

        QVERIFY_EXCEPTION_THROWN(db.add_group("   "), std::invalid_argument);
        try {
            // These three bytes are U+3000 in UTF-8. Trimming that knew only ASCII blanks would
            // let the name through as non-empty.
            db.add_group("\xe3\x80\x80");  // an ideographic space is blank too
            QFAIL("an empty group name was accepted");
        } catch (const std::invalid_argument& e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("group name empty"));
        }
        // Two kinds of failure are kept apart: a blank name is refused as an invalid argument,
        // while a name already in use surfaces as a database error.
        QVERIFY_EXCEPTION_THROWN(db.add_group("home"), SQLite::Exception);
        // Renaming a group to the name it already has must not count as a duplicate.
        db.rename_group(home, "home");  // its own name
        QVERIFY_EXCEPTION_THROWN(db.rename_group(home, "工作"), SQLite::Exception);
        QVERIFY_EXCEPTION_THROWN(db.rename_group(home, " "), std::invalid_argument);
        db.rename_group(12345, "ghost");  // no such group: nothing changes
        QCOMPARE(db.list_groups().size(), size_t(2));

        // Numbers the groups by their place in the list, starting at 0, so home gets 0 and work 1.
        // The group added afterwards gets 2 and lands at the end.
        db.set_groups_order({home, work});
        groups = db.list_groups();
        QCOMPARE(groups[0].id, home);
        QCOMPARE(groups[0].sort, 0LL);
        QCOMPARE(groups[1].sort, 1LL);
        const long long third = db.add_group("third");
        QCOMPARE(db.list_groups().back().id, third);
        QCOMPARE(db.list_groups().back().sort, 2LL);

        // Records in the group, in both tabs, fall back to group 0 when it is deleted.
        db.add_item(text_item("a"));
        db.add_item(text_item("b"), 1);
        db.add_item(text_item("c"));
        const std::string before = db.get_items_page(0)[0].updateTime;
        // A group is not bound to a tab: records 1 and 2 lie in different categories and both
        // join. The id -4 matches no record and does no harm, and the empty list in the next call
        // changes nothing.
        db.update_items_group({1, 2, -4}, work);
        db.update_items_group({}, home);
        QCOMPARE(db.count_items(0, "", work), 1LL);
        QCOMPARE(db.count_items(1, "", work), 1LL);
        QCOMPARE(db.get_items_page(0)[0].updateTime, before);
        db.delete_group(work);
        QCOMPARE(db.count_items(0, "", work), 0LL);
        QCOMPARE(db.get_items_page(1)[0].group_id, 0LL);
        // Three groups were made and one deleted; home and third remain.
        QCOMPARE(db.list_groups().size(), size_t(2));
    }

    // Binding all 40000 ids in a single statement would exceed what SQLite accepts, so the update
    // has to cope with lists of this length some other way. Only record 1 exists; the remaining
    // ids match nothing and must not cause an error.
    void many_ids_in_one_update() {
        HistoryStore db(path());
        std::vector<long long> ids;
        for (int i = 0; i < 40000; ++i)
            ids.push_back(i + 1);  // beyond SQLite's parameter limit
        db.add_item(text_item("x"));
        db.update_items_group(ids, 3);
        QCOMPARE(db.count_items(0, "", 3), 1LL);
    }

    void damaged_file_is_refused_unchanged_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("text file") << QByteArray("this is not a database\n").repeated(300);
        // A file that starts like a database but holds nonsense after the signature. The signature
        // is 16 bytes including a closing zero byte, which is appended separately because
        // constructing from a literal stops at the zero. With the 4080 bytes after it the file is
        // 4096 bytes long.
        QByteArray header("SQLite format 3");
        header.append('\0');
        header.append(QByteArray(4080, '\x5a'));
        QTest::newRow("damaged header") << header;
    }

    // Both ways of refusing are accepted, since the two contents fail at different depths. What
    // counts is that the error is a StoreOpenError, the bytes are unchanged and no -wal file is
    // left beside them.
    void damaged_file_is_refused_unchanged() {
        QFETCH(QByteArray, content);
        const QString file = QString::fromStdString(path("bad.db"));
        {
            // The block ends before the store opens the file, so the buffered bytes have been
            // written out and the handle is closed.
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        const QByteArray digest = file_digest(file);
        try {
            HistoryStore db(path("bad.db"));
            QFAIL("a damaged file was opened");
        } catch (const store::StoreOpenError& e) {
            QVERIFY(e.problem == store::StoreProblem::not_a_database ||
                    e.problem == store::StoreProblem::damaged);
        }
        QCOMPARE(file_digest(file), digest);
        QVERIFY(!QFile::exists(file + QStringLiteral("-wal")));
    }

    // Damage past the first page: the file is refused by the start-up check, unchanged.
    void damaged_data_pages_are_found() {
        // Closing the store as the last connection lets SQLite move the contents of the
        // write-ahead log into the main file. Without that the damage below could hit a file that
        // lacks most of the records.
        const std::string file = path("pages.db");
        {
            HistoryStore db(file);
            for (int i = 0; i < 3000; ++i)
                db.add_item(text_item(std::string(200, 'x')));
        }
        QVERIFY(store::check_database_file(file).ok());
        QFile f(QString::fromStdString(file));
        QVERIFY(f.open(QIODevice::ReadWrite));
        const qint64 size = f.size();
        // Makes sure the middle of the file lies far behind the first page, so that the damage
        // hits neither the header nor the schema. 3000 records of 200 characters take up well over
        // the 409600 bytes asked for here.
        QVERIFY(size > 100 * 4096);
        f.seek(size / 2);
        f.write(QByteArray(8192, '\xA5'));
        f.close();
        const QByteArray digest = file_digest(QString::fromStdString(file));
        QVERIFY(!store::check_database_file(file).ok());
        QCOMPARE(file_digest(QString::fromStdString(file)), digest);
        // A file that does not exist passes the check: that is the state at a first start, when
        // there is no history yet.
        QVERIFY(store::check_database_file(path("missing.db")).ok());
    }

    // The counts a list shows come from figures kept beside the records; whatever happens
    // to the records, they equal what counting the records themselves gives. Also while the
    // figures of an older history are being filled, a few records between two changes:
    // the part filled so far stays exact, and so do the figures once complete.
    void counts_stay_exact_data() {
        // The number of records handled by one filling step. 0 keeps the figures that a new store
        // has from the start; 4 makes the test begin with an older history and fill slowly, so
        // that the changes meet half-filled figures.
        QTest::addColumn<int>("chunk");
        QTest::newRow("figures complete") << 0;
        QTest::newRow("figures being filled") << 4;
    }
    // Makes one kind of change after another and calls check after each, naming the step for the
    // failure message. The same sequence runs with complete figures and with figures still being
    // filled.
    void counts_stay_exact() {
        QFETCH(int, chunk);
        const std::string file = path();
        std::vector<long long> ids;
        // Held in an optional so that the store can be closed and opened again within the test.
        // The pointer beside it must be set anew after emplace, and the reference used later is
        // taken only when the final store exists.
        std::optional<HistoryStore> opened(std::in_place, file);
        HistoryStore* store = &*opened;
        if (chunk > 0) {
            // An older version's history: its records, no figures.
            for (int i = 0; i < 60; ++i)
                ids.push_back(store->add_item(
                    text_item("r" + std::to_string(i), i % 7 == 0 ? "True" : "False"),
                    i % 4 == 0 ? 1 : 0));
            opened.reset();
            {
                SQLite::Database raw(file, SQLite::OPEN_READWRITE);
                // Removes the triggers and both tables, which leaves a file with records but no
                // trace of the figures. The store has to be closed before this, and the reopening
                // must find the figures not ready.
                for (const char* t : {"lyclip_tally_ins", "lyclip_tally_del", "lyclip_tally_upd"})
                    raw.exec(std::string("DROP TRIGGER ") + t);
                raw.exec("DROP TABLE lyclip_tally");
                raw.exec("DROP TABLE lyclip_tally_state");
            }
            opened.emplace(file);
            store = &*opened;
            QVERIFY(!store->counts_ready());
        }
        HistoryStore& db = *store;
        // A read-only connection kept for the whole test. It supplies the comparison values,
        // independent of the store's connection.
        SQLite::Database raw(file, SQLite::OPEN_READONLY);
        // Counts the records themselves. NOT INDEXED forces a walk over the table, so no index
        // takes part in the result. For pinned, -1 means both kinds, 1 the pinned and 0 the
        // others; a NULL flag needs its own condition there, because NULL <> 'True' is not true.
        const auto scanned = [&](int cat, long long group, int pinned) {
            std::string sql = "SELECT count(*) FROM clipboard_data NOT INDEXED WHERE category=?";
            if (group > 0)
                sql += " AND group_id=?";
            if (pinned >= 0)
                sql += pinned ? " AND isTop='True'" : " AND (isTop IS NULL OR isTop<>'True')";
            SQLite::Statement q(raw, sql);
            // The running number keeps the bound values in step with the placeholders, as the one
            // for the group exists only when a group is asked for.
            int i = 1;
            q.bind(i++, cat);
            if (group > 0)
                q.bind(i++, static_cast<int64_t>(group));
            q.executeStep();
            return q.getColumn(0).getInt64();
        };
        // While filling: the figures against the records they cover so far.
        const auto check_filled_part = [&](const char* step) {
            SQLite::Statement state(raw, "SELECT start_max, done_down_to FROM lyclip_tally_state");
            if (!state.executeStep())
                return QString("%1: no filling state").arg(step);
            const long long start_max = state.getColumn(0).getInt64();
            const long long down_to = state.getColumn(1).getInt64();
            // Compares four pairs in one query: categories 0 and 1, each pinned and unpinned. A
            // combination without a row in the figures counts as 0, and a NULL flag as unpinned.
            SQLite::Statement q(
                raw,
                "SELECT (SELECT count(*) FROM clipboard_data WHERE (rowid > ?1 OR rowid >= ?2)"
                " AND category=c AND IFNULL(isTop = 'True', 0)=p),"
                " (SELECT IFNULL(SUM(n), 0) FROM lyclip_tally WHERE cat=c AND pinned=p)"
                " FROM (SELECT 0 AS c UNION ALL SELECT 1) CROSS JOIN"
                " (SELECT 0 AS p UNION ALL SELECT 1)");
            q.bind(1, static_cast<int64_t>(start_max));
            q.bind(2, static_cast<int64_t>(down_to));
            while (q.executeStep())
                if (q.getColumn(0).getInt64() != q.getColumn(1).getInt64())
                    return QString("%1: %2 records covered, %3 in the figures")
                        .arg(step)
                        .arg(q.getColumn(0).getInt64())
                        .arg(q.getColumn(1).getInt64());
            return QString();
        };
        // Returns an empty string when all agrees and otherwise a description, so QCOMPARE with
        // QString() prints what differs. While the figures are incomplete, each call first
        // compares the filled part and then fills one more chunk, so that the next change meets a
        // different state.
        const auto check = [&](const char* step) {
            if (chunk > 0 && !db.counts_ready()) {
                const QString filled = check_filled_part(step);
                if (!filled.isEmpty())
                    return filled;
                db.build_counts_step(chunk);
            }
            for (int cat : {0, 1})
                for (long long group : {0LL, 1LL, 2LL})
                    if (db.count_items(cat, "", group) != scanned(cat, group, -1))
                        return QString("%1: category %2 group %3: %4 counted, %5 there")
                            .arg(step)
                            .arg(cat)
                            .arg(group)
                            .arg(db.count_items(cat, "", group))
                            .arg(scanned(cat, group, -1));
            // The pinned records come first in every page: the split must be exact too.
            const auto page = db.get_items_page(0, 1000, 0);
            long long pinned = 0;
            while (pinned < static_cast<long long>(page.size()) && page[pinned].is_top())
                ++pinned;
            if (pinned != scanned(0, 0, 1))
                return QString("%1: %2 pinned first, %3 pinned")
                    .arg(step)
                    .arg(pinned)
                    .arg(scanned(0, 0, 1));
            return QString();
        };
        // Adds nothing when the older history already supplied the 60 records. Both variants use
        // the same remainders, so they start from the same data.
        for (int i = static_cast<int>(ids.size()); i < 60; ++i)
            ids.push_back(
                db.add_item(text_item("r" + std::to_string(i), i % 7 == 0 ? "True" : "False"),
                            i % 4 == 0 ? 1 : 0));
        QCOMPARE(check("captures"), QString());
        db.prune_oldest_non_top_items(30, 0);
        QCOMPARE(check("pruning"), QString());
        // Of the 60 records 45 are in category 0, so pruning to 30 removes the 15 oldest unpinned
        // ones.
        QCOMPARE(db.count_items(0), 30LL);
        const long long g1 = db.add_group("甲"), g2 = db.add_group("乙");
        // The comparison in check runs over the groups 0, 1 and 2 as fixed numbers, so the new
        // groups must really have received these ids.
        QCOMPARE(g1, 1LL);
        QCOMPARE(g2, 2LL);
        // The first three ids were removed by the pruning and must not alter the figures. The next
        // call moves ids[58] from one group to the other, which has to lower one figure and raise
        // the other.
        db.update_items_group({ids[1], ids[2], ids[3], ids[57], ids[58]}, g1);
        db.update_items_group({ids[58], ids[59]}, g2);
        QCOMPARE(check("groups"), QString());
        db.update_item_isTop(ids[57], "True");
        db.update_item_isTop(ids[0], "False");
        db.update_item_isTop(ids[59], "true");  // only "True" pins
        QCOMPARE(check("pins"), QString());
        db.delete_item(ids[58], 0);
        db.delete_item(ids[4], 1);
        // Deleting a record that is gone must not lower the figures a second time.
        db.delete_item(ids[4], 1);  // gone already
        // The old record was pinned and in a group, and its replacement is neither, so several
        // figures change in one operation.
        db.replace_item(ids[57], 0, text_item("edited"));
        QCOMPARE(check("deletes"), QString());
        db.delete_group(g1);
        QCOMPARE(check("group deleted"), QString());
        db.delete_non_top_items(1);
        QCOMPARE(check("unpinned of a tab deleted"), QString());
        // Records written by a program that knows nothing of the figures.
        {
            // Writes with plain SQL on another connection. The figures can only stay right if the
            // database itself maintains them, which is what the triggers in the file are for.
            SQLite::Database other(file, SQLite::OPEN_READWRITE);
            other.exec(
                "INSERT INTO clipboard_data (category, group_id, type, data, isTop, createTime)"
                " VALUES (0, 2, 'text', '\"x\"', 'True', 'now'), (1, 0, 'text', '\"y\"', 'False', "
                "'now')");
            other.exec("UPDATE clipboard_data SET category=1 WHERE id=" + std::to_string(ids[10]));
        }
        QCOMPARE(check("another writer"), QString());
        if (chunk > 0) {
            QVERIFY(!db.counts_ready());  // the changes came faster than the filling
            // The loop body is empty because the step does the work and reports when it is done.
            // Afterwards check no longer takes the branch for partial figures and compares against
            // the finished ones.
            while (!db.build_counts_step(chunk).done) {
            }
            QVERIFY(db.counts_ready());
            QCOMPARE(check("figures complete"), QString());
        }
    }

    // A database made before the figures existed (or replaced by a download) gets them on
    // opening, built from its records.
    void counts_built_for_an_older_database() {
        // Of 25 records the 20 with the lowest ids remain, and every fifth of them is in category
        // 1: that makes 4 there and 16 in category 0. The counts must come from these records, not
        // from anything kept from before.
        const std::string file = path();
        {
            HistoryStore db(file);
            for (int i = 0; i < 25; ++i)
                db.add_item(text_item("r", i < 5 ? "True" : "False"), i % 5 == 0 ? 1 : 0);
        }
        {
            SQLite::Database raw(file, SQLite::OPEN_READWRITE);
            raw.exec("DROP TRIGGER lyclip_tally_ins");
            raw.exec("DELETE FROM clipboard_data WHERE id > 20");
            raw.exec("DROP TABLE lyclip_tally");
        }
        HistoryStore db(file);
        QCOMPARE(db.count_items(0), 16LL);
        QCOMPARE(db.count_items(1), 4LL);
        db.add_item(text_item("one more"));
        // A count that rises with the next record shows that the dropped insert trigger is back
        // too, and not just the table.
        QCOMPARE(db.count_items(0), 17LL);
        QCOMPARE(db.table(), std::string("clipboard_data"));  // the figures are never taken for it
    }

    // What the start-up checks at once: header, size and schema, not every page.
    void structure_check() {
        const std::string file = path("structure.db");
        {
            HistoryStore db(file);
            for (int i = 0; i < 3000; ++i)
                db.add_item(text_item(std::string(200, 'x')));
        }
        QVERIFY(store::check_database_structure(file).ok());
        QVERIFY(store::check_database_structure(path("missing.db")).ok());
        const QByteArray sound = harness_read(file);
        // Replaces the whole file and returns the verdict on it, so the cases do not affect one
        // another.
        const auto verdict = [&](const QByteArray& bytes) {
            QFile f(QString::fromStdString(file));
            f.open(QIODevice::WriteOnly | QIODevice::Truncate);
            f.write(bytes);
            f.close();
            return store::check_database_structure(file);
        };
        QVERIFY(!verdict("this is not a database\n").ok());
        // The length of 16 takes in the zero byte that ends the literal, which completes the
        // signature.
        QVERIFY(!verdict(QByteArray("SQLite format 3", 16) + QByteArray(4080, '\x5a')).ok());
        // The header of a database gives its size in pages, so a file cut in half can be
        // recognised without reading the records.
        QCOMPARE(verdict(sound.left(sound.size() / 2)).problem, store::StoreProblem::damaged);
        // Damage inside the records is left to the full check.
        QByteArray pages = sound;
        // Replaces 8192 bytes by as many others, leaving the file size as it was. The quick check
        // passes and the full check refuses, which marks the limit between the two.
        pages.replace(pages.size() / 2, 8192, QByteArray(8192, '\xA5'));
        QVERIFY(verdict(pages).ok());
        QVERIFY(!store::check_database_file(file).ok());
    }

    // A store opened while the full check still runs writes nothing until it has passed,
    // and nothing at all when it fails; reading goes on meanwhile.
    void writes_wait_for_the_check() {
        // First a sound file, where the write waits for the check and then goes through. Then the
        // same file with damaged middle pages, where reading the groups works but writing is
        // refused.
        const std::string file = path("gated.db");
        {
            HistoryStore db(file);
            for (int i = 0; i < 3000; ++i)
                db.add_item(text_item(std::string(200, 'x')));
            db.add_group("甲");
        }
        {
            HistoryStore sound(file, store::check_database_file_async(file));
            QVERIFY(sound.add_item(text_item("after the check")) > 0);
        }
        QFile f(QString::fromStdString(file));
        QVERIFY(f.open(QIODevice::ReadWrite));
        f.seek(f.size() / 2);
        f.write(QByteArray(8192, '\xA5'));
        f.close();
        const QByteArray digest = file_digest(QString::fromStdString(file));
        {
            HistoryStore db(file, store::check_database_file_async(file));
            QCOMPARE(db.list_groups().size(), size_t(1));
            // Four different kinds of change, each as a function that can be handed to the
            // exception macro. All must pass the same barrier; one that went round it would write
            // into a damaged file.
            const auto add = [&] { db.add_item(text_item("lost")); };
            const auto pin = [&] { db.update_item_isTop(1, "True"); };
            const auto group = [&] { db.add_group("乙"); };
            const auto prune = [&] { db.prune_oldest_non_top_items(10); };
            QVERIFY_EXCEPTION_THROWN(add(), store::StoreOpenError);
            QVERIFY_EXCEPTION_THROWN(pin(), store::StoreOpenError);
            QVERIFY_EXCEPTION_THROWN(group(), store::StoreOpenError);
            QVERIFY_EXCEPTION_THROWN(prune(), store::StoreOpenError);
        }
        // Compared after the store has closed, so the closing must not have written anything
        // either.
        QCOMPARE(file_digest(QString::fromStdString(file)), digest);
    }

    // A filling the disk could not take is started anew: the index is emptied (its pages
    // free for the records), and filled again it finds what the scan finds.
    void search_index_restarted() {
        const std::string file = path("restart.db");
        {
            HistoryStore db(file);
            for (int i = 0; i < 300; ++i)
                db.add_item(text_item(i % 3 ? "plain text" : "needle text"));
        }
        {
            SQLite::Database raw(file, SQLite::OPEN_READWRITE);
            for (const char* t : {"lyclip_search_ins", "lyclip_search_del", "lyclip_search_upd"})
                raw.exec(std::string("DROP TRIGGER ") + t);
            raw.exec("DROP TABLE lyclip_search");
        }
        HistoryStore db(file);
        // Two steps of 50 cover only part of the 300 records, so the restart interrupts a filling
        // under way.
        db.build_search_index_step(50);
        db.build_search_index_step(50);
        db.records().restart_search_index();
        QVERIFY(!db.search_index_ready());
        {
            SQLite::Database raw(file, SQLite::OPEN_READONLY);
            // An FTS5 index without any text still keeps two bookkeeping rows in its data table,
            // so 2 stands for emptied.
            QCOMPARE(raw.execAndGet("SELECT count(*) FROM lyclip_search_data").getInt(), 2);
        }
        db.add_item(text_item("needle after"));
        while (!db.build_search_index_step(50).done) {
        }
        // Every third of the 300 records contains the word, which makes 100, and the one added
        // after the restart makes 101. Too few would mean records skipped by the second filling,
        // too many would mean entries left from the first.
        QCOMPARE(db.count_items(0, "needle"), 101LL);
        QCOMPARE(db.get_items_page(0, 500, 0, "needle").size(), size_t(101));
    }

    // An older history opened while the check has not run: the opening adds nothing and so
    // waits for nothing; counting and searching read the records meanwhile, and the first
    // write (after the check) adds the counts, the search index and the deletions.
    void older_history_completed_by_the_first_write() {
        const std::string file = path("older.db");
        {
            HistoryStore db(file);
            for (int i = 0; i < 40; ++i)
                db.add_item(text_item(i % 4 ? "plain" : "needle"), i % 5 == 0 ? 1 : 0);
        }
        {
            // Strips the file of all that the store adds beside the records: six triggers and five
            // tables.
            SQLite::Database raw(file, SQLite::OPEN_READWRITE);
            for (const char* t : {"lyclip_tally_ins", "lyclip_tally_del", "lyclip_tally_upd",
                                  "lyclip_search_ins", "lyclip_search_del", "lyclip_search_upd"})
                raw.exec(std::string("DROP TRIGGER ") + t);
            for (const char* t : {"lyclip_search", "lyclip_search_state", "lyclip_tally",
                                  "lyclip_tally_state", "lyclip_deleted"})
                raw.exec(std::string("DROP TABLE ") + t);
        }
        // Opens a new connection for each question, so the answer describes the file at that
        // moment.
        const auto has_table = [&](const char* name) {
            return SQLite::Database(file, SQLite::OPEN_READONLY).tableExists(name);
        };
        auto check = std::make_shared<store::DeferredCheck>(file);  // not started
        HistoryStore db(file, check);
        // The check is handed over without being started. That it is still not done after the
        // opening proves that the opening did not have to wait for it.
        QVERIFY(!check->done());
        QVERIFY(!has_table("lyclip_tally"));
        QCOMPARE(db.count_items(0), 32LL);
        QCOMPARE(db.count_items(1), 8LL);
        // Ten of the 40 records contain the word, and two of them, the first and the twenty-first,
        // are in category 1. That leaves 8, found here without an index.
        QCOMPARE(db.count_items(0, "needle"), 8LL);
        QCOMPARE(db.get_items_page(0, 5, 0, "needle").size(), size_t(5));
        QVERIFY(!db.counts_ready());
        QVERIFY(!db.search_index_ready());

        QVERIFY(db.add_item(text_item("needle again")) > 0);
        // Nothing else in this test starts the check, so the write must have seen to it before
        // touching the file.
        QVERIFY(check->done());
        for (const char* t : {"lyclip_tally", "lyclip_search", "lyclip_deleted"})
            QVERIFY2(has_table(t), t);
        // Record 1 is in category 1 and contains the word. Its deletion lowers that tab from 8 to
        // 7 but leaves the search in category 0 at 9, which is 8 plus the new record.
        QVERIFY(db.delete_item(1, 1));
        while (!db.build_counts_step().done) {
        }
        while (!db.build_search_index_step().done) {
        }
        QCOMPARE(db.count_items(0), 33LL);
        QCOMPARE(db.count_items(1), 7LL);
        QCOMPARE(db.count_items(0, "needle"), 9LL);
    }

    // The keyword is trimmed, split at the wildcards and cut into overlapping pieces of three
    // characters, which are joined with AND. Runs shorter than three yield nothing, and an empty
    // query means the index cannot help. The query may let through too many records, since it
    // ignores order and distance, so candidates still have to be compared with the keyword.
    void search_index_query_data() {
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<QString>("query");
        QTest::newRow("three letters") << "abc"
                                       << "\"abc\"";
        QTest::newRow("two letters: none") << "ab"
                                           << "";
        // "ab" and "g" are too short to give a piece; only "cdef" between the wildcards does, as
        // "cde" and "def".
        QTest::newRow("runs between wildcards") << " ab%cdef_g "
                                                << "\"cde\" AND \"def\"";
        QTest::newRow("two runs") << "abc_def"
                                  << "\"abc\" AND \"def\"";
        QTest::newRow("a trigram once") << "abcabc"
                                        << "\"abc\" AND \"bca\" AND \"cab\"";
        // Inside a quoted FTS5 string a quote is written twice. The four characters give the
        // pieces a"b and "bc, each with its own doubled quote.
        QTest::newRow("quote doubled") << "a\"bc"
                                       << "\"a\"\"b\" AND \"\"\"bc\"";
        // Pieces are counted in characters and not in UTF-8 bytes: three Chinese characters are
        // nine bytes but form one piece.
        QTest::newRow("three Chinese characters") << "剪贴板"
                                                  << "\"剪贴板\"";
        QTest::newRow("Chinese and Latin") << "剪贴板a"
                                           << "\"剪贴板\" AND \"贴板a\"";
        QTest::newRow("two Chinese characters: none") << "剪贴"
                                                      << "";
        QTest::newRow("repeated letters") << QString(40, QChar('x')) + "yz"
                                          << "\"xxx\" AND \"xxy\" AND \"xyz\"";
        // These 36 characters would give 34 pieces; the query stops after the first 32, which
        // keeps its length bounded. Leaving out the last two only widens the set of candidates.
        const QString letters = "abcdefghijklmnopqrstuvwxyz0123456789";
        QStringList first;
        for (int i = 0; i < 32; ++i)
            first << "\"" + letters.mid(i, 3) + "\"";
        QTest::newRow("a long keyword: its first 32") << letters << first.join(" AND ");
    }

    void search_index_query() {
        QFETCH(QString, keyword);
        QFETCH(QString, query);
        QCOMPARE(QString::fromStdString(store::search_index_query(keyword.toStdString())), query);
    }

    // Searching through the index finds exactly what reading every record finds, whether
    // the index is complete or still being filled.
    void search_matches_the_scan() {
        // Runs each keyword through the store and through a plain scan, in three states of the
        // index: complete, partly filled and filled again. Ids, order and count must agree in all
        // of them.
        const std::string file = path();
        const std::vector<std::string> texts = {"Hello World",
                                                "hello world again",
                                                "HELLO",
                                                "say hello_world",
                                                "100% sure",
                                                "50 %",
                                                "剪贴板历史",
                                                "复制剪贴板",
                                                "剪贴",
                                                "quote \"inside\" here",
                                                "back\\slash path C:\\dir",
                                                "under_score",
                                                "x",
                                                "ab",
                                                "ÄÖÜ umlauts äöü",
                                                "tab\there",
                                                "needle in a haystack",
                                                "Needle",
                                                "NEEDLE!",
                                                "% and _ alone"};
        {
            HistoryStore db(file);
            // Five rounds over the 20 texts make 100 records. Every third one gets a number
            // appended, and pins and categories follow other remainders, so the same text occurs
            // in different combinations.
            for (size_t i = 0; i < texts.size() * 5; ++i)
                db.add_item(
                    text_item(texts[i % texts.size()] + (i % 3 ? "" : " #" + std::to_string(i)),
                              i % 11 == 0 ? "True" : "False"),
                    i % 7 == 0 ? 1 : 0);
        }
        // Includes keywords too short for the index, wildcards inside and alone, padding, and text
        // in its escaped stored form. Umlauts are there because LIKE in SQLite ignores case for
        // ASCII letters only, and the index must not find more than that.
        const QStringList keywords = {
            "hello",  "HELLO", "llo wor",    "o_w",           "lo%wo", "100%", "%",   "_",
            "剪贴板", "剪贴",  "贴",         "\\\"inside",    "\\\\",  "ä",    "ÄÖÜ", "needle",
            "x",      "ab",    "  needle  ", "zzz not there", "e_e",   "d%e"};
        SQLite::Database raw(file, SQLite::OPEN_READONLY);
        const auto scanned = [&](const std::string& kw) {
            // The order of a page: pinned first, each newest first.
            SQLite::Statement q(
                raw,
                "SELECT id FROM clipboard_data NOT INDEXED WHERE category=0 AND data LIKE ?"
                " ORDER BY isTop='True' DESC, id DESC");
            q.bind(1, "%" + kw + "%");
            std::vector<long long> ids;
            while (q.executeStep())
                ids.push_back(q.getColumn(0).getInt64());
            return ids;
        };
        const auto compare = [&](HistoryStore& db, const char* state) {
            for (const QString& k : keywords) {
                const std::string kw = k.toStdString();
                // The scan takes the keyword as it is, so it is trimmed here first; the store
                // receives the untrimmed one and must do this itself.
                const std::string trimmed = k.trimmed().toStdString();
                const auto want = scanned(trimmed);
                std::vector<long long> got;
                for (const auto& item : db.get_items_page(0, 1000, 0, kw))
                    got.push_back(item.id);
                if (got != want || db.count_items(0, kw) != static_cast<long long>(want.size()))
                    return QString("%1, keyword '%2': %3 found, %4 there")
                        .arg(state, k)
                        .arg(got.size())
                        .arg(want.size());
            }
            return QString();
        };
        HistoryStore db(file);
        QVERIFY(db.search_index_ready());
        QCOMPARE(compare(db, "complete index"), QString());
        // An index being filled: searches read every record meanwhile.
        {
            SQLite::Database rw(file, SQLite::OPEN_READWRITE);
            rw.exec("DROP TABLE lyclip_search");
        }
        HistoryStore older(file);
        QVERIFY(!older.search_index_ready());
        // 17 of 100 records leave the index incomplete. A search that already relied on it would
        // miss the rest.
        older.build_search_index_step(17);
        QVERIFY(!older.search_index_ready());
        QCOMPARE(compare(older, "half-filled index"), QString());
        while (!older.build_search_index_step(17).done) {
        }
        QCOMPARE(compare(older, "filled index"), QString());
    }

    // Filling the index chunk by chunk while records come and go leaves it exactly what the
    // records hold (SQLite's own integrity check of the index compares it with them).
    // A read nobody waits for any more ends early; its connection, back in the pool, reads
    // on as before.
    void stopped_read_ends_early() {
        HistoryStore db(path());
        for (int i = 0; i < 3000; ++i)
            db.add_item(text_item("record " + std::to_string(i)));
        // Set before the read begins, so the read has to break off whatever the speed of the
        // machine. It is declared outside the block and thus outlives the lease that points to it.
        std::atomic<bool> stop{true};
        {
            auto lease = db.read();
            lease.stop_when(&stop);
            QVERIFY_EXCEPTION_THROWN(lease.records().count_items(0, "record 1", 0),
                                     SQLite::Exception);
        }
        // The interrupted connection goes back to the pool instead of being discarded. The next
        // lease gets this one, and a stop flag still attached to it would break off that read as
        // well.
        QCOMPARE(db.idle_read_connections(), size_t(1));
        auto lease = db.read();
        // The keyword occurs in record 299 and in 2990 to 2999, which makes 11.
        QCOMPARE(lease.records().count_items(0, "record 299", 0), 11LL);
    }

    void search_index_filled_beside_writes() {
        const std::string file = path();
        {
            HistoryStore db(file);
            for (int i = 0; i < 200; ++i)
                db.add_item(text_item("record " + std::to_string(i) + (i % 10 ? "" : " needle")));
        }
        {
            SQLite::Database rw(file, SQLite::OPEN_READWRITE);
            for (const char* t : {"lyclip_search_ins", "lyclip_search_del", "lyclip_search_upd"})
                rw.exec(std::string("DROP TRIGGER ") + t);
            rw.exec("DROP TABLE lyclip_search");
            rw.exec("DROP TABLE lyclip_search_state");
        }
        HistoryStore db(file);
        QVERIFY(!db.search_index_ready());
        double last = -1;
        int steps = 0;
        // Each round fills 23 records and then adds, deletes and replaces some. The store must
        // neither miss a record written behind the point of filling nor remove one from the index
        // that was not yet in it. Progress may stand still but must not go back.
        for (;;) {
            const auto step = db.build_search_index_step(23);
            QVERIFY(step.fraction >= last);
            last = step.fraction;
            ++steps;
            // Writes between the chunks: below, inside and above what is filled so far.
            db.add_item(text_item("new needle " + std::to_string(steps)));
            db.delete_item(steps * 7, 0);
            db.delete_item(200 - steps * 5, 0);
            db.replace_item(100 + steps, 0, text_item("edited needle"));
            if (step.done)
                break;
        }
        QCOMPARE(last, 1.0);
        // 200 records in steps of 23 need at least nine rounds, so the writes really came between
        // the chunks.
        QVERIFY(steps >= 9);
        QVERIFY(db.search_index_ready());
        SQLite::Database rw(file, SQLite::OPEN_READWRITE);
        // This is an FTS5 command written as an insert; it raises an error, and with it an
        // exception, when the index disagrees with the records.
        rw.exec("INSERT INTO lyclip_search (lyclip_search) VALUES ('integrity-check')");
        // Changes the text with plain SQL, so the index has to follow by its trigger. The
        // integrity check is then repeated.
        rw.exec("UPDATE clipboard_data SET data='\"changed needle\"' WHERE id=150");
        rw.exec("INSERT INTO lyclip_search (lyclip_search) VALUES ('integrity-check')");
        SQLite::Statement q(
            rw, "SELECT count(*) FROM clipboard_data WHERE category=0 AND data LIKE '%needle%'");
        q.executeStep();
        QCOMPARE(db.count_items(0, "needle"), q.getColumn(0).getInt64());
        QCOMPARE(db.table(), std::string("clipboard_data"));
    }

    // Blocks far down a long list start from the id bucket that holds them, and blocks far
    // down a search from the mark its count left: the same records as walking from the top,
    // through holes, pins, groups and odd flags, with and without the search index.
    void deep_blocks_match_the_list_order_data() {
        QTest::addColumn<long long>("group");
        QTest::addColumn<bool>("odd_flags");
        QTest::addColumn<QString>("keyword");
        QTest::newRow("whole tab") << 0LL << false << "";
        QTest::newRow("group") << 2LL << false << "";
        QTest::newRow("odd pin flags") << 0LL << true << "";
        QTest::newRow("search, indexed") << 0LL << false << "r1";
        QTest::newRow("search, two characters") << 0LL << false << "1";
        QTest::newRow("search, wildcard") << 0LL << true << "r_2";
        QTest::newRow("search in a group") << 2LL << true << "r1";
    }

    // Compares blocks at many depths with one sorted query. The list is long and has gaps, so that
    // a start calculated from ids or marks would show an error as a shifted block.
    void deep_blocks_match_the_list_order() {
        QFETCH(long long, group);
        QFETCH(bool, odd_flags);
        QFETCH(QString, keyword);
        const std::string kw = keyword.toStdString();
        const std::string file = path();
        HistoryStore db(file);
        {
            SQLite::Database raw(file, SQLite::OPEN_READWRITE);
            // One transaction for all the changes; it spares a commit per statement.
            raw.exec("BEGIN");
            // Generates 15000 records with ids from 1 upwards and the text in its stored JSON
            // form, quotes included. Every ninth goes to category 1, every third to group 2, and
            // every 97th is pinned.
            raw.exec(
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 15000)"
                " INSERT INTO clipboard_data (category, group_id, type, data, isTop, createTime)"
                " SELECT i % 9 = 0, CASE WHEN i % 3 = 0 THEN 2 ELSE 0 END, 'text', '\"r' || i || "
                "'\"',"
                " CASE WHEN i % 97 = 0 THEN 'True' ELSE 'False' END, 'now' FROM n");
            // Holes: a whole bucket, part of another, and scattered records.
            raw.exec(
                "DELETE FROM clipboard_data WHERE id BETWEEN 2048 AND 3100 OR id BETWEEN 5000 AND "
                "5200"
                " OR id % 13 = 0");
            // The flag "true" does not pin, and it replaces "True" where the remainders coincide,
            // as for record 1649, which is 97 times 17.
            if (odd_flags)
                raw.exec("UPDATE clipboard_data SET isTop='true' WHERE id % 17 = 0");
            raw.exec("COMMIT");
        }
        std::vector<long long> reference;
        {
            SQLite::Database raw(file, SQLite::OPEN_READONLY);
            std::string sql = "SELECT id FROM clipboard_data WHERE category=0";
            if (group > 0)
                sql += " AND group_id=" + std::to_string(group);
            if (!kw.empty())
                sql += " AND data LIKE '%" + kw + "%'";
            sql += " ORDER BY isTop='True' DESC, id DESC";
            SQLite::Statement q(raw, sql);
            while (q.executeStep())
                reference.push_back(q.getColumn(0).getInt64());
        }
        QVERIFY(reference.size() > 1000);
        QCOMPARE(db.search_index_ready(), true);
        store::MatchMarks marks;
        // A smaller step gives marks closer together, so more of the blocks below start from one.
        marks.step = 64;
        QCOMPARE(db.count_items(0, kw, group, &marks), static_cast<long long>(reference.size()));
        // A search leaves marks while counting; a list without a keyword leaves none, as its
        // blocks are found in another way.
        QCOMPARE(marks.ids.empty(), kw.empty());
        // The distance 211 has no factor in common with the step of 64, so the blocks begin at
        // changing distances from the marks. The loop runs on past the end, where blocks may be
        // short or empty.
        for (long long offset = 0; offset < static_cast<long long>(reference.size()) + 60;
             offset += 211) {
            std::vector<long long> expected;
            for (long long k = offset; k < std::min<long long>(offset + 50, reference.size()); ++k)
                expected.push_back(reference[k]);
            // QFAIL is used instead of QCOMPARE so that the message names the offset of the first
            // differing block.
            if (ids_of(db.get_items_page(0, 50, offset, kw, group, &marks)) != expected)
                QFAIL(qPrintable(QString("block at %1 differs").arg(offset)));
            // A search must give the same block without marks; they may shorten the way but not
            // alter the result.
            if (!kw.empty() && ids_of(db.get_items_page(0, 50, offset, kw, group)) != expected)
                QFAIL(qPrintable(QString("block at %1 differs without marks").arg(offset)));
        }
    }

    void closed_store_fails() {
        HistoryStore db(path());
        db.close();
        QVERIFY(!db.is_open());
        QVERIFY_EXCEPTION_THROWN(db.count_items(), std::logic_error);
    }

    // A second connection reads while the first writes (the list's worker threads do this).
    void reader_beside_writer() {
        // Two stores on one file, each with connections of its own. In WAL mode a reader sees the
        // last committed state and is not held up by the writer.
        HistoryStore writer(path());
        HistoryStore reader(path());
        writer.add_item(text_item("one"));
        QCOMPARE(reader.count_items(), 1LL);
        std::thread t([&] {
            for (int i = 0; i < 50; ++i)
                writer.add_item(text_item("more"));
        });
        // Which counts the reader meets depends on timing, so only the upper bound of 51 is tested
        // during the writing. The exact number is asked for after the join.
        long long seen = 0;
        for (int i = 0; i < 50; ++i)
            seen = std::max(seen, reader.count_items());
        t.join();
        QCOMPARE(reader.count_items(), 51LL);
        QVERIFY(seen <= 51);
    }

    // --- The store as the file's one owner ----------------------------------------------

    // A capture gets back the record as stored: what a list shows without reading it again.
    void add_record_returns_the_stored_record() {
        // The flag is left empty on purpose: the returned record must carry "False", the category
        // from the argument and the times, just as a later read finds them. Returning the item
        // that was passed in would not satisfy this.
        HistoryStore db(path());
        HistoryItem item = text_item("captured", "");
        item.group_id = 0;
        const HistoryItem stored = db.records().add_record(item, 1);
        const auto page = db.get_items_page(1, 1, 0);
        QCOMPARE(page.size(), size_t(1));
        QCOMPARE(stored.id, page[0].id);
        QCOMPARE(stored.category, 1);
        QCOMPARE(stored.isTop, std::string("False"));
        QCOMPARE(stored.data, page[0].data);
        QCOMPARE(stored.createTime, page[0].createTime);
        QCOMPARE(stored.updateTime, page[0].updateTime);
        QVERIFY(!stored.createTime.empty());
    }

    // Worker threads read through read-only connections lent by the store and given back
    // to a small pool; such a connection cannot write.
    void read_leases_come_from_a_pool() {
        HistoryStore db(path());
        db.add_item(text_item("one"));
        QCOMPARE(db.idle_read_connections(), size_t(0));
        {
            // Two leases held at once need two connections, and both return to the pool at the end
            // of the block.
            auto first = db.read();
            auto second = db.read();
            QCOMPARE(first.records().count_items(), 1LL);
            QCOMPARE(second.records().get_items_page(0, 5, 0).size(), size_t(1));
            // The lease offers the same functions as the store, including the writing ones. It is
            // the read-only connection that makes them fail.
            QVERIFY_EXCEPTION_THROWN(first.records().add_item(text_item("no")), SQLite::Exception);
            QVERIFY_EXCEPTION_THROWN(first.groups().add_group("no"), SQLite::Exception);
        }
        QCOMPARE(db.idle_read_connections(), size_t(2));
        {
            auto again = db.read();  // taken from the pool
            QCOMPARE(db.idle_read_connections(), size_t(1));
        }
        {
            // Six leases at once are granted although the pool keeps at most four; the limit
            // applies to idle connections and not to lent ones.
            std::vector<HistoryStore::ReadLease> many;
            for (int i = 0; i < 6; ++i)
                many.push_back(db.read());
        }
        QVERIFY(db.idle_read_connections() <= 4);  // the rest are closed
        QCOMPARE(db.count_items(), 1LL);
    }

    // Around a replacement of the file: listeners hear of it, nothing can be read or
    // written meanwhile, and the file that comes back is opened and brought up to date.
    void suspend_and_resume_around_a_replacement() {
        HistoryStore db(path());
        db.add_item(text_item("before"));
        std::vector<bool> heard;
        // The listener is called with true before the closing and with false after the reopening,
        // so the store is open in both calls.
        const int id = db.add_suspend_listener([&](bool suspended) {
            heard.push_back(suspended);
            // Told before the store closes (readers can still finish), and after it
            // reopened.
            QVERIFY(db.is_open());
        });
        db.suspend();
        QCOMPARE(heard, (std::vector<bool>{true}));
        QVERIFY(!db.is_open());
        // Fails with an exception at once; neither the read nor the write waits for the
        // resumption.
        QVERIFY_EXCEPTION_THROWN(db.read(), store::StoreClosed);
        QVERIFY_EXCEPTION_THROWN(db.add_item(text_item("lost")), store::StoreClosed);

        // The file is replaced by one of an older version: no counts, no search index.
        QVERIFY(QFile::remove(QString::fromStdString(path())));
        // The side files belong to the removed database. Left in place, SQLite could take the old
        // log for that of the new file.
        QFile::remove(QString::fromStdString(path() + "-wal"));
        QFile::remove(QString::fromStdString(path() + "-shm"));
        {
            SQLite::Database raw(path(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            raw.exec(
                "CREATE TABLE clipboard_data (id INTEGER PRIMARY KEY AUTOINCREMENT, category "
                "INTEGER, type TEXT, data TEXT, icon TEXT, isTop TEXT, createTime TEXT)");
            raw.exec(
                "INSERT INTO clipboard_data (category, type, data, icon, isTop, createTime)"
                " VALUES (0, 'text', '\"from elsewhere\"', '', 'False', '2026-01-01 00:00:00'),"
                " (0, 'text', '\"and more\"', '', 'True', '2026-01-01 00:00:01')");
        }
        db.resume();
        QCOMPARE(heard, (std::vector<bool>{true, false}));
        QVERIFY(db.is_open());
        // Counts, pins and search all work on the new file right after resuming, although it came
        // without the tables for them and without a group column.
        QCOMPARE(db.count_items(), 2LL);
        QCOMPARE(db.read().records().pinned_count(0), 1LL);
        QCOMPARE(db.get_items_page(0, 5, 0, "elsewhere").size(), size_t(1));
        SQLite::Database raw(path());
        QVERIFY(raw.tableExists("lyclip_tally"));
        QVERIFY(raw.tableExists("clip_groups"));

        // After the removal another round of suspending and resuming must leave the list of calls
        // at two entries.
        db.remove_suspend_listener(id);
        db.suspend();
        db.resume();
        QCOMPARE(heard.size(), size_t(2));
    }

    // A file that cannot be reopened leaves the store closed, and the listeners are still
    // told that reading may go on (they then find it closed).
    void failed_resume_leaves_the_store_closed() {
        HistoryStore db(path());
        std::vector<bool> heard;
        db.add_suspend_listener([&](bool suspended) { heard.push_back(suspended); });
        db.suspend();
        QFile::remove(QString::fromStdString(path() + "-wal"));
        QFile::remove(QString::fromStdString(path() + "-shm"));
        // 8192 letters are no database, so the reopening has to fail.
        QVERIFY(harness_write(path(), QByteArray(8192, 'x')));
        QVERIFY_EXCEPTION_THROWN(db.resume(), store::StoreOpenError);
        // The call with false must come in spite of the exception; listeners that stopped reading
        // would otherwise wait for good.
        QCOMPARE(heard, (std::vector<bool>{true, false}));
        QVERIFY(!db.is_open());
        QVERIFY_EXCEPTION_THROWN(db.count_items(), store::StoreClosed);
    }

    // A close waits for the read connections still lent out.
    void close_waits_for_leases() {
        HistoryStore db(path());
        db.add_item(text_item("held"));
        std::atomic<bool> closed{false};
        // Declared outside the block so that it can be joined after the lease has ended. Joining
        // while the lease is alive would block for ever, since the close waits for that lease.
        std::thread closer;
        {
            auto lease = db.read();
            closer = std::thread([&] {
                db.close();
                closed = true;
            });
            // The close has begun once the store refuses new leases.
            QTRY_VERIFY_WITH_TIMEOUT(!db.is_open(), 20000);
            // The store already refuses new leases, but close has not returned, and the lent
            // connection must still be usable.
            QVERIFY(!closed);
            QCOMPARE(lease.records().count_items(), 1LL);  // the lease still reads
        }
        closer.join();
        QVERIFY(closed);
    }

    // The one read-write connection serves every thread, an operation at a time.
    void writes_from_several_threads_share_one_connection() {
        HistoryStore db(path());
        std::vector<std::thread> writers;
        std::atomic<int> failures{0};
        for (int t = 0; t < 3; ++t)
            writers.emplace_back([&, t] {
                // Three threads with 100 records each make 300. The pruning limit of 1000 is not
                // reached, so it removes nothing; it serves to mix longer operations with the
                // inserts.
                for (int i = 0; i < 100; ++i) {
                    try {
                        db.add_item(text_item("t" + std::to_string(t) + " " + std::to_string(i)));
                        if (i % 10 == 0)
                            db.prune_oldest_non_top_items(1000);
                    } catch (...) {
                        // Exceptions are counted here because one that left the thread's function
                        // would end the whole program.
                        ++failures;
                    }
                }
            });
        for (auto& w : writers)
            w.join();
        QCOMPARE(failures.load(), 0);
        QCOMPARE(db.count_items(), 300LL);
        QCOMPARE(db.read().records().count_items(0, "t1 "), 100LL);
    }
};

// Runs the tests without a graphical interface, so no display is needed. The class with Q_OBJECT
// is defined in this source file, which is why the generated moc file is included after it.
QTEST_GUILESS_MAIN(TestHistoryStore)
#include "tst_history_store.moc"
