/*
 * Runs a simulated bike and its remote twin side by side. The local object samples the physics
 * bodies and writes them to a buffer, the twin reads that buffer, and its dummies are compared
 * with the bodies they stand for. This relies on both peers listing the same members in the same
 * order, which the first test pins. The last test covers the other format, in which the bodies are
 * saved in full and later loaded back into the physics world.
 */
#include "kz/graphics/engine/scene/kzDummyObject.h"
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
#include "tests/support/FakeBike.h"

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

using zvtest::FakeBike;
using zvtest::RemoteTwin;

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
    // Four dummies are built but three are members, so a part can be present on the remote side
    // without having a state of its own.
    EXPECT_EQ(twin.dummies.getCount(), 4); // the mudguard too
    twin.remote->init(0);
    ASSERT_EQ(twin.remote->getMemberCount(), 3);
    const char* expected[] = {"BikeBody", "Torso", "Head"};
    for (int i = 0; i < 3; ++i) {
        // Name and id are checked on both peers for the same index, so member i stands for the
        // same body at either end.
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
    // An error of one step on each of the three axes makes a distance of the square root of 3
    // steps.
    const float sqrt3 = std::sqrt(3.0f);
    unsigned char buffer[512];
    int sent = 0;
    for (uint32_t tick = 0; tick <= 120; ++tick) {
        if (tick > 0) {
            physics.step(1);
            bike.followBody();
        }
        // Due at ticks 0, 4, 8 and on to 120, which gives the 31 sends counted at the end. The
        // difference is unsigned, so a last tick lying before zero still wraps to the right
        // remainder.
        if ((tick - local.getLastTick()) % 4 == 0) {
            local.setTick(tick);
            StateWriter writer(buffer, sizeof buffer);
            local.saveState(writer);
            const int length = writer.position();
            // The root takes a full state of 52 bytes, and each member packs into 23 instead of
            // 52, so the block is 52 + 2 + 69 = 123 bytes long.
            EXPECT_EQ(length, 52 + 2 + 3 * 23);
            // The root's angular velocity is never sampled, however the bike turns.
            for (int i = 40; i < 52; ++i)
                EXPECT_EQ(buffer[i], 0) << i;
            StateReader reader(buffer, length);
            twin.remote->setInitialState(reader, tick);
            ++sent;
        }
        // The state for this tick has been received by now. The update has to come before
        // applyState, which hands its result to the dummies measured below.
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
    // Each body is saved as a full state of 52 bytes, with no quantising.
    ASSERT_EQ(writer.position(), 3 * 52);

    physics.step(20);
    // The bodies are disturbed in different ways before the load: all move on for 20 steps, the
    // torso gets a force that no step has used up yet, and the head is put to sleep. Loading must
    // undo each of these, so forces end at zero and bodies are awake.
    bike.torso->applyForce(Vector3<float>(0, 500, 0), Vector3<float>(0, 0, 0));
    bike.head->setActive(false);
    StateReader reader(buffer, writer.position());
    local.loadBodyStates(reader);
    for (int i = 0; i < 3; ++i) {
        const BulletObject* b = bodies[i];
        zvtest::expectVectorNear(b->getPosition(), saved[i].position, 1e-5f);
        EXPECT_NEAR(std::fabs(b->getRotation().dotProduct(saved[i].rotation)), 1.0f, 1e-5f);
        // Velocities must match to the bit, while position and rotation are allowed a small
        // rounding error.
        EXPECT_EQ(b->getLinearVelocity(), saved[i].linear);
        EXPECT_EQ(b->getAngularVelocity(), saved[i].angular);
        EXPECT_EQ(b->getRigidBody()->getTotalForce(), btVector3(0, 0, 0)) << i;
        EXPECT_TRUE(b->getBody()->isActive()) << i;
    }
    // The world carries on from the loaded states.
    physics.step(1);
    // One step at 60 a second moves the torso by its saved velocity divided by 60, which holds
    // only if the loaded velocity is the one the world uses.
    EXPECT_NEAR(bike.torso->getPosition().x, saved[1].position.x + saved[1].linear.x / 60.0f, 1e-3f);
}

} // namespace
