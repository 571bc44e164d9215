// The history store: the one owner of the history file. It opens the file once, runs the
// schema's open-and-upgrade once (and again when the file comes back after a replacement),
// and serves the records and groups through its one read-write connection, shared by every
// thread an operation at a time. Worker threads that only read lease read-only connections
// from its pool. Around a replacement of the file (a sync) one suspend/resume closes and
// reopens everything, and tells whoever reads on its own to hold off meanwhile.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "store/connection.h"
#include "store/file_check.h"
#include "store/history_item.h"
#include "store/records.h"

namespace store {

inline const std::string DEFAULT_DB_PATH = "./data/clipboard.db";

// Thrown when the store is asked for while it is closed (suspended, or failed to reopen).
class StoreClosed : public std::logic_error {
  public:
    StoreClosed() : std::logic_error("database is closed") {}
};

class HistoryStore {
  public:
    // Opens or creates the database and brings its schema up to date; throws StoreOpenError
    // when the file cannot be used as one. With `writes_after`, every write (the opening's
    // own changes of the file included) first waits for that check and throws
    // StoreOpenError when it found the file damaged.
    explicit HistoryStore(std::string db_path = DEFAULT_DB_PATH, PendingCheck writes_after = {});
    ~HistoryStore();
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    const std::string& db_path() const { return db_path_; }
    // The history table the schema named.
    const std::string& table() const { return table_; }
    bool is_open() const;

    // The records and groups on the read-write connection (throw StoreClosed while closed).
    Records& records();
    GroupTable& groups();

    // A read-only connection of the pool for one thread, returned when the lease ends.
    class ReadLease {
      public:
        ReadLease(ReadLease&& other) noexcept;
        ReadLease& operator=(ReadLease&&) = delete;
        ~ReadLease();
        Records& records() { return *records_; }
        GroupTable& groups() { return *groups_; }
        // From now on a read through this lease ends with SQLite's "interrupted" error once
        // `*stop` is true (a read nobody waits for any more); nullptr: never.
        void stop_when(const std::atomic<bool>* stop);

      private:
        friend class HistoryStore;
        ReadLease(HistoryStore* store, std::unique_ptr<Connection> conn, const std::string& table);
        HistoryStore* store_;
        std::unique_ptr<Connection> conn_;
        std::unique_ptr<Records> records_;
        std::unique_ptr<GroupTable> groups_;
    };
    // Throws StoreClosed while closed, StoreOpenError when no connection can be opened.
    ReadLease read();
    // Read-only connections waiting in the pool.
    size_t idle_read_connections() const;
    // Copies what the write-ahead log holds into the file as far as no reader needs it,
    // on a connection of its own: long background writes call it between their
    // transactions, so that no write on the read-write connection has to do it.
    void checkpoint();

    // Closes every connection: new leases are refused, leased ones are waited for (a lease
    // must not be held by the calling thread). reopen() opens the file again and runs the
    // open-and-upgrade; it throws StoreOpenError as the constructor does, and the store
    // then stays closed.
    void close();
    void reopen();

    // Around a replacement of the file: suspend() tells every listener (false from then on:
    // hold off reading) and closes; resume() reopens and tells them they may read again,
    // also when the reopening failed (they then find the store closed).
    using SuspendListener = std::function<void(bool suspended)>;
    int add_suspend_listener(SuspendListener listener);
    void remove_suspend_listener(int id);
    void suspend();
    void resume();

    // Convenience for the read-write connection's records and groups.
    long long add_item(const HistoryItem& item, int category = 0) {
        return records().add_item(item, category);
    }
    bool delete_item(long long id, int category = 0) { return records().delete_item(id, category); }
    void update_item_isTop(long long id, const std::string& flag = "True") {
        records().update_item_isTop(id, flag);
    }
    std::vector<HistoryItem> prune_oldest_copies(long long max_items, int category = 0) {
        return records().prune_oldest_copies(max_items, category);
    }
    std::vector<HistoryItem> prune_oldest_non_top_items(long long max_items = 500,
                                                        int category = 0) {
        return records().prune_oldest_non_top_items(max_items, category);
    }
    std::vector<HistoryItem> delete_non_top_items(int category = 0) {
        return records().delete_non_top_items(category);
    }
    long long replace_item(long long id, int category, const HistoryItem& item) {
        return records().replace_item(id, category, item);
    }
    std::vector<HistoryItem> image_items(int category) { return records().image_items(category); }
    long long count_items(int category = 0, const std::string& keyword = "", long long group_id = 0,
                          MatchMarks* marks = nullptr) {
        return records().count_items(category, keyword, group_id, marks);
    }
    std::vector<HistoryItem> get_items_page(int category = 0, long long limit = 200,
                                            long long offset = 0, const std::string& keyword = "",
                                            long long group_id = 0,
                                            const MatchMarks* marks = nullptr) {
        return records().get_items_page(category, limit, offset, keyword, group_id, marks);
    }
    bool search_index_ready() { return records().search_index_ready(); }
    MergeResult merge_from(const std::string& other_path) {
        return records().merge_from(other_path);
    }
    IndexProgress build_search_index_step(long long chunk = 1000) {
        return records().build_search_index_step(chunk);
    }
    bool counts_ready() { return records().counts_ready(); }
    IndexProgress build_counts_step(long long chunk = 8000) {
        return records().build_counts_step(chunk);
    }
    std::vector<GroupRecord> list_groups() { return groups().list_groups(); }
    long long add_group(const std::string& name) { return groups().add_group(name); }
    void rename_group(long long group_id, const std::string& name) {
        groups().rename_group(group_id, name);
    }
    void delete_group(long long group_id) { groups().delete_group(group_id); }
    void set_groups_order(const std::vector<long long>& group_ids) {
        groups().set_groups_order(group_ids);
    }
    void update_items_group(const std::vector<long long>& item_ids, long long group_id) {
        groups().update_items_group(item_ids, group_id);
    }

  private:
    void open();
    // Waits for the check the writes wait on; throws when it did not pass.
    void wait_for_check();
    // The same before every write; then completes
    // the schema on `writer` when the opening left that to the first write.
    void before_write(Connection& writer, const std::string& table);
    void give_back(std::unique_ptr<Connection> conn);

    std::string db_path_;
    PendingCheck writes_after_;
    std::string table_;

    // Guards the fields below.
    mutable std::mutex mutex_;
    std::condition_variable returned_;
    bool open_ = false;
    std::unique_ptr<Connection> writer_;
    std::unique_ptr<Records> records_;
    std::unique_ptr<GroupTable> groups_;
    std::vector<std::unique_ptr<Connection>> idle_readers_;
    std::unique_ptr<Connection> checkpointer_;
    std::atomic<bool> completion_pending_{false};
    int leased_ = 0;  // connections in use outside the lock (reads and checkpoints)

    std::mutex listeners_mutex_;
    std::map<int, SuspendListener> listeners_;
    int next_listener_ = 1;
};

}  // namespace store
