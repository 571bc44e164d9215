// The program's folder for the in-process window tests: a temporary folder made the working
// directory and the program folder, holding the given settings file, with the process's
// store open in it. Closing it closes the store and returns to the previous folder.
#pragma once

#include <QDir>
#include <QTemporaryDir>

#include <memory>

#include "app/startup.h"
#include "support/harness.h"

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

}  // namespace harness
