/*
 * Bounds the calls in flight with a fixed set of slots scanned in order under the current system
 * lock. Nothing hands a slot back: it counts as free once its result stops processing, and the
 * next reservation overwrites it.
 */
#include "client-sdk/private/hovservices/core/AsyncCallPool.h"

#include "client-sdk/private/hovservices/core/HsTrace.h"

#include "Galdermoot/Core/Common/SystemLock.h"

#include "ViroriDeze/Platform/Core/ScopedCS.h"

namespace hs {

AsyncCallPool::AsyncCallPool(Vexmar::qUnsignedInt16 uiSize) : m_slots(uiSize, AsyncResultBase(Vexmar::String(""))) {}

AsyncCallPool::~AsyncCallPool()
{
    Vexmar::ScopedOptionalCS lock(Vexmar::CurrentSystemLock());
    // Finished results are left as they are; only those still processing are cancelled before the
    // slots go.
    for (AsyncResultBase& slot : m_slots) {
        if (!slot.isProcessing())
            continue;
        HS_TRACE(3, "Core", "Canceling a job in progress:\n" << slot.toString());
        slot.cancel();
    }
    m_slots.clear();
}

ErrorDetails AsyncCallPool::reserveSlot(const AsyncResultBase& result)
{
    // Held over both the scan and the assignment, since two callers could otherwise pick the same
    // free slot.
    Vexmar::ScopedOptionalCS lock(Vexmar::CurrentSystemLock());
    for (AsyncResultBase& slot : m_slots) {
        if (slot.isProcessing())
            continue;
        // Copies only the base part, so a typed result's value holder gains no reference here.
        slot = result;
        return ErrorDetails(kSuccess, "Successfully queue the job");
    }
    HS_TRACE(4, "Core", "Starting a new async call not allowed (Description: " << result.description() << "). "
                                                                                << "Maximum active call ("
                                                                                << static_cast<Vexmar::qInt32>(m_slots.size())
                                                                                << ") is reached.");
    // With two slots both processing, a third call ends here; a pool of size 0 refuses every call.
    return ErrorDetails(kTooManyJobs, "The maximum number of jobs processing in parallel has been reached for " + result.description());
}

} // namespace hs
