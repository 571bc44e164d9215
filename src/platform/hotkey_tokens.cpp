/*
 * Turns a hotkey setting into tokens, and tokens into the modifier bits and key codes of Windows.
 * The setting is trimmed and lower-cased first, with Super+V standing in for one that is unusable.
 * The modifier lookup compares exact lower-case names and so relies on that step, while the key
 * lookup lower-cases its own input.
 */
#include "platform/hotkey_tokens.h"

#include <cctype>

#include "core/json_text.h"
#include "core/text.h"

namespace platform {
namespace {

// False for an empty text, so callers never convert one to a number. The unsigned char matters:
// the ctype functions are undefined for negative values.
bool all_of(const std::string& s, int (*pred)(int)) {
    if (s.empty())
        return false;
    for (unsigned char c : s)
        if (!pred(c))
            return false;
    return true;
}

}  // namespace

std::vector<std::string> _normalize_hotkey_tokens(const nlohmann::ordered_json& hk) {
    const std::vector<std::string> fallback = {"super", "v"};
    if (hk.is_null())
        return fallback;
    std::vector<std::string> tokens;
    if (hk.is_array()) {
        for (const auto& e : hk) {
            std::string t = core::strip_lower(core::json_text(e));
            if (!t.empty())
                tokens.push_back(t);
        }
    } else {
        // A value that is not an array gives at most one token, so it ends in the fallback below.
        std::string t = core::strip_lower(core::json_text(hk));
        if (!t.empty())
            tokens.push_back(t);
    }
    if (tokens.size() < 2)
        return fallback;
    // Modifiers may share one entry: {"ctrl shift", "v"} becomes {"ctrl", "shift", "v"}.
    if (tokens.size() == 2 && tokens[0].find_first_of(" \t") != std::string::npos) {
        std::vector<std::string> split = core::split_any(tokens[0], " \t");
        split.push_back(tokens[1]);
        return split;
    }
    return tokens;
}

// Unknown tokens, the key itself among them, add no bit, and a repeated modifier changes nothing.
unsigned _modifiers_from_tokens(const std::vector<std::string>& tokens) {
    unsigned mods = 0;
    for (const auto& t : tokens) {
        if (t == "ctrl" || t == "control")
            mods |= HOTKEY_MOD_CONTROL;
        else if (t == "alt")
            mods |= HOTKEY_MOD_ALT;
        else if (t == "shift")
            mods |= HOTKEY_MOD_SHIFT;
        else if (t == "super" || t == "win" || t == "windows")
            mods |= HOTKEY_MOD_WIN;
    }
    return mods;
}

unsigned _vk_from_name(const std::string& raw) {
    const std::string n = core::strip_lower(raw);
    if (n.size() == 1 && n[0] >= 'a' && n[0] <= 'z')
        return static_cast<unsigned>(n[0] - 'a' + 'A');
    if (n.size() == 1 && n[0] >= '0' && n[0] <= '9')
        return static_cast<unsigned>(n[0]);
    static const std::pair<const char*, unsigned> named[] = {
        {"space", 32},  {"enter", 13},    {"tab", 9},     {"esc", 27},
        {"escape", 27}, {"backspace", 8}, {"delete", 46}, {"insert", 45},
        {"up", 38},     {"down", 40},     {"left", 37},   {"right", 39},
        {"home", 36},   {"end", 35},      {"pageup", 33}, {"pagedown", 34}};
    for (const auto& [name, vk] : named)
        if (n == name)
            return vk;
    // At most two digits reach stoi. "f5" gives 112 + 4 = 116; "f25" gives 0.
    if (n.size() >= 2 && n[0] == 'f' && all_of(n.substr(1), ::isdigit) && n.size() <= 3) {
        const int k = std::stoi(n.substr(1));
        if (k >= 1 && k <= 24)
            return 112u + static_cast<unsigned>(k - 1);
        return 0;
    }
    // Ten characters leave eight hex digits, which fit in 32 bits: "0x41" gives 65.
    if (n.size() > 2 && n[0] == '0' && n[1] == 'x' && all_of(n.substr(2), ::isxdigit) &&
        n.size() <= 10)
        return static_cast<unsigned>(std::stoul(n.substr(2), nullptr, 16));
    // A single digit was taken above as the key itself: "9" gives 57, while "13" is read as the
    // code 13.
    if (n.size() >= 2 && all_of(n, ::isdigit) && n.size() <= 9)
        return static_cast<unsigned>(std::stoul(n));
    return 0;
}

}  // namespace platform
