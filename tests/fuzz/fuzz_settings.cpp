// The settings file as the loader reads it: any bytes give a map that completes, converts to
// the typed value, and writes a file text that reads back as the same map.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/json_parse.h"
#include "settings/settings.h"
#include "settings/settings_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    const auto parsed = core::parse_json(text);
    if (!parsed || !parsed->is_object())
        return 0;
    const settings::Json completed = settings::_completed_settings(*parsed);
    const settings::Settings typed = settings::Settings::from_json(completed);
    (void)typed.to_json();
    // What the program writes, it can read again: the same map, with the password left out
    // or protected.
    const std::string written = settings::settings_file_text(completed);
    const auto again = core::parse_json(written);
    if (!again || !again->is_object())
        std::abort();
    settings::Json expected = completed, got = *again;
    for (settings::Json* j : {&expected, &got})
        if (j->contains("cloud_sync") && (*j)["cloud_sync"].is_object())
            (*j)["cloud_sync"].erase("password");
    // Compared as text: a NaN kept in an unknown key is never equal to itself.
    if (expected.dump() != got.dump())
        std::abort();
    return 0;
}
