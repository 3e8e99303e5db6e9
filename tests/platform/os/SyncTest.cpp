/*
 * Checks the waitable handles, recursive mutex and threads of platform::os. Semaphores, events and
 * adopted descriptors are all plain integers that go through the same wait functions, and a
 * successful wait may also consume what it waited for. The lines of a test therefore depend on
 * their order: a wait with a zero timeout both reads the state and changes it for the next line.
 * The thread tests share a Probe or a similar struct with the worker, and read its plain fields
 * only after joining it.
 */
#include "platform/os/osSync.h"
#include "platform/os/osThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

namespace os = platform::os;
using Clock = std::chrono::steady_clock;

// Closes the handle at the end of a test whatever the test's outcome.
struct Handle {
    explicit Handle(int value) : fd(value) {}
    ~Handle()
    {
        // A failed creation leaves a negative value, which must not be closed; the cases that
        // expect failure rely on this.
        if (fd >= 0)
            os::closeHandle(fd);
    }
    int fd;
};

TEST(Sync, SemaphoreCountsMustBeConsistent)
{
    struct Case {
        int32_t initial;
        int32_t maximum;
        bool valid;
    };
    // A valid semaphore has a maximum of at least 1 and an initial count from 0 up to and
    // including that maximum: 5 of 5 passes, while 3 of 2 and 0 of 0 fail.
    for (Case c : {Case{0, 1, true}, Case{1, 1, true}, Case{0, 0x7FFFFFFF, true}, Case{5, 5, true},
                   Case{-1, 5, false}, Case{3, 2, false}, Case{0, 0, false}, Case{0, -4, false}}) {
        SCOPED_TRACE(testing::Message() << c.initial << " of " << c.maximum);
        Handle semaphore(os::createSemaphore(c.initial, c.maximum));
        EXPECT_EQ(semaphore.fd >= 0, c.valid);
    }
}

TEST(Sync, SemaphoreRefusesAReleaseBeyondItsMaximum)
{
    Handle semaphore(os::createSemaphore(1, 3));
    ASSERT_GE(semaphore.fd, 0);
    int32_t previous = -1;
    EXPECT_TRUE(os::releaseSemaphore(semaphore.fd, 1, &previous));
    EXPECT_EQ(previous, 1);
    // The count is 2 here, so adding 2 would give 4, above the maximum of 3. The release is
    // refused whole instead of being cut to fit, which is why the next successful one still
    // reports 2 as the previous count.
    EXPECT_FALSE(os::releaseSemaphore(semaphore.fd, 2));
    EXPECT_FALSE(os::releaseSemaphore(semaphore.fd, 0));
    EXPECT_TRUE(os::releaseSemaphore(semaphore.fd, 1, &previous));
    EXPECT_EQ(previous, 2);
    EXPECT_FALSE(os::releaseSemaphore(semaphore.fd, 1));

    // Exactly the three counts are there to take, each once.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(os::waitForSingleObject(semaphore.fd, 0), os::kWaitObject0) << i;
    EXPECT_EQ(os::waitForSingleObject(semaphore.fd, 0), os::kWaitTimeout);
    // The waits have brought the count to 0, so the full 3 fit in one release and one more does
    // not.
    EXPECT_TRUE(os::releaseSemaphore(semaphore.fd, 3));
    EXPECT_FALSE(os::releaseSemaphore(semaphore.fd, 1));
}

TEST(Sync, EventsResetAsTheirKindSays)
{
    // The first argument selects manual reset and the second the initial state: this event starts
    // unsignalled, the next one signalled.
    Handle manual(os::createEvent(true, false));
    Handle automatic(os::createEvent(false, true));
    ASSERT_GE(manual.fd, 0);
    ASSERT_GE(automatic.fd, 0);

    EXPECT_EQ(os::waitForSingleObject(manual.fd, 0), os::kWaitTimeout);
    EXPECT_TRUE(os::setEvent(manual.fd));
    EXPECT_TRUE(os::setEvent(manual.fd));
    // A manual-reset event stays signalled through any number of waits until resetEvent is called.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(os::waitForSingleObject(manual.fd, 0), os::kWaitObject0);
    EXPECT_TRUE(os::resetEvent(manual.fd));
    // Resetting an event that is already reset still succeeds.
    EXPECT_TRUE(os::resetEvent(manual.fd));
    EXPECT_EQ(os::waitForSingleObject(manual.fd, 0), os::kWaitTimeout);

    EXPECT_EQ(os::waitForSingleObject(automatic.fd, 0), os::kWaitObject0);
    EXPECT_EQ(os::waitForSingleObject(automatic.fd, 0), os::kWaitTimeout);
    EXPECT_TRUE(os::setEvent(automatic.fd));
    // Sets are not counted: two in a row satisfy one wait, and the second wait times out.
    EXPECT_TRUE(os::setEvent(automatic.fd));
    EXPECT_EQ(os::waitForSingleObject(automatic.fd, 0), os::kWaitObject0);
    EXPECT_EQ(os::waitForSingleObject(automatic.fd, 0), os::kWaitTimeout);

    // Each call acts only on its own kind.
    Handle semaphore(os::createSemaphore(0, 1));
    EXPECT_FALSE(os::setEvent(semaphore.fd));
    EXPECT_FALSE(os::resetEvent(semaphore.fd));
    EXPECT_FALSE(os::releaseSemaphore(manual.fd, 1));
}

