// The placement rules of the main window: clamping at the cursor, the docked and shown
// positions at each edge, the hot zones, fitting into the work area and the DPI
// compensation arithmetic; then the fit and the compensation pass on a real widget.
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QtTest>

#include "platform/fake/fake.h"

#include "ui/docking.h"
#include "ui/edge_dock.h"
#include "ui/screen_fit.h"

using ui::DockedRect;
using ui::Edge;
using ui::ScreenMetrics;

// Test tables carry their cells as QVariant, so addColumn and QFETCH need both types known to the
// meta-type system. The macro has to stand at global scope, ahead of the first addColumn that
// names the type.
Q_DECLARE_METATYPE(ui::Edge)
Q_DECLARE_METATYPE(ui::ScreenMetrics)

namespace {

// Takes width and height, not right and bottom. The rows below count an area's far edge as left +
// width, so kWork ends at 1920 and 1040, whereas QRect::right() would give 1919.
ScreenMetrics area(int l, int t, int w, int h) {
    return ScreenMetrics::from_rect(QRect(l, t, w, h));
}

// 1920 x 1080 with a 40 px taskbar at the bottom.
const ScreenMetrics kWork = area(0, 0, 1920, 1040);

}  // namespace

// Qt Test runs a slot ending in _data first to fill a table, then calls the slot without that
// suffix once per row, so a row has to supply its cells in addColumn order. Apart from
// dpi_compensation, the table tests call plain functions on numbers. A failed QCOMPARE or QVERIFY
// returns from the slot at once and skips any cleanup after it, so the tests that use the fake
// platform state reset it before setting it up.
class TestDocking : public QObject {
    Q_OBJECT

  private slots:
    // The window takes the activation back from nothing or other programs, never from
    // another window of the program the user is working in.
    void activation_left_to_own_windows() {
        QWidget main;
        // Declared after main so that it is destroyed first, while the widget it points to still
        // exists.
        ui::EdgeDock dock(&main);
        main.show();
        QWidget settings;
        settings.show();
        // Sets Qt's own record of the active window instead of asking the desktop for focus, so
        // the check can follow without waiting.
        QApplication::setActiveWindow(&settings);
        dock.hide_or_show(QStringLiteral("hide"));
        QCOMPARE(QApplication::activeWindow(), &settings);
        // A null active window is also what Qt reports while another program has the focus, so
        // this stands for both cases. The same call must now activate main.
        QApplication::setActiveWindow(nullptr);
        dock.hide_or_show(QStringLiteral("hide"));
        QCOMPARE(QApplication::activeWindow(), &main);
    }

    // The window is 300 x 615 in these rows, as clamp() passes it. Its corner may run from the
    // area's start + pad to the area's end - size - pad: in kWork with pad 4, x from 4 to 1920 -
    // 300 - 4 = 1616 and y from 4 to 1040 - 615 - 4 = 421.
    void clamp_data() {
        QTest::addColumn<ScreenMetrics>("m");
        QTest::addColumn<QPoint>("in");
        QTest::addColumn<int>("pad");
        QTest::addColumn<QPoint>("out");
        QTest::newRow("inside stays") << kWork << QPoint(100, 100) << 4 << QPoint(100, 100);
        QTest::newRow("bottom-right corner")
            << kWork << QPoint(1900, 1030) << 4 << QPoint(1616, 421);
        QTest::newRow("above and left") << kWork << QPoint(-50, -50) << 4 << QPoint(4, 4);
        // With the pad at 0 the limits are x 0 and y 1040 - 615 = 425. Taken as it is, a pad of -3
        // would let the window stand 3 px outside the area.
        QTest::newRow("negative pad counts as 0")
            << kWork << QPoint(-50, 2000) << -3 << QPoint(0, 425);
        // The upper limit for x is 200 - 300 - 4 = -104, below the lower limit of 4. The lower
        // limit has to win, which keeps the top left corner of the window visible.
        QTest::newRow("area smaller than the window")
            << area(0, 0, 200, 300) << QPoint(100, 100) << 4 << QPoint(4, 4);
        QTest::newRow("second monitor, taskbar on top")
            << area(1920, 40, 1280, 984) << QPoint(1921, 41) << 4 << QPoint(1924, 44);
        // The limits move with the monitor's origin: 1920 + 1280 - 300 - 4 = 2896 and 40 + 984 -
        // 615 - 4 = 405, so y is pulled up from 500 as well.
        QTest::newRow("second monitor, right edge")
            << area(1920, 40, 1280, 984) << QPoint(3199, 500) << 4 << QPoint(2896, 405);
    }
    void clamp() {
        QFETCH(ScreenMetrics, m);
        QFETCH(QPoint, in);
        QFETCH(int, pad);
        QFETCH(QPoint, out);
        QCOMPARE(ui::clamp_xy_to_area(in.x(), in.y(), m, QSize(300, 615), pad), out);
    }

