/*
 * Holds track objects as children of one rigid body and rebuilds that body when its members, mode
 * or stored poses change. Joining takes an object out of its scene group and the physics world,
 * makes its rotation relative to the body and hangs it under the body; removeMember and dissolve
 * go the other way through rejoinTrack. These paths share recomputeCentreOfMass, which places the
 * origin and the members while editing or when forced, and rebuilds shapes and constraints. World
 * poses have to be read before a member is unparented or the origin moves, because both change
 * what they are derived from.
 */
#include "Source/gameplay/track/physics/tGlueGroup.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/Editor/tObjectProperty.h"
#include "Source/gameplay/camera/tCameraObjectManager.h"
#include "Source/gameplay/logic/tEvent.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/managers/tPhysicsConnectionManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzRef.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"
#include "kz/physics/kzBulletObject.h"

#include <vector>

using kz::BaseObject;
using kz::BulletObject;
using Quat = kz::Quaternion<float>;
using Vec3 = kz::Vector3<float>;

namespace {

// The conjugate equals the inverse only for a unit quaternion, so callers normalise the rotation
// first.
Quat conj(Quat q)
{
    q.conjugate();
    return q;
}

// Rebuilds the shapes below the body. The body itself is skipped because rebuildShapes handles it
// afterwards, when the shapes it is composed of are up to date.
void rebuildNestedShapes(BaseObject* object, const BaseObject* body)
{
    if (object != body && BulletObject::isBulletObject(object))
        static_cast<BulletObject*>(object)->rebuildShape(false);
    for (int32_t i = 0; i < object->getChildrenCount(); ++i)
        rebuildNestedShapes(object->getChild(i), body);
}

void setFlag(BaseObject* object, uint16_t bit, bool on)
{
    if (TrackObjectData* data = TrackObjectData::of(object))
        GameUtils::setFlag16(data->flags, on, bit);
}

} // namespace

GlueGroup::GlueGroup(Track& track, BaseObject* body) : m_track(track), m_body(body)
{
    m_handle = m_track.createObject(librarytypes::kGlueHandle, 1, false);
    if (m_handle != nullptr)
        m_track.activateObject(m_handle, Track::KindUnfiled, false, true);
}

int32_t GlueGroup::getMemberCount() const
{
    return m_body != nullptr ? m_body->getChildrenCount() : 0;
}

BaseObject* GlueGroup::getMember(int32_t index) const
{
    // Needs a body and an index below getMemberCount(); unlike that method it does not test
    // m_body.
    return m_body->getChild(index);
}

BulletObject* GlueGroup::bulletBody() const
{
    return BulletObject::isBulletObject(m_body) ? static_cast<BulletObject*>(m_body) : nullptr;
}

bool GlueGroup::editing() const
{
    return m_track.isEditorGameState() && m_track.editorTestDriveState() != 4 && m_track.isPaused() &&
           m_track.m_resetting == 0;
}

void GlueGroup::setPhysicsOn(bool on)
{
    // The stored flag means "off", hence the negation. Physics goes on when an empty group gains
    // members and off when the last one leaves.
    setFlag(m_body, TrackObjectData::FlagPhysicsOff, !on);
    GameUtils::setPhysicsEnabledRecursive(m_body, on);
}

void GlueGroup::leaveSceneAndPhysics(BaseObject* object)
{
    m_track.detachObjectFromGroup(object, false, true);
    m_track.unregisterPhysicsObject(object);
    // The matrix is refreshed while the object still has its place in the world;
    // recomputeCentreOfMass reads the member's world position after the adoption.
    object->updateTransformMatrix();
    adopt(object);
}

void GlueGroup::adopt(BaseObject* object)
{
    // The track's reference to the object (its scene group's, or the one handed over with it)
    // becomes the body's.
    if (BaseObject* parent = object->getParent()) {
        // The extra reference keeps the object alive between the two parents. If the old parent
        // held the sole reference, the count runs 1, 2, 1, 2 and ends at 1, owned by the body.
        object->addRef();
        parent->removeChild(object);
    }
    m_body->addChild(object);
    object->release(); // the body has its own now
}

