#pragma once

#include <cstddef>
#include <string>

// The calling thread's call stack, for diagnostics.
namespace platform::os {

// Writes up to capacity return addresses of the calling thread, innermost first, leaving out
// this call's own frame and the skip frames above it. Answers how many were written.
int captureCallStack(void** frames, int capacity, int skip = 0);

// "module!symbol+0xoffset" for a code address; the symbol is left out when the module does not
// export it, and the text is the bare address in hexadecimal when no module holds it.
std::string describeCodeAddress(const void* address);

} // namespace platform::os