    void placement_size() {
        QCOMPARE(ui::placement_size({300, 615}, {1, 1}, {2, 2}), QSize(300, 615));
        // A candidate is taken or dropped as a whole: the zero width rejects the height 615 with
        // it, and nothing is mixed from two sizes.
        QCOMPARE(ui::placement_size({0, 615}, {310, 600}, {2, 2}), QSize(310, 600));
        QCOMPARE(ui::placement_size({}, {-1, 5}, {320, 620}), QSize(320, 620));
        // Default-constructed sizes are -1 x -1 and so unusable. With no candidate left the
        // built-in 300 x 605 applies, 10 px lower than the 615 used in the other tests.
        QCOMPARE(ui::placement_size({}, {}, {}), QSize(300, 605));
    }

    // Hiding: the first edge the window touches wins; the strip left on screen is 2 px at
    // the sides and 12 px at the top for the standard 615 px window.
    void hidden_position_data() {
        QTest::addColumn<ScreenMetrics>("m");
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<Edge>("edge");
        QTest::addColumn<QPoint>("pos");
        QTest::newRow("right, touching")
            << kWork << QRect(1620, 300, 300, 615) << Edge::Right << QPoint(1918, 300);
        // dock_shown_position brings a window back to x 1622, so an overhang has to count as
        // touching; otherwise the window could not hide a second time.
        QTest::newRow("right, overhanging 2 px")
            << kWork << QRect(1622, 300, 300, 615) << Edge::Right << QPoint(1918, 300);
        QTest::newRow("1 px short of the right")
            << kWork << QRect(1619, 300, 300, 615) << Edge::None << QPoint();
        QTest::newRow("left at 0")
            << kWork << QRect(0, 300, 300, 615) << Edge::Left << QPoint(-298, 300);
        // The left edge takes a window up to 2 px inside the area, while at the right 1 px short
        // is already too far. The hidden x is 0 - 300 + 2 = -298.
        QTest::newRow("left within 2 px")
            << kWork << QRect(2, 300, 300, 615) << Edge::Left << QPoint(-298, 300);
        QTest::newRow("left 3 px in") << kWork << QRect(3, 300, 300, 615) << Edge::None << QPoint();
        // The same 2 px of tolerance as at the left. The hidden y is 0 - 615 + 12 = -603, and x
        // stays as it was.
        QTest::newRow("top: 12 px strip")
            << kWork << QRect(500, 2, 300, 615) << Edge::Top << QPoint(500, -603);
        QTest::newRow("top 3 px down")
            << kWork << QRect(500, 3, 300, 615) << Edge::None << QPoint();
        // In a corner the sides come before the top, and then x alone changes: y stays 0.
        QTest::newRow("top-right corner: right wins")
            << kWork << QRect(1620, 0, 300, 615) << Edge::Right << QPoint(1918, 0);
        QTest::newRow("top-left corner: left wins")
            << kWork << QRect(0, 0, 300, 615) << Edge::Left << QPoint(-298, 0);
        QTest::newRow("middle of the screen")
            << kWork << QRect(800, 200, 300, 615) << Edge::None << QPoint();
        // Distances count from the work area and not from the screen: 48 - 300 + 2 = -250, which
        // leaves the strip just right of the taskbar.
        QTest::newRow("taskbar on the left") << area(48, 0, 1872, 1080) << QRect(48, 100, 300, 615)
                                             << Edge::Left << QPoint(-250, 100);
        // The function is given one monitor's area, so a neighbour on the left makes no
        // difference: 1920 - 300 + 2 = 1622.
        QTest::newRow("second monitor's left edge is an edge")
            << area(1920, 0, 1280, 1024) << QRect(1920, 100, 300, 615) << Edge::Left
            << QPoint(1622, 100);
    }
    void hidden_position() {
        QFETCH(ScreenMetrics, m);
        QFETCH(QRect, frame);
        QFETCH(Edge, edge);
        QFETCH(QPoint, pos);
        const auto t = ui::dock_hidden_position(m, frame);
        // Edge::None in a row stands for an empty result. The pos cell of such a row is a filler
        // and is not compared.
        QCOMPARE(t.has_value(), edge != Edge::None);
        if (t) {
            QCOMPARE(t->edge, edge);
            QCOMPARE(t->pos, pos);
        }
    }

