/*
 * Decides when the process should shed memory. Requests share one single-shot timer, while a
 * repeating timer started by _setup_memory_maintenance makes unforced runs; both end in
 * _memory_maintenance. An application-wide event filter records the time of the last user action,
 * which a run compares with the idle limit.
 */
#include "app/memory_maintenance.h"

#include <QApplication>
#include <QDateTime>
#include <QEvent>
#include <QWidget>

#include "platform/process.h"

namespace app {

MemoryMaintenance::MemoryMaintenance(QWidget* window, Hooks hooks, Intervals intervals,
                                     QObject* parent)
    : QObject(parent), window_(window), hooks_(std::move(hooks)), intervals_(intervals) {
    if (!hooks_.now_s)
        hooks_.now_s = [] { return QDateTime::currentMSecsSinceEpoch() / 1000.0; };
    connect(&periodic_, &QTimer::timeout, this, [this] { _memory_maintenance(false); });
    qApp->installEventFilter(this);
}

void MemoryMaintenance::_setup_memory_maintenance() {
    _ly_mem_dirty = false;
    _ly_mem_force = false;
    _ly_last_user_action_ts = hooks_.now_s();
    periodic_.setInterval(intervals_.periodic_ms);
    if (!periodic_.isActive())
        periodic_.start();
}

// Each call restarts the timer, so a burst of requests ends in one run, timed from the last of
// them. A negative delay means request_ms.
void MemoryMaintenance::_schedule_memory_maintenance(int delay_ms, bool force,
                                                     const QString& reason) {
    if (delay_ms < 0)
        delay_ms = intervals_.request_ms;
    if (force)
        _ly_mem_force = true;  // kept until the run
    _ly_mem_reason = reason;
    if (!debounce_) {
        debounce_ = new QTimer(this);
        debounce_->setSingleShot(true);
        connect(debounce_, &QTimer::timeout, this, [this] {
            // The flag is cleared before the run, so a forced request made by a slot during the
            // run is kept for the next one.
            const bool f = _ly_mem_force;
            _ly_mem_force = false;
            _memory_maintenance(f);
        });
    }
    debounce_->stop();
    debounce_->start(std::max(0, delay_ms));
}

void MemoryMaintenance::_mark_memory_dirty(const QString& reason) {
    _ly_mem_dirty = true;
    _schedule_memory_maintenance(intervals_.dirty_ms, false,
                                 reason.isEmpty() ? QStringLiteral("dirty") : reason);
}

bool MemoryMaintenance::_memory_maintenance(bool force) {
    ++runs;
    bool visible = true, minimized = false;
    visible = hooks_.visible ? hooks_.visible() : window_->isVisible();
    minimized = hooks_.minimized ? hooks_.minimized() : window_->isMinimized();
    const bool dirty = _ly_mem_dirty;
    if (!force && !dirty && visible && !minimized) {
        emit ran(false);
        return false;
    }
    _ly_mem_dirty = false;
    const bool idle = hooks_.now_s() - _ly_last_user_action_ts > intervals_.idle_s;
    // With idle_s at 8.0, new content in a visible window and a last action 10 s ago give a deep
    // run; 3 s ago does not.
    const bool deep = force || !visible || minimized || (dirty && idle);
    if (deep) {
        emit drop_caches();
        // Objects here are freed when their last owner lets go: nothing to collect.
        if (hooks_.trim)
            hooks_.trim();
        else
            platform::trim_working_set();
        ++deep_runs;
    }
    emit ran(deep);
    return deep;
}

void MemoryMaintenance::note_user_action() {
    _ly_last_user_action_ts = hooks_.now_s();
}

bool MemoryMaintenance::eventFilter(QObject* watched, QEvent* event) {
    // The filter sees the events of all objects in the application, so the widget check must come
    // before the cast.
    if ((event->type() == QEvent::MouseMove || event->type() == QEvent::KeyPress) &&
        watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        if (w == window_ || window_->isAncestorOf(w))
            note_user_action();
    }
    return false;
}

}  // namespace app
