#pragma once

class btBroadphaseInterface;
class btCollisionDispatcher;
class btDefaultCollisionConfiguration;

namespace kz {

class BulletShapeCache;
class BulletWorld;
class PhysicsDynamicsWorld;
class PhysicsSolver;

// The physics half of start-up: the five library objects of the world with their fixed values,
// the physics world service over them and the collision-shape cache. The program keeps this
// owner, registers getWorld() as service 38 and getShapeCache() as service 39, and deletes it
// (or calls shutdown) when it shuts down.
class PhysicsSetup {
public:
    // Builds everything; null (nothing left behind, logged) when an allocation fails.
    static PhysicsSetup* create();
    ~PhysicsSetup();

    PhysicsSetup(const PhysicsSetup&) = delete;
    PhysicsSetup& operator=(const PhysicsSetup&) = delete;

    // The service and the cache first, then the dynamics world, the solver, the broadphase, the
    // dispatcher and the collision configuration. A second call does nothing.
    void shutdown();

    BulletWorld* getWorld() const { return m_world; }
    BulletShapeCache* getShapeCache() const { return m_shapeCache; }
    PhysicsDynamicsWorld* getDynamicsWorld() const { return m_dynamicsWorld; }
    PhysicsSolver* getSolver() const { return m_solver; }
    btBroadphaseInterface* getBroadphase() const { return m_broadphase; }
    btCollisionDispatcher* getDispatcher() const { return m_dispatcher; }
    btDefaultCollisionConfiguration* getCollisionConfiguration() const { return m_configuration; }

private:
    PhysicsSetup() = default;

    btDefaultCollisionConfiguration* m_configuration = nullptr;
    btCollisionDispatcher* m_dispatcher = nullptr;
    btBroadphaseInterface* m_broadphase = nullptr;
    PhysicsSolver* m_solver = nullptr;
    PhysicsDynamicsWorld* m_dynamicsWorld = nullptr;
    BulletWorld* m_world = nullptr;
    BulletShapeCache* m_shapeCache = nullptr;
};

} // namespace kz
