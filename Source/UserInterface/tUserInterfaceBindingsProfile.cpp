// The profile, platform and social menu functions built so far: the active profile's name and
// content privilege, the storage device, telemetry records from the menus, cross promotion, the
// moderators' track actions, the tutorial help and the platform functions without an effect here.
// The sharing services are reached through the user-track menu steps.

#include "Source/GameUtils/tGameUtils.h"
#include "Source/UserInterface/tMenuFunctionTables.h"
#include "Source/UserInterface/tMenuValues.h"
#include "Source/GMVOnlineService/GMVOnline.h"
#include "Source/GameModeSupport/tGameModeRace.h"
#include "Source/UserInterface/tUserTrackMenuSteps.h"
#include "Source/UserInterface/tUserTrackMenuValues.h"
#include "Source/gameplay/replay/tLoadingStateHandler.h"
#include "Source/gameplay/Editor/tTutorialHandler.h"
#include "Source/metagame/tMedalManager.h"
#include "Source/metagame/tPlayerProfileData.h"
#include "Source/Velby/tVelbyWrapper.h"
#include "Source/content/tDLCHandler.h"
#include "Source/content/tUserTrackManager.h"
#include "Source/multiplayer/tMPGameCallbacks.h"
#include "Source/sharing/tTelemetryManager.h"
#include "Source/steam/tSteamWrapper.h"
#include "Source/stats/tPresenceHandler.h"
#include "Source/tGameBase.h"
#include "kz/online/friends/kzFriendsClient.h"
#include "platform/steam/steamApi.h"
#include "kz/online/friends/kzGamertagCacheClient.h"
#include "kz/swf/as_array.h"
#include "kz/swf/as_object.h"
#include "kz/system/kzGMVProfileManager.h"
#include "kz/system/kzProfileManager.h"
#include "kz/system/kzStorageDeviceManager.h"
#include "kz/system/kzSystem.h"

#include <cstdio>
#include <iterator>
#include <string>

