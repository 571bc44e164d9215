// Start-up as a user meets it, with real processes: the program folder as working
// directory, one instance per user, a stale server left by a crash, a damaged database,
// and the window shown or not on a real (virtual) display.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocalSocket>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>
#include <csignal>
#include <functional>
#include <memory>

#include <SQLiteCpp/Database.h>

#include "support/harness.h"

using namespace harness;

class TestStartup : public QObject {
    Q_OBJECT

    // Waits until the program in `in` is fully up: its server listens and its folders and
    // settings file are made.
    static bool running(const Install& in) {
        return QTest::qWaitFor(
            [&] {
                return QFile::exists(in.socket()) &&
                       QFile::exists(in.file(QStringLiteral("img/common"))) &&
                       QFile::exists(in.file(QStringLiteral("data/setting.ini")));
            },
            30000);
    }

  private slots:
    void initTestCase() {
        QVERIFY2(QFile::exists(qEnvironmentVariable("LYCLIP_TEST_BIN")), "LYCLIP_TEST_BIN");
    }

    void folders_are_made_beside_the_program() {
        Install in;
        auto p = start(in, in.env());
        // file_init makes the folders, then the settings file.
        const char* const made[] = {"img", "data", "img/common", "data/setting.ini",
                                    "data/clipboard.db"};
        QVERIFY(QTest::qWaitFor(
            [&] {
                for (const char* rel : made)
                    if (!QFile::exists(in.file(QString::fromLatin1(rel))))
                        return false;
                return true;
            },
            30000));
        QVERIFY(
            !QFile::exists(QDir::temp().filePath(QStringLiteral("data/setting.ini"))) ||
            QFileInfo(QDir::temp().filePath(QStringLiteral("data/setting.ini"))).lastModified() <
                QFileInfo(in.file(QStringLiteral("data/setting.ini"))).lastModified());
        QCOMPARE(p->state(), QProcess::Running);
        stop(*p);
    }

