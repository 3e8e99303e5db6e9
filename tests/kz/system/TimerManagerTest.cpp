/*
 * Drives a timer manager with a hand-set millisecond clock and checks when timers fire, in what
 * order, and what stays scheduled. Tests start timers against the injected clock, then call poll
 * with an explicit time; expiries land in a shared journal and in per-timer counters. The manager
 * keeps pending timers in a binary heap ordered by deadline, which a fixture helper can verify
 * after changes. A derived fixture adds a waitable timer and checks that starting and polling keep
 * it armed for the earliest deadline. Clock value and poll argument are separate inputs, so a test
 * that needs both to agree must set both.
 */
#include "kz/system/kzTimer.h"
#include "kz/system/kzTimerManager.h"
#include "platform/os/osSync.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using kz::system::SoftwareTimer;
using kz::system::Timer;
using kz::system::TimerManager;

// Shared by the whole binary because the clock hook is a plain function without context. It moves
// only when a test assigns it, so the fixture must reset it before each test.
uint32_t s_timerNow = 0;

uint32_t timerClock()
{
    return s_timerNow;
}

// Records every expiry in one shared journal and runs an optional action on each.
class RecordingTimer : public SoftwareTimer {
public:
    // The journal may be null, in which case expiries are only counted. The timer is created idle;
    // nothing is scheduled until a manager starts it.
    RecordingTimer(std::vector<std::pair<RecordingTimer*, uint32_t>>* journal, int32_t type, uint32_t period)
        : m_journal(journal)
    {
        setType(type);
        setPeriod(period);
    }

    void onTimeout(uint32_t now) override
    {
        if (m_journal != nullptr)
            m_journal->emplace_back(this, now);
        // Counted before the action runs, so an action that reads m_fired sees the current expiry
        // included: 1 on the first call. The self-restarting handler test relies on this to stop
        // after three runs.
        ++m_fired;
        if (m_action)
            m_action(now);
    }

    // Borrowed, not owned. Entries hold raw timer pointers, so they may be dereferenced only while
    // the timers they name are alive.
    std::vector<std::pair<RecordingTimer*, uint32_t>>* m_journal;
    std::function<void(uint32_t)> m_action;
    int m_fired = 0;
};

class TimerManagerTest : public testing::Test {
protected:
    void SetUp() override
    {
        s_timerNow = 0;
        m_manager.setClock(&timerClock);
    }

    // The heap's order and the timers' indexes, checked across the wrap.
    void expectHeapValid()
    {
        // Places are 1-based: the parent of place p is p / 2, and place 1 is the root with no
        // parent to compare.
        for (uint32_t p = 1; p <= m_manager.getTimerCount(); ++p) {
            SoftwareTimer* timer = m_manager.getTimerAt(p);
            ASSERT_NE(timer, nullptr);
            // Each timer stores its own place, so every move inside the heap has to update it. A
            // stale index would make a later stop or restart act on the wrong entry.
            ASSERT_EQ(timer->getHeapIndex(), p);
            ASSERT_TRUE(timer->isPending());
            if (p > 1) {
                // The difference is taken as unsigned and read as signed, so a child at 0x0 under
                // a parent at 0xFFFFFFFF gives 1 and passes, though it is numerically smaller.
                // This holds while deadlines lie less than 2^31 ms apart.
                ASSERT_GE(static_cast<int32_t>(timer->getDeadline() - m_manager.getTimerAt(p / 2)->getDeadline()), 0);
            }
        }
    }

    std::unique_ptr<RecordingTimer> make(int32_t type, uint32_t period)
    {
        return std::make_unique<RecordingTimer>(&m_journal, type, period);
    }

    std::vector<std::pair<RecordingTimer*, uint32_t>> m_journal;
    TimerManager m_manager;
};

TEST_F(TimerManagerTest, ATimerFallsDueStrictlyAfterItsDeadline)
{
    s_timerNow = 1000;
    auto timer = make(SoftwareTimer::TypeOneShot, 10);
    EXPECT_EQ(m_manager.startTimer(timer.get()), 1010u);
    EXPECT_TRUE(timer->isPending());
    EXPECT_EQ(timer->getStartTime(), 1000u);

    m_manager.poll(1009);
    // Exactly at the deadline the timer is still not due; 1011 is the first time at which it
    // fires.
    m_manager.poll(1010);
    EXPECT_EQ(timer->m_fired, 0);
    m_manager.poll(1011);
    ASSERT_EQ(m_journal.size(), 1u);
    EXPECT_EQ(m_journal[0].second, 1011u);
    EXPECT_FALSE(timer->isPending());
    EXPECT_TRUE(m_manager.isEmpty());
    m_manager.poll(5000);
    EXPECT_EQ(timer->m_fired, 1);
}

