// Keeps one running instance per user: the first start listens on a local server, a later
// start finds it and ends. The same server takes the command line's short commands
// (toggle, show, hide) from the same user.
#pragma once

#include <QElapsedTimer>
#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <functional>

#include "app/command_line.h"

class QLocalSocket;

namespace app {

// Answers a "--sync" request with the sync's outcome.
using SyncReplyFn = std::function<void(bool ok, const QString& message)>;

// The name of this user's single-instance server for `base`.
QString instance_server_name(const QString& base);

// The per-user lock of the running instance, held for the process's life: of starts made
// at the same moment exactly one gets it. Taken before anything else is opened.
class InstanceLock {
  public:
    // The lock file for the single-instance name `base` of the current user.
    static QString path_for(const QString& base);

    explicit InstanceLock(const QString& path);
    // Another running process holds the lock. A lock that cannot be made for another
    // reason (no folder to put it in) does not stop the program: the socket check of
    // SingleInstanceGuard still applies then.
    bool held_elsewhere() const { return held_elsewhere_; }
    // Lets a successor of this process take the lock.
    void release() { lock_.unlock(); }

  private:
    QLockFile lock_;
    bool held_elsewhere_ = false;
};

class SingleInstanceGuard : public QObject {
    Q_OBJECT
  public:
    // `base` is scoped to the current user, so other users' instances neither block nor
    // see this one.
    explicit SingleInstanceGuard(const QString& base);

    const QString& server_name() const { return name_; }
    // True when another instance of this user answers within `wait_ms`.
    bool another_instance_running(int wait_ms = 100) const;
    // Starts listening; a stale entry left by a crashed instance is removed and listening
    // tried once more. Returns whether the server listens.
    bool listen();
    // Stops answering, so that a successor of this process is not turned away.
    void close() { server_.close(); }

  signals:
    // A command from this user's command line; the sender has been answered.
    void command_received(app::CliAction action);
    // "--sync": the sender waits for the outcome. `reply` answers it once and ends the
    // connection (nothing happens when the sender has gone meanwhile).
    void sync_requested(app::SyncReplyFn reply);

  private:
    void take_connection();
    void read_request(QLocalSocket* socket);
    void refuse(QLocalSocket* socket);

    QString name_;
    QLocalServer server_;
    QElapsedTimer last_refusal_logged_;
};

// What became of a command sent to the running instance.
enum class SendResult { delivered, none_running, no_answer };

// Sends `action` (toggle, show or hide) to this user's running instance on the server
// `name`. Another user's server under that name is never written to.
SendResult send_instance_command(const QString& name, CliAction action, int wait_ms = 3000);

struct SyncReply {
    SendResult sent = SendResult::none_running;
    bool ok = false;
    QString message;  // "同步完成：…" or what failed
};
// Asks this user's running instance to run a two-way sync and waits for its outcome: the
// taking of the request within `wait_ms`, then the sync however long it runs (the instance
// ending meanwhile is a failure).
SyncReply request_sync(const QString& name, int wait_ms = 3000);

}  // namespace app
