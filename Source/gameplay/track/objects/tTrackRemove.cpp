/*
 * Takes objects and their scene groups out of the track, by hiding or by deleting them. A removal
 * first tells the editor, managers, checkpoints and glue groups, then either hides the object's
 * group, for base-world and secondary objects, or subtracts its memory cost, detaches it,
 * unregisters its tree, frees its game data and releases it. A group is unregistered while its
 * members are still attached and destroyed afterwards. Bulk removal works from copies of the
 * tables, since each removal changes them.
 */
#include "Source/gameplay/track/tTrack.h"

#include "Source/DelayedOperation/tDOTrackFinished.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/GameModeSupport/tGameModeRace.h"
#include "Source/GameModeSupport/tGameModeSkillGame.h"
#include "Source/GameModeSupport/tGameModeSupport.h"
#include "Source/GameUtils/tObjectKindChecks.h"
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
#include "Source/gameplay/race/tGameProcessor.h"
#include "Source/gameplay/render/tTrackRenderer.h"
#include "Source/gameplay/replay/tUserInputRecorder.h"
#include "Source/gameplay/track/physics/tGlueGroupManager.h"
#include "Source/gameplay/track/tTrackObjectWalks.h"
#include "Source/metagame/tPlayerProfileData.h"
#include "Source/metagame/tProfileStatsHandler.h"
#include "Source/metagame/tUserGearHandler.h"
#include "kz/base/kzLogSink.h"
#include "kz/graphics/dx11/kzWinDX11FaceBufferData.h"
#include "kz/graphics/dx11/kzWinDX11VertexBuffer.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/kzObjectConstantManager.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"
#include "kz/graphics/engine/kzParticleObject.h"
#include "kz/graphics/engine/terrain/kzTerrainObject.h"
#include "kz/graphics/virtualtexture/kzVirtualTexture.h"
#include "kz/physics/kzBulletObject.h"
#include "kz/soundsystem/kzSoundSystem.h"
#include "kz/system/kzServiceRegistry.h"

#include <vector>

using kz::BaseObject;
using kz::OctreeItem;

namespace {

constexpr uint32_t kHidden = kz::OCTREE_ITEM_FLAG_HIDDEN;

// The id is a hash, so two objects could share one. Callers therefore also compare the pointer
// stored under it before treating an object as part of the base world.
uint32_t worldIdOf(const BaseObject* object)
{
    return object->getIdentifier().getHash();
}

} // namespace

// Ends in one of three ways: a base-world object is hidden and recorded unless reallyDelete is
// set, a secondary object is hidden, and any other object is deleted. In the last case the pointer
// must not be used after the call. deleteGroup lets the group go too when this was its last
// member.
void Track::removeObject(BaseObject* object, bool deleteGroup, bool reallyDelete)
{
    if (object == nullptr)
        return;
    // Hidden or deleted, the object is no longer one the menus may name.
    m_objectHandles.forget(object);
    editorForgetObject(object);
    // The managers hear of the removal while the object is still whole and attached to its group,
    // and also when it is going to be hidden and not deleted.
    notifyManagersRemoved(object);
    removeCheckpointOf(object);
    notifyGlueRemoved(object);
    // Drops the track's pointer to the character, which would otherwise outlive the object, and
    // resets the type with it.
    if (m_gameCharacterObject == object) {
        m_gameCharacterObject = nullptr;
        m_gameCharacterType = 0;
    }
    if (!reallyDelete && m_worldObjectsById.findValue(worldIdOf(object)) == object) {
        // Base-world objects stay alive; the track file records which ones it took away.
        setWorldObjectRemoved(object, false, true);
        return;
    }
    // A deleted base-world object leaves the world tables, which would otherwise name freed memory.
    if (m_worldObjectsById.findValue(worldIdOf(object)) == object)
        m_worldObjectsById.erase(worldIdOf(object));
    m_flaggedWorldObjects.erase(object);
    // A secondary object stays filed, attached and referenced, and its memory cost is not
    // subtracted. To delete one, the caller first erases it from m_secondaryObjects, as
    // removeTableObjects does.
    if (m_secondaryObjects.contains(object)) {
        if (OctreeItem* group = sceneGroupOf(object))
            group->addFlag(kHidden);
        return;
    }
    // The erase doubles as the test, so the cost is subtracted once at most for an object in the
    // table. This has to come before the tree is unregistered and freed, because the cost is
    // summed over the children.
    if (m_objects.erase(object))
        accountObjectMemory(object, false, buildingSeedMultiplier(object));
    else if (findBuildingSeedOf(object) != nullptr)
        accountObjectMemory(object, false, 3);
    // Detaching leaves the group's reference with this method, which gives it up in the release at
    // the end. Until then the object stays usable for the steps in between.
    detachObjectFromGroup(object, false, deleteGroup);
    unregisterObject(object);
    freeGameDataRecursive(object);
    // The group's reference, or the one the caller handed over with the object.
    object->release();
}