TEST_F(TimerManagerTest, APeriodicTimerReArmsFromThePollTimeAndFiresOnceWhenLate)
{
    auto timer = make(SoftwareTimer::TypePeriodic, 16);
    m_manager.startTimer(timer.get());
    // The deadline was 16, so expiries at 32 and 48 have also gone by. They are not made up: one
    // call is made, and the next deadline is 56 + 16 = 72. The clock still reads 0, which shows
    // that re-arming uses the poll argument.
    m_manager.poll(56); // 40 ms late
    EXPECT_EQ(timer->m_fired, 1);
    EXPECT_TRUE(timer->isPending());
    EXPECT_EQ(timer->getStartTime(), 56u);
    EXPECT_EQ(timer->getDeadline(), 72u);

    m_manager.poll(72);
    EXPECT_EQ(timer->m_fired, 1);
    m_manager.poll(73);
    EXPECT_EQ(timer->m_fired, 2);
    EXPECT_EQ(timer->getDeadline(), 89u);
    m_manager.stopTimer(timer.get());
    EXPECT_FALSE(timer->isPending());
    EXPECT_TRUE(m_manager.isEmpty());
}

TEST_F(TimerManagerTest, DueTimersAreServedInDeadlineOrderAcrossTheClocksWrap)
{
    s_timerNow = 0xFFFFFFF0u;
    // Deadlines 0xFFFFFFF8, 0x8, 0x0, 0xFFFFFFFF, 0x20 in start order.
    std::vector<std::unique_ptr<RecordingTimer>> timers;
    // Start order differs from deadline order, and plain unsigned comparison would put 0x0 first.
    // The correct root is the first timer, at 0xFFFFFFF8.
    for (uint32_t period : {8u, 24u, 16u, 15u, 48u}) {
        timers.push_back(make(SoftwareTimer::TypeOneShot, period));
        m_manager.startTimer(timers.back().get());
    }
    expectHeapValid();
    EXPECT_EQ(m_manager.getFirstTimer(), timers[0].get());

    // Before the wrap only the deadline that lies before it is due.
    m_manager.poll(0xFFFFFFF9u);
    ASSERT_EQ(m_journal.size(), 1u);
    EXPECT_EQ(m_journal[0].first, timers[0].get());
    // A deadline of 0 is not due at 0xFFFFFFFF (it lies ahead, not 4 billion ms behind).
    m_manager.poll(0xFFFFFFFFu);
    EXPECT_EQ(m_journal.size(), 1u);
    // One tick after 0xFFFFFFFF, that deadline is finally passed. The deadline 0x0 is now equal to
    // the time and so still waits.
    m_manager.poll(0x0);
    ASSERT_EQ(m_journal.size(), 2u);
    EXPECT_EQ(m_journal[1].first, timers[3].get());

    // Passes both 0x0 and 0x8 in one poll, so the journal must show them in deadline order, the
    // reverse of the order they were started in. Only 0x20 remains.
    m_manager.poll(0x9);
    ASSERT_EQ(m_journal.size(), 4u);
    EXPECT_EQ(m_journal[2].first, timers[2].get());
    EXPECT_EQ(m_journal[3].first, timers[1].get());
    EXPECT_EQ(m_manager.getFirstTimer(), timers[4].get());
    expectHeapValid();
}

