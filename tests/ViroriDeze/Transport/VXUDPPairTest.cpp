/*
 * Connects two VXUDP streams of one transport over loopback and checks both sides of connecting,
 * pinging, refusing, faulting and disconnecting. The tests, apart from the threaded one at the
 * end, move time by hand: a call queues work, Pump services the transport, and advancing the clock
 * makes pings and resends due. A opens the end point and B gets its own from A's request, so a
 * test usually calls Connected() and then looks up B's side with IncomingAtB(). An end point must
 * be closed as often as it was opened, and it is removed only at a later service.
 */
#include "ViroriDeze/Core/Buffer.h"
#include "ViroriDeze/Platform/Core/Result.h"
#include "ViroriDeze/Platform/Core/TraceLog.h"
#include "ViroriDeze/Transport/Interface/StreamType.h"
#include "ViroriDeze/Transport/VXUDP/Packet.h"

#include "tests/support/VXUDPPair.h"

#include "PacketTestSupport.h"
#include "TransportTestSupport.h"
#include "VXUDPTestSupport.h"

#include <gtest/gtest.h>

using namespace Vexmar;
using namespace vxtransporttest;
using namespace vxudptest;

namespace vxudppairtest {

// Two streams of one transport connected over loopback, single-threaded on the hand-driven clock.
class VXUDPPairTest : public TransportTest {
protected:
    explicit VXUDPPairTest(qUnsignedInt32 uiStreamType = StreamType::SBMGMT) : m_pair(uiStreamType)
    {
        m_pair.m_pB->SetEventHandler(&m_bHandler);
        m_bHandler.m_pEndPointHandler = &m_bEndPointHandler;
        // One service before the test starts, after B has its handler, so that requests find
        // somebody to accept them.
        m_pair.Pump(1);
    }
    // The trace log is a single shared instance, so a mask widened by one test would otherwise
    // carry over into the next.
    ~VXUDPPairTest() override { TraceLog::GetInstance()->SetMask(TRACE_ALWAYS); }

    // A's end point to B, connected, with what the handshake sent recorded.
    VXUDPEndPoint* Connected()
    {
        VXUDPEndPoint* pA = m_pair.OpenAToB();
        // With a callback Connect returns at once, and the handshake runs in the Pump that
        // follows. The datagrams stay in m_sent, so a test that counts later traffic must call
        // Take() first.
        EXPECT_TRUE(pA->Connect(nullptr, nullptr, &Completion::Callback, &m_connect, -1).IsSuccess());
        m_pair.Pump();
        EXPECT_TRUE(pA->IsConnected());
        return pA;
    }

    std::vector<Fields> Decoded(const std::vector<DatagramRecorder::Sent>& sent)
    {
        // Flattens the packets of all datagrams into one list in the order they were sent.
        std::vector<Fields> all;
        Decoder decoder;
        for (const DatagramRecorder::Sent& datagram : sent)
            for (const Fields& f : decoder.Decode(datagram.m_bytes))
                all.push_back(f);
        return all;
    }

