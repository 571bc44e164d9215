// The fake backend: a desktop of listed windows; activations and pastes are recorded.
#include "platform/desktop.h"
#include "platform/fake/fake.h"

namespace platform {

// An unknown handle gives an empty title. The lookup uses find, so that asking about a window does
// not add it to the map.
std::string _get_window_text(WindowHandle hwnd) {
    const auto& titles = fake::state().titles;
    const auto it = titles.find(hwnd);
    return it == titles.end() ? std::string() : it->second;
}
std::vector<WindowHandle> _enum_visible_windows() {
    return fake::state().windows;
}
WindowHandle _get_foreground_window() {
    return fake::state().foreground;
}
// The request is recorded before the outcome is decided: with `activation_applies` off,
// `activated` still grows while the foreground window stays as it was and the caller gets false.
bool _set_foreground_window(WindowHandle hwnd) {
    auto& s = fake::state();
    s.activated.push_back(hwnd);
    if (!s.activation_applies)
        return false;
    s.foreground = hwnd;
    return true;
}
// Goes through the general function, so that one Ctrl+V appears both in `paste_keys_sent` and in
// `ctrl_v_sent`.
void _send_ctrl_v() {
    _send_paste_keys(PasteKeys::CtrlV);
}
void _send_paste_keys(PasteKeys keys) {
    auto& s = fake::state();
    s.paste_keys_sent.push_back(keys);
    if (keys == PasteKeys::CtrlV)
        ++s.ctrl_v_sent;
}
std::pair<std::string, std::string> _get_window_class(WindowHandle hwnd) {
    const auto& classes = fake::state().classes;
    const auto it = classes.find(hwnd);
    return it == classes.end() ? std::pair<std::string, std::string>() : it->second;
}
bool display_reachable() {
    return true;
}
bool modifier_keys_down() {
    return fake::state().modifiers_down;
}
std::optional<std::pair<int, int>> _win_get_cursor_pos_xy() {
    return fake::state().cursor;
}

}  // namespace platform
