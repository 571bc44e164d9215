// Windows' manual proxy setting applied to one URL: the entry for its scheme, and the
// bypass list's patterns against its host.
#include <tuple>
#include <utility>
#include <vector>

#include "core/text.h"
#include "platform/network.h"

namespace platform {
namespace {

// Where a URL leads: its scheme ("http", "https"), host (lower case, without brackets) and
// port (the scheme's own when it names none).
struct Target {
    std::string scheme, host, port;
};

// Splits "host", "host:port", "[v6]" or "[v6]:port" (a bare v6 address has no port).
std::pair<std::string, std::string> host_and_port(const std::string& s) {
    if (!s.empty() && s.front() == '[') {
        const size_t close = s.find(']');
        if (close == std::string::npos)
            return {s.substr(1), {}};
        const std::string rest = s.substr(close + 1);
        return {s.substr(1, close - 1), rest.size() > 1 && rest[0] == ':' ? rest.substr(1) : ""};
    }
    const size_t colon = s.find(':');
    if (colon == std::string::npos || s.find(':', colon + 1) != std::string::npos)
        return {s, {}};
    return {s.substr(0, colon), s.substr(colon + 1)};
}

// Splits "scheme://rest" (no scheme when there is no "://").
std::pair<std::string, std::string> scheme_and_rest(const std::string& s) {
    const size_t colon = s.find("://");
    if (colon == std::string::npos)
        return {{}, s};
    return {core::lower_ascii(s.substr(0, colon)), s.substr(colon + 3)};
}

Target target_of(const std::string& url) {
    Target t;
    std::string rest;
    std::tie(t.scheme, rest) = scheme_and_rest(url);
    if (t.scheme.empty())
        t.scheme = "http";
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const size_t at = rest.rfind('@'); at != std::string::npos)
        rest = rest.substr(at + 1);
    std::tie(t.host, t.port) = host_and_port(core::lower_ascii(rest));
    if (t.port.empty())
        t.port = t.scheme == "https" ? "443" : "80";
    return t;
}

bool is_loopback(const std::string& host) {
    return host == "localhost" || host.rfind("127.", 0) == 0 || host == "::1";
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

// Whether the bypass list sends `t` straight. As Windows does, loopback goes straight
// unless the list says "<-loopback>"; an entry with a scheme or port holds for that one.
bool bypassed(const Target& t, const std::string& bypass) {
    bool loopback_straight = true;
    for (const std::string& entry : core::split_any(core::lower_ascii(bypass), "; ,\t\r\n")) {
        if (entry == "<-loopback>") {
            loopback_straight = false;
            continue;
        }
        if (entry == "<local>") {
            if (t.host.find('.') == std::string::npos && t.host.find(':') == std::string::npos)
                return true;
            continue;
        }
        const auto [scheme, rest] = scheme_and_rest(entry);
        const auto [pattern, port] = host_and_port(rest);
        if ((scheme.empty() || scheme == t.scheme) && (port.empty() || port == t.port) &&
            matches(pattern, t.host))
            return true;
    }
    return loopback_straight && is_loopback(t.host);
}

}  // namespace

ProxyRoute manual_proxy_route(const std::string& proxy, const std::string& bypass,
                              const std::string& url) {
    const Target target = target_of(url);
    const std::string& scheme = target.scheme;
    const std::vector<std::string> entries = core::split_any(proxy, "; \t\r\n");
    if (entries.empty())
        return {};
    if (bypassed(target, bypass))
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
