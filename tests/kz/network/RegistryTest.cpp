/*
 * Checks how protocols, sockets and protocol stacks are looked up and built from descriptor
 * tables, how released sockets are deleted later by a timer, how a host record is saved and
 * loaded, and what the service factory returns. The fixture fills the tables and gives the
 * factories pointers to them, so a test can still change a descriptor in place before a lookup.
 * Many outcomes are visible just as log text, which is why calls are wrapped in a log capture.
 * Deletions made by the factories and the socket manager are observed through counters that the
 * test classes raise in their destructors.
 */
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/network/kzConnectionFactory.h"
#include "kz/network/kzHost.h"
#include "kz/network/kzProtocol.h"
#include "kz/network/kzProtocolFactory.h"
#include "kz/network/kzProtocolStack.h"
#include "kz/network/kzServiceFactory.h"
#include "kz/network/kzSocket.h"
#include "kz/network/kzSocketAddress.h"
#include "kz/network/kzSocketFactory.h"
#include "kz/network/kzSocketManager.h"
#include "kz/system/kzTimerManager.h"
#include "tests/kz/network/NetworkTestConfig.h"
#include "tests/support/FakeClock.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using kz::network::ConnectionFactory;
using kz::network::Protocol;
using kz::network::ProtocolFactory;
using kz::network::ProtocolSettings;
using kz::network::ProtocolStack;
using kz::network::Socket;
using kz::network::SocketSettings;

// Global because the sockets are deleted by the manager, out of the test's sight. The fixture sets
// it back to 0 before each of its tests, so the counts start afresh.
int g_socketsDestroyed = 0;

// Behaves as the base socket does and adds just the count on destruction, which is how a test
// learns that someone else deleted it.
class TestSocket : public Socket {
public:
    TestSocket(int32_t type, uint32_t transport, const ProtocolSettings& protocol, const SocketSettings& settings)
        : Socket(static_cast<uint8_t>(type), transport, protocol, settings)
    {
    }
    ~TestSocket() override { ++g_socketsDestroyed; }
};

// Makes a TestSocket for whichever types it was registered with. It holds references to the
// protocol factory and the counter, so both must outlive it; its destructor still writes to the
// counter.
class TestSocketFactory : public kz::network::SocketFactory {
public:
    TestSocketFactory(std::vector<int32_t> types, const ProtocolFactory& protocols, int& destroyed)
        : m_protocols(protocols), m_destroyed(destroyed)
    {
        for (int32_t type : types)
            addSocketType(type);
    }
    ~TestSocketFactory() override { ++m_destroyed; }

    // The transport number doubles as the index of the protocol descriptor. A transport without a
    // descriptor gets the static empty settings, so the null pointer is not dereferenced. The
    // caller owns the returned socket.
    Socket* createSocket(int32_t type, uint32_t transport, const SocketSettings& descriptor) override
    {
        static const ProtocolSettings none;
        const ProtocolSettings* protocol = m_protocols.getDescriptor(static_cast<int32_t>(transport));
        return new TestSocket(type, transport, protocol != nullptr ? *protocol : none, descriptor);
    }

private:
    const ProtocolFactory& m_protocols;
    int& m_destroyed;
};

