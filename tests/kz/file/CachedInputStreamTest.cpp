#include "kz/file/kzCachedInputStream.h"

#include "kz/base/kzMemoryStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using kz::BaseStream;
using kz::CachedInputStream;
using kz::MemoryStream;

std::vector<unsigned char> makePattern(int size) {
    std::vector<unsigned char> bytes(static_cast<size_t>(size));
    uint32_t state = 12345;
    for (auto& b : bytes) {
        state = state * 1103515245u + 12345u;
        b = static_cast<unsigned char>(state >> 16);
    }
    return bytes;
}

// A memory source that counts how often and for how much it is read.
class CountingSource : public MemoryStream {
public:
    explicit CountingSource(const std::vector<unsigned char>& bytes)
        : BaseStream(0), MemoryStream(static_cast<int>(bytes.size()), false, 0) {
        write(bytes.data(), static_cast<int>(bytes.size()));
    }
    int read(void* target, int count) override {
        ++m_reads;
        m_lastAsked = count;
        return MemoryStream::read(target, count);
    }
    int m_reads = 0;
    int m_lastAsked = 0;
};

// A source that claims to deliver more than asked (or a negative count): outside data must never
// make the cached stream copy past its block or the caller's target.
class LyingSource : public MemoryStream {
public:
    LyingSource(const std::vector<unsigned char>& bytes, int lie)
        : BaseStream(0), MemoryStream(static_cast<int>(bytes.size()), false, 0), m_lie(lie) {
        write(bytes.data(), static_cast<int>(bytes.size()));
    }
    int read(void* target, int count) override {
        const int got = MemoryStream::read(target, count);
        return got > 0 ? got + m_lie : got;
    }
    int getRemaining() override { return MemoryStream::getRemaining() + 1000; }
    int m_lie;
};

TEST(CachedInputStreamTest, ReadsRefillsAndPassesLargeReadsThrough) {
    const auto bytes = makePattern(3000);
    CountingSource source(bytes);
    CachedInputStream cached(&source, 1024);
    EXPECT_TRUE(cached.isValid());
    EXPECT_EQ(cached.getRemaining(), 3000);

    std::vector<unsigned char> out(3000);
    EXPECT_EQ(cached.read(out.data(), 1), 1);
    EXPECT_EQ(source.m_reads, 1);
    EXPECT_EQ(source.m_lastAsked, 1024);
    EXPECT_EQ(cached.getBuffered(), 1023);

    // 1023 held, the block refilled, 477 taken from it.
    EXPECT_EQ(cached.read(out.data() + 1, 1500), 1500);
    EXPECT_EQ(source.m_reads, 2);
    EXPECT_EQ(cached.getBuffered(), 1024 - 477);
    EXPECT_EQ(cached.getReadPosition(), 1501);

    // 547 held, then the 952 left straight from the source.
    EXPECT_EQ(cached.read(out.data() + 1501, 3000), 1499);
    EXPECT_EQ(source.m_reads, 3);
    EXPECT_EQ(source.m_lastAsked, 952);
    EXPECT_EQ(out, bytes);
    EXPECT_EQ(cached.getReadPosition(), 3000);
    EXPECT_EQ(cached.getRemaining(), 0);

    EXPECT_EQ(cached.read(out.data(), 10), 0);
    int byte = 0;
    EXPECT_FALSE(cached.peek(byte));
    EXPECT_EQ(byte, -1);
}

// Read sizes smaller than, equal to and larger than the block, for several block sizes: the bytes,
// the position and the remaining count must always agree with the source.
TEST(CachedInputStreamTest, AnyMixOfReadSizesDeliversTheSourceInOrder) {
    const auto bytes = makePattern(5000);
    const int capacities[] = {0, 1, 7, 64, 1024, 8192};
    const int sizes[] = {1, 3, 16, 64, 65, 1, 1024, 1025, 7, 2000, 5, 13};
    for (int capacity : capacities) {
        SCOPED_TRACE(capacity);
        CountingSource source(bytes);
        CachedInputStream cached(&source, capacity);
        std::vector<unsigned char> out;
        int step = 0;
        while (true) {
            const int wanted = sizes[step++ % std::size(sizes)];
            std::vector<unsigned char> chunk(static_cast<size_t>(wanted));
            const int got = cached.read(chunk.data(), wanted);
            ASSERT_GE(got, 0);
            ASSERT_LE(got, wanted);
            out.insert(out.end(), chunk.begin(), chunk.begin() + got);
            ASSERT_EQ(cached.getReadPosition(), static_cast<int>(out.size()));
            ASSERT_EQ(cached.getRemaining(), static_cast<int>(bytes.size() - out.size()));
            if (got < wanted) {
                break;
            }
        }
        EXPECT_EQ(out, bytes);
    }
}

