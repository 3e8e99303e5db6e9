#pragma once

#include <cstdint>
#include <vector>

#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>
#include <LinearMath/btVector3.h>

#include "kz/base/kzHashMap.h"
#include "kz/base/kzList.h"

class btCollisionObject;
class btCollisionDispatcher;
class btCollisionObjectWrapper;
struct btBroadphasePair;
struct btDispatcherInfo;
class btManifoldPoint;
class btSoftRigidDynamicsWorld;
struct btSoftBodyWorldInfo;

namespace kz {

class BaseObject;
class BulletObject;

// What the world's registry and the physics objects need of a joint between physics objects; the constraint classes
// derive from it and register themselves on construction, unregister on destruction.
class WorldConstraint {
public:
    virtual bool isAdded() const = 0;
    virtual void rebuild() = 0;
    // The object is being destroyed: the constraint lets go of it (the object has already
    // unlinked the constraint from its own list).
    virtual void onObjectRemoved(BulletObject* object) = 0;
    // One of the joined objects' bodies entered or left the dynamics world.
    virtual void onBodyWorldChanged() {}

protected:
    ~WorldConstraint() = default;
};

// The process-wide physics service (service 38): the soft-rigid dynamics world it steps (not
// owned), the soft-body world information, the registry of live constraints, the damping floors
// and sleeping-threshold scales that bodies use, the flags that steer body creation and the
// library's contact-added hook, which hands every new contact to the physics objects' listeners.
class BulletWorld {
public:
    // Bodies are created as soon as physics objects enter a scene.
    static constexpr uint32_t kFlagCreateBodiesOnEntry = 0x1;
    // Physics objects skip creating bodies while set.
    static constexpr uint32_t kFlagBodyCreationSuspended = 0x2;

    // Installs the contact-added hook process-wide; the world may be null and set later. The hook
    // stays installed while any world is alive.
    explicit BulletWorld(btSoftRigidDynamicsWorld* world);
    ~BulletWorld();

    // The engine object a collision object stands for. The library's user pointer is the engine's
    // only when set through setOwner, which tags the object (user index 2): the contact hook
    // ignores whatever else others keep there.
    static void setOwner(btCollisionObject& object, BaseObject* owner);
    static BaseObject* getOwner(const btCollisionObject* object);

    BulletWorld(const BulletWorld&) = delete;
    BulletWorld& operator=(const BulletWorld&) = delete;

    btSoftRigidDynamicsWorld* getDynamicsWorld() const { return m_world; }
    void setDynamicsWorld(btSoftRigidDynamicsWorld* world);
    btSoftBodyWorldInfo& getWorldInfo() { return *m_worldInfo; }
    // Environment values back to their defaults; only with a dynamics world.
    void resetWorldInfo();

    // Always stored in the world information; also on the dynamics world when there is one.
    void setGravity(const btVector3& gravity);
    // The dynamics world's gravity; the world information's when there is no world yet.
    btVector3 getGravity() const;

    // The constraint solver's iteration count; nothing without a dynamics world, 0 read back then.
    void setSolverIterations(int iterations);
    int getSolverIterations() const;

    // Each does nothing without a dynamics world.
    void stepSimulation(float timeStep, int maxSubSteps, float fixedTimeStep);
    void clearForces();
    // Zeroes both impact sums of every non-static rigid body; only a PhysicsDynamicsWorld keeps them.
    void resetBodyContactSums();
    // For a world put back into a stored state: the broad phase's pairs let go of their collision
    // algorithms and contact manifolds (the pairs stay, so nothing has to be found again), the
    // broad phase resets its pool and the constraint solver forgets what it kept between steps.
    void resetPairCacheAndSolver();
    // Restarts the world as a fresh one holding the same objects: every collision object and
    // joint leaves the world; the broad phase (then empty, so its proxy ids start again), the
    // pair cache, the contact manifolds, the solver and the step's time remainder start afresh;
    // the bodies re-enter in `order` (only those that were in the world; the world's other
    // objects after them, in their old order), each with the values a new body starts with, and
    // the joints follow their bodies. Nothing without a dynamics world.
    void restartInOrder(const std::vector<BulletObject*>& order);

