/*
 * Checks how packets for one station travel through another: the address put in front of a
 * payload, the table of next hops, and the decisions of the routing stream. RoutingTest pumps two
 * stations and extra routers by hand on one thread, so a packet moves only while they are pumped.
 * Both stations sit on one transport and therefore share one routing table, keyed by destination.
 * RouterProgramTest repeats the round trip with a threaded transport and a separate router
 * process, so it waits for results and takes the network lock before touching transport state.
 */
#include "ViroriDeze/Core/Buffer.h"
#include "ViroriDeze/Core/CallContext.h"
#include "ViroriDeze/Core/SystemComponent.h"
#include "ViroriDeze/Platform/Core/Result.h"
#include "ViroriDeze/Platform/Core/TraceLog.h"
#include "ViroriDeze/Transport/Interface/ConnectionManager.h"
#include "ViroriDeze/Transport/Interface/StreamType.h"
#include "ViroriDeze/Transport/Routing/Router.h"
#include "ViroriDeze/Transport/VXUDP/PacketOut.h"

#include "tests/support/PythonPeerProcess.h"
#include "tests/support/VXUDPPair.h"

#include "PacketTestSupport.h"
#include "TransportTestSupport.h"
#include "VXUDPTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

using namespace Vexmar;
using namespace vxtransporttest;
using namespace vxudptest;

namespace routingtest {

constexpr qUnsignedInt32 kLoopback = 0x7F000001;

SocketAddress Loopback(qUnsignedInt16 uiPort) { return SocketAddress::FromHost(kLoopback, uiPort); }

using RoutedPacketTest = TransportTest;

// The address 0x0A000001 goes out low byte first as 01 00 00 0A, and port 3074, which is 0x0C02,
// as 02 0C. That makes a header of six bytes, with the inner packet straight after it.
TEST_F(RoutedPacketTest, TheAddressIsAHostOrderNumberAndThePortFollows)
{
    const qByte inner[] = {0xAB};
    Buffer* pWrapped = RoutingStream::Wrap(SocketAddress::FromHost(0x0A000001, 3074), inner, 1);
    EXPECT_EQ(ContentOf(pWrapped), (Bytes{0x01, 0x00, 0x00, 0x0A, 0x02, 0x0C, 0xAB}));
    pWrapped->Release();
}

// The third argument of Add says whether an existing route may be replaced: the second route is
// refused with false and stored with true. The result tells whether the table took the route.
TEST_F(RoutedPacketTest, RoutesAreStoredReplacedAndRefusedByTheirRules)
{
    RoutingTable table;
    const SocketAddress dest = Loopback(4000);
    const SocketAddress first = Loopback(4001);
    const SocketAddress second = SocketAddress::FromHost(0x0A000002, 4001);
    SocketAddress found;
    // A route of 0, or the destination itself, is never stored.
    EXPECT_FALSE(table.Add(dest, SocketAddress::FromHost(0, 9), true));
    EXPECT_FALSE(table.Add(dest, dest, true));
    EXPECT_FALSE(table.Find(dest, found));
    // The same address on another port is another station.
    EXPECT_TRUE(table.Add(dest, first, false));
    EXPECT_FALSE(table.Add(dest, second, false));
    ASSERT_TRUE(table.Find(dest, found));
    EXPECT_TRUE(RoutingTable::SameAddress(found, first));
    EXPECT_TRUE(table.Add(dest, second, true));
    ASSERT_TRUE(table.Find(dest, found));
    EXPECT_TRUE(RoutingTable::SameAddress(found, second));
    table.Remove(dest);
    EXPECT_EQ(table.GetSize(), 0u);
}

// Stations A and B on the network's transport; routers on transports of their own in this
// process. A's connection manager makes routed connections.
class RoutingTest : public TransportTest {
protected:
    // By the end of this constructor routing is on: the manager is built for routed connections
    // and gets A's stream, so a test finds the router enabled without further calls.
    RoutingTest() : m_pair(StreamType::SBMGMT)
    {
        m_pair.m_pB->SetEventHandler(&m_bHandler);
        m_bHandler.m_pEndPointHandler = &m_bEndPoints;
        m_manager = std::make_unique<ConnectionManager>(&m_aEndPoints, 2, true, true);
        m_manager->AddStream(m_pair.m_pA, true);
        m_pair.Pump(1);
    }
    ~RoutingTest() override
    {
        // One test widens the trace mask, which is global, so it is put back here for the tests
        // that follow.
        TraceLog::GetInstance()->SetMask(TRACE_ALWAYS);
        // The manager is terminated while the routers and the pair still exist. The routers are
        // raw pointers and are deleted next; the pair, as the first member declared, is destroyed
        // last.
        m_manager->GetComponent().Terminate();
        for (UDPTransport* pRouter : m_routers)
            delete pRouter;
    }

