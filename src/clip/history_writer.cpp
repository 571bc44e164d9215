#include "clip/history_writer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <exception>

#include "core/log.h"
#include "core/record_text.h"
#include "store/database_manager.h"

namespace clip {

WriteOutcome store_record(store::DatabaseManager& db, const store::HistoryItem& record, int r,
                          long long max_items) {
    WriteOutcome out;
    try {
        out.id = db.add_item(record, r);
        out.stored = true;
    } catch (const std::exception& e) {
        qCWarning(lyui).noquote() << QStringLiteral("add_item 失败: ") +
                                         QString::fromUtf8(e.what());
        return out;
    }
    try {
        out.removed = db.prune_oldest_non_top_items(max_items, r);
    } catch (const std::exception& e) {
        qCWarning(lyui).noquote() << QStringLiteral("裁剪旧数据失败: ") +
                                         QString::fromUtf8(e.what());
    }
    return out;
}

bool is_inside_img_folder(const QString& path, const QString& app_dir) {
    if (path.isEmpty())
        return false;
    const QString img = QDir::cleanPath(QDir(app_dir).absoluteFilePath(QStringLiteral("img")));
    const QString abs = QDir::cleanPath(QDir(app_dir).absoluteFilePath(path));
    return abs.startsWith(img + QLatin1Char('/'));
}

int delete_pruned_images(const std::vector<store::HistoryItem>& removed, const QString& app_dir) {
    int deleted = 0;
    for (const auto& item : removed) {
        if (item.type != "image")
            continue;
        const QStringList paths = core::item_paths(item.data);
        const QString path = paths.isEmpty() ? QString() : paths.first();
        if (!is_inside_img_folder(path, app_dir))
            continue;
        const QString abs = QDir::cleanPath(QDir(app_dir).absoluteFilePath(path));
        if (!QFileInfo::exists(abs))
            continue;
        QFile file(abs);
        if (file.remove()) {
            ++deleted;
        } else {
            qCWarning(lyui).noquote()
                << QStringLiteral("Failed to delete image file: ") + file.errorString();
        }
    }
    return deleted;
}

}  // namespace clip
