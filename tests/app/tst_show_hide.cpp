// Showing, hiding and edge docking end to end under openbox on a virtual display: the
// program's window in this process, the global hotkey, pointer moves and drags from xdotool.
#include <QApplication>
#include <QListView>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

#include "../platform/x11_other_client.h"
#include "app/global_hotkey.h"
#include "app/hotkey_filter.h"
#include "app/startup.h"
#include "app/window.h"
#include "clip/paste_back.h"
#include "list/list_controller.h"
#include "list/list_model.h"
#include "platform/desktop.h"
#include "store/history_store.h"
#include "support/desktop.h"
#include "support/dialogs.h"
#include "support/files.h"
#include "support/harness.h"
#include "support/program_folder.h"
#include "support/widgets.h"
#include "ui/edge_dock.h"
#include "ui/screen_fit.h"
#include "ui/ui_form.h"

using store::Json;

namespace {

void xdo(const QStringList& args) {
    harness::run_pumping(QStringLiteral("xdotool"), args);
}

void pointer_to(int x, int y) {
    xdo({QStringLiteral("mousemove"), QString::number(x), QString::number(y)});
    QTRY_COMPARE(QCursor::pos(), QPoint(x, y));
}

void press_hotkey() {
    xdo({QStringLiteral("key"), QStringLiteral("super+v")});
}

QRect work_area() {
    return QGuiApplication::primaryScreen()->availableGeometry();
}

}  // namespace

class TestShowHide : public QObject {
    Q_OBJECT

  private:
    harness::ProgramFolder folder_;
    std::unique_ptr<Window> w_;
    QTemporaryDir bin_;
    QString opened_log() const { return bin_.filePath(QStringLiteral("opened.log")); }

    // The program's window with one record, shown at the cursor placed at `at`.
    void make(const QPoint& at, const QByteArray& extra_settings = QByteArray()) {
        QByteArray settings = "{\"autoshow\": false";
        if (!extra_settings.isEmpty())
            settings += ", " + extra_settings;
        settings += "}";
        QCOMPARE(folder_.open(settings), QString());
        store::HistoryItem item;
        item.type = "text";
        item.data = "记录";
        folder_.store()->add_item(item);
        w_ = folder_.build_window();
        QVERIFY(w_);
        QVERIFY(!w_->isVisible());
        pointer_to(at.x(), at.y());
        press_hotkey();
        QTRY_VERIFY_WITH_TIMEOUT(w_->isVisible(), 20000);
        QVERIFY(QTest::qWaitForWindowExposed(w_.get()));
    }

    // Places the shown window with its top-left at `p` and waits until it is there.
    void place(const QPoint& p) {
        w_->move(p);
        QTRY_COMPARE(w_->frameGeometry().topLeft(), p);
    }

    // What of the window can be seen: its shape within the work area, in global coordinates.
    // (A window manager may stop a docked window short of the edge; the shape then leaves
    // the same strip on screen.)
    QRect visible_part() const {
        const QRegion shape = w_->mask().isEmpty() ? QRegion(w_->rect()) : w_->mask();
        return shape.translated(w_->frameGeometry().topLeft())
            .boundingRect()
            .intersected(work_area());
    }

    // Docked at the right edge of the work area, 2 px showing at height y.
    QRect right_strip(int y) const {
        const QRect a = work_area();
        return QRect(a.left() + a.width() - 2, y, 2, 615);
    }

    // The window shown, then docked at the right edge of the work area 50 px below its top.
    void dock_right() {
        make(QPoint(300, 100));
        const QRect a = work_area();
        place(QPoint(a.left() + a.width() - 300, a.top() + 50));
        enter_then_leave_to(a.center());
        QTRY_VERIFY(w_->dock()->moved());
        QTRY_COMPARE_WITH_TIMEOUT(visible_part(), right_strip(a.top() + 50), 20000);
    }