// Descriptors: 5 "udp" (transport, packet orientation, carried by socket type 4), 6 "rudp"
// (transport, reliable, no socket type), 9 the fragmenter, 10 "zlib" (compression).
class RegistryTest : public testing::Test {
protected:
    // Runs before each test with fresh tables. The factories receive addresses, not contents, so
    // the tables have to stay in place for as long as the factories are used.
    void SetUp() override
    {
        g_socketsDestroyed = 0;
        ProtocolSettings& udp = m_protocolDescriptors.at(ProtocolSettings::DescUDP);
        udp.m_parameters.at(ProtocolSettings::ParameterName) = "udp";
        udp.m_parameters.at(ProtocolSettings::ParameterLayer) = "4";
        // This option leads from a transport to the socket type that carries it. The "rudp" entry
        // below leaves it unset, which is what makes its socket request fail later on.
        udp.m_options.at(ProtocolSettings::OptionSocket).set(SocketSettings::DescWin32);
        udp.m_properties.at(ProtocolSettings::PropertyPacketOrientation).set(1);
        ProtocolSettings& rudp = m_protocolDescriptors.at(ProtocolSettings::DescRUDP);
        rudp.m_parameters.at(ProtocolSettings::ParameterName) = "rudp";
        rudp.m_parameters.at(ProtocolSettings::ParameterLayer) = "4";
        rudp.m_properties.at(ProtocolSettings::PropertyReliability).set(1);
        ProtocolSettings& fragmenter = m_protocolDescriptors.at(ProtocolSettings::DescFragmenter);
        // Layers are stored as text but looked up as numbers: "5" here is matched by the argument
        // 5 of findProtocol.
        fragmenter.m_parameters.at(ProtocolSettings::ParameterLayer) = "5";
        fragmenter.m_properties.at(ProtocolSettings::PropertyFragmentation).set(1);
        ProtocolSettings& zlib = m_protocolDescriptors.at(ProtocolSettings::DescZLib);
        zlib.m_parameters.at(ProtocolSettings::ParameterName) = "zlib";
        zlib.m_parameters.at(ProtocolSettings::ParameterLayer) = "5";
        zlib.m_properties.at(ProtocolSettings::PropertyCompression).set(1);
        m_protocols.setDescriptors(&m_protocolDescriptors);
        m_factory.configure(&m_connection, &m_sockets, &m_streams);
    }

    // The result is a raw pointer because addSocketFactory takes ownership. A test must hand it
    // over and not delete it.
    TestSocketFactory* newSocketFactory(std::vector<int32_t> types)
    {
        return new TestSocketFactory(std::move(types), m_protocols, m_factoriesDestroyed);
    }

    ProtocolFactory::Descriptors m_protocolDescriptors;
    ProtocolFactory m_protocols;
    kz::network::ConnectionSettings m_connection;
    ConnectionFactory::SocketDescriptors m_sockets;
    ConnectionFactory::StreamDescriptors m_streams;
    int m_factoriesDestroyed = 0;
    // Declared last and so destroyed first: the socket factories it deletes can still reach the
    // protocol factory and raise m_factoriesDestroyed.
    ConnectionFactory m_factory{&m_protocols};
};

