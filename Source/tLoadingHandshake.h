#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

// The flags the loading screen's thread and the start-up share, with waits that end as soon as
// the flag they wait for is raised. "Loading done" is raised once by the start-up, "screen
// closed" once by the loader thread when its movie has played its exit, "finished" when its body
// has returned; "stop" asks the loader to end at once. Every wait is a timed wait on one
// condition variable, so that no side polls.
class LoadingHandshake {
public:
    void setLoadingDone() { raise(m_loadingDone); }
    bool isLoadingDone() const { return m_loadingDone.load(std::memory_order_acquire); }
    void setScreenClosed() { raise(m_screenClosed); }
    bool isScreenClosed() const { return m_screenClosed.load(std::memory_order_acquire); }
    void setFinished() { raise(m_finished); }
    bool isFinished() const { return m_finished.load(std::memory_order_acquire); }
    void requestStop() { raise(m_stop); }
    bool isStopRequested() const { return m_stop.load(std::memory_order_acquire); }

    // The loader's pause between two steps of a frame: false, at once, when a stop is requested.
    bool pause(uint32_t milliseconds) { return !waitFor(m_stop, milliseconds); }
    // True once the screen is closed; false when the time has passed first.
    bool waitScreenClosed(uint32_t milliseconds) { return waitFor(m_screenClosed, milliseconds); }
    bool waitFinished(uint32_t milliseconds) { return waitFor(m_finished, milliseconds); }

private:
    void raise(std::atomic<bool>& flag);
    bool waitFor(const std::atomic<bool>& flag, uint32_t milliseconds);

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::atomic<bool> m_loadingDone{false};
    std::atomic<bool> m_screenClosed{false};
    std::atomic<bool> m_finished{false};
    std::atomic<bool> m_stop{false};
};
