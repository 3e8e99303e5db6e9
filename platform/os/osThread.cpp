/*
 * Creates, waits for and tunes threads through pthreads and Linux calls, expressing the priority
 * scale as nice values. createThread passes a shared ThreadState to threadTrampoline, which
 * publishes the thread id, runs the procedure and then records the exit code and the end under the
 * state's lock. Waiting, joining and priority calls read that state through the ThreadHandle.
 * Calls that reach another thread by its id hold the same lock, so a created thread cannot finish
 * halfway through them. Each thread caches its own priority, and a shared epoch tells it when to
 * read again.
 */
#include "platform/os/osThread.h"

#include <atomic>
#include <chrono>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace platform::os {

namespace {

// Threads are scheduled by nice value; each step of the engine's scale maps to one nice value.
struct PriorityLevel {
    int priority;
    // Runs against the priority: 19 yields the most processor time to others, -20 the least.
    int nice;
};

constexpr PriorityLevel kLevels[] = {
    {kThreadPriorityIdle, 19},        {kThreadPriorityLowest, 10},  {kThreadPriorityBelowNormal, 5},
    {kThreadPriorityNormal, 0},       {kThreadPriorityAboveNormal, -5},
    {kThreadPriorityHighest, -10},    {kThreadPriorityTimeCritical, -20},
};

constexpr int kPriorityUnknown = INT_MIN;

// Constant-initialised so that reading it costs no TLS guard.
thread_local int t_cachedPriority = kPriorityUnknown;

// Raised whenever one thread changes another's priority: every cache older than it is re-read.
std::atomic<std::uint32_t> s_priorityEpoch{0};
// The epoch at which this thread last read its priority; a mismatch with s_priorityEpoch makes the
// cache stale.
thread_local std::uint32_t t_cachedEpoch = 0;

bool niceForPriority(int priority, int* nice)
{
    for (const PriorityLevel& level : kLevels) {
        if (level.priority == priority) {
            *nice = level.nice;
            return true;
        }
    }
    return false;
}

// Nice values set by someone else (the shell, an inherited value) land on the nearest level.
int priorityForNice(int nice)
{
    const PriorityLevel* best = &kLevels[0];
    for (const PriorityLevel& level : kLevels) {
        int distance = level.nice > nice ? level.nice - nice : nice - level.nice;
        int bestDistance = best->nice > nice ? best->nice - nice : nice - best->nice;
        // Strictly less, so a tie keeps the earlier, lower level: nice -15 is 5 away from both -10
        // and -20 and gives kThreadPriorityHighest. Nice 7 gives kThreadPriorityBelowNormal, 2
        // away against 3.
        if (distance < bestDistance)
            best = &level;
    }
    return best->priority;
}

int readPriorityFromSystem(pid_t tid)
{
    // -1 is a legal nice value as well as the error result, so only errno, cleared beforehand,
    // tells them apart.
    errno = 0;
    int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    if (nice == -1 && errno != 0)
        return kThreadPriorityNormal;
    return priorityForNice(nice);
}

int readPriorityFromSystem()
{
    return readPriorityFromSystem(gettid());
}

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer pads stack frames, so the same code needs a larger stack.
constexpr std::size_t kStackFactor = 4;
#else
constexpr std::size_t kStackFactor = 1;
#endif

} // namespace

// Shared by the handle and the thread itself, so that either may go first.
struct ThreadState {
    ThreadProc proc = nullptr;
    void* argument = nullptr;
    std::mutex lock;
    std::condition_variable idKnown;
    std::condition_variable endedSignal;
    // 0 until the thread has started; createThread waits for it to change.
    std::uint32_t tid = 0;
    // Set under the lock as the thread leaves; after it, the id may name another thread.
    bool ended = false;
    // Answers priority queries after the end, when the id can no longer be used to ask the system.
    int lastPriority = kThreadPriorityNormal;
    std::uint32_t exitCode = 0;
};

struct ThreadHandle {
    std::shared_ptr<ThreadState> state;
    pthread_t thread{};
    // True from a successful createThread until a join or detach claims it by exchanging it for
    // false, so the pthread is released only once.
    std::atomic<bool> joinable{false};
    // Let go by detachThread: no longer joinable, but its end can still be waited for.
    std::atomic<bool> detached{false};
};

namespace {

void* threadTrampoline(void* argument)
{
    // The heap copy carries the reference across pthread_create. It is moved out and freed here,
    // after which this thread keeps the state alive by itself, even if the handle is closed.
    auto* held = static_cast<std::shared_ptr<ThreadState>*>(argument);
    std::shared_ptr<ThreadState> state = std::move(*held);
    delete held;
    {
        std::lock_guard<std::mutex> guard(state->lock);
        state->tid = static_cast<std::uint32_t>(gettid());
    }
    state->idKnown.notify_all();
    const std::uint32_t exitCode = state->proc(state->argument);
    // Declared after state and therefore destroyed first: the lock is released before the last
    // reference can free the mutex.
    std::lock_guard<std::mutex> guard(state->lock);
    // Has to be this thread's own lock-free overload; the one taking a handle locks the state,
    // which is already locked here.
    state->lastPriority = getThreadPriority();
    state->exitCode = exitCode;
    state->ended = true;
    state->endedSignal.notify_all();
    return nullptr;
}

} // namespace

