// The program's folder for the in-process window tests: a temporary folder made the working
// directory and the program folder, holding the given settings file, with the program's
// store open in it. Closing it closes the store and returns to the previous folder.
// build_window() then makes the main window there, as start-up makes it.
#pragma once

#include <QDir>
#include <QTemporaryDir>

#include <memory>

#include "app/startup.h"
#include "app/window.h"
#include "settings/settings_service.h"
#include "store/history_store.h"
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
        ctx_.dir = dir_->path();
        if (!write_file(dir_->filePath(QStringLiteral("data/setting.ini")), settings))
            return QStringLiteral("settings file not written");
        return app::open_process_store(ctx_);
    }

    // Destroy the program's window first: it uses the store.
    void close() {
        if (!dir_)
            return;
        ctx_ = {};
        QDir::setCurrent(old_cwd_);
        dir_.reset();
    }

    const QString& dir() const { return ctx_.dir; }
    const std::shared_ptr<store::HistoryStore>& store() const { return ctx_.store; }
    // The settings service, once build_window() made it.
    settings::SettingsService* settings() const { return ctx_.settings.get(); }

    // The program's main window, built as start-up builds it.
    std::unique_ptr<Window> build_window() {
        auto built = app::build_main_window(ctx_);
        if (auto* w = std::get_if<std::unique_ptr<Window>>(&built))
            return std::move(*w);
        qWarning("main window not built: %s",
                 qPrintable(std::get<app::BuildFailure>(built).message()));
        return nullptr;
    }

  private:
    std::unique_ptr<QTemporaryDir> dir_;
    QString old_cwd_;
    app::AppContext ctx_;
};

}  // namespace harness
