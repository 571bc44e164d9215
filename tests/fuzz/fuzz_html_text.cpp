// HTML from the clipboard turned into text, and HTML entities decoded.
#include <QString>

#include <cstddef>
#include <cstdint>

#include "clip/html_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString html =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(size));
    (void)clip::_ly_html_to_text(html);
    (void)clip::html_unescape(html);
    return 0;
}
