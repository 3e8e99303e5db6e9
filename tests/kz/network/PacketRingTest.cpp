#include "kz/network/kzPacketAllocator.h"
#include "tests/kz/network/NetworkTestConfig.h"
#include "tests/support/FakeClock.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using kz::network::Packet;
// The ring's own view of a slot: the descriptor every packet type starts with, then the payload.
struct RingPacket : Packet {
    uint8_t* getPayload() { return reinterpret_cast<uint8_t*>(this + 1); }
};

using Allocator = kz::PacketAllocator<RingPacket>;

constexpr uint32_t kD = sizeof(RingPacket);

class PacketRingTest : public testing::Test {
protected:
    void SetUp() override { m_ring.init(256); }

    RingPacket* take(uint32_t payload)
    {
        RingPacket* packet = m_ring.allocate(payload, 0);
        EXPECT_NE(packet, nullptr) << payload;
        return packet;
    }
    uint32_t readPosition() const { return m_ring.getRing().getReadPosition(); }
    uint32_t writePosition() const { return m_ring.getRing().getWritePosition(); }

    Allocator m_ring;
};

TEST_F(PacketRingTest, NewPacketsStartAtTheirHeadroom)
{
    RingPacket* packet = m_ring.allocate(30, 8);
    ASSERT_NE(packet, nullptr);
    EXPECT_EQ(packet->m_capacity, 32);
    EXPECT_EQ(packet->m_flags, Packet::kFlagNew);
    EXPECT_EQ(packet->m_headroom, 8);
    EXPECT_EQ(packet->m_dataStart, 8);
    EXPECT_EQ(packet->m_dataEnd, 8);
    EXPECT_EQ(packet->m_sendClass, 0);
    EXPECT_EQ(writePosition(), kD + 32);
    // Headroom beyond the payload, or a payload beyond the 16-bit capacity, is refused.
    zvtest::LogCapture log;
    EXPECT_EQ(m_ring.allocate(4, 8), nullptr);
    EXPECT_EQ(m_ring.allocate(0x10000, 0), nullptr);
    EXPECT_EQ(writePosition(), kD + 32);
}

TEST_F(PacketRingTest, SpaceReturnsInRingOrderOnly)
{
    RingPacket* a = take(20);
    RingPacket* b = take(20);
    RingPacket* c = take(20);
    m_ring.release(b);
    m_ring.release(c);
    EXPECT_EQ(readPosition(), 0u);
    EXPECT_EQ(m_ring.getRing().getBuffered(), 3 * (kD + 20));
    m_ring.release(a);
    EXPECT_EQ(readPosition(), writePosition());
    EXPECT_TRUE(m_ring.getRing().isEmpty());
}

TEST_F(PacketRingTest, ASlotThatMissesTheEndWrapsWhenTheStartIsFree)
{
    RingPacket* a = take(100); // 0..112
    RingPacket* b = take(100); // 112..224, 32 bytes left at the end
    m_ring.release(a);
    RingPacket* c = take(40); // does not fit the 32: wraps to 0
    EXPECT_EQ(reinterpret_cast<unsigned char*>(c), reinterpret_cast<unsigned char*>(a));
    EXPECT_EQ(writePosition(), kD + 40);
    // Releasing b reclaims it and the filler over the tail.
    m_ring.release(b);
    EXPECT_EQ(readPosition(), 0u);
    m_ring.release(c);
    EXPECT_TRUE(m_ring.getRing().isEmpty());
}

TEST_F(PacketRingTest, ATailTooShortForADescriptorGoesToTheSlotBeforeIt)
{
    RingPacket* a = take(20); // 0..32
    m_ring.release(a);            // read 32 = write: empty, starts over at 0
    a = take(20);
    take(4); // 32..48
    m_ring.release(a);
    // 48 + 12 + 188 = 248 would leave 8 bytes, too few for a filler: the slot takes them.
    RingPacket* b = take(188);
    EXPECT_EQ(b->m_capacity, 256 - 48 - kD);
    EXPECT_EQ(writePosition(), 0u);
    EXPECT_NE(take(8), nullptr); // 0..20, before the read position at 32
}

