#pragma once

#include <cstdint>

#include "kz/base/kzList.h"
#include "kz/base/kzQuaternion.h"
#include "kz/base/kzRef.h"
#include "kz/base/kzVector3.h"
#include "kz/physics/kzBulletShapeDesc.h"
#include "kz/physics/kzPhysicsObject.h"
#include "kz/system/kzServiceRegistry.h"

class btCollisionObject;
class btManifoldPoint;
class btRigidBody;
class btSoftBody;
class btTransform;
class btVector3;

namespace kz {

class BulletCollisionShape;
class BulletShapeCache;
class BulletWorld;
class WorldConstraint;

// One collision object of the physics library (rigid body, soft body or ghost) as a scene object.
// Its settings live in a shared copy-on-write record; its shape comes from the shape cache; the
// physics world and the cache are reached as services 38 and 39.
//
// getPosition and getRotation hide the base object's local-transform accessors on purpose: on a
// BulletObject they answer for the body (use BaseObject::getPosition for the local value).
class BulletObject : public physics::PhysicsObject {
public:
    using ShapeDesc = BulletShapeDesc;

    enum BodyKind : uint8_t { BodyRigid = 0, BodySoft = 1, BodyGhost = 2 };

    // m_physicsFlags.
    static constexpr uint8_t InWorld = 0x01;
    static constexpr uint8_t Independent = 0x02;
    static constexpr uint8_t Merged = 0x04;
    static constexpr uint8_t Dynamic = 0x08;
    static constexpr uint8_t DynamicAuthored = 0x10;
    static constexpr uint8_t CustomGravity = 0x20;
    static constexpr uint8_t CustomDamping = 0x40;
    static constexpr uint8_t KeepStaticContacts = 0x80;

    // Collision-flag bits (getCollisionFlags). The body's own bits are the library's; kBikePartFlag is
    // kept in the object only: the bike marks its bodies with it, and the library gives the same
    // bit another meaning (per-contact stiffness and damping), so it never reaches the body.
    static constexpr uint32_t kStaticObjectFlag = 0x01;
    static constexpr uint32_t kNoContactResponseFlag = 0x04;
    static constexpr uint32_t kBikePartFlag = 0x80;

    // Collision filter of every static body.
    static constexpr uint16_t kStaticGroup = 0x0002;
    static constexpr uint16_t kStaticMask = 0xFFFD;

    // Told of every new contact of the object's body by the physics world's contact hook.
    class CollisionCallback {
    public:
        virtual ~CollisionCallback() = default;
        // normal points towards self; distance is negative when the bodies overlap.
        virtual void onContact(btManifoldPoint& point, BulletObject* self, BaseObject* other, const btVector3& selfPoint,
                               const btVector3& otherPoint, const btVector3& normal, float distance,
                               const btCollisionObject* selfObject, int selfPart, int selfIndex,
                               const btCollisionObject* otherObject, int otherPart, int otherIndex) = 0;
    };

    // The shared settings record; written only after makeDataUnique.
    class BulletObjectData : public ReferenceCounted {
    public:
        BulletObjectData() { addRef(); }

        Vector3<float> m_startPosition;
        Vector3<float> m_startScale{1.0f, 1.0f, 1.0f};
        Vector3<float> m_linearVelocity;
        Vector3<float> m_angularVelocity;
        Quaternion<float> m_startRotation;
        float m_density = 1.0f;
        float m_linearDamping = 0.0f;
        float m_angularDamping = 0.0f;
        float m_linearSleepingFactor = 0.001f;
        float m_angularSleepingFactor = 0.001f;
        ShapeDesc m_shapeDesc;
        int32_t m_group = 1;
        int32_t m_mask = -1;
    };

    // Bytes of the record's fixed part before the shape description.
    static constexpr int kFixedRecordBytes = 89;

    BulletObject();
    BulletObject(BulletWorld* world, BulletShapeCache* cache, const ShapeDesc& desc, bool dynamic, int32_t group,
                 int32_t mask, float density, float friction, float restitution, float linearDamping,
                 float angularDamping);
    ~BulletObject() override;

    // ---- Virtual operations ----
    BaseObject* clone(bool withChildren, uint32_t variationMask) override;
    bool write(OutputStream& out) override;
    bool read(InputStream& in) override;
    bool writeAfter(OutputStream& out) override;
    bool readAfter(InputStream& in) override;
    // The base update, then the body is placed anew (unless OBJECT_FLAG_DO_NOT_TRANSFORM).
    void updateTransformMatrix() override;
    // The removed subtree's physics objects become independent again first.
    void removeChild(BaseObject* child) override;
    void addToScene(OctreeItem* item) override;
    void removeFromScene(OctreeItem* item) override;
    void octreeItemFlagsChanged(OctreeItem* item) override;

    // Type OBJECT_TYPE_PHYSICS, sub-type OBJECT_TYPE_BULLET.
    static bool isBulletObject(const BaseObject* object);