int getCurrentProcessorFromSystem()
{
    int processor = sched_getcpu();
    return processor < 0 ? 0 : processor;
}

int getThreadPriority()
{
    // The epoch is loaded before the system is asked. A change that lands in between leaves an old
    // epoch in the cache, so the next call reads again.
    const std::uint32_t epoch = s_priorityEpoch.load(std::memory_order_acquire);
    if (t_cachedPriority == kPriorityUnknown || t_cachedEpoch != epoch) {
        t_cachedEpoch = epoch;
        t_cachedPriority = readPriorityFromSystem();
    }
    return t_cachedPriority;
}

bool setThreadPriority(int priority)
{
    int nice = 0;
    if (!niceForPriority(priority, &nice))
        return false;
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice) != 0) {
        // The system may refuse, for example a negative nice value without the privilege. The
        // cache then takes what is really in force.
        t_cachedPriority = readPriorityFromSystem();
        return false;
    }
    t_cachedPriority = priority;
    return true;
}

void yieldThread()
{
    sched_yield();
}

void sleepMs(uint32_t milliseconds)
{
    // Widened before multiplying; in 32 bits anything above 4,294,967 ms would wrap.
    sleepUs(static_cast<uint64_t>(milliseconds) * 1000u);
}

void sleepUs(uint64_t microseconds)
{
    timespec remaining;
    // Split because tv_nsec must stay below one second: 1,500,000 microseconds become 1 s and
    // 500,000,000 ns.
    remaining.tv_sec = static_cast<time_t>(microseconds / 1000000u);
    remaining.tv_nsec = static_cast<long>(microseconds % 1000000u) * 1000L;
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

bool pinCurrentThread(int processor)
{
    // A cpu_set_t has room for CPU_SETSIZE processors, so a number outside it has no bit to set.
    if (processor < 0 || processor >= CPU_SETSIZE)
        return false;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(processor, &set);
    return pthread_setaffinity_np(pthread_self(), sizeof(set), &set) == 0;
}

int getAvailableProcessors(int* processors, int capacity)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0)
        return 0;
    int count = 0;
    // Fills in ascending order and stops at capacity; a capacity of 0 writes nothing.
    for (int cpu = 0; cpu < CPU_SETSIZE && count < capacity; ++cpu) {
        if (CPU_ISSET(cpu, &set))
            processors[count++] = cpu;
    }
    return count;
}

namespace {
std::atomic<int> s_threadCreationFailures{0};
} // namespace

void failNextThreadCreations(int count) { s_threadCreationFailures.store(count); }

ThreadHandle* createThread(ThreadProc proc, void* argument, std::size_t stackSize)
{
    if (proc == nullptr)
        return nullptr;
    // Each call takes one failure off the counter: after failNextThreadCreations(2) the next two
    // calls return null. A lost exchange reloads left, so concurrent calls do not consume the same
    // failure twice.
    for (int left = s_threadCreationFailures.load(); left > 0;)
        if (s_threadCreationFailures.compare_exchange_weak(left, left - 1))
            return nullptr;
    auto state = std::make_shared<ThreadState>();
    state->proc = proc;
    state->argument = argument;

    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return nullptr;
    std::size_t size = stackSize * kStackFactor;
    // A request below the system's minimum, 0 included, is raised to it.
    if (size < static_cast<std::size_t>(PTHREAD_STACK_MIN))
        size = static_cast<std::size_t>(PTHREAD_STACK_MIN);
    pthread_attr_setstacksize(&attributes, size);

    auto* handle = new ThreadHandle;
    handle->state = state;
    auto* held = new std::shared_ptr<ThreadState>(state);
    const int result = pthread_create(&handle->thread, &attributes, threadTrampoline, held);
    pthread_attr_destroy(&attributes);
    if (result != 0) {
        // The thread never ran, so the reference it would have freed is still owned here.
        delete held;
        delete handle;
        return nullptr;
    }
    handle->joinable.store(true);
    std::unique_lock<std::mutex> guard(state->lock);
    // Once the handle is returned its id is known, so getThreadId and the calls that use the id
    // work at once. The predicate also covers a thread that published its id before this wait
    // began.
    state->idKnown.wait(guard, [&] { return state->tid != 0; });
    return handle;
}

ThreadHandle* openCurrentThread()
{
    auto* handle = new ThreadHandle;
    // A fresh state, not the one createThread may have made for this thread. Both flags stay
    // false, so joining and waiting are refused and closeThread merely deletes the handle.
    handle->state = std::make_shared<ThreadState>();
    handle->state->tid = static_cast<std::uint32_t>(gettid());
    handle->thread = pthread_self();
    return handle;
}

