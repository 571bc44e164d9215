// The neutral results for systems (or sessions) without a native backend.
#pragma once

#include "platform/platform.h"

namespace platform::neutral {

inline Result only_windows() { return {false, "仅支持 Windows"}; }

inline Result register_hotkey() { return only_windows(); }
inline std::string window_text() { return {}; }
inline std::vector<WindowHandle> visible_windows() { return {}; }
inline WindowHandle foreground_window() { return 0; }
inline bool set_foreground_window() { return false; }
inline std::optional<std::pair<int, int>> cursor_pos() { return std::nullopt; }
inline bool autostart_enabled() { return false; }
inline Result set_autostart() { return only_windows(); }

}  // namespace platform::neutral
