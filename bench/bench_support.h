// Shared by the benchmarks: resident memory, and a history of N text records made once.
#pragma once

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QDir>
#include <QFile>
#include <QString>

#include <string>

#include "../tests/support/proc_status.h"
#include "store/history_store.h"

namespace {

void make_history(const QString& app_dir, long long n) {
    const QString db_path = app_dir + QStringLiteral("/data/clipboard.db");
    // A database already there is kept whatever n is, so a different record count needs its own
    // app_dir.
    if (QFile::exists(db_path))
        return;
    QDir().mkpath(app_dir + QStringLiteral("/data"));
    // The store creates the file and its tables and is closed again before the plain connection
    // opens, which needs an existing file because OPEN_READWRITE does not create one.
    store::HistoryStore(db_path.toStdString()).close();
    SQLite::Database db(db_path.toStdString(), SQLite::OPEN_READWRITE);
    db.exec("BEGIN");
    SQLite::Statement q(db,
                        "INSERT INTO clipboard_data (category, type, data, icon, isTop,"
                        " createTime, updateTime) VALUES (0, 'text', ?, './icon/text.png',"
                        " ?, '2026-01-01 00:00:00', '2026-01-01 00:00:00')");
    for (long long i = 1; i <= n; ++i) {
        q.bind(1, store::encode_data(store::Json("第 " + std::to_string(i) +
                                                 " 条 — copied text with a few more words")));
        // Pins each 100,000th record: n = 250000 gives two pinned ones, and n below 100000 gives
        // none.
        q.bind(2, i % 100000 == 0 ? "True" : "False");
        q.exec();
        q.reset();
    }
    db.exec("COMMIT");
}

}  // namespace
