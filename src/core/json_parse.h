// Reading JSON from files, the database and the network without trusting it: nesting
// deeper than a limit is refused (the parser and the writer recurse), and the tokens NaN,
// Infinity and -Infinity that Python's json module writes are read as numbers, as are
// numbers beyond the range of a double (as infinities).
// Qt-free and header-only.
#pragma once

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace core {

// Deeper than any document of this program (settings: 3, records: 2).
inline constexpr int MAX_JSON_DEPTH = 64;

// The parsed value, or std::nullopt for text that is not JSON or nests deeper than
// `max_depth`.
inline std::optional<nlohmann::ordered_json> parse_json(std::string_view text,
                                                        int max_depth = MAX_JSON_DEPTH) {
    using Json = nlohmann::ordered_json;
    // Marks the non-finite numbers for the walk below; no text a user writes holds it.
    static const std::string MARK = "\x01lyclip-number\x01";
    static const std::string MARK_TEXT = "\\u0001lyclip-number\\u0001";  // as JSON text
    std::string copy;  // the text with the marks, once one is needed
    bool marked = false;
    int depth = 0;
    bool in_string = false;
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (in_string) {
            const size_t n = (c == '\\' && i + 1 < text.size()) ? 2 : 1;
            if (c == '"')
                in_string = false;
            if (marked)
                copy.append(text.substr(i, n));
            i += n;
            continue;
        }
        std::string_view token;
        size_t length = 0;
        for (const std::string_view t : {"NaN", "Infinity", "-Infinity"})
            if (text.substr(i, t.size()) == t)
                token = t, length = t.size();
        if (token.empty() && (c == '-' || (c >= '0' && c <= '9'))) {
            // A number beyond the range of a double is that infinity, as Python reads it.
            size_t end = i + 1;
            while (end < text.size() &&
                   std::string_view("0123456789+-.eE").find(text[end]) != std::string_view::npos)
                ++end;
            const std::string_view number = text.substr(i, end - i);
            const char* first = number.data() + (c == '-' ? 1 : 0);
            double value = 0;
            const auto r = std::from_chars(first, number.data() + number.size(), value);
            // Out of range and not a tiny one (which reads as 0): too large.
            const bool tiny = number.find("e-") != std::string_view::npos ||
                              number.find("E-") != std::string_view::npos;
            if (r.ec == std::errc::result_out_of_range && !tiny) {
                token = c == '-' ? "-Infinity" : "Infinity", length = end - i;
            } else {
                // A number in range is passed on whole: its later digits must not be read
                // as a number of their own ("8.88e+307" is not 8 and 88e+307).
                if (marked)
                    copy.append(number);
                i = end;
                continue;
            }
        }
        if (!token.empty()) {
            if (!marked) {
                copy.assign(text.substr(0, i));
                marked = true;
            }
            copy += "\"" + MARK_TEXT + std::string(token) + "\"";
            i += length;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > max_depth)
                return std::nullopt;
        } else if (c == ']' || c == '}') {
            --depth;
        }
        if (marked)
            copy += c;
        ++i;
    }
    Json parsed = Json::parse(marked ? std::string_view(copy) : text, nullptr, false);
    if (parsed.is_discarded())
        return std::nullopt;
    if (!marked)
        return parsed;
    // Replaces the marks by their numbers (the depth is bounded, so recursion is safe).
    const auto restore = [](auto& self, Json& v) -> void {
        if (v.is_string()) {
            const std::string& s = v.get_ref<const std::string&>();
            if (s.rfind(MARK, 0) == 0) {
                const std::string token = s.substr(MARK.size());
                const double inf = std::numeric_limits<double>::infinity();
                v = token == "NaN" ? std::nan("") : token == "Infinity" ? inf : -inf;
            }
        } else if (v.is_structured()) {
            for (auto& child : v)
                self(self, child);
        }
    };
    restore(restore, parsed);
    return parsed;
}

}  // namespace core
