// The program's command line: a bare start, help and version, and the commands sent to the
// running instance (toggle, show, hide, sync). Qt's own options pass through to the
// application object, except "-sync", which is this program's.
#pragma once

#include <QString>
#include <QStringList>

namespace app {

enum class CliAction { start, help, version, toggle, show, hide, sync, error };

struct CommandLine {
    CliAction action = CliAction::start;
    QString error;        // the one-line message, for CliAction::error
    QStringList qt_args;  // the arguments that are Qt's (kept for a restart)
};

CommandLine parse_command_line(const QStringList& args);

// The word sent over the single-instance socket for a command (empty for any other
// action), and back.
QByteArray command_word(CliAction action);
// A command for the running instance: toggle, show, hide or sync.
inline bool is_instance_command(CliAction action) {
    return !command_word(action).isEmpty();
}
CliAction command_from_word(const QByteArray& word);

QString help_text();
QString version_text();

// Exit code of a command line that cannot be understood.
constexpr int EXIT_USAGE = 2;

}  // namespace app
