// The neutral results for systems (or sessions) without a native backend.
#pragma once

#include <cstdio>

#include "platform/desktop.h"
#include "platform/dpi.h"
#include "platform/hotkeys.h"
#include "platform/ipc.h"
#include "platform/office.h"
#include "platform/process.h"
#include "platform/secrets.h"
#include "platform/session.h"

namespace platform::neutral {

inline Result only_windows() {
    return {false, "仅支持 Windows"};
}

inline Result register_hotkey() {
    return only_windows();
}
inline std::string window_text() {
    return {};
}
inline std::vector<WindowHandle> visible_windows() {
    return {};
}
inline WindowHandle foreground_window() {
    return 0;
}
inline bool set_foreground_window() {
    return false;
}
inline std::optional<std::pair<int, int>> cursor_pos() {
    return std::nullopt;
}
inline bool autostart_enabled() {
    return false;
}
inline Result set_autostart() {
    return only_windows();
}
// No per-user folder is known; every folder counts as writable (its use tells).
inline std::string per_user_data_dir() {
    return {};
}
inline bool folder_is_writable() {
    return true;
}
// The standard streams as they are.
inline void write_console(bool to_error, const std::string& utf8) {
    std::FILE* to = to_error ? stderr : stdout;
    std::fwrite(utf8.data(), 1, utf8.size(), to);
    std::fflush(to);
}

}  // namespace platform::neutral
