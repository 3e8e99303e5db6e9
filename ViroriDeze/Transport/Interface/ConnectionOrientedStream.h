#pragma once

#include "ViroriDeze/Platform/Core/MemAllocator.h"
#include "ViroriDeze/Transport/Interface/Stream.h"

#include <functional>
#include <map>

namespace Vexmar {

class Buffer;
class EndPoint;
class Network;
class StationURL;
class TransportEventHandler;
class UDPTransport;

// A stream whose traffic runs over end points, one per peer station: its virtual port on the UDP
// transport, its event handler, and the tables that find its end points by principal id and by
// connection id. The carrying protocol implements the end points' life. Construction takes a
// reference to the Network, which must outlive the stream. Tables and registration change under
// the network lock.
class ConnectionOrientedStream : public Stream {
public:
    ConnectionOrientedStream(qUnsignedInt32 uiStreamType, UDPTransport* pTransport);
    ~ConnectionOrientedStream() override;

    // Takes the desired virtual port (0: the highest free one); the port goes to puiOutPort. False
    // when the transport refuses.
    virtual bool Register(qUnsignedInt32 uiDesiredPort, qUnsignedInt32* puiOutPort);
    bool Unregister();
    // Unregisters the stream, then makes every end point Faulty.
    virtual void Close() = 0;
    virtual bool ServesURL(StationURL& oURL) = 0;
    virtual const qChar* GetSchemeName() const = 0;
    // EndPoint::Open under the network lock.
    virtual void OpenEndPoint(EndPoint* pEndPoint);
    // The end point of the connection id, opened; none when no end point has it.
    virtual EndPoint* OpenEndPointByConnectionID(qUnsignedInt32 uiConnectionID);
    // The end point to the URL (made when there is none), opened.
    virtual EndPoint* OpenOutgoingEndPoint(StationURL& oURL) = 0;
    // EndPoint::Close, then the end point goes once nothing holds it.
    virtual void CloseEndPoint(EndPoint* pEndPoint) = 0;
    virtual void AddPrincipalID(qUnsignedInt32 uiID, EndPoint* pEndPoint);
    virtual void RemovePrincipalID(qUnsignedInt32 uiID, EndPoint* pEndPoint);
    virtual EndPoint* FindByPrincipalID(qUnsignedInt32 uiID);
    virtual void AddConnectionID(qUnsignedInt32 uiID, EndPoint* pEndPoint);
    virtual void RemoveConnectionID(qUnsignedInt32 uiID, EndPoint* pEndPoint);
    virtual EndPoint* FindByConnectionID(qUnsignedInt32 uiID);
    // AlreadySet when a handler is set already.
    virtual qResult SetEventHandler(TransportEventHandler* pHandler);
    // A connectionless user packet to the URL's station, or to every station of the local
    // network (none: the default URL).
    virtual qResult Send(StationURL& oURL, Buffer* pBuffer) = 0;
    virtual qResult SendBroadcast(StationURL* pURL, Buffer* pBuffer) = 0;
    // The largest message that travels in one packet.
    virtual qUnsignedInt32 GetMaxPayloadSize() = 0;
    // Whether the stream type carries end points.
    virtual bool IsEndPointStreamType(qUnsignedInt32 uiStreamType) const = 0;
    virtual void TraceEndPointStates(qUnsignedInt32 uiMask) = 0;
    // Whether the end point to the URL exists and is connected.
    virtual bool IsConnectedTo(StationURL& oURL) = 0;
    // The end point whose peer has the URL's address and port, whatever its virtual port.
    virtual EndPoint* FindByAddress(StationURL& oURL) = 0;
    // True while no user holds any end point of the stream open.
    virtual bool AreAllEndPointsClosed() = 0;

    qByte GetStreamID() const { return m_idStream; }
    TransportEventHandler* GetEventHandler() const { return m_pEventHandler; }
    UDPTransport* GetUDPTransport() const { return m_pUDPTransport; }
    qUnsignedInt32 GetNbConnectionIDs() const { return static_cast<qUnsignedInt32>(m_mapConnectionIDs.size()); }

protected:
    using IDTable = std::multimap<qUnsignedInt32, EndPoint*, std::less<qUnsignedInt32>,
                                  MemAllocator<std::pair<const qUnsignedInt32, EndPoint*>>>;
    static void Add(IDTable& oTable, qUnsignedInt32 uiID, EndPoint* pEndPoint);
    static void Remove(IDTable& oTable, qUnsignedInt32 uiID, EndPoint* pEndPoint);
    static EndPoint* Find(const IDTable& oTable, qUnsignedInt32 uiID);
    void ClearIDTables();

    TransportEventHandler* m_pEventHandler = nullptr;
    UDPTransport* m_pUDPTransport;
    qByte m_idStream = 0;

private:
    Network* m_pNetwork;
    IDTable m_mapPrincipalIDs;
    IDTable m_mapConnectionIDs;
};

} // namespace Vexmar
