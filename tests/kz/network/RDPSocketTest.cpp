/*
 * Runs reliable-datagram sockets over a simulated loopback network and checks the states, events,
 * log lines and bytes that result. Some cases connect a socket of endpoint B to a listener on
 * endpoint A. Others put a scripted peer opposite a socket of A, so that hand-made datagrams go in
 * and the raw replies can be compared byte for byte. Posted operations and timers take effect
 * while the loop is pumped, and events pass through a buffered dispatcher, so a case drains the
 * loop before it counts them. Outgoing packets come from one connection ring, and several cases
 * end by checking that the ring is empty again. Loops over a table clear the sockets they made
 * before the next row starts.
 */
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/io/kzIOEventListener.h"
#include "kz/network/kzPacketAllocator.h"
#include "kz/system/kzSystem.h"
#include "tests/kz/network/NetworkTestConfig.h"
#include "tests/kz/network/RDPSocketFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/NetLoopback.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace rdpsocket {

// The life of a connection between two endpoints, through the pump: each case ends in the states,
// events and errors it names.
TEST_F(RDPSocketTest, ConnectionsOpenAndCloseBetweenTwoEndpoints)
{
    // SoftClose and HardClose start at the client. PeerClosesHard starts at the accepted socket,
    // and in Silence nobody asks for a close: the client runs into its send timeout.
    enum class Ending { SoftClose, HardClose, PeerClosesHard, Silence };
    struct Case {
        const char* name;
        Ending ending;
    };
    const Case cases[] = {
        {"soft close", Ending::SoftClose},
        {"hard close", Ending::HardClose},
        {"the peer closes hard", Ending::PeerClosesHard},
        {"silence while connected", Ending::Silence},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zvtest::DatagramShim& shim = m_loop.shim(7);
        // The send timeout is lowered from the usual 30000 to 5000 so that the Silence case can
        // run into it within the 20000 it allows the loop.
        const Connected pair = connectPair({{SocketSettings::OptionSendTimeout, 5000}});
        TestSocket& client = *pair.client;
        RDPSocket& accepted = *pair.accepted;
        Events& acceptedEvents = *pair.acceptedEvents;
        ASSERT_EQ(client.getState(), Socket::StateConnected);
        ASSERT_EQ(accepted.getState(), Socket::StateConnected);
        // Called without an argument, count matches a code whatever its argument, so these lines
        // also show that neither side reported the connection twice.
        EXPECT_EQ(client.m_events.count(RDPSocket::EventConnected), 1);
        EXPECT_EQ(acceptedEvents.count(RDPSocket::EventConnected), 1);
        EXPECT_EQ(pair.listener->m_events.count(RDPSocket::EventPending), 1);
        // The acceptor answers from a new virtual port, which the client now talks to.
        const uint16_t acceptedPort = accepted.getLocalAddress().getVirtualPort();
        EXPECT_NE(acceptedPort, pair.listener->getLocalAddress().getVirtualPort());
        EXPECT_EQ(client.getRemoteAddress().getVirtualPort(), acceptedPort);
        EXPECT_EQ(accepted.getRemoteAddress().getVirtualPort(), client.getLocalAddress().getVirtualPort());
        EXPECT_TRUE(client.getReliableSendQueue().getWindow().isEmpty()) << "the acceptor's open acknowledged ours";
        EXPECT_EQ(pair.listener->getState(), Socket::StateListening);

        // The capture begins once the connection stands, so the text searched below comes from the
        // ending and not from the handshake.
        zvtest::LogCapture log;
        switch (c.ending) {
        case Ending::SoftClose:
            // The operation is only posted here and the pump carries it out. Argument 0 asks for a
            // soft close, which waits for the sent packets to be acknowledged; the hard closes
            // below pass 1.
            client.postOperation(kz::io::IOEvent::CodeClose, 0);
            ASSERT_TRUE(m_loop.runUntil([&] {
                return client.getState() == Socket::StateInited && accepted.getState() == Socket::StateInited;
            }));
            // A state can change before its event has gone through the buffered dispatcher, so the
            // loop is drained before the events are counted.
            m_loop.drain();
            EXPECT_EQ(client.m_events.count(RDPSocket::EventClosed, RDPSocket::CloseLocal), 1);
            EXPECT_EQ(acceptedEvents.count(RDPSocket::EventClosed, RDPSocket::CloseByPeer), 1);
            EXPECT_NE(log.finish().find("All sent packets acked after close request -- closing"), std::string::npos);
            break;
        case Ending::HardClose:
        case Ending::PeerClosesHard: {
            // Both hard closes share the same checks. The side that closes must report CloseLocal
            // and the other CloseByPeer, whichever of the two is the client.
            RDPSocket& closer = c.ending == Ending::HardClose ? static_cast<RDPSocket&>(client) : accepted;
            RDPSocket& other = c.ending == Ending::HardClose ? accepted : static_cast<RDPSocket&>(client);
            closer.postOperation(kz::io::IOEvent::CodeClose, 1);
            ASSERT_TRUE(m_loop.runUntil([&] { return other.getState() == Socket::StateInited; }));
            m_loop.drain();
            EXPECT_EQ(closer.getState(), Socket::StateInited);
            Events& closerEvents = c.ending == Ending::HardClose ? client.m_events : acceptedEvents;
            Events& otherEvents = c.ending == Ending::HardClose ? acceptedEvents : client.m_events;
            EXPECT_EQ(closerEvents.count(RDPSocket::EventClosed, RDPSocket::CloseLocal), 1);
            EXPECT_EQ(otherEvents.count(RDPSocket::EventClosed, RDPSocket::CloseByPeer), 1);
            EXPECT_NE(log.finish().find("Read 'hard' close at 0 in state StateConnected"), std::string::npos);
            break;
        }
        case Ending::Silence: {
            // Nothing reaches the client any more; it keeps pinging, then gives up.
            zvtest::DatagramShim::Faults lost;
            // 1000 per mille drops every datagram sent to endpoint B's port. The other direction
            // stays open, so the client's pings, and later its hard close, still reach the
            // accepted socket.
            lost.dropPerMille = 1000;
            shim.setFaults(udpPort(m_b), lost);
            const uint32_t start = zvtest::NetLoopback::now();
            ASSERT_TRUE(m_loop.runUntil([&] { return client.getState() == Socket::StateError; }, 20000));
            // The unsigned difference stays right if the clock wraps between the two readings. The
            // cast then allows a comparison with a signed number.
            EXPECT_GE(static_cast<int32_t>(zvtest::NetLoopback::now() - start), 5000);
            EXPECT_EQ(client.getLastError(), Socket::ErrorSendTimeout);
            // The hard close went out before the error: the peer is closed, not timed out.
            ASSERT_TRUE(m_loop.runUntil([&] { return accepted.getState() == Socket::StateInited; }));
            m_loop.drain();
            EXPECT_EQ(acceptedEvents.count(RDPSocket::EventClosed, RDPSocket::CloseByPeer), 1);
            EXPECT_EQ(client.m_events.count(Socket::kEventError, Socket::ErrorSendTimeout), 1);
            EXPECT_NE(log.finish().find("Send timeouted when connected: 1"), std::string::npos);
            break;
        }
        }
        // Every way out gives the ports back and forgets the peers.
        EXPECT_EQ(m_b.findSocket(client.getLocalAddress().getVirtualPort()), nullptr);
        // The port was noted while the connection was up, because the socket may no longer hold it
        // after closing.
        EXPECT_EQ(m_a.findSocket(acceptedPort), nullptr);
        EXPECT_FALSE(m_a.isConnected(client.getLocalAddress()));
        EXPECT_FALSE(client.getPinger().isPending());
        // The order matters: accepted sockets hold plain pointers to the listeners in
        // m_acceptedEvents, so the sockets have to go first. The references taken from pair at the
        // top of the loop are dead after these lines.
        m_accepted.clear();
        m_acceptedEvents.clear();
        m_sockets.clear();
    }
}

