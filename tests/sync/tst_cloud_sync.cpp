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

// Opens a second store on the file, reads it through texts() and closes it again on return, so it
// also works beside a store that is already open on the same path. texts() asks for a single page
// of 100 in category 0, so a test with a longer history cannot be checked with it.
QStringList texts_in(const QString& db_path) {
    store::HistoryStore db(db_path.toStdString());
    return texts(db);
}

}  // namespace

// Qt Test calls init() before and cleanup() after every test function and every data row, so no
// row sees another's server folder or database. A slot ending in _data only supplies the rows that
// the slot of the same name fetches. Tests that need a misbehaving server start their own
// HttpFaultServer and reach it through config_at().
class TestCloudSync : public QObject {
    Q_OBJECT

  private:
    // The folder dav_ serves. It is declared before dav_ so that it is destroyed after it, and
    // cleanup() drops dav_ before init() replaces the folder.
    std::unique_ptr<QTemporaryDir> server_root_;
    std::unique_ptr<harness::DavServer> dav_;
    std::unique_ptr<QTemporaryDir> local_;
    // Paths inside local_, set anew by init(). They name where the files belong and do not promise
    // that they exist.
    cloud::SyncFiles files_;

    // Reads the address from dav_, so it is usable only after init(). The folder is a parameter
    // because the uploads are tried with a nested folder and with none at all.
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
    // Turns a path relative to the server's root into the file on disk, so a test can plant or
    // inspect what is served without a request. The caller includes the remote folder, as in
    // "LYclip/clipboard.db".
    QString on_server(const QString& rel) const { return server_root_->filePath(rel); }
    // The cloud settings with a scripted server in place of the real one.
    settings::CloudSettings config_at(const harness::HttpFaultServer& server) const {
        // Starts from config() so that the login, the folder "/LYclip/" and the timeout match the
        // other tests; only the address differs.
        settings::CloudSettings c = config();
        c.url = server.url().toStdString();
        return c;
    }
    // A header of the last upload of the database the server saw.
    static QByteArray last_upload_header(const harness::HttpFaultServer& server,
                                         const QByteArray& name) {
        QByteArray value;
        // Each match overwrites the one before, so the last upload wins. The slash in the suffix
        // keeps the copy named clip_data.db out. The result is empty both when no such upload was
        // seen and when the last one lacked the header, and header names are asked for in lower
        // case.
        for (const auto& r : server.requests)
            if (r.method == "PUT" && r.target.endsWith("/clipboard.db"))
                value = r.headers.value(name);
        return value;
    }

  private slots:
    void init() {
        server_root_ = std::make_unique<QTemporaryDir>();
        dav_ = std::make_unique<harness::DavServer>(server_root_->path());
        // A failure here ends the test before its body runs, with the server's own log as the
        // message.
        QVERIFY2(dav_->ok(), dav_->log().constData());
        local_ = std::make_unique<QTemporaryDir>();
        files_.settings_file = local_->filePath(QStringLiteral("data/setting.ini"));
        files_.db_path = local_->filePath(QStringLiteral("data/clipboard.db"));
        // Only the settings file is made. A test that wants a local database creates it by opening
        // a store on db_path, and upload_without_a_database() depends on none being there.
        QVERIFY(harness::write_file(files_.settings_file, "{\"maxdata\": \"100\"}"));
    }

    void cleanup() { dav_.reset(); }

    void remote_folder_data() {
        // The rule the rows pin down: surrounding blanks and the leading slash go, a folder ends
        // in exactly one slash, and a path with nothing left becomes empty. So " / " is trimmed to
        // "/" and then to "", which stands for the base URL itself, while "LYclip" gains its
        // closing slash.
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
        // The folder under the server's root where the files must turn up, in the form
        // remote_folder() gives for the same setting.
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
        // The store stays open during the upload because SQLite folds the log into the database
        // and deletes it when the last connection closes. The check for the "-wal" file proves
        // that the log is there, so copying the main file alone could miss the record.
        store::HistoryStore open_store(files_.db_path.toStdString());  // keeps its log
        open_store.add_item(text_record("committed"));
        QVERIFY(QFileInfo::exists(files_.db_path + "-wal"));
        // The hooks are left empty: an upload has to manage without asking for the store to be
        // released. off_thread() hands back the result of run_sync(), and lets its exceptions
        // through, which the failure tests rely on.
        const auto result = off_thread([&] {
            return cloud::run_sync("upload", config(remote_dir.toStdString()), files_, {});
        });
        QVERIFY(!result.database_downloaded);
        // The exact list also shows that no temporary or log file was left on the server. It is
        // taken before texts_in() opens the uploaded database below, since an open store keeps a
        // log of its own beside the file.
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
        // No store was opened, so there is no file at db_path. The upload must then send the
        // settings alone and not fail; an exception from run_sync() would fail the test.
        off_thread([&] { return cloud::run_sync("upload", config(), files_, {}); });
        QCOMPARE(QDir(on_server("LYclip")).entryList(QDir::Files), QStringList{"setting.ini"});
    }

