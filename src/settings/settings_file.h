// The settings file data/setting.ini: its keys and defaults, its exact text form, and the
// tolerant reading that turns hand-edited or older values into their proper types.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace settings {

using Json = nlohmann::ordered_json;

inline const std::string SETTINGS_PATH = "./data/setting.ini";
// Marks a protected password in the file; the Base64 of the protected blob follows it.
inline const std::string PROTECTED_MARK = "protected:";

Json make_default_plugins();
Json make_default_settings();
// The complete key sets with their defaults, in the order a new file lists them.
inline const Json DEFAULT_PLUGINS = make_default_plugins();
inline const Json DEFAULT_SETTINGS = make_default_settings();

// Tolerant readings of one value. A null value counts as absent.
bool _as_bool(const Json& value, bool def = false);
long long _as_int(const Json& value, long long def);
std::string _as_text(const Json& value);  // the value is present; see _text_of for a key

// Text reading of `obj[key]`, `def` when the key is absent.
std::string _text_of(const Json& obj, const std::string& key, const std::string& def = "");

Json _ensure_dict(const Json& value);
Json _merge_defaults(const Json& data, const Json& defaults);
Json& _coerce_settings_types(Json& data);
// A copy of `data` completed from the defaults and type-corrected, as the load leaves it.
Json _completed_settings(const Json& data);

// The file's text for a settings map, with the password protected. When this system cannot
// protect it, the password is left out (written empty) rather than stored in the clear.
std::string settings_file_text(const Json& data);
// Writes the file atomically (write to a temporary, then rename); false on failure.
bool write_settings_file(const std::string& path, const Json& data);

// What a load found out beyond the map.
struct LoadReport {
    // False when the history's limit (`maxdata`) is none the user chose: the file was made
    // afresh, or is loaded for the first time with the default limit, or its limit was
    // missing, below 1 or unreadable with no good one to fall back on.
    bool limit_chosen = true;
};

// Loads, completes, type-corrects and rewrites the settings file; never fails. A limit
// below 1 or unreadable is invalid: the last good copy's limit takes its place (logged).
Json _load_settings_file(const std::string& path = SETTINGS_PATH, LoadReport* report = nullptr);
// How many copies of unusable settings files ("<file>.bad-<time>") are kept; older ones go.
constexpr int BAD_COPIES_KEPT = 5;

// Password form in the file.
std::string protect_password(const std::string& clear);
std::string unprotect_password(const std::string& stored);

}  // namespace settings
