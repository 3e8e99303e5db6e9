/*
 * Queues messages and interrupts as records built in a pool, then delivers or runs them one at a
 * time on the thread that dispatches. Producers enter through addMessage or addInterrupt, which
 * post the record; dispatchOne takes it, handles it and returns its block. IODeviceDispatcher adds
 * a semaphore to wake its serving thread, and call, which runs a function on that thread and waits
 * for it. The queue, the post counter and the call list each have their own lock.
 */
#include "kz/io/kzIODispatcher.h"

#include "kz/base/kzString.h"
#include "kz/base/kzLogSink.h"
#include "kz/io/kzIODevice.h"
#include "kz/io/kzIODriver.h"
#include "kz/io/kzIOEventListener.h"
#include "kz/io/kzIOSubSystem.h"
#include "kz/thread/kzTaskManager.h"
#include "platform/os/osThread.h"

#include <chrono>
#include <new>

namespace kz::io {

static_assert(alignof(IOMessage) <= FifoAllocator::kAlignment, "pool payloads are 8-byte aligned");
static_assert(alignof(IOInterrupt) <= FifoAllocator::kAlignment, "pool payloads are 8-byte aligned");

const SettingsSchema& IODispatcher::Settings::schema()
{
    using S = IODispatcher::Settings;
    static const SettingsSchema schema = SettingsSchema::of<S>().table<&S::m_options>(S::kOptionNames);
    return schema;
}

IODispatcher::IODispatcher() : m_queue(4) {}

IODispatcher::~IODispatcher()
{
    // The records were built by placement new, so they are destroyed by hand here, while m_pool
    // still exists.
    IOMessage* message = nullptr;
    while (take(message))
        releaseRecord(message);
}

uint32_t IODispatcher::messageBlockLength()
{
    return FifoAllocator::blockLength(FifoAllocator::kHeaderSize + sizeof(IOMessage));
}

uint32_t IODispatcher::interruptBlockLength()
{
    // The pool's header is counted in, so that the result can be compared with the largest free
    // run.
    return FifoAllocator::blockLength(FifoAllocator::kHeaderSize + sizeof(IOInterrupt));
}

void IODispatcher::init()
{
    String text;
    m_settings.toString(text);
    KZ_LOG_INFO("Initializing IO dispatcher with settings <%s>\n", text.getData());
    const int option = Settings::OptionMessageBufferSize;
    const int32_t size = m_settings.m_options.getCount() > option ? m_settings.m_options[option].value : 0;
    // The records' blocks belong to the pool about to be replaced.
    IOMessage* message = nullptr;
    while (take(message))
        releaseRecord(message);
    // A record posted between the loop above and this call would lie in a block of the old pool,
    // so init needs a time when nobody posts.
    m_pool.create(size > 0 ? static_cast<uint32_t>(size) : 0);
}

void IODispatcher::post(IOMessage* message)
{
    m_lock.enter();
    // RingQueue grows before a push would fill it, so one slot always stays empty.
    m_queue.push(message);
    m_lock.leave();
    {
        // The count rises after the record is queued, so a waiter that sees the change finds the
        // record unless another consumer was faster.
        std::lock_guard<std::mutex> guard(m_postMutex);
        ++m_postCount;
    }
    m_posted.notify_all();
}

uint32_t IODispatcher::getPostCount()
{
    std::lock_guard<std::mutex> guard(m_postMutex);
    return m_postCount;
}

// Take the count from getPostCount before draining the queue, then wait on it. If 5 was read and a
// post has since made it 6, the wait returns true at once instead of missing that record. Testing
// for a difference, not for a larger value, also holds when the counter wraps to 0. False means
// the time ran out.
bool IODispatcher::waitForPost(uint32_t postCount, uint32_t ms)
{
    std::unique_lock<std::mutex> lock(m_postMutex);
    return m_posted.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_postCount != postCount; });
}

bool IODispatcher::take(IOMessage*& out)
{
    m_lock.enter();
    const bool taken = m_queue.pop(out);
    m_lock.leave();
    return taken;
}

uint32_t IODispatcher::getQueuedCount()
{
    m_lock.enter();
    const uint32_t count = static_cast<uint32_t>(m_queue.getCount());
    m_lock.leave();
    return count;
}

void IODispatcher::logExhausted()
{
    KZ_LOG_ERROR("Message pool exhausted -- %u messages queued\n", getQueuedCount());
}

