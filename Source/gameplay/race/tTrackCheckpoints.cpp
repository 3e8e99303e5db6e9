/*
 * Keeps the track's checkpoints in two structures: an ordered list that gives their sequence, and
 * a map from scene object to checkpoint for direct lookup. Bikes hold list nodes rather than
 * checkpoints, so code that frees nodes or reorders their contents must first or afterwards
 * repoint the bikes. New checkpoints join at the end, and sorting puts them in line order and
 * renumbers them. Each checkpoint also has one marker slot per driving line, possibly empty;
 * markers are moved at once or through the game's delayed-operation queue. Single additions and
 * removals are reported to the editor as change bits.
 */
#include "Source/gameplay/track/tTrack.h"

#include "Source/DelayedOperation/tDOObjectModify.h"
#include "Source/DelayedOperation/tDOTrackFinished.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/DelayedOperation/tObjectModification.h"
#include "Source/GameModeSupport/tGameModeRace.h"
#include "Source/GameModeSupport/tGameModeSkillGame.h"
#include "Source/GameModeSupport/tGameModeSupport.h"
#include "Source/content/tGearInfoManager.h"
#include "Source/content/tUserTrackManager.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/Editor/tObjectGroupTable.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/camera/tCameraObjectManager.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/managers/tAreaClearManager.h"
#include "Source/gameplay/managers/tAreaConditionManager.h"
#include "Source/gameplay/managers/tAreaForceManager.h"
#include "Source/gameplay/managers/tBuildingSeedManager.h"
#include "Source/gameplay/managers/tForceObjectManager.h"
#include "Source/gameplay/managers/tParticleEffectManager.h"
#include "Source/gameplay/managers/tPhysicsActivationObject.h"
#include "Source/gameplay/managers/tPhysicsConnectionManager.h"
#include "Source/gameplay/managers/tSoundObjectManager.h"
#include "Source/gameplay/managers/tTerrainModificationManager.h"
#include "Source/gameplay/managers/tVibrationObjectManager.h"
#include "Source/gameplay/race/tCheckpoint.h"
#include "Source/gameplay/race/tCheckpointLineGeometry.h"
#include "Source/gameplay/race/tGameProcessor.h"
#include "Source/gameplay/replay/tUserInputRecorder.h"
#include "Source/gameplay/track/physics/tGlueGroupManager.h"
#include "Source/metagame/tPlayerProfileData.h"
#include "Source/metagame/tProfileStatsHandler.h"
#include "Source/metagame/tUserGearHandler.h"
#include "Source/tGameBase.h"
#include "kz/base/kzLogSink.h"
#include "kz/graphics/dx11/kzWinDX11FaceBufferData.h"
#include "kz/graphics/dx11/kzWinDX11VertexBuffer.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/kzObjectConstantManager.h"
#include "kz/graphics/engine/kzParticleObject.h"
#include "kz/graphics/engine/terrain/kzTerrainObject.h"
#include "kz/graphics/virtualtexture/kzVirtualTexture.h"
#include "kz/soundsystem/kzSoundSystem.h"
#include "kz/system/kzServiceRegistry.h"

using kz::BaseObject;

// Appends without regard to position, so the list may be out of order until sortCheckpoints runs.
// The list and the map must both receive the checkpoint, because removal looks it up in the map
// and then walks the list for its node. With quiet set, the editor gets no change bit.
Checkpoint* Track::addCheckpoint(BaseObject* object, bool quiet)
{
    auto* checkpoint = new Checkpoint(*this, object);
    m_checkpoints.pushBack(checkpoint);
    m_checkpointsById.insert(object, checkpoint);
    if (!quiet)
        notifyEditorChanged(kEditorCheckpointsAdded);
    return checkpoint;
}

Checkpoint* Track::findCheckpoint(const BaseObject* object) const
{
    // The map's key type is a non-const pointer; the cast serves the lookup alone and the object
    // is not modified.
    Checkpoint* const* found = m_checkpointsById.find(const_cast<BaseObject*>(object));
    return found != nullptr ? *found : nullptr;
}

Checkpoint* Track::findCheckpointOfMarker(const BaseObject* object) const
{
    // Empty marker slots hold null, so without this test a null argument would match the first
    // checkpoint with an unused slot.
    if (object == nullptr)
        return nullptr;
    for (Checkpoint* checkpoint : m_checkpoints) {
        for (const BaseObject* marker : checkpoint->m_lineMarker) {
            if (marker == object)
                return checkpoint;
        }
    }
    return nullptr;
}

