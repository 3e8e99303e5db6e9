/*
 * Carries a login through the game: it stores the name and password, passes them to the back end
 * and, on completion, updates the profile, the services and the menu. It then starts the Steam
 * link, a chain in which each callback's answer starts the next request: service login, account
 * information, Steam login by ticket, linking, and handing the token back. The chain pauses at a
 * confirmation box and ends early on a failure or a conflicting link. A callback is deleted by its
 * caller only when the request is refused. Steam, platform and message-box access goes through
 * joins(), which can be replaced.
 */
#include "Source/GMVOnlineService/tOnlineLogin.h"

#include "Source/DelayedOperation/tDOFlashCallBack.h"
#include "Source/DelayedOperation/tDOMPMenuRequest.h"
#include "Source/GMVOnlineService/GMVOnline.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/Velby/tVelbyWrapper.h"
#include "Source/steam/tSteamWrapper.h"
#include "Source/multiplayer/tMPGameCallbacks.h"
#include "Source/multiplayer/tMPMessages.h"
#include "Source/tGameBase.h"
#include "Source/stats/tTMSHandler.h"
#include "kz/base/kzLogSink.h"
#include "kz/online/contentsharing/gmvclient/kzGMVUserGeneratedContentService.h"
#include "kz/online/friends/gmvclient/kzGMVGametagCacheClient.h"
#include "kz/online/hovservice/kzImplHovServiceClient.h"
#include "kz/online/kzClientOnlineSubSystem.h"
#include "kz/online/stats/kzStatsClient.h"
#include "kz/online/youtube/kzGMVYouTubeClient.h"
#include "kz/system/kzGMVProfileManager.h"
#include "kz/system/kzSystem.h"
#include "platform/steam/steamApi.h"
#include "platform/steam/steamUser.h"

