/*
 * Checks how a bike takes, spreads and loses damage, and how its thrown rider grabs objects, by
 * setting a bike's state directly, calling one update method and reading back flags, levels,
 * forces or springs. The BikeDamage fixture supplies the services and the library that the bikes
 * need, and BikeGrab adds hands and crates on top of it. Most checks need no physics step, so a
 * result comes from the call under test and not from the simulation. The final test stands apart
 * from both fixtures and reads packed sample data instead.
 */
#include "Source/gameplay/track/effects/tEffect.h"
#include "Source/gameplay/track/effects/tEffectManager.h"
#include "kz/base/kzHashKey.h"
#include "kz/physics/kzBulletCollisionShape.h"
#include "kz/physics/kzBulletConstraint.h"
#include "kz/physics/kzBulletConvert.h"
#include "tests/Source/gameplay/BikeModelFixture.h"
#include "tests/support/PackedSampleData.h"
#include "tests/support/SoundDoubles.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>

// Named: unity builds put this file beside others with helpers of their own.
namespace bike_damage_test {

using kz::BaseObject;
using kz::BulletObject;
using Vec3 = kz::Vector3<float>;

// Ids of the two library entries below; createObject finds the entries by them in the test of the
// grabbable mark.
constexpr uint32_t kCrate = 0x0B1E0201u;
constexpr uint32_t kPlank = 0x0B1E0202u;

// The small bike of BikeModelFixture with sounds, an effect manager and a library that holds the
// bike's explosion "bike_explosion" and two objects with one box body each: a crate whose
// definition makes it grabbable and a plank whose definition does not.
class BikeDamage : public BikeModelFixture {
protected:
    void SetUp() override
    {
        // The base goes first because the steps below use its track and its scene helpers. The
        // sound system is registered before a bike exists, so the sources a bike makes end up in
        // the double's log.
        BikeModelFixture::SetUp();
        kz::registerService(&m_sounds, kz::ServiceSoundSystem);
        writeSceneFile("scenes/explosion.scn",
                       zvtest::nameObject(new kz::graphics::engine::DummyObject(), "Explosion"));
        // One scene serves both the Crate and the Plank entry. The two differ just in their
        // definitions, so a difference in the grabbable mark can't come from the scene.
        BaseObject* crate = zvtest::nameObject(new kz::graphics::engine::DummyObject(), "crate");
        adopt(crate, physicstest::makeBox(Vec3(0, 0.5f, 0), true), "crate_body");
        writeSceneFile("scenes/crate.scn", crate);
        using zvtest::libraryEntry;
        // The scene files are written before this point because the entries refer to them by name.
        readLibrary("<collection><categories><category name=\"Damage\"><objects>" +
                        libraryEntry("bike_explosion", kz::hashString("bike_explosion"), "scenes/explosion.scn",
                                     "<object/>") +
                        libraryEntry("Crate", kCrate, "scenes/crate.scn", "<object grabbable=\"1\"/>") +
                        libraryEntry("Plank", kPlank, "scenes/crate.scn", "<object/>") +
                        "</objects></category></categories></collection>",
                    1);
        TrackTestAccess::makeEffectManager(*m_track);
    }

    // Makes a new bike on each call, so a loop over cases starts with a fresh one. The explosion
    // name must match the library entry from SetUp, or the explosion test finds no effect of that
    // name.
    Bike& bike()
    {
        Bike& made = makeBike();
        BikeTestAccess::bikeParameters(made).explosionFilename = "bike_explosion";
        return made;
    }
    // The name must belong to a part that the bike has, because the result is dereferenced right
    // after the check.
    BulletObject& part(Bike& bike, const char* name)
    {
        BulletObject* found = body(bike, name);
        EXPECT_NE(found, nullptr) << name;
        return *found;
    }
    // A box body of its own beside the bike, in the physics world.
    BulletObject* looseBox(const Vec3& position, const Vec3& halfExtents, bool dynamic = true)
    {
        BulletObject* box = physicstest::makeBox(position, dynamic, halfExtents);
        // The matrix and the InWorld flag are set before createBody, the same order the compound
        // test uses for its own body.
        box->updateTransformMatrix();
        box->addPhysicsFlags(BulletObject::InWorld);
        EXPECT_TRUE(box->createBody());
        // Kept for TearDown, which releases the box; callers must not release it themselves.
        m_loose.push_back(box);
        return box;
    }
    // An enabled spring between two parts, in the world.
    kz::BulletSpring* joint(BulletObject& a, BulletObject& b)
    {
        // Both anchors are zero, which is enough here: these springs are never pulled on, the
        // tests just ask whether they are still enabled.
        auto* spring = new kz::BulletSpring(m_physics.world(), &a, &b, Vec3(), Vec3(), 100.0f, 0.1f, 0.0f, 0.0f, false);
        spring->addToWorld();
        m_joints.push_back(spring);
        return spring;
    }
    // Goes from the dependents to what they depend on. The springs point at parts of bikes, so
    // they are deleted before the bikes. A bike may still hold a grab spring to a loose box, so
    // the bikes go before the boxes. The sound service is unregistered last, after the things that
    // may use it; m_sounds itself lives until the fixture is destroyed.
    void TearDown() override
    {
        for (kz::BulletSpring* spring : m_joints)
            delete spring;
        m_bikes.clear();
        for (BulletObject* box : m_loose)
            box->release();
        BikeModelFixture::TearDown();
        kz::unregisterService(kz::ServiceSoundSystem);
    }

