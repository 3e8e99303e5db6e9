/*
 * Checks the UDP transport from its sockets up to the streams, with real datagrams on loopback and
 * a transport job that the tests run by hand. Outgoing packets go through SendPacket or SendRaw,
 * are moved by Pump and are read back by PlainPeer sockets. Incoming ones are sent by a peer or
 * injected, and end in the fixture's m_received list or in a trace line. The tests cover sharing
 * and closing of ports, queue order, several packets in one datagram, dropping and loss, and the
 * job's run under the scheduler.
 */
#include "ViroriDeze/Core/Scheduler.h"
#include "ViroriDeze/Platform/Core/Result.h"
#include "ViroriDeze/Transport/Interface/StationURL.h"
#include "ViroriDeze/Transport/UDP/QueuingSocket.h"
#include "platform/net/netInterfaces.h"

#include "UDPTransportTestSupport.h"

#include <gtest/gtest.h>

using namespace Vexmar;
using namespace vxtransporttest;

namespace udptransporttest {

// A DATA packet from port 1 of stream type 2. It carries its own size, so that several can be
// joined into one datagram and still be told apart.
Fields SizedData(qByte byDestination, qUnsignedInt16 uiSequence)
{
    Fields f;
    f.m_bySource = 0x21;
    f.m_byDestination = byDestination;
    f.m_byType = Packet::TYPE_DATA;
    f.m_byFlags = Packet::FLAG_HAS_SIZE;
    f.m_uiSequenceID = uiSequence;
    f.m_payload = Bytes{9, 8, 7};
    return f;
}

TEST_F(UDPTransportTest, ListenSharesTheLowestPortOfAnOwnerAndCountsItsListeners)
{
    EXPECT_NE(m_uiPortA, m_uiPortB);
    const qUnsignedInt16 uiLowest = std::min(m_uiPortA, m_uiPortB);
    // The fixture opened port A for owner 1 and port B for owner 2, and the system chose the
    // numbers, so the owner of the lower one has to be looked up.
    const qUnsignedInt32 uiLowestOwner = uiLowest == m_uiPortA ? 1 : 2;
    qUnsignedInt16 uiPort = 0;
    ASSERT_TRUE(m_pTransport->Listen(0, &uiPort, false, uiLowestOwner));
    EXPECT_EQ(uiPort, uiLowest);
    EXPECT_EQ(m_pTransport->GetNbListeningPorts(), 2u);
    // The second Listen adds a reference to the open socket instead of a third port, so the first
    // StopListen below leaves the socket open and the second closes it.
    EXPECT_EQ(m_pTransport->GetSocket(uiPort)->m_uiRefCount, 2u);
    EXPECT_TRUE(m_pTransport->StopListen(uiPort));
    EXPECT_NE(m_pTransport->GetSocket(uiPort), nullptr);
    // Another owner gets a socket of its own.
    qUnsignedInt16 uiOther = 0;
    // 3 - uiLowestOwner swaps the two owners: 1 gives 2, and 2 gives 1.
    ASSERT_TRUE(m_pTransport->Listen(0, &uiOther, false, 3 - uiLowestOwner));
    EXPECT_NE(uiOther, uiLowest);
    EXPECT_TRUE(m_pTransport->StopListen(uiOther));
    EXPECT_TRUE(m_pTransport->StopListen(uiPort));
    EXPECT_EQ(m_pTransport->GetSocket(uiPort), nullptr);

    // A port another socket holds is refused, and no port is reported.
    PlainPeer holder;
    // Starts at a value other than 0, so that the check can tell a port set to 0 from one left
    // untouched.
    qUnsignedInt16 uiTaken = 77;
    EXPECT_FALSE(m_pTransport->Listen(holder.Port(), &uiTaken, false, 3));
    EXPECT_EQ(uiTaken, 0);
    // The lower of the fixture's two ports was closed above and the refused call added none, which
    // leaves one.
    EXPECT_EQ(m_pTransport->GetNbListeningPorts(), 1u);
    m_checks.take();
}

TEST_F(UDPTransportTest, ThePreferredPortReportsALocalURLPerInterfaceUntilItCloses)
{
    platform::net::NetFixture fixture;
    fixture.interfaces = {{0x0A000005, 0xFF000000, platform::net::kInterfaceBroadcast},
                          {0xC0A80107, 0xFFFFFF00, platform::net::kInterfaceBroadcast}};
    platform::net::setNetFixture(&fixture);
    qUnsignedInt16 uiPort = 0;
    ASSERT_TRUE(m_pTransport->Listen(0, &uiPort, true, 9));
    EXPECT_EQ(m_pTransport->GetPreferredPort(), uiPort);
    StationURLList lstURLs;
    m_pNetwork->GetStationURLs(lstURLs);
    std::vector<std::string> texts;
    for (StationURL& oURL : lstURLs)
        texts.push_back(oURL.GetText().CStr());
    const std::string port = std::to_string(uiPort);
    EXPECT_EQ(texts, (std::vector<std::string>{"vxudp:/address=10.0.0.5;port=" + port,
                                                "vxudp:/address=192.168.1.7;port=" + port}));
    EXPECT_TRUE(m_pTransport->StopListen(uiPort));
    // The list still holds the two URLs of the first call, so finding it empty also shows that the
    // call replaces what was in it.
    m_pNetwork->GetStationURLs(lstURLs);
    EXPECT_TRUE(lstURLs.empty());
    // The fixture is a local, so the pointer to it is withdrawn before it goes out of scope.
    platform::net::setNetFixture(nullptr);
}

TEST_F(UDPTransportTest, PacketsLeaveInQueueOrderAndQueuesForClosedPortsAreReleased)
{
    AddStream(StreamType::GV, 1, 1);
    PlainPeer peerA, peerB;
    TraceLog::GetInstance()->SetMask(TRACE_ALWAYS | D_TRACE_TRANSPORT);
    // A port that is not open loses its packet with a trace, and the others still leave.
    SendPacket(4242, StreamType::GV, 1, 1, peerA.Address(), 99);
    // The first send occupies the socket; the rest wait behind it, and what is queued while they
    // wait follows them.
    for (qUnsignedInt16 seq : {1, 2, 3})
        SendPacket(m_uiPortA, StreamType::GV, 1, 1, seq % 2 ? peerA.Address() : peerB.Address(), seq);
    m_pTransport->SetSynchronousDelivery(false);
    for (qUnsignedInt16 seq : {4, 5, 6})
        SendPacket(m_uiPortA, StreamType::GV, 1, 1, seq % 2 ? peerA.Address() : peerB.Address(), seq);
    for (int pass = 0; pass < 12; ++pass)
        Pump();
    // Odd sequence numbers went to peer A and even ones to peer B. Each peer therefore sees its
    // own half of 1 to 6, and a swap within a half would show.
    std::vector<qUnsignedInt16> atA, atB;
    for (PlainPeer* peer : {&peerA, &peerB})
        for (Bytes datagram = peer->Receive(200); !datagram.empty(); datagram = peer->Receive(50)) {
            // The transport's own socket object parses what the peers got. The packet it returns
            // and the buffer are released separately.
            QueuingSocket& socket = *m_pTransport->GetSocket(m_uiPortA);
            Buffer* pBuffer = NewBuffer(datagram);
            PacketIn* pPacket = socket.ExtractPacket(peer->Address(), pBuffer);
            ASSERT_NE(pPacket, nullptr);
            (peer == &peerA ? atA : atB).push_back(pPacket->m_uiSequenceID);
            pPacket->Release();
            pBuffer->Release();
        }
    EXPECT_EQ(atA, (std::vector<qUnsignedInt16>{1, 3, 5}));
    EXPECT_EQ(atB, (std::vector<qUnsignedInt16>{2, 4, 6}));
    EXPECT_TRUE(HasLineStartingWith(m_log.take(), "Packet Released, Port 4242 closed or not opened"));
    // The packet for port 4242 must be gone from the queue too, not just left unsent.
    EXPECT_EQ(m_pTransport->GetNbOutgoing(), 0u);
}

TEST_F(UDPTransportTest, OneDatagramOfThreeSizedPacketsReachesThreeStreamsInOrder)
{
    AddStream(StreamType::GV, 1, 1);
    AddStream(StreamType::GV, 2, 2);
    AddStream(StreamType::GV, 3, 3);
    PlainPeer peer;
    // The destinations are ports 3, 1 and 2 in that order, and each stream's name equals its port.
    // The log must then read 3, 1, 2, which is the order in the datagram and not the order of
    // registration.
    peer.SendTo(m_uiPortB, Joined({Write(SizedData(0x23, 7)), Write(SizedData(0x21, 8)), Write(SizedData(0x22, 9))}));
    Pump();
    ASSERT_EQ(m_received.size(), 3u);
    std::vector<int> streams;
    for (const auto& [name, received] : m_received) {
        streams.push_back(name);
        EXPECT_EQ(received.m_uiLocalPort, m_uiPortB);
        // The source byte 0x21 reaches the stream as its low four bits, 1.
        EXPECT_EQ(received.m_idSource, 1);
    }
    EXPECT_EQ(streams, (std::vector<int>{3, 1, 2}));
    EXPECT_EQ(m_received[2].second.m_fields.m_uiSequenceID, 9);
}

TEST_F(UDPTransportTest, OnlySharingPacketsForOneDestinationAndLocalPortShareADatagram)
{
    // Switched on for GV and left alone for DO, since the answer depends on the stream type too.
    // Two GV packets for different addresses compare as different, while the two DO packets of the
    // sixth row compare as the same although one goes to there and the other to here.
    StreamSettings::GetInstance(StreamType::GV).m_oSendClock.m_bIncludePayloadSize = true;
    const SocketAddress here = SocketAddress::FromHost(kLoopback, 5000);
    const SocketAddress there = SocketAddress::FromHost(kLoopback, 5001);
    struct Case {
        qByte m_byNewType, m_byNewStream;
        SocketAddress m_oNewTo;
        qUnsignedInt16 m_uiNewPort;
        qByte m_byQueuedType, m_byQueuedStream;
        bool m_bSame;
    };
    const Case cases[] = {
        {Packet::TYPE_DATA, StreamType::GV, here, 1, Packet::TYPE_DATA, StreamType::GV, true},
        {Packet::TYPE_DATA, StreamType::GV, there, 1, Packet::TYPE_DATA, StreamType::GV, false},
        {Packet::TYPE_DATA, StreamType::GV, here, 2, Packet::TYPE_DATA, StreamType::GV, false},
        {Packet::TYPE_RAW, StreamType::GV, here, 1, Packet::TYPE_DATA, StreamType::GV, false},
        {Packet::TYPE_RAW, StreamType::GV, here, 1, Packet::TYPE_RAW, StreamType::GV, true},
        {Packet::TYPE_DATA, StreamType::DO, there, 1, Packet::TYPE_DATA, StreamType::DO, true},
        {Packet::TYPE_DATA, StreamType::DO, here, 1, Packet::TYPE_DATA, StreamType::GV, false},
    };
    for (const Case& c : cases) {
        PacketOut* pNew = new PacketOut(nullptr, c.m_byNewType, 0, nullptr);
        // The stream type sits in the high four bits of the source byte, so type 2 gives 0x20.
        pNew->m_bySource = static_cast<qByte>(c.m_byNewStream << 4);
        pNew->m_oPeerAddress = c.m_oNewTo;
        pNew->m_uiLocalPort = c.m_uiNewPort;
        PacketOut* pQueued = new PacketOut(nullptr, c.m_byQueuedType, 0, nullptr);
        pQueued->m_bySource = static_cast<qByte>(c.m_byQueuedStream << 4);
        // The queued packet keeps this address and local port in each row, so differences in them
        // come from the new packet.
        pQueued->m_oPeerAddress = here;
        pQueued->m_uiLocalPort = 1;
        // Subtraction binds tighter than the shift, so a failure prints the index of the row.
        EXPECT_EQ(UDPTransport::SameDestination(pNew, pQueued), c.m_bSame) << &c - cases;
        pNew->Release();
        pQueued->Release();
    }
}

TEST_F(UDPTransportTest, DroppedSourcesAndCompleteLossDeliverNothing)
{
    AddStream(StreamType::GV, 1, 1);
    PlainPeer peer;
    const Bytes datagram = Write(SizedData(0x21, 1));
    RootTransport::GetDropIPList()->push_back(kLoopback);
    peer.SendTo(m_uiPortA, datagram);
    Pump();
    EXPECT_TRUE(m_received.empty());
    // The list is reached without a transport object, so an entry left in it would outlive this
    // test.
    RootTransport::GetDropIPList()->clear();

    m_pTransport->GetIncomingDevice().SetLoss(1.0f);
    m_pTransport->GetIncomingDevice().SetEnabled(true);
    peer.SendTo(m_uiPortA, datagram);
    // Moves the clock on by 400 ms in all, so a datagram that was merely delayed would have time
    // to turn up.
    for (int pass = 0; pass < 4; ++pass) {
        m_pClock->advance(100);
        Pump();
    }
    EXPECT_TRUE(m_received.empty());
    m_pTransport->GetIncomingDevice().SetEnabled(false);
    peer.SendTo(m_uiPortA, datagram);
    Pump();
    // The same bytes now arrive, so the silence before came from the drop list and the loss. One
    // packet, not two or three, shows that the earlier ones were not just held back.
    EXPECT_EQ(m_received.size(), 1u);
}

TEST_F(UDPTransportTest, SendRawQueuesADatagramForAValidUdpURLOnly)
{
    PlainPeer peer;
    qUnsignedInt16 uiPreferred = 0;
    // SendRaw is given no local port, so port A is first made the preferred one.
    ASSERT_TRUE(m_pTransport->Listen(m_uiPortA, &uiPreferred, true, 1));
    Buffer* pBuffer = NewBuffer(Bytes{0xDE, 0xAD});
    StationURL vxudp(("vxudp:/address=127.0.0.1;port=" + std::to_string(peer.Port())).c_str());
    StationURL udp(("udp:/address=127.0.0.1;port=" + std::to_string(peer.Port())).c_str());
    EXPECT_EQ(m_pTransport->SendRaw(&vxudp, pBuffer), qResult(0x80050003u));
    EXPECT_EQ(m_pTransport->SendRaw(&udp, nullptr), qResult(0x8001000Au));
    EXPECT_EQ(m_pTransport->SendRaw(&udp, pBuffer), qResult(0x00010001));
    // The caller's reference goes before the pump, so the queued datagram must not depend on it.
    pBuffer->Release();
    Pump();
    EXPECT_EQ(peer.Receive(), (Bytes{0xDE, 0xAD}));
}

TEST_F(UDPTransportTest, RefusedAndUnaddressedDatagramsAreTraced)
{
    RecordingStream* pRefusing = AddStream(StreamType::GV, 2, 2);
    pRefusing->m_bTake = false;
    TraceLog::GetInstance()->SetMask(TRACE_ALWAYS | D_TRACE_TRANSPORT | D_TRACE_TRANSPORT_PROTO);
    struct Case {
        Bytes m_datagram;
        std::string m_line;
    };
    // Virtual port 37 is 0x25, port 5 of type 2, where no stream is registered. The third row is
    // well formed but goes to the stream that refuses, and it is traced with the same words as the
    // malformed three bytes.
    const Case cases[] = {
        {Write(SizedData(0x25, 1)), "Invalid VPort 37, dropping packet, valid VPorts are:"},
        {Bytes{0x01, 0x02, 0x03}, "Rejecting packet: 127.0.0.1:"},
        {Write(SizedData(0x22, 1)), "Rejecting packet: 127.0.0.1:"},
        {Bytes{}, "UDP packet of size 0 received from: 127.0.0.1:"},
    };
    for (const Case& c : cases) {
        Buffer* pBuffer = NewBuffer(c.m_datagram);
        // Injecting skips the socket, which gives the sender a fixed address. The datagram waits
        // until DeliverIncoming runs.
        m_pTransport->InjectDatagram(m_uiPortA, pBuffer, SocketAddress::FromHost(kLoopback, 40000));
        pBuffer->Release();
        m_pTransport->DeliverIncoming();
        // Taking the log for each row keeps a line of one row from satisfying the next.
        EXPECT_TRUE(HasLineStartingWith(m_log.take(), c.m_line)) << c.m_line;
    }
    EXPECT_FALSE(m_pTransport->InjectDatagram(4242, nullptr, SocketAddress()));
}

TEST_F(UDPTransportTest, TheJobRunsWithTheSchedulerAndServicesTheStreams)
{
    RecordingStream* pStream = AddStream(StreamType::DO, 5, 1);
    ASSERT_TRUE(m_pTransport->HasJob());
    EXPECT_FALSE(m_pTransport->HasThread());
    PlainPeer peer;
    Fields f = SizedData(0x15, 3);
    f.m_bySource = 0x11;
    peer.SendTo(m_uiPortA, Write(f));
    // No Pump here: the packet can reach the stream only if the scheduler runs the transport's
    // job. The loop stops at the first delivery.
    for (int pass = 0; pass < 4 && m_received.empty(); ++pass)
        Scheduler::DispatchCurrentContext(0);
    EXPECT_EQ(m_received.size(), 1u);
    EXPECT_GT(pStream->m_uiServiced, 0u);
}

} // namespace udptransporttest
