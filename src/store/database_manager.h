// The history database: one SQLite connection, the history table (whatever an older
// version called it) and the groups table, and every operation on records and groups.
// Each operation is committed before it returns; SQLite errors propagate as
// SQLite::Exception, invalid arguments as std::invalid_argument.
#pragma once

#include <SQLiteCpp/Database.h>

#include <ctime>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "store/history_item.h"

namespace store {

inline const std::string DEFAULT_DB_PATH = "./data/clipboard.db";
inline const std::string PREFERRED_TABLE = "clipboard_data";

// Why a database file cannot be used.
enum class StoreProblem { none, locked, read_only, not_a_database, damaged, is_folder, other };

struct StoreCheck {
    StoreProblem problem = StoreProblem::none;
    std::string detail;  // the system's or SQLite's own words
    bool ok() const { return problem == StoreProblem::none; }
};

// Reads the whole file once, without writing to it: fine when it is a sound database (or
// does not exist yet), else what is wrong with it.
StoreCheck check_database_file(const std::string& path);
// What can be seen without reading the records: the file's header, its size against the
// pages it declares, and its schema. A file that passes may still hold damaged pages.
StoreCheck check_database_structure(const std::string& path);
// The full-text query that narrows a LIKE search for `keyword` (its literal runs of three
// characters or more, each as a phrase), or "" when the keyword has none.
std::string search_index_query(const std::string& keyword);

// The full check of a file, run on a thread of its own once started. A store given it
// writes nothing until it has passed; its first write starts it when nobody has yet.
class DeferredCheck {
  public:
    explicit DeferredCheck(std::string path);
    // Runs the check on a detached thread; later calls do nothing. Thread-safe.
    void start();
    // The check's result (starting it when needed).
    const StoreCheck& wait();
    // Whether the result is there (never waits).
    bool done() const;

  private:
    std::string path_;
    std::once_flag started_;
    std::promise<StoreCheck> promise_;
    std::shared_future<StoreCheck> result_;
};
using PendingCheck = std::shared_ptr<DeferredCheck>;
// A check started at once.
PendingCheck check_database_file_async(const std::string& path);

// Thrown when a store cannot be opened for reading and writing.
class StoreOpenError : public std::runtime_error {
  public:
    StoreOpenError(StoreProblem problem, const std::string& detail)
        : std::runtime_error(detail), problem(problem) {}
    StoreProblem problem;
};

// A database file made elsewhere (a download): "" when it opens as SQLite, passes the
// integrity check and holds a history table the store would take, else what is wrong.
// Reads only.
std::string foreign_database_problem(const std::string& path);

// `when` as local time in a strftime format.
std::string format_local_time(std::time_t when, const char* format);
// Local time as "YYYY-MM-DD HH:MM:SS".
std::string _now_str();
// A name written as an SQL identifier, safe whatever characters it holds.
std::string quote_identifier(const std::string& name);

class DatabaseManager {
  public:
    // Opens or creates the database; throws when the file cannot be used as one. With
    // `writes_after`, every write (the opening's own changes of the file included) first
    // waits for that check and throws StoreOpenError when it found the file damaged.
    explicit DatabaseManager(const std::string& db_path = DEFAULT_DB_PATH,
                             PendingCheck writes_after = {});
    ~DatabaseManager();
    DatabaseManager(const DatabaseManager&) = delete;
    DatabaseManager& operator=(const DatabaseManager&) = delete;

    const std::string& db_path() const { return db_path_; }
    // The check this store's writes wait for (none: they never wait).
    const PendingCheck& writes_after() const { return writes_after_; }
    const std::string& table() const { return _table; }
    bool is_open() const { return db_ != nullptr; }
    void close();
    // Opens the same file again (after it was replaced); throws StoreOpenError as the
    // constructor does.
    void reopen();

