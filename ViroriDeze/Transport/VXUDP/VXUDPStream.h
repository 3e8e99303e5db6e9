#pragma once

#include "ViroriDeze/Platform/Core/MemAllocator.h"
#include "ViroriDeze/Platform/Core/Time.h"
#include "ViroriDeze/Transport/Interface/ConnectionOrientedStream.h"
#include "ViroriDeze/Transport/VXUDP/TimeoutManager.h"
#include "ViroriDeze/Transport/VXUDP/TransportSignatureGenerator.h"

#include <map>
#include <set>
#include <utility>
#include <vector>

namespace Vexmar {

class Packet;
struct SocketAddress;
class VXUDPEndPoint;

// The connection-oriented stream of VXUDP on one virtual port of a UDP transport: it answers
// connection probes without keeping anything but the peer's connection time, accepts connections
// through its event handler, checks the signature of every packet and hands it to its end point,
// fires the time-outs of all its end points, and destroys released end points at its next
// service. Every operation runs under the network lock.
class VXUDPStream : public ConnectionOrientedStream {
public:
    // Where SendBroadcast sends.
    static constexpr qUnsignedInt16 kBroadcastPort = 3074;
    // The time-out service runs at most this often.
    static constexpr qUnsignedInt32 kTimeoutServicePeriodMs = 25;
    // Beyond this many remembered connection times, the old ones go when a connection is accepted.
    static constexpr qUnsignedInt32 kConnectionTimePruneSize = 50000;
    static constexpr qUnsignedInt32 kConnectionTimeMaxAgeMs = 600000;
    // Payload room of a datagram: the MTU less the headers.
    static constexpr qUnsignedInt32 kPacketOverhead = 37;
    // With the routed packet's header and the router's datagram around it.
    static constexpr qUnsignedInt32 kRoutedPacketOverhead = 66;
    // The highest virtual port a URL may name.
    static constexpr qInt32 kMaxStreamID = 15;

    // uiLocalPort 0: the transport's default port.
    VXUDPStream(qUnsignedInt32 uiStreamType, UDPTransport* pTransport, qUnsignedInt16 uiLocalPort = 0);
    ~VXUDPStream() override;

    bool Receive(qUnsignedInt16 uiLocalPort, qByte idSource, Packet* pPacket) override;
    void Service() override;
    void Close() override;
    bool ServesURL(StationURL& oURL) override;
    const qChar* GetSchemeName() const override { return "vxudp"; }
    EndPoint* OpenOutgoingEndPoint(StationURL& oURL) override;
    void CloseEndPoint(EndPoint* pEndPoint) override;
    qResult Send(StationURL& oURL, Buffer* pBuffer) override;
    qResult SendBroadcast(StationURL* pURL, Buffer* pBuffer) override;
    qUnsignedInt32 GetMaxPayloadSize() override;
    bool IsEndPointStreamType(qUnsignedInt32 uiStreamType) const override;
    void TraceEndPointStates(qUnsignedInt32 uiMask) override;
    bool IsConnectedTo(StationURL& oURL) override;
    EndPoint* FindByAddress(StationURL& oURL) override;
    bool AreAllEndPointsClosed() override;

    using ConnectionOrientedStream::OpenEndPoint;
    // Finds or makes the end point of the URL's address and virtual port; none for a URL that is
    // not valid or names a virtual port above 15. Does not open it.
    VXUDPEndPoint* OpenEndPoint(StationURL& oURL, qUnsignedInt16 uiLocalPort, bool bOutgoing);
    // Routes one received packet and consumes it.
    bool ReceiveIncomingPacket(qUnsignedInt16 uiLocalPort, qByte idPeerPort, Packet* pPacket);
    // Once nothing holds it and its peer is not connected, the end point leaves the map and is
    // destroyed at the next service.
    void ReleaseEndPoint(VXUDPEndPoint* pEndPoint);
    void FaultAllEndPoints();

