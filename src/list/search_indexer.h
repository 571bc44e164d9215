// Fills the counts table and the search index of a database that lacks them (made by an
// older version, or replaced by a download) on a thread of its own, a chunk per short
// transaction, so that captures and the lists go on meanwhile. Until they are complete,
// counting and searching read the records. It also makes the list indexes that an opening
// left out for want of room. The filling never takes the room on the disk that captures
// need: short of it, it waits and tries again later.
#pragma once

#include <QObject>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "store/disk_room.h"
#include "store/history_store.h"

namespace list {

class SearchIndexer : public QObject {
    Q_OBJECT

  public:
    // The room on the disk the filling always leaves to captures and pictures.
    static constexpr qint64 ROOM_FOR_CAPTURES = static_cast<qint64>(store::ROOM_FOR_CAPTURES);
    static constexpr int RETRY_MS = 60 * 1000;

    explicit SearchIndexer(QObject* parent = nullptr);
    ~SearchIndexer() override;

    // Starts filling the store's index (a running filling is stopped first). The filling
    // stops while the store is suspended and starts again when it is resumed.
    void start(std::shared_ptr<store::HistoryStore> store);
    // Asks the filling to end after its current chunk and waits for it.
    void stop();
    bool running() const { return running_; }

  signals:
    // How far the filling is, 0 to 100; 100 once the index is complete. Sent from the
    // filling's thread (queued to receivers elsewhere).
    void progress(int percent);
    // The filling waits for room on the disk of `folder`, which has `left_mb` MB free; sent
    // once until a filling completes (from the filling's thread).
    void short_of_room(const QString& folder, qint64 left_mb);

  private:
    void run_filling();
    // Runs `step` until it is done or the filling is stopped, telling `advanced` (when
    // given) how far it is after each. False when it stopped for want of room on the disk.
    bool fill(const std::function<store::IndexProgress()>& step, store::HistoryStore& store,
              const std::function<void(double)>& advanced);
    // Whether the disk holds what the rest of the filling may take (`done` of it is done)
    // and the room kept for captures beside; logs once when it does not.
    bool room_for(const store::HistoryStore& store, double done);
    // Logs and signals, once, that the filling waits for room.
    void tell_no_room(const store::HistoryStore& store);
    void watch(std::shared_ptr<store::HistoryStore> store);

    std::shared_ptr<store::HistoryStore> store_;
    int suspend_listener_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> running_{false};
    std::atomic<bool> told_no_room_{false};
    // Tries again a while after the filling stopped for want of room.
    QTimer retry_;
};

}  // namespace list