// Loses the last step of the handshake. The client counts as connected as soon as it has the
// acceptor's open, while the acceptor keeps that open in its send window until an acknowledgement
// arrives. The resent open must be answered again without a second connected event on either side.
TEST_F(RDPSocketTest, ALostOpenAcknowledgementIsAnsweredAgain)
{
    TestSocket& listener = make(m_a);
    ASSERT_TRUE(listener.listenInternal(3));
    TestSocket& client = make(m_b);
    client.requestConnect(listener.getLocalAddress());
    ASSERT_TRUE(m_loop.runUntil([&] { return listener.getBacklogCount() == 1; }));
    Events* events = nullptr;
    RDPSocket* accepted = accept(listener, events);
    ASSERT_NE(accepted, nullptr);
    // The client's open acknowledgement is lost; the acceptor's open is resent and answered again.
    zvtest::DatagramShim::Faults lost;
    lost.dropPerMille = 1000;
    zvtest::DatagramShim& shim = m_loop.shim(11);
    // The faults are set once the client's request is in the backlog, so the request itself is not
    // affected. From here on, what the client sends to endpoint A is dropped, while the acceptor's
    // open still travels to B.
    shim.setFaults(udpPort(m_a), lost);
    zvtest::LogCapture log;
    ASSERT_TRUE(m_loop.runUntil([&] { return client.getState() == Socket::StateConnected; }));
    // One open acknowledgement (header and record, 12 bytes) is lost; answers to the acceptor's
    // bandwidth probes may be lost beside it.
    const std::vector<std::string>& decisions = shim.decisions();
    // Picks out dropped datagrams of exactly 12 bytes, 8 of header and 4 of acknowledgement
    // record. Other losses have other sizes and must not disturb the count.
    auto ackLost = [](const std::string& d) {
        return d.rfind("drop ", 0) == 0 && d.find(" bytes=12 ") != std::string::npos;
    };
    EXPECT_EQ(std::count_if(decisions.begin(), decisions.end(), ackLost), 1);
    // Default faults drop nothing. Without this the answer to the resent open would be lost too
    // and the acceptor's window would not empty.
    shim.setFaults(udpPort(m_a), zvtest::DatagramShim::Faults());
    ASSERT_TRUE(m_loop.runUntil([&] { return accepted->getReliableSendQueue().getWindow().isEmpty(); }));
    const std::string text = log.finish();
    EXPECT_NE(text.find("--- Resend timeout expired: id="), std::string::npos);
    EXPECT_NE(text.find("Received a connection open request when already connected -- re-sendin ack"),
              std::string::npos);
    m_loop.drain();
    EXPECT_EQ(client.m_events.count(RDPSocket::EventConnected), 1);
    EXPECT_EQ(events->count(RDPSocket::EventConnected), 1);
}

// A refusal and an unanswered open must end in different errors. Both targets are on endpoint A,
// so the datagrams do arrive; what differs is whether a socket is bound to the virtual port.
TEST_F(RDPSocketTest, ConnectsThatFindNobodyFail)
{
    struct Case {
        const char* name;
        bool listening;
        uint8_t error;
    };
    const Case cases[] = {
        {"rejected", true, Socket::ErrorConnectionRefused},
        {"a virtual port nobody binds", false, Socket::ErrorCouldNotConnect},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestSocket& listener = make(m_a);
        ASSERT_TRUE(listener.listenInternal(3));
        SocketAddress target = listener.getLocalAddress();
        // Moving 1000 away from the listener's port gives a number that no socket of this test has
        // bound, on an endpoint that is still reachable.
        if (!c.listening)
            target.setVirtualPort(static_cast<uint16_t>(target.getVirtualPort() + 1000));
        TestSocket& client = make(m_b);
        zvtest::LogCapture log;
        client.requestConnect(target);
        if (c.listening) {
            ASSERT_TRUE(m_loop.runUntil([&] { return listener.getBacklogCount() == 1; }));
            EXPECT_TRUE(listener.reject());
            EXPECT_EQ(listener.getBacklogCount(), 0);
        }
        // A rejected client learns its fate from one reply. The unanswered one has to give up by
        // itself, hence the generous limit.
        ASSERT_TRUE(m_loop.runUntil([&] { return client.getState() == Socket::StateError; }, 120000));
        m_loop.drain();
        EXPECT_EQ(client.getLastError(), c.error);
        EXPECT_EQ(client.m_events.count(Socket::kEventError, c.error), 1);
        EXPECT_EQ(m_b.findSocket(client.getLocalAddress().getVirtualPort()), nullptr);
        const std::string text = log.finish();
        // Comparing the search result with the flag checks both directions: each message must
        // appear in its own case and be absent from the other.
        EXPECT_EQ(text.find("Rejecting connection from '") != std::string::npos, c.listening);
        EXPECT_EQ(text.find("Received packet to unbound channel") != std::string::npos, !c.listening);
        m_sockets.clear();
    }
}

