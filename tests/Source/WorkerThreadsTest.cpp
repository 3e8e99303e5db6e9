#include "Source/GameUtils/tGameUtils.h"
#include "Source/tWorkerThreads.h"
#include "kz/thread/kzThread.h"
#include "kz/thread/kzThreadManager.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

class RecordingWork : public WorkerRowWork {
public:
    std::atomic<int> m_runs[WorkerRows::kRowCount] = {};
    std::atomic<int> m_wrongThread{0};
    std::atomic<int> m_repeats{0};
    std::atomic<int> m_late{0};
    bool m_evaluate = false;
    bool m_sampled = true;

    void doRowWork(int32_t row) override
    {
        ++m_runs[row];
        if (!GameUtils::isThreadRole(WorkerRows::getRoleBit(row)) || GameUtils::isThreadRole(GameUtils::ThreadRoleMain))
            ++m_wrongThread;
    }
    void repeatRenderFrame() override { ++m_repeats; }
    void doLateRenderWork() override { ++m_late; }
    bool isPerformanceEvaluationOn() override { return m_evaluate; }
    bool isRenderFrameSampled() override { return m_sampled; }
};

class WorkerThreadsTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_madeThreadManager = kz::thread::ThreadManager::getInstance() == nullptr;
        if (s_madeThreadManager)
            kz::thread::ThreadManager::createInstance();
    }
    // The thread manager this suite made goes with it; one an earlier suite made stays its own.
    static void TearDownTestSuite()
    {
        if (s_madeThreadManager)
            kz::thread::ThreadManager::destroyInstance();
        s_madeThreadManager = false;
    }
    static inline bool s_madeThreadManager = false;
};

// One full frame as the main loop hands it over.
void runFullFrame(WorkerRows& rows)
{
    rows.waitFrameGate();
    for (int32_t row : {5, 4, 6, 3, 2, 1})
        rows.signalRow(row);
    for (int32_t row : {4, 5, 3, 1, 2, 6})
        rows.waitRow(row);
}

TEST_F(WorkerThreadsTest, EachSignalRunsTheRowOnceOnItsOwnThread)
{
    RecordingWork work;
    std::atomic<int64_t> clock{0};
    WorkerRows rows(work, [&] { return clock.load(); });
    ASSERT_TRUE(rows.start());
    EXPECT_TRUE(GameUtils::isThreadRole(GameUtils::ThreadRoleMain));
    for (int frame = 0; frame < 20; ++frame)
        runFullFrame(rows);
    // A logic-only frame wakes only the platform and Logic rows.
    rows.signalRow(6);
    rows.signalRow(3);
    rows.waitRow(3);
    rows.waitRow(6);
    rows.stop();
    EXPECT_FALSE(rows.isStarted());

    for (int32_t row : {1, 2, 4, 5})
        EXPECT_EQ(work.m_runs[row].load(), 20) << row;
    for (int32_t row : {3, 6})
        EXPECT_EQ(work.m_runs[row].load(), 21) << row;
    EXPECT_EQ(work.m_late.load(), 20);
    EXPECT_EQ(work.m_wrongThread.load(), 0);
}

// A row whose work is still running when the rows are stopped: stop gives up on it at the
// deadline (on the rows' own clock), names it, and leaves it everything it uses, so the work can
// still finish, signal its row and end.
TEST_F(WorkerThreadsTest, ARowStillBusyAtStopKeepsWhatItUsesUntilItEnds)
{
    struct BlockingWork : RecordingWork {
        std::atomic<bool> m_entered{false};
        std::atomic<bool> m_release{false};
        kz::thread::ThreadRef m_thread;
        void doRowWork(int32_t row) override
        {
            if (row != WorkerRows::RowLogic)
                return;
            m_thread = kz::thread::getCurrentThread();
            m_entered = true;
            m_entered.notify_all();
            m_release.wait(false);
        }
    };
    BlockingWork work;
    // Every reading of the clock is a second later: the deadline passes without waiting for it.
    std::atomic<int64_t> clock{0};
    WorkerRows rows(work, [&] { return clock.fetch_add(1000000); });
    ASSERT_TRUE(rows.start());
    rows.signalRow(WorkerRows::RowLogic);
    work.m_entered.wait(false);

    zvtest::LogCapture log;
    EXPECT_FALSE(rows.stop());
    const std::string text = log.finish();
    EXPECT_NE(text.find("Thread 'Logic'"), std::string::npos) << text;
    EXPECT_FALSE(rows.isStarted());

    work.m_release = true;
    work.m_release.notify_all();
    ASSERT_TRUE(work.m_thread);
    EXPECT_TRUE(work.m_thread->joinFor(5000));
    // The rows start again on a fresh set.
    ASSERT_TRUE(rows.start());
    runFullFrame(rows);
    EXPECT_TRUE(rows.stop());
}

