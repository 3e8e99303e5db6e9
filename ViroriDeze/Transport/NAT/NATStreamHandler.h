#pragma once

#include "ViroriDeze/Transport/Interface/Stream.h"

namespace Vexmar {

class Buffer;
class NATTraversalEngine;
class StationURL;
class UDPTransport;

// The NAT stream on virtual port 1 of the network's transport: USER packets that reach it go to
// the engine's message handler, the transport's service of its streams drives the engine's
// update, and the engine's vxudp messages leave through it as USER packets.
class NATStreamHandler : public Stream {
public:
    static constexpr qUnsignedInt32 kPort = 1;

    // Registers itself with the transport's streams; IsRegistered tells whether that worked.
    NATStreamHandler(NATTraversalEngine* pEngine, UDPTransport* pTransport);
    ~NATStreamHandler() override;

    bool Receive(qUnsignedInt16 uiLocalPort, qByte idSource, Packet* pPacket) override;
    void Service() override;
    // Sends the message to the URL's address and port, to the NAT stream there whatever stream
    // the URL names.
    void Send(StationURL& oURL, const qByte* pData, qUnsignedInt32 uiSize);

    bool IsRegistered() const { return m_bRegistered; }

private:
    NATTraversalEngine* m_pEngine;
    UDPTransport* m_pTransport;
    bool m_bRegistered = false;
};

} // namespace Vexmar
