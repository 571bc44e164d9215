// Windows' manual proxy setting applied to one URL: the entry for the URL's scheme, the
// SOCKS entry, and the bypass list's patterns.
#include <QtTest>

#include "platform/network.h"

using platform::ProxyRoute;

// Passes a proxy setting, a bypass list and a URL to manual_proxy_route and compares the route it
// picks. The rows state the expected route as one text, and the test slot turns the returned kind
// and proxy into the same form before comparing. Every input comes from the row, and the cases run
// without an application object.
class TestProxyRules : public QObject {
    Q_OBJECT

  private slots:
    void route_data() {
        QTest::addColumn<QString>("proxy");
        QTest::addColumn<QString>("bypass");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("route");  // "none", "direct" or the proxy
        // Values are streamed in the order of the addColumn calls; fromUtf8 makes them the QString
        // type that the columns and QFETCH require.
        const auto row = [](const char* name, const char* proxy, const char* bypass,
                            const char* url, const char* route) {
            QTest::newRow(name) << QString::fromUtf8(proxy) << QString::fromUtf8(bypass)
                                << QString::fromUtf8(url) << QString::fromUtf8(route);
        };
        // The explicit port 8443 matters: a bypass entry for port 443 must not match this URL.
        const char* dav = "https://dav.example.com:8443/remote.php/dav/";
        row("one proxy for all", "proxy.corp:8080", "", dav, "proxy.corp:8080");
        // The missing proxy decides first: the pattern matches the host, yet the result is "none",
        // not "direct".
        row("no proxy set", "", "*.example.com", dav, "none");
        row("per scheme: https", "http=p1:80;https=p2:443;ftp=p3:21", "", dav, "p2:443");
        // A blank separates entries as well as a semicolon does.
        row("per scheme: http", "http=p1:80 https=p2:443", "", "http://dav.example.com/", "p1:80");
        row("scheme without an entry goes through SOCKS", "http=p1:80;socks=s:1080", "", dav,
            "socks4://s:1080");
        row("scheme without an entry goes straight", "http=p1:80", "", dav, "direct");
        row("a proxy with its scheme", "http://p.corp:3128", "", dav, "http://p.corp:3128");
        row("bypass by wildcard", "p:1", "*.example.com", dav, "direct");
        row("bypass ignores case and spaces", "p:1", " intranet ; *.EXAMPLE.com ", dav, "direct");
        row("bypass by address prefix", "p:1", "10.*;192.168.*", "http://192.168.1.20:5005/dav",
            "direct");
        // Without a wildcard an entry must equal the whole host, so example.com does not cover
        // dav.example.com.
        row("a near miss goes through the proxy", "p:1", "*.example.org;example.com", dav, "p:1");
        row("bypass with a port and scheme", "p:1", "https://dav.example.com:8443", dav, "direct");
        row("bypass for another port", "p:1", "dav.example.com:443", dav, "p:1");
        row("bypass for another scheme", "p:1", "http://dav.example.com", dav, "p:1");
        // The URL names no port, so the https default 443 is compared with the entry.
        row("the scheme's own port", "p:1", "dav.example.com:443", "https://dav.example.com/",
            "direct");
        row("<local> is a host without a dot", "p:1", "<local>", "http://nas:5005/dav", "direct");
        row("<local> is not a dotted host", "p:1", "<local>", dav, "p:1");
        row("loopback goes straight", "p:1", "", "http://127.0.0.1:8080/dav", "direct");
        row("localhost goes straight", "p:1", "*.corp", "http://localhost/", "direct");
        // The entry <-loopback> switches off the built-in exception for loopback hosts, so even
        // [::1] uses the proxy.
        row("unless the list says <-loopback>", "p:1", "<-loopback>", "http://[::1]:8080/dav",
            "p:1");
        // The user part is left out of the match, and an explicit entry still bypasses the proxy
        // after <-loopback>.
        row("user and bracketed address", "p:1", "<-loopback>;[::1]:8080",
            "http://me@[::1]:8080/dav", "direct");
    }
    void route() {
        QFETCH(QString, proxy);
        QFETCH(QString, bypass);
        QFETCH(QString, url);
        QFETCH(QString, route);
        const ProxyRoute got = platform::manual_proxy_route(
            proxy.toStdString(), bypass.toStdString(), url.toStdString());
        // The proxy text is what gets compared unless the kind is none or direct.
        QString shown = QString::fromStdString(got.proxy);
        if (got.kind == ProxyRoute::Kind::none)
            shown = QStringLiteral("none");
        else if (got.kind == ProxyRoute::Kind::direct)
            shown = QStringLiteral("direct");
        QCOMPARE(shown, route);
    }
};

QTEST_APPLESS_MAIN(TestProxyRules)
#include "tst_proxy_rules.moc"
