#pragma once

#include "client-sdk/private/hovservices/core/JobSequence.h"
#include "client-sdk/private/hovservices/services/friends/FriendInfo.h"
#include "client-sdk/private/hovservices/services/friends/UserContentChecker.h"

#include <vector>

namespace hs {

class Facade;

// A friends request over the asked platforms: the publisher's platform through its child job, the
// consoles (not reachable here) only traced, then the lists merged and, while the online settings
// ask for it, checked for forbidden terms.
class JobRequestFriends : public JobSequence<FriendsList> {
public:
    JobRequestFriends(const AsyncResult<FriendsList>& result, Facade* pFacade, const std::vector<Vexmar::qInt32>& platforms);

    void fetchFriendsVelby();
    void processFriendVelby();
    void fetchFriendsX360();
    void processFriendsX360();
    void fetchFriendsPs3();
    void processFriendsPs3();
    void setResult();
    void checkUserContent();

    // Appends the source's entries to the result, skipping a publisher record whose name one of the
    // result's earlier entries already has.
    static void mergeFriends(FriendsList& result, const FriendsList& source);

private:
    bool asks(FriendPlatform ePlatform) const;
    // The requester still holds its handle (the pool slot and this job hold the others).
    bool stillWanted() const { return m_result.refCount() > 2; }
    // The step of a platform that is done: its failure fails the request, an unwanted result ends
    // it early.
    void afterPlatform(const AsyncResult<FriendsList>& child, const char* szFailed, const char* szSkip, const Step& next);
    void completeWith(const FriendsList& list);

    std::vector<Vexmar::qInt32> m_platforms;
    Facade* m_pFacade;
    AsyncResult<FriendsList> m_velbyFriends;
    AsyncResult<FriendsList> m_x360Friends;
    AsyncResult<FriendsList> m_ps3Friends;
    UserContentChecker m_checker;
    AsyncResult<UserContentChecker::Verdicts> m_verdicts;
    FriendsList m_contentList;
};

} // namespace hs
