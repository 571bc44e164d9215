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
    explicit EdgeDock(QWidget* window, QObject* parent = nullptr);

    static constexpr int SLIDE_MS = 200;
    static constexpr int HOT_POLL_MS = 80;

    // Docking and the hot zone, from the settings.
    void set_edge_auto_hide(bool on) { edge_auto_hide_ = on; }
    bool edge_auto_hide() const { return edge_auto_hide_; }
    // An empty or zero width means the standard 8 px.
    void set_hotzone_px(long long px) { hotzone_px_ = effective_hotzone_px(px); }
    int hotzone_px() const { return hotzone_px_; }
    // While this holds (a paste in progress), showing and hiding do nothing.
    void set_paused_while(std::function<bool()> paused) { paused_ = std::move(paused); }
    // A context menu is open: the window does not slide off its edge meanwhile.
    void set_menu_open(bool open) { menu_open_ = open; }
    bool menu_open() const { return menu_open_; }

    // Docked at an edge and slid out of view.
    bool moved() const { return moved_; }
    // Marks the window as shown where it is (a show that placed it anew).
    void mark_undocked() { moved_ = false; }
    const QString& docked_edge() const { return docked_edge_; }
    const std::optional<DockedRect>& docked_rect() const { return docked_rect_; }
    // The work area the window currently belongs to.
    const ScreenMetrics& metrics() const { return metrics_; }

    // The cursor in logical coordinates; the system's own position when Qt knows no screen.
    static QPoint cursor_pos();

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
    void _edge_hot_check();

  protected:
    // Watches the window: the pointer entering and leaving it, a press and drag on it (the
    // frameless window is moved that way), and its moves and resizes (its shape).
    bool eventFilter(QObject* watched, QEvent* event) override;

  signals:
    void slid(bool hidden);  // a slide finished; hidden: off the edge
    void docked();           // the window started sliding off its edge
    void user_active();      // the mouse moved over the window

  private:
    void enter();
    // Whether the event was taken.
    bool leave(QEvent* event);
    void mouse_press(QMouseEvent* event);
    void mouse_move(QMouseEvent* event);
    QSize window_size() const;
    bool paused() const { return paused_ && paused_(); }

    QPointer<QWidget> window_;
    bool edge_auto_hide_ = true;
    int hotzone_px_ = 8;
    bool menu_open_ = false;
    bool moved_ = false;
    QString docked_edge_;
    std::optional<DockedRect> docked_rect_;
    ScreenMetrics metrics_;
    std::function<bool()> paused_;
    std::optional<QRect> hidden_frame_;  // where the last dock-hide meant the window to be
    QPoint dragPosition;
    QPropertyAnimation* animation = nullptr;
    QTimer* _edge_hot_timer = nullptr;
};

}  // namespace ui