    // Showing: a docked window comes back whole, and every shown position is one the
    // window hides from again.
    void shown_position_data() {
        QTest::addColumn<ScreenMetrics>("m");
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<Edge>("edge");
        QTest::addColumn<QPoint>("pos");
        // 1920 - 300 + 2 = 1622: the shown window keeps 2 px beyond the right edge, while at the
        // left and the top it lines up exactly at 0.
        QTest::newRow("right: overhangs 2 px")
            << kWork << QRect(1918, 300, 300, 615) << Edge::Right << QPoint(1622, 300);
        QTest::newRow("left") << kWork << QRect(-298, 300, 300, 615) << Edge::Left
                              << QPoint(0, 300);
        QTest::newRow("top") << kWork << QRect(500, -603, 300, 615) << Edge::Top << QPoint(500, 0);
        // At x 1 no part of the window lies left of the area, so it does not count as docked and
        // there is nothing to bring back.
        QTest::newRow("left strip moved 1 px in: no row")
            << kWork << QRect(1, 300, 300, 615) << Edge::None << QPoint();
        // The way back checked in shown_position needs y -603 for a height of 700 too, so the
        // offset does not grow with the window: 615 px leave 12 on screen, 700 px leave 97.
        QTest::newRow("taller window at the top keeps its strip rule")
            << kWork << QRect(500, -603, 300, 700) << Edge::Top << QPoint(500, 0);
    }
    void shown_position() {
        QFETCH(ScreenMetrics, m);
        QFETCH(QRect, frame);
        QFETCH(Edge, edge);
        QFETCH(QPoint, pos);
        const auto t = ui::dock_shown_position(m, frame);
        QCOMPARE(t.has_value(), edge != Edge::None);
        if (!t)
            return;
        QCOMPARE(t->edge, edge);
        QCOMPARE(t->pos, pos);
        // Feeds the shown position into the hiding rule with the same size, which must return the
        // starting frame, as in -298 to 0 to -298. If the two rules drifted apart, a window could
        // come back once and then no longer hide.
        const auto again = ui::dock_hidden_position(m, QRect(t->pos, frame.size()));
        QVERIFY(again.has_value());
        QCOMPARE(again->edge, edge);
        QCOMPARE(again->pos, frame.topLeft());
    }

