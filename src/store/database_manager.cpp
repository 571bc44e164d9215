#include "store/database_manager.h"

#include "core/text.h"

#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>
#include <optional>
#include <stdexcept>
#include <thread>

namespace store {
namespace {

const char* const ITEM_COLUMNS =
    "id, category, group_id, type, data, icon, isTop, createTime, updateTime";
const char* const UNPINNED = "(isTop IS NULL OR isTop!='True')";
// Records are tallied in buckets of 1024 consecutive ids.
constexpr int TALLY_SHIFT = 10;

// Column names of a table, lower-cased (SQLite compares them without case).
std::vector<std::string> column_names(SQLite::Database& db, const std::string& qtable) {
    std::vector<std::string> cols;
    SQLite::Statement q(db, "PRAGMA table_info(" + qtable + ")");
    while (q.executeStep())
        cols.push_back(core::lower_ascii(q.getColumn("name").getString()));
    return cols;
}

bool is_damage(const SQLite::Exception& e) {
    const int code = e.getErrorCode() & 0xFF;
    return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}

StoreProblem problem_of(int sqlite_code) {
    switch (sqlite_code & 0xFF) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return StoreProblem::locked;
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_CANTOPEN:
            return StoreProblem::read_only;
        case SQLITE_NOTADB:
            return StoreProblem::not_a_database;
        case SQLITE_CORRUPT:
            return StoreProblem::damaged;
        default:
            return StoreProblem::other;
    }
}

HistoryItem read_item(SQLite::Statement& q) {
    HistoryItem item;
    item.id = q.getColumn("id").getInt64();
    item.category = q.getColumn("category").getInt();
    item.group_id = q.getColumn("group_id").getInt64();
    item.type = q.getColumn("type").getString();
    const SQLite::Column data = q.getColumn("data");
    item.data = data.isNull() ? Json() : decode_data(data.getString());
    item.icon = q.getColumn("icon").getString();
    item.isTop = q.getColumn("isTop").getString();
    item.createTime = q.getColumn("createTime").getString();
    item.updateTime = q.getColumn("updateTime").getString();
    return item;
}

}  // namespace

std::string search_index_query(const std::string& keyword) {
    // The literal runs between the LIKE wildcards; each of three characters or more must
    // occur in a matching record, which the trigram index answers.
    std::string query, run;
    const auto flush = [&] {
        size_t chars = 0;
        for (unsigned char c : run)
            chars += (c & 0xC0) != 0x80 ? 1 : 0;
        if (chars >= 3) {
            std::string quoted;
            for (char c : run)
                quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
            query += (query.empty() ? "" : " AND ") + ("\"" + quoted + "\"");
        }
        run.clear();
    };
    for (char c : core::strip_space(keyword)) {
        if (c == '%' || c == '_')
            flush();
        else
            run += c;
    }
    flush();
    return query;
}

namespace {

// Where a page's bound goes in the search index's part of the filter.
constexpr const char* BELOW_MARK = "/*below*/";

// The WHERE clause of the list filter and the values it binds, in order. A keyword is
// matched with LIKE on the stored text, as it always was; when the search index is
// complete it first narrows the records to those holding the keyword's longer runs.
struct Filter {
    std::string where;
    int category;
    long long group_id;
    std::string pattern;
    std::string match;

    Filter(int cat, const std::string& keyword, long long group, bool use_index = false)
        : category(cat), group_id(group) {
        const std::string kw = core::strip_space(keyword);
        if (!kw.empty() && use_index)
            match = search_index_query(kw);
        where = " WHERE category=?";
        if (group_id > 0)
            where += " AND group_id=?";
        if (!kw.empty()) {
            if (!match.empty())
                where +=
                    " AND rowid IN (SELECT rowid FROM lyclip_search WHERE lyclip_search MATCH ?" +
                    std::string(BELOW_MARK) + ")";
            where += " AND (data LIKE ?)";
            pattern = "%" + kw + "%";
        }
    }

    // Keeps to the records at and below `id` (newest first, a search's page starting at its
    // mark). With the search index the bound goes to the index, which then hands over only
    // the matches from there on.
    std::string below(long long id) const {
        const std::string bound = " AND rowid <= " + std::to_string(id);
        std::string w = where;
        const size_t at = w.find(BELOW_MARK);
        if (at == std::string::npos)
            return w + bound;
        return w.replace(at, std::strlen(BELOW_MARK), bound);
    }

    // The table to read: with the index, the records it names drive the query (NOT INDEXED
    // keeps SQLite from walking a category index instead and testing every record).
    std::string from(const std::string& qtable) const {
        return " FROM " + qtable + (match.empty() ? "" : " NOT INDEXED");
    }

    // Binds the filter's values from index 1; returns the next free index.
    int bind(SQLite::Statement& q) const {
        int i = 1;
        q.bind(i++, category);
        if (group_id > 0)
            q.bind(i++, static_cast<int64_t>(group_id));
        if (!match.empty())
            q.bind(i++, match);
        if (!pattern.empty())
            q.bind(i++, pattern);
        return i;
    }
};

// BEGIN IMMEDIATE ... COMMIT, rolled back when left by an exception.
class WriteTransaction {
  public:
    explicit WriteTransaction(SQLite::Database& db) : db_(db) { db_.exec("BEGIN IMMEDIATE"); }
    ~WriteTransaction() {
        if (!done_) {
            try {
                db_.exec("ROLLBACK");
            } catch (...) {
            }
        }
    }
    void commit() {
        db_.exec("COMMIT");
        done_ = true;
    }

