#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/Editor/tEditor.h"

#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/GameStates/tGameState.h"
#include "Source/tGameBase.h"
#include "kz/graphics/engine/kzBaseObject.h"
#include "kz/graphics/engine/kzOctreeItem.h"

// The bike's calls into neighbours that are not part of the game yet. Until each of them exists
// the bike answers as it does when that neighbour is absent: no editor, no online session, no
// menus, no achievements, no pads.

// [call site] The track takes an image bike's group as a remote image's group. Until the network
// images exist it takes it as any bike's group.
void Bike::addGroupToTrackAsRemoteImage(kz::OctreeItem* group)
{
    m_track->touchObject(group, Track::KindUnfiled);
}

// The checkpoint trigger of the object hears whether it was reached.
void Bike::notifyTriggerCheckpoint(kz::BaseObject* checkpointObject, int32_t value)
{
    if (TriggerSystemManager* triggers = TriggerSystemManager::current())
        triggers->notifyCheckpoint(checkpointObject, value != 0);
}

// Whether GameBase runs the editor.
bool Bike::isEditorRunning() const
{
    return currentGameStateKind() == GameState::TypeEditor;
}

// Editor::isSimulationEnabled, negated; the simulation is not off without an editor.
bool Bike::isEditorSimulationOff() const
{
    const Editor* editor = Editor::current();
    return editor != nullptr && !editor->isSimulationEnabled();
}

// The editor's screenshot mode.
bool Bike::isEditorScreenshotMode() const
{
    const Editor* editor = Editor::current();
    return editor != nullptr && editor->getMode() == Editor::ModeScreenshot;
}

bool Bike::isEditorTestDriving() const
{
    const Editor* editor = Editor::current();
    return editor != nullptr && editor->isTestDriving();
}

bool Bike::isEditorDebugIconVisible() const
{
    const Editor* editor = Editor::current();
    return editor != nullptr && editor->isDebugIconVisible();
}

// [call site] The online game session's state; false without a session.
bool Bike::onlineSessionState(int32_t& state) const
{
    state = 0;
    return false;
}

// [call site] kz::online::GameSession::faultUser for the bike's player, when the player is in the
// session's messaging group. Without a session nothing happens.
void Bike::markPlayerFaultedInSession() {}

// [call site] Menu call "MenuManager.execute.showFaultsLeftWarningMessage" (faults left, urgent)
// with the text "FAULTS_LEFT", queued for the Menu row. Without the game's menu calls nothing is
// shown.
void Bike::showFaultsLeftWarning(uint32_t faultsLeft, bool urgent)
{
    (void)faultsLeft;
    (void)urgent;
}

// The type id of GameBase's current game state (2 the replay, 4 the editor); 0 without one.
int32_t Bike::currentGameStateKind() const
{
    GameBase* game = GameBase::getInstance();
    return game != nullptr && game->m_pGameState != nullptr ? static_cast<int32_t>(game->m_pGameState->getTypeId()) : 0;
}

// [call site] The event entry of the track's id: kind 0 or 1 and level 3 or more. Without the
// event catalogue: no.
bool Bike::eventAllowsFaultAchievement() const
{
    return false;
}

// [call site] VelbyWrapper::unlockAchievement (index). Without the platform nothing happens.
void Bike::unlockAchievement(int32_t index)
{
    (void)index;
}

// [call site] Whether pad i is connected. Without the pads: none is.
bool Bike::controllerConnected(int32_t controller) const
{
    (void)controller;
    return false;
}

// [call site] The track's controller vibration of pad i (two motors).
void Bike::setControllerVibration(int32_t controller, float low, float high)
{
    (void)controller;
    (void)low;
    (void)high;
}

// [call site] An emitter's rate: its base rate times the scale. Without particle emitters in
// the engine nothing changes.
void Bike::setEmitterRateScale(kz::BaseObject* emitter, float scale)
{
    (void)emitter;
    (void)scale;
}
