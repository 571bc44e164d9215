// Showing and hiding on a real desktop (run with bench/run_show_bench.sh):
//
//   bench_show hotkey RECORDS [ROUNDS]
//     the time from the global hotkey to the window painted with its rows, with a record
//     captured while the window was hidden before every show (so each show reloads the list);
//   bench_show soak CAPTURES
//     resident memory while hidden through a run of real clipboard captures (text, with an
//     image every tenth time), then after the program's own maintenance and a deep run.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QListView>
#include <QProcess>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/hotkey_filter.h"
#include "app/memory_maintenance.h"
#include "app/startup.h"
#include "app/window.h"
#include "bench_support.h"
#include "list/list_controller.h"
#include "list/list_model.h"
#include "store/history_store.h"
#include "ui/tray.h"
#include "ui/ui_form.h"

namespace {

// Time stamps the first paint of the list that shows the newest record.
class PaintWatch : public QObject {
  public:
    // Keeps the address of the controller's model pointer, not the pointer itself, so a model that
    // is created or replaced after this object is still found. The filter checks for null for the
    // same reason.
    PaintWatch(QListView* view, ::list::ClipboardListModel* const* model)
        : view_(view), model_(model) {}
    std::string expected;
    // -1 means not seen yet. The filter writes it once, so later repaints can't move the time.
    qint64 painted_ns = -1;
    // Not owned. It must be set before the filter is installed, because a matching paint reads it
    // unchecked, and it must outlive the watch.
    QElapsedTimer* clock = nullptr;

  protected:
    // A filter runs before the viewport handles the event, so the stamp marks the start of the
    // paint that has the new record, not its end. Paints that come before the record is available
    // are passed over. Returning false lets the paint go ahead.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint && painted_ns < 0 && *model_ && view_->isVisible()) {
            // Pinned records come first: the new one is the first unpinned row.
            for (int row = 0; row < 20; ++row) {
                const auto item = (*model_)->item_at(row);
                if (item && item->data.is_string() && item->data.get<std::string>() == expected) {
                    painted_ns = clock->nsecsElapsed();
                    break;
                }
            }
        }
        return false;
    }

  private:
    QListView* view_;
    ::list::ClipboardListModel* const* model_;
};

// Waits with events being processed, up to 10 seconds, because the key press it sends is meant for
// this same process; a blocking wait would hold up the window's reaction until xdotool had ended.
void xdotool(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    (void)QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 10000);
}

// For an even number of values this is the upper of the two middle ones: 10 rounds give index 5,
// the sixth smallest. An empty vector gives -1.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

// Must run before the store is opened and the window built. The change of directory comes first
// because the settings path is relative to it, and the data folder has to exist already, as
// opening the file doesn't create it. On a reused folder the icon link is already there, so the
// link call fails without harm.
void prepare(app::AppContext& ctx, const QString& app_dir, const char* settings) {
    QDir::setCurrent(app_dir);
    ctx.dir = app_dir;
    QFile::link(QStringLiteral(LYCLIP_ICON_DIR), app_dir + QStringLiteral("/icon"));
    QFile f(QStringLiteral("data/setting.ini"));
    if (f.open(QIODevice::WriteOnly))
        f.write(settings);
}

// Each round stores a record while the window is hidden, presses the hotkey through xdotool, waits
// for the paint that shows the record, and presses again to hide. Returns 1 if setup fails or a
// round sees no paint.
int hotkey_bench(long long records, int rounds) {
    const QString app_dir = QDir(QStringLiteral(LYCLIP_BENCH_DATA))
                                .absoluteFilePath(QStringLiteral("list-%1").arg(records));
    make_history(app_dir, records);
    // Declared before the window, so on return the window is destroyed first and the context after
    // it.
    app::AppContext ctx;
    prepare(ctx, app_dir, "{\"autoshow\": false, \"maxdata\": 2000000}");
    if (!app::open_process_store(ctx).isEmpty())
        return 1;
    app::select_platform_backend();
    auto built = app::build_main_window(ctx);
    if (!std::holds_alternative<std::unique_ptr<Window>>(built))
        return 1;
    Window& w = *std::get<std::unique_ptr<Window>>(built);
    QListView* view = w.form()->list;
    xdotool({QStringLiteral("mousemove"), QStringLiteral("300"), QStringLiteral("100")});
    std::vector<double> from_trigger, from_key;
    for (int i = 0; i < rounds; ++i) {
        // Something copied while hidden: the show reloads the list.
        store::HistoryItem item;
        item.type = "text";
        // The round number makes the text differ from the previous round's, so a paint of the old
        // rows isn't taken for the new one.
        item.data = "bench " + std::to_string(i) + " " + std::to_string(records);
        item.icon = "./icon/text.png";
        w.write_json(item, 0);
        QElapsedTimer clock;
        qint64 trigger_ns = -1;
        // The handler writes to variables of this round, so it has to be disconnected before they
        // go out of scope; the press that hides the window comes after that.
        auto c = QObject::connect(w.tray()->toggle_action(), &QAction::triggered,
                                  [&] { trigger_ns = clock.nsecsElapsed(); });
        PaintWatch watch(view, &w.lists()->model0);
        watch.expected = item.data.get<std::string>();
        watch.clock = &clock;
        view->viewport()->installEventFilter(&watch);
        // Started last, so the setup above isn't measured. Both stamps use this clock: a trigger
        // at 12 ms and a paint at 30 ms give 30 ms from the start of xdotool and 18 ms from the
        // hotkey.
        clock.start();
        QProcess key;
        key.start(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("super+v")});
        (void)QTest::qWaitFor([&] { return watch.painted_ns >= 0; }, 30000);
        view->viewport()->removeEventFilter(&watch);
        QObject::disconnect(c);
        key.waitForFinished(5000);
        if (watch.painted_ns < 0 || trigger_ns < 0) {
            std::printf("round %d: no paint seen\n", i);
            return 1;
        }
        from_key.push_back(watch.painted_ns / 1e6);
        from_trigger.push_back((watch.painted_ns - trigger_ns) / 1e6);
        std::printf("round %2d: xdotool started -> painted %.1f ms, hotkey -> painted %.1f ms\n", i,
                    from_key.back(), from_trigger.back());
        QTest::qWait(300);
        // The hotkey toggles, so the window must be hidden again before the next round; otherwise
        // the next press would hide it and no matching paint would come.
        xdotool({QStringLiteral("key"), QStringLiteral("super+v")});  // hide again
        (void)QTest::qWaitFor([&] { return !w.isVisible(); }, 5000);
        QTest::qWait(300);
    }
    std::printf(
        "%lld records: hotkey -> painted median %.1f ms (first %.1f, max %.1f); "
        "xdotool started -> painted median %.1f ms\n",
        records, median(from_trigger), from_trigger.front(),
        *std::max_element(from_trigger.begin(), from_trigger.end()), median(from_key));
    return 0;
}

