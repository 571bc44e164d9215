// "立即同步" in the main window, in process on the fake platform, against a real WebDAV
// server on loopback (rclone) and a fault server of the tests: the messages the user gets,
// the time stamp, the database replaced under a running window, a capture made during the
// sync kept, a bad download refused and a cancelled sync.
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QtTest>

#include "app/startup.h"
#include "app/window.h"
#include "list/list_controller.h"
#include "list/list_model.h"
#include "platform/fake/fake.h"
#include "store/history_store.h"
#include "support/dav_server.h"
#include "support/dialogs.h"
#include "support/files.h"
#include "support/http_fault_server.h"
#include "support/lists.h"
#include "support/program_folder.h"
#include "support/records.h"
#include "support/widgets.h"
#include "sync/cloud_sync.h"
#include "ui/settings_window.h"
#include "ui/switch_button.h"
#include "ui/ui_form.h"

namespace fake = platform::fake;

using harness::text_record;
using harness::texts;

namespace {

// Values go into the JSON text as they are, so url and password must hold no quote or backslash.
// They must also hold no percent sign followed by a digit: the three strings are filled in first,
// and the later arg(timeout) takes the lowest marker left, so a "%2F" in the url would lose its
// "%2" to the timeout.
QByteArray cloud_settings(const QString& url, const QString& password = QStringLiteral("p"),
                          bool enable = true, int timeout = 5) {
    return QStringLiteral(
               "{\"edge_auto_hide\": false, \"cloud_sync\": {\"enable\": %1, \"url\": \"%2\", "
               "\"username\": \"u\", \"password\": \"%3\", \"remote_dir\": \"/LYclip/\", "
               "\"timeout\": %4}}")
        .arg(enable ? "true" : "false", url, password)
        .arg(timeout)
        .toUtf8();
}

}  // namespace

// Qt Test runs init(), one test row and cleanup() in turn on one object of this class, so whatever
// a test leaves in folder_ and w_ has to be undone in cleanup().
class TestManualSync : public QObject {
    Q_OBJECT

  private:
    // Declared before w_, so C++ destroys it after the window that was built from it.
    harness::ProgramFolder folder_;
    std::unique_ptr<Window> w_;

    // The settings must be in place before the window is built from the folder; open() gives an
    // empty string when it worked. A failed check here leaves only make(), not the test that
    // called it.
    void make(const QByteArray& settings) {
        QCOMPARE(folder_.open(settings), QString());
        w_ = folder_.build_window();
        QVERIFY(w_);
        w_->show();
    }

  private slots:
    void init() { fake::reset(); }

    void cleanup() {
        // The count is taken first but checked last, because a failed QCOMPARE returns at once and
        // would leave the window and the folder open for the next test. The window goes before the
        // folder it works on.
        const int unanswered = harness::cancel_waits();
        w_.reset();
        folder_.close();
        QCOMPARE(unanswered, 0);  // every dialog a test answers came
    }

    void switched_off() {
        make(cloud_settings(QStringLiteral("http://127.0.0.1:9/"), QStringLiteral("p"), false));
        QString seen;
        // The answer has to be arranged before manual_sync(), as the box opens inside that call.
        // seen receives "title|text" of the box and is compared as soon as the call returns.
        harness::press_in_next_box(QStringLiteral("确定"), &seen);
        w_->manual_sync(QStringLiteral("sync"));
        QCOMPARE(seen, QStringLiteral("提示|未启用云同步"));
    }

