#include "platform/window/winCapsLock.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <mutex>

namespace platform::window {

namespace {

// One connection of its own (used under g_capsLockQuery only), opened at the first query and kept
// for the process.
Display* capsLockDisplay()
{
    static std::once_flag opened;
    static Display* display = nullptr;
    std::call_once(opened, [] { display = XOpenDisplay(nullptr); });
    return display;
}

std::mutex g_capsLockQuery;

} // namespace

bool isCapsLockOn()
{
    Display* display = capsLockDisplay();
    if (display == nullptr)
        return false;
    std::lock_guard<std::mutex> lock(g_capsLockQuery);
    XkbStateRec state {};
    if (XkbGetState(display, XkbUseCoreKbd, &state) == Success && (state.locked_mods & LockMask) != 0)
        return true;
    unsigned indicators = 0;
    // The Caps Lock indicator is the first of the core keyboard's indicators.
    return XkbGetIndicatorState(display, XkbUseCoreKbd, &indicators) == Success && (indicators & 1u) != 0;
}

} // namespace platform::window
