#pragma once

#include "ViroriDeze/Transport/Interface/TransportAdapter.h"

namespace Vexmar {

class NATTraversalEngine;

// The back end's side of hole punching: asked to make remote stations probe this one back, and
// telling the engine when a remote station asks to be probed.
class NATRelayInterface {
public:
    NATRelayInterface() = default;
    virtual ~NATRelayInterface();
    NATRelayInterface(const NATRelayInterface&) = delete;
    NATRelayInterface& operator=(const NATRelayInterface&) = delete;

    // Asks the back end to make each listed udp station probe this station, whose public URL is
    // given.
    virtual void RequestUDPProbes(StationURLList& lstTargets, StationURL& oPublicURL) = 0;
    // The same for vxudp stations.
    virtual void RequestVXUDPProbes(StationURLList& lstTargets) = 0;

    // A remote station asks to be probed: its URL joins the engine's probes, without a relay
    // request of its own.
    void RequestProbe(StationURL& oURL);

    NATTraversalEngine* GetEngine() const { return m_pEngine; }

private:
    friend class NATTraversalEngine;
    NATTraversalEngine* m_pEngine = nullptr;
};

} // namespace Vexmar
