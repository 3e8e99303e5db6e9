#pragma once

namespace Vexmar {

class Buffer;
class ConnectionOrientedStream;
class EndPoint;
class StationURL;

// What the owner of a stream hears from it: connectionless packets and requests to connect.
// Calls come under the network lock.
class TransportEventHandler {
public:
    virtual ~TransportEventHandler() = default;
    // A connectionless user packet; the payload is none when it was empty.
    virtual void Receive(ConnectionOrientedStream* pStream, Buffer* pPayload, StationURL* pSource) = 0;
    // A peer asks to connect to the new end point; true accepts. The payload is none when the
    // request carried nothing.
    virtual bool ConnectionRequest(ConnectionOrientedStream* pStream, StationURL* pPeer, Buffer* pPayload,
                                   EndPoint* pEndPoint) = 0;
};

} // namespace Vexmar
