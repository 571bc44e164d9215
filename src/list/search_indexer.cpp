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
            int shown = -1;
            while (!stop_) {
                // The store's one read-write connection, a chunk at a time: captures and
                // other writes take their turn between chunks.
                const auto step = store->build_search_index_step(2000);
                const int percent =
                    step.done ? 100
                              : std::min(99, static_cast<int>(std::floor(step.fraction * 100)));
                if (percent != shown) {
                    shown = percent;
                    emit progress(percent);
                }
                if (step.done)
                    break;
                // Room for the program's own writes between chunks.
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        } catch (const std::exception& e) {
            qCWarning(lcList).noquote()
                << QStringLiteral("建立搜索索引失败：%1").arg(QString::fromUtf8(e.what()));
        }
        running_ = false;
    });
}

void SearchIndexer::stop() {
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

}  // namespace list