    // Where the window manager stopped a docked window short of the edge, the window shows
    // only the part that would have stayed on screen.
    void strip_data() {
        QTest::addColumn<QRect>("hidden");
        QTest::addColumn<QRect>("actual");
        QTest::addColumn<QRect>("strip");   // global
        QTest::addColumn<QRect>("inside");  // in the window
        // The expected strip is the part of the hidden rectangle inside the work area: from 1918
        // to 1920, so 2 px wide.
        QTest::newRow("right, where it was sent")
            << QRect(1918, 300, 300, 615) << QRect(1918, 300, 300, 615) << QRect(1918, 300, 2, 615)
            << QRect(0, 0, 2, 615);
        // The strip stays at global x 1918 while the window starts at 1890, which puts it 1918 -
        // 1890 = 28 px into the window.
        QTest::newRow("right, stopped with 30 px on screen")
            << QRect(1918, 300, 300, 615) << QRect(1890, 300, 300, 615) << QRect(1918, 300, 2, 615)
            << QRect(28, 0, 2, 615);
        QTest::newRow("left, stopped short")
            << QRect(-298, 300, 300, 615) << QRect(-270, 300, 300, 615) << QRect(0, 300, 2, 615)
            << QRect(270, 0, 2, 615);
        // The strip comes from where the window was meant to go, -603 + 615 = 12 px high, and not
        // from where it stands.
        QTest::newRow("top, not moved at all")
            << QRect(500, -603, 300, 615) << QRect(500, 0, 300, 615) << QRect(500, 0, 300, 12)
            << QRect(0, 0, 300, 12);
        QTest::newRow("moved elsewhere: nothing of the strip on it")
            << QRect(1918, 300, 300, 615) << QRect(100, 100, 300, 615) << QRect(1918, 300, 2, 615)
            << QRect();
    }
    void strip() {
        QFETCH(QRect, hidden);
        QFETCH(QRect, actual);
        QFETCH(QRect, strip);
        QFETCH(QRect, inside);
        QCOMPARE(ui::docked_strip(hidden, DockedRect::from(kWork)), strip);
        const QRect in = ui::strip_in_window(strip, actual);
        // A row that expects nothing checks for emptiness instead of equality, so an empty
        // rectangle with other coordinates would pass too.
        QCOMPARE(in.isEmpty(), inside.isNull());
        if (!inside.isNull())
            QCOMPARE(in, inside);
    }

    // Each edge has to survive the way to its name and back. The literal "right" pins one
    // spelling, which a change made on both sides at once would otherwise slip past.
    void edge_names() {
        for (Edge e : {Edge::Left, Edge::Right, Edge::Top})
            QCOMPARE(ui::edge_from_name(ui::edge_name(e)), e);
        QCOMPARE(ui::edge_name(Edge::Right), QStringLiteral("right"));
        QCOMPARE(ui::edge_from_name(QString()), Edge::None);
    }

    void hotzone_width() {
        // A width of 0 falls back to 8 px; 8 and 20, the widths in the hot zone rows, pass through
        // unchanged.
        QCOMPARE(ui::effective_hotzone_px(0), 8);
        QCOMPARE(ui::effective_hotzone_px(8), 8);
        QCOMPARE(ui::effective_hotzone_px(20), 20);
    }

