// The system's own proxy settings, for the connections the program makes itself (the
// WebDAV sync). Where the system has none of its own (Linux), the environment's proxy
// variables hold, which libcurl reads by itself.
#pragma once

#include <string>

namespace platform {

// The system's word on a connection: none (the environment decides), straight to the
// server, or through `proxy` ("host:port", or with a scheme: "socks4://host:port").
struct ProxyRoute {
    enum class Kind { none, direct, proxy };
    Kind kind = Kind::none;
    std::string proxy;
};

// The route the current user's settings give a connection to `url`. Windows: the Internet
// Options (automatic configuration first, when it is on and answers; then the manual
// proxy and its bypass list). May take a few seconds when automatic detection is on: call
// it off the window's thread.
ProxyRoute system_proxy_for(const std::string& url);

// A manual proxy setting as Windows keeps it, applied to `url`. `proxy` is one "host:port"
// for every scheme, or a list "http=host:port;https=host:port;socks=host:port" (a scheme
// without an entry goes through the SOCKS entry, else straight). `bypass` lists the hosts
// that go straight: ";", "," or spaces between, "*" matching any run of characters, an
// entry with a scheme ("https://host") or port ("host:8443") only for those, "<local>" any
// host without a dot. Loopback goes straight unless the list holds "<-loopback>". Case does
// not count.
ProxyRoute manual_proxy_route(const std::string& proxy, const std::string& bypass,
                              const std::string& url);

}  // namespace platform
