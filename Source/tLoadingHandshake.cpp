#include "Source/tLoadingHandshake.h"

#include <chrono>
#include <utility>

LoadingHandshake::LoadingHandshake(kz::thread::ThreadLife::Clock clock) : m_life(std::move(clock)) {}

void LoadingHandshake::raise(std::atomic<bool>& flag)
{
    {
        // Raised under the lock, so that a waiter between its test and its wait cannot miss it.
        std::lock_guard<std::mutex> hold(m_lock);
        flag.store(true, std::memory_order_release);
    }
    m_changed.notify_all();
}

bool LoadingHandshake::waitScreenClosed(uint32_t milliseconds)
{
    std::unique_lock<std::mutex> hold(m_lock);
    return m_changed.wait_for(hold, std::chrono::milliseconds(milliseconds),
                              [this] { return isScreenClosed(); });
}
