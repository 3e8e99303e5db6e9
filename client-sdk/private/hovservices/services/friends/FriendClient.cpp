/*
 * Starts friends requests as jobs in a pool and hands back their results; destruction drops the
 * pools, and with them the running requests, before the friends list is cleared.
 */
#include "client-sdk/private/hovservices/services/friends/FriendClient.h"

#include "client-sdk/private/hovservices/core/helpers/helpers.h"
#include "client-sdk/private/hovservices/services/friends/JobRequestFriends.h"

namespace hs {

FriendClient::FriendClient(Facade* pFacade)
    : m_pFacade(pFacade), m_pRequestPool(new AsyncCallPool(2)), m_pSecondPool(new AsyncCallPool(1))
{
    HS_TRACE(1, "Friend", "FriendClient creation.");
}

FriendClient::~FriendClient()
{
    HS_TRACE(1, "Friend", "FriendClient destruction.");
    // Deleting the pools cancels the requests still in progress.
    m_pRequestPool.reset();
    m_pSecondPool.reset();
    m_friends.clear();
}

AsyncResult<FriendsList> FriendClient::requestFriends(const std::vector<Vexmar::qInt32>& platforms)
{
    AsyncResult<FriendsList> result(Vexmar::String("requestFriends"));
    // The job reports its outcome through the same result that the caller gets back.
    startJob(*m_pRequestPool, result, new JobRequestFriends(result, m_pFacade, platforms));
    // Cleared as soon as a request is started, whatever its outcome.
    m_bFirstRequest = false;
    return result;
}

} // namespace hs
