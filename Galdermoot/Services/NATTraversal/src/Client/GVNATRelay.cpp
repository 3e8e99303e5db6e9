/*
 * Forwards the NAT engine's probe requests to the relay protocol; the variant with a public URL
 * uses the Ext request.
 */
#include "Galdermoot/Services/NATTraversal/src/Client/GVNATRelay.h"

#include "Galdermoot/Services/NATTraversal/src/Client/NATTraversalRelayProtocol.h"

#include "ViroriDeze/Platform/Core/SystemCheck.h"

namespace Vexmar {

void GVNATRelay::RequestUDPProbes(StationURLList& lstTargets, StationURL& oPublicURL)
{
    // A null client is reported, and the test below then drops the request instead of calling
    // through the pointer.
    VX_SYSTEMCHECK_TEXT(m_pClient != nullptr, "m_pClient != NULL");
    if (m_pClient != nullptr)
        m_pClient->RequestProbeInitiationExt(lstTargets, oPublicURL);
}

void GVNATRelay::RequestVXUDPProbes(StationURLList& lstTargets)
{
    VX_SYSTEMCHECK_TEXT(m_pClient != nullptr, "m_pClient != NULL");
    if (m_pClient != nullptr)
        m_pClient->RequestProbeInitiation(lstTargets);
}

} // namespace Vexmar
