// The history file's schema: which table of an older database holds the history, and the
// open-and-upgrade that brings any file to what this version reads and writes (the history
// table and its columns and indexes, the groups table, the counts table and the search
// index, with their triggers). It runs once per opening of the file, by the store's owner.
#pragma once

#include <SQLiteCpp/Database.h>

#include <functional>
#include <string>
#include <vector>

namespace store {

inline const std::string PREFERRED_TABLE = "clipboard_data";

// Records are tallied in buckets of 1024 consecutive ids.
constexpr int TALLY_SHIFT = 10;
// The done_down_to of a filled table (the search index, the counts) once every record is
// in it: every id counts as covered from then on.
constexpr long long INDEX_COMPLETE = -9223372036854775807LL;

// The statements that fill the counts table and the search index with the records of
// `qtable` (the history table, quoted) whose ids lie in [?1, ?2).
std::string tally_fill_sql(const std::string& qtable);
std::string search_fill_sql(const std::string& qtable);

// The table of deletions made by the user, kept for the two-way sync.
inline constexpr const char* DELETIONS_TABLE = "lyclip_deleted";

// How well a table's columns (lower-cased) fit a history table: 3 or more is taken.
int score_columns(const std::vector<std::string>& cols);
// The same for a table of an open file (0 when it cannot be read).
int score_table(SQLite::Database& db, const std::string& table);

// Brings the file of a read-write connection up to date and returns the name of its
// history table. `before_write` runs before each change of the file (none when it is
// current already). Throws SQLite::Exception.
std::string upgrade_schema(SQLite::Database& db, const std::function<void()>& before_write);
// Adds what is kept beside the records of `table` (the counts, the search index, the
// deletions) where the file lacks it, each part in a transaction of its own; the same
// `before_write`. Reading works without them (counting and searching then read the
// records), so a store may do this after its opening, before its first write.
void complete_schema(SQLite::Database& db, const std::string& table,
                     const std::function<void()>& before_write);
// Makes the list indexes of `table` that the file lacks (an opening leaves them out on a
// disk without room for them beside the room kept for captures), where there is room now;
// true when the file has them all. The same `before_write`. Throws SQLite::Exception.
bool create_list_indexes(SQLite::Database& db, const std::string& table,
                         const std::function<void()>& before_write);

}  // namespace store