    // Declared before the pair, so it is constructed first and destroyed last and covers the
    // pair's whole life.
    DatagramRecorder m_sent;
    zvtest::VXUDPPair m_pair;
    RecordingTransportHandler m_bHandler;
    RecordingEndPointHandler m_bEndPointHandler;
    Completion m_connect;
};

// The stream type is fixed when the pair is constructed, so running the same fixture on DO streams
// takes a class of its own.
class VXUDPDoPairTest : public VXUDPPairTest {
protected:
    VXUDPDoPairTest() : VXUDPPairTest(StreamType::DO) {}
};

TEST_F(VXUDPPairTest, TheHandshakeConnectsAndEchoesTheConnectPayload)
{
    VXUDPEndPoint* pA = m_pair.OpenAToB();
    Buffer* pPayload = NewBuffer({'h', 'i', '!'});
    Buffer* pReply = new Buffer(16);
    ASSERT_TRUE(pA->Connect(pPayload, pReply, &Completion::Callback, &m_connect, -1).IsSuccess());
    pPayload->Release();
    EXPECT_TRUE(pA->IsConnecting());
    m_pair.Pump();

    EXPECT_EQ(m_connect.m_iCalls, 1);
    EXPECT_EQ(m_connect.m_iCode, QResult::Success);
    EXPECT_TRUE(pA->IsConnected());
    EXPECT_EQ(ContentOf(pReply), (Bytes{'h', 'i', '!'}));
    pReply->Release();
    VXUDPEndPoint* pB = m_pair.IncomingAtB();
    ASSERT_NE(pB, nullptr);
    // The two directions have separate states: A's request makes B's end point peer connected,
    // while B, which has not called Connect, is itself still not connected.
    EXPECT_TRUE(pB->IsPeerConnected());
    EXPECT_TRUE(pB->IsNotConnected());
    EXPECT_EQ(m_bHandler.m_vRequests, (std::vector<Bytes>{{'h', 'i', '!'}}));
    // Each side writes what the other asked for, and has learned the other's session.
    const qUnsignedInt32 uiSB = m_pair.m_pB->ExpectedSignature(pB);
    // ExpectedSignature answers what a stream wants to see in packets coming from that end point's
    // peer, so each side's outgoing signature must equal the other side's expected one.
    const qUnsignedInt32 uiSA = m_pair.m_pA->ExpectedSignature(pA);
    EXPECT_EQ(pA->GetOutgoingSignature(), uiSB);
    EXPECT_EQ(pB->GetOutgoingSignature(), uiSA);
    EXPECT_EQ(pA->GetPeerSessionID(), pB->GetSessionID());
    EXPECT_EQ(pB->GetPeerSessionID(), pA->GetSessionID());
    // The CONNECT came back within 15 ms: a sample of 30.
    EXPECT_EQ(pA->GetLastRTT(), 30u);
    // The SYN left a connection time at B, and the accepted CONNECT used it up.
    EXPECT_EQ(m_pair.m_pB->GetNbConnectionTimes(), 0u);

    const std::vector<Fields> sent = Decoded(m_sent.Take());
    ASSERT_EQ(sent.size(), 4u);
    // The low four bits are the virtual port, 15 for A and 14 for B; the high four bits, 4 in
    // both, are the stream type.
    const qByte byA = 0x4F, byB = 0x4E;
    // One row for each packet in sending order. The SYNs carry signature 0; B's answer hands out
    // uiSB, A's CONNECT uses uiSB and hands out uiSA, and B's acknowledgement uses uiSA. Session
    // ids appear from the CONNECT on, and its sequence id is 1.
    const struct {
        qByte m_bySource, m_byType, m_byFlags;
        qUnsignedInt32 m_uiSignature, m_uiConnectionSignature;
        qUnsignedInt16 m_uiSequence;
        qByte m_bySession;
        Bytes m_payload;
    } expected[] = {
        {byA, Packet::TYPE_SYN, Packet::FLAG_NEED_ACK, 0, 0, 0, 0, {}},
        {byB, Packet::TYPE_SYN, Packet::FLAG_ACK, 0, uiSB, 0, 0, {}},
        {byA, Packet::TYPE_CONNECT, Packet::FLAG_RELIABLE | Packet::FLAG_NEED_ACK, uiSB, uiSA, 1, pA->GetSessionID(),
         {'h', 'i', '!'}},
        {byB, Packet::TYPE_CONNECT, Packet::FLAG_ACK, uiSA, 0, 1, pB->GetSessionID(), {'h', 'i', '!'}},
    };
    for (std::size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sent[i].m_bySource, expected[i].m_bySource);
        EXPECT_EQ(sent[i].m_byDestination, expected[i].m_bySource == byA ? byB : byA);
        EXPECT_EQ(sent[i].m_byType, expected[i].m_byType);
        EXPECT_EQ(sent[i].m_byFlags, expected[i].m_byFlags);
        EXPECT_EQ(sent[i].m_uiSignature, expected[i].m_uiSignature);
        if (expected[i].m_byType == Packet::TYPE_CONNECT && expected[i].m_byFlags == Packet::FLAG_ACK)
            EXPECT_EQ(sent[i].m_uiConnectionSignature, 0u);
        else
            EXPECT_EQ(sent[i].m_uiConnectionSignature, expected[i].m_uiConnectionSignature);
        EXPECT_EQ(sent[i].m_uiSequenceID, expected[i].m_uiSequence);
        EXPECT_EQ(sent[i].m_bySessionID, expected[i].m_bySession);
        EXPECT_EQ(sent[i].m_payload, expected[i].m_payload);
    }
    m_pair.m_pA->CloseEndPoint(pA);
}