// Returns false and changes nothing when the object has no checkpoint or the list is already down
// to kMinCheckpoints. Otherwise the order matters: bikes leave the node while it still exists, the
// node leaves the list, and the markers go before the checkpoint that holds their slots is
// deleted.
bool Track::removeCheckpoint(BaseObject* object)
{
    if (m_checkpoints.getCount() <= kMinCheckpoints)
        return false;
    Checkpoint* checkpoint = findCheckpoint(object);
    if (checkpoint == nullptr)
        return false;
    m_checkpointsById.erase(object);
    // The node itself is needed, not just the checkpoint, because bikes refer to nodes. If it is
    // the head, its successor becomes the bikes' new target, since the head is about to go.
    kz::List<Checkpoint*>::Node* node = m_checkpoints.getHead();
    while (node != nullptr && node->m_value != checkpoint)
        node = node->m_next;
    // Bikes and queued resets on the freed node go to the first checkpoint that stays.
    moveBikesOffCheckpoint(node, node == m_checkpoints.getHead() ? node->m_next : m_checkpoints.getHead());
    m_checkpoints.removeValue(checkpoint);
    removeLineMarkers(*checkpoint);
    delete checkpoint;
    notifyEditorChanged(kEditorCheckpointsRemoved);
    return true;
}

void Track::removeLineMarkers(Checkpoint& checkpoint)
{
    for (int i = 0; i < Checkpoint::kLines; ++i)
        removeLineMarker(checkpoint, i);
}

void Track::removeLineMarker(Checkpoint& checkpoint, int line)
{
    // The slot is cleared first: the removal asks the checkpoints about the marker.
    BaseObject* removed = checkpoint.m_lineMarker[line];
    checkpoint.m_lineMarker[line] = nullptr;
    if (removed != nullptr)
        removeObject(removed, true, false);
}

// Moves existing markers to their lines and creates none. The return value is the track's
// driving-line count, not the number of markers moved: empty slots are included and it is not
// capped at kLines.
int32_t Track::placeCheckpointMarkers(Checkpoint& checkpoint, bool deferred)
{
    const int32_t lanes = m_drivingLines.getLineCount();
    for (int i = 0; i < lanes && i < Checkpoint::kLines; ++i) {
        BaseObject* marker = checkpoint.m_lineMarker[i];
        if (marker == nullptr)
            continue;
        kz::Vector3<float> position = checkpoint.getLinePosition(i, true);
        // The height comes from the checkpoint's object plus its offset and replaces the one in
        // the line position, so all markers of a checkpoint stand level with each other.
        position.y = checkpoint.m_object->getPosition().y + checkpoint.m_heightOffset;
        const kz::Vector2<float> direction = checkpoint.getLineDirection(i);
        const kz::Quaternion<float> rotation =
            checkpointline::markerRotation(checkpointline::headingOf(direction.x, direction.y), checkpoint.m_tilt);
        moveLineMarker(marker, position, rotation, deferred);
    }
    return lanes;
}

// Deferred, the move waits for the main thread between frames; without the game's queue there is
// nobody to run it, and the marker moves at once.
void Track::moveLineMarker(BaseObject* marker, const kz::Vector3<float>& position,
                           const kz::Quaternion<float>& rotation, bool deferred)
{
    DelayedOperationQueue* queue = deferred ? gameOperationQueue() : nullptr;
    if (queue == nullptr) {
        applyObjectTransform(marker, position, rotation, marker->getScale());
        return;
    }
    // The scale is read now, at queueing, so the deferred operation sets the marker back to the
    // scale it has at this moment.
    ObjectModification move(marker, position, rotation, marker->getScale());
    move.addFlags(ObjectModification::QuietTransform);
    // Row 0 of the queue, with a delay of 0 frames.
    queue->queueOperation(new DOObjectModify(move), 0, 0);
}

// Null when there is no game instance, so callers must test the result before queueing.
DelayedOperationQueue* Track::gameOperationQueue()
{
    GameBase* game = GameBase::getInstance();
    return game != nullptr ? game->m_pDelayedOperationQueue : nullptr;
}

// The local bike of slot `line` turns the position and direction into its ground rotation; without
// it the bike faces along the direction.
kz::Quaternion<float> Track::bikePlacementOrientation(int line, const kz::Vector3<float>& position,
                                                      const kz::Vector2<float>& direction) const
{
    // The sign is tested before the cast, as -1 would otherwise become the slot number 4294967295.
    // The direction is a ground-plane vector: its y component is the world's z.
    if (Bike* bike = line >= 0 ? getLocalBike(static_cast<uint32_t>(line)) : nullptr)
        return bike->computeGroundRotation(position, kz::Vector3<float>(direction.x, 0.0f, direction.y));
    return checkpointline::markerRotation(checkpointline::headingOf(direction.x, direction.y), 0.0f);
}