#include "Galdermoot/Core/Client/Credentials.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace OnlineLogin {
namespace {

constexpr const char* kOnLoginCompletePath = "MenuManager.execute.OnLoginComplete";
constexpr const char* kShowSendSteamMessagePath = "MenuManager.execute.ShowSendSteamMessage";
constexpr const char* kShowSendFriendRequestPath = "MenuManager.execute.ShowSendFriendRequestMessage";
// A Steam authentication ticket fits in this.
constexpr uint32_t kSteamTicketCapacity = 1024;

// Used whenever setJoins has given no replacement.
Joins g_defaultLoginJoins;
Joins* g_loginJoins = nullptr;
kz::online::kzHovServiceClient* g_loginHovClient = nullptr;
bool g_loginHovClientGiven = false;
// Kept from Login because the silent link needs them later, once the back-end login has completed.
kz::String g_webServicesUserName;
kz::String g_webServicesPassword;

const char* loginOutcomeText(bool success)
{
    return success ? "success" : "failed";
}

kz::system::ProfileManager* loginProfileManager()
{
    kz::system::System* system = kz::system::System::getInstance();
    return system != nullptr ? system->m_profileManager : nullptr;
}

// The active profile named after the account and carrying its id (1 without a session).
void signInActiveProfile(Vexmar::Zor_GMVOnline& online, kz::system::ProfileManager& profiles)
{
    // Slot 0 must be active before getActiveProfile is asked, since the rest of the function works
    // on the profile it returns.
    profiles.setActiveProfileIndex(0);
    profiles.setProfileOnline();
    kz::system::Profile* profile = profiles.getActiveProfile();
    if (profile == nullptr)
        return;
    // Only this profile class takes a name and an online id; any other class is still logged in to
    // the subsystem below, without them.
    auto* gmvProfile = dynamic_cast<kz::system::GMVProfile*>(profile);
    if (gmvProfile != nullptr)
        gmvProfile->setName(online.userName());
    if (auto* subsystem =
            dynamic_cast<kz::online::ClientOnlineSubSystem*>(kz::online::OnlineSubSystem::getInstance())) {
        // Index 0 is logged out first, so the login below starts afresh even when a player was
        // already signed in. The profile already carries its new name by then.
        subsystem->logout(0);
        subsystem->login(*profile);
    }
    Vexmar::Credentials* credentials = online.credentials();
    if (gmvProfile != nullptr)
        gmvProfile->setOnlineId(credentials != nullptr ? credentials->GetPrincipalID() : 1);
}

// Every service that talks to the back end binds to the session (null: unbound).
void bindLoginServices(Vexmar::Credentials* credentials)
{
    // A service that has no instance is passed over without holding up the others.
    if (kz::online::StatsClient* stats = kz::online::StatsClient::getInstance())
        stats->loginCompleted(credentials);
    if (auto* content = kz::online::GMVUserGeneratedContentService::getInstance())
        content->login(credentials);
    if (kz::online::gmvYouTubeClient* video = kz::online::gmvYouTubeClient::getInstance())
        video->onLogin(credentials);
}

// First step of the link chain; HovserviceLoginCallback::OnTaskLoginDone continues it. Without
// Steam or a client the chain never starts, and nothing is shown to the player.
void startSilentLink()
{
    kz::online::kzHovServiceClient* client = hovServiceClient();
    if (!joins().isSteamInitialised() || client == nullptr)
        return;
    auto* callback = new HovserviceLoginCallback();
    if (!client->DoLogin(nullptr, callback, g_webServicesUserName, g_webServicesPassword)) {
        // A refused call leaves the callback with its caller.
        delete callback;
        KZ_LOG_INFO("=====Hovservice DoLogin call faild===============================\n");
    }
}

// Gives the Steam session token back; the answer is not waited for.
void logoutWithSteam(const std::string& token)
{
    kz::online::kzHovServiceClient* client = hovServiceClient();
    // An empty token means there is no Steam session to give back.
    if (token.empty() || client == nullptr)
        return;
    client->DoLogoutWithSteam(nullptr, nullptr, token);
}

// A multiplayer request for the main thread; dropped when there is no game to run it.
void queueLoginRequest(DOMPMenuRequest* request)
{
    // The request belongs to this function from the call on: it is either handed to the queue or
    // deleted, so callers must not touch it afterwards.
    GameBase* game = GameBase::getInstance();
    if (game == nullptr || game->m_pDelayedOperationQueue == nullptr) {
        delete request;
        return;
    }
    game->m_pDelayedOperationQueue->queueOperation(request, DOMPMenuRequest::kRow, 0);
}

kz::String loginText(const std::string& text)
{
    return kz::String(text.c_str());
}

} // namespace

bool Joins::isSteamInitialised()
{
    // The wrapper may exist before Steam has started, so both conditions are checked.
    const SteamWrapper* steam = SteamWrapper::getInstance();
    return steam != nullptr && steam->isInitialised();
}

uint64_t Joins::getSteamId()
{
    return platform::steam::SteamUser::getSteamId();
}

kz::String Joins::getSteamPersonaName()
{
    // The interface pointer is null while Steam is not available; the name is then empty.
    platform::steam::ISteamFriends* friends = platform::steam::SteamFriends();
    return kz::String(friends != nullptr ? friends->GetPersonaName() : "");
}

kz::String Joins::getSteamFriendPersonaName(uint64_t steamId)
{
    platform::steam::ISteamFriends* friends = platform::steam::SteamFriends();
    return kz::String(friends != nullptr ? friends->GetFriendPersonaName(steamId) : "");
}

uint32_t Joins::getSteamAppId()
{
    platform::steam::ISteamUtils* utils = platform::steam::SteamUtils();
    // 0 stands for no application id when the interface is missing.
    return utils != nullptr ? utils->GetAppID() : 0;
}

uint32_t Joins::getSteamAuthSessionTicket(uint8_t* buffer, uint32_t capacity, uint32_t& length)
{
    return platform::steam::SteamUser::getAuthSessionTicket(buffer, capacity, length);
}

void Joins::appendSteamFriend(const kz::String& name, const kz::String& steamId)
{
    if (SteamWrapper* steam = SteamWrapper::getInstance())
        steam->appendLinkedFriend(name, steamId);
}