bool joinThread(ThreadHandle* thread, std::uint32_t* exitCode)
{
    // The exchange comes last, so a refused self-join leaves the handle joinable. Of several
    // callers only one gets true and goes on to pthread_join.
    if (thread == nullptr || isCurrentThread(thread) || !thread->joinable.exchange(false))
        return false;
    if (pthread_join(thread->thread, nullptr) != 0) {
        thread->joinable.store(true);
        return false;
    }
    if (exitCode != nullptr) {
        std::lock_guard<std::mutex> guard(thread->state->lock);
        *exitCode = thread->state->exitCode;
    }
    return true;
}

bool waitForThread(ThreadHandle* thread, std::uint32_t timeoutMs)
{
    if (thread == nullptr || (!thread->joinable.load() && !thread->detached.load()))
        return false;
    ThreadState& state = *thread->state;
    std::unique_lock<std::mutex> guard(state.lock);
    if (timeoutMs == 0xFFFFFFFFu) {
        // The predicate is checked before sleeping, so a thread that has already ended returns at
        // once.
        state.endedSignal.wait(guard, [&] { return state.ended; });
        return true;
    }
    return state.endedSignal.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return state.ended; });
}

bool joinThreadFor(ThreadHandle* thread, std::uint32_t milliseconds)
{
    if (thread == nullptr || isCurrentThread(thread) || !waitForThread(thread, milliseconds))
        return false;
    // A detached thread cannot be joined, so its recorded end is enough; otherwise the join
    // releases the pthread.
    return thread->detached.load() || joinThread(thread);
}

void detachThread(ThreadHandle* thread)
{
    if (thread != nullptr && thread->joinable.exchange(false)) {
        pthread_detach(thread->thread);
        thread->detached.store(true);
    }
}

void closeThread(ThreadHandle* thread)
{
    if (thread == nullptr)
        return;
    // Does nothing after a join. A thread still running keeps its own reference to the state, so
    // deleting the handle does not disturb it.
    detachThread(thread);
    delete thread;
}

std::uint32_t getThreadId(const ThreadHandle* thread)
{
    if (thread == nullptr)
        return 0;
    std::lock_guard<std::mutex> guard(thread->state->lock);
    return thread->state->tid;
}

std::uint32_t getCurrentThreadId()
{
    return static_cast<std::uint32_t>(gettid());
}

bool isCurrentThread(const ThreadHandle* thread)
{
    return thread != nullptr && getThreadId(thread) == getCurrentThreadId();
}

bool setThreadPriority(ThreadHandle* thread, int priority)
{
    if (thread == nullptr)
        return false;
    // The own-thread path updates the cache directly and leaves the epoch alone, sparing the other
    // threads a new read.
    if (isCurrentThread(thread))
        return setThreadPriority(priority);
    int nice = 0;
    if (!niceForPriority(priority, &nice))
        return false;
    // Held across setpriority: a created thread needs this lock to mark its end, so its id stays
    // its own until the call is done.
    std::lock_guard<std::mutex> guard(thread->state->lock);
    if (thread->state->ended)
        return false;
    const bool changed = setpriority(PRIO_PROCESS, static_cast<id_t>(thread->state->tid), nice) == 0;
    // Raised after the change, so a thread that sees the new epoch reads the new nice value.
    s_priorityEpoch.fetch_add(1, std::memory_order_release);
    return changed;
}

int getThreadPriority(ThreadHandle* thread)
{
    if (thread == nullptr)
        return kThreadPriorityNormal;
    if (isCurrentThread(thread))
        return getThreadPriority();
    std::lock_guard<std::mutex> guard(thread->state->lock);
    if (thread->state->ended)
        return thread->state->lastPriority;
    return readPriorityFromSystem(static_cast<pid_t>(thread->state->tid));
}

std::uint64_t setThreadAffinityMask(ThreadHandle* thread, std::uint64_t mask)
{
    if (thread == nullptr || mask == 0)
        return 0;
    std::lock_guard<std::mutex> guard(thread->state->lock);
    if (thread->state->ended)
        return 0;
    const pid_t tid = static_cast<pid_t>(thread->state->tid);
    cpu_set_t previous;
    CPU_ZERO(&previous);
    if (sched_getaffinity(tid, sizeof(previous), &previous) != 0)
        return 0;
    std::uint64_t previousMask = 0;
    cpu_set_t wanted;
    CPU_ZERO(&wanted);
    // The mask covers processors 0 to 63 only. A mask of 0x5 selects 0 and 2, and a previous set
    // of 0 to 3 is returned as 0xF.
    for (int cpu = 0; cpu < 64; ++cpu) {
        if (CPU_ISSET(cpu, &previous))
            previousMask |= std::uint64_t(1) << cpu;
        if ((mask >> cpu) & 1)
            CPU_SET(cpu, &wanted);
    }
    if (sched_setaffinity(tid, sizeof(wanted), &wanted) != 0)
        return 0;
    return previousMask;
}

void abortWithMessage(const char* text, size_t length)
{
    // Written straight to the descriptor, because abort need not flush buffered streams. The
    // length is passed, so the text needs no terminator.
    ssize_t written = write(STDERR_FILENO, text, length);
    (void)written;
    std::abort();
}

} // namespace platform::os
