/*
 * Follows messages from end point A to end point B over a loopback pair and checks both what
 * travels and what is delivered. Connect opens A, Send queues a message, and pumping while the
 * clock is moved by hand carries packets and acknowledgements until A's send window is empty.
 * DataFromA decodes what A put on the wire, and m_received holds the messages B handed up. On
 * these rest the tests of cutting into parts, refusal and blocking of unreliable traffic, the size
 * limit, allocation, and delivery under loss. Two tests look at the Message object itself.
 */
#include "ViroriDeze/Bridge/ealmem.h"
#include "ViroriDeze/Core/Buffer.h"
#include "ViroriDeze/Core/SystemSetting.h"
#include "ViroriDeze/Platform/Core/Result.h"
#include "ViroriDeze/Platform/Core/TraceLog.h"
#include "ViroriDeze/Transport/Interface/Message.h"
#include "ViroriDeze/Transport/Interface/StreamSettings.h"
#include "ViroriDeze/Transport/Interface/StreamType.h"
#include "ViroriDeze/Transport/VXUDP/Packet.h"
#include "ViroriDeze/Transport/VXUDP/SlidingWindow.h"

#include "tests/support/VXUDPPair.h"

#include "PacketTestSupport.h"
#include "TransportTestSupport.h"
#include "VXUDPTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <set>

using namespace Vexmar;
using namespace vxtransporttest;
using namespace vxudptest;

namespace vxudpdatatest {

// The source byte of A's end point, by which DataFromA tells A's packets from B's.
constexpr qByte kFromA = 0x4F;
// The most payload one packet takes at the default MTU, 37 bytes being set aside. An MTU of 1037
// would leave 1000.
constexpr qUnsignedInt32 kP = RootTransport::kDefaultMTU - 37;

// Repeatable bytes that show up lost, swapped or repeated pieces. The first two terms alone would
// repeat every 256 bytes; i / 251 shifts them, so with seed 1 byte 0 is 13 and byte 256 is 14.
// Seeds less than 256 apart give different bytes at each position.
Bytes Pattern(std::size_t size, unsigned seed)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<qByte>((i * 7 + seed * 13 + i / 251) & 0xFF);
    return bytes;
}

// A's end point connected to B's stream over the loopback pair, single-threaded on the
// hand-driven clock; B's end point hears with a recording handler.
class VXUDPDataTest : public TransportTest {
protected:
    explicit VXUDPDataTest(qUnsignedInt32 uiMTU = RootTransport::kDefaultMTU) : m_pair(StreamType::SBMGMT, uiMTU)
    {
        m_pair.m_pB->SetEventHandler(&m_bHandler);
        m_bHandler.m_pEndPointHandler = &m_received;
        m_pair.Pump(1);
    }
    ~VXUDPDataTest() override
    {
        // Stays null in tests that do not connect, and then there is nothing to close.
        if (m_pA != nullptr)
            m_pair.m_pA->CloseEndPoint(m_pA);
        TraceLog::GetInstance()->SetMask(TRACE_ALWAYS);
    }

    void Connect()
    {
        m_pA = m_pair.OpenAToB();
        ASSERT_TRUE(m_pA->Connect(nullptr, nullptr, &Completion::Callback, &m_connect, -1).IsSuccess());
        m_pair.Pump();
        ASSERT_TRUE(m_pA->IsConnected());
        // Throws away the datagrams of the handshake, so that DataFromA starts with the test's own
        // traffic.
        m_sent.Take();
    }

    Result Send(const Bytes& bytes, qUnsignedInt32 uiFlags)
    {
        Buffer* pBuffer = NewBuffer(bytes);
        const Result oResult = m_pA->Send(pBuffer, uiFlags);
        // Drops the caller's reference at once, while a reliable message may still be waiting for
        // its acknowledgement; the end point must keep what it needs.
        pBuffer->Release();
        return oResult;
    }

