// The operating-system services that lyclip needs, behind one small Qt-free interface.
// Exactly one backend (win/, x11/ or null/) is compiled in; every function here reports
// failure through its result and never throws.
#pragma once

#include <optional>
#include <string>

namespace platform {

// Name of the backend compiled in: "win", "x11" or "null".
const char* backend_name();

// Absolute path of the running executable (UTF-8), or "" when the system cannot tell.
std::string executable_path();

// --- Secrets ---------------------------------------------------------------------------
// Protects a secret for the current user: the result is an opaque binary blob that only
// this user on this machine can turn back into the clear bytes. std::nullopt when the
// protection is unavailable.
std::optional<std::string> protect_secret(const std::string& clear);
// The clear bytes of a blob made by protect_secret, or std::nullopt when it cannot be
// decrypted (another user's or machine's blob, a damaged value, no key).
std::optional<std::string> unprotect_secret(const std::string& blob);

// --- Single instance ---------------------------------------------------------------------
// The local-socket name for `base` that is private to the current user: a full socket path
// inside the user's runtime folder on Linux, a per-user pipe name on Windows.
std::string user_scoped_ipc_name(const std::string& base);
// True when the process at the other end of a connected local socket runs as the current
// user (always true where the system already keeps users' names apart).
bool ipc_peer_is_current_user(long long socket_descriptor);

}  // namespace platform