// The control packets, byte for byte, as a scripted peer receives them.
TEST_F(RDPSocketTest, ControlPacketsOnTheWire)
{
    RawPeer peer;
    TestSocket& s = make(m_a);
    const uint16_t port = s.getLocalAddress().getVirtualPort();
    const uint32_t state = 0x12345678u;
    // The generator is set one step back, so that its next step yields the chosen state and the
    // first sequence number can be predicted.
    kz::g_randomState = previousRandomState(state);
    // The number is folded from the state: 0x12345678 >> 8 is 0x123456, >> 24 is 0x12, their
    // exclusive or is 0x123444, and the low 16 bits leave 0x3444.
    const uint16_t first = static_cast<uint16_t>((state >> 8) ^ (state >> 24));

    // The open carries the reliable queue's first number.
    SocketAddress to = peer.address(40);
    // Called directly instead of being posted, so the open is on the wire when connect returns and
    // the peer can read it without pumping the loop.
    ASSERT_TRUE(s.connect(&to));
    EXPECT_EQ(s.getState(), Socket::StateConnecting);
    std::vector<std::vector<uint8_t>> got = peer.receive();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], headerBytes(first, 0x0002, 40, port)) << "open";
    EXPECT_EQ(s.getReliableSendQueue().getWindow().getCount(), 1u) << "resent until acknowledged";

    // The peer's open, from another virtual port, is acknowledged with its own number and no
    // delay, and acknowledges ours.
    sendTo(peer, s, 0x0002, {}, 777, 41);
    got = peer.receive();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], joined(headerBytes(0, 0x0008, 41, port), record(777, 0))) << "open acknowledgement";
    EXPECT_EQ(s.getState(), Socket::StateConnected);
    EXPECT_EQ(s.getRemoteAddress().getVirtualPort(), 41);
    EXPECT_TRUE(s.getReliableSendQueue().getWindow().isEmpty());
    // The peer's open used up number 777 even though it carries no data, so the first reliable
    // datagram from the peer has to be 778.
    EXPECT_EQ(s.getReliableRecvQueue().getNextExpected(), 778);

    // A ping period of silence on our side.
    const uint32_t sent = s.getLastSendTime();
    // The ping period is 1000, so a limit of 2000 leaves room for one expiry. A changed send time
    // is the sign that something has left.
    ASSERT_TRUE(m_loop.runUntil([&] { return s.getLastSendTime() != sent; }, 2000));
    got = peer.receive();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], headerBytes(0, 0x0003, 41, port)) << "ping";

    s.close(true);
    got = peer.receive();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], headerBytes(0, 0x0014, 41, port)) << "hard close";
    EXPECT_EQ(s.getState(), Socket::StateInited);
    // Closed, the socket sends nothing more: the bandwidth probing its connection began stops.
    m_loop.runUntil([] { return false; }, 10000);
    // The predicate above cannot become true, so the loop runs its full 10000, ten ping periods.
    // Passing false tells receive that finding no datagram is acceptable.
    EXPECT_TRUE(peer.receive(false).empty()) << "nothing after the close";

    // A second socket on the same endpoint takes the listener's part. Its request comes from
    // virtual port 42, and the reject has to go back there with sequence number 0.
    TestSocket& listener = make(m_a);
    ASSERT_TRUE(listener.listenInternal(3));
    sendTo(peer, listener, 0x0002, {}, 5, 42);
    ASSERT_EQ(listener.getPendingRequest(), 1);
    ASSERT_TRUE(listener.reject());
    m_loop.drain();
    got = peer.receive();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], headerBytes(0, 0x0010, 42, listener.getLocalAddress().getVirtualPort())) << "reject";
    EXPECT_EQ(listener.getPendingRequest(), 0);
}

// Packets written on another thread wait in the output ring; the I/O thread packs them into one
// datagram and gives each back to the ring it came from.
TEST_F(RDPSocketTest, SmallReliablePacketsShareOneDatagram)
{
    RawPeer peer;
    TestSocket& s = scripted(peer, 0x4321);
    kz::io::IODataQueue written(4);
    for (int i = 0; i < 3; ++i)
        written.push(packet(100));
    s.writeFromAnyThread(written);
    written.clear();
    // Counts packets still waiting in the socket's output ring. Nothing has been numbered or sent
    // yet, which the next check confirms from the peer's side.
    EXPECT_EQ(s.getOutputCount(), 3);
    EXPECT_TRUE(peer.receive(false).empty()) << "nothing leaves before the I/O thread runs";
    m_loop.drain();
    EXPECT_EQ(s.getOutputCount(), 0);

    // Builds the whole datagram: 8 bytes of header, then three times a type byte, a little-endian
    // length (0x64, 0x00 is 100) and 100 bytes of payload, 8 + 3 * 103 = 317 in all.
    std::vector<uint8_t> expected = headerBytes(0x4321, 0x0401, 40, s.getLocalAddress().getVirtualPort());
    for (int i = 0; i < 3; ++i) {
        expected.insert(expected.end(), {0x41, 0x64, 0x00});
        for (int b = 0; b < 100; ++b)
            expected.push_back(static_cast<uint8_t>(b));
    }
    std::vector<std::vector<uint8_t>> got = peer.receive();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], expected);
    // Window slots and sequence numbers are spent per datagram and not per packet. Three packets
    // sent together take one slot and move the number from 0x4321 to 0x4322.
    EXPECT_EQ(s.getReliableSendQueue().getWindow().getCount(), 1u);
    EXPECT_EQ(s.getReliableSendQueue().getSequence(), 0x4322);
    EXPECT_TRUE(m_connection.getRing().isEmpty());

    // Bytes written directly go out of the socket's own ring and return there.
    const uint8_t bytes[5] = {9, 8, 7, 6, 5};
    zvtest::LogCapture log;
    EXPECT_EQ(s.write(bytes, sizeof(bytes)), 0);
    got = peer.receive();
    ASSERT_EQ(got.size(), 1u);
    // A packet alone in its datagram has type byte 1 and no length, since it reaches to the end.
    // The packets that shared a datagram above had 0x41 and a length each. Here the datagram is 8
    // + 1 + 5 = 14 bytes.
    EXPECT_EQ(got[0], joined(headerBytes(0x4322, 0x0401, 40, s.getLocalAddress().getVirtualPort()), {1, 9, 8, 7, 6, 5}));
    EXPECT_EQ(log.finish().find("belongs to no ring"), std::string::npos);
}

