/*
 * Runs the life of the connections to one database file: a shared writer, a small pool of readers
 * and one for checkpoints. Opening prepares the schema on the writer and publishes it under the
 * mutex; reads and checkpoints then take a connection out, counted in leased_, and hand it back
 * when done. Closing turns new users away, waits for that count to reach zero and only then lets
 * the connections go. Suspend and resume wrap closing and opening with calls to the listeners.
 */
#include "store/history_store.h"

#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <utility>

#include "store/schema.h"
#include "store/sql.h"

namespace store {

// How many idle read-only connections the pool keeps open.
constexpr size_t IDLE_READERS_KEPT = 4;

HistoryStore::HistoryStore(std::string db_path, PendingCheck writes_after)
    : db_path_(std::move(db_path)), writes_after_(std::move(writes_after)) {
    open();
}

// Blocks until each lease is back, since a lease keeps a plain pointer to the store.
HistoryStore::~HistoryStore() {
    close();
}

namespace {
// Thrown by the opening's completion of the schema when it would have to wait for the check.
struct NotChecked {};
}  // namespace

// Without a check this returns at once; otherwise it blocks until the check ends, starting it if
// nobody has.
void HistoryStore::wait_for_check() {
    if (!writes_after_)
        return;
    const StoreCheck& check = writes_after_->wait();
    if (!check.ok())
        throw StoreOpenError(check.problem, check.detail);
}

void HistoryStore::before_write(Connection& writer, const std::string& table) {
    wait_for_check();
    // Called with the writer's lock held, before the first write of the opened file.
    if (completion_pending_.exchange(false)) {
        try {
            complete_schema(writer.db(), table, {});
        } catch (...) {
            // The flag was cleared before the attempt, so it is set again on failure and the next
            // write retries.
            completion_pending_ = true;
            throw;
        }
    }
}

void HistoryStore::open() {
    auto writer = std::make_unique<Connection>(db_path_, false);
    // Moving the unique_ptr into writer_ leaves the Connection at the same address, so the pointer
    // captured by `writes` stays good until close() destroys it.
    Connection* conn = writer.get();
    std::string table;
    try {
        table = upgrade_schema(writer->db(), [this] { wait_for_check(); });
        // The tables kept beside the records: made now when that needs no wait for the
        // check, otherwise before the first write (the window shows meanwhile, reading
        // without them).
        completion_pending_ = false;
        // The callback asks done() before wait(), so opening never blocks here on an unfinished
        // check.
        try {
            complete_schema(writer->db(), table, [this] {
                // Refused, as any write, when the check did not pass.
                if (writes_after_ && !(writes_after_->done() && writes_after_->wait().ok()))
                    throw NotChecked();
            });
        } catch (const NotChecked&) {
            completion_pending_ = true;
        }
    } catch (const SQLite::Exception& e) {
        throw StoreOpenError(sql::problem_of(e.getErrorCode()), e.what());
    }
    const auto writes = [this, conn, table] { before_write(*conn, table); };
    // The members are filled only after the schema work has succeeded; if that throws, open_ stays
    // false and the half-made writer is dropped.
    std::lock_guard<std::mutex> lock(mutex_);
    table_ = table;
    records_ = std::make_unique<Records>(*writer, table, writes);
    groups_ = std::make_unique<GroupTable>(*writer, table, writes);
    writer_ = std::move(writer);
    open_ = true;
}

bool HistoryStore::is_open() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return open_;
}

// The lock covers only the lookup. The reference must not be used after close(), which destroys
// the object.
Records& HistoryStore::records() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!open_)
        throw StoreClosed();
    return *records_;
}

GroupTable& HistoryStore::groups() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!open_)
        throw StoreClosed();
    return *groups_;
}

HistoryStore::ReadLease::ReadLease(HistoryStore* store, std::unique_ptr<Connection> conn,
                                   const std::string& table)
    : store_(store),
      conn_(std::move(conn)),
      records_(std::make_unique<Records>(*conn_, table)),
      groups_(std::make_unique<GroupTable>(*conn_, table)) {}

// Emptying the other lease's store_ keeps its destructor from returning anything, so leased_ drops
// once per lease.
HistoryStore::ReadLease::ReadLease(ReadLease&& other) noexcept
    : store_(std::exchange(other.store_, nullptr)),
      conn_(std::move(other.conn_)),
      records_(std::move(other.records_)),
      groups_(std::move(other.groups_)) {}

HistoryStore::ReadLease::~ReadLease() {
    // Both were built on *conn_, so they go before the connection is handed on.
    records_.reset();
    groups_.reset();
    if (store_ && conn_) {
        // The pooled connection must not keep a pointer to this reader's flag, which may be gone
        // by the next lease.
        stop_when(nullptr);
        store_->give_back(std::move(conn_));
    }
}

