// The operating-system services that lyclip needs, behind one small Qt-free interface.
// Every function reports failure through its result (a neutral value, or an (ok, message)
// pair) and never throws. Window handles are plain integers: an HWND on Windows, an X11
// window id on X11.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

// Absolute path of the running executable (UTF-8), or "" when the system cannot tell.
std::string executable_path();

// The per-user folder for the program's data when its own folder cannot hold it:
// $XDG_DATA_HOME/lyclip (else ~/.local/share/lyclip) on Linux, %LOCALAPPDATA%\lyclip on
// Windows; "" when the system names no such place. Nothing is created.
std::string per_user_data_dir();
// Whether the current user may create files in the folder `dir` (UTF-8).
bool folder_is_writable(const std::string& dir);
// Writes UTF-8 text to the standard output (or error). On Windows a program without a
// console of its own writes to the console it was started from, if any, as UTF-16 so that
// every language shows; a stream sent to a file or pipe gets the UTF-8 bytes.
void write_console(bool to_error, const std::string& utf8);
// Windows: lets the process this one is about to ask (the running instance) bring its
// window to the front, which the system's foreground lock would otherwise keep behind.
// Nothing elsewhere.
void allow_foreground_for_others();

// Files and folders the process creates from now on are readable by the user alone
// (POSIX: umask 077); existing ones keep their modes. Nothing elsewhere.
void make_created_files_private();

// --- Start-up ------------------------------------------------------------------------------
// Windows, deployed layout: points QT_QPA_PLATFORM_PLUGIN_PATH (and QT_PLUGIN_PATH) at the
// first of platforms, Qt5\plugins\platforms, plugins\platforms beside the executable that
// holds qwindows.dll, each variable only when it is not set. Returns the folder, or "".
std::string _ensure_qt_platform_plugin_path();
// Windows: asks for per-monitor DPI awareness (three attempts) and sets Qt's DPI variables
// the way the start-up needs them; elsewhere nothing. Call before Qt's application object.
void prepare_process_dpi();
// Whether the process is per-monitor DPI aware (false on every other system).
bool _ly_win_is_per_monitor_awareness();
// "per_monitor_v2", "per_monitor", "system", "unaware", "unknown", or "n/a" off Windows.
std::string _ly_win_get_awareness_str();
// Effective horizontal DPI of the monitor nearest to the window, or 0.
int _ly_win_get_monitor_dpi_for_hwnd(WindowHandle hwnd);

// --- Global hotkey ---------------------------------------------------------------------------
// Registers the combination of `tokens` (normalised first) under `hotkey_id`.
Result _register_hotkey(int hotkey_id, const std::vector<std::string>& tokens, WindowHandle hwnd);
void _unregister_hotkey(int hotkey_id, WindowHandle hwnd);
// The hotkey id that a native event of Qt's event filter carries, or 0 when it is none.
int hotkey_id_from_native_event(const char* event_type, void* message);

// --- Windows and keys ------------------------------------------------------------------------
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

// --- Memory ----------------------------------------------------------------------------------
// Gives memory the process does not use back to the system; true when the system took it.
bool trim_working_set();
// Makes the allocator give large blocks back to the system as soon as they are freed (a
// copy of megabytes would otherwise leave its memory with the process); called once at
// start.
void return_large_blocks();

// --- Autostart and Win+V -----------------------------------------------------------------------
bool is_autostart_enabled();
// Starts the program (`exe_path`, quoted) at logon, or stops doing so.
Result set_autostart(bool enable, const std::string& exe_path);
// Explorer's DisabledHotkeys text; std::nullopt when there is no such setting here.
std::optional<std::string> _get_disabled_hotkeys_text();
// Writes the text, or deletes the value for std::nullopt.
Result _set_disabled_hotkeys_text(const std::optional<std::string>& text);
// Restarts Explorer; false when the commands could not be started.
bool restart_explorer();

// --- COM (counted per thread) ------------------------------------------------------------------
bool _mm_com_available();
void _mm_com_init();
void _mm_com_uninit();
int _mm_com_depth();  // this thread's count

// --- Office automation through COM (Excel and Word, late bound) --------------------------------
// Each call initialises COM for itself (counted, as above) and releases it on every way out.
// What to tell the user when COM automation is missing: the component and how to get it.
std::string com_missing_message();
// Excel, started invisibly with alerts off, the workbook opened read-only and closed unsaved:
// the sheet names in order (those read before a failure), or none.
std::vector<std::string> _mm_excel_com_sheet_names(const std::string& path);
// The trimmed texts of row `row` (1-based) up to its last filled column, of the sheet named
// `sheet` (worksheet 1 when empty or missing); none on failure.
std::vector<std::string> _mm_excel_com_row_texts(const std::string& path, const std::string& sheet,
                                                 int row);
// Word: a MERGEFIELD named `field_name` at Word's selection in the active document; message
// "" on success.
Result _mm_word_insert_field(const std::string& field_name);
// Word: a table of two rows at the selection, the names above and their merge fields below.
Result _mm_word_insert_table(const std::vector<std::string>& fields);
// Word, made visible: the template (the copy Word already has open, else opened for editing)
// activated and the workbook bound to it as mail-merge data source (a failure to bind is
// ignored). ok: the template is open in Word.
Result _mm_word_open_template(const std::string& template_path, const std::string& workbook_path);

// --- Secrets ---------------------------------------------------------------------------------
// Protects a secret for the current user: an opaque blob that only this user on this machine
// can turn back into the clear bytes. std::nullopt when no protection is available.
std::optional<std::string> protect_secret(const std::string& clear);
// The clear bytes of a blob made by protect_secret, or std::nullopt when it cannot be
// decrypted (another user's or machine's blob, a damaged value, no key).
std::optional<std::string> unprotect_secret(const std::string& blob);

// --- Single instance -------------------------------------------------------------------------
// The local-socket name for `base` that is private to the current user: a full socket path
// inside the user's runtime folder on Linux, a per-user pipe name on Windows.
std::string user_scoped_ipc_name(const std::string& base);
// True when the process at the other end of a connected local socket runs as the current
// user (always true where the system already keeps users' names apart).
bool ipc_peer_is_current_user(long long socket_descriptor);

// --- Backend choice (Linux) -------------------------------------------------------------------
// On Linux the X11 backend serves only when Qt runs on an X display: the Qt side hands over
// its connection here. Without it the neutral results apply (a Wayland session).
void use_x11(void* xlib_display, void* xcb_connection, unsigned long root_window);
void use_neutral();

}  // namespace platform
