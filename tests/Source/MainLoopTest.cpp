/*
 * Drives the loop against a host whose time is simulated, so pacing, frame modes and the order of
 * row hand-overs can be checked to the microsecond without real sleeping. The loop takes its time,
 * sleeps and settings from FakeHost; work and sleeps move m_now, while signals and waits land in
 * m_events as short codes. A typical test sets the host's fields, builds the loop on it, calls
 * enter, which starts the logic clock at the host's time, and then runs frames through runFrames,
 * which samples loop and host around each one. The last test lets run drive the frames and ends
 * them with stop.
 */
#include "Source/tMainLoop.h"
#include "Source/tWorkerThreads.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// A clock that moves only when the loop works or sleeps, and a record of the hand-overs.
class FakeHost : public MainLoopHost {
public:
    // Starts well above zero so that a logic clock still at 0 before enter is far behind real
    // time, a state the ticksBehind test relies on.
    int64_t m_now = 5'000'000;
    // Microseconds each frame's work takes, by frame number.
    std::function<int64_t(uint32_t)> m_frameCost = [](uint32_t) { return int64_t(1000); };
    // 0 asks for nothing; 1 turns odd frames into logic-only ones and -1 turns them into
    // render-only ones, as the speed test expects.
    int32_t m_speed = 0;
    int32_t m_minimised = 0;
    // Halves drawing in the slow-rendering test, which sets it together with m_alternateAllowed.
    bool m_slow = false;
    bool m_alternateAllowed = false;
    bool m_singlePlayer = false;
    // Index of the frame in progress, counted from 0. It selects the cost in updateEvents, so a
    // cost function that tests for frame 5 stalls the sixth frame.
    uint32_t m_frame = 0;
    int m_sleeps = 0;
    int m_shortSleeps = 0;
    std::vector<std::string> m_events;
    // One entry per prepareTick call, holding its logicOnly flag. A render-only frame adds none,
    // so the size counts the frames that ran a tick.
    std::vector<bool> m_prepareTicks;
    int m_presents = 0;

    int64_t getMicroseconds() override { return m_now; }
    // Time moves by exactly the length asked for, with no oversleep, which is what lets the tests
    // put tight bounds on the gaps between frames.
    void sleepOneMillisecond() override
    {
        ++m_sleeps;
        m_now += 1000;
    }
    void sleepMicroseconds(int64_t microseconds) override
    {
        ++m_shortSleeps;
        m_now += microseconds;
    }
    // Rows are recorded as S or W plus the row number, so "S5" is the signal to row 5 and "W5" the
    // wait for it; one list for both keeps their relative order.
    void signalRow(int32_t row) override { m_events.push_back("S" + std::to_string(row)); }
    void waitRow(int32_t row) override { m_events.push_back("W" + std::to_string(row)); }
    void waitFrameGate() override { m_events.push_back("G"); }
    void setRenderOnlyRequest() override { m_events.push_back("R"); }
    void tellShadowRefresh(bool refresh) override { m_events.push_back(refresh ? "shadows+" : "shadows-"); }
    void tellTrackRenderer(bool fullFrame) override { m_events.push_back(fullFrame ? "regular+" : "regular-"); }
    int32_t getSpeedRequest() override { return m_speed; }
    bool isSlowRendering() override { return m_slow; }
    bool isAlternateDrawingAllowed() override { return m_alternateAllowed; }
    bool isSinglePlayerTrack() override { return m_singlePlayer; }
    int32_t getMinimisedCount() override { return m_minimised; }
    // The frame's whole simulated work is spent here. A frame's start is therefore followed by its
    // cost and then by whatever the loop sleeps.
    void updateEvents() override { m_now += m_frameCost(m_frame); }
    void present(uint8_t) override { ++m_presents; }
    void prepareTick(bool logicOnly) override { m_prepareTicks.push_back(logicOnly); }
    // Moves on to the next index, so that the next updateEvents call looks up the cost of the next
    // frame. An override has to call this version too, or the cost stays that of an old frame.
    void onFrameEnd(uint32_t frameIndex) override { m_frame = frameIndex + 1; }

    // Forgets what was recorded but leaves the clock, the frame number and the settings alone, so
    // a test can look at one later frame of a running loop.
    void clearRecords()
    {
        m_events.clear();
        m_prepareTicks.clear();
        m_sleeps = 0;
        m_shortSleeps = 0;
        m_presents = 0;
    }
};

