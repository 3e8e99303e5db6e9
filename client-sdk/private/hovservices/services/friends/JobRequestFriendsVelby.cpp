/*
 * Runs the request as two steps: fetchFriendsVelby builds and posts a JSON body, and reportOutcome
 * turns the reply into a friends list and an outcome. The constructor sets the first step, and the
 * second is entered once m_response, which carries the reply between them, has finished. A path
 * that does not wait for the reply ends in complete(), so the requester gets an outcome in each
 * case.
 */
#include "client-sdk/private/hovservices/services/friends/JobRequestFriendsVelby.h"

#include "client-sdk/private/hovservices/facade/AuthenticationClient.h"
#include "client-sdk/private/hovservices/facade/Facade.h"
#include "client-sdk/private/hovservices/facade/LocalizationClient.h"
#include "client-sdk/private/hovservices/facade/PlayerCredentials.h"
#include "client-sdk/private/hovservices/http/FriendsServerFault.h"
#include "client-sdk/private/hovservices/http/HttpClient.h"
#include "client-sdk/private/hovservices/http/HttpManager.h"
#include "client-sdk/private/hovservices/json/Base64.h"
#include "client-sdk/private/hovservices/json/JsonValue.h"
#include "client-sdk/private/hovservices/services/friends/RelationshipsAnswer.h"
#include "client-sdk/private/hovservices/http/UnexpectedStatus.h"
#include "client-sdk/private/hovservices/settings/OnlineSettings.h"

namespace hs {

JobRequestFriendsVelby::JobRequestFriendsVelby(const AsyncResult<FriendsList>& result, Facade* pFacade)
    : JobSequence<FriendsList>(result), m_pFacade(pFacade), m_response(Vexmar::String(""))
{
    SetStep(VX_STEP(JobRequestFriendsVelby::fetchFriendsVelby));
}

void JobRequestFriendsVelby::fetchFriendsVelby()
{
    OnlineSettings* pSettings = m_pFacade->getOnlineSettings();
    // Checked before the credentials, so a request that is switched off ends with kSkippedByConfig
    // even when no player is logged in.
    if (!pSettings->isAllowed(OnlineSettings::FriendsRequest)) {
        complete(ErrorDetails(kSkippedByConfig, "Skipping Velby Friend Request as requested by OnlineConfig", __FILE__, __LINE__));
        return;
    }
    // Null here means the player was disconnected between the request and this step; without a
    // token there is nothing to send.
    const PlayerCredentials* pCredentials = m_pFacade->getAuthenticationClient()->getCredentials();
    if (pCredentials == nullptr) {
        HS_TRACE(3, "Friend", "Player has been disconnected while requesting Velby friends");
        complete(ErrorDetails(kNotLoggedIn, "Player not connected to Velby", __FILE__, __LINE__));
        return;
    }
    // The stored token is base64 text, but the body carries its raw bytes as a JSON array of
    // integers: "AQID" decodes to 1, 2, 3 and is sent as [1,2,3].
    const std::vector<std::uint8_t> tokenBytes = base64DecodeBytes(pCredentials->token);
    JsonValue request;
    request.addString("vindleId", pSettings->getVindleId());
    request.addIntArray("token", std::vector<Vexmar::qInt32>(tokenBytes.begin(), tokenBytes.end()));
    request.addString("locale", m_pFacade->getLocalizationClient()->getLocaleCode());
    m_response = m_pFacade->getHttpManager()->getWebClient()->sendPost(m_pFacade, pSettings->getString("RequestFriends"),
                                                                        request.toString());
    waitForResult(m_response, VX_STEP(JobRequestFriendsVelby::reportOutcome));
}

void JobRequestFriendsVelby::reportOutcome()
{
    // Two failures are told apart: here the call itself failed and the fault supplies code and
    // text; below, the call went through but the status was not 200.
    if (m_response.hasFailed()) {
        const FriendsServerFault fault(m_response);
        complete(ErrorDetails(fault.getErrorCode(), fault.getDescription(), __FILE__, __LINE__));
        return;
    }
    const HttpResponse response = m_response.getResult();
    if (response.statusCode != 200) {
        complete(ErrorDetails(kUnexpectedStatus, unexpectedStatusText(response.statusCode), __FILE__, __LINE__));
        return;
    }
    // With two handles or fewer left, the requester is taken to have let go: the body is not
    // parsed and the job ends in success without a result. With three, reading goes on.
    if (m_result.refCount() <= 2) {
        HS_TRACE(2, "Friend", "Skip setting the friends result Velby");
        complete(ErrorDetails(kSuccess, "OK", __FILE__, __LINE__));
        return;
    }
    FriendsList list;
    // An outcome other than kBadJsonBody still delivers the list, so kDiscardedRecords arrives
    // together with the records that were kept. The list is stored before complete() announces the
    // outcome.
    ErrorDetails outcome = readRelationshipsAnswer(response.body, list);
    if (outcome.code != kBadJsonBody)
        m_result.setResult(list);
    outcome.filename = __FILE__;
    outcome.line = __LINE__;
    complete(outcome);
}

} // namespace hs
