#pragma once

#include "kz/thread/kzRunnable.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

namespace kz::thread {
class Semaphore;
} // namespace kz::thread

// What each worker row does once per signal. Row numbers are WorkerRows::Row values.
class WorkerRowWork {
public:
    virtual ~WorkerRowWork() = default;
    // The row's work for one frame; for the Render row the frame's drawing.
    virtual void doRowWork(int32_t row) = 0;
    // The Render row's render-only form: the renderer repeats its last frame.
    virtual void repeatRenderFrame() {}
    // The Render row's work after its done signal (the virtual texture's update).
    virtual void doLateRenderWork() {}
    // Asked once when the Render row starts: whether its monitor samples at all.
    virtual bool isPerformanceEvaluationOn() { return false; }
    // Whether this drawn frame counts for the monitor: a game state other than the menus, a
    // running track and a visible window.
    virtual bool isRenderFrameSampled() { return false; }
};

// Whether drawing has been slower than a tick: the average of the Render row's work over the last
// 180 sampled frames above 16200 microseconds. Sampled by the Render thread and reset by the track
// on its own row, so the counters change under a lock of their own.
class RenderMonitor {
public:
    static constexpr uint32_t kSampleCount = 180;
    static constexpr uint32_t kSlowAverage = 16200;

    void addSample(uint32_t microseconds);
    // A frame that does not count: the flag and the samples are cleared.
    void skipSample() { reset(); }
    void reset();

    bool isSlowRendering() const { return m_slow.load(std::memory_order_relaxed); }
    uint32_t getSampleSum() const;
    uint32_t getSampleCount() const;

private:
    mutable std::mutex m_countersLock;
    std::atomic<bool> m_slow{false};
    uint32_t m_sum = 0;
    uint32_t m_count = 0;
};

// The six worker threads of the frame, each owning one row: it sleeps on the row's start
// semaphore, does the row's work once per signal and signals the row's done semaphore. The main
// loop decides which rows a frame needs and waits for each, so row work never overlaps the main
// thread's work between frames. The Render row signals the frame gate after its late work.
//
// Everything the row threads read (semaphores, runnables, clock, monitor) lives in one block of
// its own: a row that does not end when it is stopped keeps that block for the rest of the
// process, so its work can still finish and signal.
class WorkerRows {
public:
    enum Row : int32_t {
        RowMain = 0, // the main thread: no semaphores
        RowMenu = 1,
        RowRender = 2,
        RowLogic = 3,
        RowParticles = 4,
        RowCuller = 5,
        RowPlatform = 6,
        kRowCount = 7,
    };

    // Microseconds of the engine clock, or a test's.
    using Clock = std::function<int64_t()>;

    // How long stop waits for each row to end.
    static constexpr uint32_t kStopDeadlineMs = 5000;

    WorkerRows(WorkerRowWork& work, Clock clock);
    // Stops and joins the rows that still run.
    ~WorkerRows();

    WorkerRows(const WorkerRows&) = delete;
    WorkerRows& operator=(const WorkerRows&) = delete;

    // Creates the semaphores and the frame gate, then the six threads in the order "Render",
    // "Logic", "Particles", "Culler", "Menu", "VelbyWin". Needs the thread manager. False when a
    // semaphore or a thread cannot be made; what was started is stopped again.
    bool start();
    // Asks every row to end after its current work, wakes it and joins it within the deadline.
    // True when every row ended. False when a row is still busy: it is logged by name and left
    // running with what it reads, and the caller must keep the row's work object alive too.
    // Safe to call twice.
    bool stop();
    bool isStarted() const { return m_started; }

    // The main loop's side of the hand-over.
    void signalRow(int32_t row);
    void waitRow(int32_t row);
    void waitFrameGate();
    void setRenderOnlyRequest();

    // The worker's side: waits for the start signal and notes the time; false when the row must
    // end instead.
    bool beginRowWork(int32_t row);
    void endRowWork(int32_t row);

    RenderMonitor& getRenderMonitor();
    int64_t getWorkStartTime(int32_t row) const;

    static const char* getRowName(int32_t row);
    static uint32_t getRoleBit(int32_t row);

    // What the row threads share; defined with the rows.
    class Shared;

private:
    WorkerRowWork& m_work;
    Clock m_clock;
    Shared* m_shared = nullptr;
    bool m_started = false;
};

// The runnables of the six threads: each runs its row of the rows it was made for.
class WorkerRowRunnable : public kz::thread::Runnable {
public:
    WorkerRowRunnable(WorkerRows::Shared& rows, int32_t row) : m_rows(rows), m_row(row) {}
    int32_t run() override;

private:
    WorkerRows::Shared& m_rows;
    int32_t m_row;
};

class ThreadClassMenu : public WorkerRowRunnable {
public:
    explicit ThreadClassMenu(WorkerRows::Shared& rows) : WorkerRowRunnable(rows, WorkerRows::RowMenu) {}
};
class ThreadClassRender : public WorkerRowRunnable {
public:
    explicit ThreadClassRender(WorkerRows::Shared& rows) : WorkerRowRunnable(rows, WorkerRows::RowRender) {}
};
class ThreadClassLogic : public WorkerRowRunnable {
public:
    explicit ThreadClassLogic(WorkerRows::Shared& rows) : WorkerRowRunnable(rows, WorkerRows::RowLogic) {}
};
class ThreadClassParticles : public WorkerRowRunnable {
public:
    explicit ThreadClassParticles(WorkerRows::Shared& rows) : WorkerRowRunnable(rows, WorkerRows::RowParticles) {}
};
class ThreadClassCuller : public WorkerRowRunnable {
public:
    explicit ThreadClassCuller(WorkerRows::Shared& rows) : WorkerRowRunnable(rows, WorkerRows::RowCuller) {}
};
class ThreadClassVelbyWin : public WorkerRowRunnable {
public:
    explicit ThreadClassVelbyWin(WorkerRows::Shared& rows) : WorkerRowRunnable(rows, WorkerRows::RowPlatform) {}
};