// Voice packets travel as one block behind the game packets of their datagram: one type byte,
// one length, the first packet's stream prefix, then the voice bytes of each.
TEST_F(RDPSocketTest, VoicePacketsJoinIntoOneBlock)
{
    RawPeer peer;
    TestSocket& s = scripted(peer, 0x0100);
    auto voice = [&](std::vector<uint8_t> prefix, std::vector<uint8_t> bytes) {
        OutgoingPacket* p = m_connection.allocate(static_cast<uint32_t>(prefix.size() + bytes.size()) + 4, 4);
        EXPECT_NE(p, nullptr);
        // The prefix ends exactly where the voice bytes begin, at offset 4. A two-byte prefix
        // starts at 2, so three voice bytes give a packet from 2 to 7. A prefix longer than 4
        // bytes would not fit in front.
        p->m_dataStart = static_cast<uint16_t>(4 - prefix.size());
        std::copy(prefix.begin(), prefix.end(), p->getPayload() + p->m_dataStart);
        std::copy(bytes.begin(), bytes.end(), p->getPayload() + 4);
        p->m_dataEnd = static_cast<uint16_t>(4 + bytes.size());
        p->m_type = OutgoingPacket::kTypeVoice | OutgoingPacket::TransmissionReliable;
        return p;
    };
    // The game packet is queued between the two voice packets on purpose: it must come out first,
    // and the voice packets must still meet in one block behind it.
    DynamicPacketQueue<OutgoingPacket*> queue;
    queue.append(voice({0xE1, 0xE2}, {1, 2, 3}));
    queue.append(packet(4));
    queue.append(voice({0xF1, 0xF2}, {4, 5}));
    zvtest::LogCapture log;
    s.writeQueue(queue);
    // The 5 bytes are the voice bytes of both packets, 3 + 2, without a prefix. The 7 bytes are
    // the game packet's 4 with its type byte and two-byte length.
    EXPECT_NE(log.finish().find("Combining voice (5B, 2) and game data (7B, 1)"), std::string::npos);
    // The voice length 0x07 covers one prefix and all voice bytes, 2 + 3 + 2. The second packet's
    // prefix, 0xF1 0xF2, does not travel, so the block relies on the first prefix for both
    // packets.
    const std::vector<uint8_t> expected = joined(headerBytes(0x0100, 0x0401, 40, s.getLocalAddress().getVirtualPort()),
                                                 {0x41, 0x04, 0x00, 0, 1, 2, 3,         // the game packet
                                                  0x51, 0x07, 0x00, 0xE1, 0xE2, 1, 2, 3, 4, 5}); // the voice
    const std::vector<std::vector<uint8_t>> got = peer.receive();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], expected);
    EXPECT_TRUE(m_connection.getRing().isEmpty());
}

// The limit applies to the packet's own bytes. A packet of 1384 passes although its datagram is 8
// + 1 + 1384 = 1393 bytes long, and 1385 puts the socket into the error state.
TEST_F(RDPSocketTest, PacketsAboveTheMtuFailTheSocket)
{
    struct Case {
        const char* name;
        std::vector<uint32_t> sizes;
        std::vector<size_t> datagrams;
        bool fails;
    };
    // In the last row only the first datagram leaves. The oversized third packet stops the write
    // before the second has been sent, so that one is given back to the ring unsent.
    const Case cases[] = {
        {"exactly the MTU", {1384}, {8 + 1 + 1384}, false},
        {"two of the MTU", {1384, 1384}, {8 + 1 + 1384, 8 + 1 + 1384}, false},
        {"one byte more", {1385}, {}, true},
        {"after a full datagram", {1384, 1384, 1385}, {8 + 1 + 1384}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawPeer peer;
        TestSocket& s = scripted(peer, 10);
        DynamicPacketQueue<OutgoingPacket*> queue;
        for (uint32_t size : c.sizes)
            queue.append(packet(size));
        zvtest::LogCapture log;
        s.writeQueue(queue);
        const std::string text = log.finish();
        std::vector<size_t> sizes;
        // The peer is asked to expect datagrams only in rows that should produce some; the row
        // that fails at once accepts an empty result.
        for (const auto& datagram : peer.receive(!c.datagrams.empty()))
            sizes.push_back(datagram.size());
        EXPECT_EQ(sizes, c.datagrams);
        EXPECT_EQ(s.getReliableSendQueue().getWindow().getCount(), c.datagrams.size());
        EXPECT_EQ(text.find("Packet size exceeds MTU (pktsize=1385, mtu=1384)!") != std::string::npos, c.fails);
        EXPECT_EQ(s.getState(), c.fails ? Socket::StateError : Socket::StateConnected);
        EXPECT_EQ(s.getLastError(), c.fails ? Socket::ErrorProtocol : Socket::ErrorNone);
        // Sent or not, every packet is back in the connection's ring.
        EXPECT_TRUE(m_connection.getRing().isEmpty());
        m_sockets.clear();
    }
}

// A window of 32 slots holds at most 31 datagrams, so of 40 packets written one by one, 31 leave
// as numbers 100 to 130 and 9 wait. The window reports full once, however many further writes find
// it so, and reports flushed when acknowledgements bring it below half.
TEST_F(RDPSocketTest, AFullWindowThrottlesUntilItDrainsBelowHalf)
{
    RawPeer peer;
    TestSocket& s = scripted(peer, 100);
    zvtest::LogCapture log;
    for (int i = 0; i < 40; ++i)
        s.writePacket(packet(10));
    m_loop.drain();
    EXPECT_EQ(peer.receive().size(), 31u);
    EXPECT_EQ(s.getReliableSendQueue().getWindow().getCount(), 31u);
    EXPECT_EQ(s.getReliableSendQueue().getUnsent().getCount(), 9);
    EXPECT_EQ(s.m_events.count(RDPSocket::EventQoS, QoSInfo::EventSendWindowFull), 1);
    EXPECT_EQ(s.m_events.count(RDPSocket::EventQoS, QoSInfo::EventSendWindowFlushed), 0);

    // 16 acknowledged: 15 of 32 slots in use, below half; the waiting packets leave together.
    sendTo(peer, s, 0x0008, record(115, 0));
    EXPECT_EQ(s.m_events.count(RDPSocket::EventQoS, QoSInfo::EventSendWindowFlushed), 1);
    const std::vector<std::vector<uint8_t>> got = peer.receive();
    ASSERT_EQ(got.size(), 1u);
    // Waiting packets are packed together when the window opens: 8 bytes of header and nine
    // packets of 3 + 10 bytes make 125. They take the single number 131, so the window grows from
    // 15 to 16.
    EXPECT_EQ(got[0].size(), RDPHeader::kSize + 9 * (3 + 10));
    EXPECT_EQ(u16At(got[0], 0), 131);
    EXPECT_EQ(s.getReliableSendQueue().getWindow().getCount(), 16u);
    EXPECT_TRUE(s.getReliableSendQueue().getUnsent().isEmpty());
    const std::string text = log.finish();
    EXPECT_EQ(nettest::countOf(text, "Throttling packet sending -- sent 0, 1 remaining in queue, 10B pkt in turn, full=1"),
              1);
    EXPECT_EQ(nettest::countOf(text, "Throttling packet sending"), 1);
    EXPECT_EQ(nettest::countOf(text, "sendwin "), 1);
}


// The time-outs of the resend lines ("t=%ums"), in order.
std::vector<int> resendTimeouts(const std::string& text)
{
    std::vector<int> timeouts;
    const std::string key = "--- Resend timeout expired: id=";
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
        // The key itself contains no "t=", so the first one after it belongs to the value. atoi
        // stops at the unit: "id=72, t=100ms" gives 100. Each matching line must have such a
        // field, or the offset below is meaningless.
        const size_t t = text.find("t=", at);
        timeouts.push_back(std::atoi(text.c_str() + t + 2));
    }
    return timeouts;
}

