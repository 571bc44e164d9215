// The program's log: app.log beside the executable, WARNING and above, one line per record:
//   2026-12-15 05:07:28,123 - WARNING - message
// Code logs through Qt's logging, each library under its own category (qCWarning(lcStore)
// and so on). The categories show warnings and above unless told otherwise; a user turns
// on one area's debug output with Qt's rules, for example
//   QT_LOGGING_RULES="lyclip.store.debug=true"
// Such debug and info lines go to the standard error only, in the same form as the file's.
#pragma once

#include <QDateTime>
#include <QLoggingCategory>
#include <QString>

// One category per library, named "lyclip.<library>".
Q_DECLARE_LOGGING_CATEGORY(lcCore)
Q_DECLARE_LOGGING_CATEGORY(lcSettings)
Q_DECLARE_LOGGING_CATEGORY(lcStore)
Q_DECLARE_LOGGING_CATEGORY(lcClip)
Q_DECLARE_LOGGING_CATEGORY(lcList)
Q_DECLARE_LOGGING_CATEGORY(lcGroups)
Q_DECLARE_LOGGING_CATEGORY(lcSync)
Q_DECLARE_LOGGING_CATEGORY(lcUi)
Q_DECLARE_LOGGING_CATEGORY(lcPlugins)
Q_DECLARE_LOGGING_CATEGORY(lcApp)

namespace core::log {

// The level name that a Qt message type is written with to the file; empty for the levels
// the file leaves out (debug and info).
QString level_name(QtMsgType type);
// One log line, without its line break.
QString format_line(const QDateTime& when, QtMsgType type, const QString& message);
// Routes Qt's messages of level WARNING and above to `path` (appended, UTF-8).
// Returns false when the file cannot be opened; messages then go to stderr only.
bool install(const QString& path);
// Stops writing to the file (messages go back to Qt's default handler).
void uninstall();

}  // namespace core::log