// A nonzero answer from the callback makes SQLite interrupt the statement; a null `stop` removes
// the handler. The flag must live until the lease ends or stop_when() is called again.
void HistoryStore::ReadLease::stop_when(const std::atomic<bool>* stop) {
    // SQLite asks every thousand steps of its machine whether to go on.
    int (*const asked)(void*) = [](void* flag) -> int {
        return static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0;
    };
    sqlite3_progress_handler(conn_->db().getHandle(), stop ? 1000 : 0, stop ? asked : nullptr,
                             const_cast<std::atomic<bool>*>(stop));
}

HistoryStore::ReadLease HistoryStore::read() {
    std::unique_ptr<Connection> conn;
    std::string table;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!open_)
            throw StoreClosed();
        if (!idle_readers_.empty()) {
            conn = std::move(idle_readers_.back());
            idle_readers_.pop_back();
        }
        table = table_;
        // Counted under the same lock that saw open_, so close() also waits for a connection still
        // being opened below.
        ++leased_;
    }
    if (!conn) {
        try {
            conn = std::make_unique<Connection>(db_path_, true);
        } catch (...) {
            // No connection goes back; this only undoes the count and wakes a waiting close().
            give_back(nullptr);
            throw;
        }
    }
    return ReadLease(this, std::move(conn), table);
}

size_t HistoryStore::idle_read_connections() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return idle_readers_.size();
}

void HistoryStore::checkpoint() {
    std::unique_ptr<Connection> conn;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!open_)
            throw StoreClosed();
        // A second checkpoint running at the same time finds this empty and opens a connection of
        // its own.
        conn = std::move(checkpointer_);
        ++leased_;
    }
    const auto done = [&] {
        std::lock_guard<std::mutex> lock(mutex_);
        --leased_;
        if (open_ && conn)
            checkpointer_ = std::move(conn);
        returned_.notify_all();
    };
    try {
        if (!conn)
            conn = std::make_unique<Connection>(db_path_, false);
        SQLite::Statement q(conn->db(), "PRAGMA wal_checkpoint(PASSIVE)");
        while (q.executeStep()) {
        }
    } catch (...) {
        // Dropped first, so that done() does not keep a connection that failed.
        conn.reset();
        done();
        throw;
    }
    done();
}

void HistoryStore::give_back(std::unique_ptr<Connection> conn) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The pool takes at most four: a fifth returned while four lie idle is closed instead.
    --leased_;
    // A connection opened before a close is not kept: the file may have been replaced.
    if (conn && open_ && idle_readers_.size() < IDLE_READERS_KEPT)
        idle_readers_.push_back(std::move(conn));
    returned_.notify_all();
}

void HistoryStore::close() {
    // Locals are destroyed in reverse order, so the writer, declared first, is closed last.
    std::unique_ptr<Connection> writer;
    std::unique_ptr<Records> records;
    std::unique_ptr<GroupTable> groups;
    std::vector<std::unique_ptr<Connection>> idle;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // Set before the wait: with new leases refused, leased_ can only fall. The wait releases
        // the mutex, which give_back() needs.
        open_ = false;
        returned_.wait(lock, [this] { return leased_ == 0; });
        records = std::move(records_);
        groups = std::move(groups_);
        writer = std::move(writer_);
        idle = std::move(idle_readers_);
        idle_readers_.clear();
        idle.push_back(std::move(checkpointer_));
    }
    if (writer) {
        // An operation still running on another thread ends first.
        std::lock_guard<std::recursive_mutex> running(writer->mutex());
        records.reset();
        groups.reset();
    }
}

void HistoryStore::reopen() {
    close();
    open();
}

int HistoryStore::add_suspend_listener(SuspendListener listener) {
    std::lock_guard<std::mutex> lock(listeners_mutex_);
    const int id = next_listener_++;
    listeners_.emplace(id, std::move(listener));
    return id;
}

void HistoryStore::remove_suspend_listener(int id) {
    std::lock_guard<std::mutex> lock(listeners_mutex_);
    listeners_.erase(id);
}

// Listeners are called from a copy, without the mutex held, so one may add or remove listeners.
// They hear of it before close() waits, and can let go of their leases.
void HistoryStore::suspend() {
    std::map<int, SuspendListener> listeners;
    {
        std::lock_guard<std::mutex> lock(listeners_mutex_);
        listeners = listeners_;
    }
    for (auto& [id, listener] : listeners)
        listener(true);
    close();
}

void HistoryStore::resume() {
    std::map<int, SuspendListener> listeners;
    {
        std::lock_guard<std::mutex> lock(listeners_mutex_);
        listeners = listeners_;
    }
    // The destructor runs after open() whether it returns or throws, so the listeners are told
    // either way. They must not throw: an exception leaving a destructor ends the program.
    struct Tell {
        std::map<int, SuspendListener>& listeners;
        ~Tell() {
            for (auto& [id, listener] : listeners)
                listener(false);
        }
    } tell{listeners};
    open();
}

}  // namespace store
