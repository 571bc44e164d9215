#include "app/single_instance.h"

#include <QLocalSocket>

#include "core/log.h"
#include "platform/platform.h"

namespace app {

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
