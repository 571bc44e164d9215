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

// BEGIN IMMEDIATE ... COMMIT, rolled back when left by an exception.
class WriteTransaction {
  public:
    explicit WriteTransaction(SQLite::Database& db);
    ~WriteTransaction();
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;
    void commit();

  private:
    SQLite::Database& db_;
    bool done_ = false;
};

// SAVEPOINT ... RELEASE: a unit of writes that is whole inside or outside a transaction;
// rolled back when left by an exception.
class Savepoint {
  public:
    explicit Savepoint(SQLite::Database& db);
    ~Savepoint();
    Savepoint(const Savepoint&) = delete;
    Savepoint& operator=(const Savepoint&) = delete;
    void release();

  private:
    SQLite::Database& db_;
    bool done_ = false;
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
