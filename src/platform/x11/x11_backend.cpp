// The Linux backend's desktop part, on the X connection that Qt uses: the global hotkey as
// a key grab on the root window, the windows in stacking order with their titles, the
// active window and the windows' classes, synthetic paste keys through XTest, and the
// pointer position.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <malloc.h>
#include <sys/stat.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>
#include <vector>

#include "platform/desktop.h"
#include "platform/hotkey_tokens.h"
#include "platform/hotkeys.h"
#include "platform/null/neutral.h"
#include "platform/process.h"

namespace platform {
namespace {

// Talks to the X server over a connection that the caller hands in. use_x11 stores it in g_x, and
// attached() decides whether the desktop calls use it or give a neutral or empty result. Hotkeys
// live in g_grabs: registering adds an entry once the server has granted it, key events are
// matched against the entries, and unregistering releases them. Window queries ask an EWMH window
// manager first and fall back to the window tree or the input focus, with ErrorTrap catching
// errors from windows that vanish meanwhile.
struct X11State {
    Display* dpy = nullptr;
    xcb_connection_t* conn = nullptr;
    Window root = 0;
};
X11State g_x;

struct Grab {
    unsigned keycode = 0;
    unsigned mods = 0;  // X modifier mask
};
// Granted hotkeys by the caller's id. The mask is stored without lock bits: ungrab adds them back
// and event matching strips them from the event.
std::map<int, Grab> g_grabs;

// Xlib reports errors through one process-wide handler; while we touch windows that may be
// gone, errors are counted instead of ending the process.
int g_x_errors = 0;
int count_error(Display*, XErrorEvent*) {
    ++g_x_errors;
    return 0;
}

// Counts X errors for as long as it lives and then restores the handler it found. Traps may be
// nested, but the counter is shared: an inner trap resets it, so an outer trap that wants its own
// errors must ask failed() before another one is made.
class ErrorTrap {
  public:
    ErrorTrap() : previous_(XSetErrorHandler(count_error)) { g_x_errors = 0; }
    ~ErrorTrap() {
        // Errors arrive later than the requests that caused them; the sync brings them in while
        // count_error is still installed.
        XSync(g_x.dpy, False);
        XSetErrorHandler(previous_);
    }
    bool failed() {
        // Waits until the server has handled the requests sent so far, or a late error would be
        // missed.
        XSync(g_x.dpy, False);
        return g_x_errors != 0;
    }

  private:
    int (*previous_)(Display*, XErrorEvent*);
};

bool attached() {
    return g_x.dpy != nullptr && g_x.conn != nullptr;
}

// False makes the server create the atom if nobody has used the name yet.
Atom atom(const char* name) {
    return XInternAtom(g_x.dpy, name, False);
}

// The window ids in a window-list property of `w`, in the property's order.
std::optional<std::vector<Window>> window_list(Window w, const char* property) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length is counted in 32-bit units. Xlib returns format 32 items as longs, the size of a
    // Window, so the cast below holds on 64-bit systems as well. A missing property or one of
    // another type gives std::nullopt, while a present but empty one gives an empty list.
    if (XGetWindowProperty(g_x.dpy, w, atom(property), 0, 1 << 20, False, XA_WINDOW, &type, &format,
                           &count, &after, &data) != Success ||
        type != XA_WINDOW || format != 32) {
        if (data)
            XFree(data);
        return std::nullopt;
    }
    std::vector<Window> out(reinterpret_cast<Window*>(data),
                            reinterpret_cast<Window*>(data) + count);
    XFree(data);
    return out;
}

bool window_exists(Window w) {
    if (w == 0)
        return false;
    // Asking about a window that is gone raises an X error, which would otherwise reach the
    // process-wide handler.
    ErrorTrap trap;
    XWindowAttributes attrs;
    const bool ok = XGetWindowAttributes(g_x.dpy, w, &attrs) != 0;
    return ok && !trap.failed();
}

// A window manager that follows EWMH is running (its check window exists).
bool ewmh_manager() {
    // The property can outlive the manager that set it, so the window it names must still exist.
    const auto check = window_list(g_x.root, "_NET_SUPPORTING_WM_CHECK");
    return check && !check->empty() && window_exists(check->front());
}

std::string utf8_property(Window w, const char* property) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string out;
    // Reads at most 65536 units of 4 bytes, or 256 KB; longer text is cut. Another property type
    // leaves the result empty.
    if (XGetWindowProperty(g_x.dpy, w, atom(property), 0, 1 << 16, False, atom("UTF8_STRING"),
                           &type, &format, &count, &after, &data) == Success &&
        data && format == 8)
        out.assign(reinterpret_cast<char*>(data), count);
    if (data)
        XFree(data);
    return out;
}

