/*
 * Tests clock synchronisation between sockets over a loopback with set delays, and the registry
 * that hands out one synchroniser per key. Some tests connect a real server and client and steer
 * their round trips; others put a scripted raw peer opposite one socket and write its packets by
 * hand. The first payload byte tells packets apart: 1 announces, 2 is a request or its reply, 4
 * says done. Operations are posted, so the loop has to be drained or run before their effect is
 * checked. The registry tests use a registry of their own and check its hash map against
 * separately written rules.
 */
#include "kz/base/kzByteWriter.h"
#include "tests/kz/network/NetworkTestConfig.h"
#include "tests/kz/network/TimingTestPeers.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace timesync {

using namespace timingtest;
using timingtest::TestSocket;
using Faults = zvtest::DatagramShim::Faults;

// A reply is six bytes: the type, the id of the request it answers, and the server's clock in
// little-endian order. For example, id 7 and clock 0x01020304 give 2, 7, 4, 3, 2, 1.
std::vector<uint8_t> reply(uint8_t id, uint32_t clock)
{
    std::vector<uint8_t> bytes(6);
    kz::ByteWriter(bytes.data(), 6, kz::ByteOrder::Little).u8(2).u8(id).u32(clock);
    return bytes;
}

class TimeSynchronizerTest : public TimingTest {
protected:
    Faults delay(uint32_t ms)
    {
        Faults f;
        f.delayMs = ms;
        return f;
    }
    // Server on A, client on B, the client's synchroniser attached; requests are asked again
    // only after the largest round trip (150 ms) + 10 ms.
    void startPair(int32_t serverSkew = 0)
    {
        auto [server, client] = connectedPair();
        m_server = server;
        m_client = client;
        // Resulting wait of 160 ms outlasts the slowest round trip of the pair tests, 9 + 89 + 2 =
        // 100 ms, so no request is repeated while its reply is still on the way.
        m_client->getQoSInfo().m_maxRoundTrip = 150;
        m_client->postOperation(RDPSocket::OperationAttachTimeSync);
        // The skew belongs to the synchroniser the server's start takes from the registry.
        registry().acquire(static_cast<uint32_t>(m_server->getNumber()))->setClockSkew(serverSkew);
        // Lets the client attach its synchroniser before the server sends its first announcement.
        m_loop.drain();
        m_server->postOperation(RDPSocket::OperationStartTimeSyncServer, 0);
        m_loop.drain();
        ASSERT_NE(clientSync(), nullptr);
        ASSERT_NE(serverSync(), nullptr);
    }
    TimeSynchronizer* clientSync() { return m_client->getTimeSynchronizer(); }
    TimeSynchronizer* serverSync() { return m_server->getTimeSynchronizer(); }
    // Each reply leaves the server with its own delay: the reply to request k with delays[k].
    void answerWith(zvtest::DatagramShim& shim, const std::vector<uint32_t>& delays)
    {
        // Faults act on datagrams towards the given port, so B's delay is the reply's way. Request
        // k has been sent once the counter reaches k + 1, and its own delay towards A leaves time
        // to set the reply's delay before the server answers.
        for (size_t k = 0; k < delays.size(); ++k) {
            ASSERT_TRUE(m_loop.runUntil([&] { return clientSync()->getRequestCounter() >= k + 1; }, 5000)) << k;
            shim.setFaults(udpPort(m_b), delay(delays[k]));
        }
    }

    // Both are null until startPair has run, and clientSync and serverSync dereference them, so
    // startPair has to come first.
    TestSocket* m_server = nullptr;
    TestSocket* m_client = nullptr;
};

