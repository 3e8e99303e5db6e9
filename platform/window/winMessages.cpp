/*
 * Keeps the one game window and turns its X events into a queue of messages for the game. Events
 * are read from the connection when peekMessage or getClientSize pumps it; they are translated
 * under the state's lock and queued behind messages posted by the program. The window is either
 * opened here or adopted from elsewhere, and ownership flags decide what closing it destroys.
 * Helpers ending in Locked expect the caller to hold the lock, which is not recursive, so they
 * must not call the public functions.
 */
#include "platform/window/winMessages.h"

#include "platform/window/winKeys.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace platform::window {

namespace {

// StructureNotifyMask brings the configure, map, unmap and destroy events. Client messages such as
// the close request need no bit of their own.
constexpr long kInputMask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                            PointerMotionMask | FocusChangeMask | StructureNotifyMask;

// Everything known about the current window and its connection, guarded by lock. A null display
// means that no window is held.
struct WindowState {
    std::mutex lock;
    std::deque<Message> queue;
    // Follows the focus messages the game has taken out of the queue, not those still waiting in
    // it. True until the first of them.
    bool active = true;

    ::Display* display = nullptr;
    ::Window window = 0;
    // Set only for a window created here; an adopted one is left standing on close.
    bool ownsWindow = false;
    // The connection is this layer's to close (a window it opened or adopted by id).
    bool ownsConnection = false;
    // Set when something outside destroyed the window: it must not be destroyed again.
    bool windowGone = false;
    std::string displayName;
    Atom wmProtocols = 0;
    Atom wmDeleteWindow = 0;
    // Last size reported by the server. It is kept up to date while minimized too, so that the
    // restore message can carry it.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool minimized = false;
    // Indexed by the X key code's low 8 bits, not by virtual key, so two physical keys with the
    // same virtual key are tracked apart.
    bool keyDown[256] = {};
    // Requests from quietFrom up to (not including) quietTo hid and showed the window for the
    // program; the focus and map changes they caused are not the user's. quietTo is 0 while the
    // window is still hidden that way.
    unsigned long quietFrom = 0;
    unsigned long quietTo = 0;
    bool quiet = false;
};

// An event's serial is that of the last request the server had processed when it sent the event,
// which ties it to the request behind it. Example: with quietFrom 100 and quietTo 152, serials 100
// to 151 are the program's and 152 is the user's again. While quietTo is 0, everything from 100 on
// counts as the program's.
bool causedByProgram(const WindowState& st, const XEvent& event)
{
    const unsigned long serial = event.xany.serial;
    return st.quiet && serial >= st.quietFrom && (st.quietTo == 0 || serial < st.quietTo);
}

// Built at the first call, which the language makes safe between threads, so other static
// initialisers can use it in any order.
WindowState& state()
{
    static WindowState s_state;
    return s_state;
}

// Stamps a message that has no client size with the size known at the time of queueing; a later
// resize does not alter messages already waiting. Sizes set by the poster are kept if either is
// nonzero.
void pushLocked(WindowState& st, Message message)
{
    if (message.clientWidth == 0 && message.clientHeight == 0) {
        message.clientWidth = st.width;
        message.clientHeight = st.height;
    }
    st.queue.push_back(message);
}

// Looks up the unshifted symbol, so Shift does not change which key is reported. Example: the
// keypad's 7 key is XK_KP_Home without Num Lock and gives Home; with it, the second level is
// XK_KP_7 and gives 0x60 + 7 = 0x67.
std::uint32_t virtualKeyOf(XKeyEvent& key, bool& extended)
{
    KeySym sym = XLookupKeysym(&key, 0);
    // With Num Lock on, the keypad's second level holds the digits and the decimal point.
    if (IsKeypadKey(sym) && (key.state & Mod2Mask) != 0) {
        const KeySym shifted = XLookupKeysym(&key, 1);
        if (shifted != NoSymbol)
            sym = shifted;
    }
    return keysymToVirtualKey(sym, &extended);
}

void translateKey(WindowState& st, XEvent& event)
{
    XKeyEvent& key = event.xkey;
    const unsigned code = key.keycode & 0xFF;
    const bool press = event.type == KeyPress;

    // The count is checked first because XPeekEvent blocks on an empty queue. QueuedAfterReading
    // also takes in what has already arrived on the connection, where the matching press may be.
    if (!press && XEventsQueued(st.display, QueuedAfterReading) > 0) {
        // A server without detectable auto-repeat sends each repeat as a release and a press
        // with the same time stamp: the release is not a real one.
        XEvent next;
        XPeekEvent(st.display, &next);
        // The press is only peeked at and stays queued. As the release is dropped, keyDown remains
        // set and that press is then marked as a repeat.
        if (next.type == KeyPress && next.xkey.keycode == key.keycode && next.xkey.time == key.time)
            return;
    }

    bool extended = false;
    Message message;
    message.type = press ? MessageType::KeyDown : MessageType::KeyUp;
    // A key without a virtual key is still queued, with virtualKey 0 and its scan code.
    message.virtualKey = virtualKeyOf(key, extended);
    // X key codes are the kernel's codes plus 8, and for the main block those equal the PC scan codes.
    message.keyData = (code >= 8 ? (code - 8) : 0) & kKeyDataScanCodeMask;
    if (extended)
        message.keyData |= kKeyDataExtended;
    if (press) {
        // Must be read before the entry is set, or the first press would look like a repeat.
        if (st.keyDown[code])
            message.keyData |= kKeyDataPreviousDown;
        st.keyDown[code] = true;
    } else {
        // A release always reports the key as previously down, whatever the table says.
        message.keyData |= kKeyDataPreviousDown | kKeyDataReleasing;
        st.keyDown[code] = false;
    }
    pushLocked(st, message);
}

// Translates one event into no message, one, or two for a focus change, and updates the tracked
// size, minimized flag and key table on the way. Cases that return early queue nothing; those that
// break fall through to the push at the end.
void translateEvent(WindowState& st, XEvent& event)
{
    if (event.xany.window != st.window)
        return;
    switch (event.type) {
    case FocusIn:
    case FocusOut:
    case UnmapNotify:
    case MapNotify:
        // Filtered before any state changes, so hiding the window through showGameWindow neither
        // sets minimized nor tells the game that it lost the focus.
        if (causedByProgram(st, event))
            return;
        break;
    default:
        break;
    }
    Message message;
    switch (event.type) {
    case KeyPress:
    case KeyRelease:
        translateKey(st, event);
        return;
    case ButtonPress:
    case ButtonRelease: {
        const unsigned button = event.xbutton.button;
        message.x = event.xbutton.x;
        message.y = event.xbutton.y;
        if (button >= Button1 && button <= Button3) {
            message.type = event.type == ButtonPress ? MessageType::ButtonDown : MessageType::ButtonUp;
            // Gives left 0, middle 1, right 2.
            message.button = button - Button1; // X numbers left, middle, right as 1, 2, 3
        } else if ((button == Button4 || button == Button5) && event.type == ButtonPress) {
            // X reports a wheel notch as a press and a release of button 4 (up) or 5 (down). Only
            // the press counts, so one notch gives one message of 120 or -120.
            message.type = MessageType::Wheel;
            message.wheelDelta = button == Button4 ? 120 : -120;
        } else {
            return;
        }
        break;
    }
    case MotionNotify:
        message.type = MessageType::MouseMove;
        message.x = event.xmotion.x;
        message.y = event.xmotion.y;
        break;
    case FocusIn:
    case FocusOut: {
        // Focus moves caused by grabs (window manager key bindings) and pointer-root changes are
        // not the user switching away.
        if (event.xfocus.mode == NotifyGrab || event.xfocus.mode == NotifyUngrab || event.xfocus.detail == NotifyPointer)
            return;
        const bool in = event.type == FocusIn;
        if (!in) {
            // Keys released while unfocused are never reported; start clean.
            for (bool& down : st.keyDown)
                down = false;
        }
        message.type = in ? MessageType::SetFocus : MessageType::KillFocus;
        pushLocked(st, message);
        // The focus message goes first, then the application's activation with the same direction.
        Message activate;
        activate.type = MessageType::ActivateApp;
        activate.active = in;
        pushLocked(st, activate);
        return;
    }
    case ConfigureNotify: {
        const auto width = static_cast<std::uint32_t>(event.xconfigure.width);
        const auto height = static_cast<std::uint32_t>(event.xconfigure.height);
        // Moves and restacking also arrive as ConfigureNotify; without this check each would queue
        // a Size message.
        if (width == st.width && height == st.height)
            return;
        st.width = width;
        st.height = height;
        // The new size is stored but not announced; the MapNotify case reports it when the window
        // comes back.
        if (st.minimized)
            return;
        message.type = MessageType::Size;
        message.sizeType = SizeType::Restored;
        message.width = width;
        message.height = height;
        break;
    }
    case UnmapNotify:
        if (st.minimized)
            return;
        st.minimized = true;
        message.type = MessageType::Size;
        message.sizeType = SizeType::Minimized;
        break;
    case MapNotify:
        // The first mapping of a newly opened window ends here, since it was not minimized before.
        if (!st.minimized)
            return;
        st.minimized = false;
        message.type = MessageType::Size;
        message.sizeType = SizeType::Restored;
        message.width = st.width;
        message.height = st.height;
        break;
    case ClientMessage:
        // Format 32 means the data is held as longs, so it is checked before data.l is read. Other
        // window manager protocols are ignored.
        if (event.xclient.message_type != st.wmProtocols || event.xclient.format != 32 ||
            static_cast<Atom>(event.xclient.data.l[0]) != st.wmDeleteWindow)
            return;
        message.type = MessageType::Close;
        break;
    case DestroyNotify:
        // Destroyed from outside (another client, a window manager without the close protocol):
        // the same as a close request, so that the game shuts down in order.
        if (event.xdestroywindow.window != st.window)
            return;
        // Makes withWindow refuse further requests and closeLocked skip the destroy, as the id no
        // longer names this window.
        st.windowGone = true;
        message.type = MessageType::Close;
        break;
    default:
        return;
    }
    pushLocked(st, message);
}

// Xlib's default error handler ends the process; an X protocol error (a window destroyed by
// another client, a request the server refuses) is reported and the game goes on.
int onXError(::Display* display, XErrorEvent* error)
{
    char text[128];
    XGetErrorText(display, error->error_code, text, sizeof(text));
    std::fprintf(stderr, "X error ignored: %s (request %u)\n", text, static_cast<unsigned>(error->request_code));
    return 0;
}

// Runs once per process, and before the connections opened here: XInitThreads has to come ahead of
// other Xlib use for locking to work, and the handler must be in place before a request can fail.
void initialiseXlib()
{
    static std::once_flag s_threads;
    std::call_once(s_threads, [] {
        XInitThreads();
        XSetErrorHandler(onXError);
    });
}

// Never blocks: it reads only while XPending reports events. XPending also sends buffered requests
// when nothing is queued yet.
void pumpLocked(WindowState& st)
{
    if (st.display == nullptr)
        return;
    while (XPending(st.display) > 0) {
        XEvent event;
        XNextEvent(st.display, &event);
        translateEvent(st, event);
    }
}

// Prepares a window just taken over: interns the close atoms, reads the starting size, selects
// input and forgets the previous window's key, minimized and quiet state.
void watchWindowLocked(WindowState& st)
{
    Bool supported = False;
    // Held keys then repeat as presses only, which the key-down table marks as repeats.
    XkbSetDetectableAutoRepeat(st.display, True, &supported);
    st.wmProtocols = XInternAtom(st.display, "WM_PROTOCOLS", False);
    st.wmDeleteWindow = XInternAtom(st.display, "WM_DELETE_WINDOW", False);
    XWindowAttributes attributes;
    if (XGetWindowAttributes(st.display, st.window, &attributes) != 0) {
        st.width = static_cast<std::uint32_t>(attributes.width);
        st.height = static_cast<std::uint32_t>(attributes.height);
        // XSelectInput replaces this connection's whole mask for the window. The existing bits are
        // added back so that an adopted window's owner, sharing the connection, still gets its
        // events.
        XSelectInput(st.display, st.window, attributes.your_event_mask | kInputMask);
    } else {
        XSelectInput(st.display, st.window, kInputMask);
    }
    st.minimized = false;
    st.quiet = false;
    for (bool& down : st.keyDown)
        down = false;
}

// Overwrites the old window's fields without releasing anything, so callers run closeLocked first.
void takeWindowLocked(WindowState& st, ::Display* display, ::Window window, bool ownsWindow, bool ownsConnection)
{
    st.display = display;
    st.window = window;
    st.ownsWindow = ownsWindow;
    st.ownsConnection = ownsConnection;
    st.displayName = DisplayString(display);
    watchWindowLocked(st);
}

// Releases only what is owned, and does nothing without a window. The message queue is left alone,
// so messages already waiting can still be taken.
void closeLocked(WindowState& st)
{
    if (st.display == nullptr)
        return;
    // Needs the connection, so it comes before XCloseDisplay.
    if (st.ownsWindow && !st.windowGone)
        XDestroyWindow(st.display, st.window);
    if (st.ownsConnection)
        XCloseDisplay(st.display);
    st.windowGone = false;
    st.display = nullptr;
    st.window = 0;
    st.ownsWindow = false;
    st.ownsConnection = false;
    st.displayName.clear();
    st.width = 0;
    st.height = 0;
}

// The position flags ask the window manager to keep the given place instead of choosing one. Equal
// minimum and maximum sizes make the window fixed: 1280x720 allows just 1280x720.
void setSizeHints(::Display* display, ::Window window, std::int32_t x, std::int32_t y, std::uint32_t width,
                  std::uint32_t height, bool fixed)
{
    XSizeHints hints{};
    hints.flags = USPosition | PPosition;
    hints.x = x;
    hints.y = y;
    if (fixed) {
        hints.flags |= PMinSize | PMaxSize;
        hints.min_width = hints.max_width = static_cast<int>(width);
        hints.min_height = hints.max_height = static_cast<int>(height);
    }
    XSetWMNormalHints(display, window, &hints);
}

bool runningWindowManager(::Display* display)
{
    // With True the atom is not created. If no client has ever interned the name, no such window
    // manager is present and None is returned.
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None)
        return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // A missing property still returns Success, but with a count of 0, so the count decides.
    const bool found = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                                          &format, &count, &after, &data) == Success &&
                       count == 1;
    if (data != nullptr)
        XFree(data);
    return found;
}