TEST(CachedInputStreamTest, ShortSourceGivesWhatItHas) {
    const auto bytes = makePattern(4);
    CountingSource source(bytes);
    CachedInputStream cached(&source, 1024);
    unsigned char out[10] = {};
    EXPECT_EQ(cached.read(out, 10), 4);
    EXPECT_EQ(std::memcmp(out, bytes.data(), 4), 0);
    EXPECT_EQ(cached.read(out, 10), 0);

    // A 4-byte value with only 2 bytes left delivers those 2 and never more.
    CountingSource two(makePattern(2));
    CachedInputStream cachedTwo(&two, 1);
    unsigned value = 0;
    cachedTwo.readUInt32(value);
    EXPECT_EQ(cachedTwo.getReadPosition(), 2);
    EXPECT_EQ(cachedTwo.getRemaining(), 0);
}

TEST(CachedInputStreamTest, SeekInsideTheBlockDoesNotTouchTheSource) {
    const auto bytes = makePattern(3000);
    struct Case {
        int position;
        bool refills;
    };
    // Each case starts with the block holding bytes 0 to 1023 and the position at 10.
    const Case cases[] = {
        {5, false},    // back a few bytes
        {0, false},    // the block's first byte
        {1020, false}, // the block's last four bytes
        {1022, true},  // a read that runs past the block
        {1024, true},  // just past the block
        {2500, true},  // far ahead
    };
    unsigned char out[16];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        CountingSource source(bytes);
        CachedInputStream cached(&source, 1024);
        ASSERT_EQ(cached.read(out, 10), 10);
        ASSERT_EQ(source.m_reads, 1);
        ASSERT_TRUE(cached.setReadPosition(c.position));
        EXPECT_EQ(cached.getReadPosition(), c.position);
        ASSERT_EQ(cached.read(out, 4), 4);
        EXPECT_EQ(std::memcmp(out, bytes.data() + c.position, 4), 0);
        EXPECT_EQ(source.m_reads - 1, c.refills ? 1 : 0);
        EXPECT_EQ(cached.getRemaining(), 3000 - c.position - 4);
    }

    CountingSource source(bytes);
    CachedInputStream cached(&source, 1024);
    // The default seek: from the current position and from the end of the data.
    ASSERT_TRUE(cached.seek(-4, BaseStream::SEEK_FROM_END));
    EXPECT_EQ(cached.getReadPosition(), 2996);
    EXPECT_EQ(cached.read(out, 16), 4);
    EXPECT_EQ(std::memcmp(out, bytes.data() + 2996, 4), 0);
    ASSERT_TRUE(cached.seek(-100, BaseStream::SEEK_FROM_CURRENT));
    EXPECT_EQ(cached.getReadPosition(), 2900);

    EXPECT_FALSE(cached.setReadPosition(-1));
    EXPECT_FALSE(cached.setReadPosition(3001));
    EXPECT_EQ(cached.getReadPosition(), 2900);
    ASSERT_EQ(cached.read(out, 1), 1);
    EXPECT_EQ(out[0], bytes[2900]);
}

TEST(CachedInputStreamTest, TypedReadsSpanningARefill) {
    // Little-endian 0x11223344, then big-endian 0x55667788, then a double, then a 16-bit value.
    MemoryStream data(BaseStream::FLAG_BINARY);
    data.writeUInt32(0x11223344u);
    data.setByteSwap(true);
    data.writeUInt32(0x55667788u);
    data.setByteSwap(false);
    data.writeDouble(-2.5);
    data.writeUInt16(0xBEEF);
    const std::vector<unsigned char> bytes(data.getData(), data.getData() + data.getSize());

    for (int capacity : {1, 3, 5, 6, 7, 64}) {
        SCOPED_TRACE(capacity);
        CountingSource source(bytes);
        CachedInputStream cached(&source, capacity);
        unsigned char first = 0;
        cached.readUInt8(first); // puts every later value across a block edge for small blocks
        EXPECT_EQ(first, 0x44);
        ASSERT_TRUE(cached.setReadPosition(0));
        unsigned a = 0;
        unsigned b = 0;
        double d = 0;
        unsigned short s = 0;
        cached.readUInt32(a);
        cached.setByteSwap(true);
        cached.readUInt32(b);
        cached.setByteSwap(false);
        cached.readDouble(d).readUInt16(s);
        EXPECT_EQ(a, 0x11223344u);
        EXPECT_EQ(b, 0x55667788u);
        EXPECT_EQ(d, -2.5);
        EXPECT_EQ(s, 0xBEEF);
        EXPECT_EQ(cached.getRemaining(), 0);
    }
}

