#include "app/single_instance.h"

#include <QLocalSocket>

#include "app/log.h"
#include "platform/platform.h"

namespace app {

SingleInstanceGuard::SingleInstanceGuard(const QString& base)
    : name_(QString::fromStdString(platform::user_scoped_ipc_name(base.toStdString()))) {
    server_.setSocketOptions(QLocalServer::UserAccessOption);
}

bool SingleInstanceGuard::another_instance_running(int wait_ms) const {
    QLocalSocket socket;
    socket.connectToServer(name_);
    const bool connected = socket.waitForConnected(wait_ms);
    socket.abort();
    return connected;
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
