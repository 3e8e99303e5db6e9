#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/render/tTrackRenderer.h"

#include "Source/GameUtils/tObjectKindChecks.h"
#include "Source/gameplay/track/tTrackObjectWalks.h"
#include "kz/graphics/engine/kzBaseObject.h"
#include "kz/graphics/engine/kzOctreeItem.h"
#include "kz/physics/kzBulletObject.h"

#include <vector>

using kz::BaseObject;
using kz::OctreeItem;

namespace {

constexpr uint32_t kHidden = kz::OCTREE_ITEM_FLAG_HIDDEN;

uint32_t worldIdOf(const BaseObject* object)
{
    return object->getIdentifier().getHash();
}

} // namespace

void Track::removeObject(BaseObject* object, bool deleteGroup, bool reallyDelete)
{
    if (object == nullptr)
        return;
    editorForgetObject(object);
    notifyManagersRemoved(object);
    removeCheckpointOf(object);
    notifyGlueRemoved(object);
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
    if (m_secondaryObjects.contains(object)) {
        if (OctreeItem* group = sceneGroupOf(object))
            group->addFlag(kHidden);
        return;
    }
    if (m_objects.erase(object))
        accountObjectMemory(object, false, buildingSeedMultiplier(object));
    else if (findBuildingSeedOf(object) != nullptr)
        accountObjectMemory(object, false, 3);
    detachObjectFromGroup(object, false, deleteGroup);
    unregisterObject(object);
    freeGameDataRecursive(object);
    // The group's reference, or the one the caller handed over with the object.
    object->release();
}

void Track::removeTableObjects(ObjectMap& table, GroupMap& groups)
{
    // From copies: a base-world object is hidden rather than removed and keeps its entry.
    std::vector<BaseObject*> objects;
    objects.reserve(static_cast<size_t>(table.getCount()));
    for (BaseObject* object : table)
        objects.push_back(object);
    for (BaseObject* object : objects) {
        // Secondary objects are hidden while filed; out of their table they are removed.
        if (&table != &m_objects)
            table.erase(object);
        removeObject(object, true, false);
    }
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

void Track::detachObjectFromGroup(BaseObject* object, bool unregisterMembers, bool deleteIfLast)
{
    TrackObjectData* data = TrackObjectData::of(object);
    OctreeItem* group = sceneGroupOf(object);
    if (group == nullptr)
        return;
    // The caller receives the group's reference to the object in either case.
    const bool last = group->getAttachedObjects().getCount() == 1;
    group->detachObject(object);
    if (data != nullptr)
        data->sceneGroup = nullptr;
    else
        m_bareObjectGroups.erase(object);
    if (last && deleteIfLast)
        this->deleteGroup(group, unregisterMembers);
}

OctreeItem* Track::sceneGroupOf(const BaseObject* object) const
{
    if (const TrackObjectData* data = TrackObjectData::of(object))
        return data->sceneGroup;
    return m_bareObjectGroups.findValue(object);
}

void Track::deleteGroup(OctreeItem* group, bool unregisterMembers)
{
    if (group == nullptr)
        return;
    m_groupsKind0.erase(group);
    m_groupsKind3.erase(group);
    // A deleted group must not stay behind in the tables that outlive it.
    m_groupsKind1.erase(group);
    m_hiddenGroups.erase(group);
    unregisterObjectGroups(group, unregisterMembers);
    destroyGroup(group);
}

void Track::destroyGroup(OctreeItem* group)
{
    if (m_sceneObjectTable != nullptr && m_sceneObjectTable->hasObject(group))
        m_sceneObjectTable->removeObject(group);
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
    while (!m_groupsKind2.isEmpty()) {
        OctreeItem* group = m_groupsKind2.getValues().getTail()->m_value;
        m_groupsKind2.erase(group);
        unregisterObjectGroups(group, true);
        m_hiddenGroups.erase(group);
        for (BaseObject* member : group->getAttachedObjects())
            freeGameDataRecursive(member);
        destroyGroup(group);
    }
}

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

void Track::hideGroup(OctreeItem* group)
{
    if (group == nullptr)
        return;
    unregisterObjectGroupsDeep(group);
    m_hiddenGroups.insert(group, group);
    group->addFlag(kHidden);
}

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
    if (group->getFlags() & kHidden)
        return;
    group->addFlag(kHidden);
    unregisterObjectGroupsDeep(group);
    if (keepRecord)
        m_removedWorldObjects.insert(worldIdOf(object), object);
}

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
    if (TrackObjectData* data = TrackObjectData::of(object)) {
        data->hitpoints = data->defaultHitpoints;
        updateObjectPhysicsState(object, (data->flags & TrackObjectData::FlagDynamic) != 0, true, false);
    }
}

void Track::teardown()
{
    if (m_environmentObject != nullptr) {
        m_environmentObject->release();
        m_environmentObject = nullptr;
    }
    if (m_renderer != nullptr) {
        m_renderer->releaseTrackResources();
        m_renderer->releaseGraphics();
    }
    deleteEffectPlayer();
    m_sceneObjectTable.reset();
    deleteAllBikes();
    clearDebrisRemovalList();
}
