/*
 * Drives the bike's body check against a real physics world: a fast but plausible fall has to
 * pass, while a NaN, infinite or absurdly fast body must take the whole bike out of the
 * simulation. Each test starts from a built bike whose bodies are collected in m_bodies, disturbs
 * the part "Spine1", calls checkBodies and reads the outcome from the bike, the log, the world and
 * the delayed-operation queue. The disturbance goes in after the last physics step and before the
 * check, because a step on a broken body comes too late to prevent.
 */
#include "Source/gameplay/bike/tBike.h"

#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/physics/kzBulletObject.h"
#include "tests/Source/StartedGame.h"
#include "tests/Source/gameplay/BikeTestAccess.h"
#include "tests/Source/gameplay/TrackTestAccess.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PackedSampleData.h"
#include "tests/support/PhysicsServicesFixture.h"

#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <string>

// Named: unity builds put this file beside others with helpers of their own.
namespace bike_fault_guard_test {

using Vec = kz::Vector3<float>;

// The delayed-operation row that track resets wait on.
constexpr int32_t kResetRow = 3;

// The sample bike of the built data pack on a track, its bodies in the physics world.
class BikeFaultGuard : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_data.open(ZV_DATA_PAK));
        TrackTestAccess::makeSceneObjectTable(*m_track, 4096.0f);
        makeBike();
    }
    void makeBike()
    {
        // The old bike goes first, and emptying the list drops the entries that belonged to its
        // tree, so bodiesInWorld counts the new bike's bodies alone.
        m_bike.reset();
        m_bodies.m_count = 0;
        m_bike = std::make_unique<Bike>(*m_track, 0);
        m_bike->setBikeNumber(2);
        m_bike->setBikeSettings(4, BikeGear());
        ASSERT_NE(m_bike->getModel(), nullptr);
        m_bike->getModel()->collectObjectsOfKind(m_bodies, kz::OBJECT_TYPE_PHYSICS, kz::OBJECT_TYPE_BULLET, false, 0);
        for (int32_t i = 0; i < m_bodies.getCount(); ++i) {
            kz::BulletObject* body = bodyAt(i);
            // Each body is flagged and created here if it has none yet, so that a healthy bike has
            // exactly m_bodies.getCount() bodies in the world.
            body->addPhysicsFlags(kz::BulletObject::InWorld);
            if (body->getBody() == nullptr)
                body->createBody();
        }
        // The three stored values differ from one another, so Faults can tell which one each
        // getter falls back to.
        BikeTestAccess::setFallbackTransforms(*m_bike, Vec(1, 2, 3), kz::Quaternion<float>(0, 1, 0, 0), Vec(4, 5, 6));
    }
    void TearDown() override
    {
        // The bike was built on the track and goes before it; the data pack closes last.
        m_bike.reset();
        m_track.reset();
        m_data.close();
    }

    kz::BulletObject* bodyAt(int32_t i) const { return static_cast<kz::BulletObject*>(m_bodies[i]); }
    kz::BulletObject* spine() const
    {
        // Null when the part is missing or is no physics body.
        kz::BaseObject* part = m_bike->findPart("Spine1");
        return kz::BulletObject::isBulletObject(part) ? static_cast<kz::BulletObject*>(part) : nullptr;
    }
    int bodiesInWorld() const
    {
        int count = 0;
        for (int32_t i = 0; i < m_bodies.getCount(); ++i)
            count += physicstest::inWorld(bodyAt(i)) ? 1 : 0;
        return count;
    }

    // Declared first, so the physics services are built before the track and bike and destroyed
    // after them.
    physicstest::PhysicsServices m_physics;
    zvtest::PackedSampleData m_data;
    std::unique_ptr<Track> m_track = std::make_unique<Track>();
    std::unique_ptr<Bike> m_bike;
    kz::ObjectList m_bodies; // about 32 KiB: kept with the fixture, off the stack
};

TEST_F(BikeFaultGuard, AFallingBikeIsNoFault)
{
    m_bike->m_tickCount = 3;
    zvtest::LogCapture log;
    for (int i = 0; i < 30; ++i) {
        m_physics.step(1);
        m_bike->checkBodies();
    }
    // 999 is still an allowed speed, while the tests below count 2000 as a fault, so the limit
    // lies between the two.
    spine()->setLinearVelocity(Vec(0.0f, -999.0f, 0.0f));
    m_bike->checkBodies();
    const std::string text = log.finish();
    EXPECT_FALSE(m_bike->hasPhysicsFault()) << text;
    EXPECT_EQ(zvtest::countInLog(text, "physics fault"), 0) << text;
    EXPECT_EQ(bodiesInWorld(), m_bodies.getCount());
}