TEST(Sync, WaitingOnSeveralTakesTheLowestSignalledOneOnly)
{
    Handle a(os::createSemaphore(0, 10));
    Handle b(os::createSemaphore(0, 10));
    Handle c(os::createEvent(false, false));
    const int handles[] = {a.fd, b.fd, c.fd};

    EXPECT_EQ(os::waitForMultipleObjects(handles, 3, 0), os::kWaitTimeout);
    ASSERT_TRUE(os::setEvent(c.fd));
    // The result is kWaitObject0 plus the index of the handle taken. The wait also resets the
    // event, so it has to be set again below.
    EXPECT_EQ(os::waitForMultipleObjects(handles, 3, 0), os::kWaitObject0 + 2);

    // Signalled in the order b, a, c, with two counts on b, so the expected order a, b, b, c can
    // come only from the positions in the array.
    ASSERT_TRUE(os::releaseSemaphore(b.fd, 2));
    ASSERT_TRUE(os::releaseSemaphore(a.fd, 1));
    ASSERT_TRUE(os::setEvent(c.fd));
    // One count per wait, lowest index first; what is not taken stays signalled.
    EXPECT_EQ(os::waitForMultipleObjects(handles, 3, 0), os::kWaitObject0 + 0);
    EXPECT_EQ(os::waitForMultipleObjects(handles, 3, 0), os::kWaitObject0 + 1);
    EXPECT_EQ(os::waitForMultipleObjects(handles, 3, 0), os::kWaitObject0 + 1);
    EXPECT_EQ(os::waitForMultipleObjects(handles, 3, 0), os::kWaitObject0 + 2);
    EXPECT_EQ(os::waitForMultipleObjects(handles, 3, 0), os::kWaitTimeout);
}

TEST(Sync, TimedWaitsLastTheirTime)
{
    Handle semaphore(os::createSemaphore(0, 1));
    for (uint32_t ms : {0u, 1u, 30u}) {
        const auto start = Clock::now();
        EXPECT_EQ(os::waitForSingleObject(semaphore.fd, ms), os::kWaitTimeout);
        // Only the lower bound is checked: a wait may not end early, but a busy machine may make
        // it late.
        EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(ms));
    }
}

TEST(Sync, BadWaitsFail)
{
    Handle semaphore(os::createSemaphore(1, 1));
    // Keeps the number of a handle that no longer exists. Do not open another descriptor between
    // closing it and its last use below, since the system reuses the lowest free number and could
    // make it valid again.
    const int closed = os::createSemaphore(1, 1);
    ASSERT_TRUE(os::closeHandle(closed));
    EXPECT_FALSE(os::closeHandle(os::kInvalidHandle));

    int many[os::kMaximumWaitObjects + 1];
    // Each entry is a valid, signalled handle, so only the number of handles can make the waits
    // below fail.
    for (int& handle : many)
        handle = semaphore.fd;
    EXPECT_EQ(os::waitForMultipleObjects(many, 0, 0), os::kWaitFailed);
    EXPECT_EQ(os::waitForMultipleObjects(many, os::kMaximumWaitObjects + 1, 0), os::kWaitFailed);
    EXPECT_EQ(os::waitForMultipleObjects(nullptr, 1, 0), os::kWaitFailed);
    EXPECT_EQ(os::waitForSingleObject(os::kInvalidHandle, 0), os::kWaitFailed);
    // The signalled semaphore comes first, yet the closed handle after it fails the whole wait.
    const int withClosed[] = {semaphore.fd, closed};
    EXPECT_EQ(os::waitForMultipleObjects(withClosed, 2, 0), os::kWaitFailed);
    EXPECT_FALSE(os::releaseSemaphore(closed, 1));
}

