// Capture latency on a real X11 clipboard: another process (xclip) sets the clipboard, the
// capture classifies it and commits the record into a history of 3,000 records (pruned at
// that limit). Reports, over 100 captures and without the debounce wait:
//   notify -> committed: from Qt's change notification to the record committed;
//   set -> committed: from starting xclip to the record committed.
// Needs a display: bench/run_capture_bench.sh starts a virtual one.
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "clip/clipboard_capture.h"
#include "clip/history_writer.h"
#include "store/history_store.h"

namespace {

// Takes the vector by value, so sorting leaves the caller's order alone. It needs at least one
// value, since it divides by the size and reads the last element; main gets here only with all
// captures in. With 100 values the median is index 50 and p90 is index 90 of the sorted list.
void report(const char* what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    double sum = 0;
    for (double v : ms)
        sum += v;
    std::printf("%-22s n=%zu  mean %.2f ms  median %.2f ms  p90 %.2f ms  max %.2f ms\n", what,
                ms.size(), sum / ms.size(), ms[ms.size() / 2], ms[ms.size() * 9 / 10], ms.back());
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    constexpr int HISTORY = 3000;
    constexpr int CAPTURES = 100;
    constexpr int DEBOUNCE = 40;

    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    QDir().mkpath(QStringLiteral("img"));
    store::HistoryStore db(
        QDir(dir.path()).filePath(QStringLiteral("data/clipboard.db")).toStdString());
    store::HistoryItem filler;
    filler.type = "text";
    filler.icon = "./icon/text.png";
    // Filling up to exactly HISTORY puts the first measured capture at the limit already, so
    // pruning is part of its commit as well.
    for (int i = 0; i < HISTORY; ++i) {
        filler.data = "earlier record " + std::to_string(i);
        db.add_item(filler);
    }

    QElapsedTimer clock;
    clock.start();
    // One slot per stamp is enough, because the next capture is started only after the previous
    // one was committed.
    qint64 set_at = 0, notified_at = 0;
    std::vector<double> from_notify, from_set;
    int done = 0;

    // The process waits block without running the event loop, so the change notification is
    // handled only after this returns, and the "set" figure includes xclip's start and exit.
    auto next = [&] {
        QProcess xclip;
        set_at = clock.nsecsElapsed();
        xclip.start(QStringLiteral("xclip"), {QStringLiteral("-selection"),
                                              QStringLiteral("clipboard"), QStringLiteral("-i")});
        xclip.waitForStarted();
        xclip.write(QStringLiteral("capture %1 — 剪贴").arg(done).toUtf8());
        // xclip reads its input up to the end of file; with the channel left open it would keep
        // reading and the wait below would run into its timeout.
        xclip.closeWriteChannel();
        xclip.waitForFinished();
    };

    clip::ClipboardCapture capture(QApplication::clipboard());
    QObject::connect(&capture, &clip::ClipboardCapture::captured,
                     [&](const store::HistoryItem& item) {
                         clip::store_record(db, item, 0, HISTORY);
                         const qint64 now = clock.nsecsElapsed();
                         // Nanoseconds to milliseconds, less the fixed wait: 43,500,000 ns after
                         // the notification gives 43.5 - 40 = 3.5 ms.
                         from_notify.push_back((now - notified_at) / 1e6 - DEBOUNCE);
                         from_set.push_back((now - set_at) / 1e6 - DEBOUNCE);
                         if (++done == CAPTURES) {
                             QApplication::quit();
                         } else {
                             QTimer::singleShot(20, next);
                         }
                     });
    capture._clip_debounce_ms = DEBOUNCE;
    QObject::connect(QApplication::clipboard(), &QClipboard::dataChanged,
                     [&] { notified_at = clock.nsecsElapsed(); });

    QTimer::singleShot(100, next);
    // Each capture is started by the one before it, so a single lost one ends the chain; this
    // limit of two minutes then ends the loop with a failure code.
    QTimer::singleShot(120000, [] { QApplication::exit(1); });
    const int rc = QApplication::exec();
    if (rc != 0 || done != CAPTURES) {
        std::fprintf(stderr, "only %d captures arrived\n", done);
        return 1;
    }
    std::printf("capture latency, history of %d records, debounce (%d ms) taken out\n", HISTORY,
                DEBOUNCE);
    report("notify -> committed", from_notify);
    report("set -> committed", from_set);
    std::printf("records in history: %lld\n", db.count_items(0));
    return 0;
}