    // A router listening on a loopback port of its own, routing on.
    UDPTransport* NewRouter(qUnsignedInt16* puiPort)
    {
        auto* pRouter = new UDPTransport();
        // Port 0 leaves the choice to the system, and the chosen port comes back through puiPort,
        // so several routers can run side by side.
        EXPECT_TRUE(pRouter->Listen(0, puiPort, false, 0xC));
        EXPECT_TRUE(pRouter->GetRouter().Enable());
        m_routers.push_back(pRouter);
        return pRouter;
    }
    void PumpAll(int iRounds = 12)
    {
        // A round serves the stations first and then each router once. What a router sends on is
        // read by the stations only in a later round, so a handshake through two routers needs
        // several rounds.
        for (int round = 0; round < iRounds; ++round) {
            m_pair.Pump(1);
            for (UDPTransport* pRouter : m_routers)
                pRouter->TransportJobMethod();
        }
    }
    RoutingTable& Table() { return m_pair.m_pTransport->GetRouter().GetRoutingTable(); }
    // A packet of the routing stream as it arrives from the source on the transport's port.
    static Packet* RoutingPacket(qByte byType, const SocketAddress& oSource, qUnsignedInt16 uiLocalPort,
                                 const SocketAddress& oEmbedded, const Bytes& inner)
    {
        // The embedded address is the destination in a TYPE_ROUTE packet, which asks a router to
        // forward it, and the origin in a TYPE_DATA packet, which has already been forwarded. The
        // packet holds its own reference to the payload, so the local one is dropped. The caller
        // owns the result until a Receive returns true for it.
        Buffer* pPayload = RoutingStream::Wrap(oEmbedded, inner.data(), static_cast<qUnsignedInt32>(inner.size()));
        auto* pPacket = new PacketOut(nullptr, byType, 0, pPayload);
        pPayload->Release();
        pPacket->m_oPeerAddress = oSource;
        pPacket->m_uiLocalPort = uiLocalPort;
        return pPacket;
    }
    std::vector<std::string> RoutingLines()
    {
        // Taking the log empties it, so each call covers only what was traced since the one
        // before. Lines with "Rejecting packet" are left out, which lets a test compare the rest
        // exactly.
        std::vector<std::string> lines;
        for (const std::string& line : m_log.take())
            if (line.find("Rejecting packet") == std::string::npos)
                lines.push_back(line);
        return lines;
    }

