#pragma once

#include "kz/system/kzSystemObject.h"

#include <cstdint>

namespace kz::system {

// A waitable timer that wakes the thread waiting on it once its timeout has passed. Subsystems
// keep one, one-shot, in their system-object table and re-arm it for the next software timer.
// Failed system calls are logged and otherwise ignored.
class Timer : public SystemObject {
public:
    enum Type : int32_t {
        TypeOneShot = 0,
        TypePeriodic = 1, // fires again every timeout; any other value is one-shot
    };

    static constexpr uint32_t kFlagRunning = 1;

    explicit Timer(int32_t type = TypeOneShot);
    // Closes the timer unless a system-object table already did.
    ~Timer() override;

    // Creates the system timer (auto-reset). False, with a warning, when the system refuses.
    bool init();
    // Arms the timer for the stored timeout; the running flag is set even when arming fails.
    void start();
    // Disarms the timer; the running flag is cleared even when that fails.
    void stop();
    // Stores t + 1 and starts the timer: the extra millisecond lets the timer fire after, not at,
    // a deadline that a poll at exactly that time would not yet serve. A negative result becomes
    // 0 (fire at once); below -1 that is reported.
    void setTimeout(int32_t t);

    int32_t getType() const { return m_type; }
    void setType(int32_t type) { m_type = type; }
    int32_t getTimeout() const { return m_timeout; }
    uint32_t getFlags() const { return m_flags; }
    bool isRunning() const { return (m_flags & kFlagRunning) != 0; }

private:
    int32_t m_type;
    int32_t m_timeout = 0;
    uint32_t m_flags = 0;
};

} // namespace kz::system
