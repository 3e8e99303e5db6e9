// The local bikes in the track's activation pass, physics reset, object restore, scene-animation
// centre and the world step's bike positions.
#include "Source/gameplay/managers/tPhysicsActivationObject.h"
#include "Source/gameplay/render/tTrackRenderer.h"
#include "kz/physics/kzBulletConvert.h"
#include "tests/Source/gameplay/BikeTrackFixture.h"

#include <gtest/gtest.h>
#include <string>

// Named: unity builds put this file beside others with helpers of their own.
namespace track_bike_activation_test {

using kz::BulletObject;
using Vec3 = kz::Vector3<float>;

const char* const kRiderBodies[] = {"Spine1", "Head"};
const char* const kBikeBodies[] = {"BikeBody", "FrontWheel", "BackWheel"};

void moveBody(BulletObject* body, const Vec3& position)
{
    btTransform transform = body->getRigidBody()->getWorldTransform();
    transform.setOrigin(kz::toBullet(position));
    body->getRigidBody()->setWorldTransform(transform);
}

bool isDynamic(BulletObject* body)
{
    return (body->getPhysicsFlags() & BulletObject::Dynamic) != 0;
}

class TrackBikeActivation : public BikeTrackFixture {
protected:
    void SetUp() override
    {
        BikeTrackFixture::SetUp();
        bike = &localBike(0, 1);
        head = bike->getHeadPosition();
        bodyAt = bike->getBikeBodyPosition();
        ASSERT_GT((head - bodyAt).getLength(), 1.0f) << "the model's head stands above its body";
    }
    // Whether every body of the rider (and of the bike) is dynamic: on.
    bool riderOn() { return allDynamic(kRiderBodies); }
    bool bikeOn() { return allDynamic(kBikeBodies); }
    template <size_t N>
    bool allDynamic(const char* const (&names)[N])
    {
        bool on = isDynamic(body(*bike, names[0]));
        for (const char* name : names)
            EXPECT_EQ(isDynamic(body(*bike, name)), on) << name << " goes with the others of its dummy";
        return on;
    }
    // Every body of the bike moved by the shift, as a ride would leave them.
    void shiftBodies(const Vec3& shift)
    {
        for (const char* name : kRiderBodies)
            moveBody(body(*bike, name), body(*bike, name)->getPosition() + shift);
        for (const char* name : kBikeBodies)
            moveBody(body(*bike, name), body(*bike, name)->getPosition() + shift);
    }
    void setOn(bool rider, bool bikeBodies)
    {
        bike->applyRiderFreeze(!rider);
        bike->applyBikeFreeze(!bikeBodies);
    }

