// The current user's proxy settings (Internet Options), through WinHTTP.
#include <windows.h>
#include <winhttp.h>

#include "platform/network.h"
#include "platform/win/win_text.h"

namespace platform {
namespace {

// Finds the proxy for one URL from the current user's Internet settings. system_proxy_for reads
// the settings, tries automatic configuration first and falls back to the fixed proxy and its
// bypass list when that gives no answer. The strings WinHTTP hands out belong to the caller, so
// they go through taken, which copies one as UTF-8, frees it and nulls the pointer; a null one
// gives an empty string.
std::string taken(LPWSTR& s) {
    std::string out = s ? win::utf8(s) : std::string();
    if (s)
        GlobalFree(s);
    s = nullptr;
    return out;
}

// What automatic configuration (detection, or the configuration script's address) says
// for `url`; false when it is off or does not answer.
bool automatic_route(const std::string& url, BOOL detect, LPCWSTR script, ProxyRoute& route) {
    if (!detect && !script)
        return false;
    HINTERNET session = WinHttpOpen(L"lyclip", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, 0);
    if (!session)
        return false;
    WINHTTP_AUTOPROXY_OPTIONS options{};
    if (detect) {
        options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
        options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    if (script) {
        options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
        options.lpszAutoConfigUrl = script;
    }
    options.fAutoLogonIfChallenged = TRUE;
    WINHTTP_PROXY_INFO info{};
    const std::wstring wide_url = win::wide(url);
    const bool answered = WinHttpGetProxyForUrl(session, wide_url.c_str(), &options, &info);
    WinHttpCloseHandle(session);
    if (!answered)
        return false;
    const std::string proxy = taken(info.lpszProxy);
    const std::string bypass = taken(info.lpszProxyBypass);
    // "No proxy" is an answer too: the route is then direct and the caller does not look at the
    // fixed proxy.
    route = info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY && !proxy.empty()
                ? manual_proxy_route(proxy, bypass, url)
                : ProxyRoute{ProxyRoute::Kind::direct, {}};
    return true;
}

}  // namespace

ProxyRoute system_proxy_for(const std::string& url) {
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG ie{};
    if (!WinHttpGetIEProxyConfigForCurrentUser(&ie))
        return {};
    ProxyRoute route;
    const bool automatic = automatic_route(url, ie.fAutoDetect, ie.lpszAutoConfigUrl, route);
    // Freed only now, since automatic_route still reads the script's address; the strings are
    // taken even when the automatic route wins, or they would leak.
    taken(ie.lpszAutoConfigUrl);
    const std::string proxy = taken(ie.lpszProxy);
    const std::string bypass = taken(ie.lpszProxyBypass);
    if (automatic)
        return route;
    return manual_proxy_route(proxy, bypass, url);
}

}  // namespace platform