std::string wm_name(Window w) {
    XTextProperty prop{};
    std::string out;
    if (XGetWMName(g_x.dpy, w, &prop) && prop.value) {
        char** list = nullptr;
        int n = 0;
        // Negative results are errors, while a positive one counts characters that could not be
        // converted; such text is still used.
        if (Xutf8TextPropertyToTextList(g_x.dpy, &prop, &list, &n) >= Success && n > 0 && list)
            out = list[0];
        if (list)
            XFreeStringList(list);
        XFree(prop.value);
    }
    return out;
}

// Window managers put WM_STATE on the client windows they manage, which tells a client from the
// frame around it. The value does not matter: type is None just when the property is absent.
bool has_wm_state(Window w) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool ok = XGetWindowProperty(g_x.dpy, w, atom("WM_STATE"), 0, 2, False, AnyPropertyType,
                                       &type, &format, &count, &after, &data) == Success &&
                    type != None;
    if (data)
        XFree(data);
    return ok;
}

// The client window inside a window manager's frame (the frame itself without one).
Window client_of(Window frame) {
    if (has_wm_state(frame))
        return frame;
    Window root_ret = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    Window found = 0;
    if (XQueryTree(g_x.dpy, frame, &root_ret, &parent, &children, &n)) {
        // Looks at direct children only and stops at the first client found.
        for (unsigned i = 0; i < n && !found; ++i)
            if (has_wm_state(children[i]))
                found = children[i];
        if (children)
            XFree(children);
    }
    return found ? found : frame;
}

// Top-level windows that are mapped, bottom to top.
std::vector<Window> stacking_bottom_to_top() {
    // Windows can close between being listed and being asked about; their errors are counted and
    // the loop moves on.
    ErrorTrap trap;
    if (ewmh_manager()) {
        if (auto list = window_list(g_x.root, "_NET_CLIENT_LIST_STACKING"))
            return *list;
    }
    std::vector<Window> out;
    Window root_ret = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    // XQueryTree lists children bottom to top, the same order as the manager's stacking list, so
    // both paths agree.
    if (!XQueryTree(g_x.dpy, g_x.root, &root_ret, &parent, &children, &n))
        return out;
    for (unsigned i = 0; i < n; ++i) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(g_x.dpy, children[i], &a))
            continue;
        // Override-redirect windows, such as menus and tooltips, bypass the window manager and are
        // no targets.
        if (a.map_state != IsViewable || a.override_redirect)
            continue;
        out.push_back(client_of(children[i]));
    }
    if (children)
        XFree(children);
    return out;
}

// Maps a Windows virtual-key code to an X keysym; NoSymbol means there is no counterpart. Letters,
// digits and function keys are consecutive in both tables, so an offset is enough: 'V' is 21 after
// 'A' and gives XK_v, and 115 gives XK_F4. Letters map to the lower-case keysym, since Shift
// travels in the modifier mask.
unsigned keysym_for_vk(unsigned vk) {
    if (vk >= 'A' && vk <= 'Z')
        return XK_a + (vk - 'A');
    if (vk >= '0' && vk <= '9')
        return XK_0 + (vk - '0');
    if (vk >= 112 && vk <= 135)
        return XK_F1 + (vk - 112);
    switch (vk) {
        case 32:
            return XK_space;
        case 13:
            return XK_Return;
        case 9:
            return XK_Tab;
        case 27:
            return XK_Escape;
        case 8:
            return XK_BackSpace;
        case 46:
            return XK_Delete;
        case 45:
            return XK_Insert;
        case 37:
            return XK_Left;
        case 38:
            return XK_Up;
        case 39:
            return XK_Right;
        case 40:
            return XK_Down;
        case 36:
            return XK_Home;
        case 35:
            return XK_End;
        case 33:
            return XK_Prior;
        case 34:
            return XK_Next;
        default:
            return NoSymbol;
    }
}

// Assumes the usual layout, with Alt on Mod1 and Super on Mod4. A modifier added here must join
// the `relevant` mask in hotkey_id_from_native_event, or its hotkeys would never match.
unsigned x_mods_from(unsigned win_mods) {
    unsigned m = 0;
    if (win_mods & HOTKEY_MOD_CONTROL)
        m |= ControlMask;
    if (win_mods & HOTKEY_MOD_ALT)
        m |= Mod1Mask;
    if (win_mods & HOTKEY_MOD_SHIFT)
        m |= ShiftMask;
    if (win_mods & HOTKEY_MOD_WIN)
        m |= Mod4Mask;
    return m;
}