// Works in two passes: first the objects listed in the table, then whatever is still attached to
// the groups, such as members the table does not list.
void Track::removeTableObjects(ObjectMap& table, GroupMap& groups)
{
    // From copies: a base-world object is hidden rather than removed and keeps its entry.
    std::vector<BaseObject*> objects;
    objects.reserve(static_cast<size_t>(table.getCount()));
    for (BaseObject* object : table)
        objects.push_back(object);
    // With the entry still in m_secondaryObjects, removeObject would take its hiding branch and
    // return. Entries of m_objects stay, because removeObject needs them to subtract the memory
    // cost.
    for (BaseObject* object : objects) {
        // Secondary objects are hidden while filed; out of their table they are removed.
        if (&table != &m_objects)
            table.erase(object);
        removeObject(object, true, false);
    }
    // Collected after the first pass, which may already have deleted groups along with their last
    // member; a list made earlier could name freed groups.
    std::vector<OctreeItem*> filed;
    for (OctreeItem* group : groups)
        filed.push_back(group);
    for (OctreeItem* group : filed) {
        std::vector<BaseObject*> members;
        for (BaseObject* member : group->getAttachedObjects())
            members.push_back(member);
        if (members.empty()) {
            deleteGroup(group, false); // nothing else would ever free it
            continue;
        }
        // Removing the last member can delete the group, so the group is not touched again after
        // this loop. The members come from a copy because each removal detaches one.
        for (BaseObject* member : members)
            removeObject(member, true, false);
    }
}

void Track::removeMainObjects()
{
    removeTableObjects(m_objects, m_groupsKind0);
}

void Track::removeSecondaryObjects()
{
    removeTableObjects(m_secondaryObjects, m_groupsKind3);
}

// Does nothing for an object without a group. With deleteIfLast, a group of one member is
// destroyed after the detach, while a group of two stays with the other member.
void Track::detachObjectFromGroup(BaseObject* object, bool unregisterMembers, bool deleteIfLast)
{
    TrackObjectData* data = TrackObjectData::of(object);
    OctreeItem* group = sceneGroupOf(object);
    if (group == nullptr)
        return;
    // The caller receives the group's reference to the object in either case.
    const bool last = group->getAttachedObjects().getCount() == 1;
    // The count was read before this call, so 1 means that the object is the last member; read
    // afterwards, the same case would give 0.
    group->detachObject(object);
    if (data != nullptr)
        data->sceneGroup = nullptr;
    else
        m_bareObjectGroups.erase(object);
    if (last && deleteIfLast)
        this->deleteGroup(group, unregisterMembers);
}

// An object with track data carries its group there, and one without is looked up in
// m_bareObjectGroups. Code that attaches or detaches must update the matching place.
OctreeItem* Track::sceneGroupOf(const BaseObject* object) const
{
    if (const TrackObjectData* data = TrackObjectData::of(object))
        return data->sceneGroup;
    return m_bareObjectGroups.findValue(object);
}

// Erases the group from the tables first, so that none of them names it once it is freed. The
// second group kind is not handled here; deleteKind2Groups empties that table itself.
void Track::deleteGroup(OctreeItem* group, bool unregisterMembers)
{
    if (group == nullptr)
        return;
    m_groupsKind0.erase(group);
    m_groupsKind3.erase(group);
    // A deleted group must not stay behind in the tables that outlive it.
    m_groupsKind1.erase(group);
    m_hiddenGroups.erase(group);
    // Must come before destroyGroup, which lets the members go and frees the group.
    unregisterObjectGroups(group, unregisterMembers);
    destroyGroup(group);
}

// Frees the group without touching the group tables, so callers erase it from them beforehand.
void Track::destroyGroup(OctreeItem* group)
{
    if (m_sceneObjectTable != nullptr && m_sceneObjectTable->hasObject(group))
        m_sceneObjectTable->removeObject(group);
    // Clears the members' links back to the group, which would dangle for a member that lives on.
    // A link that already names another group is left as it is.
    for (BaseObject* member : group->getAttachedObjects()) {
        if (TrackObjectData* data = TrackObjectData::of(member); data != nullptr && data->sceneGroup == group)
            data->sceneGroup = nullptr;
        else if (data == nullptr && m_bareObjectGroups.findValue(member) == group)
            m_bareObjectGroups.erase(member);
    }
    group->deleteAttachedObjects();
    delete group;
}

void Track::deleteKind2Groups()
{
    // Takes the tail each time and erases it at once, so the loop ends when the table is empty.
    while (!m_groupsKind2.isEmpty()) {
        OctreeItem* group = m_groupsKind2.getValues().getTail()->m_value;
        m_groupsKind2.erase(group);
        unregisterObjectGroups(group, true);
        m_hiddenGroups.erase(group);
        // The members' game data is freed while they are still attached, as destroyGroup lets go
        // of them.
        for (BaseObject* member : group->getAttachedObjects())
            freeGameDataRecursive(member);
        destroyGroup(group);
    }
}

