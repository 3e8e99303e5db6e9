#pragma once

// Runs on POSIX threads and eventfd (platform/os); named after the interface it stands in for.

#include "kz/thread/kzThread.h"

#include <atomic>
#include <cstdint>

namespace platform::os {
struct ThreadHandle;
}

namespace kz::thread {

class Semaphore;

// An engine thread on a system thread. With a runnable it starts a thread of its own, which waits
// at its start semaphore until start; without one it wraps the calling thread.
//
// Destroying one that has not ended never kills it: a thread still waiting at its start semaphore
// is let go without running its runnable; a running one is logged by name and waited for (its
// owner stops its runnable first).
class WinThread : public BaseThread {
public:
    // Stack of the engine's threads.
    static constexpr uint32_t kStackSize = 0x80000;

    // System priority levels on the engine's scale.
    static constexpr int kLevelIdle = -15;
    static constexpr int kLevelLowest = -2;
    static constexpr int kLevelBelowNormal = -1;
    static constexpr int kLevelNormal = 0;
    static constexpr int kLevelAboveNormal = 1;
    static constexpr int kLevelHighest = 2;
    static constexpr int kLevelTimeCritical = 15;

    WinThread(int32_t number, const String& name, Runnable* runnable, ThreadListener* listener);
    ~WinThread() override;

    // False when the system thread (or its start semaphore) could not be made.
    bool isValid() const { return m_valid; }

    // No safe equivalent exists: they answer false and change nothing.
    bool suspend() override;
    bool resume() override;
    bool terminate() override;

    bool join() override;
    bool joinFor(uint32_t milliseconds) override;
    void detach() override;
    bool setProcessor(int32_t processor) override;
    bool start() override;
    bool setPriority(int32_t priority) override;
    int32_t getPriority() override;

    // The system level for an engine priority (0-255; anything else is normal), and back.
    static int levelForPriority(int32_t priority);
    static int32_t priorityForLevel(int level);

private:
    enum Gate : int32_t { GatePending = 0, GateRunning = 1, GateCancelled = 2 };

    static uint32_t entry(void* argument);

    std::atomic<platform::os::ThreadHandle*> m_handle{nullptr};
    std::atomic<bool> m_started{false};
    Semaphore* m_startSemaphore = nullptr;
    std::atomic<bool> m_startRequested{false};
    // Decided once, after the start semaphore: run the runnable, or end at once because the
    // object is being destroyed.
    std::atomic<int32_t> m_gate{GatePending};
    bool m_valid = false;
    // The level read as the handle was given up, so that a joined thread still reports it.
    std::atomic<int> m_lastLevel{kLevelNormal};
};

} // namespace kz::thread
