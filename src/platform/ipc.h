// The single instance's channel: a socket or pipe name private to the user, and who is at
// the other end.
#pragma once

#include <string>

#include "platform/types.h"

namespace platform {

// The local-socket name for `base` that is private to the current user: a full socket path
// inside the user's runtime folder on Linux, a per-user pipe name on Windows.
std::string user_scoped_ipc_name(const std::string& base);
// True when the process at the other end of a connected local socket runs as the current
// user (always true where the system already keeps users' names apart).
bool ipc_peer_is_current_user(long long socket_descriptor);

}  // namespace platform