// Nobody acknowledges the second datagram, so it is resent until the limit and the socket then
// fails. The rows show that an urgent packet gets at least 10 resends: a limit of 3 is raised to
// 10, while 12 stays 12.
TEST_F(RDPSocketTest, UnacknowledgedReliableDatagramsAreResentWithDoublingTimeouts)
{
    struct Case {
        const char* name;
        bool urgent;
        int32_t retries;
        int resends;
    };
    const Case cases[] = {
        {"plain", false, 3, 3},
        {"urgent with a smaller limit", true, 3, 10},
        {"urgent with a larger limit", true, 12, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawPeer peer;
        TestSocket& s = scripted(peer, 500,
                                 {{SocketSettings::OptionMaxNumRetries, c.retries},
                                  {SocketSettings::OptionMinResendPeriod, 100},
                                  {SocketSettings::OptionMaxResendPeriod, 400}});
        // Before any round trip has been measured, the period stands at 250, halfway between the
        // limits of 100 and 400 set above.
        EXPECT_EQ(s.getSocketOption(SocketSettings::OptionResendPeriod), 250);
        // A first datagram acknowledged at once: a round trip of 0 sets the period to its least.
        s.writePacket(packet(20));
        sendTo(peer, s, 0x0008, record(500, 0));
        // By the sum checked in TheResendPeriodFollowsTheRoundTrips, a round trip of 0 would give
        // 0 + 50 + 20 + 0 = 70, which is raised to the minimum of 100. Starting from a known
        // period makes the time-outs below predictable.
        EXPECT_EQ(s.getSocketOption(SocketSettings::OptionResendPeriod), 100);
        // Takes the first datagram away from the peer, so that the later count starts with the
        // unacknowledged one.
        peer.receive();
        zvtest::LogCapture log;
        s.writePacket(packet(20, OutgoingPacket::TransmissionReliable, c.urgent));
        ASSERT_TRUE(m_loop.runUntil([&] { return s.getState() == Socket::StateError; }, 60000));
        m_loop.drain();
        const std::string text = log.finish();
        EXPECT_EQ(s.getLastError(), Socket::ErrorSendTimeout);
        // Sent once, resent the allowed number of times, then a hard close to the peer.
        const std::vector<std::vector<uint8_t>> got = peer.receive();
        // With 3 resends this is 1 + 3 + 1 = 5 datagrams. The longest row takes 100 + 200 + 11 *
        // 400 = 4700, far below the send timeout of 30000, so the resend limit is what ends it.
        ASSERT_EQ(got.size(), static_cast<size_t>(1 + c.resends + 1));
        for (int i = 1; i <= c.resends; ++i)
            EXPECT_EQ(got[static_cast<size_t>(i)], got[0]) << "resent unchanged " << i;
        EXPECT_EQ(got.back(), headerBytes(0, 0x0014, 40, s.getLocalAddress().getVirtualPort()));
        // The time-out doubles up to the longest resend period.
        std::vector<int> expected(static_cast<size_t>(c.resends + 1), 400);
        // There is one time-out more than there are resends, because the last expiry finds the
        // limit used up and disconnects. Three resends give 100, 200, 400, 400.
        expected[0] = 100;
        expected[1] = 200;
        EXPECT_EQ(resendTimeouts(text), expected);
        EXPECT_EQ(nettest::countOf(text, "Resending packet -- packet loss"), c.resends);
        // The datagram named is 501, because 500 was used by the one that was acknowledged.
        EXPECT_NE(text.find("Maximum number of resends exceeded for 501 -- disconnecting!"), std::string::npos);
        // Acknowledgements stopped for more than five acknowledgement periods while resending.
        EXPECT_GE(s.m_events.count(RDPSocket::EventQoS, QoSInfo::EventNoAcknowledgement), 1);
        m_sockets.clear();
    }
}

// Ordered datagrams that were overtaken by a newer one are not worth repeating. Of 70, 71 and 72,
// all unacknowledged, only 72 is sent again, three times, before the socket gives up.
TEST_F(RDPSocketTest, AnOrderedTimeoutResendsOnlyTheNewest)
{
    RawPeer peer;
    TestSocket& s = scripted(peer, 70, {{SocketSettings::OptionMaxNumRetries, 3}});
    for (int i = 0; i < 3; ++i)
        s.writePacket(packet(20, OutgoingPacket::TransmissionOrdered));
    zvtest::LogCapture log;
    ASSERT_TRUE(m_loop.runUntil([&] { return s.getState() == Socket::StateError; }, 60000));
    const std::vector<std::vector<uint8_t>> got = peer.receive();
    // Three first sendings, three resends of the newest, and one closing datagram after the limit.
    ASSERT_EQ(got.size(), 3u + 3u + 1u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(u16At(got[i], 0), 70 + i);
        EXPECT_EQ(u16At(got[i], 2), 0x0201) << "ordered data";
    }
    for (size_t i = 3; i < 6; ++i)
        EXPECT_EQ(got[i], got[2]) << "the newest, " << i;
    const std::string text = log.finish();
    EXPECT_EQ(nettest::countOf(text, "--- Resend timeout expired: id=72, t="), 3);
    // The shorter text "id=7" would match 70 and 71 as well. An equal count of 3 shows that
    // neither of them expired. The reliable queue above logs one expiry more than its resends;
    // here the two counts are the same.
    EXPECT_EQ(nettest::countOf(text, "--- Resend timeout expired: id=7"), 3);
    EXPECT_EQ(s.getLastError(), Socket::ErrorSendTimeout);
}

// An acknowledgement covers its number and all earlier ones still in the window, and "earlier" has
// to hold where 65535 is followed by 0. Stale, future and truncated records must leave the window
// as it is.
TEST_F(RDPSocketTest, AcknowledgementsRemoveWhatTheyCoverAcrossTheWrap)
{
    RawPeer peer;
    TestSocket& s = make(m_a);
    // The first number is 65534: the open takes it, the data 65535, 0 and 1.
    kz::g_randomState = previousRandomState(0x00FFFE00u);
    // connect takes its first number from the state just set: 0x00FFFE00 >> 8 is 0xFFFE and >> 24
    // is 0, which gives 65534.
    SocketAddress to = peer.address(40);
    ASSERT_TRUE(s.connect(&to));
    sendTo(peer, s, 0x0002, {}, 9, 41);
    ASSERT_EQ(s.getState(), Socket::StateConnected);
    for (int i = 0; i < 3; ++i)
        s.writePacket(packet(10));
    std::vector<std::vector<uint8_t>> got = peer.receive();
    std::vector<uint16_t> numbers;
    // The peer has also received the open and the open acknowledgement, so datagrams without the
    // data flag are skipped before the numbers are compared.
    for (const auto& datagram : got)
        if ((u16At(datagram, 2) & RDPHeader::kFlagData) != 0)
            numbers.push_back(u16At(datagram, 0));
    EXPECT_EQ(numbers, (std::vector<uint16_t>{65535, 0, 1}));

    // remaining is the number of datagrams left in the window, and head is the oldest
    // unacknowledged number, or the next one to be sent when the window is empty.
    struct Step {
        std::vector<uint8_t> payload;
        uint32_t remaining;
        uint16_t head;
    };
    // The steps build on each other. Acknowledging 0 removes 65535 and 0 and leaves 1. The next
    // three steps change nothing, and acknowledging 1 empties the window.
    const Step steps[] = {
        {record(0, 0), 1, 1},
        {record(65535, 0), 1, 1},          // already acknowledged: nothing
        {record(5, 0), 1, 1},              // not sent yet: nothing
        {{0x01, 0x00}, 1, 1},              // cut short: ignored
        {record(1, 0), 0, 2},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::PrintToString(step.payload));
        // Moves the clock on for each step, so that an acknowledgement time equal to now can only
        // come from this step's record and not from the one before.
        m_loop.clock().advance(10);
        zvtest::LogCapture log;
        sendTo(peer, s, 0x0008, step.payload, 0, 41);
        const std::string text = log.finish();
        EXPECT_EQ(s.getReliableSendQueue().getWindow().getCount(), step.remaining);
        // The next number to send is 2, so one remaining datagram puts the head at 1. The cast
        // keeps the subtraction in 16 bits, as sequence numbers are.
        EXPECT_EQ(static_cast<uint16_t>(s.getReliableSendQueue().getSequence() - step.remaining), step.head);
        if (step.payload.size() < 4) {
            EXPECT_NE(text.find("Ignoring reliable acknowledgement record cut short (2 of 4 bytes)"), std::string::npos);
            EXPECT_NE(s.getLastAckTime(), zvtest::NetLoopback::now());
        } else {
            // Every whole record counts as an acknowledgement, whatever it removes.
            EXPECT_EQ(s.getLastAckTime(), zvtest::NetLoopback::now());
        }
    }
}

