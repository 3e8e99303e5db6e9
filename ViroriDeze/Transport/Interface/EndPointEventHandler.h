#pragma once

#include "ViroriDeze/Platform/Core/PlatformTypes.h"

namespace Vexmar {

class Buffer;
class EndPoint;

// What the user of a connection hears from its end point. Calls come under the network lock.
class EndPointEventHandler {
public:
    virtual ~EndPointEventHandler() = default;
    // A complete message; the buffer stays the transport's.
    virtual void Receive(EndPoint* pEndPoint, Buffer* pMessage) = 0;
    // The connection faulted: 1 the peer started a new session, 2 it went silent or stopped
    // acknowledging.
    virtual void FaultDetection(EndPoint* pEndPoint, qUnsignedInt32 uiFaultCode) = 0;
    virtual void PeerDisconnected(EndPoint* pEndPoint) = 0;
    // Asked before a faulting end point is made Faulty: true keeps its state.
    virtual bool KeepsStateOnFault() { return false; }
};

} // namespace Vexmar
