/*
 * Registers one system-wide key combination for a window and turns its presses into the
 * triggered() signal. Registering and delivery are separate: the platform layer claims the
 * combination under an id and window handle, while the shared event filter calls back whoever is
 * bound to that id. Applying releases first, so it can be repeated after new tokens or a changed
 * handle.
 */
#include "app/global_hotkey.h"

#include <QTimer>
#include <QWidget>

#include "app/hotkey_filter.h"
#include "core/log.h"
#include "platform/hotkey_tokens.h"
#include "platform/hotkeys.h"
#include "ui/dialogs.h"

namespace app {

GlobalHotkey::GlobalHotkey(QWidget* window, QObject* parent)
    : QObject(parent), window_(window), _hotkey_filter(_ensure_hotkey_filter()) {}

GlobalHotkey::~GlobalHotkey() {
    if (_hotkey_filter)
        _hotkey_filter->unbind(_hotkey_id);
    if (_hotkey_hwnd)
        platform::_unregister_hotkey(_hotkey_id, _hotkey_hwnd);
}

void GlobalHotkey::_apply_global_hotkey() {
    // Must come before the handle is read again: the old registration is released under the handle
    // it was made with, which winId() may no longer return.
    _release_global_hotkey();
    // Asking for the handle creates the native window before it is shown.
    if (window_)
        _hotkey_hwnd = static_cast<quintptr>(window_->winId());
    const auto tokens = platform::_normalize_hotkey_tokens(tokens_);
    const platform::Result r = platform::_register_hotkey(_hotkey_id, tokens, _hotkey_hwnd);
    if (!r.ok) {
        last_hotkey_error = QString::fromStdString(r.message);
        qCWarning(lcApp).noquote() << QStringLiteral("注册主热键失败：%1").arg(last_hotkey_error);
        if (ui::has_real_screen())
            ui::ly_warn(window_, QStringLiteral("快捷键注册失败"),
                        last_hotkey_error +
                            QStringLiteral("\n\n建议换一个未被占用的组合键（例如：Ctrl+Alt+V）。"));
    } else {
        last_hotkey_error.clear();
    }
    if (!_hotkey_filter)
        _hotkey_filter = _ensure_hotkey_filter();
    // The filter is not owned here, so the callback holds a guarded pointer and does nothing once
    // this object is gone.
    if (_hotkey_filter)
        _hotkey_filter->bind(_hotkey_id, [self = QPointer<GlobalHotkey>(this)] {
            if (self)
                emit self->triggered();
        });
}

void GlobalHotkey::_release_global_hotkey() {
    if (!_hotkey_hwnd && window_)
        _hotkey_hwnd = static_cast<quintptr>(window_->winId());
    if (_hotkey_filter)
        _hotkey_filter->unbind(_hotkey_id);
    platform::_unregister_hotkey(_hotkey_id, _hotkey_hwnd);
}

void GlobalHotkey::_schedule_hotkey_rebind(const QString&) {
    // Only Windows ties the hotkey to a window handle that may change on hiding.
    if (!platform::windows_backend() || _ly_quitting)
        return;
    // Runs once when control returns to the event loop and again after 200 ms, which picks up a
    // handle that changed in between. Both timers lapse if this object is destroyed.
    QTimer::singleShot(0, this, [this] { _apply_global_hotkey(); });
    QTimer::singleShot(200, this, [this] { _apply_global_hotkey(); });
}

bool GlobalHotkey::is_hotkey_event(const QByteArray& event_type, void* message) const {
    return platform::hotkey_id_from_native_event(event_type.constData(), message) == _hotkey_id;
}

}  // namespace app
