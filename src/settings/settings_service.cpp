#include "settings/settings_service.h"

#include <QDir>
#include <QFileInfo>

#include <utility>

#include "settings/keys.h"

namespace settings {

SettingsService::SettingsService(std::string path, QObject* parent)
    : QObject(parent), path_(std::move(path)), map_(_load_settings_file(path_)) {
    current_ = Settings::from_json(map_);
}

bool SettingsService::save(const Settings& edited) {
    const Json data = saved_map(edited, map_);
    QDir().mkpath(QFileInfo(QString::fromStdString(path_)).absolutePath());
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
    if (!map_.contains("cloud_sync") || !map_["cloud_sync"].is_object())
        map_["cloud_sync"] = cloud_to_json(current_.cloud_sync);
    map_["cloud_sync"]["last_sync"] = stamp;
    QDir().mkpath(QFileInfo(QString::fromStdString(path_)).absolutePath());
    return write_settings_file(path_, map_);
}

}  // namespace settings
