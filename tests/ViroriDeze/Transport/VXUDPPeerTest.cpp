/*
 * Drives one VXUDP stream against a scripted peer, so that packets can be wrong, late, repeated or
 * missing at will. Inject has the Python module build the peer's datagram, hands it to the
 * transport and pumps; Received takes what the stream sent, has the module parse it, and keeps the
 * signature it learned. PeerSyn, IncomingConnection and OutgoingConnection bring a connection to a
 * known point, from which the tests go on with the next sequence id. Time moves only by hand, so
 * resends, pings and expiries are checked to the millisecond. The last fixture starts from an
 * incoming connection and tests how DATA is ordered, joined and counted.
 */
#include "ViroriDeze/Core/Buffer.h"
#include "ViroriDeze/Core/SystemSetting.h"
#include "ViroriDeze/Platform/Core/Result.h"
#include "ViroriDeze/Platform/Core/TraceLog.h"
#include "ViroriDeze/Transport/Interface/Message.h"
#include "ViroriDeze/Transport/Interface/Network.h"
#include "ViroriDeze/Transport/Interface/StreamType.h"
#include "ViroriDeze/Transport/Interface/TransportSettings.h"
#include "ViroriDeze/Transport/UDP/UDPTransport.h"
#include "ViroriDeze/Transport/VXUDP/VXUDPEndPoint.h"
#include "ViroriDeze/Transport/VXUDP/VXUDPStream.h"
#include "platform/net/netInterfaces.h"

#include "tests/support/PythonPeerProcess.h"
#include "tests/support/VXUDPPair.h"

#include "PacketTestSupport.h"
#include "TransportTestSupport.h"
#include "VXUDPTestSupport.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>

using namespace Vexmar;
using namespace vxtransporttest;
using namespace vxudptest;

namespace vxudppeertest {

constexpr qUnsignedInt32 kLoopback = 0x7F000001;
constexpr qUnsignedInt16 kPeerPort = 40000;
constexpr qByte kPeerByte = 0x4F;   // SBMGMT, virtual port 15
constexpr qByte kStreamByte = 0x4E; // SBMGMT, virtual port 14
// In decimal this is 66, the number in the "New Session detected" trace.
constexpr qByte kPeerSession = 0x42;
// The signature the peer hands out for itself, which the stream must then put in the packets it
// sends to the peer.
constexpr qUnsignedInt32 kPeerSignature = 0x5A5A5A5A;
constexpr qByte kReliable = Packet::FLAG_RELIABLE | Packet::FLAG_NEED_ACK;
// In a packet the peer makes: the signature the stream asked it to use.
constexpr qUnsignedInt32 kExpected = 0xE59EC7ED;
// The position in this table is the packet type's number, so the order matters: DATA is at 2,
// matching the "Type=2" in the fault trace.
const char* const kTypeNames[] = {"SYN", "CONNECT", "DATA", "DISCONNECT", "PING", "USER", "ROUTE", "RAW"};

std::string PeerScript() { return std::string(ZV_SOURCE_DIR) + "/tests/ViroriDeze/peers/vxudp.py"; }

// The fields of one packet as the peer module printed them.
Fields FieldsOfJson(const cJSON* pPacket)
{
    // A missing or non-numeric item reads as 0. The double is used because signatures go above the
    // range of a signed int, as 0xDEADBEEF does, and a double holds each 32-bit value exactly.
    auto number = [&](const char* szName) {
        const cJSON* pItem = cJSON_GetObjectItemCaseSensitive(pPacket, szName);
        return cJSON_IsNumber(pItem) ? static_cast<qUnsignedInt32>(pItem->valuedouble) : 0u;
    };
    Fields f;
    f.m_bySource = static_cast<qByte>(number("source"));
    f.m_byDestination = static_cast<qByte>(number("destination"));
    const cJSON* pType = cJSON_GetObjectItemCaseSensitive(pPacket, "type");
    // Turns the type's name back into its number. A name not in the table leaves the type as
    // Fields initialises it.
    for (qByte byType = 0; byType < 8; ++byType)
        if (cJSON_IsString(pType) && std::string(pType->valuestring) == kTypeNames[byType])
            f.m_byType = byType;
    f.m_byFlags = static_cast<qByte>(number("flags"));
    f.m_bySessionID = static_cast<qByte>(number("session_id"));
    f.m_uiSignature = number("signature");
    f.m_uiSequenceID = static_cast<qUnsignedInt16>(number("sequence_id"));
    f.m_uiConnectionSignature = number("connection_signature");
    f.m_byPartNumber = static_cast<qByte>(number("part_number"));
    const cJSON* pPayload = cJSON_GetObjectItemCaseSensitive(pPacket, "payload");
    if (cJSON_IsString(pPayload))
        f.m_payload = HexBytes(pPayload->valuestring);
    return f;
}

// One VXUDP stream on one loopback port, and a scripted peer on 127.0.0.1:40000 whose datagrams
// are injected into the transport and whose received datagrams the send hook takes. Everything the
// stream sends must parse in the independent peer module.
class VXUDPPeerTest : public TransportTest {
protected:
    VXUDPPeerTest() : m_sent(kPeerPort)
    {
        m_pNetwork = Network::CreateInstance();
        m_pTransport = m_pNetwork->GetTransport();
        // Port 0 lets the system choose, and the chosen port comes back in m_uiPort, which the
        // stream and the injected datagrams both use.
        EXPECT_TRUE(m_pTransport->Listen(0, &m_uiPort, false, 1));
        MakeStream();
    }
    ~VXUDPPeerTest() override
    {
        // The stream goes before the network, because it works on the network's transport.
        delete m_pStream;
        m_pNetwork->Release();
        TraceLog::GetInstance()->SetMask(TRACE_ALWAYS);
    }
    // Starting a Python process for each test would be slow, so one is started per suite. It must
    // exist before a fixture is constructed, since m_peer binds to it then.
    static void SetUpTestSuite()
    {
        s_pPeer = std::make_unique<zvtest::PythonPeerProcess>(
            std::vector<std::string>{PeerScript(), "peer", "--settings", "{}"});
    }
    static void TearDownTestSuite() { s_pPeer.reset(); }
    // The module remembers signatures between requests; the reset keeps one test's connection from
    // leaking into the next.
    void SetUp() override { EXPECT_EQ(m_peer.ask("{\"reset\": true}"), "{\"reset\": true}"); }

