/*
 * Brings objects into a track, gives them scene groups and passes later moves on to the subsystems
 * that follow them. An object first passes addObject, where driving lines or checkpoints may
 * refuse it, and is then filed in the main or the secondary table. Activation comes second: it
 * finds or creates the object's scene group and enters that group in the table of its kind. Moves
 * run through the manager notices, and a moved line marker re-places its whole checkpoint. The
 * remaining code switches physics over the main table and brings checkpoints, bike and visibility
 * back in step after the driving lines change.
 */
#include "Source/gameplay/track/tTrack.h"

#include "Source/DelayedOperation/tDOTrackFinished.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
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
#include "Source/gameplay/track/tTrackObjectWalks.h"
#include "Source/metagame/tPlayerProfileData.h"
#include "Source/metagame/tProfileStatsHandler.h"
#include "Source/metagame/tUserGearHandler.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzMatrix.h"
#include "kz/graphics/dx11/kzWinDX11FaceBufferData.h"
#include "kz/graphics/dx11/kzWinDX11VertexBuffer.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/kzObjectConstantManager.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"
#include "kz/graphics/engine/kzParticleObject.h"
#include "kz/graphics/engine/terrain/kzTerrainObject.h"
#include "kz/graphics/virtualtexture/kzVirtualTexture.h"
#include "kz/soundsystem/kzSoundSystem.h"
#include "kz/system/kzServiceRegistry.h"

using kz::BaseObject;
using kz::OctreeItem;

namespace {

// Gives 0 when the object has no track data or no library entry, so callers can compare the result
// without checking for either.
uint32_t typeIdOf(const BaseObject* object)
{
    const TrackObjectData* data = TrackObjectData::of(object);
    return data != nullptr && data->entry != nullptr ? data->entry->m_id : 0;
}

// One matching bit of the checkpoint mask is enough; an object without a library entry never
// counts as a checkpoint.
bool isCheckpointObject(const BaseObject* object)
{
    const TrackObjectData* data = TrackObjectData::of(object);
    return data != nullptr && data->entry != nullptr && (data->entry->gameGroupFlags & Track::kCheckpointGroup) != 0;
}

// Compares pointers one by one, so the cost grows with the size of the group.
bool isAttached(const OctreeItem* group, const BaseObject* object)
{
    for (const BaseObject* member : group->getAttachedObjects()) {
        if (member == object)
            return true;
    }
    return false;
}

} // namespace

// The steps that can refuse run first: on false, no memory has been counted, no manager told and
// no table changed. The object is filed last, after every manager has heard of it.
bool Track::addObject(BaseObject* object, BaseObject* after, BaseObject* source, bool fromFileOrEditor, bool secondary,
                      bool glue)
{
    if (object == nullptr)
        return false;
    if (typeIdOf(object) == librarytypes::kDrivingLinePoint && !addDrivingLinePoint(object, source))
        return false;
    if (isCheckpointObject(object) && !addCheckpointObject(object, source, fromFileOrEditor))
        return false;
    // The multiplier is looked up before the managers hear of the object, so it rests on the seeds
    // as they stand at this moment.
    accountObjectMemory(object, true, buildingSeedMultiplier(object));
    notifyManagersAdded(object, source, fromFileOrEditor, glue);
    ObjectMap& table = secondary ? m_secondaryObjects : m_objects;
    // The object is both key and value, which is why the loops over the table yield objects
    // directly.
    table.insertAfter(after, object, object);
    return true;
}

// Driving lines live in the ground plane, so the height is dropped: a point at (12, 3, 40) becomes
// (12, 40). A copy goes in behind its source, any other point is handed over without a neighbour.
// A false result makes addObject refuse the object.
bool Track::addDrivingLinePoint(BaseObject* object, BaseObject* source)
{
    const kz::Vector3<float>& position = object->getPosition();
    const kz::Vector2<float> point(position.x, position.z);
    const bool added = source != nullptr ? m_drivingLines.insertControlPointAfter(source, object, point, source)
                                         : m_drivingLines.addControlPoint(object, point, nullptr);
    // A refused point leaves the lines as they were, so the editor has nothing to rebuild.
    if (added)
        notifyEditorLinesChanged();
    return added;
}