TEST_F(TimeSynchronizerTest, FourAgreeingRepliesFinishWithTheFastestSample)
{
    // The round trip is the request's way (19 ms), the reply's, and the millisecond the pump
    // adds to each leg.
    zvtest::DatagramShim& shim = m_loop.shim(5);
    // Set before startPair, so that the first request is already delayed.
    shim.setFaults(udpPort(m_a), delay(19));
    startPair();
    answerWith(shim, {19, 21, 20, 22});
    ASSERT_TRUE(m_loop.runUntil([&] { return clientSync()->getState() == TimeSynchronizer::StateFinished; }, 5000));

    TimeSynchronizer& c = *clientSync();
    EXPECT_EQ(c.getRequestCounter(), 4);
    std::vector<int> roundTrips;
    for (uint32_t i = 0; i < c.getSampleCount(); ++i)
        roundTrips.push_back(c.getSample(i).m_roundTrip);
    // Sample 0 is 19 + 19 + 2 = 40 ms and sample 1 is 19 + 21 + 2 = 42 ms. The four lie within 3
    // ms of each other, which is close enough to stop at four requests.
    EXPECT_EQ(roundTrips, (std::vector<int>{40, 42, 41, 43}));
    EXPECT_EQ(c.getSmallestRoundTrip(), 40);
    EXPECT_EQ(c.getBestOffset(), c.getSample(0).m_offset);
    EXPECT_EQ(m_client->getQoSInfo().m_clockOffset, c.getSample(0).m_offset);
    // Same clock on both sides: the server's reading plus half the round trip is our own, give
    // or take the legs' difference.
    EXPECT_LE(std::abs(c.getBestOffset()), 1);
    EXPECT_EQ(m_client->m_events.count(RDPSocket::EventQoS, kz::network::QoSInfo::EventClockSynchronized), 1);

    // The done packet ends the server at once.
    ASSERT_TRUE(m_loop.runUntil([&] { return serverSync()->getState() == TimeSynchronizer::StateFinished; }, 100));
    EXPECT_EQ(m_server->m_events.count(RDPSocket::EventQoS, kz::network::QoSInfo::EventClockSynchronized), 1);
}

TEST_F(TimeSynchronizerTest, SpreadRoundTripsRunToEightRequestsAndKeepTheBest)
{
    zvtest::DatagramShim& shim = m_loop.shim(6);
    shim.setFaults(udpPort(m_a), delay(9));
    startPair();
    // With 9 ms for the request and 2 ms for the pump, the round trips are 70, 20, 70, 90, 70, 30,
    // 100 and 70 ms. Any four in a row spread by at least 60 ms, so the client never sees
    // agreement and goes on to its eighth request.
    answerWith(shim, {59, 9, 59, 79, 59, 19, 89, 59});
    ASSERT_TRUE(m_loop.runUntil([&] { return clientSync()->getState() == TimeSynchronizer::StateFinished; }, 5000));

    TimeSynchronizer& c = *clientSync();
    EXPECT_EQ(c.getRequestCounter(), 8);
    EXPECT_EQ(c.getSmallestRoundTrip(), 20);
    // The best offset is that of the fastest sample, long gone from the ring of the last four.
    for (uint32_t i = 0; i < c.getSampleCount(); ++i)
        EXPECT_GT(c.getSample(i).m_roundTrip, 20);
    EXPECT_EQ(m_client->getQoSInfo().m_clockOffset, c.getBestOffset());
    EXPECT_LE(std::abs(c.getBestOffset()), 1);
}

TEST_F(TimeSynchronizerTest, AServerClockAheadGivesItsOffset)
{
    zvtest::DatagramShim& shim = m_loop.shim(8);
    shim.setFaults(udpPort(m_a), delay(10));
    shim.setFaults(udpPort(m_b), delay(30));
    startPair(5000);
    ASSERT_TRUE(m_loop.runUntil([&] { return clientSync()->getState() == TimeSynchronizer::StateFinished; }, 5000));
    const TimeSynchronizer& c = *clientSync();
    const int32_t offset = m_client->getQoSInfo().m_clockOffset;
    // Halving the round trip assumes equal legs. Here they take about 11 and 31 ms, so half of 42
    // is 21 where the reply really took 31, and the offset comes out near 4990. The error cannot
    // exceed half the round trip; the 10 ms on top is slack.
    EXPECT_LE(std::abs(offset - 5000), c.getSmallestRoundTrip() / 2 + 10) << offset;
}