// Prepares a window with one number acknowledged and gone (201), one whose slot has been reused
// (200 by 232), and 202 to 232 in flight. Each row then names numbers in a negative
// acknowledgement, and just the ones that are in the window and already sent may go out again.
TEST_F(RDPSocketTest, NegativeAcknowledgementsResendOnlyTheNumberTheyName)
{
    RawPeer peer;
    TestSocket& s = scripted(peer, 200);
    s.writePacket(packet(10));
    sendTo(peer, s, 0x0008, record(200, 0));
    for (int i = 0; i < 31; ++i)
        s.writePacket(packet(10));
    // 201 to 231 fill the window with 31 datagrams. Acknowledging 201 makes the room that 232
    // needs.
    sendTo(peer, s, 0x0008, record(201, 0));
    // 232 now sits in the slot of 200.
    s.writePacket(packet(10));
    ASSERT_EQ(s.getReliableSendQueue().getWindow().getCount(), 31u);
    // With 32 slots, 200 and 232 share one, since both leave a remainder of 8. A lookup by slot
    // alone would resend 232 for 200, so the stored number has to be compared.
    ASSERT_EQ(s.getReliableSendQueue().getWindow().slot(200).m_sequence, 232);
    peer.receive();

    // claimed: the count the list gives (negative: the numbers' own count).
    auto nack = [](std::vector<uint16_t> numbers, int claimed) {
        // The wire form is a 16-bit count followed by the numbers, 16 bits each, all
        // little-endian. The buffer is sized by the real numbers, so a false count leaves a list
        // shorter than it claims.
        std::vector<uint8_t> bytes(2 + 2 * numbers.size());
        kz::ByteWriter out(bytes.data(), static_cast<int>(bytes.size()), kz::ByteOrder::Little);
        out.u16(static_cast<uint16_t>(claimed < 0 ? static_cast<int>(numbers.size()) : claimed));
        for (uint16_t n : numbers)
            out.u16(n);
        return bytes;
    };
    struct Case {
        const char* name;
        std::vector<uint16_t> numbers;
        bool unsent;
        std::vector<uint16_t> resent;
        const char* line;
        int claimed = -1;
    };
    std::vector<uint16_t> sixteen;
    // 210 to 226 are 17 numbers, 16 without 220. The first 15 end at 225, so 226 is the one that
    // must not be resent.
    for (uint16_t n = 210; n < 227; ++n)
        if (n != 220) // left unsent by an earlier case
            sixteen.push_back(n);
    const std::vector<uint16_t> fifteen(sixteen.begin(), sixteen.begin() + 15);
    // At most 15 numbers are honoured whatever the count says. That is why a claim of 65535 is
    // reported as "2 of 15": the count is capped first, then the list runs out after two numbers.
    const Case cases[] = {
        {"acknowledged", {201}, false, {}, "Not resending packet since was already acked"},
        {"the slot holds a later number", {200}, false, {}, "Not resending packet since was already acked"},
        {"in the window", {232, 210}, false, {232, 210}, "Resending packet -- packet loss"},
        {"not sent yet", {220}, true, {}, "Not resending packet since was not sent yet initially"},
        {"a list cut short", {}, false, {}, "Received negative ack for packets:"},
        {"n = 0", {}, false, {}, "Received negative ack for packets:", 0},
        {"n = 16 resends what a list may hold", sixteen, false, fifteen,
         "Negative ack claims 16 numbers; resending the first 15"},
        {"n = 65535 with two numbers", {232, 211}, false, {232, 211}, "Negative ack list cut short after 2 of 15 numbers",
         65535},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.unsent) {
            // Clears the sent flag on a datagram that already sits in the window. The socket is
            // shared by all rows, so 220 stays marked as unsent for those that follow.
            OutgoingPacket* datagram = s.getReliableSendQueue().getWindow().slot(220).m_packet;
            datagram->m_flags = static_cast<uint16_t>(datagram->m_flags & ~Packet::kFlagSent);
        }
        std::vector<uint8_t> payload = nack(c.numbers, c.claimed);
        // The cut-short row claims three numbers but carries a single byte after the count, not
        // even one whole number.
        if (c.numbers.empty() && c.claimed < 0)
            payload = {0x03, 0x00, 0xD0};
        zvtest::LogCapture log;
        // Flag word 0x0010 with a list is a negative acknowledgement on a connected socket. A
        // listener's reject uses the same word with no payload.
        sendTo(peer, s, 0x0010, payload);
        EXPECT_NE(log.finish().find(c.line), std::string::npos);
        std::vector<uint16_t> resent;
        for (const auto& datagram : peer.receive(!c.resent.empty()))
            resent.push_back(u16At(datagram, 0));
        // The order counts too: datagrams are resent in the order the list names them, 232 before
        // 210.
        EXPECT_EQ(resent, c.resent);
        EXPECT_EQ(s.getState(), Socket::StateConnected);
    }
}