TEST_F(PacketRingTest, AFullRingRefusesAfterItsDebugPrintAndKeepsEveryPacket)
{
    zvtest::FakeClock clock;
    RingPacket* a = take(20);  // 0..32
    RingPacket* b = take(180); // 32..224
    std::memset(b->getPayload(), 0x5A, 180);
    clock.advance(5);
    m_ring.release(a); // read 32: the 32-byte tail and the 32 bytes before read are too small
    clock.advance(7);

    zvtest::LogCapture log;
    EXPECT_EQ(m_ring.allocate(40, 0), nullptr);
    EXPECT_EQ(log.finish(), "====== Packet Allocator Debug  ==========\n"
                            "192B buffered, 64B/256B of total capacity\n"
                            "12ms since last allocation\n"
                            "7ms since last release\n"
                            "=======================================\n");
    EXPECT_EQ(readPosition(), 32u);
    EXPECT_EQ(writePosition(), 224u);

    // Filling what is left never reaches into b.
    std::vector<RingPacket*> held;
    {
        zvtest::LogCapture quiet;
        for (RingPacket* p; (p = m_ring.allocate(4, 0)) != nullptr;) {
            std::memset(p->getPayload(), 0xA5, 4);
            held.push_back(p);
        }
    }
    EXPECT_FALSE(held.empty());
    EXPECT_NE(writePosition(), readPosition());
    for (int i = 0; i < 180; ++i)
        ASSERT_EQ(b->getPayload()[i], 0x5A) << i;
}

TEST_F(PacketRingTest, ReleasingIntoAnEmptyRingIsReportedAndChangesNothing)
{
    RingPacket* a = take(20);
    m_ring.release(a);
    zvtest::LogCapture log;
    m_ring.release(a);
    EXPECT_EQ(nettest::countOf(log.finish(), "Should not release Packet here\n"), 1);
    EXPECT_EQ(readPosition(), writePosition());
}

// One thread allocates and writes packets, another checks and releases them (out of order within
// each batch); the ring must hand out space only once it is free again. Handed over one at a
// time, each release reclaims up to the slot being allocated next, whose descriptor must be
// whole by then. The filling thread asks for room before each packet, as the receive queues do,
// while the other thread's releases move the read position.
TEST(PacketRingThreads, OneThreadAllocatesAnotherReleases)
{
    struct Case {
        const char* name;
        uint32_t packets;
        size_t batch;
        size_t maxBatches;
    };
    const Case cases[] = {{"one at a time", 100'000, 1, 1}, {"batches of 64", 1'000'000, 64, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Allocator ring;
        ring.init(1u << 18);

        std::mutex lock;
        std::condition_variable changed;
        std::deque<std::vector<RingPacket*>> batches;
        bool done = false;
        bool refused = false;
        uint32_t mismatches = 0;
        uint32_t withoutRoom = 0;

        std::thread releaser([&] {
            uint32_t expected = 0;
            for (;;) {
                std::vector<RingPacket*> batch;
                {
                    std::unique_lock<std::mutex> guard(lock);
                    changed.wait(guard, [&] { return !batches.empty() || done; });
                    if (batches.empty())
                        return;
                    batch = std::move(batches.front());
                    batches.pop_front();
                }
                changed.notify_all();
                for (RingPacket* packet : batch) {
                    uint32_t value = 0;
                    std::memcpy(&value, packet->getPayload(), sizeof(value));
                    mismatches += value != expected++;
                    mismatches +=
                        (packet->m_flags & (Packet::kFlagUrgent | Packet::kFlagReleased)) != Packet::kFlagUrgent;
                }
                for (auto it = batch.rbegin(); it != batch.rend(); ++it)
                    ring.release(*it);
            }
        });

        std::vector<RingPacket*> batch;
        for (uint32_t i = 0; i < c.packets && !refused; ++i) {
            const uint32_t size = 4 + (i * 37) % 200;
            withoutRoom += !ring.getRing().hasRoomFor(size) || !ring.getRing().hasRoomForBoth(size, size);
            RingPacket* packet = ring.allocate(size, 0);
            if (packet == nullptr) {
                refused = true;
                break;
            }
            std::memcpy(packet->getPayload(), &i, sizeof(i));
            // Flags of its own, as a socket's copy of a received datagram takes them, while the
            // other thread reclaims (and reads the flags of) the slots before it.
            ring.getRing().takeFlags(*packet, Packet::kFlagUrgent | Packet::kFlagReleased);
            batch.push_back(packet);
            if (batch.size() == c.batch || i + 1 == c.packets) {
                std::unique_lock<std::mutex> guard(lock);
                changed.wait(guard, [&] { return batches.size() < c.maxBatches; });
                batches.push_back(std::move(batch));
                batch.clear();
                changed.notify_all();
            }
        }
        {
            std::lock_guard<std::mutex> guard(lock);
            done = true;
        }
        changed.notify_all();
        releaser.join();

        EXPECT_FALSE(refused);
        EXPECT_EQ(mismatches, 0u);
        // The releases keep far more than a batch's room free.
        EXPECT_EQ(withoutRoom, 0u);
        EXPECT_TRUE(ring.getRing().isEmpty());
    }
}

} // namespace
