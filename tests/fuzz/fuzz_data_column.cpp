// The `data` column as stored by any version or any other program: decoding never fails, and
// what is decoded is stored and decoded again unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "store/history_item.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const store::Json decoded = store::decode_data(text);
    if (store::decode_data(store::encode_data(decoded)) != decoded)
        std::abort();
    return 0;
}