// Returns null if the object could not be created. The marker is not yet tied to a checkpoint; the
// caller has to store it in a line slot for the move and removal methods to reach it.
BaseObject* Track::createLineMarker()
{
    BaseObject* marker = createObject(librarytypes::kCheckpointMarker, 1, false);
    if (marker != nullptr)
        activateObject(marker, KindUnfiled, false, true);
    return marker;
}

// Empties everything, without the kMinCheckpoints limit and without telling the editor. All bikes
// are detached in a separate pass first, so none is left on a node when popFront starts freeing
// them.
void Track::clearCheckpoints()
{
    for (auto* node = m_checkpoints.getHead(); node != nullptr; node = node->m_next)
        moveBikesOffCheckpoint(node, nullptr);
    while (!m_checkpoints.isEmpty()) {
        Checkpoint* checkpoint = m_checkpoints.popFront();
        removeLineMarkers(*checkpoint);
        delete checkpoint;
    }
    m_checkpointsById.clear();
}

// Handles an object that may be a checkpoint's own object or one of the markers. The result of
// removeCheckpoint is ignored because false is the normal answer for a marker.
void Track::forgetCheckpointObject(BaseObject* object)
{
    removeCheckpoint(object);
    // A marker removed on its own leaves no dangling slot in its checkpoint.
    for (Checkpoint* checkpoint : m_checkpoints) {
        // Taken by reference so that the slot in the checkpoint is cleared, not a local copy of
        // the pointer.
        for (BaseObject*& marker : checkpoint->m_lineMarker) {
            if (marker == object)
                marker = nullptr;
        }
    }
}

void Track::sortCheckpoints()
{
    // Insertion sort of the payloads: equal positions keep their order.
    for (auto* node = m_checkpoints.getHead(); node != nullptr; node = node->m_next) {
        Checkpoint* moving = node->m_value;
        auto* hole = node;
        // The strict comparison stops at an equal position, which is what keeps the sort stable.
        while (hole->m_prev != nullptr && hole->m_prev->m_value->m_linePosition[0] > moving->m_linePosition[0]) {
            hole->m_value = hole->m_prev->m_value;
            hole = hole->m_prev;
        }
        hole->m_value = moving;
    }
    // The nodes stayed in place while their checkpoints moved, so a bike's node may now carry a
    // different checkpoint. Every sort therefore sends the bikes back to the start.
    pointBikesAtFirstCheckpoint();
    int32_t index = 0;
    for (Checkpoint* checkpoint : m_checkpoints)
        checkpoint->m_index = index++;
}

// Counts along the list instead of reading m_index, since removeCheckpoint does not itself
// renumber the checkpoints that remain. Null or an unlisted checkpoint gives -1.
int32_t Track::findCheckpointPosition(const Checkpoint* checkpoint) const
{
    int32_t position = 0;
    for (const Checkpoint* each : m_checkpoints) {
        if (checkpoint != nullptr && each == checkpoint)
            return position;
        ++position;
    }
    return -1;
}

kz::List<Checkpoint*>::Node* Track::getCheckpointNodeAt(int32_t position)
{
    auto* node = m_checkpoints.getHead();
    for (int32_t at = 0; node != nullptr && at < position; ++at)
        node = node->m_next;
    // A negative position skips the loop and leaves node at the head, so it has to be turned into
    // null here. With three checkpoints, 2 gives the last node, while 3 and -1 both give null.
    return position >= 0 ? node : nullptr;
}

// Gives -1 both without a local bike 0 and when that bike has no checkpoint, by passing null on to
// findCheckpointPosition.
int32_t Track::firstBikeCheckpointPosition() const
{
    const Bike* bike = getLocalBike(0);
    const kz::List<Checkpoint*>::Node* node = bike != nullptr ? bike->getCheckpoint() : nullptr;
    return findCheckpointPosition(node != nullptr ? node->m_value : nullptr);
}

// The change bits are the editor's pending-update bits, carried out by its next frame.
void Track::notifyEditorChanged(uint32_t changeBits)
{
    // Without a current editor the bits are dropped, not kept for one opened later.
    if (Editor* editor = Editor::current())
        editor->addPendingFlags(changeBits);
}
