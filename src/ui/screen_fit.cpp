/*
 * Keeps a window inside the work area of its screen and, where enabled, adapts its size when the
 * monitor's DPI changes. The owner reports show, change, move and resize events through the on_
 * methods. These fit the window at once or start timers, so a burst of events ends in one late
 * correction. The DPI pass starts from a size and DPI recorded on its first run, and _ly_in_comp
 * marks the time in which it moves the window itself.
 */
#include "ui/screen_fit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "platform/dpi.h"
#include "ui/docking.h"
#include "ui/edge_dock.h"
#include "ui/screen_metrics.h"

namespace ui {

ScreenFit::ScreenFit(QWidget* window, EdgeDock* dock, QObject* parent)
    : QObject(parent), window_(window), dock_(dock) {}

QRect ScreenFit::work_area() {
    return dock_ ? dock_->_update_screen_metrics_by_window() : work_area_of_window(window_);
}

bool ScreenFit::dpi_compensation_possible() {
    return platform::windows_backend();
}

bool ScreenFit::shown() const {
    return window_ && window_->isVisible() && !window_->isMinimized();
}

// Repainting is off during the change, so no intermediate state is drawn. The callers have already
// checked that window_ exists.
void ScreenFit::set_geometry_quietly(const QRect& r) {
    window_->setUpdatesEnabled(false);
    window_->setGeometry(r);
    window_->setUpdatesEnabled(true);
}

void ScreenFit::_ensure_window_in_screen(int pad, bool allow_resize, const QString&,
                                         bool ignore_visible) {
    // ignore_visible is for calls around showing, when the window may not count as shown yet.
    if (!window_ || (!ignore_visible && !shown()))
        return;
    QRect area = work_area();
    if (!area.isValid()) {
        QScreen* primary = QGuiApplication::primaryScreen();
        area = primary ? primary->availableGeometry() : QRect(0, 0, 1920, 1080);
    }
    // A frameless window has no frame: frame and geometry are the same rectangle; for a
    // framed one the geometry is what can be set, moved by the frame's offset.
    const QRect frame = window_->frameGeometry();
    const QRect fitted = fit_into_area(frame, area, pad, allow_resize);
    if (fitted == frame)
        return;
    const QRect geometry = window_->geometry();
    // Applies the shift and growth of the frame to the geometry. With the frame at (0, 0), the
    // geometry at (8, 31) and a fitted frame at (4, 4) of equal size, the geometry goes to (12,
    // 35).
    const QRect target(geometry.topLeft() + (fitted.topLeft() - frame.topLeft()),
                       geometry.size() + (fitted.size() - frame.size()));
    set_geometry_quietly(target);
}

// Each call restarts the one timer and replaces the reason, so only the last of several close
// requests runs.
void ScreenFit::_schedule_fit_in_screen(int delay_ms, const QString& reason) {
    _ly_fit_reason = reason;
    if (!_ly_fit_timer) {
        _ly_fit_timer = new QTimer(this);
        _ly_fit_timer->setSingleShot(true);
        connect(_ly_fit_timer, &QTimer::timeout, this,
                [this] { _ensure_window_in_screen(4, true, _ly_fit_reason); });
    }
    _ly_fit_timer->stop();
    _ly_fit_timer->start(std::max(0, delay_ms));
}

void ScreenFit::_prepare_show_geometry(const QString& reason) {
    if (!window_)
        return;
    window_->winId();  // the native window, so that its screen is known
    _ensure_window_in_screen(4, true, QStringLiteral("pre_show:") + reason, true);
    // Tells the next on_show that the fit is done; on_show clears the mark, so it counts for one
    // showing.
    _ly_pre_show_fitted = true;
}

void ScreenFit::schedule_post_show_fix(std::initializer_list<int> delays_ms) {
    // One timer per delay: requests made together (the toggle and the show event ask for the
    // same fixes) run once.
    for (int d : delays_ms) {
        // The reference points into the map, so the timer created below is stored for the next
        // request. A request for {0, 120} leaves a running 360 ms timer alone.
        QTimer*& timer = post_show_timers_[d];
        if (!timer) {
            timer = new QTimer(this);
            timer->setSingleShot(true);
            connect(timer, &QTimer::timeout, this, &ScreenFit::post_show_fix_due);
        }
        timer->start(d);
    }
}

void ScreenFit::on_show() {
    schedule_post_show_fix({0, 120, 360});
    if (!_ly_pre_show_fitted)
        _ensure_window_in_screen(4, true, QStringLiteral("showEvent_sync"), true);
    else
        _ly_pre_show_fitted = false;
    _ly_attach_dpi_runtime();
}

void ScreenFit::on_change(bool state_or_screen_change) {
    if (!state_or_screen_change)
        return;
    if (_ly_dpi_runtime_attached)
        _ly_kick_dpi_debounce();
    if (shown()) {
        schedule_post_show_fix({0, 120});
        _ensure_window_in_screen(4, true, QStringLiteral("changeEvent_sync"), true);
    }
}

void ScreenFit::on_move() {
    if (_ly_dpi_runtime_attached)
        _ly_kick_dpi_debounce();
}

void ScreenFit::on_resize(bool spontaneous) {
    // Only resizes from the window system count; those made by the program or by a DPI pass would
    // otherwise schedule a needless fit.
    if (!dpi_compensation_possible() || !_ly_dpi_comp_enabled || _ly_in_comp || !spontaneous)
        return;
    if (shown())
        _schedule_fit_in_screen(160, QStringLiteral("resizeEvent"));
}

void ScreenFit::_ly_attach_dpi_runtime() {
    if (!dpi_compensation_possible() || _ly_dpi_runtime_attached || !window_)
        return;
    _ly_dpi_runtime_attached = true;
    const QString awareness = QString::fromStdString(platform::_ly_win_get_awareness_str());
    // Compensation is off in both per-monitor modes and on for every other awareness string.
    _ly_dpi_comp_enabled =
        awareness != QLatin1String("per_monitor_v2") && awareness != QLatin1String("per_monitor");
    QTimer::singleShot(
        0, this, [this] { _ly_apply_system_dpi_compensation(QStringLiteral("initial_show")); });
    _ly_dpi_debounce = new QTimer(this);
    _ly_dpi_debounce->setSingleShot(true);
    connect(_ly_dpi_debounce, &QTimer::timeout, this,
            [this] { _ly_apply_system_dpi_compensation(QStringLiteral("debounce")); });
    if (QWindow* handle = window_->windowHandle())
        connect(handle, &QWindow::screenChanged, this, [this] { _ly_kick_dpi_debounce(); });
}

void ScreenFit::_ly_kick_dpi_debounce() {
    if (_ly_dpi_debounce) {
        // Restarted by each move, so during a drag the pass waits until 60 ms after the last one.
        _ly_dpi_debounce->start(60);
        return;
    }
    QTimer::singleShot(0, this,
                       [this] { _ly_apply_system_dpi_compensation(QStringLiteral("singleShot")); });
}

void ScreenFit::_ly_apply_system_dpi_compensation(const QString&) {
    if (!dpi_compensation_possible() || !_ly_dpi_comp_enabled || !shown() || _ly_in_comp)
        return;
    const int m = platform::_ly_win_get_monitor_dpi_for_hwnd(
        static_cast<platform::WindowHandle>(window_->winId()));
    if (m <= 0)
        return;
    // The first pass only records the size and DPI that later passes are measured against, and
    // changes nothing.
    if (!_ly_base_size) {
        _ly_base_size = window_->size();
        _ly_base_mon_dpi = m;
        _ly_last_comp_mon_dpi = m;
        return;
    }
    if (!_ly_base_size->isValid())
        _ly_base_size = window_->size();
    if (_ly_base_mon_dpi <= 0)
        _ly_base_mon_dpi = m;
    const QRect frame = window_->frameGeometry();
    QScreen* screen = QGuiApplication::screenAt(frame.center());
    std::optional<QRect> available;
    if (screen)
        available = screen->availableGeometry();
    const auto r = dpi_pass_rect(frame, window_->size(), *_ly_base_size, _ly_base_mon_dpi, m,
                                 _ly_last_comp_mon_dpi, available);
    if (!r)
        return;
    // setGeometry can deliver move and resize events before it returns; the flag keeps them from
    // starting another pass or a fit.
    _ly_in_comp = true;
    if (window_->geometry() != *r) {
        set_geometry_quietly(*r);
        ++passes_changed;
    }
    _ly_in_comp = false;
    // Recorded even when the geometry was already right, so the next pass compares with the
    // monitor handled last.
    _ly_last_comp_mon_dpi = m;
    work_area();
    schedule_post_show_fix({0, 120, 360});
}

}  // namespace ui