TEST(Sync, AdoptedDescriptorsAreConsumedOrObserved)
{
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    Handle readEnd(pipeEnds[0]);
    // Without EFD_SEMAPHORE, one read returns the whole counter and sets it to 0.
    Handle counter(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    ASSERT_TRUE(os::adoptWaitable(readEnd.fd, os::WaitableKind::Observed));
    ASSERT_TRUE(os::adoptWaitable(counter.fd, os::WaitableKind::ConsumeOnWait));
    EXPECT_FALSE(os::adoptWaitable(-1, os::WaitableKind::Observed));

    ASSERT_EQ(write(pipeEnds[1], "x", 1), 1);
    close(pipeEnds[1]);
    // Waiting on an observed descriptor does not read from it, so the single byte keeps the pipe
    // readable for each of these waits.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(os::waitForSingleObject(readEnd.fd, 0), os::kWaitObject0);

    // One wait consumes all 5 together, so the next one times out instead of succeeding four more
    // times.
    const uint64_t expirations = 5;
    ASSERT_EQ(write(counter.fd, &expirations, sizeof(expirations)), static_cast<ssize_t>(sizeof(expirations)));
    EXPECT_EQ(os::waitForSingleObject(counter.fd, 0), os::kWaitObject0);
    EXPECT_EQ(os::waitForSingleObject(counter.fd, 0), os::kWaitTimeout);
}

TEST(Sync, EveryReleasedCountIsTakenOnceUnderContention)
{
    constexpr int kWaiters = 4;
    constexpr int kPerWaiter = 500;
    // The maximum of 8 is far below the 2000 counts released in total, so the releasing loop can
    // run into the limit while the waiters compete.
    Handle semaphore(os::createSemaphore(0, 8));
    // Is never released, so each wait has to pass over it and report index 1.
    Handle other(os::createSemaphore(0, 1));
    std::atomic<int> taken{0};
    std::vector<std::thread> waiters;
    for (int w = 0; w < kWaiters; ++w) {
        waiters.emplace_back([&] {
            const int handles[] = {other.fd, semaphore.fd};
            for (int i = 0; i < kPerWaiter; ++i) {
                if (os::waitForMultipleObjects(handles, 2, os::kInfinite) == os::kWaitObject0 + 1)
                    taken.fetch_add(1);
            }
        });
    }
    // Only successful releases are counted. The total then equals the number of waits, 4 times
    // 500, and since those waits have no timeout, a single lost count would leave a waiter blocked
    // and the joins below hanging.
    int released = 0;
    while (released < kWaiters * kPerWaiter) {
        if (os::releaseSemaphore(semaphore.fd, 1))
            ++released;
        else
            os::yieldThread();  // at the maximum: the waiters have to catch up
    }
    for (std::thread& waiter : waiters)
        waiter.join();
    EXPECT_EQ(taken.load(), kWaiters * kPerWaiter);
    EXPECT_EQ(os::waitForSingleObject(semaphore.fd, 0), os::kWaitTimeout);
    // The bookkeeping is back at zero: the full maximum can be released again.
    EXPECT_TRUE(os::releaseSemaphore(semaphore.fd, 8));
}

TEST(Sync, RecursiveMutexBelongsToItsOwner)
{
    os::RecursiveMutex* mutex = os::createRecursiveMutex();
    ASSERT_NE(mutex, nullptr);
    os::lockRecursiveMutex(mutex);
    // The owner now holds the mutex twice, so the first unlock below must still leave it locked
    // for other threads.
    EXPECT_TRUE(os::tryLockRecursiveMutex(mutex));
    // The attempts need a thread of their own, because on the owning thread both would succeed.
    std::thread([&] {
        EXPECT_FALSE(os::tryLockRecursiveMutex(mutex));
        EXPECT_FALSE(os::unlockRecursiveMutex(mutex));
    }).join();
    EXPECT_TRUE(os::unlockRecursiveMutex(mutex));
    std::thread([&] { EXPECT_FALSE(os::tryLockRecursiveMutex(mutex)); }).join();
    EXPECT_TRUE(os::unlockRecursiveMutex(mutex));
    // Both holds are gone, so even the former owner can no longer unlock it.
    EXPECT_FALSE(os::unlockRecursiveMutex(mutex));
    std::thread([&] {
        EXPECT_TRUE(os::tryLockRecursiveMutex(mutex));
        EXPECT_TRUE(os::unlockRecursiveMutex(mutex));
    }).join();
    os::destroyRecursiveMutex(mutex);
}

// --- Threads ---------------------------------------------------------------------------------

struct Probe {
    std::atomic<uint32_t> tid{0};
    std::size_t stackSize = 0;
    int priority = 99;
    // Optional handles: the thread waits on gate before it reads its priority, and releases done
    // as its last step. A negative value skips that step.
    int gate = os::kInvalidHandle;
    int done = os::kInvalidHandle;
};

uint32_t probeThread(void* argument)
{
    auto* probe = static_cast<Probe*>(argument);
    probe->tid = os::getCurrentThreadId();
    pthread_attr_t attributes;
    // If the attributes cannot be read, stackSize stays 0 and the size check fails.
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        pthread_attr_getstacksize(&attributes, &probe->stackSize);
        pthread_attr_destroy(&attributes);
    }
    if (probe->gate >= 0)
        os::waitForSingleObject(probe->gate, os::kInfinite);
    // Read after the gate opens, so that a priority set by the creating thread is already in
    // place.
    probe->priority = os::getThreadPriority();
    // Must stay the last use of the probe: the test waiting on done may return at once and destroy
    // it.
    if (probe->done >= 0)
        os::releaseSemaphore(probe->done, 1);
    return 42;
}

