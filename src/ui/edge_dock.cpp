#include "ui/edge_dock.h"

#include <QApplication>
#include <QDateTime>
#include <QEvent>
#include <QMouseEvent>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QRegion>
#include <QTimer>
#include <QWidget>

#include <exception>

#include "core/log.h"

namespace ui {

namespace {

double now_s() {
    return QDateTime::currentMSecsSinceEpoch() / 1000.0;
}

}  // namespace

EdgeDock::EdgeDock(QWidget* window, State state, Hooks hooks, QObject* parent)
    : QObject(parent), window_(window), s_(state), hooks_(std::move(hooks)) {
    if (!hooks_.cursor_pos)
        hooks_.cursor_pos = [] { return QCursor::pos(); };
    _edge_hot_timer = new QTimer(this);
    _edge_hot_timer->setInterval(HOT_POLL_MS);
    connect(_edge_hot_timer, &QTimer::timeout, this, &EdgeDock::_edge_hot_check);
    _edge_hot_timer->start();
}

QRect EdgeDock::_update_screen_metrics_by_point(std::optional<QPoint> point) {
    const QRect area = work_area_at(point ? *point : hooks_.cursor_pos(), window_);
    s_.metrics = ScreenMetrics::from_rect(area);
    return area;
}

QRect EdgeDock::_update_screen_metrics_by_window() {
    const QRect area = work_area_of_window(window_);
    s_.metrics = ScreenMetrics::from_rect(area);
    return area;
}

QSize EdgeDock::window_size() const {
    if (!window_)
        return placement_size({}, {}, {});
    return placement_size(window_->frameGeometry().size(), window_->geometry().size(),
                          window_->size());
}

QPoint EdgeDock::_clamp_xy_to_screen(int x, int y, int pad) {
    _update_screen_metrics_by_point(QPoint(x, y));
    return clamp_xy_to_area(x, y, s_.metrics, window_size(), pad);
}

bool EdgeDock::sliding() const {
    return animation && animation->state() == QAbstractAnimation::Running;
}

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
        connect(animation, &QPropertyAnimation::finished, this, [this] {
            update_mask();
            emit slid(s_.moved);
        });
    }
    animation->setDuration(SLIDE_MS);
    animation->setStartValue(window_->pos());
    animation->setEndValue(QPoint(x, y));
    animation->start();
}

void EdgeDock::hide_or_show(const QString& mode, QEvent* event) {
    if (s_.is_pasting || !window_)
        return;
    try {
        if (QApplication::activeWindow() != window_)
            QApplication::setActiveWindow(window_);
        _update_screen_metrics_by_window();
        const QRect frame = window_->frameGeometry();
        if (mode == QLatin1String("show") && s_.moved) {
            if (const auto t = dock_shown_position(s_.metrics, frame)) {
                s_.moved = false;
                update_mask();  // the whole window slides back
                startAnimation(t->pos.x(), t->pos.y());
                if (event)
                    event->accept();
            }
        } else if (mode == QLatin1String("hide") && !s_.isRightMenu) {
            if (const auto t = dock_hidden_position(s_.metrics, frame)) {
                hidden_frame_ = QRect(t->pos, frame.size());
                startAnimation(t->pos.x(), t->pos.y());
                if (event)
                    event->accept();
                s_.moved = true;
                if (hooks_.schedule_memory_maintenance)
                    hooks_.schedule_memory_maintenance(800, true, QStringLiteral("dock_hide"));
                s_.docked_edge = edge_name(t->edge);
                s_.docked_rect = DockedRect::from(s_.metrics);
            }
        }
    } catch (const std::exception& e) {
        qCWarning(lyui).noquote() << QStringLiteral("Error in hide_or_show: ")
                                  << QString::fromUtf8(e.what());
    }
}

void EdgeDock::update_mask() {
    if (!window_)
        return;
    if (s_.moved && !sliding() && hidden_frame_ && s_.docked_rect) {
        const QRect strip = strip_in_window(docked_strip(*hidden_frame_, *s_.docked_rect),
                                            window_->frameGeometry());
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
    try {
        if (s_.edge_auto_hide && s_.moved)
            hide_or_show(QStringLiteral("show"));
    } catch (...) {
    }
}

void EdgeDock::_edge_hot_check() {
    if (!s_.edge_auto_hide || !s_.moved)
        return;
    try {
        if (!s_.docked_rect)
            return;
        const int hot = effective_hotzone_px(s_.hotzone_px);
        const QPoint c = hooks_.cursor_pos();
        if (hot_zone_hit(edge_from_name(s_.docked_edge), *s_.docked_rect, hot, c))
            hide_or_show(QStringLiteral("show"));
    } catch (const std::exception& e) {
        const double now = now_s();
        if (now - _edge_hot_check_err_ts >= 5.0) {
            _edge_hot_check_err_ts = now;
            qCDebug(lyui).noquote()
                << QStringLiteral("[edge_hot_check] exception: ") << QString::fromUtf8(e.what());
        }
    }
}

void EdgeDock::enter() {
    _maybe_undock_on_interaction();
}

bool EdgeDock::leave(QEvent* event) {
    if (!s_.edge_auto_hide)
        return false;
    hide_or_show(QStringLiteral("hide"), event);
    return true;
}

void EdgeDock::mouse_press(QMouseEvent* event) {
    if (window_ && event->button() == Qt::LeftButton) {
        dragPosition = event->globalPos() - window_->frameGeometry().topLeft();
        event->accept();
    }
    _maybe_undock_on_interaction();
}

void EdgeDock::mouse_move(QMouseEvent* event) {
    if (hooks_.user_action)
        hooks_.user_action();
    if (window_ && event->buttons() == Qt::LeftButton) {
        try {
            window_->move(event->globalPos() - dragPosition);
            event->accept();
        } catch (const std::exception& e) {
            qCWarning(lyui).noquote()
                << QStringLiteral("Error in mouseMoveEvent: ") << QString::fromUtf8(e.what());
        }
    }
    _maybe_undock_on_interaction();
}

}  // namespace ui