// Property sets are bit masks, one bit per property index. The best match may leave bits uncovered
// and reports them, while the exact search also takes the layer into account.
TEST_F(RegistryTest, ProtocolsAreFoundByExactSetOrByBestMatch)
{
    // A (index 2) provides {1, 2} and comes before B (index 3) with {1, 2, 3}.
    ProtocolSettings& a = m_protocolDescriptors.at(2);
    a.m_properties.at(1).set(1);
    a.m_properties.at(2).set(1);
    ProtocolSettings& b = m_protocolDescriptors.at(3);
    b.m_properties.at(1).set(1);
    b.m_properties.at(2).set(1);
    b.m_properties.at(3).set(1);

    // Starts out non-zero so that the 0 expected below proves the call wrote it. Both A and B
    // cover bits 1 and 2, and the lower index wins.
    uint32_t remaining = 0xFF;
    std::unique_ptr<Protocol> best(m_protocols.findBestProtocol(1u << 1 | 1u << 2, remaining));
    ASSERT_NE(best, nullptr);
    EXPECT_EQ(best->getDesc(), 2);
    EXPECT_EQ(remaining, 0u);
    // B covers bit 3 but not bit 8, so B is returned and 1u << 8 is left over. Bit 9 alone,
    // further down, matches no protocol and gives null.
    best.reset(m_protocols.findBestProtocol(1u << 3 | 1u << 8, remaining));
    ASSERT_NE(best, nullptr);
    EXPECT_EQ(best->getDesc(), 3);
    EXPECT_EQ(remaining, 1u << 8);
    EXPECT_EQ(m_protocols.findBestProtocol(1u << 9, remaining), nullptr);

    // The same property is searched at three layers: 5 is the one zlib states, 4 finds nothing,
    // and LayerAny drops the layer condition.
    std::unique_ptr<Protocol> exact(m_protocols.findProtocol(1u << ProtocolSettings::PropertyCompression, 5));
    ASSERT_NE(exact, nullptr);
    EXPECT_EQ(exact->getDesc(), ProtocolSettings::DescZLib);
    EXPECT_EQ(m_protocols.findProtocol(1u << ProtocolSettings::PropertyCompression, 4), nullptr);
    exact.reset(m_protocols.findProtocol(1u << ProtocolSettings::PropertyCompression, ProtocolSettings::LayerAny));
    EXPECT_NE(exact, nullptr);
    // The fragmenter has a descriptor but no layer class.
    EXPECT_EQ(m_protocols.findProtocol(1u << ProtocolSettings::PropertyFragmentation, 5), nullptr);

    // Names map to descriptor indexes and are case-sensitive. An unknown name gives 0, so 0 cannot
    // be taken for a found protocol.
    EXPECT_EQ(m_protocols.findProtocolByName("rudp"), 6u);
    EXPECT_EQ(m_protocols.findProtocolByName("RUDP"), 0u);
    EXPECT_STREQ(m_protocols.getProtocolName(5).getData(), "udp");
    EXPECT_STREQ(m_protocols.getProtocolName(99).getData(), "");

    // Shared layers are made once and never deleted by release.
    m_protocols.setShared(ProtocolSettings::DescZLib);
    // Kept as a raw pointer, unlike the layers above, because the factory goes on owning a shared
    // layer; a unique_ptr here would delete it a second time.
    Protocol* shared = m_protocols.getProtocol(ProtocolSettings::DescZLib);
    EXPECT_EQ(m_protocols.getProtocol(ProtocolSettings::DescZLib), shared);
    m_protocols.releaseProtocol(shared);
    EXPECT_EQ(m_protocols.getSharedProtocol(ProtocolSettings::DescZLib), shared);
}

TEST_F(RegistryTest, SocketFactoriesServeTheirTypesAndAreDeletedOnceEach)
{
    {
        ConnectionFactory factory(&m_protocols);
        // Added before the capture begins, so that type 4 is already taken when the second factory
        // arrives.
        factory.addSocketFactory(newSocketFactory({4}));
        zvtest::LogCapture log;
        TestSocketFactory* second = newSocketFactory({4, 2});
        factory.addSocketFactory(second);
        // The first add of the second factory overrides type 4 and the repeat overrides 4 and 2,
        // which makes two messages for DescWin32 and one for DescRDP.
        factory.addSocketFactory(second);
        const std::string text = log.finish();
        EXPECT_EQ(nettest::countOf(text, "Overiding existing factory for type 'DescWin32'\n"), 2);
        EXPECT_EQ(nettest::countOf(text, "Overiding existing factory for type 'DescRDP'\n"), 1);
        EXPECT_TRUE(factory.hasSocketFactory(4));
        EXPECT_TRUE(factory.hasSocketFactory(2));
        EXPECT_FALSE(factory.hasSocketFactory(13));
    }
    // Read after the inner scope has destroyed the connection factory. Three adds of two objects
    // give two deletions: the displaced factory is not leaked and the one added twice is not
    // deleted twice.
    EXPECT_EQ(m_factoriesDestroyed, 2);
}