// Fails only at the checkpoint limit, and only outside a load. With the limit at N, a track
// holding N - 1 checkpoints still takes one and a track holding N does not. Everything after that
// test succeeds.
bool Track::addCheckpointObject(BaseObject* object, BaseObject* source, bool fromFileOrEditor)
{
    // A track file may carry more; the load trims them afterwards.
    if (!fromFileOrEditor && m_checkpoints.getCount() >= kMaxCheckpoints)
        return false;
    Checkpoint* checkpoint = addCheckpoint(object, false);
    const Checkpoint* original = source != nullptr ? findCheckpoint(source) : nullptr;
    if (original != nullptr && original->hasLineMarker(0)) {
        checkpoint->m_heightOffset = original->m_heightOffset;
        checkpoint->m_tilt = original->m_tilt;
        // The copy gets markers of its own and shares only height offset and tilt with the
        // original. The loop stops at the smaller of the track's line count and the marker slots,
        // so the array is not overrun.
        for (int i = 0; i < m_drivingLines.getLineCount() && i < Checkpoint::kLines; ++i)
            checkpoint->m_lineMarker[i] = createLineMarker();
    }
    // Outside a load the checkpoint is placed on the lines at once; the second placement finds
    // the heights under the markers where they now stand.
    if (!fromFileOrEditor) {
        placeCheckpointByObject(object, kPlaceAll, false);
        placeCheckpointMarkers(*checkpoint, false);
        placeCheckpointByObject(object, kPlaceAll, false);
    }
    return true;
}

// Without a seed manager the lookup finds nothing and the object counts once.
int32_t Track::buildingSeedMultiplier(BaseObject* object) const
{
    // A building block counts for its baked copies too.
    return findBuildingSeedOf(object) != nullptr ? 3 : 1;
}

// Objects entered here always take part in glue groups. When addObject refuses, the object is
// neither activated nor registered for physics.
bool Track::addAndActivateObject(BaseObject* object, BaseObject* after, BaseObject* source, bool fromFileOrEditor,
                                 bool secondary)
{
    if (!addObject(object, after, source, fromFileOrEditor, secondary, true))
        return false;
    // The kind follows the secondary flag, so the group lands in the table that matches the
    // object's own. With groupOnly set, registerGroup leaves out its walk over the members.
    activateObject(object, secondary ? KindSecondary : KindTrack, true, true);
    // Its bodies keep the pose they were added with, for the restore of every reset.
    registerPhysicsObject(object);
    return true;
}

// Can be called again for the same object: the existing group is found and reused, and the object
// is not attached twice.
void Track::activateObject(BaseObject* object, int32_t kind, bool groupOnly, bool registerGroup)
{
    if (object == nullptr)
        return;
    // A child belongs to its parent's tree, so it is registered directly and gets no scene group
    // of its own here.
    if (object->getParent() != nullptr) {
        registerObject(object, false, true);
        return;
    }
    TrackObjectData* data = TrackObjectData::of(object);
    OctreeItem* group = sceneGroupOf(object);
    if (group == nullptr) {
        group = new OctreeItem();
        // The group is stamped with the current serial, and registerGroup advances the counter
        // afterwards: a group made at 7 carries 7 and leaves the counter at 8. loadBaseWorld notes
        // the counter once the scenery is in, to mark where the track's groups start.
        group->setSpareWord(kGroupSerialWord, static_cast<uintptr_t>(static_cast<intptr_t>(m_groupSerial)));
        // Track data holds the pointer to the group. An object without track data has no place for
        // it, so the pair goes into a separate map keyed by the object.
        if (data != nullptr)
            data->sceneGroup = group;
        else
            m_bareObjectGroups.insert(object, group);
    }
    if (!isAttached(group, object))
        group->attachObject(object);
    if (registerGroup)
        this->registerGroup(group, kind, groupOnly);
}

// An unknown kind gives null, which registerGroup takes as "no table" rather than as an error.
Track::GroupMap* Track::groupsOfKind(int32_t kind)
{
    switch (kind) {
    case KindTrack:
        return &m_groupsKind0;
    case KindBaseWorld:
        return &m_groupsKind1;
    case KindDebris:
        return &m_groupsKind2;
    case KindSecondary:
        return &m_groupsKind3;
    default:
        return nullptr;
    }
}

