// The rigid-body life cycle of a BulletObject: creating its collision object, world membership,
// static/dynamic switching and the transform hand-over in both directions.

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletSoftBody/btSoftBody.h>
#include <BulletSoftBody/btSoftRigidDynamicsWorld.h>
#include <btBulletDynamicsCommon.h>

#include "kz/base/kzLogSink.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"
#include "kz/graphics/engine/scene/kzSceneObject.h"
#include "kz/physics/kzBulletCollisionShape.h"
#include "kz/physics/kzBulletConvert.h"
#include "kz/physics/kzBulletObject.h"
#include "kz/physics/kzBulletShapeCache.h"
#include "kz/physics/kzBulletWorld.h"
#include "kz/physics/kzPhysicsServices.h"
#include "kz/physics/kzPhysicsSolver.h"
#include "kz/physics/kzSoftBody.h"

namespace kz {

using physics::shapeCacheService;
using physics::worldService;

namespace {

// Fetched anew on each call, so nothing here keeps a world pointer that could outlive the service.
// Null when there is no world service; callers test for it and then leave the body as it is.
btSoftRigidDynamicsWorld* dynamicsWorld()
{
    BulletWorld* world = worldService();
    return world != nullptr ? world->getDynamicsWorld() : nullptr;
}

// Bodies the library has marked as wanting to sleep, and those barred from sleeping, still count
// as awake: only a sleeping island or disabled simulation does not.
bool isAwake(const btCollisionObject* body)
{
    const int state = body->getActivationState();
    return state != ISLAND_SLEEPING && state != DISABLE_SIMULATION;
}

// Changes one flag and leaves the others, since the library keeps all collision flags in a single
// int that setCollisionFlags overwrites whole.
void setFlag(btCollisionObject* body, int flag, bool on)
{
    body->setCollisionFlags(on ? (body->getCollisionFlags() | flag) : (body->getCollisionFlags() & ~flag));
}

} // namespace

// ---- Helpers ----

void BulletObject::computeCollisionFilter(uint16_t& group, uint16_t& mask) const
{
    // A dynamic body takes the group and mask of its record; everything else shares the fixed
    // static pair, so the record's values have no effect while the object is static.
    if ((m_physicsFlags & Dynamic) != 0) {
        group = static_cast<uint16_t>(m_data->m_group);
        mask = static_cast<uint16_t>(m_data->m_mask);
    } else {
        group = kStaticGroup;
        mask = kStaticMask;
    }
    // An object without contact response also drops the static group from its mask, unless
    // KeepStaticContacts is set. The library's default filter needs each side's mask to accept the
    // other's group, so one cleared bit is enough to stop the pair.
    if ((getFlags() & OBJECT_FLAG_NO_CONTACT_RESPONSE) != 0 && (m_physicsFlags & KeepStaticContacts) == 0) {
        mask = static_cast<uint16_t>(mask & ~kStaticGroup);
    }
}

btTransform BulletObject::getLibraryTransform() const
{
    return toBulletTransform(getTransformedPosition(), getTransformedRotation());
}

// Both tests are needed: destroyBody clears m_body but leaves m_bodyKind at its last value, so the
// kind alone does not prove that a body exists.
btSoftBody* BulletObject::getSoftBody() const
{
    return m_body != nullptr && m_bodyKind == BodySoft ? btSoftBody::upcast(m_body) : nullptr;
}

// The old reference goes first, so without a cache service, or when the cache returns null,
// m_shape ends up null and not stale. getShape hands out a reference that belongs to the caller,
// hence adopt, which must not count it a second time.
void BulletObject::requestShape()
{
    m_shape.reset();
    if (BulletShapeCache* cache = shapeCacheService()) {
        m_shape = Ref<BulletCollisionShape>::adopt(cache->getShape(&m_data->m_shapeDesc));
    }
}

void BulletObject::applyCollisionFlags()
{
    if (m_body == nullptr) {
        return;
    }
    setFlag(m_body, btCollisionObject::CF_STATIC_OBJECT, (m_physicsFlags & Dynamic) == 0);
    // A ghost only reports overlaps: it keeps its own no-response flag whatever the object's is.
    if (m_bodyKind != BodyGhost) {
        setFlag(m_body, btCollisionObject::CF_NO_CONTACT_RESPONSE, (getFlags() & OBJECT_FLAG_NO_CONTACT_RESPONSE) != 0);
    }
    // Makes the library run its contact-added callback for contacts of this body.
    setFlag(m_body, btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK, true);
}

void BulletObject::setRigidMass(btRigidBody* body)
{
    btVector3 inertia(0, 0, 0);
    btScalar mass = 0;
    if ((m_physicsFlags & Dynamic) != 0) {
        const float sx = BaseObject::getScale().x;
        mass = btScalar(sx * sx * sx * m_density);
        if (body->getCollisionShape() != nullptr) {
            body->getCollisionShape()->calculateLocalInertia(mass, inertia);
        }
    }
    body->setMassProps(mass, inertia);
}

// Sleeping bodies are skipped, so the caches keep the velocities last seen while the body was
// awake.
void BulletObject::copyVelocityCaches()
{
    const btRigidBody* body = getRigidBody();
    if (body != nullptr && isAwake(body)) {
        m_cachedLinearVelocity = fromBullet(body->getLinearVelocity());
        m_cachedAngularVelocity = fromBullet(body->getAngularVelocity());
    }
}

void BulletObject::constraintsToWorld(bool enter)
{
    // The joints implement the scene side's interface too, which carries world membership.
    for (WorldConstraint* constraint : m_constraints) {
        auto* joint = dynamic_cast<graphics::engine::SceneConstraint*>(constraint);
        if (joint == nullptr) {
            continue;
        }
        if (enter) {
            joint->addToWorld();
        } else {
            joint->removeFromWorld();
        }
    }
}

// The broadphase handle is the real test of membership: the library sets it on entry and clears it
// on removal, so a second call does nothing. InWorld is not consulted; whoever calls this must
// have decided that the body belongs in the world.
void BulletObject::addBodyToWorld()
{
    btSoftRigidDynamicsWorld* world = dynamicsWorld();
    if (m_body == nullptr || world == nullptr || m_body->getBroadphaseHandle() != nullptr) {
        return;
    }
    if (btRigidBody* body = getRigidBody()) {
        // Group and mask are copied into the broadphase proxy at entry. Later changes to m_group
        // and m_mask take effect only once the body has left and entered again.
        world->addRigidBody(body, m_group, m_mask);
    } else if (btSoftBody* soft = getSoftBody()) {
        // Soft bodies do not use the computed filter: they enter in group 1 with a mask of all
        // bits.
        world->addSoftBody(soft, 1, -1);
    } else {
        world->addCollisionObject(m_body, m_group, m_mask);
    }    bodyWorldChanged();
}

void BulletObject::bodyWorldChanged()
{
    // A joint's library constraint must never be in the world without both its bodies.
    for (WorldConstraint* constraint : m_constraints) {
        constraint->onBodyWorldChanged();
    }
}

// InWorld is left untouched on purpose of the callers: setDynamic takes the body out and relies on
// the flag to know that it must go back in. Like addBodyToWorld, it does nothing when the body is
// already on the wanted side.
void BulletObject::removeFromWorld()
{
    btSoftRigidDynamicsWorld* world = dynamicsWorld();
    if (m_body == nullptr || world == nullptr || m_body->getBroadphaseHandle() == nullptr) {
        return;
    }
    // Each kind leaves through its own call because the world keeps separate lists of rigid and
    // soft bodies besides the common one.
    if (btRigidBody* body = getRigidBody()) {
        world->removeRigidBody(body);
    } else if (btSoftBody* soft = getSoftBody()) {
        world->removeSoftBody(soft);
    } else {
        world->removeCollisionObject(m_body);
    }
    bodyWorldChanged();
}

// The body leaves first because the filter and the bounding box are taken over at entry. It is
// added whether or not InWorld is set, so call this only for an object that should be in the
// world.
void BulletObject::reenterWorldAsNew()
{
    if (m_body == nullptr) {
        return;
    }
    removeFromWorld();
    takeNewBodyValues();
    // The filter its kind gives it, whatever it entered with before.
    computeCollisionFilter(m_group, m_mask);
    addBodyToWorld();
}

void BulletObject::takeNewBodyValues()
{
    if (m_body == nullptr) {
        return;
    }
    // Forced, because the plain setter refuses to leave the states that disable deactivation or
    // simulation.
    m_body->forceActivationState(ACTIVE_TAG);
    m_body->setDeactivationTime(0);
    m_body->setHitFraction(1);
    m_body->setIslandTag(-1);
    m_body->setCompanionId(-1);
    // A new body stands at its object's pose.
    if (getSoftBody() == nullptr) {
        m_body->setWorldTransform(getLibraryTransform());
    }
    // Must follow the new world transform. With the old value the library would go on
    // interpolating from the previous pose.
    m_body->setInterpolationWorldTransform(m_body->getWorldTransform());
    m_body->setInterpolationLinearVelocity(btVector3(0, 0, 0));
    m_body->setInterpolationAngularVelocity(btVector3(0, 0, 0));
    if (btRigidBody* body = getRigidBody()) {
        body->clearForces();
        // The world-space inertia depends on the orientation, so it is recomputed after the pose
        // is set.
        body->updateInertiaTensor();
        if (BulletRigidBody* record = BulletRigidBody::fromBody(body)) {
            record->clearImpactSums();
        }
    }
}

// ---- Creation ----

bool BulletObject::createBody()
{
    // An existing body counts as success, so callers may ask again without checking. On every
    // false return m_body is still null.
    if (m_body != nullptr) {
        return true;
    }
    // A scale given while the object had no body has not reached its shape yet.
    if (m_shape != nullptr && !(m_data->m_shapeDesc.m_scale == getTransformedScale())) {
        refreshShape();
    }
    if (m_shape == nullptr) {
        requestShape();
        if (m_shape == nullptr) {
            return false;
        }
    }
    // A mesh shape may still be generated on a worker; a failed build ends the wait too.
    if (BulletShapeCache* cache = shapeCacheService()) {
        cache->waitForShape(m_shape.get());
    }
    // Still null after the wait means that the build failed, so there is nothing to make a body
    // from.
    btCollisionShape* shape = m_shape->getShape();
    if (shape == nullptr) {
        return false;
    }
    const btTransform transform = getLibraryTransform();
    BulletWorld* world = worldService();
    const uint8_t kind = m_data->m_shapeDesc.m_bodyKind;

    if (kind == BodyRigid) {
        // Built with mass 0; setRigidMass below puts in the real mass and inertia once the shape
        // is attached.
        btRigidBody::btRigidBodyConstructionInfo info(0, nullptr, shape, btVector3(0, 0, 0));
        auto* body = new BulletRigidBody(info);
        body->setWorldTransform(transform);
        body->setCollisionShape(shape);
        m_body = body;
        m_bodyKind = BodyRigid;
        setRigidMass(body);
    } else if (kind == BodySoft) {
        // A soft body is built against the world's shared info, so unlike the other kinds it
        // cannot exist before the world does.
        if (world == nullptr) {
            return false;
        }
        btSoftBody* soft = physics::buildSoftBody(world->getWorldInfo(), shape, m_data->m_shapeDesc, m_density);
        if (soft == nullptr) {
            return false;
        }
        m_body = soft;
        m_bodyKind = BodySoft;
    } else if (kind == BodyGhost) {
        auto* ghost = new btPairCachingGhostObject();
        ghost->setWorldTransform(transform);
        ghost->setCollisionShape(shape);
        ghost->setCollisionFlags(ghost->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE |
                                 btCollisionObject::CF_CHARACTER_OBJECT);
        m_body = ghost;
        m_bodyKind = BodyGhost;
    } else {
        KZ_LOG_WARNING("unknown body kind %u\n",
                       static_cast<unsigned>(kind));
        return false;
    }

    applyCollisionFlags();
    m_body->setFriction(m_friction);
    m_body->setRestitution(m_restitution);
    BulletWorld::setOwner(*m_body, static_cast<BaseObject*>(this));

    if (btRigidBody* body = getRigidBody()) {
        float linearDamping = m_data->m_linearDamping;
        float angularDamping = m_data->m_angularDamping;
        float linearSleep = m_data->m_linearSleepingFactor;
        float angularSleep = m_data->m_angularSleepingFactor;
        if (world != nullptr) {
            // The world's minimum damping applies only to objects without damping of their own.
            if ((m_physicsFlags & CustomDamping) == 0) {
                linearDamping = BulletWorld::applyDampingFloor(world->getMinLinearDamping(), linearDamping);
                angularDamping = BulletWorld::applyDampingFloor(world->getMinAngularDamping(), angularDamping);
            }
            // The record holds factors, not speeds: a factor of 0.5 with a world threshold of 0.8
            // gives 0.4. Without a world the factors themselves become the thresholds.
            linearSleep *= world->getLinearSleepingThreshold();
            angularSleep *= world->getAngularSleepingThreshold();
        }
        body->setDamping(linearDamping, angularDamping);
        body->setSleepingThresholds(linearSleep, angularSleep);
        body->setLinearVelocity(toBullet(m_data->m_linearVelocity));
        body->setAngularVelocity(toBullet(m_data->m_angularVelocity));
        if ((m_physicsFlags & CustomGravity) != 0) {
            // This flag has to be set before the body enters the world, since addRigidBody
            // overwrites the gravity of every non-static body that lacks it. That is also why the
            // other branch sets no gravity: entry supplies the world's.
            body->setFlags(body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
            body->setGravity(toBullet(m_gravity));
        } else {
            body->setFlags(body->getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
        }
        // The library's bodies come with the implicit gyroscopic term of the body switched on;
        // nothing switches the explicit one on as well, which would count the term twice.
        body->clearForces();
        body->updateInertiaTensor();
    }

    if ((m_physicsFlags & InWorld) != 0) {
        // A new body enters with the filter of its kind, as one switched on again does.
        computeCollisionFilter(m_group, m_mask);
        // Joints are told first; addBodyToWorld then ends with bodyWorldChanged, so they learn of
        // the body once it is really in.
        constraintsToWorld(true);
        addBodyToWorld();
    }
    return true;
}

// Leaves the object without a body but keeps m_shape, so createBody can build again from it.
// InWorld is cleared on the way: a caller that wants the new body back in the world must save the
// flag, as resetBodyTransform does.
void BulletObject::destroyBody()
{
    if (m_body == nullptr) {
        return;
    }
    // Joints leave before the body is deleted, because a library constraint refers to its bodies.
    constraintsToWorld(false);
    if ((m_physicsFlags & InWorld) != 0) {
        removeFromWorld();
        m_physicsFlags &= static_cast<uint8_t>(~InWorld);
    }
    if (btRigidBody* body = getRigidBody()) {
        // The library does not free a body's motion state, so it is deleted here.
        delete body->getMotionState();
        body->setMotionState(nullptr);
    }
    // A body left in the world by a caller that cleared InWorld itself must not dangle there.
    removeFromWorld();
    delete m_body;
    m_body = nullptr;
}

// ---- World membership ----

void BulletObject::addToWorld()
{
    if (m_body == nullptr || (m_physicsFlags & Independent) == 0) {
        return;
    }
    // Gathers the object and its ancestors, this first and the root last, to test them from the
    // top down. A chain of exactly kMaxChainLength objects still fits; one more keeps the object
    // out.
    const BaseObject* chain[kMaxChainLength];
    int count = 0;
    bool passes = true;
    for (const BaseObject* object = this; object != nullptr; object = object->getParent()) {
        if (count == kMaxChainLength) {
            KZ_LOG_WARNING("object deeper than %d levels stays out of the world\n", kMaxChainLength);
            passes = false;
            break;
        }
        chain[count++] = object;
    }
    if (passes) {
        // Each object must fit the variation of its direct parent. With three levels, chain[2]
        // supplies the first mask, chain[1] is tested against it, then chain[0] against the mask
        // of chain[1]. A root alone has nothing to be tested against and passes.
        uint32_t mask = chain[count - 1]->getVariation();
        for (int i = count - 2; i >= 0; --i) {
            if (!inVariation(chain[i], mask)) {
                passes = false;
                break;
            }
            mask = chain[i]->getVariation();
        }
    }
    if (passes) {
        m_physicsFlags |= InWorld;
        // Called with the current state, for its side effects: it renews the filter, shape and
        // mass, and enters the body because InWorld has just been set.
        setDynamic((m_physicsFlags & Dynamic) != 0);
    } else {
        m_physicsFlags &= static_cast<uint8_t>(~InWorld);
        removeFromWorld();
    }
}

// Also serves as the general re-entry path. The body leaves the world, changes, and comes back,
// because the library sorts rigid bodies into static and non-static when they are added. Without a
// shape nothing changes, not even the flag.
void BulletObject::setDynamic(bool dynamic)
{
    if (m_shape == nullptr) {
        return;
    }
    if (BulletShapeCache* cache = shapeCacheService()) {
        cache->waitForShape(m_shape.get());
    }
    if (dynamic) {
        m_physicsFlags |= Dynamic;
    } else {
        m_physicsFlags &= static_cast<uint8_t>(~Dynamic);
    }
    if ((m_physicsFlags & InWorld) != 0) {
        removeFromWorld();
    }
    computeCollisionFilter(m_group, m_mask);
    // Without a body the flag and filter are still recorded, and createBody reads the flag when it
    // builds one.
    if (m_body == nullptr) {
        return;
    }
    refreshShape();
    if (m_body == nullptr) {
        // The rebuild changed the body kind: the body is made anew, in the world when InWorld.
        createBody();
        return;
    }
    setFlag(m_body, btCollisionObject::CF_STATIC_OBJECT, !dynamic);
    // Looked up only after refreshShape, which may have done away with the body.
    btRigidBody* body = getRigidBody();
    if (body != nullptr) {
        setRigidMass(body);
    }
    // The rebuild takes a nested object out of the world.
    if ((m_physicsFlags & InWorld) != 0) {
        if (body != nullptr) {
            addBodyToWorld();
            if (dynamic) {
                // These are the velocities in the record, not those the body had before the
                // switch.
                body->setLinearVelocity(toBullet(m_data->m_linearVelocity));
                body->setAngularVelocity(toBullet(m_data->m_angularVelocity));
                body->clearForces();
                // The library puts a static body to sleep when it is added, so one that has just
                // turned dynamic must be woken or it would hang in place.
                body->activate(false);
            } else {
                // Otherwise the speed it had while dynamic would stay stored in a body that no
                // longer moves.
                body->setLinearVelocity(btVector3(0, 0, 0));
                body->setAngularVelocity(btVector3(0, 0, 0));
                body->clearForces();
            }
            body->updateInertiaTensor();
        } else {
            addBodyToWorld();
            if (m_bodyKind == BodySoft && dynamic) {
                m_body->activate(false);
            }
        }
    }
    copyVelocityCaches();
}

// Brings an existing body up to date with the object's settings without taking it out of the
// world. Friction and restitution apply to every kind, the rest to rigid bodies only.
void BulletObject::applyPhysicsSettings()
{
    if (m_body == nullptr) {
        return;
    }
    m_body->setFriction(m_friction);
    m_body->setRestitution(m_restitution);
    btRigidBody* body = getRigidBody();
    if (body == nullptr) {
        return;
    }
    if ((m_physicsFlags & Dynamic) == 0) {
        // Zero mass also makes the library set its static flag; gravity and damping do not matter
        // for such a body.
        body->setMassProps(0, btVector3(0, 0, 0));
        return;
    }
    BulletWorld* world = worldService();
    if ((m_physicsFlags & CustomGravity) != 0) {
        body->setFlags(body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
        body->setGravity(toBullet(m_gravity));
    } else {
        body->setFlags(body->getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
        if (world != nullptr) {
            // Set explicitly, unlike in createBody, because a body already in the world does not
            // pass through addRigidBody again to receive it.
            body->setGravity(world->getGravity());
        }
    }
    float linearDamping = m_data->m_linearDamping;
    float angularDamping = m_data->m_angularDamping;
    if ((m_physicsFlags & CustomDamping) == 0 && world != nullptr) {
        linearDamping = BulletWorld::applyDampingFloor(world->getMinLinearDamping(), linearDamping);
        angularDamping = BulletWorld::applyDampingFloor(world->getMinAngularDamping(), angularDamping);
    }
    body->setDamping(linearDamping, angularDamping);
    // Comes after gravity: setMassProps recomputes the gravity force as the new mass times the
    // stored acceleration.
    setRigidMass(body);
}

// ---- Transforms ----

void BulletObject::resetBodyTransform()
{
    // Carries the object's pose over to the body. For a dynamic object this is a restart: its
    // velocities return to those of the record, forces are dropped and the body is woken.
    const btTransform transform = getLibraryTransform();
    applyCollisionFlags();
    refreshShape();
    // A soft body is rebuilt before it is placed, because its transform call moves the nodes from
    // where they are: applying the pose to nodes already placed would add it a second time.
    // destroyBody clears InWorld, so the flag is saved and restored for createBody to see.
    if (m_bodyKind == BodySoft && m_body != nullptr) {
        const uint8_t inWorld = m_physicsFlags & InWorld;
        destroyBody();
        m_physicsFlags |= inWorld;
        createBody();
    } else if (m_body == nullptr && (m_physicsFlags & InWorld) != 0) {
        // The rebuild replaced a body of another kind.
        createBody();
    }
    if (m_body == nullptr) {
        return;
    }
    if (btSoftBody* soft = getSoftBody()) {
        soft->transform(transform);
    } else {
        placeBody(transform);
    }
    if ((m_physicsFlags & Dynamic) != 0) {
        if (btRigidBody* body = getRigidBody()) {
            body->setLinearVelocity(toBullet(m_data->m_linearVelocity));
            body->setAngularVelocity(toBullet(m_data->m_angularVelocity));
            body->clearForces();
            body->updateInertiaTensor();
        }
        m_body->activate(false);
    }
}

// Needs a body and does not check for one. It suits rigid and ghost bodies; a soft body keeps its
// positions in its nodes, so callers turn it away first.
void BulletObject::placeBody(const btTransform& transform)
{
    m_body->setWorldTransform(transform);
    if (btRigidBody* body = getRigidBody()) {
        // The interpolation pose is moved too, or the library would blend from the old place to
        // the new one as if the body had travelled there.
        body->setInterpolationWorldTransform(transform);
    }
    btSoftRigidDynamicsWorld* world = dynamicsWorld();
    if (world != nullptr && (m_physicsFlags & InWorld) != 0 && m_body->getBroadphaseHandle() != nullptr) {
        // Refreshes the broadphase box at once, so that queries made before the next step find the
        // body at its new place.
        world->updateSingleAabb(m_body);
    }
}

// Moves the body only: the scene object keeps its own position until syncBodyTransform copies the
// pose back.
void BulletObject::setWorldTransform(const Vector3<float>& position, const Quaternion<float>& rotation)
{
    if (m_body == nullptr || getSoftBody() != nullptr) {
        return;
    }
    placeBody(toBulletTransform(position, rotation));
}

void BulletObject::clearForces()
{
    if (btRigidBody* body = getRigidBody()) {
        body->clearForces();
    }
}

void BulletObject::updateTransformMatrix()
{
    // Asking early lets a mesh shape be generated on a worker before createBody has to wait for
    // it.
    if (m_shape == nullptr) {
        requestShape();
    }
    // The base call comes first because resetBodyTransform reads the transformed position and
    // rotation.
    BaseObject::updateTransformMatrix();
    if (m_body != nullptr && (getFlags() & OBJECT_FLAG_DO_NOT_TRANSFORM) == 0) {
        resetBodyTransform();
    }
}

// Copies the pose from the body to the object, the opposite of resetBodyTransform. Static objects
// are skipped unless forced, as the simulation does not move them. Without updateLocalTransform
// only the world matrix is written, and the local position and rotation stay as they were.
void BulletObject::syncBodyTransform(bool updateLocalTransform, bool force)
{
    if (((m_physicsFlags & Dynamic) == 0 && !force) || m_body == nullptr) {
        return;
    }
    const btTransform& transform = m_body->getWorldTransform();
    const Vector3<float> origin = fromBullet(transform.getOrigin());
    const Quaternion<float> rotation = fromBullet(transform.getRotation());

    Vector3<float> worldScale;
    if (updateLocalTransform) {
        if (m_parent != nullptr) {
            Quaternion<float> parentRotation = m_parent->getTransformedRotation();
            parentRotation.invert();
            const Vector3<float> parentScale = m_parent->getTransformedScale();
            const Matrix<float> parentInverse = m_parent->getTransformMatrix().getInverseAffine();
            // The body's pose is in world space, so it is taken back through the parent: with an
            // unrotated, unscaled parent at (10, 0, 0), a body at (12, 0, 0) gives the local
            // position (2, 0, 0). The base setters are named explicitly, so no override in this
            // class runs while the pose is copied back.
            BaseObject::setPosition(parentInverse.transformVector(origin));
            BaseObject::setRotation(rotation * parentRotation);
            worldScale = BaseObject::getScale() * parentScale;
        } else {
            BaseObject::setPosition(origin);
            BaseObject::setRotation(rotation);
            worldScale = BaseObject::getScale();
        }
    } else {
        worldScale = getTransformedScale();
    }

    // A root keeps its world matrix in its record, which clones may share.
    Matrix<float>* world = m_ownWorldMatrix;
    if (world == nullptr) {
        // Writing to the shared record would move the clones as well, so the object gets its own
        // first. The matrix address is taken only afterwards, since the record may have been
        // replaced.
        BaseObject::makeDataUnique();
        world = &BaseObject::m_data->m_matrix;
    }
    *world = fromBulletTransform(transform);
    if (!(worldScale == Vector3<float>(1.0f, 1.0f, 1.0f))) {
        // The scale acts in the object's own axes: scale matrix times the pose.
        const float s[3] = {worldScale.x, worldScale.y, worldScale.z};
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                // Row r takes the scale of axis r: a scale of (2, 1, 1) doubles the first row and
                // leaves the others. The loops stop at 3, so the translation is not scaled.
                world->m[r][c] *= s[r];
            }
        }
    }
    invalidateBounds();

    for (int32_t i = 0; i < getChildrenCount(); ++i) {
        BaseObject* child = getChild(i);
        // Physics children are left out because updating their matrix would reset their own bodies
        // to the scene pose and, if dynamic, restart their velocities.
        if (child->getType() != OBJECT_TYPE_PHYSICS) {
            child->updateTransformMatrix();
        }
    }
    copyVelocityCaches();
    if (m_octreeItem != nullptr) {
        m_octreeItem->addFlag(kItemFlagBodyMoved);
    }
}

// ---- Scene membership ----

void BulletObject::addToScene(OctreeItem* item)
{
    BaseObject::addToScene(item);
    if ((m_physicsFlags & InWorld) != 0 && m_body != nullptr) {
        removeFromWorld();
    }
    // Cleared before createBody, which would otherwise put the new body straight into the world.
    // Entry is left to addToWorld, after the transform is current and the variation checks have
    // passed.
    m_physicsFlags &= static_cast<uint8_t>(~InWorld);
    BulletWorld* world = worldService();
    if (world != nullptr && (world->getFlags() & BulletWorld::kFlagCreateBodiesOnEntry) != 0) {
        createBody();
        updateTransformMatrix();
        // A missing item counts as not suspended. With a suspended one the body exists but stays
        // outside the world.
        if (item == nullptr || (item->getFlags() & kItemFlagPhysicsSuspended) == 0) {
            addToWorld();
        }
    }
}

void BulletObject::removeFromScene(OctreeItem* item)
{
    BaseObject::removeFromScene(item);
    // Takes the body and its joints out of the world as well, so no separate removal is needed.
    destroyBody();
}

void BulletObject::octreeItemFlagsChanged(OctreeItem* item)
{
    BaseObject::octreeItemFlagsChanged(item);
    // Acts only when physics becomes suspended while the object is in the world. The body is kept,
    // unlike in removeFromScene, so a later addToWorld can enter it without building it again.
    if ((m_physicsFlags & InWorld) != 0 && m_body != nullptr && item != nullptr &&
        (item->getFlags() & kItemFlagPhysicsSuspended) != 0) {
        constraintsToWorld(false);
        m_physicsFlags &= static_cast<uint8_t>(~InWorld);
        removeFromWorld();
    }
}

} // namespace kz
