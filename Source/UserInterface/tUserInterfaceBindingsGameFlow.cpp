// The main menus' game-flow functions: game states, starting and preloading tracks, the profile of
// the player who pressed start, pause and resume, loading state, dialogs and the menu movie's
// re-initialisation. The state changes happen later, between frames, through queued operations.

#include "Source/DelayedOperation/tDOMPMenuRequest.h"
#include "Source/DelayedOperation/tDOStartGame.h"
#include "Source/DelayedOperation/tDOSwitchGameState.h"
#include "Source/DelayedOperation/tDOTrackPause.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/GMVOnlineService/Tracking/tTrackingManager.h"
#include "Source/GameModeSupport/tGameModeRace.h"
#include "Source/GameStates/tGameState.h"
#include "Source/GameStates/tGameStateEditor.h"
#include "Source/GameStates/tGameStateGarage.h"
#include "Source/GameStates/tGameStateMenus.h"
#include "Source/UserInterface/tDialogHandler.h"
#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/UserInterface/tMenuFunctionTables.h"
#include "Source/UserInterface/tMenuValues.h"
#include "Source/UserInterface/tUiStateManager.h"
#include "Source/Velby/tVelbyWrapper.h"
#include "Source/content/tTrackInfoManager.h"
#include "Source/content/tUserTrackInfo.h"
#include "Source/content/tUserTrackManager.h"
#include "Source/gameplay/render/tTrackRenderer.h"
#include "Source/gameplay/replay/tLoadingStateHandler.h"
#include "Source/gameplay/replay/tUserInputRecorder.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/metagame/tOptionsHandler.h"
#include "Source/metagame/tPlayerProfileData.h"
#include "Source/metagame/tProfileStatsHandler.h"
#include "Source/metagame/tProfileStore.h"
#include "Source/stats/tScoreRepair.h"
#include "Source/tGameBase.h"
#include "Source/tProgram.h"
#include "kz/base/kzLogSink.h"
#include "kz/graphics/engine/kzSceneRendererDeferredX.h"
#include "kz/system/kzAchievementManager.h"
#include "kz/system/kzGMVProfileManager.h"
#include "kz/system/kzProfileManager.h"
#include "kz/system/kzSystem.h"
#include "kz/swf/as_array.h"
#include "kz/swf/as_object.h"

#include <cmath>
#include <iterator>
#include <string>
#include <string_view>