TEST_F(VXUDPPairTest, PingsCountFromOneAndTheirAcknowledgementsArePlainSamples)
{
    VXUDPEndPoint* pA = Connected();
    // Drops the handshake's datagrams, so that only pings and their answers remain to be decoded.
    m_sent.Take();
    for (int period = 0; period < 2; ++period) {
        // A step of 1001 ms makes one ping due, so two rounds give two pings.
        m_pClock->advance(1001);
        m_pair.Pump();
    }
    std::vector<qUnsignedInt16> pings;
    for (const Fields& f : Decoded(m_sent.Take()))
        if (f.m_byType == Packet::TYPE_PING && f.m_byFlags == Packet::FLAG_NEED_ACK && f.m_bySource == 0x4F)
            pings.push_back(f.m_uiSequenceID);
    // Pings have a count of their own: they start at 1 although the CONNECT already used sequence
    // id 1.
    EXPECT_EQ(pings, (std::vector<qUnsignedInt16>{1, 2}));
    EXPECT_EQ(pA->GetPingSequenceID(), 2);
    // Answered at once: a plain sample of 0, where a packet's would have been 30.
    EXPECT_EQ(pA->GetLastRTT(), 0u);
    EXPECT_TRUE(pA->IsConnected());
    EXPECT_TRUE(m_pair.IncomingAtB()->IsPeerConnected());
    m_pair.m_pA->CloseEndPoint(pA);
}

TEST_F(VXUDPPairTest, RefusedCallsAnswerTheirCodes)
{
    // A stream without virtual port cannot connect.
    VXUDPStream unregistered(StreamType::SBMGMT, m_pair.m_pTransport, m_pair.m_uiUdpA);
    StationURL oURL = m_pair.URLOfB();
    EndPoint* pLoose = unregistered.OpenOutgoingEndPoint(oURL);
    EXPECT_EQ(pLoose->Connect(nullptr, nullptr, &Completion::Callback, &m_connect, -1).GetReturnCode(),
              QResult::ConnectionRefused);
    EXPECT_TRUE(pLoose->IsNotConnected());

    VXUDPEndPoint* pA = m_pair.OpenAToB();
    EXPECT_EQ(pA->Disconnect(nullptr, nullptr, 0, nullptr, 100).GetReturnCode(), QResult::ConnectionFailure);
    // The state decides the answer: the end point is not connected, so the code is
    // ConnectionFailure even though the message is null.
    EXPECT_EQ(pA->Send(nullptr, EndPoint::kSendReliable).GetReturnCode(), QResult::ConnectionFailure);
    ASSERT_TRUE(pA->Connect(nullptr, nullptr, &Completion::Callback, &m_connect, -1).IsSuccess());
    Completion second;
    // A second Connect during the handshake is refused without calling its callback, and the first
    // goes on: pA is connected after the Pump below.
    EXPECT_EQ(pA->Connect(nullptr, nullptr, &Completion::Callback, &second, -1).GetReturnCode(),
              QResult::ConnectionFailure);
    EXPECT_EQ(second.m_iCalls, 0);

    // A URL without address.
    StationURL oNoAddress("vxudp:/port=5000;sid=14");
    EndPoint* pNowhere = m_pair.m_pA->OpenOutgoingEndPoint(oNoAddress);
    ASSERT_NE(pNowhere, nullptr);
    EXPECT_EQ(pNowhere->Connect(nullptr, nullptr, &Completion::Callback, &second, -1).GetReturnCode(),
              QResult::InvalidAddress);
    EXPECT_TRUE(pNowhere->IsNotConnected());
    // A virtual port beyond four bits opens nothing.
    StationURL oWide = zvtest::VXUDPPair::URL(m_pair.m_uiUdpB, 16);
    // Four bits reach up to 15, so 16 is the first virtual port that does not fit. The answer is
    // null, where a missing address still gives an end point that fails at Connect.
    EXPECT_EQ(m_pair.m_pA->OpenOutgoingEndPoint(oWide), nullptr);

    m_pair.Pump();
    EXPECT_TRUE(pA->IsConnected());
    for (EndPoint* pEndPoint : {static_cast<EndPoint*>(pA), pNowhere})
        m_pair.m_pA->CloseEndPoint(pEndPoint);
    unregistered.CloseEndPoint(pLoose);
}

