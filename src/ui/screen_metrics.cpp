/*
 * Finds the part of a screen that windows may use and works out where the main window first
 * appears. Both lookups run a chain of fallbacks in which a step is tried only while no screen has
 * been found, so the order of the steps decides which screen wins.
 */
#include "ui/screen_metrics.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace ui {

ScreenMetrics ScreenMetrics::from_rect(const QRect& r) {
    ScreenMetrics m;
    m.sc_left = r.left();
    m.sc_top = r.top();
    m.sc_width = r.width();
    m.sc_height = r.height();
    // Left plus width, since QRect::right() is one less: a work area from x = 0 with width 1920
    // gives sc_right 1920, where r.right() would give 1919.
    m.sc_right = r.left() + r.width();
    m.sc_bottom = r.top() + r.height();
    return m;
}

QRect work_area_at(const QPoint& point, const QWidget* window) {
    QScreen* screen = QGuiApplication::screenAt(point);
    if (!screen) {
        for (QScreen* s : QGuiApplication::screens()) {
            if (s->geometry().contains(point)) {
                screen = s;
                break;
            }
        }
    }
    if (!screen && window && window->windowHandle())
        screen = window->windowHandle()->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen)
        return screen->availableGeometry();
    return QRect(0, 0, 1920, 1080);
}

QRect work_area_of_window(const QWidget* window) {
    QScreen* screen = nullptr;
    if (window) {
        if (window->windowHandle())
            screen = window->windowHandle()->screen();
        if (!screen)
            screen = window->screen();
        if (!screen) {
            const QPoint centre = window->frameGeometry().center();
            screen = QGuiApplication::screenAt(centre);
            if (!screen) {
                for (QScreen* s : QGuiApplication::screens()) {
                    if (s->geometry().contains(centre)) {
                        screen = s;
                        break;
                    }
                }
            }
        }
    }
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen)
        return screen->availableGeometry();
    return QRect(0, 0, 1920, 1080);
}

QPoint initial_window_position(const ScreenMetrics& m, int window_width) {
    // For a work area of 1920 x 1040 at (0, 0) and a width of 300, x is 1920 - 300 - 100 = 1520
    // and y is (1040 - 605) / 2 = 217, the half pixel being dropped.
    return QPoint(m.sc_right - window_width - 100, m.sc_top + (m.sc_height - WINDOW_HEIGHT) / 2);
}

}  // namespace ui
