#include "app/startup.h"

#include "clip/record_files.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPixmapCache>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <QTranslator>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>

#include "app/command_line.h"
#include "app/data_folder.h"
#include "app/hotkey_filter.h"
#include "app/single_instance.h"
#include "app/sync_session.h"
#include "app/unix_signals.h"
#include "app/window.h"
#include "core/log.h"
#include "list/item_delegate.h"
#include "platform/desktop.h"
#include "platform/dpi.h"
#include "platform/process.h"
#include "settings/settings_service.h"
#include "store/history_store.h"
#include "sync/cloud_sync.h"
#include "ui/dialogs.h"
#include "ui/main_style.h"
#include "ui/screen_fit.h"

namespace app {

namespace {

// Exit codes of a start that cannot go on.
constexpr int EXIT_BAD_DATABASE = 2;
constexpr int EXIT_NO_FOLDERS = 3;
constexpr int EXIT_NO_WINDOW = 4;
constexpr int EXIT_NO_DISPLAY = 5;
constexpr int EXIT_NOT_REACHED = 1;  // a command whose channel does not reach the instance

void print_text(bool to_error, const QString& text) {
    platform::write_console(to_error, text.toStdString());
}

// Whether Qt will find the display it is about to connect to (without one it would end the
// process, exit 134, advising a reinstall). A platform chosen through QT_QPA_PLATFORM
// other than X11's (offscreen, for tests) needs none.
bool display_available() {
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    return true;
#else
    static const bool reachable = [] {
        const QString chosen = qEnvironmentVariable("QT_QPA_PLATFORM");
        if (!chosen.isEmpty() && !chosen.startsWith(QLatin1String("xcb")))
            return true;
        return platform::display_reachable();
    }();
    return reachable;
#endif
}

// The one line for a start without a graphical session.
int no_display() {
    const QString display = qEnvironmentVariable("DISPLAY");
    print_text(true, QStringLiteral("lyclip: 需要图形会话（X11，或 Wayland 下的 XWayland）："
                                    "%1。请在桌面会话中运行\n")
                         .arg(display.isEmpty() ? QStringLiteral("没有设置 DISPLAY")
                                                : QStringLiteral("无法连接显示 %1").arg(display)));
    return EXIT_NO_DISPLAY;
}

// What the hotkey (toggle) or the tray (show) would do, or hiding a shown window.
void run_instance_command(Window& window, CliAction action) {
    switch (action) {
        case CliAction::toggle:
            window.show_or_hide();
            break;
        case CliAction::show:
            window.act(QSystemTrayIcon::DoubleClick);
            break;
        case CliAction::hide:
            if (window.isVisible() && !window.isMinimized())
                window.show_or_hide();
            break;
        default:
            break;
    }
}

// Sends a command to this user's running instance. An instance that is still starting has
// the lock but may not listen yet (`wait_for_start`): the command waits for it a while.
// Its answer comes once the instance runs its event loop, so the wait for it covers a start.
SendResult send_command(CliAction action, bool wait_for_start) {
    constexpr int ANSWER_WAIT_MS = 15000;
    platform::allow_foreground_for_others();
    const QString name = instance_server_name(UiName);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    for (;;) {
        const SendResult result = send_instance_command(name, action, ANSWER_WAIT_MS);
        if (result != SendResult::none_running || !wait_for_start ||
            std::chrono::steady_clock::now() >= until)
            return result;
        QThread::msleep(50);
    }
}

// "--sync": the running instance syncs; its outcome is printed. 0 when it succeeded.
int sync_command() {
    const SyncReply reply = request_sync(instance_server_name(UiName), 15000);
    switch (reply.sent) {
        case SendResult::none_running:
            print_text(true, QStringLiteral("lyclip: 没有正在运行的实例，未同步\n"));
            return 1;
        case SendResult::no_answer:
            print_text(true, QStringLiteral("lyclip: 正在运行的实例没有应答，命令未执行\n"));
            return 1;
        case SendResult::delivered:
            break;
    }
    print_text(!reply.ok, reply.message + QLatin1Char('\n'));
    return reply.ok ? 0 : 1;
}

// The exit code of a command sent to an instance, with the message when it failed.
int command_outcome(SendResult result) {
    if (result == SendResult::delivered)
        return 0;
    print_text(true, QStringLiteral("lyclip: 正在运行的实例没有应答，命令未执行\n"));
    return 1;
}

// A start refused before the application object exists: logged first (creating the object
// aborts when the display it is told about cannot be reached), then shown where it can be.
int refuse_start(const QString& message, int exit_code, int& argc, char** argv) {
    report_fatal(message);
    if (display_available()) {
        QApplication qapp(argc, argv);
        show_fatal_dialog(message);
    }
    return exit_code;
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

std::optional<QString> file_init() {
    for (const char* dir : {"./img/", "./data/", "./img/common/"}) {
        if (!QDir().mkpath(QString::fromLatin1(dir)))
            return QString::fromLatin1(dir);
    }
    // Pictures a killed run was writing (this is the only instance: it won the lock).
    if (const int n = clip::remove_unfinished_images(QStringLiteral("./img/")))
        qCInfo(lcApp).noquote() << QStringLiteral("已删除未写完的图片文件 %1 个").arg(n);
    // And what a killed sync was downloading (up to the history's size).
    if (const int n = cloud::remove_sync_leftovers(QString::fromStdString(store::DEFAULT_DB_PATH),
                                                   QStringLiteral("./img/")))
        qCInfo(lcApp).noquote() << QStringLiteral("已删除同步中断时留下的下载文件 %1 个").arg(n);
    if (!QFileInfo::exists(QString::fromStdString(settings::SETTINGS_PATH)))
        settings::write_settings_file(settings::SETTINGS_PATH, settings::DEFAULT_SETTINGS);
    return std::nullopt;
}

void setup_process(const settings::Settings& s) {
    QApplication::setFont(QFont(QStringLiteral("Segoe UI"), 9));
    // The Windows look where it exists, Qt's own elsewhere.
    if (!QApplication::setStyle(QStringLiteral("windowsvista")))
        QApplication::setStyle(QStringLiteral("Fusion"));
    qApp->setStyleSheet(ui::main_style_sheet());
    const QString dir = QLibraryInfo::location(QLibraryInfo::TranslationsPath);
    auto* t = new QTranslator(qApp);
    if (t->load(QStringLiteral("qtbase_zh_CN"), dir) || t->load(QStringLiteral("qt_zh_CN"), dir))
        QApplication::installTranslator(t);
    else
        delete t;
    QPixmapCache::setCacheLimit(10240);
    list::show_image_list = s.show_image_list ? 1 : 0;
    list::show_delete_button = s.quick_delete_list ? 1 : 0;
}

QString BuildFailure::message() const {
    if (kind == Folder)
        return QStringLiteral("程序文件夹无法写入，程序将退出：cannot create folder %1")
            .arg(detail);
    return QStringLiteral("主窗口创建失败，程序将退出：%1").arg(detail);
}

std::variant<std::unique_ptr<Window>, BuildFailure> build_main_window(AppContext& ctx) {
    if (const auto missing = file_init())
        return BuildFailure{BuildFailure::Folder, *missing};
    try {
        if (!ctx.settings) {
            const QString file =
                ctx.dir.isEmpty()
                    ? QString::fromStdString(settings::SETTINGS_PATH)
                    : QDir(ctx.dir).filePath(QString::fromStdString(settings::SETTINGS_PATH));
            ctx.settings =
                std::make_shared<settings::SettingsService>(QDir::cleanPath(file).toStdString());
        }
        // A limit nobody chose never prunes the history that is there.
        if (ctx.store && !ctx.settings->limit_chosen()) {
            try {
                ctx.settings->fit_limit_to_history(ctx.store->count_items(0));
            } catch (const std::exception& e) {
                qCWarning(lcApp).noquote()
                    << QStringLiteral("无法清点历史记录：%1").arg(QString::fromUtf8(e.what()));
            }
        }
        setup_process(ctx.settings->current());
        return std::make_unique<Window>(ctx);
    } catch (const std::exception& e) {
        return BuildFailure{BuildFailure::Window, QString::fromUtf8(e.what())};
    } catch (...) {
        return BuildFailure{BuildFailure::Window, QStringLiteral("unknown error")};
    }
}

namespace {

// What the user is told about a database that cannot be used, by its cause.
QString store_problem_text(store::StoreProblem problem) {
    switch (problem) {
        case store::StoreProblem::locked:
            return QStringLiteral("它正被另一个程序锁定");
        case store::StoreProblem::read_only:
            return QStringLiteral("没有写入它的权限（文件或所在文件夹只读）");
        case store::StoreProblem::not_a_database:
            return QStringLiteral("它不是 SQLite 数据库");
        case store::StoreProblem::damaged:
            return QStringLiteral("它已损坏");
        case store::StoreProblem::is_folder:
            return QStringLiteral("该位置是一个文件夹，而不是文件");
        case store::StoreProblem::none:
        case store::StoreProblem::other:
            break;
    }
    return QStringLiteral("无法读写它");
}

QString store_problem_message(store::StoreProblem problem, const std::string& detail) {
    return store_problem_text(problem) + QStringLiteral("（") + QString::fromStdString(detail) +
           QStringLiteral("）");
}

}  // namespace

QString open_process_store(AppContext& ctx) {
    // A damaged file is refused before anything is written to it. What its header and
    // schema show is checked here; reading every page (which grows with the history) runs
    // beside the start-up, and the store writes nothing until it has passed.
    const store::StoreCheck check = store::check_database_structure(store::DEFAULT_DB_PATH);
    if (!check.ok())
        return store_problem_message(check.problem, check.detail);
    ctx.store_check = std::make_shared<store::DeferredCheck>(store::DEFAULT_DB_PATH);
    try {
        ctx.store = std::make_shared<store::HistoryStore>(store::DEFAULT_DB_PATH, ctx.store_check);
        return {};
    } catch (const store::StoreOpenError& e) {
        ctx.store.reset();
        return store_problem_message(e.problem, e.what());
    } catch (const std::exception& e) {
        ctx.store.reset();
        return store_problem_message(store::StoreProblem::other, e.what());
    }
}

void report_fatal(const QString& message) {
    qCCritical(lcApp).noquote() << message;
    show_fatal_dialog(message);
}

void show_fatal_dialog(const QString& message) {
    if (!qApp || !ui::has_real_screen())
        return;
    QMessageBox box(QMessageBox::Critical, QStringLiteral("澜钥剪贴"), message, QMessageBox::Ok);
#ifdef Q_OS_UNIX
    // A logout or a kill closes the box too (and so ends a start that was refused); while
    // the program runs, its own handler ends it, the box with it.
    std::optional<QuitOnSignals> on_signals;
    if (!QuitOnSignals::active())
        on_signals.emplace([&box] { box.reject(); });
#endif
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
    QStringList given;
    for (int i = 1; i < argc; ++i)
        given << QString::fromLocal8Bit(argv[i]);
    // Help, version and a command line that cannot be understood touch no file.
    const CommandLine cli = parse_command_line(given);
    switch (cli.action) {
        case CliAction::help:
            print_text(false, help_text());
            return 0;
        case CliAction::version:
            print_text(false, version_text());
            return 0;
        case CliAction::error:
            print_text(true, cli.error + QLatin1Char('\n'));
            return EXIT_USAGE;
        default:
            break;
    }
    // A sync is asked of the running instance only: nothing starts for it.
    if (cli.action == CliAction::sync)
        return sync_command();
    const bool command = is_instance_command(cli.action);
    if (command) {
        const SendResult sent = send_command(cli.action, false);
        if (sent != SendResult::none_running)
            return command_outcome(sent);
        // Nothing to hide; show and toggle start an instance that shows its window.
        if (cli.action == CliAction::hide)
            return 0;
    }
#ifdef Q_OS_UNIX
    catch_quit_signals();  // a signal during start-up ends the program once it runs
#endif
    // Before the application object exists.
    AppContext ctx;
    ctx.dir = _fix_working_dir();
    platform::_ensure_qt_platform_plugin_path();
    prepare_qt_process();
    // What the program creates (database, images, settings, log) is the user's alone.
    platform::make_created_files_private();
    platform::return_large_blocks();
    // Of starts made at the same moment, one goes on; the others end at once, before they
    // touch the data folder (a command among them goes to the one that goes on).
    InstanceLock lock(InstanceLock::path_for(UiName));
    if (lock.held_elsewhere())
        return command ? command_outcome(send_command(cli.action, true)) : 0;
    const DataFolder folder = settle_data_folder(ctx.dir);
    if (!folder.problem.isEmpty())
        return refuse_start(folder.message(), EXIT_NO_FOLDERS, argc, argv);
    ctx.dir = folder.dir;
    // One instance per history, whatever the environment: the lock above is the runtime
    // folder's, which another shell (su, ssh, cron) may not share. This one lies beside the
    // database and is taken before it is opened.
    QDir(ctx.dir).mkpath(QFileInfo(QString::fromStdString(store::DEFAULT_DB_PATH)).path());
    InstanceLock history_lock(QDir(ctx.dir).filePath(
        QString::fromStdString(store::DEFAULT_DB_PATH) + QStringLiteral(".lock")));
    if (history_lock.held_elsewhere()) {
        if (!command)
            return 0;  // as any second start
        print_text(true,
                   QStringLiteral("lyclip: 命令未送达：使用历史 %1 的实例正在运行，但它在另一个"
                                  "运行时文件夹（XDG_RUNTIME_DIR）里接收命令；请在启动它的"
                                  "会话中运行此命令\n")
                       .arg(QDir::toNativeSeparators(ctx.dir)));
        return EXIT_NOT_REACHED;
    }
    core::log::install(QDir(ctx.dir).filePath(QStringLiteral("app.log")));
    qCWarning(lcApp).noquote() << folder.log_line();
    if (folder.icons_not_copied > 0)
        qCWarning(lcApp).noquote()
            << QStringLiteral("图标文件有 %1 个未能复制到数据文件夹").arg(folder.icons_not_copied);
    QString db_error = open_process_store(ctx);
    // Without a display nothing can be shown while the database is read through: the
    // answer comes first, so that a damaged file still ends the start cleanly.
    if (db_error.isEmpty() && !display_available() && ctx.store_check) {
        const store::StoreCheck& result = ctx.store_check->wait();
        if (!result.ok()) {
            db_error = store_problem_message(result.problem, result.detail);
            ctx.store.reset();
        }
    }

    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QGuiApplication::setDesktopSettingsAware(true);

    const auto refusal = [dir = ctx.dir](const QString& reason) {
        return QStringLiteral("无法打开历史数据库 %1：%2。文件未作任何改动，程序将退出。")
            .arg(
                QDir::cleanPath(QDir(dir).filePath(QString::fromStdString(store::DEFAULT_DB_PATH))),
                reason);
    };
    if (!db_error.isEmpty())
        return refuse_start(refusal(db_error), EXIT_BAD_DATABASE, argc, argv);

    if (!display_available())
        return no_display();
    QApplication qapp(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    select_platform_backend();

    SingleInstanceGuard guard(UiName);
    if (guard.another_instance_running(100)) {
        ctx.store.reset();
        return command ? command_outcome(send_command(cli.action, true)) : 0;
    }
    guard.listen();

    auto built = build_main_window(ctx);
    if (const BuildFailure* failure = std::get_if<BuildFailure>(&built)) {
        report_fatal(failure->message());
        return failure->kind == BuildFailure::Folder ? EXIT_NO_FOLDERS : EXIT_NO_WINDOW;
    }
    auto window = std::move(std::get<std::unique_ptr<Window>>(built));
    // The full check of the database runs beside the start; a file it finds damaged is
    // refused as at the start, before anything was written to it (the store waits for it).
    QTimer check_done;
    const store::PendingCheck store_check = ctx.store_check;
    QObject::connect(&check_done, &QTimer::timeout, [&] {
        if (!store_check || !store_check->done())
            return;
        check_done.stop();
        const store::StoreCheck& result = store_check->wait();
        if (result.ok())
            return;
        report_fatal(refusal(store_problem_message(result.problem, result.detail)));
        QApplication::exit(EXIT_BAD_DATABASE);
    });
    check_done.start(20);
    // Once the window is up.
    QTimer::singleShot(0, [store_check] {
        if (store_check)
            store_check->start();
    });
    QObject::connect(&guard, &SingleInstanceGuard::command_received, window.get(),
                     [w = window.get()](CliAction action) { run_instance_command(*w, action); });
    QObject::connect(&guard, &SingleInstanceGuard::sync_requested, window.get(),
                     [w = window.get()](const SyncReplyFn& reply) {
                         // Once the request's own handling has ended.
                         QTimer::singleShot(0, w, [w, reply] {
                             const SyncSession::Outcome outcome =
                                 w->sync()->run(QStringLiteral("sync"), false);
                             reply(outcome.ok, outcome.message);
                         });
                     });
    if (window->autoshow()) {
        window->fit()->_prepare_show_geometry(QStringLiteral("startup"));
        window->show();
    } else {
        window->hide();
        // Started by --show or --toggle: shown as the tray shows it.
        if (command)
            run_instance_command(*window, CliAction::show);
    }

#ifdef Q_OS_UNIX
    // Logout, kill and a closed terminal end the program as its exit does.
    // A paste in progress finishes first (it holds the exit for at most its watchdog).
    std::function<void()> end_program = [&end_program, w = window.get()] {
        if (w->is_pasting()) {
            QTimer::singleShot(100, w, end_program);
            return;
        }
        w->exitUI(QStringLiteral("otherButton"));
    };
    QuitOnSignals on_signals(end_program);
#endif
    const int rc = QApplication::exec();
    const bool restart = window->restart_requested();
    window.reset();
    ctx.store.reset();
    ctx.settings.reset();
    if (restart) {
        // The successor starts once this process has let go of the store and of the
        // single-instance checks, which would otherwise send it away.
        guard.close();
        history_lock.release();
        lock.release();
        // Qt's options again, not the command that started this process.
        if (!QProcess::startDetached(QCoreApplication::applicationFilePath(), cli.qt_args, ctx.dir))
            report_fatal(QStringLiteral("程序未能重新启动，请手动启动。"));
    }
    return rc;
}

}  // namespace app