// What runFrames notes about one frame. m_logicClockAtStart is read before the frame runs, so it
// does not include that frame's own tick; m_waits counts sleep calls of both lengths, not time.
struct Frame {
    int64_t m_start;
    uint32_t m_mode;
    int m_waits;
    int64_t m_logicClockAtStart;
};

// Runs frames and records each frame's start, mode and how often it waited.
std::vector<Frame> runFrames(MainLoop& loop, FakeHost& host, int count)
{
    std::vector<Frame> frames;
    for (int i = 0; i < count; ++i) {
        // Both samples must be taken before runFrame, which moves the logic clock and may sleep.
        // The sleep counters are running totals, so only the difference belongs to this frame.
        const int64_t clockBefore = loop.getLogicClock();
        const int before = host.m_sleeps + host.m_shortSleeps;
        loop.runFrame();
        frames.push_back({loop.getFrameStart(), loop.getFrameMode(), host.m_sleeps + host.m_shortSleeps - before, clockBefore});
    }
    return frames;
}

// The wait for the next tick comes after the work, inside the same runFrame. A frame of 3000 µs is
// padded to a full tick, while frame 10 with its 50000 µs has nothing left to wait for, so frame
// 11 starts exactly 50000 µs after it. Later gaps are again at least one tick: the lost time is
// not made up by shorter frames.
TEST(MainLoop, FreePacingStartsFramesATickApartWithoutCatchingUp)
{
    FakeHost host;
    // Short frames, one stall of 50 ms, short frames again.
    host.m_frameCost = [](uint32_t frame) { return frame == 10 ? int64_t(50000) : int64_t(3000); };
    MainLoop loop(host);
    loop.setPacingMode(MainLoop::PacingFree);
    loop.enter();
    const std::vector<Frame> frames = runFrames(loop, host, 30);
    for (size_t i = 1; i < frames.size(); ++i) {
        const int64_t gap = frames[i].m_start - frames[i - 1].m_start;
        if (i == 11) {
            EXPECT_EQ(gap, 50000) << "the stalled frame is followed at once";
            EXPECT_EQ(frames[i - 1].m_waits, 0);
            continue;
        }
        EXPECT_GE(gap, MainLoop::kTickMicroseconds) << i;
        // Sleeps stop short of the tick; the rest is slept exactly.
        EXPECT_LT(gap, MainLoop::kTickMicroseconds + 100) << i;
        EXPECT_EQ(frames[i].m_mode, uint32_t(MainLoop::FrameFull));
    }
}

// Work of 40000 µs against a tick of 16666 µs loses about 23 ms per frame, so the loop stays
// behind throughout and has no reason to sleep.
TEST(MainLoop, RidingWithSlowFramesNeverWaitsAndDrawsEveryThirdFrameAtLeast)
{
    FakeHost host;
    host.m_frameCost = [](uint32_t) { return int64_t(40000); };
    MainLoop loop(host);
    loop.setPacingMode(MainLoop::PacingRiding);
    loop.enter();
    const std::vector<Frame> frames = runFrames(loop, host, 60);
    int streak = 0;
    int logicOnly = 0;
    for (const Frame& frame : frames) {
        EXPECT_EQ(frame.m_waits, 0);
        // Counts consecutive logic-only frames; any other mode sets it back to 0. The bound is
        // checked after each frame, so one overlong run anywhere fails.
        streak = frame.m_mode == MainLoop::FrameLogicOnly ? streak + 1 : 0;
        logicOnly += frame.m_mode == MainLoop::FrameLogicOnly;
        EXPECT_LE(streak, int(MainLoop::kMaxLogicOnlyStreak));
    }
    EXPECT_GT(logicOnly, 30) << "most frames skip drawing while far behind";
}

