#pragma once

#include "Galdermoot/Core/Common/StreamManager.h"

namespace Vexmar {

class ClientProtocolRequestBroker;
class RefCountedObject;

// The client's stream manager, on the transport of the instance's network: every message received
// becomes a job on the scheduler for its ClientProtocolRequestBroker, and an end point that faults
// or whose peer leaves fails the calls waiting on it.
class ClientStreamManager : public StreamManager {
public:
    explicit ClientStreamManager(qUnsignedInt32 uiStreamType);
    ~ClientStreamManager() override;

    void Receive(EndPoint* pEndPoint, Buffer* pMessage) override;
    void FaultDetection(EndPoint* pEndPoint, qUnsignedInt32 uiFaultCode) override;
    void PeerDisconnected(EndPoint* pEndPoint) override;

    // Holds one reference on the object; null drops the one held.
    void SetCompanion(RefCountedObject* pCompanion);
    RefCountedObject* GetCompanion() const { return m_pCompanion; }
    ClientProtocolRequestBroker* GetClientBroker() const;

private:
    RefCountedObject* m_pCompanion = nullptr;
};

} // namespace Vexmar
