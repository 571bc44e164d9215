// Trimming Qt strings by the white-space rule of core/text.h.
#pragma once

#include <QString>

#include "core/text.h"

namespace core {

inline QString lstrip_space(const QString& s) {
    int b = 0;
    while (b < s.size() && is_unicode_space(s[b].unicode()))
        ++b;
    return s.mid(b);
}

inline QString rstrip_space(const QString& s) {
    int e = s.size();
    while (e > 0 && is_unicode_space(s[e - 1].unicode()))
        --e;
    return s.left(e);
}

inline QString strip_space(const QString& s) {
    return lstrip_space(rstrip_space(s));
}

}  // namespace core
