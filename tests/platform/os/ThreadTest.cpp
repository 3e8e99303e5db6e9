/*
 * Checks threads against what the kernel reports about them: the processor they run on, their nice
 * value, and how they end. Tests that change the calling thread's pinning or priority do so inside
 * onFreshThread, so the test runner's own thread keeps its settings. Tests that need a thread to
 * be still running start waitOnEvent, which blocks until the test sets an event. They check the
 * running state first, then set the event, wait or join, and close the handles last.
 */
#include "platform/os/osThread.h"
#include "platform/os/osSync.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cerrno>
#include <thread>
#include <vector>

#include <linux/capability.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

namespace os = platform::os;

std::vector<int> availableProcessors()
{
    // The capacity passed must match the array. The returned count is used directly as the end of
    // the copied range.
    int processors[256];
    int count = os::getAvailableProcessors(processors, 256);
    return std::vector<int>(processors, processors + count);
}

int niceOfThisThread()
{
    // A nice value of -1 is legal and is also getpriority's error result, so only errno can tell
    // the two apart. Passing the thread id works because Linux keeps a nice value for each thread.
    errno = 0;
    return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
}

// Capabilities are per thread on Linux: dropping this one affects only the calling thread.
bool dropNiceCapability()
{
    // Version 3 of this interface carries the capability sets in two 32-bit halves, hence the
    // array of two. A pid of 0 means the calling thread.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    // The current sets are read first so that the other capabilities are written back unchanged.
    // The division picks the 32-bit half and the remainder the bit inside it.
    data[CAP_SYS_NICE / 32].effective &= ~(1u << (CAP_SYS_NICE % 32));
    return syscall(SYS_capset, &header, data) == 0;
}

// Runs the body on a thread of its own, so that its pinning and priority die with it.
template <typename Body>
void onFreshThread(Body body)
{
    // Joining before returning keeps the variables that bodies capture by reference alive. A
    // failed ASSERT inside a body leaves only that body, not the test around it.
    std::thread thread(body);
    thread.join();
}

TEST(Thread, PinnedThreadRunsOnItsProcessor)
{
    const std::vector<int> processors = availableProcessors();
    ASSERT_FALSE(processors.empty());
    // Strictly rising numbers also rule out duplicates.
    for (size_t i = 1; i < processors.size(); ++i)
        EXPECT_LT(processors[i - 1], processors[i]);
    for (int processor : processors) {
        SCOPED_TRACE(processor);
        onFreshThread([processor] {
            ASSERT_TRUE(os::pinCurrentThread(processor));
            // Yielding between the checks gives the scheduler repeated chances to move the thread,
            // which the pinning must prevent.
            for (int i = 0; i < 20; ++i) {
                EXPECT_EQ(os::getCurrentProcessor(), processor);
                os::yieldThread();
            }
        });
    }
}

TEST(Thread, PinningToAMissingProcessorFails)
{
    onFreshThread([] {
        // CPU_SETSIZE is the first number that no longer fits into a cpu_set_t, so it tests the
        // upper edge, and -1 the lower one.
        for (int processor : {-1, CPU_SETSIZE, 1 << 20})
            EXPECT_FALSE(os::pinCurrentThread(processor)) << processor;
    });
}

TEST(Thread, LoweringAPriorityReachesTheSystem)
{
    // New threads inherit the nice value of their creator. The steps below expect absolute values
    // such as 5 and 10, which hold only if the run started at nice 0.
    const int startNice = [] {
        int nice = 0;
        onFreshThread([&] { nice = niceOfThisThread(); });
        return nice;
    }();
    if (startNice != 0)
        GTEST_SKIP() << "tests run at nice " << startNice;

    onFreshThread([] {
        EXPECT_EQ(os::getThreadPriority(), os::kThreadPriorityNormal);
        struct Step {
            int priority;
            int nice;
        };
        // The order matters: the nice value only goes up, from 0 over 5 and 10 to 19, and raising
        // it needs no privilege. Any step back could be refused.
        for (Step step : {Step{os::kThreadPriorityNormal, 0}, Step{os::kThreadPriorityBelowNormal, 5},
                          Step{os::kThreadPriorityLowest, 10}, Step{os::kThreadPriorityIdle, 19}}) {
            SCOPED_TRACE(step.priority);
            EXPECT_TRUE(os::setThreadPriority(step.priority));
            EXPECT_EQ(os::getThreadPriority(), step.priority);
            EXPECT_EQ(niceOfThisThread(), step.nice);
        }
    });
}

