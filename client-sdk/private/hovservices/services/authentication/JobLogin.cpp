/*
 * Runs a log-in as a chain of steps that schedule one another by a 10 ms retry or by waiting for a
 * result. The settings are fetched first, since they hold the log-in switch and the URLs; then the
 * credentials are posted if their flag asks for it, and the user initialisation and the friends
 * request are started together. The steps share the stored credentials, which can be dropped
 * between two steps, so they are looked up again before use. A failed settings, log-in or
 * initialisation request ends in fail(), which also clears the credentials.
 */
#include "client-sdk/private/hovservices/services/authentication/JobLogin.h"

#include "client-sdk/private/hovservices/core/helpers/helpers.h"
#include "client-sdk/private/hovservices/facade/AuthenticationClient.h"
#include "client-sdk/private/hovservices/facade/Facade.h"
#include "client-sdk/private/hovservices/facade/PlayerCredentials.h"
#include "client-sdk/private/hovservices/http/InitializeUserServerFault.h"
#include "client-sdk/private/hovservices/http/LoginServerFault.h"
#include "client-sdk/private/hovservices/http/SecretMask.h"
#include "client-sdk/private/hovservices/http/UnexpectedStatus.h"
#include "client-sdk/private/hovservices/json/JsonValue.h"
#include "client-sdk/private/hovservices/services/authentication/LoginAnswer.h"
#include "client-sdk/private/hovservices/services/friends/FriendClient.h"
#include "client-sdk/private/hovservices/settings/JobFetchOnlineSettings.h"
#include "client-sdk/private/hovservices/settings/OnlineSettings.h"

#include "Galdermoot/Core/Common/SystemLock.h"

#include "ViroriDeze/Platform/Core/ScopedCS.h"

#include <cstdio>

