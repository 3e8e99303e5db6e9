/*
 * Ties the lifetime of the online SDK's Core, its HTTP module and the shared InstancesManager to
 * one object, and hands out the clients built on them. The authentication, friends and
 * localization clients are created by their getters and deleted with the facade. Web requests go
 * through the shared HttpManager to its web client, and login goes to the authentication client,
 * which the first log-in creates if needed.
 */
#include "client-sdk/private/hovservices/facade/Facade.h"

#include "client-sdk/private/hovservices/core/HsTrace.h"
#include "client-sdk/private/hovservices/facade/AuthenticationClient.h"
#include "client-sdk/private/hovservices/facade/InstancesManager.h"
#include "client-sdk/private/hovservices/facade/LocalizationClient.h"
#include "client-sdk/private/hovservices/facade/SocialFeedClient.h"
#include "client-sdk/private/hovservices/http/HttpClient.h"
#include "client-sdk/private/hovservices/http/HttpManager.h"
#include "client-sdk/private/hovservices/services/friends/FriendClient.h"

#include "ViroriDeze/Core/Core.h"
#include "ViroriDeze/HTTP/HTTPModule.h"

#include <atomic>

namespace hs {

namespace {
// Shared by all facades and atomic, since one facade may install it while another reads it.
std::atomic<Facade::FriendClientDeleter> s_friendClientDeleter{nullptr};
} // namespace

void Facade::installFriendClientDeleter(FriendClientDeleter pDeleter) { s_friendClientDeleter.store(pDeleter); }

Facade::Facade()
{
    HS_TRACE(1, "Core", "Facade is created.");
    // Core first, then the HTTP module, then the shared instances; the destructor gives them back
    // in reverse.
    Vexmar::Core::AcquireCore();
    Vexmar::HTTPModule::Install();
    Vexmar::HTTPModule::GetInstance();
    m_pInstancesManager = InstancesManager::acquire();
}

Facade::~Facade()
{
    // getFriendClient installs the deleter before it creates the client, so a client that exists
    // has one.
    if (m_pFriendClient != nullptr) {
        if (FriendClientDeleter pDeleter = s_friendClientDeleter.load())
            pDeleter(m_pFriendClient);
    }
    // The clients go while the shared instances, HTTP module and Core are still held, because
    // deleting the authentication client can cancel a log-in in progress. Clients that were never
    // created are null, and deleting them does nothing.
    delete m_pSocialFeedClient;
    delete m_pLocalizationClient;
    delete m_pAuthenticationClient;
    InstancesManager::release(m_pInstancesManager);
    Vexmar::HTTPModule::ReleaseInstance();
    Vexmar::Core::ReleaseCore();
    HS_TRACE(1, "Core", "Facade is deleted.");
}

AuthenticationClient* Facade::getAuthenticationClient()
{
    // The client gets this facade as a plain pointer, which stays valid because the destructor
    // deletes the client.
    if (m_pAuthenticationClient == nullptr)
        m_pAuthenticationClient = new AuthenticationClient(this);
    return m_pAuthenticationClient;
}

namespace {
void deleteFriendClient(FriendClient* pClient) { delete pClient; }
} // namespace

FriendClient* Facade::getFriendClient()
{
    if (m_pFriendClient == nullptr) {
        installFriendClientDeleter(&deleteFriendClient);
        m_pFriendClient = new FriendClient(this);
    }
    return m_pFriendClient;
}

AsyncResult<void*> Facade::login(Vexmar::OnlineConfigClient* pConfigClient, const PlayerCredentials& credentials)
{
    return getAuthenticationClient()->login(pConfigClient, credentials);
}

LocalizationClient* Facade::getLocalizationClient()
{
    if (m_pLocalizationClient == nullptr)
        m_pLocalizationClient = new LocalizationClient();
    return m_pLocalizationClient;
}

HttpManager* Facade::getHttpManager()
{
    HS_ASSERT(m_pInstancesManager != nullptr, "Unexpected program state.");
    return m_pInstancesManager->getHttpManager();
}

OnlineSettings* Facade::getOnlineSettings()
{
    HS_ASSERT(m_pInstancesManager != nullptr, "Unexpected program state.");
    return m_pInstancesManager->getOnlineSettings();
}

AsyncResult<HttpResponse> Facade::sendGet(const Vexmar::String& url) { return getHttpManager()->getWebClient()->sendGet(this, url); }

AsyncResult<HttpResponse> Facade::sendPost(const Vexmar::String& url, const Vexmar::String& body)
{
    // The facade passes itself along with the request, as sendGet does, so the web client knows
    // which facade it is working for.
    return getHttpManager()->getWebClient()->sendPost(this, url, body);
}

} // namespace hs