    // Pumps, a few milliseconds at a time, until A's window is empty.
    void Drain(int iRounds = 4000)
    {
        // Packets leave the window as B acknowledges them. The limit of 4000 rounds of 5 ms, 20
        // seconds on the test clock, ends the loop if that stops happening.
        for (int round = 0; round < iRounds && m_pA->GetSendWindow().GetNbPackets() > 0; ++round) {
            m_pClock->advance(5);
            m_pair.Pump(2);
        }
        m_pair.Pump();
    }

    // The DATA packets A sent, as decoded; reliable ones at their first transmission only.
    std::vector<Fields> DataFromA()
    {
        std::vector<Fields> data;
        Decoder decoder;
        for (const DatagramRecorder::Sent& datagram : m_sent.Take())
            for (const Fields& f : decoder.Decode(datagram.m_bytes)) {
                // Leaves out B's packets, other packet types and acknowledgements, which carry the
                // DATA type as well.
                if (f.m_bySource != kFromA || f.m_byType != Packet::TYPE_DATA || (f.m_byFlags & Packet::FLAG_ACK) != 0)
                    continue;
                const bool bReliable = (f.m_byFlags & Packet::FLAG_RELIABLE) != 0;
                // The insert fails for a sequence ID already seen, which marks a retransmission.
                // The set lasts for the whole test, so this also works across calls. Unreliable
                // packets skip the check and are all kept.
                if (bReliable && !m_seen.insert(f.m_uiSequenceID).second)
                    continue;
                data.push_back(f);
            }
        return data;
    }

    // Each message sent reliably reaches B whole, in packets of these part numbers.
    void ExpectParts(const std::vector<struct PartsCase>& cases);

    std::set<qUnsignedInt16> m_seen;
    DatagramRecorder m_sent;
    zvtest::VXUDPPair m_pair;
    RecordingTransportHandler m_bHandler;
    RecordingEndPointHandler m_received;
    Completion m_connect;
    VXUDPEndPoint* m_pA = nullptr;
};

TEST_F(VXUDPDataTest, AMessageHoldsItsLengthPrefixAndReadsPastIt)
{
    auto* pMessage = new Message();
    EXPECT_TRUE(pMessage->GetOutcome().IsSuccess());
    // A new message already holds four bytes of prefix, and reading starts behind them.
    EXPECT_EQ(pMessage->GetBuffer()->GetContentSize(), 4u);
    EXPECT_EQ(pMessage->GetLengthPrefix(), 0u);
    EXPECT_EQ(pMessage->GetReadPosition(), 4u);
    const Bytes body = Pattern(10, 1);
    pMessage->Append(body.data(), 1, 10);
    EXPECT_EQ(pMessage->GetPayloadSize(), 10u);
    // The prefix counts the body without itself, lowest byte first: 10 is 0A 00 00 00, and the
    // buffer holds 14 bytes.
    Bytes expected{0x0A, 0, 0, 0};
    expected.insert(expected.end(), body.begin(), body.end());
    EXPECT_EQ(ContentOf(pMessage->GetBuffer()), expected);

    // Over the delivered bytes: the cursor past the prefix, the body read as written.
    auto* pDelivered = new Message(pMessage->GetBuffer());
    EXPECT_EQ(pDelivered->GetReadPosition(), 4u);
    EXPECT_TRUE(pDelivered->IsValid());
    Bytes read(10);
    EXPECT_TRUE(pDelivered->Extract(read.data(), 1, 10));
    EXPECT_EQ(read, body);
    auto* pCopy = new Message();
    // Only the body is taken over. The copy has its own prefix, so the result is again 14 bytes
    // and not 18.
    EXPECT_TRUE(pCopy->AppendPayload(*pDelivered));
    EXPECT_EQ(ContentOf(pCopy->GetBuffer()), expected);
    delete pCopy;
    delete pDelivered;
    delete pMessage;

    // A peer's buffer shorter than a prefix makes a message that is not valid, without a check.
    Buffer* pShort = NewBuffer({0x7F});
    auto* pInvalid = new Message(pShort);
    // The message goes on using the buffer after this, so it must hold a reference of its own.
    pShort->Release();
    EXPECT_EQ(pInvalid->GetReadPosition(), 0u);
    EXPECT_EQ(pInvalid->GetLengthPrefix(), 0u);
    EXPECT_FALSE(pInvalid->IsValid());
    // Going through the base class still reaches the raw byte, although the message is not valid.
    EXPECT_EQ(ContentOf(static_cast<ByteStream*>(pInvalid)->GetBuffer()), (Bytes{0x7F}));
    delete pInvalid;
}

