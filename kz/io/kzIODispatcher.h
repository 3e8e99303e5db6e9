#pragma once

#include "kz/base/kzFifoAllocator.h"
#include "kz/base/kzRingQueue.h"
#include "kz/base/kzSettings.h"
#include "kz/io/kzIOEvent.h"
#include "kz/base/kzSpinCriticalSection.h"
#include "kz/thread/kzWinSemaphore.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace kz::io {

class IOInterrupt;

// A queue of records for one consuming thread. Records are copied into the dispatcher's fixed
// ring pool, so queueing never touches the heap (the queue's pointer ring grows when needed).
class IODispatcher {
public:
    class Settings : public SettingsOf<Settings> {
    public:
        KZ_SETTING_ENUM(Option, OptionNone, OptionMessageBufferSize);

        SettingArray<SettingNumber> m_options;

        static const SettingsSchema& schema();
    };

    IODispatcher();
    virtual ~IODispatcher();
    IODispatcher(const IODispatcher&) = delete;
    IODispatcher& operator=(const IODispatcher&) = delete;

    // Logs the settings and sizes the pool from "OptionMessageBufferSize", rounded up to a
    // power of two. Records still queued are dropped.
    void init();

    // Appends a record that lives in this dispatcher's pool.
    virtual void post(IOMessage* message);

    // Copies the record into the pool and posts it; dropped, with an error line, when the pool
    // has no room.
    void addMessage(const IOMessage& message);

    // Queues an interrupt of the given type for the device: type 1 on the I/O subsystem's device
    // dispatcher, type 2 as a task of the task manager. Others are refused.
    static void requestInterrupt(IODevice* device, uint32_t type, const IOEvent& event);

    // Handles queued records in order until the queue is empty; returns how many.
    uint32_t dispatchAll();
    // Handles the first queued record; false when there was none.
    bool dispatchOne();

    // Drops every queued record whose target is the device, keeping the order of the others, and
    // returns their pool blocks. Returns how many were dropped.
    uint32_t removeMessagesFor(const IODevice* device);

    uint32_t getQueuedCount();
    // How many records were posted so far (wrapping); read before a drain, then handed to
    // waitForPost, so that a post in between is not missed.
    uint32_t getPostCount();
    // Waits at most ms for a post after the one that made postCount; true when one came. For a
    // thread that drains this queue and has nothing else to do until the next record.
    bool waitForPost(uint32_t postCount, uint32_t ms);
    Settings& getSettings() { return m_settings; }
    FifoAllocator& getPool() { return m_pool; }

    // Pool lengths (header included) of a plain record and of an interrupt.
    static uint32_t messageBlockLength();
    static uint32_t interruptBlockLength();

protected:
    // Copies an interrupt into the pool and posts it; false when the pool has no room.
    bool addInterrupt(IODevice* device, const IOEvent& event);

private:
    bool take(IOMessage*& out);
    // Destroys what the record holds and returns its block to the pool.
    void releaseRecord(IOMessage* message);
    void logExhausted();

    RingQueue<IOMessage*> m_queue;
    FifoAllocator m_pool;
    std::mutex m_postMutex;
    std::condition_variable m_posted;
    uint32_t m_postCount = 0;
    thread::SpinCriticalSection m_lock;
    Settings m_settings;
};

// The dispatcher whose records the I/O thread handles. Its semaphore is one of the objects the I/O
// thread waits on; every post releases it by one.
//
// It also runs calls on the I/O thread for other threads and tells them when each has run. The
// I/O thread reads from a device's descriptor, delivers to its listeners and runs its records
// without a lock: whatever decides whether the I/O thread still reaches a device (closing it,
// dropping it, changing its listeners) is such a call, so that the owner frees what the I/O
// thread used only once the call has returned.
class IODeviceDispatcher : public IODispatcher, public thread::WinSemaphore {
public:
    static constexpr int32_t kMaximumCount = 32;

    IODeviceDispatcher();
    ~IODeviceDispatcher() override;

    void post(IOMessage* message) override;
    // Runs the queued calls, then handles every queued record, not only one: posts beyond the
    // semaphore's maximum count are not counted, so one record per wake-up would leave records
    // behind. Calls queued meanwhile run between records, so that none waits for a long queue.
    void onSignal() override;

    // How long a caller waits for the serving thread to take its call: the stop deadline.
    static constexpr uint32_t kCallDeadlineMs = 5000;

    // Runs the operation on the thread that serves the dispatcher and returns once it has run
    // (true). The caller runs it itself when it is that thread, or when no thread serves the
    // dispatcher (then nothing else reaches the devices while the caller does).
    // A serving thread that has not taken the call by the deadline is stuck inside a handler: the
    // call is withdrawn, logged, and false returned; the operation has not run, so nothing the
    // stuck thread may reach has been cleared under it, and the caller keeps what it would have
    // freed. Later calls fail at once, without waiting again, until the thread takes calls again.
    // A call the thread has taken is waited for to its end.
    bool call(const std::function<void()>& operation, uint32_t deadlineMs = kCallDeadlineMs);
    // The calling thread serves the dispatcher until stopServing.
    void startServing();
    // No thread serves the dispatcher any more; the calls queued until then run on the calling
    // thread first, so that no caller waits for ever.
    void stopServing();

private:
    // A call waiting to run; it lives on the stack of the thread that waits for it.
    struct Call {
        const std::function<void()>* m_operation = nullptr;
        Call* m_next = nullptr;
        // The serving thread has taken it off the queue and runs it.
        bool m_taken = false;
        bool m_done = false;
    };

    void runCalls();
    // Takes a call not yet taken off the queue; under m_callMutex.
    void withdrawCall(Call* call);

    std::mutex m_callMutex;
    std::condition_variable m_callDone;
    Call* m_firstCall = nullptr;
    Call* m_lastCall = nullptr;
    // The system id of the serving thread; 0 while none serves.
    uint32_t m_server = 0;
    // A call found the serving thread stuck; cleared when the thread takes calls again.
    bool m_serverStuck = false;
};

} // namespace kz::io
