#include "app/single_instance.h"

#include <QDir>
#include <QLocalSocket>
#include <QRegularExpression>

#include "core/log.h"
#include "platform/platform.h"

namespace app {

// Beside the user's socket where that is a path (Linux), else in the temporary folder.
QString InstanceLock::path_for(const QString& base) {
    const QString name = QString::fromStdString(platform::user_scoped_ipc_name(base.toStdString()));
    if (QDir::isAbsolutePath(name))
        return name + QStringLiteral(".lock");
    QString file = name;
    file.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_.-]")), QStringLiteral("_"));
    return QDir::temp().filePath(file + QStringLiteral(".lock"));
}

InstanceLock::InstanceLock(const QString& path) : lock_(path) {
    // Never stale by age: only when the process that holds it is gone (a crash).
    lock_.setStaleLockTime(0);
    if (lock_.tryLock(0))
        return;
    held_elsewhere_ = lock_.error() == QLockFile::LockFailedError;
    if (!held_elsewhere_)
        qCWarning(lyui).noquote() << QStringLiteral("单实例锁无法创建：%1").arg(path);
}

SingleInstanceGuard::SingleInstanceGuard(const QString& base)
    : name_(QString::fromStdString(platform::user_scoped_ipc_name(base.toStdString()))) {
    server_.setSocketOptions(QLocalServer::UserAccessOption);
}

bool SingleInstanceGuard::another_instance_running(int wait_ms) const {
    QLocalSocket socket;
    socket.connectToServer(name_);
    bool running = socket.waitForConnected(wait_ms);
    if (running && !platform::ipc_peer_is_current_user(socket.socketDescriptor())) {
        // Someone else's server under our name must not keep this user from starting.
        qCWarning(lyui).noquote()
            << QStringLiteral("单实例检查：%1 由其他用户占用，已忽略").arg(name_);
        running = false;
    }
    socket.abort();
    return running;
}

bool SingleInstanceGuard::listen() {
    if (server_.listen(name_))
        return true;
    QLocalServer::removeServer(name_);
    if (server_.listen(name_))
        return true;
    qCWarning(lyui).noquote()
        << QStringLiteral("单实例服务启动失败：%1").arg(server_.errorString());
    return false;
}

}  // namespace app