// Runs an action on the open window under the lock; false without one.
template <typename Action>
bool withWindow(Action action)
{
    WindowState& st = state();
    std::lock_guard<std::mutex> guard(st.lock);
    if (st.display == nullptr || st.windowGone)
        return false;
    action(st);
    // Xlib buffers requests; without the flush they could wait until the next pump. The true
    // result means that the action ran, not that the server accepted its requests.
    XFlush(st.display);
    return true;
}

} // namespace

// Hides or shows the window without the game seeing it as a minimize or a focus loss. The hide
// opens the quiet range and the show that follows closes it.
bool showGameWindow(bool show)
{
    return withWindow([show](WindowState& st) {
        if (show) {
            XMapRaised(st.display, st.window);
            // Read after the map requests, so the range's excluded end lies just past them. If
            // they are 150 and 151, quietTo becomes 152. A further show finds it nonzero and
            // leaves it.
            if (st.quiet && st.quietTo == 0)
                st.quietTo = NextRequest(st.display);
        } else {
            st.quiet = true;
            // Read before the unmap is sent, so that the unmap itself is the first request in the
            // range.
            st.quietFrom = NextRequest(st.display);
            st.quietTo = 0;
            XUnmapWindow(st.display, st.window);
        }
    });
}

// Without a window manager nobody would act on an iconify request, so the window is unmapped
// directly. Neither way opens a quiet range, so the resulting UnmapNotify can reach the game as a
// minimized Size message.
bool minimizeGameWindow()
{
    return withWindow([](WindowState& st) {
        if (runningWindowManager(st.display))
            XIconifyWindow(st.display, st.window, DefaultScreen(st.display));
        else
            XUnmapWindow(st.display, st.window);
    });
}

