#pragma once

// A stand-in of the bike as replication sees it, and the other peer's copy of it, for the tests
// of networked scene objects and of the state synchroniser. Needs the physics services
// (tests/support/PhysicsServicesFixture.h) while the bodies exist.

#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/mp/kzObjectCollection.h"
#include "kz/mp/kzRemoteDummyObject.h"
#include "kz/mp/kzRemoteSceneObject.h"
#include "kz/physics/kzBulletObject.h"
#include "tests/support/PhysicsServicesFixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace zvtest {

using kz::BaseObject;
using kz::BulletObject;
using kz::HashKey;
using kz::Quaternion;
using kz::Vector3;
using kz::graphics::engine::DummyObject;
using kz::mp::ObjectCollection;
using kz::mp::RemoteDummyObject;
using kz::mp::RemoteSceneObject;

// The bike's shape as replication sees it: a root, the rigid body "BikeBody" with a mudguard body
// inside it, and the rider's bodies under a dummy with its own transform.
struct FakeBike {
    DummyObject* root = new DummyObject();
    BulletObject* bikeBody = physicstest::makeBox(Vector3<float>(0, 0, 0), true, Vector3<float>(0.8f, 0.3f, 0.3f));
    BulletObject* mudguard = physicstest::makeBox(Vector3<float>(0, -0.2f, 0.7f), true, Vector3<float>(0.2f, 0.1f, 0.1f));
    DummyObject* rider = new DummyObject();
    BulletObject* torso = physicstest::makeBox(Vector3<float>(0, 0.3f, 0), true, Vector3<float>(0.2f, 0.3f, 0.1f));
    BulletObject* head = physicstest::makeSphere(Vector3<float>(0, 0.8f, 0.1f), 0.15f, true);

    FakeBike()
    {
        name(root, "Bike");
        name(bikeBody, "BikeBody");
        name(mudguard, "Mudguard");
        name(rider, "Rider");
        name(torso, "Torso");
        name(head, "Head");
        root->setPosition(Vector3<float>(2, 5, -1));
        rider->setPosition(Vector3<float>(0, 0.6f, -0.2f));
        rider->setRotation(Quaternion<float>(Vector3<float>(1, 0, 0), 0.5f));
        root->addChild(bikeBody);
        bikeBody->addChild(mudguard);
        root->addChild(rider);
        rider->addChild(torso);
        rider->addChild(head);
        // The tree holds them now.
        for (BaseObject* o : std::vector<BaseObject*>{bikeBody, mudguard, rider, torso, head})
            o->release();
        root->updateTransformMatrix();
    }
    ~FakeBike()
    {
        if (root != nullptr)
            root->release();
    }

    // Into the physics world with their own motions; afterwards the root follows the bike body
    // and moves alone.
    void simulate()
    {
        for (BulletObject* body : {bikeBody, torso, head}) {
            ASSERT_TRUE(body->createBody());
            body->addToWorld();
        }
        bikeBody->setLinearVelocity(Vector3<float>(3, 4, 0));
        bikeBody->setAngularVelocity(Vector3<float>(0, 0.8f, 0));
        torso->setLinearVelocity(Vector3<float>(3, 4.5f, 0.5f));
        torso->setAngularVelocity(Vector3<float>(0.6f, 0, 0));
        head->setLinearVelocity(Vector3<float>(2.5f, 4, -0.3f));
        head->setAngularVelocity(Vector3<float>(0, 0, -1));
        root->addFlag(kz::OBJECT_FLAG_DO_NOT_TRANSFORM_CHILDREN);
    }
    void followBody()
    {
        root->setPosition(bikeBody->getPosition());
        root->setRotation(bikeBody->getRotation());
        root->updateTransformMatrix();
    }

    // Bodies without a world, moved along a straight line at `velocity` (units per second) from
    // where they are: placeAt(t) puts every body and the root where the line is at tick t.
    void startPath(const Vector3<float>& velocity)
    {
        m_velocity = velocity;
        m_rootStart = root->getPosition();
        for (BulletObject* body : {bikeBody, torso, head}) {
            ASSERT_TRUE(body->createBody());
            m_starts.push_back({body, body->getPosition(), body->getRotation()});
        }
    }
    Vector3<float> offsetAt(uint32_t tick) const { return m_velocity * (static_cast<float>(tick) / 60.0f); }
    void placeAt(uint32_t tick)
    {
        const Vector3<float> offset = offsetAt(tick);
        for (const PathStart& start : m_starts) {
            start.body->setWorldTransform(start.position + offset, start.rotation);
            start.body->setLinearVelocity(m_velocity);
            start.body->setAngularVelocity(Vector3<float>());
        }
        root->setPosition(m_rootStart + offset);
        root->updateTransformMatrix();
    }
    // Where the root is at tick t of the path.
    Vector3<float> rootAt(uint32_t tick) const { return m_rootStart + offsetAt(tick); }
    const Vector3<float>& velocity() const { return m_velocity; }

    static void name(BaseObject* object, const char* text) { object->setName(HashKey(text, true)); }

private:
    struct PathStart {
        BulletObject* body;
        Vector3<float> position;
        Quaternion<float> rotation;
    };
    std::vector<PathStart> m_starts;
    Vector3<float> m_velocity;
    Vector3<float> m_rootStart;
};

// The other peer's copy of the bike: the same model, its root replaced by a remote scene object
// and every rigid body by a remote dummy.
struct RemoteTwin {
    FakeBike model;
    RemoteSceneObject* remote = new RemoteSceneObject();
    ObjectCollection<RemoteDummyObject*> dummies;

    RemoteTwin()
    {
        RemoteSceneObject::replaceSceneObject(model.root, remote);
        model.root = nullptr; // released by the replacement
        RemoteDummyObject::replacePhysicsObjects(remote, kz::OBJECT_TYPE_PHYSICS, kz::OBJECT_TYPE_BULLET, dummies);
    }
    ~RemoteTwin()
    {
        remote->reset();
        remote->release();
    }
};

} // namespace zvtest
