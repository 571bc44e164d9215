/*
 * Saves captured records through the store, then prunes their category and deletes the pictures of
 * the records pruned. A write runs store_record and, if that stored the record, passes the removed
 * ones to delete_pruned_images. Between hold() and release() writes only queue up, and release()
 * sends the queue down the same path.
 */
#include "clip/history_writer.h"

#include <QFileInfo>

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <exception>
#include <utility>

#include "clip/record_files.h"
#include "core/log.h"
#include "store/history_store.h"

namespace clip {

WriteOutcome store_record(store::HistoryStore& db, const store::HistoryItem& record, int r,
                          long long max_items) {
    WriteOutcome out;
    try {
        out.record = db.records().add_record(record, r);
        out.id = out.record.id;
        out.stored = true;
    } catch (const SQLite::Exception& e) {
        qCWarning(lcClip).noquote()
            << QStringLiteral("add_item 失败: ") + QString::fromUtf8(e.what());
        // This branch needs the SQLite error code, so its handler stands before the one for
        // std::exception, the base class, which would catch the error first.
        out.error = e.getErrorCode() == SQLITE_FULL
                        ? QStringLiteral("磁盘空间不足（%1）")
                              .arg(QFileInfo(QString::fromStdString(db.db_path())).absolutePath())
                        : QString::fromUtf8(e.what());
        return out;
    } catch (const std::exception& e) {
        qCWarning(lcClip).noquote()
            << QStringLiteral("add_item 失败: ") + QString::fromUtf8(e.what());
        out.error = QString::fromUtf8(e.what());
        return out;
    }
    // The record is already in the database, so a failed prune is only logged and the outcome
    // stays stored, with removed empty.
    try {
        out.removed = db.prune_oldest_non_top_items(max_items, r);
    } catch (const std::exception& e) {
        qCWarning(lcClip).noquote()
            << QStringLiteral("裁剪旧数据失败: ") + QString::fromUtf8(e.what());
    }
    return out;
}

int delete_pruned_images(const std::vector<store::HistoryItem>& removed, const QString& app_dir) {
    int deleted = 0;
    for (const auto& item : removed) {
        const FileRemoval removal = delete_record_image(item, app_dir);
        if (removal.removed)
            ++deleted;
        else if (!removal.error.isEmpty())
            qCWarning(lcClip).noquote()
                << QStringLiteral("Failed to delete image file: ") + removal.error;
    }
    return deleted;
}

HistoryWriter::HistoryWriter(store::HistoryStore* store, QString app_dir, long long max_items)
    : store_(store), app_dir_(std::move(app_dir)), max_items_(max_items) {}

WriteOutcome HistoryWriter::write(const store::HistoryItem& record, int r) {
    if (!store_)
        return {};
    // A held record returns the default outcome: not stored, no error, and failing_ unchanged.
    if (holding_) {
        held_.emplace_back(record, r);
        return {};
    }
    WriteOutcome outcome = store_record(*store_, record, r, max_items_);
    if (outcome.stored)
        delete_pruned_images(outcome.removed, app_dir_);
    // Both flags compare with the previous write, so they are set before failing_ changes. Stored,
    // failed, failed, stored gives began_failing on the second write and recovered on the fourth.
    outcome.began_failing = !outcome.stored && !failing_;
    outcome.recovered = outcome.stored && failing_;
    failing_ = !outcome.stored;
    return outcome;
}

void HistoryWriter::prune_after_merge(int r) const {
    if (!store_)
        return;
    try {
        delete_pruned_images(store_->prune_oldest_copies(max_items_, r), app_dir_);
    } catch (const std::exception& e) {
        qCWarning(lcClip).noquote()
            << QStringLiteral("裁剪旧数据失败: ") + QString::fromUtf8(e.what());
    }
}

int HistoryWriter::release() {
    // Cleared first, since write() would otherwise queue the records again instead of storing
    // them.
    holding_ = false;
    const auto held = std::move(held_);
    held_.clear();
    for (const auto& [record, r] : held)
        write(record, r);
    return static_cast<int>(held.size());
}

}  // namespace clip
