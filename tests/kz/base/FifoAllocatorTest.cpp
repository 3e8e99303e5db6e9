/*
 * Exercises a ring allocator that hands out blocks from one fixed buffer and reclaims them in
 * allocation order. A block starts with a 4-byte header holding its length and an in-use flag, and
 * allocate returns the address just behind it. m_allocPosition marks the end of the newest block
 * and m_releasePosition the point up to which space has been reclaimed; when all blocks are
 * released the two are equal. The tests read these positions directly to follow wrapping and
 * delayed reclaiming, and capture stderr because a refused call prints a message.
 */
#include "kz/base/kzFifoAllocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using kz::FifoAllocator;

TEST(FifoAllocator, CapacityIsTheNextPowerOfTwo)
{
    struct Case {
        uint32_t requested;
        uint32_t capacity;
    };
    // A request of 0 still yields a capacity of 1. Rounding 0xFFFFFFFF up would need 2^32, which
    // 32 bits cannot hold, so the result stops at 2^31.
    const Case cases[] = {
        {0, 1}, {1, 1}, {2, 2}, {3, 4}, {256, 256}, {1000, 1024}, {4096, 4096}, {4097, 8192},
        {0x80000000u, 0x80000000u}, {0xFFFFFFFFu, 0x80000000u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FifoAllocator::roundCapacity(c.requested), c.capacity) << c.requested;

    FifoAllocator pool;
    pool.create(1000);
    EXPECT_EQ(pool.m_capacity, 1024u);
    EXPECT_EQ(pool.m_allocPosition, 0u);
    EXPECT_EQ(pool.m_releasePosition, 0u);
    EXPECT_EQ(pool.getFreeBytes(), 1024u);
}

TEST(FifoAllocator, BlocksCarryTheirHeaderAndAlignedPayloads)
{
    FifoAllocator pool;
    pool.create(256);
    // A request is rounded up to whole 8-byte units, header included.
    void* a = pool.allocate(4 + 13);
    void* b = pool.allocate(4 + 4);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % FifoAllocator::kAlignment, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % FifoAllocator::kAlignment, 0u);
    // 4 + 13 = 17 bytes round up to 24, which is the distance between the payloads; the second
    // block's 8 bytes bring m_allocPosition to 32. With a 4-byte header in front of an 8-byte
    // aligned payload, blocks themselves start 4 bytes off such a boundary.
    EXPECT_EQ(static_cast<uint8_t*>(b) - static_cast<uint8_t*>(a), 24);
    uint32_t header = 0;
    std::memcpy(&header, static_cast<uint8_t*>(a) - 4, 4);
    EXPECT_EQ(header, FifoAllocator::kInUse | 24u);
    EXPECT_EQ(pool.m_allocPosition, 32u);
    // The payload is writable to its full length without touching the next block's header.
    std::memset(a, 0xAB, 20);
    // The 20 bytes filled are the 24-byte block less its header, so the fill ends right where this
    // header begins.
    std::memcpy(&header, static_cast<uint8_t*>(b) - 4, 4);
    EXPECT_EQ(header, FifoAllocator::kInUse | 8u);
}

TEST(FifoAllocator, OutOfOrderReleaseReclaimsOnlyFromTheOldestBlock)
{
    FifoAllocator pool;
    pool.create(128);
    void* blocks[4];
    for (void*& block : blocks) {
        block = pool.allocate(24);
        ASSERT_NE(block, nullptr);
    }
    EXPECT_EQ(pool.getFreeBytes(), 128u - 4 * 24);

    // Younger blocks released first wait for the oldest.
    pool.release(blocks[2]);
    pool.release(blocks[1]);
    // Block 0 still holds the release position at 0, so the 48 bytes of the two released blocks do
    // not count as free yet.
    EXPECT_EQ(pool.m_releasePosition, 0u);
    EXPECT_EQ(pool.getFreeBytes(), 128u - 4 * 24);

    pool.release(blocks[0]);
    // Releasing the oldest block sweeps over the two waiting behind it, 3 * 24 = 72, and stops at
    // block 3, which is in use.
    EXPECT_EQ(pool.m_releasePosition, 72u);
    EXPECT_EQ(pool.getFreeBytes(), 128u - 24);

    pool.release(blocks[3]);
    EXPECT_EQ(pool.m_releasePosition, pool.m_allocPosition);
    EXPECT_EQ(pool.getFreeBytes(), 128u);
}

TEST(FifoAllocator, WrapsPastTheTailAndSkipsItOnRelease)
{
    FifoAllocator pool;
    pool.create(128);
    void* a = pool.allocate(48); // 0..48
    void* b = pool.allocate(48); // 48..96
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    pool.release(a);
    EXPECT_EQ(pool.m_releasePosition, 48u);

    // 32 bytes remain at the end, 48 at the front: the block goes to the front.
    void* c = pool.allocate(40);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(static_cast<uint8_t*>(c) - 4, pool.m_buffer);
    EXPECT_EQ(pool.m_allocPosition, 40u);

    // Releasing b crosses the skipped tail back to the front, where c still lives.
    pool.release(b);
    // The position moves from 48 past b to 96, skips the unused last 32 bytes and continues at 0,
    // where it stops at c.
    EXPECT_EQ(pool.m_releasePosition, 0u);
    pool.release(c);
    // 40 is also the allocation position, so the ring is empty although neither position is back
    // at 0.
    EXPECT_EQ(pool.m_releasePosition, 40u);
    EXPECT_EQ(pool.getFreeBytes(), 128u);
}

