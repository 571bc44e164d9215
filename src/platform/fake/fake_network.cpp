// The fake backend: the system's proxy settings as the test set them.
#include "platform/fake/fake.h"
#include "platform/network.h"

namespace platform {

ProxyRoute system_proxy_for(const std::string& url) {
    fake::state().proxy_asked.push_back(url);
    return fake::state().proxy_route;
}

}  // namespace platform
