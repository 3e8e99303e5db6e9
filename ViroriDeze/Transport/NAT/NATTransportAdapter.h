#pragma once

#include "ViroriDeze/Platform/Core/RootObject.h"
#include "ViroriDeze/Transport/Interface/StationURL.h"

namespace Vexmar {

// The application's carrier of NAT messages for udp station URLs: its own UDP socket. The engine
// puts the adapter's header before every message it sends through it; the application hands
// every message that arrives on its socket, header removed, to Receive.
class NATTransportAdapter : public RootObject {
public:
    virtual ~NATTransportAdapter() = default;
    // True when every NAT message of the adapter must start with the given bytes.
    virtual bool GetPacketHeader(const qByte** ppHeader, qUnsignedInt32* puiHeaderSize);
    // Sends the bytes to the URL's address and port; the engine does not look at the outcome.
    virtual void Send(StationURL& oDestination, const qByte* pData, qUnsignedInt32 uiSize) = 0;

    // A NAT message that arrived from a udp station (never a vxudp one), given to the current
    // network's engine.
    void Receive(StationURL& oSource, const qByte* pData, qUnsignedInt32 uiSize);

    // This station's public URL as the echo server last reported it.
    StationURL m_oPublicURL;
};

} // namespace Vexmar
