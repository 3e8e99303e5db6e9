/*
 * Links the engine with the NAT stream of the UDP transport in both directions. The constructor
 * claims the stream's port and the destructor gives it back, both under the network lock; arriving
 * payloads go to HandleMessage, Service calls Update, and Send wraps the engine's bytes in a
 * packet.
 */
#include "ViroriDeze/Transport/NAT/NATStreamHandler.h"

#include "ViroriDeze/Core/Buffer.h"
#include "ViroriDeze/Transport/Interface/Network.h"
#include "ViroriDeze/Transport/Interface/StationURL.h"
#include "ViroriDeze/Transport/Interface/StreamType.h"
#include "ViroriDeze/Transport/NAT/NATTraversalEngine.h"
#include "ViroriDeze/Transport/UDP/UDPTransport.h"
#include "ViroriDeze/Transport/VXUDP/PacketOut.h"

namespace Vexmar {

NATStreamHandler::NATStreamHandler(NATTraversalEngine* pEngine, UDPTransport* pTransport)
    : Stream(StreamType::NAT), m_pEngine(pEngine), m_pTransport(pTransport)
{
    if (m_pTransport != nullptr) {
        NetworkLock oLock;
        m_bRegistered = m_pTransport->GetStreamManager().Register(this, kPort, nullptr);
    }
}

NATStreamHandler::~NATStreamHandler()
{
    // Skipped when registration failed, since the port's entry would then not be this handler's.
    if (m_bRegistered && m_pTransport != nullptr) {
        NetworkLock oLock;
        m_pTransport->GetStreamManager().Unregister(StreamType::NAT, kPort);
    }
}

bool NATStreamHandler::Receive(qUnsignedInt16 /*uiLocalPort*/, qByte /*idSource*/, Packet* pPacket)
{
    if (pPacket->GetType() == Packet::TYPE_USER && pPacket->GetPayloadSize() > 0) {
        StationURL oSource;
        oSource.SetSocketAddress(pPacket->m_oPeerAddress);
        // The source byte packs two fields: 0x31 gives stream 3 in the high four bits and sid 1 in
        // the low four.
        oSource.SetIntParameter("stream", pPacket->m_bySource >> 4);
        oSource.SetIntParameter("sid", pPacket->m_bySource & 0x0F);
        Buffer* pPayload = pPacket->GetPayload();
        m_pEngine->HandleMessage(oSource, pPayload->GetData(), pPayload->GetContentSize());
    }
    // Packets that were skipped above are released and reported as taken too.
    pPacket->Release();
    return true;
}

void NATStreamHandler::Service() { m_pEngine->Update(); }

void NATStreamHandler::Send(StationURL& oURL, const qByte* pData, qUnsignedInt32 uiSize)
{
    if (m_pTransport == nullptr || !m_bRegistered)
        return;
    // Works on a copy, so the caller's URL keeps its own stream and sid.
    StationURL oDestination(oURL);
    oDestination.SetIntParameter("stream", static_cast<qInt32>(GetStreamType()));
    oDestination.SetIntParameter("sid", static_cast<qInt32>(kPort));
    auto* pPayload = new Buffer(uiSize);
    pPayload->Write(pData, uiSize);
    auto* pPacket = new PacketOut(nullptr, Packet::TYPE_USER, 0, pPayload);
    pPayload->Release();
    pPacket->m_oPeerAddress = oDestination.GetSocketAddress();
    // A preferred port of 0 means none was chosen and the default port is used.
    const qUnsignedInt16 uiLocalPort =
        m_pTransport->GetPreferredPort() != 0 ? m_pTransport->GetPreferredPort() : RootTransport::GetDefaultPort();
    m_pTransport->Send(uiLocalPort, GetStreamType(), kPort, static_cast<qUnsignedInt32>(oDestination.GetStreamID()),
                       pPacket, false);
    pPacket->Release();
}

} // namespace Vexmar
