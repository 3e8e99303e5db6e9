#pragma once

#include <cstdint>

// One piece of work carried from the thread that decides it to the thread allowed to do it
// (the consumer of a row of DelayedOperationQueue).
class DelayedOperation {
public:
    DelayedOperation() = default;
    virtual ~DelayedOperation() = default;

    DelayedOperation(const DelayedOperation&) = delete;
    DelayedOperation& operator=(const DelayedOperation&) = delete;

    // Runs on the row's consumer thread, exactly once per queueing.
    virtual void run() = 0;

    // Passes of its row that still skip the operation; 0 runs it in the next pass.
    int32_t m_framesToWait = 0;
    // Cleared by producers that keep the object and queue it again after each run.
    bool m_deleteAfterRun = true;
};