// The period is the median round trip plus the acknowledgement period, a margin of 20 and one and
// a half times the mean distance from the median, then held between the two limits.
TEST_F(RDPSocketTest, TheResendPeriodFollowsTheRoundTrips)
{
    struct Case {
        const char* name;
        std::vector<int32_t> samples;
        bool lost;
        int32_t shortest;
        int32_t longest;
        int32_t period;
    };
    // Samples 40, 50, 60, 70, 200: median 60, deviation (20 + 10 + 0 + 10 + 140) / 5 = 36; with an
    // acknowledgement period of 50: 60 + 50 + 20 + 1.5 * 36.
    const std::vector<int32_t> spread = {200, 40, 70, 50, 60};
    // The samples come unsorted, so the median cannot be read by position. They give 60 + 50 + 20
    // + 54 = 184. A ceiling of 150 cuts that, a floor of 300 lifts it, and heavy loss leaves out
    // the 54 and gives 130.
    const Case cases[] = {
        {"median, period, margin and deviation", spread, false, 10, 5000, 184},
        {"capped", spread, false, 10, 150, 150},
        {"raised", spread, false, 300, 5000, 300},
        {"heavy loss drops the deviation term", spread, true, 10, 5000, 130},
        {"a negative sample counts as 0", {-5}, false, 10, 5000, 70},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row builds its own socket, so no samples carry over from the row before. It is
        // neither bound nor connected, as the calculation needs no traffic.
        TestSocket s(&m_a, settingsWith({{SocketSettings::OptionMinResendPeriod, c.shortest},
                                         {SocketSettings::OptionMaxResendPeriod, c.longest}}));
        // One loss with nothing else counted is enough for the calculator to see heavy loss.
        if (c.lost)
            s.getQoSCalculator().countLost();
        for (int32_t sample : c.samples)
            s.updateResendPeriod(sample);
        EXPECT_EQ(s.getSocketOption(SocketSettings::OptionResendPeriod), c.period);
    }
}


