/*
 * Switches physics bodies on and off and reads where bodies are. Objects are first narrowed to a
 * physics body, and the switching functions pass over those that are none. The contact state lives
 * in the object's flags, in Bullet's collision flags and in the shape description, and
 * setPhysicsEnabled changes all three together. The position and orientation queries gather bodies
 * through collectPhysicsObjects, prefer the simulated body where one exists and fall back to the
 * object's own transform.
 */
#include "Source/GameUtils/tGameUtils.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/GameUtils/tObjectKindChecks.h"

#include <btBulletDynamicsCommon.h>

#include "kz/physics/kzBulletObject.h"
#include "kz/physics/kzBulletWorld.h"
#include "kz/system/kzServiceRegistry.h"

namespace {

using objectkinds::isRigidBody;

// The object as a physics body, or null.
kz::BulletObject* bodyOf(kz::BaseObject* object)
{
    // The kind check comes first and the cast then confirms the class, so callers need to test
    // only for null.
    return object != nullptr && isRigidBody(object) ? dynamic_cast<kz::BulletObject*>(object) : nullptr;
}

void setCollisionFlags(btCollisionObject* body, int bits, bool set)
{
    const int flags = body->getCollisionFlags();
    body->setCollisionFlags(set ? (flags | bits) : (flags & ~bits));
}

// Marks the description and its nested ones changed, with the contact response of the state.
void markEnabled(kz::BulletShapeDesc& desc, bool enable)
{
    desc.m_hashDirty = 1;
    desc.m_contactResponse = enable ? 1 : 0;
    for (int i = 0; i < desc.getChildCount(); ++i)
        markEnabled(desc.getChild(i), enable);
}

// Every rigid body of the tree that is a physics body, in tree order.
template <typename Visit>
void forEachBody(kz::BaseObject* object, Visit visit)
{
    objectkinds::forEachInTree(object, [&](kz::BaseObject* o) {
        if (kz::BulletObject* body = bodyOf(o))
            visit(body);
    });
}

} // namespace

// Does nothing for objects that aren't physics bodies.
void GameUtils::setPhysicsEnabled(kz::BaseObject* object, bool enable)
{
    kz::BulletObject* body = bodyOf(object);
    if (body == nullptr)
        return;
    // Returns when the body is already in the wanted state: disabled is the opposite of enabled,
    // so differing values mean there is nothing to do. A repeated call therefore rebuilds nothing.
    const bool disabled = (body->getFlags() & kz::OBJECT_FLAG_NO_CONTACT_RESPONSE) != 0;
    if (disabled != enable)
        return;
    // The motion before the switch: the new settings rebuild the body's shape.
    const bool moving = body->getRigidBody() != nullptr;
    const kz::Vector3<float> linear = moving ? body->getLinearVelocity() : kz::Vector3<float>();
    const kz::Vector3<float> angular = moving ? body->getAngularVelocity() : kz::Vector3<float>();
    if (enable)
        body->removeFlag(kz::OBJECT_FLAG_NO_CONTACT_RESPONSE);
    else
        body->addFlag(kz::OBJECT_FLAG_NO_CONTACT_RESPONSE);
    if (btCollisionObject* collision = body->getBody())
        setCollisionFlags(collision, btCollisionObject::CF_NO_CONTACT_RESPONSE, !enable);

    body->makeDataUnique();
    // A copy is edited and handed back through setBodySettings, so the body receives the whole
    // changed description at once.
    kz::BulletShapeDesc desc = body->getBulletData()->m_shapeDesc;
    markEnabled(desc, enable);
    body->setBodySettings(desc);

    // The rigid body is asked for again, because the new settings may have replaced or dropped the
    // one seen before. The saved velocities go back only if one existed both before and after.
    if (moving && body->getRigidBody() != nullptr) {
        body->setLinearVelocity(linear);
        body->setAngularVelocity(angular);
    }
    body->setDynamic((body->getPhysicsFlags() & kz::BulletObject::Dynamic) != 0);
}

// Switches the bodies below first and the object itself last; the walk skips the object to keep
// that order.
void GameUtils::setPhysicsEnabledRecursive(kz::BaseObject* object, bool enable)
{
    forEachBody(object, [&](kz::BulletObject* body) {
        if (body != object)
            setPhysicsEnabled(body, enable);
    });
    setPhysicsEnabled(object, enable);
}

