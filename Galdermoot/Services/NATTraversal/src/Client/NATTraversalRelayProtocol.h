#pragma once

#include "Galdermoot/Core/Common/ServerProtocol.h"
#include "Galdermoot/Services/NATTraversal/src/Client/GVNATRelay.h"
#include "Galdermoot/Services/NATTraversal/src/Common/NATTraversalProtocolDDL.h"

namespace Vexmar {

class Credentials;

// Both sides of the NAT traversal protocol for one client: it serves the back end's InitiateProbe
// by handing the station to the engine, and sends the relay's probe requests through its own
// protocol client. Served without the system lock.
class NATTraversalRelayProtocol : public ServerProtocol, public NATTraversalProtocolServer {
public:
    NATTraversalRelayProtocol();
    ~NATTraversalRelayProtocol() override;

    // Methods 1 and 3 are the back end's to serve: a back end that calls them gets 0x80010002.
    qResult DispatchRequest(ByteStream* pRequest, ByteStream* pResponseBody) override;
    void RequestProbeInitiation(const std::list<StationURL>& urlTargetList) override;
    void InitiateProbe(const StationURL& urlStationToProbe) override;
    void RequestProbeInitiationExt(const std::list<StationURL>& urlTargetList, const StationURL& urlStationToProbe) override;
    void SetCredentials(Credentials* pCredentials);

    // The relay's requests to the back end: notifications whose replies are not awaited.
    void RequestProbeInitiation(StationURLList& lstTargets);
    void RequestProbeInitiationExt(StationURLList& lstTargets, StationURL& oStationToProbe);

    GVNATRelay& GetRelay() { return m_oRelay; }
    NATTraversalProtocolClient* GetClient() const { return m_pClient; }

private:
    void TraceRequest(bool bSent, std::size_t uiTargets, StationURL* pStationToProbe);

    NATTraversalProtocolClient* m_pClient;
    GVNATRelay m_oRelay;
};

} // namespace Vexmar
