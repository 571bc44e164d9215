/*
 * Defines the logging categories and a Qt message handler that writes to a log file, to the
 * standard error or to both. A message is sorted by type and category, formatted outside the lock
 * and written under it. install and uninstall swap the file under the same lock, so a message from
 * another thread finds either an open file or none.
 */
#include "core/log.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>

#include <cstdio>
#include <cstring>
#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

// Warnings and above unless the logging rules say otherwise.
Q_LOGGING_CATEGORY(lcCore, "lyclip.core", QtWarningMsg)
Q_LOGGING_CATEGORY(lcSettings, "lyclip.settings", QtWarningMsg)
Q_LOGGING_CATEGORY(lcStore, "lyclip.store", QtWarningMsg)
Q_LOGGING_CATEGORY(lcClip, "lyclip.clip", QtWarningMsg)
Q_LOGGING_CATEGORY(lcList, "lyclip.list", QtWarningMsg)
Q_LOGGING_CATEGORY(lcGroups, "lyclip.groups", QtWarningMsg)
Q_LOGGING_CATEGORY(lcSync, "lyclip.sync", QtWarningMsg)
Q_LOGGING_CATEGORY(lcUi, "lyclip.ui", QtWarningMsg)
Q_LOGGING_CATEGORY(lcPlugins, "lyclip.plugins", QtWarningMsg)
Q_LOGGING_CATEGORY(lcApp, "lyclip.app", QtWarningMsg)

namespace core::log {
namespace {

// Guards g_file and keeps lines from different threads from mixing.
QMutex g_mutex;
QFile* g_file = nullptr;
// The handler that install displaced: fatal messages are passed on to it, and uninstall puts it
// back.
QtMessageHandler g_previous = nullptr;

bool stderr_is_terminal() {
#ifdef Q_OS_UNIX
    return ::isatty(2) == 1;
#else
    return false;
#endif
}

QString line_with(const QDateTime& when, const QString& level, const QString& message) {
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss,zzz")) + QStringLiteral(" - ") +
           level + QStringLiteral(" - ") + message;
}

// Debug and info lines of the program's own categories reach the handler only when the
// user turned them on: they go to the standard error.
bool console_only(QtMsgType type, const QMessageLogContext& context) {
    // The category can be null, so it is tested before the comparison; 7 is the length of
    // "lyclip.".
    return (type == QtDebugMsg || type == QtInfoMsg) && context.category &&
           std::strncmp(context.category, "lyclip.", 7) == 0;
}

void handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (console_only(type, context)) {
        const QString name = type == QtDebugMsg ? QStringLiteral("DEBUG") : QStringLiteral("INFO");
        const QByteArray line =
            (line_with(QDateTime::currentDateTime(), name, message) + '\n').toUtf8();
        QMutexLocker lock(&g_mutex);
        std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
        return;
    }
    const QString level = level_name(type);
    // Debug and info messages of foreign categories have no level name and are dropped here.
    if (!level.isEmpty()) {
        const QByteArray line =
            (format_line(QDateTime::currentDateTime(), type, message) + '\n').toUtf8();
        QMutexLocker lock(&g_mutex);
        if (g_file) {
            g_file->write(line);
            // Flushed line by line, so that a crash or the abort after a fatal message does not
            // lose the last lines.
            g_file->flush();
        }
        // With a file open, the line is repeated on the standard error only if someone can see it
        // in a terminal.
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
    return line_with(when, level_name(type), message);
}

bool install(const QString& path) {
    auto* file = new QFile(path);
    const bool ok = file->open(QIODevice::WriteOnly | QIODevice::Append);
    {
        // The file is in place before the handler is installed, so the first message already
        // reaches it. A failed open also closes the earlier file.
        QMutexLocker lock(&g_mutex);
        delete g_file;
        g_file = ok ? file : nullptr;
    }
    if (!ok)
        delete file;
    QtMessageHandler previous = qInstallMessageHandler(handler);
    // On a second install the displaced handler is this one; storing it would make a fatal message
    // call itself without end.
    if (previous != handler)
        g_previous = previous;
    return ok;
}

void uninstall() {
    // The handler goes first; a call still running then finds g_file null under the lock and
    // writes to the standard error.
    qInstallMessageHandler(g_previous);
    QMutexLocker lock(&g_mutex);
    delete g_file;
    g_file = nullptr;
}

}  // namespace core::log
