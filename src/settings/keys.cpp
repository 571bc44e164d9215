/*
 * Holds one table that ties each setting's place in the saved JSON to its field in Settings, and
 * the two operations driven by that table. Each row carries a getter and a setter, so code that
 * walks the table needs no knowledge of single settings. saved_map writes a JSON object from
 * edited settings, taking some keys from the JSON loaded earlier instead. coerce_value brings a
 * JSON value into the shape its key's kind asks for, which is the shape the setters expect.
 */
#include "settings/keys.h"

#include <algorithm>
#include <string>

#include "settings/settings.h"
#include "settings/settings_file.h"

namespace settings {

namespace {

// Lets LY_KEY take the target type from the field itself through decltype, so a row of the table
// cannot name a type that differs from its field.
template <typename T>
T as(const Json& value) {
    return value.get<T>();
}

}  // namespace

// A key whose field is `Settings::FIELD` (a member path such as plugins.ai_clean).
#define LY_KEY(SECTION, NAME, KIND, FIELD, AT, SAVED)                                      \
    KeySpec {                                                                              \
        SECTION, NAME, KIND, AT, SAVED, [](const Settings& s) -> Json { return s.FIELD; }, \
            [](Settings& s, const Json& v) { s.FIELD = as<decltype(s.FIELD)>(v); }         \
    }
// For a key written from the edited settings. A key to be copied from the loaded JSON needs LY_KEY
// with Saved::Carried.
#define LY_FIELD(SECTION, NAME, KIND, FIELD, AT) \
    LY_KEY(SECTION, NAME, KIND, FIELD, AT, Saved::Field)

// Built on the first call and kept until the program ends, so references and pointers to its
// entries stay valid; saved_map relies on that. The order of the rows matters where several share
// a saved_at number.
const std::vector<KeySpec>& settings_keys() {
    static const std::vector<KeySpec> keys = {
        LY_FIELD(nullptr, "autoshow", KeyKind::Bool, autoshow, 1),
        LY_FIELD(nullptr, "close_without_exit", KeyKind::Bool, close_without_exit, 2),
        LY_FIELD(nullptr, "edge_auto_hide", KeyKind::Bool, edge_auto_hide, 3),
        LY_KEY(nullptr, "edge_hotzone_px", KeyKind::Int, edge_hotzone_px, 8, Saved::Carried),
        LY_FIELD(nullptr, "format_status", KeyKind::Bool, format_status, 4),
        LY_FIELD(nullptr, "excel_copy_as_text", KeyKind::Bool, excel_copy_as_text, 9),
        LY_FIELD(nullptr, "show_image_list", KeyKind::Bool, show_image_list, 5),
        LY_FIELD(nullptr, "quick_delete_list", KeyKind::Bool, quick_delete_list, 6),
        LY_FIELD(nullptr, "quick_search_button", KeyKind::Bool, quick_search_button, 7),
        LY_FIELD("grouping", "enable", KeyKind::Bool, grouping_enable, 10),
        LY_FIELD("plugins", "quick_search", KeyKind::Bool, plugins.quick_search, 12),
        LY_FIELD("plugins", "search_engine", KeyKind::TextOrDefault, plugins.search_engine, 12),
        LY_FIELD("plugins", "search_template", KeyKind::TextOrDefault, plugins.search_template, 12),
        LY_FIELD("plugins", "ai_clean", KeyKind::Bool, plugins.ai_clean, 12),
        LY_FIELD("plugins", "super_mailmerge", KeyKind::Bool, plugins.super_mailmerge, 12),
        LY_FIELD(nullptr, "hotkey", KeyKind::Hotkey, hotkey, 11),
        KeySpec{nullptr, "maxdata", KeyKind::IntText, 0, Saved::Field,
                [](const Settings& s) -> Json { return std::to_string(s.maxdata); },
                [](Settings& s, const Json& v) { s.maxdata = std::stoll(v.get<std::string>()); }},
        LY_FIELD("cloud_sync", "enable", KeyKind::Bool, cloud_sync.enable, 13),
        LY_FIELD("cloud_sync", "url", KeyKind::Text, cloud_sync.url, 13),
        LY_FIELD("cloud_sync", "username", KeyKind::Text, cloud_sync.username, 13),
        LY_FIELD("cloud_sync", "password", KeyKind::Text, cloud_sync.password, 13),
        LY_FIELD("cloud_sync", "remote_dir", KeyKind::Text, cloud_sync.remote_dir, 13),
        LY_FIELD("cloud_sync", "last_sync", KeyKind::Text, cloud_sync.last_sync, 13),
        LY_FIELD("cloud_sync", "verify_ssl", KeyKind::Bool, cloud_sync.verify_ssl, 13),
        LY_FIELD("cloud_sync", "timeout", KeyKind::Int, cloud_sync.timeout, 13),
        KeySpec{nullptr, "paste_keys", KeyKind::NameLists, 14, Saved::Carried,
                [](const Settings& s) -> Json {
                    // The two known lists first, then the other names as they were read. The
                    // setter keeps the known names out of `others`, so the loop does not overwrite
                    // them.
                    Json out = {{"ctrl_shift_v", s.paste_keys.ctrl_shift_v},
                                {"shift_insert", s.paste_keys.shift_insert}};
                    for (const auto& [name, value] : s.paste_keys.others.items())
                        out[name] = value;
                    return out;
                },
                [](Settings& s, const Json& v) {
                    // at() throws when a list is missing, so the value must hold both names.
                    // coerce_value adds those that its default has.
                    s.paste_keys.ctrl_shift_v =
                        v.at("ctrl_shift_v").get<std::vector<std::string>>();
                    s.paste_keys.shift_insert =
                        v.at("shift_insert").get<std::vector<std::string>>();
                    // Emptied first, so that names from an earlier value do not survive the new
                    // one.
                    s.paste_keys.others = Json::object();
                    for (const auto& [name, value] : v.items())
                        if (name != "ctrl_shift_v" && name != "shift_insert")
                            s.paste_keys.others[name] = value;
                }},
    };
    return keys;
}

#undef LY_FIELD
#undef LY_KEY

// Builds the object to save. Keys marked Field come from `edited`; keys marked Carried are copied
// from `loaded` as they stand, and are left out when it does not have them.
Json saved_map(const Settings& edited, const Json& loaded) {
    std::vector<const KeySpec*> order;
    for (const KeySpec& key : settings_keys())
        order.push_back(&key);
    // Sorts pointers, leaving the table itself alone. "maxdata" with 0 comes first, and "hotkey"
    // with 11 precedes the plugins keys with 12 though it is listed after them. The sort is
    // stable, so keys with equal numbers keep the table's order.
    std::stable_sort(order.begin(), order.end(),
                     [](const KeySpec* a, const KeySpec* b) { return a->saved_at < b->saved_at; });
    Json d = Json::object();
    for (const KeySpec* key : order) {
        // A section is made by its first key that is written.
        const auto place = [&]() -> Json& { return key->section ? d[key->section] : d; };
        if (key->saved == Saved::Field) {
            place()[key->name] = key->get(edited);
            continue;
        }
        // Both carried keys in the table have no section, so they are looked up at the top level
        // of `loaded`.
        const Json& from = key->section && loaded.is_object() && loaded.contains(key->section)
                               ? loaded[key->section]
                               : loaded;
        // The check comes before place(), because calling place() would already create the
        // section, even with nothing to put in it.
        if (from.is_object() && from.contains(key->name))
            place()[key->name] = from[key->name];
    }
    return d;
}

// Fits a value to its key's kind, with `def` standing in where the value does not serve. `def`
// must itself have the kind's shape, as it is read without a check.
Json coerce_value(const KeySpec& key, const Json& value, const Json& def) {
    switch (key.kind) {
        case KeyKind::Bool:
            return _as_bool(value, def.get<bool>());
        case KeyKind::Int:
            return _as_int(value, def.get<long long>());
        case KeyKind::IntText:
            // The number is kept as text in JSON, the default included, so both are parsed and the
            // result is written back as text: 500 becomes "500".
            return std::to_string(_as_int(value, std::stoll(def.get<std::string>())));
        case KeyKind::Text:
            // Null becomes an empty text here, not the default; the next kind is the one that
            // replaces an empty text.
            return value.is_null() ? std::string() : _as_text(value);
        case KeyKind::TextOrDefault: {
            const std::string text = value.is_null() ? std::string() : _as_text(value);
            return text.empty() ? def : Json(text);
        }
        case KeyKind::Hotkey:
            // Only the array and its length are checked; the entries pass through as they are.
            return value.is_array() && value.size() >= 2 ? value : def;
        case KeyKind::NameLists: {
            // Starts from the given object, so names unknown to `def` are kept untouched. With
            // lists a and b in `def`, {"a": ["x", 3], "c": 1} becomes a with ["x"], b with its
            // default, and c still 1.
            Json out = value.is_object() ? value : Json::object();
            for (const auto& [name, list] : def.items()) {
                const auto it = out.find(name);
                if (it == out.end() || !it->is_array()) {
                    out[name] = list;
                    continue;
                }
                // Entries that are not strings are dropped. A list left empty by this, or given
                // empty, stays empty and does not fall back to the default.
                Json names = Json::array();
                for (const Json& entry : *it)
                    if (entry.is_string())
                        names.push_back(entry);
                *it = std::move(names);
            }
            return out;
        }
    }
    return def;
}

}  // namespace settings