  private:
    SQLite::Database& db_;
    bool done_ = false;
};

// BEGIN ... COMMIT around reads: one consistent snapshot under WAL.
class ReadTransaction {
  public:
    explicit ReadTransaction(SQLite::Database& db) : db_(db) { db_.exec("BEGIN"); }
    ~ReadTransaction() {
        try {
            db_.exec("COMMIT");
        } catch (...) {
        }
    }

  private:
    SQLite::Database& db_;
};

std::string ids_json(const std::vector<long long>& ids) {
    std::string s = "[";
    for (size_t i = 0; i < ids.size(); ++i) {
        if (i)
            s += ',';
        s += std::to_string(ids[i]);
    }
    return s + "]";
}

}  // namespace

namespace {

// What a path says before any reading: a folder is refused, a missing or empty file is
// fine (it becomes a new database); std::nullopt when there is a file to read.
std::optional<StoreCheck> verdict_without_reading(const std::string& path, std::uintmax_t& size) {
    std::error_code ec;
    const auto p = std::filesystem::u8path(path);
    if (std::filesystem::is_directory(p, ec))
        return StoreCheck{StoreProblem::is_folder, "is a folder"};
    size = std::filesystem::exists(p, ec) ? std::filesystem::file_size(p, ec) : 0;
    if (ec || size == 0)
        return StoreCheck{};
    return std::nullopt;
}

}  // namespace

StoreCheck check_database_file(const std::string& path) {
    std::uintmax_t size = 0;
    if (auto early = verdict_without_reading(path, size))
        return *early;
    try {
        SQLite::Database db(path, SQLite::OPEN_READONLY);
        db.setBusyTimeout(3000);  // before the first statement: another start may be writing
        SQLite::Statement q(db, "PRAGMA quick_check(1)");
        if (!q.executeStep())
            return {StoreProblem::damaged, "integrity check gave no answer"};
        const std::string verdict = q.getColumn(0).getString();
        if (verdict != "ok")
            return {StoreProblem::damaged, verdict};
        return {};
    } catch (const SQLite::Exception& e) {
        return {problem_of(e.getErrorCode()), e.what()};
    }
}

StoreCheck check_database_structure(const std::string& path) {
    std::uintmax_t size = 0;
    if (auto early = verdict_without_reading(path, size))
        return *early;
    try {
        SQLite::Database db(path, SQLite::OPEN_READONLY);
        db.setBusyTimeout(3000);
        // Reading the schema reads the header and the schema's pages.
        db.exec("SELECT count(*) FROM sqlite_master");
        SQLite::Statement pages(db, "PRAGMA page_count");
        SQLite::Statement page_size(db, "PRAGMA page_size");
        if (!pages.executeStep() || !page_size.executeStep())
            return {StoreProblem::damaged, "no page count"};
        // Under WAL the newest pages may still be in the log; without one, a file shorter
        // than its pages was cut off.
        std::error_code wal_ec;
        const bool has_log =
            std::filesystem::exists(std::filesystem::u8path(path + "-wal"), wal_ec);
        const auto declared = static_cast<std::uintmax_t>(pages.getColumn(0).getInt64()) *
                              static_cast<std::uintmax_t>(page_size.getColumn(0).getInt64());
        if (!has_log && declared > size)
            return {StoreProblem::damaged, "file is shorter than its pages"};
        return {};
    } catch (const SQLite::Exception& e) {
        return {problem_of(e.getErrorCode()), e.what()};
    }
}

DeferredCheck::DeferredCheck(std::string path)
    : path_(std::move(path)), result_(promise_.get_future().share()) {}

void DeferredCheck::start() {
    std::call_once(started_, [this] {
        // The thread owns what it uses: the object may be gone when it ends.
        auto promise = std::make_shared<std::promise<StoreCheck>>(std::move(promise_));
        std::thread([promise, path = path_] {
            promise->set_value(check_database_file(path));
        }).detach();
    });
}

const StoreCheck& DeferredCheck::wait() {
    start();
    return result_.get();
}

bool DeferredCheck::done() const {
    return result_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

PendingCheck check_database_file_async(const std::string& path) {
    auto check = std::make_shared<DeferredCheck>(path);
    check->start();
    return check;
}

std::string format_local_time(std::time_t when, const char* format) {
    std::tm tm{};
#ifdef _WIN32
    localtime_s(&tm, &when);
#else
    localtime_r(&when, &tm);
#endif
    char buf[64];
    std::strftime(buf, sizeof buf, format, &tm);
    return buf;
}

std::string _now_str() {
    return format_local_time(std::time(nullptr), "%Y-%m-%d %H:%M:%S");
}

std::string quote_identifier(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        out += c;
        if (c == '"')
            out += '"';
    }
    return out + "\"";
}

DatabaseManager::DatabaseManager(const std::string& db_path, PendingCheck writes_after)
    : db_path_(db_path), writes_after_(std::move(writes_after)) {
    open();
}

void DatabaseManager::before_write() {
    if (!writes_after_)
        return;
    const StoreCheck& check = writes_after_->wait();
    if (!check.ok())
        throw StoreOpenError(check.problem, check.detail);
}

void DatabaseManager::read_schema() {
    schema_.clear();
    SQLite::Statement q(db(), "SELECT type, name, tbl_name FROM sqlite_master");
    while (q.executeStep())
        schema_.emplace(q.getColumn(0).getString(), q.getColumn(1).getString(),
                        q.getColumn(2).getString());
}

