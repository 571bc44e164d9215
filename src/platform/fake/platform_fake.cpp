#include "platform/fake/fake.h"
#include "platform/null/neutral.h"

namespace platform {
namespace fake {

State& state() {
    static State s;
    return s;
}

void reset() {
    state() = State();
}

}  // namespace fake

namespace {

std::string joined(const std::vector<std::string>& tokens) {
    std::string out;
    for (const auto& t : tokens)
        out += (out.empty() ? "" : "+") + t;
    return out;
}

}  // namespace

const char* backend_name() {
    return fake::state().backend.c_str();
}
std::string executable_path() {
    return {};
}

std::string _ensure_qt_platform_plugin_path() {
    return {};
}
void prepare_process_dpi() {}
bool _ly_win_is_per_monitor_awareness() {
    const auto& a = fake::state().awareness;
    return a == "per_monitor" || a == "per_monitor_v2";
}
std::string _ly_win_get_awareness_str() {
    return fake::state().awareness;
}
int _ly_win_get_monitor_dpi_for_hwnd(WindowHandle) {
    return fake::state().monitor_dpi;
}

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
bool _set_foreground_window(WindowHandle hwnd) {
    auto& s = fake::state();
    s.activated.push_back(hwnd);
    s.foreground = hwnd;
    return true;
}
void _send_ctrl_v() {
    ++fake::state().ctrl_v_sent;
}
bool modifier_keys_down() {
    return fake::state().modifiers_down;
}
std::optional<std::pair<int, int>> _win_get_cursor_pos_xy() {
    return fake::state().cursor;
}

void make_created_files_private() {}

bool trim_working_set() {
    ++fake::state().trims;
    return true;
}

bool is_autostart_enabled() {
    return fake::state().autostart;
}
Result set_autostart(bool enable, const std::string&) {
    fake::state().autostart = enable;
    return {true, {}};
}
std::optional<std::string> _get_disabled_hotkeys_text() {
    auto& s = fake::state();
    if (!s.has_registry)
        return std::nullopt;
    return s.disabled_hotkeys.value_or(std::string());
}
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

bool _mm_com_available() {
    return false;
}
void _mm_com_init() {}
void _mm_com_uninit() {}
int _mm_com_depth() {
    return 0;
}

// A reversible stand-in, so that the settings file's protected form can be exercised.
std::optional<std::string> protect_secret(const std::string& clear) {
    return "fake:" + clear;
}
std::optional<std::string> unprotect_secret(const std::string& blob) {
    if (blob.rfind("fake:", 0) != 0)
        return std::nullopt;
    return blob.substr(5);
}
std::string user_scoped_ipc_name(const std::string& base) {
    return base;
}
bool ipc_peer_is_current_user(long long) {
    return true;
}

void use_x11(void*, void*, unsigned long) {}
void use_neutral() {}

}  // namespace platform
