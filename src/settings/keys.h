// Every key of the settings file, declared once: where it sits in the file, how a value
// read from it is corrected, and which field of the typed settings holds it. The file's
// key set and order, its defaults (from a default-constructed `Settings`), the tolerant
// reading and the typed value's conversions to and from the map are all made from this
// table.
#pragma once

#include <nlohmann/json.hpp>

#include <vector>

namespace settings {

using Json = nlohmann::ordered_json;
struct Settings;

enum class KeyKind {
    Bool,           // true/false, also read from numbers and words ("on", "开启", …)
    Int,            // a whole number
    IntText,        // a whole number kept as text in the file ("100")
    Text,           // any text ("" when absent)
    TextOrDefault,  // a text; empty gives the default
    Hotkey,         // a list of at least two key names
    NameLists,      // a map of lists of texts: the default's lists where the map has
                    // none, texts only in each; other keys kept as they are
};

// How the settings window's save writes a key.
enum class Saved {
    Field,    // from the edited value
    Carried,  // not on the window's pages: the loaded map's value, when it has one
};

struct KeySpec {
    const char* section;  // the map the key sits in; nullptr for the top level
    const char* name;
    KeyKind kind;
    // The key's place in the map a save writes (the keys of a section share theirs), and
    // where its value comes from there.
    int saved_at;
    Saved saved;
    // The field's value as the file holds it, and the field set from such a value (already
    // corrected for its kind).
    Json (*get)(const Settings& s);
    void (*set)(Settings& s, const Json& value);
};

// In the order a new file lists them; the keys of a section follow each other.
const std::vector<KeySpec>& settings_keys();

// The map the settings window's save writes for `edited`: the keys in their saved order,
// carried keys from `loaded`, nothing else of `loaded` (unknown keys are dropped).
Json saved_map(const Settings& edited, const Json& loaded);

// `value` (null when absent) corrected for the key's kind, `def` standing in for what
// cannot be read.
Json coerce_value(const KeySpec& key, const Json& value, const Json& def);

}  // namespace settings
