// Windows' manual proxy setting applied to one URL: the entry for the URL's scheme, the
// SOCKS entry, and the bypass list's patterns.
#include <QtTest>

#include "platform/network.h"

using platform::ProxyRoute;

class TestProxyRules : public QObject {
    Q_OBJECT

  private slots:
    void route_data() {
        QTest::addColumn<QString>("proxy");
        QTest::addColumn<QString>("bypass");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("route");  // "none", "direct" or the proxy
        const QString dav = QStringLiteral("https://dav.example.com:8443/remote.php/dav/");
        QTest::newRow("one proxy for all") << "proxy.corp:8080"
                                           << "" << dav << "proxy.corp:8080";
        QTest::newRow("no proxy set") << ""
                                      << "*.example.com" << dav << "none";
        QTest::newRow("per scheme: https") << "http=p1:80;https=p2:443;ftp=p3:21"
                                           << "" << dav << "p2:443";
        QTest::newRow("per scheme: http") << "http=p1:80 https=p2:443"
                                          << ""
                                          << "http://dav.example.com/"
                                          << "p1:80";
        QTest::newRow("scheme without an entry goes through SOCKS")
            << "http=p1:80;socks=s:1080"
            << "" << dav << "socks4://s:1080";
        QTest::newRow("scheme without an entry goes straight") << "http=p1:80"
                                                               << "" << dav << "direct";
        QTest::newRow("bypass by wildcard") << "p:1"
                                            << "*.example.com" << dav << "direct";
        QTest::newRow("bypass ignores case and spaces")
            << "p:1"
            << " intranet ; *.EXAMPLE.com " << dav << "direct";
        QTest::newRow("bypass by address prefix") << "p:1"
                                                  << "10.*;192.168.*"
                                                  << "http://192.168.1.20:5005/dav"
                                                  << "direct";
        QTest::newRow("bypass with a port and scheme")
            << "p:1"
            << "https://dav.example.com:8443" << dav << "direct";
        QTest::newRow("<local> is a host without a dot") << "p:1"
                                                         << "<local>"
                                                         << "http://nas:5005/dav"
                                                         << "direct";
        QTest::newRow("<local> is not a dotted host") << "p:1"
                                                      << "<local>" << dav << "p:1";
        QTest::newRow("a near miss goes through the proxy")
            << "p:1"
            << "*.example.org;example.com" << dav << "p:1";
        QTest::newRow("user and bracketed address") << "p:1"
                                                    << "::1"
                                                    << "http://me@[::1]:8080/dav"
                                                    << "direct";
        QTest::newRow("a proxy with its scheme") << "http://p.corp:3128"
                                                 << "" << dav << "http://p.corp:3128";
    }
    void route() {
        QFETCH(QString, proxy);
        QFETCH(QString, bypass);
        QFETCH(QString, url);
        QFETCH(QString, route);
        const ProxyRoute got = platform::manual_proxy_route(
            proxy.toStdString(), bypass.toStdString(), url.toStdString());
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