void IODispatcher::addMessage(const IOMessage& message)
{
    if (m_pool.getLargestFreeRun() < messageBlockLength()) {
        logExhausted();
        return;
    }
    void* block = m_pool.allocate(messageBlockLength());
    // Another producer can use up the free run between the check and the allocation, so null is
    // still possible here.
    if (block == nullptr)
        return;
    post(new (block) IOMessage(message));
}

// False means that the interrupt was not queued; there is no waiting for room.
bool IODispatcher::addInterrupt(IODevice* device, const IOEvent& event)
{
    if (m_pool.getLargestFreeRun() < interruptBlockLength()) {
        logExhausted();
        return false;
    }
    void* block = m_pool.allocate(interruptBlockLength());
    if (block == nullptr)
        return false;
    IOInterrupt* interrupt = new (block) IOInterrupt(device, IOInterrupt::TypeIOThread, event);
    post(interrupt);
    return true;
}

void IODispatcher::requestInterrupt(IODevice* device, uint32_t type, const IOEvent& event)
{
    switch (type) {
    case IOInterrupt::TypeIOThread: {
        IOSubSystem* subsystem = IOSubSystem::getInstance();
        if (subsystem == nullptr) {
            KZ_LOG_ERROR("No I/O subsystem: interrupt dropped\n");
            return;
        }
        subsystem->getDeviceDispatcher().addInterrupt(device, event);
        return;
    }
    case IOInterrupt::TypeTask: {
        thread::TaskManager* tasks = thread::TaskManager::getInstance();
        if (tasks == nullptr) {
            KZ_LOG_ERROR("No task manager: interrupt dropped\n");
            return;
        }
        // A task the manager keeps must outlive this call; one it refuses (all of them, in this
        // system) is ours to delete.
        IOInterrupt* interrupt = new IOInterrupt(device, IOInterrupt::TypeTask, event);
        if (!tasks->addTask(interrupt))
            delete interrupt;
        return;
    }
    // These two values are logged, while other unknown ones are ignored silently.
    case IOInterrupt::TypeNone:
    case 3:
        KZ_LOG_ERROR("Invalid interrupt type %u\n", type);
        return;
    default:
        return;
    }
}

void IODispatcher::releaseRecord(IOMessage* message)
{
    // The kind tells which type was built in the block. The cast back also restores the address
    // that the pool handed out, should the IOMessage part not lie at the start of an IOInterrupt.
    if (message->m_kind == IOMessage::KindInterrupt) {
        IOInterrupt* interrupt = static_cast<IOInterrupt*>(message);
        interrupt->~IOInterrupt();
        m_pool.release(interrupt);
    } else {
        message->~IOMessage();
        m_pool.release(message);
    }
}

// Records posted by the handlers themselves are handled in the same run, which ends when the queue
// is found empty.
uint32_t IODispatcher::dispatchAll()
{
    uint32_t handled = 0;
    while (dispatchOne())
        ++handled;
    return handled;
}

bool IODispatcher::dispatchOne()
{
    IOMessage* message = nullptr;
    // The queue lock is free again once take returns, so a handler may post, or remove its
    // device's records. The current record has left the queue and is released below.
    if (!take(message))
        return false;
    switch (message->m_kind) {
    case IOMessage::KindMessage:
        // The listener is looked up now, not when the message was posted, so a listener set in
        // between receives it.
        if (message->m_device != nullptr)
            message->m_device->getListener(message->m_event.m_category)->onEvent(*message);
        break;
    case IOMessage::KindInterrupt:
        static_cast<IOInterrupt*>(message)->run();
        break;
    default:
        break;
    }
    releaseRecord(message);
    return true;
}

// With A1, B1, A2, B2 queued, removing device A leaves B1, B2. A record that was already taken for
// dispatch is not in the queue and is not affected.
uint32_t IODispatcher::removeMessagesFor(const IODevice* device)
{
    uint32_t removed = 0;
    m_lock.enter();
    const int count = m_queue.getCount();
    IOMessage* message = nullptr;
    // One pass around the ring: kept records go to the back in their order, which needs no
    // growth because each push follows a pop.
    for (int i = 0; i < count && m_queue.pop(message); ++i) {
        if (message->m_device == device) {
            releaseRecord(message);
            ++removed;
        } else {
            m_queue.push(message);
        }
    }
    m_lock.leave();
    return removed;
}

IODeviceDispatcher::IODeviceDispatcher() : WinSemaphore(0, kMaximumCount) {}

IODeviceDispatcher::~IODeviceDispatcher() = default;

