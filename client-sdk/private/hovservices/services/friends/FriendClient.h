#pragma once

#include "client-sdk/private/hovservices/core/AsyncCallPool.h"
#include "client-sdk/private/hovservices/core/AsyncResult.h"
#include "client-sdk/private/hovservices/services/friends/FriendInfo.h"

#include <memory>
#include <vector>

namespace hs {

class Facade;

// The player's friends on the asked platforms, as one list. At most two requests run at once.
class FriendClient {
public:
    explicit FriendClient(Facade* pFacade);
    ~FriendClient();
    FriendClient(const FriendClient&) = delete;
    FriendClient& operator=(const FriendClient&) = delete;

    // Platforms by FriendPlatform id; an empty list asks nothing and gives an empty list.
    AsyncResult<FriendsList> requestFriends(const std::vector<Vexmar::qInt32>& platforms);

    bool isFirstRequest() const { return m_bFirstRequest; }

private:
    Facade* m_pFacade;
    std::unique_ptr<AsyncCallPool> m_pRequestPool;
    // Serves no operation yet.
    std::unique_ptr<AsyncCallPool> m_pSecondPool;
    bool m_bFirstRequest = true;
    FriendsList m_friends;
};

} // namespace hs
