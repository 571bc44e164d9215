// The WebDAV client against a real WebDAV server on loopback (rclone, with Basic auth under
// a Nextcloud-like prefix, plain and with TLS) and against a small fault server of the
// tests that records requests and answers with chosen statuses, broken bodies and stalls.
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

#include "platform/fake/fake.h"
#include "support/dav_server.h"
#include "support/files.h"
#include "support/http_fault_server.h"
#include "support/proc_status.h"
#include "support/small_disk.h"
#include "sync/webdav_client.h"

using cloud::WebDAVLiteClient;
using harness::HttpReply;
using harness::HttpRequest;
using harness::off_thread;

namespace {

// QString::toStdString gives UTF-8, so Chinese names reach the client as the same bytes that the
// expected percent-encodings are built from.
std::string s(const QString& q) {
    return q.toStdString();
}

// Runs f through off_thread and turns the outcome into text that a test can compare. Classes
// derived from E count as E, so a test that needs the exact class has to check it separately.
// Another std::exception comes back with a prefix, so the comparison fails but still shows what
// was thrown; anything not derived from std::exception passes through.
template <typename E, typename F>
QString error_of(F f) {
    try {
        off_thread(f);
    } catch (const E& e) {
        return QString::fromStdString(e.what());
    } catch (const std::exception& e) {
        return QStringLiteral("wrong error type: ") + QString::fromStdString(e.what());
    }
    return QStringLiteral("no error");
}

}  // namespace

// Each private slot is a test, and a slot ending in _data supplies the rows for the test of the
// same name. The tests build their own servers, folders and clients; what they share is the
// certificate pair and process-wide state such as the environment, which a test that changes it
// must put back.
class TestWebDAVClient : public QObject {
    Q_OBJECT

  private:
    // Holds the certificate and key, and deletes them only when the test object goes, so they are
    // still there when tls() runs.
    QTemporaryDir tmp_;
    QString cert_, key_;

  private slots:
    // QtTest calls this once before the tests. A failed check here keeps the tests from running,
    // so a machine without rclone or a working openssl shows up at once and not as a row of odd
    // failures.
    void initTestCase() {
        QVERIFY(!QStandardPaths::findExecutable(QStringLiteral("rclone")).isEmpty());
        cert_ = tmp_.filePath(QStringLiteral("cert.pem"));
        key_ = tmp_.filePath(QStringLiteral("key.pem"));
        QProcess openssl;
        openssl.start(
            QStringLiteral("openssl"),
            {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
             QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"), key_,
             QStringLiteral("-out"), cert_, QStringLiteral("-days"), QStringLiteral("2"),
             QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
             QStringLiteral("subjectAltName=IP:127.0.0.1")});
        // A finished process says nothing about its result, so the file check that follows shows
        // that a certificate really came out.
        QVERIFY(openssl.waitForFinished(30000));
        QVERIFY(QFile::exists(cert_));
    }

    void remote_url_data() {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("url");
        QTest::newRow("base without its slash") << "https://h.example/dav"
                                                << "/LYclip/setting.ini"
                                                << "https://h.example/dav/LYclip/setting.ini";
        QTest::newRow("base with its slash") << "https://h.example/dav/"
                                             << "LYclip/setting.ini"
                                             << "https://h.example/dav/LYclip/setting.ini";
        // Blanks around the base and all its trailing slashes go, as do the leading slashes of the
        // path, and a single slash joins the two. The slash at the end of the path stays, because
        // collection URLs such as those for MKCOL end in one.
        QTest::newRow("many slashes, blanks around") << "  https://h.example/dav///  "
                                                     << "//a/b/"
                                                     << "https://h.example/dav/a/b/";
        // Non-ASCII text is encoded byte by byte from UTF-8: 备 becomes E5 A4 87, 份 becomes E4 BB
        // BD and the blank %20. The slash between the segments is left alone.
        QTest::newRow("blank and Chinese") << "http://h.example"
                                           << "/备份 1/x.db"
                                           << "http://h.example/%E5%A4%87%E4%BB%BD%201/x.db";
        // An unencoded ? or # would cut the path short by starting a query or fragment, and a bare
        // % would read as an escape, so it becomes %25. The characters ~ _ . - are unreserved in
        // URLs and stay as they are.
        QTest::newRow("reserved characters")
            << "http://h.example"
            << "a?b#c%d+e&f=g~h_i.j-k"
            << "http://h.example/a%3Fb%23c%25d%2Be%26f%3Dg~h_i.j-k";
    }

