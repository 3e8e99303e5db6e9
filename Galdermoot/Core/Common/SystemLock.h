#pragma once

#include "ViroriDeze/Core/Scheduler.h"

namespace Vexmar {

// The current scheduler's system lock, under which every protocol, call context and registry
// operation runs; null without a Core (nothing to serialise against then).
inline CriticalSection* CurrentSystemLock()
{
    Scheduler* pScheduler = Scheduler::GetInstance();
    return pScheduler != nullptr ? &pScheduler->SystemLock() : nullptr;
}

} // namespace Vexmar
