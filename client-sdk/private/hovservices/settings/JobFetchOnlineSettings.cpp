/*
 * Brings the online configuration into OnlineSettings in two steps. init probes the configuration
 * client to learn whether a fetch has taken place, starts one if not, and leads to processRequest
 * with m_inner holding the fetch's outcome. processRequest then reads the keys into a fresh map,
 * hands it to the settings and has the kill switches recomputed. Failures end the job before the
 * settings are touched, so earlier values stay in force.
 */
#include "client-sdk/private/hovservices/settings/JobFetchOnlineSettings.h"

#include "client-sdk/private/hovservices/facade/Facade.h"
#include "client-sdk/private/hovservices/settings/OnlineSettings.h"

#include "Galdermoot/Core/Client/OnlineConfigClient.h"

#include <vector>

namespace hs {

using Vexmar::OnlineConfigClient;
using Vexmar::String;

JobFetchOnlineSettings::JobFetchOnlineSettings(const AsyncResult<void*>& result, Facade* pFacade,
                                               OnlineConfigClient* pConfigClient)
    : JobSequence<void*>(result), m_pFacade(pFacade), m_inner(String("JobFetchOnlineSettings")), m_pConfigClient(pConfigClient)
{
    SetWaiting(10);
    SetStep(VX_STEP(JobFetchOnlineSettings::init));
}

void JobFetchOnlineSettings::init()
{
    std::vector<String> values;
    // The key serves as a probe: the status decides the branch, and the values returned are not
    // used.
    switch (m_pConfigClient->Get(String("SandboxUrl"), values)) {
    case OnlineConfigClient::kFound: {
        const char* szText = "OnlineConfig is initialized (FetchConfig has already been called).";
        HS_TRACE(2, "Core", szText);
        SetStep(VX_STEP(JobFetchOnlineSettings::processRequest));
        // No fetch runs on this path, so m_inner is completed by hand; processRequest tests it for
        // success and would otherwise take the failure branch.
        m_inner.setToComplete(ErrorDetails(kSuccess, szText));
        return;
    }
    case OnlineConfigClient::kNotFetched:
        HS_TRACE(2, "Core", "OnlineConfig is not initialized (OnlineConfigClient::FetchConfig has not been called yet)");
        // The job waits on m_inner only when the client accepted the call; after a refusal it
        // completes at once instead of waiting for an answer.
        if (m_pConfigClient->FetchConfig(m_inner.callContext())) {
            waitForResult(m_inner, VX_STEP(JobFetchOnlineSettings::processRequest));
            return;
        }
        complete(ErrorDetails(kFetchConfigRefused, "OnlineConfigClient::FetchConfig returned false."));
        return;
    case OnlineConfigClient::kNoEntry:
        complete(ErrorDetails(kOnlineConfigFailed, "OnlineConfigClient::FetchConfig returned ParameterNotFound. No online "
                                                   "config for given online config id."));
        return;
    default:
        complete(ErrorDetails(kOnlineConfigUnexpected, "OnlineConfigClient::Get [status code] returned an unexpected result."));
        return;
    }
}

void JobFetchOnlineSettings::processRequest()
{
    if (!m_inner.hasSucceeded()) {
        // The configuration client ends the call without details of ours: its outcome stands in.
        ErrorDetails inner = m_inner.getError();
        // The code is taken from the call itself, so that the text built below carries the
        // client's outcome.
        inner.code = m_inner.getErrorCode();
        Vexmar::StringStream message;
        message << "OnlineConfig initialization failed. OnlineConfigHost.txt file may not have been found: " << inner.toString();
        HS_TRACE(3, "Core", message);
        complete(ErrorDetails(kOnlineConfigFailed, String(message.CStr())));
        return;
    }
    OnlineSettings::Values fetched;
    std::vector<String> values;
    bool bWarned = false;
    for (const char* szKey : OnlineSettings::kKeys) {
        // The platform's own entry is tried first and the plain key second: for "Login",
        // "HS_Login_Win32" and then "Login".
        const String qualified = String("HS_") + szKey + "_Win32";
        HS_TRACE(1, "Core", "Fetching " << qualified << " from online config.");
        Vexmar::qUnsignedInt32 uiAnswer = m_pConfigClient->Get(qualified, values);
        HS_ASSERT(uiAnswer != OnlineConfigClient::kNotFetched, "Invalid application state.");
        if (uiAnswer != OnlineConfigClient::kFound) {
            HS_TRACE(1, "Core", "Fetching " << szKey << " from online config.");
            uiAnswer = m_pConfigClient->Get(String(szKey), values);
        }
        // Traced once per fetch, however many keys are missing.
        if (uiAnswer != OnlineConfigClient::kFound && !bWarned) {
            HS_TRACE(3, "Core", "Online config is not configured properly. One property or more missing.");
            bWarned = true;
        }
        // The key is left out of the map, so getString later answers with an empty string and
        // getBool with its default.
        if (values.empty()) {
            HS_TRACE(1, "Core", "-> Fetched Value: ''");
            continue;
        }
        // Only the first value counts, and a null text is stored as an empty one, because a
        // std::string cannot be built from null.
        fetched[szKey] = values.front().CStr() != nullptr ? values.front().CStr() : "";
        // The vector is reused for the next key; left filled, it could pass this value on to a key
        // that has none.
        values.clear();
        HS_TRACE(1, "Core", "-> Fetched Value: '" << fetched[szKey].c_str() << "'");
    }
    OnlineSettings* pSettings = m_pFacade->getOnlineSettings();
    // The order matters: updateKillSwitches reads the values just put in place, and clearBit comes
    // last so that ContentFiltering ends up off whatever the configuration says. With no kill
    // switch set, starting from 0xFFFFFFFF, the bits end as 0xFFFFFFBF.
    pSettings->replaceValues(std::move(fetched));
    pSettings->updateKillSwitches();
    pSettings->clearBit(OnlineSettings::ContentFiltering);
    complete(ErrorDetails(kSuccess, "OK"));
}

} // namespace hs
