// The other windows of the desktop and the keyboard: titles, the window with the focus,
// activating one, typing the paste key, the pointer's position.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/types.h"

namespace platform {

std::string _get_window_text(WindowHandle hwnd);
// Visible, enabled top-level windows with a title, topmost first.
std::vector<WindowHandle> _enum_visible_windows();
WindowHandle _get_foreground_window();
bool _set_foreground_window(WindowHandle hwnd);
// Ctrl down, V down, V up, Ctrl up.
void _send_ctrl_v();
// Whether a modifier key (Shift, Ctrl, Alt, the logo key) is held down right now.
bool modifier_keys_down();
std::optional<std::pair<int, int>> _win_get_cursor_pos_xy();

}  // namespace platform
