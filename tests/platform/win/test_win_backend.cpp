// The Windows backend on real Win32 (under Wine on the test machine): registry values,
// DPAPI, the hotkey and WM_HOTKEY, z-order, foreground, Ctrl+V into an edit control, COM.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/desktop.h"
#include "platform/dpi.h"
#include "platform/hotkeys.h"
#include "platform/ipc.h"
#include "platform/network.h"
#include "platform/office.h"
#include "platform/process.h"
#include "platform/secrets.h"
#include "platform/session.h"
#include "platform/win_v.h"

namespace {

const wchar_t* const RUN_KEY = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t* const CONNECTIONS_KEY =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
const wchar_t* const ADVANCED_KEY =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced";

// Each outer round empties the whole queue, then sleeps 5 ms so that waiting does not spin a core.
// The null window filter takes messages for any window of the calling thread, so windows must be
// made on the thread that pumps. The steady clock keeps a change of system time from stretching or
// cutting the wait.
void pump(int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    MSG msg;
    while (std::chrono::steady_clock::now() < until) {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        Sleep(5);
    }
}

// Pumps messages until `ok` holds or `ms` have passed; whether it held. Under Wine the X
// server's focus and stacking events arrive when they arrive: a busy machine makes them late.
template <typename Condition>
bool pump_until(Condition ok, int ms = 30000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // The condition is tested at least once, after a first 10 ms of pumping, even if `ms` is 0. It
    // runs many times, so it must bear repeating.
    do {
        pump(10);
        if (ok())
            return true;
    } while (std::chrono::steady_clock::now() < until);
    return ok();
}

HWND make_window(const wchar_t* title, int x) {
    // A window class can be registered only once per process under one name, and several tests
    // call this, so the flag skips the later attempts. The caller owns the window and destroys it.
    static bool registered = false;
    if (!registered) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"LyTestWindow";
        RegisterClassW(&wc);
        registered = true;
    }
    HWND h = CreateWindowExW(0, L"LyTestWindow", title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, x, 100,
                             300, 200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    // Lets the messages from creating and showing the window be handled before the test relies on
    // it.
    pump(50);
    return h;
}

std::wstring registry_text(const wchar_t* key, const wchar_t* name) {
    wchar_t buf[512] = {};
    DWORD size = sizeof buf;
    if (RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_REG_SZ, nullptr, buf, &size) !=
        ERROR_SUCCESS)
        return L"<none>";
    return buf;
}

// Index in a freshly fetched list, where 0 is the topmost window and -1 means not listed. Fetching
// it on each call is what lets pump_until see the order change.
int position(platform::WindowHandle w) {
    const auto list = platform::_enum_visible_windows();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == w)
            return static_cast<int>(i);
    return -1;
}

platform::WindowHandle handle(HWND h) {
    return reinterpret_cast<platform::WindowHandle>(h);
}

// The Internet Options' connection settings as Windows stores them for the current user:
// version, counter, flags (1 straight, 2 manual proxy, 4 configuration script, 8 detect),
// then the proxy, the bypass list and the script's address, each a length and its bytes.
void set_connection_settings(uint32_t flags, const std::string& proxy, const std::string& bypass) {
    std::string blob;
    // Writes the low byte first: flags of 3 become 03 00 00 00.
    const auto dword = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            blob += static_cast<char>((v >> (8 * i)) & 0xff);
    };
    // The length goes first and no terminator follows: "proxy.corp:8080" is 0f 00 00 00 and then
    // its 15 bytes.
    const auto text = [&](const std::string& t) {
        dword(static_cast<uint32_t>(t.size()));
        blob += t;
    };
    dword(0x46);
    dword(1);
    dword(flags);
    text(proxy);
    text(bypass);
    // No script address, but its length of zero must still be written, or the fields after it
    // would shift by four bytes.
    text("");
    blob += std::string(32, '\0');
    // A failed ASSERT returns from this helper only, not from the calling test, though the test is
    // still marked as failed. It also requires the helper to return void.
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, CONNECTIONS_KEY, L"DefaultConnectionSettings",
                              REG_BINARY, blob.data(), static_cast<DWORD>(blob.size())),
              ERROR_SUCCESS);
}

