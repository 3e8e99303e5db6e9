#pragma once

#include "ViroriDeze/Platform/Core/PlatformTypes.h"

// Character arrays of the SDK's strings, streams and conversions: a block of n bytes preceded by a
// 32-bit word holding n, allocated under "qSpecialNewDeleteArray".
namespace Vexmar {

// The address after the size word.
char* qSpecialNewArray(qUnsignedInt32 size, const char* file, int line);
// Null does nothing.
void qSpecialDeleteArray(char* chars);
// The size word of a block made by qSpecialNewArray.
qUnsignedInt32 qSpecialArraySize(const char* chars);

} // namespace Vexmar
