#include "Source/tLoadThread.h"
#include "Source/tLoaderThread.h"
#include "kz/thread/kzThreadManager.h"

#include "tests/support/LogCapture.h"
#include "tests/support/ShutdownWatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

// A loading screen whose clock moves 10 ms per reading and whose steps are recorded.
class RecordingScreen : public LoadThreadClass {
public:
    explicit RecordingScreen(const Record& record, kz::thread::ThreadLife::Clock clock = kz::thread::ThreadLife::Clock())
        : LoadThreadClass(record, std::move(clock))
    {
    }

    std::vector<std::string> steps()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_steps;
    }
    float firstAdvance() const { return m_firstAdvance.load(); }
    // Returns once the thread has run its first frame (on a loaded machine it may not have yet).
    void waitForFirstAdvance() const { m_firstAdvance.wait(-1.0f); }

    bool m_exits = true;
    bool m_hang = false;
    // A platform request that ignores the stop request: it returns once m_release is set.
    bool m_stuck = false;
    std::atomic<bool> m_entered{false};
    std::atomic<bool> m_release{false};
    std::weak_ptr<kz::thread::Thread> m_thread;
    std::atomic<bool> m_closedBeforeLogin{false};

protected:
    uint64_t getMilliseconds() override { return m_clock.fetch_add(10) + 10; }
    void requestSaveData() override
    {
        note("save data");
        // A platform request that hangs until the thread is asked to stop.
        if (m_hang)
            getHandshake().pause(60000);
        if (m_stuck) {
            m_thread = kz::thread::getCurrentThread();
            m_entered = true;
            m_entered.notify_all();
            m_release.wait(false);
        }
    }
    void advanceMovie(float seconds) override
    {
        float none = -1.0f;
        if (m_firstAdvance.compare_exchange_strong(none, seconds))
            m_firstAdvance.notify_all();
    }
    void callExitLoadingScreen() override { note("exit called"); }
    bool hasLoadingScreenExited() override { return m_exits; }
    void releaseMovie() override { note("movie released"); }
    void waitForLogin() override
    {
        m_closedBeforeLogin.store(getHandshake().isScreenClosed());
        note("login wait");
    }
    void tellLoginComplete() override { note("login complete"); }

private:
    void note(const char* step)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_steps.push_back(step);
    }

    std::atomic<uint64_t> m_clock{1000};
    std::atomic<float> m_firstAdvance{-1.0f};
    std::mutex m_lock;
    std::vector<std::string> m_steps;
};

class LoaderThreadTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A manager left by an earlier test is taken over (and deleted in TearDown), not replaced.
        if (kz::thread::ThreadManager::getInstance() == nullptr)
            kz::thread::ThreadManager::createInstance();
    }
    void TearDown() override { kz::thread::ThreadManager::destroyInstance(); }

    RecordingScreen* makeScreen(bool offline, kz::thread::ThreadLife::Clock clock = kz::thread::ThreadLife::Clock())
    {
        LoadThreadClass::Record record;
        record.m_offline = offline;
        return new RecordingScreen(record, std::move(clock));
    }
};

TEST_F(LoaderThreadTest, LoadingDoneLetsTheScreenExitCloseAndThenWaitForTheLogIn)
{
    for (bool offline : {false, true}) {
        LoaderThread loader;
        RecordingScreen* screen = makeScreen(offline);
        ASSERT_TRUE(loader.start(screen));
        EXPECT_FALSE(loader.waitUntilClosed(30, 1, nullptr));
        screen->waitForFirstAdvance();
        loader.setLoadingDone();
        EXPECT_TRUE(loader.waitUntilClosed(5000, 1, nullptr));
        loader.stopAndJoin();
        EXPECT_FALSE(loader.isRunning());

        // The first frame advanced by the time since the save-data request, one clock step.
        EXPECT_FLOAT_EQ(screen->firstAdvance(), 0.010f);
        std::vector<std::string> expected = {"save data", "exit called", "movie released"};
        if (!offline)
            expected.push_back("login wait");
        expected.push_back("login complete");
        EXPECT_EQ(screen->steps(), expected) << offline;
        if (!offline) {
            EXPECT_TRUE(screen->m_closedBeforeLogin.load());
        }
    }
}

