#include "tests/Source/gameplay/BikeTrackFixture.h"

#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>
#include <string>

// Named: unity builds put this file beside others with helpers of their own.
namespace track_bikes_per_tick_test {

using zvtest::LogCapture;
using Vec3 = kz::Vector3<float>;

// The fixture's bikes stand with their bike body at (0, 1, 0) and their head at (0, 2.5, 0).
class TrackBikesPerTick : public BikeTrackFixture {
protected:
    Track& track() { return *m_track; }
    static bool dynamic(Bike& bike, const char* part)
    {
        return (body(bike, part)->getPhysicsFlags() & kz::BulletObject::Dynamic) != 0;
    }
    // The activation pass around the centre: the switch-off only, or with its switch-on.
    void activate(const Vec3& centre, float radius, bool switchOn)
    {
        track().activateObjectsInSphere(false, centre, radius, 0.0f, radius, switchOn, 0.0f, true, 1, false);
    }
};

// The trigger offsets last one tick: the next tick starts with every local bike's at 0.
TEST_F(TrackBikesPerTick, EveryTickStartsWithTheTriggerOffsetsCleared)
{
    LogCapture quiet;
    Bike& first = localBike(0, 0);
    Bike& second = localBike(1, 1);
    for (Bike* bike : {&first, &second}) {
        bike->setThrottleOffset(64);
        bike->setBrakeOffset(32);
        bike->setLeanOffset(-96);
    }
    track().runTickLogic();
    for (Bike* bike : {&first, &second}) {
        EXPECT_EQ(bike->m_throttleOffset, 0);
        EXPECT_EQ(bike->m_brakeOffset, 0);
        EXPECT_EQ(bike->m_leanOffset, 0);
    }
}

// A controller's input reaches the bike it drives, which learns the controller, only while the
// race is neither paused nor waiting for a reset that a bike asked for.
TEST_F(TrackBikesPerTick, ControllerInputReachesItsBikeOnlyWhileTheRaceTakesInput)
{
    LogCapture quiet;
    Bike& first = localBike(0, 0);
    Bike& second = localBike(2, 1);
    struct Case {
        const char* name;
        int32_t controller;
        bool paused;
        bool pauseRequested;
        bool resetAsked;
        Bike* reached;
    } cases[] = {
        {"its bike", 2, false, false, false, &second},
        {"the other bike", 0, false, false, false, &first},
        {"a controller without a bike", 1, false, false, false, nullptr},
        {"a controller out of range", 4, false, false, false, nullptr},
        {"a negative controller", -1, false, false, false, nullptr},
        {"paused", 2, true, false, false, nullptr},
        {"pause requested", 2, false, true, false, nullptr},
        {"a reset asked for", 2, false, false, true, nullptr},
    };
    BikeControls input;
    input.throttle = 64;
    for (const Case& c : cases) {
        TrackTestAccess::setPaused(track(), c.paused);
        TrackTestAccess::setPauseRequested(track(), c.pauseRequested);
        TrackTestAccess::allowBikeInput(track());
        if (c.resetAsked)
            second.startReset(false, 0x8, node(0), false);
        for (Bike* bike : {&first, &second}) {
            bike->setControllerIndex(-1);
            bike->m_controlTicks = 0.0f;
            bike->m_idleTicks = 7;
        }
        track().feedControllerInput(c.controller, input);
        for (Bike* bike : {&first, &second}) {
            const bool reached = bike == c.reached;
            EXPECT_EQ(bike->getControllerIndex(), reached ? c.controller : -1) << c.name;
            EXPECT_EQ(bike->m_controlTicks, reached ? 1.0f : 0.0f) << c.name;
            EXPECT_EQ(bike->m_idleTicks, reached ? 0 : 7) << c.name << ": throttle input";
        }
    }
}

// The activation pass switches a local bike's own bodies off when it leaves the sphere and on
// again when it comes back; a rider off the bike goes by the head, the bike by its body.
TEST_F(TrackBikesPerTick, TheActivationPassSwitchesTheBikesBodiesByDistance)
{
    LogCapture quiet;
    Bike& bike = localBike(0, 0);
    struct Case {
        const char* name;
        bool separated;
        Vec3 centre;
        float radius;
        bool riderOn;
        bool bikeOn;
    } cases[] = {
        {"inside", false, Vec3(0, 2.5f, 0), 10.0f, true, true},
        {"outside", false, Vec3(100, 0, 0), 10.0f, false, false},
        {"the head just inside", false, Vec3(0, 3.5f, 0), 1.5f, true, true},
        {"the head at the radius", false, Vec3(0, 4.0f, 0), 1.5f, false, false},
        {"rider off: head in, body out", true, Vec3(0, 3.5f, 0), 1.5f, true, false},
        {"rider off: body in, head out", true, Vec3(0, 0, 0), 1.5f, false, true},
    };
    for (const Case& c : cases) {
        if (c.separated)
            bike.addFlags(Bike::FlagCrashProcessed);
        else
            bike.clearFlags(Bike::FlagCrashProcessed);
        activate(Vec3(0, 2.5f, 0), 10.0f, true);
        ASSERT_TRUE(dynamic(bike, "Head") && dynamic(bike, "BikeBody")) << c.name << ": on before the pass";
        activate(c.centre, c.radius, false);
        EXPECT_EQ(dynamic(bike, "Head"), c.riderOn) << c.name;
        EXPECT_EQ(dynamic(bike, "Spine1"), c.riderOn) << c.name;
        EXPECT_EQ(dynamic(bike, "BikeBody"), c.bikeOn) << c.name;
        EXPECT_EQ(dynamic(bike, "FrontWheel"), c.bikeOn) << c.name;
    }
    // A pass that follows connections switches on again what it reaches.
    bike.clearFlags(Bike::FlagCrashProcessed);
    activate(Vec3(100, 0, 0), 10.0f, false);
    ASSERT_FALSE(dynamic(bike, "Head"));
    activate(Vec3(0, 2.5f, 0), 10.0f, true);
    EXPECT_TRUE(dynamic(bike, "Head"));
    EXPECT_TRUE(dynamic(bike, "BikeBody"));
}

// Resetting the activation state puts every body of a local bike back on its object, at rest.
TEST_F(TrackBikesPerTick, ActivationResetPutsTheBikesBodiesBackOnTheirObjects)
{
    LogCapture quiet;
    Bike& bike = localBike(0, 0);
    kz::BulletObject* part = body(bike, "BikeBody");
    btRigidBody* rigid = part->getRigidBody();
    ASSERT_NE(rigid, nullptr);
    btTransform moved;
    moved.setIdentity();
    moved.setOrigin(btVector3(5, 6, 7));
    rigid->setWorldTransform(moved);
    rigid->setLinearVelocity(btVector3(3, 0, 0));
    track().resetActivatedPhysics(false);
    const btVector3 origin = rigid->getWorldTransform().getOrigin();
    const Vec3 object = part->getTransformedPosition();
    EXPECT_NEAR(origin.x(), object.x, 1e-4f);
    EXPECT_NEAR(origin.y(), object.y, 1e-4f);
    EXPECT_NEAR(origin.z(), object.z, 1e-4f);
    EXPECT_EQ(rigid->getLinearVelocity().length(), 0.0f);
}

// The focus point by the camera's focus mode follows the player's bike.
TEST_F(TrackBikesPerTick, FocusPositionFollowsThePlayersBikeByMode)
{
    LogCapture quiet;
    kz::graphics::engine::DummyObject focus;
    focus.setPosition(Vec3(7, 8, 9));
    EXPECT_EQ(track().getFocusPosition(), Vec3()) << "no bike";
    Bike& bike = localBike(0, 0);
    const Vec3 head = bike.getHeadPosition();
    const Vec3 body = bike.getBikeBodyPosition();
    ASSERT_FALSE(head == body);
    struct Case {
        int32_t mode;
        kz::BaseObject* object;
        Vec3 expected;
    } cases[] = {
        {0, nullptr, head}, {1, nullptr, body}, {2, nullptr, head}, {2, &focus, Vec3(7, 8, 9)}, {3, &focus, Vec3()},
    };
    for (const Case& c : cases) {
        track().setCameraFocus(c.mode, c.object);
        EXPECT_EQ(track().getFocusPosition(), c.expected) << c.mode;
    }
    track().setCameraFocus(0, nullptr);
}

} // namespace track_bikes_per_tick_test
