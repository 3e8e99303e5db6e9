/*
 * Holds a scene object's physics settings, passes velocities, forces and flags to its Bullet body,
 * and saves, loads and clones the object. Settings exist twice: a record that clones share and
 * that is split before a write, and working members on the object itself, which resets restore
 * from the record. Most body accessors go through getRigidBody and fall back to the record, zero
 * or no action when there is no rigid body. Loading discards the old body, fills both copies and
 * then requests a shape. The registration function at the end hands callbacks to the graphics
 * code, so that it can query and switch bodies.
 */
#include "kz/physics/kzBulletObject.h"

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <btBulletDynamicsCommon.h>
#include <BulletSoftBody/btSoftRigidDynamicsWorld.h>

#include "kz/base/kzStream.h"
#include "kz/base/kzLogSink.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/graphics/engine/scene/kzObjectFactory.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"
#include "kz/graphics/engine/kzParticleEffectorObject.h"
#include "kz/graphics/engine/kzSerializedObject.h"
#include "kz/physics/kzBulletCollisionShape.h"
#include "kz/physics/kzBulletConvert.h"
#include "kz/physics/kzBulletShapeCache.h"
#include "kz/physics/kzBulletWorld.h"
#include "kz/physics/kzPhysicsRead.h"
#include "kz/physics/kzPhysicsSolver.h"
#include "kz/system/kzServiceRegistry.h"