// Each frame moves the logic clock on by 16666 µs but costs only 2000, so the lead grows by 14666
// µs per frame until the loop has to wait.
TEST(MainLoop, RidingWithFastFramesRunsAtMostTwoTicksAhead)
{
    FakeHost host;
    host.m_frameCost = [](uint32_t) { return int64_t(2000); };
    MainLoop loop(host);
    loop.setPacingMode(MainLoop::PacingRiding);
    loop.enter();
    const std::vector<Frame> frames = runFrames(loop, host, 120);
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].m_mode, uint32_t(MainLoop::FrameFull)) << i;
        // The allowance of one tick beyond kMaxAhead is needed because the lead is measured
        // between frames, after the previous frame has already added its tick.
        EXPECT_LE(frames[i].m_logicClockAtStart - frames[i].m_start, MainLoop::kMaxAhead + MainLoop::kTickMicroseconds) << i;
    }
    // The first frames run back to back until the clock is two ticks ahead, then one per tick.
    EXPECT_EQ(frames[1].m_start - frames[0].m_start, 2000);
    // Frames 20 to 119 enclose 99 gaps, hence the division by 99. Starting at frame 20 keeps the
    // unpaced opening frames out of the average.
    const int64_t span = frames[119].m_start - frames[20].m_start;
    EXPECT_NEAR(double(span) / 99.0, double(MainLoop::kTickMicroseconds), 60.0);
}

TEST(MainLoop, EditingDropsTheBacklogBeyondFourTicks)
{
    FakeHost host;
    host.m_frameCost = [](uint32_t frame) { return frame == 5 ? int64_t(500000) : int64_t(1000); };
    MainLoop loop(host);
    loop.setPacingMode(MainLoop::PacingEditing);
    loop.enter();
    // Frames 0 to 5 run, so the half-second stall is the last of them. The backlog is then read
    // before another frame can reduce it, and it must already equal the limit: the trimming
    // happens within the stalled frame.
    runFrames(loop, host, 6);
    EXPECT_EQ(host.m_now - loop.getLogicClock(), MainLoop::kMaxEditingBacklog);
    const std::vector<Frame> frames = runFrames(loop, host, 10);
    for (const Frame& frame : frames)
        EXPECT_EQ(frame.m_mode, uint32_t(MainLoop::FrameFull)) << "editing never skips drawing";
}

// A stall of half a second while riding: alone, the race drops what lies beyond six ticks and
// catches up the rest in a few logic-only frames (its clock never runs on fast for long); in a
// networked race the whole backlog is caught up, the session's clock being the race's.
TEST(MainLoop, RidingAloneDropsTheBacklogBeyondSixTicks)
{
    for (const bool alone : {true, false}) {
        SCOPED_TRACE(alone ? "alone" : "networked");
        FakeHost host;
        host.m_singlePlayer = alone;
        host.m_frameCost = [](uint32_t frame) { return frame == 5 ? int64_t(500000) : int64_t(1000); };
        MainLoop loop(host);
        loop.setPacingMode(MainLoop::PacingRiding);
        loop.enter();
        runFrames(loop, host, 6);
        // The stall is worth about 30 ticks. The short frames before it may have put the clock a
        // little ahead, which takes some ticks off the backlog, so the networked case asks only
        // for more than 25.
        const int64_t behind = host.m_now - loop.getLogicClock();
        if (alone)
            EXPECT_EQ(behind, MainLoop::kMaxRidingBacklog);
        else
            EXPECT_GT(behind, 25 * MainLoop::kTickMicroseconds);
        // At 1000 µs of work, a frame that runs a tick regains 15666 µs. The trimmed backlog is
        // gone after a few frames, while the untrimmed one keeps the loop skipping draws through
        // much of the 40.
        const std::vector<Frame> frames = runFrames(loop, host, 40);
        int logicOnly = 0;
        for (const Frame& frame : frames)
            logicOnly += frame.m_mode == MainLoop::FrameLogicOnly;
        if (alone)
            EXPECT_LE(logicOnly, 6) << "the stall is caught up in a few logic-only frames";
        else
            EXPECT_GT(logicOnly, 15) << "the networked race catches up its whole backlog";
    }
}

