/*
 * Answers questions about the machine's IPv4 network from the system's interface list, the
 * kernel's routing table and the resolver. Each public query first looks at an installed fixture
 * and, if there is one, answers from it without asking the system; hasInternetRoute gets this
 * through the two listings it combines. Addresses are turned into host byte order as they are
 * read, so comparisons between results need no conversion. Results obtained from the system's list
 * are copied out before the list is freed.
 */
#include "platform/net/netInterfaces.h"

#include "platform/net/netSocket.h"
#include "platform/net/netUdp.h"

#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>

namespace platform::net {

namespace {

// Not owned: the pointer is atomic, but the tables behind it are read without a lock, so they must
// not change while a query may be running.
std::atomic<const NetFixture*> g_fixture{nullptr};

uint32_t hostAddress(const sockaddr* sa)
{
    return sa ? ntohl(reinterpret_cast<const sockaddr_in*>(sa)->sin_addr.s_addr) : 0;
}

// getifaddrs may report an entry with a null address, so that is tested before the family.
bool isUpIPv4(const ifaddrs* entry)
{
    return entry->ifa_addr && entry->ifa_addr->sa_family == AF_INET && (entry->ifa_flags & IFF_UP) != 0;
}

uint32_t toFlags(unsigned systemFlags)
{
    return ((systemFlags & IFF_POINTOPOINT) ? kInterfacePointToPoint : 0) |
           ((systemFlags & IFF_BROADCAST) ? kInterfaceBroadcast : 0) |
           ((systemFlags & IFF_LOOPBACK) ? kInterfaceLoopback : 0);
}

// The default gateway of an interface, from the kernel's routing table.
uint32_t defaultGateway(const char* interfaceName)
{
    FILE* routes = std::fopen("/proc/net/route", "r");
    if (!routes)
        return 0;
    char line[256];
    uint32_t gateway = 0;
    if (std::fgets(line, sizeof line, routes)) { // the heading
        // Destination 0 marks a default route. One without a gateway has via 0 and leaves the loop
        // running, so a later default route of the same interface can still supply one.
        while (gateway == 0 && std::fgets(line, sizeof line, routes)) {
            char name[64] = {};
            unsigned destination = 0, via = 0, flags = 0;
            if (std::sscanf(line, "%63s %x %x %x", name, &destination, &via, &flags) == 4 && destination == 0 &&
                std::strcmp(name, interfaceName) == 0)
                gateway = ntohl(via); // the table holds addresses in network order
        }
    }
    std::fclose(routes);
    return gateway;
}

// Finds or creates the adapter's entry; the index and gateway are looked up only on creation. The
// reference goes stale when a later call appends to the vector, so use it before calling again.
AdapterEntry& adapterNamed(std::vector<AdapterEntry>& adapters, const char* name)
{
    for (AdapterEntry& adapter : adapters)
        if (adapter.name == name)
            return adapter;
    adapters.push_back(AdapterEntry{if_nametoindex(name), name, 0, defaultGateway(name), {}});
    return adapters.back();
}

} // namespace

void setNetFixture(const NetFixture* fixture) { g_fixture.store(fixture); }

bool listInterfaces(std::vector<InterfaceEntry>& entries)
{
    entries.clear();
    if (const NetFixture* fixture = g_fixture.load()) {
        // The fixture obeys the same limit as the system's list, so tests can exercise the
        // failure.
        if (fixture->listFails || static_cast<int>(fixture->interfaces.size()) > kMaxListedInterfaces)
            return false;
        entries = fixture->interfaces;
        return true;
    }
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return false;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next)
        if (isUpIPv4(entry))
            entries.push_back(InterfaceEntry{hostAddress(entry->ifa_addr), hostAddress(entry->ifa_netmask),
                                             toFlags(entry->ifa_flags)});
    ::freeifaddrs(list);
    // Going over the limit fails the whole listing and empties it, so a caller never sees a
    // cut-off list.
    if (static_cast<int>(entries.size()) > kMaxListedInterfaces) {
        entries.clear();
        return false;
    }
    return true;
}

