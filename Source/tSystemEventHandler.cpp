/*
 * Answers each platform report on the spot: a method logs what it heard, looks up the engine
 * system or game object anew through small helpers that give null when there is none, and passes
 * the outcome to the menus, the DLC handler, the user-track manager or the profile data. The only
 * state kept from one report to the next is the flag for the user-track enumeration. A content
 * refresh has two sources, a media change and a completed profile load while a profile is active.
 */
#include "Source/tSystemEventHandler.h"

#include "Source/GameModeSupport/tGameModeRace.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/content/tDLCHandler.h"
#include "Source/content/tUserTrackManager.h"
#include "Source/metagame/tPlayerProfileData.h"
#include "Source/metagame/tProfileStore.h"
#include "Source/sharing/tTelemetryManager.h"
#include "Source/tGameBase.h"
#include "kz/base/kzLogSink.h"
#include "kz/event/kzEvent.h"
#include "kz/system/kzGMVProfileManager.h"
#include "kz/system/kzSystem.h"

namespace {

constexpr const char* kRepairDateKey = "lastRepairRun";
constexpr uint32_t kMediaUsers = 4;

kz::system::System* handlerSystem()
{
    return kz::system::System::getInstance();
}

// Null both when there is no system and when the system has no profile manager, so callers need a
// single check.
kz::system::ProfileManager* handlerProfiles()
{
    kz::system::System* system = handlerSystem();
    return system != nullptr ? system->m_profileManager : nullptr;
}

// Both arguments are localization keys, not display texts; they are looked up here, right before
// the message is queued for the menus.
void showLocalizedMessage(const char* title, const char* text)
{
    FlashCallBacks::addMessageFromGameCode(GameModeRace::localize(title).getData(),
                                           GameModeRace::localize(text).getData());
}

void requestContentRefresh()
{
    GameBase* game = GameBase::getInstance();
    if (game != nullptr && game->m_pDLCHandler != nullptr)
        game->m_pDLCHandler->requestRefresh();
}

UserTrackManager* handlerUserTracks()
{
    GameBase* game = GameBase::getInstance();
    return game != nullptr ? game->m_pUserTrackManager : nullptr;
}

} // namespace

bool SystemEventHandler::onEvent(const kz::event::Event& event)
{
    // The type is compared as a whole, not bit by bit: a type with 0x40 and a further bit set
    // would be refused here.
    if (event.getType() != kEventMask) {
        KZ_LOG_WARNING("Unhandled event type\n");
        return false;
    }
    KZ_LOG_INFO("Media device changed\n");
    kz::system::System* system = handlerSystem();
    if (kz::system::ProfileManager* profiles = handlerProfiles()) {
        // One user with media is enough. If user 0 has none and user 1 has some, the indicator is
        // called for once and users 2 and 3 are not asked.
        for (uint32_t user = 0; user < kMediaUsers; ++user) {
            if (!profiles->isUserMediaPresent(user))
                continue;
            FlashCallBacks::showSavingIndicator(5, false, false);
            FlashCallBacks::hideSavingIndicator(5);
            break;
        }
    }
    // Reached whether or not a user has media, so a removal is passed on as well as an insertion.
    if (system != nullptr && system->m_achievementManager != nullptr)
        system->m_achievementManager->onMediaChanged();
    requestContentRefresh();
    // The result is false for a handled event too; only the log tells the two cases apart.
    return false;
}

void SystemEventHandler::achievementOpCompleted(uint32_t user, int32_t kind, uint32_t value)
{
    KZ_LOG_INFO("Achievement op completed (%d)\n", static_cast<int>(kind));
    // Only kind 1 is an achievement, the same kind that has the achievement message in
    // achievementOpFailed. The other kinds leave just the log line.
    if (kind != 1)
        return;
    // The awarded achievement's record: the user, its id and the play time in whole seconds.
    if (TelemetryManager* telemetry = TelemetryManager::get())
        telemetry->setStatAchievement(user, static_cast<int32_t>(value), TelemetryManager::playtimeSeconds());
}

void SystemEventHandler::achievementOpFailed(uint32_t, int32_t kind, uint32_t, uint32_t)
{
    KZ_LOG_WARNING("Achievement op failed (%d)\n", static_cast<int>(kind));
    switch (kind) {
    case 1:
        showLocalizedMessage("ACHIEVEMENT_ERROR_NO_DATA_TITLE", "ACHIEVEMENT_ERROR_NO_DATA_TEXT");
        break;
    case 2:
        showLocalizedMessage("GAMER_PICTURE_AWARDING_ERROR_TITLE", "GAMER_PICTURE_AWARDING_ERROR_TEXT");
        break;
    case 3:
        showLocalizedMessage("AVATAR_ITEM_AWARDING_ERROR_TITLE", "AVATAR_ITEM_AWARDING_ERROR_TEXT");
        break;
    default:
        break;
    }
}