void IODeviceDispatcher::post(IOMessage* message)
{
    // The record goes in before the signal: the other way round, the thread could wake, find
    // nothing and sleep again with the record waiting.
    IODispatcher::post(message);
    // Refused at the maximum count; the thread is then due to wake anyway and drains everything.
    signal();
}

void IODeviceDispatcher::onSignal()
{
    // Calls are served first and again after each record, so a caller waits for the handler in
    // progress and not for the whole backlog.
    runCalls();
    while (dispatchOne())
        runCalls();
}

bool IODeviceDispatcher::call(const std::function<void()>& operation, uint32_t deadlineMs)
{
    std::unique_lock<std::mutex> lock(m_callMutex);
    // With no serving thread the operation runs right here, and so it does on the serving thread,
    // which would otherwise wait for itself. The mutex is released first so that the operation may
    // use call too.
    if (m_server == 0 || m_server == platform::os::getCurrentThreadId()) {
        lock.unlock();
        operation();
        return true;
    }
    // Set by an earlier timeout and cleared by runCalls, this makes further calls fail at once
    // instead of each waiting out its deadline.
    if (m_serverStuck) {
        KZ_LOG_ERROR("The I/O thread is still inside a handler: a call to it is dropped\n");
        return false;
    }
    Call call;
    call.m_operation = &operation;
    if (m_lastCall != nullptr)
        m_lastCall->m_next = &call;
    else
        m_firstCall = &call;
    m_lastCall = &call;
    lock.unlock();
    // Refused at the maximum count; the serving thread is then due to wake anyway.
    signal();
    lock.lock();
    // The wait ends with the mutex held, so a call not yet taken is still linked and cannot start
    // before it is withdrawn.
    if (!m_callDone.wait_for(lock, std::chrono::milliseconds(deadlineMs), [&call] { return call.m_taken; })) {
        // The record lives on this stack: it leaves the queue before this returns.
        withdrawCall(&call);
        m_serverStuck = true;
        KZ_LOG_ERROR("The I/O thread did not take a call within %u ms; it is still inside a handler and is "
                     "left running, the call is dropped\n",
                     deadlineMs);
        return false;
    }
    // The deadline limits the time until the call is taken, not its run: with 100 ms allowed, a
    // call taken after 40 that runs for 500 returns true after about 540. The operation and its
    // record belong to the caller, who therefore has to stay.
    m_callDone.wait(lock, [&call] { return call.m_done; });
    return true;
}

// The caller holds m_callMutex. When the tail is unlinked, m_lastCall moves back to its
// predecessor, or to null for an empty list; otherwise the next call would be linked to a record
// that no longer exists.
void IODeviceDispatcher::withdrawCall(Call* call)
{
    Call* previous = nullptr;
    for (Call* at = m_firstCall; at != nullptr; previous = at, at = at->m_next) {
        if (at != call)
            continue;
        (previous != nullptr ? previous->m_next : m_firstCall) = call->m_next;
        if (m_lastCall == call)
            m_lastCall = previous;
        return;
    }
}

void IODeviceDispatcher::runCalls()
{
    std::unique_lock<std::mutex> lock(m_callMutex);
    // Reaching this point shows that the thread is out of its handler, so calls are accepted
    // again.
    m_serverStuck = false;
    while (Call* call = m_firstCall) {
        m_firstCall = call->m_next;
        if (m_firstCall == nullptr)
            m_lastCall = nullptr;
        // Marked under the lock before the operation starts, so that a waiter whose deadline
        // passes can no longer withdraw the call.
        call->m_taken = true;
        m_callDone.notify_all();
        // The operation runs unlocked, so other threads can queue calls meanwhile; the loop picks
        // those up as well.
        lock.unlock();
        (*call->m_operation)();
        lock.lock();
        // The waiter may return, and its record go, as soon as it sees this.
        call->m_done = true;
        m_callDone.notify_all();
    }
}

// Has to run on the serving thread itself, since call compares thread ids with the one stored
// here.
void IODeviceDispatcher::startServing()
{
    std::lock_guard<std::mutex> lock(m_callMutex);
    m_server = platform::os::getCurrentThreadId();
}

void IODeviceDispatcher::stopServing()
{
    {
        std::lock_guard<std::mutex> lock(m_callMutex);
        // Clearing the id first makes new calls run on their callers' threads; runCalls then
        // finishes those already queued, whose callers are still waiting.
        m_server = 0;
    }
    runCalls();
}

} // namespace kz::io