// Num Lock has no fixed modifier bit, so the keymap is searched: eight rows, one per modifier,
// with max_keypermod keycodes each. Found in row 4, it gives 1 << 4, which is Mod2Mask. The result
// is 0 when the keyboard has no such key.
unsigned num_lock_mask() {
    unsigned mask = 0;
    XModifierKeymap* map = XGetModifierMapping(g_x.dpy);
    if (!map)
        return 0;
    const KeyCode num = XKeysymToKeycode(g_x.dpy, XK_Num_Lock);
    // Unused slots in the map hold 0, so a missing key, also 0, must not be searched for.
    for (int m = 0; m < 8 && num; ++m)
        for (int k = 0; k < map->max_keypermod; ++k)
            if (map->modifiermap[m * map->max_keypermod + k] == num)
                mask = 1u << m;
    XFreeModifiermap(map);
    return mask;
}

// A key grab fires on an exact modifier state, so with Caps Lock or Num Lock on, a plain grab
// would stay silent. Each hotkey is therefore grabbed once per lock combination: with Num Lock at
// 16 the extra bits are 0, 2, 16 and 18, without it 0 and 2.
std::vector<unsigned> lock_variants() {
    const unsigned num = num_lock_mask();
    std::vector<unsigned> v = {0, LockMask};
    if (num) {
        v.push_back(num);
        v.push_back(num | LockMask);
    }
    return v;
}

void ungrab(const Grab& g) {
    for (unsigned lock : lock_variants())
        xcb_ungrab_key(g_x.conn, static_cast<xcb_keycode_t>(g.keycode),
                       static_cast<xcb_window_t>(g_x.root), static_cast<uint16_t>(g.mods | lock));
    // xcb queues requests; without the flush the keys could stay grabbed for a while.
    xcb_flush(g_x.conn);
}

// The key map holds one bit per keycode: keycode 50 is bit 2 of byte 6. A keysym that no key
// produces has keycode 0 and counts as up.
bool keycode_down(const char keys[32], KeySym sym) {
    const KeyCode kc = XKeysymToKeycode(g_x.dpy, sym);
    return kc && (keys[kc / 8] & (1 << (kc % 8)));
}

}  // namespace

// Must run before the other calls can reach the server, and both pointers must be set for
// attached() to hold. They are borrowed: nothing here closes them, so they must stay valid until
// use_neutral or another use_x11. A root window of 0 selects the display's default root.
void use_x11(void* xlib_display, void* xcb_connection, unsigned long root_window) {
    g_x.dpy = static_cast<Display*>(xlib_display);
    g_x.conn = static_cast<xcb_connection_t*>(xcb_connection);
    g_x.root = root_window ? root_window : (g_x.dpy ? DefaultRootWindow(g_x.dpy) : 0);
}

void use_neutral() {
    g_x = X11State{};
}

const char* backend_name() {
    return attached() ? "x11" : "null";
}

