#pragma once

namespace kz::event {

// Whether Caps Lock is on (the platform keyboard's indicator or latch); false without a keyboard.
bool isCapsLockOn();

} // namespace kz::event