    // Also called by tests that delete m_pStream and want another, either to pick up a changed
    // setting or to start with empty tables. The caller must delete the old stream first.
    void MakeStream()
    {
        m_pStream = new VXUDPStream(StreamType::SBMGMT, m_pTransport, m_uiPort);
        EXPECT_TRUE(m_pStream->Register(14, nullptr));
        m_pStream->SetEventHandler(&m_handler);
        m_handler.m_pEndPointHandler = &m_endPointHandler;
        Pump();
    }

    static std::string Hex(const Bytes& bytes) { return HexText(bytes); }

    // Each pass is one service of the transport. Six passes let a packet, its handling and the
    // answer go through; tests that check what a single service does ask for 1.
    void Pump(int iPasses = 6)
    {
        for (int pass = 0; pass < iPasses; ++pass)
            m_pTransport->TransportJobMethod();
    }

    // A packet the peer makes, as it would arrive. The stream's port and type are the peer's.
    void Inject(const Fields& f)
    {
        std::ostringstream json;
        // The casts to unsigned are needed because a byte type would otherwise be written to the
        // text as a character and not as a number.
        json << "{\"make\": {\"type\": " << unsigned(f.m_byType) << ", \"flags\": " << unsigned(f.m_byFlags)
             << ", \"session_id\": " << unsigned(f.m_bySessionID) << ", \"signature\": ";
        // kExpected is a marker and never goes out as a number: the module puts in the signature
        // it learned from the stream's last handshake packet. A test that needs a particular value
        // gives it directly.
        if (f.m_uiSignature == kExpected)
            json << "\"expected\"";
        else
            json << f.m_uiSignature;
        json << ", \"sequence_id\": " << f.m_uiSequenceID << ", \"connection_signature\": "
             << f.m_uiConnectionSignature << ", \"part_number\": " << unsigned(f.m_byPartNumber)
             << ", \"payload\": \"" << Hex(f.m_payload) << "\"}}";
        cJSON* pAnswer = cJSON_Parse(m_peer.ask(json.str()).c_str());
        const cJSON* pHex = cJSON_GetObjectItemCaseSensitive(pAnswer, "hex");
        // A fatal assertion leaves only this function, so the test that called Inject goes on.
        ASSERT_TRUE(cJSON_IsString(pHex));
        Buffer* pBuffer = NewBuffer(HexBytes(pHex->valuestring));
        cJSON_Delete(pAnswer);
        EXPECT_TRUE(m_pTransport->InjectDatagram(m_uiPort, pBuffer, SocketAddress::FromHost(kLoopback, kPeerPort)));
        pBuffer->Release();
        // By the time Inject returns the packet has been handled and answered, so the caller can
        // look at Received() at once.
        Pump();
    }

    // The source and destination bytes stay unset, because the peer module fills them in when
    // Inject asks it for the packet.
    static Fields PeerPacket(qByte byType, qByte byFlags, qUnsignedInt32 uiSignature, qUnsignedInt16 uiSequence,
                             qByte bySession = kPeerSession)
    {
        Fields f;
        f.m_byType = byType;
        f.m_byFlags = byFlags;
        f.m_uiSignature = uiSignature;
        f.m_uiSequenceID = uiSequence;
        f.m_bySessionID = bySession;
        return f;
    }

    // What the stream sent to the peer since the last call, as the peer heard it; every datagram
    // must decode there into one packet.
    std::vector<Fields> Received()
    {
        std::vector<Fields> all;
        // Take empties the recorder, so each datagram is reported once. Calling Received is also
        // how a test discards traffic it does not want to count.
        for (const DatagramRecorder::Sent& datagram : m_sent.Take()) {
            if (datagram.m_port != kPeerPort)
                continue;
            cJSON* pAnswer = cJSON_Parse(m_peer.ask("{\"hear\": \"" + Hex(datagram.m_bytes) + "\"}").c_str());
            const cJSON* pPackets = cJSON_GetObjectItemCaseSensitive(pAnswer, "packets");
            EXPECT_EQ(cJSON_GetArraySize(pPackets), 1) << Hex(datagram.m_bytes);
            EXPECT_TRUE(cJSON_IsNull(cJSON_GetObjectItemCaseSensitive(pAnswer, "failure"))) << Hex(datagram.m_bytes);
            const cJSON* pPacket = nullptr;
            cJSON_ArrayForEach(pPacket, pPackets)
                all.push_back(FieldsOfJson(pPacket));
            const cJSON* pExpected = cJSON_GetObjectItemCaseSensitive(pAnswer, "expected");
            // Brought up to date with each datagram heard, and 0 when the module has learned no
            // signature yet.
            m_uiPeerExpected = cJSON_IsNumber(pExpected) ? static_cast<qUnsignedInt32>(pExpected->valuedouble) : 0;
            cJSON_Delete(pAnswer);
        }
        return all;
    }

    // The flags must be equal, not merely contained: asking for FLAG_ACK does not find a packet
    // that has further flags set.
    static std::vector<Fields> OfType(const std::vector<Fields>& all, qByte byType, qByte byFlags)
    {
        std::vector<Fields> some;
        for (const Fields& f : all)
            if (f.m_byType == byType && f.m_byFlags == byFlags)
                some.push_back(f);
        return some;
    }

    StationURL PeerURL() { return zvtest::VXUDPPair::URL(kPeerPort, 15); }

    // The peer's SYN; answers the connection signature of the acknowledgement.
    qUnsignedInt32 PeerSyn()
    {
        Inject(PeerPacket(Packet::TYPE_SYN, Packet::FLAG_NEED_ACK, 0, 0, 0));
        const std::vector<Fields> answers = OfType(Received(), Packet::TYPE_SYN, Packet::FLAG_ACK);
        EXPECT_EQ(answers.size(), 1u);
        return answers.empty() ? 0 : answers[0].m_uiConnectionSignature;
    }

