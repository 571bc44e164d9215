#include "list/search_indexer.h"

#include <chrono>
#include <cmath>

#include "core/log.h"

namespace list {

SearchIndexer::SearchIndexer(QObject* parent) : QObject(parent) {}

SearchIndexer::~SearchIndexer() {
    stop();
}

void SearchIndexer::start(const std::string& db_path, store::PendingCheck writes_after) {
    stop();
    stop_ = false;
    running_ = true;
    thread_ = std::thread([this, db_path, writes_after] {
        try {
            store::DatabaseManager db(db_path, writes_after);
            int shown = -1;
            while (!stop_) {
                const auto step = db.build_search_index_step(2000);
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
            qCWarning(lyui).noquote()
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
