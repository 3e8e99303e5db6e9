/*
 * Serves software timers from a heap ordered by deadline, on the thread that polls. Starting a
 * timer sets its deadline to now plus its period and pushes it; poll then works from the top of
 * the heap until it meets a timer that is not yet due. The pending flag goes with membership of
 * the heap, which is how start, restart and stop know what to do. Where a waitable timer wakes the
 * thread, the two functions taking wakeUp keep it armed for the earliest deadline.
 */
#include "kz/system/kzTimerManager.h"

#include "kz/base/kzTime.h"
#include "kz/base/kzLogSink.h"
#include "kz/system/kzTimer.h"

namespace kz::system {

namespace {

constexpr uint32_t kInitialCapacity = 16;
// A subsystem's waitable timer this much late is reported.
constexpr int32_t kMissedTolerance = -100;

int32_t timeLeft(uint32_t deadline, uint32_t now)
{
    // The unsigned subtraction wraps, so the sign stays right across the clock's wrap: deadline 5
    // at time 0xFFFFFFFB gives 10, and the reverse gives -10.
    return static_cast<int32_t>(deadline - now);
}

} // namespace

TimerManager::TimerManager() : m_heap(kInitialCapacity), m_clock(&TimerManager::readEngineClock) {}

TimerManager::~TimerManager() = default;

uint32_t TimerManager::readEngineClock()
{
    return static_cast<uint32_t>(kz::time::getMilliseconds());
}

void TimerManager::setClock(Clock clock)
{
    // Null restores the engine clock, so m_clock can be called without a check.
    m_clock = clock != nullptr ? clock : &TimerManager::readEngineClock;
}

void TimerManager::schedule(SoftwareTimer* timer, uint32_t now)
{
    timer->m_startTime = now;
    // The heap sorts by this key, so the caller must push or update the timer straight afterwards.
    timer->m_key = now + timer->m_period;
}

uint32_t TimerManager::startTimer(SoftwareTimer* timer)
{
    // A second push would put the same timer into the heap twice.
    if (timer->isPending())
        return kAlreadyPending;
    schedule(timer, getTime());
    timer->m_flags |= SoftwareTimer::kFlagPending;
    m_heap.push(timer);
    return timer->getDeadline();
}

uint32_t TimerManager::startOneShotTimer(SoftwareTimer* timer)
{
    timer->m_type = SoftwareTimer::TypeOneShot;
    return startTimer(timer);
}

void TimerManager::restartTimer(SoftwareTimer* timer)
{
    if (!timer->isPending())
        return;
    schedule(timer, getTime());
    m_heap.update(timer);
}

void TimerManager::stopTimer(SoftwareTimer* timer)
{
    if (!timer->isPending())
        return;
    timer->m_flags &= ~SoftwareTimer::kFlagPending;
    m_heap.remove(timer);
}

void TimerManager::poll(uint32_t now)
{
    uint32_t served = 0;
    while (!m_heap.isEmpty()) {
        // Fetched anew on each pass, because the handler that just ran may have changed the heap.
        SoftwareTimer* timer = getFirstTimer();
        // A deadline equal to now is not yet due.
        if (timeLeft(timer->getDeadline(), now) >= 0)
            return;
        // Handlers that keep re-arming timers already due would hold this thread for ever; the
        // rest waits for the next poll.
        if (served == kMaxServedPerPoll) {
            KZ_LOG_FATAL("ERROR; DEADLOCK DETECTED IN TIMER MANAGER (%u timers active, ctime %d min %d)!\n",
                         m_heap.getCount(), static_cast<int32_t>(now), static_cast<int32_t>(timer->getDeadline()));
            return;
        }
        ++served;
        switch (timer->m_type) {
        case SoftwareTimer::TypeInactive:
            // An inactive timer is dropped without a call to its handler.
            timer->m_flags &= ~SoftwareTimer::kFlagPending;
            m_heap.remove(timer);
            break;
        case SoftwareTimer::TypeOneShot:
            // Taken out before the handler runs, so that onTimeout can start the same timer again
            // instead of getting kAlreadyPending.
            timer->m_flags &= ~SoftwareTimer::kFlagPending;
            m_heap.pop();
            timer->onTimeout(now);
            break;
        case SoftwareTimer::TypePeriodic:
            // Re-armed before the handler, which may then stop or restart it. With period 16 and
            // deadline 1016, a poll at 1050 calls the handler once and sets 1066.
            schedule(timer, now);
            m_heap.update(timer);
            timer->onTimeout(now);
            break;
        default:
            KZ_LOG_FATAL("Invalid timer type %d, pending=%u\n", timer->m_type,
                         timer->m_flags & SoftwareTimer::kFlagPending);
            break;
        }
    }
}

uint32_t TimerManager::startTimer(SoftwareTimer* timer, Timer& wakeUp)
{
    // Compared before the insertion, while the top is still the earliest of the others. With the
    // first timer due in 50, a period of 20 re-arms wakeUp and a period of 50 does not.
    const SoftwareTimer* first = getFirstTimer();
    if (first == nullptr ||
        static_cast<int32_t>(timer->getPeriod()) < timeLeft(first->getDeadline(), getTime()))
        wakeUp.setTimeout(static_cast<int32_t>(timer->getPeriod()));
    return startTimer(timer);
}

void TimerManager::pollSoftwareTimers(Timer& wakeUp)
{
    const uint32_t now = getTime();
    if (const SoftwareTimer* first = getFirstTimer()) {
        const int32_t left = timeLeft(first->getDeadline(), now);
        // Lateness is negative here: -150 is reported, -100 is not.
        if (left < kMissedTolerance)
            KZ_LOG_WARNING("Timeout missed by %dms\n", left);
    }
    // If poll stops at its limit, the next deadline is already past; setTimeout then arms for 0
    // and the rest is served on the next wake-up.
    poll(now);
    // The clock is read again: the handlers that just ran may have taken a while.
    if (const SoftwareTimer* first = getFirstTimer())
        wakeUp.setTimeout(timeLeft(first->getDeadline(), getTime()));
    else
        wakeUp.stop();
}

} // namespace kz::system
