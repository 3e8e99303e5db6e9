#pragma once

#include "Galdermoot/Core/Client/ServiceClient.h"
#include "Galdermoot/Services/Tracking/src/TrackingClient/Common/TrackingProtocol3DDL.h"

#include <list>

namespace Vexmar {

// The client of the back end's tracking service: the player's introduction, the tag names the
// service accepts, and batches of tags. Every operation answers whether its request was sent; the
// outcome arrives on the caller's context.
class TrackingClient : public ServiceClient {
public:
    static constexpr qInt32 kKind = 22;

    TrackingClient();
    ~TrackingClient() override;

    // The record and the session id are overwritten when the answer arrives.
    bool SendUserInfo(ProtocolCallContext* pContext, TrackingInformation* pUserInfo, qUnsignedInt32* puiSessionId,
                      qUnsignedInt32 uiElapsedMs);
    bool GetConfiguration(ProtocolCallContext* pContext, std::list<String>* plstTags);
    // The batch must hold at least one tag.
    bool SendTags(ProtocolCallContext* pContext, const std::list<TrackingTagData*>& lstTags);

    TrackingProtocol3ProtocolClient* GetProtocol() { return m_pProtocol; }

protected:
    void SetProtocolCredentials(Credentials* pCredentials) override;

private:
    TrackingProtocol3ProtocolClient* m_pProtocol;
};

} // namespace Vexmar
