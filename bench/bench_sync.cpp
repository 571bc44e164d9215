// A two-way sync of two histories of 100,000 records each that share 10,000: the merge
// itself (this machine's history taking in the other's), and the whole sync against a
// WebDAV server on loopback (rclone) that holds the other machine's upload. Medians of a
// few rounds, each on fresh copies.
//
//   build/bench/bench_sync [records] [rounds]      (100000 and 3 by default)
//
// The histories are made once under the build folder's bench-data/ and reused.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "store/history_store.h"
#include "sync/cloud_sync.h"

namespace {

// The text depends on i alone, so a number that lies in both histories yields the same words in
// each. The number itself keeps the records of one history distinct, while the file number repeats
// after 97.
std::string record_text(long long i) {
    return "clipboard record " + std::to_string(i) +
           " — some copied words, a path /home/user/docs/file" + std::to_string(i % 97) +
           ".txt and a little more text to look like a real copy";
}

// Records first..last, copied a minute apart from `day`.
QString make_history(const QString& name, long long first, long long last) {
    QDir().mkpath(QStringLiteral(LYCLIP_BENCH_DATA));
    const QString path = QStringLiteral(LYCLIP_BENCH_DATA "/") + name;
    // Reuse goes by name only, so the name has to carry whatever decides the contents; main() puts
    // the record count in it.
    if (QFile::exists(path))
        return path;
    // Built under another name and renamed when complete, so an interrupted run leaves only a
    // .partial file, which the next run deletes and starts over, and never a short history that
    // would be reused.
    const QString tmp = path + QStringLiteral(".partial");
    QFile::remove(tmp);
    { store::HistoryStore schema(tmp.toStdString()); }
    {
        SQLite::Database db(tmp.toStdString(), SQLite::OPEN_READWRITE);
        // Leaves WAL mode if the store has turned it on. The whole history then sits in the one
        // file, which the rename below and fresh_copy() depend on.
        db.exec("PRAGMA journal_mode=DELETE");
        db.exec("BEGIN");
        SQLite::Statement q(db,
                            "INSERT INTO clipboard_data (category, group_id, type, data, icon,"
                            " isTop, createTime, updateTime) VALUES (0, 0, 'text', ?,"
                            " './icon/text.png', 'False', ?, ?)");
        for (long long i = first; i <= last; ++i) {
            // For i = 100000 the month is 1 + 2, the day 1 + 69 % 28 = 14 and the minute 40,
            // giving 2026-03-14 08:40:00. Days stop at 28, so the date exists in each month. The
            // time also depends on i alone, so shared records agree in time as well as text.
            const std::string when = QStringLiteral("2026-%1-%2 08:%3:00")
                                         .arg(1 + (i / 40000) % 12, 2, 10, QLatin1Char('0'))
                                         .arg(1 + (i / 1440) % 28, 2, 10, QLatin1Char('0'))
                                         .arg(i % 60, 2, 10, QLatin1Char('0'))
                                         .toStdString();
            q.bind(1, store::encode_data(store::Json(record_text(i))));
            q.bind(2, when);
            q.bind(3, when);
            q.exec();
            // A statement that has been run must be reset before new values can be bound to it.
            q.reset();
        }
        db.exec("COMMIT");
    }
    QFile::rename(tmp, path);
    return path;
}

// Takes a copy, so the caller's order stays. An even count gives the upper of the two middle
// values, {10, 20, 30, 40} giving 30, and an empty list gives -1.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

// QFile::copy() does not overwrite, so the old target has to go first. Its -wal and -shm files go
// too, since SQLite could otherwise apply the log of the last round to the new copy.
void fresh_copy(const QString& from, const QString& to) {
    for (const char* side : {"", "-wal", "-shm"})
        QFile::remove(to + QLatin1String(side));
    QFile::copy(from, to);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const long long n = argc > 1 ? std::atoll(argv[1]) : 100000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const long long shared = n / 10;
    const QString a = make_history(QStringLiteral("sync-a-%1.db").arg(n), 1, n);
    // With n = 100000, a holds records 1 to 100000 and b holds 90001 to 190000: equal in size,
    // with 90001 to 100000 in both.
    const QString b =
        make_history(QStringLiteral("sync-b-%1.db").arg(n), n - shared + 1, 2 * n - shared);
    std::printf("two histories of %lld records, %lld shared\n", n, shared);

    QTemporaryDir work;
    std::vector<double> merges, syncs;
    for (int round = 0; round < rounds; ++round) {
        const QString local = work.filePath(QStringLiteral("local.db"));
        const QString other = work.filePath(QStringLiteral("other.db"));
        fresh_copy(a, local);
        fresh_copy(b, other);
        // Opened before the timer starts, so the figure covers the merge and not the opening. The
        // store closes at the end of the round, before the next round replaces its file.
        store::HistoryStore db(local.toStdString());
        QElapsedTimer t;
        t.start();
        const store::MergeResult r = db.merge_from(other.toStdString());
        merges.push_back(t.elapsed());
        if (round == 0)
            std::printf("merge: %lld added, %lld updated, %lld deleted; %lld records after\n",
                        r.added, r.updated, r.deleted, db.count_items(0));
    }

    // The whole sync: the server holds the other machine's upload.
    QTemporaryDir served;
    // Declared after the served folder and so destroyed before it. The early returns below rely on
    // the destructor to end the server.
    QProcess rclone;
    rclone.setProcessChannelMode(QProcess::MergedChannels);
    // Port 0 lets the system pick a free port, so the address is known only from what rclone
    // prints; merged channels catch it on either stream.
    rclone.start(QStringLiteral("rclone"),
                 {QStringLiteral("serve"), QStringLiteral("webdav"), served.path(),
                  QStringLiteral("--addr"), QStringLiteral("127.0.0.1:0")});
    QString url;
    QByteArray log;
    // Waits at most about 30 seconds, 300 times 100 ms. Output is gathered in log because the
    // address may arrive split over several reads.
    for (int i = 0; i < 300 && url.isEmpty(); ++i) {
        rclone.waitForReadyRead(100);
        log += rclone.readAll();
        // The slash after the digits must be there, so a port number that has only partly arrived
        // does not match.
        const auto m = QRegularExpression(QStringLiteral("(http://127\\.0\\.0\\.1:\\d+)/"))
                           .match(QString::fromUtf8(log));
        if (m.hasMatch())
            url = m.captured(1) + QLatin1Char('/');
    }
    if (url.isEmpty()) {
        std::printf("rclone did not start: %s\n", log.constData());
        return 1;
    }
    settings::CloudSettings cfg;
    cfg.enable = true;
    cfg.url = url.toStdString();
    cfg.username.clear();
    cfg.password.clear();
    cfg.remote_dir = "/LYclip/";
    // The other machine's history goes up through the server, as its upload would.
    const QString settings_b = work.filePath(QStringLiteral("b-setting.ini"));
    {
        QFile f(settings_b);
        f.open(QIODevice::WriteOnly);
        f.write("{}");
    }
    // Each round uploads a fresh copy of b before the clock starts, so that it begins from the
    // other machine's history and not from what the last round's sync left on the server.
    for (int round = 0; round < rounds; ++round) {
        QString error;
        const QString b_copy = work.filePath(QStringLiteral("b.db"));
        fresh_copy(b, b_copy);
        try {
            cloud::run_sync("upload", cfg, {settings_b, b_copy}, {});
        } catch (const std::exception& e) {
            std::printf("upload of the other history failed: %s\n", e.what());
            return 1;
        }
        const QString local = work.filePath(QStringLiteral("data/clipboard.db"));
        QDir().mkpath(work.filePath(QStringLiteral("data")));
        fresh_copy(a, local);
        QFile settings(work.filePath(QStringLiteral("data/setting.ini")));
        settings.open(QIODevice::WriteOnly);
        settings.write("{}");
        settings.close();
        store::HistoryStore db(local.toStdString());
        cloud::SyncHooks hooks;
        // The merge goes through the store that already has the local file open. The hook holds db
        // by reference, so db has to outlive run_sync().
        hooks.merge_database = [&](const QString& path) { db.merge_from(path.toStdString()); };
        QElapsedTimer t;
        t.start();
        try {
            cloud::run_sync("sync", cfg, {settings.fileName(), local}, hooks);
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        if (!error.isEmpty()) {
            std::printf("sync failed: %s\n", qPrintable(error));
            return 1;
        }
        // Reached only after a successful sync, so a failed one never enters the median.
        syncs.push_back(t.elapsed());
    }
    rclone.kill();
    rclone.waitForFinished(3000);
    std::printf("merge (median of %d):      %.0f ms\n", rounds, median(merges));
    std::printf("whole two-way sync against a loopback WebDAV server (median of %d): %.0f ms\n",
                rounds, median(syncs));
    return 0;
}
