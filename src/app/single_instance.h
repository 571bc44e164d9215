// Keeps one running instance per user: the first start listens on a local server, a later
// start finds it and ends.
#pragma once

#include <QLocalServer>
#include <QString>

namespace app {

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

  private:
    QString name_;
    QLocalServer server_;
};

}  // namespace app
