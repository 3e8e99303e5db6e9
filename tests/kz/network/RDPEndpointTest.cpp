/*
 * Exercises UDP endpoints that carry many virtual ports over one UDP socket: binding, the choice
 * of a handler by header flags, the checks a packet must pass, and what a failure takes down.
 * Sockets are put straight into a state with enter instead of going through a handshake, and raw
 * peers send hand-made headers to them. After recordAll, dispatched packets end up in the shared
 * list seen(), which the tests read back. Time is the loop's fake clock, and arrivals are
 * processed when a test calls drain or runUntil.
 */
#include "kz/network/kzDatagramFilter.h"
#include "kz/network/kzWin32Socket.h"
#include "kz/system/kzSystem.h"
#include "tests/kz/network/NetworkTestConfig.h"
#include "tests/kz/network/RDPTestPeers.h"
#include "tests/support/LogCapture.h"
#include "tests/support/NetLoopback.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace rdptest;
using kz::network::Win32Socket;

// Members are destroyed in reverse order of declaration, so the sockets go before the endpoints
// they point to, and the endpoints before the loop. Keep that order when adding a member.
class RDPEndpointTest : public testing::Test {
protected:
    // The list outlives a single test and its entries hold socket pointers, so entries of an
    // earlier test must not remain.
    void SetUp() override { seen().clear(); }
    void TearDown() override { seen().clear(); }

    // A socket of the endpoint bound to 127.0.0.1 (automatic virtual port) in the state given.
    StateSocket& add(RDP& endpoint, uint8_t state = Socket::StateBound, const SocketAddress& remote = SocketAddress())
    {
        // Each socket has its own allocation, so a reference returned earlier stays valid when the
        // vector grows.
        m_sockets.push_back(std::make_unique<StateSocket>(&endpoint));
        StateSocket& s = *m_sockets.back();
        // An ASSERT macro returns without a value and would not compile in a function that returns
        // a reference, hence EXPECT.
        EXPECT_TRUE(s.bindLoopback());
        // The remote address is used only when a state other than bound is asked for; otherwise it
        // is ignored.
        if (state != Socket::StateBound)
            s.enter(state, remote);
        return s;
    }
    // The real port of the endpoint's single UDP socket, which its virtual ports share. It can
    // change when the UDP socket is bound again, so it is read at each use and not kept.
    static uint16_t udpPort(const RDP& endpoint) { return endpoint.getUdpSocket()->getLocalAddress().getPort(); }

    zvtest::NetLoopback m_loop;
    RDP m_a;
    RDP m_b;
    std::vector<std::unique_ptr<StateSocket>> m_sockets;
};

