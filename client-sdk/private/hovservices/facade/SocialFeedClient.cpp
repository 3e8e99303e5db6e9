/*
 * Makes the client's call pool with size 1 and tears it down with the client.
 */
#include "client-sdk/private/hovservices/facade/SocialFeedClient.h"

#include "client-sdk/private/hovservices/core/HsTrace.h"

namespace hs {

SocialFeedClient::SocialFeedClient() : m_pPool(new AsyncCallPool(1)) {}

SocialFeedClient::~SocialFeedClient()
{
    // Reset by hand so that the pool is gone before the destruction is traced.
    m_pPool.reset();
    HS_TRACE(1, "SocialFeed", "SocialFeedClient destruction.");
}

} // namespace hs