    void second_start_ends_at_once() {
        Install in;
        auto first = start(in, in.env());
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(in.socket()); }, 30000));
        QElapsedTimer clock;
        clock.start();
        auto second = start(in, in.env());
        QVERIFY(second->waitForFinished(60000));
        // It ends as soon as it has found the first one (about 100 ms on an idle machine,
        // most of it loading Qt).
        qInfo("second start ended after %lld ms", static_cast<long long>(clock.elapsed()));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        // The running instance is untouched and still answers.
        QCOMPARE(first->state(), QProcess::Running);
        auto third = start(in, in.env());
        QVERIFY(third->waitForFinished(10000));
        QCOMPARE(third->exitCode(), 0);
        stop(*first);
    }

    void crashed_instance_does_not_block() {
        Install in;
        auto first = start(in, in.env());
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(in.socket()); }, 30000));
        ::kill(static_cast<pid_t>(first->processId()), SIGKILL);
        first->waitForFinished(3000);
        QVERIFY(QFile::exists(in.socket()));  // the crash left its entry behind
        auto again = start(in, in.env());
        // Past the dead entry: its own server takes connections there. (No command here: one
        // given before it holds the lock would take the lock itself, find nobody and end,
        // and this start would end as a second one.)
        QVERIFY(QTest::qWaitFor(
            [&] {
                QLocalSocket probe;
                probe.connectToServer(in.socket());
                return probe.waitForConnected(1000);
            },
            60000));
        QCOMPARE(again->state(), QProcess::Running);
        auto extra = start(in, in.env());
        QVERIFY(extra->waitForFinished(60000));
        QCOMPARE(extra->exitCode(), 0);
        QVERIFY(stop(*again));
    }

    // Another user's instance neither blocks this user's start nor is reached by it, also
    // when the other user inherited this user's runtime folder (su, sudo -E) or has none.
    void other_user_is_not_blocked_data() {
        QTest::addColumn<QString>("their_runtime");
        QTest::newRow("own runtime folder") << "own";
        QTest::newRow("inherited runtime folder") << "inherited";
        QTest::newRow("no runtime folder") << "none";
    }

    void other_user_is_not_blocked() {
        QFETCH(QString, their_runtime);
        if (::geteuid() != 0)
            QSKIP("needs root to start a process as another user");
        if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
            QSKIP("setpriv is missing");
        Install mine;
        Install theirs(NOBODY);
        QVERIFY(theirs.owner_ok);
        auto first = start(mine, mine.env());
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(mine.socket()); }, 30000));
        QProcessEnvironment their_env = theirs.env();
        QString their_socket = theirs.socket();
        if (their_runtime == QLatin1String("inherited")) {
            their_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), mine.runtime);
            their_socket = QStringLiteral("/tmp/lyclip-65534/LYclipboard");
        } else if (their_runtime == QLatin1String("none")) {
            their_env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
            their_socket = QStringLiteral("/tmp/lyclip-65534/LYclipboard");
        }
        QFile::remove(their_socket);
        auto other = start(theirs, their_env, AS_NOBODY);
        QVERIFY2(QTest::qWaitFor([&] { return QFile::exists(their_socket); }, 30000),
                 "the other user's instance did not start its own server");
        QTest::qWait(300);
        QCOMPARE(other->state(), QProcess::Running);
        QCOMPARE(first->state(), QProcess::Running);
        struct stat st {};
        QCOMPARE(
            ::stat(theirs.file(QStringLiteral("data/clipboard.db")).toLocal8Bit().constData(), &st),
            0);
        QCOMPARE(st.st_uid, NOBODY);
        stop(*other);
        stop(*first);
    }

    void damaged_database_is_refused_data() {
        QTest::addColumn<bool>("with_platform");
        QTest::addColumn<QString>("damage");
        QTest::newRow("words, no display") << false << "words";
        QTest::newRow("words, offscreen") << true << "words";
        QTest::newRow("header") << true << "header";
        // A database this version made: seen only by reading every page, which runs
        // beside the start.
        QTest::newRow("data pages") << true << "pages";
        QTest::newRow("data pages, no display") << false << "pages";
        // A database of an older version: its changes on opening wait for that reading.
        QTest::newRow("data pages of an older database") << true << "older pages";
    }

    void damaged_database_is_refused() {
        QFETCH(bool, with_platform);
        QFETCH(QString, damage);
        Install in;
        QDir().mkpath(in.file(QStringLiteral("data")));
        const QString db_file = in.file(QStringLiteral("data/clipboard.db"));
        QByteArray garbage = QByteArray("not a database, just words\n").repeated(100);
        if (damage == "header") {
            garbage = QByteArray("SQLite format 3", 16) + QByteArray(4080, '\x5a');
        } else if (damage.endsWith("pages")) {
            if (damage == "pages") {
                auto made = start(in, in.env());
                QVERIFY(running(in));
                stop(*made);
                QVERIFY(made->exitStatus() == QProcess::NormalExit && made->exitCode() == 0);
            }
            {
                SQLite::Database db(db_file.toStdString(),
                                    SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
                db.exec(
                    "CREATE TABLE IF NOT EXISTS clipboard_data (id INTEGER PRIMARY KEY "
                    "AUTOINCREMENT,"
                    " category INTEGER NOT NULL DEFAULT 0, group_id INTEGER NOT NULL DEFAULT 0,"
                    " type TEXT NOT NULL, data TEXT NOT NULL, icon TEXT NOT NULL DEFAULT '',"
                    " isTop TEXT NOT NULL DEFAULT 'False', createTime TEXT NOT NULL, updateTime "
                    "TEXT)");
                db.exec(
                    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000)"
                    " INSERT INTO clipboard_data (type, data, createTime) SELECT 'text',"
                    " printf('\"%0200d\"', i), '2026-01-01 00:00:00' FROM n");
                db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
            }
            QVERIFY(!QFile::exists(db_file + QStringLiteral("-wal")) ||
                    QFileInfo(db_file + QStringLiteral("-wal")).size() == 0);
            QFile::remove(db_file + QStringLiteral("-wal"));
            QFile::remove(db_file + QStringLiteral("-shm"));
            QFile f(db_file);
            QVERIFY(f.open(QIODevice::ReadOnly));
            garbage = f.readAll();
            QVERIFY(garbage.size() > 100 * 4096);
            garbage.replace(garbage.size() / 2, 8192, QByteArray(8192, '\xA5'));
        }
        {
            QFile f(db_file);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(garbage);
        }
        QProcessEnvironment env = in.env();
        if (!with_platform) {
            env.remove(QStringLiteral("QT_QPA_PLATFORM"));
            env.remove(QStringLiteral("DISPLAY"));
            env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        }
        auto p = start(in, env);
        QVERIFY(p->waitForFinished(10000));
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        QCOMPARE(p->exitCode(), 2);
        QVERIFY(read_all(db_file) == garbage);  // byte for byte
        QVERIFY(!QFile::exists(db_file + QStringLiteral("-wal")));
        QVERIFY(!QFile::exists(in.socket()));
        const QString log = QString::fromUtf8(read_all(in.file(QStringLiteral("app.log"))));
        const QRegularExpression line(
            QStringLiteral(
                R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2},\d{3} - ERROR - 无法打开历史数据库 .*clipboard\.db)"),
            QRegularExpression::MultilineOption);
        QVERIFY2(line.match(log).hasMatch(), qPrintable(log));
    }

    // A history that arrives without its settings (a reinstall, a copied data folder) is
    // never pruned down to the default limit: the start sets a limit that keeps it, writes
    // it to the new settings file and logs it.
    void limit_fits_an_arriving_history() {
        Install in;
        QVERIFY(QDir().mkpath(in.file(QStringLiteral("data"))));
        const QString db_file = in.file(QStringLiteral("data/clipboard.db"));
        {
            SQLite::Database db(db_file.toStdString(),
                                SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            db.exec(
                "CREATE TABLE clipboard_data (id INTEGER PRIMARY KEY AUTOINCREMENT,"
                " category INTEGER NOT NULL DEFAULT 0, group_id INTEGER NOT NULL DEFAULT 0,"
                " type TEXT NOT NULL, data TEXT NOT NULL, icon TEXT NOT NULL DEFAULT '',"
                " isTop TEXT NOT NULL DEFAULT 'False', createTime TEXT NOT NULL, updateTime TEXT)");
            db.exec(
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4900)"
                " INSERT INTO clipboard_data (type, data, createTime) SELECT 'text',"
                " printf('\"record %d\"', i), '2026-01-01 00:00:00' FROM n");
        }
        QVERIFY(!QFile::exists(in.file(QStringLiteral("data/setting.ini"))));
        auto p = start(in, in.env());
        QVERIFY(running(in));
        stop(*p);
        const QByteArray settings = read_all(in.file(QStringLiteral("data/setting.ini")));
        QVERIFY2(settings.contains("\"maxdata\": \"5000\""), settings.constData());
        const QString log = QString::fromUtf8(read_all(in.file(QStringLiteral("app.log"))));
        QVERIFY2(log.contains(QStringLiteral("历史记录已有 4900 条")) &&
                     log.contains(QStringLiteral("上限设为 5000 条")),
                 qPrintable(log));
        SQLite::Database db(db_file.toStdString(), SQLite::OPEN_READONLY);
        QCOMPARE(db.execAndGet("SELECT count(*) FROM clipboard_data").getInt(), 4900);
    }

    // A folder the program needs that cannot be made ends the start with its own message
    // and exit code, and names the folder.
    void missing_folder_is_reported() {
        Install in;
        {
            QFile blocker(in.file(QStringLiteral("img")));
            QVERIFY(blocker.open(QIODevice::WriteOnly));  // a file where the folder goes
        }
        auto p = start(in, in.env());
        QVERIFY(p->waitForFinished(10000));
        QCOMPARE(p->exitCode(), 3);
        const QString log = QString::fromUtf8(read_all(in.file(QStringLiteral("app.log"))));
        QVERIFY2(
            log.contains(QStringLiteral("程序文件夹无法写入，程序将退出：cannot create folder")),
            qPrintable(log));
        QVERIFY2(log.contains(QStringLiteral("img")), qPrintable(log));
    }

    void damaged_settings_are_kept_and_logged() {
        Install in;
        QDir().mkpath(in.file(QStringLiteral("data")));
        {
            QFile f(in.file(QStringLiteral("data/setting.ini")));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("{\"autoshow\": fals");
        }
        auto p = start(in, in.env());
        QVERIFY(QTest::qWaitFor(
            [&] {
                return read_all(in.file(QStringLiteral("app.log"))).contains("设置文件无法读取");
            },
            30000));
        stop(*p);
        const QStringList bad =
            QDir(in.file(QStringLiteral("data"))).entryList({QStringLiteral("setting.ini.bad-*")});
        QCOMPARE(bad.size(), 1);
        QCOMPARE(read_all(in.file(QStringLiteral("data/") + bad.first())),
                 QByteArray("{\"autoshow\": fals"));
        const QString log = QString::fromUtf8(read_all(in.file(QStringLiteral("app.log"))));
        QVERIFY2(log.contains(QStringLiteral(" - WARNING - 设置文件无法读取")), qPrintable(log));
        QVERIFY(log.contains(bad.first()));
    }

    // Logout, kill and a closed terminal end the program as its own exit does: the store
    // closed (no write-ahead log left), the server and the instance lock gone.
    void signals_end_the_orderly_way_data() {
        QTest::addColumn<int>("sig");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }

    void signals_end_the_orderly_way() {
        QFETCH(int, sig);
        Install in;
        auto p = start(in, in.env());
        QVERIFY(running(in));
        QVERIFY(QFile::exists(in.file(QStringLiteral("data/clipboard.db-wal"))));
        ::kill(static_cast<pid_t>(p->processId()), sig);
        QVERIFY(p->waitForFinished(10000));
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        QCOMPARE(p->exitCode(), 0);
        QVERIFY(!QFile::exists(in.file(QStringLiteral("data/clipboard.db-wal"))));
        QVERIFY(!QFile::exists(in.socket()));
        QVERIFY(!QFile::exists(in.socket() + QStringLiteral(".lock")));
    }

    // What the program creates is the user's alone; what the user made keeps its mode.
    void created_files_are_private() {
        Install in;
        QVERIFY(QDir().mkpath(in.file(QStringLiteral("img"))));
        QVERIFY(QFile::setPermissions(in.file(QStringLiteral("img")),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                          QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                          QFile::ExeOther));
        auto p = start(in, in.env());
        QVERIFY(running(in));
        stop(*p);
        const auto mode = [&](const char* rel) {
            struct stat st {};
            return ::stat(in.file(QString::fromLatin1(rel)).toLocal8Bit().constData(), &st) == 0
                       ? int(st.st_mode & 0777)
                       : -1;
        };
        QCOMPARE(mode("data"), 0700);
        QCOMPARE(mode("img/common"), 0700);
        QCOMPARE(mode("data/setting.ini"), 0600);
        QCOMPARE(mode("data/clipboard.db"), 0600);
        QCOMPARE(mode("app.log"), 0600);
        QCOMPARE(mode("img"), 0755);  // made by the user before
    }

    // A database the program cannot use is refused with its cause, exit code 2, and the
    // file as it was.
    void unusable_database_is_refused_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("cause");
        QTest::newRow("read-only file") << "read-only" << QStringLiteral("没有写入它的权限");
        QTest::newRow("folder in its place") << "folder" << QStringLiteral("是一个文件夹");
        QTest::newRow("locked by another program") << "locked" << QStringLiteral("锁定");
    }

    void unusable_database_is_refused() {
        QFETCH(QString, kind);
        QFETCH(QString, cause);
        const bool as_nobody = kind == QLatin1String("read-only");
        if (as_nobody && !can_run_as_nobody())
            QSKIP("needs root and setpriv to run as a user whom file modes restrict");
        Install in(as_nobody ? NOBODY : ::geteuid());
        const QString db = in.file(QStringLiteral("data/clipboard.db"));
        const QStringList prefix = as_nobody ? AS_NOBODY : QStringList();
        std::unique_ptr<SQLite::Database> holder;
        if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(db));
        } else if (kind == QLatin1String("locked")) {
            // Another program in the middle of a write (rollback journal: it locks readers
            // out too).
            QVERIFY(QDir().mkpath(in.file(QStringLiteral("data"))));
            holder = std::make_unique<SQLite::Database>(
                db.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            holder->exec("CREATE TABLE other (x)");
            holder->exec("BEGIN EXCLUSIVE");
            holder->exec("INSERT INTO other VALUES (1)");
        } else {
            // A sound database with one record, made by the program itself.
            auto first = start(in, in.env(), prefix);
            QVERIFY(QTest::qWaitFor([&] { return QFile::exists(in.socket()); }, 30000));
            stop(*first);
            try {
                SQLite::Database w(db.toStdString(), SQLite::OPEN_READWRITE);
                w.exec(
                    "INSERT INTO clipboard_data (category, type, data, isTop, createTime, "
                    "updateTime) VALUES (0, 'text', '\"kept\"', 'False', "
                    "'2026-01-01 00:00:00', '2026-01-01 00:00:00')");
            } catch (const std::exception& e) {
                QFAIL(e.what());
            }
            QVERIFY(
                QFile::setPermissions(db, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        }
        // (Reading the file here would drop the holder's lock: POSIX locks belong to the
        // process and go with any descriptor of the file that it closes.)
        const QByteArray before = QFileInfo(db).isFile() && !holder ? read_all(db) : QByteArray();
        auto p = start(in, in.env(), prefix);
        QVERIFY(p->waitForFinished(20000));
        QCOMPARE(p->exitCode(), 2);
        if (holder)
            holder->exec("ROLLBACK");
        if (!before.isEmpty())
            QCOMPARE(read_all(db), before);
        const QString log = QString::fromUtf8(read_all(in.file(QStringLiteral("app.log"))));
        QVERIFY2(log.contains(QStringLiteral("无法打开历史数据库")) && log.contains(cause),
                 qPrintable(log));
    }

    // A disk that takes no more bytes at start (a file-size limit, as a full disk does)
    // leaves the settings file as it was, never empty: its limit keeps the history whole.
    void full_disk_at_start_keeps_the_settings() {
        if (QStandardPaths::findExecutable(QStringLiteral("prlimit")).isEmpty())
            QSKIP("prlimit is missing");
        Install in;
        auto first = start(in, in.env());
        QVERIFY(QTest::qWaitFor(
            [&] {
                return QFile::exists(in.socket()) &&
                       QFile::exists(in.file(QStringLiteral("data/setting.ini.last-good")));
            },
            30000));
        stop(*first);
        // Incomplete, so that the start wants to rewrite it.
        const QByteArray settings = R"({"maxdata": "300"})";
        QVERIFY(in.write_settings(settings));
        auto p = start(in, in.env(), {QStringLiteral("prlimit"), QStringLiteral("--fsize=100")});
        p->waitForFinished(10000);
        stop(*p);
        QCOMPARE(read_all(in.file(QStringLiteral("data/setting.ini"))), settings);
        QVERIFY(QDir(in.file(QStringLiteral("data")))
                    .entryList({QStringLiteral("setting.ini.*")})
                    .filter(QStringLiteral("bad"))
                    .isEmpty());
    }

    // Ten starts released at once in a fresh folder: one runs, the others end at once and
    // quietly (no database error, no dialog).
    void simultaneous_starts() {
        Install in;
        std::vector<std::unique_ptr<QProcess>> all;
        for (int i = 0; i < 10; ++i) {
            auto p = std::make_unique<QProcess>();
            p->setProcessEnvironment(in.env());
            p->setWorkingDirectory(QDir::tempPath());
            p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            all.push_back(std::move(p));
        }
        for (auto& p : all)
            p->start(in.exe, QStringList());
        int ended = 0;
        QVERIFY(QTest::qWaitFor(
            [&] {
                ended = 0;
                for (auto& p : all)
                    ended += p->state() == QProcess::NotRunning ? 1 : 0;
                return ended == 9;
            },
            30000));
        QTest::qWait(500);
        int running = 0;
        for (auto& p : all) {
            if (p->state() == QProcess::Running) {
                ++running;
                continue;
            }
            QCOMPARE(p->exitStatus(), QProcess::NormalExit);
            QCOMPARE(p->exitCode(), 0);
        }
        QCOMPARE(running, 1);
        const QString log = QString::fromUtf8(read_all(in.file(QStringLiteral("app.log"))));
        QVERIFY2(!log.contains(QStringLiteral(" - ERROR - ")), qPrintable(log));
        for (auto& p : all)
            stop(*p);
    }

    // On a real X display the window appears only when the settings ask for it.
    void autoshow_on_a_display_data() {
        QTest::addColumn<QByteArray>("setting");
        QTest::addColumn<bool>("visible");
        QTest::newRow("shown") << QByteArray("{\"autoshow\": true}") << true;
        QTest::newRow("tray only") << QByteArray("{\"autoshow\": \"关\"}") << false;
    }

    void autoshow_on_a_display() {
        QFETCH(QByteArray, setting);
        QFETCH(bool, visible);
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("Xvfb or xdotool missing");
        Display display;
        QVERIFY(display.ok());
        Install in;
        QDir().mkpath(in.file(QStringLiteral("data")));
        {
            QFile f(in.file(QStringLiteral("data/setting.ini")));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(setting);
        }
        auto p = start(in, display.on(in.env()));
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(in.socket()); }, 30000));

        const auto find_window = [&] { return display.has_visible_window(p->processId()); };
        if (visible) {
            QVERIFY(QTest::qWaitFor(find_window, 30000));
        } else {
            QTest::qWait(1000);
            QVERIFY(!find_window());
        }
        QCOMPARE(p->state(), QProcess::Running);
        // A widgets program: no OpenGL driver loaded (it would stay resident for the run;
        // Qt itself links the small GL dispatch libraries).
        QFile maps(QStringLiteral("/proc/%1/maps").arg(p->processId()));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        const QByteArray mapped = maps.readAll();
        QVERIFY(mapped.contains("libQt5XcbQpa"));
        QVERIFY2(!mapped.contains("_dri.so") && !mapped.contains("libLLVM"), "GL driver loaded");
        stop(*p);
    }

    // "保存并重启" in the settings window, then "立即重启": the program ends and exactly
    // one new instance runs, on the saved settings.
    void restart_now_leaves_one_instance() {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("Xvfb or xdotool missing");
        Display display;
        QVERIFY(display.ok());
        Install in;
        QVERIFY(in.write_settings(
            R"({"autoshow": true, "edge_auto_hide": false, "clip_debounce_ms": 300})"));
        auto p = start(in, display.on(in.env()));
        const qint64 first = p->processId();
        QVERIFY(running(in));
        const auto xdo = [&](const QStringList& args) {
            return display.run(QStringLiteral("xdotool"), args).trimmed();
        };
        // Top-left and size of the first visible window whose title is `name`.
        const auto geometry = [&](const QString& name) -> QRect {
            const QByteArray ids = xdo({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                        QStringLiteral("--name"), name});
            if (ids.isEmpty())
                return QRect();
            const QString shell = QString::fromUtf8(
                xdo({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"),
                     QString::fromLatin1(ids.split('\n').first())}));
            QHash<QString, int> v;
            for (const QString& line : shell.split(QLatin1Char('\n'))) {
                const QStringList kv = line.split(QLatin1Char('='));
                if (kv.size() == 2)
                    v[kv[0]] = kv[1].toInt();
            }
            return QRect(v.value(QStringLiteral("X")), v.value(QStringLiteral("Y")),
                         v.value(QStringLiteral("WIDTH")), v.value(QStringLiteral("HEIGHT")));
        };
        const auto click = [&](const QPoint& at) {
            xdo({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                 QStringLiteral("click"), QStringLiteral("1")});
        };
        QRect main;
        QVERIFY(QTest::qWaitFor(
            [&] { return !(main = geometry(QStringLiteral("^澜钥剪贴$"))).isNull(); }, 30000));
        click(main.topLeft() + QPoint(216, 18));  // the settings button
        QRect settings;
        QVERIFY(QTest::qWaitFor(
            [&] { return !(settings = geometry(QStringLiteral("^设置$"))).isNull(); }, 30000));
        click(settings.bottomRight() - QPoint(16 + 50, 16 + 20));  // "保存并重启"
        QVERIFY(QTest::qWaitFor([&] { return !geometry(QStringLiteral("^设置已保存$")).isNull(); },
                                30000));
        const QByteArray box = xdo({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                    QStringLiteral("--name"), QStringLiteral("^设置已保存$")});
        xdo({QStringLiteral("windowfocus"), QStringLiteral("--sync"),
             QString::fromLatin1(box.split('\n').first()), QStringLiteral("key"),
             QStringLiteral("Return")});  // "立即重启" is the default
        QVERIFY(p->waitForFinished(10000));

        // Exactly one instance of this copy of the program, not the first one.
        QList<qint64> pids;
        const auto instances = [&] {
            QProcess pgrep;
            pgrep.start(QStringLiteral("pgrep"), {QStringLiteral("-f"), in.exe});
            pgrep.waitForFinished(5000);
            pids.clear();
            for (const QByteArray& line : pgrep.readAllStandardOutput().split('\n'))
                if (!line.trimmed().isEmpty())
                    pids << line.trimmed().toLongLong();
            return pids;
        };
        // The successor is no child of this test: it is ended however the test ends.
        struct EndAll {
            std::function<QList<qint64>()> find;
            ~EndAll() {
                for (qint64 pid : find())
                    ::kill(static_cast<pid_t>(pid), SIGTERM);
            }
        } end_all{instances};
        QVERIFY(QTest::qWaitFor(
            [&] { return instances().size() == 1 && QFile::exists(in.socket()); }, 30000));
        const qint64 successor = pids.first();
        QVERIFY(successor != first);
        QVERIFY(QTest::qWaitFor([&] { return display.has_visible_window(successor); }, 30000));
        QTest::qWait(500);  // a second instance would have ended or shown by now
        QCOMPARE(instances().size(), 1);
        const QByteArray saved = read_all(in.file(QStringLiteral("data/setting.ini")));
        QVERIFY(!saved.contains("clip_debounce_ms"));
        QVERIFY(saved.contains("\"edge_auto_hide\": false"));
        ::kill(static_cast<pid_t>(successor), SIGTERM);
        QVERIFY(QTest::qWaitFor([&] { return instances().isEmpty(); }, 30000));
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
