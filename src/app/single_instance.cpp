#include "app/single_instance.h"

#include <QDir>
#include <QLocalSocket>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

#include "core/log.h"
#include "platform/ipc.h"

namespace app {

QString instance_server_name(const QString& base) {
    return QString::fromStdString(platform::user_scoped_ipc_name(base.toStdString()));
}

// Beside the user's socket where that is a path (Linux), else in the temporary folder.
QString InstanceLock::path_for(const QString& base) {
    const QString name = instance_server_name(base);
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
        qCWarning(lcApp).noquote() << QStringLiteral("单实例锁无法创建：%1").arg(path);
}

namespace {

enum class Server { none, own, someone_elses };

// Connects `socket` to the server `name`, left open only when the server is this user's.
Server connect_to_server(QLocalSocket& socket, const QString& name, int wait_ms) {
    socket.connectToServer(name);
    if (!socket.waitForConnected(wait_ms))
        return Server::none;
    if (platform::ipc_peer_is_current_user(socket.socketDescriptor()))
        return Server::own;
    socket.abort();
    return Server::someone_elses;
}

// A request is one short word and a line end; longer input is no request of ours.
constexpr int MAX_REQUEST = 16;
// A connection that sends nothing (a second start's check) or too little is dropped then.
constexpr int REQUEST_WAIT_MS = 2000;
// Marks a connection that waits for a sync's outcome.
constexpr const char* WAITING = "lyclip_waiting";
constexpr qint64 REFUSAL_LOG_INTERVAL_MS = 60 * 1000;

}  // namespace

SingleInstanceGuard::SingleInstanceGuard(const QString& base) : name_(instance_server_name(base)) {
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, &SingleInstanceGuard::take_connection);
}

void SingleInstanceGuard::take_connection() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!platform::ipc_peer_is_current_user(socket->socketDescriptor())) {
            refuse(socket);
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read_request(socket); });
        QTimer::singleShot(REQUEST_WAIT_MS, socket, [this, socket] {
            // Something that is not a whole request: refused. Nothing at all: the check of a
            // start that found this instance, left without a word.
            if (socket->state() != QLocalSocket::ConnectedState ||
                socket->property(WAITING).toBool())
                return;  // answered or refused already, or waiting for a sync's outcome
            if (socket->bytesAvailable() > 0)
                refuse(socket);
            else
                socket->abort();
        });
        read_request(socket);
    }
}

void SingleInstanceGuard::read_request(QLocalSocket* socket) {
    if (socket->state() != QLocalSocket::ConnectedState)
        return;  // answered or refused already
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > MAX_REQUEST)
            refuse(socket);
        return;
    }
    const QByteArray line = socket->readLine(MAX_REQUEST + 2);
    const CliAction action =
        line.endsWith('\n') ? command_from_word(line.chopped(1)) : CliAction::error;
    if (action == CliAction::error || socket->bytesAvailable() > 0) {
        refuse(socket);
        return;
    }
    socket->write("ok\n");
    socket->flush();
    if (action == CliAction::sync) {
        socket->setProperty(WAITING, true);
        QPointer<QLocalSocket> waiting = socket;
        emit sync_requested([waiting](bool ok, const QString& message) {
            if (!waiting || waiting->state() != QLocalSocket::ConnectedState)
                return;
            QString line = message;
            line.replace(QLatin1Char('\n'), QLatin1Char(' '));
            waiting->write((ok ? QByteArrayLiteral("done ") : QByteArrayLiteral("failed ")) +
                           line.toUtf8() + '\n');
            waiting->flush();
            waiting->disconnectFromServer();
        });
        return;
    }
    socket->disconnectFromServer();
    emit command_received(action);
}

void SingleInstanceGuard::refuse(QLocalSocket* socket) {
    if (!last_refusal_logged_.isValid() ||
        last_refusal_logged_.elapsed() >= REFUSAL_LOG_INTERVAL_MS) {
        last_refusal_logged_.start();
        qCWarning(lcApp).noquote() << QStringLiteral(
            "单实例服务：已忽略一个不是本程序命令的连接（一分钟内同类情况不再记录）");
    }
    socket->abort();
}

bool SingleInstanceGuard::another_instance_running(int wait_ms) const {
    QLocalSocket socket;
    const Server server = connect_to_server(socket, name_, wait_ms);
    if (server == Server::someone_elses)
        // Someone else's server under our name must not keep this user from starting.
        qCWarning(lcApp).noquote()
            << QStringLiteral("单实例检查：%1 由其他用户占用，已忽略").arg(name_);
    socket.abort();
    return server == Server::own;
}

bool SingleInstanceGuard::listen() {
    if (server_.listen(name_))
        return true;
    QLocalServer::removeServer(name_);
    if (server_.listen(name_))
        return true;
    qCWarning(lcApp).noquote()
        << QStringLiteral("单实例服务启动失败：%1").arg(server_.errorString());
    return false;
}

SendResult send_instance_command(const QString& name, CliAction action, int wait_ms) {
    QLocalSocket socket;
    // Someone else's server under this user's name hears nothing from us.
    if (connect_to_server(socket, name, 300) != Server::own)
        return SendResult::none_running;
    socket.write(command_word(action) + '\n');
    if (!socket.waitForBytesWritten(wait_ms))
        return SendResult::no_answer;
    QElapsedTimer clock;
    clock.start();
    while (!socket.canReadLine()) {
        const int left = wait_ms - static_cast<int>(clock.elapsed());
        if (left <= 0 || !socket.waitForReadyRead(left))
            return SendResult::no_answer;
    }
    return socket.readLine(8) == "ok\n" ? SendResult::delivered : SendResult::no_answer;
}

SyncReply request_sync(const QString& name, int wait_ms) {
    SyncReply reply;
    QLocalSocket socket;
    if (connect_to_server(socket, name, 300) != Server::own)
        return reply;
    reply.sent = SendResult::no_answer;
    socket.write(command_word(CliAction::sync) + '\n');
    if (!socket.waitForBytesWritten(wait_ms))
        return reply;
    QElapsedTimer clock;
    clock.start();
    while (!socket.canReadLine()) {
        const int left = wait_ms - static_cast<int>(clock.elapsed());
        if (left <= 0 || !socket.waitForReadyRead(left))
            return reply;
    }
    if (socket.readLine(8) != "ok\n")
        return reply;
    reply.sent = SendResult::delivered;
    // The sync takes as long as it takes; the instance ending ends the wait.
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(-1)) {
            reply.message = QStringLiteral("正在运行的实例在同步结束前退出");
            return reply;
        }
    }
    const QString line = QString::fromUtf8(socket.readLine(64 * 1024)).trimmed();
    reply.ok = line.startsWith(QLatin1String("done "));
    reply.message = line.section(QLatin1Char(' '), 1);
    if (!reply.ok && !line.startsWith(QLatin1String("failed ")))
        reply.message = QStringLiteral("正在运行的实例没有给出同步结果");
    return reply;
}

}  // namespace app
