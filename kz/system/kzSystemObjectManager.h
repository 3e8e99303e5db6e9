#pragma once

#include "kz/system/kzSystemObject.h"
#include "kz/base/kzSpinCriticalSection.h"
#include "kz/thread/kzWinSemaphore.h"

#include <cstdint>

namespace kz::system {

// The table of waitable objects one thread waits on, in registration order. It is itself a
// system object: other threads add an object (or mark one with index -1) and signal it, and the
// waiting thread rebuilds the handle array when it sees the signal. The handle array is only
// touched by the waiting thread; the lock keeps additions from other threads whole.
class SystemObjectManager : public thread::WinSemaphore {
public:
    static constexpr uint32_t kCapacity = 32;

    SystemObjectManager();
    ~SystemObjectManager() override;

    // Stores the object in the next free slot and sets its index to that slot; its handle is
    // waited on after the next rebuild. False, with a log line, when the table is full or the
    // object is null.
    bool add(SystemObject* object);

    void onSignal() override { rebuild(); }
    // Drops the objects marked -1 (closing their handles and telling each it was removed),
    // keeping the order of the others, and refills the handle array. The indexes of the remaining objects are not renumbered.
    void rebuild();

    static constexpr int32_t kNoSignal = -1;
    static constexpr int32_t kWaitError = -2;

    // Waits up to timeoutMs for any handle, takes it and calls its object's onSignal. The slot
    // of that object, kNoSignal on time-out, or kWaitError for an empty array or a failed wait.
    // 0 only polls.
    int32_t waitAndDispatch(uint32_t timeoutMs);

    // Under the lock: other threads add objects while the waiting thread reads the table.
    uint32_t getObjectCount() const;
    SystemObject* getObject(uint32_t slot) const;
    uint32_t getHandleCount() const { return m_handleCount; }
    SystemHandle getHandleAt(uint32_t slot) const { return slot < m_handleCount ? m_handles[slot] : kInvalidSystemHandle; }

private:
    SystemObject* m_objects[kCapacity] = {};
    uint32_t m_objectCount = 0;
    SystemHandle m_handles[kCapacity] = {};
    uint32_t m_handleCount = 0;
    mutable thread::SpinCriticalSection m_tableLock;
};

} // namespace kz::system
