/*
 * Keeps the settings in two forms, the raw map and the typed value read from it, and changes them
 * together. Saving and adopting read the typed value anew from the map and emit changed; fitting
 * the limit and stamping a sync patch both forms in place and emit nothing. The file's folder is
 * created before each write here.
 */
#include "settings/settings_service.h"

#include <QDir>
#include <QFileInfo>

#include <utility>

#include "core/log.h"
#include "settings/keys.h"
#include "settings/settings_form.h"

namespace settings {

SettingsService::SettingsService(std::string path, QObject* parent)
    : QObject(parent), path_(std::move(path)) {
    LoadReport report;
    map_ = _load_settings_file(path_, &report);
    limit_chosen_ = report.limit_chosen;
    current_ = Settings::from_json(map_);
}

bool SettingsService::fit_limit_to_history(long long records) {
    if (limit_chosen_ || records <= current_.maxdata)
        return false;
    // This rounded value stays only when records exceed every choice: 3200 gives 4199 / 1000 *
    // 1000 = 4000, while 250 takes the choice 300.
    long long limit = (records + 999) / 1000 * 1000;
    for (const std::string& choice : MAXDATA_CHOICES()) {
        const long long n = std::stoll(choice);
        if (n >= records) {
            limit = n;
            break;
        }
    }
    qCWarning(lcSettings).noquote()
        << QStringLiteral(
               "历史记录已有 %1 条，多于未经选择的上限 %2 条：上限设为 %3 条，"
               "可在设置中更改")
               .arg(records)
               .arg(current_.maxdata)
               .arg(limit);
    map_["maxdata"] = std::to_string(limit);
    current_.maxdata = limit;
    // Set before the write and kept if that fails, so later calls return at once.
    limit_chosen_ = true;
    QDir().mkpath(QFileInfo(QString::fromStdString(path_)).absolutePath());
    if (!write_settings_file(path_, map_))
        qCWarning(lcSettings).noquote()
            << QStringLiteral("无法写入设置文件：上限 %1 只在本次运行中有效").arg(limit);
    return true;
}

bool SettingsService::save(const Settings& edited) {
    const Json data = saved_map(edited, map_);
    QDir().mkpath(QFileInfo(QString::fromStdString(path_)).absolutePath());
    // Writing comes before adopting, so a failed write leaves both forms untouched and listeners
    // uncalled.
    if (!write_settings_file(path_, data))
        return false;
    adopt(data);
    return true;
}

void SettingsService::adopt(const Json& map) {
    if (!map.is_object())
        return;
    map_ = map;
    current_ = Settings::from_json(map_);
    emit changed();
}

bool SettingsService::stamp_sync(const std::string& stamp) {
    current_.cloud_sync.last_sync = stamp;
    // A missing or non-object section is rebuilt from the current settings, so the stamp below has
    // an object to go into.
    if (!map_.contains("cloud_sync") || !map_["cloud_sync"].is_object())
        map_["cloud_sync"] = cloud_to_json(current_.cloud_sync);
    map_["cloud_sync"]["last_sync"] = stamp;
    QDir().mkpath(QFileInfo(QString::fromStdString(path_)).absolutePath());
    return write_settings_file(path_, map_);
}

}  // namespace settings
