// The log file: line format, levels kept and dropped, every category in one file; debug
// lines of one area on request.
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "core/log.h"

// Checks the log from both ends: the text of a single line through format_line, and the installed
// handler by logging through Qt's macros and reading back what was written. Tests that log
// messages call install first and uninstall before they read the file. The message handler, the
// category rules and file descriptor 2 belong to the whole process, so a test that changes one
// puts it back for the tests after it.
class TestLog : public QObject {
    Q_OBJECT

  private slots:
    void format_line_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("expected");
        // The type travels as an int, so the column needs no metatype for QtMsgType. Fatal is
        // checked through the formatter alone, because a real qFatal() would end the test process.
        QTest::newRow("warning") << int(QtWarningMsg)
                                 << "2026-03-04 05:06:07,089 - WARNING - 写入失败: disk full";
        // The level names are shifted against Qt's: QtCriticalMsg is written as ERROR, and
        // CRITICAL is kept for QtFatalMsg.
        QTest::newRow("critical") << int(QtCriticalMsg)
                                  << "2026-03-04 05:06:07,089 - ERROR - 写入失败: disk full";
        QTest::newRow("fatal") << int(QtFatalMsg)
                               << "2026-03-04 05:06:07,089 - CRITICAL - 写入失败: disk full";
    }

    void format_line() {
        QFETCH(int, type);
        QFETCH(QString, expected);
        // 89 ms must come out as ",089", padded to three digits.
        const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7, 89));
        QCOMPARE(
            core::log::format_line(when, QtMsgType(type), QStringLiteral("写入失败: disk full")),
            expected);
    }

    void file_gets_warnings_and_above() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("app.log"));
        {
            // Text already in the file shows that install appends instead of truncating. The inner
            // scope closes the file, so the line is on disk before the log opens it.
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("earlier line\n");
        }
        QVERIFY(core::log::install(path));
        qDebug() << "dropped debug";
        qInfo() << "dropped info";
        qCInfo(lcStore) << "dropped named info";
        // noquote() matters for a QString: without it QDebug adds quotation marks and the exact
        // comparison below fails.
        qCWarning(lcClip).noquote() << QStringLiteral("命名日志 warning");
        qWarning().noquote() << "default logger warning";
        qCritical().noquote() << "an error";
        core::log::uninstall();

        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Empty pieces are kept by split: four newlines give five pieces, the last one empty.
        const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 5);  // appended after the earlier line, each ended by a newline
        QCOMPARE(lines[0], QStringLiteral("earlier line"));
        const QRegularExpression re(QStringLiteral(
            R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2},\d{3} - (WARNING|ERROR) - (.*)$)"));
        const QStringList messages = {QStringLiteral("命名日志 warning"),
                                      QStringLiteral("default logger warning"),
                                      QStringLiteral("an error")};
        // lines[0] is the earlier line, so message i stands at lines[i + 1]. Only i == 2 came from
        // qCritical, hence ERROR.
        for (int i = 0; i < 3; ++i) {
            const auto m = re.match(lines[i + 1]);
            QVERIFY2(m.hasMatch(), qPrintable(lines[i + 1]));
            QCOMPARE(m.captured(2), messages[i]);
            QCOMPARE(m.captured(1), i == 2 ? QStringLiteral("ERROR") : QStringLiteral("WARNING"));
        }
        QCOMPARE(lines[4], QString());
    }

    // Each library's category shows warnings by default; the logging rules turn on one
    // area's debug lines, which go to the standard error and never into the file.
    void category_debug_on_request() {
        QVERIFY(lcStore().isWarningEnabled());
        QVERIFY(!lcStore().isDebugEnabled());
        QVERIFY(!lcApp().isInfoEnabled());
        QCOMPARE(QString::fromLatin1(lcStore().categoryName()), QStringLiteral("lyclip.store"));

        QTemporaryDir dir;
        const QString log_path = dir.filePath(QStringLiteral("app.log"));
        const QString err_path = dir.filePath(QStringLiteral("stderr.txt"));
        // The rule names one category in full, so lcClip keeps its default and serves as the
        // counter-check.
        QLoggingCategory::setFilterRules(QStringLiteral("lyclip.store.debug=true"));
        QVERIFY(lcStore().isDebugEnabled());
        QVERIFY(!lcClip().isDebugEnabled());

        // Anything still buffered has to leave before descriptor 2 is redirected, or it would land
        // in the captured text.
        std::fflush(stderr);
        // Keeps the real standard error reachable, so that it can be put back after the capture.
        const int saved = ::dup(2);
        QVERIFY(saved >= 0);
        const int err = ::open(QFile::encodeName(err_path).constData(), O_WRONLY | O_CREAT, 0600);
        QVERIFY(err >= 0);
        ::dup2(err, 2);
        ::close(err);
        QVERIFY(core::log::install(log_path));
        qCDebug(lcStore).noquote() << QStringLiteral("打开了历史");
        qCDebug(lcClip) << "clip debug stays off";
        qCWarning(lcStore).noquote() << "a store warning";
        core::log::uninstall();
        // Flushed while descriptor 2 still points at the capture file, so the last debug text is
        // not sent to the real standard error.
        std::fflush(stderr);
        ::dup2(saved, 2);
        ::close(saved);
        QLoggingCategory::setFilterRules(QString());

        QFile log(log_path);
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString logged = QString::fromUtf8(log.readAll());
        // The ending and the newline count work together: one newline in all means that the
        // warning is the only line and no debug text got in.
        QVERIFY2(logged.endsWith(QStringLiteral(" - WARNING - a store warning\n")),
                 qPrintable(logged));
        QCOMPARE(logged.count(QLatin1Char('\n')), 1);
        QFile console(err_path);
        QVERIFY(console.open(QIODevice::ReadOnly));
        const QString shown = QString::fromUtf8(console.readAll());
        // Without the multiline option, ^ matches only at the start of the whole text, so the
        // debug line must be the first thing captured.
        QVERIFY2(shown.contains(QRegularExpression(QStringLiteral(
                     R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2},\d{3} - DEBUG - 打开了历史\n)"))),
                 qPrintable(shown));
        QVERIFY2(!shown.contains(QStringLiteral("clip debug")), qPrintable(shown));
        QVERIFY2(!shown.contains(QStringLiteral("a store warning")), qPrintable(shown));
    }

    void unopenable_file_is_reported() {
        // install has to return false when the file's folder does not exist. uninstall is called
        // after a failed install as well.
        QVERIFY(!core::log::install(QStringLiteral("/nonexistent-folder/x/app.log")));
        core::log::uninstall();
    }
};

QTEST_GUILESS_MAIN(TestLog)
#include "tst_log.moc"
