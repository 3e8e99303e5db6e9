#pragma once

#include "ViroriDeze/Platform/Core/MemAllocator.h"
#include "ViroriDeze/Transport/Routing/RoutingStream.h"

#include <map>

namespace Vexmar {

class Buffer;
class UDPTransport;

// A transport's router: it sends the datagrams of routed destinations through their router, and
// owns the routing stream with its table. Routing is off until a connection manager that makes
// routed connections turns it on. The virtual-port tables stay empty unless the application fills
// them: a request for the virtual address 255.0.0.0 names its real destination by port there.
class Router {
public:
    static constexpr qUnsignedInt32 kVirtualAddress = 0xFF000000u;

    explicit Router(UDPTransport* pTransport);
    ~Router();
    Router(const Router&) = delete;
    Router& operator=(const Router&) = delete;

    // Turns routing on and registers the routing stream; true when it is registered.
    bool Enable();
    bool IsEnabled() const { return m_bEnabled; }
    bool IsRegistered() const { return m_bRegistered; }
    // Moves the routing stream to the transport's stream table (registered there while enabled).
    void SetTransport(UDPTransport* pTransport);
    UDPTransport* GetTransport() const { return m_pTransport; }
    void Unregister();

    // Whether datagrams to the destination go through a router.
    bool IsRoutedDestination(const SocketAddress& oDestination) const;
    // The datagram wrapped for its router; the payload's reference is taken. The destination must
    // have a route.
    bool Send(Buffer* pPayload, const SocketAddress& oDestination, qUnsignedInt16 uiLocalPort);

    RoutingStream& GetRoutingStream() { return m_oRoutingStream; }
    RoutingTable& GetRoutingTable() { return m_oRoutingStream.GetRoutingTable(); }

    void SetVirtualPort(qUnsignedInt16 uiPort, const SocketAddress& oAddress);
    bool FindVirtualPort(qUnsignedInt16 uiPort, SocketAddress& oAddress) const;
    bool FindVirtualAddress(const SocketAddress& oAddress, qUnsignedInt16& uiPort) const;

private:
    using PortEntry = std::pair<const qUnsignedInt16, SocketAddress>;
    using AddressEntry = std::pair<const RoutingTable::Key, qUnsignedInt16>;

    std::map<qUnsignedInt16, SocketAddress, std::less<qUnsignedInt16>, MemAllocator<PortEntry>> m_mapVirtualPorts;
    std::map<RoutingTable::Key, qUnsignedInt16, std::less<RoutingTable::Key>, MemAllocator<AddressEntry>>
        m_mapVirtualAddresses;
    RoutingStream m_oRoutingStream;
    UDPTransport* m_pTransport;
    bool m_bEnabled = false;
    bool m_bRegistered = false;
};

} // namespace Vexmar
