#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "tests/kz/network/NetworkTestConfig.h"
#include "tests/kz/network/TimingTestPeers.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace qostest {

using namespace timingtest;
using timingtest::TestSocket;
using kz::network::QoSInfo;

// A probe answer or your-turn packet: kind, u16, clock.
std::vector<uint8_t> shortPacket(uint8_t kind, uint16_t index, uint32_t clock = 0)
{
    std::vector<uint8_t> bytes(7);
    kz::ByteWriter(bytes.data(), 7, kz::ByteOrder::Little).u8(kind).u16(index).u32(clock);
    return bytes;
}

std::vector<uint8_t> probe(uint16_t index, size_t size = 64)
{
    std::vector<uint8_t> bytes(size, 0);
    kz::ByteWriter(bytes.data(), 3, kz::ByteOrder::Little).u8(0).u16(index);
    return bytes;
}

class QoSCalculatorTest : public TimingTest {
protected:
    // A socket connected to the scripted peer, its calculator started for the peer.
    TestSocket& prober(RawPeer& peer, const Options& overrides = {})
    {
        TestSocket& s = scripted(peer, 100, overrides);
        s.getQoSCalculator().start(&s, peer.address(40));
        return s;
    }
    static std::vector<Datagram> probesOf(const std::vector<std::vector<uint8_t>>& got, uint8_t kind)
    {
        std::vector<Datagram> out;
        for (const Datagram& d : ofKind(got, kProbeKind))
            if (!d.payload.empty() && (d.payload[0] & 3) == kind)
                out.push_back(d);
        return out;
    }
};

TEST_F(QoSCalculatorTest, ProbeSizesStayBetweenSixtyFourBytesAndTheMTU)
{
    struct Case {
        const char* name;
        int32_t mtu;
        uint32_t asked; // 0: the size a start sets
        uint16_t size;
        bool atMtu;
    };
    const Case cases[] = {
        {"a start below the MTU", 1384, 0, 768, false},
        {"a start with a smaller MTU takes the MTU", 700, 0, 700, true},
        {"too small", 1384, 20, 64, false},
        {"too large", 1384, 5000, 1384, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawPeer peer;
        TestSocket& s = prober(peer, {{SocketSettings::OptionMTU, c.mtu}});
        QoSCalculator& q = s.getQoSCalculator();
        if (c.asked != 0)
            q.setProbeSize(c.asked);
        EXPECT_EQ(q.getProbeSize(), c.size);
        EXPECT_EQ((q.getFlags() & QoSCalculator::FlagAtMTU) != 0, c.atMtu);
    }
}

TEST_F(QoSCalculatorTest, AnswersInOneMicrosecondGiveTheCountedBytesPerMicrosecond)
{
    RawPeer peer;
    // Probes of the MTU's 64 bytes: one train, and its estimate is the best at the MTU.
    TestSocket& s = prober(peer, {{SocketSettings::OptionMTU, 64}});
    QoSCalculator& q = s.getQoSCalculator();
    q.begin(true);
    EXPECT_EQ(q.getState(), QoSCalculator::StateProbing);
    const std::vector<Datagram> probes = probesOf(peer.receive(), QoSCalculator::KindProbe);
    ASSERT_EQ(probes.size(), 8u);
    for (uint16_t i = 0; i < 8; ++i)
        EXPECT_EQ(probes[i].payload, probe(i)) << "index, then zeros up to the probe size";

    // Every answer is read at the same fake instant (one at a time: a burst may not fit the
    // receiving socket's buffer).
    for (uint16_t i = 0; i < 8; ++i)
        sendTo(peer, s, kProbeKind, shortPacket(QoSCalculator::KindAnswer, i, 99));
    // Seven pairs of 16 + 64 + 28 counted bytes over no spread at all.
    EXPECT_EQ(s.getQoSInfo().m_bandwidth, 7u * 108u * 1000000u);
    EXPECT_TRUE(s.getQoSInfo().isProbed());
    EXPECT_EQ(q.getBestSamples(), 7);
    EXPECT_EQ(s.m_events.count(RDPSocket::EventQoS, QoSInfo::EventProbingFinished), 1);
    EXPECT_EQ(probesOf(peer.receive(), QoSCalculator::KindYourTurn).size(), 1u);

    // Done, it keeps answering the peer's probes until the peer's your-turn packet.
    ASSERT_EQ(q.getState(), QoSCalculator::StateAnswering);
    sendTo(peer, s, kProbeKind, probe(5, 300));
    const std::vector<Datagram> answers = probesOf(peer.receive(), QoSCalculator::KindAnswer);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].payload, shortPacket(QoSCalculator::KindAnswer, 5, zvtest::NetLoopback::now()));
    sendTo(peer, s, kProbeKind, shortPacket(QoSCalculator::KindYourTurn, 0));
    EXPECT_EQ(q.getState(), QoSCalculator::StateIdle);
    sendTo(peer, s, kProbeKind, probe(6));
    EXPECT_TRUE(probesOf(peer.receive(false), QoSCalculator::KindAnswer).empty());
}

