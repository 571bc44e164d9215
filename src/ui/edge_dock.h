// Edge docking of the main window: a window touching the right, left or top edge of its
// work area slides off that edge when the mouse leaves it, leaving a thin strip, and slides
// back when the mouse touches the strip or enters the hot zone along that edge. Also keeps
// the work-area metrics of the window's screen and places the window at the cursor.
#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>

#include <functional>
#include <optional>

#include "ui/docking.h"
#include "ui/screen_metrics.h"

class QEvent;
class QMouseEvent;
class QPropertyAnimation;
class QTimer;
class QWidget;

namespace ui {

class EdgeDock : public QObject {
    Q_OBJECT
  public:
    // The window's shared fields this class reads and keeps up to date.
    struct State {
        bool& moved;
        bool& isRightMenu;
        bool& edge_auto_hide;
        int& hotzone_px;
        QString& docked_edge;
        std::optional<DockedRect>& docked_rect;
        ScreenMetrics& metrics;
        const bool& is_pasting;
    };
    struct Hooks {
        std::function<QPoint()> cursor_pos;  // the cursor in logical coordinates
        // Memory maintenance request: delay, force, reason.
        std::function<void(int, bool, const QString&)> schedule_memory_maintenance;
        std::function<void()> user_action;  // a mouse move over the window
    };

    EdgeDock(QWidget* window, State state, Hooks hooks, QObject* parent = nullptr);

    static constexpr int SLIDE_MS = 200;
    static constexpr int HOT_POLL_MS = 80;

    QRect _update_screen_metrics_by_point(std::optional<QPoint> point = std::nullopt);
    QRect _update_screen_metrics_by_window();
    QPoint _clamp_xy_to_screen(int x, int y, int pad = 4);

    // mode "hide": slide a window touching an edge off it; "show": bring a docked one back.
    void hide_or_show(const QString& mode, QEvent* event = nullptr);
    void startAnimation(int x, int y);
    void stop_animation();
    bool sliding() const;
    void _maybe_undock_on_interaction();
    // The window's shape: rounded corners, or only the strip at the edge while docked.
    void update_mask();
    std::optional<QRect> hidden_frame() const { return hidden_frame_; }
    void _edge_hot_check();

    // The window's handlers call these; each returns whether the event was taken.
    void enter();
    bool leave(QEvent* event);
    void mouse_press(QMouseEvent* event);
    void mouse_move(QMouseEvent* event);

    QPoint dragPosition;
    QPropertyAnimation* animation = nullptr;
    QTimer* _edge_hot_timer = nullptr;
    double _edge_hot_check_err_ts = 0;

  signals:
    void slid(bool hidden);  // a slide finished; hidden: off the edge

  private:
    QSize window_size() const;
    std::optional<QRect> hidden_frame_;  // where the last dock-hide meant the window to be
    QPointer<QWidget> window_;
    State s_;
    Hooks hooks_;
};

}  // namespace ui
