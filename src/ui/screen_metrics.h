// The screen area the window belongs to, and where the window first appears.
#pragma once

#include <QPoint>
#include <QRect>

class QWidget;

namespace ui {

// Nominal window size used for placement.
constexpr int WINDOW_WEIGHT = 300;
constexpr int WINDOW_HEIGHT = 605;

struct ScreenMetrics {
    int sc_left = 0;
    int sc_top = 0;
    int sc_width = 1920;
    int sc_height = 1080;
    int sc_right = 1920;
    int sc_bottom = 1080;

    static ScreenMetrics from_rect(const QRect& work_area);
    QRect rect() const { return QRect(sc_left, sc_top, sc_width, sc_height); }
};

// The work area of the screen at `point`: Qt's screen there, else the first screen whose
// geometry holds it, else `window`'s screen, else the primary screen; (0, 0, 1920, 1080)
// when there is no screen at all.
QRect work_area_at(const QPoint& point, const QWidget* window = nullptr);

// The work area of `window`'s screen: the screen of its native window, else the widget's
// screen, else the screen at the centre of its frame, else the primary screen;
// (0, 0, 1920, 1080) when there is no screen at all.
QRect work_area_of_window(const QWidget* window);

// Top-left corner of the window at start: 100 px in from the right edge of the work area,
// centred vertically for the nominal height.
QPoint initial_window_position(const ScreenMetrics& m, int window_width);

}  // namespace ui
