// Secrets protected for the current user.
#pragma once

#include <optional>
#include <string>

#include "platform/types.h"

namespace platform {

// Protects a secret for the current user: an opaque blob that only this user on this machine
// can turn back into the clear bytes. std::nullopt when no protection is available.
std::optional<std::string> protect_secret(const std::string& clear);
// The clear bytes of a blob made by protect_secret, or std::nullopt when it cannot be
// decrypted (another user's or machine's blob, a damaged value, no key).
std::optional<std::string> unprotect_secret(const std::string& blob);

}  // namespace platform
