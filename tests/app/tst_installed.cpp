// The program installed as users get it, with real processes: where its data lives when
// its own folder cannot be written, a system install into a read-only prefix started on a
// virtual display, the Debian package, and the command line that drives a running instance.
#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include <SQLiteCpp/Database.h>

#include "app/single_instance.h"
#include "plugins/xls_reader.h"
#include "store/history_store.h"
#include "support/dav_server.h"
#include "support/harness.h"
#include "support/stored.h"
#include "sync/cloud_sync.h"

using namespace harness;

namespace {

bool give_to(const QString& path, uid_t owner) {
    return ::chown(path.toLocal8Bit().constData(), owner, owner) == 0;
}

int mode_of(const QString& path) {
    struct stat st {};
    return ::stat(path.toLocal8Bit().constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// Every file under `root` with its size, to tell whether a run touched anything.
QStringList listing(const QString& root) {
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        out << it.filePath().mid(root.size()) + QLatin1Char(' ') +
                   QString::number(it.fileInfo().size());
    }
    out.sort();
    return out;
}

struct Run {
    int code = -1;
    QByteArray out, err;
};

Run run(const QStringList& command, const QProcessEnvironment& env, const QString& cwd,
        int wait_ms = 60000) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(cwd);
    p.start(command.first(), command.mid(1));
    Run r;
    if (!p.waitForFinished(wait_ms)) {
        p.kill();
        p.waitForFinished(3000);
        return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// The records as "type|data|icon", in id order.
QStringList records_of(const QString& db_file) {
    QStringList out;
    for (const StoredRecord& r : stored_records(db_file).value_or(QList<StoredRecord>()))
        out << r.type + QLatin1Char('|') + r.data + QLatin1Char('|') + r.icon;
    return out;
}

}  // namespace

class TestInstalled : public QObject {
    Q_OBJECT

    QString build_dir_ = QStringLiteral(LYCLIP_BUILD_DIR);

  private slots:
    void initTestCase() {
        QVERIFY2(QFile::exists(qEnvironmentVariable("LYCLIP_TEST_BIN")), "LYCLIP_TEST_BIN");
    }

    // Where a real process keeps its data. "where": beside the program, per user, or
    // nowhere: the start is refused with a clear message, exit code 3 for a per-user
    // folder that cannot be used, 2 for a history beside the program that cannot be opened.
    void data_folder_data() {
        QTest::addColumn<QString>("folder");     // the program folder, under the test's root
        QTest::addColumn<QString>("data_home");  // XDG_DATA_HOME, under the test's root
        QTest::addColumn<QString>("setup");
        QTest::addColumn<bool>("as_nobody");
        QTest::addColumn<QString>("where");
        QTest::newRow("writable program folder") << "app"
                                                 << "xdg"
                                                 << "" << false << "beside";
        QTest::newRow("read-only program folder") << "app"
                                                  << "xdg"
                                                  << "read-only" << true << "per-user";
        QTest::newRow("read-only program folder, history per user")
            << "app"
            << "xdg"
            << "read-only, history per user" << true << "per-user";
        QTest::newRow("read-only program folder holding a history")
            << "app"
            << "xdg"
            << "read-only, history beside" << true << "beside";
        QTest::newRow("per-user folder is a file")
            << "app"
            << "xdg"
            << "read-only, per-user file" << true << "refused";
        QTest::newRow("per-user folder not writable")
            << "app"
            << "xdg"
            << "read-only, per-user not writable" << true << "refused";
        QTest::newRow("blanks and Chinese") << "程序 文件夹/app"
                                            << "用户 数据"
                                            << "read-only" << true << "per-user";
        // A history kept per user stays in use when the program folder can be written again
        // (after a start as another user, or a change of its rights).
        QTest::newRow("history per user, program folder writable again")
            << "app"
            << "xdg"
            << "read-only, history per user, writable again" << true << "per-user";
        // A history beside the program that cannot be reached (a link to a drive that is not
        // there) is reported, not replaced by a new one per user.
        QTest::newRow("history beside out of reach")
            << "app"
            << "xdg"
            << "read-only, dangling data link" << true << "refused beside";
    }

    void data_folder() {
        QFETCH(QString, folder);
        QFETCH(QString, data_home);
        QFETCH(QString, setup);
        QFETCH(bool, as_nobody);
        QFETCH(QString, where);
        if (as_nobody && !can_run_as_nobody())
            QSKIP("needs root and setpriv to run as a user whom file modes restrict");
        const uid_t user = as_nobody ? NOBODY : ::geteuid();
        Install p(user, folder, data_home);
        const QStringList prefix = as_nobody ? AS_NOBODY : QStringList();
        const auto started = [&] { return start(p, p.env(), prefix); };
        const QString place = where == QLatin1String("beside") ? p.dir : p.per_user();
        const auto up = [&] {
            return QTest::qWaitFor(
                [&] {
                    return QFile::exists(p.socket()) &&
                           QFile::exists(place + QStringLiteral("/data/setting.ini"));
                },
                30000);
        };
        // A record already kept somewhere, which the start must keep showing.
        const auto keep_record = [&](const QString& in) {
            auto first = started();
            QVERIFY(QTest::qWaitFor(
                [&] { return QFile::exists(in + QStringLiteral("/data/clipboard.db")); }, 30000));
            QVERIFY(QTest::qWaitFor([&] { return QFile::exists(p.socket()); }, 30000));
            stop(*first);
            const QString db = in + QStringLiteral("/data/clipboard.db");
            {
                SQLite::Database w(db.toStdString(), SQLite::OPEN_READWRITE);
                w.exec(
                    "INSERT INTO clipboard_data (category, type, data, icon, isTop, createTime,"
                    " updateTime) VALUES (0, 'text', '\"kept\"', './icon/text.png', 'False',"
                    " '2026-01-01 00:00:00', '2026-01-01 00:00:00')");
            }
            for (const QString& f : QDir(in + QStringLiteral("/data")).entryList(QDir::Files))
                give_to(in + QStringLiteral("/data/") + f, user);
        };
        const bool read_only = setup.startsWith(QLatin1String("read-only"));
        if (setup.contains(QLatin1String("history beside")))
            keep_record(p.dir);  // while the folder could still be written
        if (read_only)
            QVERIFY(::chmod(p.dir.toLocal8Bit().constData(), 0555) == 0);
        if (setup.contains(QLatin1String("history per user")))
            keep_record(p.per_user());
        if (setup.contains(QLatin1String("writable again")))
            QVERIFY(::chmod(p.dir.toLocal8Bit().constData(), 0755) == 0);
        if (setup.contains(QLatin1String("dangling data link"))) {
            QVERIFY(::chmod(p.dir.toLocal8Bit().constData(), 0755) == 0);
            QVERIFY(QFile::link(p.root.filePath(QStringLiteral("unmounted/data")),
                                p.dir + QStringLiteral("/data")));
            QVERIFY(::chmod(p.dir.toLocal8Bit().constData(), 0555) == 0);
        }
        if (setup.contains(QLatin1String("per-user file")))
            QVERIFY(write_file(p.per_user(), "a file where the folder belongs"));
        if (setup.contains(QLatin1String("not writable"))) {
            QVERIFY(QDir().mkpath(p.per_user()));
            give_to(p.per_user(), 0);
            ::chmod(p.per_user().toLocal8Bit().constData(), 0755);
        }
        const QStringList data_home_before = listing(p.data_home);

        if (where.startsWith(QLatin1String("refused"))) {
            const QStringList beside_before = listing(p.dir);
            const Run r = run(prefix + QStringList{p.exe}, p.env(), QDir::tempPath());
            // The per-user folder's refusal, or the database's (its folder cannot be made).
            QCOMPARE(r.code, where == QLatin1String("refused") ? 3 : 2);
            const QString err = QString::fromLocal8Bit(r.err);
            const QString named =
                where == QLatin1String("refused") ? p.per_user() : QStringLiteral("data");
            QVERIFY2(err.contains(QStringLiteral("程序将退出")) && err.contains(named),
                     qPrintable(err));
            QCOMPARE(listing(p.data_home), data_home_before);
            QCOMPARE(listing(p.dir), beside_before);
            return;
        }

        auto proc = started();
        QVERIFY2(up(), qPrintable(QStringLiteral("no data in %1").arg(place)));
        QCOMPARE(proc->state(), QProcess::Running);
        stop(*proc);
        QVERIFY(QFile::exists(place + QStringLiteral("/data/clipboard.db")));
        QVERIFY(QFileInfo(place + QStringLiteral("/img/common")).isDir());
        if (setup.contains(QLatin1String("history")))
            QVERIFY(records_of(place + QStringLiteral("/data/clipboard.db"))
                        .contains(QStringLiteral("text|\"kept\"|./icon/text.png")));
        if (where == QLatin1String("beside")) {
            QVERIFY(!QFile::exists(p.per_user()));
            QCOMPARE(listing(p.data_home), data_home_before);
            // The log says where, once per start (a folder that cannot be written has none).
            if (!read_only)
                QCOMPARE(QString::fromUtf8(read_all(p.dir + QStringLiteral("/app.log")))
                             .count(QStringLiteral("数据文件夹：") + p.dir),
                         1);
            return;
        }
        // Per user: nothing beside the program, a private folder with the icon files the
        // records name, and one line in its log that says where.
        QCOMPARE(QDir(p.dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList({QStringLiteral("icon"), QStringLiteral("lyclip")}));
        QCOMPARE(mode_of(p.per_user()), 0700);
        struct stat st {};
        QCOMPARE(::stat(p.per_user().toLocal8Bit().constData(), &st), 0);
        QCOMPARE(st.st_uid, user);
        for (const char* icon : {"text.png", "image.png", "file.png", "fold.png", "ff.png"})
            QCOMPARE(read_all(p.per_user() + QStringLiteral("/icon/") + QLatin1String(icon)),
                     read_all(p.dir + QStringLiteral("/icon/") + QLatin1String(icon)));
        const QString log = QString::fromUtf8(read_all(p.per_user() + QStringLiteral("/app.log")));
        // Once per start (the history's own first start included).
        const int starts = setup.contains(QLatin1String("history per user")) ? 2 : 1;
        QCOMPARE(log.count(QStringLiteral("数据文件夹：") + p.per_user()), starts);
    }

    // `cmake --install` into a prefix made read-only, started from there on a virtual
    // display as a user who cannot write it: captures land in the per-user folder with the
    // stored relative paths, and the rows show their icons.
    void installed_program() {
        if (!can_run_as_nobody())
            QSKIP("needs root and setpriv to run as a user whom file modes restrict");
        for (const char* tool : {"Xvfb", "xclip", "xdotool", "import"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QSKIP("Xvfb, xclip, xdotool or import missing");
        QTemporaryDir root;
        ::chmod(root.path().toLocal8Bit().constData(), 0755);
        const QString prefix = root.filePath(QStringLiteral("prefix"));
        const Run install = run({QStringLiteral(CMAKE_COMMAND), QStringLiteral("--install"),
                                 build_dir_, QStringLiteral("--prefix"), prefix},
                                QProcessEnvironment::systemEnvironment(), root.path(), 60000);
        QVERIFY2(install.code == 0, install.err.constData());
        QVERIFY(run({QStringLiteral("chmod"), QStringLiteral("-R"), QStringLiteral("a-w"), prefix},
                    QProcessEnvironment::systemEnvironment(), root.path())
                    .code == 0);

        // The files a desktop reads.
        for (const QString& rel :
             {QStringLiteral("bin/lyclip"), QStringLiteral("libexec/lyclip/lyclip-xls"),
              QStringLiteral("share/applications/io.github.lyclip.lyclip.desktop"),
              QStringLiteral("share/metainfo/io.github.lyclip.lyclip.metainfo.xml"),
              QStringLiteral("share/icons/hicolor/scalable/apps/lyclip.svg"),
              QStringLiteral("share/lyclip/icon/text.png"),
              QStringLiteral("share/lyclip/icon/icon.ico")})
            QVERIFY2(QFileInfo::exists(prefix + QLatin1Char('/') + rel), qPrintable(rel));
        // The installed program finds its .xls helper, which runs.
        const QString helper = plugins::xls_helper_path_for(prefix + QStringLiteral("/bin"));
        QCOMPARE(helper, prefix + QStringLiteral("/libexec/lyclip/lyclip-xls"));
        const Run usage = run({helper}, QProcessEnvironment::systemEnvironment(), root.path());
        QVERIFY2(usage.code == 2 && usage.err.startsWith("usage: lyclip-xls"),
                 usage.err.constData());
        for (int size : {16, 24, 32, 48, 64, 128, 256}) {
            const QImage icon(
                prefix + QStringLiteral("/share/icons/hicolor/%1x%1/apps/lyclip.png").arg(size));
            QCOMPARE(icon.size(), QSize(size, size));
        }
        if (!QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate")).isEmpty()) {
            const Run v = run(
                {QStringLiteral("desktop-file-validate"),
                 prefix + QStringLiteral("/share/applications/io.github.lyclip.lyclip.desktop")},
                QProcessEnvironment::systemEnvironment(), root.path());
            QVERIFY2(v.code == 0 && v.out.trimmed().isEmpty(), v.out + v.err);
        } else {
            QFAIL("desktop-file-validate is missing (package desktop-file-utils)");
        }
        const Run meta = run(
            {QStringLiteral("appstreamcli"), QStringLiteral("validate"), QStringLiteral("--no-net"),
             prefix + QStringLiteral("/share/metainfo/io.github.lyclip.lyclip.metainfo.xml")},
            QProcessEnvironment::systemEnvironment(), root.path());
        QVERIFY2(meta.code == 0, meta.out + meta.err);

        // A user of the system, with a home of their own.
        const QString home = root.filePath(QStringLiteral("home"));
        const QString runtime = root.filePath(QStringLiteral("runtime"));
        QVERIFY(QDir().mkpath(home) && QDir().mkpath(runtime));
        ::chmod(runtime.toLocal8Bit().constData(), 0700);
        QVERIFY(give_to(home, NOBODY) && give_to(runtime, NOBODY));
        Display display;
        QVERIFY(display.ok());
        QProcessEnvironment env = display.on(QProcessEnvironment::systemEnvironment());
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.remove(QStringLiteral("XDG_DATA_HOME"));
        env.remove(QStringLiteral("XDG_CONFIG_HOME"));
        const QString data = home + QStringLiteral("/.local/share/lyclip");
        auto app = start(AS_NOBODY.first(),
                         AS_NOBODY.mid(1) << prefix + QStringLiteral("/bin/lyclip"), env);
        QVERIFY(
            QTest::qWaitFor([&] { return display.has_visible_window(app->processId()); }, 30000));
        QCOMPARE(mode_of(data), 0700);

        display.run(
            QStringLiteral("xclip"),
            {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-i")},
            "copied from an installed program");
        const QString db = data + QStringLiteral("/data/clipboard.db");
        QVERIFY(QTest::qWaitFor([&] { return records_of(db).size() == 1; }, 30000));
        QCOMPARE(records_of(db).first(),
                 QStringLiteral("text|\"copied from an installed program\"|./icon/text.png"));
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QByteArray png;
        {
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            picture.save(&buffer, "PNG");
        }
        display.run(QStringLiteral("xclip"),
                    {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                     QStringLiteral("-t"), QStringLiteral("image/png"), QStringLiteral("-i")},
                    png);
        QVERIFY(QTest::qWaitFor([&] { return records_of(db).size() == 2; }, 30000));
        const QStringList image = records_of(db).last().split(QLatin1Char('|'));
        QCOMPARE(image.value(0), QStringLiteral("image"));
        QVERIFY2(image.value(1).startsWith(QStringLiteral("\"./img/")), qPrintable(image.value(1)));
        QCOMPARE(image.value(2), QStringLiteral("./icon/image.png"));
        const QString image_file = data + QLatin1Char('/') + image.value(1).mid(3).chopped(1);
        QCOMPARE(QImage(image_file).size(), QSize(40, 30));

        // The rows show their icons: the text row's icon is the blue page of text.png, the
        // picture row shows the picture (red) as its preview.
        const QString window = QString::fromLatin1(
            display
                .run(QStringLiteral("xdotool"),
                     {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                      QStringLiteral("--pid"), QString::number(app->processId())})
                .split('\n')
                .first());
        QVERIFY(!window.isEmpty());
        // Rows start below the title bar and tabs; icons sit in the rows' first 50 px. The
        // list paints the new rows when it gets to them.
        int blue = 0;
        QImage shot;
        const bool icons = QTest::qWaitFor(
            [&] {
                shot = QImage::fromData(
                    display.run(QStringLiteral("import"),
                                {QStringLiteral("-window"), window, QStringLiteral("png:-")}));
                blue = 0;
                for (int y = 80; y < shot.height(); ++y)
                    for (int x = 0; x < qMin(60, shot.width()); ++x) {
                        const QColor c = shot.pixelColor(x, y);
                        if (c.blue() > 150 && c.red() < 120 && c.green() < 170)
                            ++blue;
                    }
                return blue > 40;
            },
            30000);
        shot.save(root.filePath(QStringLiteral("installed.png")));
        QVERIFY2(icons, qPrintable(QStringLiteral("%1 blue icon pixels").arg(blue)));

        // The autostart switch of the settings window (the gear of the title bar, then the
        // first switch of the general page) writes an entry that starts the installed program.
        const auto xdotool = [&](const QStringList& args) {
            return display.run(QStringLiteral("xdotool"), args).trimmed();
        };
        const auto width_of = [&](const QString& id) {
            for (const QByteArray& line :
                 xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id})
                     .split('\n'))
                if (line.startsWith("WIDTH="))
                    return line.mid(6).toInt();
            return 0;
        };
        // The gear is 88 px from the title bar's right end; the switches 68 px from the
        // page's right end, the first at 85 px from the top.
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                 QString::number(width_of(window) - 88), QStringLiteral("18"),
                 QStringLiteral("click"), QStringLiteral("1")});
        QString settings_window;
        QVERIFY(QTest::qWaitFor(
            [&] {
                settings_window = QString::fromLatin1(
                    xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                             QStringLiteral("--name"), QStringLiteral("^设置$")})
                        .split('\n')
                        .first());
                return !settings_window.isEmpty();
            },
            30000));
        QTest::qWait(300);
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), settings_window,
                 QString::number(width_of(settings_window) - 68), QStringLiteral("85"),
                 QStringLiteral("click"), QStringLiteral("1")});
        const QString entry = home + QStringLiteral("/.config/autostart/lyclip.desktop");
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(entry); }, 30000));
        QVERIFY2(read_all(entry).contains("\nExec=\"" + prefix.toUtf8() + "/bin/lyclip\"\n"),
                 read_all(entry).constData());
        stop(*app);
    }

    // The Debian package CPack makes of the same layout: its files and its dependencies.
    void debian_package() {
        for (const char* tool : {"dpkg-deb", "dpkg-shlibdeps"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QFAIL("dpkg-deb or dpkg-shlibdeps missing (package dpkg-dev)");
        QTemporaryDir out;
        const QString cpack =
            QFileInfo(QStringLiteral(CMAKE_COMMAND)).absolutePath() + QStringLiteral("/cpack");
        const Run made = run(
            {cpack, QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
             build_dir_ + QStringLiteral("/CPackConfig.cmake"), QStringLiteral("-B"), out.path()},
            QProcessEnvironment::systemEnvironment(), out.path(), 120000);
        QVERIFY2(made.code == 0, made.out + made.err);
        const QStringList debs = QDir(out.path()).entryList({QStringLiteral("*.deb")});
        QCOMPARE(debs.size(), 1);
        const QString deb = out.filePath(debs.first());
        const auto field = [&](const char* name) {
            return QString::fromUtf8(run({QStringLiteral("dpkg-deb"), QStringLiteral("-f"), deb,
                                          QString::fromLatin1(name)},
                                         QProcessEnvironment::systemEnvironment(), out.path())
                                         .out.trimmed());
        };
        QCOMPARE(field("Package"), QStringLiteral("lyclip"));
        const QString depends = field("Depends");
        for (const char* lib :
             {"libqt5widgets5", "libqt5network5", "libqt5x11extras5", "libsqlite3-0", "libsodium23",
              "libcurl4", "libzip4", "libfreexl1", "libxtst6", "libc6"})
            QVERIFY2(depends.contains(QLatin1String(lib)), qPrintable(lib + (": " + depends)));

        QStringList files;
        for (const QByteArray& line : run({QStringLiteral("dpkg-deb"), QStringLiteral("-c"), deb},
                                          QProcessEnvironment::systemEnvironment(), out.path())
                                          .out.split('\n')) {
            const QList<QByteArray> cols = line.simplified().split(' ');
            if (cols.size() >= 6 && !cols.at(5).endsWith('/'))
                files << QString::fromUtf8(cols.at(5));
        }
        for (const QString& want :
             {QStringLiteral("./usr/bin/lyclip"), QStringLiteral("./usr/libexec/lyclip/lyclip-xls"),
              QStringLiteral("./usr/share/applications/io.github.lyclip.lyclip.desktop"),
              QStringLiteral("./usr/share/metainfo/io.github.lyclip.lyclip.metainfo.xml"),
              QStringLiteral("./usr/share/icons/hicolor/16x16/apps/lyclip.png"),
              QStringLiteral("./usr/share/icons/hicolor/256x256/apps/lyclip.png"),
              QStringLiteral("./usr/share/icons/hicolor/scalable/apps/lyclip.svg"),
              QStringLiteral("./usr/share/lyclip/icon/text.png")})
            QVERIFY2(files.contains(want), qPrintable(want));
        // The program and its files, nothing of the build (tests, benchmarks, tools).
        for (const QString& f : files)
            QVERIFY2(f == QStringLiteral("./usr/bin/lyclip") ||
                         f == QStringLiteral("./usr/libexec/lyclip/lyclip-xls") ||
                         f.startsWith(QStringLiteral("./usr/share/")),
                     qPrintable(f));
        QCOMPARE(files.filter(QStringLiteral("/bin/")).size(), 1);

        // The packaged program runs and tells its version, which is the package's.
        const Run x = run({QStringLiteral("dpkg-deb"), QStringLiteral("-x"), deb,
                           out.filePath(QStringLiteral("x"))},
                          QProcessEnvironment::systemEnvironment(), out.path());
        QCOMPARE(x.code, 0);
        const Run version =
            run({out.filePath(QStringLiteral("x/usr/bin/lyclip")), QStringLiteral("--version")},
                QProcessEnvironment::systemEnvironment(), out.path());
        QCOMPARE(version.code, 0);
        QCOMPARE(QString::fromUtf8(version.out.trimmed()),
                 QStringLiteral("lyclip ") + field("Version"));
    }

    // Help, version and a command line the program does not know: printed, with their exit
    // codes, and not a file touched.
    void command_line_touches_nothing_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("out");  // part of standard output
        QTest::addColumn<QString>("err");  // part of the one line on standard error
        QTest::newRow("help") << QStringList{"--help"} << 0 << "--toggle"
                              << "";
        QTest::newRow("version") << QStringList{"--version"} << 0 << "lyclip "
                                 << "";
        QTest::newRow("unknown option") << QStringList{"--frobnicate"} << 2 << ""
                                        << "--frobnicate";
        QTest::newRow("unknown beside a command") << QStringList{"--show", "-q"} << 2 << ""
                                                  << "-q";
    }

    void command_line_touches_nothing() {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, out);
        QFETCH(QString, err);
        Install p;
        const QStringList before = listing(p.root.path());
        const Run r = run(QStringList{p.exe} + args, p.env(), p.root.path());
        QCOMPARE(r.code, code);
        QCOMPARE(listing(p.root.path()), before);
        if (code == 0) {
            QVERIFY(QString::fromLocal8Bit(r.out).contains(out));
            QVERIFY(r.err.isEmpty());
        } else {
            QVERIFY(r.out.isEmpty());
            const QString line = QString::fromLocal8Bit(r.err);
            QCOMPARE(line.count(QLatin1Char('\n')), 1);
            QVERIFY2(line.contains(err) && line.contains(QStringLiteral("--help")),
                     qPrintable(line));
        }
    }

    // --toggle, --show and --hide against a running instance do what was asked, measured
    // from the command's start to the window mapped or unmapped; a bare second start stays
    // silent.
    void commands_drive_the_running_instance() {
        for (const char* tool : {"Xvfb", "xdotool"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QSKIP("Xvfb or xdotool missing");
        Display display;
        QVERIFY(display.ok());
        Install in;
        QVERIFY(in.write_settings(R"({"autoshow": false, "edge_auto_hide": false})"));
        const QProcessEnvironment env = display.on(in.env());
        auto app = start(in, env);
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(in.socket()); }, 30000));
        QVERIFY(serves(in, env));  // up, and shows nothing by itself
        const qint64 pid = app->processId();
        QVERIFY(!display.has_visible_window(pid));

        struct Step {
            const char* option;
            bool shown;
        };
        const Step steps[] = {{"--show", true},   {"--show", true},  {"--toggle", false},
                              {"--toggle", true}, {"--hide", false}, {"--hide", false},
                              {"--toggle", true}, {"--hide", false}};
        for (const Step& step : steps) {
            QElapsedTimer clock;
            clock.start();
            const Run r = run({in.exe, QString::fromLatin1(step.option)}, env, QDir::tempPath());
            QCOMPARE(r.code, 0);
            QVERIFY2(QTest::qWaitFor([&] { return display.has_visible_window(pid) == step.shown; },
                                     30000),
                     step.option);
            qInfo("%s: window %s after %lld ms", step.option, step.shown ? "mapped" : "unmapped",
                  static_cast<long long>(clock.elapsed()));
            QTest::qWait(200);  // and it stays so
            QCOMPARE(display.has_visible_window(pid), step.shown);
        }
        // A bare start while it runs: ends at once, sends nothing, shows nothing.
        const Run bare = run({in.exe}, env, QDir::tempPath());
        QCOMPARE(bare.code, 0);
        QTest::qWait(500);
        QVERIFY(!display.has_visible_window(pid));
        QCOMPARE(app->state(), QProcess::Running);

        // What is not a command of ours is ignored, and logged once a minute at most; a
        // connection that says nothing (a start's check) is not logged.
        for (const QByteArray& junk : {QByteArray("quit\n"), QByteArray("show\nhide\n"),
                                       QByteArray(4096, 'x'), QByteArray("SHOW\n"), QByteArray()}) {
            QLocalSocket socket;
            socket.connectToServer(in.socket());
            QVERIFY(socket.waitForConnected(30000));
            if (!junk.isEmpty()) {
                socket.write(junk);
                socket.waitForBytesWritten(30000);
            }
            // Closed by the instance without an answer (a silent connection after its wait).
            QVERIFY(socket.state() == QLocalSocket::UnconnectedState ||
                    socket.waitForDisconnected(60000));
            QVERIFY(!socket.readAll().contains("ok"));
        }
        QTest::qWait(300);
        QVERIFY(!display.has_visible_window(pid));
        const QString log = QString::fromUtf8(read_all(in.file(QStringLiteral("app.log"))));
        QCOMPARE(log.count(QStringLiteral("单实例服务：已忽略")), 1);
        // And it still takes commands.
        QCOMPARE(run({in.exe, QStringLiteral("--toggle")}, env, QDir::tempPath()).code, 0);
        QVERIFY(QTest::qWaitFor([&] { return display.has_visible_window(pid); }, 30000));
        stop(*app);
    }

    // --sync: with none running it says so and fails, starting nothing; against a running
    // instance it waits for the instance's two-way sync and prints its outcome, 0 when it
    // succeeded and 1 with the failure's message when it did not.
    void sync_command() {
        for (const char* tool : {"Xvfb", "rclone"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QSKIP("Xvfb or rclone missing");
        Install in;
        const Run none = run({in.exe, QStringLiteral("--sync")}, in.env(), QDir::tempPath());
        QCOMPARE(none.code, 1);
        QVERIFY2(none.err.contains("没有正在运行的实例"), none.err.constData());
        QVERIFY(!QFile::exists(in.file(QStringLiteral("data"))));

        QTemporaryDir root;
        auto dav = std::make_unique<harness::DavServer>(root.path());
        QVERIFY2(dav->ok(), dav->log().constData());
        Display display;
        QVERIFY(display.ok());
        QVERIFY(in.write_settings(QStringLiteral(R"({"autoshow": false, "cloud_sync": {
            "enable": true, "url": "%1", "username": "u", "password": "p",
            "remote_dir": "/LYclip/", "timeout": 10}})")
                                      .arg(dav->url())
                                      .toUtf8()));
        const QProcessEnvironment env = display.on(in.env());
        auto app = start(in, env);
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(in.socket()); }, 30000));
        QVERIFY(serves(in, env));
        const Run done = run({in.exe, QStringLiteral("--sync")}, env, QDir::tempPath());
        QVERIFY2(done.code == 0, (done.out + done.err).constData());
        QVERIFY2(done.out.startsWith("同步完成："), done.out.constData());
        QVERIFY(QFile::exists(root.filePath(QStringLiteral("LYclip/clipboard.db"))));
        QVERIFY(!display.has_visible_window(app->processId()));  // nothing popped up

        dav.reset();  // the server is gone
        const Run failed = run({in.exe, QStringLiteral("--sync")}, env, QDir::tempPath());
        QCOMPARE(failed.code, 1);
        QVERIFY2(failed.err.contains("请求失败"), failed.err.constData());
        QCOMPARE(app->state(), QProcess::Running);
        stop(*app);
    }

    // One instance per history, whatever the runtime folder: a start from a shell with
    // another one (su, ssh, cron) on the same program folder ends as a second start does,
    // and a command from there says that it did not reach the instance and exits 1. Two
    // program folders (two histories) still run side by side.
    void one_instance_per_history() {
        Install in;
        const QProcessEnvironment env = in.env();
        auto first = start(in, env);
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(in.socket()); }, 30000));
        QVERIFY(serves(in, env));

        QTemporaryDir other_runtime;
        QVERIFY(other_runtime.isValid());
        QVERIFY(::chmod(other_runtime.path().toLocal8Bit().constData(), 0700) == 0);
        QProcessEnvironment elsewhere = env;
        elsewhere.insert(QStringLiteral("XDG_RUNTIME_DIR"), other_runtime.path());
        const Run second = run({in.exe}, elsewhere, QDir::tempPath());
        QCOMPARE(second.code, 0);
        QVERIFY(QDir(other_runtime.path())
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                    .filter(QStringLiteral("LYclipboard"))
                    .isEmpty());  // it never listened there
        const Run toggle = run({in.exe, QStringLiteral("--toggle")}, elsewhere, QDir::tempPath());
        QCOMPARE(toggle.code, 1);
        QVERIFY2(toggle.err.contains("命令未送达") && toggle.err.contains(in.dir.toUtf8()),
                 toggle.err.constData());
        QCOMPARE(first->state(), QProcess::Running);
        QVERIFY(serves(in, env));

        Install other;
        auto beside = start(other, other.env());
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(other.socket()); }, 30000));
        QVERIFY(serves(other, other.env()));
        QCOMPARE(first->state(), QProcess::Running);
        QVERIFY(stop(*beside));
        QVERIFY(stop(*first));
        // Gone with the instance that held it.
        QVERIFY(!QFile::exists(in.file(QStringLiteral("data/clipboard.db.lock"))));
    }

    // Without a graphical session the program says so in one line and exits 5 (Qt would
    // abort with 134, advising a reinstall); a command that starts an instance too. Help
    // and version need no display.
    void without_a_display_data() {
        QTest::addColumn<QString>("display");  // "": DISPLAY unset
        QTest::addColumn<QString>("option");
        QTest::newRow("no DISPLAY") << ""
                                    << "";
        QTest::newRow("no DISPLAY, --toggle") << ""
                                              << "--toggle";
        QTest::newRow("a display nobody serves") << ":4242"
                                                 << "";
        QTest::newRow("a display nobody serves, --show") << ":4242"
                                                         << "--show";
    }

    void without_a_display() {
        QFETCH(QString, display);
        QFETCH(QString, option);
        Install in;
        QProcessEnvironment env = in.env();
        for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(QString::fromLatin1(name));
        if (!display.isEmpty())
            env.insert(QStringLiteral("DISPLAY"), display);
        QStringList command{in.exe};
        if (!option.isEmpty())
            command << option;
        const Run r = run(command, env, QDir::tempPath());
        QCOMPARE(r.code, 5);
        const QString err = QString::fromUtf8(r.err).trimmed();
        QVERIFY2(err.startsWith(
                     QStringLiteral("lyclip: 需要图形会话（X11，或 Wayland 下的 XWayland）")) &&
                     !err.contains(QLatin1Char('\n')),
                 r.err.constData());
        for (const char* asked : {"--help", "--version"})
            QCOMPARE(run({in.exe, QString::fromLatin1(asked)}, env, QDir::tempPath()).code, 0);
    }

    // A start refused on a damaged history shows why and waits for the user; a logout or
    // shutdown (SIGTERM) meanwhile ends it at once, with the refusal's exit code, the file
    // untouched.
    void refusal_box_ends_on_a_signal() {
        for (const char* tool : {"Xvfb", "xdotool"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QSKIP("Xvfb or xdotool missing");
        Display display;
        QVERIFY(display.ok());
        Install in;
        QVERIFY(QDir().mkpath(in.file(QStringLiteral("data"))));
        const QString db = in.file(QStringLiteral("data/clipboard.db"));
        const QByteArray garbage = QByteArray("not a database, just words\n").repeated(100);
        QVERIFY(write_file(db, garbage));
        auto app = start(in, display.on(in.env()));
        const auto box_shown = [&] {
            return !display
                        .run(QStringLiteral("xdotool"),
                             {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                              QStringLiteral("--pid"), QString::number(app->processId())})
                        .trimmed()
                        .isEmpty();
        };
        QVERIFY(QTest::qWaitFor(box_shown, 30000));
        QCOMPARE(app->state(), QProcess::Running);  // waiting for the user
        ::kill(static_cast<pid_t>(app->processId()), SIGTERM);
        QVERIFY(app->waitForFinished(10000));
        QCOMPARE(app->exitStatus(), QProcess::NormalExit);
        QCOMPARE(app->exitCode(), 2);
        QCOMPARE(read_all(db), garbage);
    }

    // A kill -9 during a two-way sync's merge or during its picture transfer: the history
    // passes integrity_check and holds either the old or the merged history, no picture
    // lies there half written, and the next start's sync completes the work.
    void sync_survives_a_kill_data() {
        QTest::addColumn<QString>("moment");
        QTest::addColumn<int>("delay_ms");
        QTest::newRow("merge, at its start") << "merge" << 0;
        QTest::newRow("merge, within") << "merge" << 150;
        QTest::newRow("picture transfer") << "pictures" << 0;
    }
    void sync_survives_a_kill() {
        QFETCH(QString, moment);
        QFETCH(int, delay_ms);
        for (const char* tool : {"Xvfb", "rclone"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QSKIP("Xvfb or rclone missing");
        Install in;
        QTemporaryDir root, work;
        auto dav = std::make_unique<harness::DavServer>(root.path());
        QVERIFY2(dav->ok(), dav->log().constData());
        Display display;
        QVERIFY(display.ok());
        QVERIFY(in.write_settings(QStringLiteral(R"({"autoshow": false, "maxdata": "1000000",
            "cloud_sync": {"enable": true, "url": "%1", "username": "u", "password": "p",
            "remote_dir": "/LYclip/", "timeout": 30}})")
                                      .arg(dav->url())
                                      .toUtf8()));
        // Two disjoint histories, large enough for the merge to take a while, and the
        // server's pictures.
        const int records = 40000, pictures = 300;
        const QString local_db = in.file(QStringLiteral("data/clipboard.db"));
        const QString server_db = root.filePath(QStringLiteral("LYclip/clipboard.db"));
        const auto history = [&](const QString& path, const QString& word, int images) {
            { store::HistoryStore made(path.toStdString()); }
            SQLite::Database raw(path.toStdString(), SQLite::OPEN_READWRITE);
            SQLite::Statement q(
                raw,
                "INSERT INTO clipboard_data (category, type, data, icon, isTop, createTime,"
                " updateTime) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n"
                " WHERE i < ?) SELECT 0, 'text', json_quote(? || ' ' || i), '', 'False',"
                " '2026-12-01 08:00:00', '2026-12-01 08:00:00' FROM n");
            q.bind(1, records);
            q.bind(2, word.toStdString());
            q.exec();
            SQLite::Statement image(raw,
                                    "INSERT INTO clipboard_data (category, type, data, icon,"
                                    " isTop, createTime, updateTime) VALUES (0, 'image', ?, '',"
                                    " 'False', '2026-12-02 08:00:00', '2026-12-02 08:00:00')");
            for (int i = 0; i < images; ++i) {
                image.bind(1, QStringLiteral("\"./img/pic-%1.png\"").arg(i).toStdString());
                image.exec();
                image.reset();
            }
        };
        history(local_db, QStringLiteral("本机"), 0);
        const QString remote = work.filePath(QStringLiteral("remote.db"));
        history(remote, QStringLiteral("服务器"), pictures);
        QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("LYclip/img"))));
        QVERIFY(cloud::snapshot_database(remote, server_db).isEmpty());
        QRandomGenerator noise(29);
        QHash<QString, QByteArray> picture_bytes;
        for (int i = 0; i < pictures; ++i) {
            QImage image(64, 64, QImage::Format_RGB32);
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    image.setPixel(x, y, noise.generate());
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            QVERIFY(image.save(&buffer, "PNG"));
            const QString name = QStringLiteral("pic-%1.png").arg(i);
            picture_bytes[name] = png;
            QVERIFY(write_file(root.filePath(QStringLiteral("LYclip/img/") + name), png));
        }
        const auto records_in = [](const QString& db) {
            QSet<QString> data;
            for (const StoredRecord& r : stored_records(db).value_or(QList<StoredRecord>()))
                data.insert(r.data);
            return data;
        };
        const QSet<QString> old = records_in(local_db);
        const QSet<QString> merged = old + records_in(remote);
        QCOMPARE(merged.size(), 2 * records + pictures);
        const QString img = in.file(QStringLiteral("img"));
        const auto pictures_here = [&] {
            return QDir(img).entryList({QStringLiteral("*.png")}, QDir::Files);
        };

        const QProcessEnvironment env = display.on(in.env());
        // The sync's steps, as the instance logs them to its standard error.
        QProcessEnvironment logged = env;
        logged.insert(QStringLiteral("QT_LOGGING_RULES"),
                      QStringLiteral("lyclip.sync.info=true\nlyclip.app.info=true"));
        auto app = std::make_unique<QProcess>();
        app->setProcessEnvironment(logged);
        app->setWorkingDirectory(QDir::tempPath());
        app->start(in.exe, QStringList());
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(in.socket()); }, 30000));
        QVERIFY(serves(in, env));
        QProcess client;
        client.setProcessEnvironment(env);
        client.setWorkingDirectory(QDir::tempPath());
        client.start(in.exe, {QStringLiteral("--sync")});
        QString said;
        const auto step_seen = [&](const QString& step) {
            said += QString::fromUtf8(app->readAllStandardError());
            return said.contains(QStringLiteral("同步：") + step);
        };
        const QString step = moment == QLatin1String("merge") ? QStringLiteral("合并历史记录")
                                                              : QStringLiteral("同步图片 3/");
        QVERIFY(QTest::qWaitFor([&] { return step_seen(step); }, 120000));
        if (moment == QLatin1String("pictures")) {
            // A second sync asked for meanwhile is refused, and the first goes on.
            const Run second = run({in.exe, QStringLiteral("--sync")}, env, QDir::tempPath());
            QCOMPARE(second.code, 1);
            QVERIFY2(second.err.contains("正在同步"), second.err.constData());
        }
        QTest::qWait(delay_ms);
        ::kill(static_cast<pid_t>(app->processId()), SIGKILL);
        QVERIFY(app->waitForFinished(30000));
        // It was killed inside the step: a merge that had ended would have said so.
        step_seen(step);
        if (moment == QLatin1String("merge"))
            QVERIFY2(!said.contains(QStringLiteral("合并历史记录：新增")), qPrintable(said));
        // The kill came before the end: the command saw no outcome.
        QVERIFY(client.waitForFinished(60000));
        QVERIFY2(client.exitCode() != 0, client.readAllStandardOutput().constData());

        {
            SQLite::Database raw(local_db.toStdString(), SQLite::OPEN_READWRITE);
            QCOMPARE(QString::fromStdString(raw.execAndGet("PRAGMA integrity_check").getString()),
                     QStringLiteral("ok"));
        }
        const QSet<QString> after = records_in(local_db);
        QVERIFY2(after == old || after == merged, qPrintable(QString::number(after.size())));
        if (moment == QLatin1String("pictures"))
            QVERIFY(after == merged);  // the pictures come after the merge has committed
        for (const QString& name : pictures_here())
            QCOMPARE(read_all(img + QLatin1Char('/') + name), picture_bytes.value(name));

        // A kill during a download leaves it behind, as large as the history: the next
        // start removes it, and a picture's download too.
        const QStringList leftovers = {local_db + QStringLiteral(".download"),
                                       local_db + QStringLiteral(".download.part"),
                                       local_db + QStringLiteral(".download-journal"),
                                       img + QStringLiteral("/pic-0.png.download.part")};
        for (const QString& file : leftovers)
            QVERIFY(write_file(file, QByteArray(1 << 16, 'x')));

        // The next start syncs to the end. (The killed instance's socket file is still
        // there: gone first, so that its return tells that the new one listens.)
        QFile::remove(in.socket());
        app = start(in, env);
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(in.socket()); }, 30000));
        QVERIFY(serves(in, env));
        for (const QString& file : leftovers)
            QVERIFY2(!QFile::exists(file), qPrintable(file));
        const Run again = run({in.exe, QStringLiteral("--sync")}, env, QDir::tempPath(), 300000);
        QVERIFY2(again.code == 0, (again.out + again.err).constData());
        QCOMPARE(records_in(local_db), merged);
        QCOMPARE(pictures_here().size(), pictures);
        for (const QString& name : pictures_here())
            QCOMPARE(read_all(img + QLatin1Char('/') + name), picture_bytes.value(name));
        QCOMPARE(QDir(img).entryList({QStringLiteral("*.download")}, QDir::Files), QStringList());
        QVERIFY(!QFile::exists(local_db + QStringLiteral(".download")));
        QCOMPARE(records_in(server_db), merged);
        stop(*app);
    }

    // With no instance running, --show and --toggle start one that shows its window and
    // --hide does nothing.
    void commands_with_none_running_data() {
        QTest::addColumn<QString>("option");
        QTest::newRow("show") << "--show";
        QTest::newRow("toggle") << "--toggle";
        QTest::newRow("hide") << "--hide";
    }

    void commands_with_none_running() {
        QFETCH(QString, option);
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("xdotool missing");
        Display display;
        QVERIFY(display.ok());
        Install in;
        QVERIFY(in.write_settings(R"({"autoshow": false, "edge_auto_hide": false})"));
        const QProcessEnvironment env = display.on(in.env());
        if (option == QLatin1String("--hide")) {
            const QStringList before = listing(in.root.path());
            const Run r = run({in.exe, option}, env, QDir::tempPath());
            QCOMPARE(r.code, 0);
            QCOMPARE(listing(in.root.path()), before);
            return;
        }
        QElapsedTimer clock;
        clock.start();
        auto app = start(in.exe, {option}, env);
        QVERIFY(
            QTest::qWaitFor([&] { return display.has_visible_window(app->processId()); }, 30000));
        qInfo("%s with none running: window mapped after %lld ms", qPrintable(option),
              static_cast<long long>(clock.elapsed()));
        QCOMPARE(app->state(), QProcess::Running);
        // Shown as a shown window is: a copy appears in the list at once.
        if (!QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty()) {
            const QString window = QString::fromLatin1(
                display
                    .run(QStringLiteral("xdotool"),
                         {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                          QStringLiteral("--pid"), QString::number(app->processId())})
                    .split('\n')
                    .first());
            const auto dark_pixels = [&] {
                const QImage shot = QImage::fromData(
                    display.run(QStringLiteral("import"),
                                {QStringLiteral("-window"), window, QStringLiteral("png:-")}));
                int n = 0;
                for (int y = 80; y < shot.height(); ++y)
                    for (int x = 0; x < shot.width(); ++x)
                        if (qGray(shot.pixel(x, y)) < 100)
                            ++n;
                return n;
            };
            // The empty list as painted: the same count twice in a row, once the title bar
            // (light) is there.
            const auto painted = [&] {
                const QImage shot = QImage::fromData(
                    display.run(QStringLiteral("import"),
                                {QStringLiteral("-window"), window, QStringLiteral("png:-")}));
                int light = 0;
                for (int y = 0; y < qMin(60, shot.height()); ++y)
                    for (int x = 0; x < shot.width(); ++x)
                        if (qGray(shot.pixel(x, y)) > 200)
                            ++light;
                return light > 1000;
            };
            int empty = -1;
            QVERIFY(QTest::qWaitFor(
                [&] {
                    if (!painted())
                        return false;
                    const int now = dark_pixels();
                    const bool settled = now == empty;
                    empty = now;
                    return settled;
                },
                30000));
            display.run(
                QStringLiteral("xclip"),
                {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-i")},
                "a row written in dark letters");
            QVERIFY2(QTest::qWaitFor([&] { return dark_pixels() > empty + 100; }, 30000),
                     "the copy did not appear in the shown list");
        }
        // It is the instance: later commands reach it.
        QCOMPARE(run({in.exe, QStringLiteral("--hide")}, env, QDir::tempPath()).code, 0);
        QVERIFY(
            QTest::qWaitFor([&] { return !display.has_visible_window(app->processId()); }, 30000));
        stop(*app);
    }

    // A command given while an instance is starting (it holds the lock, does not listen
    // yet) waits for it instead of starting a second one. The test plays the starting
    // instance: it holds the lock, then listens and answers.
    void command_waits_for_a_starting_instance() {
        Install in;
        QLockFile lock(in.socket() + QStringLiteral(".lock"));
        QVERIFY(lock.tryLock(0));
        auto command = start(in.exe, {QStringLiteral("--show")}, in.env());
        QTest::qWait(1000);
        QCOMPARE(command->state(), QProcess::Running);
        QLocalServer server;
        server.setSocketOptions(QLocalServer::UserAccessOption);
        QVERIFY(server.listen(in.socket()));
        QVERIFY(server.waitForNewConnection(60000));
        QLocalSocket* socket = server.nextPendingConnection();
        QVERIFY(QTest::qWaitFor([&] { return socket->canReadLine(); }, 30000));
        QCOMPARE(socket->readLine(), QByteArray("show\n"));
        socket->write("ok\n");
        socket->flush();
        QVERIFY(command->waitForFinished(60000));
        QCOMPARE(command->exitCode(), 0);
        // It never became an instance of its own: it made no data folder.
        QVERIFY(!QFile::exists(in.file(QStringLiteral("data"))));
    }

    // A command that the starting instance never takes fails with a message, not with
    // success.
    void command_without_an_answer_fails() {
        Install in;
        QLocalServer server;  // listens, never answers
        server.setSocketOptions(QLocalServer::UserAccessOption);
        QVERIFY(server.listen(in.socket()));
        QProcess command;
        command.setProcessEnvironment(in.env());
        command.start(in.exe, {QStringLiteral("--toggle")});
        QVERIFY(server.waitForNewConnection(60000));
        QVERIFY(command.waitForFinished(60000));
        QCOMPARE(command.exitCode(), 1);
        QVERIFY(command.readAllStandardError().contains("lyclip"));
    }

    // Another user's connection to a running instance (its socket opened up by hand: the
    // folder and the socket's own modes keep others out already) is ignored and logged.
    void other_users_commands_are_ignored() {
        if (!can_run_as_nobody() || !QFileInfo::exists(QStringLiteral("/usr/bin/python3")))
            QSKIP("needs root, setpriv and /usr/bin/python3 to connect as another user");
        Display display;
        QVERIFY(display.ok());
        Install in;
        QVERIFY(in.write_settings(R"({"autoshow": false, "edge_auto_hide": false})"));
        auto app = start(in, display.on(in.env()));
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(in.socket()); }, 30000));
        QVERIFY(serves(in, display.on(in.env())));
        ::chmod(in.runtime.toLocal8Bit().constData(), 0755);
        ::chmod(in.socket().toLocal8Bit().constData(), 0777);
        // The instance may close the connection before the word is even written (a refusal
        // does not read): a write that fails so is part of being refused. The time-out only
        // guards against a connection that is never closed.
        const QString script = QStringLiteral(
            "import socket, sys\n"
            "c = socket.socket(socket.AF_UNIX)\n"
            "c.connect(sys.argv[1])\n"
            "try:\n"
            "    c.sendall(b'show\\n')\n"
            "except (BrokenPipeError, ConnectionResetError):\n"
            "    pass\n"
            "c.settimeout(120)\n"
            "try:\n"
            "    d = c.recv(10)\n"
            "except ConnectionResetError:\n"
            "    d = b''\n"
            "except socket.timeout:\n"
            "    print('still open')\n"
            "    sys.exit(3)\n"
            "print('closed' if d == b'' else 'answered %r' % d)\n");
        const Run r = run(AS_NOBODY + QStringList{QStringLiteral("/usr/bin/python3"),
                                                  QStringLiteral("-c"), script, in.socket()},
                          QProcessEnvironment::systemEnvironment(), QDir::tempPath(), 180000);
        QVERIFY2(r.code == 0 && r.out.trimmed() == "closed", (r.out + r.err).constData());
        // The refusal is logged before the connection is closed.
        QVERIFY(QString::fromUtf8(read_all(in.file(QStringLiteral("app.log"))))
                    .contains(QStringLiteral("单实例服务：已忽略")));
        QVERIFY(!display.has_visible_window(app->processId()));
        QVERIFY(stop(*app));
    }

    // A command is never written to a server run by another user, even one listening under
    // the name this user's command looks for.
    void other_users_server_is_never_reached() {
        if (!can_run_as_nobody() || !QFileInfo::exists(QStringLiteral("/usr/bin/python3")))
            QSKIP("needs root, setpriv and /usr/bin/python3 to run a server as another user");
        QTemporaryDir root;
        ::chmod(root.path().toLocal8Bit().constData(), 0755);
        const QString shared = root.filePath(QStringLiteral("shared"));
        QVERIFY(QDir().mkpath(shared));
        ::chmod(shared.toLocal8Bit().constData(), 01777);
        const QString name = shared + QStringLiteral("/LYclipboard");
        const QString heard = shared + QStringLiteral("/heard");
        // The other user's server: accepts connections and writes down what it hears.
        const QString script = QStringLiteral(
            "import socket, sys, os\n"
            "s = socket.socket(socket.AF_UNIX)\n"
            "s.bind(sys.argv[1]); os.chmod(sys.argv[1], 0o777); s.listen(8)\n"
            "print('ready', flush=True)\n"
            "while True:\n"
            "    c, _ = s.accept()\n"
            "    c.settimeout(2)\n"
            "    try:\n"
            "        d = c.recv(100)\n"
            "    except Exception:\n"
            "        d = b''\n"
            "    with open(sys.argv[2], 'ab') as f:\n"
            "        f.write(b'connection:' + d + b'\\n')\n"
            "    c.close()\n");
        QProcess server;
        server.start(AS_NOBODY.first(),
                     AS_NOBODY.mid(1) + QStringList{QStringLiteral("/usr/bin/python3"),
                                                    QStringLiteral("-c"), script, name, heard});
        QVERIFY(server.waitForReadyRead(10000));
        QCOMPARE(server.readLine().trimmed(), QByteArray("ready"));

        QCOMPARE(app::send_instance_command(name, app::CliAction::toggle),
                 app::SendResult::none_running);
        QCOMPARE(app::send_instance_command(name, app::CliAction::hide),
                 app::SendResult::none_running);
        // Reached and left at once: the server heard two connections and not a byte.
        QVERIFY(QTest::qWaitFor([&] { return read_all(heard).count('\n') == 2; }, 30000));
        QCOMPARE(read_all(heard), QByteArray("connection:\nconnection:\n"));
        server.kill();
        server.waitForFinished(3000);
    }
};

QTEST_GUILESS_MAIN(TestInstalled)
#include "tst_installed.moc"
