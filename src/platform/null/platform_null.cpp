// Neutral results for systems that have neither backend.
#include "platform/null/neutral.h"

namespace platform {

// windows_backend() compares this text with "win", so it answers false here.
const char* backend_name() {
    return "null";
}
std::string executable_path() {
    return {};
}

// The id, tokens and window are ignored and nothing is registered, so _unregister_hotkey has
// nothing to undo.
Result _register_hotkey(int, const std::vector<std::string>&, WindowHandle) {
    return neutral::register_hotkey();
}
void _unregister_hotkey(int, WindowHandle) {}
// 0 stands for no hotkey, so every native event counts as an ordinary one.
int hotkey_id_from_native_event(const char*, void*) {
    return 0;
}

std::string _get_window_text(WindowHandle) {
    return neutral::window_text();
}
std::vector<WindowHandle> _enum_visible_windows() {
    return neutral::visible_windows();
}
WindowHandle _get_foreground_window() {
    return neutral::foreground_window();
}
bool _set_foreground_window(WindowHandle) {
    return neutral::set_foreground_window();
}
void _send_ctrl_v() {}
void _send_paste_keys(PasteKeys) {}
bool display_reachable() {
    return true;
}
std::pair<std::string, std::string> _get_window_class(WindowHandle) {
    return {};
}
bool modifier_keys_down() {
    return false;
}
std::optional<std::pair<int, int>> _win_get_cursor_pos_xy() {
    return neutral::cursor_pos();
}

std::string per_user_data_dir() {
    return neutral::per_user_data_dir();
}
// Says yes without looking at the folder, so a caller learns of a read-only one only when a write
// there fails.
bool folder_is_writable(const std::string&) {
    return neutral::folder_is_writable();
}
void write_console(bool to_error, const std::string& utf8) {
    neutral::write_console(to_error, utf8);
}
void allow_foreground_for_others() {}

void make_created_files_private() {}

void return_large_blocks() {}

bool trim_working_set() {
    return false;
}

bool is_autostart_enabled() {
    return neutral::autostart_enabled();
}
Result set_autostart(bool, const std::string&) {
    return neutral::set_autostart();
}

// Without protection the result is std::nullopt and not the clear bytes, so a caller cannot take
// unprotected text for a blob.
std::optional<std::string> protect_secret(const std::string&) {
    return std::nullopt;
}
std::optional<std::string> unprotect_secret(const std::string&) {
    return std::nullopt;
}
std::string user_scoped_ipc_name(const std::string& base) {
    return base;
}
bool ipc_peer_is_current_user(long long) {
    return true;
}

// Both calls do nothing: the results above are fixed and hold no state that a choice of backend
// could switch.
void use_x11(void*, void*, unsigned long) {}
void use_neutral() {}

}  // namespace platform
