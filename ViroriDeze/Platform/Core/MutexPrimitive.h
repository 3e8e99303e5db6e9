#pragma once

#include "ViroriDeze/Platform/Core/PlatformTypes.h"

#include <atomic>

namespace platform::os {
struct RecursiveMutex;
void lockRecursiveMutex(RecursiveMutex* mutex);
bool unlockRecursiveMutex(RecursiveMutex* mutex);
} // namespace platform::os

namespace Vexmar {

// One recursive system lock. While the process-wide single-threaded flag is set, Enter and Leave
// do nothing.
class MutexPrimitive {
public:
    MutexPrimitive();
    ~MutexPrimitive();
    MutexPrimitive(const MutexPrimitive&) = delete;
    MutexPrimitive& operator=(const MutexPrimitive&) = delete;

    void Enter()
    {
        if (!IsSingleThreaded())
            platform::os::lockRecursiveMutex(m_pMutex);
    }
    void Leave()
    {
        if (!IsSingleThreaded())
            platform::os::unlockRecursiveMutex(m_pMutex);
    }

    // The single-threaded flag: set when the SDK is configured as not thread-safe.
    static void SetSingleThreaded(bool on) { s_bSingleThreaded.store(on, std::memory_order_relaxed); }
    static bool IsSingleThreaded() { return s_bSingleThreaded.load(std::memory_order_relaxed); }

private:
    platform::os::RecursiveMutex* m_pMutex;
    static std::atomic<bool> s_bSingleThreaded;
};

} // namespace Vexmar
