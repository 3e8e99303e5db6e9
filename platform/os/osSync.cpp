#include "platform/os/osSync.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace platform::os {

namespace {

enum class Kind {
    Semaphore,
    AutoResetEvent,
    ManualResetEvent,
    Observed,
    ConsumeOnWait,
};

// What the waits need to know about a descriptor made or adopted here.
struct Waitable {
    Kind kind;
    std::int32_t maximum = 0;
    // Counts handed out and not yet taken. It is raised before a count is written and lowered
    // after one is read, so it never shows fewer than the descriptor holds and the descriptor
    // never passes the maximum.
    std::atomic<std::int32_t> count{0};
};

std::mutex s_tableLock;
std::unordered_map<int, std::shared_ptr<Waitable>> s_table;

std::shared_ptr<Waitable> findWaitable(int handle)
{
    std::lock_guard<std::mutex> guard(s_tableLock);
    auto found = s_table.find(handle);
    return found == s_table.end() ? nullptr : found->second;
}

void registerWaitable(int handle, std::shared_ptr<Waitable> waitable)
{
    std::lock_guard<std::mutex> guard(s_tableLock);
    s_table[handle] = std::move(waitable);
}

bool writeCount(int handle, std::uint64_t value)
{
    for (;;) {
        if (write(handle, &value, sizeof(value)) == static_cast<ssize_t>(sizeof(value)))
            return true;
        if (errno != EINTR)
            return false;
    }
}

// Non-blocking read of the descriptor's counter: true when something was taken.
bool readCount(int handle)
{
    std::uint64_t value = 0;
    for (;;) {
        if (read(handle, &value, sizeof(value)) == static_cast<ssize_t>(sizeof(value)))
            return true;
        if (errno != EINTR)
            return false;
    }
}

// Takes a readable object the way its kind demands. False when another waiter took it first.
bool take(int handle, Waitable* waitable)
{
    if (waitable == nullptr)
        return true;
    switch (waitable->kind) {
    case Kind::Semaphore:
        if (!readCount(handle))
            return false;
        waitable->count.fetch_sub(1, std::memory_order_acq_rel);
        return true;
    case Kind::AutoResetEvent:
    case Kind::ConsumeOnWait:
        return readCount(handle);
    case Kind::ManualResetEvent:
    case Kind::Observed:
        return true;
    }
    return false;
}

using Clock = std::chrono::steady_clock;

// Milliseconds left for poll: -1 for no limit, 0 once the deadline has passed.
int remainingMs(std::uint32_t timeoutMs, Clock::time_point deadline)
{
    if (timeoutMs == kInfinite)
        return -1;
    const Clock::time_point now = Clock::now();
    if (now >= deadline)
        return 0;
    // Rounded up so that a wait never ends before its time.
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count());
}

} // namespace

int createSemaphore(std::int32_t initialCount, std::int32_t maximumCount)
{
    if (initialCount < 0 || maximumCount < 1 || initialCount > maximumCount)
        return kInvalidHandle;
    int handle = eventfd(static_cast<unsigned>(initialCount), EFD_SEMAPHORE | EFD_NONBLOCK | EFD_CLOEXEC);
    if (handle < 0)
        return kInvalidHandle;
    auto waitable = std::make_shared<Waitable>();
    waitable->kind = Kind::Semaphore;
    waitable->maximum = maximumCount;
    waitable->count.store(initialCount);
    registerWaitable(handle, std::move(waitable));
    return handle;
}

bool releaseSemaphore(int handle, std::int32_t count, std::int32_t* previousCount)
{
    std::shared_ptr<Waitable> waitable = findWaitable(handle);
    if (waitable == nullptr || waitable->kind != Kind::Semaphore || count < 1)
        return false;
    std::int32_t current = waitable->count.load(std::memory_order_acquire);
    do {
        if (count > waitable->maximum - current)
            return false;
    } while (!waitable->count.compare_exchange_weak(current, current + count, std::memory_order_acq_rel));
    if (!writeCount(handle, static_cast<std::uint64_t>(count))) {
        waitable->count.fetch_sub(count, std::memory_order_acq_rel);
        return false;
    }
    if (previousCount != nullptr)
        *previousCount = current;
    return true;
}

int createEvent(bool manualReset, bool initiallySet)
{
    int handle = eventfd(initiallySet ? 1u : 0u, EFD_NONBLOCK | EFD_CLOEXEC);
    if (handle < 0)
        return kInvalidHandle;
    auto waitable = std::make_shared<Waitable>();
    waitable->kind = manualReset ? Kind::ManualResetEvent : Kind::AutoResetEvent;
    registerWaitable(handle, std::move(waitable));
    return handle;
}

