/*
 * Checks who holds a connection from its making to its deletion: the factory's pool, the manager's
 * list, the network's owner table and the services attached to it. Connections are made on
 * loopback sockets and mostly driven by hand, through events passed to onEvent or a clock the test
 * advances. A recycled connection is asked to reset and may be deleted only when that reset has
 * finished, which takes rounds of the loop. The pool tests therefore pump the loop, either
 * themselves or through the factory's wait hook.
 */
#include "kz/network/kzConnectionManager.h"
#include "kz/network/kzService.h"
#include "tests/kz/network/ConnectionFixture.h"

namespace conntest {
namespace {

using kz::network::ConnectionManager;

// Gives the factory a wait hook that counts its calls and runs the loop. deleteConnections blocks
// the thread that also drives the loop, so without the hook a pending reset could not finish while
// it waits.
class ConnectionPoolTest : public ConnectionTest {
protected:
    ConnectionPoolTest()
    {
        // Each wait of deleteConnections is one round of the pump.
        m_factory->setWaitRound([this] {
            ++m_waits;
            m_loop.round();
        });
    }
    // A connection of the factory on a socket bound to the loopback address.
    Connection* made()
    {
        Connection* c = m_factory->createConnectionOnSocket(m_factory->getSocket(loopbackAddress(), 0), 0);
        // The function returns a value, so a fatal assertion cannot be used here. A null is
        // recorded and still returned, and tests that depend on the pointer assert it again.
        EXPECT_NE(c, nullptr);
        return c;
    }
    int m_waits = 0;
};

TEST_F(ConnectionPoolTest, PoolingNeedsATransportAndMakesInitialisedConnections)
{
    {
        zvtest::LogCapture log;
        m_factory->poolConnections(0, 2);
        const std::string text = log.finish();
        EXPECT_NE(text.find("Pooling 2 connections\n"), std::string::npos);
        // Both attempts are made and each logs its own failure: the first one does not end the
        // pooling.
        EXPECT_EQ(nettest::countOf(text, "Transport protocol selection not implemented\n"), 2);
        EXPECT_NE(text.find("Pooled successfully only 0/2 connections\n"), std::string::npos);
        EXPECT_EQ(m_factory->getPoolCount(), 0);
    }
    m_factory->poolConnections(ProtocolSettings::DescRUDP, 2);
    ASSERT_EQ(m_factory->getPoolCount(), 2);
    for (int i = 0; i < 2; ++i) {
        Connection* c = m_factory->getPooled(i);
        EXPECT_EQ(c->getState(), Connection::StateInited);
        EXPECT_EQ(c->getPacketSize(), kMtu);
        EXPECT_EQ(c->getHeadroom(), Connection::kPlainHeadroom);
        ASSERT_NE(c->getSocket(), nullptr);
        EXPECT_EQ(c->getSocket()->getState(), Socket::StateInited);
        // A pooled connection is already registered under its socket's number, before anyone has
        // taken it from the pool.
        EXPECT_EQ(m_factory->findConnection(c->getSocket()->getNumber()), c);
        // The socket is the first layer, the connection the last.
        ASSERT_EQ(c->getLayers().getCount(), 2);
        EXPECT_EQ(c->getLayers()[0], c->getSocket());
        EXPECT_EQ(c->getLayers()[1], c);
    }
}

// One connection can finish its reset and one cannot, so a single call shows both outcomes: the
// first is deleted, the second is given up after a bounded number of waits and stays in the pool.
TEST_F(ConnectionPoolTest, DeleteConnectionsDeletesResetOnesAndKeepsOneThatNeverResets)
{
    Connection* reset = made();
    ASSERT_NE(reset, nullptr);
    // Recycled twice, pooled once.
    m_factory->recycleConnection(reset);
    m_factory->recycleConnection(reset);
    EXPECT_EQ(m_factory->getPoolCount(), 1);
    // A connection whose socket never answers a reset.
    auto* stuck = new SocketConnection(m_connection, nullptr);
    // Without a socket init() fails. The qualified call below runs the base class's init directly
    // and leaves the connection in StateInited, a state from which no socket will ever take it to
    // StateNone.
    EXPECT_FALSE(stuck->init());
    stuck->Connection::init();
    m_factory->recycleConnection(stuck);
    EXPECT_EQ(m_factory->getPoolCount(), 2);

    zvtest::LogCapture log;
    m_factory->deleteConnections();
    const std::string text = log.finish();
    EXPECT_NE(text.find("Deleting 2 pooled connections\n"), std::string::npos);
    EXPECT_NE(text.find("\tdeleting <"), std::string::npos);
    EXPECT_NE(text.find("\tcould not delete connection ["), std::string::npos);
    // The stuck connection alone accounts for 100 of these lines. The other may add some while its
    // reset is under way, so the count has only a lower bound.
    EXPECT_GE(nettest::countOf(text, "Connection not reset (StateInited) when deleting -- waiting...\n"), 100);
    // The reset one took a round or two, the stuck one all 100 waits.
    EXPECT_GE(m_waits, 100);
    EXPECT_LE(m_waits, 103);
    // Giving up does not free the connection: it is still pooled and can still be reached through
    // getPooled.
    ASSERT_EQ(m_factory->getPoolCount(), 1);
    EXPECT_EQ(m_factory->getPooled(0), stuck);
}

TEST_F(ConnectionPoolTest, ManagerClosesRecyclesAndRemovesIdleConnections)
{
    ConnectionManager manager(m_factory);
    Connection* connected = made();
    Connection* closed = made();
    Connection* inited = made();
    for (Connection* c : {connected, closed, inited})
        manager.addConnection(c);
    // Played the way the socket reports it.
    connected->onEvent(kz::io::IOMessage(kz::io::IOEvent(Connection::EventConnected, 0, nullptr), nullptr));
    closed->onEvent(kz::io::IOMessage(kz::io::IOEvent(Connection::EventConnected, 0, nullptr), nullptr));
    closed->onEvent(kz::io::IOMessage(kz::io::IOEvent(Connection::EventClosed, 3, nullptr), nullptr));

    // Of the three, the closed one and the one that never connected count as idle. They leave the
    // list for the pool, so the list goes from 3 to 1 and the pool from 0 to 2.
    manager.removeIdle();
    EXPECT_EQ(manager.getConnections().getCount(), 1);
    EXPECT_EQ(manager.getConnections()[0], connected);
    EXPECT_EQ(m_factory->getPoolCount(), 2);

    // Without force the connection is only asked to close. It stays in the list in StateClosing,
    // and updateIdle cannot report IdleYes while it is there.
    manager.closeAll(false);
    EXPECT_EQ(manager.getIdle(), ConnectionManager::IdleClosing);
    EXPECT_EQ(connected->getState(), Connection::StateClosing);
    EXPECT_EQ(manager.getConnections().getCount(), 1);
    manager.updateIdle();
    EXPECT_EQ(manager.getIdle(), ConnectionManager::IdleClosing);

    // With force the manager does not wait for the close: the last connection goes to the pool at
    // once, which makes 3.
    manager.closeAll(true);
    EXPECT_EQ(manager.getIdle(), ConnectionManager::IdleYes);
    EXPECT_EQ(manager.getConnections().getCount(), 0);
    EXPECT_EQ(m_factory->getPoolCount(), 3);
    // Every pooled connection was asked to reset; the pump brings them to StateNone.
    m_loop.drain();
    for (int i = 0; i < m_factory->getPoolCount(); ++i)
        EXPECT_EQ(m_factory->getPooled(i)->getState(), Connection::StateNone);
    // The resets are complete by now, so no connection is left behind as the stuck one was in the
    // test above.
    m_factory->deleteConnections();
    EXPECT_EQ(m_factory->getPoolCount(), 0);
}

TEST_F(ConnectionPoolTest, OwnerTableCountsAConnectionOnceAndIgnoresUnknownNumbers)
{
    Connection* c = own(made());
    ASSERT_NE(c, nullptr);
    const int32_t number = c->getSocket()->getNumber();
    ASSERT_GE(number, 0);
    // Only the addresses matter, as two distinct owners; the values are not read in this test.
    int owners[2];
    m_network->registerConnectionOwner(*c, &owners[0]);
    m_network->registerConnectionOwner(*c, &owners[1]);
    EXPECT_EQ(m_network->getConnectionOwners().getUsedCount(), 1);
    // The table is keyed by the socket's number, so the second registration replaces the first
    // owner and the count stays at 1.
    EXPECT_EQ(m_network->getConnectionOwners().find(number), &owners[1]);

    // A connection whose socket number lies beyond the table changes nothing.
    Connection* other = own(made());
    m_network->unregisterConnectionOwner(*other);
    EXPECT_EQ(m_network->getConnectionOwners().getUsedCount(), 1);
    m_network->unregisterConnectionOwner(*c);
    EXPECT_EQ(m_network->getConnectionOwners().getUsedCount(), 0);
    EXPECT_EQ(m_network->getConnectionOwners().find(number), nullptr);
}

TEST_F(ConnectionPoolTest, ADeletedConnectionTakesItsSocketAlsoWhenTheTransportIsShared)
{
    // A shared transport layer stays with the protocol factory; the socket is the connection's.
    m_network->getProtocolFactory()->setShared(ProtocolSettings::DescRUDP);
    // The first socket also opens the endpoint's UDP socket.
    own(made());
    // Taken while the first connection is alive, so that the endpoint's own device is already
    // included. The second connection then accounts for exactly one device, which must go when it
    // is deleted.
    const int32_t before = m_loop.io().getDeviceManager().getDeviceCount();
    Connection* c = made();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(m_loop.io().getDeviceManager().getDeviceCount(), before + 1);
    delete c;
    EXPECT_EQ(m_loop.io().getDeviceManager().getDeviceCount(), before);
}

// A NAT negotiator whose progress the test sets.
class Negotiator : public kz::network::Service {
public:
    Negotiator() : Service(kz::network::ServiceSettings::DescNATNegotiator) {}
    void stop() override { ++m_stops; }
    // Hands out the address of the member, so what the test writes to m_found later is what the
    // connection reads.
    const SocketAddress* getNegotiatedAddress() const override { return &m_found; }
    void set(int32_t state) { m_state = state; }
    SocketAddress m_found{ProtocolSettings::DescRUDP};
    int m_stops = 0;
};

class NegotiatingServices : public kz::network::ServiceFactory {
public:
    kz::network::Service* getService(int32_t index) override
    {
        if (index != kz::network::ServiceSettings::DescNATNegotiator)
            return nullptr;
        // m_made lets the test reach the service that was handed to the connection; the request
        // for it comes from inside the making of that connection.
        m_made = new Negotiator();
        return m_made;
    }
    Negotiator* m_made = nullptr;
};

TEST_F(ConnectionPoolTest, ANatNegotiatorServiceLeadsTheConnectBeforeTheSocketConnects)
{
    using kz::network::Service;
    using kz::network::ServiceSettings;
    auto& descriptors = m_network->getNetworkSettings().m_services;
    descriptors.at(ServiceSettings::DescPinger);
    descriptors.at(ServiceSettings::DescNATNegotiator).m_parameters.at(ServiceSettings::ParameterActive).set(1);
    auto* services = new NegotiatingServices();
    services->configure(&descriptors);
    // The factory must be in place before made() is called, because a connection gets its services
    // while it is being made.
    m_network->setServiceFactory(services);

    Connection* c = own(made());
    ASSERT_NE(c, nullptr);
    Negotiator* nat = services->m_made;
    ASSERT_NE(nat, nullptr);
    ASSERT_EQ(c->getServices().getCount(), 1);
    EXPECT_EQ(nat->getOwner(), c);
    EXPECT_EQ(nat->getState(), Service::StateInitialized);

    // False here means that the socket has not been asked to connect yet: the negotiation comes
    // first. The call still counts as an attempt.
    EXPECT_FALSE(c->connect(0));
    EXPECT_EQ(c->getState(), Connection::StateNATNegotiating);
    EXPECT_EQ(nat->getState(), Service::StateRunning);
    EXPECT_EQ(c->getConnectAttempts(), 1u);
    // Time moves only by hand, so the poll needs both the step and a round. The service is still
    // running, so this poll leaves the connection negotiating.
    m_loop.clock().advance(101);
    m_loop.round();
    EXPECT_EQ(c->getState(), Connection::StateNATNegotiating);

    // Negotiated: the poll takes the address the service found and stops it.
    nat->m_found = loopbackAddress();
    nat->m_found.setPort(4321);
    nat->m_found.setVirtualPort(9);
    nat->set(Service::StateNegotiated);
    m_loop.clock().advance(101);
    m_loop.round();
    EXPECT_EQ(c->getRemoteAddress(), nat->m_found);
    EXPECT_EQ(nat->m_stops, 1);
    // The next connect goes to the socket at once.
    EXPECT_TRUE(c->connect(0));
    EXPECT_EQ(c->getState(), Connection::StateConnecting);
    // The call that led to the negotiation was the first attempt, so this one makes 2.
    EXPECT_EQ(c->getConnectAttempts(), 2u);
}

} // namespace
} // namespace conntest