TEST_F(VXUDPDataTest, AMessageHoldsItsBoundEndPointOpenUntilItGoes)
{
    Connect();
    EXPECT_EQ(m_pA->GetOpenCount(), 1u);
    auto* pMessage = new Message();
    pMessage->BindEndPoint(m_pA);
    EXPECT_EQ(m_pA->GetOpenCount(), 2u);
    // Deleting the message gives back the opening that BindEndPoint took, so the count falls from
    // 2 to 1.
    delete pMessage;
    EXPECT_EQ(m_pA->GetOpenCount(), 1u);
}

// A message size and the part numbers expected for it. ExpectParts is declared in the class before
// this definition, which is why the struct keyword stands in its parameter there.
struct PartsCase {
    std::size_t m_size;
    std::vector<qByte> m_parts;
};

void VXUDPDataTest::ExpectParts(const std::vector<PartsCase>& cases)
{
    // Taken from the pair's transport and not from kP, because a derived fixture may run with a
    // smaller MTU.
    const qUnsignedInt32 uiMax = m_pair.m_pTransport->GetMTU() - 37;
    Connect();
    unsigned seed = 0;
    for (const PartsCase& c : cases) {
        SCOPED_TRACE(c.m_size);
        // Cleared for each case, as the cases share one connection and the message is looked up at
        // index 0.
        m_received.m_vMessages.clear();
        const Bytes message = Pattern(c.m_size, ++seed);
        EXPECT_EQ(Send(message, EndPoint::kSendReliable).GetReturnCode(), QResult::Success);
        std::vector<Fields> data;
        // The same loop as Drain, but it collects the packets on the way.
        for (int round = 0; round < 4000 && m_pA->GetSendWindow().GetNbPackets() > 0; ++round) {
            m_pClock->advance(5);
            m_pair.Pump(2);
            const std::vector<Fields> more = DataFromA();
            data.insert(data.end(), more.begin(), more.end());
        }
        std::vector<qByte> parts;
        Bytes joined;
        for (const Fields& f : data) {
            parts.push_back(f.m_byPartNumber);
            EXPECT_EQ(f.m_byFlags, Packet::FLAG_RELIABLE | Packet::FLAG_NEED_ACK);
            EXPECT_LE(f.m_payload.size(), uiMax);
            // Each packet appears once in data, even if it was sent again, so the joined payloads
            // must equal the message exactly.
            joined.insert(joined.end(), f.m_payload.begin(), f.m_payload.end());
        }
        EXPECT_EQ(parts, c.m_parts);
        EXPECT_EQ(joined, message);
        ASSERT_EQ(m_received.m_vMessages.size(), 1u);
        EXPECT_EQ(m_received.m_vMessages[0], message);
    }
}

TEST_F(VXUDPDataTest, ReliableMessagesAreCutIntoNumberedParts)
{
    // Part numbers are one byte, and 0 is kept for the last part. After 255 the count goes on at
    // 1: 300 parts are 1 to 255, then 1 to 44, then 0, which is 255 + 44 + 1.
    std::vector<qByte> tail300;
    for (int part = 1; part <= 255; ++part)
        tail300.push_back(static_cast<qByte>(part));
    for (int part = 1; part <= 44; ++part)
        tail300.push_back(static_cast<qByte>(part));
    tail300.push_back(0);
    // A message that just fits is a single last part, numbered 0. One byte more makes it two
    // parts, 1 and 0.
    ExpectParts({{kP, {0}}, {kP + 1, {1, 0}}, {300 * kP, tail300}});
}