namespace profile_fn {

kz::system::ProfileManager* profiles()
{
    kz::system::System* system = kz::system::System::getInstance();
    return system != nullptr ? system->m_profileManager : nullptr;
}

constexpr int32_t kPrivilegeAllowed = 2;

int32_t contentPrivilege()
{
    kz::system::ProfileManager* manager = profiles();
    return manager != nullptr ? manager->getPrivilege(0) : 0;
}

// The content id of a text argument; anything else, or a malformed text, is 0.
uint64_t contentIdArgument(const gameswf::as_value& value)
{
    return value.is_string() ? static_cast<uint64_t>(GameUtils::parseInt64(value.to_string().c_str())) : 0;
}

// Every profile slot this platform has is signed in.
void getCurrentLoggedInProfiles(const gameswf::fn_call& call)
{
    gameswf::as_array* indices = newMenuArray();
    kz::system::ProfileManager* manager = profiles();
    if (indices == nullptr)
        return;
    for (int32_t i = 0; manager != nullptr && i < manager->getMaxProfiles(); ++i)
        if (manager->isValidProfileIndex(i))
            indices->push(gameswf::as_value(i));
    call.result->set_object(indices);
}

// The online-multiplayer privilege (1) of the active profile at level 2.
void allowOnlineMultiplayer(const gameswf::fn_call& call)
{
    kz::system::ProfileManager* manager = profiles();
    kz::system::ProfilePrivileges* privileges = manager != nullptr ? manager->getPrivileges() : nullptr;
    call.result->set_bool(privileges != nullptr &&
                          privileges->getPrivilege(1, manager->getActiveProfileIndex()) == kPrivilegeAllowed);
}

void clearActiveProfileState(const gameswf::fn_call&)
{
    if (GameBase* game = GameBase::getInstance())
        game->clearActiveProfileState();
}

// In the platform's offline mode: false, the online flags untouched. Otherwise the active user is
// online while the back end is logged in and the internet poll finds a connection.
void isActiveProfileOnline(const gameswf::fn_call& call)
{
    const VelbyWrapper* platform = VelbyWrapper::getInstance();
    kz::system::ProfileManager* manager = profiles();
    if ((platform != nullptr && platform->isOffline()) || manager == nullptr) {
        call.result->set_bool(false);
        return;
    }
    Vexmar::Zor_GMVOnline* online = Vexmar::Zor_GMVOnline::getInstance();
    if (online != nullptr && online->isLoggedIn() && online->isConnectedToInternet())
        manager->setProfileOnline();
    else
        manager->clearProfileOnline();
    call.result->set_bool(manager->isProfileOnline());
}

// The platform overlay's achievements section.
constexpr int32_t kAchievementsSection = 2;

void openAchievementMenu(const gameswf::fn_call&)
{
    if (VelbyWrapper* platform = VelbyWrapper::getInstance())
        platform->showOverlaySection(kAchievementsSection);
}

void updateRichPresence(const gameswf::fn_call& call)
{
    PresenceHandler::handleNewPresence(static_cast<uint32_t>(menuInteger(call.arg(0))));
}

// Whether the Steam client runs; the menus are told so.
void checkAndSetSteamUI(const gameswf::fn_call& call)
{
    const SteamWrapper* steam = SteamWrapper::getInstance();
    const bool active = steam != nullptr && steam->isInitialised();
    MPGameCallbacks::enableSteamOperation(active);
    call.result->set_bool(active);
}

// This platform never warns about playing offline.
void checkOfflineWarning(const gameswf::fn_call& call)
{
    call.result->set_bool(false);
}

void getCurrentUserName(const gameswf::fn_call& call)
{
    kz::system::ProfileManager* manager = profiles();
    kz::system::Profile* profile = manager != nullptr ? manager->getActiveProfile() : nullptr;
    call.result->set_string(profile != nullptr ? profile->getName().getData() : "");
}

void allowUserContent(const gameswf::fn_call& call)
{
    call.result->set_number(static_cast<float>(contentPrivilege()));
}

void isFriendPrivilegeActive(const gameswf::fn_call& call)
{
    call.result->set_bool(contentPrivilege() == 1);
}

kz::system::StorageDeviceManager* storageDevices()
{
    kz::system::System* system = kz::system::System::getInstance();
    return system != nullptr ? system->m_storageDeviceManager : nullptr;
}

// A selection of the storage device for the active user; flags 1: forced.
void requestStorageDevice(uint32_t flags)
{
    kz::system::StorageDeviceManager* devices = storageDevices();
    kz::system::ProfileManager* manager = profiles();
    if (devices != nullptr)
        devices->requestDeviceSelection(manager != nullptr ? manager->getActiveProfileIndex() : 0, 0, flags, nullptr);
}

// A selected device that belongs to the active profile (or any, without one): the player's tracks
// are enumerated; otherwise a device is asked for. The content packs are looked at again either way.
void showInitialDeviceSelector(const gameswf::fn_call&)
{
    kz::system::StorageDeviceManager* devices = storageDevices();
    kz::system::ProfileManager* manager = profiles();
    const kz::system::Profile* profile = manager != nullptr ? manager->getActiveProfile() : nullptr;
    GameBase* game = GameBase::getInstance();
    if (devices != nullptr && devices->isDeviceSelected() &&
        (profile == nullptr || devices->getOwnerId() == profile->getId())) {
        if (game != nullptr && game->m_pUserTrackManager != nullptr)
            game->m_pUserTrackManager->requestEnumeration();
    } else {
        requestStorageDevice(0);
    }
    if (game != nullptr && game->m_pDLCHandler != nullptr)
        game->m_pDLCHandler->requestRefresh();
}

void openStorageDeviceSelector(const gameswf::fn_call&)
{
    requestStorageDevice(1);
}

void isStorageDeviceSelected(const gameswf::fn_call& call)
{
    call.result->set_bool(true);
}

void noEffect(const gameswf::fn_call&)
{
}

void noDelayedEffect(const MenuCallArguments&)
{
}

// Parses the friend's id; no message is sent.
void sendDemoGloatMessageForFriendByUIDString(const gameswf::fn_call& call)
{
    (void)contentIdArgument(call.arg(0));
}

// ---- Friends ----------------------------------------------------------------------------------

// The friend-list sources of the menus.
constexpr int32_t kPlatformFriends = 0;
constexpr int32_t kSteamFriends = 1;
// Steam's friend flag of the player's immediate friends.
constexpr int kImmediateSteamFriends = 4;

uint32_t activeUserIndex()
{
    kz::system::ProfileManager* manager = profiles();
    return manager != nullptr ? manager->getActiveProfileIndex() : 0;
}

// A source other than the platform's answers at once: true for Steam's. The platform's list is
// asked again; while it is not ready the loading state handler fetches it.
void initFriendList(const gameswf::fn_call& call)
{
    const int32_t source = menuInteger(call.arg(0));
    if (source != kPlatformFriends) {
        call.result->set_bool(source == kSteamFriends);
        return;
    }
    kz::online::FriendsClient* friends = kz::online::FriendsClient::getInstance();
    if (friends == nullptr) {
        call.result->set_bool(false);
        return;
    }
    friends->invalidateFriends();
    if (friends->isFriendListReady(activeUserIndex())) {
        call.result->set_bool(true);
        return;
    }
    GameBase* game = GameBase::getInstance();
    if (game != nullptr && game->m_pLoadingStateHandler != nullptr)
        game->m_pLoadingStateHandler->requestFriendList();
    call.result->set_bool(false);
}

// Status texts of the platform's friend status codes 0 to 4.
constexpr const char* kPlatformStatusTexts[] = {"MP_STATUS_OFFLINE", "MP_STATUS_ONLINE", "MP_STATUS_PLAYING",
                                                "MP_STATUS_AWAY", "MP_STATUS_BUSY"};

// Status texts of Steam's persona states 0 to 4.
constexpr const char* kSteamStatusTexts[] = {"MP_STATUS_OFFLINE", "MP_STATUS_ONLINE", "MP_STATUS_BUSY",
                                             "MP_STATUS_AWAY", "MP_STATUS_AWAY"};

// The localised text of a code in its source's table; empty for a code outside it.
template <size_t Count>
std::string statusText(const char* const (&texts)[Count], int32_t code)
{
    if (code < 0 || code >= static_cast<int32_t>(Count))
        return std::string();
    return GameModeRace::localize(texts[code]).getData();
}

// A friend entry in the menus' member order; "name2" only with a linked name.
gameswf::as_object* friendEntry(const char* name, const char* linkedName, uint64_t id, const std::string& status,
                                bool online)
{
    gameswf::as_object* entry = newMenuObject();
    if (entry == nullptr)
        return nullptr;
    entry->set_member("name", gameswf::as_value(name));
    if (linkedName != nullptr)
        entry->set_member("name2", gameswf::as_value(linkedName));
    entry->set_member("uid", menuIdValue(id));
    entry->set_member("presence", gameswf::as_value(""));
    entry->set_member("nemesis", gameswf::as_value(id != 0 && id == user_track_menu::nemesisId()));
    entry->set_member("profileIcon", gameswf::as_value(user_track_menu::profileIconOf(id)));
    entry->set_member("status", gameswf::as_value(status.c_str()));
    entry->set_member("online", gameswf::as_value(online));
    return entry;
}

gameswf::as_object* platformFriendEntry(kz::online::FriendsClient& friends, uint32_t index)
{
    const uint64_t id = friends.getFriendId(index);
    kz::String name;
    if (const char* own = friends.getFriendName(index); own != nullptr)
        name = kz::String(own);
    else if (kz::online::GamertagCacheClient* names = kz::online::GamertagCacheClient::getInstance())
        name = names->getName(id);
    return friendEntry(name.getData(), nullptr, id, statusText(kPlatformStatusTexts, friends.getFriendStatus(index)),
                       friends.isFriendOnline(index));
}

gameswf::as_object* steamFriendEntry(platform::steam::ISteamFriends& steamFriends, uint64_t id)
{
    const char* persona = steamFriends.GetFriendPersonaName(id);
    // The linked names are kept by the Steam id in decimal.
    char decimal[24];
    std::snprintf(decimal, sizeof(decimal), "%llu", static_cast<unsigned long long>(id));
    kz::String linked;
    const SteamWrapper* steam = SteamWrapper::getInstance();
    const bool isLinked = steam != nullptr && steam->findLinkedFriend(kz::String(decimal), linked);
    const int state = steamFriends.GetFriendPersonaState(id);
    return friendEntry(persona != nullptr ? persona : "", isLinked ? linked.getData() : nullptr, id,
                       statusText(kSteamStatusTexts, state), state != 0);
}

// The friends of the source in its order: the platform's (0, the default), Steam's immediate
// friends (1; none while Steam does not run); every other source gives none.
void getFriendList(const gameswf::fn_call& call)
{
    gameswf::as_array* list = newMenuArray();
    if (list == nullptr)
        return;
    const int32_t source = menuInteger(call.arg(0));
    kz::online::FriendsClient* friends = kz::online::FriendsClient::getInstance();
    if (source == kPlatformFriends && friends != nullptr)
        for (int32_t i = 0; i < friends->getFriendCount(); ++i)
            if (gameswf::as_object* entry = platformFriendEntry(*friends, static_cast<uint32_t>(i)))
                list->push(gameswf::as_value(entry));
    platform::steam::ISteamFriends* steamFriends = source == kSteamFriends ? platform::steam::SteamFriends() : nullptr;
    if (steamFriends != nullptr) {
        const int count = steamFriends->GetFriendCount(kImmediateSteamFriends);
        for (int i = 0; i < count; ++i)
            if (gameswf::as_object* entry =
                    steamFriendEntry(*steamFriends, steamFriends->GetFriendByIndex(i, kImmediateSteamFriends)))
                list->push(gameswf::as_value(entry));
    }
    call.result->set_object(list);
}

// ---- Telemetry ------------------------------------------------------------------------------

// A number: the current menu value (kind 10); an object: its upsell type, whether a game was
// played and the user action with the medal total (kind 15), its other members unread.
void sendTelemetryData(const gameswf::fn_call& call)
{
    TelemetryManager* telemetry = TelemetryManager::get();
    if (telemetry == nullptr)
        return;
    const gameswf::as_value data = call.arg(0);
    gameswf::as_object* object = data.is_function() ? nullptr : data.to_object();
    if (object == nullptr) {
        telemetry->setUsageState(menuInteger(data));
        return;
    }
    gameswf::as_value upsellType;
    gameswf::as_value gamePlayed;
    gameswf::as_value userAction;
    object->get_member("upsellType", &upsellType);
    object->get_member("gamePlayed", &gamePlayed);
    object->get_member("userAction", &userAction);
    const MedalManager* medals = PlayerProfileData::gameMedals();
    telemetry->setStatUserAction(menuInteger(upsellType), gamePlayed.to_bool() ? 1 : 0,
                                 medals != nullptr ? medals->m_medalPoints : 0, menuInteger(userAction));
}

void sendTelemetryRemoteTrackDetailsEntered(const gameswf::fn_call& call)
{
    if (TelemetryManager* telemetry = TelemetryManager::get())
        telemetry->setStatRemoteTrackDetailsEntered(menuInteger(call.arg(0)));
}

// ---- Cross promotion and moderation -----------------------------------------------------------

void openCrossPromo(const gameswf::fn_call& call)
{
    userTrackMenuSteps().openCrossPromo(menuInteger(call.arg(0)));
}

void startCrossPromoLoad(const MenuCallArguments&)
{
    userTrackMenuSteps().startCrossPromoLoad();
}

void exitCrossPromo(const MenuCallArguments&)
{
    userTrackMenuSteps().clearCrossPromo();
}

void trackHubModeratorRestoreTrack(const MenuCallArguments& call)
{
    userTrackMenuSteps().moderatorRestoreTrack(contentIdArgument(call.get(0)));
}

void trackHubModeratorRemoveTrack(const MenuCallArguments& call)
{
    userTrackMenuSteps().moderatorRemoveTrack(contentIdArgument(call.get(0)));
}

// ---- Tutorial help --------------------------------------------------------------------------

TutorialHandler* tutorials()
{
    GameBase* game = GameBase::getInstance();
    return game != nullptr ? game->m_pTutorialHandler : nullptr;
}

void hasActiveTutorialHelp(const gameswf::fn_call& call)
{
    const TutorialHandler* handler = tutorials();
    call.result->set_bool(handler != nullptr && handler->hasActiveTutorialHelp());
}

void showPrevTutorialMessage(const gameswf::fn_call&)
{
    if (TutorialHandler* handler = tutorials())
        handler->showPreviousMessage();
}

} // namespace profile_fn