void GlueGroup::detachReferences(BaseObject* object)
{
    // Physics connections attached to the object: each end fixed to it is re-fixed to the body,
    // or to nothing when the connection's other end is the body.
    if (PhysicsConnectionManager* joints = m_track.getPhysicsConnectionManager())
        joints->refixToBody(object, m_body);
    // Events that act on bodies (physics, break, hit points, transform) let the member go.
    if (TriggerSystemManager* triggers = TriggerSystemManager::current()) {
        for (TriggerSystem::Event* event : triggers->getEvents()) {
            const int32_t kind = event->getEventKind();
            // Events of other kinds keep the object as their target.
            const bool bodyEvent = kind == TriggerSystem::EventKindPhysics || kind == TriggerSystem::EventKindBreak ||
                                   kind == TriggerSystem::EventKindHitpoint || kind == TriggerSystem::EventKindObjectTransform;
            if (bodyEvent && event->hasTarget(object))
                event->removeTarget(object);
        }
    }
    if (CameraObjectManager* cameras = m_track.getCameraObjectManager())
        cameras->clearTargetsOf(object);
}

bool GlueGroup::addMember(BaseObject* object)
{
    if (object == nullptr || m_body == nullptr || isFull())
        return false;
    const Quat bodyRotation = m_body->getRotation().getNormalized();
    if (getMemberCount() > 0) {
        // Multiplying by the inverse body rotation turns the world rotation into a local one: a
        // member turned by 90 degrees on a body turned by 30 degrees about the same axis gets 60
        // degrees.
        object->setRotation(object->getTransformedRotation().getNormalized() * conj(bodyRotation));
    } else {
        // The first member gives the body its rotation and keeps none itself, so the body's axes
        // start out as those of that member.
        m_body->setRotation(object->getRotation());
        object->setRotation(Quat());
        m_body->updateTransformMatrix();
        setPhysicsOn(true);
    }
    leaveSceneAndPhysics(object);
    recomputeCentreOfMass(nullptr, false);
    computeTypeKey();
    // The constraints of the connections attached to the object and to the body are rebuilt.
    if (PhysicsConnectionManager* joints = m_track.getPhysicsConnectionManager()) {
        joints->rebuildConnectionsOf(object, false);
        joints->rebuildConnectionsOf(m_body, false);
    }
    return true;
}

// The objects must be non-null. The result counts entries from the front of the array, so
// objects[joined] is the first one left out when the group fills up.
int32_t GlueGroup::addMembers(BaseObject* const* objects, int32_t count, bool force)
{
    if (m_body == nullptr)
        return 0;
    if (getMemberCount() == 0)
        setPhysicsOn(true);
    int32_t joined = 0;
    for (; joined < count && !isFull(); ++joined) {
        BaseObject* object = objects[joined];
        detachReferences(object);
        if (GlueGroup* other = m_track.glueGroupOfMember(object); other != nullptr && other != this) {
            // removeMember hands the object back to the track, so a reference is held across the
            // change of groups. Once its empty glue object has been removed, the other group may
            // be deleted and must not be used again.
            const kz::Ref<BaseObject> held(object);
            other->removeMember(object);
            if (other->getMemberCount() == 0)
                m_track.removeObject(other->getBody(), true, true);
        }
        // Unlike addMember, this leaves the body's own rotation alone even if the group was empty,
        // so a copied or loaded group keeps the orientation given to its body.
        const Quat bodyRotation = m_body->getTransformedRotation().getNormalized();
        m_track.detachObjectFromGroup(object, false, true);
        m_track.unregisterPhysicsObject(object);
        object->updateTransformMatrix();
        object->setRotation(object->getTransformedRotation().getNormalized() * conj(bodyRotation));
        // An object that is already a child of this body is re-oriented but not unparented and
        // added again.
        if (object->getParent() != m_body)
            adopt(object);
    }
    // One rebuild serves the whole batch, after the last object has joined.
    recomputeCentreOfMass(nullptr, force);
    computeTypeKey();
    // The constraints attached to every joined object and to the body are rebuilt.
    if (PhysicsConnectionManager* joints = m_track.getPhysicsConnectionManager()) {
        for (int32_t i = 0; i < joined; ++i)
            joints->rebuildConnectionsOf(objects[i], false);
        joints->rebuildConnectionsOf(m_body, false);
    }
    return joined;
}

