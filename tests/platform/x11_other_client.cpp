/*
 * Holds Ctrl+Mod1 plus a key through a second X connection, so that another client's grab of that
 * combination conflicts; closing the returned connection ends the grab.
 */
#include "x11_other_client.h"

#include <X11/Xlib.h>

void* grab_in_other_client(const char* key) {
    Display* other = XOpenDisplay(nullptr);
    if (!other)
        return nullptr;
    const KeyCode code = XKeysymToKeycode(other, XStringToKeysym(key));
    XGrabKey(other, code, ControlMask | Mod1Mask, DefaultRootWindow(other), True, GrabModeAsync,
             GrabModeAsync);
    // XGrabKey is only buffered; XSync makes the server process it before the caller goes on.
    XSync(other, False);
    return other;
}

void release_other_client(void* connection) {
    if (connection)
        XCloseDisplay(static_cast<Display*>(connection));
}
