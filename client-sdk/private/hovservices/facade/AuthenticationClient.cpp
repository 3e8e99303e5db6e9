#include "client-sdk/private/hovservices/facade/AuthenticationClient.h"

#include "client-sdk/private/hovservices/core/HsTrace.h"
#include "client-sdk/private/hovservices/facade/PlayerCredentials.h"
#include "client-sdk/private/hovservices/services/authentication/JobLogin.h"

#include "Galdermoot/Core/Common/SystemLock.h"

#include "ViroriDeze/Platform/Core/ScopedCS.h"

namespace hs {

AuthenticationClient::AuthenticationClient(Facade* pFacade)
    : m_pLoginPool(new AsyncCallPool(1)), m_pSecondPool(new AsyncCallPool(1)), m_pThirdPool(new AsyncCallPool(1)),
      m_pFacade(pFacade)
{
    HS_TRACE(1, "Authentication", "AuthenticationClient construction.");
}

AuthenticationClient::~AuthenticationClient()
{
    // The pools go first: a log-in still in progress is cancelled before its credentials go.
    m_pLoginPool.reset();
    m_pSecondPool.reset();
    m_pThirdPool.reset();
    storeCredentials(nullptr);
    HS_TRACE(1, "Authentication", "AuthenticationClient destruction.");
}

void AuthenticationClient::storeCredentials(PlayerCredentials* pCredentials) { delete m_pCredentials.exchange(pCredentials); }

AsyncResult<void*> AuthenticationClient::login(Vexmar::OnlineConfigClient* pConfigClient, const PlayerCredentials& credentials)
{
    AsyncResult<void*> result(Vexmar::String("AuthenticationClient::login with PlayerCredentials"));
    // One hold from the reservation to the start: the slot is taken before the credentials change,
    // so a refused log-in leaves the running one's in place.
    Vexmar::ScopedOptionalCS lock(Vexmar::CurrentSystemLock());
    const ErrorDetails reserved = m_pLoginPool->reserveSlot(result);
    if (reserved.code < 0) {
        result.setToComplete(ErrorDetails(reserved.code | kErrorBase, reserved.description, __FILE__, __LINE__));
        return result;
    }
    if (hasCredentials()) {
        HS_TRACE(3, "Authentication",
                 "Player credentials already exist on the HovServices facade. Did you logout before doing a second login?");
        resetCredentials();
    }
    PlayerCredentials* pStored = new PlayerCredentials(credentials);
    storeCredentials(pStored);
    result.startTask(new JobLogin(result, m_pFacade, pConfigClient, pStored));
    return result;
}

} // namespace hs