    // Logs lines such as "1 stop", where the number is the source's place in the order of
    // creation.
    zvtest::ScriptedSoundSystem m_sounds;
    std::vector<BulletObject*> m_loose;
    std::vector<kz::BulletSpring*> m_joints;
};

// One tick first cools the fire by speed, then clamps it to at least 10, then heats it and clamps
// it to at most 1000. That order explains why the lowest result of a burning, vulnerable bike is
// 10.5 and not 10.
TEST_F(BikeDamage, FireHeatsStandingStillAndCoolsWithSpeedDownToTen)
{
    struct Case {
        const char* what;
        float fire;
        float speed;
        float durability;
        bool invulnerable;
        float expected;
    };
    // Traced: 50 + 0.5 / 2 = 50.25. At speed 100 the cooling is 7, so 50 becomes 43 and then 43.5,
    // while 12 drops to 5, is raised to 10 and ends at 10.5. 999.9 + 0.5 would pass 1000 and is
    // cut there.
    const Case cases[] = {
        {"standing still heats by 0.5 / durability", 50.0f, 0.0f, 2.0f, false, 50.25f},
        {"the heat stops at 1000", 999.9f, 0.0f, 1.0f, false, 1000.0f},
        {"riding cools by 0.07 x speed first", 50.0f, 100.0f, 1.0f, false, 43.5f},
        {"cooling stops at 10", 12.0f, 100.0f, 1.0f, false, 10.5f},
        {"a fire lit with 0.05 is raised to 10, then grows", 0.05f, 0.0f, 1.0f, false, 10.5f},
        {"an invulnerable bike's fire stays", 50.0f, 100.0f, 1.0f, true, 50.0f},
        {"no fire, no heat", 0.0f, 0.0f, 1.0f, false, 0.0f},
    };
    for (const Case& c : cases) {
        Bike& made = bike();
        made.m_bikeFire = c.fire;
        made.m_bikeDurability = c.durability;
        made.m_bikeInvulnerable = c.invulnerable;
        // The speed that cools the fire is read from the body's velocity, so setting it on this
        // one part is enough.
        part(made, "BikeBody").setLinearVelocity(Vec3(c.speed, 0, 0));
        made.updateDamage();
        EXPECT_NEAR(made.m_bikeFire, c.expected, 1e-3f) << c.what;
    }

    Bike& made = bike();
    // Lighting starts at 0.05, a value above zero that marks the bike as burning; the next tick
    // lifts it to 10. Lighting again must not reset a fire that has grown.
    made.setBikeOnFire(true);
    EXPECT_FLOAT_EQ(made.m_bikeFire, 0.05f);
    made.m_bikeFire = 5.0f;
    made.setBikeOnFire(true);
    EXPECT_FLOAT_EQ(made.m_bikeFire, 5.0f) << "a burning bike keeps its heat";
    made.setBikeOnFire(false);
    EXPECT_FLOAT_EQ(made.m_bikeFire, 0.0f);
    made.m_bikeFire = 50.0f;
    made.m_bikeFreezed = true;
    made.updateDamage();
    EXPECT_FLOAT_EQ(made.m_bikeFire, 50.0f) << "nothing while frozen";
}

// Damage is kept in a body's user value and compared with 25 x durability. Passing the limit on
// the body sets both flags, breaks its joints, stops the engine and wheel sounds and adds one
// effect.
TEST_F(BikeDamage, ABodyPastItsDurabilityExplodesOnceAndLaterTicksOnlyBreakJoints)
{
    Bike& made = bike();
    BulletObject& bikeBody = part(made, "BikeBody");
    kz::BulletSpring* first = joint(bikeBody, part(made, "FrontWheel"));
    // Guards the later check: a spring that started out disabled would look broken without the
    // tick having done anything.
    ASSERT_TRUE(first->reportsEnabled());
    bikeBody.setUserValue(25.5f); // durability 1: 25 is the limit
    // Drops what was logged while the bike was made, so the counts below belong to the tick alone.
    m_sounds.log().clear();

    made.updateDamage();
    EXPECT_TRUE(made.hasFlag(Bike::FlagDestroyed));
    EXPECT_TRUE(made.hasFlag(Bike::FlagRiderDetached));
    EXPECT_FALSE(first->reportsEnabled()) << "the body's joints break";
    // The sources are made in order: engine, back wheel, front wheel, wind.
    EXPECT_EQ(m_sounds.log().count("1 stop"), 1);
    EXPECT_EQ(m_sounds.log().count("2 stop"), 1);
    EXPECT_EQ(m_sounds.log().count("3 stop"), 1);
    EXPECT_EQ(m_sounds.log().count("4 stop"), 0) << "the wind plays on";
    ASSERT_EQ(m_track->getEffectManager()->getEffectCount(), 1);
    // The count was just asserted to be 1, so the head of the list exists and is the explosion.
    const Effect* explosion = m_track->getEffectManager()->getEffects().getHead()->m_value;
    EXPECT_EQ(explosion->getObject()->getName().getHash(), kz::hashString("bike_explosion"));
    EXPECT_EQ(explosion->getPosition(), made.getBikeBodyPosition());

    // A joint added after the explosion shows that the damage tick still runs on a destroyed bike:
    // it breaks this spring too, while the stop count and the effect count stay at 1.
    kz::BulletSpring* second = joint(bikeBody, part(made, "BackWheel"));
    made.updateDamage();
    EXPECT_FALSE(second->reportsEnabled());
    EXPECT_EQ(m_sounds.log().count("1 stop"), 1) << "no second explosion";
    EXPECT_EQ(m_track->getEffectManager()->getEffectCount(), 1);
}

// Separates the two flags: a part past its limit detaches the rider, but the destroyed flag needs
// that part to be the body.
TEST_F(BikeDamage, OnlyTheBodyExplodesAndOnlyAVulnerableBikeIsDamaged)
{
    struct Case {
        const char* what;
        const char* damaged;
        float damage;
        float durability;
        bool invulnerable;
        bool detached;
        bool exploded;
    };
    // The limits are 25 x durability: 26 passes 25, 40 stays under 50, and 50.5 passes 50. The
    // invulnerable case is forty times over its limit and still sets neither flag.
    const Case cases[] = {
        {"a wheel past the limit comes apart without an explosion", "FrontWheel", 26.0f, 1.0f, false, true, false},
        {"durability 2 doubles the limit", "BikeBody", 40.0f, 2.0f, false, false, false},
        {"an invulnerable bike takes no damage", "BikeBody", 1000.0f, 1.0f, true, false, false},
        {"just past the limit", "BikeBody", 50.5f, 2.0f, false, true, true},
    };
    for (const Case& c : cases) {
        Bike& made = bike();
        made.m_bikeDurability = c.durability;
        made.m_bikeInvulnerable = c.invulnerable;
        part(made, c.damaged).setUserValue(c.damage);
        made.updateDamage();
        EXPECT_EQ(made.hasFlag(Bike::FlagRiderDetached), c.detached) << c.what;
        EXPECT_EQ(made.hasFlag(Bike::FlagDestroyed), c.exploded) << c.what;
    }
}

// Invulnerability holds against accumulated damage but not against water. The last argument of
// damagePart is the height of the water surface, passed directly so that no water object is
// needed.
TEST_F(BikeDamage, AnInvulnerableBikeUnderWaterIsDestroyedAndLiftedOntoTheSurface)
{
    Bike& made = bike();
    made.m_bikeInvulnerable = true;
    BulletObject& wheel = part(made, "BackWheel");
    const float radius = wheel.getShape()->getRadius();
    const float y = wheel.getPosition().y;

    // This surface lies slightly below the wheel's centre, so the wheel counts as not submerged.
    BikeTestAccess::damagePart(made, 3, wheel, y - 0.05f * radius);
    EXPECT_FALSE(made.hasFlag(Bike::FlagRiderDetached)) << "a surface within a tenth of the radius is not over it";

    BikeTestAccess::damagePart(made, 3, wheel, y + 1.0f);
    EXPECT_TRUE(made.hasFlag(Bike::FlagRiderDetached));
    EXPECT_FALSE(made.hasFlag(Bike::FlagDestroyed)) << "only the body explodes";
    // The wheel's centre ends one radius above the surface, which leaves its lowest point touching
    // the water.
    EXPECT_NEAR(wheel.getPosition().y, y + 1.0f + radius, 1e-4f);

    // Without water (the track has none yet) the tick destroys nothing.
    Bike& dry = bike();
    dry.m_bikeInvulnerable = true;
    // The tick count moves on with the calls, so eight successive counts are covered and not the
    // same one eight times.
    for (int tick = 0; tick < 8; ++tick, ++dry.m_tickCount)
        dry.updateDamage();
    EXPECT_FALSE(dry.hasFlag(Bike::FlagRiderDetached));
}

// Three conditions are tried on one unchanged contact: without the crash flag, with a threshold
// above the impulse and with one below it. There is no physics step between the calls, so the
// contact impulse stays the same.
TEST_F(BikeDamage, CrashImpulsesAboveTheThresholdAddDamage)
{
    // A body resting on a floor after one step carries the floor's normal impulse.
    looseBox(Vec3(0, -1, 0), Vec3(50, 0.5f, 50), false);
    Bike& made = bike();
    m_physics.step(30);
    BulletObject& wheel = part(made, "BackWheel");
    // The impulse is scaled by 0.05 before it is compared and added, so the thresholds below are
    // expressed in the scaled value.
    const float impulse = wheel.getNormalImpulse() * 0.05f;
    // With no contact impulse the checks for zero damage would pass without proving anything.
    ASSERT_GT(impulse, 0.0f);

    made.updateDamage();
    EXPECT_FLOAT_EQ(wheel.getUserValue(), 0.0f) << "no damage before the crash";
    made.addFlags(Bike::FlagCrashProcessed);
    BikeTestAccess::riderParameters(made).minimumDamageThreshold = impulse * 2.0f;
    made.updateDamage();
    EXPECT_FLOAT_EQ(wheel.getUserValue(), 0.0f) << "below the threshold";
    BikeTestAccess::riderParameters(made).minimumDamageThreshold = impulse * 0.5f;
    made.updateDamage();
    // The whole scaled impulse is added, not just the part above the threshold: with a threshold
    // of half the impulse, the damage is still the full impulse.
    EXPECT_NEAR(wheel.getUserValue(), impulse, impulse * 1e-4f);
}

TEST_F(BikeDamage, HealingLowersEveryBodysDamageDownToZero)
{
    Bike& made = bike();
    part(made, "BikeBody").setUserValue(3.0f);
    part(made, "Head").setUserValue(0.25f);
    made.findPart("BikeDummy")->setUserValue(3.0f); // not a physics object
    made.healParts(0.5f);
    EXPECT_FLOAT_EQ(part(made, "BikeBody").getUserValue(), 2.5f);
    EXPECT_FLOAT_EQ(part(made, "Head").getUserValue(), 0.0f);
    EXPECT_FLOAT_EQ(made.findPart("BikeDummy")->getUserValue(), 3.0f);
}

// checkFlip remembers on which side the bike first went upside down. Passing to the other side
// counts as a flip and clears m_upright; while that is cleared, turning back counts nothing. Being
// upright sets it again and resets the side to 0.
TEST_F(BikeDamage, OneFlipIsCountedPerHalfTurnUntilTheBikeIsUprightAgain)
{
    Bike& made = bike();
    BulletObject& bikeBody = part(made, "BikeBody");
    made.m_tickCount = 100;
    // 11 is just past the limit of 10 ticks that the second half of the test stays within; both
    // wheels have to be past it.
    made.getContactSlot(0).ticksSinceContact = 11;
    made.getContactSlot(1).ticksSinceContact = 11;
    const Vec3 axis(0, 0, 1);
    const float third = 2.6f; // about 150 degrees: upside down, leaning one way
    // Sides: 0 none, 1 the side first met upside down, 2 the other one.
    struct Step {
        const char* what;
        float angle;
        bool upright;
        int32_t side;
    };
    // The steps depend on each other and must stay in this order, since each one starts from the
    // side and the upright state that the one before it left.
    const Step steps[] = {
        {"upright", 0.0f, true, 0},
        {"upside down on one side: no flip from upright", third, true, 1},
        {"through to the other side: a flip", -third, false, 2},
        {"back again while upside down: nothing", third, false, 2},
        {"upright again", 0.0f, true, 0},
        {"over once more", third, true, 1},
        {"and through: the next flip", -third, false, 2},
    };
    int32_t firstSide = 0;
    for (const Step& step : steps) {
        // Just the rotation changes; the position is kept.
        bikeBody.setWorldTransform(bikeBody.getPosition(), kz::Quaternion<float>(axis, step.angle));
        made.checkFlip();
        EXPECT_EQ(made.m_upright, step.upright) << step.what;
        // Which of the two numbers stands for this direction is learned from the first run instead
        // of being fixed here. The later step with the same angle must then give the same number.
        if (step.side == 1 && firstSide == 0)
            firstSide = made.m_flipSide;
        // The sides are 1 and 2, so 3 minus one gives the other: 3 - 1 = 2 and 3 - 2 = 1.
        const int32_t expected = step.side == 0 ? 0 : (step.side == 1 ? firstSide : 3 - firstSide);
        EXPECT_EQ(made.m_flipSide, expected) << step.what;
    }
    EXPECT_NE(firstSide, 0);

    // Wheels that touched the ground lately, or a crash, count no flip.
    Bike& grounded = bike();
    grounded.m_tickCount = 100;
    grounded.getContactSlot(0).ticksSinceContact = 11;
    grounded.getContactSlot(1).ticksSinceContact = 10;
    BulletObject& groundedBody = part(grounded, "BikeBody");
    // The same turn as above, which counted a flip there. Here the bike stays marked upright
    // because one wheel is still within the limit, yet the side goes on being tracked.
    for (float angle : {0.0f, third, -third}) {
        groundedBody.setWorldTransform(groundedBody.getPosition(), kz::Quaternion<float>(axis, angle));
        grounded.checkFlip();
    }
    EXPECT_TRUE(grounded.m_upright) << "a wheel touched the ground 10 ticks ago";
    EXPECT_NE(grounded.m_flipSide, 0);
}

// The motors get the level as it was before the decay: 0.5 is sent and 0.45 is kept, a factor of
// 0.9 per call. A crash decides which of the two switches is read.
TEST_F(BikeDamage, VibrationFollowsTheSwitchOfTheBikeOrTheRider)
{
    struct Case {
        const char* what;
        int32_t controller;
        bool crashed;
        bool bikeSwitch;
        bool riderSwitch;
        float requested; // of each motor, over 65535
        float kept;      // each level afterwards
    };
    // The second case has the rider's switch on and the third has it as the sole switch on, so
    // reading the wrong one fails in either. Each case with a controller uses its own index, so a
    // request left by an earlier case can't be mistaken for its result.
    const Case cases[] = {
        {"bike switch on: the levels drive the motors and decay", 0, false, true, false, 0.5f, 0.45f},
        {"bike switch off: the motors are driven with 0", 1, false, false, true, 0.0f, 0.0f},
        {"after a crash the rider's switch counts", 2, true, false, true, 0.5f, 0.45f},
        {"no controller: nothing", -1, false, false, false, 0.0f, 0.5f},
    };
    for (const Case& c : cases) {
        Bike& made = bike();
        made.m_bikeVibration = c.bikeSwitch;
        made.m_riderVibration = c.riderSwitch;
        if (c.crashed)
            made.addFlags(Bike::FlagCrashProcessed);
        made.m_vibrationLow = 0.5f;
        made.m_vibrationHigh = 0.5f;
        made.updateVibration(c.controller);
        // There is no motor to read for controller -1; that case is judged by its untouched
        // levels.
        if (c.controller >= 0) {
            const kz::Vector2<float> motors = TrackTestAccess::requestedVibration(*m_track, c.controller);
            EXPECT_NEAR(motors.x, c.requested * 65535.0f, 0.1f) << c.what;
            EXPECT_NEAR(motors.y, c.requested * 65535.0f, 0.1f) << c.what;
        }
        EXPECT_NEAR(made.m_vibrationLow, c.kept, 1e-6f) << c.what;
        EXPECT_NEAR(made.m_vibrationHigh, c.kept, 1e-6f) << c.what;
    }
}

// Each tick uses up one of the 60 ticks and moves the effect level one hundredth of the remaining
// way to 0.85.
TEST_F(BikeDamage, AnAfterburnerRunsItsTicksAndItsEffectLevelApproachesItsRest)
{
    Bike& made = bike();
    made.m_afterburnerTicks = 60.0f;
    for (int tick = 0; tick < 60; ++tick)
        made.updateAfterburner();
    EXPECT_FLOAT_EQ(made.m_afterburnerTicks, 0.0f);
    // Closed form of those steps from a level of 0: the distance to 0.85 shrinks by 0.99 per tick,
    // so after 60 ticks about 0.547 of it is left and the level is about 0.385.
    const float level = 0.85f - 0.85f * std::pow(0.99f, 60.0f);
    EXPECT_NEAR(made.m_afterburnerEffectLevel, level, 1e-4f);
    // One call more than the ticks allow: the count must not go below zero, and the level stays
    // where it was.
    made.updateAfterburner();
    EXPECT_FLOAT_EQ(made.m_afterburnerTicks, 0.0f) << "no push once the ticks are spent";
    EXPECT_NEAR(made.m_afterburnerEffectLevel, level, 1e-4f);
}

// The charge blends between the two forces: at 0.5, 2 + 0.5 x (8 - 2) = 5, which becomes an
// impulse of 50. Zero charge is a case of its own and gives nothing instead of the minimum of 2.
TEST_F(BikeDamage, TheEjectionImpulseGrowsWithTheChargeAlongTheBodysUp)
{
    struct Case {
        const char* what;
        float charge;
        float lean;
        float force; // before the x 10
    };
    const Case cases[] = {
        {"no charge, no impulse", 0.0f, 0.5f, 0.0f},
        {"full charge, neutral lean: ejectionForce", 1.0f, 0.5f, 8.0f},
        {"half charge: half of each force", 0.5f, 0.5f, 5.0f},
        {"full lean tips the impulse sideways", 1.0f, 1.0f, 8.0f},
    };
    // Tilts the body so that its up differs from the world's; an impulse built in the world's
    // frame would fail the comparison.
    const kz::Quaternion<float> turn(Vec3(1, 0, 0), 0.7f);
    for (const Case& c : cases) {
        Bike& made = bike();
        BikeTestAccess::riderParameters(made).ejectionForce = 8.0f;
        BikeTestAccess::riderParameters(made).ejectionForceMin = 2.0f;
        BikeTestAccess::setBailoutLeanBlend(made, c.lean);
        made.m_bailOutCharge = c.charge;
        BulletObject& bikeBody = part(made, "BikeBody");
        bikeBody.setWorldTransform(bikeBody.getPosition(), turn);
        // The library's own turn of the body's axes.
        btVector3 local((c.lean - 0.5f) * 2.0f, 1.0f, 0.0f);
        // Normalizing keeps the strength independent of the lean. At lean 1 the direction is (1,
        // 1, 0) / sqrt(2), so the impulse of 80 is split into about 56.6 sideways and 56.6 up, in
        // the body's frame.
        local.normalize();
        const Vec3 expected =
            kz::fromBullet(bikeBody.getRigidBody()->getWorldTransform().getBasis() * local) * (c.force * 10.0f);
        const Vec3 impulse = made.getEjectionImpulse();
        EXPECT_NEAR(impulse.x, expected.x, 1e-3f) << c.what;
        EXPECT_NEAR(impulse.y, expected.y, 1e-3f) << c.what;
        EXPECT_NEAR(impulse.z, expected.z, 1e-3f) << c.what;
    }

    Bike& image = bike();
    image.setSimulated(false);
    EXPECT_EQ(image.getEjectionImpulse(), Vec3()) << "a bike that is not simulated";
}

// Hands on the rider of the small bike: spheres of radius 0.1 with upper arms beside them.
class BikeGrab : public BikeDamage {
protected:
    // The hands start far above the crates, so a hand that a test doesn't place stays out of
    // reach. The parts are adopted into a finished bike, so their matrices are updated, their
    // bodies switched on and the part cache cleared before they are looked up by name.
    Bike& riderWithHands()
    {
        Bike& made = bike();
        BaseObject* rider = made.findPart("RiderDummy");
        adopt(rider, physicstest::makeSphere(Vec3(0, 20, 0), 0.1f, true), "RightHand");
        adopt(rider, physicstest::makeSphere(Vec3(0, 30, 0), 0.1f, true), "LeftHand");
        adopt(rider, physicstest::makeBox(Vec3(0, 21, 0), true, Vec3(0.1f, 0.1f, 0.1f)), "RightUpperArm");
        adopt(rider, physicstest::makeBox(Vec3(0, 31, 0), true, Vec3(0.1f, 0.1f, 0.1f)), "LeftUpperArm");
        made.getModel()->updateTransformMatrix();
        switchBodiesOn(made);
        made.clearPartCache();
        // Leaves 50 ticks since the bail-out, long enough for grabbing; the test of refused grabs
        // shows that 12 is too soon.
        made.m_tickCount = 100;
        made.m_bailOutTick = 50;
        return made;
    }
    // A cube with its faces 0.5 from the centre, which the hand positions in the tests below are
    // worked out from.
    BulletObject* crate(const Vec3& position, bool grabbable)
    {
        BulletObject* box = looseBox(position, Vec3(0.5f, 0.5f, 0.5f));
        box->setGrabbable(grabbable);
        TrackTestAccess::markActivated(*m_track, box);
        return box;
    }
    // Clears the forces so that what is read after grabWithHands is what that call added. Bullet
    // accumulates forces until a step or a clear, and these tests don't step in between.
    static void placeHand(BulletObject& hand, const Vec3& position)
    {
        hand.setWorldTransform(position, kz::Quaternion<float>());
        hand.getRigidBody()->clearForces();
    }
    static Vec3 force(BulletObject& body) { return kz::fromBullet(body.getRigidBody()->getTotalForce()); }
};

// The pull is 800 at both distances, so it doesn't grow or fade with the gap; the upper arm gets
// the same force the other way. Only the fastening depends on the distance, with its limit between
// 0.16 and 0.25 squared.
TEST_F(BikeGrab, AHandIsPulledTowardsAGrabbableCrateAndFastenedWhenClose)
{
    struct Case {
        const char* what;
        float gap;
        bool fastened;
    };
    const Case cases[] = {
        {"0.5 away (0.25 squared): pulled, not fastened", 0.5f, false},
        {"0.4 away (0.16 squared): fastened", 0.4f, true},
    };
    float x = 0.0f;
    for (const Case& c : cases) {
        Bike& made = riderWithHands();
        x += 10.0f; // away from the crates of the cases before
        BulletObject* box = crate(Vec3(x, 0, 0), true);
        BulletObject& hand = part(made, "RightHand");
        BulletObject& arm = part(made, "RightUpperArm");
        // The gap runs from the hand's surface to the crate's face, so the centre sits at half the
        // crate plus the hand's radius plus the gap: for 0.4 that is z = 1.0.
        placeHand(hand, Vec3(x, 0, 0.5f + 0.1f + c.gap));
        arm.getRigidBody()->clearForces();

        made.grabWithHands();
        const Vec3 pull = force(hand);
        EXPECT_NEAR(pull.z, -800.0f, 1.0f) << c.what;
        EXPECT_NEAR(pull.x, 0.0f, 1.0f) << c.what;
        EXPECT_NEAR(pull.y, 0.0f, 1.0f) << c.what;
        EXPECT_NEAR(force(arm).z, 800.0f, 1.0f) << c.what << ": the arm is pulled back";
        // Slot 0 belongs to the right hand and slot 1 to the left.
        kz::BulletSpring* spring = BikeTestAccess::grabSpring(made, 0);
        EXPECT_EQ(spring != nullptr, c.fastened) << c.what;
        if (spring != nullptr) {
            EXPECT_EQ(spring->getObject(0), &hand);
            EXPECT_EQ(spring->getObject(1), box);
            EXPECT_FLOAT_EQ(spring->getStiffness(), 32000.0f);
            EXPECT_EQ(spring->getAnchor(0), Vec3(0, 0, 0.1f));
            // The face is at z = 0.5 in the crate's own frame, and 0.5 - 0.2 = 0.3.
            EXPECT_NEAR(spring->getAnchor(1).z, 0.3f, 0.05f) << "0.2 inside the crate's face";
            EXPECT_TRUE(spring->isAdded());
            made.releaseGrabSprings();
            EXPECT_EQ(BikeTestAccess::grabSpring(made, 0), nullptr);
        }
    }
}

// A search that looked at the first child alone would measure from the box at x = 10 and miss a
// hand held at x = 13.
TEST_F(BikeGrab, EveryChildOfACompoundIsReached)
{
    Bike& made = riderWithHands();
    BulletObject::ShapeDesc desc;
    desc.m_kind = BulletObject::ShapeDesc::ShapeCompound;
    // Two unit cubes, three apart along x within the same body.
    for (float x : {0.0f, 3.0f}) {
        BulletObject::ShapeDesc child;
        child.setBox(Vec3(0.5f, 0.5f, 0.5f), Vec3(1, 1, 1));
        child.m_position = Vec3(x, 0, 0);
        desc.pushChild(child);
    }
    auto* pair = new BulletObject(nullptr, nullptr, desc, true, 1, -1, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f);
    pair->setPosition(Vec3(10, 0, 0));
    pair->updateTransformMatrix();
    pair->addPhysicsFlags(BulletObject::InWorld);
    ASSERT_TRUE(pair->createBody());
    m_loose.push_back(pair);
    pair->setGrabbable(true);
    TrackTestAccess::markActivated(*m_track, pair);

    BulletObject& hand = part(made, "RightHand");
    // The second cube's face is at z = 0.5 and the hand's radius is 0.1, so 1.0 - 0.1 - 0.5 = 0.4.
    placeHand(hand, Vec3(13, 0, 1.0f)); // 0.4 from the second box
    made.grabWithHands();
    EXPECT_NEAR(force(hand).z, -800.0f, 1.0f);
    kz::BulletSpring* spring = BikeTestAccess::grabSpring(made, 0);
    ASSERT_NE(spring, nullptr);
    EXPECT_EQ(spring->getObject(1), pair);
    // An anchor given in the child's frame would read 0 here instead of 3.
    EXPECT_NEAR(spring->getAnchor(1).x, 3.0f, 0.05f) << "on the second box, in the object's frame";
    EXPECT_NEAR(spring->getAnchor(1).z, 0.3f, 0.05f);
}

// Each case spoils one condition and leaves the others met. A refused grab must leave no pull
// either, not just no spring.
TEST_F(BikeGrab, NoGrabWithoutAGrabbableObjectTooSoonOrOutCold)
{
    struct Case {
        const char* what;
        bool grabbable;
        int32_t sinceBailOut;
        bool unconscious;
    };
    const Case cases[] = {
        {"an object without the mark", false, 50, false},
        {"12 ticks after the bail-out", true, 12, false},
        {"an unconscious rider", true, 50, true},
    };
    for (const Case& c : cases) {
        Bike& made = riderWithHands();
        crate(Vec3(0, 0, 0), c.grabbable);
        // For the second case this is 100 - 12 = 88; the others keep the 50 ticks.
        made.m_bailOutTick = made.m_tickCount - c.sinceBailOut;
        if (c.unconscious)
            made.addFlags(Bike::FlagUnconscious);
        BulletObject& hand = part(made, "RightHand");
        // A gap of 0.1, well inside the fastening distance, so distance can't be the reason for
        // the missing spring.
        placeHand(hand, Vec3(0, 0, 0.7f));
        made.grabWithHands();
        EXPECT_EQ(force(hand), Vec3()) << c.what;
        EXPECT_EQ(BikeTestAccess::grabSpring(made, 0), nullptr) << c.what;
    }
}

// The first call fastens the left hand in slot 1 while the right one is still far away. The second
// call then pulls the right hand to its own crate but makes no spring for it.
TEST_F(BikeGrab, TheRightHandFastensOnlyWhileTheLeftSlotIsEmpty)
{
    Bike& made = riderWithHands();
    crate(Vec3(0, 0, 0), true);
    BulletObject& left = part(made, "LeftHand");
    placeHand(left, Vec3(0, 0, 0.7f));
    made.grabWithHands();
    ASSERT_NE(BikeTestAccess::grabSpring(made, 1), nullptr);

    // Another crate on the other side whose side bit differs from the held one's.
    BulletObject* other = crate(Vec3(5, 0, 0), true);
    other->addFlag(0x08);
    BulletObject& right = part(made, "RightHand");
    placeHand(right, Vec3(5, 0, 0.7f));
    made.grabWithHands();
    EXPECT_NEAR(force(right).z, -800.0f, 1.0f) << "pulled";
    EXPECT_EQ(BikeTestAccess::grabSpring(made, 0), nullptr) << "the left hand's slot is taken";
}

// The mark comes from the object's definition and is passed on to its body when the track creates
// it; a clone of the body carries it too.
TEST_F(BikeDamage, TheTrackMarksTheBodiesOfGrabbableObjects)
{
    for (const auto& [id, grabbable] : {std::pair{kCrate, true}, std::pair{kPlank, false}}) {
        BaseObject* object = m_track->createObject(id, 1, false);
        ASSERT_NE(object, nullptr);
        m_made.push_back(object);
        kz::ObjectList bodies;
        object->collectObjectsOfKind(bodies, kz::OBJECT_TYPE_PHYSICS, kz::OBJECT_TYPE_BULLET, false,
                                     kz::OBJECT_VARIATION_ALL);
        ASSERT_EQ(bodies.getCount(), 1);
        EXPECT_EQ(static_cast<BulletObject*>(bodies[0])->isGrabbable(), grabbable) << id;
        // The clone belongs to this test and is released at the end of the round.
        BaseObject* copy = bodies[0]->clone(false, kz::OBJECT_VARIATION_ALL);
        EXPECT_EQ(static_cast<BulletObject*>(copy)->isGrabbable(), grabbable) << "copies keep the mark";
        copy->release();
    }
}

} // namespace bike_damage_test