TEST_F(WorkerThreadsTest, RenderOnlyFramesRepeatWithoutDrawingOrOpeningTheGate)
{
    RecordingWork work;
    WorkerRows rows(work, [] { return int64_t(0); });
    ASSERT_TRUE(rows.start());
    runFullFrame(rows);
    rows.setRenderOnlyRequest();
    rows.signalRow(2);
    rows.waitRow(2);
    EXPECT_EQ(work.m_repeats.load(), 1);
    EXPECT_EQ(work.m_runs[2].load(), 1);
    // The full frame's late work and gate signal happen after its done signal; the next full
    // frame's gate wait orders them.
    runFullFrame(rows);
    rows.stop();
    EXPECT_EQ(work.m_runs[2].load(), 2);
    EXPECT_EQ(work.m_repeats.load(), 1);
}

TEST_F(WorkerThreadsTest, TheRenderMonitorFlagsSlowDrawingOnlyWhenEvaluating)
{
    struct Case {
        bool m_evaluate;
        int64_t m_renderTime;
        bool m_slow;
    } cases[] = {{true, 16201, true}, {true, 16200, false}, {false, 30000, false}};
    for (const Case& c : cases) {
        RecordingWork work;
        work.m_evaluate = c.m_evaluate;
        // On the Render thread each reading is one render time after the previous, so every
        // sample (start of the row's work to the sample) is exactly one render time.
        std::atomic<int64_t> clock{0};
        WorkerRows rows(work, [&] {
            if (!GameUtils::isThreadRole(GameUtils::ThreadRoleRender))
                return clock.load();
            return clock.fetch_add(c.m_renderTime) + c.m_renderTime;
        });
        ASSERT_TRUE(rows.start());
        for (uint32_t frame = 0; frame < RenderMonitor::kSampleCount; ++frame)
            runFullFrame(rows);
        // Stopping lets the Render thread finish the last frame's sample before it ends.
        rows.stop();
        EXPECT_EQ(rows.getRenderMonitor().isSlowRendering(), c.m_slow) << c.m_renderTime;
    }
}

TEST(RenderMonitor, AveragesOneHundredEightySamples)
{
    RenderMonitor monitor;
    for (uint32_t i = 0; i < RenderMonitor::kSampleCount - 1; ++i)
        monitor.addSample(20000);
    EXPECT_FALSE(monitor.isSlowRendering()) << "decided only on the 180th sample";
    monitor.addSample(20000);
    EXPECT_TRUE(monitor.isSlowRendering());
    EXPECT_EQ(monitor.getSampleCount(), 0u);
    // A frame that does not count (menus, halted track, minimised window) clears everything.
    monitor.addSample(20000);
    monitor.skipSample();
    EXPECT_FALSE(monitor.isSlowRendering());
    EXPECT_EQ(monitor.getSampleCount(), 0u);
    EXPECT_EQ(monitor.getSampleSum(), 0u);
}

// The Render thread samples while the track resets the monitor from its own row: the counters
// always describe the same samples (every sample here is alike, so the sum is the count's multiple).
TEST(RenderMonitor, ResetFromAnotherThreadWhileSamplingKeepsTheCountersTogether)
{
    constexpr uint32_t kSample = 7;
    constexpr int kSamples = 20000;
    RenderMonitor monitor;
    std::atomic<bool> sampling{true};
    std::thread render([&] {
        for (int i = 0; i < kSamples; ++i)
            monitor.addSample(kSample);
        sampling = false;
    });
    while (sampling.load()) {
        monitor.reset();
        const uint32_t count = monitor.getSampleCount();
        EXPECT_LT(count, RenderMonitor::kSampleCount);
    }
    render.join();
    EXPECT_EQ(monitor.getSampleSum(), monitor.getSampleCount() * kSample);
    EXPECT_FALSE(monitor.isSlowRendering());
}

} // namespace