namespace {

// The names getGameState reports for the state ids 0 to 5.
const char* const kGameStateNames[] = {
    "GAME_STATE_MENUS", "GAME_STATE_PLAY", "GAME_STATE_EDIT", "GAME_STATE_REPLAY", "GAME_STATE_FINISHED",
    "GAME_STATE_EDITOR",
};

// The rows the pause and the resume travel on: a pause and a resume asked for in one frame leave
// the track paused.
constexpr int32_t kMainRow = 0;
constexpr int32_t kPauseRow = 5;
// The recorded buttons held while resuming, kept out of the run.
constexpr uint16_t kResumeSuppressedFirst = UserInputRecorder::kButtonRespawn;
constexpr uint16_t kResumeSuppressedSecond = UserInputRecorder::kButtonRestart;
// Reset flags of a start: a replay of the run just recorded, or a new recording.
constexpr uint32_t kStartPlayback = 4;
constexpr uint32_t kStartRecording = 2;
// The play type whose fifth argument is an array of four bikes.
constexpr int32_t kPlayTypeLocalPlayers = 1;
constexpr uint8_t kReInitCallsBeforeNeeded = 50;

// Takes over the operation. Either it goes into the game's queue on the given row, or it is
// deleted here, so a caller must not use its pointer after this call.
void queue(DelayedOperation* operation, int32_t row)
{
    GameBase* current = GameBase::getInstance();
    if (current == nullptr || current->m_pDelayedOperationQueue == nullptr) {
        // With no game or no queue nobody else would free the operation. The request is dropped
        // without a log line.
        delete operation;
        return;
    }
    current->m_pDelayedOperationQueue->queueOperation(operation, row, 0);
}

// The menus' track object: {isUserCreated, ID}; a missing member reads as false or 0.
TrackReference readTrackObject(const gameswf::as_value& track)
{
    // The ID is cut to 16 bits, so 65537 would arrive as track 1. Both changeToPlay and
    // preloadTrack read their track through here, which keeps the two in agreement on what a track
    // object means.
    TrackReference reference;
    reference.m_userTrack = menuMember(track, "isUserCreated").to_bool() ? 1 : 0;
    reference.m_trackId = static_cast<uint16_t>(menuInteger(menuMember(track, "ID")));
    return reference;
}

// Null while there is no system object. isValidProfile tests for that, and the callers that use
// the result without a test of their own do so only after isValidProfile has answered true.
kz::system::ProfileManager* profileManager()
{
    kz::system::System* system = kz::system::System::getInstance();
    return system != nullptr ? system->m_profileManager : nullptr;
}


// The garage opens between frames; garage type 2 is the bike line-up.
void queueGarageState(bool garageFlag, uint16_t bikeId, int32_t garageType)
{
    // The new state is built at once, inside the menu's call, while the switch to it waits in the
    // queue. Only a type of exactly 2 sets the last flag; the other values give false.
    queue(new DOSwitchGameState(new GameStateGarage(garageFlag ? 1 : 0, bikeId, garageType == 2)), kMainRow);
}

// Reads the arguments that follow the state name: 1 is the playback flag, 2 the track object, 3
// the play type and 4 the bike or bikes. It gathers them into one queued DOStartGame, so the track
// and the current state are left alone during the call itself.
void changeToPlay(const gameswf::fn_call& call)
{
    const uint32_t resetFlags = call.arg(1).to_bool() ? kStartPlayback : kStartRecording;
    const gameswf::as_value track = call.arg(2);
    const int32_t playType = menuInteger(call.arg(3));
    // With four arguments or fewer these defaults stand: one player on bike 0.
    uint8_t bikes[DOStartGame::kMaxControllers] = {};
    int32_t bikeCount = 1;
    if (call.nargs >= 5) {
        if (playType == kPlayTypeLocalPlayers) {
            // A shorter array or none leaves the missing slots at bike 0.
            gameswf::as_object* list = call.arg(4).to_object();
            // The count is the full number of slots whatever the length of the array. An array of
            // two bikes therefore still starts with every slot counted, the later ones on bike 0.
            bikeCount = DOStartGame::kMaxControllers;
            for (int32_t slot = 0; slot < DOStartGame::kMaxControllers; ++slot) {
                gameswf::as_value bike;
                // The array is read like an object, with the slot number as the member name: "0",
                // "1" and so on. A slot that is not there leaves the value as it was constructed.
                if (list != nullptr)
                    list->get_member(std::to_string(slot), &bike);
                bikes[slot] = static_cast<uint8_t>(menuInteger(bike));
                KZ_LOG_INFO("Bike for %d %d\n", static_cast<int>(slot), static_cast<int>(bikes[slot]));
            }
        } else {
            // For the other play types the fifth argument is a plain bike number, and the count
            // stays at 1.
            bikes[0] = static_cast<uint8_t>(menuInteger(call.arg(4)));
        }
    }
    const TrackReference reference = readTrackObject(track);
    GameBase* current = GameBase::getInstance();
    // The last-played list is kept by online ID and not by the track's local ID. A user track
    // whose online ID is 0 is left out of it but starts all the same.
    if (reference.m_userTrack != 0 && current != nullptr && current->m_pUserTrackManager != nullptr) {
        const UserTrackInfo* info = current->m_pUserTrackManager->getUserTrackInfo(reference.m_trackId);
        if (info != nullptr && info->onlineId != 0)
            current->m_pUserTrackManager->addLastPlayed(info->onlineId);
    }
    KZ_LOG_INFO("\tusing track id %u\n", static_cast<unsigned>(reference.m_trackId));
    // The reset flags travel with the operation: 4 when argument 1 was true, otherwise 2.
    queue(new DOStartGame(reference, playType, bikes, bikeCount, resetFlags), kMainRow);
}

// Without at least the flag and the bike object after the state name, the garage opens on the
// defaults: flag false, bike 0, type 0. A true fourth argument becomes type 2, which
// queueGarageState turns into its last flag.
void changeToGarage(const gameswf::fn_call& call)
{
    bool garageFlag = false;
    uint16_t bikeId = 0;
    int32_t garageType = 0;
    if (call.nargs >= 3) {
        garageFlag = call.arg(1).to_bool();
        bikeId = static_cast<uint16_t>(menuInteger(menuMember(call.arg(2), "ID")));
        garageType = call.arg(3).to_bool() ? 2 : 0;
    }
    queueGarageState(garageFlag, bikeId, garageType);
}

// The origin, the identity orientation, no scale, the hidden mode and no axis, mask or pivot.
void hideTransformHandles()
{
    // The track renderer and its scene renderer are read once the start-up job has built them.
    GameBase* game = GameBase::getInstance();
    kz::graphics::engine::SceneRendererDeferredX* frame =
        game != nullptr && game->isStartupWorldReadable() && game->m_pTrackRenderer != nullptr
            ? game->m_pTrackRenderer->getDeferredRenderer()
            : nullptr;
    if (frame != nullptr)
        frame->setTransformHandles(kz::Vector3<float>(), kz::Quaternion<float>(0, 0, 0, 1), kz::Vector3<float>(),
                                   kz::graphics::engine::TransformHandleState::kHidden, 0, 0, 0);
}

// Compares the name with the four states the menus may ask for and queues the matching switch. The
// names here are not the same set that getGameState reports: GAME_STATE_GARAGE is accepted here
// but missing there, while GAME_STATE_EDIT, GAME_STATE_REPLAY and GAME_STATE_FINISHED match
// nothing below.
void changeGameState(const gameswf::fn_call& call)
{
    std::string state = call.arg(0).to_string();
    KZ_LOG_INFO("Changing game state to '%s'\n", state.c_str());
    // A missing or undefined name reads as the text "undefined".
    if (state == "undefined") {
        KZ_LOG_INFO("ERROR CHANGING GAME STATE!\r\n");
        // The fallback is written into the name itself, so the comparison chain below handles it
        // like an ordinary request for the menus.
        state = "GAME_STATE_MENUS";
    }
    // Every switch hides the editor's transform handles.
    hideTransformHandles();
    // There is no final else: an unknown name has been logged and the handles have been hidden,
    // but no switch is queued and the current state stays.
    if (state == "GAME_STATE_MENUS")
        queue(new DOSwitchGameState(new GameStateMenus()), kMainRow);
    else if (state == "GAME_STATE_PLAY")
        changeToPlay(call);
    else if (state == "GAME_STATE_EDITOR")
        queue(new DOSwitchGameState(new GameStateEditor()), kMainRow);
    else if (state == "GAME_STATE_GARAGE")
        changeToGarage(call);
}

// Drops the track now held, then starts loading the one named by the last argument. User tracks
// and built-in tracks go to different managers, because their IDs are looked up in different
// places.
void preloadTrack(const MenuCallArguments& call)
{
    GameBase* current = GameBase::getInstance();
    // Clearing comes before the arguments are checked, so a call that is turned away below has
    // still cleared the track.
    if (current != nullptr && current->m_pTrack != nullptr)
        current->m_pTrack->clearTrack();
    if (call.count == 0) {
        KZ_LOG_WARNING("preload track: called with 0 params\n");
        return;
    }
    // Safe to index because a count of 0 has returned above; with one argument this is argument 0.
    const gameswf::as_value& track = call.get(call.count - 1);
    if (track.is_undefined()) {
        KZ_LOG_WARNING("preload track: trackID was undefined\n");
        return;
    }
    if (!track.is_object()) {
        KZ_LOG_WARNING("preload track: trackID was not an object\n");
        return;
    }
    // The test at the top guarded only the clearing. From here on the game object is needed for
    // its managers.
    if (current == nullptr)
        return;
    const TrackReference reference = readTrackObject(track);
    // A user track needs its manager alone, while a built-in one needs both the track information
    // and the loader. If one of them is absent, nothing is preloaded and nothing is logged.
    if (reference.m_userTrack != 0) {
        if (current->m_pUserTrackManager != nullptr)
            current->m_pUserTrackManager->preloadUserTrack(reference.m_trackId);
    } else if (current->m_pTrackInfoManager != nullptr && current->m_pTrackLoader != nullptr) {
        current->m_pTrackInfoManager->preloadTrack(reference.m_trackId, *current->m_pTrackLoader);
    }
}

void menuMovingToResults(const MenuCallArguments&)
{
    KZ_LOG_INFO("Move to results called.\n");
    // Vibration is stopped in two places, on the pads through the game and on the track itself, so
    // that neither carries on into the results screen.
    GameBase::stopPadVibration();
    GameBase* current = GameBase::getInstance();
    if (current != nullptr && current->m_pTrack != nullptr)
        current->m_pTrack->stopVibration(true);
}

// Entering the game with the profile of the player at the controller index.
void gameEntered(int32_t index)
{
    GameFlowMenuState& state = gameFlowMenuState();
    GameBase* current = GameBase::getInstance();
    PlayerProfileData* profile = PlayerProfileData::gameProfile();
    // The flag lives in the shared menu state, so loadOnFirstEntry is tried once in the life of
    // the program and later entries go straight on to the steps below.
    if (!state.profileSectionsInitialised) {
        if (profile != nullptr)
            profile->loadOnFirstEntry();
        state.profileSectionsInitialised = true;
    }
    // The index is made active before the picture award and the log line further down, which both
    // ask ProfileStore for the current profile. The cast keeps the low 8 bits of the index.
    if (kz::system::ProfileManager* profiles = profileManager())
        profiles->setActiveProfileIndex(static_cast<uint8_t>(index));
    if (ProfileStatsHandler* statistics = PlayerProfileData::gameStatistics())
        ++statistics->m_timesPlayed;
    kz::system::System* system = kz::system::System::getInstance();
    if (system != nullptr && system->m_achievementManager != nullptr)
        system->m_achievementManager->awardGamerPicture(ProfileStore::getCurrentProfile(), 0);
    // Brings the values the game remembers into line with this profile's options. It needs both
    // the options and the game object, and is skipped when either is absent.
    if (OptionsHandler* options = PlayerProfileData::gameOptions(); options != nullptr && current != nullptr) {
        current->m_lastVoiceOver = options->m_voiceOver;
        current->m_lastSoundFXVolume = options->m_effectsVolume;
        current->m_volumeIndicatorCountdown = -1;
    }
    // The lists are emptied before the new enumeration is requested; in the reverse order the
    // clearing could throw away fresh results.
    if (current != nullptr && current->m_pUserTrackManager != nullptr) {
        current->m_pUserTrackManager->clearLists();
        current->m_pUserTrackManager->requestEnumeration();
    }
    if (ScoreRepair* repair = ScoreRepair::getCurrent())
        repair->runScoreRepair();
    // There may be no current profile even now, in which case the log shows an empty name.
    kz::system::Profile* active = ProfileStore::getCurrentProfile();
    KZ_LOG_INFO("Active user: %s\n", active != nullptr ? active->getName().getData() : "");
}

// False also covers a missing profile manager. That is why requireProfile and isProfileSignedIn
// may write profileManager()-> after this test and an &&: the short circuit keeps a null pointer
// from being used.
bool isValidProfile(int32_t index)
{
    kz::system::ProfileManager* profiles = profileManager();
    return profiles != nullptr && profiles->isValidProfileIndex(index);
}

// Loads the profile with the index the menu passes and, on success, enters the game with it. The
// result tells the menu whether that worked.
void requireProfile(const gameswf::fn_call& call)
{
    GameFlowMenuState& state = gameFlowMenuState();
    // Remembered even when the load fails, because isProfileSignedIn takes no argument and asks
    // about this index.
    state.requestedProfileIndex = menuInteger(call.arg(0));
    // This platform loads a profile at once: asking for it is loading it.
    const bool obtained = isValidProfile(state.requestedProfileIndex) &&
                          profileManager()->loadProfile(static_cast<uint32_t>(state.requestedProfileIndex));
    if (obtained) {
        gameEntered(state.requestedProfileIndex);
        // The platform's reward masks of this profile; the rewards poll sets them up.
        if (VelbyWrapper* platform = VelbyWrapper::getInstance())
            platform->loadVelbyWinData(true);
    }
    call.result->set_bool(obtained);
}

// Besides answering, it arms the "profile required" message that isProfileSignedIn may show. The
// two belong together: without a call here after the last message, a failed sign-in stays silent.
void isProfileLoading(const gameswf::fn_call& call)
{
    gameFlowMenuState().profileRequiredMessageArmed = true;
    // Profiles load synchronously in requireProfile, so none is ever still loading.
    call.result->set_bool(false);
}

// Answers for the index last given to requireProfile. When the profile is available, the whole
// entry sequence of gameEntered runs again as part of the question, so this is more than a plain
// query.
void isProfileSignedIn(const gameswf::fn_call& call)
{
    GameFlowMenuState& state = gameFlowMenuState();
    const bool signedIn = isValidProfile(state.requestedProfileIndex) &&
                          profileManager()->isProfileAvailable(static_cast<uint32_t>(state.requestedProfileIndex));
    if (signedIn) {
        gameEntered(state.requestedProfileIndex);
    } else if (state.profileRequiredMessageArmed) {
        // Disarmed before the message is added, so repeated polling shows it once. If the menu
        // calls isProfileLoading once and this three times without a profile, the first call shows
        // the message and the other two only answer false.
        state.profileRequiredMessageArmed = false;
        FlashCallBacks::addMessageFromGameCode(GameModeRace::localize("PROFILE_REQUIRED_TITLE").getData(),
                                               GameModeRace::localize("PROFILE_REQUIRED_TEXT").getData());
    }
    call.result->set_bool(signedIn);
}

// An invitation that came in before the menus could show it waits in m_pendingInviteUser and is
// delivered here, after the menu manager has been marked ready.
void menuManagerReady(const gameswf::fn_call&)
{
    KZ_LOG_INFO("MenuManager Ready Callback received!\r\n");
    GameBase* current = GameBase::getInstance();
    if (current == nullptr)
        return;
    current->setMenuManagerReady();
    if (current->m_pendingInviteUser != GameBase::kNoInviteUser) {
        // The user is copied out and the field cleared before the callback, so a second ready call
        // does not deliver the same invitation again.
        const uint32_t invite = current->m_pendingInviteUser;
        current->m_pendingInviteUser = GameBase::kNoInviteUser;
        FlashCallBacks::inviteAccepted(invite, true);
    }
}

void reInitFlash(const gameswf::fn_call& call)
{
    KZ_LOG_INFO("Store Menu BackStack\r\n");
    // The back stack is saved before the re-initialisation is requested, since it comes from the
    // menu movie that is about to be set up anew.
    UiStateManager::saveBackStack(call.arg(0));
    if (GameBase* current = GameBase::getInstance())
        current->requestReinitMenus();
}

void isReInitNeeded(const gameswf::fn_call& call)
{
    GameBase* current = GameBase::getInstance();
    if (current == nullptr) {
        call.result->set_bool(false);
        return;
    }
    // The count goes up with each poll, and the comparison is strict: calls 1 to 50 answer false
    // and call 51 is the first to answer true. Nothing in these functions sets the count back.
    ++current->m_reinitPollCount;
    call.result->set_bool(current->m_reinitPollCount > kReInitCallsBeforeNeeded);
}

// The riding controls give way to the menus', once the race is paused.
void giveControlsToTheMenus()
{
    // Runs as the m_afterPause callback of the operation pauseGame queues, and looks the game up
    // again because it is called later than pauseGame.
    GameBase* current = GameBase::getInstance();
    if (current == nullptr)
        return;
    current->unregisterGameplayControls();
    current->registerPadControls();
    current->registerKeyboardControls();
}

// The controls are not touched here. They change hands in the operation's callback, so the riding
// controls stay registered until the pause has been carried out.
void pauseGame(const gameswf::fn_call&)
{
    KZ_LOG_INFO("Pausing game\n");
    GameBase* current = GameBase::getInstance();
    if (current == nullptr)
        return;
    auto* pause = new DOTrackPause(current->m_pTrack, true, false);
    // Set before the operation is queued, because after queue() the pointer may already have been
    // deleted.
    pause->m_afterPause = &giveControlsToTheMenus;
    queue(pause, kPauseRow);
}

// The counterpart of pauseGame, but not its mirror image: the unpausing is queued while the
// controls are swapped back at once, within this call.
void resumeGame(const gameswf::fn_call&)
{
    GameBase* current = GameBase::getInstance();
    if (current == nullptr)
        return;
    queue(new DOTrackPause(current->m_pTrack, false, false), kMainRow);
    // The recorder is optional; without one the resume goes on and no buttons are suppressed.
    if (current->m_pUserInputRecorder != nullptr) {
        current->m_pUserInputRecorder->suppressButtons(kResumeSuppressedFirst);
        current->m_pUserInputRecorder->suppressButtons(kResumeSuppressedSecond);
    }
    // Both menu control sets are taken off before the riding controls are registered, so the two
    // groups are not registered together. This undoes giveControlsToTheMenus.
    current->unregisterKeyboardControls();
    current->unregisterPadControls();
    current->registerGameplayControls();
}

void exitInGame(const gameswf::fn_call&)
{
    // Leaving the run between frames, through the multiplayer flow's request.
    queue(new DOMPMenuRequest(DOMPMenuRequest::KindExitInGame, 0, 0), DOMPMenuRequest::kRow);
}

// The menus' start of the usage tracking: the game's start and the player's machine.
void gameStartTracking(const gameswf::fn_call&)
{
    if (TrackingManager* tracking = TrackingManager::getInstance()) {
        tracking->sendGameStart();
        tracking->sendPCSpecs();
    }
}

// The program is asked to stop: the usage tracking sends its exit tags and waits for them (10 s at
// most), then the frame finishes and the orderly shutdown runs, exit status 0.
void shutdownGame(const gameswf::fn_call&)
{
    if (TrackingManager* tracking = TrackingManager::getInstance())
        tracking->sendExitTags();
    KZ_LOG_INFO("Shutdown requested by the menus\n");
    GameBase* current = GameBase::getInstance();
    // Without a program object the request ends with the log line.
    if (current != nullptr && current->m_pProgram != nullptr)
        current->m_pProgram->stop();
}

// Answers with a name from the table above. Without a current state, or with an ID of 6 or more,
// the result is not set at all, so the menu must cope with getting no text.
void getGameState(const gameswf::fn_call& call)
{
    GameBase* current = GameBase::getInstance();
    if (current == nullptr || current->m_pGameState == nullptr)
        return;
    const uint32_t id = current->m_pGameState->getTypeId();
    if (id < std::size(kGameStateNames))
        call.result->set_string(kGameStateNames[id]);
}

// A missing game or track counts as not paused.
void isGamePaused(const gameswf::fn_call& call)
{
    GameBase* current = GameBase::getInstance();
    call.result->set_bool(current != nullptr && current->m_pTrack != nullptr && current->m_pTrack->isPaused());
}

void isTrackLoaded(const gameswf::fn_call& call)
{
    GameBase* current = GameBase::getInstance();
    // The start-up job is tested before m_pTrack, so the pointer is not looked at while that job
    // is still running. The comparison is strict: a track whose state equals StateLoading is not
    // loaded yet.
    call.result->set_bool(current != nullptr && current->isStartupJobDone() && current->m_pTrack != nullptr &&
                          current->m_pTrack->getState() > Track::StateLoading);
}

// Tells of the start-up job alone. A track may still be loading when this answers true, which is
// what isTrackLoaded is for.
void isGameLoadingComplete(const gameswf::fn_call& call)
{
    GameBase* current = GameBase::getInstance();
    call.result->set_bool(current != nullptr && current->isStartupJobDone());
}

// The replay download's progress, 0..1; 0 without a download or a loading-state handler.
void getLoadingStatus(const gameswf::fn_call& call)
{
    GameBase* current = GameBase::getInstance();
    LoadingStateHandler* loading = current != nullptr ? current->m_pLoadingStateHandler : nullptr;
    call.result->set_number(loading != nullptr ? loading->getDownloadProgress() : 0.0f);
}

// The replay download is cancelled; nothing without one.
void cancelLoading(const gameswf::fn_call&)
{
    GameBase* current = GameBase::getInstance();
    if (current != nullptr && current->m_pLoadingStateHandler != nullptr)
        current->m_pLoadingStateHandler->cancelDownload();
}

// Brings the player's answer from the menu back to the dialog handler, which is given the message
// ID and the response number. The answer is logged first, so it shows up even when there is no
// handler to receive it.
void dialogMessageCallback(const gameswf::fn_call& call)
{
    const int32_t messageId = menuInteger(call.arg(0));
    const int32_t response = menuInteger(call.arg(1));
    KZ_LOG_INFO(" Dialog Message Response, MessageID: %i, Response: %i\r\n", static_cast<int>(messageId),
                static_cast<int>(response));
    GameBase* current = GameBase::getInstance();
    if (current != nullptr && current->m_pDialogHandler != nullptr)
        current->m_pDialogHandler->dialogReturn(static_cast<uint32_t>(messageId), response);
}

} // namespace

