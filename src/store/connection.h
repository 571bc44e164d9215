// One open connection to the history file, and the lock its users hold for each operation
// (a connection serves one thread at a time; the store's read-write one is shared).
#pragma once

#include <SQLiteCpp/Database.h>

#include <mutex>
#include <string>

namespace store {

class Connection {
  public:
    // Opens the file; throws StoreOpenError when it cannot be used. Read-write creates the
    // file and its folder when missing and refuses a file it could only read.
    Connection(const std::string& path, bool read_only);
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    SQLite::Database& db() { return db_; }
    std::recursive_mutex& mutex() { return mutex_; }

  private:
    static SQLite::Database open(const std::string& path, bool read_only);
    SQLite::Database db_;
    std::recursive_mutex mutex_;
};

}  // namespace store