    // A point inside the window that belongs to no child taking the mouse.
    QPoint grip() const { return w_->mapToGlobal(QPoint(48, 17)); }

    void enter_then_leave_to(const QPoint& outside) {
        // The window's own rectangle: its frame's, while the window manager is still busy
        // with the window, can come out as a point at its corner, outside its rounded shape.
        const QPoint in = w_->geometry().center();
        pointer_to(in.x(), in.y());
        // The leave counts only after the window has seen the pointer come in; on a busy
        // machine that takes longer than any fixed pause.
        QTRY_VERIFY_WITH_TIMEOUT(w_->underMouse(), 20000);
        pointer_to(outside.x(), outside.y());
    }

  private slots:
    void initTestCase() {
        QVERIFY(harness::x11_backend_ready());
        // The desktop's browser for this process: a stand-in for xdg-open that writes down
        // the addresses it is given.
        QVERIFY(bin_.isValid());
        const QString opener = bin_.filePath(QStringLiteral("xdg-open"));
        QVERIFY(harness::write_file(
            opener, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$LYCLIP_OPENED_LOG\"\n"));
        QVERIFY(QFile::setPermissions(opener, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        qputenv("PATH", bin_.path().toLocal8Bit() + ":" + qgetenv("PATH"));
        qputenv("LYCLIP_OPENED_LOG", opened_log().toLocal8Bit());
    }

    void cleanup() {
        const int unanswered = harness::cancel_waits();
        w_.reset();
        folder_.close();
        QCOMPARE(unanswered, 0);  // every dialog a test answers came
    }

    // The hotkey shows the window with its top-left at the cursor, kept whole 4 px inside
    // the work area; the next press hides it.
    void hotkey_shows_at_the_cursor_data() {
        QTest::addColumn<QPoint>("cursor");
        QTest::addColumn<QPoint>("expected");  // from the work area's right and bottom
        const QRect a = work_area();
        QTest::newRow("free spot") << QPoint(300, 100) << QPoint(300, 100);
        QTest::newRow("bottom-right corner")
            << QPoint(a.right() - 5, a.bottom() - 5)
            << QPoint(a.left() + a.width() - 300 - 4, a.top() + a.height() - 615 - 4);
        QTest::newRow("top-left corner") << a.topLeft() << a.topLeft() + QPoint(4, 4);
        QTest::newRow("right edge, middle height")
            << QPoint(a.right(), 100) << QPoint(a.left() + a.width() - 304, 100);
    }
    void hotkey_shows_at_the_cursor() {
        QFETCH(QPoint, cursor);
        QFETCH(QPoint, expected);
        make(cursor);
        QTRY_COMPARE(w_->frameGeometry().topLeft(), expected);
        QVERIFY(w_->isShow());
        QVERIFY(!w_->dock()->moved());
        QVERIFY(work_area().adjusted(4, 4, -4, -4).contains(w_->frameGeometry()));
        press_hotkey();
        QTRY_VERIFY_WITH_TIMEOUT(!w_->isVisible(), 20000);
        QVERIFY(!w_->isShow());
        // Shown again where the cursor is now.
        pointer_to(200, 150);
        press_hotkey();
        QTRY_VERIFY_WITH_TIMEOUT(w_->isVisible(), 20000);
        QTRY_COMPARE(w_->frameGeometry().topLeft(), QPoint(200, 150));
    }

    // A combination another program holds is reported in a warning dialog.
    void taken_hotkey_is_reported() {
        make(QPoint(300, 100));
        void* other = grab_in_other_client("h");
        QVERIFY(other);
        Json taken = folder_.settings()->map();
        taken["hotkey"] = Json::array({"ctrl", "alt", "h"});
        folder_.settings()->adopt(taken);
        // Whatever modal box comes up is read and closed, so that a missing or unexpected
        // dialog fails the test instead of blocking it.
        QString title, text;
        QTimer closer;
        closer.setInterval(20);
        QObject::connect(&closer, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            title = box->windowTitle();
            text = box->text();
            closer.stop();
            QTest::keyClick(box, Qt::Key_Return);
        });
        closer.start();
        w_->hotkey()->_apply_global_hotkey();
        closer.stop();
        release_other_client(other);
        QCOMPARE(title, QStringLiteral("快捷键注册失败"));
        QVERIFY2(text.startsWith(QStringLiteral("XGrabKey 失败（错误码 10）")), qPrintable(text));
        QVERIFY(
            text.endsWith(QStringLiteral("\n\n建议换一个未被占用的组合键（例如：Ctrl+Alt+V）。")));
        taken["hotkey"] = Json::array({"super", "v"});
        folder_.settings()->adopt(taken);
        w_->hotkey()->_apply_global_hotkey();
        QVERIFY(w_->hotkey()->last_error().isEmpty());
    }

    // Dragged by its title row to the right edge, the window slides off when the mouse
    // leaves it, leaving 2 px; the cursor in the hot zone anywhere along that edge brings
    // it back, overhanging by 2 px; leaving again docks it again.
    void drag_to_the_right_edge_and_dock_data() {
        QTest::addColumn<QByteArray>("setting");
        QTest::addColumn<int>("hot");  // the zone's width in effect
        QTest::newRow("hot zone 0 means 8") << QByteArray("\"edge_hotzone_px\": 0") << 8;
        QTest::newRow("hot zone 20") << QByteArray("\"edge_hotzone_px\": 20") << 20;
    }
    void drag_to_the_right_edge_and_dock() {
        QFETCH(QByteArray, setting);
        QFETCH(int, hot);
        make(QPoint(300, 100), setting);
        QCOMPARE(w_->dock()->hotzone_px(), hot);
        const QRect a = work_area();
        const int right = a.left() + a.width();
        const QPoint g = grip();
        const QPoint offset = g - w_->frameGeometry().topLeft();
        // Drag so that the right edge lands exactly on the work area's right edge.
        const QPoint drop(right - 300 + offset.x(), g.y());
        xdo({QStringLiteral("mousemove"), QString::number(g.x()), QString::number(g.y()),
             QStringLiteral("mousedown"), QStringLiteral("1"), QStringLiteral("mousemove"),
             QString::number((g.x() + drop.x()) / 2), QString::number(g.y()),
             QStringLiteral("mousemove"), QString::number(drop.x()), QString::number(drop.y()),
             QStringLiteral("sleep"), QStringLiteral("0.2"), QStringLiteral("mouseup"),
             QStringLiteral("1")});
        QTRY_COMPARE(w_->frameGeometry().right() + 1, right);
        QVERIFY(!w_->dock()->moved());
        const int y = w_->y();
        // The mouse leaves: it slides off, 2 px stay.
        pointer_to(a.center().x() - 300, a.center().y());
        QTRY_VERIFY(w_->dock()->moved());
        QTRY_COMPARE_WITH_TIMEOUT(visible_part(), right_strip(y), 20000);
        QCOMPARE(w_->dock()->docked_edge(), QStringLiteral("right"));
        QVERIFY(w_->dock()->docked_rect().has_value());
        QCOMPARE(w_->dock()->docked_rect()->right, right);
        // Just outside the zone, well below the window: it stays docked.
        const int below = std::min(a.bottom() - 2, y + 615 + 60);
        pointer_to(right - hot - 2, below);
        QTest::qWait(400);
        QVERIFY(w_->dock()->moved());
        QCOMPARE(visible_part(), right_strip(y));
        // Inside the zone, beside no part of the window: it comes back.
        pointer_to(right - hot, below);
        QTRY_VERIFY_WITH_TIMEOUT(!w_->dock()->moved(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(w_->frameGeometry().topLeft(), QPoint(right - 300 + 2, y), 20000);
        QCOMPARE(visible_part(), QRect(right - 300 + 2, y, 298, 615));
        // Entered and left again: docked again.
        enter_then_leave_to(QPoint(a.center().x() - 300, a.center().y()));
        QTRY_VERIFY(w_->dock()->moved());
        QTRY_COMPARE_WITH_TIMEOUT(visible_part(), right_strip(y), 20000);
        // Touching the 2 px strip brings it back too.
        pointer_to(right - 1, y + 300);
        QTRY_VERIFY_WITH_TIMEOUT(!w_->dock()->moved(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(w_->x(), right - 300 + 2, 20000);
        QCOMPARE(visible_part(), QRect(right - 300 + 2, y, 298, 615));
    }

    // At the left edge 2 px stay; at the top a 12 px strip of the 615 px window.
    void dock_at_left_and_top_data() {
        QTest::addColumn<QString>("edge");
        QTest::newRow("left") << "left";
        QTest::newRow("top") << "top";
    }
    void dock_at_left_and_top() {
        QFETCH(QString, edge);
        make(QPoint(300, 100));
        const QRect a = work_area();
        const QPoint at = edge == QLatin1String("left") ? QPoint(a.left(), a.top() + 60)
                                                        : QPoint(a.left() + 400, a.top());
        place(at);
        enter_then_leave_to(a.center() + QPoint(200, 100));
        QTRY_VERIFY(w_->dock()->moved());
        QCOMPARE(w_->dock()->docked_edge(), edge);
        if (edge == QLatin1String("left")) {
            QTRY_COMPARE_WITH_TIMEOUT(visible_part(), QRect(a.left(), at.y(), 2, 615), 20000);
            pointer_to(a.left() + 3, a.bottom() - 3);  // hot zone, far below the window
        } else {
            QCOMPARE(w_->height(), 615);
            QTRY_COMPARE_WITH_TIMEOUT(visible_part(), QRect(at.x(), a.top(), 300, 12), 20000);
            pointer_to(a.right() - 3, a.top() + 3);  // hot zone, far right of the window
        }
        QTRY_VERIFY_WITH_TIMEOUT(!w_->dock()->moved(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(w_->frameGeometry().topLeft(), at, 20000);
        QCOMPARE(visible_part(), QRect(at, QSize(300, 615)));
    }

    // What keeps the window from docking: touching no edge, an open context menu, a paste
    // in progress, edge docking switched off.
    void nothing_docks_data() {
        QTest::addColumn<QString>("why");
        QTest::newRow("no edge") << "no edge";
        QTest::newRow("context menu") << "menu";
        QTest::newRow("paste running") << "paste";
        QTest::newRow("switched off") << "off";
    }
    void nothing_docks() {
        QFETCH(QString, why);
        make(QPoint(300, 100),
             why == QLatin1String("off") ? QByteArray("\"edge_auto_hide\": false") : QByteArray());
        const QRect a = work_area();
        const int right = a.left() + a.width();
        const QPoint at(why == QLatin1String("no edge") ? right - 310 : right - 300, a.top() + 50);
        place(at);
        if (why == QLatin1String("menu"))
            w_->dock()->set_menu_open(true);
        if (why == QLatin1String("paste")) {
            // A paste that waits for a held Shift key to be released.
            QTRY_VERIFY(w_->lists()->model0 && w_->lists()->model0->item_at(0).has_value());
            harness::named<QListView>(*w_, "list")->setCurrentIndex(w_->lists()->model0->index(0));
            w_->paste()->set_watchdog_ms(60000);  // waits as long as the test needs
            QVERIFY(harness::run_pumping(QStringLiteral("xdotool"),
                                         {QStringLiteral("keydown"), QStringLiteral("shift")}));
            QTRY_VERIFY_WITH_TIMEOUT(platform::modifier_keys_down(), 20000);
            w_->click2(0);
            QVERIFY(w_->is_pasting());
        }
        enter_then_leave_to(a.center() - QPoint(300, 0));
        QTest::qWait(500);
        QVERIFY(!w_->dock()->moved());
        QCOMPARE(w_->frameGeometry().topLeft(), at);
        if (why == QLatin1String("paste")) {
            // Nor does the hotkey hide it meanwhile.
            press_hotkey();
            QTest::qWait(300);
            QVERIFY(w_->isVisible());
            harness::run_pumping(QStringLiteral("xdotool"),
                                 {QStringLiteral("keyup"), QStringLiteral("shift")});
            QTRY_VERIFY(!w_->is_pasting());
        }
        if (why == QLatin1String("menu")) {
            // Closed, the next leave docks it.
            w_->dock()->set_menu_open(false);
            enter_then_leave_to(a.center() - QPoint(300, 0));
            QTRY_VERIFY(w_->dock()->moved());
        }
    }

    // A real right click on a row opens the context menu; while it is open the window at
    // the edge stays where it is, even with the pointer far outside it. Closed, the next
    // leave docks the window again.
    void context_menu_keeps_the_window() {
        make(QPoint(300, 100));
        const QRect a = work_area();
        const QPoint at(a.left() + a.width() - 300, a.top() + 50);
        place(at);
        QTRY_VERIFY(w_->lists()->model0 && w_->lists()->model0->item_at(0).has_value());
        QListView* view = harness::named<QListView>(*w_, "list");
        const QPoint row = view->viewport()->mapToGlobal(
            view->visualRect(w_->lists()->model0->index(0)).center() - QPoint(40, 0));
        QStringList entries;
        bool flagged = false;
        bool stayed = false;
        harness::on_next_popup([&](QMenu* menu) {
            entries = harness::menu_entries(menu);
            flagged = w_->isRightMenu();
            pointer_to(a.center().x() - 300, a.center().y());
            QTest::qWait(500);  // a slide off the edge takes 200 ms
            stayed = !w_->dock()->moved() && w_->frameGeometry().topLeft() == at;
            xdo({QStringLiteral("key"), QStringLiteral("Escape")});
        });
        pointer_to(row.x(), row.y());
        QTRY_VERIFY_WITH_TIMEOUT(w_->underMouse(), 20000);
        xdo({QStringLiteral("click"), QStringLiteral("3")});
        QTRY_VERIFY_WITH_TIMEOUT(!entries.isEmpty(), 20000);
        QCOMPARE(entries.value(0), QStringLiteral("置顶"));
        QVERIFY(flagged);
        QVERIFY(stayed);
        QTRY_VERIFY(!w_->isRightMenu());
        enter_then_leave_to(a.center() - QPoint(300, 0));
        QTRY_VERIFY(w_->dock()->moved());
    }

    // H over the shown window searches the web for the selected record: the desktop is
    // asked to open the search address. In the list, whose letters go to its own search,
    // Ctrl+H does it.
    void h_opens_a_web_search() {
        make(QPoint(300, 100));
        QTRY_VERIFY(w_->lists()->model0 && w_->lists()->model0->item_at(0).has_value());
        QFile::remove(opened_log());
        QListView* view = harness::named<QListView>(*w_, "list");
        view->setCurrentIndex(w_->lists()->model0->index(0));
        QTRY_VERIFY(w_->isActiveWindow());
        view->clearFocus();
        xdo({QStringLiteral("key"), QStringLiteral("h")});
        const QByteArray url =
            "https://so.lanyao.example/search/more.html?type=11&key=%E8%AE%B0%E5%BD%95&se=2\n";
        QTRY_COMPARE_WITH_TIMEOUT(harness::read_all(opened_log()), url, 20000);
        view->setFocus();
        QTRY_VERIFY(view->hasFocus());
        xdo({QStringLiteral("key"), QStringLiteral("ctrl+h")});
        QTRY_COMPARE_WITH_TIMEOUT(harness::read_all(opened_log()), url + url, 20000);
    }

    // The hotkey on a docked window hides it (a docked window counts as shown); the next
    // press shows it whole at the cursor.
    void hotkey_on_a_docked_window() {
        dock_right();
        press_hotkey();
        QTRY_VERIFY_WITH_TIMEOUT(!w_->isVisible(), 20000);
        pointer_to(250, 120);
        press_hotkey();
        QTRY_VERIFY_WITH_TIMEOUT(w_->isVisible(), 20000);
        QVERIFY(!w_->dock()->moved());
        QTRY_COMPARE(w_->frameGeometry().topLeft(), QPoint(250, 120));
        QCOMPARE(visible_part(), QRect(250, 120, 300, 615));
    }

    // Docked at the top, hidden, and shown again at the cursor over its old strip: whole.
    void shown_again_over_its_old_strip() {
        make(QPoint(300, 100));
        const QRect a = work_area();
        place(QPoint(a.left() + 400, a.top()));
        enter_then_leave_to(a.center() + QPoint(200, 100));
        QTRY_VERIFY(w_->dock()->moved());
        QTRY_COMPARE_WITH_TIMEOUT(visible_part(), QRect(a.left() + 400, a.top(), 300, 12), 20000);
        press_hotkey();
        QTRY_VERIFY_WITH_TIMEOUT(!w_->isVisible(), 20000);
        pointer_to(a.left() + 420, a.top() + 2);
        press_hotkey();
        QTRY_VERIFY_WITH_TIMEOUT(w_->isVisible(), 20000);
        const QPoint at(a.left() + 420, a.top() + 4);
        QTRY_COMPARE(w_->frameGeometry().topLeft(), at);
        QCOMPARE(visible_part(), QRect(at, QSize(300, 615)));
    }

    // Switched off while docked, the window stays at the edge: the hot zone does nothing
    // until the hotkey toggles it.
    void switched_off_while_docked() {
        dock_right();
        const QRect a = work_area();
        const int right = a.left() + a.width();
        Json s = folder_.settings()->map();
        s["edge_auto_hide"] = false;
        folder_.settings()->adopt(s);
        pointer_to(right - 3, a.bottom() - 3);
        QTest::qWait(400);
        QCOMPARE(visible_part(), right_strip(a.top() + 50));
        press_hotkey();
        QTRY_VERIFY_WITH_TIMEOUT(!w_->isVisible(), 20000);
        pointer_to(400, 120);
        press_hotkey();
        QTRY_VERIFY_WITH_TIMEOUT(w_->isVisible(), 20000);
        QTRY_COMPARE(w_->frameGeometry().topLeft(), QPoint(400, 120));
        QCOMPARE(visible_part(), QRect(400, 120, 300, 615));
    }

    // A tray double click on a docked window raises it where it is, whole, without sliding it
    // out, and clears the mark; leaving it again docks it again.
    void tray_double_click_on_a_docked_window() {
        dock_right();
        const QRect a = work_area();
        const int right = a.left() + a.width();
        w_->act(QSystemTrayIcon::Trigger);  // a single click does nothing
        QVERIFY(w_->dock()->moved());
        w_->act(QSystemTrayIcon::DoubleClick);
        QVERIFY(!w_->dock()->moved());
        QVERIFY(w_->isVisible());
        QTest::qWait(300);
        QVERIFY(!w_->dock()->moved());
        QVERIFY2(w_->x() > right - 300 + 2, "slid out");
        QCOMPARE(w_->mask().boundingRect(), w_->rect());
        pointer_to(right - 1, a.top() + 300);
        pointer_to(a.center().x(), a.center().y());
        QTRY_VERIFY(w_->dock()->moved());
        QTRY_COMPARE_WITH_TIMEOUT(visible_part(), right_strip(a.top() + 50), 20000);
    }
};

QTEST_MAIN(TestShowHide)
#include "tst_show_hide.moc"