TEST_F(QoSCalculatorTest, UnansweredTrainsShrinkThenFailTheConnection)
{
    RawPeer peer;
    TestSocket& s = prober(peer, {{SocketSettings::OptionPingPeriod, 60000}});
    QoSCalculator& q = s.getQoSCalculator();
    const uint32_t start = zvtest::NetLoopback::now();
    // The connecting side waits for the your-turn packet, then probes on its own.
    q.begin(false);
    EXPECT_EQ(q.getState(), QoSCalculator::StateWaiting);
    std::vector<uint32_t> trainTimes;
    std::vector<size_t> sizes;
    for (int train = 1; train <= 4; ++train) {
        ASSERT_TRUE(m_loop.runUntil([&] { return q.getTrainsSent() == train; }, 10000)) << train;
        trainTimes.push_back(zvtest::NetLoopback::now() - start);
        const std::vector<Datagram> probes = probesOf(peer.receive(), QoSCalculator::KindProbe);
        ASSERT_EQ(probes.size(), 8u);
        sizes.push_back(probes[0].payload.size());
    }
    EXPECT_EQ(q.getState(), QoSCalculator::StateLastTrain);
    // Fewer than 70% answered: the size shrinks by 2, 1.5 and 1.25; fewer than half: the interval
    // doubles. The fourth expiry ends the probing.
    EXPECT_EQ(sizes, (std::vector<size_t>{768, 384, 256, 204}));
    ASSERT_GE(trainTimes[0], 2000u);
    EXPECT_LT(trainTimes[0], 2010u);
    EXPECT_NEAR(trainTimes[1] - trainTimes[0], 500, 5);
    EXPECT_NEAR(trainTimes[2] - trainTimes[1], 1000, 5);
    EXPECT_NEAR(trainTimes[3] - trainTimes[2], 2000, 5);
    zvtest::LogCapture log;
    ASSERT_TRUE(m_loop.runUntil([&] { return s.getState() == Socket::StateError; }, 10000));
    EXPECT_NE(log.finish().find("QoS calculator timeouted -- forcing finish"), std::string::npos);
    EXPECT_NEAR(zvtest::NetLoopback::now() - start, 9500, 10);
    EXPECT_EQ(s.getLastError(), Socket::ErrorCouldNotConnect);
    EXPECT_FALSE(s.getQoSInfo().isProbed());
    // The eight probes of the last train count as lost.
    EXPECT_GT(s.getQoSInfo().m_packetLoss, 0.0f);
}

TEST_F(QoSCalculatorTest, AYourTurnPacketStartsTheWaitingSideAtOnce)
{
    RawPeer peer;
    TestSocket& s = prober(peer);
    QoSCalculator& q = s.getQoSCalculator();
    q.begin(false);
    sendTo(peer, s, kProbeKind, shortPacket(QoSCalculator::KindYourTurn, 0, 5));
    EXPECT_EQ(q.getState(), QoSCalculator::StateProbing);
    EXPECT_NE(q.getFlags() & QoSCalculator::FlagPeerDone, 0);
    EXPECT_EQ(probesOf(peer.receive(), QoSCalculator::KindProbe).size(), 8u);
    // A packet cut short is ignored with a warning.
    zvtest::LogCapture log;
    sendTo(peer, s, kProbeKind, {QoSCalculator::KindAnswer, 0});
    EXPECT_NE(log.finish().find("Ignoring probe packet of kind 1 cut short (2 of 7 bytes)"), std::string::npos);
    EXPECT_EQ(q.getProbes()[0].m_answered, 0);
}

