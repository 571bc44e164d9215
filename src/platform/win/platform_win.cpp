// The Windows backend: DPI awareness, the global hotkey and WM_HOTKEY, window enumeration,
// foreground and synthetic keys, the working set, the registry values for autostart and
// Explorer's DisabledHotkeys, and counted COM initialisation.
#include <windows.h>

#include <psapi.h>
#include <shellscalingapi.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/desktop.h"
#include "platform/dpi.h"
#include "platform/hotkey_tokens.h"
#include "platform/hotkeys.h"
#include "platform/office.h"
#include "platform/process.h"
#include "platform/session.h"
#include "platform/win/win_text.h"

namespace platform {
namespace {

const wchar_t* const RUN_KEY = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t* const ADVANCED_KEY =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced";
const wchar_t* const RUN_VALUE = L"\u6F9C\u94A5\u526A\u8D34";  // 澜钥剪贴

using win::utf8;
using win::wide;

std::string error_text(LONG code) {
    const std::wstring text = win::system_message(static_cast<DWORD>(code));
    return text.empty() ? "registry error " + std::to_string(code) : utf8(text);
}

template <typename F>
F proc(const wchar_t* module, const char* name) {
    HMODULE m = GetModuleHandleW(module);
    if (!m)
        m = LoadLibraryW(module);
    return m ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m, name))) : nullptr;
}

void set_env_if_unset(const char* name, const char* value) {
    if (!std::getenv(name))
        _putenv_s(name, value);
}

std::string awareness_name(int value) {
    switch (value) {
        case 2:
            return "per_monitor";
        case 1:
            return "system";
        case 0:
            return "unaware";
        default:
            return "unknown";
    }
}

thread_local int t_com_depth = 0;

}  // namespace

const char* backend_name() {
    return "win";
}

void use_x11(void*, void*, unsigned long) {}
void use_neutral() {}

std::string _ensure_qt_platform_plugin_path() {
    const std::string exe = executable_path();
    const auto slash = exe.find_last_of("\\/");
    if (slash == std::string::npos)
        return {};
    const std::string base = exe.substr(0, slash);
    for (const char* sub : {"platforms", "Qt5\\plugins\\platforms", "plugins\\platforms"}) {
        const std::string dir = base + "\\" + sub;
        const DWORD attrs = GetFileAttributesW(wide(dir + "\\qwindows.dll").c_str());
        if (attrs == INVALID_FILE_ATTRIBUTES || (attrs & FILE_ATTRIBUTE_DIRECTORY))
            continue;
        set_env_if_unset("QT_QPA_PLATFORM_PLUGIN_PATH", dir.c_str());
        const std::string root = dir.substr(0, dir.find_last_of('\\'));
        set_env_if_unset("QT_PLUGIN_PATH", root.c_str());
        return dir;
    }
    return {};
}

void prepare_process_dpi() {
    set_env_if_unset("QT_ENABLE_HIGHDPI_SCALING", "1");
    set_env_if_unset("QT_SCALE_FACTOR_ROUNDING_POLICY", "PassThrough");
    using CtxFn = BOOL(WINAPI*)(HANDLE);
    using AwareFn = HRESULT(WINAPI*)(int);
    using LegacyFn = BOOL(WINAPI*)();
    bool done = false;
    if (auto set_ctx = proc<CtxFn>(L"user32.dll", "SetProcessDpiAwarenessContext"))
        done = set_ctx(reinterpret_cast<HANDLE>(static_cast<intptr_t>(-4))) != 0;
    if (!done)
        if (auto set_aware = proc<AwareFn>(L"shcore.dll", "SetProcessDpiAwareness"))
            done = set_aware(2) == S_OK;
    if (!done)
        if (auto legacy = proc<LegacyFn>(L"user32.dll", "SetProcessDPIAware"))
            legacy();
    if (!_ly_win_is_per_monitor_awareness()) {
        _putenv_s("QT_ENABLE_HIGHDPI_SCALING", "0");
        _putenv_s("QT_AUTO_SCREEN_SCALE_FACTOR", "0");
    }
}

bool _ly_win_is_per_monitor_awareness() {
    using GetFn = HRESULT(WINAPI*)(HANDLE, int*);
    auto get = proc<GetFn>(L"shcore.dll", "GetProcessDpiAwareness");
    int value = -1;
    return get && get(nullptr, &value) == S_OK && value == 2;
}

std::string _ly_win_get_awareness_str() {
    using GetCtx = HANDLE(WINAPI*)();
    using Equal = BOOL(WINAPI*)(HANDLE, HANDLE);
    using FromCtx = int(WINAPI*)(HANDLE);
    auto get_ctx = proc<GetCtx>(L"user32.dll", "GetThreadDpiAwarenessContext");
    auto from_ctx = proc<FromCtx>(L"user32.dll", "GetAwarenessFromDpiAwarenessContext");
    if (get_ctx && from_ctx) {
        HANDLE ctx = get_ctx();
        if (auto equal = proc<Equal>(L"user32.dll", "AreDpiAwarenessContextsEqual"))
            if (equal(ctx, reinterpret_cast<HANDLE>(static_cast<intptr_t>(-4))))
                return "per_monitor_v2";
        return awareness_name(from_ctx(ctx));
    }
    using GetFn = HRESULT(WINAPI*)(HANDLE, int*);
    if (auto get = proc<GetFn>(L"shcore.dll", "GetProcessDpiAwareness")) {
        int value = -1;
        if (get(nullptr, &value) == S_OK)
            return awareness_name(value);
    }
    return "unknown";
}

