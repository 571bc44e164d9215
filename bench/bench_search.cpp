// A search typed into the window over a history of a million records, with keywords held
// by 1 %, 10 % and 50 % of the records and by none: the time from the keystroke (the
// search box's text set) to the first rows painted, to the count settled (the scroll bar's
// extent), and the longest stretch the window's thread was busy meanwhile (the longest gap
// between the ticks of a 1 ms timer). Twice: on a history whose search index is complete,
// and on a history of an older version whose index is still being filled. First, the
// filling of an older history's counts and index on its own (time, captures meanwhile,
// growth of the file).
//
//   build/bench/bench_search [RECORDS [ROUNDS]]   (1000000 and 3 by default; run where a
//                                                 display is, or with QT_QPA_PLATFORM=offscreen)
// The histories are made once under the build folder's bench-data/ and reused.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/startup.h"
#include "app/window.h"
#include "list/list_controller.h"
#include "list/list_model.h"
#include "list/search_indexer.h"
#include "store/history_store.h"
#include "ui/ui_form.h"

namespace {

struct Keyword {
    const char* text;
    const char* share;
};
const Keyword KEYWORDS[] = {
    {"hundredth", "1 %"}, {"tenth", "10 %"}, {"halves", "50 %"}, {"nowhere", "none"}};

// An older version's history (the records' table and its two indexes, as that version
// made them; no counts, no search index): text records, some words in a fixed share of
// them.
void make_older_history(const QString& db_path, long long n) {
    if (QFile::exists(db_path))
        return;
    QDir().mkpath(QFileInfo(db_path).absolutePath());
    SQLite::Database db(db_path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec(
        "CREATE TABLE clipboard_data (id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " category INTEGER NOT NULL DEFAULT 0, group_id INTEGER NOT NULL DEFAULT 0,"
        " type TEXT NOT NULL, data TEXT, icon TEXT NOT NULL DEFAULT '',"
        " isTop TEXT NOT NULL DEFAULT 'False', createTime TEXT, updateTime TEXT)");
    db.exec("BEGIN");
    SQLite::Statement q(db,
                        "INSERT INTO clipboard_data (category, type, data, icon, isTop,"
                        " createTime) VALUES (0, 'text', ?, './icon/text.png', 'False',"
                        " '2026-01-01 00:00:00')");
    for (long long i = 1; i <= n; ++i) {
        std::string text = "第 " + std::to_string(i) + " 条 — ";
        if (i % 2 == 0)
            text += "halves ";
        if (i % 10 == 0)
            text += "tenth ";
        if (i % 100 == 0)
            text += "hundredth ";
        text += "copied text with a few more words";
        q.bind(1, store::encode_data(store::Json(text)));
        q.exec();
        q.reset();
    }
    db.exec("CREATE INDEX idx_clipboard_data_cat_top_id ON clipboard_data (category, isTop, id)");
    db.exec(
        "CREATE INDEX idx_clipboard_data_cat_group_id ON clipboard_data (category, group_id, id)");
    db.exec("COMMIT");
}

// The same history brought up to date with its search index complete.
void make_indexed_history(const QString& older, const QString& db_path) {
    if (QFile::exists(db_path))
        return;
    QDir().mkpath(QFileInfo(db_path).absolutePath());
    QFile::copy(older, db_path);
    store::HistoryStore db(db_path.toStdString());
    while (!db.build_counts_step().done) {
    }
    while (!db.build_search_index_step(50000).done) {
    }
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[std::min(v.size() - 1, static_cast<size_t>(p * v.size()))];
}

// The background filling of an older history's counts and search index, as the program
// runs it, while a capture is stored every 20 ms on this thread: how long the filling
// takes, how long those captures wait for the store, and how much the file grows.
void measure_filling(const QString& older, const QString& dir) {
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    const QString path = dir + QStringLiteral("/clipboard.db");
    QFile::copy(older, path);
    const double before = QFileInfo(path).size() / 1048576.0;
    QElapsedTimer opening;
    opening.start();
    auto db = std::make_shared<store::HistoryStore>(path.toStdString());
    const double opened = opening.nsecsElapsed() / 1e6;
    list::SearchIndexer indexer;
    QElapsedTimer filling;
    filling.start();
    indexer.start(db);
    std::vector<double> waits;
    store::HistoryItem item;
    item.type = "text";
    int n = 0;
    while (indexer.running()) {
        QThread::msleep(20);
        item.data = store::Json("captured while filling " + std::to_string(++n));
        QElapsedTimer wait;
        wait.start();
        db->add_item(item);
        waits.push_back(wait.nsecsElapsed() / 1e6);
        if (std::getenv("LYCLIP_BENCH_VERBOSE") && waits.back() > 16)
            std::printf("  capture at %.2f s waited %.1f ms\n", filling.elapsed() / 1000.0,
                        waits.back());
    }
    const double seconds = filling.elapsed() / 1000.0;
    const bool complete = db->counts_ready() && db->search_index_ready();
    indexer.stop();
    db.reset();
    store::HistoryStore(path.toStdString()).checkpoint();
    std::printf(
        "older history: opening (upgrade) %.1f ms; counts and search index filled in %.1f s"
        " (%s); file %.0f -> %.0f MiB\n",
        opened, seconds, complete ? "complete" : "NOT complete", before,
        QFileInfo(path).size() / 1048576.0);
    std::printf(
        "a capture's store work meanwhile (%zu captures): median %.1f ms, 99th %.1f ms,"
        " longest %.1f ms\n",
        waits.size(), percentile(waits, 0.5), percentile(waits, 0.99), percentile(waits, 1.0));
}

struct Figures {
    std::vector<double> first, settled, busy;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

// Runs the window on the history in `app_dir` and types each keyword `rounds` times.
std::vector<Figures> measure(const QString& app_dir, int rounds) {
    QDir::setCurrent(app_dir);
    app::AppContext ctx;
    ctx.dir = app_dir;
    std::vector<Figures> figures(std::size(KEYWORDS));
    if (!app::open_process_store(ctx).isEmpty())
        return figures;
    {
        QFile settings(QStringLiteral("data/setting.ini"));
        if (settings.open(QIODevice::WriteOnly))
            settings.write("{\"autoshow\": false, \"edge_auto_hide\": false}");
    }
    auto built = app::build_main_window(ctx);
    if (!std::holds_alternative<std::unique_ptr<Window>>(built))
        return figures;
    Window& w = *std::get<std::unique_ptr<Window>>(built);
    w.show();
    while (!w.lists()->model0)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    QLineEdit* box = w.form()->search_box;
    QListView* view = w.form()->list;

    // The window's thread: the longest gap between the ticks of a 1 ms timer.
    QElapsedTimer clock;
    clock.start();
    qint64 last_tick = 0, longest = 0;
    QTimer ticks;
    ticks.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last_tick);
        last_tick = now;
    });
    ticks.start(1);
    const auto spin = [] { QApplication::processEvents(QEventLoop::AllEvents, 1); };

