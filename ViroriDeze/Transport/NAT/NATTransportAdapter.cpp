/*
 * Hands messages from the application's socket to the current network's engine, and by default
 * announces no header for outgoing ones.
 */
#include "ViroriDeze/Transport/NAT/NATTransportAdapter.h"

#include "ViroriDeze/Platform/Core/SystemCheck.h"
#include "ViroriDeze/Transport/Interface/Network.h"
#include "ViroriDeze/Transport/NAT/NATTraversalEngine.h"

namespace Vexmar {

bool NATTransportAdapter::GetPacketHeader(const qByte** /*ppHeader*/, qUnsignedInt32* /*puiHeaderSize*/)
{
    return false;
}

void NATTransportAdapter::Receive(StationURL& oSource, const qByte* pData, qUnsignedInt32 uiSize)
{
    VX_SYSTEMCHECK_TEXT(oSource.GetURLType() != StationURL::VXUDP, "refStationURL.GetURLType() != StationURL::vxudp");
    Network* pNetwork = Network::GetInstance();
    NATTraversalEngine* pEngine = pNetwork != nullptr ? pNetwork->GetNATTraversalEngine() : nullptr;
    VX_SYSTEMCHECK_TEXT(pEngine != NULL, "Network::GetInstance()->GetNATTraversalEngine() != NULL");
    // Tests both checked conditions again, so a vxudp source or a missing engine drops the
    // message; vxudp messages reach the engine through NATStreamHandler instead.
    if (pEngine == nullptr || oSource.GetURLType() == StationURL::VXUDP)
        return;
    pEngine->HandleMessage(oSource, pData, uiSize);
}

} // namespace Vexmar