kz::String Joins::getPlatformUserName()
{
    const VelbyWrapper* platform = VelbyWrapper::getInstance();
    return platform != nullptr ? platform->getPlatformUserName() : kz::String();
}

bool Joins::isPlatformFriend(const kz::String& accountId)
{
    VelbyWrapper* platform = VelbyWrapper::getInstance();
    return platform != nullptr && platform->isFriend(accountId.getData());
}

kz::String Joins::getPlatformFriendName(const kz::String& accountId)
{
    // Stays empty without a platform wrapper, so callers must cope with an empty name.
    kz::String name;
    if (VelbyWrapper* platform = VelbyWrapper::getInstance())
        platform->getFriendNameById(accountId.getData(), name);
    return name;
}

void Joins::showLinkConfirmBox(const kz::String& platformName, const kz::String& personaName)
{
    // The message takes the persona name first, the reverse of this method's own parameters.
    mpmessages::showSteamLinkConfirm(personaName.getData(), platformName.getData());
}

void Joins::showDifferentLinkBox(int32_t which, const kz::String& platformName, const kz::String& personaName)
{
    // 1 means the player's account is linked to a different Steam id (from the account
    // information); the other value passed here, 2, means the Steam id is linked to another
    // account (from the Steam login).
    if (which == 1)
        mpmessages::showSteamLinkMismatch(personaName.getData(), platformName.getData());
    else
        mpmessages::showSteamLoginMismatch(personaName.getData(), platformName.getData());
}

void Joins::enableSteamOperation(bool enable)
{
    MPGameCallbacks::enableSteamOperation(enable);
}

void Joins::getSteamFriendsVelbyInfo()
{
    mpmessages::getSteamFriendsVelbyInfo();
}

// Stores the pointer without owning it, so the object must outlive its use; null brings the
// default back.
void setJoins(Joins* joins)
{
    g_loginJoins = joins;
}

Joins& joins()
{
    return g_loginJoins != nullptr ? *g_loginJoins : g_defaultLoginJoins;
}

// Null does not mean "no client": it returns hovServiceClient to the shared instance.
void setHovServiceClient(kz::online::kzHovServiceClient* client)
{
    g_loginHovClient = client;
    g_loginHovClientGiven = client != nullptr;
}

kz::online::kzHovServiceClient* hovServiceClient()
{
    return g_loginHovClientGiven ? g_loginHovClient : kz::online::implHovServiceClient::getInstance();
}

const kz::String& webServicesUserName()
{
    return g_webServicesUserName;
}

const kz::String& webServicesPassword()
{
    return g_webServicesPassword;
}

// The name and password are stored before the wrapper is called, so they are in place when
// OnLoginComplete starts the silent link. The password is never written to the log. Without a
// wrapper the answer is -1.
int32_t Login(const kz::String& userName, const kz::String& password)
{
    KZ_LOG_INFO("Login user %s\n", userName.getData());
    KZ_LOG_INFO("Login Pwd ****\n");
    g_webServicesUserName = userName;
    g_webServicesPassword = password;
    Vexmar::Zor_GMVOnline* online = Vexmar::Zor_GMVOnline::getInstance();
    return online != nullptr ? online->Login(userName, password) : -1;
}

// Handles success and failure alike: a missing wrapper counts as not logged in, and each step
// below copes with that.
void OnLoginComplete()
{
    Vexmar::Zor_GMVOnline* online = Vexmar::Zor_GMVOnline::getInstance();
    const bool loggedIn = online != nullptr && online->isLoggedIn();
    // Without a profile manager only the profile step is skipped.
    if (kz::system::ProfileManager* profiles = loginProfileManager()) {
        if (loggedIn)
            signInActiveProfile(*online, *profiles);
        else
            profiles->clearProfileOnline();
    }
    TMSHandler::registerPackageType();
    // Null credentials after a failed login unbind the services from an earlier session.
    bindLoginServices(loggedIn ? online->credentials() : nullptr);
    // Does not look at loggedIn; it makes its own checks for Steam and a client.
    startSilentLink();
    // Only this kind of cache takes the account client, and it is given null when there is no
    // wrapper.
    if (auto* names = dynamic_cast<kz::online::GMVGametagCacheClient*>(kz::online::GamertagCacheClient::getInstance()))
        names->setService(online != nullptr ? online->hovAccountClient() : nullptr);
    const char* stateName = online != nullptr ? online->getLoginStateName() : "GMV_OFFLINE";
    // The menu receives 1.0 or 0.0 and the name of the login state.
    FlashCallBacks::queueOperation(new DOFlashCallBack(kOnLoginCompletePath, gameswf::as_value(loggedIn ? 1.0 : 0.0),
                                                       gameswf::as_value(stateName)),
                                   FlashCallBacks::kMenuRow);
}

