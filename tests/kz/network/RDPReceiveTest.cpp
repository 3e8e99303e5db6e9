#include "kz/base/kzByteWriter.h"
#include "tests/kz/network/NetworkTestConfig.h"
#include "tests/kz/network/RDPSocketFixture.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rdpreceive {

using namespace rdpsocket;

constexpr uint16_t kReliableData = 0x0401;
constexpr uint16_t kOrderedData = 0x0201;
constexpr uint16_t kUnreliableData = 0x0001;
constexpr uint16_t kUrgent = 0x0800;

// A payload that names its number: the number, then a few bytes.
std::vector<uint8_t> numbered(uint16_t n, size_t size = 6)
{
    std::vector<uint8_t> bytes(size < 2 ? 2 : size, 0xA5);
    kz::ByteWriter(bytes.data(), 2, kz::ByteOrder::Little).u16(n);
    return bytes;
}

// The numbers of the payloads of each batch.
std::vector<std::vector<uint16_t>> numbersOf(const Events& events)
{
    std::vector<std::vector<uint16_t>> out;
    for (const auto& batch : events.m_batches) {
        out.emplace_back();
        for (const auto& payload : batch)
            out.back().push_back(u16At(payload, 0));
    }
    return out;
}

// The batches given as offsets from base, as numbers.
std::vector<std::vector<uint16_t>> numbersFrom(uint16_t base, const std::vector<std::vector<int>>& batches)
{
    std::vector<std::vector<uint16_t>> out;
    for (const auto& batch : batches) {
        out.emplace_back();
        for (int offset : batch)
            out.back().push_back(static_cast<uint16_t>(base + offset));
    }
    return out;
}

class RDPReceiveTest : public RDPSocketTest {
protected:
    // A socket connected to the scripted peer that expects reliable number next and ordered
    // number next, its events delivered on the spot.
    TestSocket& receiving(RawPeer& peer, uint16_t next, const Options& overrides = {})
    {
        TestSocket& s = scripted(peer, 500, overrides);
        s.setMode(kz::io::IODevice::ModeDirect);
        s.getReliableRecvQueue().init(static_cast<uint16_t>(next - 1));
        s.getOrderedRecvQueue().init(next);
        return s;
    }
    // Data of the given flags numbered base + each offset, one datagram each.
    void arrive(RawPeer& peer, TestSocket& s, uint16_t flags, uint16_t base, const std::vector<int>& offsets)
    {
        for (int offset : offsets) {
            const uint16_t n = static_cast<uint16_t>(base + offset);
            sendTo(peer, s, flags, numbered(n), n);
        }
    }
    // Lets fake time pass until the socket owes no acknowledgement, then what the peer got.
    std::vector<std::vector<uint8_t>> acknowledgements(RawPeer& peer, TestSocket& s)
    {
        EXPECT_TRUE(m_loop.runUntil([&] {
            return !s.getReliableRecvQueue().isAckDue() && !s.getOrderedRecvQueue().getAcker().isPending();
        }, 2000));
        return peer.receive(false);
    }
};