bool restoreGameWindow()
{
    return withWindow([](WindowState& st) { XMapRaised(st.display, st.window); });
}

bool gameWindowCoversScreen()
{
    bool covers = false;
    withWindow([&covers](WindowState& st) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(st.display, st.window, &attributes) == 0 || attributes.screen == nullptr)
            return;
        int x = 0;
        int y = 0;
        Window child = 0;
        // The attributes' own x and y are relative to the parent, which may be a window manager's
        // frame, so the window's corner is translated to root coordinates.
        XTranslateCoordinates(st.display, st.window, attributes.root, 0, 0, &x, &y, &child);
        covers = x == 0 && y == 0 && attributes.width == WidthOfScreen(attributes.screen) &&
                 attributes.height == HeightOfScreen(attributes.screen);
    });
    return covers;
}

bool setGameWindowTitle(const char* title)
{
    return withWindow([title](WindowState& st) { XStoreName(st.display, st.window, title != nullptr ? title : ""); });
}

// Updates the size limits only; the window itself is not resized. A window without a maximum size
// hint is not a fixed one and is left as it is, and the result is still true.
bool setGameWindowFixedSize(std::uint32_t width, std::uint32_t height)
{
    return withWindow([width, height](WindowState& st) {
        XSizeHints hints{};
        long supplied = 0;
        // The present hints are read and written back, so the position set at opening is kept.
        XGetWMNormalHints(st.display, st.window, &hints, &supplied);
        if ((hints.flags & PMaxSize) == 0)
            return;
        hints.min_width = hints.max_width = static_cast<int>(width);
        hints.min_height = hints.max_height = static_cast<int>(height);
        XSetWMNormalHints(st.display, st.window, &hints);
    });
}

