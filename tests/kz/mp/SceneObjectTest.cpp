#include "kz/graphics/engine/kzDummyObject.h"
#include "kz/mp/kzNetworkedBulletObject.h"
#include "kz/mp/kzNetworkedSceneObject.h"
#include "kz/mp/kzRemoteDummyObject.h"
#include "kz/mp/kzRemoteSceneObject.h"
#include "kz/mp/kzStateReader.h"
#include "kz/mp/kzStateWriter.h"
#include "kz/physics/kzBulletObject.h"
#include "tests/support/PhysicsServicesFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SceneTestHelpers.h"

#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using kz::BaseObject;
using kz::BulletObject;
using kz::HashKey;
using kz::Quaternion;
using kz::Vector3;
using kz::graphics::engine::DummyObject;
using kz::mp::NetworkedBulletObject;
using kz::mp::NetworkedSceneObject;
using kz::mp::ObjectCollection;
using kz::mp::RemoteDummyObject;
using kz::mp::RemoteSceneObject;
using kz::mp::StateReader;
using kz::mp::StateWriter;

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

    static void name(BaseObject* object, const char* text) { object->setName(HashKey(text, true)); }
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

std::string memberName(const kz::mp::NetworkObject* member)
{
    return member->getSettings().m_name.text.getData();
}

TEST(NetworkedSceneObject, MembersAreTheOuterBodiesInDepthFirstOrderOnBothPeers)
{
    physicstest::PhysicsServices physics;
    FakeBike bike;
    NetworkedSceneObject local;
    local.setRootObject(bike.root);
    local.init(0);
    ASSERT_EQ(local.getMemberCount(), 3);
    RemoteTwin twin;
    EXPECT_EQ(twin.dummies.getCount(), 4); // the mudguard too
    twin.remote->init(0);
    ASSERT_EQ(twin.remote->getMemberCount(), 3);
    const char* expected[] = {"BikeBody", "Torso", "Head"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(memberName(local.getMember(i)), expected[i]);
        EXPECT_EQ(local.getMember(i)->getId(), uint32_t(i));
        EXPECT_EQ(memberName(twin.remote->getMember(i)), expected[i]);
        EXPECT_EQ(twin.remote->getMember(i)->getId(), uint32_t(i));
    }
    EXPECT_EQ(local.getBodyMember(), local.getMember(0));
    // The remote tree keeps the model's shape and order.
    EXPECT_EQ(twin.remote->getName(), HashKey("Bike"));
    ASSERT_EQ(twin.remote->getChildrenCount(), 2);
    EXPECT_EQ(twin.remote->getChild(0)->getName(), HashKey("BikeBody"));
    EXPECT_EQ(twin.remote->getChild(0)->getSubType(), kz::OBJECT_TYPE_REMOTE_DUMMY);
    EXPECT_EQ(twin.remote->getPosition(), Vector3<float>(2, 5, -1));
    local.reset();
    EXPECT_EQ(local.getMemberCount(), 0);
}

TEST(NetworkedSceneObject, TheRemoteTwinFollowsTheSimulatedBike)
{
    physicstest::PhysicsServices physics;
    FakeBike bike;
    bike.simulate();
    NetworkedSceneObject local;
    local.setId(3);
    local.setRootObject(bike.root);
    RemoteTwin twin;
    twin.remote->setId(3);
    {
        zvtest::LogCapture quiet;
        local.init(0);
        twin.remote->init(0);
    }
    const BulletObject* bodies[] = {bike.bikeBody, bike.torso, bike.head};
    const float step = twin.remote->getQuantizers().m_position.getChannel(0).m_step;
    const float sqrt3 = std::sqrt(3.0f);
    unsigned char buffer[512];
    int sent = 0;
    for (uint32_t tick = 0; tick <= 120; ++tick) {
        if (tick > 0) {
            physics.step(1);
            bike.followBody();
        }
        if ((tick - local.getLastTick()) % 4 == 0) {
            local.setTick(tick);
            StateWriter writer(buffer, sizeof buffer);
            local.saveState(writer);
            const int length = writer.position();
            EXPECT_EQ(length, 52 + 2 + 3 * 23);
            // The root's angular velocity is never sampled, however the bike turns.
            for (int i = 40; i < 52; ++i)
                EXPECT_EQ(buffer[i], 0) << i;
            StateReader reader(buffer, length);
            twin.remote->setInitialState(reader, tick);
            ++sent;
        }
        twin.remote->update(tick, 0);
        twin.remote->applyState();
        // States up to the start's extrapolated entry (tick 4) are not newer and are dropped; the
        // display settles one period after the first state taken (tick 8).
        if (tick < 12)
            continue;
        for (int i = 0; i < 3; ++i) {
            const auto* dummy = static_cast<RemoteDummyObject*>(twin.remote->getMember(i));
            // Within the quantiser's step (of the member and of its parent's place) plus one tick
            // of the body's motion.
            const float tolerance =
                2 * sqrt3 * step + bodies[i]->getLinearVelocity().getLength() * (1.0f / 60.0f);
            const Vector3<float> error = dummy->getTransformedPosition() - bodies[i]->getPosition();
            EXPECT_LE(error.getLength(), tolerance) << "member " << i << " at tick " << tick;
        }
    }
    EXPECT_EQ(sent, 31);
}

TEST(NetworkedSceneObject, BodyStatesRoundTripThroughTheWorld)
{
    physicstest::PhysicsServices physics;
    FakeBike bike;
    bike.simulate();
    NetworkedSceneObject local;
    local.setRootObject(bike.root);
    {
        zvtest::LogCapture quiet;
        local.init(0);
    }
    physics.step(10);
    struct Saved {
        Vector3<float> position;
        Quaternion<float> rotation;
        Vector3<float> linear;
        Vector3<float> angular;
    };
    const BulletObject* bodies[] = {bike.bikeBody, bike.torso, bike.head};
    std::vector<Saved> saved;
    for (const BulletObject* b : bodies)
        saved.push_back({b->getPosition(), b->getRotation(), b->getLinearVelocity(), b->getAngularVelocity()});

    unsigned char buffer[256];
    StateWriter writer(buffer, sizeof buffer);
    local.saveBodyStates(writer);
    ASSERT_EQ(writer.position(), 3 * 52);

    physics.step(20);
    bike.torso->applyForce(Vector3<float>(0, 500, 0), Vector3<float>(0, 0, 0));
    bike.head->setActive(false);
    StateReader reader(buffer, writer.position());
    local.loadBodyStates(reader);
    for (int i = 0; i < 3; ++i) {
        const BulletObject* b = bodies[i];
        zvtest::expectVectorNear(b->getPosition(), saved[i].position, 1e-5f);
        EXPECT_NEAR(std::fabs(b->getRotation().dotProduct(saved[i].rotation)), 1.0f, 1e-5f);
        EXPECT_EQ(b->getLinearVelocity(), saved[i].linear);
        EXPECT_EQ(b->getAngularVelocity(), saved[i].angular);
        EXPECT_EQ(b->getRigidBody()->getTotalForce(), btVector3(0, 0, 0)) << i;
        EXPECT_TRUE(b->getBody()->isActive()) << i;
    }
    // The world carries on from the loaded states.
    physics.step(1);
    EXPECT_NEAR(bike.torso->getPosition().x, saved[1].position.x + saved[1].linear.x / 60.0f, 1e-3f);
}

} // namespace
