// Secret protection on Windows: the data-protection API, scoped to the current user.
#include <windows.h>

#include <wincrypt.h>

#include "platform/secrets.h"

namespace platform {
namespace {

// Turns a secret into a data-protection blob tied to the user's account, and back. Both directions
// lend the caller's bytes to the API without a copy and hand the system-allocated result to
// take_blob, which copies it, wipes the original and releases it with LocalFree. A failed call
// gives std::nullopt.
std::optional<std::string> take_blob(DATA_BLOB& out) {
    std::string result(reinterpret_cast<const char*>(out.pbData), out.cbData);
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return result;
}

}  // namespace

std::optional<std::string> protect_secret(const std::string& clear) {
    DATA_BLOB in{static_cast<DWORD>(clear.size()),
                 reinterpret_cast<BYTE*>(const_cast<char*>(clear.data()))};
    DATA_BLOB out{};
    // With UI forbidden, a call that would have to ask the user something fails instead.
    if (!CryptProtectData(&in, L"lyclip", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &out))
        return std::nullopt;
    return take_blob(out);
}

std::optional<std::string> unprotect_secret(const std::string& blob) {
    if (blob.empty())
        return std::nullopt;
    DATA_BLOB in{static_cast<DWORD>(blob.size()),
                 reinterpret_cast<BYTE*>(const_cast<char*>(blob.data()))};
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &out))
        return std::nullopt;
    return take_blob(out);
}

}  // namespace platform
