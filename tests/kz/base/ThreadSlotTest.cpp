/*
 * Checks that a single pointer slot holds a separate value for each thread, starting as null, both
 * for one new thread and for eight running together.
 */
#include "kz/base/kzThreadSlot.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(ThreadSlot, EveryThreadSeesItsOwnValueAndNewThreadsSeeNull)
{
    int mainValue = 0;
    ASSERT_TRUE(kz::thread::setThreadSlot(&mainValue));
    EXPECT_EQ(kz::thread::getThreadSlot(), &mainValue);

    // Starts non-null, so the check passes only if the new thread really read null.
    void* seenByNewThread = &mainValue;
    std::thread fresh([&] { seenByNewThread = kz::thread::getThreadSlot(); });
    fresh.join();
    EXPECT_EQ(seenByNewThread, nullptr);

    EXPECT_TRUE(kz::thread::setThreadSlot(nullptr));
    EXPECT_EQ(kz::thread::getThreadSlot(), nullptr);
    kz::thread::setThreadSlot(&mainValue);
}

TEST(ThreadSlot, ThreadsStoringAtOnceKeepTheirOwnValues)
{
    constexpr int kThreads = 8;
    int values[kThreads] = {};
    bool sawOwn[kThreads] = {};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            kz::thread::setThreadSlot(&values[i]);
            for (int round = 0; round < 1000; ++round) {
                if (kz::thread::getThreadSlot() != &values[i])
                    return;
            }
            // Reached only when all 1000 reads matched. Each thread writes its own element, and
            // the main thread reads them after joining.
            sawOwn[i] = true;
        });
    }
    for (std::thread& t : threads)
        t.join();
    for (int i = 0; i < kThreads; ++i)
        EXPECT_TRUE(sawOwn[i]) << i;
}
