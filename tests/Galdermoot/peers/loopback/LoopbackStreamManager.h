#pragma once

#include "Galdermoot/Core/Common/StreamManager.h"

namespace gmloopback {

class LoopbackRequestBroker;

// The loopback back end's stream manager on the transport given: every message received becomes
// a job on the scheduler for its LoopbackRequestBroker. A peer that faults or leaves takes nothing
// with it: the back end waits on no call of its own.
class LoopbackStreamManager : public Vexmar::StreamManager {
public:
    LoopbackStreamManager(Vexmar::qUnsignedInt32 uiStreamType, Vexmar::UDPTransport* pTransport);

    void Receive(Vexmar::EndPoint* pEndPoint, Vexmar::Buffer* pMessage) override;
    void FaultDetection(Vexmar::EndPoint*, Vexmar::qUnsignedInt32) override {}
    void PeerDisconnected(Vexmar::EndPoint*) override {}

    LoopbackRequestBroker* GetLoopbackBroker() const;
};

} // namespace gmloopback