bool listAdapters(std::vector<AdapterEntry>& adapters)
{
    adapters.clear();
    if (const NetFixture* fixture = g_fixture.load()) {
        adapters = fixture->adapters;
        return true;
    }
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return false;
    // The system lists an interface once per address, so entries of the same name are merged, in
    // whatever order they come. Interfaces that are down are included, unlike in listInterfaces.
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr)
            continue;
        if (entry->ifa_addr->sa_family == AF_INET) {
            AdapterEntry& adapter = adapterNamed(adapters, entry->ifa_name);
            // Keeps the first IPv4 address when an interface has several.
            if (adapter.address == 0)
                adapter.address = hostAddress(entry->ifa_addr);
        } else if (entry->ifa_addr->sa_family == AF_PACKET) {
            const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
            AdapterEntry& adapter = adapterNamed(adapters, entry->ifa_name);
            adapter.hardware.assign(link->sll_addr, link->sll_addr + link->sll_halen);
        }
    }
    ::freeifaddrs(list);
    return true;
}

// Joins the two listings by address, because the interface list carries the flags and the adapter
// list the gateway.
bool hasInternetRoute()
{
    std::vector<InterfaceEntry> interfaces;
    std::vector<AdapterEntry> adapters;
    if (!listInterfaces(interfaces) || !listAdapters(adapters))
        return false;
    for (const InterfaceEntry& entry : interfaces) {
        // Address 0 is skipped because adapters without an IPv4 address also hold 0 and would
        // match it.
        if ((entry.flags & kInterfaceLoopback) != 0 || entry.address == 0)
            continue;
        for (const AdapterEntry& adapter : adapters)
            if (adapter.address == entry.address && adapter.gateway != 0)
                return true;
    }
    return false;
}

bool bestInterface(uint32_t destination, uint32_t& index)
{
    if (const NetFixture* fixture = g_fixture.load()) {
        index = fixture->bestIndex;
        return fixture->hasBest;
    }
    // A datagram socket connected to the destination holds the local address the route chooses.
    const int fd = sockOpen(SocketKind::Datagram);
    if (fd < 0)
        return false;
    uint32_t local = 0;
    uint16_t port = 0;
    // Connecting a datagram socket only fixes the peer and picks the route; no packet is sent. A
    // local address of 0 means that no route was chosen.
    const bool routed = connectTo(fd, destination, 9) == 0 && localAddress(fd, local, port) == 0 && local != 0;
    udpClose(fd);
    if (!routed)
        return false;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return false;
    bool found = false;
    for (const ifaddrs* entry = list; entry && !found; entry = entry->ifa_next) {
        // Maps the chosen local address back to its interface. if_nametoindex returns 0 on
        // failure, so index is meaningful only when the function returns true.
        if (isUpIPv4(entry) && hostAddress(entry->ifa_addr) == local) {
            index = if_nametoindex(entry->ifa_name);
            found = index != 0;
        }
    }
    ::freeifaddrs(list);
    return found;
}

bool lookupHost(const char* name, uint32_t& address)
{
    if (!name)
        return false;
    if (const NetFixture* fixture = g_fixture.load()) {
        // The fixture compares names exactly, so even dotted text must be listed among its hosts
        // to resolve.
        for (const NetFixture::Host& host : fixture->hosts)
            if (host.name == name) {
                address = host.address;
                return true;
            }
        return false;
    }
    addrinfo hints{};
    // Restricting the look-up to IPv4 is what allows hostAddress to read the first result as a
    // sockaddr_in.
    hints.ai_family = AF_INET;
    addrinfo* results = nullptr;
    if (::getaddrinfo(name, nullptr, &hints, &results) != 0 || !results)
        return false;
    address = hostAddress(results->ai_addr);
    ::freeaddrinfo(results);
    return true;
}

} // namespace platform::net
