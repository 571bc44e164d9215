#include "settings/settings.h"

#include <algorithm>
#include <cmath>

#include "core/text.h"
#include "settings/keys.h"
#include "settings/search_presets.h"
#include "settings/settings_file.h"

namespace settings {

PluginSettings::PluginSettings()
    : search_template(search_engine_preset(search_engine).url_template) {}

namespace {

const Json& member(const Json& map, const char* key) {
    static const Json none;
    if (!map.is_object())
        return none;
    const auto it = map.find(key);
    return it == map.end() ? none : *it;
}

}  // namespace

int clip_debounce_ms_from(const Json& value) {
    long long ms = Settings::DEFAULT_CLIP_DEBOUNCE_MS;
    if (value.is_number_integer() || value.is_number_unsigned()) {
        ms = value.get<long long>();
    } else if (value.is_number_float()) {
        const double d = value.get<double>();
        if (std::isfinite(d))
            ms = static_cast<long long>(std::clamp(d, -1e9, 1e9));
    } else if (value.is_string()) {
        const std::string s = core::strip_space(value.get<std::string>());
        const long long v = _as_int(Json(s), 0);
        if (!s.empty() && v != 0)
            ms = v;
    }
    if (ms == 0)
        ms = Settings::DEFAULT_CLIP_DEBOUNCE_MS;
    return static_cast<int>(std::clamp<long long>(ms, 40, 500));
}

Settings Settings::from_json(const Json& map) {
    // The same completion and coercion as the file's load, so that a field never disagrees
    // with the map: every value below then has its proper type.
    const Json m = _completed_settings(map);
    Settings s;
    for (const KeySpec& key : settings_keys())
        key.set(s, key.section ? m.at(key.section).at(key.name) : m.at(key.name));

    // Read from the map as given: the hotkey list is checked entry by entry where it is
    // registered (a text such as "ctrl alt v" too), the rest are not part of the file's
    // key set.
    const Json& hk = member(map, "hotkey");
    if (!hk.is_null())
        s.hotkey = hk;
    const Json& hot = member(map, "edge_hotzone_px");
    s.edge_hotzone_px_given = hot.is_number() || hot.is_string();
    s.clip_debounce_ms = clip_debounce_ms_from(member(map, "clip_debounce_ms"));
    return s;
}

Json plugins_to_json(const PluginSettings& plugins) {
    Settings s;
    s.plugins = plugins;
    return s.to_json()["plugins"];
}

Json cloud_to_json(const CloudSettings& cloud) {
    Settings s;
    s.cloud_sync = cloud;
    return s.to_json()["cloud_sync"];
}

Json Settings::to_json() const {
    Json d = Json::object();
    for (const KeySpec& key : settings_keys()) {
        if (key.section)
            d[key.section][key.name] = key.get(*this);
        else
            d[key.name] = key.get(*this);
    }
    return d;
}

}  // namespace settings