// Both strings are cleared first, so a missing window or an unset name leaves them empty. Xlib
// allocates the names, hence the XFree after each copy.
bool getGameWindowNames(std::string& title, std::string& className)
{
    title.clear();
    className.clear();
    return withWindow([&](WindowState& st) {
        char* name = nullptr;
        if (XFetchName(st.display, st.window, &name) != 0 && name != nullptr) {
            title = name;
            XFree(name);
        }
        XClassHint hint{};
        if (XGetClassHint(st.display, st.window, &hint) != 0) {
            if (hint.res_class != nullptr)
                className = hint.res_class;
            XFree(hint.res_name);
            XFree(hint.res_class);
        }
    });
}

// Adds the message behind those already queued. X events not yet pumped will come after it.
void postMessage(const Message& message)
{
    WindowState& st = state();
    std::lock_guard<std::mutex> guard(st.lock);
    pushLocked(st, message);
}

void postQuitMessage()
{
    Message message;
    message.type = MessageType::Quit;
    postMessage(message);
}

// Pumps the connection, then hands out the oldest message; false, with out untouched, when there
// is none. It does not wait.
bool peekMessage(Message& out)
{
    WindowState& st = state();
    std::lock_guard<std::mutex> guard(st.lock);
    pumpLocked(st);
    if (st.queue.empty())
        return false;
    out = st.queue.front();
    st.queue.pop_front();
    // The active flag changes here and not on arrival, so isGameWindowActive agrees with the
    // messages the game has seen so far.
    if (out.type == MessageType::SetFocus)
        st.active = true;
    else if (out.type == MessageType::KillFocus)
        st.active = false;
    return true;
}

