#include "list/search_indexer.h"

#include <QFileInfo>

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <chrono>
#include <cmath>

#include "core/log.h"
#include "store/disk_room.h"

namespace list {

SearchIndexer::SearchIndexer(QObject* parent) : QObject(parent) {
    retry_.setSingleShot(true);
    retry_.setInterval(RETRY_MS);
    connect(&retry_, &QTimer::timeout, this, [this] {
        if (store_ && store_->is_open() && !running_)
            run_filling();
    });
}

SearchIndexer::~SearchIndexer() {
    stop();
    watch(nullptr);
}

void SearchIndexer::watch(std::shared_ptr<store::HistoryStore> store) {
    if (store == store_)
        return;
    if (store_ && suspend_listener_)
        store_->remove_suspend_listener(suspend_listener_);
    suspend_listener_ = 0;
    store_ = std::move(store);
    if (store_)
        suspend_listener_ = store_->add_suspend_listener([this](bool suspended) {
            if (suspended)
                stop();
            else if (store_->is_open())
                run_filling();
        });
}

void SearchIndexer::start(std::shared_ptr<store::HistoryStore> store) {
    watch(std::move(store));
    if (store_ && store_->is_open())
        run_filling();
}

void SearchIndexer::run_filling() {
    stop();
    stop_ = false;
    running_ = true;
    thread_ = std::thread([this, store = store_] {
        bool later = false;
        try {
            // The lists' indexes first, where an opening left them out for want of room
            // (one statement each: about a second at a million records). The counts next:
            // every list reads them; they take a second at a million records. The search
            // index after them.
            later = !store->records().complete_list_indexes();
            if (later)
                tell_no_room(*store);
            else
                later = !fill([&] { return store->build_counts_step(); }, *store, nullptr);
            int shown = -1;
            if (!later)
                later = !fill([&] { return store->build_search_index_step(); }, *store,
                              [&](double fraction) {
                                  const int percent =
                                      std::min(100, static_cast<int>(std::floor(fraction * 100)));
                                  if (percent != shown) {
                                      shown = percent;
                                      emit progress(percent);
                                  }
                              });
        } catch (const SQLite::Exception& e) {
            qCWarning(lcList).noquote()
                << QStringLiteral("建立搜索索引失败：%1").arg(QString::fromUtf8(e.what()));
            if (e.getErrorCode() == SQLITE_FULL) {
                // What the filling took is given back to the captures; it starts again
                // when there is room.
                try {
                    store->records().restart_search_index();
                } catch (const std::exception&) {
                }
                later = true;
            }
        } catch (const std::exception& e) {
            qCWarning(lcList).noquote()
                << QStringLiteral("建立搜索索引失败：%1").arg(QString::fromUtf8(e.what()));
        }
        running_ = false;
        if (later && !stop_)
            QMetaObject::invokeMethod(
                this, [this] { retry_.start(); }, Qt::QueuedConnection);
    });
}

bool SearchIndexer::room_for(const store::HistoryStore& store, double done) {
    const std::string& file = store.db_path();
    // The index takes about a third of what the records hold; half of the file is a bound.
    const auto still = static_cast<std::uint64_t>(
        (1.0 - done) * QFileInfo(QString::fromStdString(file)).size() / 2);
    if (store::room_to_grow(file, still))
        return true;
    tell_no_room(store);
    return false;
}

void SearchIndexer::tell_no_room(const store::HistoryStore& store) {
    if (told_no_room_.exchange(true))
        return;
    const QString folder = QFileInfo(QString::fromStdString(store.db_path())).absolutePath();
    const qint64 left_mb =
        static_cast<qint64>(store::free_bytes(store.db_path()).value_or(0) / (1024 * 1024));
    qCWarning(lcList).noquote()
        << QStringLiteral(
               "磁盘空间不足（%1 只剩 %2 MB）：列表和搜索的索引暂停建立，留给新的记录；"
               "空间足够后自动继续")
               .arg(folder)
               .arg(left_mb);
    emit short_of_room(folder, left_mb);
}

bool SearchIndexer::fill(const std::function<store::IndexProgress()>& step,
                         store::HistoryStore& store, const std::function<void(double)>& advanced) {
    int since_checkpoint = 0;
    double fraction = 0;
    while (!stop_) {
        // The room that captures need is never taken: the filling waits for more.
        if (!room_for(store, fraction))
            return false;
        // The store's one read-write connection, a short transaction at a time: captures
        // and the program's other writes take their turn between them.
        const store::IndexProgress done = step();
        fraction = done.fraction;
        if (advanced)
            advanced(done.done ? 1.0 : done.fraction);
        // The log is copied into the file outside the write lock; otherwise the write that
        // finds it long does that, holding everything else up meanwhile.
        if (done.done || ++since_checkpoint == 4) {
            since_checkpoint = 0;
            store.checkpoint();
        }
        if (done.done) {
            told_no_room_ = false;
            return true;
        }
        // Room for a write that waits for the connection.
        std::this_thread::sleep_for(std::chrono::microseconds(250));
    }
    return true;
}

void SearchIndexer::stop() {
    retry_.stop();
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

}  // namespace list