// Folds the kind and the proxy into one string, so that each expectation is a single comparison
// that prints the route it got.
std::string route_of(const std::string& url) {
    const platform::ProxyRoute r = platform::system_proxy_for(url);
    switch (r.kind) {
        case platform::ProxyRoute::Kind::none:
            return "none";
        case platform::ProxyRoute::Kind::direct:
            return "direct";
        case platform::ProxyRoute::Kind::proxy:
            return r.proxy;
    }
    return "?";
}

}  // namespace

TEST(Autostart, RunValueRoundTrip) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, RUN_KEY, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    // The key only has to exist, because set_autostart does not create it (see
    // MissingRunKeyIsNotCreated). The calls below reach it by path, so this handle is not needed.
    RegCloseKey(key);
    EXPECT_FALSE(platform::is_autostart_enabled());
    const std::string exe = "C:\\Program Files\\澜钥剪贴\\lyclip.exe";
    ASSERT_TRUE(platform::set_autostart(true, exe).ok);
    EXPECT_TRUE(platform::is_autostart_enabled());
    // The path goes in as UTF-8 and must come out of the registry as the same characters in
    // UTF-16. The quotes belong to the value: the path contains a space, and without them a
    // command line could be split after "C:\Program".
    EXPECT_EQ(registry_text(RUN_KEY, L"\u6F9C\u94A5\u526A\u8D34"),
              L"\"C:\\Program Files\\\u6F9C\u94A5\u526A\u8D34\\lyclip.exe\"");
    ASSERT_TRUE(platform::set_autostart(false, exe).ok);
    EXPECT_FALSE(platform::is_autostart_enabled());
    // Switching off has to delete the value; one merely emptied would read as "" here.
    EXPECT_EQ(registry_text(RUN_KEY, L"\u6F9C\u94A5\u526A\u8D34"), L"<none>");
    EXPECT_TRUE(platform::set_autostart(false, exe).ok);  // already gone: fine
}

TEST(Autostart, EmptyValueReadsAsOff) {
    // The size covers just the terminator, so the value exists with no text in it. Autostart must
    // therefore look at the content, not only at whether the value is there.
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, RUN_KEY, L"\u6F9C\u94A5\u526A\u8D34", REG_SZ, L"",
                              sizeof(wchar_t)),
              ERROR_SUCCESS);
    EXPECT_FALSE(platform::is_autostart_enabled());
    // Takes the empty value away again, so that later tests do not meet it.
    platform::set_autostart(false, "");
}

TEST(Autostart, MissingRunKeyIsNotCreated) {
    // The results are not checked, since a key that is already missing serves as well. The key
    // stays missing after this test, so a test that needs it has to create it.
    RegDeleteTreeW(HKEY_CURRENT_USER, RUN_KEY);
    RegDeleteKeyW(HKEY_CURRENT_USER, RUN_KEY);
    EXPECT_FALSE(platform::set_autostart(true, "C:\\x.exe").ok);
    HKEY key = nullptr;
    // Failure alone would not prove enough: set_autostart could have created the key and then
    // failed. The open is expected to fail, so there is no handle to close.
    EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, RUN_KEY, 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_FALSE(platform::is_autostart_enabled());
}