// The transport's descriptor decides the socket type, and that type decides the socket factory.
// Each case stops at a different point on this path, and just the last one gets a socket.
TEST_F(RegistryTest, SocketsComeFromTheTransportsSocketType)
{
    m_factory.addSocketFactory(newSocketFactory({SocketSettings::DescWin32}));
    struct Case {
        uint32_t transport;
        const char* logged; // null: nothing
    };
    const Case cases[] = {
        {0, "Transport protocol selection not implemented\n"},
        // rudp names no socket type, for which no factory exists.
        {6, "No socket factory found for socket type 'DescNone'\n"
            "Could not create a socket of the requested type 'DescNone'\n"},
        {5, nullptr},
    };
    for (const Case& c : cases) {
        zvtest::LogCapture log;
        std::unique_ptr<Socket> socket(m_factory.getSocket(c.transport));
        const std::string text = log.finish();
        if (c.logged == nullptr) {
            ASSERT_NE(socket, nullptr);
            EXPECT_EQ(socket->getSocketType(), SocketSettings::DescWin32);
            EXPECT_EQ(socket->getDesc(), 5);
            EXPECT_EQ(socket->getState(), Socket::StateNone);
            // A new socket's quality record is all zeros, not yet probed.
            const kz::network::QoSInfo zero;
            EXPECT_EQ(std::memcmp(&socket->getQoSInfo(), &zero, sizeof(zero)), 0);
            EXPECT_FALSE(socket->getQoSInfo().isProbed());
        } else {
            EXPECT_EQ(socket, nullptr);
            EXPECT_NE(text.find(c.logged), std::string::npos) << text;
        }
    }

    zvtest::LogCapture log;
    EXPECT_FALSE(m_factory.bindSocket(nullptr, kz::network::SocketAddress(5u)));
    EXPECT_NE(log.finish().find("Null socket given to bindSocket -- unable to bind\n"), std::string::npos);

    kz::network::SocketAddress local(5u);
    local.setPort(7000);
    // This overload takes the transport from the address and binds as well, so the socket comes
    // back in StateBound, where the plain one above left it in StateNone.
    std::unique_ptr<Socket> bound(m_factory.getSocket(local, 0));
    ASSERT_NE(bound, nullptr);
    EXPECT_EQ(bound->getState(), Socket::StateBound);
    EXPECT_EQ(bound->getLocalAddress().getPort(), 7000);
}

