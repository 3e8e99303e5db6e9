#pragma once

#include <string>

namespace platform::os {

// Hands a web address to the desktop's opener ("xdg-open" on PATH), as its one argument and
// without a shell, and returns at once: the opener runs on its own, detached from this process.
// Only "http://" and "https://" addresses (the scheme in any letter case) without control
// characters are opened; anything else is refused. False when refused or when no process could
// be started (whether the opener then finds a browser is its own business).
bool openAddress(const std::string& address);

// Whether openAddress would hand the address on.
bool isOpenableAddress(const std::string& address);

} // namespace platform::os
