#pragma once

#include <atomic>

namespace Vexmar {

// A process-wide object made by the first of a run of counted starts and destroyed by the last
// matching stop. The counting is atomic; the host does not start and stop from two threads at once.
template <typename T>
class CountedInstance {
public:
    void Start()
    {
        if (m_iStarts.fetch_add(1) == 0)
            m_pInstance.store(new T(), std::memory_order_release);
    }
    void Stop()
    {
        if (m_iStarts.fetch_sub(1) == 1)
            delete m_pInstance.exchange(nullptr, std::memory_order_acq_rel);
    }
    T* Get() const { return m_pInstance.load(std::memory_order_acquire); }

private:
    std::atomic<int> m_iStarts{0};
    std::atomic<T*> m_pInstance{nullptr};
};

} // namespace Vexmar