// Each endpoint has its own UDP socket and port, so the datagrams really cross between two sockets
// of the process.
TEST_F(RDPEndpointTest, TwoEndpointsInOneProcessExchangeDatagramsBothWays)
{
    StateSocket& sa = add(m_a);
    StateSocket& sb = add(m_b);
    ASSERT_NE(m_a.getUdpSocket(), m_b.getUdpSocket());
    EXPECT_EQ(sa.getLocalAddress().getAddress(), platform::net::kLoopback);
    ASSERT_NE(udpPort(m_a), udpPort(m_b));
    sa.enter(Socket::StateConnected, sb.getLocalAddress());
    sb.enter(Socket::StateConnected, sa.getLocalAddress());
    recordAll(m_a);
    recordAll(m_b);

    // Writes a header and three payload bytes through the UDP socket directly, bypassing the
    // sending socket's own logic. The three bytes are what the receiver must report as the size,
    // without the header.
    auto send = [](RDP& from, StateSocket& src, StateSocket& dst, uint16_t sequence, uint16_t flags) {
        std::vector<uint8_t> bytes(RDPHeader::kSize + 3, 0xAB);
        // The destination's virtual port comes before the source's in the arguments.
        header(flags, dst.getLocalAddress().getVirtualPort(), src.getLocalAddress().getVirtualPort(), sequence)
            .write(bytes.data());
        auto* udp = static_cast<Win32Socket*>(from.getUdpSocket());
        EXPECT_EQ(udp->write(bytes.data(), static_cast<uint32_t>(bytes.size()), dst.getLocalAddress()),
                  static_cast<int32_t>(bytes.size()));
    };
    // Moves time on after the sockets were set up, so that a time stamped during setup can't pass
    // for the receive time checked at the end.
    m_loop.clock().advance(250);
    send(m_a, sa, sb, 7, 0x0001);
    // 0x0401 has the same low five bits as 0x0001, so both datagrams go to the same kind of
    // handler.
    send(m_b, sb, sa, 9, 0x0401 | RDPHeader::kFlagUrgent);
    ASSERT_TRUE(m_loop.runUntil([] { return seen().size() == 2; }));

    // Each datagram reached the other endpoint's socket with its sender and payload.
    const Seen& atB = seen()[0].socket == &sb ? seen()[0] : seen()[1];
    // Arrival order between two UDP sockets isn't fixed, so the records are matched by socket. If
    // both had reached the same socket, one of the two socket checks below would fail.
    const Seen& atA = seen()[0].socket == &sa ? seen()[0] : seen()[1];
    EXPECT_EQ(atB.socket, &sb);
    EXPECT_EQ(atB.sequence, 7);
    EXPECT_EQ(atB.size, 3);
    EXPECT_FALSE(atB.urgent);
    EXPECT_EQ(atB.from.getAddress(), platform::net::kLoopback);
    EXPECT_EQ(atB.from.getPort(), udpPort(m_a));
    EXPECT_EQ(atB.from.getVirtualPort(), sa.getLocalAddress().getVirtualPort());
    EXPECT_EQ(atA.socket, &sa);
    EXPECT_EQ(atA.sequence, 9);
    EXPECT_TRUE(atA.urgent);
    EXPECT_EQ(sb.getLastReceiveTime(), zvtest::NetLoopback::now());
    EXPECT_EQ(sa.getLastReceiveTime(), zvtest::NetLoopback::now());
}

// First compares the handler table itself, then sends every index over the wire to show that
// received flags lead to the same choice.
TEST_F(RDPEndpointTest, TheLowFiveFlagBitsChooseTheHandler)
{
    RawPeer peer;
    StateSocket& s = add(m_a, Socket::StateConnected, peer.address(40));
    const uint16_t port = s.getLocalAddress().getVirtualPort();
    const std::vector<uint32_t> malformed = {0, 18, 19, 21, 26, 27, 29};

    // The table as the endpoint fills it: each index reads its records, then its own part.
    using Handler = RDP::Handler;
    struct Entry {
        Handler handler;
        std::vector<uint32_t> indexes;
    };
    const Entry table[] = {
        {&RDP::dropMalformed, malformed},
        {&RDPSocket::onData, {1, 7, 9, 15}},
        {&RDPSocket::onOpen, {2, 10}},
        {&RDPSocket::onRecords, {3, 6, 8, 11, 14}},
        {&RDPSocket::onClose, {4, 12, 20, 28}},
        {&RDPSocket::onNack, {16, 22, 24, 30}},
        {&RDPSocket::onSync, {5, 13}},
        {&RDPSocket::onProbe, {17, 23, 25, 31}},
    };
    // The rows name each of the 32 indexes exactly once, so a change to any entry of the table
    // shows up here.
    for (const Entry& entry : table)
        for (uint32_t index : entry.indexes)
            EXPECT_EQ(m_a.getHandler(index), entry.handler) << index;
    {
        zvtest::LogCapture log;
        // Sent before recordAll, so the packet meets the real onSync and its warning can be read
        // from the log.
        peer.send(header(5, port, 40), udpPort(m_a));
        m_loop.drain();
        // A socket without a clock synchroniser drops the synchronisation packet.
        EXPECT_NE(log.finish().find("No clock synchronizer for a synchronization packet -- dropping"), std::string::npos);
    }

    // On the wire every index but the malformed ones reaches its handler.
    recordAll(m_a);
    for (uint32_t flags = 0; flags < 32; ++flags) {
        SCOPED_TRACE(flags);
        seen().clear();
        zvtest::LogCapture log;
        // 0x0200 lies above the five dispatch bits and must not alter the choice. Index 18 travels
        // as 0x212: it is still dropped as 18, while the log line shows the whole 0x212.
        peer.send(header(static_cast<uint16_t>(flags | 0x0200), port, 40), udpPort(m_a));
        m_loop.drain();
        const std::string text = log.finish();
        const bool dropped = std::find(malformed.begin(), malformed.end(), flags) != malformed.end();
        char line[80];
        std::snprintf(line, sizeof(line), "Dropping malformed packet with flags 0x%x -- rejecting\n", flags | 0x0200);
        // Compares in both directions: a malformed index must log the line, and a valid one must
        // not.
        EXPECT_EQ(text.find(line) != std::string::npos, dropped);
        if (dropped) {
            EXPECT_TRUE(seen().empty());
        } else {
            ASSERT_EQ(seen().size(), 1u);
            EXPECT_EQ(seen()[0].flags & RDPHeader::kDispatchMask, flags);
        }
    }
}