TEST_F(TimerManagerTest, APeriodicTimerKeepsItsPeriodThroughTheWrap)
{
    s_timerNow = 0xFFFFFFE0u;
    auto timer = make(SoftwareTimer::TypePeriodic, 20);
    m_manager.startTimer(timer.get());
    EXPECT_EQ(timer->getDeadline(), 0xFFFFFFF4u);
    std::vector<uint32_t> fired;
    timer->m_action = [&](uint32_t now) { fired.push_back(now); };
    for (uint32_t now = 0xFFFFFFE0u; now != 0x40u; ++now)
        m_manager.poll(now);
    // Polled every millisecond, the timer fires every 21 ms, not 20: each expiry comes one tick
    // after the deadline, and the next deadline counts from that tick. For example, 0xFFFFFFF5 +
    // 20 = 0x09, which fires at 0x0A.
    EXPECT_EQ(fired, (std::vector<uint32_t>{0xFFFFFFF5u, 0x0Au, 0x1Fu, 0x34u}));
    // A periodic timer is pending again after each expiry, and the manager refers to it by
    // pointer, so it is taken out before the local object is destroyed.
    m_manager.stopTimer(timer.get());
}

TEST_F(TimerManagerTest, StartingAPendingTimerChangesNothing)
{
    auto timer = make(SoftwareTimer::TypePeriodic, 30);
    s_timerNow = 100;
    EXPECT_EQ(m_manager.startTimer(timer.get()), 130u);
    s_timerNow = 110;
    // The return value is either the new deadline or this marker. Had the second start rescheduled
    // the timer, the deadline would have become 110 + 30 = 140.
    EXPECT_EQ(m_manager.startTimer(timer.get()), TimerManager::kAlreadyPending);
    EXPECT_EQ(timer->getDeadline(), 130u);
    EXPECT_EQ(timer->getStartTime(), 100u);
    EXPECT_EQ(m_manager.getTimerCount(), 1u);

    // The one-shot start still changes the type of a pending timer, and only that.
    EXPECT_EQ(m_manager.startOneShotTimer(timer.get()), TimerManager::kAlreadyPending);
    EXPECT_EQ(timer->getType(), SoftwareTimer::TypeOneShot);
    EXPECT_EQ(timer->getDeadline(), 130u);
    // The timer was started as periodic, but the type is looked at when it expires, so the change
    // made while it was pending lets it end here instead of re-arming.
    m_manager.poll(131);
    EXPECT_FALSE(timer->isPending());

    // Idle again: a one-shot start schedules it.
    timer->setType(SoftwareTimer::TypePeriodic);
    s_timerNow = 200;
    EXPECT_EQ(m_manager.startOneShotTimer(timer.get()), 230u);
    EXPECT_EQ(timer->getType(), SoftwareTimer::TypeOneShot);
    m_manager.stopTimer(timer.get());
}

TEST_F(TimerManagerTest, StopAndRestartLeaveIdleTimersAlone)
{
    auto idle = make(SoftwareTimer::TypeOneShot, 10);
    m_manager.stopTimer(idle.get());
    m_manager.restartTimer(idle.get());
    EXPECT_FALSE(idle->isPending());
    EXPECT_TRUE(m_manager.isEmpty());
    // With the clock at 0, a restart that armed the timer would have left a deadline of 10, so
    // this value shows that it was not touched.
    EXPECT_EQ(idle->getDeadline(), 0u);
    EXPECT_EQ(idle->getStartTime(), 0u);
}

TEST_F(TimerManagerTest, RestartMovesAPendingTimerEitherWay)
{
    std::vector<std::unique_ptr<RecordingTimer>> timers;
    for (uint32_t period : {10u, 20u, 30u, 40u, 50u}) {
        timers.push_back(make(SoftwareTimer::TypeOneShot, period));
        m_manager.startTimer(timers.back().get());
    }
    s_timerNow = 25;
    m_manager.restartTimer(timers[0].get()); // 10 -> 35: down
    EXPECT_EQ(timers[0]->getDeadline(), 35u);
    EXPECT_EQ(timers[0]->getStartTime(), 25u);
    expectHeapValid();
    EXPECT_EQ(m_manager.getFirstTimer(), timers[1].get());

    // Changing the period does not move a pending timer; the new value counts only once the
    // restart computes 25 + 1 = 26.
    timers[4]->setPeriod(1);
    m_manager.restartTimer(timers[4].get()); // 50 -> 26: up from the last place
    expectHeapValid();
    // The heap held 20, 35, 30, 40, 50 by place. The last entry becomes 26, rises past its parent
    // 35 at place 2, and stops below the root 20.
    EXPECT_EQ(timers[4]->getHeapIndex(), 2u);

    m_manager.poll(100);
    std::vector<RecordingTimer*> order;
    for (auto& entry : m_journal)
        order.push_back(entry.first);
    EXPECT_EQ(order, (std::vector<RecordingTimer*>{timers[1].get(), timers[4].get(), timers[2].get(),
                                                   timers[0].get(), timers[3].get()}));
}

