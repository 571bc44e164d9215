// The cloud sync's transfers against a real WebDAV server on loopback: what an upload puts
// on the server, what a download takes over, and that a download never leaves the local
// database damaged or half replaced.
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <SQLiteCpp/SQLiteCpp.h>

#include "store/history_store.h"
#include "support/dav_server.h"
#include "support/files.h"
#include "support/http_fault_server.h"
#include "support/records.h"
#include "sync/cloud_sync.h"
#include "sync/webdav_client.h"

using harness::off_thread;

using harness::text_record;
using harness::texts;

namespace {

QStringList texts_in(const QString& db_path) {
    store::HistoryStore db(db_path.toStdString());
    return texts(db);
}

}  // namespace

class TestCloudSync : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<QTemporaryDir> server_root_;
    std::unique_ptr<harness::DavServer> dav_;
    std::unique_ptr<QTemporaryDir> local_;
    cloud::SyncFiles files_;

    settings::CloudSettings config(const std::string& remote_dir = "/LYclip/") const {
        settings::CloudSettings c;
        c.enable = true;
        c.url = dav_->url().toStdString();
        c.username = "u";
        c.password = "p";
        c.remote_dir = remote_dir;
        c.timeout = 10;
        return c;
    }
    QString on_server(const QString& rel) const { return server_root_->filePath(rel); }

  private slots:
    void init() {
        server_root_ = std::make_unique<QTemporaryDir>();
        dav_ = std::make_unique<harness::DavServer>(server_root_->path());
        QVERIFY2(dav_->ok(), dav_->log().constData());
        local_ = std::make_unique<QTemporaryDir>();
        files_.settings_file = local_->filePath(QStringLiteral("data/setting.ini"));
        files_.db_path = local_->filePath(QStringLiteral("data/clipboard.db"));
        QVERIFY(harness::write_file(files_.settings_file, "{\"maxdata\": \"100\"}"));
    }

    void cleanup() { dav_.reset(); }

    void remote_folder_data() {
        QTest::addColumn<QString>("dir");
        QTest::addColumn<QString>("folder");
        QTest::newRow("default") << "/LYclip/"
                                 << "/LYclip/";
        QTest::newRow("no slashes") << "LYclip"
                                    << "LYclip/";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("slash") << " / "
                               << "";
        QTest::newRow("two levels") << "a/b/"
                                    << "a/b/";
    }

    void remote_folder() {
        QFETCH(QString, dir);
        QFETCH(QString, folder);
        QCOMPARE(QString::fromStdString(cloud::remote_folder(dir.toStdString())), folder);
    }

    // An upload writes the settings file as stored and a snapshot of the database with
    // every committed record, also those only in its write-ahead log, under its own name
    // and the older one.
    void upload_data() {
        QTest::addColumn<QString>("remote_dir");
        QTest::addColumn<QString>("where");
        QTest::newRow("default folder") << "/LYclip/"
                                        << "LYclip/";
        QTest::newRow("two levels") << "a/b/"
                                    << "a/b/";
        QTest::newRow("base URL itself") << ""
                                         << "";
    }

    void upload() {
        QFETCH(QString, remote_dir);
        QFETCH(QString, where);
        store::HistoryStore open_store(files_.db_path.toStdString());  // keeps its log
        open_store.add_item(text_record("committed"));
        QVERIFY(QFileInfo::exists(files_.db_path + "-wal"));
        const auto result = off_thread([&] {
            return cloud::run_sync("upload", config(remote_dir.toStdString()), files_, {});
        });
        QVERIFY(!result.database_downloaded);
        QStringList names = QDir(on_server(where)).entryList(QDir::Files, QDir::Name);
        QCOMPARE(names, (QStringList{"clip_data.db", "clipboard.db", "setting.ini"}));
        QCOMPARE(harness::read_all(on_server(where + "setting.ini")),
                 harness::read_all(files_.settings_file));
        QCOMPARE(harness::read_all(on_server(where + "clip_data.db")),
                 harness::read_all(on_server(where + "clipboard.db")));
        QCOMPARE(texts_in(on_server(where + "clipboard.db")), QStringList{"committed"});
        QVERIFY(!QFileInfo::exists(on_server(where + "clipboard.db-wal")));
        QCOMPARE(texts_in(files_.db_path), QStringList{"committed"});  // local one untouched
    }

    void upload_without_a_database() {
        off_thread([&] { return cloud::run_sync("upload", config(), files_, {}); });
        QCOMPARE(QDir(on_server("LYclip")).entryList(QDir::Files), QStringList{"setting.ini"});
    }

    // A server with only the older name still gives the database; the local settings file
    // stays; the store is released before and opened again after the replacement.
    void download_from_the_older_name() {
        {
            store::HistoryStore remote(on_server("LYclip/clip_data.db").toStdString());
            remote.add_item(text_record("from the server"));
        }
        QVERIFY(harness::write_file(on_server("LYclip/setting.ini"), "{\"maxdata\": \"10\"}"));
        auto local = std::make_unique<store::HistoryStore>(files_.db_path.toStdString());
        local->add_item(text_record("local only"));
        QStringList calls;
        cloud::SyncHooks hooks;
        hooks.release_database = [&] {
            calls << "release";
            local.reset();
        };
        hooks.reopen_database = [&] {
            calls << "reopen";
            local = std::make_unique<store::HistoryStore>(files_.db_path.toStdString());
        };
        const auto result =
            off_thread([&] { return cloud::run_sync("download", config(), files_, hooks); });
        QVERIFY(result.database_downloaded);
        QCOMPARE(calls, (QStringList{"release", "reopen"}));
        QCOMPARE(texts_in(files_.db_path), QStringList{"from the server"});
        QCOMPARE(harness::read_all(files_.settings_file), QByteArray("{\"maxdata\": \"100\"}"));
        QVERIFY(!QFileInfo::exists(files_.db_path + ".download"));
    }

    void download_from_an_empty_server() {
        {
            store::HistoryStore local(files_.db_path.toStdString());
            local.add_item(text_record("mine"));
        }
        int released = 0;
        cloud::SyncHooks hooks;
        hooks.release_database = [&] { ++released; };
        const auto result =
            off_thread([&] { return cloud::run_sync("download", config(), files_, hooks); });
        QVERIFY(!result.database_downloaded);
        QCOMPARE(released, 0);
        QCOMPARE(texts_in(files_.db_path), QStringList{"mine"});
    }

    // A file that is no usable database never replaces the local one.
    void bad_downloads_are_refused_data() {
        QTest::addColumn<QByteArray>("served");
        QTest::newRow("an HTML error page")
            << QByteArray("<html><body>Service unavailable</body></html>");
        QTest::newRow("a truncated database") << QByteArray("truncate");
        QTest::newRow("a database without history") << QByteArray("other");
    }

    void bad_downloads_are_refused() {
        QFETCH(QByteArray, served);
        {
            store::HistoryStore remote(on_server("LYclip/clipboard.db").toStdString());
            for (int i = 0; i < 200; ++i)
                remote.add_item(text_record(std::string(200, 'x')));
        }
        const QString remote_file = on_server("LYclip/clipboard.db");
        if (served == "truncate") {
            QByteArray bytes = harness::read_all(remote_file);
            QVERIFY(harness::write_file(remote_file, bytes.left(bytes.size() / 2)));
        } else if (served == "other") {
            QFile::remove(remote_file);
            SQLite::Database other(remote_file.toStdString(),
                                   SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            other.exec("CREATE TABLE notes (title TEXT)");
        } else {
            QVERIFY(harness::write_file(remote_file, served));
        }
        {
            store::HistoryStore local(files_.db_path.toStdString());
            local.add_item(text_record("keep me"));
        }
        const QByteArray before = harness::read_all(files_.db_path);
        int released = 0;
        cloud::SyncHooks hooks;
        hooks.release_database = [&] { ++released; };
        QString error;
        try {
            off_thread([&] { return cloud::run_sync("download", config(), files_, hooks); });
        } catch (const std::runtime_error& e) {
            error = QString::fromStdString(e.what());
        }
        QVERIFY2(error.startsWith(QStringLiteral("下载的数据库文件无效")), qPrintable(error));
        QVERIFY(error.endsWith(QStringLiteral("本地数据库未改动")));
        QCOMPARE(released, 0);
        QCOMPARE(harness::read_all(files_.db_path), before);
        QVERIFY(!QFileInfo::exists(files_.db_path + ".download"));
    }

    // Two-way: the local database goes up, then the same comes back; a record only in the
    // old file's log is in the new file, and no old log is left beside it.
    void two_way() {
        auto local = std::make_unique<store::HistoryStore>(files_.db_path.toStdString());
        local->add_item(text_record("one"));
        local->add_item(text_record("two"));
        cloud::SyncHooks hooks;
        hooks.release_database = [&] {
            local->add_item(text_record("after the upload"));  // not on the server: replaced away
            local.reset();
        };
        hooks.reopen_database = [&] {
            local = std::make_unique<store::HistoryStore>(files_.db_path.toStdString());
        };
        const auto result =
            off_thread([&] { return cloud::run_sync("sync", config(), files_, hooks); });
        QVERIFY(result.database_downloaded);
        QVERIFY(!QFileInfo::exists(files_.db_path + "-wal") ||
                QFileInfo(files_.db_path + "-wal").size() == 0);
        QCOMPARE(texts(*local), (QStringList{"two", "one"}));
        local.reset();
        QCOMPARE(texts_in(files_.db_path), (QStringList{"two", "one"}));
        QCOMPARE(texts_in(on_server("LYclip/clipboard.db")), (QStringList{"two", "one"}));
    }

    // A connection that drops during the download leaves the local database as it was,
    // and the store was never released.
    void dropped_download() {
        harness::HttpFaultServer server;
        server.answer = [](const harness::HttpRequest&) {
            harness::HttpReply r{200, {}, QByteArray(100000, 'd')};
            r.mode = harness::HttpReply::break_off;
            r.sent_before_break = 4096;
            return r;
        };
        {
            store::HistoryStore local(files_.db_path.toStdString());
            local.add_item(text_record("safe"));
        }
        const QByteArray before = harness::read_all(files_.db_path);
        settings::CloudSettings c = config();
        c.url = server.url().toStdString();
        int released = 0;
        cloud::SyncHooks hooks;
        hooks.release_database = [&] { ++released; };
        const auto download = [&] { return cloud::run_sync("download", c, files_, hooks); };
        QVERIFY_EXCEPTION_THROWN(off_thread(download), cloud::WebDAVError);
        QCOMPARE(released, 0);
        QCOMPARE(harness::read_all(files_.db_path), before);
        QVERIFY(!QFileInfo::exists(files_.db_path + ".download"));
    }

    // The replacement itself: the old log is folded into the old file and removed, so the
    // new file opens alone. The old log is put back as a crash would leave it.
    void replace_removes_the_old_log() {
        const QString fresh = local_->filePath(QStringLiteral("fresh.db"));
        {
            store::HistoryStore db(fresh.toStdString());
            db.add_item(text_record("new"));
        }
        QVERIFY(cloud::snapshot_database(fresh, fresh + ".copy").isEmpty());
        QByteArray wal, shm;
        {
            store::HistoryStore old(files_.db_path.toStdString());
            for (int i = 0; i < 50; ++i)
                old.add_item(text_record("old " + std::to_string(i)));
            wal = harness::read_all(files_.db_path + "-wal");
            shm = harness::read_all(files_.db_path + "-shm");
        }
        QVERIFY(wal.size() > 4096);
        QVERIFY(harness::write_file(files_.db_path + "-wal", wal));
        QVERIFY(harness::write_file(files_.db_path + "-shm", shm));
        QVERIFY(cloud::replace_database(fresh + ".copy", files_.db_path).isEmpty());
        QVERIFY(!QFileInfo::exists(files_.db_path + "-wal"));
        QVERIFY(!QFileInfo::exists(files_.db_path + "-shm"));
        QVERIFY(!QFileInfo::exists(fresh + ".copy"));
        QCOMPARE(store::foreign_database_problem(files_.db_path.toStdString()), std::string());
        QCOMPARE(texts_in(files_.db_path), QStringList{"new"});
    }

    // A connection still open on the old file stops the replacement.
    void replace_refused_while_in_use() {
        const QString fresh = local_->filePath(QStringLiteral("fresh.db"));
        {
            store::HistoryStore db(fresh.toStdString());
            db.add_item(text_record("new"));
        }
        store::HistoryStore old(files_.db_path.toStdString());
        old.add_item(text_record("old"));
        SQLite::Database reader(files_.db_path.toStdString(), SQLite::OPEN_READONLY);
        SQLite::Statement open_read(reader, "SELECT data FROM clipboard_data");
        QVERIFY(open_read.executeStep());  // a read in progress holds its snapshot
        QCOMPARE(cloud::replace_database(fresh, files_.db_path),
                 QStringLiteral("the database is still in use"));
        QVERIFY(QFileInfo::exists(fresh));
        open_read.reset();
        QCOMPARE(texts(old), QStringList{"old"});
    }
};

QTEST_GUILESS_MAIN(TestCloudSync)
#include "tst_cloud_sync.moc"
