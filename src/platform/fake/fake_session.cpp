// The fake backend: autostart and a registry for Explorer's disabled hotkeys.
#include "platform/fake/fake.h"
#include "platform/null/neutral.h"
#include "platform/session.h"

namespace platform {

bool is_autostart_enabled() {
    return fake::state().autostart;
}
Result set_autostart(bool enable, const std::string&) {
    fake::state().autostart = enable;
    return {true, {}};
}
// std::nullopt means that there is no registry. A registry without the value reads as an empty
// text.
std::optional<std::string> _get_disabled_hotkeys_text() {
    auto& s = fake::state();
    if (!s.has_registry)
        return std::nullopt;
    return s.disabled_hotkeys.value_or(std::string());
}
// A failed write keeps the former value. Passing std::nullopt stores the absence of the value,
// after which reading gives an empty text again.
Result _set_disabled_hotkeys_text(const std::optional<std::string>& text) {
    auto& s = fake::state();
    if (!s.has_registry)
        return neutral::only_windows();
    if (!s.registry_error.empty())
        return {false, s.registry_error};
    s.disabled_hotkeys = text;
    return {true, {}};
}
bool restart_explorer() {
    auto& s = fake::state();
    if (!s.has_registry)
        return false;
    ++s.explorer_restarts;
    return true;
}

}  // namespace platform
