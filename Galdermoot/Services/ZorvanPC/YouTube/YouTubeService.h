#pragma once

#include "Galdermoot/Core/Client/ServiceClient.h"
#include "Galdermoot/Services/ZorvanPC/YouTube/YouTubeProtocolDDL.h"

namespace Vexmar {

// The client of the video-sharing authorisation service. Each call answers whether its request
// was sent; the results land in the caller's variables when the context succeeds (a null pointer:
// that result is read and dropped), and a server error leaves them as they were.
class YouTubeService : public ServiceClient {
public:
    static constexpr qInt32 kKind = 2;

    explicit YouTubeService(qUnsignedInt16 uiProtocolID);
    ~YouTubeService() override;

    bool GetAccessToken(ProtocolCallContext* pContext, String* pAccessToken, qUnsignedInt32* puiLifetime,
                        DateTime* pStamp, String* pDeveloperKey, String* pExtra);
    bool CallAuthorize(ProtocolCallContext* pContext, String* pUserCode, String* pVerificationURL,
                       qUnsignedInt32* puiInterval, qUnsignedInt32* puiLifetime, DateTime* pStamp);

    YouTubeProtocolClient* GetProtocol() const { return m_pProtocol; }

protected:
    void SetProtocolCredentials(Credentials* pCredentials) override;

private:
    YouTubeProtocolClient* m_pProtocol;
};

} // namespace Vexmar