TEST_F(TimeSynchronizerTest, LateAndRepeatedRepliesAreIgnored)
{
    RawPeer peer;
    TestSocket& s = scripted(peer, 100);
    // Unanswered, the client asks again after the largest round trip + 10 ms.
    s.getQoSInfo().m_maxRoundTrip = 1000;
    s.postOperation(RDPSocket::OperationAttachTimeSync);
    m_loop.drain();
    TimeSynchronizer& c = *s.getTimeSynchronizer();

    sendTo(peer, s, kSyncKind, {1});
    ASSERT_EQ(c.getState(), TimeSynchronizer::StateSampling);
    ASSERT_TRUE(m_loop.runUntil([&] { return c.getRequestCounter() == 6; }, 10000));
    const auto requests = ofKind(peer.receive(), kSyncKind);
    ASSERT_EQ(requests.size(), 6u);
    for (uint8_t id = 0; id < 6; ++id)
        EXPECT_EQ(requests[id].payload, (std::vector<uint8_t>{2, id}));

    // Requests 2 to 5 are the last four: a reply to 1 changes nothing.
    sendTo(peer, s, kSyncKind, reply(1, 777777));
    for (uint32_t i = 0; i < 4; ++i) {
        // Index 0 is the oldest sample kept, so index 1 is request 3 and index 3 is request 5 in
        // the checks below.
        EXPECT_EQ(c.getSample(i).m_id, i + 2);
        EXPECT_EQ(c.getSample(i).m_answered, 0);
    }
    // A reply to 3 counts once; its repeat with another clock does not move the sample.
    sendTo(peer, s, kSyncKind, reply(3, zvtest::NetLoopback::now()));
    ASSERT_EQ(c.getSample(1).m_answered, 1);
    // Taken as a copy; a reference would compare the sample with itself after the repeat.
    const TimeSynchronizer::Sample first = c.getSample(1);
    sendTo(peer, s, kSyncKind, reply(3, 123456));
    EXPECT_EQ(c.getSample(1).m_roundTrip, first.m_roundTrip);
    EXPECT_EQ(c.getSample(1).m_offset, first.m_offset);

    // Restarting while sampling only says so.
    {
        zvtest::LogCapture log;
        const uint8_t asked = c.getRequestCounter();
        c.startSync();
        EXPECT_NE(log.finish().find("Tried to restart synchronization -- already started"), std::string::npos);
        EXPECT_EQ(c.getRequestCounter(), asked);
        EXPECT_EQ(c.getState(), TimeSynchronizer::StateSampling);
    }

    // A reply cut short is no reply.
    {
        zvtest::LogCapture log;
        std::vector<uint8_t> cut = reply(5, 1);
        // Four bytes keep the type, the id and half the clock. Request 5 is still open, so only
        // the length can be the reason to ignore this reply.
        cut.resize(4);
        sendTo(peer, s, kSyncKind, cut);
        EXPECT_NE(log.finish().find("Ignoring reply cut short"), std::string::npos);
        EXPECT_EQ(c.getSample(3).m_answered, 0);
    }
}