// The layer count and the log are checked together, because a fragmenter that is asked for but
// cannot be made leaves the stack as short as one that was not wanted.
TEST_F(RegistryTest, StacksGetAFragmenterOnlyBelowAStatedTransportMtu)
{
    struct Case {
        const char* what;
        uint32_t transport;
        int32_t transportMtu; // 0: not set
        int32_t socketMtu;
        uint32_t requested;
        bool mtuWarning;
        bool resolvesPacketOrientation;
        int layers;
    };
    const uint32_t compression = 1u << ProtocolSettings::PropertyCompression;
    const uint32_t fragmentation = 1u << ProtocolSettings::PropertyFragmentation;
    // In the first row 1400 exceeds 1000, so a fragmenter is looked up, yet the count stays 1
    // because that lookup yields no layer. The compression row reaches 2: the socket plus zlib.
    const Case cases[] = {
        {"transport MTU below the socket's", 5, 1000, 1400, 0, true, false, 1},
        {"transport MTU equal to the socket's", 5, 1400, 1400, 0, false, false, 1},
        {"no transport MTU", 5, 0, 1400, 0, false, false, 1},
        {"fragmentation asked for", 5, 0, 1400, fragmentation, false, false, 1},
        {"compression asked for", 5, 1400, 1400, compression, false, false, 2},
        {"transport without packet orientation", 6, 0, 1400, 0, false, true, 1},
    };
    for (const Case& c : cases) {
        ProtocolSettings& transport = m_protocolDescriptors.at(static_cast<int>(c.transport));
        // The table outlives each pass, so the MTU is put back to unset first; otherwise a value
        // from an earlier row would carry over into the rows that state none.
        transport.m_options.at(ProtocolSettings::OptionMTU) = kz::SettingNumber();
        if (c.transportMtu != 0)
            transport.m_options.at(ProtocolSettings::OptionMTU).set(c.transportMtu);
        SocketSettings socketSettings;
        socketSettings.m_options.at(SocketSettings::OptionMTU).set(c.socketMtu);
        TestSocket socket(SocketSettings::DescWin32, c.transport, transport, socketSettings);

        zvtest::LogCapture log;
        ProtocolStack stack;
        m_factory.createProtocolStack(&socket, c.requested, stack);
        const std::string text = log.finish();
        // A fragmenter is looked up for either of two reasons: the MTU comparison or an explicit
        // request. The warning belongs to the first alone.
        const bool fragmenter = c.mtuWarning || (c.requested & fragmentation) != 0;
        EXPECT_EQ(text.find("Connection MTU set higher than that of the transport protocol (1400B > 1000B) -- using "
                            "fragmenter<\n") != std::string::npos,
                  c.mtuWarning)
            << c.what;
        EXPECT_EQ(text.find("Resolving protocol for LayerApplication::PropertyFragmentation\n") != std::string::npos,
                  fragmenter)
            << c.what;
        EXPECT_EQ(
            text.find("Resolving protocol for LayerApplication::PropertyPacketOrientation\n") != std::string::npos,
            c.resolvesPacketOrientation)
            << c.what;
        ASSERT_EQ(stack.getCount(), c.layers) << c.what;
        EXPECT_EQ(stack.at(0), &socket);
        // Starts at 1 because entry 0 is the local socket, which must not be released. The layers
        // above it came from the protocol factory and go back there.
        for (int i = 1; i < stack.getCount(); ++i) {
            EXPECT_NE(text.find("\tadded protocol 'zlib' to connection stack\n"), std::string::npos);
            m_protocols.releaseProtocol(stack.at(i));
        }
    }
}

TEST_F(RegistryTest, ReleasedSocketsAreDeletedOnceBackInStateNone)
{
    // The purges fall on both sides of the 32-bit wrap of the millisecond clock.
    zvtest::FakeClock clock((uint64_t(1) << 32) - 1500);
    kz::system::TimerManager timers;
    // Set before the manager exists, so that the purge timer is scheduled on the fake time and not
    // on the real clock.
    timers.setClock(&zvtest::FakeClock::milliseconds);
    {
        // The inner scope destroys the manager before the timers it points to, and lets the checks
        // after it see what its destructor did.
        kz::network::SocketManager manager(&timers);
        SocketSettings settings;
        TestSocket* kept = new TestSocket(SocketSettings::DescWin32, 0, ProtocolSettings(), settings);
        TestSocket* idle = new TestSocket(SocketSettings::DescWin32, 0, ProtocolSettings(), settings);
        manager.addSocket(kept);
        manager.addSocket(idle);
        // Binding takes this socket out of StateNone, which holds back its deletion; the idle one
        // stays in StateNone and goes at the first purge.
        ASSERT_TRUE(kept->bind(kz::network::SocketAddress(0u)));

        manager.deleteSocketLater(kept);
        manager.deleteSocketLater(idle);
        EXPECT_TRUE(manager.isPending());
        // One millisecond past the period makes the timer due. For the two polls to straddle the
        // wrap from a start 1500 ms before it, the period has to lie between 749 and 1498 ms.
        clock.advance(kz::network::SocketManager::kPurgePeriodMs + 1);
        timers.poll(zvtest::FakeClock::milliseconds());
        EXPECT_EQ(g_socketsDestroyed, 1);
        EXPECT_EQ(manager.getPendingDeletions(), 1);
        ASSERT_EQ(manager.getSocketCount(), 1);
        EXPECT_EQ(manager.getSocket(0), kept);
        // Still waiting: the timer runs again.
        EXPECT_TRUE(manager.isPending());

        // Returns the socket to StateNone, so the next purge may delete it. With nothing left
        // waiting, the timer then stops.
        kept->reset();
        clock.advance(kz::network::SocketManager::kPurgePeriodMs + 1);
        timers.poll(zvtest::FakeClock::milliseconds());
        EXPECT_EQ(g_socketsDestroyed, 2);
        EXPECT_EQ(manager.getPendingDeletions(), 0);
        EXPECT_EQ(manager.getSocketCount(), 0);
        EXPECT_FALSE(manager.isPending());

        // One still bound at shutdown is reset and deleted with the manager.
        TestSocket* late = new TestSocket(SocketSettings::DescWin32, 0, ProtocolSettings(), settings);
        ASSERT_TRUE(late->bind(kz::network::SocketAddress(0u)));
        manager.deleteSocketLater(late);
    }
    // The third deletion comes from the manager's destructor, without another poll. The timer list
    // must be empty too, or a later poll could call into a destroyed manager.
    EXPECT_EQ(g_socketsDestroyed, 3);
    EXPECT_TRUE(timers.isEmpty());
}

