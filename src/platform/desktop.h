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

// The keys that paste in a window: Ctrl+V in most; Ctrl+Shift+V in most terminals of Linux
// desktops (where Ctrl+V reaches the shell); Shift+Insert in xterm and rxvt, which paste
// the PRIMARY selection with it.
enum class PasteKeys { CtrlV, CtrlShiftV, ShiftInsert };
// The keys pressed in order and released in the reverse order.
void _send_paste_keys(PasteKeys keys);
// A window's class: X11's WM_CLASS as (instance name, class name); empty texts where the
// system has no such thing or the window has none.
std::pair<std::string, std::string> _get_window_class(WindowHandle hwnd);
// Whether a modifier key (Shift, Ctrl, Alt, the logo key) is held down right now.
bool modifier_keys_down();
std::optional<std::pair<int, int>> _win_get_cursor_pos_xy();

// Whether the system's display can be reached (on X11: a connection to $DISPLAY opens).
// Systems that always have one say true.
bool display_reachable();

}  // namespace platform
