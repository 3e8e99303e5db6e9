/*
 * Tests the spin critical section from real threads pinned to chosen processors and run at chosen
 * priorities. The tests check the lock and owner words while the section is held and after it is
 * left, the report a waiter writes to stderr, and mutual exclusion under load. Threads hand
 * results back through locals that the test reads after join(), and stderr is captured from before
 * the threads start until they have ended.
 */
#include "kz/base/kzSpinCriticalSection.h"

#include "platform/os/osThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using kz::thread::SpinCriticalSection;
namespace os = platform::os;

// The result may be empty, so callers assert that it is not before using front() or back().
std::vector<int> availableProcessors()
{
    int processors[256];
    int count = os::getAvailableProcessors(processors, 256);
    return std::vector<int>(processors, processors + count);
}

// A free section holds 0 as its lock word, INT32_MIN as owner priority and -1 as owner processor.
// Leaving must restore all three, or a later reader would see a stale owner.
void expectFree(const SpinCriticalSection& section)
{
    EXPECT_EQ(section.getLocked(), 0);
    EXPECT_EQ(section.getOwnerPriority(), INT32_MIN);
    EXPECT_EQ(section.getOwnerProcessor(), -1);
}

// Builds the exact text of one report: a line of 70 stars, the message, and a second line of 70
// stars. The numbers go through %u, so a negative priority appears wrapped: -1 reads as
// 4294967295.
std::string expectedReport(int myPriority, int myProcessor, int ownerPriority, int ownerProcessor)
{
    const std::string stars(70, '*');
    char line[256];
    std::snprintf(line, sizeof(line),
                  "Higher priority thread yielded within critical section (mine: prio=%u/proc=%u, "
                  "other: prio=%u/proc=%u!\n",
                  static_cast<unsigned>(myPriority), static_cast<unsigned>(myProcessor),
                  static_cast<unsigned>(ownerPriority), static_cast<unsigned>(ownerProcessor));
    return stars + "\n" + line + stars + "\n";
}

TEST(SpinCriticalSection, FreeSectionAndSectionLeftHoldTheFreeWords)
{
    SpinCriticalSection section;
    expectFree(section);
    section.enter();
    EXPECT_EQ(section.getLocked(), 1);
    section.leave();
    expectFree(section);
    section.enter();
    section.leave();
    expectFree(section);
}

// The owner copies the words out while it is inside the section, because leave() resets them to
// the free values.
TEST(SpinCriticalSection, OwnerWordsNameTheOwnersProcessorAndPriority)
{
    const std::vector<int> processors = availableProcessors();
    ASSERT_FALSE(processors.empty());
    const int lastProcessor = processors.back();
    struct Case {
        int processor;
        int priority;
    };
    const Case cases[] = {
        {processors.front(), os::kThreadPriorityNormal},
        {lastProcessor, os::kThreadPriorityBelowNormal},
        {lastProcessor, os::kThreadPriorityLowest},
        {processors.front(), os::kThreadPriorityIdle},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "processor " << c.processor << " priority " << c.priority);
        SpinCriticalSection section;
        // Plain variables are enough here: the owner thread writes them and the test reads them
        // only after join(), which orders the accesses.
        int32_t locked = 0, priority = 0, processor = 0;
        bool pinned = false;
        int priorityInEffect = 0;
        // A fresh thread for each case: priorities can be lowered but not raised back. When the
        // whole test runs at a lowered priority, the owner records the one it really has.
        std::thread owner([&] {
            pinned = os::pinCurrentThread(c.processor);
            os::setThreadPriority(c.priority);
            priorityInEffect = os::getThreadPriority();
            section.enter();
            locked = section.getLocked();
            priority = section.getOwnerPriority();
            processor = section.getOwnerProcessor();
            section.leave();
        });
        owner.join();
        // Asserting only after join() matters, since returning early with a joinable std::thread
        // would terminate the program.
        ASSERT_TRUE(pinned);
        EXPECT_EQ(locked, 1);
        EXPECT_EQ(priority, priorityInEffect);
        // The exact priority is expected only if the test's own thread runs at or above it;
        // otherwise the request may not have taken effect, and only the comparison with
        // priorityInEffect counts.
        if (os::getThreadPriority() >= c.priority) {
            EXPECT_EQ(priority, c.priority);
        }
        EXPECT_EQ(processor, c.processor);
        expectFree(section);
    }
}

