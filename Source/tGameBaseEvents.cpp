// GameBase's platform events (sign-out, the platform guide, controllers), the reset of the active
// profile's game state and the listeners of the social and video-sharing task managers.

#include "Source/DelayedOperation/tDOJoinLocalRace.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/gameplay/Editor/tTutorialHandler.h"
#include "Source/gameplay/race/tEnduranceState.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/metagame/tOptionsHandler.h"
#include "Source/metagame/tPlayerProfileData.h"
#include "Source/multiplayer/tLocalMPGameProcessor.h"
#include "Source/stats/tStatsHandler.h"
#include "Source/tGameBase.h"
#include "Source/tGameBaseListeners.h"
#include "kz/base/kzLogSink.h"
#include "kz/event/kzDeviceInfo.h"
#include "kz/localization/kzLocalizator.h"
#include "kz/online/kzClientOnlineSubSystem.h"
#include "kz/online/kzGameSession.h"
#include "kz/online/kzMatchmakingClient.h"
#include "kz/system/kzGMVProfileManager.h"
#include "kz/system/kzPlatformEvent.h"
#include "kz/system/kzServiceRegistry.h"
#include "kz/system/kzSystem.h"

namespace {

using kz::system::PlatformEvent;

// The display names of same-screen players whose profile signed out, by user index.
constexpr const char* kGuestNames[4] = {"MP_PLAYER1", "MP_PLAYER3", "MP_PLAYER2", "MP_PLAYER4"};

// Null when the system or its profile manager does not exist; callers test for it.
kz::system::ProfileManager* eventProfiles()
{
    kz::system::System* system = kz::system::System::getInstance();
    return system != nullptr ? system->m_profileManager : nullptr;
}

uint32_t eventActiveUser()
{
    // Without a profile manager the result is kNoActiveUser, so the event of an ordinary user is
    // not taken for one of the active player.
    kz::system::ProfileManager* profiles = eventProfiles();
    return profiles != nullptr ? profiles->getActiveProfileIndex() : kz::system::ProfileManager::kNoActiveUser;
}

// The same-screen session when the user is one of its connected members; else null.
kz::online::GameSession* sameScreenSessionOf(uint32_t user)
{
    LocalMPGameProcessor* local = kz::Singleton<LocalMPGameProcessor>::getInstance();
    kz::online::GameSession* session = local != nullptr ? local->getSession() : nullptr;
    // The user index doubles as the slot index. It is checked against both the member count and
    // the fixed slot limit before getSlot is called with it.
    if (session == nullptr || user >= session->getMemberCount() ||
        user >= static_cast<uint32_t>(kz::network::MessagingGroup::kMaxMembers))
        return nullptr;
    // States above StateRemoved count as connected; StateRemoved itself and anything below it do
    // not.
    return session->getSlot(static_cast<int>(user)).m_state > kz::network::MessagingGroup::Member::StateRemoved
               ? session
               : nullptr;
}

uint32_t deviceUser(const kz::event::Event& event)
{
    // An event without a device is attributed to user 0.
    return event.getDevice() != nullptr ? event.getDevice()->getUser() : 0;
}

} // namespace

bool GameBase::onEvent(const kz::event::Event& event)
{
    KZ_LOG_INFO("Event %u received\n", event.getType());
    // Events of other classes are turned away here, so the sub-kind and value below are read only
    // from platform events. False is returned for handled events too, which means that this
    // listener reports none as consumed.
    const auto* platform = dynamic_cast<const PlatformEvent*>(&event);
    if (platform == nullptr)
        return false;
    switch (event.getType()) {
    case PlatformEvent::kTypeProfile:
        if (platform->m_subKind == PlatformEvent::kProfileSignedOut)
            onProfileSignedOut(platform->m_value);
        break;
    case PlatformEvent::kTypeGuide:
        // Opening and closing share one callback, with true for open; other sub-kinds are ignored.
        if (platform->m_subKind == PlatformEvent::kGuideOpened || platform->m_subKind == PlatformEvent::kGuideClosed)
            FlashCallBacks::guideOpen(platform->m_subKind == PlatformEvent::kGuideOpened);
        break;
    case PlatformEvent::kTypeController:
        if (platform->m_subKind == PlatformEvent::kControllerDisconnected)
            onControllerDisconnected(deviceUser(event), platform->m_value);
        else if (platform->m_subKind == PlatformEvent::kControllerConnected)
            onControllerConnected(deviceUser(event), platform->m_value);
        break;
    default:
        break;
    }
    return false;
}

void GameBase::onProfileSignedOut(uint32_t user)
{
    // The active user is read before anything is cleared, because clearActiveProfileState tells
    // the profile manager that the active profile is gone and the comparison below needs the index
    // from before.
    const uint32_t active = eventActiveUser();
    KZ_LOG_INFO("profile signout\n");
    KZ_LOG_INFO("signed out %d, active %d\n", static_cast<int>(user), static_cast<int>(active));
    if (user == active) {
        clearActiveProfileState();
        FlashCallBacks::resetToStartMenu();
        KZ_LOG_INFO("Active profile signout\n");
    }
    // Sent for every sign-out, whether or not the user was the active one.
    FlashCallBacks::playerSignInStatusChanged(static_cast<int32_t>(user), false);
    if (sameScreenSessionOf(user) == nullptr)
        return;
    // The player stays in the same-screen race as a guest under a generic name.
    auto* online = dynamic_cast<kz::online::ClientOnlineSubSystem*>(kz::online::OnlineSubSystem::getInstance());
    kz::online::User* guest = online != nullptr ? online->guestLogin(user) : nullptr;
    // kGuestNames has four entries, so a higher index must not reach the lookup below.
    if (guest == nullptr || user >= 4)
        return;
    auto* localizator = kz::getService<kz::localization::Localizator>();
    const kz::String id(kGuestNames[user]);
    // Without a localizator the bare text id becomes the name, for user 0 "MP_PLAYER1".
    guest->m_name = localizator != nullptr ? localizator->getExpandedString(id) : id;
}