    TimeoutManager& GetTimeoutManager() { return m_oTimeoutManager; }
    const TransportSignatureGenerator& GetSignatureGenerator() const { return m_oSignatureGenerator; }
    qUnsignedInt16 GetLocalPort() const { return m_uiLocalPort; }
    // The port this stream sends from once its owner has opened one of its own (0: the default).
    void SetLocalPort(qUnsignedInt16 uiLocalPort) { m_uiLocalPort = uiLocalPort; }
    qUnsignedInt32 GetNbEndPoints() const { return static_cast<qUnsignedInt32>(m_mapEndPoints.size()); }
    qUnsignedInt32 GetNbEndPointsToDelete() const { return static_cast<qUnsignedInt32>(m_vToDelete.size()); }
    qUnsignedInt32 GetNbConnectionTimes() const { return static_cast<qUnsignedInt32>(m_mapConnectionTimes.size()); }
    // The connection time remembered for the peer, or 0.
    Time GetConnectionTime(qUnsignedInt32 uiAddress, qUnsignedInt16 uiPort, qByte idPeerPort) const;
    // The signature this stream expects from an end point.
    qUnsignedInt32 ExpectedSignature(VXUDPEndPoint* pEndPoint);

    // Peer address × 2^32 + peer UDP port × 2^16 + peer virtual port.
    static qUnsignedInt64 PeerKey(qUnsignedInt32 uiAddress, qUnsignedInt16 uiPort, qUnsignedInt32 idPeerPort)
    {
        return (static_cast<qUnsignedInt64>(uiAddress) << 32) | (static_cast<qUnsignedInt64>(uiPort) << 16) |
               (idPeerPort & 0xFFFF);
    }

private:
    using EndPointMap = std::map<qUnsignedInt64, VXUDPEndPoint*, std::less<qUnsignedInt64>,
                                 MemAllocator<std::pair<const qUnsignedInt64, VXUDPEndPoint*>>>;
    using TimeMap = std::map<qUnsignedInt64, Time, std::less<qUnsignedInt64>,
                             MemAllocator<std::pair<const qUnsignedInt64, Time>>>;
    using TimeOrder = std::set<std::pair<Time, qUnsignedInt64>, std::less<std::pair<Time, qUnsignedInt64>>,
                               MemAllocator<std::pair<Time, qUnsignedInt64>>>;
    using EndPointList = std::vector<VXUDPEndPoint*, MemAllocator<VXUDPEndPoint*>>;

    void AnswerSyn(qUnsignedInt16 uiLocalPort, qByte idPeerPort, Packet* pPacket);
    void AcceptConnect(qUnsignedInt16 uiLocalPort, qByte idPeerPort, Packet* pPacket);
    void HandOverUserPacket(qByte idPeerPort, Packet* pPacket);
    // A signed connection request of a new session from the peer of a known end point.
    bool IsNewSessionOf(VXUDPEndPoint* pEndPoint, qByte idPeerPort, Packet* pPacket) const;
    // Takes the faulted end point of the peer's earlier session out of the peer map.
    void Supersede(VXUDPEndPoint* pEndPoint);
    // The signature check and state filter, then the end point's servicing.
    bool Route(VXUDPEndPoint* pEndPoint, Packet* pPacket);
    bool CheckSignature(VXUDPEndPoint* pEndPoint, Packet* pPacket);
    VXUDPEndPoint* FindEndPoint(qUnsignedInt32 uiAddress, qUnsignedInt16 uiPort, qByte idPeerPort);
    // Remembers a peer's connection time unless one is kept; the oldest goes beyond the limit.
    void RememberConnectionTime(qUnsignedInt64 uiKey, Time tConnectionTime);
    void ForgetConnectionTime(qUnsignedInt64 uiKey);
    void PruneConnectionTimes();
    void DestroyReleasedEndPoints();
    void DestroyEndPoint(VXUDPEndPoint* pEndPoint);
    qUnsignedInt16 SendingPort() const;
    static StationURL PeerURL(const SocketAddress& oAddress, qByte idPeerPort);

    qUnsignedInt16 m_uiLocalPort;
    TimeoutManager m_oTimeoutManager;
    TransportSignatureGenerator m_oSignatureGenerator;
    EndPointMap m_mapEndPoints;
    EndPointList m_vToDelete;
    // End points of a peer's earlier session still held by their owners.
    EndPointList m_vSuperseded;
    TimeMap m_mapConnectionTimes;
    TimeOrder m_setConnectionTimeOrder;
    Time m_tLastTimeoutService;
    bool m_bBeingDeleted = false;
};

} // namespace Vexmar
