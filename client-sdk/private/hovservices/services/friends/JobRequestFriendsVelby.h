#pragma once

#include "client-sdk/private/hovservices/core/JobSequence.h"
#include "client-sdk/private/hovservices/http/HttpResponse.h"
#include "client-sdk/private/hovservices/services/friends/FriendInfo.h"

namespace hs {

class Facade;

// The friends on the publisher's platform: one POST of the player's token to the relationships
// service, whose answer becomes the list.
class JobRequestFriendsVelby : public JobSequence<FriendsList> {
public:
    JobRequestFriendsVelby(const AsyncResult<FriendsList>& result, Facade* pFacade);

    void fetchFriendsVelby();
    void reportOutcome();

private:
    Facade* m_pFacade;
    AsyncResult<HttpResponse> m_response;
};

} // namespace hs
