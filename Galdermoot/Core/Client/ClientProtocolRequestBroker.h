#pragma once

#include "Galdermoot/Core/Common/ProtocolRequestBroker.h"

namespace Vexmar {

// The broker of a client stream manager: responses go to the client protocols of the instance's
// protocol registry; requests from the back end to the protocols the client core serves, or to
// those registered here. When an end point's peer goes away, the calls waiting on it fail.
class ClientProtocolRequestBroker : public ProtocolRequestBroker {
public:
    void RouteResponse(qUnsignedInt16 uiProtocolID, Message* pMsg, EndPoint* pEndPoint) override;
    const qChar* GetKindName() const override { return "Client"; }

    void PeerDisconnected(EndPoint* pEndPoint);
    void FaultDetected(EndPoint* pEndPoint);

protected:
    ServerProtocol* FindServerProtocol(qUnsignedInt16 uiProtocolID) override;

private:
    void FailCallsOf(EndPoint* pEndPoint, const qChar* szEvent);
};

} // namespace Vexmar
