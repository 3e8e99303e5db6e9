#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The machine's IPv4 interfaces and adapters, the interface a destination is reached through, and
// host-name look-up. Addresses are in host byte order. A fixture can stand in for the system so
// tests see fixed tables.
namespace platform::net {

// Interface flags.
constexpr uint32_t kInterfacePointToPoint = 0x1;
constexpr uint32_t kInterfaceBroadcast = 0x2;
constexpr uint32_t kInterfaceLoopback = 0x4;

// The most interfaces one listing reports; a machine with more fails the listing.
constexpr int kMaxListedInterfaces = 10;

struct InterfaceEntry {
    uint32_t address;
    uint32_t netmask;
    uint32_t flags;
};

struct AdapterEntry {
    uint32_t index;
    std::string name;
    uint32_t address;                // the first IPv4 address, 0 when none
    uint32_t gateway;                // the default gateway through this adapter, 0 when none
    std::vector<uint8_t> hardware;   // the link-layer address, empty when none
};

// The IPv4 interfaces that are up. False when the system cannot list them or there are more than
// kMaxListedInterfaces.
bool listInterfaces(std::vector<InterfaceEntry>& entries);
// The index of the adapter through which destination is reached; nothing is sent. False when no
// route leads there.
bool bestInterface(uint32_t destination, uint32_t& index);
// Every adapter with an IPv4 address or a link-layer address.
bool listAdapters(std::vector<AdapterEntry>& adapters);
// The first IPv4 address of a host name (or dotted text). False when it does not resolve.
bool lookupHost(const char* name, uint32_t& address);
// Whether the machine can reach the internet, as far as it knows without sending anything or
// looking a name up: an interface that is up and not loopback belongs to an adapter with a default
// gateway.
bool hasInternetRoute();

// Fixed answers in place of the system's.
struct NetFixture {
    bool listFails = false;
    std::vector<InterfaceEntry> interfaces;
    bool hasBest = false;
    uint32_t bestIndex = 0;
    std::vector<AdapterEntry> adapters;
    struct Host {
        std::string name;
        uint32_t address;
    };
    std::vector<Host> hosts;
};
// Installs a fixture (null returns to the system's answers). The fixture must outlive its use.
void setNetFixture(const NetFixture* fixture);

} // namespace platform::net