void clearMessages()
{
    WindowState& st = state();
    std::lock_guard<std::mutex> guard(st.lock);
    if (st.display != nullptr) {
        // Waits until the server has handled all requests sent, then discards the connection's
        // waiting events untranslated. Clearing the queue alone would let them come back at the
        // next pump.
        XSync(st.display, True);
    }
    st.queue.clear();
}

bool isGameWindowActive()
{
    WindowState& st = state();
    std::lock_guard<std::mutex> guard(st.lock);
    return st.active;
}

// Overrides the flag until peekMessage next hands out a focus message.
void setGameWindowActive(bool active)
{
    WindowState& st = state();
    std::lock_guard<std::mutex> guard(st.lock);
    st.active = active;
}

bool openGameWindow(const char* displayName, const char* title, std::uint32_t width, std::uint32_t height)
{
    return openGameWindow(displayName, title, width, height, GameWindowStyle());
}

// Replaces any current window. The old one is closed before the connection is tried, so a failure
// leaves no window at all.
bool openGameWindow(const char* displayName, const char* title, std::uint32_t width, std::uint32_t height,
                    const GameWindowStyle& style)
{
    initialiseXlib();
    WindowState& st = state();
    std::lock_guard<std::mutex> guard(st.lock);
    closeLocked(st);
    ::Display* display = XOpenDisplay(displayName);
    if (display == nullptr)
        return false;
    const int screen = DefaultScreen(display);
    // X refuses windows of zero width or height, so 0 becomes 1.
    const std::uint32_t w = width > 0 ? width : 1;
    const std::uint32_t h = height > 0 ? height : 1;
    const ::Window window = XCreateSimpleWindow(display, RootWindow(display, screen), style.x, style.y, w, h, 0,
                                                BlackPixel(display, screen), BlackPixel(display, screen));
    XStoreName(display, window, title != nullptr ? title : "");
    if (style.className != nullptr) {
        XClassHint hint;
        // The casts only satisfy XClassHint's non-const fields; XSetClassHint reads the strings.
        hint.res_name = const_cast<char*>("zorvan");
        hint.res_class = const_cast<char*>(style.className);
        XSetClassHint(display, window, &hint);
    }
    setSizeHints(display, window, style.x, style.y, w, h, style.fixedSize);
    // Comes before XSetWMProtocols, which needs the wmDeleteWindow atom interned here, and before
    // the mapping, so that input is already selected when the first map and focus events are sent.
    takeWindowLocked(st, display, window, true, true);
    XSetWMProtocols(display, window, &st.wmDeleteWindow, 1);
    XMapWindow(display, window);
    XFlush(display);
    return true;
}

