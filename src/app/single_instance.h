// Keeps one running instance per user: the first start listens on a local server, a later
// start finds it and ends.
#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QString>

namespace app {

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

class SingleInstanceGuard {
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

  private:
    QString name_;
    QLocalServer server_;
};

}  // namespace app