namespace hs {

namespace {
constexpr const char* kLoginCategory = "Authentication";
} // namespace

JobLogin::JobLogin(const AsyncResult<void*>& result, Facade* pFacade, Vexmar::OnlineConfigClient* pConfigClient,
                   PlayerCredentials* pCredentials)
    : JobSequence<void*>(result), m_pFacade(pFacade), m_pConfigClient(pConfigClient),
      m_configResult(Vexmar::String("Login Fetch Config")), m_configPool(1), m_pCredentials(pCredentials),
      m_loginResponse(Vexmar::String("")), m_initializeResponse(Vexmar::String("")), m_friendsResult(Vexmar::String(""))
{
    HS_TRACE(2, "Auth", "Beginning login with " << pCredentials->toString());
    retryIn10ms(VX_STEP(JobLogin::fetchConfig));
}

AuthenticationClient& JobLogin::authentication() const { return *m_pFacade->getAuthenticationClient(); }

PlayerCredentials* JobLogin::credentials() const
{
    // Compares addresses only: m_pCredentials may already be deleted, so it must not be
    // dereferenced until it matches the client's current pointer.
    return authentication().getCredentials() == m_pCredentials ? m_pCredentials : nullptr;
}

bool JobLogin::credentialsGone()
{
    if (credentials() != nullptr)
        return false;
    HS_TRACE(3, kLoginCategory, "The player credentials were deleted during the login.");
    complete(ErrorDetails(kCanceled, "AsyncResult is canceled", __FILE__, __LINE__));
    return true;
}

void JobLogin::fail(const ErrorDetails& details)
{
    // Credentials that are no longer this log-in's are left alone, so a late failure does not wipe
    // those stored by something else.
    if (credentials() != nullptr)
        authentication().resetCredentials();
    complete(details);
}

void JobLogin::fetchConfig()
{
    HS_TRACE(1, kLoginCategory, "START fetching OnlineConfig...");
    startJob(m_configPool, m_configResult, new JobFetchOnlineSettings(m_configResult, m_pFacade, m_pConfigClient));
    waitForResult(m_configResult, VX_STEP(JobLogin::completeFetchConfig));
}

void JobLogin::completeFetchConfig()
{
    if (!m_configResult.hasFailed()) {
        HS_TRACE(1, kLoginCategory, "SUCCEEDED fetching OnlineConfig...");
        retryIn10ms(VX_STEP(JobLogin::login));
        return;
    }
    HS_TRACE(1, kLoginCategory, "FAILED fetching OnlineConfig...");
    fail(ErrorDetails(m_configResult.getErrorCode(), m_configResult.getError().description, __FILE__, __LINE__));
}

void JobLogin::login()
{
    OnlineSettings* pSettings = m_pFacade->getOnlineSettings();
    if (!pSettings->isAllowed(OnlineSettings::Login)) {
        HS_TRACE(2, kLoginCategory, "Skipped login as requested by OnlineConfig");
        // Completes directly instead of through fail(), so the stored credentials stay when the
        // log-in is switched off.
        complete(ErrorDetails(kSkippedByConfig, "Skipped login as requested by OnlineConfig killswitched", __FILE__, __LINE__));
        return;
    }
    if (credentialsGone())
        return;
    const PlayerCredentials& player = *credentials();
    // Without loginFlag nothing is posted: the next step goes straight to the initialisation with
    // the account id already held.
    if (!player.loginFlag) {
        retryIn10ms(VX_STEP(JobLogin::processLogin));
        return;
    }
    JsonValue request;
    request.addString("vindleId", pSettings->getVindleId());
    request.addString("userName", player.userName);
    request.addString("password", player.password);
    const Vexmar::String url = pSettings->getLoginUrl();
    HS_TRACE(1, kLoginCategory, "Login URL: '" << redactUrl(url));
    m_loginResponse = m_pFacade->sendPost(url, request.toString());
    waitForResult(m_loginResponse, VX_STEP(JobLogin::processLogin));
}

void JobLogin::processLogin()
{
    if (credentialsGone())
        return;
    PlayerCredentials& player = *credentials();
    // The log-in request is sent only when loginFlag is set, so the same flag guards reading its
    // response.
    if (player.loginFlag) {
        if (m_loginResponse.hasFailed()) {
            const LoginServerFault fault(m_loginResponse);
            fail(ErrorDetails(fault.getErrorCode(), fault.getDescription(), __FILE__, __LINE__));
            return;
        }
        const HttpResponse response = m_loginResponse.getResult();
        if (response.statusCode != 200) {
            fail(ErrorDetails(kUnexpectedStatus, unexpectedStatusText(response.statusCode), __FILE__, __LINE__));
            return;
        }
        // The body is read only while the token or the account id is missing; when both are
        // already held it is ignored.
        if (player.token.GetLength() == 0 || player.accountId.GetLength() == 0) {
            const ErrorDetails read = readLoginAnswer(response.body, player);
            // Failure codes are negative: 0x8100005C has its top bit set in a signed 32-bit value.
            if (read.code < 0) {
                fail(ErrorDetails(read.code, read.description, __FILE__, __LINE__));
                return;
            }
        }
    }
    const OnlineSettings* pSettings = m_pFacade->getOnlineSettings();
    // The account id has to be known by now, because it is part of the path: the setting, the id,
    // "/PC/?gCode=" and the game code.
    m_initializeResponse = m_pFacade->sendGet(pSettings->getString("InitializeUser") + player.accountId + "/" + "PC" +
                                              "/?gCode=" + pSettings->getString("VelbyGameCode"));
    // Runs alongside the GET above. With an empty platform list no platform is queried, and the
    // friends job does not check for credentials.
    m_friendsResult = m_pFacade->getFriendClient()->requestFriends(std::vector<Vexmar::qInt32>());
    waitForResult(m_friendsResult, VX_STEP(JobLogin::reportOutcome));
}

void JobLogin::reportOutcome()
{
    // The wait covered only the friends request, so the initialisation is polled every 10 ms until
    // its answer is in.
    if (m_initializeResponse.isProcessing()) {
        retryIn10ms(VX_STEP(JobLogin::reportOutcome));
        return;
    }
    // Has to come before credentials() is dereferenced below; credentials lost by now turn even a
    // successful initialisation into a cancelled log-in.
    if (credentialsGone())
        return;
    HS_TRACE(2, "Auth", "Terminating login. " << credentials()->toString());
    if (m_initializeResponse.hasFailed()) {
        const InitializeUserServerFault fault(m_initializeResponse);
        const Vexmar::qResult iCode = fault.getErrorCode();
        char szCode[16];
        std::snprintf(szCode, sizeof(szCode), "%x", static_cast<unsigned>(iCode));
        HS_TRACE(4, kLoginCategory, "HovServices InitializeUser failed with error " << szCode << ": " << fault.getDescription());
        fail(ErrorDetails(iCode | kErrorBase, fault.getDescription(), __FILE__, __LINE__));
        return;
    }
    const HttpResponse response = m_initializeResponse.getResult();
    if (response.statusCode != 200) {
        fail(ErrorDetails(kUnexpectedStatus, unexpectedStatusText(response.statusCode), __FILE__, __LINE__));
        return;
    }
    // A friends failure is only traced; the log-in still succeeds.
    if (m_friendsResult.hasFailed())
        HS_TRACE(4, kLoginCategory, "JobLogin Sync Friend failed. Error details: " << m_friendsResult.getError().toString());
    complete(ErrorDetails(kSuccess, "OK", __FILE__, __LINE__));
}

void JobLogin::cancel()
{
    // The lock spans the finished check, the reset and the base class's cancel, so they run as one
    // step for other holders of it.
    Vexmar::ScopedOptionalCS lock(Vexmar::CurrentSystemLock());
    // Without this return, a late cancel would delete the credentials of a log-in that has already
    // completed.
    if (m_result.isFinished())
        return;
    if (credentials() != nullptr)
        authentication().resetCredentials();
    JobSequenceBase::cancel();
}

} // namespace hs
