/*
 * Forwards to the platform layer uncached; CurrentThreadId() keeps the result per thread.
 */
#include "ViroriDeze/Platform/Core/CurrentThreadId.h"

#include "platform/os/osThread.h"

namespace Vexmar {

qUnsignedInt32 FetchCurrentThreadId()
{
    return platform::os::getCurrentThreadId();
}

} // namespace Vexmar
