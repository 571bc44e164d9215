// UTF-8 and UTF-16 conversions of the Win32 backend.
#pragma once

#include <windows.h>

#include <string>

namespace platform::win {

// Converts text between UTF-8 and UTF-16 and fetches system error texts. Each conversion calls the
// API twice: once without a buffer to learn the length, then into a string of that size. Lengths
// are passed explicitly, so no terminator is counted; empty input returns early because the API
// rejects a length of zero.
inline std::wstring wide(const std::string& s) {
    if (s.empty())
        return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
    return out;
}

inline std::string utf8(const std::wstring& s) {
    if (s.empty())
        return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr,
                        nullptr);
    return out;
}

// The system's text for an error code, without the line break it ends with ("" if none).
inline std::wstring system_message(DWORD code) {
    wchar_t* buf = nullptr;
    // The system allocates the buffer and stores its address in buf, hence the cast and the
    // LocalFree; buf stays null when there is no text.
    FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    std::wstring text = buf ? buf : L"";
    if (buf)
        LocalFree(buf);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
        text.pop_back();
    return text;
}

}  // namespace platform::win