    zvtest::VXUDPPair m_pair;
    RecordingTransportHandler m_bHandler;
    RecordingEndPointHandler m_bEndPoints;
    RecordingEndPointHandler m_aEndPoints;
    std::unique_ptr<ConnectionManager> m_manager;
    // Owned here: NewRouter adds to the list and the destructor deletes what is in it.
    std::vector<UDPTransport*> m_routers;
};

// A's and B's streams share the transport, so both lose payload room: 934 of the MTU of 1000 is
// left for each, even though only A's manager makes routed connections.
TEST_F(RoutingTest, RoutedConnectionsTurnRoutingOnAndShrinkThePayloadRoom)
{
    EXPECT_TRUE(m_manager->IsRoutingRegistered());
    EXPECT_TRUE(m_pair.m_pTransport->GetRouter().IsEnabled());
    EXPECT_EQ(m_pair.m_pTransport->GetMTU(), 1000u);
    EXPECT_EQ(m_pair.m_pA->GetMaxPayloadSize(), 934u);
    EXPECT_EQ(m_pair.m_pB->GetMaxPayloadSize(), 934u);
}

// A's packets to B take the first router, because EnableRoute stores the route address for B. B's
// packets to A take the second, because the table already maps A to it. Both entries sit in the
// same table, so the lookups at the end show that receiving forwarded packets overwrote neither.
TEST_F(RoutingTest, AConnectionThroughTheRouterExchangesMessagesAndKeepsTheRoutesItHas)
{
    qUnsignedInt16 uiRouter = 0;
    qUnsignedInt16 uiBackRouter = 0;
    UDPTransport* pRouter = NewRouter(&uiRouter);
    UDPTransport* pBackRouter = NewRouter(&uiBackRouter);
    // B already reaches A through the second router: what comes through the first does not
    // replace that.
    ASSERT_TRUE(Table().Add(m_pair.URLOfA().GetSocketAddress(), Loopback(uiBackRouter), false));
    // The route address has to be set before EnableRoute, which uses it as the next hop for the
    // endpoint's station.
    m_manager->SetRouteAddress(Loopback(uiRouter));
    StationURL oB = m_pair.URLOfB();
    EndPoint* pA = m_manager->OpenEndPoint(oB);
    ASSERT_NE(pA, nullptr);
    m_manager->EnableRoute(pA);
    EXPECT_EQ(pA->GetKeepAliveTimeout(), -1);
    EXPECT_EQ(pA->GetPingPeriod(), -1);

    Completion connect;
    // Connect only starts the exchange. The completion is filled in while PumpAll runs, so its
    // code is read after that.
    ASSERT_TRUE(pA->Connect(nullptr, nullptr, &Completion::Callback, &connect, 2000).IsSuccess());
    PumpAll();
    ASSERT_EQ(connect.m_iCode, QResult::Success);
    ASSERT_TRUE(pA->IsConnected());
    Buffer* pMessage = NewBuffer({'r', 'o', 'u', 't', 'e', 'd'});
    EXPECT_TRUE(pA->Send(pMessage, EndPoint::kSendReliable).IsSuccess());
    pMessage->Release();
    PumpAll();
    ASSERT_EQ(m_bEndPoints.m_vMessages.size(), 1u);
    EXPECT_EQ(m_bEndPoints.m_vMessages[0], (Bytes{'r', 'o', 'u', 't', 'e', 'd'}));

    // Everything went through the routers, B's answers through the one it already knew.
    EXPECT_GT(m_pair.m_pTransport->GetCounter(RootTransport::RoutedPacketsXmit).GetTotal(), 0u);
    EXPECT_GT(pRouter->GetCounter(RootTransport::ForwardedPacketsXmit).GetTotal(), 0u);
    EXPECT_GT(pBackRouter->GetCounter(RootTransport::ForwardedPacketsXmit).GetTotal(), 0u);
    SocketAddress route;
    ASSERT_TRUE(Table().Find(m_pair.URLOfA().GetSocketAddress(), route));
    EXPECT_TRUE(RoutingTable::SameAddress(route, Loopback(uiBackRouter)));
    ASSERT_TRUE(Table().Find(m_pair.URLOfB().GetSocketAddress(), route));
    EXPECT_TRUE(RoutingTable::SameAddress(route, Loopback(uiRouter)));
    m_pair.m_pA->CloseEndPoint(pA);
}

// Each case calls Receive directly on the router's stream. A false result leaves the packet with
// the caller, who releases it; a true result means that the stream has taken the packet, even if
// it then drops it.
TEST_F(RoutingTest, ShortRefusedAndUnknownVirtualRequestsAreDropped)
{
    qUnsignedInt16 uiRouter = 0;
    UDPTransport* pRouter = NewRouter(&uiRouter);
    RoutingStream& stream = pRouter->GetRouter().GetRoutingStream();
    const SocketAddress oStation = Loopback(m_pair.m_uiUdpA);
    TraceLog::GetInstance()->SetMask(TRACE_ALWAYS | D_TRACE_ROUTING);
    // Clears what the set-up traced, so that the checks below see only lines of this test.
    m_log.take();

    // Twelve bytes: six of header and six of payload are not a routed packet.
    Packet* pShort = RoutingPacket(Packet::TYPE_ROUTE, oStation, uiRouter, Loopback(m_pair.m_uiUdpB), Bytes(6, 0));
    EXPECT_FALSE(stream.Receive(uiRouter, 0, pShort));
    pShort->Release();
    EXPECT_TRUE(RoutingLines().empty());

    // A refusing filter.
    stream.SetForwardingFilter([](const SocketAddress&, const SocketAddress&, Packet*) { return false; });
    // Seven payload bytes make 13 with the header, one more than the length refused above, so this
    // packet gets as far as the filter.
    EXPECT_TRUE(stream.Receive(uiRouter, 0,
                               RoutingPacket(Packet::TYPE_ROUTE, oStation, uiRouter, Loopback(m_pair.m_uiUdpB), Bytes(7, 0))));
    std::vector<std::string> lines = RoutingLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Packet forwarding rejected");
    // With the filter gone, the next rejection comes from the failed lookup of the virtual port
    // and not from the filter.
    stream.SetForwardingFilter(nullptr);

    // The virtual address with a port the virtual-port table lacks leads nowhere.
    EXPECT_TRUE(stream.Receive(uiRouter, 0,
                               RoutingPacket(Packet::TYPE_ROUTE, oStation, uiRouter,
                                             SocketAddress::FromHost(Router::kVirtualAddress, 7), Bytes(7, 0))));
    EXPECT_EQ(RoutingLines(), (std::vector<std::string>{"Packet forwarding rejected"}));
    // The counter covers the three packets together: not one was sent on.
    EXPECT_EQ(pRouter->GetCounter(RootTransport::ForwardedPacketsXmit).GetTotal(), 0u);
}

// A packet that arrives already forwarded teaches the transport a route: its origin is reached
// through the router that delivered it. When the inner bytes are then refused, that route must go
// again, or the table would keep an entry for a station that has not spoken the protocol.
TEST_F(RoutingTest, AForwardedPacketTheTransportRefusesTakesItsLearnedRouteAway)
{
    qUnsignedInt16 uiRouter = 0;
    NewRouter(&uiRouter);
    RoutingStream& stream = m_pair.m_pTransport->GetRouter().GetRoutingStream();
    const SocketAddress oOrigin = SocketAddress::FromHost(0x0A000009, 5000);
    // Seven bytes that are no datagram of this protocol.
    EXPECT_TRUE(stream.Receive(m_pair.m_uiUdpB, 0,
                               RoutingPacket(Packet::TYPE_DATA, Loopback(uiRouter), m_pair.m_uiUdpB, oOrigin,
                                             Bytes{1, 2, 3, 4, 5, 6, 7})));
    SocketAddress route;
    EXPECT_FALSE(Table().Find(oOrigin, route));

    // A forwarded packet from the address 0 names no origin: dropped, nothing learned or checked.
    const SocketAddress oNowhere = SocketAddress::FromHost(0, 5000);
    EXPECT_TRUE(stream.Receive(m_pair.m_uiUdpB, 0,
                               RoutingPacket(Packet::TYPE_DATA, Loopback(uiRouter), m_pair.m_uiUdpB, oNowhere,
                                             Bytes{1, 2, 3, 4, 5, 6, 7})));
    // Size 0 covers both packets: the route of the first was removed and the second added none.
    EXPECT_EQ(Table().GetSize(), 0u);
}

// Stations A and B of this process, threaded on the real clock; A's connection manager makes
// routed connections only, through the station peer program in router mode.
class RouterProgramTest : public ThreadedTransportTest {
protected:
    // m_accepting is given the address of m_arriving, so m_arriving is declared ahead of it. The
    // third manager argument is false here, unlike in RoutingTest, and leaves routed connections
    // only.
    RouterProgramTest() : m_pair(StreamType::SBMGMT), m_accepting(&m_arriving)
    {
        m_pair.m_pB->SetEventHandler(&m_accepting);
        m_manager = std::make_unique<ConnectionManager>(&m_aEndPoints, 2, false, true);
        m_manager->AddStream(m_pair.m_pA, true);
    }
    // Ends the manager's work while the stream and the handlers it points to still exist.
    ~RouterProgramTest() override { m_manager->GetComponent().Terminate(); }

