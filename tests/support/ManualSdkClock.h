#pragma once

// A hand-driven clock for the online SDK: installed as its clock object for the life of the
// object, it answers the time it is set to, and the SDK's poll sleeps advance it instead of
// waiting. holdSleepers(true) parks every sleeper until it is released, so that a test can see a
// thread waiting without that thread spinning.

#include "ViroriDeze/Platform/Core/SystemClock.h"
#include "ViroriDeze/Platform/Core/Time.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace zvtest {

class ManualSdkClock : public Vexmar::ClockObject {
public:
    explicit ManualSdkClock(std::uint64_t start = 1000) : m_now(start)
    {
        m_previous = Vexmar::SystemClock::SetClockObject(this);
    }
    ~ManualSdkClock() override
    {
        holdSleepers(false);
        Vexmar::SystemClock::SetClockObject(m_previous);
    }
    ManualSdkClock(const ManualSdkClock&) = delete;
    ManualSdkClock& operator=(const ManualSdkClock&) = delete;

    void GetTime(std::uint64_t& time) override
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        time = m_now;
    }

    void Sleep(std::uint32_t milliseconds) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_sleeps;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return !m_hold; });
        m_now += milliseconds;
    }

    void set(std::uint64_t now)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_now = now;
    }
    void advance(std::int64_t milliseconds)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_now += static_cast<std::uint64_t>(milliseconds);
    }
    std::uint64_t now()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_now;
    }

    // The SDK's own time line, on which it measures its deadlines. It never runs back, so when
    // threads read this clock in a race it may step a few milliseconds ahead of now(): a wait is
    // measured as the difference of two readings of this, not of now().
    static std::uint64_t timeLine() { return Vexmar::Time::GetTime().GetValue(); }

    void holdSleepers(bool hold)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_hold = hold;
        m_changed.notify_all();
    }
    // Blocks until at least count sleeps have begun.
    void waitForSleeps(std::uint64_t count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_sleeps >= count; });
    }
    std::uint64_t sleeps()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_sleeps;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::uint64_t m_now;
    std::uint64_t m_sleeps = 0;
    bool m_hold = false;
    Vexmar::ClockObject* m_previous = nullptr;
};

} // namespace zvtest
