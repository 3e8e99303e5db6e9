// Every track object back at its stored transform and physics state, as a reset asks for it.
#include "Source/gameplay/managers/tPhysicsConnectionManager.h"

#include "Source/DelayedOperation/tDOTrackFinished.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/GameModeSupport/tGameModeRace.h"
#include "Source/GameModeSupport/tGameModeSkillGame.h"
#include "Source/GameModeSupport/tGameModeSupport.h"
#include "Source/GameUtils/tGameUtils.h"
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
#include "Source/gameplay/managers/tSoundObjectManager.h"
#include "Source/gameplay/managers/tTerrainModificationManager.h"
#include "Source/gameplay/managers/tVibrationObjectManager.h"
#include "Source/gameplay/race/tCheckpoint.h"
#include "Source/gameplay/race/tGameProcessor.h"
#include "Source/gameplay/replay/tUserInputRecorder.h"
#include "Source/gameplay/track/physics/tGlueGroup.h"
#include "Source/gameplay/track/physics/tGlueGroupManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/metagame/tPlayerProfileData.h"
#include "Source/metagame/tProfileStatsHandler.h"
#include "Source/metagame/tUserGearHandler.h"
#include "kz/base/kzLogSink.h"
#include "kz/graphics/dx11/kzWinDX11FaceBufferData.h"
#include "kz/graphics/dx11/kzWinDX11VertexBuffer.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/kzObjectConstantManager.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"
#include "kz/graphics/engine/kzParticleObject.h"
#include "kz/graphics/engine/terrain/kzTerrainObject.h"
#include "kz/graphics/virtualtexture/kzVirtualTexture.h"
#include "kz/physics/kzBulletObject.h"
#include "kz/physics/kzBulletWorld.h"
#include "kz/physics/kzPhysicsServices.h"
#include "kz/soundsystem/kzSoundSystem.h"
#include "kz/system/kzServiceRegistry.h"

using kz::BaseObject;
using kz::BulletObject;
using kz::OctreeItem;

namespace {

// Both bits have to be set for a running timer, so the test masks with this value and compares
// with it; a nonzero check would also accept an object that has just one of them.
constexpr uint16_t kRunningTimerFlags = TrackObjectData::FlagActive | TrackObjectData::FlagLooping;

// Does nothing when there is no physics world. restoreObjects calls it on both sides of the
// activation pass, so sums gathered during that pass are dropped too.
void clearContactSums()
{
    if (kz::BulletWorld* world = kz::physics::worldService())
        world->resetBodyContactSums();
}

} // namespace

// Runs the reset in a fixed order: sounds, contact sums and physics activation first, then
// particles, broken pieces and triggers, then the objects, and last the group table and the
// checkpoint mark. physicsRestore decides whether bodies, timers and the scene object table are
// restored; hidden groups and the group table are handled either way. fullRestore also resets the
// objects that keepsState would otherwise spare.
void Track::restoreObjects(bool physicsRestore, bool fullRestore, int64_t resetFlags)
{
    stopAttachedSounds();
    clearContactSums();
    if (m_sceneObjectTable != nullptr)
        m_sceneObjectTable->pruneEmptyCells();

    // The argument is inverted: a full restore passes false, a partial one true.
    resetActivatedPhysics(!fullRestore);
    // In the editor outside a test drive this pass is skipped, so the restore makes no activation
    // call there.
    if (!editorOutsideTestDrive())
        activateObjectsInSphere(true, kz::Vector3<float>(), 0.0f, 0.0f, 0.0f, false, 0.0f, false, 0, false);
    clearContactSums();

    resetParticleSystem();
    m_waterContacts.reset();
    resetParticleSystem();

    releaseCollisionRecords();
    // The count is tested before it goes up: at 0 or 1 the sounds are left alone, from 2 on a
    // restore stops them.
    if (m_restoreCount > 1)
        stopSoundSystemSounds();
    ++m_restoreCount;
    m_animationTicks = 0;
    resetEffectPlayer();

    m_brokenPieces.clear();
    deleteKind2Groups();

    // A value of -1 skips the trigger step. It is tested on the 64-bit value, because the cast
    // below would turn it into 0xFFFFFFFF, with every flag set.
    if (resetFlags != -1 && firstBikeCheckpoint() != nullptr) {
        const auto flags = static_cast<uint32_t>(resetFlags);
        if ((flags & ResetKeepTriggerStart) == 0)
            tellTriggersRestartPoint(restartsFromStartForTriggers(flags, ResetPaused | ResetSkipCountdown) ? 0 : 1);
    }
    // Runs before the physics pass, so groups shown again are registered by the time
    // m_physicsObjects is walked.
    restoreHiddenGroups(fullRestore);
    if (physicsRestore) {
        restorePhysicsObjects(fullRestore);
        // Emptied first because restoreMainObjectValues fills the table again through
        // fileSceneObjects; entries from before the reset would otherwise stay.
        m_sceneObjects.clear();
        restoreMainObjectValues();
        // The activation restore is the start of this restore: resetActivatedPhysics emptied the
        // activation tables and the activation pass ran again from the start.
        rebuildGlueGroupBodies();
    }
    // Comes after the objects have been reset, so the groups' bounds are computed from the
    // restored poses.
    refileTrackGroups();
    if (m_gameType == GameTypeSinglePlayer && !isMenuGameState())
        passFirstBikeRestartCheckpoint();
    setRendererRefresh();
}

// Asks the root's data, not the object's own, so the parts of one assembly are kept or reset
// together. A full restore keeps nothing, and an object whose root has no track data is reset.
bool Track::keepsState(const BaseObject* object, bool fullRestore) const
{
    if (fullRestore)
        return false;
    const TrackObjectData* data = TrackObjectData::of(GameUtils::getRootObject(const_cast<BaseObject*>(object)));
    return data != nullptr && (data->flags & TrackObjectData::FlagKeepVelocities) != 0;
}