    // The zone runs along the whole edge of the work area, 1 px of slack outside it.
    void hot_zone_data() {
        QTest::addColumn<Edge>("edge");
        QTest::addColumn<int>("hot");
        QTest::addColumn<QPoint>("cursor");
        QTest::addColumn<bool>("hit");
        // Both limits across the edge are inclusive: an 8 px zone at 1920 takes x from 1912 to
        // 1921. Along the edge the zone ends at the area's own end, so y 1040 still hits and 1041
        // does not.
        QTest::newRow("right, 8 px in") << Edge::Right << 8 << QPoint(1912, 500) << true;
        QTest::newRow("right, 9 px in") << Edge::Right << 8 << QPoint(1911, 500) << false;
        QTest::newRow("right, at the top end") << Edge::Right << 8 << QPoint(1919, 0) << true;
        QTest::newRow("right, bottom line") << Edge::Right << 8 << QPoint(1919, 1040) << true;
        QTest::newRow("right, in the taskbar") << Edge::Right << 8 << QPoint(1919, 1041) << false;
        QTest::newRow("right, 1 px past") << Edge::Right << 8 << QPoint(1921, 500) << true;
        QTest::newRow("right, 2 px past") << Edge::Right << 8 << QPoint(1922, 500) << false;
        QTest::newRow("right, 20 px zone") << Edge::Right << 20 << QPoint(1900, 500) << true;
        QTest::newRow("right, 21 px in") << Edge::Right << 20 << QPoint(1899, 500) << false;
        QTest::newRow("left, 8 px in") << Edge::Left << 8 << QPoint(8, 900) << true;
        QTest::newRow("left, 9 px in") << Edge::Left << 8 << QPoint(9, 900) << false;
        QTest::newRow("left, 1 px outside") << Edge::Left << 8 << QPoint(-1, 10) << true;
        QTest::newRow("top, 8 px down") << Edge::Top << 8 << QPoint(0, 8) << true;
        QTest::newRow("top, 9 px down") << Edge::Top << 8 << QPoint(1000, 9) << false;
        QTest::newRow("top, right end") << Edge::Top << 8 << QPoint(1920, 0) << true;
        QTest::newRow("top, past the right end") << Edge::Top << 8 << QPoint(1921, 0) << false;
        QTest::newRow("no edge") << Edge::None << 8 << QPoint(1919, 500) << false;
    }
    void hot_zone() {
        QFETCH(Edge, edge);
        QFETCH(int, hot);
        QFETCH(QPoint, cursor);
        QFETCH(bool, hit);
        QCOMPARE(ui::hot_zone_hit(edge, DockedRect::from(kWork), hot, cursor), hit);
    }

    void fit_data() {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QRect>("work");
        QTest::addColumn<bool>("resize");
        QTest::addColumn<QRect>("out");
        const QRect w(0, 0, 1920, 1040);
        // With the pad of 4 that fit() passes, the far limits are the area's end - size - 4, and a
        // resized window gets the area less 8 px: at most 1912 x 1032 here.
        QTest::newRow("inside stays")
            << QRect(100, 100, 300, 615) << w << true << QRect(100, 100, 300, 615);
        QTest::newRow("under the taskbar: 4 px above the work area's bottom")
            << QRect(100, 600, 300, 615) << w << true << QRect(100, 421, 300, 615);
        QTest::newRow("taller than the area less 8 px")
            << QRect(100, 100, 300, 1200) << w << true << QRect(100, 4, 300, 1032);
        QTest::newRow("wider") << QRect(0, 0, 2000, 615) << w << true << QRect(4, 4, 1912, 615);
        QTest::newRow("above and left")
            << QRect(-50, -20, 300, 615) << w << true << QRect(4, 4, 300, 615);
        QTest::newRow("past the right edge")
            << QRect(1800, 100, 300, 615) << w << true << QRect(1616, 100, 300, 615);
        // Without resizing, the window cannot meet both limits. The bottom one is applied last:
        // 1040 - 1200 - 4 = -164, so the top leaves the screen, unlike in clamp_xy_to_area, where
        // the top left corner wins.
        QTest::newRow("no resizing: the bottom wins")
            << QRect(100, 100, 300, 1200) << w << false << QRect(100, -164, 300, 1200);
        // 6 px less a pad on both sides would be negative, so the pad is dropped and the window
        // gets the full area.
        QTest::newRow("area too small for the pad")
            << QRect(10, 10, 300, 615) << QRect(0, 0, 6, 6) << true << QRect(0, 0, 6, 6);
        QTest::newRow("second monitor") << QRect(1900, 10, 300, 615) << QRect(1920, 40, 1280, 984)
                                        << true << QRect(1924, 44, 300, 615);
    }
    void fit() {
        QFETCH(QRect, frame);
        QFETCH(QRect, work);
        QFETCH(bool, resize);
        QFETCH(QRect, out);
        QCOMPARE(ui::fit_into_area(frame, work, 4, resize), out);
    }

