/*
 * Moves objects on the track and switches their rigid bodies between static and dynamic. A new
 * pose goes through one chain: the matrix is rebuilt, the scene group is refiled in the octree,
 * and in the editor state the icon is moved. Switching walks an object's tree down to its rigid
 * bodies and keeps two tables in step, m_dynamicObjects for bodies and m_activeRoots for scene
 * groups.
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
#include "Source/gameplay/replay/tUserInputRecorder.h"
#include "Source/gameplay/track/physics/tGlueGroupManager.h"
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

using kz::BaseObject;
using kz::BulletObject;

void Track::applyObjectTransform(BaseObject* object, const kz::Vector3<float>& position,
                                 const kz::Quaternion<float>& rotation, const kz::Vector3<float>& scale)
{
    if (object == nullptr)
        return;
    object->setPosition(position);
    object->setRotation(rotation);
    object->setScale(scale);
    // The matrix has to be current before the scene group's bounds are calculated from the new
    // pose.
    object->updateTransformMatrix();
    refileSceneGroup(object, true);
    if (isEditorGameState())
        moveEditorIcon(object);
}

// Serves objects whose pose was already set elsewhere. It renews the matrix and the scene group's
// place and does not switch any body. An object without a scene group is not refiled, unlike in
// applyObjectTransform.
void Track::refreshObjectPhysics(BaseObject* object)
{
    if (object == nullptr)
        return;
    object->updateTransformMatrix();
    refileSceneGroup(object, false);
    if (isEditorGameState())
        moveEditorIcon(object);
}

void Track::refileSceneGroup(BaseObject* object, bool fallBackToOwn)
{
    const TrackObjectData* data = TrackObjectData::of(object);
    kz::OctreeItem* group = data != nullptr ? data->sceneGroup : nullptr;
    if (group == nullptr && fallBackToOwn)
        group = object->getOctreeItem();
    if (group == nullptr)
        return;
    group->calculatePositionAndRadius(false);
    // A group that sits in another octree only gets new bounds; refiling is for groups already in
    // the track's own.
    if (group->getCurrentOctree() == m_sceneObjectTable.get())
        group->updateOctree();
}

// A body becomes dynamic only if it carries DynamicAuthored, so enabling one without it leaves it
// static. The walk ends at a rigid body and does not visit that body's children. With force,
// setDynamic is called even when the body is already in the wanted state.
void Track::updateObjectPhysicsState(BaseObject* object, bool enable, bool unused, bool force)
{
    if (object == nullptr)
        return;
    // Supercross objects stay static; in the editor the editor may let them move.
    if (enable && m_gameMode == Track::kGameModeSupercross && !(isEditorGameState() && editorAllowsSupercrossPhysics()))
        return;
    if (!objectkinds::isRigidBody(object)) {
        for (int32_t i = 0; i < object->getChildrenCount(); ++i) {
            BaseObject* child = object->getChild(i);
            const bool childDynamic = BulletObject::isBulletObject(child) &&
                                      (static_cast<BulletObject*>(child)->getPhysicsFlags() & BulletObject::Dynamic) != 0;
            // A child that is already dynamic is forced, because enabling it would otherwise find
            // wanted and current state equal and skip setDynamic. A force from above is passed on
            // to the whole subtree.
            updateObjectPhysicsState(child, enable, unused, childDynamic || force);
        }
        return;
    }
    auto* body = static_cast<BulletObject*>(object);
    const bool dynamic = enable && (body->getPhysicsFlags() & BulletObject::DynamicAuthored) != 0;
    if (force || dynamic != ((body->getPhysicsFlags() & BulletObject::Dynamic) != 0))
        body->setDynamic(dynamic);
    if (dynamic) {
        if (!m_dynamicObjects.contains(object))
            m_dynamicObjects.insert(object, object);
    } else {
        // Done even when the state did not change, so a repeated disable leaves the body inactive
        // and off the table.
        body->setActive(false);
        m_dynamicObjects.erase(object);
    }
    // Only a body with data and a scene group of its own changes m_activeRoots, as can a glue box,
    // where the body is the object itself. Other bodies are finished here.
    const TrackObjectData* data = TrackObjectData::of(object);
    if (data == nullptr || data->sceneGroup == nullptr)
        return;
    if (dynamic)
        m_activeRoots.insert(data->sceneGroup, data->sceneGroup);
    else
        m_activeRoots.erase(data->sceneGroup);
}

// The editor's icon follows the object.
void Track::moveEditorIcon(kz::BaseObject* object)
{
    // Callers test the game state, not the editor itself, so its absence is handled here by doing
    // nothing.
    if (Editor* editor = Editor::current())
        editor->updateEditorIcon(object);
}

// While a selection simulation switches members of a supercross track on; never without an
// editor.
bool Track::editorAllowsSupercrossPhysics() const
{
    const Editor* editor = Editor::current();
    return editor != nullptr && editor->isSimulatingSelectionMove() && m_gameMode == kGameModeSupercross;
}
