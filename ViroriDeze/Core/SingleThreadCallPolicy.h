#pragma once

#include "ViroriDeze/Platform/Core/PlatformTypes.h"

#include <atomic>

namespace Vexmar {

// Lets one thread at a time into an object, to a bounded recursion depth (0: unlimited), and only
// a given thread when one is named (0: any).
class SingleThreadCallPolicy {
public:
    SingleThreadCallPolicy() = default;
    virtual ~SingleThreadCallPolicy() = default;
    SingleThreadCallPolicy(const SingleThreadCallPolicy&) = delete;
    SingleThreadCallPolicy& operator=(const SingleThreadCallPolicy&) = delete;

    virtual void Enter();
    virtual void Leave();

    void SetMaximumRecursionLevel(qUnsignedInt32 uiLevel) { m_uiMaximumRecursionLevel = uiLevel; }
    void SetValidThread(qUnsignedInt32 uiThread) { m_uiValidThread = uiThread; }
    // Any thread may ask (is it the one inside?); only the thread inside changes it.
    qUnsignedInt32 GetCurrentThread() const { return m_uiCurrentThread.load(std::memory_order_relaxed); }
    qUnsignedInt32 GetCurrentRecursionLevel() const { return m_uiCurrentRecursionLevel; }

private:
    qUnsignedInt32 m_uiCurrentRecursionLevel = 0;
    std::atomic<qUnsignedInt32> m_uiCurrentThread{0};
    qUnsignedInt32 m_uiMaximumRecursionLevel = 1;
    qUnsignedInt32 m_uiValidThread = 0;
};

} // namespace Vexmar