    // ---- Record ----
    BulletObjectData* getBulletData() const { return m_data.get(); }
    // Creates a default record when there is none; replaces a shared one by a private copy.
    void makeDataUnique();

    // ---- Accessors ----
    Vector3<float> getPosition() const;
    Quaternion<float> getRotation() const;
    Vector3<float> getLinearVelocity() const;
    Vector3<float> getAngularVelocity() const;
    const Vector3<float>& getStartPosition() const { return m_data->m_startPosition; }
    Vector3<float> getVelocityAtPoint(const Vector3<float>& worldPoint) const;
    void setLinearVelocity(const Vector3<float>& velocity);
    void setAngularVelocity(const Vector3<float>& velocity);
    void setStartTransform(const Vector3<float>& position, const Vector3<float>& scale,
                           const Quaternion<float>& rotation);
    void resetToStart(bool refilter);
    void setCollisionFilter(int32_t group, int32_t mask);
    void setBodySettings(const ShapeDesc& desc);
    void applyForce(const Vector3<float>& force, const Vector3<float>& relativePosition);
    void applyLocalTorque(const Vector3<float>& torque);
    // World-space torque added to the torque of the next step (times the angular factor).
    void applyTorque(const Vector3<float>& torque);
    // Velocity change of impulse x inverse mass x linear factor, now; the body is not woken.
    void applyCentralImpulse(const Vector3<float>& impulse);
    // Continuous collision of the body (0 switches it off); nothing and 0 without a body.
    void setCcdMotionThreshold(float threshold);
    float getCcdMotionThreshold() const;
    void setCcdSweptSphereRadius(float radius);
    float getCcdSweptSphereRadius() const;
    // The body's library flags plus the object's own bits (kBikePartFlag).
    uint32_t getCollisionFlags() const;
    // Only the object's own bits are set and cleared here; the library's follow the object's state.
    void addCollisionFlags(uint32_t bits) { m_ownCollisionFlags |= bits & kBikePartFlag; }
    void removeCollisionFlags(uint32_t bits) { m_ownCollisionFlags &= ~(bits & kBikePartFlag); }
    // Whether a crashed rider's hands may hold on to the object. The game sets it from the
    // object's library data; it lives only here, at run time (neither the record nor the shape
    // description stores it), and copies keep it.
    bool isGrabbable() const { return m_grabbable; }
    void setGrabbable(bool grabbable) { m_grabbable = grabbable; }
    void setActive(bool active);
    // Puts the body (rigid or ghost) at a world pose; the scene object's matrices are left alone.
    void setWorldTransform(const Vector3<float>& position, const Quaternion<float>& rotation);
    // Drops the force and torque accumulated for the next step.
    void clearForces();
    void addConstraint(WorldConstraint* constraint);
    void removeConstraint(WorldConstraint* constraint);
    const List<WorldConstraint*>& getConstraints() const { return m_constraints; }
    // The leaf physics object that supplied compound part `index` of this object's body, or null.
    BulletObject* getPartObject(int32_t index);

    uint16_t getGroup() const { return m_group; }
    uint16_t getMask() const { return m_mask; }
    float getDensity() const { return m_density; }
    float getFriction() const { return m_friction; }
    float getRestitution() const { return m_restitution; }
    void setFriction(float friction) { m_friction = friction; }
    // The density the mass is computed from; the record keeps its own for resets.
    void setDensity(float density) { m_density = density; }
    void setRestitution(float restitution) { m_restitution = restitution; }
    const Vector3<float>& getGravity() const { return m_gravity; }
    void setGravity(const Vector3<float>& gravity) { m_gravity = gravity; }
    uint8_t getPhysicsFlags() const { return m_physicsFlags; }
    void addPhysicsFlags(uint8_t bits) { m_physicsFlags = static_cast<uint8_t>(m_physicsFlags | bits); }
    void removePhysicsFlags(uint8_t bits) { m_physicsFlags = static_cast<uint8_t>(m_physicsFlags & ~bits); }
    uint8_t getBodyKind() const { return m_bodyKind; }
    int32_t getBulletUserValue() const { return m_userValue; }
    void setBulletUserValue(int32_t value) { m_userValue = value; }
    CollisionCallback* getCollisionCallback() const { return m_collisionCallback; }
    void setCollisionCallback(CollisionCallback* callback) { m_collisionCallback = callback; }
    BulletCollisionShape* getShape() const { return m_shape.get(); }
    btCollisionObject* getBody() const { return m_body; }
    // The body when it is a rigid body, else null.
    btRigidBody* getRigidBody() const;
    // Impact sum 0 or 1 accumulated by the solver over the last step(s); 0 without a rigid body.
    float getImpactSum(int index) const;
    // Zeroes every sum of the object's rigid body (impact sums and the last step's impulses);
    // nothing without one.
    void clearImpactSums();
    // The total normal and friction impulse the solver gave the rigid body in the last step; 0
    // without one.
    float getNormalImpulse() const;
    float getFrictionImpulse() const;
    // The game tick of the body's last contact sound; 0 until one plays. Copies start at 0.
    uint32_t getLastSoundTick() const { return m_lastSoundTick; }
    void setLastSoundTick(uint32_t tick) { m_lastSoundTick = tick; }