namespace kz {

namespace {

// Written into saved records and matched by read, so a different value would make existing records
// lose their sleeping factors.
constexpr uint8_t kTagSleepingFactors = 1;

Ref<BulletObject::BulletObjectData> newData()
{
    return makeRef<BulletObject::BulletObjectData>();
}

} // namespace

// Every constructor passes through here, so m_data is set from the start and the accessors can
// dereference it without a test.
BulletObject::BulletObject() : physics::PhysicsObject(OBJECT_TYPE_BULLET), m_data(newData()) {}

// Only stores settings; no body or shape is made here, and the world and cache arguments are
// ignored. The filter and density go both into the record, which resets read, and into the working
// members. Friction and restitution have no field in the record and live on the object alone.
BulletObject::BulletObject(BulletWorld*, BulletShapeCache*, const ShapeDesc& desc, bool dynamic, int32_t group,
                           int32_t mask, float density, float friction, float restitution, float linearDamping,
                           float angularDamping)
    : BulletObject()
{
    m_data->m_group = group;
    m_data->m_mask = mask;
    // The working filter is 16 bits wide while the record keeps 32: a mask of -1 is stored as -1
    // there and becomes 0xFFFF here.
    m_group = static_cast<uint16_t>(group);
    m_mask = static_cast<uint16_t>(mask);
    m_data->m_density = density;
    m_density = density;
    m_friction = friction;
    m_restitution = restitution;
    m_data->m_linearDamping = linearDamping;
    m_data->m_angularDamping = angularDamping;
    m_physicsFlags = Independent;
    if (dynamic) {
        // Both bits are set together: Independent 0x02 with Dynamic 0x08 and DynamicAuthored 0x10
        // gives 0x1A. The authored bit remembers the original choice, separately from the current
        // state.
        m_physicsFlags |= Dynamic | DynamicAuthored;
    }
    m_data->m_shapeDesc = desc;
    // The description was just replaced, so a hash carried over with it must not be taken as
    // current.
    m_data->m_shapeDesc.m_hashDirty = 1;
}

BulletObject::~BulletObject()
{
    // The constraint is popped before it is notified, so the loop still advances and ends if the
    // callback calls removeConstraint on this object.
    while (!m_constraints.isEmpty()) {
        WorldConstraint* constraint = m_constraints.popFront();
        constraint->onObjectRemoved(this);
    }
    m_shape.reset();
    destroyBody();
    m_data.reset();
}

// The copy gets the working settings and shares the record and the shape, but has no body, no
// constraints and no last sound tick. Sharing the record is possible because the setters call
// makeDataUnique before they write to it.
BaseObject* BulletObject::clone(bool withChildren, uint32_t variationMask)
{
    BulletObject* copy = new BulletObject();
    copy->m_data = m_data;
    copy->m_gravity = m_gravity;
    copy->m_group = m_group;
    copy->m_mask = m_mask;
    copy->m_cachedLinearVelocity = m_cachedLinearVelocity;
    copy->m_cachedAngularVelocity = m_cachedAngularVelocity;
    copy->m_density = m_density;
    copy->m_restitution = m_restitution;
    copy->m_friction = m_friction;
    copy->m_bodyKind = m_bodyKind;
    copy->m_userValue = m_userValue;
    copy->m_collisionCallback = m_collisionCallback;
    copy->m_ownCollisionFlags = m_ownCollisionFlags;
    copy->m_grabbable = m_grabbable;
    // InWorld is left out because the copy has no body in the world yet; KeepStaticContacts is not
    // carried over either. A source with 0x1B (in the world, independent, dynamic as authored)
    // gives a copy with 0x1A.
    copy->m_physicsFlags |= m_physicsFlags & (Dynamic | DynamicAuthored | CustomGravity | CustomDamping |
                                              Independent | Merged);
    copy->copyFrom(*this);
    if (withChildren) {
        copy->copyChildren(*this, variationMask);
    }
    if (m_shape != nullptr)
        copy->m_shape = m_shape;
    return copy;
}

// Must run before any write to m_data, or the change would show up in every clone sharing the
// record. References into the old record, such as the one getStartPosition returns, may no longer
// describe this object afterwards.
void BulletObject::makeDataUnique()
{
    if (m_data == nullptr) {
        m_data = newData();
        return;
    }
    if (m_data->getReferenceCount() > 1) {
        // Fields are copied one by one, so a field added to BulletObjectData has to be added here
        // too; otherwise it falls back to its default the first time a shared record is split.
        Ref<BulletObjectData> copy = newData();
        BulletObjectData& d = *copy;
        const BulletObjectData& s = *m_data;
        d.m_startPosition = s.m_startPosition;
        d.m_startScale = s.m_startScale;
        d.m_linearVelocity = s.m_linearVelocity;
        d.m_angularVelocity = s.m_angularVelocity;
        d.m_startRotation = s.m_startRotation;
        d.m_density = s.m_density;
        d.m_linearDamping = s.m_linearDamping;
        d.m_angularDamping = s.m_angularDamping;
        d.m_linearSleepingFactor = s.m_linearSleepingFactor;
        d.m_angularSleepingFactor = s.m_angularSleepingFactor;
        d.m_shapeDesc = s.m_shapeDesc;
        d.m_group = s.m_group;
        d.m_mask = s.m_mask;
        m_data = std::move(copy);
    }
}

// ---- Accessors ----

btRigidBody* BulletObject::getRigidBody() const
{
    // Soft bodies and ghosts also live in m_body, so the kind is tested before the upcast. Callers
    // therefore have to expect null even when a body exists.
    return m_body != nullptr && m_bodyKind == BodyRigid ? btRigidBody::upcast(m_body) : nullptr;
}

Vector3<float> BulletObject::getPosition() const
{
    const btRigidBody* body = getRigidBody();
    return body != nullptr ? fromBullet(body->getWorldTransform().getOrigin()) : Vector3<float>();
}

Quaternion<float> BulletObject::getRotation() const
{
    const btRigidBody* body = getRigidBody();
    return body != nullptr ? fromBullet(body->getWorldTransform().getRotation()) : Quaternion<float>();
}

// Three cases: without a body the record's start velocity, with a rigid body the simulated one,
// and with a soft body or ghost zero.
Vector3<float> BulletObject::getLinearVelocity() const
{
    if (m_body == nullptr) {
        return m_data->m_linearVelocity;
    }
    const btRigidBody* body = getRigidBody();
    return body != nullptr ? fromBullet(body->getLinearVelocity()) : Vector3<float>();
}

Vector3<float> BulletObject::getAngularVelocity() const
{
    if (m_body == nullptr) {
        return m_data->m_angularVelocity;
    }
    const btRigidBody* body = getRigidBody();
    return body != nullptr ? fromBullet(body->getAngularVelocity()) : Vector3<float>();
}

// Velocity of a point on a rotating body: linear velocity plus angular velocity crossed with the
// arm from the object's position. With no linear motion, a spin of (0, 0, 2) and an arm of (3, 0,
// 0), the point moves at (0, 6, 0). It uses the cached velocities rather than asking the body, and
// objects that are not dynamic answer zero.
Vector3<float> BulletObject::getVelocityAtPoint(const Vector3<float>& worldPoint) const
{
    if ((m_physicsFlags & Dynamic) == 0) {
        return Vector3<float>();
    }
    return m_cachedLinearVelocity + m_cachedAngularVelocity.crossProduct(worldPoint - getTransformedPosition());
}

// Also overwrites the start velocity in the record, not just the motion of the live body. The
// comparison keeps an unchanged value from splitting a shared record, but the body is set in
// either case, since simulation may have moved it away from the recorded value. Bullet does not
// wake a sleeping body here.
void BulletObject::setLinearVelocity(const Vector3<float>& velocity)
{
    if (!(velocity == m_data->m_linearVelocity)) {
        makeDataUnique();
        m_data->m_linearVelocity = velocity;
    }
    if (btRigidBody* body = getRigidBody()) {
        body->setLinearVelocity(toBullet(velocity));
    }
}

void BulletObject::setAngularVelocity(const Vector3<float>& velocity)
{
    if (!(velocity == m_data->m_angularVelocity)) {
        makeDataUnique();
        m_data->m_angularVelocity = velocity;
    }
    if (btRigidBody* body = getRigidBody()) {
        body->setAngularVelocity(toBullet(velocity));
    }
}

void BulletObject::setStartTransform(const Vector3<float>& position, const Vector3<float>& scale,
                                     const Quaternion<float>& rotation)
{
    // Exact comparison on purpose: setting the same values again must not split a record that
    // clones share.
    if (position == m_data->m_startPosition && scale == m_data->m_startScale && rotation == m_data->m_startRotation) {
        return;
    }
    makeDataUnique();
    m_data->m_startPosition = position;
    m_data->m_startScale = scale;
    m_data->m_startRotation = rotation;
}

// Restores the local position and rotation, density and filter from the record and stops the body.
// The BaseObject setters are named explicitly because getPosition and getRotation of this class
// answer for the body instead.
void BulletObject::resetToStart(bool refilter)
{
    BaseObject::setPosition(m_data->m_startPosition);
    BaseObject::setRotation(m_data->m_startRotation);
    m_density = m_data->m_density;
    bool removed = false;
    // Bullet takes the group and mask when a body is added, so a new filter reaches a body already
    // in the world only by removing and adding it. Without refilter the members change, but the
    // body keeps the filter it entered with.
    if (refilter && (m_physicsFlags & InWorld) != 0) {
        removeFromWorld();
        removed = true;
    }
    m_group = static_cast<uint16_t>(m_data->m_group);
    m_mask = static_cast<uint16_t>(m_data->m_mask);
    if (removed) {
        addToWorld();
    }
    if (btRigidBody* body = getRigidBody()) {
        body->setLinearVelocity(btVector3(0, 0, 0));
        body->setAngularVelocity(btVector3(0, 0, 0));
        // Forces and torques accumulate until the next step; left in place, they would push the
        // body off again right after the reset.
        body->clearForces();
        // The solver's split-impulse correction velocities.
        body->setPushVelocity(btVector3(0, 0, 0));
        body->setTurnVelocity(btVector3(0, 0, 0));
    }
}

void BulletObject::setCollisionFilter(int32_t group, int32_t mask)
{
    if (group == m_data->m_group && mask == m_data->m_mask) {
        return;
    }
    // Remembered before the removal, so that the re-entry does not depend on what happens to the
    // flag in between. The body has to be out while the filter changes, because Bullet reads it on
    // entry.
    const bool inWorld = (m_physicsFlags & InWorld) != 0;
    if (inWorld) {
        removeFromWorld();
    }
    makeDataUnique();
    m_data->m_group = group;
    m_data->m_mask = mask;
    m_group = static_cast<uint16_t>(group);
    m_mask = static_cast<uint16_t>(mask);
    if (inWorld) {
        addToWorld();
    }
}

// The record is split first because rebuilding the shape works from this object's description; the
// clones keep the old one.
void BulletObject::setBodySettings(const ShapeDesc& desc)
{
    makeDataUnique();
    m_data->m_shapeDesc = desc;
    refreshShape();
}

// The force is in world axes and relativePosition is the offset from the centre of mass, also in
// world axes, not a world point. It accumulates until the next step and does not wake a sleeping
// body.
void BulletObject::applyForce(const Vector3<float>& force, const Vector3<float>& relativePosition)
{
    if (btRigidBody* body = getRigidBody()) {
        body->applyForce(toBullet(force), toBullet(relativePosition));
    }
}

void BulletObject::applyLocalTorque(const Vector3<float>& torque)
{
    if (btRigidBody* body = getRigidBody()) {
        // Bullet expects torque in world axes, so the local vector is turned by the body's
        // rotation first. For a body turned 90 degrees about z, a local (1, 0, 0) is applied as
        // (0, 1, 0).
        body->applyTorque(quatRotate(body->getWorldTransform().getRotation(), toBullet(torque)));
    }
}

void BulletObject::applyTorque(const Vector3<float>& torque)
{
    if (btRigidBody* body = getRigidBody()) {
        body->applyTorque(toBullet(torque));
    }
}

void BulletObject::applyCentralImpulse(const Vector3<float>& impulse)
{
    if (btRigidBody* body = getRigidBody()) {
        body->applyCentralImpulse(toBullet(impulse));
    }
}

void BulletObject::setCcdMotionThreshold(float threshold)
{
    if (m_body != nullptr) {
        m_body->setCcdMotionThreshold(threshold);
    }
}

float BulletObject::getCcdMotionThreshold() const
{
    return m_body != nullptr ? m_body->getCcdMotionThreshold() : 0.0f;
}

void BulletObject::setCcdSweptSphereRadius(float radius)
{
    if (m_body != nullptr) {
        m_body->setCcdSweptSphereRadius(radius);
    }
}

float BulletObject::getCcdSweptSphereRadius() const
{
    return m_body != nullptr ? m_body->getCcdSweptSphereRadius() : 0.0f;
}

uint32_t BulletObject::getCollisionFlags() const
{
    const uint32_t library = m_body != nullptr ? static_cast<uint32_t>(m_body->getCollisionFlags()) : 0;
    return library | m_ownCollisionFlags;
}

void BulletObject::setActive(bool active)
{
    if ((m_physicsFlags & Dynamic) == 0 || m_body == nullptr) {
        return;
    }
    if (active) {
        // Without forcing, Bullet leaves static and kinematic bodies as they are and otherwise
        // also restarts the deactivation timer.
        m_body->activate(false);
    } else {
        // Bullet ignores this request for a body whose deactivation or simulation has been
        // disabled.
        m_body->setActivationState(ISLAND_SLEEPING);
    }
}

void BulletObject::addConstraint(WorldConstraint* constraint)
{
    // Each constraint is listed once, so the destructor notifies it once. The list holds plain
    // pointers and does not own them.
    if (constraint != nullptr && m_constraints.findNode(constraint) == nullptr) {
        m_constraints.pushBack(constraint);
    }
}

void BulletObject::removeConstraint(WorldConstraint* constraint)
{
    m_constraints.removeValue(constraint);
}

float BulletObject::getImpactSum(int index) const
{
    const BulletRigidBody* record = BulletRigidBody::fromBody(getRigidBody());
    // Only indices 0 and 1 exist; any other index gives 0 instead of reading past the sums.
    return record != nullptr && index >= 0 && index < 2 ? record->getImpactSum(index) : 0.0f;
}

void BulletObject::clearImpactSums()
{
    if (BulletRigidBody* record = BulletRigidBody::fromBody(getRigidBody()))
        record->clearImpactSums();
}

float BulletObject::getNormalImpulse() const
{
    const BulletRigidBody* record = BulletRigidBody::fromBody(getRigidBody());
    return record != nullptr ? record->getNormalImpulse() : 0.0f;
}

float BulletObject::getFrictionImpulse() const
{
    const BulletRigidBody* record = BulletRigidBody::fromBody(getRigidBody());
    return record != nullptr ? record->getFrictionImpulse() : 0.0f;
}

// ---- Part lookup ----

bool BulletObject::inVariation(const BaseObject* child, uint32_t parentMask)
{
    // One shared bit is enough: variation 0x6 matches a parent mask of 0x4 but not 0x1. The
    // always-copy flag passes whatever the masks are.
    return (child->getFlags() & OBJECT_FLAG_ALWAYS_COPY) != 0 || (child->getVariation() & parentMask) != 0;
}

bool BulletObject::isBulletObject(const BaseObject* object)
{
    return object != nullptr && object->getType() == OBJECT_TYPE_PHYSICS && object->getSubType() == OBJECT_TYPE_BULLET;
}

// Searches the whole subtree below the node, not the node itself, and disregards variation masks.
// An object whose nested physics objects are all outside the current variation therefore still
// does not count as a leaf.
bool BulletObject::holdsBulletObject(BaseObject* node)
{
    for (int32_t i = 0; i < node->getChildrenCount(); ++i) {
        BaseObject* child = node->getChild(i);
        if (isBulletObject(child) || holdsBulletObject(child)) {
            return true;
        }
    }
    return false;
}

// Depth-first walk in which index is shared by reference and shrinks by the parts of each leaf
// passed. With a three-part compound leaf followed by a simple one, index 3 fails 3 < 3, becomes 0
// and then picks the second leaf. The result depends on child order, which has to match the order
// in which the parts were merged.
BulletObject* BulletObject::findPart(BaseObject* node, uint32_t parentMask, int32_t& index)
{
    if (!inVariation(node, parentMask)) {
        return nullptr;
    }
    if (isBulletObject(node) && !holdsBulletObject(node)) {
        auto* leaf = static_cast<BulletObject*>(node);
        // A leaf with no shape yet, or with a shape that is not a compound, counts as a single
        // part.
        int32_t parts = 1;
        if (leaf->m_shape != nullptr && leaf->m_shape->getShape() != nullptr && leaf->m_shape->getShape()->isCompound()) {
            parts = leaf->m_shape->getChildCount();
        }
        if (index < parts) {
            return leaf;
        }
        index -= parts;
    }
    for (int32_t i = 0; i < node->getChildrenCount(); ++i) {
        // Each level is tested against its direct parent's variation, not against that of the
        // object the search began at.
        if (BulletObject* found = findPart(node->getChild(i), node->getVariation(), index)) {
            return found;
        }
    }
    return nullptr;
}

BulletObject* BulletObject::getPartObject(int32_t index)
{
    // A negative index would pass the index < parts test at the first leaf, so it is refused here.
    if (index < 0) {
        return nullptr;
    }
    for (int32_t i = 0; i < getChildrenCount(); ++i) {
        if (BulletObject* found = findPart(getChild(i), getVariation(), index)) {
            return found;
        }
    }
    return nullptr;
}

// ---- Record ----

bool BulletObject::write(OutputStream& out)
{
    const BulletObjectData& d = *m_data;
    out.writeFloat(d.m_density);
    // Stores the masked bit, so the value is 8 or 0 rather than 1 or 0; read only tests for
    // non-zero.
    out.writeInt32(static_cast<int32_t>(m_physicsFlags & Dynamic));
    // Fills a twelve-byte slot that read skips; dropping it would shift all the fields after it.
    physics::writeVector(out, Vector3<float>());
    out.writeFloat(d.m_linearDamping).writeFloat(d.m_angularDamping);
    out.writeFloat(m_restitution).writeFloat(m_friction);
    out.writeInt32(d.m_group).writeInt32(d.m_mask).writeInt32(m_userValue);
    out.writeBool(false);
    physics::writeVector(out, d.m_startPosition);
    out.writeFloat(d.m_startRotation.x).writeFloat(d.m_startRotation.y);
    out.writeFloat(d.m_startRotation.z).writeFloat(d.m_startRotation.w);
    physics::writeVector(out, d.m_startScale);
    if (!m_data->m_shapeDesc.write(out)) {
        return false;
    }
    // Optional values follow as a tag and its payload, closed by the end tag. The base object's
    // data comes after that, in the same order in which read picks it up.
    out.writeUInt8(kTagSleepingFactors);
    out.writeFloat(d.m_linearSleepingFactor).writeFloat(d.m_angularSleepingFactor);
    out.writeUInt8(physics::kTagEnd);
    return BaseObject::write(out);
}

void BulletObject::clearForRead()
{
    destroyBody();
    // A fresh record instead of a cleared one, because clones may still share the old one.
    m_data = newData();
    m_shape.reset();
    m_collisionCallback = nullptr;
    m_gravity = Vector3<float>();
    m_cachedLinearVelocity = Vector3<float>();
    m_cachedAngularVelocity = Vector3<float>();
    m_userValue = 0;
    m_physicsFlags = Independent;
    m_bodyKind = BodyRigid;
}

bool BulletObject::read(InputStream& in)
{
    clearForRead();
    physics::RecordReader reader(in, "kz::BulletObject::read");
    // The fixed part is checked in one go: density and dynamic 8 bytes, the unused vector 12,
    // damping 8, restitution and friction 8, group, mask and user value 12, the flag 1, then
    // position 12, rotation 16 and scale 12, together 89. On failure the object has already been
    // cleared.
    if (!reader.need(kFixedRecordBytes)) {
        return false;
    }
    BulletObjectData& d = *m_data;
    int32_t dynamic = 0;
    int32_t ignoredInt = 0;
    bool ignoredFlag = false;
    reader.readFloat(d.m_density);
    reader.readInt32(dynamic);
    for (int i = 0; i < 3; ++i) {
        // Not used: read raw, so that nothing stored there counts as a replaced value.
        reader.readInt32(ignoredInt);
    }
    reader.readFloat(d.m_linearDamping);
    reader.readFloat(d.m_angularDamping);
    reader.readFloat(m_restitution);
    reader.readFloat(m_friction);
    reader.readInt32(d.m_group);
    reader.readInt32(d.m_mask);
    reader.readInt32(m_userValue);
    reader.readBool(ignoredFlag);
    reader.readVector(d.m_startPosition);
    reader.readQuaternion(d.m_startRotation);
    reader.readVector(d.m_startScale);
    if (dynamic != 0) {
        m_physicsFlags |= Dynamic | DynamicAuthored;
    } else {
        m_physicsFlags &= static_cast<uint8_t>(~(Dynamic | DynamicAuthored));
    }
    if (!d.m_shapeDesc.read(reader.reader())) {
        reader.finish();
        KZ_LOG_WARNING("bad shape description\n");
        return false;
    }
    // The record has just been filled directly, so the working copies have to be brought in line
    // before a body is made from them.
    m_group = static_cast<uint16_t>(d.m_group);
    m_mask = static_cast<uint16_t>(d.m_mask);
    m_density = d.m_density;

    uint8_t tag = 0;
    while (reader.nextTag(tag)) {
        if (tag == kTagSleepingFactors) {
            // Two floats of four bytes each.
            if (!reader.need(8)) {
                return reader.finish();
            }
            reader.readFloat(d.m_linearSleepingFactor);
            reader.readFloat(d.m_angularSleepingFactor);
        }
        // Any other tag carries no payload.
    }
    if (!reader.ok()) {
        return reader.finish();
    }
    reader.finish();
    // Comes after the tags, once the description and all the settings have been read. The base
    // data is read last, as write put it there.
    requestShape();
    return BaseObject::read(reader.stream());
}

bool BulletObject::writeAfter(OutputStream&)
{
    return true;
}

bool BulletObject::readAfter(InputStream&)
{
    return true;
}

void registerPhysicsObjectKinds()
{
    graphics::engine::ObjectFactory::registerPhysicsKind(OBJECT_TYPE_BULLET,
                                                         []() -> BaseObject* { return new BulletObject(); });
    // Returns false and leaves position untouched when the object has no rigid body, so the caller
    // can tell that there is no answer.
    OctreeItem::setBodyPositionQuery([](BaseObject* object, Vector3<float>& position) -> bool {
        const btRigidBody* body = BulletObject::isBulletObject(object) ? static_cast<BulletObject*>(object)->getRigidBody() : nullptr;
        if (body == nullptr) {
            return false;
        }
        position = fromBullet(body->getWorldTransform().getOrigin());
        return true;
    });
    // Carrying bodies of particle effectors: a body that is not dynamic does not move particles.
    graphics::engine::ParticleEffectorObject::setRigidBodyMotionQuery(
        [](BaseObject* object, Vector3<float>& linear, Vector3<float>& angular, Vector3<float>& centre) -> bool {
            const btRigidBody* body = BulletObject::isBulletObject(object) ? static_cast<BulletObject*>(object)->getRigidBody() : nullptr;
            if (body == nullptr)
                return false;
            // Zero inverse mass is how Bullet marks an immovable body. Such a body still reports
            // its centre and returns true, just with zero velocities.
            const bool moving = !body->isStaticOrKinematicObject() && body->getInvMass() > 0.0f;
            linear = moving ? fromBullet(body->getLinearVelocity()) : Vector3<float>();
            angular = moving ? fromBullet(body->getAngularVelocity()) : Vector3<float>();
            centre = fromBullet(body->getCenterOfMassPosition());
            return true;
        });
    // A serialized object's content switches only the bodies authored as dynamic.
    graphics::engine::SerializedObject::setBodyDynamicSetter([](BaseObject* object, bool dynamic) {
        if (!BulletObject::isBulletObject(object))
            return;
        auto* body = static_cast<BulletObject*>(object);
        // Tests the authored bit, not the current Dynamic one; otherwise a body switched off once
        // could not be switched on again.
        if ((body->getPhysicsFlags() & BulletObject::DynamicAuthored) != 0)
            body->setDynamic(dynamic);
    });
    // Prototypes of the object library keep a body record of their own, shapes baked.
    graphics::engine::ObjectCollection::setPrototypeBodyPreparer([](BaseObject* object) {
        if (!BulletObject::isBulletObject(object))
            return;
        auto* body = static_cast<BulletObject*>(object);
        // Baking writes nested objects into the description, so the record has to be private first
        // or the clones sharing it would change as well.
        body->makeDataUnique();
        body->bakeShape();
    });
}

} // namespace kz
