// The clean-up of text copied from AI chats, at every level (the first byte picks it).
#include <QString>

#include <cstddef>
#include <cstdint>

#include "clip/ai_clean.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const int level = data[0] % 4;
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data + 1), static_cast<int>(size - 1));
    (void)clip::_ly_ai_clean(text, level);
    return 0;
}
