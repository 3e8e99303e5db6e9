#pragma once

#include "kz/online/kzOnlineClient.h"

#include <cstdint>

namespace Vexmar {
class String;
}

namespace kz::online {

// The game's view of the video-site client: the device authorisation and the access token come
// from the back end's video-sharing service; the client polls its pending calls in
// processAsyncOperations.
class kzYouTubeClient : public OnlineClient {
public:
    kzYouTubeClient() : OnlineClient(DescYouTube, 0) {}

    virtual void processAsyncOperations() = 0;
    virtual int32_t CallAuthorize() = 0;
    virtual int32_t GetAsynAuthorizeResult() = 0;
    virtual int32_t CallGetAccessToken() = 0;
    virtual int32_t GetAsynAccesseResult() = 0;
    virtual int32_t getAccessTokenInfo(Vexmar::String& token, uint32_t& lifetime, Vexmar::String& developerKey) = 0;
    virtual int32_t getAuthorizeInfo(Vexmar::String& userCode, Vexmar::String& verificationUrl) = 0;
    virtual void resetAuthorize() = 0;
};

} // namespace kz::online