TEST(Sync, ThreadRunsWithItsStackAndGivesItsResult)
{
    Probe probe;
    os::ThreadHandle* thread = os::createThread(&probeThread, &probe);
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(os::getThreadId(thread), 0u);
    EXPECT_FALSE(os::isCurrentThread(thread));
    uint32_t exitCode = 0;
    EXPECT_TRUE(os::joinThread(thread, &exitCode));
    EXPECT_EQ(exitCode, 42u);
    EXPECT_EQ(probe.tid.load(), os::getThreadId(thread));
    // At least what was asked for: the C library may hand out a larger cached stack.
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_GE(probe.stackSize, 4 * os::kDefaultThreadStackSize);
#else
    EXPECT_GE(probe.stackSize, os::kDefaultThreadStackSize);
#endif
    // A thread can be joined once. The handle outlives the join and still has to be closed.
    EXPECT_FALSE(os::joinThread(thread));
    os::closeThread(thread);
}

TEST(Sync, OnlyStartedThreadsCanBeJoinedAndNotByThemselves)
{
    os::ThreadHandle* self = os::openCurrentThread();
    EXPECT_TRUE(os::isCurrentThread(self));
    EXPECT_EQ(os::getThreadId(self), os::getCurrentThreadId());
    // This handle was opened on a running thread, not returned by createThread, so it cannot be
    // joined.
    EXPECT_FALSE(os::joinThread(self));
    os::closeThread(self);

    struct Own {
        os::ThreadHandle* handle = nullptr;
        // Holds the thread back until own.handle is assigned, since a new thread may run before
        // createThread has returned its handle.
        int known = os::createSemaphore(0, 1);
        // Starts as true, so that only a refused join can turn it to false.
        bool joined = true;
    } own;
    own.handle = os::createThread(
        [](void* argument) -> uint32_t {
            auto* o = static_cast<Own*>(argument);
            os::waitForSingleObject(o->known, os::kInfinite);
            // A thread waiting for its own end would never finish, so the call has to fail instead
            // of blocking.
            o->joined = os::joinThread(o->handle);
            return 0;
        },
        &own);
    ASSERT_NE(own.handle, nullptr);
    os::releaseSemaphore(own.known, 1);
    // The refused attempt from inside leaves the thread joinable from here.
    EXPECT_TRUE(os::joinThread(own.handle));
    EXPECT_FALSE(own.joined);
    os::closeThread(own.handle);
    os::closeHandle(own.known);
}

TEST(Sync, PriorityOfAnotherThreadReachesItsOwnReading)
{
    Handle gate(os::createSemaphore(0, 1));
    Probe probe;
    // The closed gate keeps the thread alive and short of its own reading until the priority has
    // been changed.
    probe.gate = gate.fd;
    os::ThreadHandle* thread = os::createThread(&probeThread, &probe);
    ASSERT_NE(thread, nullptr);
    // Lowering needs no privileges.
    ASSERT_TRUE(os::setThreadPriority(thread, os::kThreadPriorityIdle));
    EXPECT_EQ(os::getThreadPriority(thread), os::kThreadPriorityIdle);
    // A refused value leaves the priority as it was: the thread still reads idle afterwards.
    EXPECT_FALSE(os::setThreadPriority(thread, 7));
    os::releaseSemaphore(gate.fd, 1);
    ASSERT_TRUE(os::joinThread(thread));
    EXPECT_EQ(probe.priority, os::kThreadPriorityIdle);
    // An ended thread keeps its last reading and can no longer be changed.
    EXPECT_EQ(os::getThreadPriority(thread), os::kThreadPriorityIdle);
    EXPECT_FALSE(os::setThreadPriority(thread, os::kThreadPriorityLowest));
    os::closeThread(thread);
}

TEST(Sync, AClosedUnjoinedThreadRunsToItsEnd)
{
    Handle done(os::createSemaphore(0, 1));
    Probe probe;
    probe.done = done.fd;
    os::ThreadHandle* thread = os::createThread(&probeThread, &probe);
    ASSERT_NE(thread, nullptr);
    os::closeThread(thread);
    // The thread uses the probe and the semaphore on this stack, so the test may not return before
    // the release arrives.
    EXPECT_EQ(os::waitForSingleObject(done.fd, os::kInfinite), os::kWaitObject0);
}

} // namespace
