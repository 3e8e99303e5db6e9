#pragma once

#include "ViroriDeze/Platform/Core/PlatformTypes.h"

namespace Vexmar {

// Asks the system for the calling thread's id.
qUnsignedInt32 FetchCurrentThreadId();

// The calling thread's system id, asked of the system once per thread: every lock entry reads it.
inline qUnsignedInt32 CurrentThreadId()
{
    // Constant-initialised, so reading it needs no guard; 0 is never a thread's id.
    static thread_local qUnsignedInt32 t_uiThreadId = 0;
    if (t_uiThreadId == 0)
        t_uiThreadId = FetchCurrentThreadId();
    return t_uiThreadId;
}

} // namespace Vexmar