// The last token is the key and those before it are the modifiers. The hotkey is granted for all
// lock variants or not at all, and g_grabs changes only after the last one succeeds.
Result _register_hotkey(int hotkey_id, const std::vector<std::string>& raw, WindowHandle) {
    if (!attached())
        return neutral::register_hotkey();
    const auto tokens = _normalize_hotkey_tokens(nlohmann::ordered_json(raw));
    const std::string& key = tokens.back();
    const unsigned vk = _vk_from_name(key);
    const unsigned sym = vk ? keysym_for_vk(vk) : NoSymbol;
    const KeyCode keycode = sym != NoSymbol ? XKeysymToKeycode(g_x.dpy, sym) : 0;
    if (!keycode)
        return {false, "按键不支持：" + key};
    const std::vector<std::string> mod_tokens(tokens.begin(), tokens.end() - 1);
    const Grab grab{keycode, x_mods_from(_modifiers_from_tokens(mod_tokens))};

    // Releases the id's earlier keys first, because overwriting its map entry would lose track of
    // them. If a grab below fails, the id is left without a hotkey.
    _unregister_hotkey(hotkey_id, 0);
    std::vector<unsigned> done;
    for (unsigned lock : lock_variants()) {
        // The checked form lets xcb_request_check wait for this request's own error, which the
        // server sends when another client already holds the combination.
        xcb_void_cookie_t cookie = xcb_grab_key_checked(
            g_x.conn, 1, static_cast<xcb_window_t>(g_x.root),
            static_cast<uint16_t>(grab.mods | lock), static_cast<xcb_keycode_t>(keycode),
            XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        if (xcb_generic_error_t* err = xcb_request_check(g_x.conn, cookie)) {
            const int code = err->error_code;
            free(err);
            // Gives back the variants already granted, so that a failed hotkey does not work in
            // some lock states and keep the key from other programs.
            for (unsigned l : done)
                xcb_ungrab_key(g_x.conn, static_cast<xcb_keycode_t>(keycode),
                               static_cast<xcb_window_t>(g_x.root),
                               static_cast<uint16_t>(grab.mods | l));
            xcb_flush(g_x.conn);
            return {false,
                    "XGrabKey 失败（错误码 " + std::to_string(code) + "），可能热键被其他程序占用"};
        }
        done.push_back(lock);
    }
    g_grabs[hotkey_id] = grab;
    return {true, ""};
}

void _unregister_hotkey(int hotkey_id, WindowHandle) {
    if (!attached())
        return;
    const auto it = g_grabs.find(hotkey_id);
    if (it == g_grabs.end())
        return;
    ungrab(it->second);
    g_grabs.erase(it);
}

// Returns the id of the hotkey that a native Qt event triggers, or 0 for none; an id registered as
// 0 could not be told from no match.
int hotkey_id_from_native_event(const char* event_type, void* message) {
    if (!attached() || !event_type || !message)
        return 0;
    if (std::string(event_type) != "xcb_generic_event_t")
        return 0;
    const auto* ev = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks events sent by another client and is not part of the type.
    if ((ev->response_type & 0x7f) != XCB_KEY_PRESS)
        return 0;
    const auto* key = static_cast<const xcb_key_press_event_t*>(message);
    // Lock and mouse button bits are dropped before comparing: Ctrl with Num Lock on arrives as 4
    // + 16 = 20, and masking leaves 4, the stored value.
    const unsigned relevant = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;
    for (const auto& [id, grab] : g_grabs)
        if (key->detail == grab.keycode && (key->state & relevant) == grab.mods)
            return id;
    return 0;
}

std::string _get_window_text(WindowHandle hwnd) {
    if (!attached() || !hwnd)
        return neutral::window_text();
    ErrorTrap trap;
    // _NET_WM_NAME is UTF-8 by definition; older programs set just WM_NAME, whose encoding varies
    // and has to be converted.
    std::string title = utf8_property(hwnd, "_NET_WM_NAME");
    if (title.empty())
        title = wm_name(hwnd);
    // An error means that the window went away while it was read, so a partial title is not used.
    return trap.failed() ? std::string() : title;
}

std::vector<WindowHandle> _enum_visible_windows() {
    if (!attached())
        return neutral::visible_windows();
    std::vector<WindowHandle> out;
    auto stack = stacking_bottom_to_top();
    // Walks the stack backwards, so the topmost window comes first. Windows without a title are
    // left out.
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        if (!window_exists(*it))
            continue;
        if (!_get_window_text(*it).empty())
            out.push_back(*it);
    }
    return out;
}

WindowHandle _get_foreground_window() {
    if (!attached())
        return neutral::foreground_window();
    // The manager's word comes first, because the input focus may sit on an inner window of the
    // active one.
    if (ewmh_manager()) {
        const auto active = window_list(g_x.root, "_NET_ACTIVE_WINDOW");
        if (active && !active->empty() && window_exists(active->front()))
            return active->front();
    }
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(g_x.dpy, &focus, &revert);
    return focus > 1 ? focus : 0;  // None and PointerRoot are no window
}

