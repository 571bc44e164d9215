// The fake backend: hotkeys registered by id; combinations another program holds are refused.
#include "platform/fake/fake.h"
#include "platform/hotkeys.h"

namespace platform {

namespace {

// {"super", "v"} becomes "super+v". The order counts: {"v", "super"} makes another text and would
// not match the same entry in `taken`.
std::string joined(const std::vector<std::string>& tokens) {
    std::string out;
    for (const auto& t : tokens)
        out += (out.empty() ? "" : "+") + t;
    return out;
}

}  // namespace

// The attempt is counted before the check, so refusals count too. A refused call leaves the
// combination stored earlier under that id.
Result _register_hotkey(int hotkey_id, const std::vector<std::string>& tokens, WindowHandle) {
    auto& s = fake::state();
    ++s.registrations;
    const std::string combo = joined(tokens);
    if (s.taken.count(combo))
        return {false, "快捷键 " + combo + " 已被其他程序占用"};
    s.hotkeys[hotkey_id] = combo;
    return {true, {}};
}
void _unregister_hotkey(int hotkey_id, WindowHandle) {
    fake::state().hotkeys.erase(hotkey_id);
}
int hotkey_id_from_native_event(const char*, void*) {
    return 0;
}

}  // namespace platform