// Writes two upper-case hexadecimal digits for each byte, high half first: the bytes 0x0A 0xF3
// become "0AF3". A length of 0 gives an empty text.
std::string ticketText(const uint8_t* bytes, uint32_t length)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    // Widened before doubling, so that the product is not computed in 32 bits where size_t is
    // larger.
    text.reserve(static_cast<size_t>(length) * 2);
    for (uint32_t i = 0; i < length; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 15];
    }
    return text;
}

// Resumes the link chain after the player's consent: a Steam ticket, turned into text, is the
// proof for the login that HovserviceLoginWithSteamCallback answers.
void answerLinkConfirmation()
{
    Joins& steam = joins();
    const uint32_t appId = steam.getSteamAppId();
    std::vector<uint8_t> ticket(kSteamTicketCapacity, 0);
    uint32_t length = 0;
    const uint32_t handle = steam.getSteamAuthSessionTicket(ticket.data(), kSteamTicketCapacity, length);
    // The reported length is capped so that ticketText never reads past the buffer: 240 gives 480
    // digits, while 1500 would be cut to 1024 bytes, or 2048 digits.
    const std::string text = ticketText(ticket.data(), length < kSteamTicketCapacity ? length : kSteamTicketCapacity);
    kz::online::kzHovServiceClient* client = hovServiceClient();
    if (client == nullptr)
        return;
    auto* callback = new HovserviceLoginWithSteamCallback();
    if (!client->DoLoginWithSteam(nullptr, callback, handle, appId, text)) {
        delete callback;
        KZ_LOG_INFO("=====Hovservice DoLoginWithSteam call faild===============================\n");
    }
}

namespace {

// The web-services look-up of the publisher accounts linked to the Steam ids (external type 11);
// the callback is the task's once queued, else deleted here.
bool lookUpSteamAccounts(const std::vector<std::string>& steamIds,
                         kz::online::kzHovServiceTasLookupVelbyIdByExternalLinkIdCallback* callback)
{
    // Owned from the first line on, so both early returns delete the callback.
    std::unique_ptr<kz::online::kzHovServiceTasLookupVelbyIdByExternalLinkIdCallback> owned(callback);
    kz::online::kzHovServiceClient* client = hovServiceClient();
    if (client == nullptr)
        return false;
    const int32_t steamAccountType = 11;
    // Passes the bare pointer while ownership stays here, because a refused call does not take the
    // callback.
    if (!client->DoGetVelbyPlayerIdByExternalId(nullptr, owned.get(), &steamAccountType, &steamIds)) {
        KZ_LOG_INFO("=====Hovservice DoGetVelbyPlayerIdByExternalId call faild===============================\n");
        return false;
    }
    // Once accepted, the callback belongs to the task; without the release it would be deleted
    // twice.
    owned.release();
    return true;
}

} // namespace

// Its callback reads only the first result, which suits a request for a single id.
bool lookUpSteamFriendAccount(const std::string& steamId)
{
    return lookUpSteamAccounts({steamId}, new CGetVElbyIDCallback());
}

// Its callback walks through all the results and fills the list of linked friends.
bool lookUpAllSteamFriendAccounts(const std::vector<std::string>& steamIds)
{
    return lookUpSteamAccounts(steamIds, new CGetAllVElbyIDCallback());
}