void GlueGroup::rejoinTrack(BaseObject* object, const Vec3& position, const Quat& rotation)
{
    // The pose is set before the object is activated and registered, so it enters the physics
    // world at its final place. The caller has already unparented it and holds the one reference
    // that the scene group takes over.
    m_track.setObjectTransformKeepScale(object, position, rotation);
    m_track.activateObject(object, Track::KindTrack, true, true);
    m_track.registerPhysicsObject(object);
}

void GlueGroup::removeMember(BaseObject* object)
{
    if (object == nullptr || object->getParent() != m_body)
        return;
    // The world pose depends on the body, so it is read before the object is unparented and before
    // the rebuild moves the origin.
    const Vec3 position = object->getTransformedPosition();
    const Quat rotation = object->getTransformedRotation().getNormalized();
    // The body's reference becomes that of the scene group the object is activated into.
    object->addRef();
    m_body->removeChild(object);
    if (getMemberCount() == 0)
        setPhysicsOn(false);
    recomputeCentreOfMass(nullptr, false);
    computeTypeKey();
    // The reference kept above passes to the object's new scene group.
    rejoinTrack(object, position, rotation);
}

void GlueGroup::dissolve(kz::DynamicArray<BaseObject*>& out)
{
    // Poses are collected for the whole group before removeChildren cuts the link to the body. The
    // references added in this loop belong to the scene groups; out receives plain pointers.
    std::vector<BaseObject*> members;
    std::vector<Vec3> positions;
    std::vector<Quat> rotations;
    for (int32_t i = 0; i < getMemberCount(); ++i) {
        BaseObject* member = getMember(i);
        out.pushBack(member);
        members.push_back(member);
        positions.push_back(member->getTransformedPosition());
        rotations.push_back(member->getTransformedRotation().getNormalized());
        member->addRef(); // passes to the member's new scene group
    }
    m_body->removeChildren();
    for (size_t i = 0; i < members.size(); ++i)
        rejoinTrack(members[i], positions[i], rotations[i]);
    // The rebuild runs once, on a body that has no members left.
    setPhysicsOn(false);
    recomputeCentreOfMass(nullptr, false);
    computeTypeKey();
}

// Expects one world position per member, in child order. The mode decides the weights of the
// centre, while the body's mass is the plain sum in every mode. Masses 1 and 3 at x = 0 and x = 4
// give a centre of mass at x = 3, a geometric centre at x = 2 and a mass of 4 either way.
void GlueGroup::placeCentre(uint32_t mode, const std::vector<Vec3>& positions)
{
    const int32_t count = getMemberCount();
    double total = 0.0;
    double weights = 0.0;
    Vec3 weighted;
    for (int32_t i = 0; i < count; ++i) {
        const float mass = ObjectProperty::getObjectMass(getMember(i));
        const float weight = mode == ModeCentreOfMass ? mass : 1.0f;
        total += mass;
        weights += weight;
        weighted = weighted + positions[static_cast<size_t>(i)] * weight;
    }
    Vec3 centre = m_body->getPosition();
    if (count == 1) {
        centre = positions[0];
    } else if (count >= 2) {
        // Members whose masses sum to zero have no centre of mass: the geometric centre stands in.
        if (!(weights > 0.0)) {
            weighted = Vec3();
            for (const Vec3& position : positions)
                weighted = weighted + position;
            weights = count;
        }
        centre = weighted * static_cast<float>(1.0 / weights);
    } else {
        // Without members the centre stays at the body's position, and the small fixed mass
        // replaces a sum of zero.
        total = kEmptyMass;
    }
    // A fixed origin stays where it is, yet the mass below is still brought up to date.
    if (mode != ModeFixed)
        m_body->setPosition(centre);
    BulletObject* body = bulletBody();
    // m_density holds the total mass here. An unchanged value skips the settings; a changed one is
    // written after the data is made unique, so that it applies to this body alone.
    if (body != nullptr && static_cast<float>(total) != body->getBulletData()->m_density) {
        body->makeDataUnique();
        body->getBulletData()->m_density = static_cast<float>(total);
        body->setDensity(static_cast<float>(total));
        body->applyPhysicsSettings();
    }
}

