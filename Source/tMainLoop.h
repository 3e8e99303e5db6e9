#pragma once

#include <atomic>
#include <cstdint>

// What the main loop asks of the rest of the program once a frame. The defaults stand for parts
// of the game that are absent (no game state, no renderer): nothing to ask, nothing to do.
class MainLoopHost {
public:
    virtual ~MainLoopHost() = default;

    // The engine clock, microseconds.
    virtual int64_t getMicroseconds() = 0;
    // The two ways of letting time pass while waiting for the next tick: the pacing is made of
    // sleeps, as the loop asks, not of a wait on anything.
    virtual void sleepOneMillisecond() = 0;
    // The last stretch before the tick, shorter than kSleepThreshold, slept exactly.
    virtual void sleepMicroseconds(int64_t microseconds) = 0;

    // The worker rows (row 1 Menu, 2 Render, 3 Logic, 4 Particles, 5 Culler, 6 platform client).
    virtual void signalRow(int32_t row) = 0;
    virtual void waitRow(int32_t row) = 0;
    virtual void waitFrameGate() = 0;
    virtual void setRenderOnlyRequest() = 0;

    // Before the first frame: applies the configured window mode and size.
    virtual void applyWindowMode() {}
    // -1, 0 or +1: slower or faster play asked by the paused play state.
    virtual int32_t getSpeedRequest() { return 0; }
    // The Render row's monitor: drawing has been slower than a tick for a while.
    virtual bool isSlowRendering() { return false; }
    // The play state is current on a single-player track: drawing may be halved there.
    virtual bool isAlternateDrawingAllowed() { return false; }
    virtual bool isSinglePlayerTrack() { return false; }
    // The track renderer's test whether every shadow cascade must be redrawn this frame.
    virtual bool testFullShadowRefresh(bool drawingResumes)
    {
        (void)drawingResumes;
        return false;
    }
    // Above 0 while the display window is minimised.
    virtual int32_t getMinimisedCount() { return 0; }
    // Told before a frame's rows start (not on frames that only repeat the last drawing): whether
    // every shadow cascade is redrawn in it.
    virtual void tellShadowRefresh(bool refresh) { (void)refresh; }
    // Told at the tick's end, while no row runs, whether the tick drew: the next frame's rows read it.
    virtual void tellTrackRenderer(bool fullFrame) { (void)fullFrame; }
    virtual void clearControlFlags() {}
    virtual void updateEvents() {}
    virtual void present(uint8_t argument) { (void)argument; }
    virtual void prepareTick(bool logicOnly) { (void)logicOnly; }
    virtual void dispatchMessages() {}
    virtual void pollTimers(uint32_t milliseconds) { (void)milliseconds; }
    virtual void pollSystemObjects() {}
    virtual void updatePlatformClients() {}
    // The frame statistics of the frame just run (the online line among them).
    virtual void reportFrameStatistics() {}
    // After each frame, before the running flag is tested: stop requests are served here.
    virtual void onFrameEnd(uint32_t frameIndex) { (void)frameIndex; }
};

// The 60 Hz main loop. A logic clock advances by one tick per frame whatever the frame did; the
// pacing mode decides how the loop keeps that clock in step with real time, and the frame mode of
// each frame whether it runs logic, drawing or both. Times are kept in 64 bits so that nothing
// wraps during a long session.
class MainLoop {
public:
    enum FrameMode : uint32_t {
        FrameFull = 0,
        FrameLogicOnly = 2,
        FrameRenderOnly = 3,
    };
    enum PacingMode : uint32_t {
        PacingFree = 0,
        PacingRiding = 1,
        PacingEditing = 3,
    };

