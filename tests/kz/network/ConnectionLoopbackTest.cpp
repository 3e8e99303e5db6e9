/*
 * Takes a reliable connection through its whole life over the loopback address. A client connects
 * to a listening socket, its peer is taken from the backlog, packets travel from the client to the
 * accepted side, and the client disconnects. The two ends make progress only while the loop runs,
 * so results that depend on the peer are checked after runUntil or drain. The second test follows
 * the same path without a data listener and checks that the incoming ring still empties.
 */
#include "tests/kz/network/ConnectionFixture.h"

namespace conntest {
namespace {

// A packet of the connection's ring carrying the bytes, sent reliably in a send class.
void send(Connection& connection, const std::vector<uint8_t>& bytes, uint8_t sendClass)
{
    // A fatal assertion returns only from the function it stands in, and that function must return
    // void. After a failure here the calling test therefore runs on.
    OutgoingPacket* packet = connection.allocatePacket();
    ASSERT_NE(packet, nullptr);
    ASSERT_EQ(packet->append(bytes.data(), static_cast<uint32_t>(bytes.size())), bytes.size());
    packet->m_type = OutgoingPacket::TransmissionReliable;
    packet->m_sendClass = sendClass;
    connection.queuePacket(packet);
}

TEST_F(ConnectionTest, ConnectAcceptExchangeAndLoseAConnectionOverLoopback)
{
    RDPSocket* listening = listener();
    ASSERT_NE(listening, nullptr);
    Connection* client = own(m_factory->connect(listening->getLocalAddress(), 0));
    ASSERT_NE(client, nullptr);
    EXPECT_FALSE(m_factory->hasFailed());
    EXPECT_EQ(client->getState(), Connection::StateInited);
    EXPECT_EQ(client->getRemoteAddress(), listening->getLocalAddress());
    Recorder clientEvents;
    clientEvents.m_skipProbing = true;
    client->addControlListener(&clientEvents);
    EXPECT_TRUE(client->connect(-1));
    EXPECT_EQ(client->getDirection(), Connection::DirectionConnecting);
    // accept() gives null while the backlog is empty, as the next test checks, so the client's
    // attempt must have arrived before it is called.
    ASSERT_TRUE(m_loop.runUntil([&] { return listening->getBacklogCount() == 1; }));

    Connection* accepted = own(listening->accept());
    ASSERT_NE(accepted, nullptr);
    EXPECT_EQ(accepted->getDirection(), Connection::DirectionAccepted);
    // The accepted side is connected as soon as accept() returns, before a listener can be
    // attached to it. Its recorder therefore stays empty until the loss, while the client's hears
    // "connected".
    EXPECT_EQ(accepted->getState(), Connection::StateConnected);
    EXPECT_EQ(m_factory->findConnection(accepted->getSocket()->getNumber()), accepted);
    Recorder acceptedEvents;
    acceptedEvents.m_skipProbing = true;
    accepted->addControlListener(&acceptedEvents);
    Received received;
    accepted->setDataListener(&received);
    ASSERT_TRUE(m_loop.runUntil([&] { return client->getState() == Connection::StateConnected; }));
    m_loop.drain();
    EXPECT_EQ(clientEvents.joined(), "connected");
    EXPECT_EQ(acceptedEvents.joined(), "");
    EXPECT_EQ(accepted->getState(), Connection::StateConnected);

    // Packets through the send queues reach the data listener, and go back to the socket.
    send(*client, {1, 2, 3}, PrioritySettings::ClassCritical);
    send(*client, std::vector<uint8_t>(1381, 9), PrioritySettings::ClassNormal);
    ASSERT_TRUE(m_loop.runUntil([&] { return received.m_payloads.size() == 2; }));
    // Each arrives whole as a stream packet: its type byte read into the packet, its bytes after.
    EXPECT_EQ(received.m_payloads[0], (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(received.m_payloads[1], std::vector<uint8_t>(1381, 9));
    EXPECT_EQ(received.m_types, (std::vector<uint8_t>(2, OutgoingPacket::TransmissionReliable)));
    m_loop.drain();
    EXPECT_TRUE(accepted->getSocket()->getIncomingRing().isEmpty());

    // The accepted side was never told of its connection, but hears of its loss.
    client->disconnect(false);
    // disconnect() only begins the close; both ends reach StateClosed later, while the loop runs.
    EXPECT_EQ(client->getState(), Connection::StateClosing);
    ASSERT_TRUE(m_loop.runUntil([&] {
        return accepted->getState() == Connection::StateClosed && client->getState() == Connection::StateClosed;
    }));
    // The end that closes gets LocalReset (1) and its peer RemoteReset (2), so the text is
    // "disconnected:2" here and "connected,disconnected:1" for the client.
    EXPECT_EQ(acceptedEvents.joined(), "disconnected:" + std::to_string(Connection::DisconnectionReasonRemoteReset));
    EXPECT_EQ(clientEvents.joined(),
              "connected,disconnected:" + std::to_string(Connection::DisconnectionReasonLocalReset));
}

TEST_F(ConnectionTest, PacketsWithoutADataListenerGoBackToTheSocket)
{
    RDPSocket* listening = listener();
    ASSERT_NE(listening, nullptr);
    EXPECT_EQ(listening->accept(), nullptr);
    Connection* client = own(m_factory->connect(listening->getLocalAddress(), 0));
    ASSERT_NE(client, nullptr);
    client->connect(-1);
    ASSERT_TRUE(m_loop.runUntil([&] { return listening->getBacklogCount() == 1; }));
    Connection* accepted = own(listening->accept());
    ASSERT_NE(accepted, nullptr);
    ASSERT_TRUE(m_loop.runUntil([&] { return client->getState() == Connection::StateConnected; }));
    // One burst: the packets reach the socket in one write.
    for (int i = 0; i < 40; ++i)
        send(*client, std::vector<uint8_t>(100, static_cast<uint8_t>(i)), PrioritySettings::ClassCritical);
    auto* socket = dynamic_cast<RDPSocket*>(client->getSocket());
    ASSERT_NE(socket, nullptr);
    // Without this drain the window could be empty merely because no packet had reached the socket
    // yet, and the wait below would end at once.
    m_loop.drain();
    ASSERT_TRUE(m_loop.runUntil([&] { return socket->getReliableSendQueue().getWindow().isEmpty(); }));
    m_loop.drain();
    // All 40 packets must have left the ring although nobody took their payloads; a packet kept by
    // the connection would show here.
    EXPECT_TRUE(accepted->getSocket()->getIncomingRing().isEmpty());
}

} // namespace
} // namespace conntest