void GlueGroup::rebuildShapes()
{
    rebuildNestedShapes(m_body, m_body);
    if (BulletObject* body = bulletBody()) {
        body->makeDataUnique();
        // The body's shape is the compound of its members' shapes: a glue object is made without
        // a shape of its own, from which no compound would be built.
        if (body->getBulletData()->m_shapeDesc.m_kind == BulletObject::ShapeDesc::ShapeNone)
            body->getBulletData()->m_shapeDesc.m_kind = BulletObject::ShapeDesc::ShapeCompound;
        // The descriptor can read the same as before although the members under it have changed,
        // so it is marked dirty before the rebuild.
        body->getBulletData()->m_shapeDesc.m_hashDirty = 1;
        body->rebuildShape(false);
    }
}

// Takes the body out of the world, places origin and members, then puts it back and rebuilds
// shapes and constraints. The order matters: velocities are saved first and restored last, and
// world positions are gathered before the origin moves.
void GlueGroup::recomputeCentreOfMass(BaseObject* key, bool force)
{
    if (m_body == nullptr)
        return;
    BulletObject* body = bulletBody();
    const bool hadBody = body != nullptr && body->getRigidBody() != nullptr;
    Quat q = m_body->getRotation().getNormalized();
    // Saved so that a moving group does not lose its motion in the rebuild. The rigid body is
    // looked up again before they are written back, since the steps between may replace it.
    Vec3 linear, angular;
    if (hadBody) {
        linear = body->getLinearVelocity();
        angular = body->getAngularVelocity();
        q = body->getRotation().getNormalized();
    }
    GameUtils::setMarkedRecursive(m_body, false);
    m_body->invalidateBounds();
    if (hadBody && !m_track.isPaused() && !m_track.editorSimulatingSelectionMove())
        body->setWorldTransform(m_body->getTransformedPosition(), q);
    // Remembered so that a body which was outside the world is not put into it by the rebuild.
    const bool wasInWorld = body != nullptr && (body->getPhysicsFlags() & BulletObject::InWorld) != 0;
    if (wasInWorld) {
        body->removeFromWorld();
        body->removePhysicsFlags(BulletObject::InWorld);
    }
    const bool edit = editing();
    // During play an unforced rebuild keeps the origin and the members' local positions as they
    // are.
    if (force || edit) {
        // The members' world positions as last updated: a member that just joined still has the
        // place it had in the world.
        std::vector<Vec3> worldPositions;
        for (int32_t i = 0; i < getMemberCount(); ++i)
            worldPositions.push_back(getMember(i)->getTransformedPosition());
        placeCentre(m_mode, worldPositions);
        // Read after placeCentre, so local positions refer to the new origin. With an unrotated
        // body, a member at world x = 10 and an origin at x = 8 get the local x = 2, and the
        // member stays where it was in the world.
        const Vec3 origin = m_body->getPosition();
        for (int32_t i = 0; i < getMemberCount(); ++i) {
            BaseObject* member = getMember(i);
            // With a fixed origin one moved member does not affect the others, so their local
            // positions stay untouched.
            if (m_mode == ModeFixed && key != nullptr && member != key)
                continue;
            member->setPosition(q.rotate(worldPositions[static_cast<size_t>(i)] - origin));
        }
    }
    if (hadBody)
        body->applyPhysicsSettings();
    m_track.applyObjectTransform(m_body, m_body->getPosition(), q, m_body->getScale());
    if (wasInWorld) {
        body->addPhysicsFlags(BulletObject::InWorld);
        body->addToWorld();
    }
    // While editing, the new pose also becomes the one the body is reset to.
    if (edit && body != nullptr)
        body->setStartTransform(m_body->getPosition(), m_body->getScale(), m_body->getRotation());
    if (m_handle != nullptr)
        m_track.applyObjectTransform(m_handle, m_body->getPosition(), q, m_handle->getScale());
    rebuildShapes();
    if (const TrackObjectData* data = TrackObjectData::of(m_body); data != nullptr && data->sceneGroup != nullptr)
        m_track.refileSceneGroup(m_body, false);
    if (hadBody && body->getRigidBody() != nullptr) {
        body->setLinearVelocity(linear);
        body->setAngularVelocity(angular);
    }
    // The constraints of every connection attached to the body are rebuilt; without force,
    // while editing, the connections return to their rest pose.
    if (PhysicsConnectionManager* joints = m_track.getPhysicsConnectionManager())
        joints->rebuildConnectionsOf(m_body, !force && edit);
}