    // The peer connects to the stream; answers the stream's end point.
    VXUDPEndPoint* IncomingConnection()
    {
        // The SYN comes first because its acknowledgement teaches the module the signature which
        // kExpected stands for in the CONNECT.
        m_uiSB = PeerSyn();
        EXPECT_EQ(m_uiPeerExpected, m_uiSB);
        Fields connect = PeerPacket(Packet::TYPE_CONNECT, kReliable, kExpected, 1);
        connect.m_uiConnectionSignature = kPeerSignature;
        Inject(connect);
        const std::vector<Fields> acks = OfType(Received(), Packet::TYPE_CONNECT, Packet::FLAG_ACK);
        EXPECT_EQ(acks.size(), 1u);
        if (!acks.empty()) {
            EXPECT_EQ(acks[0].m_uiSignature, kPeerSignature);
        }
        StationURL oURL = PeerURL();
        // Null when the stream made no end point, so callers check it. The CONNECT used sequence
        // id 1; the peer's next reliable packet is 2.
        return static_cast<VXUDPEndPoint*>(m_pStream->FindByAddress(oURL));
    }

    // The stream connects to the peer up to its CONNECT; answers the stream's end point.
    VXUDPEndPoint* OutgoingConnection(qInt32 iTimeoutMs)
    {
        StationURL oURL = PeerURL();
        auto* pEndPoint = static_cast<VXUDPEndPoint*>(m_pStream->OpenOutgoingEndPoint(oURL));
        EXPECT_TRUE(pEndPoint->Connect(nullptr, nullptr, &Completion::Callback, &m_connect, iTimeoutMs).IsSuccess());
        // Sends the SYN. Injecting its acknowledgement below makes the stream send its CONNECT,
        // and the function stops there with the end point still connecting; a test that wants it
        // connected injects the acknowledgement of sequence id 1.
        Pump();
        EXPECT_EQ(OfType(Received(), Packet::TYPE_SYN, Packet::FLAG_NEED_ACK).size(), 1u);
        Fields synAck = PeerPacket(Packet::TYPE_SYN, Packet::FLAG_ACK, 0, 0, 0);
        synAck.m_uiConnectionSignature = kPeerSignature;
        Inject(synAck);
        const std::vector<Fields> connects = OfType(Received(), Packet::TYPE_CONNECT, kReliable);
        EXPECT_EQ(connects.size(), 1u);
        if (!connects.empty()) {
            EXPECT_EQ(connects[0].m_uiSignature, kPeerSignature);
            m_uiSA = connects[0].m_uiConnectionSignature;
            EXPECT_EQ(m_uiPeerExpected, m_uiSA);
        }
        return pEndPoint;
    }

    bool Logged(const std::string& text)
    {
        // Taking the lines empties the log, so a second question about the same events finds
        // nothing.
        const std::vector<std::string> lines = m_log.take();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }

