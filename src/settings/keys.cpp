#include "settings/keys.h"

#include <string>

#include "settings/settings.h"
#include "settings/settings_file.h"

namespace settings {

namespace {

template <typename T>
T as(const Json& value) {
    return value.get<T>();
}

}  // namespace

// A key whose field is `Settings::FIELD` (a member path such as plugins.ai_clean).
#define LY_KEY(SECTION, NAME, KIND, FIELD)                                         \
    KeySpec {                                                                      \
        SECTION, NAME, KIND, [](const Settings& s) -> Json { return s.FIELD; },    \
            [](Settings& s, const Json& v) { s.FIELD = as<decltype(s.FIELD)>(v); } \
    }

const std::vector<KeySpec>& settings_keys() {
    static const std::vector<KeySpec> keys = {
        LY_KEY(nullptr, "autoshow", KeyKind::Bool, autoshow),
        LY_KEY(nullptr, "close_without_exit", KeyKind::Bool, close_without_exit),
        LY_KEY(nullptr, "edge_auto_hide", KeyKind::Bool, edge_auto_hide),
        LY_KEY(nullptr, "edge_hotzone_px", KeyKind::Int, edge_hotzone_px),
        LY_KEY(nullptr, "format_status", KeyKind::Bool, format_status),
        LY_KEY(nullptr, "excel_copy_as_text", KeyKind::Bool, excel_copy_as_text),
        LY_KEY(nullptr, "show_image_list", KeyKind::Bool, show_image_list),
        LY_KEY(nullptr, "quick_delete_list", KeyKind::Bool, quick_delete_list),
        LY_KEY(nullptr, "quick_search_button", KeyKind::Bool, quick_search_button),
        LY_KEY("grouping", "enable", KeyKind::Bool, grouping_enable),
        LY_KEY("plugins", "quick_search", KeyKind::Bool, plugins.quick_search),
        LY_KEY("plugins", "search_engine", KeyKind::TextOrDefault, plugins.search_engine),
        LY_KEY("plugins", "search_template", KeyKind::TextOrDefault, plugins.search_template),
        LY_KEY("plugins", "ai_clean", KeyKind::Bool, plugins.ai_clean),
        LY_KEY("plugins", "super_mailmerge", KeyKind::Bool, plugins.super_mailmerge),
        LY_KEY(nullptr, "hotkey", KeyKind::Hotkey, hotkey),
        KeySpec{nullptr, "maxdata", KeyKind::IntText,
                [](const Settings& s) -> Json { return std::to_string(s.maxdata); },
                [](Settings& s, const Json& v) { s.maxdata = std::stoll(v.get<std::string>()); }},
        LY_KEY("cloud_sync", "enable", KeyKind::Bool, cloud_sync.enable),
        LY_KEY("cloud_sync", "url", KeyKind::Text, cloud_sync.url),
        LY_KEY("cloud_sync", "username", KeyKind::Text, cloud_sync.username),
        LY_KEY("cloud_sync", "password", KeyKind::Text, cloud_sync.password),
        LY_KEY("cloud_sync", "remote_dir", KeyKind::Text, cloud_sync.remote_dir),
        LY_KEY("cloud_sync", "last_sync", KeyKind::Text, cloud_sync.last_sync),
        LY_KEY("cloud_sync", "verify_ssl", KeyKind::Bool, cloud_sync.verify_ssl),
        LY_KEY("cloud_sync", "timeout", KeyKind::Int, cloud_sync.timeout),
    };
    return keys;
}

#undef LY_KEY

Json coerce_value(const KeySpec& key, const Json& value, const Json& def) {
    switch (key.kind) {
        case KeyKind::Bool:
            return _as_bool(value, def.get<bool>());
        case KeyKind::Int:
            return _as_int(value, def.get<long long>());
        case KeyKind::IntText:
            return std::to_string(_as_int(value, std::stoll(def.get<std::string>())));
        case KeyKind::Text:
            return value.is_null() ? std::string() : _as_text(value);
        case KeyKind::TextOrDefault: {
            const std::string text = value.is_null() ? std::string() : _as_text(value);
            return text.empty() ? def : Json(text);
        }
        case KeyKind::Hotkey:
            return value.is_array() && value.size() >= 2 ? value : def;
    }
    return def;
}

}  // namespace settings
