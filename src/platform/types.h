// What every part of the platform layer shares: the operating-system services that lyclip
// needs sit behind small Qt-free interfaces, one header per concern. Every function reports
// failure through its result (a neutral value, or an (ok, message) pair) and never throws.
// Window handles are plain integers: an HWND on Windows, an X11 window id on X11.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

using WindowHandle = std::uintptr_t;

struct Result {
    bool ok = false;
    std::string message;
};

// Name of the backend in use: "win", "x11" or "null".
const char* backend_name();
// The Win32 backend is in use: the system ties hotkeys to window handles and scales
// windows that are not per-monitor DPI aware.
inline bool windows_backend() {
    return std::string(backend_name()) == "win";
}

// On Linux the X11 backend serves only when Qt runs on an X display: the Qt side hands over
// its connection here. Without it the neutral results apply (a Wayland session).
void use_x11(void* xlib_display, void* xcb_connection, unsigned long root_window);
void use_neutral();

}  // namespace platform
