// Explorer's DisabledHotkeys text and the Win+V key in it: Explorer ignores Win plus each
// listed key, so "V" (or "v") in the text blocks Win+V.
#pragma once

#include <optional>
#include <string>

namespace platform {

inline bool win_v_blocked(const std::string& text) {
    return text.find_first_of("Vv") != std::string::npos;
}

// The text with Win+V blocked: unchanged when it already is, else with "V" appended.
inline std::string with_win_v_blocked(const std::string& text) {
    return win_v_blocked(text) ? text : text + "V";
}

// The text without any "V" or "v"; std::nullopt (delete the value) when nothing but white
// space is left.
inline std::optional<std::string> with_win_v_restored(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != 'V' && c != 'v')
            out += c;
    if (out.find_first_not_of(" \t\r\n\f\v") == std::string::npos)
        return std::nullopt;
    return out;
}

}  // namespace platform