TEST_F(LoaderThreadTest, AScreenThatNeverExitsIsClosedAfterItsBound)
{
    zvtest::LogCapture log;
    LoaderThread loader;
    RecordingScreen* screen = makeScreen(true);
    screen->m_exits = false;
    screen->setExitBound(100);
    ASSERT_TRUE(loader.start(screen));
    loader.setLoadingDone();
    EXPECT_TRUE(loader.waitUntilClosed(5000, 1, nullptr));
    loader.stopAndJoin();
    EXPECT_NE(log.finish().find("did not report its exit within 100 ms"), std::string::npos);
}

TEST_F(LoaderThreadTest, AHungScreenFailsTheCloseWaitAndIsStoppedAndJoined)
{
    LoaderThread loader;
    RecordingScreen* screen = makeScreen(true);
    screen->m_hang = true;
    ASSERT_TRUE(loader.start(screen));
    loader.setLoadingDone();
    int steps = 0;
    EXPECT_FALSE(loader.waitUntilClosed(40, 1, [&steps] { ++steps; }));
    // Each wait of at most 1 ms was followed by the caller's step.
    EXPECT_GT(steps, 5);
    // The stop request ends the hung pause at once.
    loader.stopAndJoin();
    EXPECT_FALSE(loader.isRunning());
    EXPECT_TRUE(screen->getHandshake().isScreenClosed());
    // Stopped before its frame loop: no exit animation and no log-in steps.
    EXPECT_EQ(screen->steps(), (std::vector<std::string>{"save data", "movie released"}));
}

// A body that ignores the stop: the owner gives up at the deadline and the thread manager goes
// too, neither waiting for it; once let go, the body finishes on its runnable, which was kept.
TEST_F(LoaderThreadTest, AScreenIgnoringTheStopIsLeftRunningWithItsRunnable)
{
    RecordingScreen* screen = makeScreen(true, zvtest::jumpingClock());
    screen->m_stuck = true;
    zvtest::LogCapture log;
    bool started = false;
    zvtest::finishesWithin(std::chrono::seconds(30), "the loader's stop and the manager's destruction", [&] {
        LoaderThread loader;
        // A loader that did not start deletes its runnable.
        started = loader.start(screen);
        if (!started)
            return;
        screen->m_entered.wait(false);
        loader.stopAndJoin();
        EXPECT_FALSE(loader.isRunning());
        EXPECT_EQ(loader.getRunnable(), nullptr);
        kz::thread::ThreadManager::destroyInstance();
    });
    const std::string text = log.finish();
    ASSERT_TRUE(started) << text;
    EXPECT_NE(text.find("Thread 'Loader' ("), std::string::npos) << text;
    EXPECT_NE(text.find("did not end within 5000 ms; it is left running"), std::string::npos) << text;

    screen->m_release = true;
    screen->m_release.notify_all();
    kz::thread::ThreadRef thread = screen->m_thread.lock();
    ASSERT_TRUE(thread) << "the thread object outlives its owner and the manager";
    EXPECT_TRUE(thread->joinFor(30000));
    EXPECT_TRUE(screen->getHandshake().isScreenClosed());
    EXPECT_EQ(screen->steps(), (std::vector<std::string>{"save data", "movie released"}));
}

TEST(LoadThreadSaveData, OnlyKindFiveCountsAsLoaded)
{
    zvtest::LogCapture log;
    LoadThreadClass screen(LoadThreadClass::Record{});
    screen.OnVelbySaveGameComplete(1, 0);
    EXPECT_FALSE(screen.isSaveDataLoaded());
    screen.OnVelbySaveGameComplete(5, 3);
    EXPECT_TRUE(screen.isSaveDataLoaded());
    EXPECT_NE(log.finish().find("Velby save game loaded: type=5, error=3"), std::string::npos);
}

} // namespace