TEST(DisabledHotkeys, BlockAndRestoreWinV) {
    RegDeleteTreeW(HKEY_CURRENT_USER, ADVANCED_KEY);
    RegDeleteKeyW(HKEY_CURRENT_USER, ADVANCED_KEY);
    EXPECT_EQ(platform::_get_disabled_hotkeys_text(), std::string());         // no key: empty
    ASSERT_TRUE(platform::_set_disabled_hotkeys_text(std::string("XE")).ok);  // key created
    EXPECT_EQ(registry_text(ADVANCED_KEY, L"DisabledHotkeys"), L"XE");
    // Blocking is a change of text, kept apart from the registry write: "XE" becomes "XEV", with
    // the letters already there kept in their order, and restoring takes only the V out again.
    const std::string blocked =
        platform::with_win_v_blocked(*platform::_get_disabled_hotkeys_text());
    ASSERT_TRUE(platform::_set_disabled_hotkeys_text(blocked).ok);
    EXPECT_EQ(platform::_get_disabled_hotkeys_text(), std::string("XEV"));
    EXPECT_EQ(platform::with_win_v_blocked("XEV"), "XEV");  // blocking twice: one V
    ASSERT_TRUE(platform::_set_disabled_hotkeys_text(platform::with_win_v_restored("XEV")).ok);
    EXPECT_EQ(platform::_get_disabled_hotkeys_text(), std::string("XE"));
    // A value of only "v" counts as blocked; restoring deletes it.
    ASSERT_TRUE(platform::_set_disabled_hotkeys_text(std::string("v")).ok);
    EXPECT_TRUE(platform::win_v_blocked(*platform::_get_disabled_hotkeys_text()));
    // Without its "v" the text would be empty, and nullopt stands for that case. Handed to the
    // setter, nullopt means delete the value rather than write an empty one.
    EXPECT_EQ(platform::with_win_v_restored("v"), std::nullopt);
    ASSERT_TRUE(platform::_set_disabled_hotkeys_text(std::nullopt).ok);
    EXPECT_EQ(registry_text(ADVANCED_KEY, L"DisabledHotkeys"), L"<none>");
    EXPECT_TRUE(platform::_set_disabled_hotkeys_text(std::nullopt).ok);  // nothing to delete
}

TEST(Secrets, DpapiRoundTripAndForeignBlob) {
    const auto blob = platform::protect_secret("tulipa 密码");
    ASSERT_TRUE(blob.has_value());
    // The plain text must not show through in the protected bytes.
    EXPECT_EQ(blob->find("tulipa"), std::string::npos);
    EXPECT_EQ(platform::unprotect_secret(*blob), std::string("tulipa 密码"));
    std::string tampered = *blob;
    // XOR with a nonzero mask is sure to change the byte, whatever it was.
    tampered[tampered.size() - 1] ^= 0x5a;  // the signature at the end
    EXPECT_EQ(platform::unprotect_secret(tampered), std::nullopt);
    // Bytes that DPAPI never produced, and no bytes at all, must both come back as nullopt, so a
    // failure cannot be mistaken for a secret that is empty.
    EXPECT_EQ(platform::unprotect_secret(std::string(64, 'x')), std::nullopt);
    EXPECT_EQ(platform::unprotect_secret(""), std::nullopt);
}

TEST(Hotkey, SecondRegistrationFailsWithItsCode) {
    HWND w = make_window(L"hotkey owner", 50);
    ASSERT_TRUE(platform::_register_hotkey(1, {"ctrl", "alt", "k"}, handle(w)).ok);
    // The same combination under a new id, with both modifiers in one string. The refusal also
    // shows that "ctrl alt" is split into two modifiers; read any other way, it would not collide
    // with the first registration.
    const auto again = platform::_register_hotkey(2, {"ctrl alt", "k"}, handle(w));
    EXPECT_FALSE(again.ok);
    EXPECT_EQ(again.message, "RegisterHotKey 失败（错误码 1409），可能热键被占用");
    // An unknown key gets a message that names it and carries no error code, unlike a registration
    // that Windows refused.
    const auto bad = platform::_register_hotkey(3, {"ctrl", "f25"}, handle(w));
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.message, "按键不支持：f25");
    // Once id 1 is released, the combination that failed for id 2 a moment ago must succeed.
    platform::_unregister_hotkey(1, handle(w));
    EXPECT_TRUE(platform::_register_hotkey(2, {"ctrl", "alt", "k"}, handle(w)).ok);
    platform::_unregister_hotkey(2, handle(w));
    DestroyWindow(w);
}