// Covers an unknown virtual port and every length shorter than a header. Neither may reach a
// handler or count as a sign of life from the connected peer.
TEST_F(RDPEndpointTest, MisaddressedAndShortDatagramsGoNowhere)
{
    RawPeer peer;
    StateSocket& s = add(m_a, Socket::StateConnected, peer.address(40));
    recordAll(m_a);
    const uint32_t before = s.getLastReceiveTime();
    // Without this step a wrongly refreshed receive time would equal the old one and go unnoticed.
    m_loop.clock().advance(100);
    {
        zvtest::LogCapture log;
        // The 10 bytes expected in the log are the 8 of the header and the 2 of the payload.
        peer.send(header(1, 4321, 40), udpPort(m_a), {1, 2});
        m_loop.drain();
        const std::string text = log.finish();
        EXPECT_NE(text.find("Received packet to unbound channel 4321 from "), std::string::npos);
        EXPECT_NE(text.find("(10 bytes) -- rejecting packet"), std::string::npos);
    }
    for (size_t length = 0; length < RDPHeader::kSize; ++length) {
        SCOPED_TRACE(length);
        std::vector<uint8_t> bytes(RDPHeader::kSize);
        // The header is complete and correctly addressed before it is cut, so its length is the
        // only reason left to drop it.
        header(1, s.getLocalAddress().getVirtualPort(), 40).write(bytes.data());
        bytes.resize(length);
        zvtest::LogCapture log;
        peer.sendBytes(bytes, udpPort(m_a));
        m_loop.drain();
        const std::string text = log.finish();
        // An empty datagram is legal in UDP and takes another path: the read yields zero bytes,
        // which has its own message. Lengths 1 to 7 are reported as short datagrams.
        if (length > 0) {
            EXPECT_NE(text.find("Dropping datagram of " + std::to_string(length) + " bytes from"), std::string::npos);
        } else {
            EXPECT_NE(text.find("Received zero bytes when socket readable"), std::string::npos);
        }
    }
    EXPECT_TRUE(seen().empty());
    EXPECT_EQ(s.getLastReceiveTime(), before);
}

// One case of acceptance: the socket's state and peer, the sender, the flags.
struct Acceptance {
    const char* name;
    uint8_t state;
    int remoteUdp;         // 0: the first peer's UDP port, 1: the second's
    uint16_t remoteVport;
    int senderUdp;
    uint16_t senderVport;
    uint16_t flags;
    bool accepted;
};