TEST_F(VXUDPPairTest, ARefusedRequestLeavesNoEndPointAndHandlersAreSetOnce)
{
    RecordingTransportHandler other;
    // The fixture's constructor already set B's handler. The first one stays in place, so other
    // sees no request below.
    EXPECT_EQ(m_pair.m_pB->SetEventHandler(&other), QResult::AlreadySet);
    m_bHandler.m_bAccept = false;
    VXUDPEndPoint* pA = m_pair.OpenAToB();
    ASSERT_TRUE(pA->Connect(nullptr, nullptr, &Completion::Callback, &m_connect, -1).IsSuccess());
    m_pair.Pump();
    EXPECT_EQ(m_bHandler.m_vRequests.size(), 1u);
    EXPECT_TRUE(other.m_vRequests.empty());
    EXPECT_EQ(m_pair.m_pB->GetNbEndPoints(), 0u);
    EXPECT_EQ(m_pair.m_pB->GetNbEndPointsToDelete(), 0u);
    // A gets no word of the refusal. Its CONNECT just goes unanswered, so it is still connecting.
    EXPECT_TRUE(pA->IsConnecting());

    RecordingEndPointHandler first, second;
    EXPECT_EQ(pA->SetEventHandler(&first), QResult::Success);
    EXPECT_EQ(pA->SetEventHandler(&second), QResult::AlreadySet);
    EXPECT_EQ(pA->GetEventHandler(), &first);
    m_pair.m_pA->CloseEndPoint(pA);
}

TEST_F(VXUDPPairTest, OpenCountsIdentifiersAndStateTraces)
{
    VXUDPEndPoint* pA = m_pair.OpenAToB();
    pA->SetConnectionID(5);
    EXPECT_EQ(m_pair.m_pA->FindByConnectionID(5), pA);
    // Opening by connection id finds the existing end point and raises its open count from 1 to 2,
    // which is why two closes are needed below.
    EXPECT_EQ(m_pair.m_pA->OpenEndPointByConnectionID(5), pA);
    EXPECT_EQ(pA->GetOpenCount(), 2u);
    // Setting the id to 0 takes the end point out of the stream's table, so no entry is left under
    // 5 or under 0.
    pA->SetConnectionID(0);
    EXPECT_EQ(m_pair.m_pA->FindByConnectionID(5), nullptr);
    EXPECT_EQ(m_pair.m_pA->GetNbConnectionIDs(), 0u);
    pA->SetPrincipalID(77);
    EXPECT_EQ(m_pair.m_pA->FindByPrincipalID(77), pA);

    TraceLog::GetInstance()->SetMask(TRACE_ALWAYS | D_TRACE_TRANSPORT_CONNECT);
    m_log.take();
    pA->TraceState(D_TRACE_TRANSPORT_CONNECT);
    // Writes nothing, because D_TRACE_TRANSPORT is not in the mask; a single line is expected from
    // the two calls. The RTT of 250 in it is the value held before any sample.
    pA->TraceState(D_TRACE_TRANSPORT_CONNECT | D_TRACE_TRANSPORT);
    const std::string url = m_pair.URLOfB().GetText().CStr();
    EXPECT_EQ(m_log.take(), (std::vector<std::string>{"NotConnected EndPoint to " + url +
                                                      " [NotConnected,Peer Disconnected], RTT = 250, CID = 0, PID = 77"}));
    EXPECT_STREQ(EndPoint::GetStateName(EndPoint::FaultyDisconnecting), "FaultyDisconnecting");
    // 7 is no state, so the name falls back to a fixed text and a check fails, recorded as
    // "false".
    EXPECT_STREQ(EndPoint::GetStateName(static_cast<EndPoint::State>(7)), "Unknown state");
    EXPECT_EQ(m_checks.take(), (std::vector<std::string>{"false"}));

    m_pair.m_pA->CloseEndPoint(pA);
    // The first close only takes the count from 2 to 1, so the stream still has an open end point.
    EXPECT_FALSE(m_pair.m_pA->AreAllEndPointsClosed());
    m_pair.m_pA->CloseEndPoint(pA);
    EXPECT_TRUE(m_pair.m_pA->AreAllEndPointsClosed());
    // Closed past its opens: the check fails and the count stays at 0.
    pA->Close();
    EXPECT_EQ(m_checks.take(), (std::vector<std::string>{"IsOpen()"}));
    EXPECT_EQ(m_pair.m_pA->FindByPrincipalID(77), nullptr);
    m_pair.Pump(1);
    EXPECT_EQ(m_pair.m_pA->GetNbEndPoints(), 0u);
}

