// The program's log: app.log beside the executable, WARNING and above, one line per record:
//   2026-12-15 05:07:28,123 - WARNING - message
// Code logs through Qt's logging: qCWarning(lyui) for the application's named logger
// "LYui", plain qWarning()/qCritical() for everything else; both reach the same file.
#pragma once

#include <QDateTime>
#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(lyui)

namespace core::log {

// The level name that a Qt message type is written with; empty for dropped levels.
QString level_name(QtMsgType type);
// One log line, without its line break.
QString format_line(const QDateTime& when, QtMsgType type, const QString& message);
// Routes Qt's messages of level WARNING and above to `path` (appended, UTF-8).
// Returns false when the file cannot be opened; messages then go to stderr only.
bool install(const QString& path);
// Stops writing to the file (messages go back to Qt's default handler).
void uninstall();

}  // namespace core::log
