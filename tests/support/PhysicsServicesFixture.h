/*
 * Gives a test a physics world for its lifetime and helpers to fill it. The fixture creates the
 * setup and publishes its world and shape cache as services until it is destroyed. The make
 * functions only build and position an object; inWorld tells whether its body has been added to a
 * world.
 */
#pragma once

#include <memory>

#include <btBulletDynamicsCommon.h>

#include "kz/physics/kzBulletObject.h"
#include "kz/physics/kzBulletWorld.h"
#include "kz/physics/kzPhysicsDynamicsWorld.h"
#include "kz/physics/kzPhysicsSetup.h"
#include "kz/system/kzServiceRegistry.h"

namespace physicstest {

// The physics world and shape cache registered as the program does, for one test.
struct PhysicsServices {
    kz::ServiceRegistry registry;
    std::unique_ptr<kz::PhysicsSetup> setup{kz::PhysicsSetup::create()};

    PhysicsServices()
    {
        kz::registerService(setup->getWorld(), kz::ServicePhysicsWorld);
        kz::registerService(setup->getShapeCache(), kz::ServiceShapeCache);
    }
    // The body runs before the members go, so both services are withdrawn while setup still
    // exists.
    ~PhysicsServices()
    {
        kz::unregisterService(kz::ServicePhysicsWorld);
        kz::unregisterService(kz::ServiceShapeCache);
    }

    kz::BulletWorld* world() const { return setup->getWorld(); }
    kz::PhysicsDynamicsWorld* dynamics() const { return setup->getDynamicsWorld(); }
    void step(int steps) const
    {
        for (int i = 0; i < steps; ++i) {
            // Frame time equals the fixed step, so each call asks for one tick: step(60) covers
            // one simulated second.
            world()->stepSimulation(1.0f / 60.0f, 1, 1.0f / 60.0f);
        }
    }
};

inline kz::BulletObject* makeBox(const kz::Vector3<float>& position, bool dynamic,
                                 const kz::Vector3<float>& halfExtents = kz::Vector3<float>(0.5f, 0.5f, 0.5f))
{
    kz::BulletObject::ShapeDesc desc;
    desc.setBox(halfExtents, kz::Vector3<float>(1, 1, 1));
    auto* object = new kz::BulletObject(nullptr, nullptr, desc, dynamic, 1, -1, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f);
    object->setPosition(position);
    return object;
}

inline kz::BulletObject* makeSphere(const kz::Vector3<float>& position, float radius, bool dynamic)
{
    kz::BulletObject::ShapeDesc desc;
    desc.setSphere(radius, kz::Vector3<float>(1, 1, 1));
    auto* object = new kz::BulletObject(nullptr, nullptr, desc, dynamic, 1, -1, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f);
    object->setPosition(position);
    return object;
}

inline bool inWorld(const kz::BulletObject* object)
{
    // Bullet sets this handle when a body joins a collision world and clears it on removal.
    return object->getBody() != nullptr && object->getBody()->getBroadphaseHandle() != nullptr;
}

} // namespace physicstest
