#pragma once

#include <atomic>
#include <mutex>

#include "ViroriDeze/Platform/Core/PlatformTypes.h"

namespace hs {

// The value of an asynchronous result, shared by its handles: set by the job on the scheduler and
// read from any thread. The last released reference destroys it.
template <typename T>
class ResultValueHolder {
public:
    void addRef() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    void release()
    {
        if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
    void set(const T& value)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_value = value;
    }
    T get() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_value;
    }

private:
    std::atomic<Vexmar::qInt32> m_refCount{0};
    mutable std::mutex m_mutex;
    T m_value{};
};

} // namespace hs