TEST_F(TimeSynchronizerTest, TheServerAnswersAndADoneEndsItAtOnce)
{
    RawPeer peer;
    TestSocket& s = scripted(peer, 100);
    s.postOperation(RDPSocket::OperationStartTimeSyncServer, 0);
    m_loop.drain();
    TimeSynchronizer& server = *s.getTimeSynchronizer();
    ASSERT_TRUE(server.isServer());
    EXPECT_EQ(server.getState(), TimeSynchronizer::StateAnnouncing);
    const auto announces = ofKind(peer.receive(), kSyncKind);
    ASSERT_EQ(announces.size(), 1u);
    EXPECT_EQ(announces[0].payload, std::vector<uint8_t>{1});

    sendTo(peer, s, kSyncKind, {2, 7});
    EXPECT_EQ(server.getState(), TimeSynchronizer::StateSampling);
    const auto replies = ofKind(peer.receive(), kSyncKind);
    ASSERT_EQ(replies.size(), 1u);
    // The whole payload is compared, clock included, so the loopback's time must not have moved
    // since the server answered.
    EXPECT_EQ(replies[0].payload, reply(7, zvtest::NetLoopback::now()));

    sendTo(peer, s, kSyncKind, {4});
    EXPECT_EQ(server.getState(), TimeSynchronizer::StateFinished);
    EXPECT_EQ(s.m_events.count(RDPSocket::EventQoS, kz::network::QoSInfo::EventClockSynchronized), 1);

    // A reset gives the synchroniser back, reset.
    const int free = registry().getFreeCount();
    s.reset();
    EXPECT_EQ(s.getTimeSynchronizer(), nullptr);
    EXPECT_EQ(registry().find(static_cast<uint32_t>(s.getNumber())), nullptr);
    EXPECT_EQ(registry().getFreeCount(), free + 1);
    // The reference is still usable because the registry keeps released synchronisers and counts
    // them as free.
    EXPECT_EQ(server.getState(), TimeSynchronizer::StateIdle);
}

TEST_F(TimeSynchronizerTest, AServerNobodyAsksFinishesAfterTwentyAnnouncements)
{
    RawPeer peer;
    TestSocket& s = scripted(peer, 100, {{SocketSettings::OptionPingPeriod, 60000}});
    const uint32_t start = zvtest::NetLoopback::now();
    // With 1 as argument the server is still pending after the drain, whereas 0 in the test above
    // has it announcing by then.
    s.postOperation(RDPSocket::OperationStartTimeSyncServer, 1);
    m_loop.drain();
    TimeSynchronizer& server = *s.getTimeSynchronizer();
    EXPECT_EQ(server.getState(), TimeSynchronizer::StateStartPending);
    ASSERT_TRUE(m_loop.runUntil([&] { return server.getState() == TimeSynchronizer::StateFinished; }, 20000));
    EXPECT_EQ(ofKind(peer.receive(), kSyncKind).size(), 20u);
    const uint32_t took = zvtest::NetLoopback::now() - start;
    // Twenty announcements in a little over 10 s come to about 500 ms each.
    EXPECT_GE(took, 10000u);
    EXPECT_LT(took, 10200u);
    // Running out of announcements raises the same event as a done packet, although no client ever
    // asked.
    EXPECT_EQ(s.m_events.count(RDPSocket::EventQoS, kz::network::QoSInfo::EventClockSynchronized), 1);
}

// The Part's hash of a 32-bit key, written out on its own.
uint32_t partHash(uint32_t key)
{
    // All steps wrap at 32 bits. Key 0 starts as 0xFFFFFFFF and ends as 0x4636B9C9, whose home
    // among 128 buckets is 0x49, or 73.
    uint32_t h = ~(key * 0x7FFFu);
    h ^= h >> 10;
    h *= 9u;
    h ^= h >> 6;
    h += ~(h << 11);
    h ^= h >> 16;
    return h;
}

TEST_F(TimingTest, RegistryBucketsFollowTheHashWithLinearProbing)
{
    TimeSynchronizerRegistry r;
    std::vector<uint32_t> keys;
    for (uint32_t i = 0; i < 64; ++i)
        keys.push_back(i * 7919u + 3u);
    for (uint32_t key : keys)
        ASSERT_NE(r.acquire(key), nullptr);
    const auto& map = r.getMap();
    // The growth rule doubles 64 buckets at the 43rd key, as 1.5 * 42 + 1 = 64. At 128 it would
    // take 85 used buckets, so 64 keys stay there.
    ASSERT_EQ(map.getCapacity(), 128);
    const uint32_t mask = static_cast<uint32_t>(map.getCapacity()) - 1;
    int atHome = 0;
    for (uint32_t key : keys) {
        const int slot = map.findIndex(key);
        ASSERT_GE(slot, 0);
        // From its home bucket the key is the first of its kind, past used buckets only.
        uint32_t at = partHash(key) & mask;
        // Walks as a lookup does, wrapping from bucket 127 to 0. Nothing was released, so an
        // unused bucket on the way would mean the key was not placed by linear probing from this
        // home.
        while (static_cast<int>(at) != slot) {
            ASSERT_EQ(map.slotAt(static_cast<int>(at)).m_state, 2) << key;
            at = (at + 1) & mask;
        }
        atHome += static_cast<int>(partHash(key) & mask) == slot ? 1 : 0;
    }
    // A wrong home could still reach the slot through a run of used buckets, so a good share of
    // the 64 keys must also sit exactly at home.
    EXPECT_GE(atHome, 40);
}