    // An upload to a real server: three files there, the time stamp saved and shown.
    void upload() {
        // Declared before the server, so the folder is removed after the server that serves it is
        // gone.
        QTemporaryDir root;
        harness::DavServer dav(root.path());
        QVERIFY2(dav.ok(), dav.log().constData());
        make(cloud_settings(dav.url()));
        folder_.store()->add_item(text_record("mine"));
        QString seen;
        harness::press_in_next_box(QStringLiteral("确定"), &seen);
        w_->manual_sync(QStringLiteral("upload"));
        // The whole text is anchored, so nothing may follow the time. The group keeps the stamp
        // for the comparison with the saved settings below.
        const QRegularExpression done(
            QStringLiteral("^提示\\|同步完成：(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d)$"));
        const auto m = done.match(seen);
        QVERIFY2(m.hasMatch(), qPrintable(seen));
        // Exactly these three files, by name: "clip_data.db" sorts before "clipboard.db" because
        // "_" comes before "b" in character order.
        QCOMPARE(QDir(root.filePath(QStringLiteral("LYclip"))).entryList(QDir::Files, QDir::Name),
                 (QStringList{"clip_data.db", "clipboard.db", "setting.ini"}));
        // The settings file travels as stored: never with the password in the clear.
        const QByteArray uploaded =
            harness::read_all(root.filePath(QStringLiteral("LYclip/setting.ini")));
        // Shows that a password entry is there at all; without this, an empty or missing file
        // would pass the negative check that follows.
        QVERIFY(uploaded.contains("\"password\": \""));
        QVERIFY(!uploaded.contains("\"password\": \"p\""));
        // The local settings must hold the very stamp the box showed, not merely some time.
        QVERIFY(harness::read_all(QStringLiteral("data/setting.ini"))
                    .contains(("\"last_sync\": \"" + m.captured(1) + "\"").toUtf8()));
        QCOMPARE(texts(*folder_.store()), QStringList{"mine"});  // the store stays open
    }

    // A download replaces the database under the running window; a capture made while it
    // runs goes into the new database.
    void download_keeps_a_capture_made_meanwhile() {
        QTemporaryDir server_files;
        const QString served = server_files.filePath(QStringLiteral("clipboard.db"));
        {
            // The block closes the database before its file is read, so the bytes served are those
            // of a finished database.
            store::HistoryStore db(served.toStdString());
            db.add_item(text_record("from the server"));
        }
        const QByteArray bytes = harness::read_all(served);
        bool captured_during = false;
        harness::HttpFaultServer server;
        // This runs for each request. It uses captured_during and bytes by reference, so both are
        // declared before the server and outlive it.
        server.answer = [&](const harness::HttpRequest& r) {
            // The path is the base "/dav/" of the settings url, then the remote folder "LYclip",
            // then the file name. Any other target gets a 404.
            if (r.target != "/dav/LYclip/clipboard.db")
                return harness::HttpReply{404, {}, {}};
            harness::HttpReply reply{200, {}, bytes};
            reply.release_when = [&] { return captured_during; };  // a capture comes first
            return reply;
        };
        make(cloud_settings(server.url(QStringLiteral("/dav/"))));
        folder_.store()->add_item(text_record("local before"));
        // The list shows the one old record before the sync, so the two rows expected at the end
        // can only come from a reload.
        QVERIFY(harness::rows_loaded(w_->lists(), 0, 1));
        // The handler runs while manual_sync() below is still waiting for the held reply. The
        // order is therefore fixed: progress dialog, capture, reply. Without the hold, a quick
        // download could end before the capture and the test would prove nothing.
        harness::on_next_dialog<QProgressDialog>(
            [&](QWidget*) {
                QVERIFY(w_->syncing());
                w_->write_json(text_record("captured during the sync"), 0);
                // Set last: if the check above fails it leaves only the lambda, the reply stays
                // held, and the test ends at the check of captured_during.
                captured_during = true;
            },
            false);
        QString seen;
        harness::press_in_next_box(QStringLiteral("确定"), &seen);
        w_->manual_sync(QStringLiteral("download"));
        QVERIFY(captured_during);
        QVERIFY2(seen.startsWith(QStringLiteral("提示|同步完成：")), qPrintable(seen));
        // "local before" is gone, as a download replaces the history instead of merging it. The
        // capture lies above the downloaded record.
        QCOMPARE(texts(*folder_.store()),
                 (QStringList{"captured during the sync", "from the server"}));
        QVERIFY(!w_->syncing());
        QVERIFY(harness::rows_loaded(w_->lists(), 0, 2));
        // Read through the window's model rather than the store: row 0 is the capture and row 1
        // the server's record, so the list shows the new database.
        QCOMPARE(w_->lists()->model0->item_at(1)->data, store::Json("from the server"));
        QVERIFY(!QFileInfo::exists(QStringLiteral("data/clipboard.db.download")));
    }

