// What only Windows has (DPI awareness modes, Explorer's settings, COM automation), as the
// neutral results that every other system gives.
#include "platform/null/neutral.h"

namespace platform {

std::string _ensure_qt_platform_plugin_path() { return {}; }
void prepare_process_dpi() {}
bool _ly_win_is_per_monitor_awareness() { return false; }
std::string _ly_win_get_awareness_str() { return "n/a"; }
int _ly_win_get_monitor_dpi_for_hwnd(WindowHandle) { return 0; }

std::optional<std::string> _get_disabled_hotkeys_text() { return std::nullopt; }
Result _set_disabled_hotkeys_text(const std::optional<std::string>&) {
    return neutral::only_windows();
}
bool restart_explorer() { return false; }

bool _mm_com_available() { return false; }
void _mm_com_init() {}
void _mm_com_uninit() {}
int _mm_com_depth() { return 0; }

}  // namespace platform