int _ly_win_get_monitor_dpi_for_hwnd(WindowHandle hwnd) {
    if (!hwnd)
        return 0;
    HMONITOR mon = MonitorFromWindow(reinterpret_cast<HWND>(hwnd), MONITOR_DEFAULTTONEAREST);
    if (!mon)
        return 0;
    using DpiFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
    auto get = proc<DpiFn>(L"shcore.dll", "GetDpiForMonitor");
    UINT x = 0, y = 0;
    if (!get || get(mon, 0 /* MDT_EFFECTIVE_DPI */, &x, &y) != S_OK)
        return 0;
    return static_cast<int>(x);
}

Result _register_hotkey(int hotkey_id, const std::vector<std::string>& raw, WindowHandle hwnd) {
    const auto tokens = _normalize_hotkey_tokens(nlohmann::ordered_json(raw));
    const std::string& key = tokens.back();
    const unsigned vk = _vk_from_name(key);
    if (!vk)
        return {false, "按键不支持：" + key};
    const std::vector<std::string> mods(tokens.begin(), tokens.end() - 1);
    const UINT flags = _modifiers_from_tokens(mods) | HOTKEY_MOD_NOREPEAT;
    if (!RegisterHotKey(reinterpret_cast<HWND>(hwnd), hotkey_id, flags, vk)) {
        const DWORD err = GetLastError();
        return {false, "RegisterHotKey 失败（错误码 " + std::to_string(err) + "），可能热键被占用"};
    }
    return {true, ""};
}

void _unregister_hotkey(int hotkey_id, WindowHandle hwnd) {
    UnregisterHotKey(reinterpret_cast<HWND>(hwnd), hotkey_id);
}

int hotkey_id_from_native_event(const char* event_type, void* message) {
    if (!event_type || !message)
        return 0;
    const std::string type(event_type);
    if (type != "windows_generic_MSG" && type != "windows_dispatcher_MSG")
        return 0;
    const MSG* msg = static_cast<const MSG*>(message);
    if (msg->message != WM_HOTKEY)
        return 0;
    return static_cast<int>(msg->wParam);
}

std::string _get_window_text(WindowHandle hwnd) {
    if (!hwnd)
        return {};
    HWND h = reinterpret_cast<HWND>(hwnd);
    const int len = GetWindowTextLengthW(h);
    if (len <= 0)
        return {};
    std::wstring buf(static_cast<size_t>(len) + 1, L'\0');
    const int got = GetWindowTextW(h, buf.data(), len + 1);
    buf.resize(static_cast<size_t>(got > 0 ? got : 0));
    return utf8(buf);
}

std::vector<WindowHandle> _enum_visible_windows() {
    std::vector<WindowHandle> out;
    EnumWindows(
        [](HWND h, LPARAM p) -> BOOL {
            auto* list = reinterpret_cast<std::vector<WindowHandle>*>(p);
            if (IsWindow(h) && IsWindowEnabled(h) && IsWindowVisible(h) &&
                !_get_window_text(reinterpret_cast<WindowHandle>(h)).empty())
                list->push_back(reinterpret_cast<WindowHandle>(h));
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&out));
    return out;
}

WindowHandle _get_foreground_window() {
    return reinterpret_cast<WindowHandle>(GetForegroundWindow());
}

bool _set_foreground_window(WindowHandle hwnd) {
    if (!hwnd)
        return false;
    return SetForegroundWindow(reinterpret_cast<HWND>(hwnd)) != 0;
}

void _send_ctrl_v() {
    _send_paste_keys(PasteKeys::CtrlV);
}

void _send_paste_keys(PasteKeys keys) {
    // Windows' consoles and terminals take Ctrl+V; the others are typed as asked.
    std::vector<BYTE> vks;
    switch (keys) {
        case PasteKeys::CtrlV:
            vks = {VK_CONTROL, 'V'};
            break;
        case PasteKeys::CtrlShiftV:
            vks = {VK_CONTROL, VK_SHIFT, 'V'};
            break;
        case PasteKeys::ShiftInsert:
            vks = {VK_SHIFT, VK_INSERT};
            break;
    }
    for (BYTE vk : vks)
        keybd_event(vk, 0, 0, 0);
    for (auto it = vks.rbegin(); it != vks.rend(); ++it)
        keybd_event(*it, 0, KEYEVENTF_KEYUP, 0);
}

bool display_reachable() {
    return true;
}

std::pair<std::string, std::string> _get_window_class(WindowHandle) {
    return {};  // no WM_CLASS: every window takes Ctrl+V
}

