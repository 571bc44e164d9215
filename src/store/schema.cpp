#include "store/schema.h"

#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <set>
#include <tuple>

#include "core/text.h"
#include "store/disk_room.h"
#include "store/sql.h"

namespace store {

using sql::is_damage;
using sql::WriteTransaction;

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

int score_table(SQLite::Database& db, const std::string& table) {
    std::vector<std::string> cols;
    try {
        cols = sql::column_names(db, quote_identifier(table));
    } catch (const SQLite::Exception& e) {
        if (is_damage(e))
            throw;
        return 0;
    }
    return score_columns(cols);
}

namespace {

// One run of the open-and-upgrade on one connection.
class SchemaUpgrade {
  public:
    SchemaUpgrade(SQLite::Database& db, const std::function<void()>& before_write)
        : db_(db), before_write_(before_write ? before_write : [] {}) {}
    std::string run();
    // The tables kept beside the records (counts, search index, deletions) for `table`.
    void complete(const std::string& table);
    // The list indexes of `table` that the file lacks, where the disk has room for them;
    // true when all are there.
    bool create_list_indexes(const std::string& table);

  private:
    void read_schema();
    // The file's schema read, and `table` the history table worked on.
    void use_table(const std::string& table);
    bool has_schema_object(const std::string& type, const std::string& name) const;
    // Whether the tables and the triggers on the history table all exist.
    bool has_all(const std::vector<std::string>& tables,
                 const std::vector<std::string>& history_triggers) const;
    void _apply_pragmas();
    std::string _detect_or_create_table(const std::string& preferred);
    // The list indexes the file lacks, where the disk has room; true when all are there.
    bool _create_indexes();
    void _ensure_schema();
    void _ensure_groups_schema();
    void _ensure_counts();
    void _ensure_search_index();
    bool search_index_is_current() const;
    void _ensure_deletions();

