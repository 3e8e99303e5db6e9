#pragma once

#include "kz/base/kzBinaryHeap.h"
#include "kz/system/kzSoftwareTimer.h"
#include "kz/base/kzSpinCriticalSection.h"

#include <cstdint>

namespace kz::system {

class Timer;

// Schedules software timers in a heap ordered by deadline and serves the due ones when polled.
// The millisecond clock wraps after about 49.7 days, so deadlines are compared by their signed
// difference everywhere, the heap order included: timers whose deadlines lie within 24.8 days of
// one another are served in deadline order across the wrap.
//
// A manager is used by one thread; nothing here locks. The lock is for users that need one.
// Timers are not owned.
class TimerManager {
public:
    // Reads the millisecond clock; replaced in tests.
    using Clock = uint32_t (*)();

    // What startTimer answers for a timer that is already pending.
    static constexpr uint32_t kAlreadyPending = 0xFFFFFFFFu;
    // Due timers served in one poll; a poll that finds more due reports a deadlock.
    static constexpr uint32_t kMaxServedPerPoll = 102;

    TimerManager();
    virtual ~TimerManager();

    TimerManager(const TimerManager&) = delete;
    TimerManager& operator=(const TimerManager&) = delete;

    // Schedules the timer period milliseconds from now and returns its deadline; a pending timer
    // is left as it is and kAlreadyPending is returned.
    uint32_t startTimer(SoftwareTimer* timer);
    // Makes the timer one-shot (also when it is pending), then does what startTimer does.
    uint32_t startOneShotTimer(SoftwareTimer* timer);
    // Moves a pending timer's deadline to period milliseconds from now; an idle timer is left alone.
    void restartTimer(SoftwareTimer* timer);
    void stopTimer(SoftwareTimer* timer);

    // Serves every timer whose deadline lies strictly before now. Periodic timers are re-armed
    // from now, not from the missed deadline, so a late timer fires once. onTimeout may start,
    // restart or stop timers of this manager, itself included.
    void poll(uint32_t now);

    // For a manager that a waitable timer wakes (a subsystem's): startTimer, first arming the
    // waitable timer for this timer's period when the timer will fall due before every other.
    uint32_t startTimer(SoftwareTimer* timer, Timer& wakeUp);
    // The waitable timer's handler for such a manager: polls, then re-arms the waitable timer for
    // the next deadline or stops it when no timer is left.
    void pollSoftwareTimers(Timer& wakeUp);

    // The clock's current reading.
    uint32_t getTime() const { return m_clock(); }
    void setClock(Clock clock);

    uint32_t getTimerCount() const { return m_heap.getCount(); }
    bool isEmpty() const { return m_heap.isEmpty(); }
    // The timer that falls due first, or null.
    SoftwareTimer* getFirstTimer() const { return toTimer(m_heap.top()); }
    // The timer at a 1-based heap position, or null.
    SoftwareTimer* getTimerAt(uint32_t position) const { return toTimer(m_heap.at(position)); }
    uint32_t getCapacity() const { return m_heap.getCapacity(); }

    kz::thread::SpinCriticalSection& getLock() { return m_lock; }

    // The low 32 bits of the engine's millisecond clock.
    static uint32_t readEngineClock();

private:
    using Heap = BinaryHeap<unsigned int, WrappingLess>;

    static SoftwareTimer* toTimer(Heap::Item* item) { return static_cast<SoftwareTimer*>(item); }

    void schedule(SoftwareTimer* timer, uint32_t now);

    Heap m_heap;
    kz::thread::SpinCriticalSection m_lock;
    Clock m_clock;
};

} // namespace kz::system