TEST(Thread, ValuesOffTheScaleAreRefused)
{
    onFreshThread([] {
        // Starting from a level other than normal shows that a refused value changes nothing: a
        // silent reset to normal would read as nice 0 instead of 5.
        ASSERT_TRUE(os::setThreadPriority(os::kThreadPriorityBelowNormal));
        for (int priority : {-16, -14, -3, 3, 14, 16}) {
            EXPECT_FALSE(os::setThreadPriority(priority)) << priority;
            EXPECT_EQ(os::getThreadPriority(), os::kThreadPriorityBelowNormal);
        }
        EXPECT_EQ(niceOfThisThread(), 5);
    });
}

TEST(Thread, PriorityIsCachedPerThread)
{
    onFreshThread([] {
        ASSERT_TRUE(os::setThreadPriority(os::kThreadPriorityLowest));
        int other = 99;
        onFreshThread([&] { other = os::getThreadPriority(); });
        // The child inherits the nice value, so it reads the same level from the system.
        EXPECT_EQ(other, os::kThreadPriorityLowest);
    });
    // This thread is started by the test's own thread after the lowered one has ended, so it must
    // match the test's thread and show nothing of the lowered level.
    int sibling = 99;
    onFreshThread([&] { sibling = os::getThreadPriority(); });
    EXPECT_EQ(sibling, os::getThreadPriority());
}

// Whether or not raising is allowed, the cached value is the priority the thread really has.
TEST(Thread, ARefusedRaiseKeepsTheRealPriority)
{
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NICE, &limit), 0);
    // The limit allows nice values down to 20 minus rlim_cur. The mildest raise tried below goes
    // to nice 5, so a limit of 15 or more would let it through and the test would prove nothing.
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= 20 - 5)
        GTEST_SKIP() << "the nice limit lets unprivileged threads raise their priority";

    onFreshThread([] {
        ASSERT_TRUE(os::setThreadPriority(os::kThreadPriorityLowest));
        // CAP_SYS_NICE overrides the limit, so it has to go as well, or a privileged run would be
        // allowed every raise. The change ends with this thread.
        ASSERT_TRUE(dropNiceCapability());
        for (int priority : {os::kThreadPriorityBelowNormal, os::kThreadPriorityNormal,
                             os::kThreadPriorityHighest, os::kThreadPriorityTimeCritical}) {
            SCOPED_TRACE(priority);
            EXPECT_FALSE(os::setThreadPriority(priority));
            EXPECT_EQ(os::getThreadPriority(), os::kThreadPriorityLowest);
            EXPECT_EQ(niceOfThisThread(), 10);
        }
        // Going further down needs no privilege, so it still works after the refusals.
        EXPECT_TRUE(os::setThreadPriority(os::kThreadPriorityIdle));
        EXPECT_EQ(os::getThreadPriority(), os::kThreadPriorityIdle);
    });
}

TEST(Thread, ARaiseIsReportedTruthfully)
{
    onFreshThread([] {
        const int before = os::getThreadPriority();
        const int beforeNice = niceOfThisThread();
        // Whether this succeeds depends on the privileges of the run, so both outcomes are
        // accepted. The level and the nice value must agree with the returned answer in either
        // case.
        if (os::setThreadPriority(os::kThreadPriorityHighest)) {
            EXPECT_EQ(os::getThreadPriority(), os::kThreadPriorityHighest);
            EXPECT_EQ(niceOfThisThread(), -10);
        } else {
            EXPECT_EQ(os::getThreadPriority(), before);
            EXPECT_EQ(niceOfThisThread(), beforeNice);
        }
    });
}

TEST(Thread, SleepLastsAtLeastTheRequestedTime)
{
    for (uint32_t ms : {0u, 1u, 15u}) {
        auto start = std::chrono::steady_clock::now();
        os::sleepMs(ms);
        // Only the lower bound is checked, because the scheduler may wake a thread arbitrarily
        // late.
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(ms));
    }
}