TEST_F(TimerManagerTest, StoppingTimersInTheMiddleKeepsTheHeapSound)
{
    std::vector<std::unique_ptr<RecordingTimer>> timers;
    for (uint32_t i = 0; i < 40; ++i) {
        // Since 101 is prime, multiplying by 37 gives 40 different periods in scattered order, so
        // the heap gets real reordering and no two deadlines tie.
        timers.push_back(make(SoftwareTimer::TypeOneShot, (i * 37) % 101));
        m_manager.startTimer(timers.back().get());
    }
    expectHeapValid();
    // Removes 14 timers from varied places. The entry that fills a gap may have to move up or
    // down, hence the check after each removal. The 26 left fit into a single poll, which serves
    // at most 102.
    for (uint32_t i = 0; i < 40; i += 3) {
        m_manager.stopTimer(timers[i].get());
        EXPECT_FALSE(timers[i]->isPending());
        expectHeapValid();
    }
    m_manager.poll(1000);
    for (uint32_t i = 0; i < 40; ++i)
        EXPECT_EQ(timers[i]->m_fired, i % 3 == 0 ? 0 : 1) << "timer " << i;
    // Plain comparison is enough, as all deadlines lie between 0 and 100. It also relies on a
    // one-shot timer keeping its deadline after it has fired.
    for (size_t i = 1; i < m_journal.size(); ++i)
        EXPECT_LE(m_journal[i - 1].first->getDeadline(), m_journal[i].first->getDeadline());
}

TEST_F(TimerManagerTest, AnInactiveTimerIsDroppedWithoutNotice)
{
    auto inactive = make(SoftwareTimer::TypeInactive, 5);
    auto later = make(SoftwareTimer::TypeOneShot, 8);
    m_manager.startTimer(inactive.get());
    m_manager.startTimer(later.get());
    m_manager.poll(6);
    EXPECT_EQ(inactive->m_fired, 0);
    EXPECT_FALSE(inactive->isPending());
    EXPECT_EQ(m_manager.getTimerCount(), 1u);
    EXPECT_EQ(m_manager.getFirstTimer(), later.get());
    m_manager.stopTimer(later.get());
}

TEST_F(TimerManagerTest, HandlersMayStartRestartAndStopTimersOfTheirManager)
{
    auto chained = make(SoftwareTimer::TypeOneShot, 5);
    auto victim = make(SoftwareTimer::TypeOneShot, 3);
    auto self = make(SoftwareTimer::TypeOneShot, 2);
    // self re-arms itself twice (already due again), stops victim and starts chained.
    self->m_action = [&](uint32_t now) {
        // The restart works only because a one-shot timer has already left the heap when its
        // handler runs; if it were still pending, the start would be refused and the count would
        // stay at 1.
        if (self->m_fired < 3) {
            self->setPeriod(0);
            // Start reads the clock, not the poll time. With poll time 10 the clock becomes 9, and
            // a period of 0 gives deadline 9, already passed, so the same poll serves the timer
            // again.
            s_timerNow = now - 1;
            m_manager.startTimer(self.get());
        }
        // The victim's deadline of 3 has also passed, but self at 2 is served first, so the stop
        // takes effect within the running poll. Later runs repeat both calls on an idle victim and
        // a pending chained timer, which changes nothing.
        m_manager.stopTimer(victim.get());
        m_manager.startTimer(chained.get());
    };
    m_manager.startTimer(self.get());
    m_manager.startTimer(victim.get());
    m_manager.poll(10);
    EXPECT_EQ(self->m_fired, 3);
    EXPECT_EQ(victim->m_fired, 0);
    EXPECT_EQ(chained->m_fired, 0); // due at 14, after this poll
    EXPECT_TRUE(chained->isPending());
    m_manager.poll(15);
    EXPECT_EQ(chained->m_fired, 1);
    EXPECT_TRUE(m_manager.isEmpty());
}