int32_t answerLinkDialog(int32_t kind, int32_t button)
{
    // Kinds from 2 up do nothing here and answer kind - 1 whatever the button: 2 gives 1, 3 gives
    // 2.
    if (kind >= 2)
        return kind - 1;
    // Only button 0 of kind 0 goes on with the link. Another button, or kind 1 with any button,
    // switches the Steam operation off; both branches answer 0.
    if (kind == 0 && button == 0)
        answerLinkConfirmation();
    else
        joins().enableSteamOperation(false);
    return 0;
}

void HovserviceLoginCallback::OnTaskLoginDone(bool success)
{
    KZ_LOG_INFO("=====Hovservice DoLogin OnTaskLoginDone %s===============================\n",
                loginOutcomeText(success));
    // A failure in this silent part of the chain is only logged; the player sees no box.
    if (!success) {
        KZ_LOG_INFO("*=Hovservice Silent Link Stop because Hovservice Login failed\n");
        return;
    }
    kz::online::kzHovServiceClient* client = hovServiceClient();
    if (client == nullptr)
        return;
    // The account information decides how the chain goes on, in
    // HovserviceGetAccountInfoCallback::OnTaskDone.
    auto* callback = new HovserviceGetAccountInfoCallback();
    if (!client->DoGetAccountInfo(nullptr, callback)) {
        delete callback;
        KZ_LOG_INFO("=====Hovservice DoGetAccountInfo call faild===============================\n");
    }
}

void HovserviceGetAccountInfoCallback::OnTaskDone(int32_t, bool success, int32_t, const std::string&,
                                                  const std::string& accountId, const std::string& linkedSteamId)
{
    KZ_LOG_INFO("=====Hovservice GetAccountInfo %s===============================\n", loginOutcomeText(success));
    if (!success) {
        KZ_LOG_INFO("*=Hovservice Silent Link Stop because GetAccountInfo failed\n");
        return;
    }
    Joins& steam = joins();
    // No linked Steam id yet: the player is asked, and the chain rests until
    // answerLinkConfirmation takes it up.
    if (linkedSteamId.empty()) {
        steam.showLinkConfirmBox(steam.getPlatformUserName(), steam.getSteamPersonaName());
        return;
    }
    // The largest 64-bit number has 20 digits, so 24 characters hold it with its terminating zero.
    char ownSteamId[24];
    std::snprintf(ownSteamId, sizeof(ownSteamId), "%" PRIu64, steam.getSteamId());
    // The ids are compared as text, so the service's id matches only when written as plain decimal
    // without leading zeros.
    if (linkedSteamId == ownSteamId) {
        KZ_LOG_INFO("*=Hovservice Silent Link Done !\n");
        // The link already exists, so nothing is left but to fetch the friends' accounts.
        steam.getSteamFriendsVelbyInfo();
        return;
    }
    KZ_LOG_INFO("*=Hovservice Silent Link Stop because Velbyer Id[%s] already link with Stream Id[%s]\n",
                accountId.c_str(), linkedSteamId.c_str());
    steam.showDifferentLinkBox(1, steam.getPlatformUserName(), steam.getSteamPersonaName());
}

void HovserviceLoginWithSteamCallback::OnTaskDone(int32_t, bool success, int32_t, const std::string&,
                                                  const std::string& token, const std::string& linkedAccountId)
{
    KZ_LOG_INFO("=====Hovservice LoginWithSteam %s===============================\n", loginOutcomeText(success));
    if (!success) {
        KZ_LOG_INFO("*=Hovservice Silent Link Stop because LoginWithSteam failed\n");
        return;
    }
    kz::online::kzHovServiceClient* client = hovServiceClient();
    // Set on the client before the link request below is made.
    if (client != nullptr)
        client->setExternalSessionToken(token);
    // Any account id here means the Steam id is taken, so the token is given back and the chain
    // ends with a box.
    if (!linkedAccountId.empty()) {
        KZ_LOG_INFO("*=Hovservice Silent Link Stop because this Steam Id already link with another Velby Id[%s]\n",
                    linkedAccountId.c_str());
        logoutWithSteam(token);
        Joins& steam = joins();
        steam.showDifferentLinkBox(2, steam.getPlatformUserName(), steam.getSteamPersonaName());
        return;
    }
    // Checked this late so that the box above appears even without a client.
    if (client == nullptr)
        return;
    // The callback carries the token because the answer to the link request does not bring it
    // along, and it is needed for the logout.
    auto* callback = new HovserviceLinkIdCallback(token);
    if (!client->DoLinkSteamIdToVelbyId(nullptr, callback, token)) {
        delete callback;
        KZ_LOG_INFO("=====Hovservice DoLinkSteamIdToVelbyId call faild===============================\n");
        // A refused request never reaches the callback that would have given the token back, so it
        // is done here.
        logoutWithSteam(token);
    }
}