    void dpi_target_data() {
        QTest::addColumn<int>("base_dpi");
        QTest::addColumn<int>("mon_dpi");
        QTest::addColumn<QSize>("out");
        // The target is 300 x 615 times base DPI / monitor DPI. Halves go to the even number: 615
        // * 1.5 = 922.5 gives 922, and 307.5 in the 96 on 192 row gives 308, so neither cutting
        // off nor rounding up would pass both.
        QTest::newRow("144 on 96: 922.5 becomes 922") << 144 << 96 << QSize(450, 922);
        QTest::newRow("back on 144") << 144 << 144 << QSize(300, 615);
        QTest::newRow("144 on 192") << 144 << 192 << QSize(225, 461);
        QTest::newRow("96 on 192: width held at 200") << 96 << 192 << QSize(200, 308);
        QTest::newRow("120 on 96") << 120 << 96 << QSize(375, 769);
        // The factor of 1/3 gives 100 x 205. The width is raised to the floor of 200, while 205 is
        // the computed height.
        QTest::newRow("96 on 288: both held") << 96 << 288 << QSize(200, 205);
        QTest::newRow("96 on 480: both at the floor") << 96 << 480 << QSize(200, 200);
    }
    void dpi_target() {
        QFETCH(int, base_dpi);
        QFETCH(int, mon_dpi);
        QFETCH(QSize, out);
        QCOMPARE(ui::dpi_target_size(QSize(300, 615), base_dpi, mon_dpi), out);
    }

    void dpi_pass_data() {
        QTest::addColumn<QSize>("current");
        QTest::addColumn<int>("mon_dpi");
        QTest::addColumn<int>("last_dpi");
        QTest::addColumn<QRect>("available");  // null: no screen there
        QTest::addColumn<QRect>("out");        // null: left alone
        const QRect frame_at(1000, 200, 300, 615);
        QTest::newRow("same DPI, within 2 px")
            << QSize(302, 613) << 144 << 144 << QRect() << QRect();
        // With the DPI unchanged, a difference of up to 2 px is tolerated, so small size changes
        // do not set off a resize at each pass. At 3 px the target is applied.
        QTest::newRow("same DPI, 3 px off: back to the target")
            << QSize(303, 615) << 144 << 144 << QRect(0, 0, 1920, 1040)
            << QRect(1000, 200, 300, 615);
        // The numbers follow QRect::center(), which rounds down: the frame's centre is (1149,
        // 507), and a 450 x 922 rectangle centred there starts at 1149 - 224 = 925 and 507 - 460 =
        // 47.
        QTest::newRow("to 96: centred on the frame")
            << QSize(300, 615) << 96 << 144 << QRect(0, 0, 1920, 1040) << QRect(925, 47, 450, 922);
        // The height is cut to 700 first, then the position is clamped: x to 1280 - 450 = 830 and
        // y to 0. No pad is kept here, unlike in fit_into_area.
        QTest::newRow("to 96: capped and moved inside")
            << QSize(300, 615) << 96 << 144 << QRect(0, 0, 1280, 700) << QRect(830, 0, 450, 700);
        QTest::newRow("no screen there: no clamping")
            << QSize(300, 615) << 96 << 144 << QRect() << QRect(925, 47, 450, 922);
    }
    void dpi_pass() {
        QFETCH(QSize, current);
        QFETCH(int, mon_dpi);
        QFETCH(int, last_dpi);
        QFETCH(QRect, available);
        QFETCH(QRect, out);
        // The recorded size is 300 x 615 at 144 DPI in each row. A null available cell becomes
        // nullopt, the function's way of being told that no screen was found.
        const auto r = ui::dpi_pass_rect(
            QRect(1000, 200, 300, 615), current, QSize(300, 615), 144, mon_dpi, last_dpi,
            available.isNull() ? std::nullopt : std::optional<QRect>(available));
        QCOMPARE(r.has_value(), !out.isNull());
        if (r)
            QCOMPARE(*r, out);
    }