// Unacknowledged data already makes traffic, so the pinger holds back while a send window is not
// empty, but its timer keeps running. The shortest resend period of 3000 lies beyond the 2500
// watched, so a resend cannot be mistaken for a ping.
TEST_F(RDPSocketTest, PingsWaitWhileTheSendWindowHoldsDatagrams)
{
    RawPeer peer;
    TestSocket& s = make(m_a, {{SocketSettings::OptionMinResendPeriod, 3000}, {SocketSettings::OptionMaxResendPeriod, 5000}});
    SocketAddress to = peer.address(40);
    ASSERT_TRUE(s.connect(&to));
    sendTo(peer, s, 0x0002, {}, 9, 41);
    ASSERT_EQ(s.getState(), Socket::StateConnected);
    // The connection's bandwidth probing would send too: this test watches the pinger alone.
    s.getQoSCalculator().reset();
    peer.receive();
    s.writePacket(packet(10));
    const uint32_t start = zvtest::NetLoopback::now();
    zvtest::LogCapture log;
    ASSERT_TRUE(m_loop.runUntil([&] { return zvtest::NetLoopback::now() - start >= 2500; }));
    const std::string text = log.finish();
    // With a ping period of 1000, the 2500 watched contain two expiries. Both find one datagram in
    // the reliable window and put the ping off.
    EXPECT_EQ(nettest::countOf(text, "Deferring ping sending since send window not empty (rsq=1, osq=0)"), 2);
    EXPECT_EQ(peer.receive().size(), 1u) << "the data only, no ping";

    // Acknowledged, the window is empty and the next expiry pings.
    sendTo(peer, s, 0x0008, record(s.getReliableSendQueue().getSequence() - 1, 0), 0, 41);
    const uint32_t sent = s.getLastSendTime();
    ASSERT_TRUE(m_loop.runUntil([&] { return s.getLastSendTime() != sent; }, 2000));
    const std::vector<std::vector<uint8_t>> got = peer.receive();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], headerBytes(0, 0x0003, 41, s.getLocalAddress().getVirtualPort()));
}

// Brings a socket into each state, with as much unfinished work as that state can hold, and posts
// a reset. Whatever the start, the socket must end in StateNone with its port, timers, windows and
// queues released, and the peer hears a hard close only from a connected or closing socket.
TEST_F(RDPSocketTest, AResetReturnsEveryStateToNone)
{
    struct Case {
        const char* name;
        uint8_t state;
        bool hardCloseOnTheWire;
    };
    const Case cases[] = {
        {"none", Socket::StateNone, false},           {"inited", Socket::StateInited, false},
        {"bound", Socket::StateBound, false},         {"listening", Socket::StateListening, false},
        {"connecting", Socket::StateConnecting, false}, {"connected", Socket::StateConnected, true},
        {"closing", Socket::StateClosing, true},      {"error", Socket::StateError, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawPeer peer;
        TestSocket& s = make(m_a);
        const uint16_t port = s.getLocalAddress().getVirtualPort();
        SocketAddress to = peer.address(40);
        // StateBound has no branch because make already binds the socket. StateNone is reached by
        // a first reset, so the posted one also shows that resetting twice does no harm.
        switch (c.state) {
        case Socket::StateNone:
            s.reset();
            break;
        case Socket::StateInited:
            s.close(true);
            break;
        case Socket::StateListening:
            ASSERT_TRUE(s.listenInternal(3));
            // Leaves one request in the backlog, so that the reset has something to discard.
            sendTo(peer, s, 0x0002, {}, 5, 42);
            ASSERT_EQ(s.getBacklogCount(), 1);
            break;
        case Socket::StateConnecting:
            ASSERT_TRUE(s.connect(&to));
            break;
        case Socket::StateConnected:
        case Socket::StateClosing:
        case Socket::StateError:
            s.enter(Socket::StateConnected, to);
            s.getReliableSendQueue().setSequence(300);
            s.getOrderedSendQueue().setSequence(300);
            s.writePacket(packet(10));
            s.writePacket(packet(10, OutgoingPacket::TransmissionOrdered));
            // Appending to the queue directly skips the sending. Together with the two writes
            // above, this leaves a datagram in each window and a packet that is still waiting when
            // the reset comes.
            s.getReliableSendQueue().append(packet(10));
            // A soft close waits for acknowledgements. The scripted peer sends none, so the socket
            // stays in StateClosing until the reset.
            if (c.state == Socket::StateClosing)
                s.close(false);
            if (c.state == Socket::StateError)
                s.setError(Socket::ErrorNetwork);
            break;
        default:
            break;
        }
        // Confirms that the setup really reached the state named by the row; otherwise the reset
        // would be tested from the wrong start.
        ASSERT_EQ(s.getState(), c.state);
        // Throws away what the setup itself put on the wire. Several states send nothing, hence
        // the false.
        peer.receive(false);

        zvtest::LogCapture log;
        s.postOperation(kz::io::IOEvent::CodeReset);
        m_loop.drain();
        const std::string text = log.finish();
        EXPECT_EQ(s.getState(), Socket::StateNone);
        // The log line names the state the socket was in when the reset began, so it shows that
        // the posted operation met the intended state.
        EXPECT_EQ(text.find(std::string("Resetting socket in state '") + Socket::getStateName(c.state) + "'") !=
                      std::string::npos,
                  true);
        const std::vector<std::vector<uint8_t>> got = peer.receive(c.hardCloseOnTheWire);
        EXPECT_EQ(got.size(), c.hardCloseOnTheWire ? 1u : 0u);
        if (c.hardCloseOnTheWire && !got.empty()) {
            EXPECT_EQ(u16At(got[0], 2), 0x0014);
        }
        // Asks that the port no longer leads to this socket, whatever else the lookup may return.
        EXPECT_NE(m_a.findSocket(port), &s);
        EXPECT_FALSE(s.getPinger().isPending());
        // Pending resend timers would otherwise fire for datagrams whose windows have just been
        // emptied.
        EXPECT_FALSE(s.getReliableSendQueue().isPending());
        EXPECT_FALSE(s.getOrderedSendQueue().isPending());
        EXPECT_TRUE(s.getReliableSendQueue().getWindow().isEmpty());
        EXPECT_TRUE(s.getOrderedSendQueue().getWindow().isEmpty());
        EXPECT_TRUE(s.getReliableSendQueue().getUnsent().isEmpty());
        EXPECT_EQ(s.getBacklogCount(), 0);
        EXPECT_TRUE(m_connection.getRing().isEmpty()) << "waiting packets went back to the connection";
        m_sockets.clear();
    }
}

} // namespace rdpsocket