TEST(Hotkey, WmHotkeyArrivesWhenPressed) {
    HWND w = make_window(L"hotkey target", 60);
    // The key may be given as a hexadecimal virtual key code; 0x4A is the 'J' pressed below.
    ASSERT_TRUE(platform::_register_hotkey(7, {"ctrl", "alt", "0x4A"}, handle(w)).ok);
    // The modifiers go down before the letter and everything is released afterwards. A modifier
    // left down would disturb later tests, such as the one that expects modifier_keys_down to be
    // false.
    keybd_event(VK_CONTROL, 0, 0, 0);
    keybd_event(VK_MENU, 0, 0, 0);
    keybd_event('J', 0, 0, 0);
    keybd_event('J', 0, KEYEVENTF_KEYUP, 0);
    keybd_event(VK_MENU, 0, KEYEVENTF_KEYUP, 0);
    keybd_event(VK_CONTROL, 0, KEYEVENTF_KEYUP, 0);
    MSG seen{};
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // This loop stands in for pump, which would dispatch WM_HOTKEY and drop it. The message is
    // copied here because the checks below need its fields.
    while (seen.message != WM_HOTKEY && std::chrono::steady_clock::now() < until) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_HOTKEY)
                seen = msg;
            DispatchMessageW(&msg);
        }
        Sleep(5);
    }
    ASSERT_EQ(seen.message, static_cast<UINT>(WM_HOTKEY));
    EXPECT_EQ(seen.hwnd, w);
    EXPECT_EQ(platform::hotkey_id_from_native_event("windows_generic_MSG", &seen), 7);
    EXPECT_EQ(platform::hotkey_id_from_native_event("windows_dispatcher_MSG", &seen), 7);
    // The same pointer under an X11 event name must give 0: the type name decides whether the
    // pointer may be read as a MSG at all.
    EXPECT_EQ(platform::hotkey_id_from_native_event("xcb_generic_event_t", &seen), 0);
    // Everything but the message number is kept, including the id 7 in wParam, so a result of 0
    // shows that the message number is checked as well.
    MSG other = seen;
    other.message = WM_KEYDOWN;
    EXPECT_EQ(platform::hotkey_id_from_native_event("windows_generic_MSG", &other), 0);
    platform::_unregister_hotkey(7, handle(w));
    DestroyWindow(w);
}

