// The one application-wide native event filter that turns the platform's hotkey events
// into calls of the callbacks bound to their ids (on the next turn of the event loop).
#pragma once

#include <QAbstractNativeEventFilter>
#include <QMap>

#include <functional>

class _WinHotkeyEventFilter : public QAbstractNativeEventFilter {
  public:
    void bind(int id, std::function<void()> callback);
    void unbind(int id);
    bool is_bound(int id) const { return callbacks_.contains(id); }
    bool nativeEventFilter(const QByteArray& eventType, void* message, long* result) override;

  private:
    QMap<int, std::function<void()>> callbacks_;
};

// The application's filter, made and installed on first use; nullptr before the
// application object exists.
_WinHotkeyEventFilter* _ensure_hotkey_filter();

namespace app {
// Chooses the platform backend for the Qt platform in use (X11 when Qt runs on xcb).
void select_platform_backend();
}  // namespace app
