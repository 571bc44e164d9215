// Where the main window goes: clamping into a work area, the positions of the edge docking,
// the hot zones along a docked edge, fitting into a work area and the size arithmetic of
// the DPI compensation. Plain geometry, free of widgets.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <optional>

#include "ui/screen_metrics.h"

namespace ui {

enum class Edge { None, Left, Right, Top };

QString edge_name(Edge e);  // "left", "right", "top", or empty
Edge edge_from_name(const QString& name);

// A work area as its left, top, right and bottom, where right and bottom lie one past the
// last pixel (as the screen metrics keep them).
struct DockedRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const DockedRect& o) const {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
    static DockedRect from(const ScreenMetrics& m) {
        return {m.sc_left, m.sc_top, m.sc_right, m.sc_bottom};
    }
};

struct SlideTarget {
    Edge edge = Edge::None;
    QPoint pos;  // the window's new top-left corner
};

// Width of the hot zone along a docked edge: 0 or no value means 8.
int effective_hotzone_px(long long px);

// The window's size for placement: the frame size, else the geometry size, else the widget
// size, else the nominal 300 x 605.
QSize placement_size(const QSize& frame, const QSize& geometry, const QSize& widget);

// Top-left (x, y) kept so that a window of `size` lies `pad` px inside `m` (pad below 0
// counts as 0). Where the window is larger than the area, the area's top-left wins.
QPoint clamp_xy_to_area(int x, int y, const ScreenMetrics& m, const QSize& size, int pad = 4);

// The first edge the frame touches and the position that leaves only a strip of the window
// on screen there (right and left: 2 px; top: 2 px below the nominal height, so 12 px of the
// standard 615 px window). Nothing when the frame touches no edge.
std::optional<SlideTarget> dock_hidden_position(const ScreenMetrics& m, const QRect& frame);

// The first edge a docked frame sits at and the position that brings it back whole.
std::optional<SlideTarget> dock_shown_position(const ScreenMetrics& m, const QRect& frame);

// The part of a docked window meant to stay on screen: its hidden frame within the work
// area, in global coordinates.
QRect docked_strip(const QRect& hidden_frame, const DockedRect& area);

// The same strip in the coordinates of a window whose frame really is at `actual`. Window
// managers keep applications from moving their windows (almost) off the screen; showing only
// this part leaves the same strip visible wherever the window was allowed to stop. Empty
// when the strip does not fall on the window.
QRect strip_in_window(const QRect& strip, const QRect& actual);

// Whether the cursor lies in the hot zone of `hot` px along the docked edge of `area`. The
// zone runs along the whole edge of the work area; a cursor more than 1 px outside the area
// never hits.
bool hot_zone_hit(Edge edge, const DockedRect& area, int hot, const QPoint& cursor);

// The frame moved (and, with allow_resize, shrunk) so that it lies `pad` px inside the work
// area; when the padded area is empty the area itself is used.
QRect fit_into_area(const QRect& frame, const QRect& work_area, int pad = 4,
                    bool allow_resize = true);

// Size that keeps the window's apparent size when Windows scales it as a bitmap: the base
// size times base DPI / monitor DPI, halves rounded to even, never below 200 x 200.
QSize dpi_target_size(const QSize& base, int base_dpi, int monitor_dpi);

// One compensation pass: the new frame for a window at `frame` (current size `current`) on a
// monitor of `monitor_dpi`, or nothing when it may stay (same DPI as the last pass and within
// 2 px of the target). The target is centred on the frame and, when `available` is given,
// capped to it and moved inside it.
std::optional<QRect> dpi_pass_rect(const QRect& frame, const QSize& current, const QSize& base,
                                   int base_dpi, int monitor_dpi, int last_monitor_dpi,
                                   const std::optional<QRect>& available);

}  // namespace ui