// Calls validatePacket directly, so the answer depends on the socket's state, its remote address
// and the sender alone, not on dispatch.
TEST_F(RDPEndpointTest, PacketsAreAcceptedByTheSocketsState)
{
    RawPeer peers[2];
    // A connected or closing socket insists on the peer's UDP port and virtual port. A connecting
    // one compares the UDP port but lets the virtual port differ: it expects 40 and takes an
    // answer from 77. A listening one takes an open packet and refuses data.
    const Acceptance cases[] = {
        {"bound", Socket::StateBound, 0, 40, 0, 40, 1, false},
        {"error", Socket::StateError, 0, 40, 0, 40, 1, false},
        {"connected peer", Socket::StateConnected, 0, 40, 0, 40, 1, true},
        {"connected other vport", Socket::StateConnected, 0, 40, 0, 41, 1, false},
        {"connected other udp port", Socket::StateConnected, 0, 40, 1, 40, 1, false},
        {"closing peer", Socket::StateClosing, 0, 40, 0, 40, 1, true},
        {"closing other vport", Socket::StateClosing, 0, 40, 0, 41, 1, false},
        {"connecting new vport", Socket::StateConnecting, 0, 40, 0, 77, 2, true},
        {"connecting other udp port", Socket::StateConnecting, 0, 40, 1, 77, 2, false},
        {"listening open", Socket::StateListening, 0, 0, 0, 40, 2, true},
        {"listening data", Socket::StateListening, 0, 0, 0, 40, 1, false},
        {"inited", Socket::StateInited, 0, 40, 0, 40, 1, false},
        {"measuring", Socket::StateMeasuringQoS, 0, 40, 0, 40, 1, false},
    };
    for (const Acceptance& c : cases) {
        SCOPED_TRACE(c.name);
        StateSocket& s = add(m_a, Socket::StateBound);
        if (c.state == Socket::StateListening) {
            // Listening needs its backlog, which entering the state alone would not show to be set
            // up.
            ASSERT_TRUE(s.listenInternal(3));
        }
        s.enter(c.state, peers[c.remoteUdp].address(c.remoteVport));
        IncomingPacket packet;
        packet.getAddress() = peers[c.senderUdp].address(c.senderVport);
        zvtest::LogCapture log;
        EXPECT_EQ(s.validatePacket(header(c.flags, s.getLocalAddress().getVirtualPort(), c.senderVport), packet),
                  c.accepted);
        const std::string text = log.finish();
        if (c.state == Socket::StateBound || c.state == Socket::StateError) {
            EXPECT_NE(text.find(std::string("Received packet while in state '") + Socket::getStateName(c.state)),
                      std::string::npos);
        }
        if (c.state == Socket::StateInited || c.state == Socket::StateMeasuringQoS) {
            EXPECT_NE(text.find("when receiving packets"), std::string::npos);
        }
    }
}

// Validation only asks whether a sender may come in; addToBacklog is what records it. The same
// sender is therefore accepted before that call and refused after it.
TEST_F(RDPEndpointTest, AListeningSocketTakesNewSendersIntoABacklogWithOneSlotFree)
{
    RawPeer peer;
    StateSocket& s = add(m_a);
    ASSERT_TRUE(s.listenInternal(3));
    const uint16_t port = s.getLocalAddress().getVirtualPort();
    auto accepts = [&](uint16_t vport) {
        IncomingPacket packet;
        packet.getAddress() = peer.address(vport);
        return s.validatePacket(header(RDPHeader::kControlOpen, port, vport), packet);
    };
    for (uint16_t vport = 1; vport <= 3; ++vport) {
        ASSERT_TRUE(accepts(vport)) << vport;
        ASSERT_TRUE(s.addToBacklog(peer.address(vport)));
        EXPECT_FALSE(accepts(vport)) << "a sender already in the backlog, " << vport;
    }
    EXPECT_EQ(s.getBacklogCount(), 3);
    EXPECT_FALSE(accepts(4)) << "a backlog of 4 holds 3";
    EXPECT_FALSE(s.addToBacklog(peer.address(4)));

    StateSocket& other = add(m_a);
    ASSERT_TRUE(other.listenInternal(3));
    // Connected remotes are kept by the endpoint, not by the socket: a remote marked here is
    // refused by a listening socket that has never heard from it, until forgetRemote removes it.
    m_a.markConnected(peer.address(9));
    IncomingPacket packet;
    packet.getAddress() = peer.address(9);
    EXPECT_FALSE(other.validatePacket(header(RDPHeader::kControlOpen, 1, 9), packet)) << "already connected";
    m_a.forgetRemote(peer.address(9));
    EXPECT_TRUE(other.validatePacket(header(RDPHeader::kControlOpen, 1, 9), packet));

    // On the wire a rejection is logged with the socket's address and nothing is dispatched.
    recordAll(m_a);
    zvtest::LogCapture log;
    // Virtual port 2 is already in the backlog, so this open packet is refused although its form
    // and destination are right.
    peer.send(header(RDPHeader::kControlOpen, port, 2), udpPort(m_a));
    m_loop.drain();
    EXPECT_NE(log.finish().find("Validation failed for packet <src="), std::string::npos);
    EXPECT_TRUE(seen().empty());
}

