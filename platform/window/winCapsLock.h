#pragma once

namespace platform::window {

// Whether Caps Lock is on: the X keyboard's Caps Lock indicator or its lock latch. False without a
// display. Safe from any thread.
bool isCapsLockOn();

} // namespace platform::window