TEST_F(VXUDPPairTest, AnAcknowledgedDisconnectEndsBothSides)
{
    VXUDPEndPoint* pA = Connected();
    Completion done;
    bool bDisconnected = false;
    // With a callback Disconnect returns at once, and the end point stays in its disconnecting
    // state until the Pump brings the acknowledgement.
    ASSERT_TRUE(pA->Disconnect(&Completion::Callback, &done, 0, &bDisconnected, -1).IsSuccess());
    EXPECT_TRUE(pA->IsDisconnecting());
    m_pair.Pump();
    EXPECT_EQ(done.m_iCalls, 1);
    EXPECT_EQ(done.m_iCode, QResult::Success);
    EXPECT_TRUE(pA->IsNotConnected());
    EXPECT_EQ(m_bEndPointHandler.m_iPeerDisconnected, 1);
    // B's end point went at the service that followed.
    EXPECT_EQ(m_pair.m_pB->GetNbEndPoints(), 0u);
    m_pair.m_pA->CloseEndPoint(pA);
}

TEST_F(VXUDPPairTest, APeerBackFromTheSamePortWithANewSessionGetsAFreshEndPoint)
{
    // A goes away without a disconnection while B's owner holds B's end point (a failed log-in,
    // a restart), then connects again from the same port.
    VXUDPEndPoint* pFirst = Connected();
    VXUDPEndPoint* pOld = m_pair.IncomingAtB();
    ASSERT_NE(pOld, nullptr);
    // Holds the end point open for B's owner, so that it outlives the session it belongs to and
    // pOld can still be examined after the fault.
    pOld->Open();
    m_pair.m_pA->CloseEndPoint(pFirst);
    m_pair.Pump(1);
    ASSERT_EQ(m_pair.m_pA->GetNbEndPoints(), 0u);
    m_pClock->advance(7);

    Completion again;
    VXUDPEndPoint* pSecond = m_pair.OpenAToB();
    // The test rests on the two sessions having different ids; with equal ids B would have no sign
    // that A started again.
    ASSERT_NE(pSecond->GetSessionID(), pOld->GetPeerSessionID());
    ASSERT_TRUE(pSecond->Connect(nullptr, nullptr, &Completion::Callback, &again, -1).IsSuccess());
    // The first request of the new session faults the old end point; the one sent again connects.
    m_pair.Pump();
    // Advances up to 50 times 100 ms, 5 seconds on the hand-driven clock, to let the resend come
    // due, and stops as soon as the callback has run.
    for (int i = 0; i < 50 && again.m_iCalls == 0; ++i) {
        m_pClock->advance(100);
        m_pair.Pump();
    }
    EXPECT_EQ(again.m_iCode, QResult::Success);
    EXPECT_TRUE(pSecond->IsConnected());
    VXUDPEndPoint* pNew = m_pair.IncomingAtB();
    ASSERT_NE(pNew, nullptr);
    EXPECT_NE(pNew, pOld);
    EXPECT_EQ(pNew->GetPeerSessionID(), pSecond->GetSessionID());
    // The earlier session's owner heard of its fault; its end point goes once released.
    EXPECT_EQ(m_bEndPointHandler.m_vFaults, (std::vector<qUnsignedInt32>{1}));
    EXPECT_TRUE(pOld->IsFaulty());
    // Only the new end point counts: the faulted one has left the stream's list although its owner
    // still holds it open.
    EXPECT_EQ(m_pair.m_pB->GetNbEndPoints(), 1u);
    m_pair.m_pB->CloseEndPoint(pOld);
    m_pair.Pump(1);
    EXPECT_EQ(m_pair.IncomingAtB(), pNew);
    EXPECT_EQ(m_pair.m_pB->GetNbEndPointsToDelete(), 0u);
    m_pair.m_pA->CloseEndPoint(pSecond);
}

