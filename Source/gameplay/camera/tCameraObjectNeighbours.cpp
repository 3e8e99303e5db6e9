#include "Source/gameplay/camera/tCameraObjectManager.h"
#include "Source/gameplay/Editor/tEditor.h"

#include "Source/DelayedOperation/tDOObjectModify.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/DelayedOperation/tObjectModification.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/camera/tGameCameraController.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/render/tTrackRenderer.h"
#include "Source/tGameBase.h"

namespace cam_neighbours {

// The game's camera controller when the game runs this track.
GameCameraController* gameCameraController(const Track& track)
{
    GameBase* game = GameBase::getInstance();
    if (game == nullptr || game->m_pTrack != &track)
        return nullptr;
    return game->m_pCameraController;
}

} // namespace cam_neighbours

// The cameras' calls into the editor, the track renderer, the race and the delayed operations.
// Until each of them is part of the game the cameras get the answer the game gives while that
// neighbour is absent (no editor, no renderer, no race).

// Editor::getEditorKind; 0 (play) without an editor.
int32_t CameraObjectManager::editorKind() const
{
    const Editor* editor = Editor::current();
    return editor != nullptr ? editor->getEditorKind() : 0;
}

// The editor's current mode (3 idle, 6 screenshot); 0 without an editor.
int32_t CameraObjectManager::editorMode() const
{
    const Editor* editor = Editor::current();
    return editor != nullptr ? editor->getMode() : 0;
}

// The type of the editor's current state (2 the object properties, 4 the test drive); 0 without
// an editor.
int32_t CameraObjectManager::editorTestDriveState() const
{
    const Editor* editor = Editor::current();
    return editor != nullptr && editor->getState() != nullptr ? editor->getStateType() : 0;
}

// [call site] The editor's object-mover flag, which hides every camera line.
bool CameraObjectManager::editorMoverActive() const
{
    return false;
}

// Whether the current game state is the editor's (state kind 4).
bool CameraObjectManager::isEditorGameState() const
{
    const GameBase* game = GameBase::getInstance();
    return game != nullptr && game->isEditorState();
}

bool CameraObjectManager::isEditorSelected(kz::BaseObject* object) const
{
    Editor* editor = Editor::current();
    return editor != nullptr && editor->getSelection().contains(object);
}

// [call site] The near and far planes of the renderer's main camera; without a renderer the
// engine cameras keep their own.
bool CameraObjectManager::rendererMainCameraPlanes(float& nearPlane, float& farPlane) const
{
    (void)nearPlane;
    (void)farPlane;
    return false;
}

// [call site] The position of the renderer's main camera; none without a renderer.
bool CameraObjectManager::rendererCameraPosition(kz::Vector3<float>& out) const
{
    (void)out;
    return false;
}

// One record of the track renderer's batch of the editor's guide lines; no lines without a
// renderer.
void CameraObjectManager::addEditorLine(const kz::Vector3<float>& from, const kz::Vector3<float>& to,
                                        const kz::Color& colour, float width) const
{
    constexpr int32_t kCameraBatch = 10;
    const float rgba[4] = {colour.r, colour.g, colour.b, colour.a};
    if (TrackRenderer* renderer = m_track.getRenderer())
        renderer->addLine(kCameraBatch, from, to, rgba, width);
}

// The track's game character: 0 the rider, 1 the bike, 2 a custom object.
int32_t CameraObjectManager::gameCharacter() const
{
    return m_track.getGameCharacterType();
}

// The custom object of game character 2.
kz::BaseObject* CameraObjectManager::gameCharacterObject() const
{
    return m_track.getGameCharacterObject();
}

// The race's follow frame, through the game's camera controller (which knows the followed bike);
// false without a game on this track or without a followed bike.
bool CameraObjectManager::followCameraFrame(int32_t which, kz::Vector3<float>& position,
                                            kz::Quaternion<float>& rotation, kz::Vector2<float>& direction,
                                            kz::Vector3<float>* further, float* values) const
{
    GameCameraController* controller = cam_neighbours::gameCameraController(m_track);
    if (controller == nullptr)
        return false;
    kz::Vector3<float> look;
    float first = 0.0f;
    float second = 0.0f;
    if (!controller->getFollowCameraFrame(m_track, m_track.getGameMode(), which, position, rotation, look, direction,
                                          first, second))
        return false;
    if (further != nullptr)
        further[0] = look;
    if (values != nullptr) {
        values[0] = first;
        values[1] = second;
    }
    return true;
}

// The head of the track's player bike (its first local bike).
bool CameraObjectManager::riderHeadPosition(kz::Vector3<float>& out) const
{
    Bike* bike = m_track.getLocalBike(0);
    if (bike == nullptr)
        return false;
    out = bike->getHeadPosition();
    return true;
}

// The head of the bike that the race follows.
bool CameraObjectManager::followedBikeHeadPosition(kz::Vector3<float>& out) const
{
    GameCameraController* controller = cam_neighbours::gameCameraController(m_track);
    Bike* bike = controller != nullptr ? controller->getFollowedBike() : nullptr;
    if (bike == nullptr)
        return false;
    out = bike->getHeadPosition();
    return true;
}

// The body of the track's player bike, and whether its rider is off it: crashed, the body joint
// broken or its race over.
bool CameraObjectManager::bikeBodyPosition(kz::Vector3<float>& out, bool& riderOff) const
{
    riderOff = false;
    Bike* bike = m_track.getLocalBike(0);
    if (bike == nullptr)
        return false;
    out = bike->getBikeBodyPosition();
    riderOff = bike->hasFlag(Bike::FlagCrashProcessed) || !bike->isBodyJointIntact() || bike->hasFlag(Bike::FlagRaceOver);
    return true;
}

// The change queued for the object this frame by an object modification on row 0 (the latest
// when there are several), or null.
const ObjectModification* CameraObjectManager::findPendingModification(kz::BaseObject* object) const
{
    GameBase* game = GameBase::getInstance();
    if (game == nullptr || game->m_pDelayedOperationQueue == nullptr || object == nullptr)
        return nullptr;
    const DelayedOperationQueue& queue = *game->m_pDelayedOperationQueue;
    const ObjectModification* found = nullptr;
    for (uint32_t i = 0; i < queue.getCount(0); ++i) {
        const auto* operation = dynamic_cast<const DOObjectModify*>(queue.getOperation(0, i));
        if (operation != nullptr && operation->hasSingle() && operation->getSingle().getTarget() == object)
            found = &operation->getSingle();
    }
    return found;
}

void CameraObjectManager::queueModification(DOObjectModify& operation) const
{
    GameBase* game = GameBase::getInstance();
    if (game != nullptr && game->m_pDelayedOperationQueue != nullptr && game->m_pTrack == &m_track) {
        game->m_pDelayedOperationQueue->queueOperation(&operation, 0, 0);
        return;
    }
    ObjectModification& single = operation.getSingle();
    m_track.modifyObject(single.getTarget(), &single, false, true);
    operation.clear();
}