bool modifier_keys_down() {
    for (int vk : {VK_SHIFT, VK_CONTROL, VK_MENU, VK_LWIN, VK_RWIN})
        if (GetAsyncKeyState(vk) & 0x8000)
            return true;
    return false;
}

std::optional<std::pair<int, int>> _win_get_cursor_pos_xy() {
    POINT p{};
    if (!GetCursorPos(&p))
        return std::nullopt;
    return std::make_pair(static_cast<int>(p.x), static_cast<int>(p.y));
}

void make_created_files_private() {}

// The Windows heap gives large blocks (above about 512 KB) back on its own.
void return_large_blocks() {}

bool trim_working_set() {
    return EmptyWorkingSet(GetCurrentProcess()) != 0;
}

bool is_autostart_enabled() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, RUN_KEY, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    DWORD type = 0, size = 0;
    const LONG rc = RegQueryValueExW(key, RUN_VALUE, nullptr, &type, nullptr, &size);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS && size > sizeof(wchar_t);  // more than the terminating zero
}

Result set_autostart(bool enable, const std::string& exe_path) {
    HKEY key = nullptr;
    LONG rc = RegOpenKeyExW(HKEY_CURRENT_USER, RUN_KEY, 0, KEY_SET_VALUE, &key);
    if (rc != ERROR_SUCCESS)
        return {false, error_text(rc)};
    if (enable) {
        const std::wstring command = L"\"" + wide(exe_path) + L"\"";
        rc = RegSetValueExW(key, RUN_VALUE, 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(command.c_str()),
                            static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
    } else {
        rc = RegDeleteValueW(key, RUN_VALUE);
        if (rc == ERROR_FILE_NOT_FOUND)
            rc = ERROR_SUCCESS;
    }
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? Result{true, ""} : Result{false, error_text(rc)};
}

std::optional<std::string> _get_disabled_hotkeys_text() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, ADVANCED_KEY, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::string();
    DWORD type = 0, size = 0;
    std::string out;
    if (RegQueryValueExW(key, L"DisabledHotkeys", nullptr, &type, nullptr, &size) ==
            ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ)) {
        std::wstring buf(size / sizeof(wchar_t) + 1, L'\0');
        if (RegQueryValueExW(key, L"DisabledHotkeys", nullptr, &type,
                             reinterpret_cast<BYTE*>(buf.data()), &size) == ERROR_SUCCESS) {
            buf.resize(wcsnlen(buf.c_str(), buf.size()));
            out = utf8(buf);
        }
    }
    RegCloseKey(key);
    return out;
}

Result _set_disabled_hotkeys_text(const std::optional<std::string>& text) {
    HKEY key = nullptr;
    LONG rc = RegCreateKeyExW(HKEY_CURRENT_USER, ADVANCED_KEY, 0, nullptr, 0, KEY_SET_VALUE,
                              nullptr, &key, nullptr);
    if (rc == ERROR_SUCCESS) {
        if (!text) {
            rc = RegDeleteValueW(key, L"DisabledHotkeys");
            if (rc == ERROR_FILE_NOT_FOUND)
                rc = ERROR_SUCCESS;
        } else {
            const std::wstring w = wide(*text);
            rc = RegSetValueExW(key, L"DisabledHotkeys", 0, REG_SZ,
                                reinterpret_cast<const BYTE*>(w.c_str()),
                                static_cast<DWORD>((w.size() + 1) * sizeof(wchar_t)));
        }
        RegCloseKey(key);
    }
    if (rc == ERROR_SUCCESS)
        return {true, ""};
    if (rc == ERROR_ACCESS_DENIED)
        return {false, "权限不足（可能被策略限制）"};
    return {false, error_text(rc)};
}

bool restart_explorer() {
    const auto run = [](const wchar_t* args) {
        std::wstring cmd = L"cmd.exe /c ";
        cmd += args;
        STARTUPINFOW si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESHOWWINDOW;
        si.wShowWindow = SW_HIDE;
        PROCESS_INFORMATION pi{};
        if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                            nullptr, &si, &pi))
            return false;
        WaitForSingleObject(pi.hProcess, 15000);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        return true;
    };
    return run(L"taskkill /f /im explorer.exe >nul 2>&1") && run(L"start \"\" explorer.exe");
}

bool _mm_com_available() {
    return proc<HRESULT(WINAPI*)(LPVOID, DWORD)>(L"ole32.dll", "CoInitializeEx") != nullptr &&
           proc<HRESULT(WINAPI*)(LPCOLESTR, LPCLSID)>(L"ole32.dll", "CLSIDFromProgID") != nullptr;
}

void _mm_com_init() {
    if (!_mm_com_available())
        return;
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (SUCCEEDED(hr))
        ++t_com_depth;
}

void _mm_com_uninit() {
    if (!_mm_com_available() || t_com_depth == 0)
        return;
    CoUninitialize();
    --t_com_depth;
}

int _mm_com_depth() {
    return t_com_depth;
}

}  // namespace platform