bool DatabaseManager::has_schema_object(const std::string& type, const std::string& name) const {
    const auto it = schema_.lower_bound({type, name, std::string()});
    return it != schema_.end() && std::get<0>(*it) == type && std::get<1>(*it) == name;
}

bool DatabaseManager::has_all(const std::vector<std::string>& tables,
                              const std::vector<std::string>& history_triggers) const {
    for (const auto& t : tables)
        if (!has_schema_object("table", t))
            return false;
    for (const auto& t : history_triggers)
        if (!schema_.count({"trigger", t, _table}))
            return false;
    return true;
}

void DatabaseManager::reopen() {
    close();
    open();
}

void DatabaseManager::open() {
    const std::filesystem::path parent = std::filesystem::u8path(db_path_).parent_path();
    if (!parent.empty())
        std::filesystem::create_directories(parent);

    try {
        db_ = std::make_unique<SQLite::Database>(db_path_,
                                                 SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        // Before the first statement: another process may hold the file for a moment.
        db_->setBusyTimeout(3000);
        // A file that is no database (or a damaged one) fails here, before anything is
        // written.
        db_->exec("SELECT count(*) FROM sqlite_master");
    } catch (const SQLite::Exception& e) {
        db_.reset();
        throw StoreOpenError(problem_of(e.getErrorCode()), e.what());
    }
    // SQLite falls back to reading a file it may not write; every later write would fail.
    if (sqlite3_db_readonly(db_->getHandle(), "main") == 1) {
        db_.reset();
        throw StoreOpenError(StoreProblem::read_only, "attempt to write a readonly database");
    }
    try {
        // What the file holds, read once: the steps below change only what is missing.
        read_schema();
        _apply_pragmas();
        _table = _detect_or_create_table(PREFERRED_TABLE);
        qtable_ = quote_identifier(_table);
        _ensure_schema();
        _ensure_groups_schema();
        _ensure_counts();
        _ensure_search_index();
    } catch (const SQLite::Exception& e) {
        db_.reset();
        throw StoreOpenError(problem_of(e.getErrorCode()), e.what());
    }
}

DatabaseManager::~DatabaseManager() {
    close();
}

void DatabaseManager::close() {
    db_.reset();
}

SQLite::Database& DatabaseManager::db() {
    if (!db_)
        throw std::logic_error("database is closed");
    return *db_;
}

void DatabaseManager::_apply_pragmas() {
    // Switching a file to WAL writes its header: only when it is not in that mode yet.
    std::string mode;
    try {
        SQLite::Statement q(db(), "PRAGMA journal_mode");
        if (q.executeStep())
            mode = core::lower_ascii(q.getColumn(0).getString());
    } catch (const SQLite::Exception& e) {
        if (is_damage(e))
            throw;
    }
    if (mode != "wal") {
        before_write();
        try {
            SQLite::Statement q(db(), "PRAGMA journal_mode=WAL");
            while (q.executeStep()) {
            }
        } catch (const SQLite::Exception&) {
        }
    }
    for (const char* pragma :
         {"PRAGMA synchronous=NORMAL", "PRAGMA temp_store=MEMORY", "PRAGMA busy_timeout=3000"}) {
        try {
            SQLite::Statement q(db(), pragma);
            while (q.executeStep()) {
            }
        } catch (const SQLite::Exception&) {
        }
    }
}

namespace {

// How well a table's columns fit a history table: 3 or more is taken.
int score_columns(const std::vector<std::string>& cols) {
    const auto has = [&](std::string c) {
        c = core::lower_ascii(c);
        return std::find(cols.begin(), cols.end(), c) != cols.end();
    };
    int score = 0;
    for (const char* c : {"type", "data", "icon", "isTop"})
        score += has(c) ? 1 : 0;
    if (has("category"))
        score += 2;
    if (has("createTime"))
        score += 1;
    return score;
}

}  // namespace

int DatabaseManager::score_table(const std::string& table) {
    std::vector<std::string> cols;
    try {
        cols = column_names(db(), quote_identifier(table));
    } catch (const SQLite::Exception& e) {
        if (is_damage(e))
            throw;
        return 0;
    }
    return score_columns(cols);
}

std::string foreign_database_problem(const std::string& path) {
    try {
        SQLite::Database db(path, SQLite::OPEN_READONLY);
        SQLite::Statement check(db, "PRAGMA integrity_check(1)");
        if (!check.executeStep())
            return "integrity check gave no answer";
        const std::string verdict = check.getColumn(0).getString();
        if (verdict != "ok")
            return verdict;
        std::vector<std::string> tables;
        SQLite::Statement q(db, "SELECT name FROM sqlite_master WHERE type='table'");
        while (q.executeStep())
            tables.push_back(q.getColumn(0).getString());
        for (const auto& t : tables)
            if (score_columns(column_names(db, quote_identifier(t))) >= 3)
                return "";
        return "no history table";
    } catch (const SQLite::Exception& e) {
        return e.what();
    }
}

std::string DatabaseManager::_detect_or_create_table(const std::string& preferred) {
    std::vector<std::string> tables;
    {
        SQLite::Statement q(db(), "SELECT name FROM sqlite_master WHERE type='table'");
        while (q.executeStep())
            tables.push_back(q.getColumn("name").getString());
    }
    std::string best;
    int best_score = -1;
    for (const auto& t : tables) {
        const int s = score_table(t);
        if (s > best_score) {
            best_score = s;
            best = t;
        }
    }
    if (best_score >= 3)
        return best;

    before_write();
    db().exec("CREATE TABLE IF NOT EXISTS " + quote_identifier(preferred) +
              " (id INTEGER PRIMARY KEY AUTOINCREMENT,"
              " category INTEGER NOT NULL DEFAULT 0,"
              " group_id INTEGER NOT NULL DEFAULT 0,"
              " type TEXT NOT NULL,"
              " data TEXT NOT NULL,"
              " icon TEXT NOT NULL DEFAULT '',"
              " isTop TEXT NOT NULL DEFAULT 'False',"
              " createTime TEXT NOT NULL,"
              " updateTime TEXT)");
    _table = preferred;
    qtable_ = quote_identifier(preferred);
    _create_indexes();
    return preferred;
}

void DatabaseManager::_create_indexes() {
    const std::pair<const char*, const char*> indexes[] = {
        {"_cat_top_id", " (category, isTop, id)"},
        {"_cat_group_id", " (category, group_id, id)"},
    };
    for (const auto& [suffix, columns] : indexes) {
        try {
            if (has_schema_object("index", "idx_" + _table + suffix))
                continue;
            before_write();
            db().exec("CREATE INDEX IF NOT EXISTS " + quote_identifier("idx_" + _table + suffix) +
                      " ON " + qtable_ + columns);
            schema_.emplace("index", "idx_" + _table + suffix, _table);
        } catch (const SQLite::Exception& e) {
            if (is_damage(e))
                throw;  // a damaged file is refused, not worked around
        }
    }
}

void DatabaseManager::_ensure_schema() {
    const std::vector<std::string> cols = column_names(db(), qtable_);
    static const std::pair<const char*, const char*> wanted[] = {
        {"category", "category INTEGER NOT NULL DEFAULT 0"},
        {"group_id", "group_id INTEGER NOT NULL DEFAULT 0"},
        {"type", "type TEXT"},
        {"data", "data TEXT"},
        {"icon", "icon TEXT NOT NULL DEFAULT ''"},
        {"isTop", "isTop TEXT NOT NULL DEFAULT 'False'"},
        {"createTime", "createTime TEXT"},
        {"updateTime", "updateTime TEXT"},
    };
    for (const auto& [name, decl] : wanted) {
        if (std::find(cols.begin(), cols.end(), core::lower_ascii(name)) == cols.end()) {
            before_write();
            db().exec("ALTER TABLE " + qtable_ + " ADD COLUMN " + decl);
        }
    }
    _create_indexes();
}

void DatabaseManager::_ensure_groups_schema() {
    if (has_schema_object("table", "clip_groups") &&
        has_schema_object("index", "idx_clip_groups_sort"))
        return;
    before_write();
    db().exec(
        "CREATE TABLE IF NOT EXISTS clip_groups ("
        " id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " name TEXT NOT NULL UNIQUE,"
        " sort INTEGER NOT NULL DEFAULT 0,"
        " createTime TEXT NOT NULL)");
    db().exec("CREATE INDEX IF NOT EXISTS idx_clip_groups_sort ON clip_groups(sort, id)");
}

// The number of records by category, group, pin state and id bucket (ids >> 10), kept by
// triggers in the same transactions as the records. Counting a category or a group sums a
// few rows instead of reading every record, and a block far down the list starts from the
// bucket that holds it instead of walking past every record above it. Rebuilt from the
// records when a database lacks them (made by an older version, or replaced by a download).
void DatabaseManager::_ensure_counts() {
    if (has_all({"lyclip_tally"}, {"lyclip_tally_ins", "lyclip_tally_del", "lyclip_tally_upd"}))
        return;
    before_write();
    const auto keys = [](const std::string& row) {
        return "IFNULL(" + row + ".category, -1), IFNULL(" + row + ".isTop = 'True', 0), " + row +
               ".rowid >> " + std::to_string(TALLY_SHIFT) + ", IFNULL(" + row + ".group_id, -1)";
    };
    const auto add = [&](const std::string& row) {
        return "INSERT INTO lyclip_tally (cat, pinned, bucket, grp, n) VALUES (" + keys(row) +
               ", 1) ON CONFLICT (cat, pinned, bucket, grp) DO UPDATE SET n = n + 1;";
    };
    const auto take = [&](const std::string& row) {
        return "UPDATE lyclip_tally SET n = n - 1 WHERE (cat, pinned, bucket, grp) = (" +
               keys(row) + ");";
    };
    WriteTransaction tx(db());
    for (const char* t : {"lyclip_tally_ins", "lyclip_tally_del", "lyclip_tally_upd",
                          "lyclip_counts_ins", "lyclip_counts_del", "lyclip_counts_upd"})
        db().exec(std::string("DROP TRIGGER IF EXISTS ") + t);
    db().exec("DROP TABLE IF EXISTS lyclip_tally");
    db().exec("DROP TABLE IF EXISTS lyclip_counts");
    db().exec(
        "CREATE TABLE lyclip_tally (cat INTEGER NOT NULL, pinned INTEGER NOT NULL,"
        " bucket INTEGER NOT NULL, grp INTEGER NOT NULL, n INTEGER NOT NULL,"
        " PRIMARY KEY (cat, pinned, bucket, grp)) WITHOUT ROWID");
    db().exec("INSERT INTO lyclip_tally (cat, pinned, bucket, grp, n) SELECT " + keys(qtable_) +
              ", count(*) FROM " + qtable_ + " GROUP BY 1, 2, 3, 4");
    db().exec("CREATE TRIGGER lyclip_tally_ins AFTER INSERT ON " + qtable_ + " BEGIN " +
              add("NEW") + " END");
    db().exec("CREATE TRIGGER lyclip_tally_del AFTER DELETE ON " + qtable_ + " BEGIN " +
              take("OLD") + " END");
    db().exec("CREATE TRIGGER lyclip_tally_upd AFTER UPDATE OF category, group_id, isTop ON " +
              qtable_ +
              " WHEN OLD.category IS NOT NEW.category OR OLD.group_id IS NOT NEW.group_id"
              " OR OLD.isTop IS NOT NEW.isTop BEGIN " +
              take("OLD") + " " + add("NEW") + " END");
    tx.commit();
}

long long DatabaseManager::counted(int category, long long group_id, int pinned) {
    std::string sql = "SELECT IFNULL(SUM(n), 0) FROM lyclip_tally WHERE cat=?";
    if (pinned >= 0)
        sql += " AND pinned=?";
    if (group_id > 0)
        sql += " AND grp=?";
    SQLite::Statement q(db(), sql);
    int i = 1;
    q.bind(i++, category);
    if (pinned >= 0)
        q.bind(i++, pinned);
    if (group_id > 0)
        q.bind(i++, static_cast<int64_t>(group_id));
    q.executeStep();
    return q.getColumn(0).getInt64();
}

std::pair<long long, long long> DatabaseManager::unpinned_start(int category, long long group_id,
                                                                long long offset) {
    std::string sql = "SELECT bucket, SUM(n) FROM lyclip_tally WHERE cat=? AND pinned=0";
    if (group_id > 0)
        sql += " AND grp=?";
    sql += " GROUP BY bucket ORDER BY bucket DESC";
    SQLite::Statement q(db(), sql);
    q.bind(1, category);
    if (group_id > 0)
        q.bind(2, static_cast<int64_t>(group_id));
    long long above = 0;
    while (q.executeStep()) {
        const long long in_bucket = q.getColumn(1).getInt64();
        if (above + in_bucket > offset) {
            const long long bound = (q.getColumn(0).getInt64() + 1) << TALLY_SHIFT;
            return {bound, offset - above};
        }
        above += in_bucket;
    }
    return {std::numeric_limits<long long>::max(), offset};
}

namespace {
// done_down_to once every record is indexed: every id counts as indexed from then on.
constexpr long long INDEX_COMPLETE = -9223372036854775807LL;
}  // namespace

void DatabaseManager::_ensure_search_index() {
    if (has_all({"lyclip_search", "lyclip_search_state"},
                {"lyclip_search_ins", "lyclip_search_del", "lyclip_search_upd"}))
        return;
    before_write();
    std::string content = "'";
    for (char c : _table)
        content += c == '\'' ? std::string("''") : std::string(1, c);
    content += "'";
    // A record is in the index when its id is above the newest id at the index's making
    // (the triggers took it) or at or above where the filling has come down to.
    const auto when = [](const std::string& row) {
        return " WHEN " + row + ".rowid > (SELECT start_max FROM lyclip_search_state) OR " + row +
               ".rowid >= (SELECT done_down_to FROM lyclip_search_state)";
    };
    WriteTransaction tx(db());
    for (const char* t : {"lyclip_search_ins", "lyclip_search_del", "lyclip_search_upd"})
        db().exec(std::string("DROP TRIGGER IF EXISTS ") + t);
    db().exec("DROP TABLE IF EXISTS lyclip_search");
    db().exec("DROP TABLE IF EXISTS lyclip_search_state");
    db().exec(
        "CREATE TABLE lyclip_search_state (id INTEGER PRIMARY KEY CHECK (id = 1),"
        " start_max INTEGER NOT NULL, done_down_to INTEGER NOT NULL)");
    // An empty table is complete at once.
    db().exec(
        "INSERT INTO lyclip_search_state (id, start_max, done_down_to) SELECT 1, m, CASE WHEN"
        " EXISTS (SELECT 1 FROM " +
        qtable_ + ") THEN m + 1 ELSE " + std::to_string(INDEX_COMPLETE) +
        " END FROM (SELECT IFNULL(MAX(rowid), 0) AS m FROM " + qtable_ + ")");
    db().exec("CREATE VIRTUAL TABLE lyclip_search USING fts5(data, content=" + content +
              ", tokenize='trigram')");
    db().exec("CREATE TRIGGER lyclip_search_ins AFTER INSERT ON " + qtable_ + when("NEW") +
              " BEGIN INSERT INTO lyclip_search (rowid, data) VALUES (NEW.rowid, NEW.data); END");
    db().exec("CREATE TRIGGER lyclip_search_del AFTER DELETE ON " + qtable_ + when("OLD") +
              " BEGIN INSERT INTO lyclip_search (lyclip_search, rowid, data)"
              " VALUES ('delete', OLD.rowid, OLD.data); END");
    db().exec("CREATE TRIGGER lyclip_search_upd AFTER UPDATE OF data ON " + qtable_ + when("OLD") +
              " BEGIN INSERT INTO lyclip_search (lyclip_search, rowid, data)"
              " VALUES ('delete', OLD.rowid, OLD.data);"
              " INSERT INTO lyclip_search (rowid, data) VALUES (NEW.rowid, NEW.data); END");
    tx.commit();
}

bool DatabaseManager::search_index_ready() {
    try {
        SQLite::Statement q(db(), "SELECT done_down_to FROM lyclip_search_state WHERE id=1");
        return q.executeStep() && q.getColumn(0).getInt64() == INDEX_COMPLETE;
    } catch (const SQLite::Exception&) {
        return false;
    }
}

DatabaseManager::IndexProgress DatabaseManager::build_search_index_step(long long chunk) {
    before_write();
    WriteTransaction tx(db());
    long long start_max = 0, done_down_to = 0;
    {
        SQLite::Statement q(db(),
                            "SELECT start_max, done_down_to FROM lyclip_search_state WHERE id=1");
        if (!q.executeStep())
            return {true, 1.0};
        start_max = q.getColumn(0).getInt64();
        done_down_to = q.getColumn(1).getInt64();
    }
    if (done_down_to == INDEX_COMPLETE)
        return {true, 1.0};
    // The lowest id of the next chunk down.
    long long low = 0;
    bool any = false;
    {
        SQLite::Statement q(db(), "SELECT MIN(rowid) FROM (SELECT rowid FROM " + qtable_ +
                                      " WHERE rowid < ? ORDER BY rowid DESC LIMIT ?)");
        q.bind(1, static_cast<int64_t>(done_down_to));
        q.bind(2, static_cast<int64_t>(std::max(1LL, chunk)));
        if (q.executeStep() && !q.getColumn(0).isNull()) {
            low = q.getColumn(0).getInt64();
            any = true;
        }
    }
    if (any) {
        SQLite::Statement add(
            db(), "INSERT INTO lyclip_search (rowid, data) SELECT rowid, data FROM " + qtable_ +
                      " WHERE rowid >= ? AND rowid < ?");
        add.bind(1, static_cast<int64_t>(low));
        add.bind(2, static_cast<int64_t>(done_down_to));
        add.exec();
    }
    long long lowest = low;
    {
        SQLite::Statement q(db(), "SELECT MIN(rowid) FROM " + qtable_);
        if (q.executeStep() && !q.getColumn(0).isNull())
            lowest = q.getColumn(0).getInt64();
    }
    const bool done = !any || low <= lowest;
    SQLite::Statement set(db(), "UPDATE lyclip_search_state SET done_down_to=? WHERE id=1");
    set.bind(1, static_cast<int64_t>(done ? INDEX_COMPLETE : low));
    set.exec();
    tx.commit();
    const double span = static_cast<double>(start_max - lowest + 1);
    const double fraction =
        done || span <= 0 ? 1.0 : static_cast<double>(start_max - low + 1) / span;
    return {done, std::min(1.0, std::max(0.0, fraction))};
}

long long DatabaseManager::add_item(const HistoryItem& item, int category) {
    before_write();
    const std::string now = _now_str();
    SQLite::Statement q(db(), "INSERT INTO " + qtable_ +
                                  " (category, group_id, type, data, icon, isTop, createTime,"
                                  " updateTime) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    q.bind(1, category);
    q.bind(2, static_cast<int64_t>(item.group_id));
    q.bind(3, item.type);
    q.bind(4, encode_data(item.data));
    q.bind(5, item.icon);
    q.bind(6, item.isTop.empty() ? std::string("False") : item.isTop);
    q.bind(7, now);
    q.bind(8, now);
    q.exec();
    return db().getLastInsertRowid();
}

bool DatabaseManager::delete_item(long long id, int category) {
    before_write();
    SQLite::Statement q(db(), "DELETE FROM " + qtable_ + " WHERE id=? AND category=?");
    q.bind(1, static_cast<int64_t>(id));
    q.bind(2, category);
    return q.exec() > 0;
}

void DatabaseManager::update_item_isTop(long long id, const std::string& flag) {
    before_write();
    SQLite::Statement q(db(), "UPDATE " + qtable_ + " SET isTop=?, updateTime=? WHERE id=?");
    q.bind(1, flag);
    q.bind(2, _now_str());
    q.bind(3, static_cast<int64_t>(id));
    q.exec();
}

std::vector<HistoryItem> DatabaseManager::prune_oldest_non_top_items(long long max_items,
                                                                     int category) {
    long long total = 0;
    try {
        total = count_items(category);
    } catch (const SQLite::Exception&) {
        return {};
    }
    max_items = std::max(1LL, max_items);
    if (total <= max_items)
        return {};
    const long long need = total - max_items;
    before_write();

    // Oldest first straight from the table, which is kept in id order: the walk stops after
    // `need` unpinned records instead of sorting the whole category.
    const std::string pick = " FROM " + qtable_ + " NOT INDEXED WHERE category=? AND " + UNPINNED +
                             " ORDER BY id ASC LIMIT ?";
    WriteTransaction tx(db());
    std::vector<HistoryItem> removed;
    {
        SQLite::Statement q(db(), std::string("SELECT ") + ITEM_COLUMNS + pick);
        q.bind(1, category);
        q.bind(2, static_cast<int64_t>(need));
        while (q.executeStep())
            removed.push_back(read_item(q));
    }
    if (removed.empty())
        return {};
    // The same selection, inside the same transaction, removed in one statement.
    SQLite::Statement del(db(), "DELETE FROM " + qtable_ + " WHERE id IN (SELECT id" + pick + ")");
    del.bind(1, category);
    del.bind(2, static_cast<int64_t>(need));
    del.exec();
    tx.commit();
    return removed;
}

std::vector<HistoryItem> DatabaseManager::delete_non_top_items(int category) {
    before_write();
    WriteTransaction tx(db());
    std::vector<HistoryItem> images;
    {
        SQLite::Statement q(db(), std::string("SELECT ") + ITEM_COLUMNS + " FROM " + qtable_ +
                                      " WHERE category=? AND " + UNPINNED + " AND type='image'");
        q.bind(1, category);
        while (q.executeStep())
            images.push_back(read_item(q));
    }
    SQLite::Statement q(db(), "DELETE FROM " + qtable_ + " WHERE category=? AND " + UNPINNED);
    q.bind(1, category);
    q.exec();
    tx.commit();
    return images;
}

long long DatabaseManager::replace_item(long long id, int category, const HistoryItem& item) {
    before_write();
    WriteTransaction tx(db());
    delete_item(id, category);
    const long long new_id = add_item(item, category);
    tx.commit();
    return new_id;
}

std::vector<HistoryItem> DatabaseManager::image_items(int category) {
    SQLite::Statement q(db(), std::string("SELECT ") + ITEM_COLUMNS + " FROM " + qtable_ +
                                  " WHERE category=? AND type='image'");
    q.bind(1, category);
    std::vector<HistoryItem> items;
    while (q.executeStep())
        items.push_back(read_item(q));
    return items;
}

long long DatabaseManager::count_pinned(int category, const std::string& keyword,
                                        long long group_id) {
    // The pinned records are few and have an index of their own: read without the search
    // index.
    const Filter f(category, keyword, group_id);
    if (f.pattern.empty())
        return counted(category, group_id, 1);
    SQLite::Statement q(db(), "SELECT COUNT(1)" + f.from(qtable_) + f.where + " AND isTop='True'");
    f.bind(q);
    q.executeStep();
    return q.getColumn(0).getInt64();
}

long long DatabaseManager::count_items(int category, const std::string& keyword, long long group_id,
                                       MatchMarks* marks) {
    const Filter f(category, keyword, group_id, search_index_ready());
    if (marks)
        marks->ids.clear();
    if (f.pattern.empty())
        return counted(category, group_id);
    if (!marks || marks->step <= 0) {
        SQLite::Statement q(db(), "SELECT COUNT(1)" + f.from(qtable_) + f.where);
        f.bind(q);
        q.executeStep();
        return q.getColumn(0).getInt64();
    }
    ReadTransaction snapshot(db());
    const long long total = count_pinned(category, keyword, group_id);
    // The same order and filter as the unpinned part of a page.
    SQLite::Statement q(db(), "SELECT rowid" + f.from(qtable_) + f.where + " AND " + UNPINNED +
                                  " ORDER BY id DESC");
    f.bind(q);
    long long n = 0;
    while (q.executeStep()) {
        if (n % marks->step == 0)
            marks->ids.push_back(q.getColumn(0).getInt64());
        ++n;
    }
    return total + n;
}

// The list order puts pinned records first, then the rest, each newest first. Sorting the
// whole category for that (ORDER BY CASE ...) costs seconds on a million records, so the
// page is read in two index-ordered parts with the same result: the pinned records, then
// the unpinned ones from where the pinned part ends.
std::vector<HistoryItem> DatabaseManager::get_items_page(int category, long long limit,
                                                         long long offset,
                                                         const std::string& keyword,
                                                         long long group_id,
                                                         const MatchMarks* marks) {
    limit = std::max(1LL, limit);
    offset = std::max(0LL, offset);
    const Filter f(category, keyword, group_id, search_index_ready());
    // The pinned records are few and have an index of their own: they are read without the
    // search index.
    const Filter pinned_filter(category, keyword, group_id);
    std::vector<HistoryItem> items;
    // Both parts come from one snapshot, so a write in between cannot shift the page.
    ReadTransaction snapshot(db());
    const auto read_into = [&](const Filter& f, const std::string& sql, long long lim,
                               long long off) {
        SQLite::Statement q(db(), sql);
        int i = f.bind(q);
        q.bind(i++, static_cast<int64_t>(lim));
        q.bind(i, static_cast<int64_t>(off));
        while (q.executeStep())
            items.push_back(read_item(q));
    };

    const long long pinned = count_pinned(category, keyword, group_id);
    if (offset < pinned) {
        read_into(pinned_filter,
                  std::string("SELECT ") + ITEM_COLUMNS + pinned_filter.from(qtable_) +
                      pinned_filter.where + " AND isTop='True' ORDER BY id DESC LIMIT ? OFFSET ?",
                  limit, offset);
    }
    const long long rest = limit - static_cast<long long>(items.size());
    if (rest <= 0)
        return items;
    long long rest_offset = std::max(0LL, offset - pinned);
    // Far down the list: start at the id bucket that holds the block, so that the walk is
    // at most a bucket long, however deep the block lies.
    std::string below;
    long long marked = -1;
    if (f.pattern.empty() && rest_offset > (1LL << TALLY_SHIFT)) {
        const auto [bound, skip] = unpinned_start(category, group_id, rest_offset);
        if (bound != std::numeric_limits<long long>::max()) {
            below = " AND rowid < " + std::to_string(bound);
            rest_offset = skip;
        }
    } else if (!f.pattern.empty() && marks && marks->step > 0 && rest_offset >= marks->step &&
               !marks->ids.empty()) {
        // A search: start at the nearest mark above the page.
        const size_t k =
            std::min(static_cast<size_t>(rest_offset / marks->step), marks->ids.size() - 1);
        marked = marks->ids[k];
        rest_offset -= static_cast<long long>(k) * marks->step;
    }

    const std::string where = marked >= 0 ? f.below(marked) : f.where;
    std::string sql = std::string("SELECT ") + ITEM_COLUMNS + f.from(qtable_);
    if (!f.match.empty()) {
        sql += where + " AND " + UNPINNED;
    } else if (group_id <= 0 && f.pattern.empty() && !_has_odd_pin_flags(category)) {
        // Every unpinned record says 'False': the (category, isTop, id) index walks them in
        // order and skips the offset without reading the records themselves.
        sql += where + " AND isTop='False'";
    } else if (group_id > 0) {
        // The (category, group_id, id) index gives the order.
        sql += where + " AND " + UNPINNED;
    } else {
        // Walk the table newest first and stop once the page is full (an index here would
        // need a sort of everything it finds).
        sql += " NOT INDEXED" + where + " AND " + UNPINNED;
    }
    read_into(f, sql + below + " ORDER BY id DESC LIMIT ? OFFSET ?", rest, rest_offset);
    return items;
}

bool DatabaseManager::_has_odd_pin_flags(int category) {
    // Index probes for any pin flag other than 'True' and 'False' (NULL, other words;
    // numbers sort before text, blobs after it).
    SQLite::Statement q(db(), "SELECT EXISTS(SELECT 1 FROM " + qtable_ +
                                  " WHERE category=?1 AND isTop IS NULL)"
                                  " OR EXISTS(SELECT 1 FROM " +
                                  qtable_ +
                                  " WHERE category=?1 AND isTop<'False')"
                                  " OR EXISTS(SELECT 1 FROM " +
                                  qtable_ +
                                  " WHERE category=?1 AND isTop>'False' AND isTop<'True')"
                                  " OR EXISTS(SELECT 1 FROM " +
                                  qtable_ + " WHERE category=?1 AND isTop>'True')");
    q.bind(1, category);
    q.executeStep();
    return q.getColumn(0).getInt() != 0;
}

std::vector<GroupRecord> DatabaseManager::list_groups() {
    SQLite::Statement q(
        db(), "SELECT id, name, sort, createTime FROM clip_groups ORDER BY sort ASC, id ASC");
    std::vector<GroupRecord> groups;
    while (q.executeStep()) {
        GroupRecord g;
        g.id = q.getColumn("id").getInt64();
        g.name = q.getColumn("name").getString();
        g.sort = q.getColumn("sort").getInt64();
        g.createTime = q.getColumn("createTime").getString();
        groups.push_back(std::move(g));
    }
    return groups;
}

long long DatabaseManager::add_group(const std::string& name) {
    const std::string n = core::strip_space(name);
    if (n.empty())
        throw std::invalid_argument("group name empty");
    before_write();
    SQLite::Statement q(db(),
                        "INSERT INTO clip_groups (name, sort, createTime) VALUES "
                        "(?, (SELECT COALESCE(MAX(sort), 0) + 1 FROM clip_groups), ?)");
    q.bind(1, n);
    q.bind(2, _now_str());
    q.exec();
    return db().getLastInsertRowid();
}

void DatabaseManager::rename_group(long long group_id, const std::string& name) {
    const std::string n = core::strip_space(name);
    if (n.empty())
        throw std::invalid_argument("group name empty");
    before_write();
    SQLite::Statement q(db(), "UPDATE clip_groups SET name=? WHERE id=?");
    q.bind(1, n);
    q.bind(2, static_cast<int64_t>(group_id));
    q.exec();
}

void DatabaseManager::delete_group(long long group_id) {
    before_write();
    WriteTransaction tx(db());
    try {
        SQLite::Statement move(db(), "UPDATE " + qtable_ + " SET group_id=0 WHERE group_id=?");
        move.bind(1, static_cast<int64_t>(group_id));
        move.exec();
    } catch (const SQLite::Exception&) {
    }
    SQLite::Statement del(db(), "DELETE FROM clip_groups WHERE id=?");
    del.bind(1, static_cast<int64_t>(group_id));
    del.exec();
    tx.commit();
}

void DatabaseManager::set_groups_order(const std::vector<long long>& group_ids) {
    before_write();
    WriteTransaction tx(db());
    SQLite::Statement q(db(), "UPDATE clip_groups SET sort=? WHERE id=?");
    for (size_t p = 0; p < group_ids.size(); ++p) {
        q.bind(1, static_cast<int64_t>(p));
        q.bind(2, static_cast<int64_t>(group_ids[p]));
        q.exec();
        q.reset();
    }
    tx.commit();
}

void DatabaseManager::update_items_group(const std::vector<long long>& item_ids,
                                         long long group_id) {
    std::vector<long long> ids;
    std::copy_if(item_ids.begin(), item_ids.end(), std::back_inserter(ids),
                 [](long long id) { return id >= 0; });
    if (ids.empty())
        return;
    before_write();
    // One statement whatever the number of ids: they travel as one JSON array.
    SQLite::Statement q(
        db(), "UPDATE " + qtable_ + " SET group_id=? WHERE id IN (SELECT value FROM json_each(?))");
    q.bind(1, static_cast<int64_t>(group_id));
    q.bind(2, ids_json(ids));
    q.exec();
}

}  // namespace store