// The cast only lets both accessors share one switch; the table is picked, not changed, and goes
// out as const.
const Track::GroupMap* Track::getGroups(int32_t kind) const
{
    return const_cast<Track*>(this)->groupsOfKind(kind);
}

// A group of unknown kind is filed in no table but still gets its bounds, its scene entry and,
// unless skipMembers is set, its members registered.
void Track::registerGroup(OctreeItem* group, int32_t kind, bool skipMembers)
{
    if (group == nullptr)
        return;
    if (GroupMap* table = groupsOfKind(kind)) {
        table->insert(group, group);
        // Debris does not use up a serial, so the next group created can carry the same number.
        // Registering a group a second time does advance the counter, so serials may have gaps.
        if (kind != KindDebris)
            ++m_groupSerial;
    }
    // Members are brought up to date before position and radius are computed from them, and both
    // happen before the scene table is asked, so a new group enters with bounds that fit.
    group->updateAllAttachedObjects();
    group->calculatePositionAndRadius(false);
    if (m_sceneObjectTable != nullptr && !m_sceneObjectTable->hasObject(group))
        m_sceneObjectTable->addObject(group);
    if (!skipMembers)
        registerGroupObjects(group, false, true);
}

// Files a group as debris without the bounds update of registerGroup; the serial counter stays as
// it is.
void Track::registerGroupId(OctreeItem* group)
{
    if (group == nullptr)
        return;
    m_groupsKind2.insert(group, group);
    touchObject(group, KindDebris);
}

// Enters the group in the scene table at most once and then registers its members. It files the
// group in none of the kind tables; that is left to the caller.
void Track::touchObject(OctreeItem* group, int32_t kind)
{
    (void)kind; // every kind registers its members the same way
    if (group == nullptr)
        return;
    if (m_sceneObjectTable != nullptr && !m_sceneObjectTable->hasObject(group))
        m_sceneObjectTable->addObject(group);
    registerGroupObjects(group, false, true);
}

// Clears the debris table and the active roots only. Groups filed under another kind stay in their
// table, and the group itself is not deleted.
void Track::unregisterObjectGroups(OctreeItem* group, bool withMembers)
{
    if (group == nullptr)
        return;
    if (withMembers) {
        for (BaseObject* member : group->getAttachedObjects())
            unregisterObject(member);
    }
    m_groupsKind2.erase(group);
    m_activeRoots.erase(group);
}

// Works like unregisterObjectGroups, except that the members are always visited and go through
// unregisterObjectKinds instead of unregisterObject.
void Track::unregisterObjectGroupsDeep(OctreeItem* group)
{
    if (group == nullptr)
        return;
    for (BaseObject* member : group->getAttachedObjects())
        unregisterObjectKinds(member);
    m_groupsKind2.erase(group);
    m_activeRoots.erase(group);
}

// Covers the main table, not the secondary one. Outside supercross an object is switched on
// exactly when it has the dynamic flag; in supercross all of them are switched off, dynamic or
// not.
void Track::updateAllObjectPhysics(bool supercross)
{
    for (BaseObject* object : m_objects) {
        const TrackObjectData* data = TrackObjectData::of(object);
        const bool dynamic = data != nullptr && (data->flags & TrackObjectData::FlagDynamic) != 0;
        updateObjectPhysicsState(object, !supercross && dynamic, false, false);
    }
}

// Switches off the dynamic objects that are not in keep and records each in switched. That set can
// later go to updateObjectsPhysicsFromSet with enable true to switch the same objects on again.
void Track::updateObjectPhysicsIfNew(ObjectSet& switched, const ObjectSet& keep)
{
    for (BaseObject* object : m_objects) {
        const TrackObjectData* data = TrackObjectData::of(object);
        if (keep.contains(object) || data == nullptr || (data->flags & TrackObjectData::FlagDynamic) == 0)
            continue;
        updateObjectPhysicsState(object, false, false, false);
        switched.insert(object, object);
    }
}

