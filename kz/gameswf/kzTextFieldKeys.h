#pragma once

#include <cstdint>

namespace kz {

// The character a key code (the classic PC virtual-key number) types on a United States English
// keyboard, or 0 for none. Shift picks the shifted table; Caps Lock inverts Shift for letters only.
// Enter types a line feed only when shifted.
char16_t typedTextCharacter(int code, bool shift, bool capsLock);

} // namespace kz