void GameBase::onControllerDisconnected(uint32_t user, uint32_t value)
{
    const uint32_t active = eventActiveUser();
    KZ_LOG_INFO("Controller %u disconnected\n", user);
    // A connected member of the same-screen session is handled in this block alone, and its return
    // keeps controllerLost from being sent as well. Outside such a session only the active user's
    // controller matters.
    if (kz::online::GameSession* session = sameScreenSessionOf(user)) {
        FlashCallBacks::localMPControllerStatusChanged(value, static_cast<int32_t>(user), user == active, false);
        // A member who is not the active player leaves the local race unless its game is on.
        if (user != active && !session->testStateFlags() && m_pDelayedOperationQueue != nullptr)
            m_pDelayedOperationQueue->queueOperation(new DOJoinLocalRace(user, true, kz::String()), 0, 0);
        return;
    }
    if (user == active)
        FlashCallBacks::controllerLost(static_cast<int32_t>(user));
}

void GameBase::onControllerConnected(uint32_t user, uint32_t value)
{
    // Only session members are reported here; for anyone else a new connection has no effect.
    if (sameScreenSessionOf(user) != nullptr)
        FlashCallBacks::localMPControllerStatusChanged(value, static_cast<int32_t>(user), user == eventActiveUser(),
                                                       true);
}

// Each part is tested before use, because a sign-out can arrive when only some of these objects
// exist. The steps call for resets and leave the objects themselves alive.
void GameBase::clearActiveProfileState()
{
    // 1.
    if (m_pStatsHandler != nullptr)
        m_pStatsHandler->resetSession();
    // 2.
    if (m_pEnduranceState != nullptr)
        m_pEnduranceState->deactivate();
    // 3.
    if (m_pTutorialHandler != nullptr)
        m_pTutorialHandler->reset();
    // 4.
    if (MPGameProcessor* processor = MPGameProcessor::getCurrent())
        processor->reset();
    // 5.
    if (kz::online::MatchmakingClient* matchmaking = kz::online::MatchmakingClient::getInstance())
        matchmaking->setStatsNeeded(true);
    // 6.
    if (kz::system::ProfileManager* profiles = eventProfiles())
        profiles->onActiveProfileCleared();
    // 7.
    if (m_pTrack != nullptr)
        m_pTrack->clearPauseRequests();
}

kz::String YoutubeListener::resultText(int32_t kind, const SnsGraph::YoutubeResult* result)
{
    if (result == nullptr)
        return kz::String();
    if (kind == kKindSignIn) {
        // A sign-in result needs both halves; with one missing the text is empty and not half a
        // pair. With "a" and "b" it is "a", the separator and "b". An upload yields its first text
        // alone, and other kinds yield an empty text.
        if (result->m_first.isEmpty() || result->m_second.isEmpty())
            return kz::String();
        kz::String text(result->m_first);
        text += kSeparator;
        text += result->m_second;
        return text;
    }
    return kind == kKindUpload ? result->m_first : kz::String();
}

void YoutubeListener::onResult(int32_t kind, int32_t code, const SnsGraph::YoutubeResult* result)
{
    (void)m_game;
    // The text is a temporary that lives until this call returns, so its pointer is valid only
    // during the call.
    FlashCallBacks::onYoutubeResult(kind, code, resultText(kind, result).getData());
}

void FacebookListener::onResult(int32_t kind, int32_t code, void*)
{
    (void)m_game;
    // Kind 1 with code 0 is not passed on to the movies; the same kind with another code is.
    if (kind == 1 && code == 0)
        return;
    FlashCallBacks::onFacebookResult(kind, code, "");
}

kz::String VElbyYoutubeDataCallback::getRefreshToken()
{
    (void)m_game;
    // The options come from the static accessor and not from m_game. Without options the token is
    // empty.
    const OptionsHandler* options = PlayerProfileData::gameOptions();
    return options != nullptr ? kz::String(options->m_youtubeRefreshToken) : kz::String();
}

void VElbyYoutubeDataCallback::setRefreshToken(const char* token)
{
    PlayerProfileData* profile = m_game != nullptr ? m_game->m_pProfile : nullptr;
    OptionsHandler* options = PlayerProfileData::gameOptions();
    // Both are needed, the options to hold the token and the profile to save it; with either
    // missing nothing is changed.
    if (options == nullptr || profile == nullptr) {
        KZ_LOG_WARNING("The video site's token is not kept: no profile\n");
        return;
    }
    // The token is set before saveProgress so that the save includes it.
    options->setYoutubeRefreshToken(token);
    profile->saveProgress();
}
