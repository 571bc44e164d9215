// Fills a program folder's history for screenshots and benchmarks.
//
//   fill_history APP_DIR sample      a few records of every kind, two of them pinned,
//                                    with their image files under APP_DIR/img
//   fill_history APP_DIR bulk N      N text records in one transaction (fast)
//   fill_history APP_DIR older       the history made to look like an older version's
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "store/history_store.h"
#include "store/sql.h"

namespace {

// isTop is the text "True" or "False", not a bool, the same form the bulk INSERT writes.
store::HistoryItem item(const char* type, store::Json data, const char* icon,
                        const char* top = "False") {
    store::HistoryItem i;
    i.type = type;
    i.data = std::move(data);
    i.icon = icon;
    i.isTop = top;
    return i;
}

// Returns the path relative to the program folder, which is what the image records store, while
// saving under the full path. QImage::save() creates no folders, so img must exist before this is
// called.
QString make_png(const QDir& app, const QString& name, QColor color, int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    QPainter p(&image);
    p.setPen(QPen(Qt::white, 6));
    p.drawEllipse(QRect(w / 4, h / 4, w / 2, h / 2));
    p.end();
    const QString rel = QStringLiteral("./img/") + name;
    image.save(app.filePath(rel), "PNG");
    return rel;
}

}  // namespace

