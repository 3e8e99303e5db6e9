/*
 * Drives the game frame by frame: it applies a posted reset, chooses what the frame runs, signals
 * the worker rows and waits for them, then sleeps until the logic clock lets the next frame begin.
 * The time read after that sleep becomes the next frame's start, so nothing between two frames
 * goes uncounted. The clock is a plain field, which is why resetLogicTime posts an atomic request
 * when another thread calls it.
 */
#include "Source/tMainLoop.h"

#include "Source/tWorkerThreads.h"
#include "kz/base/kzLogSink.h"

#include <algorithm>
#include <climits>

MainLoop::MainLoop(MainLoopHost& host) : m_host(host), m_ownerThread(currentThreadKey()) {}

const void* MainLoop::currentThreadKey()
{
    // Threads alive at the same time have different addresses for this variable; its value is not
    // used.
    static thread_local char key;
    return &key;
}

void MainLoop::run()
{
    m_host.applyWindowMode();
    enter();
    do {
        runFrame();
    } while (isRunning());
}

void MainLoop::enter()
{
    m_ownerThread.store(currentThreadKey(), std::memory_order_relaxed);
    const int64_t now = m_host.getMicroseconds();
    m_logicClock = now;
    m_logicOnlyStreak = 0;
    m_nextFrameStart = now;
    m_entered.store(true, std::memory_order_release);
}

void MainLoop::runFrame()
{
    // Taking and clearing the request in one exchange keeps a reset posted just afterwards for the
    // next frame. Of several posted between two frames, the last wins.
    const int64_t pendingReset = m_pendingReset.exchange(kNoPendingReset, std::memory_order_acq_rel);
    if (pendingReset != kNoPendingReset)
        applyReset(static_cast<int32_t>(pendingReset));

    // Saved before m_frameMode is overwritten below; the shadow test and the frame gate both
    // depend on what the last frame did.
    const uint32_t previousMode = m_frameMode;
    const int64_t t = m_nextFrameStart;
    m_frameStart = t;
    const bool oddFrame = (m_frameIndex & 1u) != 0;
    const uint32_t pacing = getPacingMode();

    uint32_t mode = FrameFull;
    // A clock 40000 µs behind passes the 33332 µs limit, so drawing is skipped. After two such
    // frames the streak is 2, and the third is full and clears it, so a long backlog cannot freeze
    // the picture by this rule.
    if (pacing == PacingRiding && m_logicOnlyStreak < kMaxLogicOnlyStreak && t - m_logicClock >= kBehindForLogicOnly)
        mode = FrameLogicOnly;
    if (mode == FrameFull)
        m_logicOnlyStreak = 0;
    else
        ++m_logicOnlyStreak;

    // Read on odd frames only, so a faster or slower play alternates with ordinary frames.
    const int32_t speed = m_host.getSpeedRequest();
    if (oddFrame) {
        if (speed > 0) {
            // Faster play skips the wait below, so the clock could gain on real time with each
            // frame; setting it back here limits that lead.
            m_logicClock = t;
            mode = FrameLogicOnly;
        } else if (speed < 0) {
            // Logic rests on this frame while the clock still advances a tick, which halves the
            // rate of play.
            mode = FrameRenderOnly;
        }
    }

    if (speed == 0 && m_host.isSlowRendering() && m_host.isAlternateDrawingAllowed())
        mode = oddFrame ? FrameFull : FrameLogicOnly;

    const bool drawingResumes = previousMode == FrameLogicOnly && mode != FrameLogicOnly;
    const bool refresh = m_host.testFullShadowRefresh(drawingResumes);
    m_fullShadowRefresh = (refresh && m_host.isSinglePlayerTrack() && speed == 0) || speed > 0;

    // Tested last so that it overrides every earlier choice, render-only included.
    if (m_host.getMinimisedCount() > 0)
        mode = FrameLogicOnly;
    // Before any row of the frame starts: the Culler's and the Render row's shadow passes read it.
    if (mode != FrameRenderOnly)
        m_host.tellShadowRefresh(m_fullShadowRefresh);
    if (mode == FrameFull) {
        // Culling and particles start before input so that they overlap it.
        m_host.signalRow(WorkerRows::RowCuller);
        m_host.signalRow(WorkerRows::RowParticles);
    }
    m_frameMode = mode;

    m_host.clearControlFlags();
    if (previousMode == FrameFull)
        m_host.waitFrameGate();
    m_host.updateEvents();

    if (mode == FrameRenderOnly) {
        m_host.setRenderOnlyRequest();
        m_host.signalRow(WorkerRows::RowRender);
        m_host.waitRow(WorkerRows::RowRender);
    } else {
        runWorkers(mode);
        // At normal speed the streak decides, not the mode: the first logic-only frame of a streak
        // still presents, the second does not.
        const bool presents = speed == 0 ? m_logicOnlyStreak < kMaxLogicOnlyStreak : mode != FrameLogicOnly;
        if (presents)
            m_host.present(m_presentArgument);
        // No row runs now: the next frame's Culler reads what this tick decided.
        m_host.tellTrackRenderer(mode == FrameFull);
        m_host.prepareTick(mode == FrameLogicOnly);
    }

    m_host.dispatchMessages();
    m_host.pollTimers(static_cast<uint32_t>(m_host.getMicroseconds() / 1000));
    m_host.pollSystemObjects();

    int64_t now = m_host.getMicroseconds();
    m_logicClock += kTickMicroseconds;

    if (speed <= 0) {
        // Messages are served between sleeps, and the rest is worked out afresh on each pass, so a
        // changed pacing mode or clock takes effect during the wait.
        for (int64_t remaining = timeToWait(now); remaining > 0; remaining = timeToWait(now)) {
            m_host.dispatchMessages();
            if (remaining > kSleepThreshold)
                m_host.sleepOneMillisecond();
            else
                m_host.sleepMicroseconds(remaining);
            now = m_host.getMicroseconds();
        }
    }

    // With the clock 100000 µs behind while editing, it is moved to 66664 µs behind and the other
    // 33336 µs are never caught up.
    if (pacing == PacingEditing && now - m_logicClock > kMaxEditingBacklog)
        m_logicClock = now - kMaxEditingBacklog;
    else if (pacing == PacingRiding && speed == 0 && now - m_logicClock > kMaxRidingBacklog && m_host.isSinglePlayerTrack())
        m_logicClock = now - kMaxRidingBacklog;

    m_host.updatePlatformClients();
    m_host.reportFrameStatistics();
    m_host.onFrameEnd(m_frameIndex);
    ++m_frameIndex;
    m_nextFrameStart = now;
}

