// Numbers as text the way the program shows spreadsheet values: a floating value in the
// shortest decimal form that reads back as the same value, fixed-point between 1e-4 and
// 1e16 and with ".0" when whole ("12.0", "0.5", "1e+16", "1.5e-07", "inf", "nan").
// Qt-free, so the platform layer can use it too.
#pragma once

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace core {

inline std::string shortest_float_text(double value) {
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    char buf[64];
    // Shortest round-trip digits in scientific form: "-d.ddde+XX".
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string sci(buf, res.ptr);
    const bool negative = !sci.empty() && sci[0] == '-';
    if (negative)
        sci.erase(0, 1);
    const size_t e = sci.find('e');
    std::string digits = sci.substr(0, e);
    const int exponent = std::atoi(sci.c_str() + e + 1);
    digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();

    std::string out;
    if (exponent >= -4 && exponent < 16) {
        if (exponent < 0) {
            out = "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
        } else {
            const auto int_len = static_cast<size_t>(exponent) + 1;
            if (digits.size() <= int_len)
                out = digits + std::string(int_len - digits.size(), '0') + ".0";
            else
                out = digits.substr(0, int_len) + "." + digits.substr(int_len);
        }
    } else {
        out = digits.substr(0, 1);
        if (digits.size() > 1)
            out += "." + digits.substr(1);
        const int mag = std::abs(exponent);
        out += exponent < 0 ? "e-" : "e+";
        if (mag < 10)
            out += '0';
        out += std::to_string(mag);
    }
    return negative ? "-" + out : out;
}

}  // namespace core