// An error on the shared UDP socket must reach the bound, connected and listening sockets and
// remove them from the table, while the endpoint itself stays usable.
TEST_F(RDPEndpointTest, AUdpErrorFailsTheBoundSocketsAndTheNextBindStartsAfresh)
{
    RawPeer peer;
    StateSocket& bound = add(m_a);
    StateSocket& connected = add(m_a, Socket::StateConnected, peer.address(5));
    StateSocket& listening = add(m_a);
    ASSERT_TRUE(listening.listenInternal(3));
    // A socket in the table that is only inited keeps its state.
    StateSocket inited(&m_a);
    SocketAddress local(ProtocolSettings::DescRUDP);
    // Bind writes the chosen virtual port into local, which the lookup and the unbind below rely
    // on.
    ASSERT_TRUE(m_a.bind(&inited, local));
    // Called after bind, so the socket ends up inited while it still has its entry in the table.
    inited.init();
    ASSERT_EQ(inited.getState(), Socket::StateInited);
    const int udpNumber = m_a.getUdpSocket()->getNumber();
    ASSERT_GE(udpNumber, 0);

    m_a.getUdpSocket()->setError(Socket::ErrorNetwork);

    for (StateSocket* s : {&bound, &connected, &listening}) {
        EXPECT_EQ(s->getState(), Socket::StateError);
        EXPECT_EQ(s->getLastError(), Socket::ErrorNetwork);
        EXPECT_EQ(m_a.findSocket(s->getLocalAddress().getVirtualPort()), nullptr);
    }
    EXPECT_EQ(inited.getState(), Socket::StateInited);
    EXPECT_EQ(m_a.findSocket(local.getVirtualPort()), &inited);
    EXPECT_EQ(m_a.getUdpSocket()->getState(), Socket::StateNone);
    EXPECT_EQ(m_a.getUdpSocket()->getNumber(), udpNumber) << "a socket keeps its number across a reset";

    // The next bind binds the UDP socket again, with a new descriptor in the wait table.
    m_loop.drain();
    StateSocket& fresh = add(m_a, Socket::StateConnected, peer.address(6));
    EXPECT_EQ(m_a.getUdpSocket()->getState(), Socket::StateBound);
    EXPECT_EQ(m_a.getUdpSocket()->getNumber(), udpNumber);
    recordAll(m_a);
    // The UDP port is asked for again, because the socket was bound afresh and may have been given
    // a different one.
    peer.send(header(1, fresh.getLocalAddress().getVirtualPort(), 6), udpPort(m_a));
    ASSERT_TRUE(m_loop.runUntil([] { return seen().size() == 1; }));
    EXPECT_EQ(seen()[0].socket, &fresh);
    // This socket lives on the test's stack and the endpoint outlives it, so its table entry must
    // go before the test returns.
    m_a.unbind(local);
}

// Answers every datagram to one UDP port with one error number, as the system does for a route
// or an address it will not send to.
struct RefusedRoute {
    uint16_t port;
    int error;

    // Returning false leaves the datagram to the normal send. Returning true replaces the send,
    // with the negated error number as its result.
    static bool hook(void* context, int, const void*, int, uint32_t, uint16_t port, int& result)
    {
        const auto* route = static_cast<const RefusedRoute*>(context);
        if (port != route->port)
            return false;
        result = -route->error;
        return true;
    }
};

