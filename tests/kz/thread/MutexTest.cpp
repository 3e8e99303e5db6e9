/*
 * Exercises the mutex types that Mutex::create makes from a number, and two of the spinlock
 * classes directly. Exclusion is shown by threads sharing a plain counter, re-entry by locking
 * twice on one thread and then letting another one in. Semaphores and atomics report from the
 * second thread how far it came.
 */
#include "kz/thread/kzSemaphore.h"
#include "kz/thread/kzWinMutex.h"
#include "platform/os/osThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

using kz::thread::Mutex;

TEST(Mutex, FactoryMakesTheFourTypesOnly)
{
    for (int32_t type : {0, 1, 2, 3}) {
        std::unique_ptr<Mutex> mutex(Mutex::create(type));
        ASSERT_NE(mutex, nullptr) << type;
        EXPECT_TRUE(static_cast<kz::thread::WinMutex*>(mutex.get())->isValid());
    }
    // The temporary unique_ptr lives to the end of the full expression, so the cast pointer is
    // compared before the mutex is deleted.
    EXPECT_NE(dynamic_cast<kz::thread::NormalWinMutex*>(std::unique_ptr<Mutex>(Mutex::create(0)).get()), nullptr);
    EXPECT_NE(dynamic_cast<kz::thread::SpinlockRecursiveWinMutex*>(std::unique_ptr<Mutex>(Mutex::create(3)).get()),
              nullptr);

    testing::internal::CaptureStderr();
    for (int32_t type : {4, -1, 100})
        EXPECT_EQ(Mutex::create(type), nullptr) << type;
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Unknown mutex type 4"), std::string::npos);
}

TEST(Mutex, EveryTypeExcludesOtherThreads)
{
    for (int32_t type : {0, 1, 2, 3}) {
        SCOPED_TRACE(type);
        std::unique_ptr<Mutex> mutex(Mutex::create(type));
        constexpr int kThreads = 4;
        constexpr int kRounds = 2000;
        long counter = 0;  // deliberately not atomic: only the lock protects it
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < kRounds; ++i) {
                    mutex->lock();
                    long seen = counter;
                    // Yielding between the read and the write, with the lock held, invites the
                    // other threads to try it; if one got in, increments would be lost. With 2000
                    // rounds this happens at i = 0, 64, 128 and so on, 32 times per thread.
                    if ((i & 63) == 0)
                        platform::os::yieldThread();
                    counter = seen + 1;
                    mutex->unlock();
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(counter, kThreads * kRounds);
    }
}

// A re-entrant lock taken twice by its owner is free for others once both unlocks are done.
TEST(Mutex, ReentrantTypesLetTheirOwnerIn)
{
    // Type 2 is not in this list, so nothing here promises its owner a second lock.
    for (int32_t type : {0, 1, 3}) {
        SCOPED_TRACE(type);
        std::unique_ptr<Mutex> mutex(Mutex::create(type));
        mutex->lock();
        mutex->lock();
        mutex->unlock();
        mutex->unlock();
        std::unique_ptr<kz::thread::Semaphore> taken(kz::thread::Semaphore::create(0, 1));
        std::thread other([&] {
            mutex->lock();
            taken->signal();
            mutex->unlock();
        });
        EXPECT_TRUE(taken->wait());
        other.join();
    }
}

TEST(Mutex, RecursiveSpinlockIsFreeOnlyAfterTheLastUnlock)
{
    kz::thread::SpinlockRecursiveWinMutex mutex;
    const auto me = static_cast<int32_t>(platform::os::getCurrentThreadId());
    for (int i = 0; i < 3; ++i)
        mutex.lock();
    EXPECT_EQ(mutex.getOwner(), me);
    EXPECT_EQ(mutex.getCount(), 3);

    // Stays at -1 until the other thread has entered, which keeps "not entered" apart from
    // "entered after 0 unlocks".
    std::atomic<int> unlocksBeforeEntry{-1};
    std::atomic<int> unlocks{0};
    std::unique_ptr<kz::thread::Semaphore> entered(kz::thread::Semaphore::create(0, 1));
    std::thread other([&] {
        mutex.lock();
        unlocksBeforeEntry = unlocks.load();
        entered->signal();
        mutex.unlock();
    });
    mutex.unlock();
    // The first two counts are stored after their unlock, so a thread let in too early reads a
    // number below 3. The last is stored before its unlock, because the other thread may enter at
    // once and must already find 3.
    unlocks = 1;
    mutex.unlock();
    unlocks = 2;
    EXPECT_EQ(mutex.getOwner(), me);
    EXPECT_EQ(mutex.getCount(), 1);
    unlocks = 3;
    mutex.unlock();
    EXPECT_TRUE(entered->wait());
    other.join();
    EXPECT_EQ(unlocksBeforeEntry.load(), 3);
    EXPECT_EQ(mutex.getOwner(), 0);
    EXPECT_EQ(mutex.getCount(), 0);
}

TEST(Mutex, SpinlockIsAFlag)
{
    kz::thread::SpinlockWinMutex mutex;
    EXPECT_FALSE(mutex.isLocked());
    mutex.lock();
    EXPECT_TRUE(mutex.isLocked());
    std::atomic<bool> entered{false};
    std::thread other([&] {
        mutex.lock();
        entered = true;
        mutex.unlock();
    });
    // Holds whether or not the other thread has reached its lock call yet, since this thread still
    // has the mutex.
    EXPECT_FALSE(entered.load());
    mutex.unlock();
    other.join();
    EXPECT_TRUE(entered.load());
    EXPECT_FALSE(mutex.isLocked());
}

} // namespace