    // The dynamics world's own queries, unchanged; each does nothing without a dynamics world.
    // Every collision object the segment from `from` to `to` crosses goes to the callback.
    void rayTest(const btVector3& from, const btVector3& to, btCollisionWorld::RayResultCallback& callback) const;
    // Every contact point of the object (which need not be in the world) with the world's objects.
    void contactTest(btCollisionObject* object, btCollisionWorld::ContactResultCallback& callback) const;

    // Above this many live contact manifolds no new contact pair is made (the editor warns then).
    static constexpr int kMaxLiveManifolds = 1024;
    // Contact manifolds the dispatcher holds now; 0 without a dynamics world.
    int getLiveManifoldCount() const;
    // The dispatcher's near callback: the library's own, except that while more than
    // kMaxLiveManifolds manifolds are live a pair that holds none yet is passed over (no collision
    // algorithm is made for it, and one it already has does not run), so the count goes past the
    // cap by at most the one manifold a pair creates.
    static void cappedNearCallback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher,
                                   const btDispatcherInfo& info);

    // Registration order is kept; a second registration and an unknown unregistration do nothing.
    void registerConstraint(WorldConstraint* constraint);
    void unregisterConstraint(WorldConstraint* constraint);
    bool isConstraintRegistered(WorldConstraint* constraint) const { return m_constraintMap.contains(constraint); }
    int getConstraintCount() const { return m_constraints.getCount(); }
    const List<WorldConstraint*>& getConstraints() const { return m_constraints; }
    int getConstraintMapSizeClass() const { return m_constraintMap.getSizeClass(); }
    // rebuild() on every registered constraint that is added, in registration order.
    void rebuildConstraints();

    float getMinLinearDamping() const { return m_minLinearDamping; }
    float getMinAngularDamping() const { return m_minAngularDamping; }
    void setMinDamping(float linear, float angular)
    {
        m_minLinearDamping = linear;
        m_minAngularDamping = angular;
    }
    // floor + (1 - floor) * damping.
    static float applyDampingFloor(float floor, float damping) { return floor + (1.0f - floor) * damping; }

    float getLinearSleepingThreshold() const { return m_linearSleepingThreshold; }
    float getAngularSleepingThreshold() const { return m_angularSleepingThreshold; }
    void setLinearSleepingThreshold(float value) { m_linearSleepingThreshold = value; }
    void setAngularSleepingThreshold(float value) { m_angularSleepingThreshold = value; }

    uint32_t getFlags() const { return m_flags; }
    void setFlags(uint32_t flags) { m_flags = flags; }
    void addFlags(uint32_t bits) { m_flags |= bits; }
    void removeFlags(uint32_t bits) { m_flags &= ~bits; }

    // The library's contact-added callback. Hands the contact to the collision listener of each
    // physics object involved (objects not owned through setOwner are passed over); a point on a shape whose contact-response byte (the shape's user
    // index) is 0 is made to carry no impulse. Always returns false.
    static bool onContactAdded(btManifoldPoint& point, const btCollisionObjectWrapper* object0, int part0,
                               int index0, const btCollisionObjectWrapper* object1, int part1, int index1);

private:
    HashMap<WorldConstraint*, List<WorldConstraint*>::Node*> m_constraintMap{0};
    List<WorldConstraint*> m_constraints;
    btSoftRigidDynamicsWorld* m_world = nullptr;
    btSoftBodyWorldInfo* m_worldInfo = nullptr;
    float m_minLinearDamping = 0.0f;
    float m_minAngularDamping = 0.0f;
    float m_linearSleepingThreshold = 1.0f;
    float m_angularSleepingThreshold = 1.0f;
    uint32_t m_flags = kFlagCreateBodiesOnEntry;
};

} // namespace kz
