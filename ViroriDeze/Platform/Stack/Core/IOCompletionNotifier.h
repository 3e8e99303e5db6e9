#pragma once

#include "ViroriDeze/Platform/Core/CriticalSection.h"
#include "ViroriDeze/Platform/Core/PlatformTypes.h"
#include "ViroriDeze/Platform/Core/RootObject.h"

#include <atomic>

namespace Vexmar {

class Socket;
struct IOContext;

// Where the sends and receives of up to eight contexts complete. A pending operation is started
// again when its socket becomes ready; Wait returns once a context has completed.
class IOCompletionNotifier : public RootObject {
public:
    static constexpr qUnsignedInt32 MAX_NB_CONTEXT = 8;

    IOCompletionNotifier();
    ~IOCompletionNotifier();
    IOCompletionNotifier(const IOCompletionNotifier&) = delete;
    IOCompletionNotifier& operator=(const IOCompletionNotifier&) = delete;

    // Null when every slot is taken.
    IOContext* AllocateContext();
    void FreeContext(IOContext* pContext);
    // True when the context is no longer pending within the time-out.
    bool WaitForContext(IOContext* pContext, qUnsignedInt32 uiTimeoutMs);
    // True when at least one context is completed.
    bool Wait(qUnsignedInt32 uiTimeoutMs);

    // Ends a Wait in progress early so it sees an operation that has just become pending; with
    // nobody waiting there is nothing to wake (the next wait collects the operation itself).
    void WakeWaiter();
    // Before the socket's descriptor closes: no wait polls it from now on, and this returns once
    // no wait in progress still holds it (the waits are woken).
    void Withdraw(Socket* pSocket);

    // Holds the notifier's lock for a scope; a null notifier holds nothing.
    class Guard {
    public:
        explicit Guard(IOCompletionNotifier* pNotifier) : m_pNotifier(pNotifier)
        {
            if (m_pNotifier)
                m_pNotifier->m_oLock.Enter();
        }
        ~Guard()
        {
            if (m_pNotifier)
                m_pNotifier->m_oLock.Leave();
        }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        IOCompletionNotifier* m_pNotifier;
    };

private:
    struct Ready;
    bool AnyCompleted();
    // Waits for readiness of the pending contexts among the slots given (all when null) and starts
    // the ready ones again. False on time-out or failure.
    bool WaitAndRetry(IOContext* pOnly, qUnsignedInt32 uiTimeoutMs);
    // Under the lock, once the wait's poll has returned: its slots are no longer held.
    void EndPoll(const Ready& oReady);

    CriticalSection m_oLock;
    IOContext* m_apContexts[MAX_NB_CONTEXT] = {};
    qInt32 m_iWakeHandle = -1;
    // Threads inside a wait that watches the wake descriptor.
    qUnsignedInt32 m_uiWakeWatchers = 0;
    // Per slot, the waits whose poll holds the slot's socket now.
    qUnsignedInt32 m_auiPolling[MAX_NB_CONTEXT] = {};
    // Counts ended polls; Withdraw sleeps on it.
    std::atomic<qUnsignedInt32> m_uiPollEnds{0};
};

} // namespace Vexmar