// Returns true only once the target is seen to be active or focused, so that the caller can send
// keys right after it.
bool _set_foreground_window(WindowHandle hwnd) {
    if (!attached() || !hwnd || !window_exists(hwnd))
        return neutral::set_foreground_window();
    const auto focus_is_target = [hwnd] {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(g_x.dpy, &focus, &revert);
        return focus == hwnd;
    };
    if (ewmh_manager()) {
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = hwnd;
        ev.xclient.message_type = atom("_NET_ACTIVE_WINDOW");
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = 2;  // from a pager-like tool: honoured at once
        ev.xclient.data.l[1] = CurrentTime;
        // EWMH wants the request sent to the root window with these two masks, which is how it
        // reaches the manager.
        XSendEvent(g_x.dpy, g_x.root, False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &ev);
        XFlush(g_x.dpy);
        // The manager applies it a few milliseconds later; keys sent before then would go
        // to the old window.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
        while (std::chrono::steady_clock::now() < until) {
            // Either sign is enough: the focus may go to an inner window while the manager already
            // names the target as active.
            if (focus_is_target() || _get_foreground_window() == hwnd)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    // Without a manager the window is raised and focused directly. Focusing a window that is not
    // viewable is an X error, which the trap turns into false.
    ErrorTrap trap;
    XRaiseWindow(g_x.dpy, hwnd);
    XSetInputFocus(g_x.dpy, hwnd, RevertToParent, CurrentTime);
    return !trap.failed() && focus_is_target();
}

void _send_ctrl_v() {
    _send_paste_keys(PasteKeys::CtrlV);
}

void _send_paste_keys(PasteKeys keys) {
    if (!attached())
        return;
    std::vector<KeySym> syms;
    switch (keys) {
        case PasteKeys::CtrlV:
            syms = {XK_Control_L, XK_v};
            break;
        case PasteKeys::CtrlShiftV:
            syms = {XK_Control_L, XK_Shift_L, XK_v};
            break;
        case PasteKeys::ShiftInsert:
            syms = {XK_Shift_L, XK_Insert};
            break;
    }
    std::vector<KeyCode> codes;
    // Looks up the keycodes before the first key is sent, so a missing one stops the paste with no
    // modifier left down.
    for (KeySym sym : syms) {
        const KeyCode code = XKeysymToKeycode(g_x.dpy, sym);
        if (!code)
            return;  // a keymap without the key: nothing half typed
        codes.push_back(code);
    }
    for (KeyCode code : codes)
        XTestFakeKeyEvent(g_x.dpy, code, True, CurrentTime);
    // Releases in reverse order, so the modifiers enclose the key: Control down, V down, V up,
    // Control up.
    for (auto it = codes.rbegin(); it != codes.rend(); ++it)
        XTestFakeKeyEvent(g_x.dpy, *it, False, CurrentTime);
    // Returns only after the server has processed the key events.
    XSync(g_x.dpy, False);
}

// Returns the instance name first and the class name second, both empty when the window has no
// class hint or is gone.
std::pair<std::string, std::string> _get_window_class(WindowHandle hwnd) {
    if (!attached() || !hwnd)
        return {};
    ErrorTrap trap;  // the window may be gone
    XClassHint hint{};
    if (!XGetClassHint(g_x.dpy, hwnd, &hint))
        return {};
    std::pair<std::string, std::string> out{hint.res_name ? hint.res_name : "",
                                            hint.res_class ? hint.res_class : ""};
    // Xlib allocates the two strings separately, and they are the caller's to free; `out` already
    // holds copies.
    if (hint.res_name)
        XFree(hint.res_name);
    if (hint.res_class)
        XFree(hint.res_class);
    return out;
}

// Reads the real key state from the server, left and right keys alike. A modifier still held by
// the user would combine with synthetic paste keys.
bool modifier_keys_down() {
    if (!attached())
        return false;
    char keys[32] = {};
    XQueryKeymap(g_x.dpy, keys);
    for (KeySym sym : {XK_Shift_L, XK_Shift_R, XK_Control_L, XK_Control_R, XK_Alt_L, XK_Alt_R,
                       XK_Super_L, XK_Super_R, XK_Meta_L, XK_Meta_R})
        if (keycode_down(keys, sym))
            return true;
    return false;
}

bool display_reachable() {
    // A connection of its own, before Qt makes one (Qt ends the process when it cannot).
    xcb_connection_t* conn = xcb_connect(nullptr, nullptr);
    // xcb_connect reports failure through the connection object rather than by a null pointer, and
    // a failed connection must be released too.
    const bool ok = conn && xcb_connection_has_error(conn) == 0;
    if (conn)
        xcb_disconnect(conn);
    return ok;
}

std::optional<std::pair<int, int>> _win_get_cursor_pos_xy() {
    if (!attached())
        return neutral::cursor_pos();
    Window root_ret = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    // Coordinates are relative to the root window; the call returns False when the pointer is on
    // another screen.
    if (!XQueryPointer(g_x.dpy, g_x.root, &root_ret, &child, &rx, &ry, &wx, &wy, &mask))
        return std::nullopt;
    return std::make_pair(rx, ry);
}

void make_created_files_private() {
    ::umask(077);
}

bool trim_working_set() {
    // malloc_trim returns 1 when it gave memory back to the system and 0 when there was none to
    // give.
    return malloc_trim(0) == 1;
}

void return_large_blocks() {
    // glibc raises its mmap threshold after each large block freed, so that later large
    // blocks come from the heap and stay with the process once freed. Fixed thresholds keep
    // blocks of 1 MB and more in mappings of their own, unmapped when freed.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    // Free memory at the top of the heap goes back to the system once it exceeds 4 MB.
    mallopt(M_TRIM_THRESHOLD, 4 << 20);
}

}  // namespace platform
