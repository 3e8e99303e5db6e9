/*
 * Keeps each row of delayed operations as a growing array under its own lock and runs it pass by
 * pass. Producers append through queueOperation; the row's consumer walks the array in processRow,
 * which counts waiting operations down and runs the due ones with the lock released. Outside the
 * destructor, a row's storage and count are touched only with its lock held.
 */
#include "Source/DelayedOperation/tDelayedOperationQueue.h"

#include "Source/DelayedOperation/tDelayedOperation.h"
#include "kz/base/kzLogSink.h"
#include "kz/thread/kzMutex.h"

#include <cstring>

DelayedOperationQueue::DelayedOperationQueue()
{
    // The lock is recursive, so a visit inside forEachOperation can still call getCount or
    // getOperation on the same row without blocking itself.
    for (Row& row : m_rows)
        row.m_lock = kz::thread::Mutex::create(kz::thread::Mutex::TypeRecursive);
}

DelayedOperationQueue::~DelayedOperationQueue()
{
    for (Row& row : m_rows) {
        for (uint32_t i = 0; i < row.m_count; ++i)
            if (row.m_storage[i]->m_deleteAfterRun)
                delete row.m_storage[i];
        delete[] row.m_storage;
        delete row.m_lock;
    }
}

void DelayedOperationQueue::queueOperation(DelayedOperation* operation, int32_t row, int32_t frames)
{
    if (operation == nullptr)
        return;
    if (!isValidRow(row)) {
        KZ_LOG_ERROR("Delayed operation queued into row %d, which does not exist\n", row);
        if (operation->m_deleteAfterRun)
            delete operation;
        return;
    }
    // Set before the operation enters the row, since the consumer may read it as soon as the lock
    // is free. With 2, two passes count it down to 0 and the third runs it.
    if (frames > 0)
        operation->m_framesToWait = frames;

    Row& r = m_rows[row];
    r.m_lock->lock();
    if (r.m_count == r.m_capacity) {
        const uint32_t capacity = r.m_capacity == 0 ? 1 : r.m_capacity * 2;
        DelayedOperation** storage = new DelayedOperation*[capacity];
        if (r.m_count > 0)
            std::memcpy(storage, r.m_storage, r.m_count * sizeof(DelayedOperation*));
        delete[] r.m_storage;
        r.m_storage = storage;
        r.m_capacity = capacity;
    }
    r.m_storage[r.m_count++] = operation;
    r.m_lock->unlock();
}

namespace {
thread_local int32_t t_runningRow = -1;
}

int32_t DelayedOperationQueue::getRunningRow()
{
    return t_runningRow;
}

void DelayedOperationQueue::processRow(int32_t row)
{
    if (!isValidRow(row))
        return;
    Row& r = m_rows[row];
    r.m_lock->lock();
    // Operations that still wait are packed to the front; keep is never above j, so a slot is
    // overwritten only after it was read.
    uint32_t keep = 0;
    // Count and storage are read afresh at every step: a run (or another thread while the lock is
    // released) may append and move the storage.
    for (uint32_t j = 0; j < r.m_count; ++j) {
        DelayedOperation* operation = r.m_storage[j];
        // The slot is empty while its operation waits or runs: an operation that walks the row
        // (forEachOperation) must not meet one already run and deleted.
        r.m_storage[j] = nullptr;
        if (operation->m_framesToWait != 0) {
            --operation->m_framesToWait;
            r.m_storage[keep++] = operation;
            continue;
        }
        r.m_lock->unlock();
        // Read before the run, because an operation its producer keeps may be gone or queued again
        // afterwards. The second read lets run() clear the flag and keep the object.
        const bool deleteAfterRun = operation->m_deleteAfterRun;
        const int32_t outerRow = t_runningRow;
        t_runningRow = row;
        operation->run();
        t_runningRow = outerRow;
        if (deleteAfterRun && operation->m_deleteAfterRun)
            delete operation;
        r.m_lock->lock();
    }
    r.m_count = keep;
    r.m_lock->unlock();
}

void DelayedOperationQueue::processAll()
{
    for (int32_t row = 0; row < kMainThreadRowCount; ++row)
        processRow(row);
}

uint32_t DelayedOperationQueue::getCount(int32_t row) const
{
    if (!isValidRow(row))
        return 0;
    const Row& r = m_rows[row];
    r.m_lock->lock();
    const uint32_t count = r.m_count;
    r.m_lock->unlock();
    return count;
}

uint32_t DelayedOperationQueue::getCapacity(int32_t row) const
{
    if (!isValidRow(row))
        return 0;
    const Row& r = m_rows[row];
    r.m_lock->lock();
    const uint32_t capacity = r.m_capacity;
    r.m_lock->unlock();
    return capacity;
}

// The template in the header sees Mutex only as a declared name, so it locks through these two.
void DelayedOperationQueue::lockRow(Row& row)
{
    row.m_lock->lock();
}

void DelayedOperationQueue::unlockRow(Row& row)
{
    row.m_lock->unlock();
}

// The pointer is good only until the consumer runs the operation; a slot emptied by a running pass
// gives null.
const DelayedOperation* DelayedOperationQueue::getOperation(int32_t row, uint32_t index) const
{
    if (!isValidRow(row))
        return nullptr;
    const Row& r = m_rows[row];
    r.m_lock->lock();
    const DelayedOperation* operation = index < r.m_count ? r.m_storage[index] : nullptr;
    r.m_lock->unlock();
    return operation;
}
