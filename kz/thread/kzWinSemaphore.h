#pragma once

// Runs on POSIX threads and eventfd (platform/os); named after the interface it stands in for.

#include "kz/thread/kzSemaphore.h"

namespace kz::thread {

// The system semaphore behind Semaphore::create. Its waitable handle is the system object's
// handle; whoever closes it (the owner's destructor, or a system-object table dropping the
// object) sets it to kInvalidSystemHandle so that it is closed once.
class WinSemaphore : public Semaphore {
public:
    WinSemaphore(int32_t initialCount, int32_t maximumCount);
    ~WinSemaphore() override;

    void onSignal() override {}
    bool wait() override;
    bool signal() override;
    bool tryWait() override;
    bool waitFor(uint32_t milliseconds) override;
    int32_t getCount() override { return 0; }
    bool isValid() const override { return m_handle != kz::system::kInvalidSystemHandle; }
};

} // namespace kz::thread
