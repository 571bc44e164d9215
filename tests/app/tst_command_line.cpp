// The command line as the program reads it: its own options, Qt's options passed through,
// and the one-line refusal of anything else.
#include <QtTest>

#include "app/command_line.h"

using app::CliAction;

// Runs argument lists through app::parse_command_line and compares the action, the arguments kept
// for Qt and the error text with a table. parses_data() fills that table and parses() runs once
// per row, so a new case needs a row and no code. The two remaining slots check the words sent
// between processes and the printed texts. No slot leaves state for another. The metatype
// declaration lets CliAction travel in a QVariant, as the table's columns require.
Q_DECLARE_METATYPE(app::CliAction)

class TestCommandLine : public QObject {
    Q_OBJECT

  private slots:
    void parses_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<CliAction>("action");
        QTest::addColumn<QStringList>("qt_args");
        QTest::addColumn<QString>("named");  // what the refusal names

        // A typed list, because each value streamed into a row must have exactly the type of its
        // column.
        const QStringList none;
        QTest::newRow("bare start") << none << CliAction::start << none << QString();
        QTest::newRow("help") << QStringList{"--help"} << CliAction::help << none << QString();
        QTest::newRow("-h") << QStringList{"-h"} << CliAction::help << none << QString();
        QTest::newRow("version") << QStringList{"--version"} << CliAction::version << none
                                 << QString();
        // Help comes last here and still wins, so the parser cannot settle on the first option it
        // knows.
        QTest::newRow("help wins over version")
            << QStringList{"--version", "--help"} << CliAction::help << none << QString();
        QTest::newRow("help beside a command")
            << QStringList{"--toggle", "--help"} << CliAction::help << none << QString();
        QTest::newRow("toggle") << QStringList{"--toggle"} << CliAction::toggle << none
                                << QString();
        QTest::newRow("show") << QStringList{"--show"} << CliAction::show << none << QString();
        QTest::newRow("hide") << QStringList{"--hide"} << CliAction::hide << none << QString();
        QTest::newRow("sync") << QStringList{"--sync"} << CliAction::sync << none << QString();
        // Qt's X11 "-sync" never reaches Qt: it is this program's command.
        QTest::newRow("sync, one dash")
            << QStringList{"-sync"} << CliAction::sync << none << QString();
        // The first command stands and the second is the one refused, so the message must name
        // --show.
        QTest::newRow("sync beside another command")
            << QStringList{"--sync", "--show"} << CliAction::error << none
            << QStringLiteral("--show");
        // A repeat asks for nothing new, so it is no conflict, unlike two different commands.
        QTest::newRow("the same command twice")
            << QStringList{"--show", "--show"} << CliAction::show << none << QString();
        // The option takes the next word as its value: both go to Qt in their order, and --toggle
        // is still read as a command.
        QTest::newRow("Qt option with its value")
            << QStringList{"-platform", "xcb", "--toggle"} << CliAction::toggle
            << QStringList{"-platform", "xcb"} << QString();
        QTest::newRow("Qt option with =") << QStringList{"--style=fusion"} << CliAction::start
                                          << QStringList{"--style=fusion"} << QString();
        QTest::newRow("Qt flag") << QStringList{"-reverse"} << CliAction::start
                                 << QStringList{"-reverse"} << QString();
        // The value is taken before it can be matched against the commands; otherwise this row
        // would give hide.
        QTest::newRow("a Qt option's value that looks like ours")
            << QStringList{"-title", "--hide"} << CliAction::start
            << QStringList{"-title", "--hide"} << QString();

        QTest::newRow("unknown option")
            << QStringList{"--bogus"} << CliAction::error << none << QStringLiteral("--bogus");
        QTest::newRow("unknown single-dash option")
            << QStringList{"-x"} << CliAction::error << none << QStringLiteral("-x");
        // An unknown argument beats help even when help comes first, so the whole line must be
        // read before an action is chosen.
        QTest::newRow("unknown beside help") << QStringList{"--help", "--nope"} << CliAction::error
                                             << none << QStringLiteral("--nope");
        QTest::newRow("a word") << QStringList{"toggle"} << CliAction::error << none
                                << QStringLiteral("toggle");
        // One argument with a blank inside: the message must name it whole, not cut at the blank
        // or garbled.
        QTest::newRow("Chinese and blanks")
            << QStringList{QStringLiteral("--显示 窗口")} << CliAction::error << none
            << QStringLiteral("--显示 窗口");
        QTest::newRow("two commands") << QStringList{"--show", "--hide"} << CliAction::error << none
                                      << QStringLiteral("--hide");
        QTest::newRow("Qt option without its value")
            << QStringList{"-platform"} << CliAction::error << none << QStringLiteral("-platform");
        // The = form is accepted only where the option takes a value: --style=fusion passes, this
        // does not.
        QTest::newRow("a flag given a value") << QStringList{"--reverse=1"} << CliAction::error
                                              << none << QStringLiteral("--reverse=1");
        QTest::newRow("bare dash")
            << QStringList{"-"} << CliAction::error << none << QStringLiteral("-");
    }

    void parses() {
        QFETCH(QStringList, args);
        QFETCH(CliAction, action);
        QFETCH(QStringList, qt_args);
        QFETCH(QString, named);
        const app::CommandLine cli = app::parse_command_line(args);
        QCOMPARE(cli.action, action);
        if (action == CliAction::error) {
            // Only the named argument and the hint at --help are required, so the wording may
            // change. qt_args is not compared for a refusal.
            QVERIFY2(cli.error.contains(named), qPrintable(cli.error));
            QVERIFY2(cli.error.contains(QStringLiteral("--help")), qPrintable(cli.error));
            QVERIFY(!cli.error.contains(QLatin1Char('\n')));
        } else {
            QVERIFY(cli.error.isEmpty());
            QCOMPARE(cli.qt_args, qt_args);
        }
    }

    // The words on the socket: each command comes back as itself, anything else as no command.
    void words() {
        for (CliAction a : {CliAction::toggle, CliAction::show, CliAction::hide, CliAction::sync})
            QCOMPARE(app::command_from_word(app::command_word(a)), a);
        QVERIFY(app::command_word(CliAction::start).isEmpty());
        // The match is exact in case and blanks. A line end spoils it too, so a caller must strip
        // that first.
        for (const char* junk : {"", "Toggle", "toggle ", "show\n", "hide\r", "quit", "rm -rf /"})
            QCOMPARE(app::command_from_word(QByteArray(junk)), CliAction::error);
    }

    void texts() {
        const QString help = app::help_text();
        for (const char* option : {"--toggle", "--show", "--hide", "--sync", "--version", "--help"})
            QVERIFY2(help.contains(QLatin1String(option)), option);
        QVERIFY(app::version_text().startsWith(QStringLiteral("lyclip ")));
        QVERIFY(app::version_text().endsWith(QLatin1Char('\n')));
    }
};

// No application object exists here, so parsing and texts must work before one is created.
QTEST_APPLESS_MAIN(TestCommandLine)
#include "tst_command_line.moc"