// Reliable data goes up exactly once and in order; early packets wait in the window, old or far
// ones are discarded and make an acknowledgement due.
TEST_F(RDPReceiveTest, ReliableDataIsDeliveredInOrderExactlyOnce)
{
    struct Case {
        const char* name;
        std::vector<int> arrivals; // offsets from the expected number
        std::vector<std::vector<int>> batches;
        const char* line;
        int acknowledged; // offset of the number the last acknowledgement carries
        bool atOnce;      // the acknowledgement leaves without waiting
    };
    const Case cases[] = {
        {"in order, one gap filled late", {0, 2, 1}, {{0}, {1, 2}},
         "Received out-of-order packet (next=1, received=2) within send window -- queuing", 2, false},
        {"32 ahead", {32}, {}, "Received old duplicate packet (expected 0, received=32) -- discarding and setting ack pending",
         -1, false},
        {"31 ahead would wrap the window", {31}, {},
         "Received old duplicate packet (expected 0, received=31) -- discarding and setting ack pending", -1, false},
        {"30 ahead is kept", {30, 0}, {{0}}, "Received out-of-order packet (next=0, received=30) within send window -- queuing",
         0, false},
        {"65535 ahead is one behind", {-1}, {},
         "Received old duplicate packet (expected 0, received=65535) -- discarding and setting ack pending", -1, false},
        {"a delivered number again", {0, 0}, {{0}},
         "Received old duplicate packet (expected 1, received=0) -- discarding and setting ack pending", 0, false},
        {"a kept number again", {2, 2}, {},
         "Received out-of-order duplicate packet (expected 0, received=2) -- discarding", -1, true},
    };
    for (const uint16_t base : {uint16_t(10), uint16_t(65530)}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " from " + std::to_string(base));
            RawPeer peer;
            TestSocket& s = receiving(peer, base);
            zvtest::LogCapture log;
            arrive(peer, s, kReliableData, base, c.arrivals);
            std::string text = log.finish();
            EXPECT_EQ(numbersOf(s.m_events), numbersFrom(base, c.batches));
            // The lines name the numbers relative to base 0; put base in.
            std::string line = c.line;
            for (const char* key : {"next=", "expected ", "received="}) {
                const size_t at = line.find(key);
                if (at == std::string::npos)
                    continue;
                const size_t from = at + std::string(key).size();
                const size_t to = line.find_first_of(",)", from);
                const int offset = std::stoi(line.substr(from, to - from));
                const int value = static_cast<uint16_t>(base + (offset == 65535 ? -1 : offset));
                line = line.substr(0, from) + std::to_string(value) + line.substr(to);
            }
            EXPECT_NE(text.find(line), std::string::npos) << line;
            std::vector<std::vector<uint8_t>> got = c.atOnce ? peer.receive(false) : acknowledgements(peer, s);
            ASSERT_FALSE(got.empty());
            const std::vector<uint8_t>& ack = got.back();
            ASSERT_EQ(ack.size(), RDPHeader::kSize + 4);
            EXPECT_EQ(u16At(ack, 2), 0x0008);
            EXPECT_EQ(u16At(ack, 8), static_cast<uint16_t>(base + c.acknowledged));
            m_sockets.clear();
        }
    }
}

// A gap is reported once a later packet has waited the nack period; one negative acknowledgement
// lists at most 15 numbers, and no number is reported twice.
TEST_F(RDPReceiveTest, TwentyMissingNumbersGiveOneNackOfFifteen)
{
    RawPeer peer;
    TestSocket& s = receiving(peer, 1000);
    const uint16_t port = s.getLocalAddress().getVirtualPort();
    zvtest::LogCapture log;
    sendTo(peer, s, kReliableData, numbered(1020), 1020);
    ASSERT_TRUE(s.getReliableRecvQueue().getNAcker().isPending());
    ASSERT_TRUE(m_loop.runUntil([&] { return !s.getReliableRecvQueue().getNAcker().isPending(); }, 1000));
    std::vector<uint8_t> expected = headerBytes(0, 0x0010, 40, port);
    std::vector<uint8_t> list(32);
    kz::ByteWriter out(list.data(), 32, kz::ByteOrder::Little);
    out.u16(15);
    for (uint16_t n = 1000; n < 1015; ++n)
        out.u16(n);
    expected.insert(expected.end(), list.begin(), list.end());
    std::vector<std::vector<uint8_t>> got = peer.receive();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], expected);
    EXPECT_NE(log.finish().find("Nacking 20 packets"), std::string::npos);

    // A later arrival finds every gap reported already.
    zvtest::LogCapture again;
    sendTo(peer, s, kReliableData, numbered(1021), 1021);
    ASSERT_TRUE(m_loop.runUntil([&] { return !s.getReliableRecvQueue().getNAcker().isPending(); }, 1000));
    EXPECT_TRUE(peer.receive(false).empty());
    EXPECT_NE(again.finish().find("Nacking 0 packets"), std::string::npos);
    EXPECT_TRUE(s.m_events.m_batches.empty());
}

