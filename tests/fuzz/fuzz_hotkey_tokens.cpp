// The hotkey setting as the settings file holds it (any JSON), turned into tokens, modifiers
// and key codes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/json_parse.h"
#include "platform/hotkey_tokens.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto parsed =
        core::parse_json(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!parsed)
        return 0;
    const auto tokens = platform::_normalize_hotkey_tokens(*parsed);
    (void)platform::_modifiers_from_tokens(tokens);
    for (const auto& t : tokens)
        (void)platform::_vk_from_name(t);
    return 0;
}