class VXUDPDataTest1037 : public VXUDPDataTest {
protected:
    VXUDPDataTest1037() : VXUDPDataTest(1037) {}
};

TEST_F(VXUDPDataTest1037, AThousandBytePayloadCutsTwoAndAHalfThousandBytesInThree)
{
    // With 1000 bytes to a packet, 2500 bytes are cut into 1000, 1000 and 500, numbered 1, 2 and
    // 0.
    ExpectParts({{2500, {1, 2, 0}}});
}

TEST_F(VXUDPDataTest, UnreliableMessagesTravelWholeOrAreRefused)
{
    Buffer* pMessage = NewBuffer(Pattern(4, 0));
    // This end point has not been connected, so the send is turned down before its size matters.
    EXPECT_EQ(m_pair.OpenAToB()->Send(pMessage, 0).GetReturnCode(), QResult::ConnectionFailure);
    m_pair.m_pA->CloseEndPoint(m_pair.OpenAToB());
    m_pair.m_pA->CloseEndPoint(m_pair.OpenAToB());
    pMessage->Release();

    Connect();
    // Unreliable messages are not cut into parts, so one byte more than a packet holds is refused
    // at the call and nothing goes out.
    EXPECT_EQ(Send(Pattern(kP + 1, 2), 0).GetReturnCode(), QResult::InvalidArgument);
    m_pair.Pump();
    EXPECT_TRUE(DataFromA().empty());
    EXPECT_EQ(m_pA->GetCounter(RootTransport::UnreliableSendsRefused).GetTotal(), 1u);
    // The total is 1 although two sends have failed by now: the one without a connection is not
    // counted here.
    EXPECT_EQ(m_pair.m_pTransport->GetCounter(RootTransport::UnreliableSendsRefused).GetTotal(), 1u);

    const Bytes whole = Pattern(kP, 3);
    EXPECT_EQ(Send(whole, EndPoint::kSendFlagV).GetReturnCode(), QResult::Success);
    m_pair.Pump();
    const std::vector<Fields> data = DataFromA();
    ASSERT_EQ(data.size(), 1u);
    // The flag given to Send is the only one on the packet: it asks for no acknowledgement and is
    // not marked reliable.
    EXPECT_EQ(data[0].m_byFlags, Packet::FLAG_V);
    EXPECT_EQ(data[0].m_byPartNumber, 0);
    EXPECT_EQ(m_received.m_vMessages, (std::vector<Bytes>{whole}));
    // The refused message left no gap that B would count as a lost packet.
    EXPECT_EQ(m_pair.IncomingAtB()->GetCounter(RootTransport::PacketsLost).GetTotal(), 0u);
}

TEST_F(VXUDPDataTest, UnreliableTrafficStopsWhileReliablePacketsPileUpAndResumes)
{
    StreamSettings& settings = StreamSettings::GetInstance(StreamType::SBMGMT);
    // Unreliable traffic is blocked at 10 waiting reliable packets and comes back once they have
    // fallen to the lower mark of 2. The distance between the two keeps it from switching on and
    // off around one value.
    settings.m_uiUnreliableDropMaxTrigger = 10;
    settings.m_uiUnreliableDropMinTrigger = 2;
    Connect();
    // Nothing is pumped in this loop, so none of the ten packets can be acknowledged and the upper
    // mark is reached.
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(Send(Pattern(20, i), EndPoint::kSendReliable).IsSuccess());
    m_log.take();
    // A blocked unreliable message is dropped, yet the caller is told Success, so the result alone
    // does not show that it went out.
    EXPECT_EQ(Send(Pattern(5, 99), 0).GetReturnCode(), QResult::Success);
    EXPECT_TRUE(m_pA->IsUnreliableTrafficBlocked());
    const std::vector<std::string> lines = m_log.take();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("UnreliableDropMaxTrigger reached, blocking unreliable traffic.") != std::string::npos;
    }));
    for (const Fields& f : DataFromA())
        EXPECT_NE(f.m_byFlags & Packet::FLAG_RELIABLE, 0) << "an unreliable packet went out while blocked";

    Drain();
    // Ten and not eleven: the message sent while blocked is not kept for later.
    EXPECT_EQ(m_received.m_vMessages.size(), 10u);
    EXPECT_EQ(Send(Pattern(5, 98), 0).GetReturnCode(), QResult::Success);
    EXPECT_FALSE(m_pA->IsUnreliableTrafficBlocked());
    const std::vector<std::string> resumed = m_log.take();
    EXPECT_TRUE(std::any_of(resumed.begin(), resumed.end(), [](const std::string& line) {
        return line.find("UnreliableDropMinTrigger reached, resuming unreliable traffic.") != std::string::npos;
    }));
    m_pair.Pump();
    EXPECT_EQ(m_received.m_vMessages.back(), Pattern(5, 98));
}

