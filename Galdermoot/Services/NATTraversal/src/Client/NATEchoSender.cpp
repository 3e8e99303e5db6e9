/*
 * Wraps the engine's echo payload in a user packet, writes it to oOutput and names the stored
 * target as destination, even if writing fails; the inner scope ends the stream before the packet
 * is released.
 */
#include "Galdermoot/Services/NATTraversal/src/Client/NATEchoSender.h"

#include "ViroriDeze/Core/Buffer.h"
#include "ViroriDeze/Core/ByteStream.h"
#include "ViroriDeze/Transport/VXUDP/PacketOut.h"

namespace Vexmar {

bool NATEchoSender::Build(Buffer& oInput, Buffer& oOutput, StationURL& oDestination)
{
    auto* pPacket = new PacketOut(nullptr, Packet::TYPE_USER, 0, &oInput);
    pPacket->m_bySource = kEchoStreamPort;
    pPacket->m_byDestination = kEchoStreamPort;
    bool bWritten = false;
    {
        ByteStream oStream(&oOutput);
        bWritten = pPacket->Write(oStream);
    }
    pPacket->Release();
    oDestination = m_oTarget;
    return bWritten;
}

} // namespace Vexmar