    DatagramRecorder m_sent;
    Network* m_pNetwork = nullptr;
    UDPTransport* m_pTransport = nullptr;
    qUnsignedInt16 m_uiPort = 0;
    VXUDPStream* m_pStream = nullptr;
    RecordingTransportHandler m_handler;
    RecordingEndPointHandler m_endPointHandler;
    Completion m_connect;
    // The signature the stream handed out in answer to the peer's SYN.
    qUnsignedInt32 m_uiSB = 0;
    // The signature the stream handed out in its own CONNECT.
    qUnsignedInt32 m_uiSA = 0;
    // The signature the stream asked the peer to use, as the peer learned it.
    qUnsignedInt32 m_uiPeerExpected = 0;
    // One peer program serves the whole suite; each test starts it afresh.
    static inline std::unique_ptr<zvtest::PythonPeerProcess> s_pPeer;
    zvtest::PythonPeerProcess& m_peer = *s_pPeer;
};

TEST_F(VXUDPPeerTest, ASecondSynGetsTheSameKeyedSignature)
{
    const qUnsignedInt32 uiFirst = PeerSyn();
    // The signature must not depend on the time, or a CONNECT built on the first answer would fail
    // after a repeated SYN.
    m_pClock->advance(500);
    EXPECT_EQ(PeerSyn(), uiFirst);
    // A SYN alone makes no end point; it leaves one connection time per source, and the repeated
    // SYN uses the same entry.
    EXPECT_EQ(m_pStream->GetNbEndPoints(), 0u);
    EXPECT_EQ(m_pStream->GetNbConnectionTimes(), 1u);
    // Not the plain form, which anyone who knows the address could work out.
    EXPECT_TRUE(m_pStream->GetSignatureGenerator().IsKeyed());
    EXPECT_NE(uiFirst, (qUnsignedInt32(kPeerPort) << 16) | kLoopback);
}

TEST_F(VXUDPPeerTest, ThePlainSignatureStaysBehindItsSwitch)
{
    // The fixture's stream was made before this setting and is already keyed, so it has to be
    // replaced for the setting to take effect.
    SystemSetting plain("KeyedTransportSignatures", 0);
    delete m_pStream;
    MakeStream();
    EXPECT_FALSE(m_pStream->GetSignatureGenerator().IsKeyed());
    // The plain form has the port in the upper 16 bits and the address laid over it: 40000 is
    // 0x9C40, and 0x9C400000 | 0x7F000001 gives 0xFF400001.
    EXPECT_EQ(PeerSyn(), (qUnsignedInt32(kPeerPort) << 16) | kLoopback);
}

TEST_F(VXUDPPeerTest, AConnectWithAWrongSignatureIsDroppedAndLeavesNoEndPoint)
{
    m_uiSB = PeerSyn();
    // Flipping the lowest bit gives a signature that is certain to differ from the right one.
    Fields connect = PeerPacket(Packet::TYPE_CONNECT, kReliable, m_uiSB ^ 1, 1);
    connect.m_uiConnectionSignature = kPeerSignature;
    Inject(connect);
    EXPECT_TRUE(Logged("Invalid signature "));
    EXPECT_TRUE(Received().empty());
    EXPECT_EQ(m_pStream->GetNbEndPoints(), 0u);
    EXPECT_EQ(m_endPointHandler.m_vFaults.size(), 0u);
    // The peer's entry stays for its next attempt.
    EXPECT_EQ(m_pStream->GetNbConnectionTimes(), 1u);
}

TEST_F(VXUDPPeerTest, DataBeforeTheConnectIsAnsweredIsDropped)
{
    TraceLog::GetInstance()->SetMask(TRACE_ALWAYS | D_TRACE_TRANSPORT_CONNECT);
    VXUDPEndPoint* pEndPoint = OutgoingConnection(-1);
    m_log.take();
    Fields data = PeerPacket(Packet::TYPE_DATA, kReliable, kExpected, 1);
    data.m_payload = {1, 2};
    Inject(data);
    EXPECT_TRUE(Logged("Invalid Packet Type for Connecting EndPoint, Packet DATA(1) Dropped"));
    // No acknowledgement may go out for the dropped packet: the peer would take it as delivered
    // and not send it again.
    EXPECT_TRUE(OfType(Received(), Packet::TYPE_DATA, Packet::FLAG_ACK).empty());
    EXPECT_TRUE(pEndPoint->IsConnecting());
    m_pStream->CloseEndPoint(pEndPoint);
}

TEST_F(VXUDPPeerTest, ANewSessionOfAConnectedPeerFaults)
{
    TraceLog::GetInstance()->SetMask(TRACE_ALWAYS | D_TRACE_TRANSPORT_CONNECT);
    // Both answers of the event handler are tried: without m_bKeep the fault makes the end point
    // faulty, with it the end point is spared that state, but in both rounds the peer no longer
    // counts as connected.
    for (const bool bKeep : {false, true}) {
        SCOPED_TRACE(bKeep);
        m_endPointHandler = RecordingEndPointHandler();
        m_endPointHandler.m_bKeep = bKeep;
        VXUDPEndPoint* pEndPoint = IncomingConnection();
        ASSERT_NE(pEndPoint, nullptr);
        ASSERT_TRUE(pEndPoint->IsPeerConnected());
        // Holds the end point so that it can still be examined after the fault. The CloseEndPoint
        // at the end of the round matches this.
        pEndPoint->Open();
        // The peer starts again: a new probe, then a CONNECT of another session.
        m_pClock->advance(1000);
        const qUnsignedInt32 uiAgain = PeerSyn();
        Fields connect = PeerPacket(Packet::TYPE_CONNECT, kReliable, uiAgain, 1, kPeerSession + 1);
        connect.m_uiConnectionSignature = kPeerSignature;
        m_log.take();
        Inject(connect);
        EXPECT_TRUE(Logged("New Session detected (current = 66), signaling fault"));
        // The fault code is 1 for a new session; silence and unacknowledged data give 2 in the
        // tests below.
        EXPECT_EQ(m_endPointHandler.m_vFaults, (std::vector<qUnsignedInt32>{1}));
        EXPECT_EQ(pEndPoint->IsFaulty(), !bKeep);
        EXPECT_FALSE(pEndPoint->IsPeerConnected());
        m_pStream->CloseEndPoint(pEndPoint);
        Pump();
        EXPECT_EQ(m_pStream->GetNbEndPoints(), 0u);
        m_pClock->advance(1000);
    }
}

TEST_F(VXUDPPeerTest, APacketOfAForeignSessionIsDropped)
{
    TraceLog::GetInstance()->SetMask(TRACE_ALWAYS | D_TRACE_TRANSPORT_CONNECT);
    VXUDPEndPoint* pEndPoint = IncomingConnection();
    ASSERT_NE(pEndPoint, nullptr);
    Inject(PeerPacket(Packet::TYPE_PING, Packet::FLAG_NEED_ACK, kExpected, 5, 0x99));
    // The session is compared although the signature is right, so a packet left over from an
    // earlier session is not taken for this one.
    EXPECT_TRUE(Logged("Bad Session ID, Packet PING(5) Dropped"));
    EXPECT_TRUE(OfType(Received(), Packet::TYPE_PING, Packet::FLAG_ACK).empty());
    // The right session is answered.
    Inject(PeerPacket(Packet::TYPE_PING, Packet::FLAG_NEED_ACK, kExpected, 6));
    const std::vector<Fields> acks = OfType(Received(), Packet::TYPE_PING, Packet::FLAG_ACK);
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(acks[0].m_uiSequenceID, 6);
}

TEST_F(VXUDPPeerTest, ASpoofedSynAcknowledgementDoesNotTouchALiveConnection)
{
    VXUDPEndPoint* pEndPoint = OutgoingConnection(-1);
    Fields ack = PeerPacket(Packet::TYPE_CONNECT, Packet::FLAG_ACK, kExpected, 1);
    Inject(ack);
    ASSERT_TRUE(pEndPoint->IsConnected());
    EXPECT_EQ(m_connect.m_iCode, QResult::Success);
    // A SYN acknowledgement has signature 0 and session 0, so neither can tell whether it belongs
    // here. The end point must go by its state: once connected it keeps the signature it has.
    Fields spoofed = PeerPacket(Packet::TYPE_SYN, Packet::FLAG_ACK, 0, 0, 0);
    spoofed.m_uiConnectionSignature = 0xDEADBEEF;
    Inject(spoofed);
    EXPECT_EQ(pEndPoint->GetOutgoingSignature(), kPeerSignature);
    EXPECT_TRUE(pEndPoint->IsConnected());
    EXPECT_TRUE(Received().empty());
    m_pStream->CloseEndPoint(pEndPoint);
}

TEST_F(VXUDPPeerTest, AReliablePacketBeyondTheQueueBoundIsNotAcknowledged)
{
    VXUDPEndPoint* pEndPoint = IncomingConnection();
    ASSERT_NE(pEndPoint, nullptr);
    // The CONNECT took id 1; ids from 2 up to 2 + bound - 1 are held.
    const qUnsignedInt16 uiBeyond = static_cast<qUnsignedInt16>(2 + TransportSettings::DispatchQueueBound());
    // With a bound of 100, id 102 is refused and 101 is still held. The higher one goes first, so
    // its refusal cannot be put down to the other packet filling the queue.
    for (const qUnsignedInt16 uiSequence : {uiBeyond, qUnsignedInt16(uiBeyond - 1)}) {
        Fields data = PeerPacket(Packet::TYPE_DATA, kReliable, kExpected, uiSequence);
        data.m_payload = {7};
        Inject(data);
    }
    std::vector<qUnsignedInt16> acked;
    for (const Fields& f : OfType(Received(), Packet::TYPE_DATA, Packet::FLAG_ACK))
        acked.push_back(f.m_uiSequenceID);
    EXPECT_EQ(acked, (std::vector<qUnsignedInt16>{qUnsignedInt16(uiBeyond - 1)}));
    // The held packet waits for id 2. It was acknowledged on entering the queue, not on delivery.
    EXPECT_EQ(pEndPoint->GetReceiveQueue().GetNbPackets(), 1u);
}

TEST_F(VXUDPPeerTest, AnUnansweredConnectIsSentTwentyTimesThenGivenUp)
{
    VXUDPEndPoint* pEndPoint = OutgoingConnection(-1);
    std::vector<std::uint64_t> gaps;
    for (int transmission = 1; transmission <= 20; ++transmission) {
        // The wait grows with the transmission count and is cut to whole milliseconds: 1.25 x 1 x
        // 250 = 312.5 gives 312, and the 19th gives 5937.
        const qUnsignedInt32 uiInterval = static_cast<qUnsignedInt32>(1.25 * transmission * 250);
        // Stops 26 ms before the interval ends, where nothing may be sent yet; the 27 ms that
        // follow end 1 ms past it, where the resend must have gone out.
        m_pClock->advance(uiInterval - 26);
        Pump(1);
        ASSERT_TRUE(Received().empty()) << transmission;
        m_pClock->advance(27);
        Pump(1);
        const std::vector<Fields> again = Received();
        // OutgoingConnection saw the first transmission and rounds 1 to 19 bring one more each,
        // which makes twenty. The 20th wait ends in giving up, so gaps ends with the 19th
        // interval.
        if (transmission == 20) {
            EXPECT_TRUE(again.empty());
            break;
        }
        ASSERT_EQ(again.size(), 1u) << transmission;
        EXPECT_EQ(again[0].m_byType, Packet::TYPE_CONNECT);
        EXPECT_EQ(again[0].m_uiSequenceID, 1);
        EXPECT_EQ(again[0].m_uiSignature, kPeerSignature);
        gaps.push_back(uiInterval);
    }
    EXPECT_EQ(gaps.front(), 312u);
    EXPECT_EQ(gaps.back(), 5937u);
    EXPECT_TRUE(pEndPoint->IsNotConnected());
    EXPECT_EQ(m_connect.m_iCalls, 1);
    EXPECT_EQ(m_connect.m_iCode, QResult::SendFailure);
    m_pStream->CloseEndPoint(pEndPoint);
}

TEST_F(VXUDPPeerTest, AnExpiredSynIsGivenUpAtTheNextService)
{
    StationURL oURL = PeerURL();
    EndPoint* pEndPoint = m_pStream->OpenOutgoingEndPoint(oURL);
    ASSERT_TRUE(pEndPoint->Connect(nullptr, nullptr, &Completion::Callback, &m_connect, 100).IsSuccess());
    Pump(1);
    // 110 ms is past the 100 ms time-out but well before the first resend at about 312 ms, so
    // expiry alone ends the attempt and just one SYN was sent.
    m_pClock->advance(110);
    Pump(1);
    EXPECT_TRUE(pEndPoint->IsNotConnected());
    EXPECT_EQ(m_connect.m_iCode, QResult::SendFailure);
    EXPECT_EQ(Received().size(), 1u);
    m_pStream->CloseEndPoint(pEndPoint);
}

TEST_F(VXUDPPeerTest, SilenceBeyondTheKeepAliveFaults)
{
    TraceLog::GetInstance()->SetMask(TRACE_ALWAYS | TRACE_FAULT);
    VXUDPEndPoint* pEndPoint = IncomingConnection();
    ASSERT_NE(pEndPoint, nullptr);
    // Keeps the end point from being removed after the fault, since its state is checked at the
    // end.
    pEndPoint->Open();
    m_log.take();
    std::vector<std::string> lines;
    // Runs two seconds past the expected fault, which shows that neither another ping nor a second
    // fault follows.
    for (int second = 0; second < 7; ++second) {
        m_pClock->advance(1001);
        Pump(1);
        for (std::string& line : m_log.take())
            lines.push_back(line);
    }
    std::vector<qUnsignedInt16> pings;
    for (const Fields& f : OfType(Received(), Packet::TYPE_PING, Packet::FLAG_NEED_ACK))
        pings.push_back(f.m_uiSequenceID);
    // Pings at 1001, 2002, 3003 and 4004 ms; at 5005 ms the silence is too long.
    EXPECT_EQ(pings, (std::vector<qUnsignedInt16>{1, 2, 3, 4}));
    EXPECT_EQ(m_endPointHandler.m_vFaults, (std::vector<qUnsignedInt32>{2}));
    EXPECT_TRUE(pEndPoint->IsFaulty());
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.rfind("NET_FAULT: Silent for the past ", 0) == 0;
    }));
    m_pStream->CloseEndPoint(pEndPoint);
}

