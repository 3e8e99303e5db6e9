#include "kz/base/kzSpinCriticalSection.h"

#include "platform/os/osThread.h"

#include <cstdio>

namespace kz::thread {

namespace {

constexpr int kSpinPasses = 1000;
constexpr int kPausesPerPass = 8;
constexpr int kMaxYields = 101;

// One fprintf keeps the three lines of concurrent reports from interleaving.
void reportPriorityInversion(int32_t myPriority, int32_t myProcessor, int32_t ownerPriority,
                             int32_t ownerProcessor)
{
    std::fprintf(stderr,
                 "**********************************************************************\n"
                 "Higher priority thread yielded within critical section (mine: prio=%u/proc=%u, "
                 "other: prio=%u/proc=%u!\n"
                 "**********************************************************************\n",
                 static_cast<unsigned>(myPriority), static_cast<unsigned>(myProcessor),
                 static_cast<unsigned>(ownerPriority), static_cast<unsigned>(ownerProcessor));
}

} // namespace

void SpinCriticalSection::enter()
{
    // The free section costs one compare-exchange; the waiting policy only runs when it is held.
    int32_t expected = 0;
    if (!m_locked.compare_exchange_strong(expected, 1, std::memory_order_acquire, std::memory_order_relaxed))
        enterHeld();
    // Neither owner word costs a system call: the processor number is read in user space and the
    // priority is the thread's cached level.
    m_ownerProcessor.store(platform::os::getCurrentProcessor(), std::memory_order_relaxed);
    m_ownerPriority.store(platform::os::getThreadPriority(), std::memory_order_relaxed);
}

void SpinCriticalSection::enterHeld()
{
    for (;;) {
        int32_t myPriority = platform::os::getThreadPriority();
        int32_t myProcessor = platform::os::getCurrentProcessor();
        int32_t ownerPriority = m_ownerPriority.load(std::memory_order_relaxed);
        int32_t ownerProcessor = m_ownerProcessor.load(std::memory_order_relaxed);

        if (ownerProcessor != myProcessor) {
            spinWait(ownerProcessor);
        } else {
            // A higher-priority owner on our processor can only be waiting here if it gave the
            // processor up inside the section.
            if (ownerPriority > myPriority)
                reportPriorityInversion(myPriority, myProcessor, ownerPriority, ownerProcessor);
            yieldWait(ownerProcessor, ownerPriority);
        }

        int32_t expected = 0;
        if (m_locked.compare_exchange_strong(expected, 1, std::memory_order_acquire, std::memory_order_relaxed))
            return;
    }
}

void SpinCriticalSection::leave()
{
    m_ownerPriority.store(kNoOwnerPriority, std::memory_order_relaxed);
    m_ownerProcessor.store(kNoOwnerProcessor, std::memory_order_relaxed);
    // The release store orders every write made inside the section before the section is seen
    // free; nothing after it needs ordering, so no further barrier is paid for.
    m_locked.store(0, std::memory_order_release);
}

void SpinCriticalSection::spinWait(int32_t ownerProcessor)
{
    for (int pass = 0; pass < kSpinPasses && m_locked.load(std::memory_order_relaxed) == 1 &&
                       m_ownerProcessor.load(std::memory_order_relaxed) == ownerProcessor;
         ++pass) {
        for (int i = 0; i < kPausesPerPass; ++i)
            platform::os::cpuPause();
    }
}

void SpinCriticalSection::yieldWait(int32_t ownerProcessor, int32_t ownerPriority)
{
    int calls = 0;
    do {
        platform::os::yieldThread();
        ++calls;
    } while (calls < kMaxYields && m_locked.load(std::memory_order_relaxed) == 1 &&
             m_ownerProcessor.load(std::memory_order_relaxed) == ownerProcessor &&
             m_ownerPriority.load(std::memory_order_relaxed) == ownerPriority);
}

} // namespace kz::thread
