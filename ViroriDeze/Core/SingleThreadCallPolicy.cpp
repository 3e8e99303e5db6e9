/*
 * Checks, without ever waiting, that calls into an object stay on one thread and within a nesting
 * limit; each Enter needs a Leave on the same thread.
 */
#include "ViroriDeze/Core/SingleThreadCallPolicy.h"

#include "ViroriDeze/Platform/Core/ObjectThreadRoot.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"

namespace Vexmar {

void SingleThreadCallPolicy::Enter()
{
    if (m_uiCurrentRecursionLevel == 0) {
        VX_SYSTEMCHECK(m_uiCurrentThread==0);
        if (m_uiValidThread != 0)
            VX_SYSTEMCHECK(ObjectThreadRoot::GetCurrentThreadID()==m_uiValidThread);
        m_uiCurrentThread.store(ObjectThreadRoot::GetCurrentThreadID(), std::memory_order_relaxed);
    } else {
        VX_SYSTEMCHECK(ObjectThreadRoot::GetCurrentThreadID()==m_uiCurrentThread);
    }
    // Counted before the comparison: with a maximum of 1, a nested Enter reaches 2 and trips the
    // check.
    ++m_uiCurrentRecursionLevel;
    if (m_uiMaximumRecursionLevel != 0)
        VX_SYSTEMCHECK(m_uiCurrentRecursionLevel<=m_uiMaximumRecursionLevel);
}

void SingleThreadCallPolicy::Leave()
{
    VX_SYSTEMCHECK(m_uiCurrentRecursionLevel>=1);
    VX_SYSTEMCHECK(ObjectThreadRoot::GetCurrentThreadID()==m_uiCurrentThread);
    // Keeps the unsigned level from wrapping below 0.
    if (m_uiCurrentRecursionLevel == 0)
        return;
    if (--m_uiCurrentRecursionLevel == 0)
        m_uiCurrentThread.store(0, std::memory_order_relaxed);
}

} // namespace Vexmar