// Ordered data goes up at once when newer than all before it; what is 256 or more ahead, or
// behind, is discarded, and skipped numbers never come up.
TEST_F(RDPReceiveTest, OrderedDataTakesOnlyNewerNumbers)
{
    struct Case {
        const char* name;
        std::vector<int> arrivals;
        std::vector<std::vector<int>> batches;
        int discarded; // how many old/duplicate lines
        int acknowledged;
    };
    const Case cases[] = {
        {"255 ahead, then a skipped one", {255, 100}, {{255}}, 1, 255},
        {"256 ahead", {256}, {}, 1, -1},
        {"one behind", {-1}, {}, 1, -1},
        {"the same number twice", {0, 0}, {{0}}, 1, 0},
        {"gaps are not waited for", {2, 1, 3}, {{2}, {3}}, 1, 3},
    };
    for (const uint16_t base : {uint16_t(7), uint16_t(65400)}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " from " + std::to_string(base));
            RawPeer peer;
            TestSocket& s = receiving(peer, base);
            zvtest::LogCapture log;
            arrive(peer, s, kOrderedData, base, c.arrivals);
            EXPECT_EQ(numbersOf(s.m_events), numbersFrom(base, c.batches));
            EXPECT_EQ(nettest::countOf(log.finish(), "Received old/duplicate packet (expected "), c.discarded);
            std::vector<std::vector<uint8_t>> got = acknowledgements(peer, s);
            ASSERT_FALSE(got.empty());
            EXPECT_EQ(u16At(got.back(), 2), 0x0006);
            EXPECT_EQ(u16At(got.back(), 8), static_cast<uint16_t>(base + c.acknowledged));
            m_sockets.clear();
        }
    }
}

// Urgent data is acknowledged at once, in a datagram of its own; unreliable data goes up as a
// copy and is acknowledged never.
TEST_F(RDPReceiveTest, UrgentDataIsAcknowledgedAtOnceAndUnreliableDataNever)
{
    struct Case {
        const char* name;
        uint16_t flags;
        std::vector<uint8_t> records; // flags word and record expected at once; empty: none
    };
    const Case cases[] = {
        {"reliable", kReliableData | kUrgent, joined({0x08, 0x00}, record(300, 0))},
        {"ordered", kOrderedData | kUrgent, joined({0x06, 0x00}, record(300, 0))},
        {"unreliable", kUnreliableData | kUrgent, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawPeer peer;
        TestSocket& s = receiving(peer, 300);
        sendTo(peer, s, c.flags, numbered(300, 40), 300);
        ASSERT_EQ(s.m_events.m_batches.size(), 1u);
        EXPECT_EQ(s.m_events.m_batches[0][0], numbered(300, 40));
        const std::vector<std::vector<uint8_t>> got = peer.receive(false);
        if (c.records.empty()) {
            EXPECT_TRUE(got.empty());
            EXPECT_TRUE(acknowledgements(peer, s).empty());
        } else {
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0], joined(headerBytes(0, u16At(c.records, 0), 40, s.getLocalAddress().getVirtualPort()),
                                     std::vector<uint8_t>(c.records.begin() + 2, c.records.end())));
        }
        EXPECT_TRUE(s.getIncomingRing().isEmpty()) << "the reader gave the copy back";
        m_sockets.clear();
    }
}

// Both channels owe an acknowledgement: one datagram carries the ordered record, then the
// reliable one, each with the time it waited.
TEST_F(RDPReceiveTest, BothRecordsLeaveInOneDatagramOrderedFirst)
{
    RawPeer peer;
    TestSocket& s = receiving(peer, 0xFFFE);
    const uint32_t start = zvtest::NetLoopback::now();
    sendTo(peer, s, kOrderedData, numbered(0x0010), 0x0010);
    sendTo(peer, s, kReliableData, numbered(0xFFFE), 0xFFFE);
    sendTo(peer, s, kReliableData, numbered(0xFFFF), 0xFFFF);
    const std::vector<std::vector<uint8_t>> got = acknowledgements(peer, s);
    ASSERT_EQ(got.size(), 1u);
    const uint16_t waited = static_cast<uint16_t>(zvtest::NetLoopback::now() - start);
    EXPECT_GE(waited, 50);
    EXPECT_EQ(got[0], joined(joined(headerBytes(0, 0x000E, 40, s.getLocalAddress().getVirtualPort()),
                                    record(0x0010, waited)),
                             record(0xFFFF, waited)));
}