    SQLite::Database& db_;
    std::function<void()> before_write_;
    // The file's schema objects as (type, name, table), read when it is opened.
    std::set<std::tuple<std::string, std::string, std::string>> schema_;
    std::string _table;
    std::string qtable_;  // _table quoted as an identifier
};

std::string SchemaUpgrade::run() {
    // What the file holds, read once: the steps below change only what is missing.
    read_schema();
    _apply_pragmas();
    _table = _detect_or_create_table(PREFERRED_TABLE);
    qtable_ = quote_identifier(_table);
    _ensure_schema();
    _ensure_groups_schema();
    return _table;
}

void SchemaUpgrade::complete(const std::string& table) {
    use_table(table);
    _ensure_counts();
    _ensure_search_index();
    _ensure_deletions();
}

bool SchemaUpgrade::create_list_indexes(const std::string& table) {
    use_table(table);
    return _create_indexes();
}

void SchemaUpgrade::use_table(const std::string& table) {
    read_schema();
    _table = table;
    qtable_ = quote_identifier(_table);
}

void SchemaUpgrade::read_schema() {
    schema_.clear();
    SQLite::Statement q(db_, "SELECT type, name, tbl_name FROM sqlite_master");
    while (q.executeStep())
        schema_.emplace(q.getColumn(0).getString(), q.getColumn(1).getString(),
                        q.getColumn(2).getString());
}

bool SchemaUpgrade::has_schema_object(const std::string& type, const std::string& name) const {
    const auto it = schema_.lower_bound({type, name, std::string()});
    return it != schema_.end() && std::get<0>(*it) == type && std::get<1>(*it) == name;
}

bool SchemaUpgrade::has_all(const std::vector<std::string>& tables,
                            const std::vector<std::string>& history_triggers) const {
    for (const auto& t : tables)
        if (!has_schema_object("table", t))
            return false;
    for (const auto& t : history_triggers)
        if (!schema_.count({"trigger", t, _table}))
            return false;
    return true;
}

void SchemaUpgrade::_apply_pragmas() {
    // Switching a file to WAL writes its header: only when it is not in that mode yet.
    std::string mode;
    try {
        SQLite::Statement q(db_, "PRAGMA journal_mode");
        if (q.executeStep())
            mode = core::lower_ascii(q.getColumn(0).getString());
    } catch (const SQLite::Exception& e) {
        if (is_damage(e))
            throw;
    }
    if (mode != "wal") {
        before_write_();
        try {
            SQLite::Statement q(db_, "PRAGMA journal_mode=WAL");
            while (q.executeStep()) {
            }
        } catch (const SQLite::Exception&) {
        }
    }
}

std::string SchemaUpgrade::_detect_or_create_table(const std::string& preferred) {
    std::vector<std::string> tables;
    {
        SQLite::Statement q(db_, "SELECT name FROM sqlite_master WHERE type='table'");
        while (q.executeStep())
            tables.push_back(q.getColumn("name").getString());
    }
    std::string best;
    int best_score = -1;
    for (const auto& t : tables) {
        const int s = score_table(db_, t);
        if (s > best_score) {
            best_score = s;
            best = t;
        }
    }
    if (best_score >= 3)
        return best;

    before_write_();
    db_.exec("CREATE TABLE IF NOT EXISTS " + quote_identifier(preferred) +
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

bool SchemaUpgrade::_create_indexes() {
    const std::pair<const char*, const char*> indexes[] = {
        {"_cat_top_id", " (category, isTop, id)"},
        {"_cat_group_id", " (category, group_id, id)"},
    };
    bool all = true;
    for (const auto& [suffix, columns] : indexes) {
        try {
            if (has_schema_object("index", "idx_" + _table + suffix))
                continue;
            // The lists read without it, only slower: it waits for a disk with room for it
            // (about a quarter of the file, twice over while the log holds it).
            const std::uint64_t file_bytes =
                static_cast<std::uint64_t>(db_.execAndGet("PRAGMA page_count").getInt64()) *
                static_cast<std::uint64_t>(db_.execAndGet("PRAGMA page_size").getInt64());
            if (!room_to_grow(db_.getFilename(), file_bytes / 2)) {
                all = false;
                continue;
            }
            before_write_();
            db_.exec("CREATE INDEX IF NOT EXISTS " + quote_identifier("idx_" + _table + suffix) +
                     " ON " + qtable_ + columns);
            schema_.emplace("index", "idx_" + _table + suffix, _table);
        } catch (const SQLite::Exception& e) {
            if (is_damage(e))
                throw;  // a damaged file is refused, not worked around
            all = false;
        }
    }
    return all;
}

void SchemaUpgrade::_ensure_schema() {
    const std::vector<std::string> cols = sql::column_names(db_, qtable_);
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
            before_write_();
            db_.exec("ALTER TABLE " + qtable_ + " ADD COLUMN " + decl);
        }
    }
    _create_indexes();
}

void SchemaUpgrade::_ensure_groups_schema() {
    if (has_schema_object("table", "clip_groups") &&
        has_schema_object("index", "idx_clip_groups_sort"))
        return;
    before_write_();
    db_.exec(
        "CREATE TABLE IF NOT EXISTS clip_groups ("
        " id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " name TEXT NOT NULL UNIQUE,"
        " sort INTEGER NOT NULL DEFAULT 0,"
        " createTime TEXT NOT NULL)");
    db_.exec("CREATE INDEX IF NOT EXISTS idx_clip_groups_sort ON clip_groups(sort, id)");
}

// The tally's key columns of a row (NEW, OLD or the history table itself).
std::string tally_keys(const std::string& row) {
    return "IFNULL(" + row + ".category, -1), IFNULL(" + row + ".isTop = 'True', 0), " + row +
           ".rowid >> " + std::to_string(TALLY_SHIFT) + ", IFNULL(" + row + ".group_id, -1)";
}

// A table that a background filling keeps its place in: every record above `start_max`
// (written since) and at or above `done_down_to` (filled since) is covered. A table without
// records is complete at once.
void create_fill_state(SQLite::Database& db, const std::string& state, const std::string& qtable) {
    db.exec("DROP TABLE IF EXISTS " + state);
    db.exec("CREATE TABLE " + state +
            " (id INTEGER PRIMARY KEY CHECK (id = 1), start_max INTEGER NOT NULL,"
            " done_down_to INTEGER NOT NULL)");
    db.exec("INSERT INTO " + state +
            " (id, start_max, done_down_to) SELECT 1, m, CASE WHEN EXISTS (SELECT 1 FROM " +
            qtable + ") THEN m + 1 ELSE " + std::to_string(INDEX_COMPLETE) +
            " END FROM (SELECT IFNULL(MAX(rowid), 0) AS m FROM " + qtable + ")");
}

// The condition under which a trigger keeps a filled table up to date for `row`: the part
// not filled yet is left to the filling.
std::string when_covered(const std::string& row, const std::string& state) {
    return " WHEN (" + row + ".rowid > (SELECT start_max FROM " + state + ") OR " + row +
           ".rowid >= (SELECT done_down_to FROM " + state + "))";
}

// The number of records by category, group, pin state and id bucket (ids >> 10), kept by
// triggers in the same transactions as the records. Counting a category or a group sums a
// few rows instead of reading every record, and a block far down the list starts from the
// bucket that holds it instead of walking past every record above it. A database that
// lacks them (made by an older version, or replaced by a download) gets them empty on
// opening; they are filled in the background (Records::build_counts_step), and counting
// reads the records until they are complete.
void SchemaUpgrade::_ensure_counts() {
    if (has_all({"lyclip_tally", "lyclip_tally_state"},
                {"lyclip_tally_ins", "lyclip_tally_del", "lyclip_tally_upd"}))
        return;
    before_write_();
    const std::string state = "lyclip_tally_state";
    const auto add = [&](const std::string& row) {
        return "INSERT INTO lyclip_tally (cat, pinned, bucket, grp, n) VALUES (" + tally_keys(row) +
               ", 1) ON CONFLICT (cat, pinned, bucket, grp) DO UPDATE SET n = n + 1;";
    };
    const auto take = [&](const std::string& row) {
        return "UPDATE lyclip_tally SET n = n - 1 WHERE (cat, pinned, bucket, grp) = (" +
               tally_keys(row) + ");";
    };
    WriteTransaction tx(db_);
    for (const char* t : {"lyclip_tally_ins", "lyclip_tally_del", "lyclip_tally_upd",
                          "lyclip_counts_ins", "lyclip_counts_del", "lyclip_counts_upd"})
        db_.exec(std::string("DROP TRIGGER IF EXISTS ") + t);
    db_.exec("DROP TABLE IF EXISTS lyclip_tally");
    db_.exec("DROP TABLE IF EXISTS lyclip_counts");
    db_.exec(
        "CREATE TABLE lyclip_tally (cat INTEGER NOT NULL, pinned INTEGER NOT NULL,"
        " bucket INTEGER NOT NULL, grp INTEGER NOT NULL, n INTEGER NOT NULL,"
        " PRIMARY KEY (cat, pinned, bucket, grp)) WITHOUT ROWID");
    create_fill_state(db_, state, qtable_);
    db_.exec("CREATE TRIGGER lyclip_tally_ins AFTER INSERT ON " + qtable_ +
             when_covered("NEW", state) + " BEGIN " + add("NEW") + " END");
    db_.exec("CREATE TRIGGER lyclip_tally_del AFTER DELETE ON " + qtable_ +
             when_covered("OLD", state) + " BEGIN " + take("OLD") + " END");
    db_.exec("CREATE TRIGGER lyclip_tally_upd AFTER UPDATE OF category, group_id, isTop ON " +
             qtable_ + when_covered("OLD", state) +
             " AND (OLD.category IS NOT NEW.category OR OLD.group_id IS NOT NEW.group_id"
             " OR OLD.isTop IS NOT NEW.isTop) BEGIN " +
             take("OLD") + " " + add("NEW") + " END");
    tx.commit();
}

// The search index holds only which records hold each trigram (no positions, no sizes):
// it narrows a search to its candidates, and the LIKE test decides. An index of an earlier
// build that kept positions is made again (it is about twice the size).
void SchemaUpgrade::_ensure_search_index() {
    if (has_all({"lyclip_search", "lyclip_search_state"},
                {"lyclip_search_ins", "lyclip_search_del", "lyclip_search_upd"}) &&
        search_index_is_current())
        return;
    before_write_();
    std::string content = "'";
    for (char c : _table)
        content += c == '\'' ? std::string("''") : std::string(1, c);
    content += "'";
    const std::string state = "lyclip_search_state";
    WriteTransaction tx(db_);
    for (const char* t : {"lyclip_search_ins", "lyclip_search_del", "lyclip_search_upd"})
        db_.exec(std::string("DROP TRIGGER IF EXISTS ") + t);
    db_.exec("DROP TABLE IF EXISTS lyclip_search");
    create_fill_state(db_, state, qtable_);
    db_.exec("CREATE VIRTUAL TABLE lyclip_search USING fts5(data, content=" + content +
             ", tokenize='trigram', detail=none, columnsize=0)");
    // While it is filled, segments are merged by the filling in small steps (see
    // Records::build_search_index_step), not all at once inside some later write.
    SQLite::Statement pending(db_, "SELECT done_down_to != ? FROM " + state);
    pending.bind(1, static_cast<int64_t>(INDEX_COMPLETE));
    if (pending.executeStep() && pending.getColumn(0).getInt() != 0) {
        db_.exec("INSERT INTO lyclip_search (lyclip_search, rank) VALUES ('automerge', 0)");
        db_.exec("INSERT INTO lyclip_search (lyclip_search, rank) VALUES ('crisismerge', 64)");
    }
    db_.exec("CREATE TRIGGER lyclip_search_ins AFTER INSERT ON " + qtable_ +
             when_covered("NEW", state) +
             " BEGIN INSERT INTO lyclip_search (rowid, data) VALUES (NEW.rowid, NEW.data); END");
    db_.exec("CREATE TRIGGER lyclip_search_del AFTER DELETE ON " + qtable_ +
             when_covered("OLD", state) +
             " BEGIN INSERT INTO lyclip_search (lyclip_search, rowid, data)"
             " VALUES ('delete', OLD.rowid, OLD.data); END");
    db_.exec("CREATE TRIGGER lyclip_search_upd AFTER UPDATE OF data ON " + qtable_ +
             when_covered("OLD", state) +
             " BEGIN INSERT INTO lyclip_search (lyclip_search, rowid, data)"
             " VALUES ('delete', OLD.rowid, OLD.data);"
             " INSERT INTO lyclip_search (rowid, data) VALUES (NEW.rowid, NEW.data); END");
    tx.commit();
}

bool SchemaUpgrade::search_index_is_current() const {
    SQLite::Statement q(db_,
                        "SELECT sql FROM sqlite_master WHERE type='table' AND"
                        " name='lyclip_search'");
    return q.executeStep() && q.getColumn(0).getString().find("detail=none") != std::string::npos;
}

// The records and groups the user deleted, by their digest (see store/merge.h), for a
// two-way sync to delete them on the other side too. `kind`: see DeletionKind; `seen_at`:
// the record's change time when it was deleted. Older versions neither read nor write it.
void SchemaUpgrade::_ensure_deletions() {
    const std::string table(DELETIONS_TABLE);
    if (!has_schema_object("table", DELETIONS_TABLE)) {
        before_write_();
        db_.exec("CREATE TABLE IF NOT EXISTS " + table +
                 " (digest INTEGER PRIMARY KEY, deleted_at TEXT NOT NULL,"
                 " kind INTEGER NOT NULL DEFAULT 0, seen_at TEXT)");
        return;
    }
    const std::vector<std::string> columns = sql::column_names(db_, table);
    if (std::find(columns.begin(), columns.end(), "kind") != columns.end())
        return;
    // The first version of the table: every deletion in it is one of a record.
    before_write_();
    WriteTransaction tx(db_);
    db_.exec("ALTER TABLE " + table + " ADD COLUMN kind INTEGER NOT NULL DEFAULT 0");
    db_.exec("ALTER TABLE " + table + " ADD COLUMN seen_at TEXT");
    tx.commit();
}

}  // namespace

std::string tally_fill_sql(const std::string& qtable) {
    return "INSERT INTO lyclip_tally (cat, pinned, bucket, grp, n) SELECT " + tally_keys(qtable) +
           ", count(*) FROM " + qtable +
           " WHERE rowid >= ?1 AND rowid < ?2 GROUP BY 1, 2, 3, 4"
           " ON CONFLICT (cat, pinned, bucket, grp) DO UPDATE SET n = n + excluded.n";
}

std::string search_fill_sql(const std::string& qtable) {
    return "INSERT INTO lyclip_search (rowid, data) SELECT rowid, data FROM " + qtable +
           " WHERE rowid >= ?1 AND rowid < ?2";
}

std::string upgrade_schema(SQLite::Database& db, const std::function<void()>& before_write) {
    return SchemaUpgrade(db, before_write).run();
}

void complete_schema(SQLite::Database& db, const std::string& table,
                     const std::function<void()>& before_write) {
    SchemaUpgrade(db, before_write).complete(table);
}

bool create_list_indexes(SQLite::Database& db, const std::string& table,
                         const std::function<void()>& before_write) {
    return SchemaUpgrade(db, before_write).create_list_indexes(table);
}

}  // namespace store