// Sends to an unreachable destination must cost only the connection that made them, while an error
// such as a bad descriptor concerns the shared socket and takes all its connections along.
TEST_F(RDPEndpointTest, ASendThatFailsForItsDestinationFailsThatConnectionAlone)
{
    struct Case {
        const char* name;
        int error;   // 0: no hook, the system's own answer to port 0
        bool fatal;  // an error of the socket itself: every connection goes
    };
    const Case cases[] = {
        {"port 0", 0, false},           {"host unreachable", EHOSTUNREACH, false},
        {"network unreachable", ENETUNREACH, false}, {"access", EACCES, false},
        {"permission", EPERM, false},   {"message size", EMSGSIZE, false},
        {"address not available", EADDRNOTAVAIL, false}, {"invalid", EINVAL, false},
        {"bad descriptor", EBADF, true},
    };
    RawPeer goodPeer;
    RawPeer badPeer;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Leftovers of the previous round would satisfy the wait for a received packet below at
        // once.
        seen().clear();
        StateSocket& good = add(m_a, Socket::StateConnected, goodPeer.address(5));
        SocketAddress badAddress = badPeer.address(6);
        if (c.error == 0)
            badAddress.setPort(0);
        StateSocket& bad = add(m_a, Socket::StateConnected, badAddress);
        recordAll(m_a);
        RefusedRoute route{badPeer.port(), c.error};
        if (c.error != 0)
            platform::net::setSendHook(&RefusedRoute::hook, &route);

        // A plain write only has to report the failure as a negative result. In the fatal case it
        // is left out, so the first failing send is the connection's own.
        auto* udp = static_cast<Win32Socket*>(m_a.getUdpSocket());
        const uint8_t byte = 0;
        if (!c.fatal)
            EXPECT_LT(udp->write(&byte, 1, badAddress), 0);
        bad.sendAck(true);
        // The hook holds a pointer to route, which ends with this round, so it has to be removed
        // first.
        platform::net::setSendHook(nullptr, nullptr);

        // The connection whose send failed has failed.
        EXPECT_EQ(bad.getState(), Socket::StateError);
        EXPECT_EQ(bad.getLastError(), Socket::ErrorNetwork);
        if (c.fatal) {
            EXPECT_EQ(good.getState(), Socket::StateError);
            EXPECT_EQ(m_a.getUdpSocket()->getState(), Socket::StateNone);
            m_loop.drain();
            // With the UDP socket reset there is no surviving connection to check.
            continue;
        }
        // The other one is still bound and connected, and it still sends and receives.
        EXPECT_EQ(m_a.getUdpSocket()->getState(), Socket::StateBound);
        EXPECT_EQ(good.getState(), Socket::StateConnected);
        EXPECT_EQ(m_a.findSocket(good.getLocalAddress().getVirtualPort()), &good);
        goodPeer.send(header(1, good.getLocalAddress().getVirtualPort(), 5), udpPort(m_a));
        ASSERT_TRUE(m_loop.runUntil([] { return !seen().empty(); }));
        EXPECT_EQ(seen()[0].socket, &good);
        good.sendAck(true);
        // The acknowledgement arriving at the peer shows that the shared socket can still send
        // after the other connection's failure.
        EXPECT_FALSE(goodPeer.receive().empty());
        EXPECT_EQ(good.getState(), Socket::StateConnected);
    }
}

// Tells the two ways of pumping apart: drain handles what is due at the current fake time, while
// runUntil also moves the clock forward to datagrams being held.
TEST_F(RDPEndpointTest, ThePumpMovesTheFakeClockToDatagramsTheShimHolds)
{
    StateSocket& sa = add(m_a);
    StateSocket& sb = add(m_b);
    sb.enter(Socket::StateConnected, sa.getLocalAddress());
    recordAll(m_b);
    zvtest::DatagramShim::Faults slow;
    slow.delayMs = 500;
    // 1000 per mille duplicates every datagram, so the single write below must arrive twice.
    slow.duplicatePerMille = 1000;
    m_loop.shim(3).setFaults(udpPort(m_b), slow);
    const uint32_t sent = zvtest::NetLoopback::now();
    std::vector<uint8_t> bytes(RDPHeader::kSize);
    header(1, sb.getLocalAddress().getVirtualPort(), sa.getLocalAddress().getVirtualPort()).write(bytes.data());
    auto* udp = static_cast<Win32Socket*>(m_a.getUdpSocket());
    ASSERT_EQ(udp->write(bytes.data(), RDPHeader::kSize, sb.getLocalAddress()), static_cast<int32_t>(RDPHeader::kSize));
    m_loop.drain();
    EXPECT_TRUE(seen().empty()) << "held until its time";
    ASSERT_TRUE(m_loop.runUntil([] { return seen().size() == 2; }));
    // The unsigned difference stays right when the millisecond counter wraps between the two
    // readings.
    EXPECT_GE(static_cast<int32_t>(zvtest::NetLoopback::now() - sent), 500);
    EXPECT_EQ(sb.getLastReceiveTime(), zvtest::NetLoopback::now());
}

