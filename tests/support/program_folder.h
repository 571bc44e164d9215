// The program's folder for the in-process window tests: a temporary folder made the working
// directory and the program folder, holding the given settings file, with the process's
// store open in it. Closing it closes the store and returns to the previous folder.
// build_window() then makes the main window there.
#pragma once

#include <QDir>
#include <QTemporaryDir>

#include <memory>

#include "app/startup.h"
#include "app/window.h"
#include "support/files.h"

namespace harness {

class ProgramFolder {
  public:
    ~ProgramFolder() { close(); }

    // Empty when the folder and its store are ready, else what failed.
    QString open(const QByteArray& settings) {
        close();
        dir_ = std::make_unique<QTemporaryDir>();
        old_cwd_ = QDir::currentPath();
        QDir::setCurrent(dir_->path());
        app::APP_DIR = dir_->path();
        if (!write_file(dir_->filePath(QStringLiteral("data/setting.ini")), settings))
            return QStringLiteral("settings file not written");
        return app::open_process_store();
    }

    // Destroy the program's window first: it uses the store.
    void close() {
        if (!dir_)
            return;
        app::db_manager.reset();
        QDir::setCurrent(old_cwd_);
        dir_.reset();
    }

  private:
    std::unique_ptr<QTemporaryDir> dir_;
    QString old_cwd_;
};

// The program's main window, built as start-up builds it, in the open program folder.
inline std::unique_ptr<Window> build_window() {
    auto built = app::build_main_window();
    if (auto* w = std::get_if<std::unique_ptr<Window>>(&built))
        return std::move(*w);
    qWarning("main window not built: %s", qPrintable(std::get<app::BuildFailure>(built).message()));
    return nullptr;
}

}  // namespace harness
