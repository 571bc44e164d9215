// Hotkey token lists, e.g. ["super", "v"] or ["ctrl", "alt", "v"]: modifiers first, the key
// last; and the Windows modifier flags and virtual-key codes they stand for.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace platform {

constexpr unsigned HOTKEY_MOD_ALT = 0x0001;
constexpr unsigned HOTKEY_MOD_CONTROL = 0x0002;
constexpr unsigned HOTKEY_MOD_SHIFT = 0x0004;
constexpr unsigned HOTKEY_MOD_WIN = 0x0008;
constexpr unsigned HOTKEY_MOD_NOREPEAT = 0x4000;

// A settings value as a token list: trimmed lower-case texts, ["super", "v"] when fewer than
// two remain, ["ctrl alt", "v"] split into ["ctrl", "alt", "v"].
std::vector<std::string> _normalize_hotkey_tokens(const nlohmann::ordered_json& hk);
// MOD_* flags of the modifier tokens; other tokens are ignored.
unsigned _modifiers_from_tokens(const std::vector<std::string>& tokens);
// Virtual-key code of a key token, 0 when it is not supported.
unsigned _vk_from_name(const std::string& name);

}  // namespace platform
