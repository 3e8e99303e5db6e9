/*
 * Handles both receiving roles of routed traffic: relaying a request to its destination, and
 * accepting a datagram that a router relayed here. A wrapped packet holds four bytes of address
 * and two of port, then the inner datagram. In a TYPE_DATA packet that address is the origin; in
 * other types it is the destination. Receive parses the header and picks the role, and Forward
 * rewrites the header so that the next receiver learns whom to answer.
 */
#include "ViroriDeze/Transport/Routing/RoutingStream.h"

#include "ViroriDeze/Core/Buffer.h"
#include "ViroriDeze/Core/ByteStream.h"
#include "ViroriDeze/Core/TraceLine.h"
#include "ViroriDeze/Transport/Interface/StreamType.h"
#include "ViroriDeze/Transport/Routing/Router.h"
#include "ViroriDeze/Transport/UDP/UDPTransport.h"
#include "ViroriDeze/Transport/VXUDP/PacketOut.h"

namespace Vexmar {

namespace {

void TraceRejected() { TraceLine(D_TRACE_ROUTING, "Packet forwarding rejected"); }

} // namespace

// Each packet counts its payload bits plus a fixed 224, so 100 bytes give 100 * 8 + 224 = 1024.
qUnsignedInt32 RoutedWireBits(qUnsignedInt32 uiPayloadSize) { return uiPayloadSize * 8 + 224; }

namespace {

} // namespace

RoutingStream::RoutingStream(Router* pRouter) : Stream(StreamType::Routing), m_pRouter(pRouter) {}

RoutingStream::~RoutingStream() { m_oTable.Clear(); }

// Returns a new buffer that the caller must release. The inner bytes are copied, so their source
// may be released right after the call.
Buffer* RoutingStream::Wrap(const SocketAddress& oAddress, const qByte* pInner, qUnsignedInt32 uiInnerSize)
{
    auto* pBuffer = new Buffer(kHeaderSize + uiInnerSize);
    ByteStream oStream(pBuffer);
    oStream.AppendUInt32(oAddress.GetHostAddress());
    oStream.AppendUInt16(oAddress.GetHostPort());
    if (uiInnerSize > 0)
        oStream.Append(pInner, 1, uiInnerSize);
    return pBuffer;
}

bool RoutingStream::Receive(qUnsignedInt16 uiLocalPort, qByte /*idSource*/, Packet* pPacket)
{
    Buffer* pPayload = pPacket->GetPayload();
    const qUnsignedInt32 uiSize = pPacket->GetPayloadSize();
    // On this and the next false return the packet is not released here; once the header has been
    // read, Receive releases it and returns true.
    if (pPayload == nullptr || uiSize < kMinimumPayload)
        return false;
    qUnsignedInt32 uiAddress = 0;
    qUnsignedInt16 uiPort = 0;
    ByteStream oStream(pPayload);
    if (!oStream.Extract(&uiAddress, 4, 1) || !oStream.Extract(&uiPort, 2, 1))
        return false;
    const SocketAddress oEmbedded = SocketAddress::FromHost(uiAddress, uiPort);
    const qByte* pInner = pPayload->GetData() + kHeaderSize;
    const qUnsignedInt32 uiInnerSize = uiSize - kHeaderSize;
    if (pPacket->GetType() == Packet::TYPE_DATA)
        ReceiveForwarded(uiLocalPort, pPacket->m_oPeerAddress, oEmbedded, pInner, uiInnerSize);
    else
        Forward(pPacket->m_oPeerAddress, oEmbedded, pPacket, pInner, uiInnerSize);
    // The release comes last because pInner points into this packet's payload. A request that
    // Forward refuses still counts as received.
    pPacket->Release();
    return true;
}

void RoutingStream::ReceiveForwarded(qUnsignedInt16 uiLocalPort, const SocketAddress& oRouter,
                                     const SocketAddress& oOrigin, const qByte* pInner, qUnsignedInt32 uiInnerSize)
{
    // No station has the address 0: the packet names no origin to learn or to answer.
    if (oOrigin.GetHostAddress() == 0)
        return;
    if (TraceLog::Admits(D_TRACE_ROUTING)) {
        StringStream line;
        line << "Received a routed packet from " << oRouter.Text() << " originating from " << oOrigin.Text();
        TraceLine(line);
    }
    // The route is added before the injection, so the origin is already reachable through the
    // router while its datagram is being handled. If the injection fails, the route is removed
    // again.
    m_oTable.Add(oOrigin, oRouter, false);
    // The datagram gets its own buffer, since pInner belongs to the received packet.
    auto* pDatagram = new Buffer(uiInnerSize);
    pDatagram->Write(pInner, uiInnerSize);
    if (!m_pRouter->GetTransport()->InjectDatagram(uiLocalPort, pDatagram, oOrigin))
        m_oTable.Remove(oOrigin);
    pDatagram->Release();
}

bool RoutingStream::Forward(const SocketAddress& oPacketSource, const SocketAddress& oEmbedded, Packet* pPacket,
                            const qByte* pInner, qUnsignedInt32 uiInnerSize)
{
    SocketAddress oSource = oPacketSource;
    SocketAddress oDestination = oEmbedded;
    if (oEmbedded.GetHostAddress() == Router::kVirtualAddress) {
        // A virtual destination names its station by port; a port the table lacks leads nowhere.
        if (!m_pRouter->FindVirtualPort(oEmbedded.GetHostPort(), oDestination)) {
            TraceRejected();
            return false;
        }
        // Stays 0 when the sender has no virtual port.
        qUnsignedInt16 uiSourcePort = 0;
        m_pRouter->FindVirtualAddress(oPacketSource, uiSourcePort);
        oSource = SocketAddress::FromHost(Router::kVirtualAddress, uiSourcePort);
    }
    if (TraceLog::Admits(D_TRACE_ROUTING)) {
        StringStream line;
        line << "Received a routing request" << " from " << oSource.Text() << " (" << oPacketSource.Text() << ") "
             << " to " << oEmbedded.Text() << " (" << oDestination.Text() << ") ";
        TraceLine(line);
    }
    // The filter sees the translated pair, so for a virtual request it gets the real destination
    // but the virtual source. With no filter set, the request goes on.
    if (m_pFilter != nullptr && !m_pFilter(oSource, oDestination, pPacket)) {
        TraceRejected();
        return false;
    }
    UDPTransport* pTransport = m_pRouter->GetTransport();
    // The header that named the destination now names the source.
    Buffer* pWrapped = Wrap(oSource, pInner, uiInnerSize);
    pTransport->AddToCounter(RootTransport::ForwardedBitsXmit, RoutedWireBits(uiInnerSize));
    pTransport->AddToCounter(RootTransport::ForwardedPacketsXmit, 1);
    // TYPE_DATA makes the receiving station deliver the datagram instead of forwarding it again.
    auto* pForwarded = new PacketOut(nullptr, Packet::TYPE_DATA, 0, pWrapped);
    pWrapped->Release();
    pForwarded->m_oPeerAddress = oDestination;
    // The packet leaves from the local port on which the request arrived. The send's result is not
    // kept, so true means that the request was accepted, not that it was delivered.
    pTransport->Send(pPacket->m_uiLocalPort, StreamType::Routing, kPort, kPort, pForwarded, false);
    pForwarded->Release();
    return true;
}

} // namespace Vexmar
