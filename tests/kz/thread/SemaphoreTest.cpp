/*
 * Checks the counting, the limits and the waiting of semaphores made by Semaphore::create, whose
 * arguments are the starting count and the maximum. A signal adds one and a successful wait takes
 * one, whether the wait goes through the semaphore or through its handle in the platform's
 * multiple-object wait. tryWait doubles as a probe that nothing is left, though it takes a count
 * when there is one.
 */
#include "kz/thread/kzWinSemaphore.h"
#include "platform/os/osSync.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace {

using kz::thread::Semaphore;

TEST(Semaphore, StartSemaphoreCountsOneSignalAtATime)
{
    std::unique_ptr<Semaphore> semaphore(Semaphore::create(0, Semaphore::kMaximumCount));
    ASSERT_NE(semaphore, nullptr);
    EXPECT_EQ(semaphore->getKind(), kz::system::SystemObject::KindSemaphore);
    EXPECT_NE(semaphore->getHandle(), kz::system::kInvalidSystemHandle);
    EXPECT_EQ(semaphore->getIndex(), 0);

    EXPECT_FALSE(semaphore->tryWait());
    EXPECT_TRUE(semaphore->signal());
    // getCount answers 0 with one signal pending, and again with three below, so it cannot be used
    // to learn how many waits would succeed.
    EXPECT_EQ(semaphore->getCount(), 0);
    EXPECT_TRUE(semaphore->tryWait());
    EXPECT_FALSE(semaphore->tryWait());

    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(semaphore->signal());
    EXPECT_EQ(semaphore->getCount(), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(semaphore->waitFor(0));
    EXPECT_FALSE(semaphore->tryWait());
}

TEST(Semaphore, MaximumCountRefusesFurtherSignals)
{
    // Starts at 1 of 2: the first signal fills it and the second is refused. Taking one makes room
    // for exactly one more.
    std::unique_ptr<Semaphore> semaphore(Semaphore::create(1, 2));
    ASSERT_NE(semaphore, nullptr);
    EXPECT_TRUE(semaphore->signal());
    EXPECT_FALSE(semaphore->signal());
    EXPECT_TRUE(semaphore->tryWait());
    EXPECT_TRUE(semaphore->signal());
    EXPECT_FALSE(semaphore->signal());
}

TEST(Semaphore, InconsistentCountsGiveNull)
{
    testing::internal::CaptureStderr();
    EXPECT_EQ(Semaphore::create(-1, 5), nullptr);
    EXPECT_EQ(Semaphore::create(3, 2), nullptr);
    EXPECT_EQ(Semaphore::create(0, 0), nullptr);
    // The message names the start count and the maximum, here from create(3, 2).
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Could not create a semaphore (3 of 2)"), std::string::npos);
}

TEST(Semaphore, WithoutAHandleEverythingAnswersFalse)
{
    std::unique_ptr<Semaphore> semaphore(Semaphore::create(1, 1));
    ASSERT_NE(semaphore, nullptr);
    // What a system-object table does when it drops the object.
    platform::os::closeHandle(semaphore->getHandle());
    // The handle is closed just above, so the object must forget it; otherwise later calls, and
    // its destructor, could act on a number the system has given to something else.
    semaphore->setHandle(kz::system::kInvalidSystemHandle);

    EXPECT_FALSE(semaphore->isValid());
    EXPECT_FALSE(semaphore->wait());
    EXPECT_FALSE(semaphore->signal());
    EXPECT_FALSE(semaphore->tryWait());
    EXPECT_FALSE(semaphore->waitFor(10));
}

TEST(Semaphore, TimedWaitEndsAfterItsTimeAndASignalWakesAWaiter)
{
    std::unique_ptr<Semaphore> semaphore(Semaphore::create(0, 1));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(semaphore->waitFor(20));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));

    // Tells this thread that the waiter has come through. The signal may be sent before the waiter
    // waits at all; the count of 1 then keeps it until it does.
    std::unique_ptr<Semaphore> reply(Semaphore::create(0, 1));
    std::thread waiter([&] {
        if (semaphore->wait())
            reply->signal();
    });
    EXPECT_TRUE(semaphore->signal());
    EXPECT_TRUE(reply->wait());
    waiter.join();
    EXPECT_FALSE(semaphore->tryWait());
}

// Semaphores are waited on among other system objects by their handles.
TEST(Semaphore, SeveralAreWaitedOnTogether)
{
    std::unique_ptr<Semaphore> semaphores[3] = {std::unique_ptr<Semaphore>(Semaphore::create(0, 4)),
                                                std::unique_ptr<Semaphore>(Semaphore::create(0, 4)),
                                                std::unique_ptr<Semaphore>(Semaphore::create(0, 4))};
    // The position in this array decides the result: a wait answers kWaitObject0 plus the index of
    // the semaphore it took from.
    const int handles[] = {semaphores[0]->getHandle(), semaphores[1]->getHandle(), semaphores[2]->getHandle()};

    std::thread signaller([&] { semaphores[2]->signal(); });
    EXPECT_EQ(platform::os::waitForMultipleObjects(handles, 3, platform::os::kInfinite), platform::os::kWaitObject0 + 2);
    signaller.join();

    // With two semaphores ready, each call takes one count from the lowest ready index: first 1,
    // then 2, then a time-out.
    semaphores[1]->signal();
    semaphores[2]->signal();
    EXPECT_EQ(platform::os::waitForMultipleObjects(handles, 3, 0), platform::os::kWaitObject0 + 1);
    EXPECT_EQ(platform::os::waitForMultipleObjects(handles, 3, 0), platform::os::kWaitObject0 + 2);
    EXPECT_EQ(platform::os::waitForMultipleObjects(handles, 3, 5), platform::os::kWaitTimeout);
    // The wait took the counts: none is left to take directly.
    for (auto& semaphore : semaphores)
        EXPECT_FALSE(semaphore->tryWait());
}

} // namespace
