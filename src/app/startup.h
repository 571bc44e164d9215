// Process start-up: the program folder as working directory, the log, the process-wide
// store, the single-instance guard and the first steps of the main window.
#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <variant>

#include "app/app_context.h"
#include "settings/settings.h"

class Window;

namespace store {
class HistoryStore;
}

namespace app {

// Base name of the single-instance server.
inline const QString UiName = QStringLiteral("LYclipboard");

// Makes the executable's folder the working directory and returns it; when that fails the
// working directory stays and is returned.
QString _fix_working_dir();

// Creates the runtime folders and, when missing, the settings file. Returns the folder
// that could not be created, std::nullopt when all are there.
std::optional<QString> file_init();

// Process-wide set-up from the settings read at start: application font and style (the
// main style sheet on every window and dialog), Qt's Chinese translations, the pixmap
// cache and the list rows' thumbnail and delete-mark switches.
void setup_process(const settings::Settings& s);

// Why the main window could not be built: a folder that could not be made, or an error
// raised while the window was built (its own text).
struct BuildFailure {
    enum Kind { Folder, Window } kind;
    QString detail;
    // The line reported to the user and the log.
    QString message() const;
};

// Folders, settings (loaded into `ctx.settings` unless it has them), process-wide set-up,
// then the main window on `ctx`. Returns what failed instead when start-up cannot go on.
std::variant<std::unique_ptr<Window>, BuildFailure> build_main_window(AppContext& ctx);

// Opens `ctx.store` on the default path and arms its deferred check. On failure returns the
// reason and leaves the file as it was.
QString open_process_store(AppContext& ctx);

// Logs `message` and shows it in a dialog when the program has a real display.
void report_fatal(const QString& message);
// The dialog alone (nothing without an application object or a real display).
void show_fatal_dialog(const QString& message);

// Before the application object exists: DPI awareness and scaling, and the Qt plug-in
// choices of this program.
void prepare_qt_process();

// The whole start-up and event loop; the process exit code.
int run(int argc, char** argv);

}  // namespace app