// A soft close that arrives before earlier data completes exactly when the last gap fills; the
// acknowledgement then carries the close's own number.
TEST_F(RDPReceiveTest, AnEarlyCloseCompletesWhenTheLastGapFills)
{
    RawPeer peer;
    TestSocket& s = receiving(peer, 100);
    zvtest::LogCapture log;
    sendTo(peer, s, kReliableData, numbered(101), 101);
    sendTo(peer, s, 0x0004, {}, 102);
    EXPECT_EQ(s.getState(), Socket::StateClosing);
    peer.receive(false);
    sendTo(peer, s, kReliableData, numbered(100), 100);
    EXPECT_EQ(numbersOf(s.m_events), (std::vector<std::vector<uint16_t>>{{100, 101}}));
    EXPECT_EQ(s.getState(), Socket::StateInited);
    const std::vector<std::vector<uint8_t>> got = peer.receive();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], joined(headerBytes(0, 0x0008, 40, s.getLocalAddress().getVirtualPort()), record(102, 0)));
    m_loop.drain();
    EXPECT_EQ(s.m_events.count(RDPSocket::EventClosed, RDPSocket::CloseByPeer), 1);
    const std::string text = log.finish();
    EXPECT_NE(text.find("Unreceived packets remaining when close received [102,100]"), std::string::npos);
    EXPECT_NE(text.find("All out-of-order packets received after close request -- closing"), std::string::npos);
    EXPECT_TRUE(s.getIncomingRing().isEmpty());
}

// A reader that does not give packets back fills the incoming ring: further packets are dropped
// unacknowledged, so the sender keeps them, and are taken once the reader catches up.
TEST_F(RDPReceiveTest, AFullIncomingRingDropsWithoutAcknowledging)
{
    RawPeer peer;
    TestSocket& s = receiving(peer, 50, {{SocketSettings::OptionRecvBufferSize, 2048}});
    s.m_events.m_hold = true;
    sendTo(peer, s, kReliableData, numbered(50, 1300), 50);
    std::vector<std::vector<uint8_t>> got = acknowledgements(peer, s);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(u16At(got[0], 8), 50);

    zvtest::LogCapture log;
    sendTo(peer, s, kReliableData, numbered(51, 1300), 51);
    const std::string text = log.finish();
    EXPECT_NE(text.find("Receive queue full (occupied="), std::string::npos);
    EXPECT_NE(text.find("Dropping packet 51 of 1300B, next expected is 51"), std::string::npos);
    EXPECT_FALSE(s.getReliableRecvQueue().isAckDue());
    EXPECT_TRUE(acknowledgements(peer, s).empty());
    EXPECT_EQ(s.m_events.m_batches.size(), 1u);

    // The reader catches up and the resent packet is taken.
    s.m_events.releaseHeld();
    sendTo(peer, s, kReliableData, numbered(51, 1300), 51);
    EXPECT_EQ(numbersOf(s.m_events), (std::vector<std::vector<uint16_t>>{{50}, {51}}));
    got = acknowledgements(peer, s);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(u16At(got[0], 8), 51);
}

