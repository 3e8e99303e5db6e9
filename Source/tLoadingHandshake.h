#pragma once

#include "kz/thread/kzThreadLife.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

// What the loading screen's thread and the start-up share: flags with waits that end as soon as
// the flag they wait for is raised, and the thread's life. "Loading done" is raised once by the
// start-up, "screen closed" once by the loader thread when its movie has played its exit; the
// life's stop request asks the loader to end at once. Every wait is a timed wait, so that no side
// polls.
class LoadingHandshake {
public:
    // The clock measures the owner's join deadline (the engine clock unless a test injects one).
    explicit LoadingHandshake(kz::thread::ThreadLife::Clock clock = kz::thread::ThreadLife::Clock());

    void setLoadingDone() { raise(m_loadingDone); }
    bool isLoadingDone() const { return m_loadingDone.load(std::memory_order_acquire); }
    void setScreenClosed() { raise(m_screenClosed); }
    bool isScreenClosed() const { return m_screenClosed.load(std::memory_order_acquire); }
    bool isStopRequested() const { return m_life.isStopRequested(); }

    // The loader's pause between two steps of a frame: false, at once, when a stop is requested.
    bool pause(uint32_t milliseconds) { return !m_life.waitForStop(milliseconds); }
    // True once the screen is closed; false when the time has passed first.
    bool waitScreenClosed(uint32_t milliseconds);

    // The owner stops and joins the loader thread through it.
    kz::thread::ThreadLife& getLife() { return m_life; }

private:
    void raise(std::atomic<bool>& flag);

    kz::thread::ThreadLife m_life;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::atomic<bool> m_loadingDone{false};
    std::atomic<bool> m_screenClosed{false};
};