TEST(MainLoop, SpeedRequestsChangeOddFrames)
{
    {
        FakeHost host;
        host.m_speed = 1;
        MainLoop loop(host);
        loop.enter();
        const std::vector<Frame> frames = runFrames(loop, host, 20);
        for (size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(frames[i].m_mode, uint32_t(i % 2 ? MainLoop::FrameLogicOnly : MainLoop::FrameFull)) << i;
            EXPECT_EQ(frames[i].m_waits, 0);
        }
        EXPECT_TRUE(loop.isFullShadowRefresh());
    }
    {
        FakeHost host;
        host.m_speed = -1;
        MainLoop loop(host);
        loop.enter();
        loop.runFrame();
        // Frame 0 is a full frame even with a speed request, so its records are dropped and those
        // checked below belong to frame 1, the first odd one.
        host.clearRecords();
        loop.runFrame();
        // The render-only request is set after the gate and before row 2 is signalled, so the row
        // finds it when it starts.
        EXPECT_EQ(loop.getFrameMode(), uint32_t(MainLoop::FrameRenderOnly));
        // Only the Render row, in its render-only form; no prepareTick.
        EXPECT_EQ(host.m_events, (std::vector<std::string>{"G", "R", "S2", "W2"}));
        EXPECT_TRUE(host.m_prepareTicks.empty());
        host.clearRecords();
        loop.runFrame();
        EXPECT_EQ(loop.getFrameMode(), uint32_t(MainLoop::FrameFull));
        // An ASSERT, because the next check reads the second element and must not run on a shorter
        // list.
        ASSERT_GE(host.m_events.size(), 2u);
        EXPECT_EQ(host.m_events[1], "S5") << "no frame gate after a render-only frame";
    }
}

// Rows 6 and 3 are the only ones started and waited for; the drawn frame's rows 1, 2, 4 and 5 must
// not appear. Only membership is checked here, the order being covered by the hand-over test.
TEST(MainLoop, MinimisedWindowsGiveLogicOnlyFrames)
{
    FakeHost host;
    host.m_minimised = 1;
    MainLoop loop(host);
    loop.enter();
    const std::vector<Frame> frames = runFrames(loop, host, 6);
    for (const Frame& frame : frames)
        EXPECT_EQ(frame.m_mode, uint32_t(MainLoop::FrameLogicOnly));
    for (const std::string& event : host.m_events)
        EXPECT_TRUE(event == "S6" || event == "S3" || event == "W3" || event == "W6" || event == "G" ||
                    event == "shadows-" || event == "regular-")
            << event;
    for (bool logicOnly : host.m_prepareTicks)
        EXPECT_TRUE(logicOnly);
}

// The even frames, starting with frame 0, are the ones that skip drawing, the reverse of the fast
// speed request, where the odd frames do.
TEST(MainLoop, SlowRenderingHalvesDrawingWhereAllowed)
{
    FakeHost host;
    host.m_slow = true;
    host.m_alternateAllowed = true;
    MainLoop loop(host);
    loop.enter();
    const std::vector<Frame> frames = runFrames(loop, host, 8);
    for (size_t i = 0; i < frames.size(); ++i)
        EXPECT_EQ(frames[i].m_mode, uint32_t(i % 2 ? MainLoop::FrameFull : MainLoop::FrameLogicOnly)) << i;
}

TEST(MainLoop, RowsAreHandedOverInFrameOrder)
{
    FakeHost host;
    MainLoop loop(host);
    loop.enter();
    // The first frame finds the frame gate's initial count. The shadow refresh is told before any
    // row starts, the tick's decision once every row has ended: the next frame's rows read it.
    loop.runFrame();
    // Rows 5 and 4 are signalled before the gate, the other four after it. Each of the six signals
    // has its matching wait before "regular+", so no row is still running when the tick's decision
    // is told.
    EXPECT_EQ(host.m_events, (std::vector<std::string>{"shadows-", "S5", "S4", "G", "S6", "S3", "S2", "S1", "W4", "W5",
                                                       "W3", "W1", "W2", "W6", "regular+"}));
    EXPECT_EQ(host.m_presents, 1);
    EXPECT_EQ(host.m_prepareTicks, (std::vector<bool>{false}));

    host.clearRecords();
    host.m_minimised = 1;
    loop.runFrame();
    // The gate is waited for here although this frame draws nothing, because the frame before it
    // was a full one; the third frame follows a logic-only one and skips it.
    EXPECT_EQ(host.m_events, (std::vector<std::string>{"shadows-", "G", "S6", "S3", "W3", "W6", "regular-"}));
    host.clearRecords();
    loop.runFrame();
    EXPECT_EQ(host.m_events, (std::vector<std::string>{"shadows-", "S6", "S3", "W3", "W6", "regular-"}))
        << "no gate after a logic-only frame";
}