    // The route the transport's table holds for the station, or 0.
    SocketAddress RouteTo(const StationURL& oStation)
    {
        StationURL oURL(oStation);
        SocketAddress oRoute = SocketAddress::FromHost(0, 0);
        // The transport's threads use the table at the same time, so the lookup holds the network
        // lock.
        NetworkLock oLock;
        m_pair.m_pTransport->GetRouter().GetRoutingTable().Find(oURL.GetSocketAddress(), oRoute);
        return oRoute;
    }

    zvtest::VXUDPPair m_pair;
    CollectingEndPointHandler m_arriving;
    zvtest::AcceptingEveryConnection m_accepting;
    RecordingEndPointHandler m_aEndPoints;
    std::unique_ptr<ConnectionManager> m_manager;
};

TEST_F(RouterProgramTest, TheRoutedTechniqueReachesTheTargetThroughTheRouter)
{
    zvtest::PythonPeerProcess router(ZV_STATION_PEER, {"--port", "0", "--mode", "router"});
    const std::string ready = router.NextLine();
    ASSERT_EQ(ready.rfind("ready ", 0), 0u) << ready;
    // A first line such as "ready 40123" carries the port after six characters. The program was
    // started with port 0 and picks the port itself, so it has to be read before a route can be
    // set.
    const SocketAddress oRouter = Loopback(static_cast<qUnsignedInt16>(std::stoul(ready.substr(6))));
    m_manager->SetRouteAddress(oRouter);

    CallContext* pContext = new CallContext();
    EndPoint* pEndPoint = nullptr;
    ASSERT_TRUE(m_manager->Connect(pContext, m_pair.URLOfB(), &pEndPoint, 5000));
    // The wait of 10000 is longer than the connection's own limit of 5000, so an attempt that
    // times out ends with its own state and not with an expired wait.
    pContext->Wait(10000);
    // Copied before Release, after which the context must not be touched.
    const CallContext::State eState = pContext->GetState();
    pContext->Release();
    ASSERT_EQ(eState, CallContext::CallSuccess);
    ASSERT_NE(pEndPoint, nullptr);
    EXPECT_EQ(pEndPoint->GetKeepAliveTimeout(), -1);
    EXPECT_EQ(pEndPoint->GetPingPeriod(), -1);

    Buffer* pMessage = NewBuffer({'v', 'i', 'a'});
    EXPECT_TRUE(pEndPoint->Send(pMessage, EndPoint::kSendReliable).IsSuccess());
    pMessage->Release();
    // The message arrives on another thread, so the test waits for it before reading the collected
    // messages.
    ASSERT_TRUE(m_arriving.WaitFor(1, std::chrono::seconds(10)));
    EXPECT_EQ(m_arriving.m_vMessages.front(), (Bytes{'v', 'i', 'a'}));

    // Both ways went through the router: A's table was given B's route, B learned A's from the
    // forwarded packets, and the router counted what it forwarded.
    EXPECT_TRUE(RoutingTable::SameAddress(RouteTo(m_pair.URLOfB()), oRouter));
    EXPECT_TRUE(RoutingTable::SameAddress(RouteTo(m_pair.URLOfA()), oRouter));
    const std::string forwarded = router.ask("forwarded");
    ASSERT_EQ(forwarded.rfind("forwarded ", 0), 0u) << forwarded;
    // The count follows the ten characters of "forwarded ". Four is a lower bound, because timing
    // on the real clock can add packets.
    EXPECT_GE(std::stoul(forwarded.substr(10)), 4u) << forwarded;
    {
        // The counter and the endpoint belong to a running transport, so both lines hold the lock.
        // The block frees it before the router is asked to quit.
        NetworkLock oLock;
        EXPECT_GT(m_pair.m_pTransport->GetCounter(RootTransport::RoutedPacketsXmit).GetTotal(), 0u);
        m_pair.m_pA->CloseEndPoint(pEndPoint);
    }
    EXPECT_EQ(router.ask("quit"), "bye");
    EXPECT_EQ(router.Finish(), 0);
}

} // namespace routingtest