    // ---- Body life cycle (kzBulletObjectBody.cpp) ----
    // Octree item flags read here: physics suspended for the item's objects; a body moved.
    static constexpr uint32_t kItemFlagPhysicsSuspended = 0x0002;
    static constexpr uint32_t kItemFlagBodyMoved = 0x0040;
    // Objects and ancestors a world transform or a world-membership test may walk.
    static constexpr int kMaxChainLength = 64;

    // The group and mask the body enters the world with, from the dynamic state and the flags.
    void computeCollisionFilter(uint16_t& group, uint16_t& mask) const;
    // The object's world pose as a library transform (rotation from the root down, no scale).
    btTransform getLibraryTransform() const;
    // Builds the collision object from the shape (waiting for a shape still being generated);
    // true when there is a body afterwards. Enters the world at once when InWorld is set.
    bool createBody();
    // Out of the world (InWorld cleared) and deleted, with the constraints taken out first.
    void destroyBody();
    // Into the world when independent and every ancestor is in the current variation; out
    // otherwise.
    void addToWorld();
    // Takes the body out of the world by its kind; InWorld is the caller's.
    void removeFromWorld();
    // For a world restarted in order: the body, out of the world, takes the values a new body
    // starts with (at its object's pose, awake, no deactivation time, its interpolation there and
    // at rest, no forces, no impact sums) and enters the world again; its joints follow.
    void reenterWorldAsNew();
    // The values the library gives a new body, as above, without entering the world.
    void takeNewBodyValues();
    void setDynamic(bool dynamic);
    // Friction, restitution, gravity, damping and mass handed to the existing body again.
    void applyPhysicsSettings();
    // Places the body at the object's world pose and gives it its start motion again.
    void resetBodyTransform();
    // Copies the simulated pose back into the world matrix (and, when asked, the local
    // transform); static bodies only with force.
    void syncBodyTransform(bool updateLocalTransform, bool force);
    btSoftBody* getSoftBody() const;

    // ---- Compound hierarchies (kzBulletCompound.cpp) ----
    // Keeps the shape in step with the description, the world scale and the nested physics
    // objects; with force also bakes the nested objects into the description.
    void rebuildShape(bool force);
    void refreshShape() { rebuildShape(false); }
    void bakeShape() { rebuildShape(true); }
    // Merges every leaf physics object under the child into this object's compound shape;
    // returns how many leaves were met.
    int mergeChildShapes(BaseObject* child);
    // The subtree's physics objects own bodies again; this description is marked for rehashing.
    void releaseSubtree(BaseObject* subtree);

private:
    void clearForRead();
    void requestShape();
    // The body at a world transform, its broad-phase bounds kept in step.
    void placeBody(const btTransform& transform);
    // Adds the existing body to the world by its kind with the working filter.
    void addBodyToWorld();
    void applyCollisionFlags();
    void setRigidMass(btRigidBody* body);
    void copyVelocityCaches();
    // Every attached constraint enters / leaves the world.
    void constraintsToWorld(bool enter);
    // Tells every attached constraint that the body entered or left the world.
    void bodyWorldChanged();
    // The body takes the library shape of m_shape (pairs of the old shape dropped first).
    void updateBodyShape();
    // Places one library shape (or a compound child of it) into this object's compound.
    void placeMergedShape(BulletCollisionShape* part, const btTransform& transform, BulletObject* leaf);
    // Gives this object a compound shape of its own to merge into.
    void makeCompoundUnique();
    void bakeDescription();
    void flattenNestedObjects();
    // Counts leaf parts while walking the subtree; returns the object holding part `index`.
    static BulletObject* findPart(BaseObject* node, uint32_t parentMask, int32_t& index);
    static bool holdsBulletObject(BaseObject* node);
    static bool inVariation(const BaseObject* child, uint32_t parentMask);

    Vector3<float> m_cachedLinearVelocity;
    Vector3<float> m_cachedAngularVelocity;
    uint16_t m_group = 1;
    uint16_t m_mask = 0xFFFF;
    float m_density = 1.0f;
    float m_restitution = 0.0f;
    float m_friction = 1.0f;
    Vector3<float> m_gravity;
    Ref<BulletObjectData> m_data;
    btCollisionObject* m_body = nullptr;
    Ref<BulletCollisionShape> m_shape;
    uint8_t m_bodyKind = BodyRigid;
    uint8_t m_physicsFlags = Independent;
    int32_t m_userValue = 0;
    List<WorldConstraint*> m_constraints;
    CollisionCallback* m_collisionCallback = nullptr;
    uint32_t m_lastSoundTick = 0;
    uint32_t m_ownCollisionFlags = 0;
    bool m_grabbable = false;
};

// Registers BulletObject (sub-type 1) in the object serializer's physics factory.
void registerPhysicsObjectKinds();

} // namespace kz
