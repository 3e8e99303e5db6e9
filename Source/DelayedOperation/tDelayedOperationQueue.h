#pragma once

#include <cstdint>

namespace kz::thread {
class Mutex;
}

class DelayedOperation;

// Nine rows of delayed operations, each with one consumer thread that runs its row once a frame:
// rows 0 to 5 the main thread between frames (processAll), 6 and 7 the Menu row, 8 the Particles
// row. Any thread may queue into any row. No lock is held while an operation runs, so a run may
// queue into any row, its own included: an operation queued into a row that the current pass has
// not finished yet runs in that same pass.
class DelayedOperationQueue {
public:
    static constexpr int32_t kRowCount = 9;
    // The rows processAll passes over, in this order: 0 to kMainThreadRowCount - 1.
    static constexpr int32_t kMainThreadRowCount = 6;

    DelayedOperationQueue();
    // Operations still queued are not run; those flagged m_deleteAfterRun are deleted, the others
    // stay their producers'.
    ~DelayedOperationQueue();

    DelayedOperationQueue(const DelayedOperationQueue&) = delete;
    DelayedOperationQueue& operator=(const DelayedOperationQueue&) = delete;

    // The queue owns the operation from now on. Frames above 0 replace its m_framesToWait. A row
    // outside 0 to 8 is refused with a log line and the operation is deleted when it is flagged
    // m_deleteAfterRun, so that it is neither lost nor run by the wrong thread.
    void queueOperation(DelayedOperation* operation, int32_t row, int32_t frames);

    // One pass over the row; only the row's consumer calls it.
    void processRow(int32_t row);
    // One pass over rows 0 to 5 in order; main thread only, between frames. Each row is locked as
    // in processRow: job completions on worker threads may queue meanwhile.
    void processAll();

    // The row whose operation runs on the calling thread now, or -1.
    static int32_t getRunningRow();

    // For tests and diagnostics; taken under the row's lock.
    uint32_t getCount(int32_t row) const;
    uint32_t getCapacity(int32_t row) const;
    // The index-th operation waiting in the row, or null; it stays the queue's.
    const DelayedOperation* getOperation(int32_t row, uint32_t index) const;
    // Calls visit with every operation waiting in the row, under the row's lock; visit may change
    // an operation's payload but must not queue into the row.
    template <typename Visit>
    void forEachOperation(int32_t row, Visit visit)
    {
        if (!isValidRow(row))
            return;
        Row& r = m_rows[row];
        lockRow(r);
        // While the row runs, slots of operations taken out are empty.
        for (uint32_t i = 0; i < r.m_count; ++i)
            if (r.m_storage[i] != nullptr)
                visit(r.m_storage[i]);
        unlockRow(r);
    }

private:
    struct Row {
        kz::thread::Mutex* m_lock = nullptr;
        DelayedOperation** m_storage = nullptr;
        uint32_t m_count = 0;
        uint32_t m_capacity = 0;
    };

    static bool isValidRow(int32_t row) { return row >= 0 && row < kRowCount; }
    static void lockRow(Row& row);
    static void unlockRow(Row& row);

    Row m_rows[kRowCount];
};
