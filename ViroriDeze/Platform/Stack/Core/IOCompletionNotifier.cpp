/*
 * Completes pending socket operations by waiting for readiness and starting them again. A wait
 * collects the pending contexts under the lock, polls without it, then takes it again and calls
 * Retry on the ready ones. Polling goes through the installed driver if there is one, otherwise
 * straight to the platform, where a wake descriptor can cut short a wait for all contexts.
 * Per-slot poll counts tell Withdraw whether a poll still holds a socket.
 */
#include "ViroriDeze/Platform/Stack/Core/IOCompletionNotifier.h"

#include "ViroriDeze/Platform/Core/SystemCheck.h"
#include "ViroriDeze/Platform/Stack/Core/IOContext.h"
#include "ViroriDeze/Platform/Stack/Core/Socket.h"
#include "ViroriDeze/Platform/Stack/Core/SocketDriver.h"
#include "platform/net/netReady.h"

#include <chrono>

namespace Vexmar {

namespace {

bool WantsWrite(const IOContext* pContext)
{
    // A connect under way shows its end by the socket becoming writable.
    return pContext->m_byOperation == IOContext::Send || pContext->IsConnecting();
}

} // namespace

IOCompletionNotifier::IOCompletionNotifier() : m_iWakeHandle(platform::net::wakeOpen()) {}

IOCompletionNotifier::~IOCompletionNotifier()
{
    for (IOContext*& pContext : m_apContexts) {
        delete pContext;
        pContext = nullptr;
    }
    if (m_iWakeHandle >= 0)
        platform::net::wakeClose(m_iWakeHandle);
}

IOContext* IOCompletionNotifier::AllocateContext()
{
    Guard oGuard(this);
    qUnsignedInt32 i = 0;
    while (i < MAX_NB_CONTEXT && m_apContexts[i])
        ++i;
    VX_SYSTEMCHECK(i<MAX_NB_CONTEXT);
    if (i >= MAX_NB_CONTEXT)
        return nullptr;
    m_apContexts[i] = new IOContext();
    return m_apContexts[i];
}

void IOCompletionNotifier::FreeContext(IOContext* pContext)
{
    Guard oGuard(this);
    qUnsignedInt32 i = 0;
    while (i < MAX_NB_CONTEXT && m_apContexts[i] != pContext)
        ++i;
    VX_SYSTEMCHECK(i<MAX_NB_CONTEXT);
    if (i >= MAX_NB_CONTEXT)
        return;
    delete pContext;
    m_apContexts[i] = nullptr;
}

void IOCompletionNotifier::WakeWaiter()
{
    Guard oGuard(this);
    // Without a watcher the signal would stay in the descriptor and end the next wait for nothing.
    if (m_iWakeHandle >= 0 && m_uiWakeWatchers > 0)
        platform::net::wakeSignal(m_iWakeHandle);
}

bool IOCompletionNotifier::AnyCompleted()
{
    Guard oGuard(this);
    for (const IOContext* pContext : m_apContexts)
        if (pContext && pContext->IsCompleted())
            return true;
    return false;
}

// One wait's snapshot in parallel arrays: index n means the same context in each. The extra entry
// is for the wake descriptor, which follows the contexts, at index 8 when all slots are pending.
struct IOCompletionNotifier::Ready {
    IOContext* m_apContexts[MAX_NB_CONTEXT];
    qUnsignedInt32 m_auiSlot[MAX_NB_CONTEXT];
    PollInfo m_aPoll[MAX_NB_CONTEXT];
    platform::net::ReadyEntry m_aEntries[MAX_NB_CONTEXT + 1];
    qUnsignedInt32 m_uiCount = 0;
};

bool IOCompletionNotifier::WaitAndRetry(IOContext* pOnly, qUnsignedInt32 uiTimeoutMs)
{
    SocketDriver* pDriver = SocketDriver::GetInstalled();
    // The wake descriptor is watched too, so an operation started meanwhile is not missed.
    // A wait for one context leaves the wake to the thread that waits for them all.
    const bool bWatchWake = !pDriver && m_iWakeHandle >= 0 && !pOnly;
    Ready oReady;
    {
        Guard oGuard(this);
        // Raised under the same lock as the collection below, so a WakeWaiter call made after it
        // sees the watcher and signals.
        if (bWatchWake)
            ++m_uiWakeWatchers;
        for (qUnsignedInt32 uiSlot = 0; uiSlot < MAX_NB_CONTEXT; ++uiSlot) {
            IOContext* pContext = m_apContexts[uiSlot];
            if (!pContext || !pContext->IsPending() || (pOnly && pContext != pOnly) || pContext->m_pSocket->IsWithdrawn())
                continue;
            const qUnsignedInt32 n = oReady.m_uiCount++;
            oReady.m_apContexts[n] = pContext;
            oReady.m_auiSlot[n] = uiSlot;
            // Marks the slot's socket as held until EndPoll, since the lock is released during the
            // poll.
            ++m_auiPolling[uiSlot];
            const bool bWrite = WantsWrite(pContext);
            if (pDriver) {
                oReady.m_aPoll[n].m_pSocket = pContext->m_pSocket->GetDriverSocket();
                VX_SYSTEMCHECK_TEXT(oReady.m_aPoll[n].m_pSocket != nullptr, "oPollInfo[uiNbSet].m_pSocket != NULL");
                oReady.m_aPoll[n].m_iWanted = bWrite ? PollInfo::Writable : PollInfo::Readable;
            } else {
                oReady.m_aEntries[n] = {pContext->m_pSocket->GetHandle(), !bWrite, bWrite, false, false};
            }
        }
    }
    bool bAnyReady = false;
    if (pDriver) {
        if (oReady.m_uiCount == 0)
            return false;
        bAnyReady = pDriver->Poll(oReady.m_aPoll, oReady.m_uiCount, uiTimeoutMs);
    } else {
        const qUnsignedInt32 uiEntries = oReady.m_uiCount + (bWatchWake ? 1 : 0);
        if (bWatchWake)
            oReady.m_aEntries[oReady.m_uiCount] = {m_iWakeHandle, true, false, false, false};
        bAnyReady = platform::net::waitReady(oReady.m_aEntries, static_cast<int>(uiEntries),
                                             static_cast<int>(uiTimeoutMs)) > 0;
        if (bWatchWake && oReady.m_aEntries[oReady.m_uiCount].readable)
            platform::net::wakeDrain(m_iWakeHandle);
    }
    Guard oGuard(this);
    if (bWatchWake && !pDriver)
        --m_uiWakeWatchers;
    // Comes before the early return so that a time-out releases the slots too.
    EndPoll(oReady);
    if (!bAnyReady)
        return false;
    for (qUnsignedInt32 n = 0; n < oReady.m_uiCount; ++n) {
        IOContext* pContext = oReady.m_apContexts[n];
        bool bStillHeld = false;
        // The context may have been freed during the poll, so its pointer is only compared until a
        // slot is found to hold it.
        for (const IOContext* pSlot : m_apContexts)
            bStillHeld = bStillHeld || pSlot == pContext;
        // A socket withdrawn while the poll ran may be closed already.
        if (!bStillHeld || !pContext->IsPending() || pContext->m_pSocket->IsWithdrawn())
            continue;
        // Worked out afresh because the operation may have changed: a context polled for writing
        // while connecting and now receiving is checked for readable, which this poll did not ask
        // for.
        const bool bWrite = WantsWrite(pContext);
        const bool bReady = pDriver ? oReady.m_aPoll[n].m_iResult == (bWrite ? PollInfo::Writable : PollInfo::Readable)
                                    : (bWrite ? oReady.m_aEntries[n].writable : oReady.m_aEntries[n].readable);
        if (bReady)
            pContext->m_pSocket->Retry(pContext);
    }
    return true;
}

void IOCompletionNotifier::EndPoll(const Ready& oReady)
{
    // Goes by slot, not context, so the counts balance even if a context was freed or its slot
    // reused meanwhile.
    for (qUnsignedInt32 n = 0; n < oReady.m_uiCount; ++n)
        --m_auiPolling[oReady.m_auiSlot[n]];
    if (oReady.m_uiCount > 0) {
        m_uiPollEnds.fetch_add(1);
        m_uiPollEnds.notify_all();
    }
}

// Call it without holding the notifier's lock: the poll it waits for needs that lock to end.
void IOCompletionNotifier::Withdraw(Socket* pSocket)
{
    for (;;) {
        // Read before the slots are checked: if it reads 5 and a poll ends before the wait below,
        // the counter is 6 and wait(5) returns at once instead of sleeping past the notification.
        const qUnsignedInt32 uiSeen = m_uiPollEnds.load();
        bool bHeld = false;
        {
            Guard oGuard(this);
            pSocket->m_bWithdrawn = true;
            for (qUnsignedInt32 uiSlot = 0; uiSlot < MAX_NB_CONTEXT; ++uiSlot)
                bHeld = bHeld || (m_apContexts[uiSlot] && m_apContexts[uiSlot]->m_pSocket == pSocket && m_auiPolling[uiSlot] > 0);
        }
        if (!bHeld)
            return;
        WakeWaiter();
        m_uiPollEnds.wait(uiSeen);
    }
}

bool IOCompletionNotifier::Wait(qUnsignedInt32 uiTimeoutMs)
{
    if (AnyCompleted())
        return true;
    if (!WaitAndRetry(nullptr, uiTimeoutMs))
        return false;
    // Without a driver, a wake or a retry that stays pending is not enough for true, so Wait can
    // answer false before its time-out.
    return SocketDriver::GetInstalled() ? true : AnyCompleted();
}

bool IOCompletionNotifier::WaitForContext(IOContext* pContext, qUnsignedInt32 uiTimeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(uiTimeoutMs);
    for (;;) {
        {
            Guard oGuard(this);
            if (!pContext->IsPending())
                return true;
        }
        // Recomputed each round because a retry can leave the context pending: with 100 ms given
        // and 30 used, the next poll gets about 70. Less than 1 ms rounds down to 0 and ends the
        // wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        if (!WaitAndRetry(pContext, static_cast<qUnsignedInt32>(left))) {
            // Another thread's wait may have completed the context while this poll ran.
            Guard oGuard(this);
            return !pContext->IsPending();
        }
    }
}

} // namespace Vexmar