    // Two-way under the running window: the server's history is merged into the local one
    // (the store stays open), a capture made meanwhile is kept, the lists show the union and
    // the union goes back to the server.
    void two_way_merges_under_the_window() {
        QTemporaryDir root;
        harness::DavServer dav(root.path());
        QVERIFY2(dav.ok(), dav.log().constData());
        {
            // The server's history is built in a file of its own, closed at the end of the inner
            // block, and then copied to the served place with snapshot_database(), which reports
            // success with an empty string.
            const QString made = root.filePath(QStringLiteral("made.db"));
            {
                store::HistoryStore db(made.toStdString());
                db.add_item(text_record("other machine"));
                db.add_item(text_record("both"));
            }
            QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("LYclip"))));
            QVERIFY(
                cloud::snapshot_database(made, root.filePath(QStringLiteral("LYclip/clipboard.db")))
                    .isEmpty());
            // The working file lies inside the served folder, so it is taken away before the sync
            // starts.
            QFile::remove(made);
        }
        make(cloud_settings(dav.url()));
        // "both" exists on each side. Two records here and two there make a union of three, and
        // the capture below brings the local count to four.
        folder_.store()->add_item(text_record("both"));
        folder_.store()->add_item(text_record("this machine"));
        QVERIFY(harness::rows_loaded(w_->lists(), 0, 2));
        harness::on_next_dialog<QProgressDialog>(
            [&](QWidget*) {
                // The handler runs inside manual_sync(), so the capture reaches the window while
                // it counts as syncing.
                QVERIFY(w_->syncing());
                w_->write_json(text_record("captured during the sync"), 0);
            },
            false);
        QString seen;
        harness::press_in_next_box(QStringLiteral("确定"), &seen);
        w_->manual_sync(QStringLiteral("sync"));
        QVERIFY2(seen.startsWith(QStringLiteral("提示|同步完成：")), qPrintable(seen));
        QStringList here = texts(*folder_.store());
        // Sorted because the test is about which records survive the merge, not about their order.
        here.sort();
        QCOMPARE(here, (QStringList{"both", "captured during the sync", "other machine",
                                    "this machine"}));
        QVERIFY(harness::rows_loaded(w_->lists(), 0, 4));
        store::HistoryStore server_copy(
            root.filePath(QStringLiteral("LYclip/clipboard.db")).toStdString());
        QStringList there = texts(server_copy);
        there.sort();
        // Three records against four here: the capture made during the sync stays local and is not
        // in the copy that went to the server.
        QCOMPARE(there, (QStringList{"both", "other machine", "this machine"}));
        QVERIFY(!QFileInfo::exists(QStringLiteral("data/clipboard.db.download")));
    }

    // Failures reach the user with their message; the local database stays in use.
    void failures_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");  // the start of the box's text
        // kind selects the server and the settings in failures(). Only the start of the message is
        // compared, since the rest of it may differ from one machine to another.
        QTest::newRow("wrong password") << "auth"
                                        << "同步失败|认证失败（HTTP 401）：";
        QTest::newRow("an error page as database") << "html"
                                                   << "同步失败|同步异常：下载的数据库文件无效";
        QTest::newRow("cancelled") << "cancel"
                                   << "同步失败|同步已取消";
        // The address in the message shows how the parts are joined: the url's closing slash and
        // the opening slash of "/LYclip/" become a single one.
        QTest::newRow("no server")
            << "unreachable"
            << "同步失败|GET http://127.0.0.1:9/LYclip/clipboard.db 请求失败：";
    }

    // Both servers run for each row, and kind decides which address the settings get: the real
    // server for "auth", a loopback port without a server for "unreachable", and the fault server
    // for "html" and "cancel".
    void failures() {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        QTemporaryDir root;
        harness::DavServer dav(root.path());
        QVERIFY2(dav.ok(), dav.log().constData());
        harness::HttpFaultServer server;
        server.answer = [&](const harness::HttpRequest&) {
            // The status is 200, so the request itself succeeds and only a look at the content can
            // tell that this is no database. For "cancel" the reply stalls, which keeps the
            // progress dialog up.
            harness::HttpReply r{200, {}, "<html><body>Login required</body></html>"};
            if (kind == QLatin1String("cancel"))
                r.mode = harness::HttpReply::stall;
            return r;
        };
        QString url = server.url(QStringLiteral("/"));
        if (kind == QLatin1String("auth"))
            url = dav.url();
        if (kind == QLatin1String("unreachable"))
            url = QStringLiteral("http://127.0.0.1:9/");
        // A cancel gets 60 seconds instead of 5, so the time limit cannot end the stalled request
        // before the button is pressed.
        make(cloud_settings(
            url, kind == QLatin1String("auth") ? QStringLiteral("wrong") : QStringLiteral("p"),
            true, kind == QLatin1String("cancel") ? 60 : 5));
        folder_.store()->add_item(text_record("keep"));
        if (kind == QLatin1String("cancel")) {
            harness::on_next_dialog<QProgressDialog>(
                [](QWidget* d) {
                    // The button is found by its label among the dialog's children and clicked as
                    // a user would do it.
                    for (QPushButton* b : d->findChildren<QPushButton*>())
                        if (b->text() == QStringLiteral("取消"))
                            b->click();
                },
                false);
        }
        QString seen;
        harness::press_in_next_box(QStringLiteral("确定"), &seen);
        w_->manual_sync(QStringLiteral("download"));
        QVERIFY2(seen.startsWith(message), qPrintable(seen));  // a cancel is told from a time-out
        QCOMPARE(texts(*folder_.store()), QStringList{"keep"});
        // Reading alone would not show that the store is still open for use; a second record must
        // go in as well.
        folder_.store()->add_item(text_record("still writable"));
        QCOMPARE(texts(*folder_.store()).size(), 2);
        // A saved stamp begins with the year, so the "2" after the quote finds any time such as
        // "2026-01-01". A missing or empty last_sync passes.
        QVERIFY(
            !harness::read_all(QStringLiteral("data/setting.ini")).contains("\"last_sync\": \"2"));
    }

    // The page's button runs the sync of the main window with the chosen mode.
    void sync_button() {
        make(cloud_settings(QStringLiteral("http://127.0.0.1:9/"), QStringLiteral("p"), false));
        ui::Settings* settings = w_->open_settings();
        QVERIFY(!harness::SettingsWindowParts{*settings}
                     .sync_button()
                     ->isEnabled());  // switched off on the page
        // The test emits toggled itself, so the page's reaction does not depend on whether
        // setChecked() sends the signal.
        harness::named<ui::SwitchButton>(*settings, "sync_enable_sw")->setChecked(true);
        emit harness::named<ui::SwitchButton>(*settings, "sync_enable_sw")->toggled(true);
        QVERIFY(harness::SettingsWindowParts{*settings}.sync_button()->isEnabled());
        QVERIFY(harness::named<QLineEdit>(*settings, "pwd_le")->echoMode() == QLineEdit::Password);
        QVERIFY(harness::named<QRadioButton>(*settings, "rb_sync")->isChecked());
        // Not saved: the saved settings still say off. Each choice asks for its mode.
        QSignalSpy asked(settings, &ui::Settings::sync_requested);
        // rb_sync is checked from the start, so it comes last and each pass really changes the
        // choice. The order here is the order of the requests compared below.
        for (QRadioButton* b : {harness::named<QRadioButton>(*settings, "rb_upload"),
                                harness::named<QRadioButton>(*settings, "rb_download"),
                                harness::named<QRadioButton>(*settings, "rb_sync")}) {
            b->setChecked(true);
            QString seen;
            harness::press_in_next_box(QStringLiteral("确定"), &seen);
            harness::SettingsWindowParts{*settings}.sync_button()->click();
            // The click runs the request through to the box. The message comes from the saved
            // settings, which are still off although the switch on the page is on.
            QCOMPARE(seen, QStringLiteral("提示|未启用云同步"));
        }
        // One request for each click, so changing a radio button alone asks for nothing.
        QCOMPARE(asked.count(), 3);
        QCOMPARE(asked[0][0].toString(), QStringLiteral("upload"));
        QCOMPARE(asked[1][0].toString(), QStringLiteral("download"));
        QCOMPARE(asked[2][0].toString(), QStringLiteral("sync"));
    }
};

// The moc include after this line is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestManualSync)
#include "tst_manual_sync.moc"