TEST_F(VXUDPPeerTest, AnInfiniteKeepAliveNeitherPingsNorFaults)
{
    // Must be in place before the end point is made, which happens in IncomingConnection.
    SystemSetting infinite("IsKeepAliveInfinite", 1);
    VXUDPEndPoint* pEndPoint = IncomingConnection();
    ASSERT_NE(pEndPoint, nullptr);
    EXPECT_EQ(pEndPoint->GetKeepAliveTimeout(), -1);
    EXPECT_EQ(pEndPoint->GetPingPeriod(), -1);
    // Twenty seconds is about four times the silence that faults the end point in the test before.
    for (int second = 0; second < 20; ++second) {
        m_pClock->advance(1001);
        Pump(1);
    }
    EXPECT_TRUE(Received().empty());
    EXPECT_TRUE(m_endPointHandler.m_vFaults.empty());
    EXPECT_TRUE(pEndPoint->IsPeerConnected());
}

TEST_F(VXUDPPeerTest, ConnectionTimesStayWithinTheirLimitAndAgeOutAboveTheirPruneSize)
{
    // Probes from 200,000 sources: the oldest entries make room.
    auto probe = [&](qUnsignedInt32 uiSource) {
        Fields syn = PeerPacket(Packet::TYPE_SYN, Packet::FLAG_NEED_ACK, 0, 0, 0);
        // Write builds the packet here without the peer module, so the source and destination
        // bytes have to be set by hand.
        syn.m_bySource = kPeerByte;
        syn.m_byDestination = kStreamByte;
        // Built once, as the bytes are the same for each source; only the address passed to
        // InjectDatagram changes.
        static const Bytes wire = Write(syn);
        Buffer* pBuffer = NewBuffer(wire);
        m_pTransport->InjectDatagram(m_uiPort, pBuffer, SocketAddress::FromHost(kLoopback + uiSource, kPeerPort));
        pBuffer->Release();
    };
    for (qUnsignedInt32 uiSource = 0; uiSource < 200000; ++uiSource) {
        probe(uiSource);
        // Services the transport after each 256 probes and throws the answers away, so that
        // neither the injected nor the recorded datagrams pile up by the thousand.
        if (uiSource % 256 == 255) {
            Pump(2);
            m_sent.Take();
        }
    }
    Pump(2);
    m_sent.Take();
    EXPECT_EQ(m_pStream->GetNbConnectionTimes(), TransportSettings::ConnectionTimeMapLimit());
    // The first source was pushed out, so its time reads as a default Time; the last one is still
    // there.
    EXPECT_EQ(m_pStream->GetConnectionTime(kLoopback, kPeerPort, 15), Time());
    EXPECT_NE(m_pStream->GetConnectionTime(kLoopback + 199999, kPeerPort, 15), Time());

    // Above 50,000 entries, an accepted connection takes out the ones 600,000 ms old.
    delete m_pStream;
    MakeStream();
    // Starts at 1 because source 0 is the peer's own address, which connects below. 50,001 entries
    // is one more than the size above which pruning begins.
    for (qUnsignedInt32 uiSource = 1; uiSource <= 50001; ++uiSource) {
        probe(uiSource);
        if (uiSource % 256 == 0) {
            Pump(2);
            m_sent.Take();
        }
    }
    Pump(2);
    // Makes the next ten entries 1 ms younger. After 599,999 ms more, the first group is exactly
    // 600,000 ms old and the ten are just short of it.
    m_pClock->advance(1);
    for (qUnsignedInt32 uiSource = 60001; uiSource <= 60010; ++uiSource)
        probe(uiSource);
    Pump(2);
    m_pClock->advance(599999);
    Pump(1);
    m_sent.Take();
    // All 50,001 + 10 entries are still there although a service ran after they aged, so time
    // alone removes nothing.
    EXPECT_EQ(m_pStream->GetNbConnectionTimes(), 50011u);
    ASSERT_NE(IncomingConnection(), nullptr);
    // The accepted CONNECT takes out its own entry and the 50,001 old ones, which leaves the ten.
    EXPECT_EQ(m_pStream->GetNbConnectionTimes(), 10u);
    EXPECT_NE(m_pStream->GetConnectionTime(kLoopback + 60001, kPeerPort, 15), Time());
}

} // namespace vxudppeertest