    // A server with only the older name still gives the database; the local settings file
    // stays; the store is released before and opened again after the replacement.
    void download_from_the_older_name() {
        {
            // The inner scope closes the store before the sync starts, so the served file is
            // complete without its log.
            store::HistoryStore remote(on_server("LYclip/clip_data.db").toStdString());
            remote.add_item(text_record("from the server"));
        }
        // The value differs from the 100 that init() wrote locally, so the comparison of the
        // settings file at the end can tell whether the server's copy was taken over.
        QVERIFY(harness::write_file(on_server("LYclip/setting.ini"), "{\"maxdata\": \"10\"}"));
        auto local = std::make_unique<store::HistoryStore>(files_.db_path.toStdString());
        local->add_item(text_record("local only"));
        QStringList calls;
        cloud::SyncHooks hooks;
        hooks.release_database = [&] {
            calls << "release";
            // The store has to be gone before the file is replaced, because replace_database()
            // refuses a database that is still being read.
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
        // The record "local only" is gone: a download replaces the history, while merging belongs
        // to "sync".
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
        // With nothing to put in its place, the local store must not be closed even for a moment.
        QCOMPARE(released, 0);
        QCOMPARE(texts_in(files_.db_path), QStringList{"mine"});
    }

    // A file that is no usable database never replaces the local one.
    void bad_downloads_are_refused_data() {
        // The first row is the served content itself. "truncate" and "other" are switches that
        // tell the test body how to spoil the file on the server.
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
            // The first half still begins with the SQLite file header, so the file looks like a
            // database and only its later pages are missing. A check of the header alone would let
            // it through.
            QVERIFY(harness::write_file(remote_file, bytes.left(bytes.size() / 2)));
        } else if (served == "other") {
            // Removed first, or the new table would be added to the existing history. The result
            // is a sound SQLite file that merely lacks the history table, and its connection
            // closes at the end of this branch, before the download.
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
        // Read after the local store has closed, when its log is folded in, so the bytes are the
        // whole database and can be compared exactly afterwards.
        const QByteArray before = harness::read_all(files_.db_path);
        int released = 0;
        cloud::SyncHooks hooks;
        hooks.release_database = [&] { ++released; };
        QString error;
        // If nothing is thrown, error stays empty and the check of its beginning fails, so a file
        // accepted by mistake cannot pass unnoticed. The count of releases shows that the file is
        // judged before the store is asked to close.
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

    // Two-way between two machines: each sync merges the server's history into the local
    // one and puts the union back, so after both synced once more, both machines and the
    // server hold both histories, each record once. The local store stays open throughout.
    void two_way_merges_two_machines() {
        QTemporaryDir other;
        const cloud::SyncFiles b_files{other.filePath(QStringLiteral("data/setting.ini")),
                                       other.filePath(QStringLiteral("data/clipboard.db"))};
        QVERIFY(harness::write_file(b_files.settings_file, "{}"));
        store::HistoryStore a(files_.db_path.toStdString());
        store::HistoryStore b(b_files.db_path.toStdString());
        for (const char* t : {"甲一", "共同", "甲二"})
            a.add_item(text_record(t));
        for (const char* t : {"乙一", "共同"})
            b.add_item(text_record(t));
        // One sync of one machine, merging into the store that is already open. The release hook
        // is set only to catch a call to it; that is reported by an exception because QVERIFY
        // returns without a value and this lambda has to return the result.
        const auto sync = [&](store::HistoryStore& db, const cloud::SyncFiles& files) {
            cloud::SyncHooks hooks;
            int released = 0;
            hooks.release_database = [&] { ++released; };
            hooks.merge_database = [&](const QString& path) { db.merge_from(path.toStdString()); };
            const auto result =
                off_thread([&] { return cloud::run_sync("sync", config(), files, hooks); });
            if (released != 0)
                throw std::logic_error("a two-way sync released the store");
            return result;
        };
        // The first sync puts 甲一, 共同 and 甲二 on the server. The second merges them with 乙一 and 共同
        // into four records and uploads those. The third brings 乙一 to the first machine. The
        // second machine already holds the union, so three syncs are enough.
        QVERIFY(!sync(a, files_).database_merged);  // nothing on the server yet
        QVERIFY(sync(b, b_files).database_merged);
        QVERIFY(sync(a, files_).database_merged);
        const QStringList all{"乙一", "共同", "甲一", "甲二"};
        // The order of the records depends on the merges, so both sides are sorted and only the
        // contents are compared.
        const auto sorted = [](QStringList l) {
            l.sort();
            return l;
        };
        QCOMPARE(sorted(texts(a)), sorted(all));
        QCOMPARE(sorted(texts(b)), sorted(all));
        QCOMPARE(harness::read_all(on_server("LYclip/clip_data.db")),
                 harness::read_all(on_server("LYclip/clipboard.db")));
        QCOMPARE(sorted(texts_in(on_server("LYclip/clipboard.db"))), sorted(all));
        QVERIFY(!QFileInfo::exists(files_.db_path + ".download"));
    }

    // Pictures travel with a two-way sync: each machine's pictures go up once and come
    // down where they are missing; a picture neither side has leaves its record alone.
    void pictures_travel() {
        // Each folder stands for one machine, with data/ and img/ side by side, because the
        // records name their pictures relative to it as "./img/...".
        QTemporaryDir a_dir, b_dir;
        const auto machine = [](QTemporaryDir& dir) {
            return cloud::SyncFiles{dir.filePath(QStringLiteral("data/setting.ini")),
                                    dir.filePath(QStringLiteral("data/clipboard.db"))};
        };
        const cloud::SyncFiles a_files = machine(a_dir), b_files = machine(b_dir);
        for (const auto* f : {&a_files, &b_files})
            QVERIFY(harness::write_file(f->settings_file, "{}"));
        store::HistoryStore a(a_files.db_path.toStdString());
        store::HistoryStore b(b_files.db_path.toStdString());
        const auto picture = [](store::HistoryStore& db, QTemporaryDir& dir, const char* name,
                                const QByteArray& bytes) {
            store::HistoryItem item;
            item.type = "image";
            item.data = std::string("./img/") + name;
            db.add_item(item);
            // Empty bytes mean that the record is added but no file is written, which makes a
            // picture that is lost from the start.
            if (!bytes.isEmpty())
                QVERIFY(harness::write_file(dir.filePath(QStringLiteral("img/") + name), bytes));
        };
        picture(a, a_dir, "2026-12-01-08-00-00-000001.png", "picture of a");
        picture(b, b_dir, "2026-12-02-08-00-00-000002.png", "picture of b");
        picture(b, b_dir, "2026-12-03-08-00-00-000003.png", {});  // lost everywhere
        const auto sync = [&](store::HistoryStore& db, QTemporaryDir& dir,
                              const cloud::SyncFiles& files) {
            cloud::SyncHooks hooks;
            hooks.merge_database = [&](const QString& path) { db.merge_from(path.toStdString()); };
            // Lists the file of every image record in category 0, whether or not it exists, since
            // a missing file is what the sync has to notice. It reads the store when called, so
            // records merged by then are included. mid(2) drops the "./": "./img/x.png" becomes
            // "img/x.png" below the machine's folder.
            hooks.pictures = [&] {
                std::vector<QString> paths;
                for (const auto& item : db.image_items(0))
                    paths.push_back(
                        dir.filePath(QString::fromStdString(item.data.get<std::string>()).mid(2)));
                return paths;
            };
            return off_thread([&] { return cloud::run_sync("sync", config(), files, hooks); });
        };
        // The first sync sends picture 1. The second sends picture 2, fetches picture 1 and counts
        // picture 3 as missing. The third has nothing to send and fetches picture 2.
        const cloud::SyncResult first = sync(a, a_dir, a_files);
        QCOMPARE(first.pictures_sent, 1);
        const cloud::SyncResult second = sync(b, b_dir, b_files);
        QCOMPARE(second.pictures_sent, 1);
        QCOMPARE(second.pictures_fetched, 1);
        QCOMPARE(second.pictures_missing, 1);
        const cloud::SyncResult third = sync(a, a_dir, a_files);
        QCOMPARE(third.pictures_sent, 0);  // never sent again
        QCOMPARE(third.pictures_fetched, 1);
        for (QTemporaryDir* dir : {&a_dir, &b_dir}) {
            QCOMPARE(harness::read_all(dir->filePath("img/2026-12-01-08-00-00-000001.png")),
                     QByteArray("picture of a"));
            QCOMPARE(harness::read_all(dir->filePath("img/2026-12-02-08-00-00-000002.png")),
                     QByteArray("picture of b"));
            QVERIFY(!QFileInfo::exists(dir->filePath("img/2026-12-03-08-00-00-000003.png")));
        }
        QCOMPARE(QDir(on_server("LYclip/img")).entryList(QDir::Files).size(), 2);
        // One record of its own and two merged from the other machine, one of them without a
        // picture.
        QCOMPARE(a.count_items(0), 3LL);  // the record of the lost picture stays
    }

    // Another machine's upload between this one's download and upload: the conditional
    // upload is refused (412), the sync downloads and merges again and uploads over what it
    // merged; a server that keeps refusing ends the sync with a message, nothing lost here.
    void upload_race_merges_again_data() {
        QTest::addColumn<int>("refusals");
        QTest::newRow("one refusal") << 1;
        // This number must not fall below cloud::MERGE_ATTEMPTS, or an upload could be let through
        // before the sync gives up.
        QTest::newRow("always refused") << 100;
    }
    void upload_race_merges_again() {
        QFETCH(int, refusals);
        QTemporaryDir dir;
        const auto history = [&](const QString& name, const QStringList& list) {
            const QString path = dir.filePath(name);
            {
                store::HistoryStore db(path.toStdString());
                for (const QString& t : list)
                    db.add_item(text_record(t.toStdString()));
            }
            QVERIFY(cloud::snapshot_database(path, path + ".snap").isEmpty());
        };
        history(QStringLiteral("first.db"), {"服务器一"});
        // Holds the first history and one record more, as if another machine had merged and
        // uploaded in between.
        history(QStringLiteral("second.db"), {"服务器一", "其他设备"});
        harness::HttpFaultServer server;
        int gets = 0, refused = 0;
        // The first download gets the first history tagged "v1", later ones get the second tagged
        // "v2". Uploads of the database are refused until the wanted number is reached, and after
        // that accepted only when they name "v2". With one refusal the run is: v1, merge, 412, v2,
        // merge, 201.
        server.answer = [&](const harness::HttpRequest& r) {
            if (r.method == "GET" && r.target.endsWith("/clipboard.db")) {
                ++gets;
                const bool first = gets == 1;
                return harness::HttpReply(
                    200, {{"ETag", first ? "\"v1\"" : "\"v2\""}},
                    harness::read_all(dir.filePath(first ? "first.db.snap" : "second.db.snap")));
            }
            if (r.method == "PUT" && r.target.endsWith("/clipboard.db")) {
                if (refused < refusals) {
                    ++refused;
                    return harness::HttpReply(412);
                }
                const bool current = r.headers.value("if-match") == "\"v2\"";
                return harness::HttpReply(current ? 201 : 412);
            }
            // In WebDAV, 405 to MKCOL means that the folder already exists, which must not stop
            // the sync. The other uploads, such as the settings file, simply succeed.
            return harness::HttpReply(r.method == "MKCOL" ? 405 : 201);
        };
        store::HistoryStore local(files_.db_path.toStdString());
        local.add_item(text_record("本机"));
        const settings::CloudSettings c = config_at(server);
        cloud::SyncHooks hooks;
        int merges = 0;
        hooks.merge_database = [&](const QString& path) {
            ++merges;
            local.merge_from(path.toStdString());
        };
        QString error;
        try {
            off_thread([&] { return cloud::run_sync("sync", c, files_, hooks); });
        } catch (const cloud::WebDAVError& e) {
            error = QString::fromStdString(e.what());
        }
        QStringList got = texts(local);
        got.sort();
        if (refusals == 1) {
            QVERIFY2(error.isEmpty(), qPrintable(error));
            // One merge for each download. The record 其他设备 exists only in the second history, so
            // finding it proves that the retry fetched the file again and did not just repeat the
            // upload.
            QCOMPARE(merges, 2);
            QCOMPARE(got, (QStringList{"其他设备", "服务器一", "本机"}));
            // The last upload named the file it merged.
            QCOMPARE(last_upload_header(server, "if-match"), QByteArray("\"v2\""));
        } else {
            QVERIFY2(error.contains(QStringLiteral("本机已合并")), qPrintable(error));
            // Every attempt merges before its upload is refused, so the merges count the attempts,
            // and the local history keeps its own record through all of them.
            QCOMPARE(merges, cloud::MERGE_ATTEMPTS);
            QVERIFY(got.contains(QStringLiteral("本机")));
        }
    }

    // No database on the server yet: the first upload asks that none appeared meanwhile.
    void first_upload_only_if_absent() {
        harness::HttpFaultServer server;
        server.answer = [](const harness::HttpRequest& r) {
            if (r.method == "GET")
                return harness::HttpReply(404);
            return harness::HttpReply(r.method == "MKCOL" ? 405 : 201);
        };
        store::HistoryStore local(files_.db_path.toStdString());
        local.add_item(text_record("本机"));
        const settings::CloudSettings c = config_at(server);
        cloud::SyncHooks hooks;
        int merges = 0;
        hooks.merge_database = [&](const QString&) { ++merges; };
        const auto result = off_thread([&] { return cloud::run_sync("sync", c, files_, hooks); });
        QVERIFY(!result.database_merged);
        QCOMPARE(merges, 0);
        // In HTTP, "If-None-Match: *" lets the upload succeed only while no file of that name
        // exists, so another machine's first upload would not be overwritten.
        QCOMPARE(last_upload_header(server, "if-none-match"), QByteArray("*"));
    }

    // A connection that drops during the download leaves the local database as it was,
    // and the store was never released.
    void dropped_download() {
        harness::HttpFaultServer server;
        server.answer = [](const harness::HttpRequest&) {
            // The reply has a body of 100000 bytes, but the connection ends after 4096, so the
            // client receives a beginning that must not be taken for the whole file.
            harness::HttpReply r{200, {}, QByteArray(100000, 'd')};
            r.mode = harness::HttpReply::break_off;
            r.sent_before_break = 4096;
            return r;
        };
        {
            store::HistoryStore local(files_.db_path.toStdString());
            local.add_item(text_record("safe"));
        }
        // The store is closed by now, so these bytes include everything from its log.
        const QByteArray before = harness::read_all(files_.db_path);
        const settings::CloudSettings c = config_at(server);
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
            // Both files are read while the store is open, because closing it deletes them.
            // Writing them back afterwards gives the database a leftover log without a live
            // connection.
            wal = harness::read_all(files_.db_path + "-wal");
            shm = harness::read_all(files_.db_path + "-shm");
        }
        // Guards the set-up: a log with no records in it would make the rest of the test prove
        // nothing.
        QVERIFY(wal.size() > 4096);
        QVERIFY(harness::write_file(files_.db_path + "-wal", wal));
        QVERIFY(harness::write_file(files_.db_path + "-shm", shm));
        QVERIFY(cloud::replace_database(fresh + ".copy", files_.db_path).isEmpty());
        // A log left beside the new file would belong to other contents, and SQLite could apply
        // its pages to the new database when opening it. The copy must be gone too, as it has
        // become the database.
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
        // The statement is stepped once and not reset, so its read transaction stays open. Merely
        // opening the connection would not hold a snapshot.
        QVERIFY(open_read.executeStep());  // a read in progress holds its snapshot
        QCOMPARE(cloud::replace_database(fresh, files_.db_path),
                 QStringLiteral("数据库仍在使用中"));
        // A refused replacement leaves the new file where it was. Once the reader lets go, the old
        // store still answers with its own record.
        QVERIFY(QFileInfo::exists(fresh));
        open_read.reset();
        QCOMPARE(texts(old), QStringList{"old"});
    }
};

// Runs the tests with a core application only, so no display is needed. The moc file is included
// below because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(TestCloudSync)
#include "tst_cloud_sync.moc"
