/*
 * Keeps one native event filter for the whole application and feeds hotkey callbacks from it.
 * _ensure_hotkey_filter creates the filter and stores its pointer in a property of the application
 * object, which later calls and the cleanup routine read back. bind and unbind edit the map that
 * nativeEventFilter looks up.
 */
#include "app/hotkey_filter.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>
#include <QVariant>

#if defined(Q_OS_LINUX)
#include <QX11Info>
#endif

#include "platform/hotkeys.h"

void _WinHotkeyEventFilter::bind(int id, std::function<void()> callback) {
    // Binding an id again replaces its earlier callback.
    callbacks_.insert(id, std::move(callback));
}

void _WinHotkeyEventFilter::unbind(int id) {
    callbacks_.remove(id);
}

bool _WinHotkeyEventFilter::nativeEventFilter(const QByteArray& eventType, void* message,
                                              long* result) {
    const int id = platform::hotkey_id_from_native_event(eventType.constData(), message);
    const auto it = callbacks_.constFind(id);
    // Id 0 counts as no hotkey, so a callback bound under 0 is not run.
    if (id == 0 || it == callbacks_.constEnd())
        return false;
    // The action runs outside the native event handling.
    QTimer::singleShot(0, qApp, *it);
    // The timer holds its own copy of the callback, so an unbind before it fires does not cancel
    // that call.
    if (result)
        *result = 0;
    return true;
}

namespace {

// Run while the application object is destroyed, before its event dispatcher goes.
void delete_hotkey_filter() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    auto* filter =
        static_cast<_WinHotkeyEventFilter*>(app->property("_ly_hotkey_filter").value<void*>());
    if (!filter)
        return;
    app->removeNativeEventFilter(filter);
    app->setProperty("_ly_hotkey_filter", QVariant());
    delete filter;
}

}  // namespace

_WinHotkeyEventFilter* _ensure_hotkey_filter() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return nullptr;
    auto* filter =
        static_cast<_WinHotkeyEventFilter*>(app->property("_ly_hotkey_filter").value<void*>());
    if (!filter) {
        filter = new _WinHotkeyEventFilter;
        app->installNativeEventFilter(filter);
        app->setProperty("_ly_hotkey_filter", QVariant::fromValue(static_cast<void*>(filter)));
        // Registered only when a filter is made, so each filter has one matching cleanup.
        qAddPostRoutine(delete_hotkey_filter);
    }
    return filter;
}

namespace app {

void select_platform_backend() {
#if defined(Q_OS_LINUX)
    // Needs the application object, which supplies the platform name and X11 connection.
    if (QGuiApplication::platformName() == QLatin1String("xcb") && QX11Info::isPlatformX11()) {
        platform::use_x11(QX11Info::display(), QX11Info::connection(), QX11Info::appRootWindow());
        return;
    }
    platform::use_neutral();
#endif
}

}  // namespace app