TEST(MainLoop, LogicTimeAdjustments)
{
    FakeHost host;
    MainLoop loop(host);
    loop.enter();
    const int64_t before = loop.getLogicClock();
    zvtest::LogCapture log;
    loop.stepLogicTime(-2);
    const std::string err = log.finish();
    EXPECT_NE(err.find("Adjusting logic time by -2 ticks (-33ms)"), std::string::npos) << err;
    // Two ticks of 16666 µs make 33332 µs; the log shows this cut to whole milliseconds.
    EXPECT_EQ(loop.getLogicClock(), before - 33332);

    host.m_now += 12345;
    // The argument is in milliseconds and counts from the host's present time, not from the old
    // clock value, which is why time is moved on first.
    loop.resetLogicTime(250);
    EXPECT_EQ(loop.getLogicClock(), host.m_now + 250000);
    EXPECT_EQ(loop.getLogicOnlyStreak(), 0u);

    // From another thread the reset is only posted; the next frame applies it before anything
    // else reads the clock.
    const int64_t clock = loop.getLogicClock();
    std::thread other([&loop] { loop.resetLogicTime(0); });
    // Joining first makes sure the request has been posted before the checks read the loop, and
    // keeps the two threads from touching it at once.
    other.join();
    EXPECT_EQ(loop.getLogicClock(), clock);
    EXPECT_TRUE(loop.hasPendingReset());
    // A second passes between posting and applying. The expected clock is the start of the
    // applying frame plus that frame's own tick, so the offset of 0 counts from the frame and not
    // from the moment of posting.
    host.m_now += 1'000'000;
    const int64_t frameStart = host.m_now;
    loop.runFrame();
    EXPECT_FALSE(loop.hasPendingReset());
    EXPECT_EQ(loop.getLogicClock(), frameStart + MainLoop::kTickMicroseconds);
}

TEST(MainLoop, TicksBehindCountsWholeTicksOnlyOnceTheClockRuns)
{
    FakeHost host;
    MainLoop loop(host);
    // Before enter the clock is 0 and real time far ahead of it: no clock, nothing behind.
    EXPECT_EQ(loop.ticksBehind(), 0);
    loop.enter();
    // Equals the logic clock right after enter, so each case's offset from it is exactly how far
    // real time is ahead of the clock.
    const int64_t start = host.m_now;
    const struct {
        int64_t later;
        int32_t behind;
    } cases[] = {
        {0, 0},
        {MainLoop::kTickMicroseconds - 1, 0},
        {MainLoop::kTickMicroseconds, 1},
        {5 * MainLoop::kTickMicroseconds + 16665, 5},
        {-40000, 0}, // the clock ahead of real time
    };
    // Time is set from start in each round rather than added to, so the cases do not build on each
    // other. The fourth lies 1 µs short of a sixth tick and still counts 5.
    for (const auto& c : cases) {
        host.m_now = start + c.later;
        EXPECT_EQ(loop.ticksBehind(), c.behind) << c.later;
    }
    // Stepping the clock by what it is behind catches it up.
    host.m_now = start + 7 * MainLoop::kTickMicroseconds + 100;
    zvtest::LogCapture quiet;
    // The clock is 7 ticks and 100 µs behind; stepping it by the 7 whole ticks leaves 100 µs,
    // which counts as 0.
    loop.stepLogicTime(loop.ticksBehind());
    EXPECT_EQ(loop.ticksBehind(), 0);
}

// If stop had no effect, run would not return and the test would hang instead of failing.
TEST(MainLoop, StopEndsTheLoopAfterTheFrameInProgress)
{
    struct StoppingHost : FakeHost {
        MainLoop* m_loop = nullptr;
        void onFrameEnd(uint32_t frameIndex) override
        {
            // The base version keeps the frame number up to date, and stopping comes only
            // afterwards, still inside frame 4. That frame is completed and counted, which gives
            // index 5 and five ticks.
            FakeHost::onFrameEnd(frameIndex);
            if (frameIndex == 4)
                m_loop->stop();
        }
    } host;
    MainLoop loop(host);
    // Host and loop refer to each other, so the pointer can be set only once the loop exists, and
    // must be set before run, as onFrameEnd uses it without a check.
    host.m_loop = &loop;
    loop.run();
    EXPECT_EQ(loop.getFrameIndex(), 5u);
    EXPECT_EQ(host.m_prepareTicks.size(), 5u);
}

} // namespace