TEST_F(VXUDPDataTest, AMessageGrowingPastTheLargestSizeIsDroppedWholeAndTheNextArrives)
{
    // Set for the life of this object. The first message has five full parts: three just reach the
    // limit and the fourth goes past it. The second, of 2 * kP + 7 bytes, also takes three parts
    // but stays below.
    SystemSetting limit("MaxMessageSize", 3 * kP);
    Connect();
    m_log.take();
    // The sender does not object to the size; the limit takes effect where B puts the parts
    // together.
    EXPECT_TRUE(Send(Pattern(5 * kP, 1), EndPoint::kSendReliable).IsSuccess());
    EXPECT_TRUE(Send(Pattern(2 * kP + 7, 2), EndPoint::kSendReliable).IsSuccess());
    Drain();
    EXPECT_EQ(m_received.m_vMessages, (std::vector<Bytes>{Pattern(2 * kP + 7, 2)}));
    const std::vector<std::string> lines = m_log.take();
    // One error for the whole message, not one for each part that follows.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.find("ERROR ! Defrag message above") != std::string::npos; }),
              1);
    // B is waiting for a first part again, so nothing of the dropped message is left to mix with
    // the next.
    EXPECT_EQ(m_pair.IncomingAtB()->GetExpectedPartNumber(), 1);
}

TEST_F(VXUDPDataTest, ASteadyStreamOfMessagesAllocatesNoObjects)
{
    Connect();
    // One byte less than a packet holds, so each message is a single packet. The same buffer
    // serves for all sends.
    Buffer* pMessage = NewBuffer(Pattern(kP - 1, 5));
    auto exchange = [&](int iCount) {
        for (int i = 0; i < iCount; ++i) {
            EXPECT_TRUE(m_pA->Send(pMessage, EndPoint::kSendReliable).IsSuccess());
            // Waits for the acknowledgement before the next send, so no more than one message is
            // under way at a time.
            for (int round = 0; round < 50 && m_pA->GetSendWindow().GetNbPackets() > 0; ++round) {
                m_pClock->advance(1);
                m_pair.Pump(1);
            }
        }
        m_pair.Pump(2);
    };
    // The first 200 messages are not measured, so that whatever is allocated once at the start
    // does not count.
    exchange(200);
    m_received.m_vMessages.clear();
    m_received.m_iMessages = 0;
    // The order matters: the first three must show no new calls at all, while the last is only
    // reported, and both loops and the index 3 below rely on it.
    const char* categories[] = {"DirectCall", "RootObjectNewDelete", "qSpecialNewDelete", "AllocatorClass"};
    EalMemCategoryCount before[4];
    for (int i = 0; i < 4; ++i)
        before[i] = EalMemGetCategoryCount(categories[i]);
    const int kMessages = 10'000;
    exchange(kMessages);
    EXPECT_EQ(m_received.m_iMessages, kMessages);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(EalMemGetCategoryCount(categories[i]).calls - before[i].calls, 0u) << categories[i];
    // Container nodes may still be allocated. Their number per message is printed and recorded,
    // and no limit is set on it.
    const double nodes = static_cast<double>(EalMemGetCategoryCount("AllocatorClass").calls - before[3].calls) / kMessages;
    std::printf("container nodes per message: %.3f\n", nodes);
    RecordProperty("ContainerNodesPerMessage", std::to_string(nodes));
    m_received.m_vMessages.clear();
    pMessage->Release();
}

