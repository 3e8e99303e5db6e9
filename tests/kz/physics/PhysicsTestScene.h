/*
 * Sets up a small Bullet world for tests from the library's dispatcher and broadphase joined to
 * the solver and dynamics world under test. Shapes come from box() and become bodies in the world
 * through addBody(). The pointers both return stay owned by the scene and are valid only while it
 * lives.
 */
#pragma once

#include <memory>
#include <vector>

#include <btBulletDynamicsCommon.h>

#include "kz/physics/kzPhysicsDynamicsWorld.h"
#include "kz/physics/kzPhysicsSolver.h"

namespace pbtest {

// A world of our solver and dynamics world, with the start-up's solver mode, and helpers that add
// boxes. Owns everything it creates.
struct Scene {
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    kz::PhysicsSolver solver;
    // Takes pointers to the members above, so it has to be declared after them; it is then built
    // last of these and destroyed first.
    kz::PhysicsDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
    std::vector<std::unique_ptr<btCollisionShape>> shapes;
    std::vector<std::unique_ptr<btRigidBody>> bodies;

    Scene()
    {
        world.setGravity(btVector3(0, -10, 0));
        world.getSolverInfo().m_solverMode = 340;
    }
    ~Scene()
    {
        // The vector of bodies is destroyed before the world, which would otherwise still point at
        // freed bodies.
        for (auto& body : bodies) {
            world.removeRigidBody(body.get());
        }
    }

    btBoxShape* box(const btVector3& halfExtents)
    {
        auto* shape = new btBoxShape(halfExtents);
        shapes.emplace_back(shape);
        return static_cast<btBoxShape*>(shape);
    }

    kz::BulletRigidBody* addBody(btCollisionShape* shape, btScalar mass, const btVector3& position)
    {
        btVector3 inertia(0, 0, 0);
        // Bullet treats mass 0 as static, and the inertia then stays zero.
        if (mass > 0) {
            shape->calculateLocalInertia(mass, inertia);
        }
        btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, shape, inertia);
        info.m_startWorldTransform.setIdentity();
        info.m_startWorldTransform.setOrigin(position);
        auto* body = new kz::BulletRigidBody(info);
        bodies.emplace_back(body);
        world.addRigidBody(body);
        return body;
    }
};

} // namespace pbtest
