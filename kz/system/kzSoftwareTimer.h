#pragma once

#include "kz/base/kzBinaryHeap.h"

#include <cstdint>

namespace kz::system {

class TimerManager;

// An object that acts after a delay or at a fixed period. It is scheduled on a TimerManager,
// which calls onTimeout on the manager's polling thread once the deadline has passed. All times
// are 32-bit readings of the engine's millisecond clock.
//
// A timer must be stopped before it is destroyed: the manager keeps a pointer to every pending
// timer and never owns one.
class SoftwareTimer : public BinaryHeapItem<unsigned int> {
public:
    enum Type : int32_t {
        TypeInactive = 0, // dropped without notice when it falls due
        TypeOneShot = 1,
        TypePeriodic = 2,
    };

    static constexpr uint32_t kFlagPending = 1;

    explicit SoftwareTimer(int32_t type = TypeInactive, uint32_t deadline = 0);

    virtual void onTimeout(uint32_t now) = 0;

    int32_t getType() const { return m_type; }
    void setType(int32_t type) { m_type = type; }
    uint32_t getPeriod() const { return m_period; }
    void setPeriod(uint32_t period) { m_period = period; }
    uint32_t getDeadline() const { return m_key; }
    uint32_t getStartTime() const { return m_startTime; }
    uint32_t getFlags() const { return m_flags; }
    bool isPending() const { return (m_flags & kFlagPending) != 0; }

protected:
    // Not virtual: timers are destroyed through their own classes, never through this base.
    ~SoftwareTimer() = default;

private:
    friend class TimerManager;

    int32_t m_type;
    uint32_t m_period = 0;
    uint32_t m_startTime = 0;
    uint32_t m_flags = 0;
};

} // namespace kz::system
