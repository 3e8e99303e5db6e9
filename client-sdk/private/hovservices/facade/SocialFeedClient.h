#pragma once

#include "client-sdk/private/hovservices/core/AsyncCallPool.h"

#include <memory>

namespace hs {

// The shell of the social-feed client: nothing in the program makes one yet. It owns the pool its
// requests will run in.
class SocialFeedClient {
public:
    SocialFeedClient();
    ~SocialFeedClient();
    SocialFeedClient(const SocialFeedClient&) = delete;
    SocialFeedClient& operator=(const SocialFeedClient&) = delete;

private:
    std::unique_ptr<AsyncCallPool> m_pPool;
};

} // namespace hs
