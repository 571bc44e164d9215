#include "app/startup.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QMessageBox>

#include <cstdlib>
#include <stdexcept>

#include "app/hotkey_filter.h"
#include "core/log.h"
#include "app/single_instance.h"
#include "app/window.h"
#include "platform/platform.h"
#include "store/database_manager.h"

namespace app {

QString APP_DIR;
std::unique_ptr<store::DatabaseManager> db_manager;

namespace {

// Exit codes of a start that cannot go on.
constexpr int EXIT_BAD_DATABASE = 2;
constexpr int EXIT_NO_FOLDERS = 3;

bool display_available() {
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    return true;
#else
    return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY") ||
           qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
#endif
}

}  // namespace

QString _fix_working_dir() {
    const QString exe = QString::fromStdString(platform::executable_path());
    if (!exe.isEmpty()) {
        const QString dir = QFileInfo(exe).absolutePath();
        if (QDir::setCurrent(dir))
            return dir;
    }
    return QDir::currentPath();
}

void file_init() {
    for (const char* dir : {"./img/", "./data/", "./img/common/"}) {
        if (!QDir().mkpath(QString::fromLatin1(dir)))
            throw std::runtime_error(std::string("cannot create folder ") + dir);
    }
    if (!QFileInfo::exists(QString::fromStdString(settings::SETTINGS_PATH)))
        settings::write_settings_file(settings::SETTINGS_PATH, settings::DEFAULT_SETTINGS);
}

settings::Json read_settings() {
    return settings::_load_settings_file(settings::SETTINGS_PATH);
}

bool get_autoshow_setting(const settings::Json& set_data) {
    const auto it = set_data.find("autoshow");
    if (it == set_data.end())
        return true;
    return it->is_boolean() ? it->get<bool>() : true;
}

QString open_process_store() {
    // A damaged file is refused before anything is written to it.
    const std::string damage = store::check_database_file(store::DEFAULT_DB_PATH);
    if (!damage.empty())
        return QString::fromStdString(damage);
    try {
        db_manager = std::make_unique<store::DatabaseManager>(store::DEFAULT_DB_PATH);
        return {};
    } catch (const std::exception& e) {
        db_manager.reset();
        return QString::fromUtf8(e.what());
    }
}

void report_fatal(const QString& message) {
    qCritical().noquote() << message;
    show_fatal_dialog(message);
}

void show_fatal_dialog(const QString& message) {
    if (!qApp)
        return;
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return;
    QMessageBox box(QMessageBox::Critical, QStringLiteral("澜钥剪贴"), message, QMessageBox::Ok);
    box.exec();
}

void prepare_qt_process() {
    platform::prepare_process_dpi();
#ifdef Q_OS_WIN
    if (!platform::_ly_win_is_per_monitor_awareness()) {
        // Windows scales the whole window itself then; Qt must not scale again.
        QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, false);
        QCoreApplication::setAttribute(Qt::AA_Use96Dpi, true);
    } else {
        QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    }
#else
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    // Nothing here draws with OpenGL; without this Qt's xcb plug-in loads the GL driver
    // (with Mesa's software renderer some 50 MB of libraries stay resident for the whole run).
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
#endif
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps, true);
}

int run(int argc, char** argv) {
    // Before the application object exists.
    APP_DIR = _fix_working_dir();
    platform::_ensure_qt_platform_plugin_path();
    prepare_qt_process();
    core::log::install(QDir(APP_DIR).filePath(QStringLiteral("app.log")));
    const QString db_error = open_process_store();

    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QGuiApplication::setDesktopSettingsAware(true);

    if (!db_error.isEmpty()) {
        const QString message = QStringLiteral(
                                    "无法打开历史数据库 %1：它可能已损坏，或不是 SQLite 数据库。"
                                    "文件未作任何改动，程序将退出。\n%2")
                                    .arg(QDir::cleanPath(QDir(APP_DIR).filePath(
                                             QString::fromStdString(store::DEFAULT_DB_PATH))),
                                         db_error);
        // Logged first: creating the application object aborts when the display it is
        // told about cannot be reached.
        report_fatal(message);
        if (display_available()) {
            QApplication qapp(argc, argv);
            show_fatal_dialog(message);
        }
        return EXIT_BAD_DATABASE;
    }

    QApplication qapp(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    select_platform_backend();

    SingleInstanceGuard guard(UiName);
    if (guard.another_instance_running(100)) {
        db_manager.reset();
        return 0;
    }
    guard.listen();

    std::unique_ptr<Window> window;
    try {
        window = std::make_unique<Window>();
    } catch (const std::runtime_error& e) {
        report_fatal(
            QStringLiteral("程序文件夹无法写入，程序将退出：%1").arg(QString::fromUtf8(e.what())));
        return EXIT_NO_FOLDERS;
    }
    if (window->autoshow) {
        window->_prepare_show_geometry(QStringLiteral("startup"));
        window->show();
    } else
        window->hide();

    const int rc = QApplication::exec();
    window.reset();
    db_manager.reset();
    return rc;
}

}  // namespace app
