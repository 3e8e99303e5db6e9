/*
 * Checks how ThreadLife ends a thread, once with a thread that answers the stop and once with one
 * that ignores it. Each test creates the ThreadManager before its thread and destroys it itself.
 * In the second test the thread is let go only after both the ThreadLife and the manager are gone,
 * so its runnable has to outlive them.
 */
#include "kz/thread/kzThreadLife.h"

#include "kz/thread/kzThreadManager.h"
#include "tests/kz/thread/ThreadTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ShutdownWatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

namespace {

using kz::thread::Thread;
using kz::thread::ThreadLife;
using kz::thread::ThreadManager;
using kz::thread::ThreadRef;
using threadtest::makeSemaphore;

// Runs until the test lets it go, whatever it is asked.
class IgnoresItsStop : public kz::thread::Runnable {
public:
    // Signals m_entered first, so the test knows the thread is inside run before it asks for the
    // stop.
    int32_t run() override
    {
        m_entered->signal();
        m_release->wait();
        return 7;
    }
    std::unique_ptr<kz::thread::Semaphore> m_entered = makeSemaphore();
    std::unique_ptr<kz::thread::Semaphore> m_release = makeSemaphore();
};

TEST(ThreadLife, StopWakesAWaitingThreadAndJoinsIt)
{
    ThreadManager::createInstance();
    struct WaitsForItsStop : kz::thread::Runnable {
        int32_t run() override
        {
            m_life.waitForStop();
            return 3;
        }
        ThreadLife m_life;
    } runnable;
    ThreadRef thread = kz::thread::createThread(&runnable, "Waiter", true);
    ASSERT_TRUE(thread);
    // The state and exit code are read right after this with no join between, so stop itself has
    // to wait for the end.
    EXPECT_TRUE(runnable.m_life.stop(thread, nullptr));
    EXPECT_EQ(thread->getState(), Thread::StateFinished);
    EXPECT_EQ(thread->getExitCode(), 3);
    EXPECT_TRUE(runnable.m_life.join(ThreadRef()));
    ThreadManager::destroyInstance();
}

// The owner gives up at the deadline, then the manager goes too: neither waits, and the thread,
// once let go, still ends on its own object and reports its exit to the manager's tables.
TEST(ThreadLife, AThreadIgnoringItsStopIsLeftRunningPastItsOwnerAndTheManager)
{
    ThreadManager::createInstance();
    // Lives until the thread has ended, below.
    IgnoresItsStop runnable;
    std::weak_ptr<Thread> watch;
    {
        ThreadLife life(zvtest::jumpingClock());
        ThreadRef thread = kz::thread::createThread(&runnable, "Stubborn", true);
        ASSERT_TRUE(thread);
        // A weak reference keeps nothing alive: the lock further down succeeds only if something
        // else still owns the thread object.
        watch = thread;
        ASSERT_TRUE(runnable.m_entered->wait());
        const std::string expected = "Thread 'Stubborn' (" + std::to_string(thread->getNumber()) +
                                     ") did not end within 5000 ms; it is left running";
        zvtest::LogCapture log;
        // Starts as true, so the check passes only if stop itself answered false.
        bool ended = true;
        zvtest::finishesWithin(std::chrono::seconds(30), "the owner's stop", [&] { ended = life.stop(thread, nullptr); });
        EXPECT_FALSE(ended);
        const std::string text = log.finish();
        EXPECT_NE(text.find(expected), std::string::npos) << text;
    }
    zvtest::finishesWithin(std::chrono::seconds(30), "the manager's destruction", [] { ThreadManager::destroyInstance(); });

    ThreadRef kept = watch.lock();
    ASSERT_TRUE(kept) << "the thread object outlives its owner and the manager";
    EXPECT_EQ(kept->getState(), Thread::StateRunning);
    // Only now can run return 7. The thread must be joined before the runnable leaves this scope,
    // since run uses its semaphores.
    runnable.m_release->signal();
    EXPECT_TRUE(kept->joinFor(30000));
    EXPECT_EQ(kept->getState(), Thread::StateFinished);
    EXPECT_EQ(kept->getExitCode(), 7);
}

} // namespace
