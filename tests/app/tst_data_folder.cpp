// The choice of the data folder and the preparation of a per-user folder.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include "app/data_folder.h"
#include "support/files.h"

using app::DataPlace;

// Tests the choice of folder apart from the facts it rests on. choose_data_place() gets its four
// flags from a table, while the functions that gather such facts look at real folders. Preparing
// the per-user folder and refreshing the icons are then judged by their return values and by what
// they leave on disk. Each test that touches the disk builds its own temporary directory, so the
// tests need no order.
Q_DECLARE_METATYPE(app::DataPlace)

class TestDataFolder : public QObject {
    Q_OBJECT

  private slots:
    // The rows fix a precedence: a history beside the program, then one per user, then per user
    // for an installed or read-only program, and beside the program for the rest.
    void choice_data() {
        QTest::addColumn<bool>("holds_data");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<bool>("writable");
        QTest::addColumn<bool>("per_user_holds_data");
        QTest::addColumn<DataPlace>("place");
        QTest::newRow("portable folder")
            << false << false << true << false << DataPlace::beside_program;
        QTest::newRow("read-only folder")
            << false << false << false << false << DataPlace::per_user;
        // Being installed decides alone: the folder is writable here, as it may be for root, and
        // still not used.
        QTest::newRow("system install") << false << true << true << false << DataPlace::per_user;
        QTest::newRow("system install, read-only")
            << false << true << false << false << DataPlace::per_user;
        // An existing history is never hidden by a switch: beside the program first, then
        // per user.
        QTest::newRow("history in a read-only folder")
            << true << false << false << false << DataPlace::beside_program;
        QTest::newRow("history beside an installed program")
            << true << true << false << false << DataPlace::beside_program;
        QTest::newRow("histories in both places")
            << true << false << true << true << DataPlace::beside_program;
        // Differs from the first row only in the last flag, which turns the answer from
        // beside_program to per_user.
        QTest::newRow("history per user, program folder writable again")
            << false << false << true << true << DataPlace::per_user;
    }

    void choice() {
        QFETCH(bool, holds_data);
        QFETCH(bool, installed);
        QFETCH(bool, writable);
        QFETCH(bool, per_user_holds_data);
        QFETCH(DataPlace, place);
        // The braces fill the flags by position and all are bool, so a swapped pair would compile
        // and silently test another case.
        QCOMPARE(app::choose_data_place({holds_data, installed, writable, per_user_holds_data}),
                 place);
    }

    void holds_data() {
        QTemporaryDir root;
        const QString folder = root.filePath(QStringLiteral("folder"));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(!app::holds_data(folder));
        QVERIFY(!app::holds_data(QString()));
        QVERIFY(!app::holds_data(root.filePath(QStringLiteral("missing"))));
#ifdef Q_OS_UNIX
        // A link to a history on a drive that is not there: still a history, not a reason
        // to start a new one elsewhere.
        QVERIFY(QFile::link(root.filePath(QStringLiteral("unmounted/data")),
                            folder + QStringLiteral("/data")));
        // QFile::exists() follows links and would say no here, so holds_data() has to notice the
        // link itself.
        QVERIFY(app::holds_data(folder));
        // Removes the link, not its target. Left in place, it would make the mkpath() below fail.
        QVERIFY(QFile::remove(folder + QStringLiteral("/data")));
#endif
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/data")));
        // An empty data folder is enough; no database has to be in it.
        QVERIFY(app::holds_data(folder));
        const QString per_user = root.filePath(QStringLiteral("per user"));
        QVERIFY(QDir().mkpath(per_user + QStringLiteral("/data")));
        // The program folder does not exist and the per-user one has data, so a mix-up of the two
        // facts would show.
        const app::ProgramFolderFacts facts =
            app::inspect_program_folder(root.filePath(QStringLiteral("elsewhere")), per_user);
        QVERIFY(facts.per_user_holds_data);
        QVERIFY(!facts.holds_data);
    }

