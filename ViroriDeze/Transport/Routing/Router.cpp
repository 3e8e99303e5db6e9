/*
 * Sends datagrams for routed destinations to their router, wrapped with the real destination, and
 * manages the routing stream's registration with the transport. Enable, Unregister and
 * SetTransport keep m_bRegistered in step with the transport's stream table, which they change
 * under NetworkLock. Send takes its routes from the table that the routing stream also fills as
 * forwarded packets arrive.
 */
#include "ViroriDeze/Transport/Routing/Router.h"

#include "ViroriDeze/Core/Buffer.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"
#include "ViroriDeze/Transport/Interface/Network.h"
#include "ViroriDeze/Transport/Interface/StreamType.h"
#include "ViroriDeze/Transport/UDP/UDPTransport.h"
#include "ViroriDeze/Transport/VXUDP/PacketOut.h"

namespace Vexmar {

Router::Router(UDPTransport* pTransport) : m_oRoutingStream(this), m_pTransport(pTransport) {}

// The stream is a member, so it must leave the transport's table before it is destroyed.
Router::~Router() { Unregister(); }

bool Router::Enable()
{
    // Set even when no transport exists yet, so that SetTransport can register the stream later.
    m_bEnabled = true;
    if (!m_bRegistered && m_pTransport != nullptr) {
        NetworkLock oLock;
        m_bRegistered = m_pTransport->GetStreamManager().Register(&m_oRoutingStream, RoutingStream::kPort, nullptr);
    }
    return m_bRegistered;
}

void Router::Unregister()
{
    if (!m_bRegistered || m_pTransport == nullptr)
        return;
    NetworkLock oLock;
    m_pTransport->GetStreamManager().Unregister(StreamType::Routing, RoutingStream::kPort);
    m_bRegistered = false;
}

void Router::SetTransport(UDPTransport* pTransport)
{
    VX_SYSTEMCHECK(pTransport != NULL);
    if (pTransport == nullptr)
        return;
    // Has to run before the pointer changes, because it unregisters from the transport that
    // m_pTransport still names.
    Unregister();
    m_pTransport = pTransport;
    if (m_bEnabled)
        Enable();
}

bool Router::IsRoutedDestination(const SocketAddress& oDestination) const
{
    SocketAddress oRoute;
    // A route equal to the destination means it is reached directly, so it does not count as
    // routed.
    return m_bEnabled && m_oRoutingStream.GetRoutingTable().Find(oDestination, oRoute) &&
           !RoutingTable::SameAddress(oRoute, oDestination);
}

bool Router::Send(Buffer* pPayload, const SocketAddress& oDestination, qUnsignedInt16 uiLocalPort)
{
    SocketAddress oRoute;
    const bool bRouted = GetRoutingTable().Find(oDestination, oRoute);
    VX_SYSTEMCHECK_TEXT(bRouted, "m_oRoutingStream.GetRoutingTable().Find(*pAddress, routeAddr)");
    if (!bRouted) {
        // The payload's reference is consumed on failure too, so callers never release it after
        // Send.
        pPayload->Release();
        return false;
    }
    const qUnsignedInt32 uiSize = pPayload->GetContentSize();
    Buffer* pWrapped = RoutingStream::Wrap(oDestination, pPayload->GetData(), uiSize);
    m_pTransport->AddToCounter(RootTransport::RoutedBitsXmit, RoutedWireBits(uiSize));
    m_pTransport->AddToCounter(RootTransport::RoutedPacketsXmit, 1);
    pPayload->Release();
    auto* pPacket = new PacketOut(nullptr, Packet::TYPE_ROUTE, 0, pWrapped);
    pWrapped->Release();
    // The packet travels to the router, while the final destination is carried in the wrapped
    // header.
    pPacket->m_oPeerAddress = oRoute;
    const bool bSent =
        m_pTransport->Send(uiLocalPort, StreamType::Routing, RoutingStream::kPort, RoutingStream::kPort, pPacket, true);
    pPacket->Release();
    return bSent;
}

void Router::SetVirtualPort(qUnsignedInt16 uiPort, const SocketAddress& oAddress)
{
    // Both directions are stored: Forward resolves a request's destination by port and names its
    // source by address.
    m_mapVirtualPorts[uiPort] = oAddress;
    m_mapVirtualAddresses[RoutingTable::KeyOf(oAddress)] = uiPort;
}

bool Router::FindVirtualPort(qUnsignedInt16 uiPort, SocketAddress& oAddress) const
{
    auto it = m_mapVirtualPorts.find(uiPort);
    if (it == m_mapVirtualPorts.end())
        return false;
    oAddress = it->second;
    return true;
}

bool Router::FindVirtualAddress(const SocketAddress& oAddress, qUnsignedInt16& uiPort) const
{
    auto it = m_mapVirtualAddresses.find(RoutingTable::KeyOf(oAddress));
    // A miss leaves uiPort untouched; Forward relies on this by starting from 0.
    if (it == m_mapVirtualAddresses.end())
        return false;
    uiPort = it->second;
    return true;
}

} // namespace Vexmar
