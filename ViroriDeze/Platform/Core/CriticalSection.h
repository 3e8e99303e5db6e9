#pragma once

#include "ViroriDeze/Platform/Core/CurrentThreadId.h"
#include "ViroriDeze/Platform/Core/MutexPrimitive.h"

#include <atomic>

namespace Vexmar {

// The SDK's usual lock: recursive, with the owner thread and the recursion depth kept beside the
// system lock so that code can check it holds the lock. The bookkeeping runs in single-threaded
// mode too.
class CriticalSection {
public:
    static constexpr qUnsignedInt32 kNoOwner = 0xFFFFFFFFu;

    // The level is kept for the owner's records; nothing interprets it.
    explicit CriticalSection(qUnsignedInt32 uiLevel = 0) : m_uiLevel(uiLevel) {}
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Enter()
    {
        m_mutex.Enter();
        AcquireOwnership();
    }
    void Leave()
    {
        ReleaseOwnership();
        m_mutex.Leave();
    }

    void AcquireOwnership()
    {
        m_uiOwnerThread.store(CurrentThreadId(), std::memory_order_relaxed);
        ++m_uiRecursionCount;
    }
    void ReleaseOwnership()
    {
        if (m_uiRecursionCount-- == 1)
            m_uiOwnerThread.store(kNoOwner, std::memory_order_relaxed);
    }

    // Owned means held by the calling thread; answers owned when expected, else not owned.
    bool ValidateOwnership(bool expected) const
    {
        const qUnsignedInt32 owner = m_uiOwnerThread.load(std::memory_order_relaxed);
        const bool owned = owner != kNoOwner && owner == CurrentThreadId();
        return expected ? owned : !owned;
    }

    MutexPrimitive& GetMutex() { return m_mutex; }
    qUnsignedInt32 GetOwnerThread() const { return m_uiOwnerThread.load(std::memory_order_relaxed); }
    qUnsignedInt32 GetRecursionCount() const { return m_uiRecursionCount; }
    qUnsignedInt32 GetLevel() const { return m_uiLevel; }

private:
    MutexPrimitive m_mutex;
    // Read by other threads when they check ownership, hence atomic.
    std::atomic<qUnsignedInt32> m_uiOwnerThread{kNoOwner};
    qUnsignedInt32 m_uiRecursionCount = 0;
    qUnsignedInt32 m_uiLevel;
};

} // namespace Vexmar
