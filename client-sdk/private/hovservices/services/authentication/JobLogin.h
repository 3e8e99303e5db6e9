#pragma once

#include "client-sdk/private/hovservices/core/AsyncCallPool.h"
#include "client-sdk/private/hovservices/core/JobSequence.h"
#include "client-sdk/private/hovservices/http/HttpResponse.h"
#include "client-sdk/private/hovservices/services/friends/FriendInfo.h"

namespace Vexmar {
class OnlineConfigClient;
}

namespace hs {

class AuthenticationClient;
class Facade;
struct PlayerCredentials;

// The log-in to the account web services: the online settings fetched, the credentials posted,
// the token and account id of the answer stored, the user initialised and the friends synchronised.
class JobLogin : public JobSequence<void*> {
public:
    // The credentials are the authentication client's stored copy, which it owns.
    JobLogin(const AsyncResult<void*>& result, Facade* pFacade, Vexmar::OnlineConfigClient* pConfigClient,
             PlayerCredentials* pCredentials);

    void fetchConfig();
    void completeFetchConfig();
    void login();
    void processLogin();
    void reportOutcome();

    // A log-in still running deletes the credentials, then cancels as every job does.
    void cancel() override;

private:
    AuthenticationClient& authentication() const;
    // The credentials this log-in stored, or null when something else deleted them meanwhile.
    PlayerCredentials* credentials() const;
    // Deletes the credentials, then completes with the outcome.
    void fail(const ErrorDetails& details);
    // Ends a log-in whose credentials were deleted behind its back, as a cancelled one.
    bool credentialsGone();

    Facade* m_pFacade;
    Vexmar::OnlineConfigClient* m_pConfigClient;
    AsyncResult<void*> m_configResult;
    AsyncCallPool m_configPool;
    PlayerCredentials* m_pCredentials;
    AsyncResult<HttpResponse> m_loginResponse;
    AsyncResult<HttpResponse> m_initializeResponse;
    AsyncResult<FriendsList> m_friendsResult;
};

} // namespace hs