    for (int round = 0; round < rounds; ++round) {
        for (size_t k = 0; k < std::size(KEYWORDS); ++k) {
            box->clear();
            for (int i = 0; i < 50; ++i)
                spin();
            list::ClipboardListModel* model = w.lists()->model0;
            last_tick = clock.nsecsElapsed();
            longest = 0;
            const qint64 start = clock.nsecsElapsed();
            box->setText(QString::fromLatin1(KEYWORDS[k].text));
            double first = -1, settled = -1;
            while (clock.nsecsElapsed() - start < 120'000'000'000LL) {
                spin();
                const double at = (clock.nsecsElapsed() - start) / 1e6;
                if (first < 0 && model->rowCount() > 0 && model->item_at(0)) {
                    view->viewport()->repaint();  // the rows painted with their records
                    first = (clock.nsecsElapsed() - start) / 1e6;
                }
                const bool counted =
                    !w.lists()->model0->counting() && !w.lists()->model1->counting();
                if (counted && settled < 0)
                    settled = at;
                if (counted && (first >= 0 || model->rowCount() == 0)) {
                    if (first < 0)
                        first = settled;
                    break;
                }
            }
            figures[k].first.push_back(first);
            figures[k].settled.push_back(settled);
            figures[k].busy.push_back(longest / 1e6);
        }
    }
    ticks.stop();
    box->clear();
    w.hide();
    QApplication::processEvents();
    built = {};
    ctx.store.reset();
    return figures;
}

void report(const char* title, const std::vector<Figures>& figures) {
    std::printf("%s\n", title);
    std::printf(
        "| keyword held by | keystroke -> first rows | -> count settled | longest busy |\n");
    std::printf("|---|---|---|---|\n");
    for (size_t k = 0; k < figures.size(); ++k)
        std::printf("| %s | %.1f ms | %.1f ms | %.1f ms |\n", KEYWORDS[k].share,
                    median(figures[k].first), median(figures[k].settled), median(figures[k].busy));
}

}  // namespace

int main(int argc, char** argv) {
    const long long records = argc > 1 ? std::atoll(argv[1]) : 1000000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const QString base = QStringLiteral(LYCLIP_BENCH_DATA);
    const QString older = base + QStringLiteral("/search-older-v2-%1.db").arg(records);
    const QString indexed_dir = base + QStringLiteral("/search-indexed-v2-%1").arg(records);
    const QString filling_dir = base + QStringLiteral("/search-filling-%1").arg(records);
    QElapsedTimer prep;
    prep.start();
    make_older_history(older, records);
    make_indexed_history(older, indexed_dir + QStringLiteral("/data/clipboard.db"));
    std::printf("histories of %lld records ready (%.1f s)\n", records, prep.elapsed() / 1000.0);

    QApplication qapp(argc, argv);
    measure_filling(older, base + QStringLiteral("/search-filling-alone-%1").arg(records));
    report("search index complete:", measure(indexed_dir, rounds));

    // A fresh copy of the older history each time: the window starts filling its index.
    QDir(filling_dir).removeRecursively();
    QDir().mkpath(filling_dir + QStringLiteral("/data"));
    QFile::copy(older, filling_dir + QStringLiteral("/data/clipboard.db"));
    report("older history, search index being filled (first round only):", measure(filling_dir, 1));
    return 0;
}