TEST_F(TimingTest, RegistryGrowsAndShrinksByItsRules)
{
    TimeSynchronizerRegistry r;
    const auto& map = r.getMap();
    EXPECT_EQ(map.getCapacity(), 8);
    auto acquire = [&](uint32_t key) {
        const int capacity = map.getCapacity();
        // Read before the call, because growth is decided on the buckets taken before the new key
        // goes in. With 8 buckets, 4 taken give 7 and nothing changes; 5 give 8.5, so the sixth
        // key doubles the map to 16.
        const int taken = capacity - map.getFreeSlots();
        ASSERT_NE(r.acquire(key), nullptr);
        EXPECT_EQ(map.getCapacity(), 1.5 * taken + 1 >= capacity ? capacity * 2 : capacity) << key;
    };
    auto release = [&](uint32_t key) {
        const int capacity = map.getCapacity();
        ASSERT_TRUE(r.release(key));
        // The count is the one after the release, the capacity the one before. A map of 64 halves
        // when the count drops to 15, and 8 is the smallest size.
        const bool shrinks = map.getCount() < capacity / 4 && capacity > 8;
        EXPECT_EQ(map.getCapacity(), shrinks ? capacity / 2 : capacity) << key;
    };
    for (uint32_t key = 0; key < 40; ++key)
        acquire(key);
    // Deleted buckets count towards growth until a rebuild drops them.
    for (uint32_t key = 0; key < 40; key += 3)
        release(key);
    for (uint32_t key = 100; key < 130; ++key)
        acquire(key);
    for (uint32_t key = 100; key < 130; ++key)
        release(key);
    // Multiples of 3 are already gone, and the helper asserts that each release succeeds, so they
    // are skipped.
    for (uint32_t key = 0; key < 40; ++key)
        if (r.find(key) != nullptr)
            release(key);
    EXPECT_EQ(map.getCapacity(), 8);
    EXPECT_EQ(r.getCount(), 0);
    EXPECT_FALSE(r.release(5));
}

TEST_F(TimingTest, RegistryHandsOutOneSynchronizerPerKeyAndResetsReleasedOnes)
{
    TimeSynchronizerRegistry r;
    EXPECT_EQ(r.getFreeCount(), 64);
    TimeSynchronizer* first = r.acquire(5);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(r.acquire(5), first);
    EXPECT_EQ(r.find(5), first);
    EXPECT_EQ(r.getFreeCount(), 63);

    // Moves the synchroniser out of its idle state first, so that the checks after the release
    // show a real reset.
    first->startServer(1);
    ASSERT_EQ(first->getState(), TimeSynchronizer::StateStartPending);
    ASSERT_TRUE(first->isServer());
    ASSERT_TRUE(r.release(5));
    EXPECT_EQ(r.find(5), nullptr);
    EXPECT_EQ(first->getState(), TimeSynchronizer::StateIdle);
    EXPECT_EQ(first->getFlags(), 0);
    EXPECT_EQ(first->getSmallestRoundTrip(), TimeSynchronizer::kNoRoundTrip);
    EXPECT_EQ(r.getFreeCount(), 64);

    // Past the first two blocks another block of 32 is made.
    for (uint32_t key = 0; key < 65; ++key)
        ASSERT_NE(r.acquire(key), nullptr);
    EXPECT_EQ(r.getBlockCount(), 3);
    // Three blocks hold 96 synchronisers, and 96 - 65 leaves 31.
    EXPECT_EQ(r.getFreeCount(), 31);
}

} // namespace timesync