// The group stays alive with its members attached, and the group tables keep it.
void Track::unregisterGroupFromScene(OctreeItem* group)
{
    if (group == nullptr)
        return;
    unregisterObjectGroups(group, true);
    if (m_sceneObjectTable != nullptr && m_sceneObjectTable->hasObject(group))
        m_sceneObjectTable->removeObject(group);
}

void Track::hideGroupOfObject(BaseObject* object)
{
    hideGroup(sceneGroupOf(object));
}

// The members leave the track's tables, but the group is kept in m_hiddenGroups. No entry is made
// in m_removedWorldObjects, unlike in setWorldObjectRemoved.
void Track::hideGroup(OctreeItem* group)
{
    if (group == nullptr)
        return;
    unregisterObjectGroupsDeep(group);
    m_hiddenGroups.insert(group, group);
    group->addFlag(kHidden);
}

// Acts on the object's whole group, so other members are hidden or shown with it. Showing clears
// the flag and, with keepRecord, the record; it does not register the members again, which is left
// to the caller.
void Track::setWorldObjectRemoved(BaseObject* object, bool show, bool keepRecord)
{
    OctreeItem* group = object != nullptr ? sceneGroupOf(object) : nullptr;
    if (group == nullptr)
        return;
    if (show) {
        group->removeFlag(kHidden);
        if (keepRecord)
            m_removedWorldObjects.erase(worldIdOf(object));
        return;
    }
    // A group that is already hidden is left alone, so its members are not unregistered a second
    // time and no new record is made.
    if (group->getFlags() & kHidden)
        return;
    group->addFlag(kHidden);
    unregisterObjectGroupsDeep(group);
    if (keepRecord)
        m_removedWorldObjects.insert(worldIdOf(object), object);
}

// Handles the children before the object. Impact sums and the last sound tick are cleared with the
// pose, so nothing gathered before the reset carries over.
void Track::resetObjectPhysics(BaseObject* object)
{
    if (object == nullptr)
        return;
    for (int32_t i = 0; i < object->getChildrenCount(); ++i)
        resetObjectPhysics(object->getChild(i));
    if (objectkinds::isRigidBody(object)) {
        auto* body = static_cast<kz::BulletObject*>(object);
        body->resetToStart(false);
        body->updateTransformMatrix();
        body->setLastSoundTick(0);
        body->clearImpactSums();
    }
    // Hitpoints return to their default, and whether the object is dynamic is taken from its own
    // data flag, not from the body's current state.
    if (TrackObjectData* data = TrackObjectData::of(object)) {
        data->hitpoints = data->defaultHitpoints;
        updateObjectPhysicsState(object, (data->flags & TrackObjectData::FlagDynamic) != 0, true, false);
    }
}

void Track::teardown()
{
    m_environmentObject.reset();
    if (m_renderer != nullptr) {
        m_renderer->releaseTrackResources();
        m_renderer->releaseGraphics();
    }
    deleteEffectPlayer();
    // Groups can still be deleted after this, because destroyGroup and unregisterGroupFromScene
    // test the table for null.
    m_sceneObjectTable.reset();
    deleteAllBikes();
    clearDebrisRemovalList();
}

// Told that an object goes: the trigger system, then physics connections, building
// seeds, forces, area forces, terrain modification, sound objects, area clear, area conditions,
// object groups, cameras, the physics activation object, vibration objects, particle objects.
void Track::notifyManagersRemoved(kz::BaseObject* object)
{
    if (TriggerSystemManager* triggers = TriggerSystemManager::current())
        triggers->removeObject(object);
    if (m_physicsConnections != nullptr)
        m_physicsConnections->removeObject(object);
    if (m_buildingSeeds != nullptr) {
        m_buildingSeeds->removeSeedOfMarker(object);
        m_buildingSeeds->forgetUserBlock(object);
    }
    if (m_forceObjectManager != nullptr)
        m_forceObjectManager->removeObject(object);
    if (m_areaForces != nullptr)
        m_areaForces->removeObject(object);
    if (m_terrainModification != nullptr)
        m_terrainModification->removeObject(object);
    if (m_soundObjectManager != nullptr)
        m_soundObjectManager->removeObject(object);
    if (m_areaClear != nullptr)
        m_areaClear->removeObject(object);
    if (m_areaConditions != nullptr)
        m_areaConditions->removeObject(object);
    if (m_objectGroups != nullptr)
        m_objectGroups->removeObject(object);
    if (m_cameraObjects != nullptr)
        m_cameraObjects->onObjectRemoved(object);
    if (m_physicsActivation != nullptr)
        m_physicsActivation->onObjectRemoved(object);
    if (m_vibrationObjects != nullptr)
        m_vibrationObjects->removeObject(object);
    if (m_particleEffects != nullptr)
        m_particleEffects->removeObject(object);
}

// The object's checkpoint record goes before the glue groups hear of the removal.
void Track::removeCheckpointOf(kz::BaseObject* object)
{
    forgetCheckpointObject(object);
}
