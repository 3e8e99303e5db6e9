#include "kz/file/kzAsyncInputStream.h"

#include "kz/base/kzTime.h"
#include "kz/thread/kzSemaphore.h"
#include "kz/thread/kzThreadManager.h"
#include "kz/thread/kzWorkManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using kz::AsyncInputStream;
using kz::thread::Semaphore;
using kz::thread::ThreadManager;
using kz::thread::WorkManager;

unsigned char patternByte(int i)
{
    return static_cast<unsigned char>(i * 31 + i / 251);
}

std::vector<unsigned char> pattern(int from, int to)
{
    std::vector<unsigned char> bytes;
    for (int i = from; i < to; ++i)
        bytes.push_back(patternByte(i));
    return bytes;
}

// A source of `size` pattern bytes that records what each read delivered. From failAt on, reads
// deliver nothing while getRemaining still counts to the size, as a failing file does.
class TestSource : public kz::InputStream {
public:
    explicit TestSource(int size, int failAt = -1) : m_size(size), m_failAt(failAt) {}

    int getRemaining() override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_size - m_position;
    }
    void flush() override {}
    bool isValid() const override { return true; }

    int read(void* target, int count) override
    {
        m_inRead = true;
        if (m_gate) {
            m_blocked->signal();
            m_gate->wait();
        }
        std::lock_guard<std::mutex> guard(m_lock);
        const int end = m_failAt >= 0 ? std::min(m_size, m_failAt) : m_size;
        const int n = std::max(0, std::min(count, end - m_position));
        for (int i = 0; i < n; ++i)
            static_cast<unsigned char*>(target)[i] = patternByte(m_position + i);
        m_position += n;
        m_reads.push_back(n);
        m_inRead = false;
        return n;
    }

    bool setReadPosition(int position) override
    {
        if (m_inRead)
            m_movedDuringRead = true;
        std::lock_guard<std::mutex> guard(m_lock);
        if (position < 0 || position > m_size)
            return false;
        m_position = position;
        return true;
    }
    int getReadPosition() override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_position;
    }
    bool peek(int& byte) override
    {
        byte = -1;
        return false;
    }

    std::vector<int> reads()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_reads;
    }
    int bytesRead()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        int total = 0;
        for (int n : m_reads)
            total += n;
        return total;
    }

    // Every later read waits at the gate, reporting at m_blocked first.
    void closeGate()
    {
        m_gate.reset(Semaphore::create(0, Semaphore::kMaximumCount));
        m_blocked.reset(Semaphore::create(0, Semaphore::kMaximumCount));
    }
    std::unique_ptr<Semaphore> m_gate;
    std::unique_ptr<Semaphore> m_blocked;
    std::atomic<bool> m_movedDuringRead{false};

private:
    std::mutex m_lock;
    int m_size;
    int m_failAt;
    int m_position = 0;
    std::vector<int> m_reads;
    std::atomic<bool> m_inRead{false};
};

std::vector<unsigned char> readAll(AsyncInputStream& stream, int chunk)
{
    std::vector<unsigned char> out;
    std::vector<unsigned char> buffer(chunk);
    for (;;) {
        const int n = stream.read(buffer.data(), chunk);
        out.insert(out.end(), buffer.begin(), buffer.begin() + n);
        if (n < chunk)
            return out;
    }
}

// Each test runs with the read-ahead on a pool of workers and on the reader's own thread.
class AsyncInputStreamTest : public testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        kz::time::initClock();
        ThreadManager::createInstance();
        if (GetParam())
            m_pool.reset(WorkManager::create(2));
    }
    void TearDown() override
    {
        m_pool.reset();
        ThreadManager::destroyInstance();
    }

    std::unique_ptr<WorkManager> m_pool;
};

TEST_P(AsyncInputStreamTest, DeliversTheSourceInBlocksOfTheBlockSize)
{
    TestSource source(40000);
    AsyncInputStream stream(&source, 16, 16384, m_pool.get());
    EXPECT_TRUE(stream.isValid());
    EXPECT_EQ(stream.getRemaining(), 40000);

    std::vector<unsigned char> out(40000);
    EXPECT_EQ(stream.read(out.data(), 40000), 40000);
    EXPECT_EQ(out, pattern(0, 40000));
    EXPECT_EQ(source.reads(), (std::vector<int>{16384, 16384, 7232}));
    EXPECT_EQ(stream.getRemaining(), 0);
    EXPECT_EQ(stream.getReadPosition(), 40000);

    // After the end: 0 at once, and the source is not asked again.
    unsigned char byte = 0;
    EXPECT_EQ(stream.read(&byte, 1), 0);
    EXPECT_EQ(source.reads().size(), 3u);
}

