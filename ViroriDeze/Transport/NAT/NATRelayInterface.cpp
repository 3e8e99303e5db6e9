/*
 * Passes a remote station's wish to be probed to the engine; false spares the new probe a relay
 * request, since the remote side already asked.
 */
#include "ViroriDeze/Transport/NAT/NATRelayInterface.h"

#include "ViroriDeze/Core/TraceLine.h"
#include "ViroriDeze/Transport/NAT/NATTraversalEngine.h"

namespace Vexmar {

NATRelayInterface::~NATRelayInterface() { m_pEngine = nullptr; }

void NATRelayInterface::RequestProbe(StationURL& oURL)
{
    if (m_pEngine == nullptr) {
        TraceLine(TRACE_ALWAYS, "NATRelayInterface::RequestProbe: no Engine");
        return;
    }
    m_pEngine->AddURLToProbe(oURL, false);
}

} // namespace Vexmar