TEST(CachedInputStreamTest, PeekGivesTheNextByteWhetherBufferedOrNot) {
    const std::vector<unsigned char> bytes = {0xFF, 0x01, 0x80};
    CountingSource source(bytes);
    CachedInputStream cached(&source, 2);
    int byte = 0;
    // Nothing buffered yet: the source answers, and the byte is not consumed.
    ASSERT_TRUE(cached.peek(byte));
    EXPECT_EQ(byte, 255);
    EXPECT_EQ(cached.getReadPosition(), 0);
    unsigned char c = 0;
    cached.readUInt8(c);
    EXPECT_EQ(c, 0xFF);
    ASSERT_TRUE(cached.peek(byte));
    EXPECT_EQ(byte, 1);
    cached.readUInt8(c);
    ASSERT_TRUE(cached.peek(byte));
    EXPECT_EQ(byte, 0x80);
    cached.readUInt8(c);
    EXPECT_FALSE(cached.peek(byte));
    EXPECT_EQ(byte, -1);
}

TEST(CachedInputStreamTest, FlushHandsUnreadBytesBackToTheSource) {
    const auto bytes = makePattern(100);
    CountingSource source(bytes);
    {
        CachedInputStream cached(&source, 64);
        unsigned char out[10];
        ASSERT_EQ(cached.read(out, 10), 10);
        EXPECT_EQ(source.getReadPosition(), 64);
        cached.flush();
        EXPECT_EQ(cached.getBuffered(), 0);
        EXPECT_EQ(source.getReadPosition(), 10);
        EXPECT_EQ(cached.getReadPosition(), 10);
        ASSERT_EQ(cached.read(out, 10), 10);
        EXPECT_EQ(std::memcmp(out, bytes.data() + 10, 10), 0);
    }
    // The source outlives the cached stream and was not flushed by its destruction.
    EXPECT_EQ(source.getReadPosition(), 74);
}

// A source already part-read when the cached stream is made: positions are the source's own and
// the remaining count is what the source had left.
TEST(CachedInputStreamTest, SourceAlreadyPartRead) {
    const auto bytes = makePattern(200);
    CountingSource source(bytes);
    unsigned char skip[50];
    ASSERT_EQ(source.read(skip, 50), 50);
    CachedInputStream cached(&source, 32);
    EXPECT_EQ(cached.getReadPosition(), 50);
    EXPECT_EQ(cached.getRemaining(), 150);
    unsigned char out[20];
    ASSERT_EQ(cached.read(out, 20), 20);
    EXPECT_EQ(std::memcmp(out, bytes.data() + 50, 20), 0);
    EXPECT_EQ(cached.getRemaining(), 130);
    ASSERT_TRUE(cached.seek(0, BaseStream::SEEK_FROM_END));
    EXPECT_EQ(cached.getReadPosition(), 200);
}

TEST(CachedInputStreamTest, CallerBlockIsUsedAndNotFreed) {
    const auto bytes = makePattern(40);
    CountingSource source(bytes);
    unsigned char block[16]; // on the stack: freeing it would be caught by the sanitizer
    {
        CachedInputStream cached(&source, block, sizeof(block));
        EXPECT_NE(cached.getFlags() & BaseStream::FLAG_NOT_OWNER, 0u);
        EXPECT_EQ(cached.getCapacity(), 16);
        unsigned char out[40];
        ASSERT_EQ(cached.read(out, 3), 3);
        EXPECT_EQ(std::memcmp(block, bytes.data(), 16), 0);
        ASSERT_EQ(cached.read(out + 3, 37), 37);
        EXPECT_EQ(std::memcmp(out, bytes.data(), 40), 0);
    }
    // Flags that claim "not owner" do not make the stream leak the block it allocated itself
    // (the leak checker would report it).
    CachedInputStream owning(&source, 16, BaseStream::FLAG_NOT_OWNER);
    EXPECT_EQ(owning.getFlags() & BaseStream::FLAG_NOT_OWNER, 0u);
}

TEST(CachedInputStreamTest, WithoutASourceEverythingFails) {
    CachedInputStream cached(nullptr, 64);
    EXPECT_FALSE(cached.isValid());
    unsigned char out[4];
    EXPECT_EQ(cached.read(out, 4), 0);
    EXPECT_EQ(cached.getRemaining(), 0);
    EXPECT_FALSE(cached.setReadPosition(0));
    int byte = 0;
    EXPECT_FALSE(cached.peek(byte));
    EXPECT_EQ(byte, -1);
    cached.flush();
}

TEST(CachedInputStreamTest, SourceReportingMoreThanItDeliveredCannotOverrun) {
    const auto bytes = makePattern(300);
    for (int lie : {1, 5000, -7}) {
        SCOPED_TRACE(lie);
        for (int capacity : {0, 16, 64}) {
            LyingSource source(bytes, lie);
            CachedInputStream cached(&source, capacity);
            for (int wanted : {1, 10, 100, 17}) {
                std::vector<unsigned char> out(static_cast<size_t>(wanted));
                const int got = cached.read(out.data(), wanted);
                EXPECT_GE(got, 0);
                EXPECT_LE(got, wanted);
            }
            unsigned value = 0;
            cached.readUInt32(value);
        }
    }
}

} // namespace