int main(int argc, char** argv) {
    // Must come before the QGuiApplication constructor, which picks the platform plugin. It
    // replaces any value already set, so no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication qapp(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: fill_history APP_DIR sample | fill_history APP_DIR bulk N\n");
        return 2;
    }
    const QDir app(QString::fromLocal8Bit(argv[1]));
    app.mkpath(QStringLiteral("img"));
    const std::string db_path = app.filePath(QStringLiteral("data/clipboard.db")).toStdString();
    // Opened in every mode, even where it is closed again soon: the raw connections below lack
    // OPEN_CREATE and need a database file that already exists.
    store::HistoryStore db(db_path);
    const std::string mode = argv[2];

    if (mode == "bulk" && argc >= 4) {
        // atoll() gives 0 for text that is not a number, so the loop then adds nothing.
        const long long n = std::atoll(argv[3]);
        // Closed first so that two connections do not compete for the database lock.
        db.close();
        SQLite::Database raw(db_path, SQLite::OPEN_READWRITE);
        // Without this SQLite would commit every INSERT on its own. If an exception ends the run
        // before COMMIT, none of the rows stay.
        raw.exec("BEGIN");
        SQLite::Statement q(raw,
                            "INSERT INTO clipboard_data (category, group_id, type, data, icon,"
                            " isTop, createTime, updateTime) VALUES (0, 0, 'text', ?,"
                            " './icon/text.png', 'False', ?, ?)");
        // Taken once, so all rows share one time and only their insertion order tells them apart.
        const std::string now = store::_now_str();
        for (long long i = 1; i <= n; ++i) {
            // The trailing number varies the text: record 1 gets 7919, and record 13 gets 102947 %
            // 100000 = 2947. 7919 shares no factor with 100000, so it repeats only after 100000
            // records.
            q.bind(1, store::encode_data(store::Json("第 " + std::to_string(i) +
                                                     " 条记录 — copied text with some words " +
                                                     std::to_string(i * 7919 % 100000))));
            q.bind(2, now);
            q.bind(3, now);
            q.exec();
            // A statement that has been run must be reset before it takes new values.
            q.reset();
        }
        raw.exec("COMMIT");
        std::printf("%lld records\n", n);
        return 0;
    }
    if (mode == "older") {
        // The history as an older version left it: without the tables this version adds
        // (counts, search index, deletions), which the next start makes again.
        db.close();
        SQLite::Database raw(db_path, SQLite::OPEN_READWRITE);
        // Names are collected first and dropped later, because SQLite refuses to drop a table
        // while a SELECT is still running on the connection. The inner block ends the statement
        // before the drops start.
        std::vector<std::pair<std::string, std::string>> objects;
        {
            // A comparison yields 0 or 1 and 0 sorts first, so triggers come before tables and
            // virtual tables before ordinary ones. Dropping a virtual table removes its helper
            // tables, which could not be relied on to drop individually beforehand.
            SQLite::Statement q(raw,
                                "SELECT type, name FROM sqlite_master WHERE name LIKE 'lyclip%'"
                                " AND type IN ('trigger', 'table')"
                                " ORDER BY type = 'table', sql NOT LIKE 'CREATE VIRTUAL%'");
            while (q.executeStep())
                objects.emplace_back(q.getColumn(0).getString(), q.getColumn(1).getString());
        }
        for (const auto& [type, name] : objects) {
            // The search index's own tables go with it.
            if (type == "table" && !raw.tableExists(name))
                continue;
            // DROP takes no bound parameters, so the statement is put together as text. The query
            // limits type to trigger or table, and the name is quoted.
            raw.exec("DROP " + type + " IF EXISTS " + store::quote_identifier(name));
        }
        // Gives the freed pages back to the file system. VACUUM fails inside a transaction, so the
        // drops above must not be wrapped in one.
        raw.exec("VACUUM");
        std::printf("%zu tables and triggers removed\n", objects.size());
        return 0;
    }
    if (mode != "sample") {
        std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
        return 2;
    }
    // Only the folder is created; the .docx below is just a path for the records.
    const QString folder = app.filePath(QStringLiteral("sample-folder"));
    app.mkpath(QStringLiteral("sample-folder"));
    const std::string file =
        app.filePath(QStringLiteral("sample-folder/报告 2026.docx")).toStdString();
    const std::string dir = folder.toStdString();
    const QString img1 = make_png(app, QStringLiteral("2026-12-01-09-00-00-000001.png"),
                                  QColor(47, 111, 237), 640, 400);
    const QString img2 = make_png(app, QStringLiteral("2026-12-01-09-00-01-000001.png"),
                                  QColor(31, 169, 113), 300, 300);

    // The file kinds hold JSON arrays of full paths: one file, one folder, or both for ff. Image
    // records hold a single relative path string.
    const store::HistoryItem items[] = {
        item("text", "会议纪要：周三下午三点在 3 号会议室讨论第四季度计划", "./icon/text.png"),
        item("image", img1.toStdString(), "./icon/image.png"),
        item("html", "<p>Hello <b>world</b> — an <i>HTML</i> fragment</p>", "./icon/text.png"),
        item("file", store::Json::array({file}), "./icon/file.png"),
        item("fold", store::Json::array({dir}), "./icon/fold.png"),
        item("ff", store::Json::array({file, dir}), "./icon/ff.png"),
        item("text", "git commit -m \"Fix the search box\"", "./icon/text.png"),
        item("image", img2.toStdString(), "./icon/image.png"),
        item("text", "https://www.example.com/docs/getting-started?lang=zh-CN", "./icon/text.png"),
        item("text", "第一行\n第二行\n第三行：多行文本会显示为一行预览", "./icon/text.png"),
        item("text", "置顶：常用的邮箱地址 someone@example.com", "./icon/text.png", "True"),
        item("text", "置顶：公司地址 上海市浦东新区世纪大道 100 号", "./icon/text.png", "True"),
    };
    // Goes through the store in array order, unlike bulk mode, which writes the table directly;
    // the two pinned records are added last.
    for (const auto& i : items)
        db.add_item(i, 0);
    // Kept out of the array because these two pass 1 where the loop passes 0.
    db.add_item(item("text", "您好，感谢您的来信，我们会尽快回复。", "./icon/text.png"), 1);
    db.add_item(item("text", "Best regards,\nLanyao Team", "./icon/text.png"), 1);
    std::printf("sample history written to %s\n", db_path.c_str());
    return 0;
}
