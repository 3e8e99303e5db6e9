#include "ViroriDeze/Platform/Core/CurrentThreadId.h"

#include "platform/os/osThread.h"

namespace Vexmar {

qUnsignedInt32 CurrentThreadId()
{
    thread_local qUnsignedInt32 t_id = platform::os::getCurrentThreadId();
    return t_id;
}

} // namespace Vexmar