TEST_F(TimerManagerTest, APollStopsWithTheDeadlockLineAfter102Timers)
{
    // The three cases are more due timers than one poll serves, exactly as many, and a single
    // timer that can't be used up. The unknown type 7 is reported but stays in the heap, so the
    // same timer takes all 102 rounds and logs a line in each.
    struct Case {
        int32_t type;
        uint32_t timers;
        int fired;           // onTimeout calls in the first poll
        uint32_t left;       // timers still in the heap
        std::string invalid; // the text of each invalid-type line
        int invalidLines;
        bool deadlock;
    };
    // 48 is what remains of 150 after 102 expiries, 500 is the poll time, and 100 is the deadline
    // shared by the timers still waiting.
    const std::string deadlock150 = "ERROR; DEADLOCK DETECTED IN TIMER MANAGER (48 timers active, ctime 500 min 100)!\n";
    for (const Case& c : {Case{SoftwareTimer::TypeOneShot, 150, 102, 48, "", 0, true},
                          Case{SoftwareTimer::TypeOneShot, 102, 102, 0, "", 0, false},
                          Case{7, 1, 0, 1, "Invalid timer type 7, pending=1\n", 102, true}}) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << ", " << c.timers << " timers");
        TimerManager manager;
        manager.setClock(&timerClock);
        s_timerNow = 0;
        std::vector<std::unique_ptr<RecordingTimer>> timers;
        for (uint32_t i = 0; i < c.timers; ++i) {
            timers.push_back(std::make_unique<RecordingTimer>(nullptr, c.type, 100));
            manager.startTimer(timers.back().get());
        }
        testing::internal::CaptureStderr();
        manager.poll(500);
        const std::string log = testing::internal::GetCapturedStderr();

        int fired = 0;
        for (auto& timer : timers)
            fired += timer->m_fired;
        EXPECT_EQ(fired, c.fired);
        EXPECT_EQ(manager.getTimerCount(), c.left);
        std::string expected;
        for (int i = 0; i < c.invalidLines; ++i)
            expected += c.invalid;
        if (c.deadlock)
            expected += c.type == SoftwareTimer::TypeOneShot
                            ? deadlock150
                            : "ERROR; DEADLOCK DETECTED IN TIMER MANAGER (1 timers active, ctime 500 min 100)!\n";
        EXPECT_EQ(log, expected);

        // The next poll serves what was left.
        testing::internal::CaptureStderr();
        // Captured only to keep the output quiet, since the timer of type 7 logs its lines again.
        // For 150 timers this poll serves the remaining 48, bringing each count to exactly 1.
        manager.poll(500);
        testing::internal::GetCapturedStderr();
        for (auto& timer : timers)
            manager.stopTimer(timer.get());
        if (c.type == SoftwareTimer::TypeOneShot) {
            for (auto& timer : timers)
                EXPECT_EQ(timer->m_fired, 1);
        }
    }
}

TEST_F(TimerManagerTest, StartReadsTheInjectedClock)
{
    auto timer = make(SoftwareTimer::TypeOneShot, 7);
    s_timerNow = 123456;
    EXPECT_EQ(m_manager.getTime(), 123456u);
    EXPECT_EQ(m_manager.startTimer(timer.get()), 123463u);
    m_manager.stopTimer(timer.get());

    // Null restores the engine clock.
    m_manager.setClock(nullptr);
    const uint32_t before = TimerManager::readEngineClock();
    const uint32_t read = m_manager.getTime();
    const uint32_t after = TimerManager::readEngineClock();
    // Compares distances from the first reading rather than raw values, so the check still holds
    // if the engine clock wraps between the readings.
    EXPECT_LE(read - before, after - before);
}

// --- A manager served through a waitable timer ----------------------------------------------

class WakeUpTest : public TimerManagerTest {
protected:
    void SetUp() override
    {
        TimerManagerTest::SetUp();
        // A fatal failure in SetUp makes the test framework skip the test body, so no test runs
        // with an uninitialized waitable timer.
        ASSERT_TRUE(m_wakeUp.init());
    }
    void TearDown() override { m_wakeUp.stop(); }

    Timer m_wakeUp;
};