namespace bike_damage_test {

// Runs on real packed data, so it sets up its own physics services. The data is opened and the
// object keys are initialized before the track creates anything.
TEST(BikeDamageSampleData, TheSampleCrateIsGrabbable)
{
    physicstest::PhysicsServices physics;
    zvtest::PackedSampleData data;
    ASSERT_TRUE(data.open(ZV_DATA_PAK));
    GameUtils::initObjectKeys();
    {
        // The inner scope ends the track's life before the data is closed and the physics services
        // go.
        Track track;
        BaseObject* crate = track.createObject(1012, 1, false);
        ASSERT_NE(crate, nullptr);
        kz::ObjectList bodies;
        crate->collectObjectsOfKind(bodies, kz::OBJECT_TYPE_PHYSICS, kz::OBJECT_TYPE_BULLET, false,
                                    kz::OBJECT_VARIATION_ALL);
        // An object without bodies would let the loop below pass without checking anything.
        ASSERT_GT(bodies.getCount(), 0);
        for (int32_t i = 0; i < bodies.getCount(); ++i)
            EXPECT_TRUE(static_cast<BulletObject*>(bodies[i])->isGrabbable());
        // The data is reached through the crate, so it has to be deleted before the crate is
        // released.
        delete TrackObjectData::of(crate);
        crate->release();
    }
    data.close();
}

} // namespace bike_damage_test