void SystemEventHandler::profileOpCompleted(int32_t kind, uint32_t index, bool created)
{
    KZ_LOG_INFO("Profile op %d completed\n", static_cast<int>(kind));
    // Completed creates and writes end here; the sign-in message and the refresh below belong to a
    // load.
    if (kind != kz::system::ProfileManager::kOpLoad)
        return;
    // A profile that was just created gets today's local date under the repair key. The date has
    // to be written before saveProfile, or the saved block would lack it.
    if (created) {
        const int32_t date =
            GameUtils::gameSecondsToLocalDateNumber(static_cast<uint32_t>(GameUtils::getCurrentTimeSeconds()));
        KZ_LOG_INFO("new timestamp %d\n", static_cast<int>(date));
        // Without a game profile the date goes through a ProfileStore made for this one write.
        if (PlayerProfileData* data = PlayerProfileData::gameProfile())
            data->getStore().writeInt(kRepairDateKey, static_cast<uint32_t>(date));
        else
            ProfileStore().writeInt(kRepairDateKey, static_cast<uint32_t>(date));
        // Kept in the stored block too, so that the next run's load finds it.
        if (kz::system::ProfileManager* profiles = handlerProfiles())
            profiles->saveProfile(index);
    }
    // Sent for new and existing profiles alike, and for a new one only after its date was written
    // and its save asked for.
    FlashCallBacks::playerSignInStatusChanged(static_cast<int32_t>(index), true);
    kz::system::ProfileManager* profiles = handlerProfiles();
    // Asks whether some profile is active, which need not be the one at index.
    if (profiles != nullptr && profiles->getActiveProfileIndex() != kz::system::ProfileManager::kNoActiveUser)
        requestContentRefresh();
}

void SystemEventHandler::profileOpFailed(int32_t kind, uint32_t, uint32_t)
{
    // A failed load is only logged, while a failed create or write also shows the player a
    // message.
    switch (kind) {
    case kz::system::ProfileManager::kOpCreate:
        KZ_LOG_WARNING("Profile settings create failed\n");
        showLocalizedMessage("PROFILE_CREATION_FAILED_TITLE", "PROFILE_CREATION_FAILED_TEXT");
        break;
    case kz::system::ProfileManager::kOpLoad:
        KZ_LOG_WARNING("Profile settings load failed\n");
        break;
    case kz::system::ProfileManager::kOpWrite:
        KZ_LOG_WARNING("Profile settings write failed\n");
        showLocalizedMessage("PROFILE_SAVE_FAILED_TITLE", "PROFILE_SAVE_FAILED_TEXT");
        break;
    default:
        KZ_LOG_WARNING("Unhandled operation %d\n", static_cast<int>(kind));
        break;
    }
}

void SystemEventHandler::onlineStatusChanged(uint32_t index, int32_t status)
{
    // Changes of profiles other than the active one are dropped. The menus get a plain yes or no:
    // each status but 0 counts as online.
    kz::system::ProfileManager* profiles = handlerProfiles();
    if (profiles != nullptr && index == profiles->getActiveProfileIndex())
        FlashCallBacks::activePlayerOnlineStatusChanged(status != 0);
}

void SystemEventHandler::storageSelectionCompleted(int32_t result)
{
    KZ_LOG_INFO("storageSelectionCompleted %d\n", static_cast<int>(result));
    if (result == 0) {
        // Further completions with result 0 end here, without a word to the menus.
        if (m_enumerationStarted)
            return;
        m_enumerationStarted = true;
        if (UserTrackManager* tracks = handlerUserTracks())
            tracks->requestEnumeration();
        return;
    }
    kz::system::System* system = handlerSystem();
    kz::system::StorageDeviceManager* devices = system != nullptr ? system->m_storageDeviceManager : nullptr;
    kz::system::ProfileManager* profiles = handlerProfiles();
    // A result other than 0 is no loss if a usable device is still selected. With a device owned
    // by id 7 and active profile 7, the menus hear of the cancelling and nothing more; with active
    // profile 8, or no device, the message about playing without one follows.
    bool accepted = false;
    if (devices != nullptr && devices->isDeviceSelected()) {
        kz::system::Profile* active = nullptr;
        if (profiles != nullptr && profiles->getActiveProfileIndex() != kz::system::ProfileManager::kNoActiveUser)
            active = profiles->getActiveProfile();
        // A null active profile, whether from a missing manager or from nobody being active,
        // accepts the device whoever owns it.
        accepted = active == nullptr || devices->getOwnerId() == active->getId();
    }
    FlashCallBacks::storageDeviceSelectionCancelled();
    if (!accepted)
        showLocalizedMessage("GAME_WITHOUT_DEVICE_TITLE", "GAME_WITHOUT_DEVICE_TEXT");
}

void SystemEventHandler::selectedStorageLost()
{
    KZ_LOG_INFO("selectedStorageLost\n");
    // The tracks are cleared before the menus hear of the loss.
    if (UserTrackManager* tracks = handlerUserTracks())
        tracks->clearAll();
    FlashCallBacks::storageDeviceLost();
}
