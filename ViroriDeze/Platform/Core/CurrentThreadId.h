#pragma once

#include "ViroriDeze/Platform/Core/PlatformTypes.h"

namespace Vexmar {

// The system's id of the calling thread, asked of the system once per thread: every lock entry
// reads it.
qUnsignedInt32 CurrentThreadId();

} // namespace Vexmar