bool setEvent(int handle)
{
    std::shared_ptr<Waitable> waitable = findWaitable(handle);
    if (waitable == nullptr ||
        (waitable->kind != Kind::AutoResetEvent && waitable->kind != Kind::ManualResetEvent))
        return false;
    // Any non-zero counter is "set"; adding keeps it non-zero without a read-modify race.
    return writeCount(handle, 1);
}

bool resetEvent(int handle)
{
    std::shared_ptr<Waitable> waitable = findWaitable(handle);
    if (waitable == nullptr ||
        (waitable->kind != Kind::AutoResetEvent && waitable->kind != Kind::ManualResetEvent))
        return false;
    if (!readCount(handle) && errno != EAGAIN)
        return false;
    return true;
}

bool adoptWaitable(int handle, WaitableKind kind)
{
    if (handle < 0 || fcntl(handle, F_GETFD) < 0)
        return false;
    auto waitable = std::make_shared<Waitable>();
    waitable->kind = kind == WaitableKind::ConsumeOnWait ? Kind::ConsumeOnWait : Kind::Observed;
    registerWaitable(handle, std::move(waitable));
    return true;
}

bool closeHandle(int handle)
{
    if (handle < 0)
        return false;
    // Closing under the table's lock: the number cannot be handed out again and registered
    // before its old entry is gone.
    std::lock_guard<std::mutex> guard(s_tableLock);
    s_table.erase(handle);
    return close(handle) == 0;
}

int waitForSingleObject(int handle, std::uint32_t timeoutMs)
{
    return waitForMultipleObjects(&handle, 1, timeoutMs);
}

int waitForMultipleObjects(const int* handles, int count, std::uint32_t timeoutMs)
{
    if (handles == nullptr || count < 1 || count > kMaximumWaitObjects)
        return kWaitFailed;
    pollfd fds[kMaximumWaitObjects];
    std::shared_ptr<Waitable> waitables[kMaximumWaitObjects];
    for (int i = 0; i < count; ++i) {
        if (handles[i] < 0)
            return kWaitFailed;
        fds[i].fd = handles[i];
        fds[i].events = POLLIN;
        fds[i].revents = 0;
        waitables[i] = findWaitable(handles[i]);
    }
    const Clock::time_point deadline =
        timeoutMs == kInfinite ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const int ready = poll(fds, static_cast<nfds_t>(count), remainingMs(timeoutMs, deadline));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return kWaitFailed;
        }
        for (int i = 0; i < count; ++i) {
            if (fds[i].revents & POLLNVAL)
                return kWaitFailed;
        }
        for (int i = 0; i < count; ++i) {
            if ((fds[i].revents & (POLLIN | POLLERR | POLLHUP)) != 0 && take(fds[i].fd, waitables[i].get()))
                return kWaitObject0 + i;
        }
        // Nothing ready, or other waiters took what was: wait again while time is left.
        if (remainingMs(timeoutMs, deadline) == 0)
            return kWaitTimeout;
    }
}

struct RecursiveMutex {
    pthread_mutex_t mutex;
};

std::size_t recursiveMutexStorageSize()
{
    return sizeof(RecursiveMutex);
}

RecursiveMutex* createRecursiveMutexIn(void* storage)
{
    if (storage == nullptr)
        return nullptr;
    pthread_mutexattr_t attributes;
    if (pthread_mutexattr_init(&attributes) != 0)
        return nullptr;
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    auto* mutex = new (storage) RecursiveMutex;
    const int result = pthread_mutex_init(&mutex->mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
    if (result != 0) {
        mutex->~RecursiveMutex();
        return nullptr;
    }
    return mutex;
}

void destroyRecursiveMutexIn(RecursiveMutex* mutex)
{
    if (mutex == nullptr)
        return;
    pthread_mutex_destroy(&mutex->mutex);
    mutex->~RecursiveMutex();
}

RecursiveMutex* createRecursiveMutex()
{
    void* storage = ::operator new(sizeof(RecursiveMutex));
    RecursiveMutex* mutex = createRecursiveMutexIn(storage);
    if (mutex == nullptr)
        ::operator delete(storage);
    return mutex;
}

void destroyRecursiveMutex(RecursiveMutex* mutex)
{
    if (mutex == nullptr)
        return;
    destroyRecursiveMutexIn(mutex);
    ::operator delete(mutex);
}

void lockRecursiveMutex(RecursiveMutex* mutex)
{
    pthread_mutex_lock(&mutex->mutex);
}

bool tryLockRecursiveMutex(RecursiveMutex* mutex)
{
    return pthread_mutex_trylock(&mutex->mutex) == 0;
}

bool unlockRecursiveMutex(RecursiveMutex* mutex)
{
    // A recursive lock reports an unlock by a thread that does not hold it (EPERM).
    return pthread_mutex_unlock(&mutex->mutex) == 0;
}

} // namespace platform::os