TEST(HostTest, SavedFormRoundTripsAndACutRecordChangesNothing)
{
    kz::network::Host host(3);
    host.init();
    EXPECT_STREQ(host.getName().getData(), "127.0.0.1");
    host.setName("lobby-7");
    host.setValue(9);
    host.setFlag(true);
    // Four fixed bytes (value, flag and a two-byte name length, low byte first) plus the seven
    // characters of the name.
    EXPECT_EQ(host.getSavedSize(), 4u + 7u);

    unsigned char bytes[64] = {};
    kz::ByteWriter out(bytes, sizeof(bytes));
    ASSERT_TRUE(host.save(out));
    ASSERT_EQ(out.position(), 11);
    const unsigned char expected[] = {9, 1, 7, 0, 'l', 'o', 'b', 'b', 'y', '-', '7'};
    EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 11), std::vector<unsigned char>(expected, expected + 11));

    // Built with a different constructor argument from the saved host: that argument is not among
    // the 11 bytes, so a record can be loaded into another host.
    kz::network::Host copy(4);
    kz::ByteReader in(bytes, 11);
    ASSERT_TRUE(copy.load(in));
    EXPECT_STREQ(copy.getName().getData(), "lobby-7");
    EXPECT_EQ(copy.getValue(), 9);
    EXPECT_TRUE(copy.getFlag());

    kz::network::Host target(5);
    target.init();
    // Lengths 0 to 3 cut the fixed part and 4 to 10 cut the name. At 10 the value 9 and the flag
    // are already readable, yet the target must keep 0 and false, so load may not store anything
    // until the whole record has been read. One target serves all lengths, so a partial write
    // would also show in later passes.
    for (int length = 0; length < 11; ++length) {
        zvtest::LogCapture log;
        kz::ByteReader cut(bytes, length);
        EXPECT_FALSE(target.load(cut)) << length;
        EXPECT_NE(log.finish().find("Host record cut short or malformed -- host '127.0.0.1' kept\n"),
                  std::string::npos);
        EXPECT_STREQ(target.getName().getData(), "127.0.0.1");
        EXPECT_EQ(target.getValue(), 0);
        EXPECT_FALSE(target.getFlag());
    }
}

TEST(ServiceFactoryTest, YieldsNoServiceAndReportsThePingPonger)
{
    kz::network::ServiceFactory services;
    for (int32_t index = 0; index <= 5; ++index) {
        zvtest::LogCapture log;
        EXPECT_EQ(services.getService(index), nullptr);
        // Comparing the two conditions for equality checks both directions: index 3 must log the
        // message and the other indexes must not.
        EXPECT_EQ(log.finish().find("Not implemented\n") != std::string::npos, index == 3) << index;
    }
}

} // namespace