TEST_F(RDPEndpointTest, AutomaticPortsFollowTheRandomStateSkipZeroAndPortsInUse)
{
    // The first automatic port is 0xFFFE: the next ones would be 0xFFFF and, wrapping, 0.
    kz::g_randomState = previousRandomState(0x00FFFE00u);
    SocketAddress address(ProtocolSettings::DescRUDP);
    address.setAddress(platform::net::kLoopback);
    // Init draws the first automatic port from the random state, so the state has to be set before
    // it.
    ASSERT_TRUE(m_a.init(address));
    // Bits 8 to 23 of the 0x00FFFE00 given above are 0xFFFE.
    EXPECT_EQ(m_a.getNextAutomaticPort(), 0xFFFE);

    StateSocket taken(&m_a);
    SocketAddress explicitPort = address;
    explicitPort.setVirtualPort(0xFFFF);
    // Occupies the port that follows the first automatic one, so the search has to step over it.
    ASSERT_TRUE(m_a.bind(&taken, explicitPort));
    {
        zvtest::LogCapture log;
        StateSocket clash(&m_a);
        // Bind may write to the address it is given, so a copy keeps explicitPort intact for the
        // unbind at the end.
        SocketAddress again = explicitPort;
        EXPECT_FALSE(m_a.bind(&clash, again));
        EXPECT_NE(log.finish().find("Could not bind to address '"), std::string::npos);
    }
    std::vector<uint16_t> ports;
    std::vector<std::unique_ptr<StateSocket>> automatic;
    for (int i = 0; i < 3; ++i) {
        automatic.push_back(std::make_unique<StateSocket>(&m_a));
        SocketAddress a = address;
        // With no virtual port set, bind picks one and writes it to the address, along with the
        // UDP port.
        ASSERT_TRUE(m_a.bind(automatic.back().get(), a));
        EXPECT_EQ(a.getPort(), udpPort(m_a));
        ports.push_back(a.getVirtualPort());
    }
    // The first bind gets 0xFFFE. The second finds 0xFFFF in use, wraps to 0, which is skipped,
    // and gets 1. The third gets 2.
    EXPECT_EQ(ports, (std::vector<uint16_t>{0xFFFE, 1, 2}));
    for (uint16_t p : ports) {
        SocketAddress a = address;
        a.setVirtualPort(p);
        m_a.unbind(a);
    }
    m_a.unbind(explicitPort);
    // A count of zero also shows that the refused bind left no entry behind.
    EXPECT_EQ(m_a.getBoundCount(), 0);
}

// The filter sees a datagram before the endpoint does; returning true consumes it, and returning
// false lets it go on to normal dispatch.
TEST_F(RDPEndpointTest, FilteredDatagramsNeverReachTheEndpoint)
{
    RawPeer peer;
    StateSocket& s = add(m_a, Socket::StateConnected, peer.address(40));
    recordAll(m_a);
    struct Taken {
        int count = 0;
    } taken;
    // The filter is set for the whole process and not for one endpoint. The lambda captures
    // nothing, so the counter reaches it through the context pointer.
    kz::network::DatagramFilter::set(
        [](void* context, const uint8_t* data, uint32_t length, uint32_t, uint16_t) {
            // The length is tested first, so the comparison never reads past a short datagram. At
            // least one byte must follow the four of the tag.
            if (length < 5 || std::memcmp(data, "\xCA\xFE\xBA\xBE", 4) != 0)
                return false;
            ++static_cast<Taken*>(context)->count;
            return true;
        },
        &taken);
    // Nine bytes are more than a header, so the endpoint would not drop this datagram for its
    // length if the filter let it through.
    std::vector<uint8_t> tagged = {0xCA, 0xFE, 0xBA, 0xBE, 1, 2, 3, 4, 5};
    peer.sendBytes(tagged, udpPort(m_a));
    peer.send(header(1, s.getLocalAddress().getVirtualPort(), 40), udpPort(m_a));
    ASSERT_TRUE(m_loop.runUntil([] { return seen().size() == 1; }));
    // Removes the pointer to the local counter before it goes out of scope, and keeps the filter
    // from acting on later tests.
    kz::network::DatagramFilter::set(nullptr, nullptr);
    EXPECT_EQ(taken.count, 1);
    EXPECT_EQ(seen()[0].socket, &s);
}

} // namespace
