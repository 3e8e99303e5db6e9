#pragma once

#include "kz/thread/kzSystemObject.h"

#include <cstdint>

namespace kz::thread {

// A counting semaphore. It is also a system object, so a thread can wait on it among the other
// waitable objects of its table.
class Semaphore : public kz::system::SystemObject {
public:
    // The count every thread's start semaphore and the work queues are created with.
    static constexpr int32_t kMaximumCount = 0x7FFFFFFF;

    // A new semaphore holding initialCount, never more than maximumCount; null when the counts
    // are inconsistent or the system has no object left. The caller owns it.
    static Semaphore* create(int32_t initialCount, int32_t maximumCount);

    ~Semaphore() override;

    void onSignal() override = 0;
    // Without a handle, every operation below does nothing and answers false.
    // Waits for a count without time limit; true when one was taken.
    virtual bool wait() = 0;
    // Adds one count; false when that would pass the maximum.
    virtual bool signal() = 0;
    // Takes a count if one is there at once.
    virtual bool tryWait() = 0;
    virtual bool waitFor(uint32_t milliseconds) = 0;
    // Always 0: the count cannot be read without taking it.
    virtual int32_t getCount() = 0;
    virtual bool isValid() const = 0;

protected:
    Semaphore(int32_t kind, kz::system::SystemHandle handle) : SystemObject(kind, handle) {}
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;
};

} // namespace kz::thread
