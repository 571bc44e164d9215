#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/ipc.h"
#include "platform/process.h"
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

namespace {

// The user of a process, as a copy of its SID; empty when it cannot be read.
std::string process_user_sid(DWORD pid) {
    HANDLE process = pid == GetCurrentProcessId()
                         ? GetCurrentProcess()
                         : OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr)
        return {};
    std::string sid;
    HANDLE token = nullptr;
    if (OpenProcessToken(process, TOKEN_QUERY, &token)) {
        DWORD size = 0;
        GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        std::string buf(size, '\0');
        if (size > 0 && GetTokenInformation(token, TokenUser, buf.data(), size, &size)) {
            const auto* user = reinterpret_cast<const TOKEN_USER*>(buf.data());
            if (IsValidSid(user->User.Sid))
                sid.assign(static_cast<const char*>(user->User.Sid), GetLengthSid(user->User.Sid));
        }
        CloseHandle(token);
    }
    if (process != GetCurrentProcess())
        CloseHandle(process);
    return sid;
}

}  // namespace

// A pipe name can be taken first by anyone on the machine: the process at the other end
// must run as this user.
bool ipc_peer_is_current_user(long long socket_descriptor) {
    const HANDLE pipe = reinterpret_cast<HANDLE>(static_cast<intptr_t>(socket_descriptor));
    DWORD flags = 0;
    if (!GetNamedPipeInfo(pipe, &flags, nullptr, nullptr, nullptr))
        return false;
    ULONG peer = 0;
    const BOOL known = (flags & PIPE_SERVER_END) ? GetNamedPipeClientProcessId(pipe, &peer)
                                                 : GetNamedPipeServerProcessId(pipe, &peer);
    if (!known || peer == 0)
        return false;
    const std::string mine = process_user_sid(GetCurrentProcessId());
    return !mine.empty() && process_user_sid(peer) == mine;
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
    const std::string probe = dir + "\\.lyclip-write-test-" + std::to_string(GetCurrentProcessId());
    const HANDLE h = CreateFileW(win::wide(probe).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(h);
    return true;
}

void write_console(bool to_error, const std::string& utf8) {
    const DWORD which = to_error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE;
    HANDLE h = GetStdHandle(which);
    // A program without a console of its own has no standard streams unless they were sent
    // to a file or pipe: it borrows the console it was started from.
    if (h == nullptr || h == INVALID_HANDLE_VALUE || GetFileType(h) == FILE_TYPE_UNKNOWN) {
        AttachConsole(ATTACH_PARENT_PROCESS);  // fails harmlessly when attached already
        h = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return;
        SetStdHandle(which, h);
    }
    DWORD mode = 0;
    DWORD done = 0;
    if (GetConsoleMode(h, &mode)) {
        const std::wstring text = win::wide(utf8);
        WriteConsoleW(h, text.data(), static_cast<DWORD>(text.size()), &done, nullptr);
    } else {
        WriteFile(h, utf8.data(), static_cast<DWORD>(utf8.size()), &done, nullptr);
    }
}

void allow_foreground_for_others() {
    AllowSetForegroundWindow(ASFW_ANY);
}

}  // namespace platform