void HovserviceLinkIdCallback::OnTaskDone(int32_t, bool success, int32_t, const std::string&)
{
    KZ_LOG_INFO("=====Hovservice DoLinkSteamIdToVelbyId OnTaskDone %s===============================\n",
                loginOutcomeText(success));
    if (success)
        KZ_LOG_INFO("*=Hovservice Silent Link Done !\n");
    else
        KZ_LOG_INFO("*=Hovservice Silent Link Stop because DoLinkSteamIdToVelbyId failed\n");
    // The Steam session served only the linking, so it ends whether that succeeded or not.
    logoutWithSteam(m_token);
}

void CGetVElbyIDCallback::OnTaskDone(int32_t, bool success, int32_t, const std::string&,
                                     const kz::online::HovServiceIdPairs& results)
{
    // The empty check also protects the call to front() below.
    if (!success || results.empty())
        return;
    const kz::online::HovServiceIdPair& first = results.front();
    Joins& platform = joins();
    const kz::String accountId = loginText(first.velbyId);
    // The Steam friend has no linked account, so the menu offers a Steam message instead,
    // addressed by the Steam id.
    if (first.velbyId.empty()) {
        FlashCallBacks::queueOperation(
            new DOFlashCallBack(kShowSendSteamMessagePath, gameswf::as_value(platform.getPlatformUserName().getData()),
                                gameswf::as_value(first.externalId.c_str()), gameswf::as_value("")),
            FlashCallBacks::kMenuRow);
        return;
    }
    // Someone who is already a platform friend is invited at once through the main thread's queue,
    // with no menu in between.
    if (platform.isPlatformFriend(accountId)) {
        auto* request = new DOMPMenuRequest(DOMPMenuRequest::KindInviteUserByName, 0, 0);
        request->m_text = accountId;
        queueLoginRequest(request);
        return;
    }
    // The persona look-up needs the number, while the service delivers the id as text; text
    // without leading digits would give 0.
    const uint64_t steamId = std::strtoull(first.externalId.c_str(), nullptr, 10);
    // An account exists but is not yet a friend: the menu gets both names of that person and the
    // account id for a friend request.
    FlashCallBacks::queueOperation(
        new DOFlashCallBack(kShowSendFriendRequestPath, gameswf::as_value(platform.getPlatformUserName().getData()),
                            gameswf::as_value(platform.getPlatformFriendName(accountId).getData()),
                            gameswf::as_value(accountId.getData()),
                            gameswf::as_value(platform.getSteamFriendPersonaName(steamId).getData())),
        FlashCallBacks::kMenuRow);
}

void CGetAllVElbyIDCallback::OnTaskDone(int32_t, bool success, int32_t, const std::string&,
                                        const kz::online::HovServiceIdPairs& results)
{
    if (!success)
        return;
    Joins& platform = joins();
    // An empty result simply adds nothing. Each pair is appended even when no platform name was
    // found, in which case the name is empty.
    for (const kz::online::HovServiceIdPair& pair : results) {
        KZ_LOG_INFO("%s -> %s\n", pair.velbyId.c_str(), pair.externalId.c_str());
        const kz::String name = platform.getPlatformFriendName(loginText(pair.velbyId));
        platform.appendSteamFriend(name, loginText(pair.externalId));
    }
}

} // namespace OnlineLogin