    static constexpr int64_t kTickMicroseconds = 16666;
    // Riding and editing let the clock run up to this far ahead of real time.
    static constexpr int64_t kMaxAhead = 2 * kTickMicroseconds;
    // Riding skips drawing once the clock is this far behind; editing drops what lies beyond
    // kMaxEditingBacklog.
    static constexpr int64_t kBehindForLogicOnly = 2 * kTickMicroseconds;
    static constexpr int64_t kMaxEditingBacklog = 4 * kTickMicroseconds;
    // Riding a single-player track drops what lies beyond this: the logic-only frames catch up a
    // short stall unseen, but a long one (or a machine that draws too slowly) would have the race
    // run on fast, its clock jumping, until it caught up. Networked races keep their backlog: their
    // clock is the session's.
    static constexpr int64_t kMaxRidingBacklog = 6 * kTickMicroseconds;
    static constexpr uint32_t kMaxLogicOnlyStreak = 2;
    // Waits longer than this sleep 1 ms and read the clock again; a shorter rest is slept in one
    // go, so that the tick is not overshot and no time slice is spent spinning.
    static constexpr int64_t kSleepThreshold = 1500;

    explicit MainLoop(MainLoopHost& host);

    MainLoop(const MainLoop&) = delete;
    MainLoop& operator=(const MainLoop&) = delete;

    // Runs frames until stop; the frame in progress completes.
    void run();
    // Sets the clock and the first frame's start; run calls it.
    void enter();
    // One frame, beginning at the end of the previous one.
    void runFrame();

    void stop() { m_running.store(false, std::memory_order_release); }
    bool isRunning() const { return m_running.load(std::memory_order_acquire); }

    // Moves the logic clock by whole ticks (a track's tick counter was adjusted).
    void stepLogicTime(int32_t ticks);
    // The whole ticks by which the logic clock is behind real time; 0 when it is not behind and
    // before the loop has entered (it keeps no clock yet).
    int32_t ticksBehind();
    // The clock becomes now plus the delay; the logic-only streak restarts. Called from another
    // thread than the loop's, the reset is posted and applied at the start of the next frame.
    void resetLogicTime(int32_t milliseconds);
    bool hasPendingReset() const { return m_pendingReset.load(std::memory_order_acquire) != kNoPendingReset; }

    uint32_t getPacingMode() const { return m_pacingMode.load(std::memory_order_relaxed); }
    void setPacingMode(uint32_t mode) { m_pacingMode.store(mode, std::memory_order_relaxed); }
    uint8_t getPresentArgument() const { return m_presentArgument; }
    void setPresentArgument(uint8_t argument) { m_presentArgument = argument; }

    uint32_t getFrameMode() const { return m_frameMode; }
    int64_t getLogicClock() const { return m_logicClock; }
    int64_t getFrameStart() const { return m_frameStart; }
    uint32_t getLogicOnlyStreak() const { return m_logicOnlyStreak; }
    uint32_t getFrameIndex() const { return m_frameIndex; }
    bool isFullShadowRefresh() const { return m_fullShadowRefresh; }
    // The calling thread owns the loop's clock: the main thread once the loop runs.
    bool isOwnerThread() const { return currentThreadKey() == m_ownerThread.load(std::memory_order_relaxed); }

private:
    static constexpr int64_t kNoPendingReset = INT64_MIN;

    // Identifies the calling thread without a system call.
    static const void* currentThreadKey();
    void applyReset(int32_t milliseconds);
    void runWorkers(uint32_t mode);
    // The time still to wait at now; 0 or less when the next frame may start.
    int64_t timeToWait(int64_t now) const;

    MainLoopHost& m_host;
    int64_t m_logicClock = 0;
    int64_t m_frameStart = 0;
    int64_t m_nextFrameStart = 0;
    uint32_t m_frameMode = FrameFull;
    uint32_t m_logicOnlyStreak = 0;
    uint32_t m_frameIndex = 0;
    std::atomic<uint32_t> m_pacingMode{PacingFree};
    uint8_t m_presentArgument = 0;
    bool m_fullShadowRefresh = false;
    std::atomic<bool> m_running{true};
    // The thread that owns the clock: the one that made the loop, then the one that runs it.
    std::atomic<const void*> m_ownerThread;
    // Set by enter: from then on the logic clock follows real time.
    std::atomic<bool> m_entered{false};
    std::atomic<int64_t> m_pendingReset{kNoPendingReset};
};