// Both directions drop 30% of the datagrams and delay the rest by 50 to 90 ms, so that they also
// overtake each other; every message still arrives once, whole and in order. Both ends share one
// transport, so its outgoing device alone stands for each direction's network.
TEST_F(VXUDPDataTest, MessagesSurviveLossAndReorderingExactlyOnceAndInOrder)
{
    Connect();
    // The network turns bad only after Connect, so the handshake meets no loss or delay.
    EmulationDevice& network = m_pair.m_pTransport->GetOutgoingDevice();
    network.SetLoss(0.3f);
    network.m_uiLatency = 50;
    network.m_uiJitter = 40;
    network.SetEnabled(true);
    m_pA->SetPingPeriod(-1);
    m_pA->SetKeepAliveTimeout(-1);
    m_pair.IncomingAtB()->SetPingPeriod(-1);
    m_pair.IncomingAtB()->SetKeepAliveTimeout(-1);
    // Lets the fault lines through to the log, where each one found after the run fails the test.
    TraceLog::GetInstance()->SetMask(TRACE_ALWAYS | TRACE_FAULT);
    // A fixed seed gives the same message sizes on each run.
    std::mt19937 generator(60);
    std::vector<Bytes> sent;
    for (int i = 0; i < 200; ++i) {
        // Sizes run from 1 to 3 * kP bytes, so a message takes one to three parts.
        const std::size_t size = 1 + generator() % (3 * kP);
        sent.push_back(Pattern(size, static_cast<unsigned>(i)));
        // All 200 are queued before anything is pumped, so the send side has to work through a
        // long backlog.
        ASSERT_TRUE(Send(sent.back(), EndPoint::kSendReliable).IsSuccess());
    }
    // Stops once enough messages have arrived. The limit stands for 1000 seconds on the test
    // clock, which leaves room for many retransmissions.
    for (int round = 0; round < 200000 && m_received.m_vMessages.size() < sent.size(); ++round) {
        m_pClock->advance(5);
        m_pair.Pump(1);
    }
    for (const std::string& line : m_log.take())
        if (line.find("NET_FAULT") != std::string::npos)
            ADD_FAILURE() << line;
    // On failure the states, window and queue positions of both ends are printed, which shows
    // where the transfer stopped.
    ASSERT_EQ(m_received.m_vMessages.size(), sent.size())
        << m_pA->GetStateName() << " window " << m_pA->GetSendWindow().GetNbPackets() << " B "
        << m_pair.IncomingAtB()->GetStateName() << " queue " << m_pair.IncomingAtB()->GetReceiveQueue().GetNbPackets()
        << " next " << m_pair.IncomingAtB()->GetReceiveQueue().GetNextExpected() << " left "
        << m_pA->GetSendWindow().GetLeftEdge() << " rexmit "
        << m_pA->GetCounter(RootTransport::ReliablePacketsRexmit).GetTotal();
    // Comparing by position finds more than damage: a message delivered twice or out of turn would
    // push others out of their place.
    for (std::size_t i = 0; i < sent.size(); ++i)
        ASSERT_EQ(m_received.m_vMessages[i], sent[i]) << "message " << i;
    EXPECT_TRUE(m_pA->IsConnected());
    RecordProperty("retransmissions", static_cast<int>(m_pA->GetCounter(RootTransport::ReliablePacketsRexmit).GetTotal()));
}

} // namespace vxudpdatatest