namespace vxudppeertest {

TEST_F(VXUDPPeerTest, AHeldDisconnectLeavesOnceTheDataIsAcknowledged)
{
    VXUDPEndPoint* pEndPoint = OutgoingConnection(-1);
    Inject(PeerPacket(Packet::TYPE_CONNECT, Packet::FLAG_ACK, kExpected, 1));
    ASSERT_TRUE(pEndPoint->IsConnected());
    // Reliable data still waits for its acknowledgement when the disconnection starts.
    Buffer* pData = NewBuffer({5, 6, 7});
    // Built and sent directly instead of through Send, so the packet is a plain DATA with known
    // flags. It gets id 2, after the CONNECT's 1.
    auto* pPacket = new PacketOut(pEndPoint, Packet::TYPE_DATA, kReliable, pData);
    pData->Release();
    pEndPoint->SendPacket(pPacket);
    pPacket->Release();
    ASSERT_TRUE(pEndPoint->Disconnect(&Completion::Callback, &m_connect, 0, nullptr, -1).IsSuccess());
    Pump(1);
    std::vector<Fields> sent = Received();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].m_byType, Packet::TYPE_DATA);
    EXPECT_EQ(sent[0].m_uiSequenceID, 2);
    m_pClock->advance(501);
    Pump(1);
    // The disconnection has begun but its packet must not leave yet: a peer that handled it first
    // could end the connection without the data.
    EXPECT_TRUE(OfType(Received(), Packet::TYPE_DISCONNECT, kReliable).empty());

    Inject(PeerPacket(Packet::TYPE_DATA, Packet::FLAG_ACK, kExpected, 2));
    m_pClock->advance(501);
    Pump(1);
    sent = OfType(Received(), Packet::TYPE_DISCONNECT, kReliable);
    ASSERT_EQ(sent.size(), 1u);
    // The DISCONNECT takes the id after the data's, so the peer can tell that it comes last.
    EXPECT_EQ(sent[0].m_uiSequenceID, 3);
    Inject(PeerPacket(Packet::TYPE_DISCONNECT, Packet::FLAG_ACK, kExpected, 3));
    EXPECT_TRUE(pEndPoint->IsNotConnected());
    EXPECT_EQ(m_connect.m_iCode, QResult::Success);
    m_pStream->CloseEndPoint(pEndPoint);
}