// Works in two passes, since showing a group erases it from m_hiddenGroups, which the first loop
// is still walking. One reset member is enough to show the group: if two of three members keep
// their state, the third is reset and the whole group returns. A group that is empty or keeps all
// its members stays hidden.
void Track::restoreHiddenGroups(bool fullRestore)
{
    kz::DynamicArray<OctreeItem*> shown(2);
    for (OctreeItem* group : m_hiddenGroups) {
        bool reset = false;
        for (BaseObject* member : group->getAttachedObjects()) {
            if (keepsState(member, fullRestore))
                continue;
            resetObjectPhysics(member);
            reset = true;
        }
        if (reset)
            shown.pushBack(group);
    }
    for (OctreeItem* group : shown) {
        m_hiddenGroups.erase(group);
        group->removeFlag(kz::OCTREE_ITEM_FLAG_HIDDEN);
        // Hiding took the members out of the tables; they come back with the pose they were filed with.
        registerGroupObjects(group, false, false);
    }
}

void Track::restorePhysicsObjects(bool fullRestore)
{
    ObjectSet roots;
    kz::DynamicArray<BaseObject*> order(2);
    for (BaseObject* object : m_physicsObjects) {
        if (keepsState(object, fullRestore))
            continue;
        // The kind check makes the cast valid. Objects of other kinds skip the velocity step, but
        // their root is still reset.
        if (objectkinds::isRigidBody(object)) {
            auto* body = static_cast<BulletObject*>(object);
            body->setLinearVelocity(kz::Vector3<float>());
            body->setAngularVelocity(kz::Vector3<float>());
        }
        BaseObject* root = GameUtils::getRootObject(object);
        // A root is reset once however many of its bodies are listed: three bodies under one root
        // clear three velocities but add one entry. The set finds repeats, while the array keeps
        // the order in which roots were first met.
        if (!roots.contains(root)) {
            roots.insert(root, root);
            order.pushBack(root);
        }
    }
    // Reset after the walk: a reset files the bodies again.
    for (BaseObject* root : order)
        resetObjectPhysics(root);
    // The joints between the reset bodies are switched on again.
    if (m_physicsConnections != nullptr)
        for (BaseObject* root : order)
            m_physicsConnections->reenableConnectionsOf(root);
}

void Track::restoreMainObjectValues()
{
    float running = 0.0f;
    for (BaseObject* object : m_objects) {
        if (TrackObjectData* data = TrackObjectData::of(object)) {
            // A checkpoint definition keeps its runtimeValue; the steps below still apply to it.
            if (!isCheckpointDefinition(object, *data))
                data->runtimeValue = (data->flags & kRunningTimerFlags) == kRunningTimerFlags ? running : 0.0f;
            data->animationFlags = data->flags;
            // The object's damage value (its user value, as for the bike's parts) starts at 0.
            object->setUserValue(0.0f);
            fileSceneObjects(object, data);
        }
        // Advances for objects without data or a running timer too, so the value depends on the
        // place in m_objects: timers at places 0 and 3 start at zero and at three steps.
        running += kTimerValueStep;
    }
}

// Walks the object and its children depth first. Each entry carries the data of the object the
// walk began at, so a nested scene object leads back to that object's data.
void Track::fileSceneObjects(BaseObject* object, TrackObjectData* data)
{
    if (objectkinds::isGraphicsKind(object, kz::OBJECT_TYPE_SCENE))
        m_sceneObjects.insert(object, SceneObjectEntry{object, data});
    for (int32_t i = 0; i < object->getChildrenCount(); ++i)
        fileSceneObjects(object->getChild(i), data);
}

// Takes the groups out of the table before their position and radius change, adds them back under
// the new ones, and sorts once at the end. Without a table the bounds are still computed and the
// moved mark still cleared.
void Track::refileTrackGroups()
{
    kz::Octree<OctreeItem>* table = m_sceneObjectTable.get();
    if (table != nullptr)
        for (OctreeItem* group : m_groupsKind0)
            table->removeObject(group);
    m_activeRoots.clear();
    if (kz::BulletWorld* world = kz::physics::worldService())
        world->resetPairCacheAndSolver();
    for (OctreeItem* group : m_groupsKind0) {
        group->calculatePositionAndRadius(false);
        if (table != nullptr)
            table->addObject(group);
        group->removeFlag(Track::kSceneGroupMoved);
    }
    if (table != nullptr)
        table->sortItems(table->getRoot());
}

void Track::rebuildGlueGroupBodies()
{
    if (m_glueGroups == nullptr)
        return;
    for (GlueGroup* group : m_glueGroups->getGroups())
        group->recomputeCentreOfMass(nullptr, false);
}

void Track::stopSoundSystemSounds()
{
    if (kz::soundsystem::SoundSystem* sound = kz::soundsystem::getActiveSoundSystem())
        sound->stopAllSources(true);
}

// The first local bike's restart checkpoint counts as passed (flag 0x10 in both flag words of its
// object's data) when the bike has one that names a checkpoint object.
void Track::passFirstBikeRestartCheckpoint()
{
    const Bike* bike = getLocalBike(0);
    if (bike == nullptr || !bike->hasCheckpoint())
        return;
    if (TrackObjectData* data = TrackObjectData::of(bike->getCheckpoint()->m_value->m_object)) {
        // Setting the bit with OR leaves the other flags alone, and repeating it on a later
        // restore is harmless.
        data->flags |= kCheckpointPassed;
        data->animationFlags |= kCheckpointPassed;
    }
}

// The particle world drops every pool and restarts its random numbers.
void Track::resetParticleSystem()
{
    clearParticles();
}
