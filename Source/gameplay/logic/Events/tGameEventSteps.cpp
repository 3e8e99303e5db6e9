/*
 * Gives trigger events small free functions for asking about the current track and game state, and
 * for reaching services such as the operation queue, achievements, messages, tracking and
 * permanent variables. The functions keep no state of their own: services held by pointer are
 * fetched on every call and tested for null, so a missing one turns the step into a no-op or a
 * plain false. The reward check leaves its log flag with the caller.
 */
#include "Source/gameplay/logic/Events/tGameEventSteps.h"
#include "Source/GMVOnlineService/Tracking/tTrackingManager.h"
#include "Source/Velby/tVelbyWrapper.h"

#include "Source/DelayedOperation/tDelayedOperation.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/Editor/tTutorialHandler.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/replay/tUserInputRecorder.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/track/tWorldContext.h"
#include "Source/gameplay/track/tWorldNotices.h"
#include "Source/metagame/tGamePermanentVariables.h"
#include "Source/metagame/tPlayerProfileData.h"
#include "Source/metagame/tProfileStore.h"
#include "Source/sharing/tTelemetryManager.h"
#include "Source/tGameBase.h"
#include "kz/base/kzLogSink.h"
#include "kz/system/kzAchievementManager.h"
#include "kz/system/kzSystem.h"

namespace TriggerSystem {

namespace {

bool isGameState(uint32_t type)
{
    return TriggerSystemManager::currentWorldContext().gameStateKind() == type;
}

// Null when the game, its profile or the profile's table is missing, so the two callers below need
// a single test.
GamePermanentVariables* permanentVariables()
{
    const GameBase* game = GameBase::getInstance();
    return game != nullptr && game->m_pProfile != nullptr ? game->m_pProfile->m_permanentVariables : nullptr;
}

} // namespace

Bike* playerBike()
{
    const Track* track = TriggerSystemManager::currentTrack();
    return track != nullptr ? track->getLocalBike(0) : nullptr;
}

bool isEditingOutsideTestDrive()
{
    if (!isGameState(WorldContext::KindEditor))
        return false;
    const Editor* editor = Editor::current();
    // In the editor's game state a missing editor object counts as editing, since no test drive
    // can be running.
    return editor == nullptr || !editor->isTestDriving();
}

bool isReplayGameState()
{
    return isGameState(WorldContext::KindReplay);
}

bool isPlayingBackInput()
{
    const GameBase* game = GameBase::getInstance();
    return game != nullptr && game->m_pUserInputRecorder != nullptr && game->m_pUserInputRecorder->isPlayingBack();
}

bool isUserTrack()
{
    const Track* track = TriggerSystemManager::currentTrack();
    // Without a track the answer is false, so refuseOnUserTrack does not refuse either.
    return track != nullptr && track->isUserTrack();
}

bool refuseOnUserTrack(bool& logged, const char* what, uint32_t number)
{
    if (!isUserTrack())
        return false;
    // The flag silences only the log line; the refusal itself is returned on every call.
    if (!logged)
        KZ_LOG_INFO("%s %u is not handed out on a user track\n", what, number);
    logged = true;
    return true;
}

// The caller gives the operation away: it may already be deleted on return, so the pointer must
// not be used afterwards.
void queueOnRow(DelayedOperation* operation, int32_t row, int32_t frames)
{
    GameBase* game = GameBase::getInstance();
    if (game == nullptr || game->m_pDelayedOperationQueue == nullptr) {
        delete operation;
        return;
    }
    game->m_pDelayedOperationQueue->queueOperation(operation, row, frames);
}

// Without the tutorial handler: nothing.
void showTutorialHelpMessage(uint32_t messageId)
{
    GameBase* game = GameBase::getInstance();
    if (game != nullptr && game->m_pTutorialHandler != nullptr)
        game->m_pTutorialHandler->showMessage(static_cast<int32_t>(messageId));
}

void awardSystemAchievement(uint32_t achievementId)
{
    // Does nothing when the system or its achievement manager is absent; the award goes to
    // whichever profile is current at the time of the call.
    kz::system::System* system = kz::system::System::getInstance();
    if (system != nullptr && system->m_achievementManager != nullptr)
        system->m_achievementManager->awardAchievement(ProfileStore::getCurrentProfile(), achievementId);
}

// Without the platform: nothing.
void unlockPlatformAchievement(uint32_t achievementId)
{
    // Valid ids run from 0 to kAchievementCount - 1. Testing the unsigned value before the cast
    // also keeps huge ids from turning into negative ones.
    if (achievementId < VelbyWrapper::kAchievementCount)
        VelbyWrapper::unlockIfRunning(static_cast<int32_t>(achievementId));
}

void showSecretFoundMessage(const char* text)
{
    worldNotices().secretFound(text);
}

// The usage tracking notes the secret for the run's "TRACK_STOP" tag.
void trackSecretFound()
{
    if (TrackingManager* tracking = TrackingManager::getInstance())
        tracking->setSecretFound();
}

// The found-secret record with the number and the profile's play time in seconds. Without
// telemetry: nothing.
void recordSecretTelemetry(uint32_t secretNumber)
{
    if (TelemetryManager* telemetry = TelemetryManager::get())
        telemetry->setStatSecretFound(static_cast<int32_t>(secretNumber), TelemetryManager::playtimeSeconds());
}

bool readPermanentVariable(uint32_t index, uint64_t& bits)
{
    const GamePermanentVariables* variables = permanentVariables();
    // The index is tested before the table is read, and on false the caller's bits are left
    // untouched.
    if (variables == nullptr || index >= GamePermanentVariables::kCount)
        return false;
    bits = variables->get(index);
    return true;
}

bool setPermanentVariableBit(uint32_t index, uint32_t bit)
{
    GamePermanentVariables* variables = permanentVariables();
    // A missing profile and a refused store both come back as false, so the caller cannot tell
    // them apart.
    return variables != nullptr && variables->setBit(index, bit, 1);
}

} // namespace TriggerSystem