void GlueGroup::setMode(uint32_t mode)
{
    // The mode is stored before the rebuild, which reads it. No key is passed, so while editing
    // all members are re-placed around the origin, even in the fixed mode.
    m_mode = mode;
    recomputeCentreOfMass(nullptr, false);
}

void GlueGroup::storeTransforms()
{
    // Slot 0 holds the body and slot i + 1 holds member i. A rigid body contributes its start pose
    // rather than its current one, so a snapshot taken in motion still describes the reset state.
    m_storedPositions.clear();
    m_storedRotations.clear();
    if (BulletObject* body = bulletBody()) {
        m_storedPositions.pushBack(body->getBulletData()->m_startPosition);
        m_storedRotations.pushBack(body->getBulletData()->m_startRotation);
    } else {
        m_storedPositions.pushBack(m_body->getPosition());
        m_storedRotations.pushBack(m_body->getRotation());
    }
    for (int32_t i = 0; i < getMemberCount(); ++i) {
        m_storedPositions.pushBack(getMember(i)->getPosition());
        m_storedRotations.pushBack(getMember(i)->getRotation());
    }
    m_storedMode = m_mode;
}

void GlueGroup::restoreTransforms()
{
    if (m_storedPositions.isEmpty())
        return;
    m_track.applyObjectTransform(m_body, m_storedPositions[0], m_storedRotations[0], m_body->getScale());
    // Stops at the shorter of snapshot and member list: with three stored poses and one member,
    // slots 0 and 1 are used. Slots match members by position, so the child order must not have
    // changed since storeTransforms.
    for (int32_t i = 1; i < m_storedPositions.getCount() && i - 1 < getMemberCount(); ++i) {
        BaseObject* member = getMember(i - 1);
        m_track.applyObjectTransform(member, m_storedPositions[i], m_storedRotations[i], member->getScale());
    }
    // The mode goes back before the rebuild so that the origin is placed by the stored mode.
    // Clearing the lists at the end marks the snapshot as used.
    m_mode = m_storedMode;
    recomputeCentreOfMass(nullptr, false);
    m_track.notifyObjectMoved(m_body, true, true);
    m_storedPositions.clear();
    m_storedRotations.clear();
}

uint32_t GlueGroup::mixTypeKey(uint32_t key, uint32_t typeId, uint32_t variation)
{
    // The type fills the high word and the variation the low one: type 5 with variation 2 packs to
    // 0x0000000500000002. The second hash folds the earlier key in, which makes the result depend
    // on the order of the members.
    const uint64_t pair = (static_cast<uint64_t>(typeId) << 32) | variation;
    const uint32_t h = static_cast<uint32_t>(kz::hash64shift(pair));
    return static_cast<uint32_t>(kz::hash64shift((static_cast<uint64_t>(key) << 32) | h));
}

void GlueGroup::computeTypeKey()
{
    // An empty group has key 0, and a member without a library entry counts as type 0. The key has
    // to be computed again after each change of members.
    uint32_t key = 0;
    for (int32_t i = 0; i < getMemberCount(); ++i) {
        const TrackObjectData* data = TrackObjectData::of(getMember(i));
        const uint32_t typeId = data != nullptr && data->entry != nullptr ? data->entry->m_id : 0;
        key = mixTypeKey(key, typeId, getMember(i)->getVariation());
    }
    m_typeKey[0] = key;
    m_typeKey[1] = 0;
}
