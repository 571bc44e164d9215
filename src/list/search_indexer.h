// Fills the search index of a database that lacks it (made by an older version, or
// replaced by a download) on a thread of its own, a chunk per short transaction, so that
// captures and the lists go on meanwhile. Searching reads every record until it is done.
#pragma once

#include <QObject>

#include <atomic>
#include <string>
#include <thread>

#include "store/database_manager.h"

namespace list {

class SearchIndexer : public QObject {
    Q_OBJECT

  public:
    explicit SearchIndexer(QObject* parent = nullptr);
    ~SearchIndexer() override;

    // Starts filling the index of the database at `db_path` (a running filling is stopped
    // first). Its writes wait for `writes_after`, as the main store's do.
    void start(const std::string& db_path, store::PendingCheck writes_after = {});
    // Asks the filling to end after its current chunk and waits for it.
    void stop();
    bool running() const { return running_; }

  signals:
    // How far the filling is, 0 to 100; 100 once the index is complete. Sent from the
    // filling's thread (queued to receivers elsewhere).
    void progress(int percent);

  private:
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> running_{false};
};

}  // namespace list
