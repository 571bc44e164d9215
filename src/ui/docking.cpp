/*
 * Computes window positions, visible strips and sizes from plain numbers, keeping no state. For
 * docking, dock_hidden_position picks the edge and target, docked_strip crops that target to the
 * work area, and strip_in_window converts the result to window coordinates for masking. Work-area
 * right and bottom values lie one past the last pixel, unlike QRect::right() and bottom(), so the
 * docking code adds widths to x instead of calling right(). fit_into_area and dpi_pass_rect share
 * move_inside for the final confinement.
 */
#include "ui/docking.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace ui {

QString edge_name(Edge e) {
    switch (e) {
        case Edge::Left:
            return QStringLiteral("left");
        case Edge::Right:
            return QStringLiteral("right");
        case Edge::Top:
            return QStringLiteral("top");
        case Edge::None:
            break;
    }
    return QString();
}

// The match is exact and case-sensitive; any other name, the empty one included, gives Edge::None,
// so edge_name round-trips.
Edge edge_from_name(const QString& name) {
    if (name == QLatin1String("left"))
        return Edge::Left;
    if (name == QLatin1String("right"))
        return Edge::Right;
    if (name == QLatin1String("top"))
        return Edge::Top;
    return Edge::None;
}

int effective_hotzone_px(long long px) {
    if (px == 0)
        return 8;
    // Clamped while still 64-bit, so the narrowing cannot overflow. Negative widths pass through;
    // at -2 or less hot_zone_hit can no longer match.
    return static_cast<int>(std::clamp<long long>(px, -100000, 100000));
}

// Both dimensions must be positive for a candidate to count: 300 x 0 is skipped, not combined with
// the next one.
QSize placement_size(const QSize& frame, const QSize& geometry, const QSize& widget) {
    for (const QSize& s : {frame, geometry, widget})
        if (s.width() > 0 && s.height() > 0)
            return s;
    return QSize(WINDOW_WEIGHT, WINDOW_HEIGHT);
}

QPoint clamp_xy_to_area(int x, int y, const ScreenMetrics& m, const QSize& size, int pad) {
    pad = std::max(0, pad);
    const int min_x = m.sc_left + pad;
    const int min_y = m.sc_top + pad;
    // Raising the maximum to at least the minimum keeps std::clamp's bounds in order, which it
    // requires. In an area from 0 to 1920 with pad 4, a 300 px window asked for x = 1900 lands at
    // 1616; a 2000 px one gets 4.
    const int max_x = std::max(min_x, m.sc_right - size.width() - pad);
    const int max_y = std::max(min_y, m.sc_bottom - size.height() - pad);
    return QPoint(std::clamp(x, min_x, max_x), std::clamp(y, min_y, max_y));
}

// In a corner the test order decides: right, then left, then top. With an area from 0 to 1920, a
// 300 px window at x = 1620 goes to 1918, and one at x = 0 goes to -298.
std::optional<SlideTarget> dock_hidden_position(const ScreenMetrics& m, const QRect& frame) {
    const int x = frame.x(), y = frame.y(), w = frame.width();
    if (x + w >= m.sc_right)
        return SlideTarget{Edge::Right, QPoint(m.sc_right - 2, y)};
    if (x <= m.sc_left + 2)
        return SlideTarget{Edge::Left, QPoint(m.sc_left + 2 - w, y)};
    if (y <= m.sc_top + 2)
        return SlideTarget{Edge::Top, QPoint(x, m.sc_top + 2 - WINDOW_HEIGHT)};
    return std::nullopt;
}

std::optional<SlideTarget> dock_shown_position(const ScreenMetrics& m, const QRect& frame) {
    const int x = frame.x(), y = frame.y(), w = frame.width();
    // A 300 px window hidden at 1918 returns to 1622, 2 px past the right edge, so the next hide
    // still finds it touching that edge.
    if (x + w >= m.sc_right)
        return SlideTarget{Edge::Right, QPoint(m.sc_right - w + 2, y)};
    if (x <= m.sc_left)
        return SlideTarget{Edge::Left, QPoint(m.sc_left, y)};
    if (y <= m.sc_top)
        return SlideTarget{Edge::Top, QPoint(x, m.sc_top)};
    return std::nullopt;
}

