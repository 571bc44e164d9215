// Paste-back end to end under openbox on a virtual display: the program's window in this
// process, real clicks from xdotool, and probe windows of other processes that report what
// they receive.
#include <QApplication>
#include <QClipboard>
#include <QListView>
#include <QProcess>
#include <QtTest>

#include "app/hotkey_filter.h"
#include "app/startup.h"
#include "app/window.h"
#include "clip/paste_back.h"
#include "list/item_delegate.h"
#include "list/list_controller.h"
#include "list/list_model.h"
#include "platform/desktop.h"
#include "store/history_store.h"
#include "support/desktop.h"
#include "support/harness.h"
#include "support/program_folder.h"
#include "support/widgets.h"
#include "ui/ui_form.h"

using store::Json;

namespace {

using Probe = harness::WindowProcess;

int pastes(const Probe* p) {
    return p->output.count("paste ");
}

store::HistoryItem record(const char* type, Json data) {
    store::HistoryItem i;
    i.type = type;
    i.data = std::move(data);
    i.icon = "./icon/text.png";
    return i;
}

}  // namespace

class TestPasteBack : public QObject {
    Q_OBJECT

  private:
    harness::ProgramFolder folder_;
    std::unique_ptr<Window> w_;
    std::vector<std::unique_ptr<Probe>> probes_;

    // The window with these records, newest (row 0) last in the list.
    void make(const std::vector<store::HistoryItem>& records, bool ai_clean = true) {
        QCOMPARE(folder_.open(
                     QStringLiteral("{\"plugins\": {\"ai_clean\": %1}, \"edge_auto_hide\": false}")
                         .arg(ai_clean ? "true" : "false")
                         .toUtf8()),
                 QString());
        for (auto it = records.rbegin(); it != records.rend(); ++it)
            folder_.store()->add_item(*it);
        w_ = folder_.build_window();
        QVERIFY(w_);
        w_->show();
        QVERIFY(QTest::qWaitForWindowExposed(w_.get()));
        // The window manager may place a new window where it likes (the placement at show
        // comes with the docking work); keep it clear of the probes on the left.
        w_->move(880, 97);
        QTRY_COMPARE(w_->pos(), QPoint(880, 97));
        QTRY_VERIFY(w_->lists()->model0 &&
                    w_->lists()->model0->rowCount() == static_cast<int>(records.size()));
        QTRY_VERIFY(w_->lists()->model0->item_at(0).has_value());
    }

    Probe* probe(const QString& title, int x) {
        Probe* p =
            harness::start_window_process(probes_, this, QStringLiteral(PASTE_TARGET), title, x);
        if (!p || !p->window)
            return nullptr;
        platform::_set_foreground_window(p->window);  // the user works in it
        if (!QTest::qWaitFor([&] { return platform::_get_foreground_window() == p->window; },
                             30000))
            return nullptr;
        return p;
    }

    // Waits for the target's one paste.
    static bool pasted_once(const Probe* target) {
        return QTest::qWaitFor([&] { return pastes(target) == 1; }, 20000);
    }

    // What a failed paste check reports: the focus, the paste's state, the target's output.
    QString paste_state(const Probe* target) const {
        return QStringLiteral("foreground %1 (target %2), pasting %3; target said: %4")
            .arg(platform::_get_foreground_window())
            .arg(target->window)
            .arg(w_ && w_->is_pasting())
            .arg(QString::fromUtf8(target->output));
    }