    void remote_url() {
        QFETCH(QString, base);
        QFETCH(QString, path);
        QFETCH(QString, url);
        QCOMPARE(QString::fromStdString(WebDAVLiteClient(s(base))._remote_url(s(path))), url);
    }

    // A URL of blanks only counts as empty, because trimming comes before the check. The message
    // is compared word for word.
    void empty_url_is_refused() {
        QVERIFY_EXCEPTION_THROWN(WebDAVLiteClient("   "), std::invalid_argument);
        try {
            WebDAVLiteClient client("");
            QFAIL("an empty URL was taken");
        } catch (const std::invalid_argument& e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("WebDAV URL 不能为空"));
        }
        // A time-out of 0 is not taken literally but replaced by the default of 20. The LL suffix
        // is there because QCOMPARE wants both sides to have the same type.
        QCOMPARE(WebDAVLiteClient("http://h", "", "", 0).timeout(), 20LL);
    }

    // The expected form is that of a Python bytes literal, which the error messages use to quote a
    // server's answer on one line in plain ASCII.
    void byte_literal_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("literal");
        QTest::newRow("plain") << QByteArray("not allowed") << "b'not allowed'";
        QTest::newRow("empty") << QByteArray() << "b''";
        // Double quotes enclose the text only when it holds a single quote and no double quote.
        // With both kinds, as in the next row, single quotes enclose it and the inner single quote
        // is escaped.
        QTest::newRow("single quote") << QByteArray("it's") << "b\"it's\"";
        QTest::newRow("both quotes") << QByteArray("it's \"x\"") << "b'it\\'s \"x\"'";
        // Tab, newline and carriage return have short escapes, a backslash is doubled, and other
        // control bytes become \x with two hex digits.
        QTest::newRow("controls") << QByteArray("a\tb\nc\rd\\e\x01")
                                  << "b'a\\tb\\nc\\rd\\\\e\\x01'";
        QTest::newRow("UTF-8") << QByteArray("错") << "b'\\xe9\\x94\\x99'";
        // The cut falls on input bytes, not on the escaped text, and leaves no mark: 400 bytes of
        // x give exactly 300 between the quotes.
        QTest::newRow("first 300 bytes") << QByteArray(400, 'x') << "b'" + QString(300, 'x') + "'";
    }

    void byte_literal() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, literal);
        QCOMPARE(QString::fromStdString(cloud::byte_literal(bytes.toStdString())), literal);
    }

    // Every request names the client; credentials only when there are any.
    void headers_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QByteArray>("authorization");
        QTest::newRow("none") << ""
                              << "" << QByteArray();
        // The value is the Base64 of user, colon and password: u:p gives dTpw. In the next row the
        // empty user leaves :p, which gives OnA=, so a password alone is enough for the header to
        // be sent.
        QTest::newRow("user and password") << "u"
                                           << "p" << QByteArray("Basic dTpw");
        QTest::newRow("password alone") << ""
                                        << "p" << QByteArray("Basic OnA=");
        // Both parts are encoded as UTF-8 before Base64: 6 bytes, the colon and 3 bytes make 10,
        // hence 16 characters ending in two padding signs.
        QTest::newRow("UTF-8") << "用户"
                               << "密" << QByteArray("Basic 55So5oi3OuWvhg==");
    }

    void headers() {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QByteArray, authorization);
        harness::HttpFaultServer server;
        server.answer = [](const HttpRequest&) { return HttpReply{201, {}, {}}; };
        WebDAVLiteClient client(s(server.url()), s(user), s(password));
        off_thread([&] { client.mkcol("x/"); });
        // One request, and the server never asked for credentials, so they must go out with the
        // first request and not wait for a 401.
        QCOMPARE(server.requests.size(), 1);
        const HttpRequest& r = server.requests[0];
        QCOMPARE(r.method, QByteArray("MKCOL"));
        QCOMPARE(r.target, QByteArray("/x/"));
        QCOMPARE(r.headers.value("user-agent"), QByteArray("LYclip-WebDAVLite/1.0"));
        QCOMPARE(r.headers.value("content-type"), QByteArray("text/plain"));
        // value() gives an empty array for a missing header as well as for an empty one; this
        // check tells them apart, so without credentials the header must be absent.
        QCOMPARE(r.headers.contains("authorization"), !authorization.isEmpty());
        QCOMPARE(r.headers.value("authorization"), authorization);
    }

    void statuses_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");  // "" for success
        QTest::newRow("MKCOL 201") << QByteArray("MKCOL") << 201 << "";
        // For MKCOL a 405 means that the collection exists, which suits the caller; uploads into
        // existing folders depend on it counting as success.
        QTest::newRow("MKCOL 405, there already") << QByteArray("MKCOL") << 405 << "";
        QTest::newRow("MKCOL 409") << QByteArray("MKCOL") << 409
                                   << "MKCOL 失败（HTTP 409）：URL/d/，响应：b'server says: no'";
        QTest::newRow("MKCOL 401") << QByteArray("MKCOL") << 401 << "认证失败（HTTP 401）：URL/d/";
        QTest::newRow("PUT 403") << QByteArray("PUT") << 403 << "认证失败（HTTP 403）：URL/f.db";
        QTest::newRow("PUT 204") << QByteArray("PUT") << 204 << "";
        QTest::newRow("PUT 507") << QByteArray("PUT") << 507
                                 << "PUT 失败（HTTP 507）：URL/f.db，响应：b'server says: no'";
        QTest::newRow("GET 404") << QByteArray("GET") << 404
                                 << "远程文件不存在（HTTP 404）：URL/f.db";
        QTest::newRow("GET 500") << QByteArray("GET") << 500
                                 << "GET 失败（HTTP 500）：URL/f.db，响应：b'server says: no'";
    }

    // Drives the three methods through one status each and compares the whole message. The remote
    // name f.db has no parent, so no MKCOL precedes the PUT and the chosen status is the answer to
    // the PUT itself.
    void statuses() {
        QFETCH(QByteArray, method);
        QFETCH(int, status);
        QFETCH(QString, error);
        harness::HttpFaultServer server;
        server.answer = [&](const HttpRequest&) {
            return HttpReply{status, {}, "server says: no"};
        };
        WebDAVLiteClient client(s(server.url(QStringLiteral("/dav"))));
        QTemporaryDir dir;
        const QString local = dir.filePath(QStringLiteral("f.db"));
        harness::write_file(local, "local");
        // Kept as a callable because the 401, 403 and 404 rows send the same request a second time
        // to check the exception class.
        const auto call = [&] {
            if (method == "MKCOL")
                client.mkcol("d/");
            else if (method == "PUT")
                client.upload_sync("f.db", s(local));
            else
                client.download_sync("f.db", s(local));
        };
        QString got = error_of<cloud::WebDAVError>(call);
        // The server's address is known only at run time, so it is replaced by the placeholder
        // that the rows use.
        got.replace(server.url(QStringLiteral("/dav")), QStringLiteral("URL"));
        QCOMPARE(got, error.isEmpty() ? QStringLiteral("no error") : error);
        // error_of also accepts subclasses of WebDAVError, so the message alone does not prove the
        // class; callers that catch the narrower types need them to be thrown.
        if (status == 404)
            QVERIFY_EXCEPTION_THROWN(off_thread(call), cloud::WebDAVNotFound);
        if (status == 401 || status == 403)
            QVERIFY_EXCEPTION_THROWN(off_thread(call), cloud::WebDAVAuthError);
        if (method == "GET")
            QCOMPARE(harness::read_all(local), QByteArray("local"));  // a failed GET writes nothing
    }

    // The parent collections are made before a PUT, one MKCOL per level; a file directly
    // under the base URL needs none.
    void upload_data() {
        QTest::addColumn<QString>("remote");
        QTest::addColumn<QStringList>("requests");
        QTest::newRow("plain name") << "setting.ini" << QStringList{"PUT /dav/setting.ini"};
        QTest::newRow("leading slash") << "/setting.ini" << QStringList{"PUT /dav/setting.ini"};
        // Collections are made from the outermost inwards, since a server refuses an MKCOL whose
        // parent is missing. Each target ends in a slash and is encoded segment by segment.
        QTest::newRow("two levels")
            << "/LYclip/备份 1/clipboard.db"
            << QStringList{"MKCOL /dav/LYclip/", "MKCOL /dav/LYclip/%E5%A4%87%E4%BB%BD%201/",
                           "PUT /dav/LYclip/%E5%A4%87%E4%BB%BD%201/clipboard.db"};
    }

    void upload() {
        QFETCH(QString, remote);
        QFETCH(QStringList, requests);
        harness::HttpFaultServer server;
        // Answering each MKCOL with 405 plays a server where the folders exist already; the upload
        // has to carry on to the PUT regardless.
        server.answer = [](const HttpRequest& r) {
            return HttpReply{r.method == "MKCOL" ? 405 : 201, {}, {}};
        };
        QTemporaryDir dir;
        const QString local = dir.filePath(QStringLiteral("x.db"));
        // Since 13 is odd, i * 13 taken modulo 256 runs through all 256 byte values, zero
        // included: i = 20 gives 260, stored as 4. Code that treats the body as text or stops at a
        // zero byte would fail the comparison.
        QByteArray bytes(200000, '\0');
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = char(i * 13);
        harness::write_file(local, bytes);
        WebDAVLiteClient client(s(server.url(QStringLiteral("/dav/"))), "u", "p");
        off_thread([&] { client.upload_sync(s(remote), s(local)); });
        QStringList seen;
        for (const HttpRequest& r : server.requests)
            seen << QString::fromLatin1(r.method + " " + r.target);
        QCOMPARE(seen, requests);
        const HttpRequest& put = server.requests.last();
        QCOMPARE(put.body, bytes);
        QCOMPARE(put.headers.value("content-type"), QByteArray("application/octet-stream"));
        // By default an upload may replace the remote file, so the header that forbids it must not
        // be sent.
        QVERIFY(!put.headers.contains("if-none-match"));
    }

    // With the last argument false the PUT carries If-None-Match: *, which asks the server to
    // refuse when the file exists. The server here gives 412 only for exactly that value, so a
    // missing or different header would end in "no error" and fail the test.
    void upload_without_override() {
        harness::HttpFaultServer server;
        server.answer = [](const HttpRequest& r) {
            return HttpReply{r.headers.value("if-none-match") == "*" ? 412 : 201, {}, "exists"};
        };
        QTemporaryDir dir;
        const QString local = dir.filePath(QStringLiteral("x.db"));
        harness::write_file(local, "x");
        WebDAVLiteClient client(s(server.url()));
        QString got =
            error_of<cloud::WebDAVError>([&] { client.upload_sync("x.db", s(local), false); });
        QCOMPARE(got, "PUT 失败（HTTP 412）：" + server.url() + "/x.db，响应：b'exists'");
        // A missing local file: nothing is sent.
        got = error_of<cloud::LocalFileNotFound>(
            [&] { client.upload_sync("y.db", s(dir.filePath("gone.db"))); });
        // The error text of LocalFileNotFound is the bare path, without any wording around it.
        QCOMPARE(got, dir.filePath("gone.db"));
        // The count is still that of the first upload, which proves that the local file is checked
        // before anything goes out.
        QCOMPARE(server.requests.size(), 1);
    }

    void exists_data() {
        QTest::addColumn<int>("head");
        QTest::addColumn<int>("propfind");  // 0: no PROPFIND expected
        QTest::addColumn<QString>("result");
        QTest::newRow("HEAD 200") << 200 << 0 << "true";
        QTest::newRow("HEAD 404") << 404 << 0 << "false";
        // Some servers refuse HEAD, so a status that settles nothing leads to a PROPFIND, for
        // which 207 means that the resource is there. A 200 or 404 to HEAD is final and must not
        // cost a second request.
        QTest::newRow("HEAD refused, PROPFIND 207") << 405 << 207 << "true";
        QTest::newRow("HEAD refused, PROPFIND 404") << 405 << 404 << "false";
        // A refused login or a server error must come out as an exception. Returning false would
        // tell the caller that the file is missing when nobody knows.
        QTest::newRow("HEAD refused, PROPFIND 401")
            << 405 << 401 << "认证失败（HTTP 401）：URL/a/b.db";
        QTest::newRow("HEAD refused, PROPFIND 500")
            << 405 << 500 << "PROPFIND 失败（HTTP 500）：URL/a/b.db，响应：b'<x/>'";
    }

    void exists() {
        QFETCH(int, head);
        QFETCH(int, propfind);
        QFETCH(QString, result);
        harness::HttpFaultServer server;
        server.answer = [&](const HttpRequest& r) {
            return HttpReply{r.method == "HEAD" ? head : propfind, {}, "<x/>"};
        };
        WebDAVLiteClient client(s(server.url()));
        QString got;
        // error_of drops the return value of its callable, so the three outcomes true, false and
        // error text are folded into one string here.
        try {
            got = off_thread([&] { return client.exists("/a/b.db"); }) ? QStringLiteral("true")
                                                                       : QStringLiteral("false");
        } catch (const cloud::WebDAVAuthError& e) {
            got = QString::fromStdString(e.what());
        } catch (const cloud::WebDAVError& e) {
            got = QString::fromStdString(e.what());
        }
        got.replace(server.url(), QStringLiteral("URL"));
        QCOMPARE(got, result);
        QCOMPARE(server.requests.size(), propfind ? 2 : 1);
        QCOMPARE(server.requests[0].method, QByteArray("HEAD"));
        if (propfind) {
            const HttpRequest& p = server.requests[1];
            QCOMPARE(p.method, QByteArray("PROPFIND"));
            // Depth 0 asks about the resource itself; a greater depth would make the server list a
            // collection's members too.
            QCOMPARE(p.headers.value("depth"), QByteArray("0"));
            QCOMPARE(p.headers.value("content-type"), QByteArray("application/xml; charset=utf-8"));
            QCOMPARE(p.body, QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                        "<d:propfind xmlns:d=\"DAV:\">\n"
                                        "  <d:prop><d:resourcetype/></d:prop>\n"
                                        "</d:propfind>\n"));
        }
    }

    // A body that breaks off leaves the local file as it was; so does a server that stops
    // answering, once the time-out has passed.
    void broken_transfers_data() {
        QTest::addColumn<int>("mode");
        QTest::newRow("connection drops in the body") << int(HttpReply::break_off);
        QTest::newRow("server stalls") << int(HttpReply::stall);
    }

    void broken_transfers() {
        QFETCH(int, mode);
        harness::HttpFaultServer server;
        server.answer = [&](const HttpRequest&) {
            // 1000 of the 5000 bytes go out before the fault, so the client already holds part of
            // the body when the transfer fails. That partial data must not end up in keep.db.
            HttpReply r{200, {}, QByteArray(5000, 'n')};
            r.mode = HttpReply::Mode(mode);
            r.sent_before_break = 1000;
            return r;
        };
        QTemporaryDir dir;
        const QString local = dir.filePath(QStringLiteral("keep.db"));
        harness::write_file(local, "old content");
        // The final 1 is the time-out; it keeps the stalled row short, as that row ends only when
        // the time has run out.
        WebDAVLiteClient client(s(server.url()), "", "", 1);
        const QString got =
            error_of<cloud::WebDAVError>([&] { client.download_sync("db", s(local)); });
        // 请求失败 marks a request that got no complete answer, unlike 失败（HTTP …） for a status the
        // server did send. Only this front part is compared, not the cause that follows.
        QVERIFY2(got.startsWith("GET " + server.url() + "/db 请求失败："), qPrintable(got));
        QCOMPARE(harness::read_all(local), QByteArray("old content"));
    }

    // GET and HEAD follow redirects; other methods get the redirect as their answer.
    void redirects() {
        harness::HttpFaultServer server;
        server.answer = [&](const HttpRequest& r) {
            if (r.target == "/moved")
                return HttpReply{302, {{"Location", server.url("/here").toUtf8()}}, "see there"};
            return HttpReply{200, {}, "the file"};
        };
        QTemporaryDir dir;
        // The folder sub does not exist yet; the download has to create it.
        const QString local = dir.filePath(QStringLiteral("sub/f.db"));
        WebDAVLiteClient client(s(server.url()));
        off_thread([&] { client.download_sync("moved", s(local)); });
        QCOMPARE(harness::read_all(local), QByteArray("the file"));  // its folder made too
        QVERIFY(off_thread([&] { return client.exists("moved"); }));
        // A PUT that followed the redirect would meet the 200 and seem to succeed, so the reported
        // 302 shows that it stopped at the first answer.
        const QString got =
            error_of<cloud::WebDAVError>([&] { client.upload_sync("moved", s(local)); });
        QCOMPARE(got, "PUT 失败（HTTP 302）：" + server.url() + "/moved，响应：b'see there'");
    }

    // The system's proxy settings reach libcurl: a proxy it names gets the request (in a
    // proxy's absolute form); when it says straight, the server gets it whatever the
    // environment names; without a word from it, the environment's proxy variables hold.
    void system_proxy_data() {
        QTest::addColumn<int>("route");  // platform::ProxyRoute::Kind
        QTest::addColumn<bool>("environment_proxy");
        QTest::addColumn<QString>("reached");
        QTest::newRow("the system's proxy")
            << int(platform::ProxyRoute::Kind::proxy) << false << "proxy";
        QTest::newRow("the system says straight")
            << int(platform::ProxyRoute::Kind::direct) << true << "server";
        QTest::newRow("no word from the system")
            << int(platform::ProxyRoute::Kind::none) << true << "proxy";
    }
    // Two recording servers stand in for the target and the proxy, and whichever one holds the
    // requests shows the route that was taken.
    void system_proxy() {
        QFETCH(int, route);
        QFETCH(bool, environment_proxy);
        QFETCH(QString, reached);
        harness::HttpFaultServer server, proxy;
        server.answer = [](const HttpRequest&) { return HttpReply{201, {}, {}}; };
        proxy.answer = [](const HttpRequest&) { return HttpReply{201, {}, {}}; };
        // The fake platform state is shared by the whole process; the reset clears what earlier
        // clients left, such as the entries of proxy_asked that are compared below.
        platform::fake::reset();
        auto& state = platform::fake::state();
        state.proxy_route.kind = static_cast<platform::ProxyRoute::Kind>(route);
        // The proxy address is filled in for every row, so the direct and none rows also check
        // that the client goes by the kind and not by the mere presence of an address.
        state.proxy_route.proxy = s(proxy.url());
        // Proxy variables of the machine running the tests would decide the route, and a no_proxy
        // entry for loopback would bypass the proxy, so they are saved and cleared first.
        const QByteArray variables[] = {"http_proxy", "HTTP_PROXY", "no_proxy", "NO_PROXY"};
        QMap<QByteArray, QByteArray> saved;
        for (const QByteArray& name : variables) {
            if (qEnvironmentVariableIsSet(name.constData()))
                saved[name] = qgetenv(name.constData());
            qunsetenv(name.constData());
        }
        if (environment_proxy)
            qputenv("http_proxy", proxy.url().toUtf8());
        WebDAVLiteClient client(s(server.url() + QStringLiteral("/dav")));
        // Two requests through one client, while the system may be asked only once: the client has
        // to keep the answer.
        off_thread([&] {
            client.mkcol("a/");
            client.mkcol("b/");
        });
        // The environment is put back before the first QCOMPARE, because a failed check returns
        // from the function at once and would leave the changed variables to later tests.
        qunsetenv("http_proxy");
        for (auto it = saved.cbegin(); it != saved.cend(); ++it)
            qputenv(it.key().constData(), it.value());
        // Asked once, about the server.
        QCOMPARE(state.proxy_asked, std::vector<std::string>{s(server.url() + "/dav/")});
        const harness::HttpFaultServer& got = reached == QLatin1String("proxy") ? proxy : server;
        // Picks the server that should have been passed by, which must have seen nothing.
        QCOMPARE((&got == &proxy ? server : proxy).requests.size(), 0);
        QCOMPARE(got.requests.size(), 2);
        // A proxy receives the full URL as the request target so that it knows where to forward,
        // while the server itself receives only the path.
        QCOMPARE(got.requests[0].target, reached == QLatin1String("proxy")
                                             ? (server.url() + "/dav/a/").toUtf8()
                                             : QByteArray("/dav/a/"));
    }

    // Relies on nothing listening on port 9 of this machine. A failed connection has to arrive as
    // a WebDAVError in the same form as a broken transfer, with method and URL.
    void unreachable_server() {
        WebDAVLiteClient client("http://127.0.0.1:9/dav", "", "", 2);
        const QString got = error_of<cloud::WebDAVError>([&] { client.mkcol("x/"); });
        QVERIFY2(got.startsWith(QStringLiteral("MKCOL http://127.0.0.1:9/dav/x/ 请求失败：")),
                 qPrintable(got));
    }

    // A real WebDAV server: collections, upload, download and existence under a prefix,
    // with names that need encoding.
    void real_server() {
        QTemporaryDir root;
        harness::DavServer dav(root.path());
        QVERIFY2(dav.ok(), dav.log().constData());
        QTemporaryDir dir;
        const QString local = dir.filePath(QStringLiteral("clipboard.db"));
        // The length is given because the text holds a zero byte: 15 characters, the zero and 9
        // more make 25. Without it QByteArray would stop at the zero.
        harness::write_file(local, QByteArray("SQLite format 3\0 and more", 25));
        WebDAVLiteClient client(s(dav.url()), "u", "p", 10);
        off_thread([&] { client.ensure_dir("a/b/"); });
        QVERIFY(QFileInfo(root.filePath(QStringLiteral("a/b"))).isDir());
        off_thread([&] { client.ensure_dir("a/b/"); });  // there already: fine
        // No folder is made beforehand, so this also covers upload_sync creating both levels on a
        // real server. The result is read straight from the served folder, not back through the
        // client.
        off_thread([&] { client.upload_sync("/LYclip/备份 1/clip data.db", s(local)); });
        QCOMPARE(harness::read_all(root.filePath(QStringLiteral("LYclip/备份 1/clip data.db"))),
                 harness::read_all(local));
        QVERIFY(off_thread([&] { return client.exists("LYclip/备份 1/clip data.db"); }));
        QVERIFY(!off_thread([&] { return client.exists("LYclip/nothing.db"); }));
        const QString back = dir.filePath(QStringLiteral("back/copy.db"));
        off_thread([&] { client.download_sync("LYclip/备份 1/clip data.db", s(back)); });
        QCOMPARE(harness::read_all(back), harness::read_all(local));
        QVERIFY_EXCEPTION_THROWN(
            off_thread([&] { client.download_sync("LYclip/none.db", s(back)); }),
            cloud::WebDAVNotFound);
        QCOMPARE(harness::read_all(back), harness::read_all(local));  // left as it was
        // Neither the finished download nor the failed one may leave a .part file beside the
        // target.
        QVERIFY(!QFile::exists(back + QStringLiteral(".part")));

        WebDAVLiteClient wrong(s(dav.url()), "u", "wrong", 10);
        // Even a plain existence question has to report the refused login as an error instead of
        // answering false.
        const QString got = error_of<cloud::WebDAVAuthError>([&] { wrong.exists("LYclip/"); });
        QVERIFY2(got.startsWith(QStringLiteral("认证失败（HTTP 401）：")), qPrintable(got));
    }

    // Files stream between the disk and the server: the process's memory does not grow with
    // their size (a 256 MiB file down and up again).
    void large_files_stream() {
        if (!reset_peak_rss())
            QSKIP("the peak of the resident set cannot be reset here");
        QTemporaryDir root;
        harness::DavServer dav(root.path());
        QVERIFY2(dav.ok(), dav.log().constData());
        const qint64 size = 256LL << 20;
        {
            QFile big(root.filePath(QStringLiteral("big.bin")));
            QVERIFY(big.open(QIODevice::WriteOnly));
            // Marks at both ends reveal a cut or shifted transfer without comparing 256 MiB: 11
            // bytes at the start, then a resize to size - 10, then 10 bytes that bring the file to
            // exactly size.
            QVERIFY(big.write("first bytes") == 11);
            QVERIFY(big.resize(size - 10));
            QVERIFY(big.seek(size - 10));
            QVERIFY(big.write("last bytes") == 10);
        }
        // How far the resident set rose above where it was while `f` ran, in MiB.
        const auto peak_rise = [&](const std::function<void()>& f) {
            // Without a new reset, the peak of the download or of an earlier test would be charged
            // to f.
            reset_peak_rss();
            const long before = status_kb("VmRSS:");
            f();
            return (status_kb("VmHWM:") - before) / 1024;
        };
        QTemporaryDir dir;
        const QString back = dir.filePath(QStringLiteral("big.bin"));
        WebDAVLiteClient client(s(dav.url()), "u", "p", 30);
        const long down =
            peak_rise([&] { off_thread([&] { client.download_sync("big.bin", s(back)); }); });
        QCOMPARE(QFileInfo(back).size(), size);
        QFile got(back);
        QVERIFY(got.open(QIODevice::ReadOnly));
        QCOMPARE(got.read(11), QByteArray("first bytes"));
        QVERIFY(got.seek(size - 10));
        QCOMPARE(got.read(10), QByteArray("last bytes"));
        // A client that held the whole file in memory would rise by about 256 MiB, so 48 leaves
        // room for buffers and still catches it. rclone runs as its own process and is not
        // counted.
        QVERIFY2(down < 48, qPrintable(QStringLiteral("%1 MiB more while downloading").arg(down)));
        const long up =
            peak_rise([&] { off_thread([&] { client.upload_sync("up.bin", s(back)); }); });
        QCOMPARE(QFileInfo(root.filePath(QStringLiteral("up.bin"))).size(), size);
        QVERIFY2(up < 48, qPrintable(QStringLiteral("%1 MiB more while uploading").arg(up)));
    }

    // A download the disk cannot take is refused before it fills the disk, saying that the
    // disk is full and where; nothing of it stays. (A small filesystem mounted by the test.)
    void download_to_a_full_disk() {
        QTemporaryDir root, dir;
        // Declared after dir and therefore destroyed before it, so the small disk is gone before
        // the folder holding its mount point is deleted.
        harness::SmallDisk small(dir.filePath(QStringLiteral("small")), 8);
        if (!small.ok())
            QSKIP("no small filesystem can be mounted here");
        harness::DavServer dav(root.path());
        QVERIFY2(dav.ok(), dav.log().constData());
        {
            QFile big(root.filePath(QStringLiteral("big.db")));
            // resize gives the file its 20 MiB without writing any content; only the size matters
            // here.
            QVERIFY(big.open(QIODevice::WriteOnly));
            QVERIFY(big.resize(20LL << 20));
        }
        WebDAVLiteClient client(s(dav.url()), "u", "p", 30);
        const QString target = small.path() + QStringLiteral("/clipboard.db.download");
        // The expected type is the broad std::runtime_error, so the message carries the check: it
        // must name the full disk by its mount path.
        const QString got =
            error_of<std::runtime_error>([&] { client.download_sync("big.db", s(target)); });
        QVERIFY2(got.startsWith(QStringLiteral("磁盘空间不足：") + small.path()), qPrintable(got));
        QVERIFY(!QFile::exists(target));
        QVERIFY(!QFile::exists(target + QStringLiteral(".part")));
    }

    // TLS: an untrusted certificate fails with verification on and passes with it off; a
    // certificate the system's trust store holds passes.
    void tls() {
        QTemporaryDir root;
        harness::DavServer dav(root.path(),
                               {QStringLiteral("--cert"), cert_, QStringLiteral("--key"), key_});
        QVERIFY2(dav.ok(), dav.log().constData());
        QVERIFY(dav.url().startsWith(QStringLiteral("https://")));
        // Notes the variable when constructed and restores it in the destructor, so that a failing
        // QVERIFY, which returns early, cannot leave the changed value to other tests. The flag
        // had keeps an unset variable apart from an empty one.
        struct Restore {
            bool had = qEnvironmentVariableIsSet("SSL_CERT_FILE");
            QByteArray value = qgetenv("SSL_CERT_FILE");
            ~Restore() {
                if (had)
                    qputenv("SSL_CERT_FILE", value);
                else
                    qunsetenv("SSL_CERT_FILE");
            }
        } restore;
        qunsetenv("SSL_CERT_FILE");
        WebDAVLiteClient checked(s(dav.url()), "u", "p", 10, true);
        const QString got = error_of<cloud::WebDAVError>([&] { checked.mkcol("t/"); });
        QVERIFY2(got.startsWith("MKCOL " + dav.url() + "t/ 请求失败："), qPrintable(got));
        // The missing folder shows that the request was never carried out: the handshake failed
        // before any MKCOL was sent.
        QVERIFY(!QFileInfo::exists(root.filePath(QStringLiteral("t"))));

        WebDAVLiteClient unchecked(s(dav.url()), "u", "p", 10, false);
        off_thread([&] { unchecked.mkcol("t/"); });
        QVERIFY(QFileInfo(root.filePath(QStringLiteral("t"))).isDir());

        // OpenSSL takes its trusted certificates from this file when the variable is set. The
        // client that failed above is used again on purpose, so the variable must take effect for
        // an existing client and not only for a new one.
        qputenv("SSL_CERT_FILE", cert_.toLocal8Bit());
        off_thread([&] { checked.mkcol("u/"); });
        QVERIFY(QFileInfo(root.filePath(QStringLiteral("u"))).isDir());
        // The certificate names 127.0.0.1 only: another name for the same server fails the
        // host check.
        const QString by_name =
            QString(dav.url()).replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost"));
        // SSL_CERT_FILE still names the certificate, so trust is not the obstacle here; what
        // remains to fail is the name localhost, which the certificate does not contain.
        WebDAVLiteClient wrong_host(s(by_name), "u", "p", 10, true);
        const QString host = error_of<cloud::WebDAVError>([&] { wrong_host.mkcol("v/"); });
        QVERIFY2(host.contains(QStringLiteral("请求失败：")), qPrintable(host));
        QVERIFY(!QFileInfo::exists(root.filePath(QStringLiteral("v"))));
    }
};

// The guiless variant starts a QCoreApplication, which provides an event loop without needing a
// display.
QTEST_GUILESS_MAIN(TestWebDAVClient)
#include "tst_webdav_client.moc"
