#pragma once

#include "client-sdk/private/hovservices/core/AsyncResult.h"
#include "client-sdk/private/hovservices/http/HttpResponse.h"

namespace Vexmar {
class OnlineConfigClient;
}

namespace hs {

class AuthenticationClient;
class FriendClient;
class HttpManager;
class InstancesManager;
class LocalizationClient;
class OnlineSettings;
class SocialFeedClient;
struct PlayerCredentials;

// The entry object of the web-services SDK: it holds the online SDK's Core and HTTP module, the
// instance's shared objects and its own clients, made at first use.
class Facade {
public:
    // How the facade deletes its friends client, whose type comes with the friends client itself.
    using FriendClientDeleter = void (*)(FriendClient* pClient);
    static void installFriendClientDeleter(FriendClientDeleter pDeleter);

    Facade();
    ~Facade();
    Facade(const Facade&) = delete;
    Facade& operator=(const Facade&) = delete;

    AuthenticationClient* getAuthenticationClient();
    LocalizationClient* getLocalizationClient();
    HttpManager* getHttpManager();
    OnlineSettings* getOnlineSettings();

    AsyncResult<HttpResponse> sendGet(const Vexmar::String& url);
    AsyncResult<HttpResponse> sendPost(const Vexmar::String& url, const Vexmar::String& body);

    // Made at first use; it lives as long as the facade.
    FriendClient* getFriendClient();

    // The log-in of the authentication client (see AuthenticationClient::login).
    AsyncResult<void*> login(Vexmar::OnlineConfigClient* pConfigClient, const PlayerCredentials& credentials);

private:
    FriendClient* m_pFriendClient = nullptr;
    SocialFeedClient* m_pSocialFeedClient = nullptr;
    AuthenticationClient* m_pAuthenticationClient = nullptr;
    LocalizationClient* m_pLocalizationClient = nullptr;
    InstancesManager* m_pInstancesManager;
};

} // namespace hs
