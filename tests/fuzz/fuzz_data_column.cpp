// The `data` column as stored by any version or any other program: decoding never fails, and
// once stored again (invalid UTF-8 becomes U+FFFD, special numbers null) it stays the same
// through any further read and write.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "store/history_item.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string stored = store::encode_data(store::decode_data(text));
    if (store::encode_data(store::decode_data(stored)) != stored)
        std::abort();
    return 0;
}
