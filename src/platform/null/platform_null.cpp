// Neutral results for systems that have neither backend: nothing can be protected, and the
// single-instance name is taken as it is.
#include "platform/platform.h"

namespace platform {

const char* backend_name() {
    return "null";
}

std::optional<std::string> protect_secret(const std::string&) {
    return std::nullopt;
}

std::optional<std::string> unprotect_secret(const std::string&) {
    return std::nullopt;
}

std::string user_scoped_ipc_name(const std::string& base) {
    return base;
}

}  // namespace platform

namespace platform {

std::string executable_path() {
    return {};
}

}  // namespace platform

namespace platform {

bool ipc_peer_is_current_user(long long) {
    return true;
}

}  // namespace platform