QRect docked_strip(const QRect& hidden_frame, const DockedRect& a) {
    // QRect takes a width and height, which the one-past-the-end values give by plain subtraction.
    return hidden_frame.intersected(QRect(a.left, a.top, a.right - a.left, a.bottom - a.top));
}

QRect strip_in_window(const QRect& strip, const QRect& actual) {
    // For a strip at x = 1918, a window stopped at 1900 shows its columns from 18 on, one that
    // reached 1918 those from 0 on.
    return strip.translated(-actual.topLeft()).intersected(QRect(QPoint(0, 0), actual.size()));
}

bool hot_zone_hit(Edge edge, const DockedRect& a, int hot, const QPoint& c) {
    const int x = c.x(), y = c.y();
    if (x < a.left - 1 || x > a.right + 1 || y < a.top - 1 || y > a.bottom + 1)
        return false;
    switch (edge) {
        case Edge::Top:
            return y <= a.top + hot && a.left <= x && x <= a.right;
        case Edge::Left:
            return x <= a.left + hot && a.top <= y && y <= a.bottom;
        case Edge::Right:
            return x >= a.right - hot && a.top <= y && y <= a.bottom;
        case Edge::None:
            break;
    }
    return false;
}

namespace {

// `n` moved (and, when allowed, first shrunk) so that it lies inside `r`; a side that does
// not fit stays at r's right or bottom edge after the left or top one was matched.
QRect move_inside(QRect n, const QRect& r, bool allow_resize) {
    // Shrinking comes first so that the moves below can satisfy opposite sides together.
    if (allow_resize) {
        if (n.width() > r.width())
            n.setWidth(r.width());
        if (n.height() > r.height())
            n.setHeight(r.height());
    }
    if (n.left() < r.left())
        n.moveLeft(r.left());
    if (n.top() < r.top())
        n.moveTop(r.top());
    if (n.right() > r.right())
        n.moveRight(r.right());
    if (n.bottom() > r.bottom())
        n.moveBottom(r.bottom());
    return n;
}

}  // namespace

QRect fit_into_area(const QRect& frame, const QRect& work_area, int pad, bool allow_resize) {
    QRect r = work_area.adjusted(pad, pad, -pad, -pad);
    if (r.width() <= 0 || r.height() <= 0)
        r = work_area;
    return move_inside(frame, r, allow_resize);
}

QSize dpi_target_size(const QSize& base, int base_dpi, int monitor_dpi) {
    // monitor_dpi is a divisor and must not be zero. A 300 x 605 base at 96 against 192 gives 150
    // x 302.5, which becomes 200 x 302.
    const double ratio = static_cast<double>(base_dpi) / static_cast<double>(monitor_dpi);
    // nearbyint rounds halves to the even neighbour in the default rounding mode.
    const int w = static_cast<int>(std::nearbyint(base.width() * ratio));
    const int h = static_cast<int>(std::nearbyint(base.height() * ratio));
    return QSize(std::max(200, w), std::max(200, h));
}

std::optional<QRect> dpi_pass_rect(const QRect& frame, const QSize& current, const QSize& base,
                                   int base_dpi, int monitor_dpi, int last_monitor_dpi,
                                   const std::optional<QRect>& available) {
    const QSize target = dpi_target_size(base, base_dpi, monitor_dpi);
    if (last_monitor_dpi == monitor_dpi && std::abs(current.width() - target.width()) <= 2 &&
        std::abs(current.height() - target.height()) <= 2)
        return std::nullopt;
    // Size first, then centre, then confine: confining last lets the work area override the
    // centring.
    QRect r(QPoint(0, 0), target);
    r.moveCenter(frame.center());
    if (available)
        r = move_inside(r, *available, true);
    return r;
}

}  // namespace ui
