#include "core/log.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>

#include <cstdio>
#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

Q_LOGGING_CATEGORY(lyui, "LYui")

namespace core::log {
namespace {

QMutex g_mutex;
QFile* g_file = nullptr;
QtMessageHandler g_previous = nullptr;

bool stderr_is_terminal() {
#ifdef Q_OS_UNIX
    return ::isatty(2) == 1;
#else
    return false;
#endif
}

void handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    const QString level = level_name(type);
    if (!level.isEmpty()) {
        const QByteArray line =
            (format_line(QDateTime::currentDateTime(), type, message) + '\n').toUtf8();
        QMutexLocker lock(&g_mutex);
        if (g_file) {
            g_file->write(line);
            g_file->flush();
        }
        if (!g_file || stderr_is_terminal()) {
            std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
        }
    }
    if (type == QtFatalMsg && g_previous)
        g_previous(type, context, message);
}

}  // namespace

QString level_name(QtMsgType type) {
    switch (type) {
        case QtWarningMsg:
            return QStringLiteral("WARNING");
        case QtCriticalMsg:
            return QStringLiteral("ERROR");
        case QtFatalMsg:
            return QStringLiteral("CRITICAL");
        default:
            return QString();
    }
}

QString format_line(const QDateTime& when, QtMsgType type, const QString& message) {
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss,zzz")) + QStringLiteral(" - ") +
           level_name(type) + QStringLiteral(" - ") + message;
}

bool install(const QString& path) {
    auto* file = new QFile(path);
    const bool ok = file->open(QIODevice::WriteOnly | QIODevice::Append);
    {
        QMutexLocker lock(&g_mutex);
        delete g_file;
        g_file = ok ? file : nullptr;
    }
    if (!ok)
        delete file;
    QtMessageHandler previous = qInstallMessageHandler(handler);
    if (previous != handler)
        g_previous = previous;
    return ok;
}

void uninstall() {
    qInstallMessageHandler(g_previous);
    QMutexLocker lock(&g_mutex);
    delete g_file;
    g_file = nullptr;
}

}  // namespace core::log