TEST_F(QoSCalculatorTest, AShapedLinkIsMeasuredWithinThirtyPercent)
{
    constexpr uint32_t kRate = 256 * 1024;
    zvtest::DatagramShim::Faults shaped;
    shaped.bytesPerSecond = kRate;
    zvtest::DatagramShim& shim = m_loop.shim(9);
    // Only the way from the accepting side to the connecting side is shaped.
    shim.setFaults(udpPort(m_b), shaped);
    Connected c = connectPair();
    ASSERT_NE(c.accepted, nullptr);
    ASSERT_TRUE(m_loop.runUntil([&] { return c.accepted->getQoSInfo().isProbed(); }, 20000));
    const uint32_t estimate = c.accepted->getQoSInfo().m_bandwidth;
    EXPECT_GE(estimate, kRate * 7 / 10);
    EXPECT_LE(estimate, kRate * 13 / 10);
    EXPECT_EQ(c.acceptedEvents->count(RDPSocket::EventQoS, QoSInfo::EventProbingFinished), 1);

    // Then the connecting side probes the other way, unshaped, and both are done.
    ASSERT_TRUE(m_loop.runUntil([&] { return c.client->getQoSInfo().isProbed(); }, 20000));
    EXPECT_EQ(c.client->getQoSCalculator().getState(), QoSCalculator::StateIdle);
    EXPECT_EQ(c.accepted->getQoSCalculator().getState(), QoSCalculator::StateAnswering);
    EXPECT_EQ(c.client->getState(), Socket::StateConnected);
    EXPECT_EQ(c.accepted->getState(), Socket::StateConnected);
}

// The I/O thread keeps the record while the game's threads copy it (a messaging group's member
// qualities, a connection's round trip): every copy is one state of the record.
TEST_F(QoSCalculatorTest, AnotherThreadCopiesTheRecordWhileItIsKept)
{
    RawPeer peer;
    TestSocket& s = prober(peer);
    QoSCalculator& q = s.getQoSCalculator();
    std::atomic<bool> done{false};
    uint32_t torn = 0;
    std::thread reader([&] {
        while (!done.load()) {
            const QoSInfo info = s.copyQoSInfo();
            torn += info.m_minRoundTrip > info.m_medianRoundTrip || info.m_medianRoundTrip > info.m_maxRoundTrip;
        }
    });
    for (uint32_t i = 0; i < 20000; ++i) {
        q.addRoundTrip(i % 7 * 10 + 5);
        q.countSent(100, 1);
        q.countReceived(100);
    }
    done = true;
    reader.join();
    EXPECT_EQ(torn, 0u);
    EXPECT_EQ(s.copyQoSInfo().m_maxRoundTrip, 65u);
}

TEST_F(QoSCalculatorTest, RoundTripsLossAndRatesComeFromTheirRings)
{
    struct Case {
        const char* name;
        std::vector<uint32_t> samples;
        uint32_t smallest, largest, median, deviation;
    };
    const Case cases[] = {
        {"one sample", {30}, 30, 30, 30, 0},
        {"median at count / 2", {40, 10, 30, 20}, 10, 40, 30, 10},
        {"spread", {200, 40, 70, 50, 60}, 40, 200, 60, 36},
        // The first of seventeen samples has left the ring.
        {"sixteen kept", {900, 5, 5, 5, 5, 5, 5, 5, 5, 7, 7, 7, 7, 7, 7, 7, 7}, 5, 7, 7, 1},
    };
    RawPeer peer;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestSocket& s = prober(peer);
        for (uint32_t sample : c.samples)
            s.getQoSCalculator().addRoundTrip(sample);
        const QoSInfo& info = s.getQoSInfo();
        EXPECT_EQ(info.m_minRoundTrip, c.smallest);
        EXPECT_EQ(info.m_maxRoundTrip, c.largest);
        EXPECT_EQ(info.m_medianRoundTrip, c.median);
        EXPECT_EQ(info.m_roundTripDeviation, c.deviation);
    }

    TestSocket& s = prober(peer);
    QoSCalculator& q = s.getQoSCalculator();
    s.getSocketSettings().m_options.at(SocketSettings::OptionResendPeriod).set(100);
    const QoSInfo& info = s.getQoSInfo();
    const uint32_t sentAt = kz::time::getMicroseconds32();
    q.countSent(1000, 8);
    q.countLost();
    q.countLost();
    EXPECT_FLOAT_EQ(info.m_packetLoss, 0.25f);
    EXPECT_FLOAT_EQ(info.m_congestion, 0.0f) << "nothing sent a resend period ago";
    m_loop.clock().advance(300);
    q.countSent(10, 1);
    // The 1000 bytes are unacknowledged a resend period on.
    EXPECT_FLOAT_EQ(info.m_congestion, 1000.0f);
    q.countAcknowledged(500, sentAt);
    EXPECT_EQ(info.m_ackedSendRate, 500u);
    q.countSent(0, 0);
    EXPECT_FLOAT_EQ(info.m_congestion, 2.0f);
    q.countReceived(700);
    EXPECT_EQ(info.m_receiveRate, 700u);
    // Ten seconds on, the lost packets have left the 2 s buckets.
    m_loop.clock().advance(10500);
    q.countSent(100, 1);
    EXPECT_FLOAT_EQ(info.m_packetLoss, 0.0f);
    q.countReceived(1);
    EXPECT_EQ(info.m_receiveRate, 1u);
}

} // namespace qostest
