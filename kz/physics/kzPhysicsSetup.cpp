/*
 * Builds the whole physics stack in dependency order and takes it down in reverse. create()
 * returns either a complete setup or null; on failure it deletes the partial setup, whose
 * destructor frees what exists through shutdown(). The library parts come first, then the dynamics
 * world over them, and last the BulletWorld and the shape cache.
 */
#include "kz/physics/kzPhysicsSetup.h"

#include <new>

#include <btBulletDynamicsCommon.h>

#include "kz/base/kzLogSink.h"
#include "kz/physics/kzBulletShapeCache.h"
#include "kz/physics/kzBulletWorld.h"
#include "kz/physics/kzPhysicsDynamicsWorld.h"
#include "kz/physics/kzPhysicsSolver.h"

namespace kz {

namespace {

// SOLVER_SIMD | SOLVER_DISABLE_VELOCITY_DEPENDENT_FRICTION_DIRECTION | SOLVER_USE_2_FRICTION_DIRECTIONS
// | SOLVER_USE_WARMSTARTING.
constexpr int kSolverMode = 340;

} // namespace

PhysicsSetup* PhysicsSetup::create()
{
    PhysicsSetup* setup = new (std::nothrow) PhysicsSetup();
    if (setup == nullptr) {
        return nullptr;
    }
    // The stack-allocator values have no field in this library version.
    btDefaultCollisionConstructionInfo info;
    // Null pools make the configuration allocate and own its pools, here with 1024 elements each.
    info.m_persistentManifoldPool = nullptr;
    info.m_collisionAlgorithmPool = nullptr;
    info.m_defaultMaxPersistentManifoldPoolSize = 1024;
    info.m_defaultMaxCollisionAlgorithmPoolSize = 1024;
    // Zero adds no size of its own, so the pool's elements are sized for the library's built-in
    // algorithms.
    info.m_customCollisionAlgorithmMaxElementSize = 0;
    info.m_useEpaPenetrationAlgorithm = 1;

    setup->m_configuration = new (std::nothrow) btDefaultCollisionConfiguration(info);
    if (setup->m_configuration != nullptr) {
        setup->m_dispatcher = new (std::nothrow) btCollisionDispatcher(setup->m_configuration);
    }
    if (setup->m_dispatcher != nullptr) {
        setup->m_dispatcher->setNearCallback(&BulletWorld::cappedNearCallback);
    }
    // Given no pair cache, the broadphase creates and owns one.
    setup->m_broadphase = new (std::nothrow) btDbvtBroadphase(nullptr);
    // The library's aligned allocator has no non-throwing form.
    setup->m_solver = new PhysicsSolver();
    if (setup->m_dispatcher != nullptr && setup->m_broadphase != nullptr && setup->m_solver != nullptr) {
        setup->m_dynamicsWorld = new PhysicsDynamicsWorld(
            setup->m_dispatcher, setup->m_broadphase, setup->m_solver, setup->m_configuration, nullptr);
    }
    // One check covers every part above, since the dynamics world is only made when the parts it
    // needs exist.
    if (setup->m_dynamicsWorld == nullptr) {
        KZ_LOG_ERROR("cannot create the physics world\n");
        delete setup;
        return nullptr;
    }
    setup->m_dynamicsWorld->setGravity(btVector3(0, -10, 0));
    // 340 is 256 + 64 + 16 + 4, the four flags in the order listed above. The assignment replaces
    // the library's default mode, so a flag left out of the sum is off.
    setup->m_dynamicsWorld->getSolverInfo().m_solverMode = kSolverMode;

    setup->m_world = new (std::nothrow) BulletWorld(setup->m_dynamicsWorld);
    setup->m_shapeCache = new (std::nothrow) BulletShapeCache();
    if (setup->m_world == nullptr || setup->m_shapeCache == nullptr) {
        KZ_LOG_ERROR("cannot create the physics services\n");
        delete setup;
        return nullptr;
    }
    setup->m_world->removeFlags(BulletWorld::kFlagCreateBodiesOnEntry);
    setup->m_world->setLinearSleepingThreshold(0.1f);
    setup->m_world->setAngularSleepingThreshold(1.0f);
    return setup;
}

PhysicsSetup::~PhysicsSetup()
{
    shutdown();
}

void PhysicsSetup::shutdown()
{
    // BulletWorld goes before the dynamics world it was built over. That world's destructor still
    // uses the broadphase and dispatcher, so they must outlive it, and the configuration goes last
    // because it owns the dispatcher's pools. Each pointer is nulled, so the destructor may follow
    // an explicit shutdown() without deleting twice.
    delete m_world;
    m_world = nullptr;
    delete m_shapeCache;
    m_shapeCache = nullptr;
    delete m_dynamicsWorld;
    m_dynamicsWorld = nullptr;
    delete m_solver;
    m_solver = nullptr;
    delete m_broadphase;
    m_broadphase = nullptr;
    delete m_dispatcher;
    m_dispatcher = nullptr;
    delete m_configuration;
    m_configuration = nullptr;
}

} // namespace kz