TEST_F(VXUDPPairTest, AFaultyEndPointDisconnectsIntoFaulty)
{
    VXUDPEndPoint* pA = Connected();
    // Sets the state directly instead of provoking a fault. From here the disconnection runs
    // through FaultyDisconnecting and ends in Faulty, where a healthy end point ends in
    // NotConnected.
    pA->SetState(EndPoint::FaultyToDisconnect);
    Completion done;
    ASSERT_TRUE(pA->Disconnect(&Completion::Callback, &done, 0, nullptr, -1).IsSuccess());
    EXPECT_TRUE(pA->IsFaultyDisconnecting());
    m_pair.Pump();
    EXPECT_EQ(done.m_iCalls, 1);
    EXPECT_EQ(done.m_iCode, QResult::Success);
    EXPECT_TRUE(pA->IsFaulty());
    m_pair.m_pA->CloseEndPoint(pA);
}

TEST_F(VXUDPPairTest, ASynchronousDisconnectThatHearsNothingTimesOut)
{
    VXUDPEndPoint* pA = Connected();
    // B goes away without a word.
    m_pair.m_pB->Close();
    bool bDisconnected = false;
    const std::uint64_t start = m_pClock->now();
    // Without a callback the call waits, and since there is no thread and no Pump here, the
    // transport has to be serviced and the clock moved within the call. After the 1000 ms it
    // answers ConnectionEnded, yet the end point counts as disconnected.
    EXPECT_EQ(pA->Disconnect(nullptr, nullptr, 0, &bDisconnected, 1000).GetReturnCode(), QResult::ConnectionEnded);
    EXPECT_GE(m_pClock->now() - start, 1000u);
    EXPECT_TRUE(bDisconnected);
    EXPECT_TRUE(pA->IsNotConnected());
    m_pair.m_pA->CloseEndPoint(pA);
}

TEST_F(VXUDPDoPairTest, TheCloseByteMarksThePeerClosedAndItsDisconnectEndsAtOnce)
{
    VXUDPEndPoint* pA = Connected();
    // B connects back over the end point that A's request made, and holds it.
    VXUDPEndPoint* pB = m_pair.IncomingAtB();
    ASSERT_NE(pB, nullptr);
    // Keeps B's end point alive after A's disconnection, so its states can be checked.
    pB->Open();
    Completion back;
    ASSERT_TRUE(pB->Connect(nullptr, nullptr, &Completion::Callback, &back, -1).IsSuccess());
    m_pair.Pump();
    ASSERT_TRUE(pB->IsConnected());

    // The third argument, 1 here and 0 in the other tests, is the close byte. It tells B that the
    // peer is closed, and not just that one direction has ended.
    ASSERT_TRUE(pA->Disconnect(&Completion::Callback, &m_connect, 1, nullptr, -1).IsSuccess());
    m_pair.Pump();
    EXPECT_TRUE(pA->IsNotConnected());
    EXPECT_TRUE(pB->IsPeerClosed());
    // B's own direction stays connected until B disconnects it. That Disconnect succeeds, where
    // one to a silent peer times out with ConnectionEnded.
    EXPECT_TRUE(pB->IsConnected());
    bool bDisconnected = false;
    EXPECT_TRUE(pB->Disconnect(nullptr, nullptr, 0, &bDisconnected, 1000).IsSuccess());
    EXPECT_TRUE(bDisconnected);
    EXPECT_TRUE(pB->IsNotConnected());
    m_pair.m_pB->CloseEndPoint(pB);
    m_pair.m_pA->CloseEndPoint(pA);
}

using VXUDPThreadedPairTest = ThreadedTransportTest;

TEST_F(VXUDPThreadedPairTest, ASynchronousConnectWaitsForTheHandshake)
{
    zvtest::VXUDPPair pair(StreamType::SBMGMT);
    VXUDPEndPoint* pA = pair.OpenAToB();
    // With no callback Connect blocks for up to 5000 ms while the transport's thread carries the
    // handshake, so the end point must be connected by the time it returns.
    EXPECT_TRUE(pA->Connect(nullptr, nullptr, nullptr, nullptr, 5000).IsSuccess());
    EXPECT_TRUE(pA->IsConnected());
    pair.m_pA->CloseEndPoint(pA);
}

} // namespace vxudppairtest