TEST_F(VXUDPPeerTest, UserPacketsTravelWithoutConnection)
{
    // In: handed to the stream's handler with the sender's URL; an empty one without payload.
    Fields user = PeerPacket(Packet::TYPE_USER, 0, 0, 0, 0);
    user.m_payload = {'u', 's', 'e', 'r'};
    Inject(user);
    Inject(PeerPacket(Packet::TYPE_USER, 0, 0, 0, 0));
    ASSERT_EQ(m_handler.m_vUser.size(), 2u);
    EXPECT_EQ(m_handler.m_vUser[0].first, (Bytes{'u', 's', 'e', 'r'}));
    EXPECT_EQ(m_handler.m_vUser[0].second, "vxudp:/address=127.0.0.1;port=40000;sid=15");
    EXPECT_TRUE(m_handler.m_vUser[1].first.empty());
    EXPECT_EQ(m_pStream->GetNbEndPoints(), 0u);

    // Out: a USER packet from the stream's port to the same port of the station.
    StationURL oURL = PeerURL();
    Buffer* pBuffer = NewBuffer({1, 2});
    EXPECT_EQ(m_pStream->Send(oURL, pBuffer), QResult::Success);
    Pump(1);
    const std::vector<Fields> sent = Received();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].m_byType, Packet::TYPE_USER);
    EXPECT_EQ(sent[0].m_byFlags, 0);
    EXPECT_EQ(sent[0].m_bySource, kStreamByte);
    EXPECT_EQ(sent[0].m_byDestination, kStreamByte);
    EXPECT_EQ(sent[0].m_payload, (Bytes{1, 2}));
    StationURL oBad("not a url");
    EXPECT_EQ(m_pStream->Send(oBad, pBuffer), QResult::InvalidAddress);
    EXPECT_EQ(m_pStream->Send(oURL, nullptr), QResult::InvalidArgument);
    pBuffer->Release();
    EXPECT_EQ(m_pStream->GetMaxPayloadSize(), RootTransport::kDefaultMTU - 37);
    // The position is the stream type's number: types 1 to 4, 6 and 7 carry end points, while 0, 5
    // and 8 do not.
    const std::vector<bool> carries = {false, true, true, true, true, false, true, true, false};
    for (qUnsignedInt32 type = 0; type < carries.size(); ++type)
        EXPECT_EQ(m_pStream->IsEndPointStreamType(type), carries[type]) << type;
}

} // namespace vxudppeertest

namespace vxudppeertest {

TEST_F(VXUDPPeerTest, ABroadcastGoesToTheLocalNetworkOrToThisStation)
{
    // The fixture's recorder takes only what goes to the peer's port, so broadcasts need one of
    // their own.
    DatagramRecorder broadcasts(VXUDPStream::kBroadcastPort);
    platform::net::NetFixture fixture;
    platform::net::setNetFixture(&fixture);
    Buffer* pBuffer = NewBuffer({'?'});
    // With no network interface the broadcast goes to this machine alone. With one interface that
    // can broadcast it goes to 0xFFFFFFFF, not to that network's own broadcast address,
    // 0x0AFFFFFF.
    const struct {
        std::vector<platform::net::InterfaceEntry> m_interfaces;
        std::uint32_t m_uiAddress;
    } cases[] = {
        {{}, kLoopback},
        {{{0x0A000005, 0xFF000000, platform::net::kInterfaceBroadcast}}, 0xFFFFFFFF},
    };
    for (const auto& c : cases) {
        fixture.interfaces = c.m_interfaces;
        EXPECT_EQ(m_pStream->SendBroadcast(nullptr, pBuffer), QResult::Success);
        Pump(1);
        const std::vector<DatagramRecorder::Sent> sent = broadcasts.Take();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].m_address, c.m_uiAddress);
        EXPECT_EQ(sent[0].m_port, VXUDPStream::kBroadcastPort);
    }
    pBuffer->Release();
    // The fixture is a local variable, so the pointer to it must be taken back before it goes out
    // of scope.
    platform::net::setNetFixture(nullptr);
}

TEST_F(VXUDPPeerTest, ReliableDataThatIsNeverAcknowledgedFaultsAtTheNextPing)
{
    TraceLog::GetInstance()->SetMask(TRACE_ALWAYS | TRACE_FAULT);
    VXUDPEndPoint* pEndPoint = OutgoingConnection(-1);
    Inject(PeerPacket(Packet::TYPE_CONNECT, Packet::FLAG_ACK, kExpected, 1));
    ASSERT_TRUE(pEndPoint->IsConnected());
    // This end point was opened by the stream, so it has no handler from an accepted request and
    // needs one to record the fault.
    ASSERT_EQ(pEndPoint->SetEventHandler(&m_endPointHandler), QResult::Success);
    // The peer answers pings but never the data; silence alone would fault first otherwise.
    pEndPoint->SetKeepAliveTimeout(-1);
    auto* pPacket = new PacketOut(pEndPoint, Packet::TYPE_DATA, kReliable, nullptr);
    pEndPoint->SendPacket(pPacket);
    pPacket->Release();
    m_log.take();
    std::vector<std::string> lines;
    int iDataSent = 0;
    int iSteps = 0;
    // The limit of 150 steps keeps the loop from running on if the fault does not come; it is
    // expected after about 117.
    for (; iSteps < 150 && m_endPointHandler.m_vFaults.empty(); ++iSteps) {
        m_pClock->advance(1000);
        Pump(1);
        // Only DATA is counted, so pings sent in the same second do not disturb the total of
        // twenty.
        for (const Fields& f : Received())
            iDataSent += f.m_byType == Packet::TYPE_DATA ? 1 : 0;
        // The log is emptied at each step and its lines gathered, because the fault may be written
        // at any of them.
        for (std::string& line : m_log.take())
            lines.push_back(line);
    }
    // The CONNECT's sample of 30 ms made the time-out 442 ms: twenty intervals of 1.25 x k x 442
    // ms make 116,025 ms (each served at the next whole second here), and the fault comes with
    // the ping after that.
    EXPECT_EQ(iDataSent, 20);
    EXPECT_GE(iSteps, 117);
    EXPECT_EQ(m_endPointHandler.m_vFaults, (std::vector<qUnsignedInt32>{2}));
    EXPECT_TRUE(pEndPoint->IsFaulty());
    EXPECT_TRUE(std::find(lines.begin(), lines.end(),
                          "NET_FAULT: Unable to transmit packet more than 20 times; Type=2 IsExpired? false") !=
                lines.end());
    m_pStream->CloseEndPoint(pEndPoint);
}

