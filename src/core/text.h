// White space and case as the program's text rules mean them. White space is every
// character that Unicode (and so Python's str.isspace) counts as a space, including the
// ideographic space of Chinese input methods. Qt-free, so every layer (the platform layer
// too) can use it.
#pragma once

#include <cctype>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace core {

inline bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

// Where `s` (UTF-8) begins and ends without white space at either end: [first, second).
inline std::pair<size_t, size_t> strip_bounds(std::string_view s) {
    // Decodes the code point starting at byte i; returns its length (1 for stray bytes).
    const auto decode = [&s](size_t i, char32_t& c) -> size_t {
        const auto b0 = static_cast<unsigned char>(s[i]);
        size_t len = b0 < 0x80         ? 1
                     : (b0 >> 5) == 6  ? 2
                     : (b0 >> 4) == 14 ? 3
                     : (b0 >> 3) == 30 ? 4
                                       : 1;
        if (i + len > s.size())
            len = 1;
        c = len == 1 ? b0 : (b0 & (0x7F >> len));
        for (size_t k = 1; k < len; ++k)
            c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        return len;
    };
    size_t begin = 0;
    while (begin < s.size()) {
        char32_t c;
        const size_t len = decode(begin, c);
        if (!is_unicode_space(c))
            break;
        begin += len;
    }
    size_t end = s.size();
    while (end > begin) {
        size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
            --start;
        char32_t c;
        decode(start, c);
        if (!is_unicode_space(c))
            break;
        end = start;
    }
    return {begin, end};
}

// `s` (UTF-8) without white space at either end.
inline std::string strip_space(const std::string& s) {
    const auto [begin, end] = strip_bounds(s);
    return s.substr(begin, end - begin);
}

// ASCII letters lower-cased; every other byte (UTF-8 included) as it is.
inline std::string lower_ascii(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

inline std::string strip_lower(const std::string& s) {
    return lower_ascii(strip_space(s));
}

// The pieces of `s` between any of the bytes in `separators`, empty pieces left out.
inline std::vector<std::string> split_any(const std::string& s, const std::string& separators) {
    std::vector<std::string> pieces;
    std::string piece;
    for (const char c : s) {
        if (separators.find(c) == std::string::npos) {
            piece += c;
        } else if (!piece.empty()) {
            pieces.push_back(piece);
            piece.clear();
        }
    }
    if (!piece.empty())
        pieces.push_back(piece);
    return pieces;
}

}  // namespace core
