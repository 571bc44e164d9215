#include "list/search_indexer.h"

#include <chrono>
#include <cmath>

#include "core/log.h"

namespace list {

SearchIndexer::SearchIndexer(QObject* parent) : QObject(parent) {}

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
        try {
            // The counts first: every list reads them; they take a second at a million
            // records. The search index after them.
            fill([&] { return store->build_counts_step(); }, *store, nullptr);
            int shown = -1;
            fill([&] { return store->build_search_index_step(); }, *store,
                 [&](double fraction) {
                     const int percent =
                         std::min(100, static_cast<int>(std::floor(fraction * 100)));
                     if (percent != shown) {
                         shown = percent;
                         emit progress(percent);
                     }
                 });
        } catch (const std::exception& e) {
            qCWarning(lcList).noquote()
                << QStringLiteral("建立搜索索引失败：%1").arg(QString::fromUtf8(e.what()));
        }
        running_ = false;
    });
}

void SearchIndexer::fill(const std::function<store::IndexProgress()>& step,
                         store::HistoryStore& store, const std::function<void(double)>& advanced) {
    int since_checkpoint = 0;
    while (!stop_) {
        // The store's one read-write connection, a short transaction at a time: captures
        // and the program's other writes take their turn between them.
        const store::IndexProgress done = step();
        if (advanced)
            advanced(done.done ? 1.0 : done.fraction);
        // The log is copied into the file outside the write lock; otherwise the write that
        // finds it long does that, holding everything else up meanwhile.
        if (done.done || ++since_checkpoint == 4) {
            since_checkpoint = 0;
            store.checkpoint();
        }
        if (done.done)
            return;
        // Room for a write that waits for the connection.
        std::this_thread::sleep_for(std::chrono::microseconds(250));
    }
}

void SearchIndexer::stop() {
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

}  // namespace list
