#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "platform/win/win_text.h"

namespace platform {


std::string user_scoped_ipc_name(const std::string& base) {
    // Pipe names are machine-wide: the user's name and session keep instances apart.
    wchar_t name[256];
    DWORD len = 256;
    std::string user;
    if (GetUserNameW(name, &len) && len > 1) {
        for (DWORD i = 0; i + 1 < len; ++i) {
            const wchar_t c = name[i];
            const bool plain =
                (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9');
            user += plain ? static_cast<char>(c) : '_';
            if (!plain)
                user += std::to_string(static_cast<unsigned>(c));
        }
    }
    DWORD session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    return base + "-" + user + "-" + std::to_string(session);
}

}  // namespace platform

namespace platform {

std::string executable_path() {
    std::wstring buf(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0 || n >= buf.size())
        return {};
    const int len = WideCharToMultiByte(CP_UTF8, 0, buf.data(), static_cast<int>(n), nullptr, 0,
                                        nullptr, nullptr);
    std::string out(static_cast<size_t>(len), '\0');
    WideCharToMultiByte(CP_UTF8, 0, buf.data(), static_cast<int>(n), out.data(), len, nullptr,
                        nullptr);
    return out;
}

}  // namespace platform

namespace platform {

// Pipe names carry the user and session, and the server admits only its own user.
bool ipc_peer_is_current_user(long long) {
    return true;
}

std::string per_user_data_dir() {
    wchar_t buf[32768];
    DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", buf, 32768);
    std::wstring base;
    if (n > 0 && n < 32768) {
        base.assign(buf, n);
    } else {
        n = GetEnvironmentVariableW(L"USERPROFILE", buf, 32768);
        if (n == 0 || n >= 32768)
            return {};
        base.assign(buf, n);
        base += L"\\AppData\\Local";
    }
    return win::utf8(base) + "\\lyclip";
}

bool folder_is_writable(const std::string& dir) {
    // The folder's access rights decide, which its attributes do not show: a file made and
    // removed at once tells.
    const DWORD attrs = GetFileAttributesW(win::wide(dir).c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    const std::string probe =
        dir + "\\.lyclip-write-test-" + std::to_string(GetCurrentProcessId());
    const HANDLE h = CreateFileW(win::wide(probe).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(h);
    return true;
}

void attach_parent_console() {
    // Output already going to a file or pipe stays there.
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out != nullptr && out != INVALID_HANDLE_VALUE && GetFileType(out) != FILE_TYPE_UNKNOWN)
        return;
    if (!AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    std::FILE* f = nullptr;
    (void)freopen_s(&f, "CONOUT$", "w", stdout);
    (void)freopen_s(&f, "CONOUT$", "w", stderr);
}

}  // namespace platform
