/*
 * Sorts a track's objects into tables by kind and takes them out again. Registering and
 * unregistering both walk an object's tree, children before the object itself, and choose the
 * table from type and subtype, with particle emitters and effectors passed on to the renderer.
 * Rigid bodies go through one shared pair of helpers, which the physics-only walks use too. The
 * tables hold plain object pointers, so an object has to be unregistered before it is freed.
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

using kz::BaseObject;
using kz::BulletObject;

namespace {

// The cast is unchecked, so callers test objectkinds::isRigidBody first. The answer comes from the
// body's own flag and not from the track's tables, so it still holds after the body has been
// erased from them.
bool isDynamicBody(const BaseObject* body)
{
    return (static_cast<const BulletObject*>(body)->getPhysicsFlags() & BulletObject::Dynamic) != 0;
}

// A top-level object without rigid bodies is walked by the track as one of its roots.
bool isRootObject(const BaseObject* object)
{
    return object->getParent() == nullptr && !hasBulletObject(object);
}

// Keeps the entry that is already there, so registering an object twice leaves it in a table once.
// Key and value are the same pointer.
template <typename Map>
void fileOnce(Map& table, BaseObject* object)
{
    if (!table.contains(object))
        table.insert(object, object);
}

} // namespace

// With several terrains filed, the head of the table's value list is returned. With none filed the
// result is null, which callers have to handle.
kz::BaseObject* Track::getTerrain() const
{
    return m_worldObjects.isEmpty() ? nullptr : m_worldObjects.getValues().getHead()->m_value;
}

// Returns whether a dynamic body was registered anywhere in the tree: a static parent with one
// dynamic child body gives true. With skipPhysics the result is false for the whole tree, because
// bodies and force objects are then passed over. Null also gives false.
bool Track::registerObject(BaseObject* object, bool skipPhysics, bool storeResetPose)
{
    if (object == nullptr)
        return false;
    // Icons are requested just for objects already in m_objects, so the object has to be filed
    // there before this call to get them.
    if (m_objects.contains(object))
        createEditorIcons(object);
    bool dynamic = false;
    // The |= evaluates its right side even when dynamic is already true, so the walk reaches each
    // child. A short-circuiting || would leave the siblings after the first dynamic one
    // unregistered. Children store their reset pose whatever the caller asked for the object
    // itself.
    for (int32_t i = 0; i < object->getChildrenCount(); ++i)
        dynamic |= registerObject(object->getChild(i), skipPhysics, true);
    if (isRootObject(object))
        fileOnce(m_rootObjects, object);

    if (object->getType() == kz::OBJECT_TYPE_GRAPHICS) {
        switch (object->getSubType()) {
        // Emitters get no table in the track; the renderer's list is the one place they are filed.
        case kz::OBJECT_TYPE_PARTICLE_EMITTER:
            addRendererEmitter(object);
            break;
        case kz::OBJECT_TYPE_SOUND:
            fileOnce(m_soundObjects, object);
            break;
        case kz::OBJECT_TYPE_PARTICLE_EFFECTOR:
            fileOnce(m_effectorObjects, object);
            // Without a renderer the effector is still filed in the track's own table.
            if (m_renderer != nullptr)
                m_renderer->addParticleEffector(object);
            break;
        case kz::OBJECT_TYPE_SCRIPT:
            fileOnce(m_scriptObjects, object);
            break;
        case kz::OBJECT_TYPE_TERRAIN:
            fileOnce(m_worldObjects, object);
            break;
        default:
            break;
        }
        return dynamic;
    }
    if (object->getType() != kz::OBJECT_TYPE_PHYSICS || skipPhysics)
        return dynamic;
    if (objectkinds::isRigidBody(object)) {
        registerBody(object, storeResetPose);
        dynamic |= isDynamicBody(object);
    } else if (object->getSubType() == kz::OBJECT_TYPE_FORCE) {
        fileOnce(m_forceObjects, object);
    }
    return dynamic;
}

// The reset pose is the pose at this moment, so with storeResetPose a body must already stand
// where a reset should put it. Callers guarantee that the object is a rigid body, since the cast
// does not check.
void Track::registerBody(BaseObject* object, bool storeResetPose)
{
    auto* body = static_cast<BulletObject*>(object);
    // The BaseObject:: prefix calls the base class versions of position and rotation directly,
    // bypassing any override in the body class.
    if (storeResetPose)
        body->setStartTransform(body->BaseObject::getPosition(), body->getScale(), body->BaseObject::getRotation());
    body->setCollisionCallback(this);
    fileOnce(m_physicsObjects, object);
    // A dynamic body sits in both tables, a static one in m_physicsObjects alone. The flag is read
    // once here, so a later change of it does not move the body between tables by itself.
    if (isDynamicBody(object))
        fileOnce(m_dynamicObjects, object);
}

// Whether the group held dynamic bodies is not reported, as the results of the single
// registrations are dropped.
void Track::registerGroupObjects(kz::OctreeItem* group, bool skipPhysics, bool storeResetPose)
{
    if (group == nullptr)
        return;
    for (BaseObject* member : group->getAttachedObjects())
        registerObject(member, skipPhysics, storeResetPose);
}

// Files just the rigid bodies of a tree, parent before children, and stores each one's reset pose.
// Forces, graphics objects and the root table are left alone, unlike in registerObject.
void Track::registerPhysicsObject(BaseObject* object)
{
    if (object == nullptr)
        return;
    if (objectkinds::isRigidBody(object))
        registerBody(object, true);
    for (int32_t i = 0; i < object->getChildrenCount(); ++i)
        registerPhysicsObject(object->getChild(i));
}

// Clears the body from all four body tables, including those for activated and switched-off
// bodies, which registerBody does not fill. The result tells whether the body is dynamic, not
// whether an entry was found.
bool Track::unregisterBody(BaseObject* body)
{
    m_activatedObjects.erase(body);
    m_switchedOffBodies.erase(body);
    m_dynamicObjects.erase(body);
    m_physicsObjects.erase(body);
    return isDynamicBody(body);
}

// Undoes registerObject for a whole tree and returns true if it contains a dynamic body. Objects
// that were not filed pass through without harm to the result, as the erased entries are not
// counted.
bool Track::unregisterObject(BaseObject* object)
{
    if (object == nullptr)
        return false;
    m_pendingActivation.erase(object);
    editorForgetObject(object);
    bool dynamic = false;
    for (int32_t i = 0; i < object->getChildrenCount(); ++i)
        dynamic |= unregisterObject(object->getChild(i));
    // This is the same test as at registration, so the parent link and the bodies must still be in
    // place when the object is unregistered; the entry would otherwise stay in the root table.
    if (isRootObject(object))
        m_rootObjects.erase(object);
    if (object->getType() == kz::OBJECT_TYPE_GRAPHICS) {
        switch (object->getSubType()) {
        case kz::OBJECT_TYPE_SCENE:
            m_sceneObjects.erase(object);
            break;
        case kz::OBJECT_TYPE_SOUND:
            m_soundObjects.erase(object);
            break;
        case kz::OBJECT_TYPE_TERRAIN:
            m_worldObjects.erase(object);
            break;
        case kz::OBJECT_TYPE_SCRIPT:
            m_scriptObjects.erase(object);
            break;
        case kz::OBJECT_TYPE_PARTICLE_EMITTER:
            removeRendererEmitter(object);
            break;
        case kz::OBJECT_TYPE_PARTICLE_EFFECTOR:
            m_effectorObjects.erase(object);
            if (m_renderer != nullptr)
                m_renderer->removeParticleEffector(object);
            break;
        default:
            break;
        }
    }
    m_brokenPieces.erase(object);
    if (object->getType() == kz::OBJECT_TYPE_PHYSICS) {
        if (object->getSubType() == kz::OBJECT_TYPE_FORCE)
            m_forceObjects.erase(object);
        else if (objectkinds::isRigidBody(object))
            dynamic |= unregisterBody(object);
    }
    return dynamic;
}

// A narrower walk than unregisterObject: the root, terrain, pending and activated tables keep
// their entries, and the editor is not told. The result means that at least one table entry was
// erased, so a second call on the same tree gives false.
bool Track::unregisterObjectKinds(BaseObject* object)
{
    if (object == nullptr)
        return false;
    bool removed = false;
    for (int32_t i = 0; i < object->getChildrenCount(); ++i)
        removed |= unregisterObjectKinds(object->getChild(i));
    if (object->getType() == kz::OBJECT_TYPE_GRAPHICS) {
        switch (object->getSubType()) {
        case kz::OBJECT_TYPE_SCENE:
            removed |= m_sceneObjects.erase(object);
            break;
        case kz::OBJECT_TYPE_SOUND:
            removed |= m_soundObjects.erase(object);
            break;
        case kz::OBJECT_TYPE_SCRIPT:
            removed |= m_scriptObjects.erase(object);
            break;
        case kz::OBJECT_TYPE_PARTICLE_EMITTER:
            // Taking an emitter from the renderer does not count towards the result, so a tree
            // made up of emitters alone returns false.
            removeRendererEmitter(object);
            break;
        case kz::OBJECT_TYPE_PARTICLE_EFFECTOR:
            removed |= m_effectorObjects.erase(object);
            if (m_renderer != nullptr)
                m_renderer->removeParticleEffector(object);
            break;
        default:
            break;
        }
    }
    removed |= m_brokenPieces.erase(object);
    if (object->getType() == kz::OBJECT_TYPE_PHYSICS) {
        if (object->getSubType() == kz::OBJECT_TYPE_FORCE) {
            removed |= m_forceObjects.erase(object);
        } else if (objectkinds::isRigidBody(object)) {
            // This erase is not counted either; the two tables that registerBody fills decide the
            // result for a body.
            m_switchedOffBodies.erase(object);
            removed |= m_dynamicObjects.erase(object);
            removed |= m_physicsObjects.erase(object);
        }
    }
    return removed;
}

// The counterpart of registerPhysicsObject. It also drops each object of the tree from the pending
// activations, whether or not it is a rigid body.
void Track::unregisterPhysicsObject(BaseObject* object)
{
    if (object == nullptr)
        return;
    m_pendingActivation.erase(object);
    if (objectkinds::isRigidBody(object))
        unregisterBody(object);
    for (int32_t i = 0; i < object->getChildrenCount(); ++i)
        unregisterPhysicsObject(object->getChild(i));
}

// The editor's icon of the object, when its definition names one.
void Track::createEditorIcons(kz::BaseObject* object)
{
    if (Editor* editor = Editor::current())
        editor->createEditorIcons(object);
}

// The renderer's emitter list, which the particle step reads; the change reaches it at the next
// prepare.
void Track::addRendererEmitter(kz::BaseObject* emitter)
{
    // Without a renderer the request is dropped, not queued, so emitters registered before the
    // renderer exists have to be added again.
    if (m_renderer != nullptr)
        m_renderer->addParticleEmitter(emitter);
}

void Track::removeRendererEmitter(kz::BaseObject* emitter)
{
    if (m_renderer != nullptr)
        m_renderer->removeParticleEmitter(emitter);
}
