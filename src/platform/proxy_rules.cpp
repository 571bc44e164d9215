// Windows' manual proxy setting applied to one URL: the entry for its scheme, and the
// bypass list's patterns against its host.
#include <utility>
#include <vector>

#include "core/text.h"
#include "platform/network.h"

namespace platform {
namespace {

// The scheme ("http", "https") and host of a URL, lower case; the host without its port
// or brackets.
std::pair<std::string, std::string> scheme_and_host(const std::string& url) {
    const size_t colon = url.find("://");
    const std::string scheme =
        colon == std::string::npos ? "http" : core::lower_ascii(url.substr(0, colon));
    std::string rest = colon == std::string::npos ? url : url.substr(colon + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const size_t at = rest.rfind('@'); at != std::string::npos)
        rest = rest.substr(at + 1);
    if (!rest.empty() && rest.front() == '[') {
        const size_t close = rest.find(']');
        rest = rest.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    } else if (const size_t port = rest.find(':'); port != std::string::npos) {
        rest = rest.substr(0, port);
    }
    return {scheme, core::lower_ascii(rest)};
}

// `text` against a pattern where '*' matches any run of characters.
bool matches(const std::string& pattern, const std::string& text) {
    size_t p = 0, t = 0, star = std::string::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

bool bypassed(const std::string& host, const std::string& bypass) {
    for (std::string entry : core::split_any(core::lower_ascii(bypass), "; ,\t\r\n")) {
        if (entry == "<local>") {
            if (host.find('.') == std::string::npos && host.find(':') == std::string::npos)
                return true;
            continue;
        }
        if (const size_t scheme = entry.find("://"); scheme != std::string::npos)
            entry = entry.substr(scheme + 3);
        if (!entry.empty() && entry.front() == '[')
            entry = entry.substr(
                1, entry.find(']') == std::string::npos ? std::string::npos : entry.find(']') - 1);
        else if (const size_t port = entry.find(':');
                 port != std::string::npos && entry.find(':', port + 1) == std::string::npos)
            entry = entry.substr(0, port);
        if (matches(entry, host))
            return true;
    }
    return false;
}

}  // namespace

ProxyRoute manual_proxy_route(const std::string& proxy, const std::string& bypass,
                              const std::string& url) {
    const auto [scheme, host] = scheme_and_host(url);
    const std::vector<std::string> entries = core::split_any(proxy, "; \t\r\n");
    if (entries.empty())
        return {};
    if (bypassed(host, bypass))
        return {ProxyRoute::Kind::direct, {}};
    std::string chosen, socks, plain;
    for (const std::string& entry : entries) {
        const size_t eq = entry.find('=');
        if (eq == std::string::npos) {
            if (plain.empty())
                plain = entry;
            continue;
        }
        const std::string key = core::lower_ascii(entry.substr(0, eq));
        const std::string value = entry.substr(eq + 1);
        if (value.empty())
            continue;
        if (key == scheme && chosen.empty())
            chosen = value;
        else if (key == "socks" && socks.empty())
            socks = value.find("://") == std::string::npos ? "socks4://" + value : value;
    }
    if (!chosen.empty())
        return {ProxyRoute::Kind::proxy, chosen};
    if (!plain.empty())
        return {ProxyRoute::Kind::proxy, plain};
    if (!socks.empty())
        return {ProxyRoute::Kind::proxy, socks};
    return {ProxyRoute::Kind::direct, {}};
}

}  // namespace platform