void Track::updateObjectsPhysicsFromSet(bool enable, const ObjectSet& objects)
{
    // The sets are keyed by object, so the key alone is enough here.
    for (auto it = objects.begin(); it.isValid(); it.next())
        updateObjectPhysicsState(it.getKey(), enable, false, false);
}

// The managers hear of the marker's own move first; only then does the marker pull its checkpoint
// along.
void Track::notifyObjectMoved(BaseObject* object, bool notifyConnections, bool notifyGlue)
{
    if (object == nullptr)
        return;
    notifyManagersMoved(object, notifyConnections, notifyGlue);
    if (typeIdOf(object) == librarytypes::kCheckpointMarker)
        followLineMarker(object);
}

// A line marker moved by hand sets the height and roll of all its checkpoint's markers.
void Track::followLineMarker(BaseObject* marker)
{
    // A marker that belongs to no checkpoint moves alone.
    Checkpoint* checkpoint = findCheckpointOfMarker(marker);
    if (checkpoint == nullptr)
        return;
    // The height is kept relative to the checkpoint object: a marker at y 12.5 over a checkpoint
    // at y 10 stores 2.5, which then holds for the other lines too.
    checkpoint->m_heightOffset = marker->getPosition().y - checkpoint->m_object->getPosition().y;
    kz::Matrix<float> rotation;
    rotation.setRotation(marker->getRotation());
    checkpoint->m_tilt = checkpointline::tiltOfRow(rotation.m[1][0], rotation.m[1][1]);
    // The markers take the new height and tilt first, because the checkpoint placement after it
    // works from where they stand.
    placeCheckpointMarkers(*checkpoint, false);
    placeCheckpoint(*checkpoint, nullptr, kPlaceAll, false);
}

// The transform is applied before the notice, so managers that read the pose find the new one.
void Track::setObjectTransformAndNotify(BaseObject* object, const kz::Vector3<float>& position,
                                        const kz::Quaternion<float>& rotation, const kz::Vector3<float>& scale)
{
    if (object == nullptr)
        return;
    applyObjectTransform(object, position, rotation, scale);
    notifyObjectMoved(object, true, true);
}

void Track::setObjectTransformKeepScale(BaseObject* object, const kz::Vector3<float>& position,
                                        const kz::Quaternion<float>& rotation)
{
    if (object == nullptr)
        return;
    setObjectTransformAndNotify(object, position, rotation, object->getScale());
}

// The replacement enters the track before the old object leaves. If no clone can be made, null
// comes back and the original stays in place.
BaseObject* Track::replaceObject(BaseObject* object)
{
    BaseObject* replacement = object != nullptr ? editorCloneObject(object) : nullptr;
    if (replacement == nullptr)
        return nullptr;
    addObject(replacement, nullptr, nullptr, false, false, true);
    // Here the members are registered together with the group, unlike in addAndActivateObject.
    activateObject(replacement, KindTrack, false, true);
    removeObject(object, true, false);
    return replacement;
}

// The order matters: the lines are recomputed, then the checkpoints' markers are matched to them,
// then the checkpoints are refreshed from both.
void Track::refreshAfterDrivingLineChange()
{
    if (m_drivingLines.getLineCount() > 0) {
        m_drivingLines.update();
        syncCheckpointLineMarkers();
        refreshCheckpoints(false);
        if (Bike* bike = getLocalBike(0))
            bike->setDrivingLine(bike->getDrivingLine() % m_drivingLines.getLineCount());
        // The editor hears of the change. The default cameras need no refresh here: the editor
        // places both again at each of its frames and a race at each tick.
        notifyEditorLinesChanged();
    }
    // Runs even when no line is left, so visibility is brought up to date in either case.
    applyVisibilityMode(currentVisibilityMode());
}

void Track::applyDrivingLineSettings()
{
    // The refresh must come before the bike is moved, as it is what puts the checkpoints in their
    // new places.
    refreshAfterDrivingLineChange();
    if (m_drivingLines.getLineCount() > 0)
        if (Editor* editor = Editor::current())
            editor->moveBikeToCheckpoint(false);
}

