#pragma once

namespace platform::os {

// Case folding of ASCII letters only, independent of the process locale.
inline char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace platform::os
