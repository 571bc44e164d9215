// The fake backend: every peer is the current user.
#include "platform/fake/fake.h"
#include "platform/ipc.h"

namespace platform {

std::string user_scoped_ipc_name(const std::string& base) {
    return base;
}
bool ipc_peer_is_current_user(long long) {
    return true;
}

}  // namespace platform
