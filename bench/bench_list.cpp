// The history list with a million records: the time from showing the window to its first
// rows painted, the time to drag the scroll bar to the bottom and see rows there, a walk
// through 200 positions spread over the whole list, and the resident memory before and
// after (it must stay bounded by the caches, not grow with the history).
//
//   build/bench/bench_list [RECORDS [JUMPS]]     (run where a display is, or with
//                                         QT_QPA_PLATFORM=offscreen)
// The history is made once under the build folder's bench-data/ and reused.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QScrollBar>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

#include "app/startup.h"
#include "app/window.h"
#include "bench_support.h"
#include "list/list_controller.h"
#include "list/list_model.h"
#include "store/history_store.h"
#include "ui/ui_form.h"

namespace {

// Processes events until the rows in view are loaded and painted once more.
double settle_ms(Window& w, QListView* view) {
    QElapsedTimer t;
    t.start();
    auto* model = w.lists()->model0;
    for (;;) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        const QModelIndex top = view->indexAt(QPoint(10, 10));
        const QModelIndex bottom = view->indexAt(QPoint(10, view->viewport()->height() - 10));
        const bool loaded = top.isValid() && model->item_at(top.row()) &&
                            (!bottom.isValid() || model->item_at(bottom.row()));
        if (loaded) {
            view->viewport()->repaint();  // the rows painted with their records
            return t.nsecsElapsed() / 1e6;
        }
        if (t.elapsed() > 30000)
            return -1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    const long long records = argc > 1 ? std::atoll(argv[1]) : 1000000;
    const QString app_dir = QDir(QStringLiteral(LYCLIP_BENCH_DATA))
                                .absoluteFilePath(QStringLiteral("list-%1").arg(records));
    QElapsedTimer prep;
    prep.start();
    make_history(app_dir, records);
    std::printf("history of %lld records ready (%.1f s)\n", records, prep.elapsed() / 1000.0);

    QApplication qapp(argc, argv);
    QDir::setCurrent(app_dir);
    app::AppContext ctx;
    ctx.dir = app_dir;
    if (!app::open_process_store(ctx).isEmpty())
        return 1;
    {
        QFile settings(QStringLiteral("data/setting.ini"));
        if (settings.open(QIODevice::WriteOnly))
            settings.write("{\"autoshow\": false}");
    }
    auto built = app::build_main_window(ctx);
    if (!std::holds_alternative<std::unique_ptr<Window>>(built))
        return 1;
    Window& w = *std::get<std::unique_ptr<Window>>(built);
    QApplication::processEvents();
    const long rss_start = rss_kb();

    QElapsedTimer t;
    t.start();
    w.show();
    QListView* view = w.form()->list;
    // Wait for the models (made at the first show) and the first rows.
    while (!w.lists()->model0)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    const double first_rows = t.nsecsElapsed() / 1e6 + settle_ms(w, view);
    const long rss_shown = rss_kb();

    // Hidden and shown again, as with the hotkey, with a refresh due (a capture came in).
    w.hide();
    QApplication::processEvents();
    w.lists()->mark_stale();
    t.restart();
    w.show();
    const double again = t.nsecsElapsed() / 1e6 + settle_ms(w, view);
    t.restart();
    w.lists()->show_data(0);
    const double reload = t.nsecsElapsed() / 1e6 + settle_ms(w, view);

    QScrollBar* bar = view->verticalScrollBar();
    t.restart();
    bar->setValue(bar->maximum());
    const double to_bottom = settle_ms(w, view);
    const long rss_bottom = rss_kb();

    // Walk the whole list in 200 jumps, as a user dragging the scroll bar would.
    const int jumps = argc > 2 ? std::atoi(argv[2]) : 200;
    double worst = 0, total = 0;
    for (int i = 0; i <= jumps && jumps > 0; ++i) {
        bar->setValue(static_cast<int>(static_cast<long long>(bar->maximum()) * i / jumps));
        const double ms = settle_ms(w, view);
        worst = std::max(worst, ms);
        total += ms;
    }
    const long rss_after = rss_kb();

    std::printf("rows in the history tab:      %d\n", w.lists()->model0->rowCount());
    std::printf("show -> first rows painted:   %.1f ms\n", first_rows);
    std::printf("hide, show again -> painted:  %.1f ms\n", again);
    std::printf("reload (count + first block): %.1f ms\n", reload);
    std::printf("drag to bottom -> rows there: %.1f ms\n", to_bottom);
    std::printf("%d jumps top to bottom:      %.0f ms in all, mean %.1f ms, worst %.1f ms\n", jumps,
                total, total / (jumps + 1), worst);
    std::printf("blocks cached after the walk: %d (limit 10)\n",
                w.lists()->model0->cached_block_count());
    std::printf(
        "resident memory: hidden %ld KB, shown %ld KB, at bottom %ld KB, after walk %ld KB\n",
        rss_start, rss_shown, rss_bottom, rss_after);
    ctx.store.reset();
    return 0;
}