    // Records.
    long long add_item(const HistoryItem& item, int category = 0);
    // True when the record was there and is gone.
    bool delete_item(long long id, int category = 0);
    void update_item_isTop(long long id, const std::string& flag = "True");
    std::vector<HistoryItem> prune_oldest_non_top_items(long long max_items = 500,
                                                        int category = 0);
    // Deletes the unpinned records of the category; returns the image records among them,
    // whose files the caller may remove.
    std::vector<HistoryItem> delete_non_top_items(int category = 0);
    // Deletes record `id` of the category and adds `item` there, both or neither; returns
    // the new record's id.
    long long replace_item(long long id, int category, const HistoryItem& item);
    // The image records of the category.
    std::vector<HistoryItem> image_items(int category);
    // Where the unpinned records that match a keyword lie: the id of every `step`-th one,
    // newest first. A page far down a search starts at the mark above it instead of
    // walking (and testing) every match before it.
    struct MatchMarks {
        long long step = 0;
        std::vector<long long> ids;
    };
    // With `marks`, a keyword's count also fills them (one walk through the matches, in
    // the same snapshot); without a keyword they stay empty.
    long long count_items(int category = 0, const std::string& keyword = "", long long group_id = 0,
                          MatchMarks* marks = nullptr);
    std::vector<HistoryItem> get_items_page(int category = 0, long long limit = 200,
                                            long long offset = 0, const std::string& keyword = "",
                                            long long group_id = 0,
                                            const MatchMarks* marks = nullptr);

    // The search index (trigram full-text index of the stored text). A database without
    // it gets it on opening, empty; `build_search_index_step` fills it from the newest
    // records down, a chunk per transaction, while new and changed records are indexed by
    // triggers as they are written. Until it is complete, searching reads every record.
    bool search_index_ready();
    struct IndexProgress {
        bool done = false;
        double fraction = 0;  // of the records there when the index was made
    };
    IndexProgress build_search_index_step(long long chunk = 2000);

    // Groups.
    std::vector<GroupRecord> list_groups();
    long long add_group(const std::string& name);
    void rename_group(long long group_id, const std::string& name);
    void delete_group(long long group_id);
    void set_groups_order(const std::vector<long long>& group_ids);
    void update_items_group(const std::vector<long long>& item_ids, long long group_id);

    // The score that decides which table of an older database holds the history.
    int score_table(const std::string& table);

  private:
    SQLite::Database& db();
    void open();
    void _apply_pragmas();
    std::string _detect_or_create_table(const std::string& preferred);
    void _ensure_schema();
    void _ensure_groups_schema();
    void _create_indexes();
    bool _has_odd_pin_flags(int category);
    void _ensure_counts();
    void _ensure_search_index();
    // Waits for the check the writes wait on; throws when it did not pass.
    void before_write();
    void read_schema();
    bool has_schema_object(const std::string& type, const std::string& name) const;
    // Whether the tables and the triggers on the history table all exist.
    bool has_all(const std::vector<std::string>& tables,
                 const std::vector<std::string>& history_triggers) const;
    // Records of the category (and group when above 0) from the maintained figures;
    // `pinned` 1 or 0 for the pinned or unpinned ones only, -1 for all.
    long long counted(int category, long long group_id = 0, int pinned = -1);
    // The pinned records of the category (and group) that hold the keyword.
    long long count_pinned(int category, const std::string& keyword, long long group_id);
    // Where the unpinned records from position `offset` (newest first) begin: the id they
    // lie below and how many records below it come before them.
    std::pair<long long, long long> unpinned_start(int category, long long group_id,
                                                   long long offset);

    std::string db_path_;
    PendingCheck writes_after_;
    // The file's schema objects as (type, name, table), read when it is opened.
    std::set<std::tuple<std::string, std::string, std::string>> schema_;
    std::unique_ptr<SQLite::Database> db_;
    std::string _table;
    std::string qtable_;  // _table quoted as an identifier
};

}  // namespace store
