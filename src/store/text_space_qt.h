// Trimming Qt strings by the same white-space rule as text_space.h.
#pragma once

#include <QString>

#include "store/text_space.h"

namespace store {

inline QString lstrip_space(const QString& s) {
    int b = 0;
    while (b < s.size() && is_py_space(s[b].unicode()))
        ++b;
    return s.mid(b);
}

inline QString rstrip_space(const QString& s) {
    int e = s.size();
    while (e > 0 && is_py_space(s[e - 1].unicode()))
        --e;
    return s.left(e);
}

inline QString strip_space(const QString& s) {
    return lstrip_space(rstrip_space(s));
}

}  // namespace store