TEST_P(AsyncInputStreamTest, SmallReadsAcrossBlocksStayWithinTheBlockBound)
{
    struct Case {
        int size;
        int maxBlocks;
        int blockSize;
        int chunk;
    };
    for (const Case& c : {Case{1000, 2, 100, 7}, Case{1000, 1, 64, 1}, Case{5000, 3, 512, 1000},
                          Case{100, 4, 1000, 33}, Case{0, 2, 16, 5}}) {
        SCOPED_TRACE(testing::Message() << c.size << " bytes, " << c.maxBlocks << " x " << c.blockSize
                                        << ", reads of " << c.chunk);
        TestSource source(c.size);
        AsyncInputStream stream(&source, c.maxBlocks, c.blockSize, m_pool.get());
        std::vector<unsigned char> out;
        std::vector<unsigned char> buffer(c.chunk);
        for (;;) {
            const int n = stream.read(buffer.data(), c.chunk);
            out.insert(out.end(), buffer.begin(), buffer.begin() + n);
            EXPECT_EQ(stream.getRemaining(), c.size - static_cast<int>(out.size()));
            // Queued blocks, the one being read and the one being filled.
            EXPECT_LE(source.bytesRead() - stream.getReadPosition(), (c.maxBlocks + 1) * c.blockSize);
            if (n < c.chunk)
                break;
        }
        EXPECT_EQ(out, pattern(0, c.size));
        for (int n : source.reads())
            EXPECT_LE(n, c.blockSize);
    }
}

TEST_P(AsyncInputStreamTest, RemainingFollowsReadsAndRepositioningDeliversAgain)
{
    TestSource source(40000);
    AsyncInputStream stream(&source, 4, 4096, m_pool.get());
    EXPECT_EQ(stream.getRemaining(), 40000);

    std::vector<unsigned char> first(1000);
    ASSERT_EQ(stream.read(first.data(), 1000), 1000);
    EXPECT_EQ(first, pattern(0, 1000));
    EXPECT_EQ(stream.getRemaining(), 39000);
    EXPECT_EQ(stream.getReadPosition(), 1000);

    ASSERT_TRUE(stream.setReadPosition(0));
    EXPECT_EQ(stream.getReadPosition(), 0);
    EXPECT_EQ(stream.getRemaining(), 40000);
    EXPECT_EQ(readAll(stream, 3000), pattern(0, 40000));

    ASSERT_TRUE(stream.seek(-100, kz::BaseStream::SEEK_FROM_END));
    EXPECT_EQ(readAll(stream, 64), pattern(39900, 40000));
    ASSERT_TRUE(stream.seek(20000, kz::BaseStream::SEEK_FROM_START));
    std::vector<unsigned char> middle(10);
    ASSERT_EQ(stream.read(middle.data(), 10), 10);
    EXPECT_EQ(middle, pattern(20000, 20010));

    // A position the source refuses leaves the stream where it was.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(stream.setReadPosition(50000));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("refused position 50000"), std::string::npos);
    EXPECT_EQ(stream.getReadPosition(), 20010);
    EXPECT_EQ(readAll(stream, 4096), pattern(20010, 40000));
}

TEST_P(AsyncInputStreamTest, ASourceThatStopsDeliveringEndsTheStream)
{
    for (int failAt : {0, 16384, 20000, 39999}) {
        SCOPED_TRACE(failAt);
        TestSource source(40000, failAt);
        AsyncInputStream stream(&source, 16, 16384, m_pool.get());
        std::vector<unsigned char> out(40000);
        testing::internal::CaptureStderr();
        EXPECT_EQ(stream.read(out.data(), 40000), failAt);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("delivered nothing"), std::string::npos);
        out.resize(failAt);
        EXPECT_EQ(out, pattern(0, failAt));
        // The end is final and reported: a loop on getRemaining ends.
        EXPECT_EQ(stream.getRemaining(), 0);
        unsigned char byte = 0;
        EXPECT_EQ(stream.read(&byte, 1), 0);
        EXPECT_EQ(source.reads().back(), 0);
    }
}

