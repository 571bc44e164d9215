// The records and the groups of the history file, over one connection: each operation is
// committed before it returns and holds the connection's lock meanwhile, so a connection
// shared between threads serves one operation at a time. SQLite errors propagate as
// SQLite::Exception, invalid arguments as std::invalid_argument.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "store/connection.h"
#include "store/history_item.h"
#include "store/merge.h"

namespace store {

// The full-text query that narrows a LIKE search for `keyword` (the trigrams of its literal
// runs of three characters or more, all required), or "" when the keyword has none.
std::string search_index_query(const std::string& keyword);

// Where the unpinned records that match a keyword lie: the id of every `step`-th one,
// newest first. A page far down a search starts at the mark above it instead of walking
// (and testing) every match before it.
struct MatchMarks {
    long long step = 0;
    std::vector<long long> ids;
};

struct IndexProgress {
    bool done = false;
    double fraction = 0;  // of the records there when the index was made
};

class Records {
  public:
    // `table` is the history table the schema named; `before_write` runs before every write
    // (it may throw to refuse it).
    Records(Connection& conn, std::string table, std::function<void()> before_write = {});

    long long add_item(const HistoryItem& item, int category = 0);
    // The same, returning the record as stored (its id, category and times).
    HistoryItem add_record(const HistoryItem& item, int category = 0);
    // True when the record was there and is gone.
    // Deletions (one record, the unpinned ones of a tab) are kept for the two-way sync;
    // pruning to the limit is not a deletion the other side takes over.
    bool delete_item(long long id, int category = 0);
    void update_item_isTop(long long id, const std::string& flag = "True");
    std::vector<HistoryItem> prune_oldest_non_top_items(long long max_items = 500,
                                                        int category = 0);
    // The same, oldest by copy time instead of by place in the list: after a merge, whose
    // arrivals lie on top whatever their age.
    std::vector<HistoryItem> prune_oldest_copies(long long max_items, int category = 0);
    // Deletes the unpinned records of the category; returns the image records among them,
    // whose files the caller may remove.
    std::vector<HistoryItem> delete_non_top_items(int category = 0);
    // Deletes record `id` of the category and adds `item` there, both or neither; returns
    // the new record's id.
    long long replace_item(long long id, int category, const HistoryItem& item);
    // The image records of the category.
    std::vector<HistoryItem> image_items(int category);
    // With `marks`, a keyword's count also fills them (one walk through the matches, in
    // the same snapshot); without a keyword they stay empty.
    long long count_items(int category = 0, const std::string& keyword = "", long long group_id = 0,
                          MatchMarks* marks = nullptr);
    // The pinned records of the category, from the maintained figures.
    long long pinned_count(int category);
    // `found`, when given, sees the page's rows so far after each row is read (a slow
    // search can show them before the page is full).
    using Found = std::function<void(const std::vector<HistoryItem>&)>;
    std::vector<HistoryItem> get_items_page(int category = 0, long long limit = 200,
                                            long long offset = 0, const std::string& keyword = "",
                                            long long group_id = 0,
                                            const MatchMarks* marks = nullptr,
                                            const Found& found = {});

    // The search index (trigram full-text index of the stored text) and the counts table.
    // A database without them gets them on opening, empty; the build steps fill them from
    // the newest records down, a chunk per short transaction, while new and changed records
    // are taken in by triggers as they are written. Until the index is complete, searching
    // reads every record; until the counts are, counting does.
    bool search_index_ready();
    IndexProgress build_search_index_step(long long chunk = 1000);
    bool counts_ready();
    IndexProgress build_counts_step(long long chunk = 8000);
    // Empties the search index and starts its filling anew (its pages go back to the file's
    // free list, for the records): after a filling that the disk could not take.
    void restart_search_index();
    // Makes the list indexes that an opening left out for want of room on the disk, where
    // there is room now; true when they are all there.
    bool complete_list_indexes();

    // The history file `other_path` merged into this one (see store/merge.h).
    MergeResult merge_from(const std::string& other_path);

  private:
    // Keeps the deletion of the records that `which` (a WHERE clause and what follows it)
    // selects; `bind` binds its values from the given index on.
    void note_deletions(const std::string& which,
                        const std::function<void(SQLite::Statement&, int)>& bind,
                        DeletionKind kind = DeletionKind::record);
    SQLite::Database& db() { return conn_.db(); }
    void before_write();
    // Deletes the unpinned records of the category beyond `max_items`, first in `order`
    // (read from the table `indexed` says: " NOT INDEXED" or ""); returns them.
    std::vector<HistoryItem> prune(long long max_items, int category, const char* indexed,
                                   const char* order);
    // Records of the category (and group when above 0) from the maintained figures;
    // `pinned` 1 or 0 for the pinned or unpinned ones only, -1 for all.
    long long counted(int category, long long group_id = 0, int pinned = -1);
    // The pinned records of the category (and group) that hold the keyword.
    long long count_pinned(int category, const std::string& keyword, long long group_id);
    // Where the unpinned records from position `offset` (newest first) begin: the id they
    // lie below and how many records below it come before them.
    std::pair<long long, long long> unpinned_start(int category, long long group_id,
                                                   long long offset);
    bool _has_odd_pin_flags(int category);
    // Whether the filling that `state` (its table) keeps track of is complete.
    bool filled(const char* state);
    // One step of a filling: the next chunk of records below where it has come down to,
    // then `after_chunk`; once every record is in, `finish` until it says it is done.
    IndexProgress fill_step(const char* state, const std::string& fill_sql, long long chunk,
                            const std::function<bool()>& after_chunk,
                            const std::function<bool()>& finish);

    Connection& conn_;
    std::string _table;
    std::string qtable_;  // _table quoted as an identifier
    std::function<void()> before_write_;
};

class GroupTable {
  public:
    GroupTable(Connection& conn, std::string history_table,
               std::function<void()> before_write = {});

    std::vector<GroupRecord> list_groups();
    long long add_group(const std::string& name);
    void rename_group(long long group_id, const std::string& name);
    // The group's records move to no group.
    void delete_group(long long group_id);
    void set_groups_order(const std::vector<long long>& group_ids);
    void update_items_group(const std::vector<long long>& item_ids, long long group_id);

  private:
    SQLite::Database& db() { return conn_.db(); }
    void before_write();
    std::optional<std::string> group_name(long long group_id);
    // The group's records moved to `to_group` (the same by default), their change time now.
    void touch_group_records(long long group_id, long long to_group);

    Connection& conn_;
    std::string qtable_;  // the history table quoted as an identifier
    std::function<void()> before_write_;
};

}  // namespace store
