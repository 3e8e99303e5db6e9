#pragma once

#include "ViroriDeze/Transport/Interface/Stream.h"
#include "ViroriDeze/Transport/Routing/RoutingTable.h"

namespace Vexmar {

class Buffer;
class Router;

// The routing stream on virtual port 1: it unwraps packets forwarded by a router, learning the
// way back to their origin, and forwards the routing requests of other stations. Without a
// forwarding filter every request is forwarded.
class RoutingStream : public Stream {
public:
    static constexpr qUnsignedInt32 kPort = 1;
    // Address (4) and port (2) before the routed payload; a shorter payload than one byte past
    // them is not handled.
    static constexpr qUnsignedInt32 kHeaderSize = 6;
    static constexpr qUnsignedInt32 kMinimumPayload = 13;
    // (source, destination, packet): true forwards the packet.
    using ForwardingFilter = bool (*)(const SocketAddress& oSource, const SocketAddress& oDestination, Packet* pPacket);

    explicit RoutingStream(Router* pRouter);
    ~RoutingStream() override;

    bool Receive(qUnsignedInt16 uiLocalPort, qByte idSource, Packet* pPacket) override;
    void Service() override {}

    RoutingTable& GetRoutingTable() { return m_oTable; }
    const RoutingTable& GetRoutingTable() const { return m_oTable; }
    void SetForwardingFilter(ForwardingFilter pFilter) { m_pFilter = pFilter; }

    // A routed packet's payload: the address and port (little-endian, the address as a host-order
    // number), then the inner payload.
    static Buffer* Wrap(const SocketAddress& oAddress, const qByte* pInner, qUnsignedInt32 uiInnerSize);

private:
    void ReceiveForwarded(qUnsignedInt16 uiLocalPort, const SocketAddress& oRouter, const SocketAddress& oOrigin,
                          const qByte* pInner, qUnsignedInt32 uiInnerSize);
    bool Forward(const SocketAddress& oPacketSource, const SocketAddress& oEmbedded, Packet* pPacket,
                 const qByte* pInner, qUnsignedInt32 uiInnerSize);

    Router* m_pRouter;
    RoutingTable m_oTable;
    ForwardingFilter m_pFilter = nullptr;
};

// Bits a routed or forwarded payload costs on the wire: its bytes and the headers around it.
qUnsignedInt32 RoutedWireBits(qUnsignedInt32 uiPayloadSize);

} // namespace Vexmar
