// A small HTTP server on loopback for the WebDAV client's tests: it records every request
// and answers as the test says, including answers that break off, stall or redirect. It
// runs in the test's thread, so the client under test runs on another (see off_thread).
#pragma once

#include <QHash>
#include <QMap>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <future>

namespace harness {

struct HttpRequest {
    QByteArray method;
    QByteArray target;                     // path and query as sent
    QMap<QByteArray, QByteArray> headers;  // names in lower case
    QByteArray body;
};

struct HttpReply {
    HttpReply(int status_ = 200, QList<QPair<QByteArray, QByteArray>> headers_ = {},
              QByteArray body_ = {})
        : status(status_), headers(std::move(headers_)), body(std::move(body_)) {}
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    enum Mode { whole, break_off, stall } mode = whole;
    int sent_before_break = 0;  // for break_off: body bytes sent before the connection drops
    int delay_ms = 0;           // the answer waits this long
    std::function<bool()> release_when;  // or until this holds
};

class HttpFaultServer : public QObject {
  public:
    std::function<HttpReply(const HttpRequest&)> answer = [](const HttpRequest&) {
        return HttpReply{};
    };
    QList<HttpRequest> requests;

    HttpFaultServer() {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                s->setParent(this);
                QObject::connect(s, &QTcpSocket::readyRead, this, [this, s] { on_data(s); });
            }
        });
    }
    QString url(const QString& path = QString()) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
    }

  private:
    void on_data(QTcpSocket* s) {
        QByteArray& buffer = buffers_[s];
        buffer += s->readAll();
        const int end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        HttpRequest req;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        req.method = first.value(0);
        req.target = first.value(1);
        for (int i = 1; i < lines.size(); ++i) {
            const int colon = lines[i].indexOf(':');
            if (colon > 0)
                req.headers[lines[i].left(colon).trimmed().toLower()] =
                    lines[i].mid(colon + 1).trimmed();
        }
        const int length = req.headers.value("content-length").toInt();
        if (buffer.size() < end + 4 + length)
            return;
        req.body = buffer.mid(end + 4, length);
        buffer.clear();
        requests << req;
        const HttpReply reply = answer(req);
        if (reply.mode == HttpReply::stall)
            return;
        if (reply.release_when) {
            QPointer<QTcpSocket> later = s;
            auto* poll = new QTimer(this);
            QObject::connect(poll, &QTimer::timeout, this, [this, poll, later, reply, req] {
                if (!reply.release_when())
                    return;
                poll->deleteLater();
                poll->stop();
                if (later)
                    send(later, reply, req);
            });
            poll->start(10);
            return;
        }
        if (reply.delay_ms > 0) {
            QPointer<QTcpSocket> later = s;
            QTimer::singleShot(reply.delay_ms, this, [this, later, reply, req] {
                if (later)
                    send(later, reply, req);
            });
            return;
        }
        send(s, reply, req);
    }

    void send(QTcpSocket* s, const HttpReply& reply, const HttpRequest& req) {
        QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " X\r\n";
        bool has_length = false;
        for (const auto& [name, value] : reply.headers) {
            out += name + ": " + value + "\r\n";
            has_length = has_length || name.toLower() == "content-length";
        }
        if (!has_length)
            out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
        out += "Connection: close\r\n\r\n";
        if (reply.mode == HttpReply::break_off) {
            s->write(out + reply.body.left(reply.sent_before_break));
            s->flush();
            s->abort();
            return;
        }
        if (req.method != "HEAD")
            out += reply.body;
        s->write(out);
        s->disconnectFromHost();
    }

    QTcpServer server_;
    QHash<QTcpSocket*, QByteArray> buffers_;
};

// Runs `f` on another thread while this one keeps serving; returns its result or rethrows.
template <typename F>
auto off_thread(F f) -> decltype(f()) {
    auto future = std::async(std::launch::async, std::move(f));
    // The client's own time-outs end every call well before this.
    if (!QTest::qWaitFor(
            [&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
            180000))
        qFatal("the call under test did not return");
    return future.get();
}

}  // namespace harness
