/*
 * Checks a thread that runs a given function either once per wake or again and again by itself,
 * until it is stopped. The work reports through data under a mutex, so the tests wait for a state
 * instead of sleeping. A stop has a deadline: it returns false, with the thread still running,
 * when the work has not returned by then, and can be called again.
 */
#include "kz/soundsystem/events/kzEventLoadThread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

// Counts the runs of a thread's work and lets the test wait for a number of them.
class WorkCounter {
public:
    // Runs on the thread under test, so the count changes under the lock that the waiting test
    // also takes.
    void run()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        ++m_runs;
        m_changed.notify_all();
    }
    // The condition is tested before waiting, so runs that came earlier count too. Gives false
    // after ten seconds.
    bool waitFor(int runs)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_runs >= runs; });
    }
    int runs()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_runs;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_runs = 0;
};

TEST(EventLoadThread, WokenWorkRunsOncePerWakeAndStopJoins)
{
    WorkCounter counter;
    kz::soundsystem::EventLoadThread thread("SoundTestLoader", [&counter] { counter.run(); });
    ASSERT_TRUE(thread.start());
    EXPECT_TRUE(thread.isRunning());
    thread.wake();
    ASSERT_TRUE(counter.waitFor(1));
    thread.wake();
    // Two wakes in a row must not merge into one, even if the first is still being worked on: the
    // total has to reach 3.
    thread.wake();
    ASSERT_TRUE(counter.waitFor(3));
    thread.stop();
    EXPECT_FALSE(thread.isRunning());
    EXPECT_EQ(counter.runs(), 3) << "a stop runs no more work";
}

TEST(EventLoadThread, PeriodicWorkRunsUntilStopped)
{
    WorkCounter counter;
    // The extra argument of 1 makes the work repeat without a wake.
    kz::soundsystem::EventLoadThread thread("SoundTestStreamer", [&counter] { counter.run(); }, 1);
    ASSERT_TRUE(thread.start());
    ASSERT_TRUE(counter.waitFor(3));
    thread.stop();
    const int runs = counter.runs();
    EXPECT_FALSE(thread.isRunning());
    EXPECT_EQ(counter.runs(), runs);
}

TEST(EventLoadThread, WorkThatDoesNotReturnLeavesTheThreadRunningPastItsDeadline)
{
    // The work refers to these locals, so they are declared before the thread and outlive it.
    std::mutex lock;
    std::condition_variable changed;
    bool entered = false;
    bool open = false;
    kz::soundsystem::EventLoadThread thread("SoundTestStuck", [&] {
        std::unique_lock<std::mutex> held(lock);
        entered = true;
        changed.notify_all();
        changed.wait(held, [&] { return open; });
    });
    ASSERT_TRUE(thread.start());
    thread.wake();
    {
        std::unique_lock<std::mutex> held(lock);
        // Makes sure the work is really blocked before the stop; otherwise the stop might find an
        // idle thread.
        ASSERT_TRUE(changed.wait_for(held, std::chrono::seconds(10), [&] { return entered; }));
    }
    // The owner must then keep what the work reads: the event system keeps its whole state.
    EXPECT_FALSE(thread.stop(50));
    EXPECT_TRUE(thread.isRunning());
    {
        std::lock_guard<std::mutex> held(lock);
        open = true;
    }
    changed.notify_all();
    // The work can now return, so a second stop succeeds.
    EXPECT_TRUE(thread.stop());
    EXPECT_FALSE(thread.isRunning());
}

} // namespace