// Early packets never take the room the awaited one needs: whatever the ring's layout when a
// burst of full datagrams arrives with its first one lost, the resent first one is taken and
// releases what waited on it, and the early ones the ring turned away come again and are taken.
TEST_F(RDPReceiveTest, TheAwaitedPacketAlwaysFindsRoomBehindEarlyOnes)
{
    constexpr uint16_t kBase = 200;
    constexpr size_t kFull = 1384 - RDPHeader::kSize;
    // A packet the reader still holds moves the start of the burst through every 8-byte offset.
    for (size_t held = 8; held <= 1440; held += 8) {
        SCOPED_TRACE("held " + std::to_string(held) + "B");
        RawPeer peer;
        TestSocket& s = receiving(peer, kBase - 1, {{SocketSettings::OptionRecvBufferSize, 1 << 14}});
        s.m_events.m_hold = true;
        sendTo(peer, s, kReliableData, numbered(kBase - 1, held), kBase - 1);
        s.m_events.m_hold = false;
        zvtest::LogCapture log;
        for (uint16_t n = kBase + 1; n != kBase + 16; ++n)
            sendTo(peer, s, kReliableData, numbered(n, kFull), n);
        sendTo(peer, s, kReliableData, numbered(kBase, kFull), kBase);
        const std::string text = log.finish();
        ASSERT_EQ(text.find("Dropping packet " + std::to_string(kBase) + " "), std::string::npos) << text;
        ASSERT_GE(s.m_events.m_batches.size(), 2u);
        EXPECT_EQ(u16At(s.m_events.m_batches[1].front(), 0), kBase);
        // The reader catches up and the sender resends whatever is not acknowledged: every number
        // comes up once, in order.
        s.m_events.releaseHeld();
        for (int round = 0; round < 3 && s.getReliableRecvQueue().getNextExpected() != kBase + 16; ++round)
            for (uint16_t n = s.getReliableRecvQueue().getNextExpected(); n != kBase + 16; ++n)
                sendTo(peer, s, kReliableData, numbered(n, kFull), n);
        std::vector<uint16_t> delivered;
        for (const auto& batch : numbersOf(s.m_events))
            delivered.insert(delivered.end(), batch.begin(), batch.end());
        std::vector<uint16_t> expected;
        for (uint16_t n = kBase - 1; n != kBase + 16; ++n)
            expected.push_back(n);
        EXPECT_EQ(delivered, expected);
        m_sockets.clear();
    }
}

// Two missing packets before a burst: the first one, taken when it comes again, is released at
// once but its room lies behind the early packets, so the ring cannot give it back while they
// wait. The second one must still be taken: the early packets go back to the ring and come again.
TEST_F(RDPReceiveTest, TheLastMissingPacketIsTakenWhenEarlierOnesUsedTheRoomKeptForIt)
{
    constexpr uint16_t kBase = 300;
    constexpr uint16_t kEnd = kBase + 16;
    constexpr size_t kFull = 1384 - RDPHeader::kSize;
    RawPeer peer;
    TestSocket& s = receiving(peer, kBase - 1, {{SocketSettings::OptionRecvBufferSize, 1 << 14}});
    sendTo(peer, s, kReliableData, numbered(kBase - 1, kFull), kBase - 1);
    zvtest::LogCapture log;
    for (uint16_t n = kBase + 2; n != kEnd; ++n)
        sendTo(peer, s, kReliableData, numbered(n, kFull), n);
    sendTo(peer, s, kReliableData, numbered(kBase, kFull), kBase);
    sendTo(peer, s, kReliableData, numbered(kBase + 1, kFull), kBase + 1);
    const std::string text = log.finish();
    EXPECT_EQ(text.find("Dropping packet " + std::to_string(kBase + 1) + " "), std::string::npos) << text;
    EXPECT_EQ(s.getReliableRecvQueue().getNextExpected(), kBase + 2);
    // The sender resends what is not acknowledged: every number comes up once, in order.
    for (int round = 0; round < 3 && s.getReliableRecvQueue().getNextExpected() != kEnd; ++round)
        for (uint16_t n = s.getReliableRecvQueue().getNextExpected(); n != kEnd; ++n)
            sendTo(peer, s, kReliableData, numbered(n, kFull), n);
    std::vector<uint16_t> delivered;
    for (const auto& batch : numbersOf(s.m_events))
        delivered.insert(delivered.end(), batch.begin(), batch.end());
    std::vector<uint16_t> expected;
    for (uint16_t n = kBase - 1; n != kEnd; ++n)
        expected.push_back(n);
    EXPECT_EQ(delivered, expected);
}

} // namespace rdpreceive