// Works only on Bullet's side, for bodies authored as dynamic: disabling makes them static,
// without contact response or gravity. The object flag that setPhysicsEnabled tests is left alone,
// so that function doesn't notice this switch.
void GameUtils::setSwitchableBodiesEnabled(kz::BaseObject* object, bool enable)
{
    auto* world = kz::getService<kz::BulletWorld>();
    // Enabling without a world service leaves the gravity at zero.
    const btVector3 gravity = enable && world != nullptr ? world->getGravity() : btVector3(0, 0, 0);
    forEachBody(object, [&](kz::BulletObject* body) {
        if ((body->getPhysicsFlags() & kz::BulletObject::DynamicAuthored) == 0)
            return;
        if (btCollisionObject* collision = body->getBody())
            setCollisionFlags(collision,
                              btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_NO_CONTACT_RESPONSE,
                              !enable);
        if (btRigidBody* rigid = body->getRigidBody())
            rigid->setGravity(gravity);
    });
}

void GameUtils::setContinuousCollision(kz::BaseObject* object, bool enable)
{
    kz::BulletObject* body = bodyOf(object);
    btRigidBody* rigid = body != nullptr ? body->getRigidBody() : nullptr;
    if (rigid == nullptr)
        return;
    // Bullet sweeps a body once its motion in a step exceeds the threshold, and a threshold of 0
    // turns this off. A radius of 0.5 gives a swept sphere of 0.1 and a threshold of 0.5.
    const float radius = enable ? body->getRadius() : 0.0f;
    rigid->setCcdSweptSphereRadius(0.2f * radius);
    rigid->setCcdMotionThreshold(radius);
}

// ---- Positions ------------------------------------------------------------------------------

namespace {

// A body's place: its simulated body's, else its world position.
kz::Vector3<float> bodyPosition(kz::BaseObject* object)
{
    kz::BulletObject* body = bodyOf(object);
    if (body != nullptr && body->getRigidBody() != nullptr)
        return body->getPosition();
    return object->getTransformedPosition();
}

} // namespace

bool GameUtils::isWaterType(uint32_t typeId)
{
    return librarytypes::isWater(typeId);
}

// Glue and water objects answer with one place of their own and ignore the local argument; other
// types give the mean over their bodies, in parent space if local is set, else in world space.
kz::Vector3<float> GameUtils::getObjectPosition(kz::BaseObject* object, uint32_t type, bool local)
{
    if (type == librarytypes::kGlueObject || isWaterType(type)) {
        if (isWaterType(type) && object->getParent() != nullptr)
            return object->getTransformedPosition();
        kz::BulletObject* body = bodyOf(object);
        if (body != nullptr && body->getRigidBody() != nullptr)
            return body->getPosition();
        // The qualified call takes the base class's stored position, whatever a derived class
        // declares under that name.
        return object->kz::BaseObject::getPosition();
    }
    kz::ObjectList bodies;
    collectPhysicsObjects(object, bodies, 0);
    kz::Vector3<float> sum;
    int32_t counted = 0;
    for (int32_t i = 0; i < bodies.getCount(); ++i) {
        kz::BaseObject* body = bodies[i];
        // collectPhysicsObjects lets a body directly under a rigid root through when the query
        // began below that root; such bodies are left out here.
        if (body->getParent() != nullptr && isRigidBody(body->getParent()))
            continue;
        sum += local ? body->kz::BaseObject::getPosition() : body->getTransformedPosition();
        ++counted;
    }
    // Bodies that all sit under other bodies count none: the object's own place serves.
    if (counted == 0)
        return object->kz::BaseObject::getPosition();
    return sum / static_cast<float>(counted);
}

// The mean place of the bodies, or with originOnly that mean less the bodies' mean local offset.
kz::Vector3<float> GameUtils::getBodiesPosition(kz::BaseObject* object, bool originOnly)
{
    kz::ObjectList bodies;
    const int32_t count = collectPhysicsObjects(object, bodies, 0);
    // Also keeps the divisions below from dividing by zero.
    if (count == 0)
        return object->getTransformedPosition();
    kz::Vector3<float> position;
    kz::Vector3<float> localPosition;
    for (int32_t i = 0; i < count; ++i) {
        position += bodyPosition(bodies[i]);
        localPosition += bodies[i]->kz::BaseObject::getPosition();
    }
    position /= static_cast<float>(count);
    if (originOnly) {
        // The conjugate of a quaternion is its inverse only at unit length, hence the normalising
        // first.
        kz::Quaternion<float> inverse = object->getTransformedRotation().getNormalized();
        inverse.conjugate();
        position -= inverse.rotate(localPosition / static_cast<float>(count));
    }
    return position;
}

// Takes the first collected body alone, since rotations aren't averaged here. Its simulated
// rotation comes before its world rotation, and an object without bodies gives its own stored one.
kz::Quaternion<float> GameUtils::getObjectOrientation(kz::BaseObject* object)
{
    kz::ObjectList bodies;
    if (collectPhysicsObjects(object, bodies, 0) == 0)
        return object->kz::BaseObject::getRotation();
    kz::BulletObject* body = bodyOf(bodies[0]);
    if (body != nullptr && body->getRigidBody() != nullptr)
        return body->getRotation();
    return bodies[0]->getTransformedRotation();
}