int64_t MainLoop::timeToWait(int64_t now) const
{
    // Free pacing measures from this frame's start: after 10000 µs of work, 6666 remain. The other
    // modes measure from the clock: entered at time 0, it stands at 49998 after three frames, so
    // the third waits until 16666 and the first two do not wait.
    if (getPacingMode() == PacingFree)
        return kTickMicroseconds - (now - m_frameStart);
    return (m_logicClock - kMaxAhead) - now;
}

void MainLoop::runWorkers(uint32_t mode)
{
    const bool logicOnly = mode == FrameLogicOnly;
    m_host.signalRow(WorkerRows::RowPlatform);
    m_host.signalRow(WorkerRows::RowLogic);
    // Render-only frames do not come here, so this branch means a full frame, whose Culler and
    // Particles rows runFrame has already signalled.
    if (!logicOnly) {
        m_host.signalRow(WorkerRows::RowRender);
        m_host.signalRow(WorkerRows::RowMenu);
        m_host.waitRow(WorkerRows::RowParticles);
        m_host.waitRow(WorkerRows::RowCuller);
    }
    m_host.waitRow(WorkerRows::RowLogic);
    if (!logicOnly) {
        m_host.waitRow(WorkerRows::RowMenu);
        m_host.waitRow(WorkerRows::RowRender);
    }
    m_host.waitRow(WorkerRows::RowPlatform);
}

void MainLoop::stepLogicTime(int32_t ticks)
{
    // The milliseconds are rounded towards zero for the log only: 3 ticks print as 49ms, but the
    // clock moves by 49998 µs.
    KZ_LOG_INFO("Adjusting logic time by %d ticks (%dms)\n",
                ticks, static_cast<int32_t>(static_cast<int64_t>(ticks) * kTickMicroseconds / 1000));
    m_logicClock += static_cast<int64_t>(ticks) * kTickMicroseconds;
}

int32_t MainLoop::ticksBehind()
{
    // The acquire pairs with the release in enter, so a caller that sees the flag also sees the
    // clock set there.
    if (!m_entered.load(std::memory_order_acquire))
        return 0;
    const int64_t behind = m_host.getMicroseconds() - m_logicClock;
    // Part ticks are dropped, so 40000 µs behind gives 2; the clamp comes before the narrowing to
    // 32 bits.
    return behind > 0 ? static_cast<int32_t>(std::min<int64_t>(behind / kTickMicroseconds, INT32_MAX)) : 0;
}

void MainLoop::resetLogicTime(int32_t milliseconds)
{
    // The clock is the loop's own; other threads only post the request.
    if (currentThreadKey() != m_ownerThread.load(std::memory_order_relaxed)) {
        m_pendingReset.store(milliseconds, std::memory_order_release);
        return;
    }
    applyReset(milliseconds);
}

void MainLoop::applyReset(int32_t milliseconds)
{
    // A delay of 500 puts the clock 500000 µs ahead, and riding or editing then sleeps until real
    // time is within kMaxAhead of it.
    m_logicClock = m_host.getMicroseconds() + static_cast<int64_t>(milliseconds) * 1000;
    m_logicOnlyStreak = 0;
}
