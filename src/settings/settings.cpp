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
    const Settings d;
    Settings s;
    s.autoshow = _as_bool(member(map, "autoshow"), d.autoshow);
    s.close_without_exit = _as_bool(member(map, "close_without_exit"), d.close_without_exit);
    s.edge_auto_hide = _as_bool(member(map, "edge_auto_hide"), d.edge_auto_hide);
    const Json& hot = member(map, "edge_hotzone_px");
    s.edge_hotzone_px = _as_int(hot, d.edge_hotzone_px);
    s.edge_hotzone_px_given = hot.is_number() || hot.is_string();
    s.format_status = _as_bool(member(map, "format_status"), d.format_status);
    s.excel_copy_as_text = _as_bool(member(map, "excel_copy_as_text"), d.excel_copy_as_text);
    s.show_image_list = _as_bool(member(map, "show_image_list"), d.show_image_list);
    s.quick_delete_list = _as_bool(member(map, "quick_delete_list"), d.quick_delete_list);
    s.quick_search_button = _as_bool(member(map, "quick_search_button"), d.quick_search_button);
    s.grouping_enable = _as_bool(member(member(map, "grouping"), "enable"), d.grouping_enable);

    const Json& p = member(map, "plugins");
    s.plugins.quick_search = _as_bool(member(p, "quick_search"), d.plugins.quick_search);
    s.plugins.ai_clean = _as_bool(member(p, "ai_clean"), d.plugins.ai_clean);
    s.plugins.super_mailmerge = _as_bool(member(p, "super_mailmerge"), d.plugins.super_mailmerge);
    const std::string engine = _text_of(p, "search_engine");
    s.plugins.search_engine = engine.empty() ? d.plugins.search_engine : engine;
    const std::string tmpl = _text_of(p, "search_template");
    s.plugins.search_template = tmpl.empty() ? d.plugins.search_template : tmpl;

    // Checked entry by entry where it is registered (a text such as "ctrl alt v" too).
    const Json& hk = member(map, "hotkey");
    s.hotkey = hk.is_null() ? d.hotkey : hk;
    s.maxdata = _as_int(member(map, "maxdata"), d.maxdata);

    const Json& c = member(map, "cloud_sync");
    s.cloud_sync.enable = _as_bool(member(c, "enable"), d.cloud_sync.enable);
    s.cloud_sync.url = _text_of(c, "url", d.cloud_sync.url);
    s.cloud_sync.username = _text_of(c, "username", d.cloud_sync.username);
    s.cloud_sync.password = _text_of(c, "password", d.cloud_sync.password);
    s.cloud_sync.remote_dir = _text_of(c, "remote_dir", d.cloud_sync.remote_dir);
    s.cloud_sync.last_sync = _text_of(c, "last_sync", d.cloud_sync.last_sync);
    s.cloud_sync.verify_ssl = _as_bool(member(c, "verify_ssl"), d.cloud_sync.verify_ssl);
    s.cloud_sync.timeout = _as_int(member(c, "timeout"), d.cloud_sync.timeout);

    s.clip_debounce_ms = clip_debounce_ms_from(member(map, "clip_debounce_ms"));
    return s;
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
    Json p = Json::object();
    p["quick_search"] = plugins.quick_search;
    p["search_engine"] = plugins.search_engine;
    p["search_template"] = plugins.search_template;
    p["ai_clean"] = plugins.ai_clean;
    p["super_mailmerge"] = plugins.super_mailmerge;
    d["plugins"] = std::move(p);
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