    // On a real widget: fitting moves a window partly off the screen back inside, a
    // pre-show fit is not repeated by the show, and a window taller than the screen is
    // shrunk to it.
    void fit_on_a_widget() {
        // Without a frame, pos() and geometry() share the same top left corner, so the checks
        // below need no allowance for borders.
        QWidget w(nullptr, Qt::FramelessWindowHint | Qt::Tool);
        int post_fixes = 0;
        ui::ScreenFit fit(&w);
        QObject::connect(&fit, &ui::ScreenFit::post_show_fix_due, [&] { ++post_fixes; });
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        w.setGeometry(screen.right() - 100, screen.bottom() - 100, 300, 400);
        fit._ensure_window_in_screen();  // hidden: nothing
        QCOMPARE(w.pos(), QPoint(screen.right() - 100, screen.bottom() - 100));
        fit._prepare_show_geometry(QStringLiteral("startup"));
        QVERIFY(fit._ly_pre_show_fitted);
        // QRect::right() is the last pixel inside, so the limit right + 1 - 300 - 4 comes to right
        // - 303, and likewise bottom - 403.
        QCOMPARE(w.geometry(), QRect(screen.right() - 303, screen.bottom() - 403, 300, 400));
        // The show does not fit again: a window moved meanwhile stays where it is.
        w.move(-40, 10);
        w.show();
        fit.on_show();
        // The flag is good for one show. Left set, it would make the later on_show() skip its fit
        // as well.
        QVERIFY(!fit._ly_pre_show_fitted);
        QCOMPARE(w.pos(), QPoint(-40, 10));
        // The signals may arrive after on_show() has returned, so the macro runs the event loop
        // until three have been counted.
        QTRY_VERIFY(post_fixes >= 3);
        fit.on_show();  // a later show fits
        QCOMPARE(w.pos(), QPoint(screen.left() + 4, 10));
        w.resize(300, screen.height() + 50);
        fit.on_change(true);
        // The height becomes the available height less 4 px at each end, and y moves from 10 to
        // top + 4 to make room for it.
        QCOMPARE(w.geometry(),
                 QRect(screen.left() + 4, screen.top() + 4, 300, screen.height() - 8));
        w.hide();
    }