// Test drive state 4 is asked first and decides alone: mode 4 with the debug icons visible,
// otherwise 1. In other states the editor gets 2 and everything else 1.
int32_t Track::currentVisibilityMode() const
{
    if (editorTestDriveState() == 4)
        return editorPlayVisibility() ? 4 : 1;
    return isEditorGameState() ? 2 : 1;
}

const void* Track::findBuildingSeedOf(kz::BaseObject* object) const
{
    return m_buildingSeeds != nullptr ? m_buildingSeeds->findSeedOfObject(object) : nullptr;
}

// Told of an object entering the track, each with the object and its source, in this order: physics connections, forces, area forces, terrain modification, sounds, area clear (also
// given fromFile), area conditions, glue groups (only with glue), object groups, cameras,
// vibration, particles; then the trigger system.
void Track::notifyManagersAdded(kz::BaseObject* object, kz::BaseObject* source, bool fromFile, bool glue)
{
    // Each manager is optional; a null pointer skips its step and leaves the order of the others
    // unchanged.
    if (m_physicsConnections != nullptr)
        m_physicsConnections->onObjectAdded(object, source);
    if (m_forceObjectManager != nullptr)
        m_forceObjectManager->addObject(object, source);
    if (m_areaForces != nullptr)
        m_areaForces->addObject(object, source);
    if (m_terrainModification != nullptr)
        m_terrainModification->addObject(object, source);
    if (m_soundObjectManager != nullptr)
        m_soundObjectManager->addObject(object, source);
    if (m_areaClear != nullptr)
        m_areaClear->addObject(object, source, fromFile);
    if (m_areaConditions != nullptr)
        m_areaConditions->addObject(object, source);
    if (glue && m_glueGroups != nullptr)
        m_glueGroups->onObjectAdded(object, source);
    if (m_objectGroups != nullptr)
        m_objectGroups->onObjectAdded(object, source);
    if (m_cameraObjects != nullptr)
        m_cameraObjects->onObjectAdded(object, source);
    if (m_vibrationObjects != nullptr)
        m_vibrationObjects->addObject(object, source);
    if (m_particleEffects != nullptr)
        m_particleEffects->addObject(object, source);
    // The trigger system is not a member of the track, so the current one is looked up at every
    // call.
    if (TriggerSystemManager* triggers = TriggerSystemManager::current())
        triggers->addObject(object, source);
}

// Told of a moved object in this order: the editor (its icon follows), glue groups (only with
// notifyGlue), physics connections (only with notifyConnections), forces, cameras, the physics
// activation object, particles, the trigger system. None reads what another does with the move.
void Track::notifyManagersMoved(kz::BaseObject* object, bool notifyConnections, bool notifyGlue)
{
    if (isEditorGameState())
        moveEditorIcon(object);
    if (notifyGlue && m_glueGroups != nullptr)
        m_glueGroups->onObjectMoved(object);
    if (notifyConnections && m_physicsConnections != nullptr)
        m_physicsConnections->onObjectMoved(object);
    if (m_forceObjectManager != nullptr)
        m_forceObjectManager->onObjectMoved(object);
    if (m_cameraObjects != nullptr)
        m_cameraObjects->onObjectMoved(object);
    if (m_physicsActivation != nullptr)
        m_physicsActivation->onObjectMoved(object);
    if (m_particleEffects != nullptr)
        m_particleEffects->onObjectMoved(object);
    if (TriggerSystemManager* triggers = TriggerSystemManager::current())
        triggers->notifyObjectMoved(object);
}

// A test drive shows the editor's debug icons when they are visible.
bool Track::editorPlayVisibility() const
{
    const Editor* editor = Editor::current();
    return editor != nullptr && editor->isDebugIconVisible();
}

// The editor's copy shows the object's base colours, not its highlight; without an editor a
// plain duplicate.
kz::BaseObject* Track::editorCloneObject(kz::BaseObject* object)
{
    return Editor::cloneTrackObject(*this, object);
}

// The editor rebuilds the driving line at its next frame.
void Track::notifyEditorLinesChanged()
{
    if (Editor* editor = Editor::current())
        editor->addPendingFlags(Editor::PendingDrivingLine);
}