TEST_F(WakeUpTest, StartingArmsTheWaitableTimerOnlyForANewFirstDeadline)
{
    s_timerNow = 1000;
    auto slow = make(SoftwareTimer::TypeOneShot, 500);
    auto slower = make(SoftwareTimer::TypeOneShot, 800);
    auto fast = make(SoftwareTimer::TypeOneShot, 200);

    EXPECT_EQ(m_manager.startTimer(slow.get(), m_wakeUp), 1500u);
    EXPECT_TRUE(m_wakeUp.isRunning());
    // Remaining time plus one: 1500 - 1000 + 1. A timer isn't due at its deadline itself, so
    // waking after exactly 500 ms would find nothing to serve.
    EXPECT_EQ(m_wakeUp.getTimeout(), 501);

    s_timerNow = 1100; // 400 ms left on the first deadline
    m_manager.startTimer(slower.get(), m_wakeUp);
    // The new deadline, 1900, lies behind 1500, so the wake-up is left as it was. Re-arming for
    // the old first deadline would have shown 401 here.
    EXPECT_EQ(m_wakeUp.getTimeout(), 501);
    m_manager.startTimer(fast.get(), m_wakeUp);
    // Deadline 1300 becomes the new first one, so the wait is replaced by 1300 - 1100 + 1.
    EXPECT_EQ(m_wakeUp.getTimeout(), 201);
    EXPECT_EQ(m_manager.getFirstTimer(), fast.get());

    for (auto* timer : {slow.get(), slower.get(), fast.get()})
        m_manager.stopTimer(timer);
}

TEST_F(WakeUpTest, PollingReportsAMissedTimeoutAndReArmsForTheNextDeadline)
{
    struct Case {
        uint32_t pollAt; // the first deadline is 1000
        std::string log;
    };
    // The message appears only when the poll comes more than 100 ms after the first deadline: 1100
    // is silent, 1101 is reported. The number logged is the time left, hence negative.
    for (const Case& c : {Case{1150, "Timeout missed by -150ms\n"}, Case{1100, ""}, Case{1101, "Timeout missed by -101ms\n"},
                          Case{1001, ""}}) {
        SCOPED_TRACE(c.pollAt);
        m_journal.clear();
        s_timerNow = 0;
        auto first = make(SoftwareTimer::TypeOneShot, 1000);
        auto second = make(SoftwareTimer::TypeOneShot, 2000);
        m_manager.startTimer(first.get(), m_wakeUp);
        m_manager.startTimer(second.get(), m_wakeUp);

        s_timerNow = c.pollAt;
        testing::internal::CaptureStderr();
        m_manager.pollSoftwareTimers(m_wakeUp);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.log);
        EXPECT_EQ(first->m_fired, 1);
        EXPECT_EQ(second->m_fired, 0);
        EXPECT_TRUE(m_wakeUp.isRunning());
        // Counted from the poll time to the second deadline, plus the extra tick: polling at 1150
        // gives 2000 - 1150 + 1 = 851.
        EXPECT_EQ(m_wakeUp.getTimeout(), static_cast<int32_t>(2000 - c.pollAt + 1));

        // The last timer served: the waitable timer stops.
        s_timerNow = 2001;
        m_manager.pollSoftwareTimers(m_wakeUp);
        EXPECT_EQ(second->m_fired, 1);
        EXPECT_FALSE(m_wakeUp.isRunning());
    }
}

TEST_F(WakeUpTest, TheArmedTimerWakesAWaiterAfterTheDeadline)
{
    s_timerNow = 0;
    auto timer = make(SoftwareTimer::TypeOneShot, 20);
    m_manager.startTimer(timer.get(), m_wakeUp);
    // Fires once, after about 21 ms; the bound only guards against a hang.
    ASSERT_EQ(platform::os::waitForSingleObject(m_wakeUp.getHandle(), 30000), platform::os::kWaitObject0);
    // The wait above took real time, but the injected clock stood still at 0. It has to be moved
    // past the deadline of 20 by hand, or the poll would find nothing due.
    s_timerNow = 21;
    m_manager.pollSoftwareTimers(m_wakeUp);
    EXPECT_EQ(timer->m_fired, 1);
    EXPECT_FALSE(m_wakeUp.isRunning());
    // A zero timeout only tests the state without blocking: once the heap is empty, no signal may
    // be left over to wake a waiter for nothing.
    EXPECT_EQ(platform::os::waitForSingleObject(m_wakeUp.getHandle(), 0), platform::os::kWaitTimeout);
}

} // namespace