const MenuNativeBinding kProfileNatives[] = {
    {"getCurrentLoggedInProfiles", profile_fn::getCurrentLoggedInProfiles},
    {"getCurrentUserName", profile_fn::getCurrentUserName},
    {"allowOnlineMultiplayer", profile_fn::allowOnlineMultiplayer},
    {"checkOfflineWarning", profile_fn::checkOfflineWarning},
    {"clearActiveProfileState", profile_fn::clearActiveProfileState},
    {"isActiveProfileOnline", profile_fn::isActiveProfileOnline},
    {"updateRichPresence", profile_fn::updateRichPresence},
    {"openAchievementMenu", profile_fn::openAchievementMenu},
    {"checkAndSetSteamUI", profile_fn::checkAndSetSteamUI},
    {"allowUserContent", profile_fn::allowUserContent},
    {"isFriendPrivilegeActive", profile_fn::isFriendPrivilegeActive},
    {"isStorageDeviceSelected", profile_fn::isStorageDeviceSelected},
    {"showInitialDeviceSelector", profile_fn::showInitialDeviceSelector},
    {"openStorageDeviceSelector", profile_fn::openStorageDeviceSelector},
    {"openEditorTutorials", profile_fn::noEffect},
    {"initFriendList", profile_fn::initFriendList},
    {"getFriendList", profile_fn::getFriendList},
    {"sendDemoGloatMessageForFriendByUIDString", profile_fn::sendDemoGloatMessageForFriendByUIDString},
    {"sendTelemetryData", profile_fn::sendTelemetryData},
    {"sendTelemetryRemoteTrackDetailsEntered", profile_fn::sendTelemetryRemoteTrackDetailsEntered},
    {"openCrossPromo", profile_fn::openCrossPromo},
    {"hasActiveTutorialHelp", profile_fn::hasActiveTutorialHelp},
    {"showPrevTutorialMessage", profile_fn::showPrevTutorialMessage},
};
const uint32_t kProfileNativeCount = static_cast<uint32_t>(std::size(kProfileNatives));

const MenuDelayedBinding kProfileDelayed[] = {
    {"openGamercardForActiveTrack", profile_fn::noDelayedEffect},
    {"startCrossPromoLoad", profile_fn::startCrossPromoLoad},
    {"exitCrossPromo", profile_fn::exitCrossPromo},
    {"trackHubModeratorRestoreTrack", profile_fn::trackHubModeratorRestoreTrack},
    {"trackHubModeratorRemoveTrack", profile_fn::trackHubModeratorRemoveTrack},
};
const uint32_t kProfileDelayedCount = static_cast<uint32_t>(std::size(kProfileDelayed));
