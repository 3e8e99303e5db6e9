#include "Source/gameplay/tCameraObjectManager.h"

#include "Source/DelayedOperation/tDOObjectModify.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/DelayedOperation/tObjectModification.h"
#include "Source/gameplay/tTrack.h"
#include "Source/tGameBase.h"

// The cameras' calls into the editor, the track renderer, the race and the delayed operations.
// Until each of them is part of the game the cameras get the answer the game gives while that
// neighbour is absent (no editor, no renderer, no race).

// [call site] Editor::getEditorKind; 0 (play) without an editor.
int32_t CameraObjectManager::editorKind() const
{
    return 0;
}

// [call site] The editor's current mode (3 idle, 6 screenshot); 0 without an editor.
int32_t CameraObjectManager::editorMode() const
{
    return 0;
}

// [call site] The state of the editor's test drive (2 recording the default cameras' offsets,
// 4 driving); 0 without an editor.
int32_t CameraObjectManager::editorTestDriveState() const
{
    return 0;
}

// [call site] The editor's object-mover flag, which hides every camera line.
bool CameraObjectManager::editorMoverActive() const
{
    return false;
}

// [call site] Whether the current game state is the editor's (state kind 4).
bool CameraObjectManager::isEditorGameState() const
{
    return false;
}

// [call site] The editor's selection test.
bool CameraObjectManager::isEditorSelected(kz::BaseObject* object) const
{
    (void)object;
    return false;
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

// [call site] One record of the track renderer's line list (start, end, colour, width); no lines
// without a renderer.
void CameraObjectManager::addEditorLine(const kz::Vector3<float>& from, const kz::Vector3<float>& to,
                                        const kz::Color& colour, float width) const
{
    (void)from;
    (void)to;
    (void)colour;
    (void)width;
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

// [call site] GameProcessor::getFollowCameraFrame (the track's game mode, 2 for the global and 1
// for the local default camera) fills the reference; false without a race processor.
bool CameraObjectManager::followCameraFrame(int32_t which, kz::Vector3<float>& position,
                                            kz::Quaternion<float>& rotation, kz::Vector2<float>& direction,
                                            kz::Vector3<float>* further, float* values) const
{
    (void)which;
    (void)position;
    (void)rotation;
    (void)direction;
    (void)further;
    (void)values;
    return false;
}

// [call site] Bike::getHeadPosition of the track's player bike; false without a bike.
bool CameraObjectManager::riderHeadPosition(kz::Vector3<float>& out) const
{
    (void)out;
    return false;
}

// [call site] The head position of the bike that the race tick follows; false without one.
bool CameraObjectManager::followedBikeHeadPosition(kz::Vector3<float>& out) const
{
    (void)out;
    return false;
}

// [call site] The position of the track's bike body, and whether the rider is off the bike (the
// bike's state bit 0, a broken body joint or the player bike's flag 0x80); false without a bike.
bool CameraObjectManager::bikeBodyPosition(kz::Vector3<float>& out, bool& riderOff) const
{
    (void)out;
    riderOff = false;
    return false;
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
