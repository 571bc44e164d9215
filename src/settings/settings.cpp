#include "settings/settings.h"

#include <algorithm>
#include <cmath>

#include "core/text.h"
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
    // with the map: every member below then has its proper type.
    const Json m = _completed_settings(map);
    const Json& p = m["plugins"];
    const Json& c = m["cloud_sync"];
    Settings s;
    s.autoshow = m["autoshow"].get<bool>();
    s.close_without_exit = m["close_without_exit"].get<bool>();
    s.edge_auto_hide = m["edge_auto_hide"].get<bool>();
    s.edge_hotzone_px = m["edge_hotzone_px"].get<long long>();
    s.format_status = m["format_status"].get<bool>();
    s.excel_copy_as_text = m["excel_copy_as_text"].get<bool>();
    s.show_image_list = m["show_image_list"].get<bool>();
    s.quick_delete_list = m["quick_delete_list"].get<bool>();
    s.quick_search_button = m["quick_search_button"].get<bool>();
    s.grouping_enable = m["grouping"]["enable"].get<bool>();
    s.plugins.quick_search = p["quick_search"].get<bool>();
    s.plugins.search_engine = p["search_engine"].get<std::string>();
    s.plugins.search_template = p["search_template"].get<std::string>();
    s.plugins.ai_clean = p["ai_clean"].get<bool>();
    s.plugins.super_mailmerge = p["super_mailmerge"].get<bool>();
    s.maxdata = std::stoll(m["maxdata"].get<std::string>());
    s.cloud_sync.enable = c["enable"].get<bool>();
    s.cloud_sync.url = c["url"].get<std::string>();
    s.cloud_sync.username = c["username"].get<std::string>();
    s.cloud_sync.password = c["password"].get<std::string>();
    s.cloud_sync.remote_dir = c["remote_dir"].get<std::string>();
    s.cloud_sync.last_sync = c["last_sync"].get<std::string>();
    s.cloud_sync.verify_ssl = c["verify_ssl"].get<bool>();
    s.cloud_sync.timeout = c["timeout"].get<long long>();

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
    Json p = Json::object();
    p["quick_search"] = plugins.quick_search;
    p["search_engine"] = plugins.search_engine;
    p["search_template"] = plugins.search_template;
    p["ai_clean"] = plugins.ai_clean;
    p["super_mailmerge"] = plugins.super_mailmerge;
    return p;
}

Json Settings::to_json() const {
    Json d = Json::object();
    d["autoshow"] = autoshow;
    d["close_without_exit"] = close_without_exit;
    d["edge_auto_hide"] = edge_auto_hide;
    d["edge_hotzone_px"] = edge_hotzone_px;
    d["format_status"] = format_status;
    d["excel_copy_as_text"] = excel_copy_as_text;
    d["show_image_list"] = show_image_list;
    d["quick_delete_list"] = quick_delete_list;
    d["quick_search_button"] = quick_search_button;
    d["grouping"] = Json{{"enable", grouping_enable}};
    d["plugins"] = plugins_to_json(plugins);
    d["hotkey"] = hotkey;
    d["maxdata"] = std::to_string(maxdata);
    Json c = Json::object();
    c["enable"] = cloud_sync.enable;
    c["url"] = cloud_sync.url;
    c["username"] = cloud_sync.username;
    c["password"] = cloud_sync.password;
    c["remote_dir"] = cloud_sync.remote_dir;
    c["last_sync"] = cloud_sync.last_sync;
    c["verify_ssl"] = cloud_sync.verify_ssl;
    c["timeout"] = cloud_sync.timeout;
    d["cloud_sync"] = std::move(c);
    return d;
}

}  // namespace settings
