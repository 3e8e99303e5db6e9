/*
 * Forwards the engine's Caps Lock question to the window layer.
 */
#include "kz/input/kzKeyboardState.h"

#include "platform/window/winCapsLock.h"

namespace kz::event {

bool isCapsLockOn()
{
    return platform::window::isCapsLockOn();
}

} // namespace kz::event
