#pragma once

#include "kz/base/kzString.h"
#include "kz/thread/kzRunnable.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace kz::thread {

class ThreadListener {
public:
    virtual ~ThreadListener() = default;
    virtual void onThreadExit(int32_t number) = 0;
    virtual void onThreadTerminated(int32_t number) = 0;
};

// An engine thread as its users see it.
class Thread {
public:
    enum State : int32_t {
        StateCreated = 0,  // the new thread has not yet run
        StateRunning = 1,
        StateWaiting = 2,  // at its start semaphore
        StateFinished = 3,
    };

    virtual ~Thread() = default;
    virtual bool suspend() = 0;
    virtual bool resume() = 0;
    // Waits for the thread to end. False at once for a thread that has ended or has not yet run.
    virtual bool join() = 0;
    // Waits at most the given time for the thread to end. True once it has ended (now or before);
    // false while it still runs.
    virtual bool joinFor(uint32_t milliseconds) = 0;
    // Lets the thread go on alone, reaped by the system when it ends; it can no longer be joined.
    virtual void detach() = 0;
    virtual int32_t getState() = 0;
    // Validates 0 to 7; nothing else changes.
    virtual bool setProcessor(int32_t processor) = 0;
    // Lets a thread waiting at its start semaphore run; false if it was already let go.
    virtual bool start() = 0;
    // The runnable's result, 0 before it ends.
    virtual int32_t getExitCode() = 0;
    virtual String getName() = 0;
    // Engine priority 0 (idle) to 255 (time critical).
    virtual bool setPriority(int32_t priority) = 0;
    virtual int32_t getPriority() = 0;
    virtual bool terminate() = 0;
    virtual int32_t getNumber() = 0;
    virtual uint32_t getSystemId() = 0;
};

// The state every thread kind keeps. State words are written by the thread itself and by the
// controlling calls and read without a lock.
class BaseThread : public Thread {
public:
    int32_t getState() override { return m_state.load(); }
    // Returns once the new thread has run far enough to leave StateCreated.
    void waitUntilEntered() const { m_state.wait(StateCreated); }
    int32_t getExitCode() override { return m_exitCode.load(); }
    String getName() override { return m_name; }
    int32_t getNumber() override { return m_number; }
    uint32_t getSystemId() override { return m_systemId.load(); }

protected:
    BaseThread(int32_t number, const String& name, Runnable* runnable, ThreadListener* listener);

    int32_t m_number;
    std::atomic<uint32_t> m_systemId{0};
    String m_name;
    Runnable* m_runnable;
    ThreadListener* m_listener;
    std::atomic<int32_t> m_exitCode{0};
    std::atomic<int32_t> m_state{StateCreated};
};

// Shared ownership of an engine thread: the last holder's release deletes the thread (on the
// releasing thread, which then waits for the thread to end).
using ThreadRef = std::shared_ptr<Thread>;

// Creates an engine thread through the thread manager: numbered, registered and running its
// entry, waiting at its start semaphore unless start is set. Empty without a manager or when the
// system refuses a thread.
ThreadRef createThread(Runnable* runnable, const String& name, bool start);

// Starts the runnable on a thread of its own: through the thread manager when there is one, else
// (tools, tests) on a thread only its owner knows, stopped and joined the same way. Empty when the
// system refuses a thread.
ThreadRef startOwnedThread(Runnable* runnable, const String& name);

// The calling thread's engine number; 0 on a thread the engine never registered.
int32_t getCurrentThreadNumber();

// The calling thread, empty when it is not registered or there is no manager.
ThreadRef getCurrentThread();

void sleep(uint32_t milliseconds);
// Sleeps microseconds / 1000 milliseconds.
void sleepMicroseconds(uint32_t microseconds);

} // namespace kz::thread