// The owner takes the section and then sleeps inside it, giving its processor up; the waiter
// then finds the section held and chooses how to wait.
TEST(SpinCriticalSection, ReportsOnlyAHigherPriorityOwnerOnTheWaitersProcessor)
{
    const std::vector<int> processors = availableProcessors();
    ASSERT_FALSE(processors.empty());
    const bool twoProcessors = processors.size() >= 2;
    const int ownerCpu = processors.front();
    // With a single processor this equals ownerCpu, and the case that needs two processors is
    // skipped below.
    const int otherCpu = twoProcessors ? processors[1] : processors.front();

    // A report is expected only when both conditions hold: the owner has the higher priority, and
    // both threads share a processor. The cases without a report each break one of them.
    struct Case {
        const char* name;
        int ownerPriority;
        int waiterPriority;
        bool sameProcessor;
        bool expectReport;
    };
    const Case cases[] = {
        {"lower waiter, same processor", os::kThreadPriorityNormal, os::kThreadPriorityBelowNormal,
         true, true},
        {"much lower waiter, same processor", os::kThreadPriorityBelowNormal,
         os::kThreadPriorityIdle, true, true},
        {"equal waiter, same processor", os::kThreadPriorityBelowNormal,
         os::kThreadPriorityBelowNormal, true, false},
        {"higher waiter, same processor", os::kThreadPriorityLowest, os::kThreadPriorityNormal, true,
         false},
        {"lower waiter, other processor", os::kThreadPriorityNormal, os::kThreadPriorityIdle, false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.sameProcessor && !twoProcessors) {
            std::printf("skipped '%s': one processor available\n", c.name);
            continue;
        }
        const int waiterCpu = c.sameProcessor ? ownerCpu : otherCpu;
        SpinCriticalSection section;
        std::atomic<bool> ownerInside{false};
        std::atomic<bool> waiterTrying{false};
        std::atomic<bool> waiterEntered{false};
        std::atomic<bool> ownerSawWaiterInside{false};
        // Cleared by either thread whose priority request is refused, since the case then no
        // longer has the priorities it names.
        std::atomic<bool> prioritiesApplied{true};

        testing::internal::CaptureStderr();
        std::thread owner([&] {
            os::pinCurrentThread(ownerCpu);
            if (!os::setThreadPriority(c.ownerPriority))
                prioritiesApplied.store(false);
            section.enter();
            ownerInside.store(true);
            // Stay inside until the waiter is about to enter, then long enough for it to wait:
            // on a loaded machine the waiter may not run at all during a fixed sleep.
            while (!waiterTrying.load())
                os::sleepMs(1);
            os::sleepMs(30);
            // Read before leave(), while the section is still held: true here would mean the
            // waiter got in alongside the owner. After leave() the waiter may enter rightfully, so
            // a later read would prove nothing.
            ownerSawWaiterInside.store(waiterEntered.load());
            section.leave();
        });
        std::thread waiter([&] {
            os::pinCurrentThread(waiterCpu);
            if (!os::setThreadPriority(c.waiterPriority))
                prioritiesApplied.store(false);
            // Without this wait the waiter could take the section first and never meet a held one.
            while (!ownerInside.load())
                os::yieldThread();
            // Must be set before enter(). The owner leaves only after seeing this flag, and
            // enter() does not return until the owner leaves, so setting it afterwards would hang
            // both threads.
            waiterTrying.store(true);
            section.enter();
            waiterEntered.store(true);
            section.leave();
        });
        owner.join();
        waiter.join();
        const std::string output = testing::internal::GetCapturedStderr();

        EXPECT_FALSE(ownerSawWaiterInside.load());
        EXPECT_TRUE(waiterEntered.load());
        expectFree(section);
        // Exclusion and the return to the free words hold at any priority, so they are checked
        // above; only the report check depends on the priorities and is skipped.
        if (!prioritiesApplied.load()) {
            std::printf("skipped '%s': priority above the one this test runs at\n", c.name);
            continue;
        }
        if (!c.expectReport) {
            EXPECT_EQ(output, "");
            continue;
        }
        // Every wait that found the situation printed exactly one whole report.
        const std::string report =
            expectedReport(c.waiterPriority, ownerCpu, c.ownerPriority, ownerCpu);
        // Rules out empty output, which would pass the two checks below: 0 % size is 0 and the
        // loop would have nothing to compare.
        ASSERT_GE(output.size(), report.size()) << output;
        // The waiter may report more than once during a single enter(), so the number of reports
        // is left open, but the output must be a whole number of them. A length that is not a
        // multiple means a report was cut short or other text was mixed in.
        ASSERT_EQ(output.size() % report.size(), 0u) << output.substr(0, 1000);
        for (size_t at = 0; at < output.size(); at += report.size())
            ASSERT_EQ(output.compare(at, report.size(), report), 0) << output.substr(at, 1000);
    }
}

// Runs the same load twice: spread out, where threads truly run in parallel, and on one processor,
// where a waiter can get in only after the owner has been given time to run and leave.
TEST(SpinCriticalSection, ExcludesUnderContention)
{
    const std::vector<int> processors = availableProcessors();
    ASSERT_FALSE(processors.empty());
    struct Case {
        const char* name;
        bool oneProcessor;
    };
    for (Case c : {Case{"threads spread over the processors", false},
                   Case{"all threads on one processor", true}}) {
        SCOPED_TRACE(c.name);
        constexpr int kThreads = 4;
        constexpr int kRounds = 20000;
        SpinCriticalSection section;
        // counter and inside are plain variables guarded by the section alone. If exclusion
        // failed, increments could be lost and counter would fall short of 4 * 20000 = 80000, or a
        // thread would find inside above 1 and count an overlap.
        long counter = 0;
        int inside = 0;
        std::atomic<int> overlaps{0};
        // Holds the threads back until all of them have been created, so that early ones do not
        // finish their rounds without competition.
        std::atomic<bool> go{false};

        testing::internal::CaptureStderr();
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                // The modulo wraps around when there are fewer processors than threads: with 3
                // processors, threads 0 to 3 go to entries 0, 1, 2 and 0.
                os::pinCurrentThread(c.oneProcessor ? processors.front()
                                                    : processors[t % processors.size()]);
                while (!go.load())
                    os::yieldThread();
                for (int i = 0; i < kRounds; ++i) {
                    section.enter();
                    if (++inside != 1)
                        overlaps.fetch_add(1, std::memory_order_relaxed);
                    ++counter;
                    --inside;
                    section.leave();
                }
            });
        }
        go.store(true);
        for (std::thread& thread : threads)
            thread.join();
        const std::string output = testing::internal::GetCapturedStderr();

        EXPECT_EQ(counter, static_cast<long>(kThreads) * kRounds);
        EXPECT_EQ(overlaps.load(), 0);
        EXPECT_EQ(output, "") << "threads of equal priority never report";
        expectFree(section);
    }
}

} // namespace