// The peer's DATA on an incoming connection (its CONNECT was sequence id 1).
class VXUDPPeerDataTest : public VXUDPPeerTest {
protected:
    // The base class must run first, since it resets the peer module. If the connection fails
    // here, the test body is not run.
    void SetUp() override
    {
        VXUDPPeerTest::SetUp();
        m_pEndPoint = IncomingConnection();
        ASSERT_NE(m_pEndPoint, nullptr);
        m_log.take();
    }
    void TearDown() override { m_endPointHandler.m_vMessages.clear(); }

    // Part numbers count up from 1 and the last part is 0, so a message that fits in one packet
    // has part 0 alone. Reliable ids go on from 2; unreliable packets are numbered separately.
    void Data(qUnsignedInt16 uiSequence, qByte byPart, const Bytes& payload, bool bReliable = true)
    {
        Fields data = PeerPacket(Packet::TYPE_DATA, bReliable ? kReliable : 0, kExpected, uiSequence);
        data.m_byPartNumber = byPart;
        data.m_payload = payload;
        Inject(data);
    }
    // The sequence ids of the DATA acknowledgements the peer heard.
    std::vector<qUnsignedInt16> Acknowledged()
    {
        std::vector<qUnsignedInt16> ids;
        for (const Fields& f : OfType(Received(), Packet::TYPE_DATA, Packet::FLAG_ACK))
            ids.push_back(f.m_uiSequenceID);
        return ids;
    }
    qUnsignedInt64 Lost() const { return m_pEndPoint->GetCounter(RootTransport::PacketsLost).GetTotal(); }

    VXUDPEndPoint* m_pEndPoint = nullptr;
};

TEST_F(VXUDPPeerDataTest, ASkippedPartDropsTheMessageAndTheExpectedPartStays)
{
    Data(2, 1, {0xA1});
    Data(3, 2, {0xA2});
    EXPECT_EQ(m_pEndPoint->GetExpectedPartNumber(), 3);
    // Part 4 comes where 3 is due. The parts gathered so far are dropped, but the packet itself is
    // acknowledged, since it arrived in sequence.
    Data(4, 4, {0xA4});
    EXPECT_EQ(Acknowledged(), (std::vector<qUnsignedInt16>{2, 3, 4}));
    EXPECT_TRUE(Logged("ERROR ! Defrag not receiving expected packet."));
    EXPECT_EQ(m_pEndPoint->GetExpectedPartNumber(), 3);
    EXPECT_TRUE(m_endPointHandler.m_vMessages.empty());
    // A part 0 ends a message whatever part was due. It arrives alone, without 0xA1 and 0xA2, and
    // the next part expected is 1 again.
    Data(5, 0, {0xB0, 0xB1});
    EXPECT_EQ(m_endPointHandler.m_vMessages, (std::vector<Bytes>{{0xB0, 0xB1}}));
    EXPECT_EQ(m_pEndPoint->GetExpectedPartNumber(), 1);
}

TEST_F(VXUDPPeerDataTest, DuplicatedAndReorderedDataArrivesOnceInOrder)
{
    const struct {
        qUnsignedInt16 m_uiSequence;
        qByte m_byPart;
        // Ids 4 and 3 wait until 2 arrives, then all three are handled in order and make one
        // message, 0xC2 0xC3 0xC4. The second copies of 3, 2 and 4 add nothing.
        qByte m_byByte;
    } arrivals[] = {{4, 0, 0xC4}, {3, 2, 0xC3}, {3, 2, 0xC3}, {2, 1, 0xC2}, {2, 1, 0xC2}, {5, 0, 0xC5}, {4, 0, 0xC4}};
    for (const auto& a : arrivals)
        Data(a.m_uiSequence, a.m_byPart, {a.m_byByte});
    // Every copy is acknowledged again, so that a peer whose acknowledgement was lost stops.
    EXPECT_EQ(Acknowledged(), (std::vector<qUnsignedInt16>{4, 3, 3, 2, 2, 5, 4}));
    EXPECT_EQ(m_endPointHandler.m_vMessages, (std::vector<Bytes>{{0xC2, 0xC3, 0xC4}, {0xC5}}));
}

TEST_F(VXUDPPeerDataTest, UnreliableDataArrivesAtOnceAndCountsItsGaps)
{
    Data(2, 1, {0xD1});
    // Arrives between the two parts of a reliable message and is delivered straight away, without
    // ending or spoiling the message being joined.
    Data(0, 0, {0xE0}, false);
    Data(3, 0, {0xD2});
    EXPECT_EQ(m_endPointHandler.m_vMessages, (std::vector<Bytes>{{0xE0}, {0xD1, 0xD2}}));
    EXPECT_TRUE(Acknowledged() == (std::vector<qUnsignedInt16>{2, 3}));
    EXPECT_EQ(Lost(), 0u);
    // After unreliable id 0 comes 4, so 1, 2 and 3 count as lost. The reliable ids used in between
    // do not enter into it.
    Data(4, 0, {0xE4}, false);
    EXPECT_EQ(Lost(), 3u);
    // Id 2 was late, not lost, so the count goes back from 3 to 2, and the transport's own counter
    // follows.
    Data(2, 0, {0xE2}, false);
    EXPECT_EQ(Lost(), 2u);
    EXPECT_EQ(m_pTransport->GetCounter(RootTransport::PacketsLost).GetTotal(), 2u);
    EXPECT_EQ(m_endPointHandler.m_vMessages.size(), 4u);
}

TEST_F(VXUDPPeerDataTest, AOneByteMessageIsDeliveredAndMakesAnInvalidMessage)
{
    Data(2, 0, {0x01});
    ASSERT_EQ(m_endPointHandler.m_vMessages, (std::vector<Bytes>{{0x01}}));
    Buffer* pDelivered = NewBuffer(m_endPointHandler.m_vMessages[0]);
    // The transport passes on a message of any length; it is the Message made from it that finds
    // one byte too short and reports a length prefix and payload size of 0.
    auto* pMessage = new Message(pDelivered);
    pDelivered->Release();
    EXPECT_FALSE(pMessage->IsValid());
    EXPECT_EQ(pMessage->GetLengthPrefix(), 0u);
    EXPECT_EQ(pMessage->GetPayloadSize(), 0u);
    delete pMessage;
}

} // namespace vxudppeertest