// One object for the whole program, made on the first call. requireProfile, isProfileLoading,
// isProfileSignedIn and gameEntered pass the requested index and their flags to one another
// through it.
GameFlowMenuState& gameFlowMenuState()
{
    static GameFlowMenuState state;
    return state;
}

// Pairs the names the menus call with the functions above. The text is the link, so a renamed
// entry is no longer found under its old name. Functions here receive the movie's own call and can
// set a result.
const MenuNativeBinding kGameFlowNatives[] = {
    {"changeGameState", changeGameState},
    {"reInitFlash", reInitFlash},
    {"menuManagerReady", menuManagerReady},
    {"isReInitNeeded", isReInitNeeded},
    {"requireProfile", requireProfile},
    {"isProfileLoading", isProfileLoading},
    {"isProfileSignedIn", isProfileSignedIn},
    {"pauseGame", pauseGame},
    {"resumeGame", resumeGame},
    {"exitInGame", exitInGame},
    {"shutdownGame", shutdownGame},
    {"gameStartTracking", gameStartTracking},
    {"getGameState", getGameState},
    {"isGamePaused", isGamePaused},
    {"isTrackLoaded", isTrackLoaded},
    {"isGameLoadingComplete", isGameLoadingComplete},
    {"getLoadingStatus", getLoadingStatus},
    {"cancelLoading", cancelLoading},
    {"dialogMessageCallback", dialogMessageCallback},
};
// Derived from the table, so adding or removing an entry needs no second change.
const uint32_t kGameFlowNativeCount = static_cast<uint32_t>(std::size(kGameFlowNatives));

// These take MenuCallArguments and have no result to set, which suits calls that run later. A
// function that must answer the menu belongs in the table above.
const MenuDelayedBinding kGameFlowDelayed[] = {
    {"menuMovingToResults", menuMovingToResults},
    {"preloadTrack", preloadTrack},
};
const uint32_t kGameFlowDelayedCount = static_cast<uint32_t>(std::size(kGameFlowDelayed));
