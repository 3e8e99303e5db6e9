/*
 * Counts events by id in a process-wide instance, and logs and checks those that are not expected.
 */
#include "ViroriDeze/Platform/Core/BadEvents.h"

#include "ViroriDeze/Platform/Core/SystemCheck.h"
#include "ViroriDeze/Platform/Core/TraceLog.h"

namespace Vexmar {

namespace {
std::atomic<BadEvents*> s_pBadEvents{nullptr};
} // namespace

void BadEvents::Signal(qUnsignedInt32 id)
{
    VX_SYSTEMCHECK(id<NbEvents);
    if (id >= NbEvents)
        return;
    // Counted before the test below, so that id 0 and expected events show in the counters too.
    m_uiCounters[id].fetch_add(1);
    if (id == 0 || IsExpected(id))
        return;
    if (TraceLog::Admits(TRACE_ALWAYS))
        TraceLog::GetInstance()->Printf("id=%u", id);
    VX_SYSTEMCHECK(IsExpected(id));
}

BadEvents* BadEvents::GetInstance()
{
    return s_pBadEvents.load(std::memory_order_acquire);
}

void BadEvents::Create()
{
    if (s_pBadEvents.load(std::memory_order_acquire) == nullptr)
        s_pBadEvents.store(new BadEvents(), std::memory_order_release);
}

void BadEvents::Destroy()
{
    // The exchange empties the pointer before the delete, and a repeated call deletes null, which
    // does nothing.
    delete s_pBadEvents.exchange(nullptr, std::memory_order_acq_rel);
}

} // namespace Vexmar
