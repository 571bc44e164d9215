// Whether a database file can be used, found without changing it: the quick look at its
// header and schema, the full check of every page (also on a thread of its own), and the
// check of a file made elsewhere (a download).
#pragma once

#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

namespace store {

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

}  // namespace store