    void installed_layout() {
        QTemporaryDir root;
        const QString bin = root.filePath(QStringLiteral("usr/bin"));
        QVERIFY(QDir().mkpath(bin));
        QVERIFY(app::installed_share_dir(bin).isEmpty());
        QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("usr/share/lyclip/icon"))));
        // Compared as text, so the result must be a clean path: usr/bin/../share/lyclip would
        // fail. It is also the parent of icon, not icon itself.
        QCOMPARE(app::installed_share_dir(bin), root.filePath(QStringLiteral("usr/share/lyclip")));
        QVERIFY(app::inspect_program_folder(bin, QString()).installed);
        // Only an executable in bin/ is installed; a portable folder beside a share/ is not.
        const QString other = root.filePath(QStringLiteral("usr/app"));
        QVERIFY(QDir().mkpath(other));
        QVERIFY(app::installed_share_dir(other).isEmpty());
        QVERIFY(!app::inspect_program_folder(other, QString()).holds_data);
        QVERIFY(QDir().mkpath(other + QStringLiteral("/data")));
        QVERIFY(app::inspect_program_folder(other, QString()).holds_data);
    }

    void per_user_folder() {
        QTemporaryDir root;
        const QString dir = root.filePath(QStringLiteral("share 数据/lyclip"));
        // The return value is an error message, and empty means success. Both levels of the path
        // are missing and must be made.
        QCOMPARE(app::prepare_per_user_folder(dir), QString());
        QVERIFY(QFileInfo(dir).isDir());
#ifdef Q_OS_UNIX
        // Masks out the owner's bits and requires the rest to be zero: mode 0700 passes, 0750
        // fails.
        QCOMPARE(QFileInfo(dir).permissions() &
                     (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther |
                      QFile::ExeGroup | QFile::ExeOther),
                 QFile::Permissions());
#endif
        // An existing folder is used as it is.
        QVERIFY(harness::write_file(dir + QStringLiteral("/data/kept"), "x"));
        QCOMPARE(app::prepare_per_user_folder(dir), QString());
        QCOMPARE(harness::read_all(dir + QStringLiteral("/data/kept")), QByteArray("x"));

        const QString file = root.filePath(QStringLiteral("a file"));
        QVERIFY(harness::write_file(file, "not a folder"));
        // A file in the folder's place must give a message and stay intact, not be replaced to
        // make room.
        QVERIFY(!app::prepare_per_user_folder(file).isEmpty());
        QCOMPARE(harness::read_all(file), QByteArray("not a folder"));
        QVERIFY(!app::prepare_per_user_folder(QString()).isEmpty());
    }

    void icon_files() {
        QTemporaryDir root;
        const QString from = root.filePath(QStringLiteral("share/icon"));
        const QString to = root.filePath(QStringLiteral("user/icon"));
        // Three cases in the target: text.png differs from its source, image.png equals it, and
        // mine.png has no source.
        QVERIFY(harness::write_file(from + QStringLiteral("/text.png"), "new text icon"));
        QVERIFY(harness::write_file(from + QStringLiteral("/image.png"), "image icon"));
        QVERIFY(harness::write_file(to + QStringLiteral("/image.png"), "image icon"));
        QVERIFY(harness::write_file(to + QStringLiteral("/text.png"), "old"));
        QVERIFY(harness::write_file(to + QStringLiteral("/mine.png"), "the user's"));
        const QDateTime image_time = QFileInfo(to + QStringLiteral("/image.png")).lastModified();
        // Without this pause a needless rewrite of image.png could get the same time stamp and
        // pass the comparison below unnoticed.
        QTest::qWait(20);
        // Returns the number of files that failed, not the number copied: text.png is replaced
        // here and the result is still 0.
        QCOMPARE(app::refresh_icon_files(from, to), 0);
        QCOMPARE(harness::read_all(to + QStringLiteral("/text.png")), QByteArray("new text icon"));
        QCOMPARE(harness::read_all(to + QStringLiteral("/image.png")), QByteArray("image icon"));
        QCOMPARE(QFileInfo(to + QStringLiteral("/image.png")).lastModified(), image_time);
        QCOMPARE(harness::read_all(to + QStringLiteral("/mine.png")), QByteArray("the user's"));
        // The three are text.png, image.png and mine.png. Hidden files are listed so that a
        // leftover with a leading dot counts too.
        QCOMPARE(QDir(to).entryList(QDir::Files | QDir::Hidden).size(), 3);  // no side file left
        // Nothing to copy from: nothing done.
        QCOMPARE(app::refresh_icon_files(root.filePath(QStringLiteral("none")), to), 0);
        QCOMPARE(app::refresh_icon_files(QString(), to), 0);
        // A target that cannot be made: every file counted.
        QVERIFY(harness::write_file(root.filePath(QStringLiteral("blocked")), "file"));
        // blocked is a file, so no folder can be made under it, and both source icons fail: 2.
        QCOMPARE(app::refresh_icon_files(from, root.filePath(QStringLiteral("blocked/icon"))), 2);
    }
};

// Creates a core application without a GUI, so these tests run without a display.
QTEST_GUILESS_MAIN(TestDataFolder)
#include "tst_data_folder.moc"
