#pragma once

#include <atomic>
#include <cstdint>

namespace kz::thread {

// Lock for short sections entered by threads of different priorities. It never waits in the
// kernel: a waiter spins while the owner runs on another processor and gives its time slice away
// while the owner shares its processor. Not recursive: entering twice from one thread never
// returns. The owner words are advisory; only the compare-exchange on m_locked excludes.
class SpinCriticalSection {
public:
    static constexpr int32_t kNoOwnerPriority = INT32_MIN;
    static constexpr int32_t kNoOwnerProcessor = -1;

    SpinCriticalSection() = default;
    SpinCriticalSection(const SpinCriticalSection&) = delete;
    SpinCriticalSection& operator=(const SpinCriticalSection&) = delete;

    void enter();
    void leave();

    // Busy wait for an owner on another processor: at most 1000 passes of 8 pause instructions.
    void spinWait(int32_t ownerProcessor);
    // Yielding wait for an owner on the caller's processor: 1 to 101 yields of the time slice.
    void yieldWait(int32_t ownerProcessor, int32_t ownerPriority);

    int32_t getLocked() const { return m_locked.load(std::memory_order_relaxed); }
    int32_t getOwnerPriority() const { return m_ownerPriority.load(std::memory_order_relaxed); }
    int32_t getOwnerProcessor() const { return m_ownerProcessor.load(std::memory_order_relaxed); }

private:
    // The waiting policy, entered when the first compare-exchange finds the section held.
    void enterHeld();

    std::atomic<int32_t> m_locked{0};
    std::atomic<int32_t> m_ownerPriority{kNoOwnerPriority};
    std::atomic<int32_t> m_ownerProcessor{kNoOwnerProcessor};
};

static_assert(sizeof(SpinCriticalSection) == 12, "three 32-bit words, embedded by value");

} // namespace kz::thread
