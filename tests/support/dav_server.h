// A WebDAV server on loopback for the cloud tests: rclone serving a folder with user "u"
// and password "p" under a Nextcloud-like prefix, plain or with TLS.
#pragma once

#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include "support/files.h"

namespace harness {

// Starts rclone on construction, reads its output until the address it listens on appears, and
// builds url() from that origin plus this prefix, which matches `--baseurl` with a slash added.
const char* const PREFIX = "/remote.php/dav/files/user/";

class DavServer {
  public:
    DavServer(const QString& root, const QStringList& tls = {}) {
        proc_.setProcessChannelMode(QProcess::MergedChannels);
        // Port 0 lets the system pick a free port, so the real one is known only from the output.
        proc_.start(
            QStringLiteral("rclone"),
            QStringList{QStringLiteral("serve"), QStringLiteral("webdav"), root,
                        QStringLiteral("--addr"), QStringLiteral("127.0.0.1:0"),
                        QStringLiteral("--user"), QStringLiteral("u"), QStringLiteral("--pass"),
                        QStringLiteral("p"), QStringLiteral("--baseurl"),
                        QStringLiteral("/remote.php/dav/files/user")} +
                tls);
        // The slash after the port proves its digits are complete when output arrives in pieces;
        // it stays outside the capture because PREFIX brings its own.
        const QRegularExpression started(QStringLiteral("(https?://127\\.0\\.0\\.1:\\d+)/"));
        static_cast<void>(QTest::qWaitFor(
            [&] {
                log_ += proc_.readAll();
                const auto m = started.match(QString::fromUtf8(log_));
                if (m.hasMatch())
                    origin_ = m.captured(1);
                // An rclone that exits or cannot start ends the wait early, leaving ok() false.
                return !origin_.isEmpty() || proc_.state() == QProcess::NotRunning;
            },
            30000));
    }
    ~DavServer() { harness::stop(proc_); }
    bool ok() const { return !origin_.isEmpty(); }
    QString url() const { return origin_ + QLatin1String(PREFIX); }
    // Holds only what was read during construction.
    QByteArray log() const { return log_; }

  private:
    QProcess proc_;
    QByteArray log_;
    QString origin_;
};

}  // namespace harness
