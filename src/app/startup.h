// Process start-up: the program folder as working directory, the log, the process-wide
// store, the single-instance guard and the first steps of the main window.
#pragma once

#include <QString>
#include <memory>

#include "settings/settings_file.h"

namespace store {
class DatabaseManager;
}

namespace app {

// Folder of the executable; the working directory while the program runs.
extern QString APP_DIR;
// The process-wide history store, opened during start-up.
extern std::unique_ptr<store::DatabaseManager> db_manager;

// Base name of the single-instance server.
inline const QString UiName = QStringLiteral("LYclipboard");

// Makes the executable's folder the working directory and returns it; when that fails the
// working directory stays and is returned.
QString _fix_working_dir();

// Creates the runtime folders and, when missing, the settings file. Throws
// std::runtime_error when a folder cannot be created.
void file_init();
settings::Json read_settings();
bool get_autoshow_setting(const settings::Json& set_data);

// Opens db_manager on the default path. On failure returns the reason and leaves the
// file as it was.
QString open_process_store();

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