// A broken body between two steps: one line, the bodies out before the next step, the stored pose
// answered, and one reset asked for while the race allows one.
TEST_F(BikeFaultGuard, Faults)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        std::function<void(kz::BulletObject&)> breakBody;
        Track::State state;
        uint32_t resets;
    };
    // 1e9 is a finite number, so it trips the speed limit and not the test for NaN or infinity. In
    // the last case the bike is still taken out, but no reset is queued.
    const Case cases[] = {
        {"NaN velocity", [nan](kz::BulletObject& b) { b.setLinearVelocity(Vec(0.0f, nan, 0.0f)); },
         Track::StateNone, 1},
        {"infinite position",
         [inf](kz::BulletObject& b) { b.setWorldTransform(Vec(inf, 0.0f, 0.0f), b.getRotation()); },
         Track::StateStarted, 1},
        {"speed 1e9", [](kz::BulletObject& b) { b.setLinearVelocity(Vec(1e9f, 0.0f, 0.0f)); }, Track::StateNone, 1},
        {"after the start", [](kz::BulletObject& b) { b.setLinearVelocity(Vec(1e9f, 0.0f, 0.0f)); },
         Track::StateLocallyFinished, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new game and bike for each case, so that no fault, pending flag or queued reset
        // carries over from the case before.
        zvtest::StartedGame game(*m_track);
        makeBike();
        m_track->setState(c.state);
        m_bike->m_tickCount = 41;
        m_physics.step(1);
        c.breakBody(*spine());

        zvtest::LogCapture log;
        m_bike->checkBodies();
        // This step runs with the bodies already removed, so the broken values never reach the
        // solver.
        m_physics.step(1);
        // A second fault before the reset asks for nothing more.
        m_bike->checkBodies();
        const std::string text = log.finish();

        EXPECT_TRUE(m_bike->hasPhysicsFault());
        EXPECT_EQ(zvtest::countInLog(text, "Bike 2: physics fault in part Spine1 at tick 41\n"), 1) << text;
        // The wider count also catches a second line from the later check, or one that names
        // another part.
        EXPECT_EQ(zvtest::countInLog(text, "physics fault"), 1) << text;
        EXPECT_EQ(bodiesInWorld(), 0);
        EXPECT_EQ(m_bike->getBikeBodyPosition(), Vec(1, 2, 3));
        EXPECT_EQ(m_bike->getHeadPosition(), Vec(4, 5, 6));
        EXPECT_EQ(m_bike->getBodyRotation(), kz::Quaternion<float>(0, 1, 0, 0));
        EXPECT_EQ(m_bike->getVelocity(), Vec());
        EXPECT_EQ(m_bike->getHeadVelocity(), Vec());
        // The reset is the bike's own: a delayed track reset on the reset row.
        EXPECT_EQ(game.queue().getCount(kResetRow), c.resets);
        EXPECT_EQ(m_bike->hasFlag(Bike::FlagResetPending), c.resets > 0);
    }
}

TEST_F(BikeFaultGuard, AResetAlreadyPendingIsNotAskedForAgain)
{
    // The flag is set by hand with nothing queued, so a count of zero shows that the flag alone
    // holds back a second request.
    zvtest::StartedGame game(*m_track);
    m_bike->addFlags(Bike::FlagResetPending);
    spine()->setLinearVelocity(Vec(2000.0f, 0.0f, 0.0f));
    zvtest::LogCapture log;
    m_bike->checkBodies();
    log.finish();
    EXPECT_TRUE(m_bike->hasPhysicsFault());
    EXPECT_EQ(game.queue().getCount(kResetRow), 0u);
}

TEST_F(BikeFaultGuard, AnImageBikeIsNotChecked)
{
    m_bike->setSimulated(false);
    spine()->setLinearVelocity(Vec(2000.0f, 0.0f, 0.0f));
    m_bike->checkBodies();
    // Switched back before the question, so the answer is about a simulated bike that was skipped
    // during the check.
    m_bike->setSimulated(true);
    EXPECT_FALSE(m_bike->hasPhysicsFault());
}

} // namespace bike_fault_guard_test