TEST(Windows, ZOrderTitlesAndForeground) {
    HWND a = make_window(L"\u7532\u7A97\u53E3", 100);  // 甲窗口
    HWND b = make_window(L"\u4E59\u7A97\u53E3", 500);  // 乙窗口
    EXPECT_EQ(platform::_get_window_text(handle(a)), "甲窗口");
    EXPECT_EQ(platform::_get_window_text(0), "");
    // The walk follows the z-order, topmost first.
    SetWindowPos(a, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    // The test for >= 0 matters: a window not yet listed has position -1, which would otherwise
    // count as being above the other.
    EXPECT_TRUE(pump_until(
        [&] { return position(handle(a)) >= 0 && position(handle(a)) < position(handle(b)); }));
    SetWindowPos(b, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_TRUE(pump_until([&] { return position(handle(b)) < position(handle(a)); }));
    // The foreground moves between the two.
    ASSERT_TRUE(platform::_set_foreground_window(handle(a)));
    EXPECT_TRUE(pump_until([&] { return platform::_get_foreground_window() == handle(a); }));
    ASSERT_TRUE(platform::_set_foreground_window(handle(b)));
    EXPECT_TRUE(pump_until([&] { return platform::_get_foreground_window() == handle(b); }));
    EXPECT_FALSE(platform::_set_foreground_window(0));
    // Hidden and untitled windows are left out.
    ShowWindow(a, SW_HIDE);
    EXPECT_TRUE(pump_until([&] { return position(handle(a)) == -1; }));
    HWND untitled = make_window(L"", 700);
    // The window is visible, so only its empty title can keep it out of the list.
    EXPECT_EQ(position(handle(untitled)), -1);
    DestroyWindow(untitled);
    DestroyWindow(a);
    DestroyWindow(b);
}

TEST(Keys, CtrlVLandsInAnEditControl) {
    // The system's own EDIT class handles pasting itself, so the window needs no code here to show
    // that the keys arrived.
    HWND edit = CreateWindowExW(0, L"EDIT", L"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 200, 200, 300,
                                80, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(edit, nullptr);
    pump(50);
    const std::wstring text = L"\u7C98\u8D34 ok 123";  // 粘贴 ok 123
    // The order is fixed: the clipboard must be open to be emptied and filled, and closed again
    // before the control can open it to paste.
    ASSERT_TRUE(OpenClipboard(edit));
    EmptyClipboard();
    // CF_UNICODETEXT is read up to its terminator, hence the extra character. Once
    // SetClipboardData succeeds the memory belongs to the system, so it is not freed here.
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
    memcpy(GlobalLock(mem), text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    GlobalUnlock(mem);
    SetClipboardData(CF_UNICODETEXT, mem);
    CloseClipboard();
    platform::_set_foreground_window(handle(edit));
    SetFocus(edit);
    // Keystrokes go to the window with the focus, so they must not be sent before the control has
    // it.
    EXPECT_TRUE(pump_until([&] { return GetFocus() == edit; }));
    // A modifier already held down would turn Ctrl+V into another shortcut.
    EXPECT_FALSE(platform::modifier_keys_down());
    platform::_send_ctrl_v();
    wchar_t got[64] = {};
    // The keys take effect only while messages are pumped, so the text is read again on each
    // round. The comparison after the wait repeats the check to print the text that did arrive.
    EXPECT_TRUE(pump_until([&] {
        GetWindowTextW(edit, got, 64);
        return std::wstring(got) == text;
    }));
    EXPECT_EQ(std::wstring(got), text);
    DestroyWindow(edit);
}

TEST(System, ComDepthIsCountedPerThread) {
    ASSERT_TRUE(platform::_mm_com_available());
    EXPECT_EQ(platform::_mm_com_depth(), 0);
    platform::_mm_com_init();
    platform::_mm_com_init();
    EXPECT_EQ(platform::_mm_com_depth(), 2);
    // Starts at -1 so that a thread that never wrote its result cannot pass for a depth of 0.
    int other_thread = -1;
    HANDLE t = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            *static_cast<int*>(p) = platform::_mm_com_depth();
            return 0;
        },
        &other_thread, 0, nullptr);
    ASSERT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);  // it writes to this frame
    CloseHandle(t);
    // This thread stands at 2 while the new one reads 0; a counter shared by the process would
    // have given 2.
    EXPECT_EQ(other_thread, 0);
    platform::_mm_com_uninit();
    platform::_mm_com_uninit();
    platform::_mm_com_uninit();  // one too many: stays at zero
    // Were the depth to fall to -1, the next init would only bring it back to 0 and the count
    // would be off from then on.
    EXPECT_EQ(platform::_mm_com_depth(), 0);
}

TEST(Startup, PlatformPluginFolderBesideTheProgram) {
    const std::string exe = platform::executable_path();
    const std::string base = exe.substr(0, exe.find_last_of('\\'));
    const std::string plugins = base + "\\plugins";
    const std::string dir = plugins + "\\platforms";
    // The results are not checked, because the folders may already exist; creating the file below
    // fails if they do not.
    CreateDirectoryA(plugins.c_str(), nullptr);
    CreateDirectoryA(dir.c_str(), nullptr);
    // An empty file is enough: the plugin only has to be present, it is not loaded.
    HANDLE f = CreateFileA((dir + "\\qwindows.dll").c_str(), GENERIC_WRITE, 0, nullptr,
                           CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    CloseHandle(f);
    // An empty value removes the variable from the C runtime's environment, the one getenv reads
    // below, so the test starts with it unset.
    _putenv_s("QT_QPA_PLATFORM_PLUGIN_PATH", "");
    _putenv_s("QT_PLUGIN_PATH", "C:\\already\\set");
    EXPECT_EQ(platform::_ensure_qt_platform_plugin_path(), dir);
    EXPECT_EQ(std::string(getenv("QT_QPA_PLATFORM_PLUGIN_PATH")), dir);
    EXPECT_EQ(std::string(getenv("QT_PLUGIN_PATH")), "C:\\already\\set");  // left as it was
    // The file goes first, then the inner folder, then the outer one, as RemoveDirectoryA removes
    // only empty folders.
    DeleteFileA((dir + "\\qwindows.dll").c_str());
    RemoveDirectoryA(dir.c_str());
    RemoveDirectoryA(plugins.c_str());
}

TEST(System, DpiCursorMemoryAndNames) {
    HWND w = make_window(L"dpi", 10);
    // 96 is the DPI of a display at 100% scaling, which this test expects of its machine. A null
    // window gives 0.
    EXPECT_EQ(platform::_ly_win_get_monitor_dpi_for_hwnd(handle(w)), 96);
    EXPECT_EQ(platform::_ly_win_get_monitor_dpi_for_hwnd(0), 0);
    const std::string awareness = platform::_ly_win_get_awareness_str();
    EXPECT_TRUE(awareness == "per_monitor_v2" || awareness == "per_monitor" ||
                awareness == "system" || awareness == "unaware")
        << awareness;
    // Two different numbers, so that swapped coordinates would be noticed.
    SetCursorPos(321, 234);
    EXPECT_EQ(platform::_win_get_cursor_pos_xy(), std::make_optional(std::make_pair(321, 234)));
    EXPECT_TRUE(platform::trim_working_set());
    const std::string exe = platform::executable_path();
    EXPECT_NE(exe.find("test_win_backend.exe"), std::string::npos) << exe;
    const std::string pipe = platform::user_scoped_ipc_name("LYclipboard");
    // rfind from position 0 can match only at the start, so this tests the prefix. The size check
    // then requires something after it, without fixing what that is.
    EXPECT_EQ(pipe.rfind("LYclipboard-", 0), 0u) << pipe;
    EXPECT_GT(pipe.size(), std::string("LYclipboard-").size());
    EXPECT_STREQ(platform::backend_name(), "win");
    DestroyWindow(w);
}

TEST(Startup, PerUserDataFolderAndWritableFolders) {
    // The environment belongs to the whole process, so both variables are put back for later
    // tests. One that was not set leaves its zeroed buffer empty, and passing nullptr then removes
    // it again.
    char saved_local[4096] = {}, saved_profile[4096] = {};
    GetEnvironmentVariableA("LOCALAPPDATA", saved_local, sizeof saved_local);
    GetEnvironmentVariableA("USERPROFILE", saved_profile, sizeof saved_profile);
    SetEnvironmentVariableW(L"LOCALAPPDATA", L"C:\\users\\\u738b\u4e94\\AppData\\Local");
    // Set as UTF-16, expected as UTF-8: U+738B becomes e7 8e 8b and U+4E94 becomes e4 ba 94.
    EXPECT_EQ(platform::per_user_data_dir(),
              "C:\\users\\\xe7\x8e\x8b\xe4\xba\x94\\AppData\\Local\\lyclip");
    // With LOCALAPPDATA gone, the folder is built from USERPROFILE plus "\AppData\Local".
    SetEnvironmentVariableW(L"LOCALAPPDATA", nullptr);
    SetEnvironmentVariableW(L"USERPROFILE", L"C:\\users\\me");
    EXPECT_EQ(platform::per_user_data_dir(), "C:\\users\\me\\AppData\\Local\\lyclip");
    SetEnvironmentVariableA("LOCALAPPDATA", saved_local[0] ? saved_local : nullptr);
    SetEnvironmentVariableA("USERPROFILE", saved_profile[0] ? saved_profile : nullptr);

    const std::string exe = platform::executable_path();
    const std::string base = exe.substr(0, exe.find_last_of('\\'));
    EXPECT_TRUE(platform::folder_is_writable(base));
    EXPECT_FALSE(platform::folder_is_writable(base + "\\no such folder"));
    EXPECT_FALSE(platform::folder_is_writable(exe));  // a file
    // The check leaves nothing behind.
    WIN32_FIND_DATAA found;
    // The pattern covers whatever suffix the probe file may carry; an invalid handle here means
    // that nothing matched.
    HANDLE h = FindFirstFileA((base + "\\.lyclip-write-test-*").c_str(), &found);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    if (h != INVALID_HANDLE_VALUE)
        FindClose(h);
}

TEST(SingleInstance, PipePeerIsThisUser) {
    // The process id keeps runs at the same time from meeting on one pipe name.
    const std::wstring name =
        L"\\\\.\\pipe\\lyclip-peer-test-" + std::to_wstring(GetCurrentProcessId());
    HANDLE server =
        CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 64, 64, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    // The client connects first, so that ConnectNamedPipe below returns at once. On this blocking
    // handle it would otherwise wait for a client that this same thread has yet to open.
    HANDLE client = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(client, INVALID_HANDLE_VALUE);
    ConnectNamedPipe(server, nullptr);  // connected already: ERROR_PIPE_CONNECTED
    // Both ends: the process at the other end is this user's (this very process).
    EXPECT_TRUE(platform::ipc_peer_is_current_user(reinterpret_cast<intptr_t>(client)));
    EXPECT_TRUE(platform::ipc_peer_is_current_user(reinterpret_cast<intptr_t>(server)));
    CloseHandle(client);
    CloseHandle(server);
    // Not a pipe, or no handle at all: never taken for this user's peer.
    HANDLE file = CreateFileW(L"peer-test.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(platform::ipc_peer_is_current_user(reinterpret_cast<intptr_t>(file)));
    CloseHandle(file);
    // -1 is INVALID_HANDLE_VALUE as an integer.
    EXPECT_FALSE(platform::ipc_peer_is_current_user(-1));
}

// The user's manual proxy and its bypass list, read through WinHTTP, decide the route of
// the sync's connections; settings that say straight leave the environment to decide.
TEST(Network, SystemProxyFromTheInternetOptions) {
    // The user's own settings are put back afterwards (or removed if there were none).
    struct Kept {
        std::string value;
        bool had = false;
        Kept() {
            DWORD size = 0;
            // Without a buffer the call reports just the size, which the second call then needs to
            // read the bytes.
            had = RegGetValueW(HKEY_CURRENT_USER, CONNECTIONS_KEY, L"DefaultConnectionSettings",
                               RRF_RT_REG_BINARY, nullptr, nullptr, &size) == ERROR_SUCCESS;
            value.resize(size);
            if (had)
                had =
                    RegGetValueW(HKEY_CURRENT_USER, CONNECTIONS_KEY, L"DefaultConnectionSettings",
                                 RRF_RT_REG_BINARY, nullptr, value.data(), &size) == ERROR_SUCCESS;
        }
        // A destructor restores the settings even when an ASSERT leaves the test early, so the
        // object has to exist before the first change.
        ~Kept() {
            if (had)
                RegSetKeyValueW(HKEY_CURRENT_USER, CONNECTIONS_KEY, L"DefaultConnectionSettings",
                                REG_BINARY, value.data(), static_cast<DWORD>(value.size()));
            else
                RegDeleteKeyValueW(HKEY_CURRENT_USER, CONNECTIONS_KEY,
                                   L"DefaultConnectionSettings");
        }
    } kept;
    // Flags 1 | 2 allow both a straight connection and the manual proxy. "files.intranet" matches
    // the wildcard, "nas" has no dot and so falls under <local>, and "dav.example.com" matches
    // neither and goes through the proxy.
    set_connection_settings(1 | 2, "proxy.corp:8080", "*.intranet;<local>");
    EXPECT_EQ(route_of("https://dav.example.com/remote.php/dav/"), "proxy.corp:8080");
    EXPECT_EQ(route_of("http://files.intranet:5005/dav/"), "direct");
    EXPECT_EQ(route_of("http://nas/dav/"), "direct");

    // With one proxy per scheme, the scheme of the URL picks the entry: https gets tls.corp:443
    // and http gets web.corp:80.
    set_connection_settings(1 | 2, "http=web.corp:80;https=tls.corp:443", "");
    EXPECT_EQ(route_of("https://dav.example.com/"), "tls.corp:443");
    EXPECT_EQ(route_of("http://dav.example.com/"), "web.corp:80");

    set_connection_settings(1, "", "");
    // "none", not "direct": a bypass entry is a decision for this address, while settings without
    // a proxy decide nothing. Deleting the value altogether must give the same answer.
    EXPECT_EQ(route_of("https://dav.example.com/"), "none");
    RegDeleteKeyValueW(HKEY_CURRENT_USER, CONNECTIONS_KEY, L"DefaultConnectionSettings");
    EXPECT_EQ(route_of("https://dav.example.com/"), "none");
}
