#include "kz/file/kzReadWriteLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using kz::file::ReadWriteLock;

TEST(ReadWriteLock, OwnerWordAndReaderCount)
{
    ReadWriteLock lock;
    EXPECT_EQ(lock.getOwner(), ReadWriteLock::kFree);
    lock.lockRead();
    lock.lockRead();
    EXPECT_EQ(lock.getOwner(), ReadWriteLock::kShared);
    EXPECT_EQ(lock.getReaderCount(), 2u);
    lock.unlockRead();
    EXPECT_EQ(lock.getOwner(), ReadWriteLock::kShared);
    lock.unlockRead();
    EXPECT_EQ(lock.getOwner(), ReadWriteLock::kFree);

    // The writer may also read.
    lock.lockWrite();
    const uint32_t me = ReadWriteLock::currentThreadToken();
    EXPECT_GT(me, ReadWriteLock::kShared);
    EXPECT_EQ(lock.getOwner(), me);
    lock.lockRead();
    EXPECT_EQ(lock.getReaderCount(), 1u);
    lock.unlockRead();
    EXPECT_EQ(lock.getOwner(), me);
    lock.unlockWrite();
    EXPECT_EQ(lock.getOwner(), ReadWriteLock::kFree);

    // A read side released too often is logged, not counted below zero.
    testing::internal::CaptureStderr();
    lock.unlockRead();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("without being held"), std::string::npos);
    EXPECT_EQ(lock.getReaderCount(), 0u);
}

TEST(ReadWriteLock, WriterWaitsForReadersAndReadersForWriter)
{
    ReadWriteLock lock;
    std::atomic<bool> writerIn{false};

    lock.lockRead();
    std::thread writer([&] {
        lock.lockWrite();
        writerIn = true;
        lock.unlockWrite();
    });
    // Another reader is admitted while the writer waits.
    std::thread reader([&] {
        lock.lockRead();
        lock.unlockRead();
    });
    reader.join();
    EXPECT_FALSE(writerIn.load());
    lock.unlockRead();
    writer.join();
    EXPECT_TRUE(writerIn.load());

    lock.lockWrite();
    std::atomic<bool> readerIn{false};
    std::thread blocked([&] {
        lock.lockRead();
        readerIn = true;
        lock.unlockRead();
    });
    // Nothing can tell when the reader has started waiting; it must not get in meanwhile.
    for (int i = 0; i < 20; ++i)
        std::this_thread::yield();
    EXPECT_FALSE(readerIn.load());
    lock.unlockWrite();
    blocked.join();
    EXPECT_TRUE(readerIn.load());
    EXPECT_EQ(lock.getOwner(), ReadWriteLock::kFree);
}

TEST(ReadWriteLock, ReadersNeverSeeAHalfWrite)
{
    ReadWriteLock lock;
    uint64_t first = 0;
    uint64_t second = 0;
    std::atomic<int> torn{0};

    std::vector<std::thread> threads;
    for (int w = 0; w < 2; ++w) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                kz::file::WriteLockScope scope(lock);
                ++first;
                // Readers admitted in the middle of the pair would see them differ.
                std::atomic_signal_fence(std::memory_order_seq_cst);
                ++second;
            }
        });
    }
    for (int r = 0; r < 3; ++r) {
        threads.emplace_back([&] {
            // Bounded, because readers that keep overlapping may hold a writer off indefinitely.
            for (int i = 0; i < 2000; ++i) {
                {
                    kz::file::ReadLockScope scope(lock);
                    if (first != second)
                        ++torn;
                }
                std::this_thread::yield();
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(first, 4000u);
    EXPECT_EQ(second, 4000u);
    EXPECT_EQ(lock.getOwner(), ReadWriteLock::kFree);
    EXPECT_EQ(lock.getReaderCount(), 0u);
}
