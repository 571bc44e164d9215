/*
 * Turns the argument list into a single CommandLine and translates commands to and from the word
 * sent to the running instance. The parser goes through the arguments once, setting Qt's options
 * aside in their original order, and leaves through failure() at the first argument it cannot
 * accept. Help and version are settled only after the loop, so they win over a command but not
 * over a mistake. Nothing is printed or run here and no state is kept: the caller acts on the
 * result and outputs the texts.
 */
#include "app/command_line.h"

#include <iterator>

namespace app {
namespace {

// Options of Qt's application object: those that take a value, then those that do not.
const char* const QT_VALUE_OPTIONS[] = {"platform",
                                        "platformpluginpath",
                                        "platformtheme",
                                        "plugin",
                                        "qwindowgeometry",
                                        "qwindowicon",
                                        "qwindowtitle",
                                        "style",
                                        "stylesheet",
                                        "session",
                                        "display",
                                        "geometry",
                                        "title",
                                        "name",
                                        "qmljsdebugger",
                                        "visual",
                                        "ncols",
                                        "cmap",
                                        "fn",
                                        "font",
                                        "bg",
                                        "background",
                                        "fg",
                                        "foreground",
                                        "btn",
                                        "button",
                                        "im",
                                        "inputstyle"};
// Qt's X11 option "-sync" is not among them: "--sync" and "-sync" are the sync command.
const char* const QT_FLAG_OPTIONS[] = {"reverse", "widgetcount", "nograb", "dograb"};

// Compares whole names with case, so an abbreviated Qt option is not recognised.
bool is_one_of(const QString& name, const char* const* begin, const char* const* end) {
    for (auto it = begin; it != end; ++it)
        if (name == QLatin1String(*it))
            return true;
    return false;
}

// Starts from a new CommandLine, so a failed parse hands back no Qt arguments, even those already
// collected.
CommandLine failure(const QString& text) {
    CommandLine out;
    out.action = CliAction::error;
    out.error = QStringLiteral("lyclip: %1（用法见 lyclip --help）").arg(text);
    return out;
}

}  // namespace

// The list must not include the program's own name: a word without a dash that is not the value of
// a Qt option is refused as a surplus argument.
CommandLine parse_command_line(const QStringList& args) {
    CommandLine out;
    // Only noted during the loop, so that the remaining arguments are still checked: "--help
    // --bogus" is an error, while "--toggle --help" shows the help.
    bool help = false, version = false;
    QString command_option;
    for (int i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            help = true;
            continue;
        }
        if (arg == QLatin1String("--version")) {
            version = true;
            continue;
        }
        // Here start means that no command matched, and the argument goes on to be tried as a Qt
        // option.
        CliAction command = CliAction::start;
        if (arg == QLatin1String("--toggle"))
            command = CliAction::toggle;
        else if (arg == QLatin1String("--show"))
            command = CliAction::show;
        else if (arg == QLatin1String("--hide"))
            command = CliAction::hide;
        else if (arg == QLatin1String("--sync") || arg == QLatin1String("-sync"))
            command = CliAction::sync;
        if (command != CliAction::start) {
            // The same option given twice is harmless; two different ones, such as --show and
            // --hide, are refused rather than letting the last one win.
            if (!command_option.isEmpty() && command_option != arg)
                return failure(
                    QStringLiteral("选项 %1 与 %2 不能同时使用").arg(command_option, arg));
            command_option = arg;
            out.action = command;
            continue;
        }
        // Qt takes its options with one dash or two, and a value after a blank or "=".
        QString name = arg;
        // Two dashes are tested first, since the test for one would match them too. A lone "-"
        // counts as a surplus argument, and a lone "--" leaves an empty name that ends as an
        // unknown option.
        if (name.startsWith(QLatin1String("--")))
            name.remove(0, 2);
        else if (name.startsWith(QLatin1Char('-')) && name.size() > 1)
            name.remove(0, 1);
        else
            return failure(QStringLiteral("多余的参数 “%1”").arg(arg));
        const int eq = name.indexOf(QLatin1Char('='));
        // "--platform=xcb" is looked up as "platform", and having its value inside it, takes no
        // further argument.
        const QString bare = eq < 0 ? name : name.left(eq);
        if (is_one_of(bare, std::begin(QT_VALUE_OPTIONS), std::end(QT_VALUE_OPTIONS))) {
            out.qt_args << arg;
            if (eq < 0) {
                if (i + 1 >= args.size())
                    return failure(QStringLiteral("选项 %1 缺少取值").arg(arg));
                // Stepping i takes the value out of the loop's sight. It is passed on unchecked,
                // so in "-title --help" the second word is a title and not a request for help.
                out.qt_args << args.at(++i);
            }
            continue;
        }
        // A flag takes no value, so "--reverse=1" falls through to the unknown option error.
        if (eq < 0 && is_one_of(bare, std::begin(QT_FLAG_OPTIONS), std::end(QT_FLAG_OPTIONS))) {
            out.qt_args << arg;
            continue;
        }
        return failure(QStringLiteral("未知选项 “%1”").arg(arg));
    }
    if (help)
        out.action = CliAction::help;
    else if (version)
        out.action = CliAction::version;
    return out;
}

// The empty result for the remaining actions matters: is_instance_command() uses it to tell
// commands from the rest.
QByteArray command_word(CliAction action) {
    switch (action) {
        case CliAction::toggle:
            return QByteArrayLiteral("toggle");
        case CliAction::show:
            return QByteArrayLiteral("show");
        case CliAction::hide:
            return QByteArrayLiteral("hide");
        case CliAction::sync:
            return QByteArrayLiteral("sync");
        default:
            return {};
    }
}

CliAction command_from_word(const QByteArray& word) {
    // Searches through command_word(), so each word is spelled in one place. A new command must be
    // added to this list as well, or its word comes back as error, as an empty or unknown word
    // does.
    for (CliAction a : {CliAction::toggle, CliAction::show, CliAction::hide, CliAction::sync})
        if (word == command_word(a))
            return a;
    return CliAction::error;
}

QString help_text() {
    return QStringLiteral(
        "用法：lyclip [选项]\n"
        "澜钥剪贴：剪贴板历史管理器。不带选项启动时在后台运行（托盘图标），\n"
        "已在运行时直接退出。\n"
        "\n"
        "选项：\n"
        "  --toggle     显示或隐藏正在运行的窗口（与全局快捷键相同）；未运行时启动并显示\n"
        "  --show       显示正在运行的窗口；未运行时启动并显示\n"
        "  --hide       隐藏正在运行的窗口；未运行时什么也不做\n"
        "  --sync       让正在运行的实例执行一次双向云同步，等待结束并显示结果；\n"
        "               成功时退出码为 0，失败或没有实例在运行时为 1\n"
        "  --version    显示版本并退出\n"
        "  -h, --help   显示本帮助并退出\n"
        "\n"
        "桌面环境占用了 Super+V 时，可在系统的键盘快捷键设置中把 “lyclip --toggle”\n"
        "绑定到任意按键。\n");
}

QString version_text() {
    return QStringLiteral("lyclip %1\n").arg(QStringLiteral(LYCLIP_VERSION));
}

}  // namespace app