int soak_bench(int captures) {
    const QString app_dir =
        QDir(QStringLiteral(LYCLIP_BENCH_DATA)).absoluteFilePath(QStringLiteral("soak"));
    // Starts from an empty history on each run, so the memory figures don't depend on records left
    // by an earlier one.
    QDir(app_dir).removeRecursively();
    QDir().mkpath(app_dir + QStringLiteral("/data"));
    app::AppContext ctx;
    // The limit and the debounce are tied to the loop below, which tests for 3000 records and
    // pauses 45 ms, just over the 40 ms debounce. Change them together.
    prepare(ctx, app_dir, "{\"autoshow\": false, \"maxdata\": 3000, \"clip_debounce_ms\": 40}");
    if (!app::open_process_store(ctx).isEmpty())
        return 1;
    app::select_platform_backend();
    auto built = app::build_main_window(ctx);
    if (!std::holds_alternative<std::unique_ptr<Window>>(built))
        return 1;
    Window& w = *std::get<std::unique_ptr<Window>>(built);
    QTest::qWait(200);
    const long rss_start = rss_kb();
    std::printf("hidden at start: %ld KB\n", rss_start);
    QClipboard* cb = QApplication::clipboard();
    QElapsedTimer t;
    t.start();
    for (int i = 1; i <= captures; ++i) {
        // Below the limit, a changed count shows that the capture was stored. At 3000 the count no
        // longer grows, so the wait ends at once and only the fixed pause paces the loop. A
        // capture that doesn't arrive costs 2 seconds and doesn't stop the run.
        const long long before = ctx.store->count_items(0);
        if (i % 10 == 0) {
            QImage img(640, 400, QImage::Format_RGB32);
            // The hue moves with i so that successive images differ: i = 10 gives 70, i = 20 gives
            // 140. The colours repeat after 360 captures.
            img.fill(QColor::fromHsv((i * 7) % 360, 200, 220));
            cb->setImage(img);
        } else {
            cb->setText(
                QStringLiteral("soak %1 — %2").arg(i).arg(QString(200, QChar('x' + i % 3))));
        }
        (void)QTest::qWaitFor([&] { return ctx.store->count_items(0) != before || before >= 3000; },
                              2000);
        QTest::qWait(45);
        if (i % 500 == 0)
            std::printf("after %d captures (%.0f s): %ld KB, %lld records\n", i,
                        t.elapsed() / 1000.0, rss_kb(), ctx.store->count_items(0));
    }
    const long rss_soak = rss_kb();
    // What the program does by itself once the user has left it alone (dirty after captures,
    // out of sight): wait for its own run.
    QTest::qWait(w.memory()->intervals().dirty_ms + 2000);
    // Read before the forced run below, so that the effect of the program's own maintenance and
    // that of the deep run are reported apart.
    const long rss_own = rss_kb();
    w.memory()->_memory_maintenance(true);
    QTest::qWait(200);
    const long rss_deep = rss_kb();
    std::printf(
        "soak of %d captures in %.0f s: start %ld KB, after soak %ld KB, after the "
        "program's own maintenance %ld KB (%d runs, %d deep), after a deep run %ld KB\n",
        captures, t.elapsed() / 1000.0, rss_start, rss_soak, rss_own, w.memory()->runs,
        w.memory()->deep_runs, rss_deep);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    app::prepare_qt_process();  // as the program starts
    QApplication qapp(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode == QLatin1String("hotkey"))
        return hotkey_bench(argc > 2 ? std::atoll(argv[2]) : 3000,
                            argc > 3 ? std::atoi(argv[3]) : 10);
    if (mode == QLatin1String("soak"))
        return soak_bench(argc > 2 ? std::atoi(argv[2]) : 3000);
    // Reached with no mode or an unknown one. Exit code 2 means wrong usage, while 1 from the
    // benches means that a run failed.
    std::fprintf(stderr, "usage: bench_show hotkey RECORDS [ROUNDS] | soak CAPTURES\n");
    return 2;
}
