/*
 * Slides a window off a screen edge and back, driven by an event filter on the window and a
 * polling timer. A Leave event leads to hide_or_show("hide"), which refreshes the metrics, asks
 * for a target and starts the animation; Enter, mouse events or the hot-zone timer lead to "show".
 * moved_ is the central state: it is set as soon as a hide starts, and update_mask reads it to
 * choose between the strip and the rounded shape. The remembered hidden frame and work area let
 * the strip be recomputed wherever the window really stops.
 */
#include "ui/edge_dock.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QMouseEvent>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QRegion>
#include <QTimer>
#include <QWidget>

#include "platform/desktop.h"

namespace ui {

EdgeDock::EdgeDock(QWidget* window, QObject* parent) : QObject(parent), window_(window) {
    // window_ is a QPointer and turns null when the window is destroyed, which is why the methods
    // test it before use.
    if (window_)
        window_->installEventFilter(this);
    _edge_hot_timer = new QTimer(this);
    _edge_hot_timer->setInterval(HOT_POLL_MS);
    connect(_edge_hot_timer, &QTimer::timeout, this, &EdgeDock::_edge_hot_check);
    // The timer runs for the object's whole life; _edge_hot_check returns early unless the window
    // is docked.
    _edge_hot_timer->start();
}

QPoint EdgeDock::cursor_pos() {
    // Qt's position is in logical coordinates, which the screen metrics use too.
    if (!QGuiApplication::screens().isEmpty())
        return QCursor::pos();
    if (const auto p = platform::_win_get_cursor_pos_xy())
        return QPoint(p->first, p->second);
    return QPoint(0, 0);
}

QRect EdgeDock::_update_screen_metrics_by_point(std::optional<QPoint> point) {
    // Without a point the cursor decides which screen's work area is taken.
    const QRect area = work_area_at(point ? *point : cursor_pos(), window_);
    metrics_ = ScreenMetrics::from_rect(area);
    return area;
}

QRect EdgeDock::_update_screen_metrics_by_window() {
    const QRect area = work_area_of_window(window_);
    metrics_ = ScreenMetrics::from_rect(area);
    return area;
}

QSize EdgeDock::window_size() const {
    if (!window_)
        return placement_size({}, {}, {});
    return placement_size(window_->frameGeometry().size(), window_->geometry().size(),
                          window_->size());
}

QPoint EdgeDock::_clamp_xy_to_screen(int x, int y, int pad) {
    // The requested point selects the work area, not the window's present screen, so a window can
    // be placed on another monitor.
    _update_screen_metrics_by_point(QPoint(x, y));
    return clamp_xy_to_area(x, y, metrics_, window_size(), pad);
}

bool EdgeDock::sliding() const {
    return animation && animation->state() == QAbstractAnimation::Running;
}

// Stopping midway does not emit finished, so an interrupted slide sends no slid signal.
void EdgeDock::stop_animation() {
    if (sliding())
        animation->stop();
}

void EdgeDock::startAnimation(int x, int y) {
    if (!window_)
        return;
    stop_animation();
    if (!animation) {
        // Only the position moves: intermediate frames never resize the window (a resize
        // would lay out the lists again), and a size the window manager imposed is kept.
        animation = new QPropertyAnimation(window_, "pos", this);
        // Connected once, since the animation object is reused. The state is no longer Running
        // here, so update_mask may cut the window down to its strip, and moved_ tells which way
        // the slide went.
        connect(animation, &QPropertyAnimation::finished, this, [this] {
            update_mask();
            emit slid(moved_);
        });
    }
    animation->setDuration(SLIDE_MS);
    // Starting from the present position lets a slide reversed midway continue without a jump.
    animation->setStartValue(window_->pos());
    animation->setEndValue(QPoint(x, y));
    animation->start();
}

void EdgeDock::hide_or_show(const QString& mode, QEvent* event) {
    if (paused() || !window_)
        return;
    // The window takes the activation back from other programs, not from the program's
    // own windows (the settings window, a dialog, a pinned image) the user is working in.
    if (!QApplication::activeWindow())
        QApplication::setActiveWindow(window_);
    _update_screen_metrics_by_window();
    const QRect frame = window_->frameGeometry();
    if (mode == QLatin1String("show") && moved_) {
        if (const auto t = dock_shown_position(metrics_, frame)) {
            // Must be cleared before update_mask, which could otherwise choose the strip.
            moved_ = false;
            update_mask();  // the whole window slides back
            startAnimation(t->pos.x(), t->pos.y());
            if (event)
                event->accept();
        }
    } else if (mode == QLatin1String("hide") && !menu_open_) {
        if (const auto t = dock_hidden_position(metrics_, frame)) {
            // Stores the intended place, which the window manager may not grant; update_mask
            // compares it with the real frame.
            hidden_frame_ = QRect(t->pos, frame.size());
            startAnimation(t->pos.x(), t->pos.y());
            if (event)
                event->accept();
            // The slide needs the event loop to advance, so this state is complete before the
            // finished handler reads it.
            moved_ = true;
            docked_edge_ = edge_name(t->edge);
            docked_rect_ = DockedRect::from(metrics_);
            emit docked();
        }
    }
}

void EdgeDock::update_mask() {
    if (!window_)
        return;
    // During a slide the rounded shape stays, so the window is seen moving; the strip applies only
    // at rest. An empty strip also falls through to the rounded shape.
    if (moved_ && !sliding() && hidden_frame_ && docked_rect_) {
        const QRect strip =
            strip_in_window(docked_strip(*hidden_frame_, *docked_rect_), window_->frameGeometry());
        if (!strip.isEmpty()) {
            window_->setMask(QRegion(strip));
            return;
        }
    }
    QPainterPath path;
    path.addRoundedRect(QRectF(window_->rect()), 14, 14);
    window_->setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void EdgeDock::_maybe_undock_on_interaction() {
    if (edge_auto_hide_ && moved_)
        hide_or_show(QStringLiteral("show"));
}

void EdgeDock::_edge_hot_check() {
    if (!edge_auto_hide_ || !moved_ || !docked_rect_)
        return;
    // Tests against the work area saved when docking, so the whole edge reacts, even where the
    // cursor is not over the window.
    if (hot_zone_hit(edge_from_name(docked_edge_), *docked_rect_, hotzone_px_, cursor_pos()))
        hide_or_show(QStringLiteral("show"));
}

// Returning true consumes the event, so the window's own press and move handlers do not run; false
// lets it continue to the window.
bool EdgeDock::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_)
        return false;
    switch (event->type()) {
        case QEvent::Enter:
            enter();
            return false;
        case QEvent::Leave:
            return leave(event);
        case QEvent::MouseButtonPress:
            mouse_press(static_cast<QMouseEvent*>(event));
            return true;
        case QEvent::MouseMove:
            mouse_move(static_cast<QMouseEvent*>(event));
            return true;
        case QEvent::Move:
            // The window manager may stop a docked window short of where it was sent.
            if (moved_ && !sliding())
                update_mask();
            return false;
        case QEvent::Resize:
            // A frameless window keeps its rounded corners through a mask, which needs no
            // compositing window manager; docked, only its strip at the edge shows.
            update_mask();
            return false;
        default:
            return false;
    }
}

void EdgeDock::enter() {
    _maybe_undock_on_interaction();
}

bool EdgeDock::leave(QEvent* event) {
    if (!edge_auto_hide_)
        return false;
    hide_or_show(QStringLiteral("hide"), event);
    // Taken whenever auto-hide is on, even if hide_or_show found no edge or was paused.
    return true;
}

void EdgeDock::mouse_press(QMouseEvent* event) {
    if (window_ && event->button() == Qt::LeftButton) {
        // The grip offset: a press at (510, 220) on a frame at (500, 200) stores (10, 20), and
        // moving to (530, 220) puts the frame at (520, 200).
        dragPosition = event->globalPos() - window_->frameGeometry().topLeft();
        event->accept();
    }
    // Any button brings a docked window back, not only the left one.
    _maybe_undock_on_interaction();
}

void EdgeDock::mouse_move(QMouseEvent* event) {
    emit user_active();
    // An exact comparison: holding a second button as well suspends the drag.
    if (window_ && event->buttons() == Qt::LeftButton) {
        window_->move(event->globalPos() - dragPosition);
        event->accept();
    }
    _maybe_undock_on_interaction();
}

}  // namespace ui
