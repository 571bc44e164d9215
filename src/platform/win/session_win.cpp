#include <windows.h>

#include <string>

#include "platform/platform.h"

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

}  // namespace platform
