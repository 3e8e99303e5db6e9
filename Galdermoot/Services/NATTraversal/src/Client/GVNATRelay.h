#pragma once

#include "ViroriDeze/Transport/NAT/NATRelayInterface.h"

namespace Vexmar {

class NATTraversalRelayProtocol;

// The relay the NAT traversal engine is given: its requests to make other stations probe this one
// go to the back end through the relay protocol that contains it.
class GVNATRelay : public NATRelayInterface {
public:
    explicit GVNATRelay(NATTraversalRelayProtocol* pClient) : m_pClient(pClient) {}

    // The udp targets, with this station's public URL as the station they are to probe.
    void RequestUDPProbes(StationURLList& lstTargets, StationURL& oPublicURL) override;
    void RequestVXUDPProbes(StationURLList& lstTargets) override;

private:
    NATTraversalRelayProtocol* m_pClient;
};

} // namespace Vexmar
