# The platform layer's sources by backend, relative to src/platform/; shared by the build
# of the program and by the MinGW-w64 build that tests the Win32 backend under Wine.
set(LYCLIP_PLATFORM_COMMON_SOURCES types.h process.h dpi.h hotkeys.h desktop.h session.h
  office.h secrets.h ipc.h network.h win_v.h hotkey_tokens.cpp hotkey_tokens.h proxy_rules.cpp
  null/neutral.h)
set(LYCLIP_PLATFORM_X11_SOURCES
  x11/autostart_xdg.cpp x11/secret_store.cpp x11/user_paths.cpp x11/user_paths.h
  x11/x11_backend.cpp null/windows_only.cpp)
set(LYCLIP_PLATFORM_WIN_SOURCES win/platform_win.cpp win/secret_dpapi.cpp win/session_win.cpp
  win/com_dispatch.cpp win/com_dispatch.h win/com_office.cpp win/proxy_win.cpp win/win_text.h)
set(LYCLIP_PLATFORM_NULL_SOURCES null/platform_null.cpp null/windows_only.cpp)
set(LYCLIP_PLATFORM_WIN_LIBS crypt32 shcore psapi advapi32 ole32 oleaut32 user32 winhttp)
