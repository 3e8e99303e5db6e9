#pragma once

#include "kz/base/kzTime.h"
#include "kz/io/kzIOSubSystem.h"
#include "kz/system/kzSystem.h"
#include "kz/system/kzTimerManager.h"
#include "platform/os/osTime.h"

#include <atomic>
#include <cstdint>

namespace zvtest {

// Drives the engine clock by hand for the life of the object: the performance counter that
// kz::time reads, the timer managers of the System and of the I/O subsystem that exist when it
// is made, and kz::g_currentTime all follow advance(). The millisecond reading can start
// anywhere at or after the real one, just below 2^32 included, to cross the 32-bit wrap.
class FakeClock {
public:
    explicit FakeClock(uint64_t startMs = 0)
    {
        kz::time::initClock();
        // Continue from the real counter, so that the fake never reads before the clock's start.
        s_counter = platform::os::queryPerformanceCounter();
        m_previous = platform::os::setPerformanceCounterSource(&counter);
        const uint64_t now = kz::time::getMilliseconds();
        if (startMs > now)
            s_counter += (startMs - now) * ticksPerMs();
        if (kz::system::System* system = kz::system::System::getInstance()) {
            m_systemTimers = &system->getTimerManager();
            m_systemTimers->setClock(&milliseconds);
        }
        if (kz::io::IOSubSystem* io = kz::io::IOSubSystem::getInstance()) {
            m_ioTimers = io;
            m_ioTimers->setClock(&milliseconds);
        }
        std::atomic_ref<uint32_t>(kz::g_currentTime).store(milliseconds());
    }
    ~FakeClock()
    {
        if (m_systemTimers != nullptr)
            m_systemTimers->setClock(nullptr);
        if (m_ioTimers != nullptr)
            m_ioTimers->setClock(nullptr);
        platform::os::setPerformanceCounterSource(m_previous);
    }
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    void advance(uint64_t ms)
    {
        s_counter += ms * ticksPerMs();
        std::atomic_ref<uint32_t>(kz::g_currentTime).store(milliseconds());
    }

    // The same in microseconds, for clocks that step by the main loop's ticks.
    void advanceMicroseconds(uint64_t us)
    {
        s_counter += us * (platform::os::queryPerformanceFrequency() / 1000000);
        std::atomic_ref<uint32_t>(kz::g_currentTime).store(milliseconds());
    }

    // The low 32 bits of the engine's millisecond reading.
    static uint32_t milliseconds() { return kz::time::getMilliseconds32(); }

private:
    static uint64_t counter() { return s_counter; }
    static uint64_t ticksPerMs() { return platform::os::queryPerformanceFrequency() / 1000; }

    static inline uint64_t s_counter = 0;
    platform::os::PerformanceCounterSource m_previous = nullptr;
    kz::system::TimerManager* m_systemTimers = nullptr;
    kz::system::TimerManager* m_ioTimers = nullptr;
};

} // namespace zvtest