TEST_P(AsyncInputStreamTest, DestroyingWhileReadingAheadWaitsForTheJob)
{
    for (int round = 0; round < 20; ++round) {
        TestSource source(100000);
        auto stream = std::make_unique<AsyncInputStream>(&source, 8, 1024, m_pool.get());
        stream->startReading();
        if (round % 2 == 1) {
            unsigned char byte = 0;
            ASSERT_EQ(stream->read(&byte, 1), 1);
        }
        stream.reset();
    }
}

INSTANTIATE_TEST_SUITE_P(ReadAhead, AsyncInputStreamTest, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("OnWorkers") : std::string("OnReader");
                         });

// Moving the source while the job reads it would deliver a block from the old position after
// the move: the move waits for the job instead.
// A source of 1 GiB made up on the fly, which notes how deep below its first read each read runs.
class DeepStreamSource : public kz::InputStream {
public:
    static constexpr int kSize = 1 << 30;

    int getRemaining() override { return kSize - m_position.load(); }
    void flush() override {}
    bool isValid() const override { return true; }
    int read(void* target, int count) override
    {
        const auto frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
        {
            // Each reading thread is measured against its own first read.
            std::lock_guard<std::mutex> guard(m_lock);
            const uintptr_t first = m_firstFrames.emplace(std::this_thread::get_id(), frame).first->second;
            if (first > frame)
                m_deepest = std::max<uintptr_t>(m_deepest, first - frame);
        }
        const int position = m_position.load();
        const int n = std::min(count, kSize - position);
        std::memset(target, static_cast<unsigned char>(position >> 16), static_cast<size_t>(n));
        m_position.store(position + n);
        return n;
    }
    bool setReadPosition(int position) override
    {
        m_position.store(position);
        return true;
    }
    int getReadPosition() override { return m_position.load(); }
    bool peek(int& byte) override
    {
        byte = -1;
        return false;
    }

    std::atomic<int> m_position{0};
    std::mutex m_lock;
    std::map<std::thread::id, uintptr_t> m_firstFrames;
    uintptr_t m_deepest = 0;
};

// Each block the read-ahead job queues hands the job over again: that must never run it a level
// deeper, or a long stream grows the stack by a frame per block until it overflows.
TEST_P(AsyncInputStreamTest, AGigabyteStreamsThroughWithoutGrowingTheStack)
{
    DeepStreamSource source;
    int64_t delivered = 0;
    bool contentRight = true;
    {
        AsyncInputStream stream(&source, 16, 16384, m_pool.get());
        std::vector<unsigned char> buffer(1 << 20);
        for (int n; (n = stream.read(buffer.data(), static_cast<int>(buffer.size()))) > 0;) {
            // Each 64 KiB of the source holds one byte value; check the first and last of the chunk.
            contentRight = contentRight && buffer[0] == static_cast<unsigned char>(delivered >> 16) &&
                           buffer[n - 1] == static_cast<unsigned char>((delivered + n - 1) >> 16);
            delivered += n;
        }
    }
    EXPECT_EQ(delivered, int64_t(DeepStreamSource::kSize));
    EXPECT_TRUE(contentRight);
    // 65536 blocks went through; a few frames of difference are the callers' own.
    EXPECT_LT(source.m_deepest, 64u * 1024u);
}

TEST(AsyncInputStreamMoveTest, RepositioningWaitsForARunningRead)
{
    kz::time::initClock();
    ThreadManager::createInstance();
    {
        std::unique_ptr<WorkManager> pool(WorkManager::create(1));
        TestSource source(10000);
        AsyncInputStream stream(&source, 1, 100, pool.get());
        std::vector<unsigned char> first(100);
        ASSERT_EQ(stream.read(first.data(), 100), 100);
        // Repositioning also leaves the read-ahead idle, so the gate can be closed safely.
        ASSERT_TRUE(stream.setReadPosition(100));

        source.closeGate();
        stream.startReading();
        ASSERT_TRUE(source.m_blocked->wait());

        std::atomic<bool> moved{false};
        std::thread mover([&] {
            EXPECT_TRUE(stream.setReadPosition(0));
            moved = true;
        });
        // Give the mover time to reach the move; it must still be waiting for the read.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(moved.load());
        source.m_gate->signal();
        mover.join();
        source.m_gate.reset();

        EXPECT_FALSE(source.m_movedDuringRead.load());
        EXPECT_EQ(readAll(stream, 700), pattern(0, 10000));
    }
    ThreadManager::destroyInstance();
}

} // namespace