    // Presses Shift and clicks the row, leaving Shift down: the paste then waits for it.
    // The paste's wait for the key is given time enough for a busy machine.
    void shift_down_and_click(int row) {
        w_->paste()->set_watchdog_ms(60000);
        const QPoint p = row_centre(row);
        QVERIFY(harness::run_pumping(
            QStringLiteral("xdotool"),
            {QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y()),
             QStringLiteral("keydown"), QStringLiteral("shift"), QStringLiteral("click"),
             QStringLiteral("1")}));
        QVERIFY(QTest::qWaitFor([&] { return w_->is_pasting(); }, 20000));
    }

    QPoint row_centre(int row) {
        QListView* view = harness::named<QListView>(*w_, "list");
        const QRect r = view->visualRect(w_->lists()->model0->index(row));
        return view->viewport()->mapToGlobal(r.center() - QPoint(40, 0));
    }

    void click_row(int row, const QString& modifier = QString(), int repeat = 1) {
        const QPoint p = row_centre(row);
        QStringList args{QStringLiteral("mousemove"), QString::number(p.x()),
                         QString::number(p.y())};
        if (!modifier.isEmpty())
            args << QStringLiteral("keydown") << modifier;
        args << QStringLiteral("click") << QStringLiteral("--repeat") << QString::number(repeat)
             << QStringLiteral("--delay") << QStringLiteral("40") << QStringLiteral("1");
        if (!modifier.isEmpty())
            args << QStringLiteral("keyup") << modifier;
        QSignalSpy clicked(harness::named<QListView>(*w_, "list"), &QListView::clicked);
        QVERIFY(harness::run_pumping(QStringLiteral("xdotool"), args));
        // xdotool has ended once the X server has the events; this process may not have
        // read them yet.
        QVERIFY2(
            QTest::qWaitFor([&] { return clicked.count() >= repeat; }, 20000),
            qPrintable(QStringLiteral("click at (%1, %2) missed the list; window at %3,%4 %5x%6")
                           .arg(p.x())
                           .arg(p.y())
                           .arg(w_->x())
                           .arg(w_->y())
                           .arg(w_->width())
                           .arg(w_->height())));
    }

  private slots:
    void initTestCase() { QVERIFY(harness::x11_backend_ready()); }

    void cleanup() {
        harness::stop_all(probes_);
        // A test that stopped half-way may have left Shift down, which would hold every
        // later paste.
        harness::run_pumping(
            QStringLiteral("xdotool"),
            {QStringLiteral("keyup"), QStringLiteral("shift"), QStringLiteral("ctrl")});
        QTRY_VERIFY_WITH_TIMEOUT(!w_ || !w_->is_pasting(), 60000);
        w_.reset();
        folder_.close();
    }

    void pasted_forms_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("ai_clean");
        QTest::addColumn<QString>("expected");  // a part of the probe's report
        QTest::newRow("text exactly")
            << "text"
            << R"("plain text 123 — 中文")" << true << "text=<plain text 123 — 中文> html=<0>";
        QTest::newRow("html as html") << "html"
                                      << R"("<p>Hello <b>world</b></p>")" << false << "html=<1>";
        QTest::newRow("ai-like html cleaned")
            << "html"
            << R"("<h2>标题</h2><p>**重点**内容</p>")" << true << "text=<标题 重点内容> html=<0>";
        QTest::newRow("ai-like text cleaned")
            << "text"
            << R"("## 标题\n\n- 第一\n- 第二")" << true << "text=<标题\\n• 第一\\n• 第二> html=<0>";
        QTest::newRow("ai clean off") << "text"
                                      << R"("## 标题")" << false << "text=<## 标题> html=<0>";
    }

    void pasted_forms() {
        QFETCH(QString, type);
        QFETCH(QString, json);
        QFETCH(bool, ai_clean);
        QFETCH(QString, expected);
        make({record(type.toLatin1().constData(), Json::parse(json.toStdString()))}, ai_clean);
        Probe* target = probe(QStringLiteral("粘贴目标"), 40);
        QVERIFY(target);
        click_row(0);
        QVERIFY2(pasted_once(target), qPrintable(paste_state(target)));
        QVERIFY2(target->output.contains(expected.toUtf8()), target->output.constData());
        QTRY_VERIFY(!w_->is_pasting());
    }

    // Terminals paste with their own keys: xterm with Shift+Insert, from the PRIMARY
    // selection offered for that paste and released once it is read; xfce4-terminal with
    // Ctrl+Shift+V. A program in each writes what reaches it to a file: a text and a
    // multi-line text arrive exactly (Ctrl+V would have reached the shell as a control key).
    void terminals_data() {
        QTest::addColumn<QString>("terminal");
        QTest::addColumn<QString>("text");
        for (const QString& terminal :
             {QStringLiteral("xterm"), QStringLiteral("xfce4-terminal")}) {
            QTest::newRow(qPrintable(terminal + QStringLiteral(", a line")))
                << terminal << QStringLiteral("echo 'a b' \"c\" $HOME — 中文");
            QTest::newRow(qPrintable(terminal + QStringLiteral(", several lines")))
                << terminal << QStringLiteral("first line\n  second\tline\n\nlast");
        }
    }

    void terminals() {
        QFETCH(QString, terminal);
        QFETCH(QString, text);
        QVERIFY2(!QStandardPaths::findExecutable(terminal).isEmpty(),
                 qPrintable(terminal + QStringLiteral(" is not installed")));
        make({record("text", Json(text.toStdString()))});
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString received = dir.filePath(QStringLiteral("received"));
        const QString ready = dir.filePath(QStringLiteral("ready"));
        // Every byte as it comes (no line editing, no echo); the terminal's carriage returns
        // become line feeds as a shell would read them.
        const QString shell =
            QStringLiteral("stty -icanon -echo; : > '%1'; exec cat > '%2'").arg(ready, received);
        const QString title = QStringLiteral("终端 ") + terminal;
        QStringList args{QStringLiteral("LC_ALL=C.UTF-8"), terminal};
        if (terminal == QLatin1String("xterm"))
            args << QStringLiteral("-T") << title << QStringLiteral("-geometry")
                 << QStringLiteral("80x12+40+100") << QStringLiteral("-e");
        else
            args << QStringLiteral("--disable-server") << QStringLiteral("-T") << title
                 << QStringLiteral("--geometry=80x12+40+100") << QStringLiteral("-x");
        args << QStringLiteral("sh") << QStringLiteral("-c") << shell;
        Probe* term =
            harness::start_titled_process(probes_, this, QStringLiteral("env"), args, title,
                                          [&](const Probe&) { return QFile::exists(ready); });
        QVERIFY2(term, qPrintable(terminal + QStringLiteral(" did not come up")));
        QCOMPARE(QString::fromStdString(platform::_get_window_class(term->window).first), terminal);
        QApplication::clipboard()->setText(QStringLiteral("the user's selection"),
                                           QClipboard::Selection);
        click_row(0);
        if (terminal == QLatin1String("xfce4-terminal") && text.contains(QLatin1Char('\n'))) {
            // The terminal's own question before it pastes several lines, as the user sees
            // it after a Ctrl+Shift+V of their own: its default button pastes.
            const QString question = QStringLiteral("Warning: Potentially Unsafe Paste");
            QVERIFY2(QTest::qWaitFor(
                         [&] {
                             const auto win = harness::visible_window(question);
                             return win && platform::_get_foreground_window() == win;
                         },
                         20000),
                     "no question from the terminal");
            QVERIFY(harness::run_pumping(QStringLiteral("xdotool"),
                                         {QStringLiteral("key"), QStringLiteral("Return")}));
        }
        QTRY_COMPARE_WITH_TIMEOUT(QString::fromUtf8(harness::read_all(received)), text, 20000);
        QTRY_VERIFY(!w_->is_pasting());
        if (terminal == QLatin1String("xterm")) {
            // The selection offered for the paste is released: nothing is left of it (nor
            // of what it replaced, which its owner gave up when the paste took it).
            QTRY_VERIFY_WITH_TIMEOUT(!QApplication::clipboard()->ownsSelection(), 10000);
            QVERIFY(QApplication::clipboard()->text(QClipboard::Selection).isEmpty());
        } else {
            // A terminal that pastes the clipboard leaves the selection alone.
            QCOMPARE(QApplication::clipboard()->text(QClipboard::Selection),
                     QStringLiteral("the user's selection"));
        }
    }

    void files_in_stored_order() {
        make({record("ff", Json::array({"/tmp/b file.txt", "/tmp/a", "/tmp/c.txt"}))});
        Probe* target = probe(QStringLiteral("粘贴目标"), 40);
        QVERIFY(target);
        click_row(0);
        QVERIFY2(pasted_once(target), qPrintable(paste_state(target)));
        QVERIFY2(target->output.contains(
                     "urls=<file:///tmp/b file.txt file:///tmp/a file:///tmp/c.txt>"),
                 target->output.constData());
    }

    void image_from_a_one_element_list() {
        QTemporaryDir images;
        QImage image(37, 21, QImage::Format_RGB32);
        image.fill(Qt::red);
        const QString png = images.filePath(QStringLiteral("p.png"));
        QVERIFY(image.save(png));
        make({record("image", Json::array({png.toStdString()}))});
        Probe* target = probe(QStringLiteral("粘贴目标"), 40);
        QVERIFY(target);
        click_row(0);
        QVERIFY2(pasted_once(target), qPrintable(paste_state(target)));
        QVERIFY2(target->output.contains("image=<37x21>"), target->output.constData());
    }

    // Shift+click pastes raw, and only once Shift is up: Ctrl+Shift+V would be another command.
    void shift_click_pastes_raw_after_release() {
        make({record("text", "## 标题\n\n**重点**")});
        Probe* target = probe(QStringLiteral("粘贴目标"), 40);
        QVERIFY(target);
        shift_down_and_click(0);
        QTest::qWait(500);  // well past the 150 ms: still waiting for Shift
        QCOMPARE(pastes(target), 0);
        QVERIFY(w_->is_pasting());
        harness::run_pumping(QStringLiteral("xdotool"),
                             {QStringLiteral("keyup"), QStringLiteral("shift")});
        QVERIFY2(pasted_once(target), qPrintable(paste_state(target)));
        QVERIFY2(target->output.contains("text=<## 标题\\n\\n**重点**>"),
                 target->output.constData());
    }

    void selection_clicks_paste_nothing() {
        make({record("text", "a"), record("text", "b"), record("text", "c")});
        Probe* target = probe(QStringLiteral("粘贴目标"), 40);
        QVERIFY(target);
        QSignalSpy set(w_->paste(), &clip::PasteBack::clipboard_set);
        click_row(0, QStringLiteral("ctrl"));  // a paste would have started within the click
        QVERIFY(!w_->is_pasting());
        click_row(2, QStringLiteral("shift"));  // extends the selection to three records
        QVERIFY(!w_->is_pasting());
        QCOMPARE(harness::named<QListView>(*w_, "list")->selectionModel()->selectedIndexes().size(),
                 3);
        QCOMPARE(set.count(), 0);
        QTest::qWait(600);
        QCOMPARE(pastes(target), 0);
    }

    // A click on a row's delete mark deletes that record; nothing is pasted, neither the
    // record nor the row that takes its place.
    void delete_mark_pastes_nothing() {
        make({record("text", "first"), record("text", "gone"), record("text", "last")});
        Probe* target = probe(QStringLiteral("粘贴目标"), 40);
        QVERIFY(target);
        QListView* view = harness::named<QListView>(*w_, "list");
        const QModelIndex index = w_->lists()->model0->index(1);
        const QRect rect = view->visualRect(index);
        const QRect del = list::row_rects(rect.width(), rect.height(), true, false).del;
        const QPoint p = view->viewport()->mapToGlobal(del.translated(rect.topLeft()).center());
        QSignalSpy clicks(w_->lists(), &list::ListController::recordClicked);
        QSignalSpy set(w_->paste(), &clip::PasteBack::clipboard_set);
        harness::run_pumping(
            QStringLiteral("xdotool"),
            {QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y()),
             QStringLiteral("click"), QStringLiteral("1")});
        QTRY_COMPARE(w_->lists()->model0->rowCount(), 2);
        QCOMPARE(folder_.store()->count_items(0), 2LL);
        QTRY_VERIFY(w_->lists()->model0->item_at(1).has_value());
        QCOMPARE(w_->lists()->model0->item_at(1)->data, Json("last"));
        QCOMPARE(view->currentIndex().row(), 1);
        // A paste starts within the release that deleted the row: none did.
        QCOMPARE(clicks.count(), 0);
        QCOMPARE(set.count(), 0);
        QVERIFY(!w_->is_pasting());
        QCOMPARE(pastes(target), 0);
    }

    // A second click while the paste runs (within its 150 ms) does nothing. Two real clicks
    // that close together are one click and a double click for Qt, so the second comes from
    // code here, on the click path the list uses.
    void second_click_during_a_paste_is_ignored() {
        make({record("text", "once"), record("text", "other")});
        Probe* target = probe(QStringLiteral("粘贴目标"), 40);
        QVERIFY(target);
        QSignalSpy ended(w_->paste(), &clip::PasteBack::pasted);
        // Shift held keeps the first paste running for as long as the test needs.
        shift_down_and_click(0);
        harness::named<QListView>(*w_, "list")->setCurrentIndex(w_->lists()->model0->index(1));
        w_->click2(0);
        harness::run_pumping(QStringLiteral("xdotool"),
                             {QStringLiteral("keyup"), QStringLiteral("shift")});
        QVERIFY2(pasted_once(target), qPrintable(paste_state(target)));
        QTest::qWait(600);
        QCOMPARE(ended.count(), 1);
        QCOMPARE(pastes(target), 1);
        QVERIFY2(target->output.contains("text=<once>"), target->output.constData());
    }

    void start_menu_title_is_skipped() {
        make({record("text", "skip it")});
        Probe* target = probe(QStringLiteral("粘贴目标"), 40);
        Probe* start = probe(QStringLiteral("开始"), 420);  // above the target now
        QVERIFY(target && start);
        click_row(0);
        QVERIFY2(pasted_once(target), qPrintable(paste_state(target)));
        QCOMPARE(pastes(start), 0);
    }

    // With nothing to paste into, Ctrl+V is still sent (it reaches this program's window) and
    // the paste ends.
    void no_target_still_sends() {
        make({record("text", "nowhere")});
        int ctrl_v = 0;
        struct Spy : QObject {
            int* count;
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() == QEvent::KeyPress) {
                    auto* k = static_cast<QKeyEvent*>(e);
                    if (k->key() == Qt::Key_V && (k->modifiers() & Qt::ControlModifier))
                        ++*count;
                }
                return false;
            }
        } spy;
        spy.count = &ctrl_v;
        qApp->installEventFilter(&spy);
        QSignalSpy ended(w_->paste(), &clip::PasteBack::pasted);
        click_row(0);
        QTRY_VERIFY_WITH_TIMEOUT(ended.count() == 1, 20000);
        QCOMPARE(ended.first().first().toBool(), true);
        QTRY_VERIFY(ctrl_v >= 1);
        qApp->removeEventFilter(&spy);
        QVERIFY(!w_->is_pasting());
    }

    // What another program copies while a paste runs is not recorded.
    void copies_during_a_paste_are_not_recorded() {
        make({record("text", "kept")});
        Probe* target = probe(QStringLiteral("粘贴目标"), 40);
        QVERIFY(target);
        // Shift held keeps the paste running while the other program copies.
        shift_down_and_click(0);
        QSignalSpy changed(QApplication::clipboard(), &QClipboard::dataChanged);
        QProcess xclip;
        xclip.start(QStringLiteral("xclip"),
                    {QStringLiteral("-selection"), QStringLiteral("clipboard")});
        xclip.write("intruder");
        xclip.closeWriteChannel();
        // This program has seen the other one's copy while the paste still runs.
        QVERIFY(QTest::qWaitFor(
            [&] { return !changed.isEmpty() && !QApplication::clipboard()->ownsClipboard(); },
            30000));
        QVERIFY(w_->is_pasting());
        harness::run_pumping(QStringLiteral("xdotool"),
                             {QStringLiteral("keyup"), QStringLiteral("shift")});
        QTRY_VERIFY_WITH_TIMEOUT(!w_->is_pasting(), 20000);
        QTest::qWait(800);  // past any debounce
        QCOMPARE(folder_.store()->count_items(0, "intruder"), 0LL);
        QCOMPARE(folder_.store()->count_items(0), 1LL);
    }

    void target_choice_data() {
        QTest::addColumn<QList<int>>("windows");  // topmost first; 0 in titles means untitled
        QTest::addColumn<int>("foreground");
        QTest::addColumn<int>("own");
        QTest::addColumn<int>("chosen");  // -1: none
        QTest::newRow("below the foreground") << QList<int>{1, 2, 3} << 1 << 1 << 2;
        QTest::newRow("skips 开始") << QList<int>{1, 5, 3} << 1 << 1 << 3;
        QTest::newRow("foreground unlisted: below own") << QList<int>{2, 1, 3} << 9 << 1 << 3;
        QTest::newRow("neither listed: from the top") << QList<int>{2, 3} << 9 << 8 << 2;
        QTest::newRow("nothing below") << QList<int>{2, 1} << 1 << 1 << -1;
        QTest::newRow("only skipped below") << QList<int>{1, 5, 6} << 1 << 1 << -1;
    }

    void target_choice() {
        QFETCH(QList<int>, windows);
        QFETCH(int, foreground);
        QFETCH(int, own);
        QFETCH(int, chosen);
        // Window 5 is titled 开始, 6 屏幕录制; the others have ordinary titles.
        std::vector<platform::WindowHandle> list(windows.begin(), windows.end());
        const auto c = clip::choose_target(list, foreground, own, [](platform::WindowHandle w) {
            return w == 5   ? QStringLiteral("开始")
                   : w == 6 ? QStringLiteral("屏幕录制")
                            : QStringLiteral("window %1").arg(w);
        });
        if (chosen < 0)
            QVERIFY(!c.chosen);
        else
            QCOMPARE(*c.chosen, platform::WindowHandle(chosen));
    }
};

QTEST_MAIN(TestPasteBack)
#include "tst_paste_back.moc"
