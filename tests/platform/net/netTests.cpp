/*
 * Checks the socket layer, the readiness wait and the interface queries, partly against the
 * running system and partly against a fixture. The socket tests take two descriptors on loopback
 * from BoundPair, send between them and let waitReady tell when there is something to read. The
 * interface tests compare answers for the loopback with the system's, then install a NetFixture
 * whose lists stand in for the system until it is taken out again.
 */
#include "platform/net/netInterfaces.h"
#include "platform/net/netReady.h"
#include "platform/net/netSocket.h"
#include "platform/net/netUdp.h"

#include <gtest/gtest.h>

#include <net/if.h>

namespace platform::net {
namespace {

// Two loopback datagram sockets on ports the system chooses, closed together. The constructor can
// use just EXPECT, so a failed open is reported and the test still goes on.
struct BoundPair {
    int a = -1, b = -1;
    uint16_t portA = 0, portB = 0;
    BoundPair()
    {
        a = sockOpen(SocketKind::Datagram);
        b = sockOpen(SocketKind::Datagram);
        uint32_t address = 0;
        EXPECT_EQ(0, bindTo(a, kLoopback, 0));
        EXPECT_EQ(0, bindTo(b, kLoopback, 0));
        EXPECT_EQ(0, localAddress(a, address, portA));
        EXPECT_EQ(0, localAddress(b, address, portB));
        EXPECT_EQ(kLoopback, address);
    }
    ~BoundPair()
    {
        udpClose(a);
        udpClose(b);
    }
};

TEST(NetSocket, DatagramsOfTheSocketLayerCarryTheirSenderAndReportTruncation)
{
    BoundPair pair;
    char buffer[8] = {};
    Received received{};
    EXPECT_EQ(-kErrWouldBlock, recvDatagram(pair.b, buffer, sizeof buffer, received));

    ASSERT_EQ(5, sendTo(pair.a, "hello", 5, kLoopback, pair.portB));
    ASSERT_EQ(12, sendTo(pair.a, "hello, world", 12, kLoopback, pair.portB));
    ReadyEntry entry{pair.b, true, false, false, false};
    ASSERT_EQ(1, waitReady(&entry, 1, 1000));
    ASSERT_EQ(0, recvDatagram(pair.b, buffer, sizeof buffer, received));
    EXPECT_EQ(5, received.length);
    EXPECT_FALSE(received.truncated);
    EXPECT_EQ(kLoopback, received.address);
    EXPECT_EQ(pair.portA, received.port);
    ASSERT_EQ(0, recvDatagram(pair.b, buffer, sizeof buffer, received));
    EXPECT_TRUE(received.truncated);
    // The length is what was stored, 8 of the 12 bytes sent, and the buffer has no terminator,
    // hence the explicit 8 below.
    EXPECT_EQ(8, received.length);
    EXPECT_EQ(0, std::string(buffer, 8).compare("hello, w"));
}

TEST(NetReady, ReportsEachDescriptorAsWanted)
{
    BoundPair pair;
    ReadyEntry entries[2] = {{pair.a, true, false, false, false}, {pair.b, true, true, false, false}};
    // A fresh UDP socket has room to send, so pair.b is ready at once and the wait ends with one
    // entry.
    ASSERT_EQ(1, waitReady(entries, 2, 1000));
    EXPECT_FALSE(entries[0].readable);
    EXPECT_TRUE(entries[1].writable);
    EXPECT_FALSE(entries[1].readable);

    ASSERT_EQ(1, sendTo(pair.b, "x", 1, kLoopback, pair.portA));
    // Otherwise pair.b would stay writable and the count would be 2.
    entries[1].wantWrite = false;
    ASSERT_EQ(1, waitReady(entries, 2, 1000));
    EXPECT_TRUE(entries[0].readable);
    EXPECT_FALSE(entries[1].readable);

    const int wake = wakeOpen();
    ASSERT_GE(wake, 0);
    ReadyEntry waker{wake, true, false, false, false};
    EXPECT_EQ(0, waitReady(&waker, 1, 0));
    // The signal comes before the wait and is not lost: the descriptor stays readable until
    // wakeDrain.
    wakeSignal(wake);
    EXPECT_EQ(1, waitReady(&waker, 1, 1000));
    wakeDrain(wake);
    EXPECT_EQ(0, waitReady(&waker, 1, 0));
    wakeClose(wake);
}

TEST(NetInterfaces, SystemAnswersForTheLoopback)
{
    uint32_t index = 0;
    ASSERT_TRUE(bestInterface(kLoopback, index));
    EXPECT_EQ(if_nametoindex("lo"), index);

    std::vector<AdapterEntry> adapters;
    ASSERT_TRUE(listAdapters(adapters));
    bool sawLoopback = false;
    for (const AdapterEntry& adapter : adapters)
        if (adapter.name == "lo") {
            sawLoopback = true;
            EXPECT_EQ(kLoopback, adapter.address);
            EXPECT_EQ(index, adapter.index);
        }
    // Without this a list that lacks lo would pass, since the checks above sit inside the match.
    EXPECT_TRUE(sawLoopback);

    uint32_t address = 0;
    EXPECT_TRUE(lookupHost("127.0.0.1", address));
    EXPECT_EQ(kLoopback, address);
    EXPECT_FALSE(lookupHost("no-such-host.invalid", address));
    EXPECT_FALSE(lookupHost(nullptr, address));
}

TEST(NetInterfaces, FixtureStandsInForTheSystem)
{
    NetFixture fixture;
    fixture.hasBest = true;
    fixture.bestIndex = 7;
    fixture.adapters.push_back({7, "eth1", 0xC0A80105u, 0xC0A80101u, {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}});
    fixture.hosts.push_back({"gateway.test", 0x0A000001u});
    // One more than the limit, so the listing must fail; after pop_back exactly the limit is left
    // and it succeeds.
    for (int i = 0; i < kMaxListedInterfaces + 1; ++i)
        fixture.interfaces.push_back({0x0A000000u + static_cast<uint32_t>(i), 0xFF000000u, kInterfaceBroadcast});
    // The fixture is read through this pointer: the pop_back below takes effect without a second
    // call. It must stay alive until setNetFixture(nullptr).
    setNetFixture(&fixture);

    // Starts with an entry to show that a failed listing empties the vector.
    std::vector<InterfaceEntry> entries{{1, 1, 1}};
    EXPECT_FALSE(listInterfaces(entries));
    EXPECT_TRUE(entries.empty());
    fixture.interfaces.pop_back();
    EXPECT_TRUE(listInterfaces(entries));
    EXPECT_EQ(static_cast<size_t>(kMaxListedInterfaces), entries.size());

    uint32_t index = 0, address = 0;
    EXPECT_TRUE(bestInterface(kLoopback, index));
    EXPECT_EQ(7u, index);
    std::vector<AdapterEntry> adapters;
    ASSERT_TRUE(listAdapters(adapters));
    ASSERT_EQ(1u, adapters.size());
    EXPECT_EQ(6u, adapters[0].hardware.size());
    EXPECT_TRUE(lookupHost("gateway.test", address));
    EXPECT_EQ(0x0A000001u, address);
    // A host the fixture lacks is not looked up in the system, though the same name resolves once
    // the fixture is gone.
    EXPECT_FALSE(lookupHost("127.0.0.1", address));
    setNetFixture(nullptr);
    EXPECT_TRUE(lookupHost("127.0.0.1", address));
}

TEST(NetInterfaces, AnInternetRouteNeedsAnUpInterfaceThatIsNotLoopbackWithADefaultGateway)
{
    constexpr uint32_t kLan = 0xC0A80105u;
    constexpr uint32_t kGateway = 0xC0A80101u;
    struct Case {
        const char* name;
        bool listFails;
        std::vector<InterfaceEntry> interfaces;
        std::vector<AdapterEntry> adapters;
        bool expected;
    };
    // Interfaces and adapters have just the address in common to match them by. In the down case
    // the gateway belongs to wlan0, whose address no listed interface has, and the interface that
    // is up has no gateway.
    const Case cases[] = {
        {"an up interface whose adapter has a gateway", false, {{kLan, 0xFFFFFF00u, kInterfaceBroadcast}},
         {{2, "eth0", kLan, kGateway, {}}}, true},
        {"no gateway", false, {{kLan, 0xFFFFFF00u, kInterfaceBroadcast}}, {{2, "eth0", kLan, 0, {}}}, false},
        {"only the loopback, even with a gateway", false, {{kLoopback, 0xFF000000u, kInterfaceLoopback}},
         {{1, "lo", kLoopback, kGateway, {}}}, false},
        {"the adapter with the gateway is down", false, {{kLan, 0xFFFFFF00u, kInterfaceBroadcast}},
         {{2, "eth0", kLan, 0, {}}, {3, "wlan0", 0xC0A80205u, kGateway, {}}}, false},
        {"the listing fails", true, {{kLan, 0xFFFFFF00u, kInterfaceBroadcast}}, {{2, "eth0", kLan, kGateway, {}}},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NetFixture fixture;
        fixture.listFails = c.listFails;
        fixture.interfaces = c.interfaces;
        fixture.adapters = c.adapters;
        setNetFixture(&fixture);
        // EXPECT and not ASSERT, so that the pointer is cleared before the fixture goes out of
        // scope.
        EXPECT_EQ(c.expected, hasInternetRoute());
        setNetFixture(nullptr);
    }
}

} // namespace
} // namespace platform::net