TEST(FifoAllocator, RefusesWhatWouldLeaveNoMargin)
{
    struct Case {
        const char* what;
        uint32_t capacity;
        uint32_t first; // 0: nothing allocated before
        uint32_t request;
        bool granted;
    };
    // A block that filled the ring would bring the allocation position round to the release
    // position, which is also how an empty ring looks. With 32 of 64 bytes taken, 32 more would do
    // that and are refused, while 24 end at 56 and are granted.
    const Case cases[] = {
        {"fits with the 4-byte margin", 64, 0, 56, true},
        {"exactly the capacity", 64, 0, 64, false},
        {"fills the rest to the last byte", 64, 32, 32, false},
        {"fills the rest but for the margin", 64, 32, 24, true},
        {"larger than the pool", 64, 0, 72, false},
        {"pool never created", 0, 0, 8, false},
    };
    for (const Case& c : cases) {
        FifoAllocator pool;
        // Capacity 0 skips create, so allocate is tried on a freshly constructed pool.
        if (c.capacity != 0)
            pool.create(c.capacity);
        if (c.first != 0) {
            ASSERT_NE(pool.allocate(c.first), nullptr) << c.what;
        }
        testing::internal::CaptureStderr();
        void* block = pool.allocate(c.request);
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_EQ(block != nullptr, c.granted) << c.what;
        if (c.granted)
            EXPECT_EQ(printed, "") << c.what;
        else
            EXPECT_NE(printed.find("Static allocator out of capacity: req="), std::string::npos) << c.what << printed;
    }

    FifoAllocator pool;
    pool.create(64);
    ASSERT_NE(pool.allocate(32), nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(pool.allocate(32), nullptr);
    // The message shows as many bytes free as requested: the refusal comes from the margin, not
    // from a lack of space.
    EXPECT_NE(testing::internal::GetCapturedStderr().find("req=32B, free=32B, cty=64B, ap=32, rp=0"),
              std::string::npos);
}

TEST(FifoAllocator, ReleaseRefusesForeignPointers)
{
    FifoAllocator pool;
    pool.create(64);
    void* block = pool.allocate(16);
    int outside = 0;
    testing::internal::CaptureStderr();
    pool.release(&outside);
    pool.release(nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("is not in the allocator's buffer"), std::string::npos);
    // A refused release must leave the ring as it was; the real block can then still be released
    // and moves the position by 16.
    EXPECT_EQ(pool.m_releasePosition, 0u);
    pool.release(block);
    EXPECT_EQ(pool.m_releasePosition, 16u);
}

TEST(FifoAllocator, ManyCyclesKeepTheRingConsistent)
{
    // Mixed sizes through a small ring for many rounds, always freeing the oldest: every block is
    // granted and the pool ends empty.
    FifoAllocator pool;
    pool.create(256);
    std::vector<std::pair<uint8_t*, uint32_t>> live;
    for (uint32_t i = 0; i < 2000; ++i) {
        // Lengths run from 8 to 67, so a block takes at most 72 of the 256 bytes and an emptied
        // ring has room for the next one.
        const uint32_t length = 8 + (i * 37) % 60;
        // Refusals are a normal part of this loop, and capturing keeps their messages out of the
        // test output.
        testing::internal::CaptureStderr();
        void* block = pool.allocate(length);
        testing::internal::GetCapturedStderr();
        while (block == nullptr) {
            // A refusal with no live block would mean an empty ring turned down a small request.
            // Stopping here also keeps front() off an empty vector.
            ASSERT_FALSE(live.empty()) << i;
            // The payload still holds its fill: no other block overlapped it.
            for (uint32_t k = 0; k < live.front().second; ++k)
                ASSERT_EQ(live.front().first[k], static_cast<uint8_t>(live.front().second)) << i;
            pool.release(live.front().first);
            live.erase(live.begin());
            testing::internal::CaptureStderr();
            block = pool.allocate(length);
            testing::internal::GetCapturedStderr();
        }
        // A length of 45 becomes a block of 48 with a payload of 44. The largest payload is 68, so
        // the value fits the single byte used as fill.
        const uint32_t payload = FifoAllocator::blockLength(length) - 4;
        std::memset(block, static_cast<uint8_t>(payload), payload);
        live.emplace_back(static_cast<uint8_t*>(block), payload);
    }
    for (auto& entry : live)
        pool.release(entry.first);
    EXPECT_EQ(pool.getFreeBytes(), 256u);
}

} // namespace