    // The compensation pass on a real widget with the monitor DPI injected: the first pass
    // records, a monitor of another DPI resizes centred on the window, coming back restores
    // the recorded size, and a per-monitor aware process never changes anything.
    void dpi_compensation_data() {
        QTest::addColumn<QString>("awareness");
        QTest::addColumn<bool>("active");
        QTest::newRow("system aware") << "system" << true;
        QTest::newRow("unaware") << "unaware" << true;
        QTest::newRow("unknown") << "unknown" << true;
        QTest::newRow("per monitor") << "per_monitor" << false;
        QTest::newRow("per monitor v2") << "per_monitor_v2" << false;
    }
    void dpi_compensation() {
        QFETCH(QString, awareness);
        QFETCH(bool, active);
        QWidget w(nullptr, Qt::FramelessWindowHint | Qt::Tool);
        // Windows, as the fake platform backend reports it.
        platform::fake::reset();
        platform::fake::state().backend = "win";
        platform::fake::state().awareness = awareness.toStdString();
        // A reference into the shared state, so each later assignment changes the DPI that fit
        // reads on its next pass.
        int& dpi = platform::fake::state().monitor_dpi;
        dpi = 192;
        ui::ScreenFit fit(&w);
        // Placed so that the doubled size still fits: 400 x 480 around the centre (300, 269)
        // starts at about (101, 30). Nearer the corner, clamping could shift the centre and fail
        // the check below.
        w.setGeometry(200, 150, 200, 240);
        w.show();
        fit.on_show();
        QVERIFY(fit._ly_dpi_runtime_attached);
        QCOMPARE(fit._ly_dpi_comp_enabled, active);
        if (active) {
            QTRY_COMPARE(fit._ly_base_mon_dpi, 192);  // the first pass only records
            QCOMPARE(fit._ly_base_size, std::optional<QSize>(QSize(200, 240)));
        }
        QCOMPARE(w.size(), QSize(200, 240));
        // Moved to a 96 DPI monitor: the move restarts the debounce, a pass follows.
        dpi = 96;
        w.move(201, 150);
        fit.on_move();
        // Shows that a pass is really pending. Without this check the next line would succeed at
        // once if on_move() had started nothing.
        QVERIFY(fit._ly_dpi_debounce->isActive());
        QTRY_VERIFY(!fit._ly_dpi_debounce->isActive());  // the pass has run
        if (!active) {
            QCOMPARE(w.geometry(), QRect(201, 150, 200, 240));
            QCOMPARE(fit.passes_changed, 0);
            return;
        }
        const QPoint centre = QRect(201, 150, 200, 240).center();
        // 200 x 240 recorded at 192 DPI, times 192 / 96, gives 400 x 480.
        QCOMPARE(w.size(), QSize(400, 480));
        QVERIFY((w.geometry().center() - centre).manhattanLength() <= 1);
        QCOMPARE(fit._ly_last_comp_mon_dpi, 96);
        // Within 2 px of the target on the same DPI: left alone.
        w.resize(402, 478);
        fit.on_move();
        QVERIFY(fit._ly_dpi_debounce->isActive());
        QTRY_VERIFY(!fit._ly_dpi_debounce->isActive());  // the pass has run
        QCOMPARE(w.size(), QSize(402, 478));
        // Back on the recorded monitor: the recorded size.
        dpi = 192;
        // The size is computed from the record and not from the current 402 x 478, which halved
        // would give 201 x 239.
        fit.on_move();
        QVERIFY(fit._ly_dpi_debounce->isActive());
        QTRY_VERIFY(!fit._ly_dpi_debounce->isActive());  // the pass has run
        QCOMPARE(w.size(), QSize(200, 240));
        QCOMPARE(fit._ly_base_size, std::optional<QSize>(QSize(200, 240)));
        // A monitor reporting no DPI changes nothing.
        dpi = 0;
        // The DPI is the divisor of the scale, so 0 has to be turned away before any size is
        // computed. The timer still runs, which makes this a real pass.
        fit.on_move();
        QVERIFY(fit._ly_dpi_debounce->isActive());
        QTRY_VERIFY(!fit._ly_dpi_debounce->isActive());  // the pass has run
        QCOMPARE(w.size(), QSize(200, 240));
        w.hide();
        platform::fake::reset();
    }

    // Off Windows the system scales nothing: no compensation whatever the DPI says.
    void no_dpi_compensation_off_windows() {
        platform::fake::reset();
        // "unaware" switches compensation on in the test above, so here the platform alone keeps
        // it off.
        platform::fake::state().awareness = "unaware";
        platform::fake::state().monitor_dpi = 192;
        QWidget w(nullptr, Qt::FramelessWindowHint | Qt::Tool);
        ui::ScreenFit fit(&w);
        w.setGeometry(200, 150, 200, 240);
        w.show();
        fit.on_show();
        QVERIFY(!fit._ly_dpi_runtime_attached);
        platform::fake::state().monitor_dpi = 96;
        fit.on_move();
        // The timer was not even created, so on_move() has to cope with a null pointer, and the
        // size can be checked without waiting.
        QVERIFY(!fit._ly_dpi_debounce);
        QCOMPARE(w.size(), QSize(200, 240));
        w.hide();
    }
};

// Supplies main() with the QApplication that the widget tests need. The moc include below it is
// required because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestDocking)
#include "tst_docking.moc"