// The argument points to the event handle in the test's own frame, so that variable must outlive
// the thread. The 7 is returned to be recognised as the exit code after the join.
std::uint32_t waitOnEvent(void* argument)
{
    os::waitForSingleObject(*static_cast<int*>(argument), os::kInfinite);
    return 7;
}

TEST(Thread, TimedWaitEndsWhenTheFunctionReturns)
{
    int release = os::createEvent(true, false);
    os::ThreadHandle* thread = os::createThread(waitOnEvent, &release);
    ASSERT_NE(thread, nullptr);
    // The event is not set yet, so both the poll with 0 and the 20 ms wait must run out.
    EXPECT_FALSE(os::waitForThread(thread, 0));
    EXPECT_FALSE(os::waitForThread(thread, 20));
    os::setEvent(release);
    EXPECT_TRUE(os::waitForThread(thread, os::kInfinite));
    // Waiting does not use up the thread's end: a second wait succeeds too, and the join after it
    // still delivers the exit code.
    EXPECT_TRUE(os::waitForThread(thread, 0));
    std::uint32_t exitCode = 0;
    EXPECT_TRUE(os::joinThread(thread, &exitCode));
    EXPECT_EQ(exitCode, 7u);
    // Joined or wrapped threads cannot be waited for.
    EXPECT_FALSE(os::waitForThread(thread, 0));
    os::closeThread(thread);
    os::ThreadHandle* self = os::openCurrentThread();
    EXPECT_FALSE(os::waitForThread(self, 0));
    os::closeThread(self);
    os::closeHandle(release);
}

// A detached thread goes on alone: it cannot be joined, but its end can still be waited for.
TEST(Thread, ADetachedThreadCanBeWaitedForButNotJoined)
{
    int release = os::createEvent(true, false);
    os::ThreadHandle* thread = os::createThread(waitOnEvent, &release);
    ASSERT_NE(thread, nullptr);
    os::detachThread(thread);
    // This has to refuse at once. The thread is still blocked on the event, so a join that really
    // waited would hang the test.
    EXPECT_FALSE(os::joinThread(thread));
    EXPECT_FALSE(os::joinThreadFor(thread, 20));
    os::setEvent(release);
    EXPECT_TRUE(os::joinThreadFor(thread, os::kInfinite));
    EXPECT_TRUE(os::waitForThread(thread, 0));
    EXPECT_FALSE(os::joinThread(thread));
    os::closeThread(thread);
    os::closeHandle(release);
}

TEST(Thread, AffinityMaskAnswersThePreviousMask)
{
    const std::vector<int> processors = availableProcessors();
    ASSERT_FALSE(processors.empty());
    std::uint64_t all = 0;
    for (int cpu : processors)
        if (cpu < 64)
            all |= std::uint64_t(1) << cpu;
    int release = os::createEvent(true, false);
    os::ThreadHandle* thread = os::createThread(waitOnEvent, &release);
    ASSERT_NE(thread, nullptr);
    const std::uint64_t first = std::uint64_t(1) << processors.front();
    // Each call answers the mask that was in force before it. With processors 0 to 3, all is 0xF
    // and first is 0x1: the first answer must contain 0xF and the second must be exactly 0x1. An
    // answer of 0 stands for failure, here for an empty mask, a joined thread and a null handle.
    EXPECT_EQ(os::setThreadAffinityMask(thread, first) & all, all);
    EXPECT_EQ(os::setThreadAffinityMask(thread, all), first);
    EXPECT_EQ(os::setThreadAffinityMask(thread, 0), 0u);
    os::setEvent(release);
    EXPECT_TRUE(os::joinThread(thread));
    EXPECT_EQ(os::setThreadAffinityMask(thread, all), 0u);
    os::closeThread(thread);
    EXPECT_EQ(os::setThreadAffinityMask(nullptr, all), 0u);
    os::closeHandle(release);
}

TEST(ThreadDeathTest, AbortWritesTheMessageAndEndsTheProcess)
{
    // The length 10 covers "heap gone" and its newline, so nothing of the second line may appear.
    // The death test runs the call in a child process and matches what that writes to standard
    // error.
    EXPECT_DEATH(os::abortWithMessage("heap gone\nsecond line", 10), "^heap gone\n$");
}

} // namespace
