// Screen scaling as the system applies it to the process (Windows; neutral elsewhere).
#pragma once

#include <string>

#include "platform/types.h"

namespace platform {

// Windows: asks for per-monitor DPI awareness (three attempts) and sets Qt's DPI variables
// the way the start-up needs them; elsewhere nothing. Call before Qt's application object.
void prepare_process_dpi();
// Whether the process is per-monitor DPI aware (false on every other system).
bool _ly_win_is_per_monitor_awareness();
// "per_monitor_v2", "per_monitor", "system", "unaware", "unknown", or "n/a" off Windows.
std::string _ly_win_get_awareness_str();
// Effective horizontal DPI of the monitor nearest to the window, or 0.
int _ly_win_get_monitor_dpi_for_hwnd(WindowHandle hwnd);

}  // namespace platform