    Bike* bike = nullptr;
    Vec3 head;
    Vec3 bodyAt;
};

// The pass switches the bike's own bodies by their distance from the centre: the rider on the bike
// takes the bike along by the head; a separated rider goes by the head and the bike by its body.
// Off needs check bikes and a distance of at least the radius; on needs follow connections and less.
TEST_F(TrackBikeActivation, TheBikesBodiesGoOffAndOnByTheirDistanceFromTheCentre)
{
    struct Case {
        const char* name;
        bool separated;
        bool startRider;
        bool startBike;
        Vec3 centre;      // relative to the head
        float radius;     // the pass's radius
        float bikeRadius; // the bike radius; 0 takes the radius
        bool follow;
        bool checkBikes;
        bool skipSwitchOff;
        bool rider;
        bool bikeBodies;
    };
    const Vec3 x(1, 0, 0);
    const Vec3 toBody = bodyAt - head;
    const Case cases[] = {
        {"on the bike, near: both on", false, false, false, x * 5.0f, 10, 0, true, true, false, true, true},
        {"on the bike, far: both off", false, true, true, x * 10.0f, 10, 0, true, true, false, false, false},
        {"exactly the radius counts as away", false, true, true, x * 10.0f, 10, 0, false, true, false, false, false},
        {"the bike radius stands in for the radius", false, true, true, x * 5.0f, 90, 4, true, true, false, false,
         false},
        {"off only with check bikes", false, true, true, x * 20.0f, 10, 0, false, false, false, true, true},
        {"no switch-off when skipped", false, true, true, x * 20.0f, 10, 0, false, true, true, true, true},
        {"on only with follow connections", false, false, false, x * 5.0f, 10, 0, false, true, false, false, false},
        {"separated: the head near, the body away", true, false, true, toBody * -1.0f, 2.5f, 0, true, true, false,
         true, false},
        {"separated: the body near, the head away", true, true, false, toBody * 2.0f, 2.5f, 0, true, true, false,
         false, true},
    };
    for (const Case& c : cases) {
        bike->clearFlags(Bike::FlagCrashProcessed);
        setOn(c.startRider, c.startBike);
        if (c.separated)
            bike->addFlags(Bike::FlagCrashProcessed);
        m_track->activateObjectsInSphere(false, head + c.centre, c.radius, 0.0f, c.radius, c.follow, c.bikeRadius,
                                         c.checkBikes, 1, c.skipSwitchOff);
        EXPECT_EQ(riderOn(), c.rider) << c.name;
        EXPECT_EQ(bikeOn(), c.bikeBodies) << c.name;
    }
}

// A library without the activation object's type leaves a stand-in centre, which follows the bike
// as the object would: the track's tick keeps a bike that rode away from the start switched on.
TEST_F(TrackBikeActivation, TheTicksActivationFollowsABikeThatRodeAway)
{
    shiftBodies(Vec3(80, 0, 0));
    const PhysicsActivationObject& activation = *m_track->getPhysicsActivation();
    ASSERT_EQ(activation.getObject(), nullptr);
    ASSERT_GT((bike->getHeadPosition() - activation.getPosition()).getLength(), 2.0f * activation.getVolumeSize());
    zvtest::LogCapture quiet;
    m_track->setState(Track::StateStarted);
    m_track->updateWorld();
    m_track->runTickLogic();
    quiet.finish();
    EXPECT_LT((activation.getPosition() - bike->getHeadPosition()).getLength(), activation.getVolumeSize());
    EXPECT_TRUE(riderOn());
    EXPECT_TRUE(bikeOn());
}

// Near the centre the pass lets go only of what the bike's own freeze settings do not hold.
TEST_F(TrackBikeActivation, TheBikesOwnFreezeHoldsAgainstTheSwitchOn)
{
    bike->setBikeFreezed(true); // a rider on the bike freezes with it
    ASSERT_FALSE(riderOn());
    ASSERT_FALSE(bikeOn());
    m_track->activateObjectsInSphere(false, head, 10, 0, 10, true, 0, true, 1, false);
    EXPECT_TRUE(riderOn());
    EXPECT_FALSE(bikeOn());
}

// The physics reset puts the local bike's bodies back at their objects' poses with their stored
// motion, whatever the simulation did to them.
TEST_F(TrackBikeActivation, ThePhysicsResetPutsTheBikesBodiesAtTheirObjects)
{
    const Vec3 stored(0, 0, 2);
    struct Moved {
        BulletObject* body;
        Vec3 objectPosition;
    } moved[] = {{body(*bike, "BikeBody"), {}}, {body(*bike, "Head"), {}}};
    for (Moved& each : moved) {
        each.objectPosition = each.body->getTransformedPosition();
        each.body->setLinearVelocity(stored);
        moveBody(each.body, each.objectPosition + Vec3(30, 4, 0));
        each.body->getRigidBody()->setLinearVelocity(btVector3(9, 9, 9));
    }
    m_track->resetActivatedPhysics(false);
    for (const Moved& each : moved) {
        EXPECT_LT((each.body->getPosition() - each.objectPosition).getLength(), 1e-4f);
        EXPECT_EQ(each.body->getLinearVelocity(), stored);
    }
}

// After the object restore the checkpoint that the first local bike restarts from plays as passed,
// in single play only; a bike without a checkpoint changes nothing.
TEST_F(TrackBikeActivation, TheRestoreMarksTheFirstBikesRestartCheckpointInSinglePlay)
{
    addCheckpoint(-10.0f, 0.0f);
    Checkpoint* middle = addCheckpoint(20.0f, 50.0f);
    Checkpoint* last = addCheckpoint(60.0f, 150.0f);
    struct Case {
        const char* name;
        Track::GameType type;
        int checkpoint; // -1: none
        bool marked;
    } cases[] = {
        {"single play", Track::GameTypeSinglePlayer, 1, true},
        {"local multiplayer", Track::GameTypeLocalMultiplayer, 1, false},
        {"network game", Track::GameTypeGlobalMultiplayer, 1, false},
        {"no checkpoint", Track::GameTypeSinglePlayer, -1, false},
    };
    for (const Case& c : cases) {
        for (Checkpoint* each : {middle, last}) {
            TrackObjectData::of(each->m_object)->flags = TrackObjectData::FlagLooping;
            TrackObjectData::of(each->m_object)->animationFlags = 0;
        }
        TrackTestAccess::setGameType(*m_track, c.type);
        bike->setCheckpoint(c.checkpoint < 0 ? nullptr : node(c.checkpoint));
        zvtest::LogCapture quiet;
        m_track->restoreObjects(false, true, -1);
        quiet.finish();
        const TrackObjectData& data = *TrackObjectData::of(middle->m_object);
        const uint16_t expected = c.marked ? TrackObjectData::FlagActive : 0;
        EXPECT_EQ(data.flags, TrackObjectData::FlagLooping | expected) << c.name;
        EXPECT_EQ(data.animationFlags, expected) << c.name;
        EXPECT_EQ(TrackObjectData::of(last->m_object)->animationFlags, 0) << c.name << ": other checkpoints stay";
    }
}

// The scene animations turn around the activation object while fewer than two bikes ride, else
// around the mean head of the bikes that neither finished nor stand outside the centre.
TEST_F(TrackBikeActivation, TheAnimationCentreIsTheMeanHeadOfTheCountedBikes)
{
    EXPECT_EQ(TrackTestAccess::animationCentre(*m_track), m_track->getPhysicsActivation()->getPosition());
    Bike& second = localBike(1, 2);
    Bike& third = localBike(2, 3);
    moveBody(body(*bike, "Head"), Vec3(0, 2, 0));
    moveBody(body(second, "Head"), Vec3(10, 4, 0));
    moveBody(body(third, "Head"), Vec3(20, 0, 6));
    struct Case {
        const char* name;
        uint32_t secondFlags;
        uint32_t thirdFlags;
        Vec3 centre;
    } cases[] = {
        {"all three", 0, 0, Vec3(10, 2, 2)},
        {"a finished bike is left out", Bike::FlagRaceOver, 0, Vec3(10, 1, 3)},
        {"a bike outside the centre is left out", 0, Bike::FlagOutOfRace, Vec3(5, 3, 0)},
    };
    for (const Case& c : cases) {
        second.clearFlags(~0u);
        third.clearFlags(~0u);
        second.addFlags(c.secondFlags);
        third.addFlags(c.thirdFlags);
        const Vec3 centre = TrackTestAccess::animationCentre(*m_track);
        EXPECT_LT((centre - c.centre).getLength(), 1e-4f) << c.name;
    }
}

// Every world step hands the renderer each local bike's body position in slot order with the count.
TEST_F(TrackBikeActivation, TheWorldStepListsTheBikesBodyPositions)
{
    Bike& second = localBike(1, 2);
    moveBody(body(second, "BikeBody"), Vec3(7, 1, -3));
    Vec3 positions[Track::kMaxBikes];
    ASSERT_EQ(TrackTestAccess::localBikeBodyPositions(*m_track, positions), 2u);
    EXPECT_EQ(positions[0], bodyAt);
    EXPECT_EQ(positions[1], Vec3(7, 1, -3));
}

// The track renderer hears those positions from the track's world step, each step anew: a bike
// that rode on is where the renderer next sees it.
TEST_F(TrackBikeActivation, TheRendererGetsTheBikesBodyPositionsEveryWorldStep)
{
    TrackRenderer renderer(*m_track);
    TrackTestAccess::setRenderer(*m_track, &renderer);
    Bike& second = localBike(1, 2);
    moveBody(body(second, "BikeBody"), Vec3(7, 1, -3));
    zvtest::LogCapture quiet;
    m_track->setState(Track::StateStarted);
    TrackTestAccess::setPaused(*m_track, true);
    m_track->updateWorld();
    ASSERT_EQ(renderer.getBikePositionCount(), 2u);
    EXPECT_EQ(renderer.getBikePosition(0), bike->getBikeBodyPosition());
    EXPECT_EQ(renderer.getBikePosition(1), Vec3(7, 1, -3));
    moveBody(body(second, "BikeBody"), Vec3(9, 1, -3));
    m_track->updateWorld();
    EXPECT_EQ(renderer.getBikePosition(1), Vec3(9, 1, -3));
    TrackTestAccess::setRenderer(*m_track, nullptr);
}

} // namespace track_bike_activation_test