// Uses the caller's connection and window, and closing releases neither. Both must therefore stay
// valid for as long as the window is held here.
bool adoptGameWindow(void* xDisplay, unsigned long xWindow)
{
    if (xDisplay == nullptr || xWindow == 0)
        return false;
    WindowState& st = state();
    std::lock_guard<std::mutex> guard(st.lock);
    closeLocked(st);
    takeWindowLocked(st, static_cast<::Display*>(xDisplay), xWindow, false, false);
    XFlush(st.display);
    return true;
}

bool adoptGameWindowById(const char* displayName, unsigned long xWindow)
{
    if (xWindow == 0)
        return false;
    initialiseXlib();
    ::Display* display = XOpenDisplay(displayName);
    if (display == nullptr)
        return false;
    XWindowAttributes attributes;
    // An unknown id raises an X error, which onXError reports, and gives 0 here. As the check
    // precedes closeLocked, a failure leaves the current window in place.
    if (XGetWindowAttributes(display, xWindow, &attributes) == 0) {
        XCloseDisplay(display);
        return false;
    }
    WindowState& st = state();
    std::lock_guard<std::mutex> guard(st.lock);
    closeLocked(st);
    takeWindowLocked(st, display, xWindow, false, true);
    XFlush(display);
    return true;
}

void closeGameWindow()
{
    WindowState& st = state();
    std::lock_guard<std::mutex> guard(st.lock);
    closeLocked(st);
}

// Tells whether a window is held, not whether it still exists: after an outside destroy it stays
// true until the window is closed or replaced.
bool hasGameWindow()
{
    WindowState& st = state();
    std::lock_guard<std::mutex> guard(st.lock);
    return st.display != nullptr;
}

unsigned long getGameWindowId()
{
    WindowState& st = state();
    std::lock_guard<std::mutex> guard(st.lock);
    return st.window;
}

const char* getGameDisplayName()
{
    WindowState& st = state();
    std::lock_guard<std::mutex> guard(st.lock);
    return st.displayName.c_str();
}

// Pumps first so that a resize that has already arrived counts. The messages this produces stay
// queued for peekMessage.
bool getClientSize(std::uint32_t& width, std::uint32_t& height)
{
    WindowState& st = state();
    std::lock_guard<std::mutex> guard(st.lock);
    if (st.display == nullptr)
        return false;
    pumpLocked(st);
    width = st.width;
    height = st.height;
    return true;
}

// Tries about every 5 ms until the window is viewable or the time is up; a timeout of 0 gives one
// try. The lock is held for each try but not during the sleep, so other threads can use the window
// meanwhile.
bool focusGameWindow(std::uint32_t timeoutMs)
{
    WindowState& st = state();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(st.lock);
            if (st.display == nullptr)
                return false;
            XWindowAttributes attributes;
            // The server refuses to focus a window that is not viewable, so until then the loop
            // asks for it to be mapped and raised.
            if (XGetWindowAttributes(st.display, st.window, &attributes) != 0 && attributes.map_state == IsViewable) {
                XSetInputFocus(st.display, st.window, RevertToParent, CurrentTime);
                XSync(st.display, False);
                return true;
            }
            XMapRaised(st.display, st.window);
            XFlush(st.display);
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Waits until the server has processed the requests sent so far. With False the events stay
// queued, unlike in clearMessages.
bool syncGameWindow()
{
    WindowState& st = state();
    std::lock_guard<std::mutex> guard(st.lock);
    if (st.display == nullptr)
        return false;
    XSync(st.display, False);
    return true;
}

bool parkPointerInCorner()
{
    WindowState& st = state();
    std::lock_guard<std::mutex> guard(st.lock);
    // An unknown size would give the target -1, -1, and an inactive game must not move the pointer
    // the user is working with elsewhere.
    if (st.display == nullptr || !st.active || st.width == 0 || st.height == 0)
        return false;
    // Coordinates are relative to the window and start at 0, so the last pixel of 1280x720 is
    // 1279, 719. With None as source the pointer moves from wherever it is.
    XWarpPointer(st.display, None, st.window, 0, 0, 0, 0, static_cast<int>(st.width) - 1,
                 static_cast<int>(st.height) - 1);
    XFlush(st.display);
    return true;
}

} // namespace platform::window
