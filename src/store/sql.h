// SQL helpers shared by the store's parts: time stamps, identifiers, connections and
// transactions.
#pragma once

#include <SQLiteCpp/Database.h>

#include <ctime>
#include <string>
#include <vector>

#include "store/file_check.h"

namespace store {

// `when` as local time in a strftime format.
std::string format_local_time(std::time_t when, const char* format);
// Local time as "YYYY-MM-DD HH:MM:SS".
std::string _now_str();
// A name written as an SQL identifier, safe whatever characters it holds.
std::string quote_identifier(const std::string& name);

namespace sql {

// Whether SQLite found the file damaged or no database.
bool is_damage(const SQLite::Exception& e);
// What an SQLite result code says about the file.
StoreProblem problem_of(int sqlite_code);
// Column names of a table, lower-cased (SQLite compares them without case).
std::vector<std::string> column_names(SQLite::Database& db, const std::string& qtable);

// Writes that are whole: begun on construction, kept by commit(), rolled back when left
// without it (by an exception).
class WriteUnit {
  public:
    WriteUnit(const WriteUnit&) = delete;
    WriteUnit& operator=(const WriteUnit&) = delete;
    void commit();

  protected:
    WriteUnit(SQLite::Database& db, const char* begin, const char* keep, const char* undo);
    ~WriteUnit();

  private:
    SQLite::Database& db_;
    const char* keep_;
    const char* undo_;
    bool done_ = false;
};

// BEGIN IMMEDIATE ... COMMIT.
class WriteTransaction : public WriteUnit {
  public:
    explicit WriteTransaction(SQLite::Database& db)
        : WriteUnit(db, "BEGIN IMMEDIATE", "COMMIT", "ROLLBACK") {}
};

// SAVEPOINT ... RELEASE: whole inside or outside a transaction.
class Savepoint : public WriteUnit {
  public:
    explicit Savepoint(SQLite::Database& db)
        : WriteUnit(db, "SAVEPOINT lyclip_unit", "RELEASE lyclip_unit",
                    "ROLLBACK TO lyclip_unit; RELEASE lyclip_unit") {}
};

// BEGIN ... COMMIT around reads: one consistent snapshot under WAL.
class ReadTransaction {
  public:
    explicit ReadTransaction(SQLite::Database& db);
    ~ReadTransaction();
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;

  private:
    SQLite::Database& db_;
};

}  // namespace sql
}  // namespace store
