/*
 * Tests how a bike's rider comes off and gets hurt, one update step at a time. The fixture loads a
 * real bike into a physics world; each test then writes rider values, flags or damage straight
 * into it, calls a step such as the detach, bail-out or damage update, and reads back flags, joint
 * limits, crash notices and the sound log. Flags carry state between the steps: processing a
 * detach sets the crash-processed flag, which makes a second detach do nothing and allows bones to
 * break. Tests that run several cases on one bike therefore clear its flags before each case.
 */
#include "Source/gameplay/bike/tBike.h"

#include "Source/gameplay/track/effects/tEffectManager.h"
#include "Source/gameplay/track/tGamePlayListener.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/graphics/engine/scene/kzSceneObject.h"
#include "kz/physics/kzBulletConstraint.h"
#include "kz/physics/kzBulletObject.h"
#include "kz/physics/kzGeneric6Dof.h"
#include "kz/system/kzServiceRegistry.h"
#include "tests/Source/gameplay/BikeTestAccess.h"
#include "tests/Source/gameplay/TrackTestAccess.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PackedSampleData.h"
#include "tests/support/PhysicsServicesFixture.h"
#include "tests/support/SoundDoubles.h"

#include <btBulletDynamicsCommon.h>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <string>

// Named: unity builds put this file beside others with helpers of their own.
namespace bike_crash_test {

using Vec = kz::Vector3<float>;

// Counts the crash notices the track passes on.
struct CrashCounter : IGamePlayListener {
    int bailouts = 0;
    int crashes = 0;
    // Place given by the latest crash notice; a bail-out leaves it unchanged.
    Vec position;
    void onTrackReset(uint32_t, bool) override {}
    void onBailoutCrash() override { ++bailouts; }
    void onCrash(const Vec& at) override
    {
        ++crashes;
        position = at;
    }
    // A notice without a position touches neither counter, so the counts separate only bail-outs
    // from crashes that report where they happened.
    void onCrashNoPosition() override {}
    void onRaceEvent(int32_t) override {}
};

// The sample bike of the built data pack with its bodies in the physics world, a scripted sound
// service, and rider values written by each test.
class BikeCrash : public testing::Test {
protected:
    void SetUp() override
    {
        // The sound service is registered before the track and bike are set up, so what they start
        // reaches the scripted log instead of a real device.
        kz::registerService(&m_sound, kz::ServiceSoundSystem);
        ASSERT_TRUE(m_data.open(ZV_DATA_PAK));
        TrackTestAccess::makeSceneObjectTable(*m_track, 4096.0f);
        TrackTestAccess::setRandomSoundSet(*m_track, 0);
        m_track->addCrashListener(&m_crashes);
        m_bike = std::make_unique<Bike>(*m_track, 0);
        m_bike->setBikeNumber(3);
        m_bike->setBikeSettings(4, BikeGear());
        // A failed ASSERT in SetUp makes GoogleTest skip the test body but still run TearDown, so
        // the tests may use the model without checking it again.
        ASSERT_NE(m_bike->getModel(), nullptr);
        kz::ObjectList bodies;
        m_bike->getModel()->collectObjectsOfKind(bodies, kz::OBJECT_TYPE_PHYSICS, kz::OBJECT_TYPE_BULLET, false, 0);
        for (int32_t i = 0; i < bodies.getCount(); ++i) {
            auto* body = static_cast<kz::BulletObject*>(bodies[i]);
            // The in-world flag goes on before createBody, the same order the plate in
            // AKnockHurtsThePart uses. Parts that already have a body keep it, so none is created
            // twice.
            body->addPhysicsFlags(kz::BulletObject::InWorld);
            if (body->getBody() == nullptr)
                body->createBody();
        }
        Bike::RiderParameters& rider = BikeTestAccess::riderParameters(*m_bike);
        // Starts from default parameters so that a test depends only on the values set here. The
        // four damage thresholds rise in order, 20, 300, 400, 600, which lets a single damage
        // value fall between two outcomes: 350 detaches but does not knock out.
        rider = Bike::RiderParameters();
        rider.minimumDamageThreshold = 20.0f;
        rider.detachDamageThreshold = 300.0f;
        rider.unconsciousDamageThreshold = 400.0f;
        rider.boneSnapThreshold = 600.0f;
        rider.detachedStiffness = 0.2f;
        rider.bailChargeSpeed = 2.0f;
        // Drops whatever was logged during the set-up, so the counts in a test start from zero.
        m_sound.log().clear();
    }
    void TearDown() override
    {
        // The bike was built with a reference to the track, so it goes first. The sound service is
        // unregistered last, after everything that could still call it. Resetting an empty pointer
        // is harmless, so this also works when SetUp stopped halfway.
        m_bike.reset();
        m_track.reset();
        m_data.close();
        kz::unregisterService(kz::ServiceSoundSystem);
    }

    // Gives null when the part is missing or is not a Bullet object. Most callers use the result
    // directly, so a name passed here has to exist in the sample bike.
    kz::BulletObject* body(const char* name)
    {
        kz::BaseObject* part = m_bike->findPart(name);
        return kz::BulletObject::isBulletObject(part) ? static_cast<kz::BulletObject*>(part) : nullptr;
    }
    // The dynamic cast gives null both for an unknown name and for a constraint of another type,
    // such as one without angular limits.
    kz::BulletGenericConstraint* joint(const char* name)
    {
        return dynamic_cast<kz::BulletGenericConstraint*>(m_bike->findConstraint(name));
    }
    // Counts starts through the log the scripted service writes, so a test sees how often a sound
    // was asked for, not whether it is still playing.
    int started(const std::string& event) { return m_sound.log().count("loadEvent " + event); }
    // The bail-out step of one tick with the bail button held or not.
    void bailTick(bool held)
    {
        BikeControls controls;
        controls.held = held ? BikeControls::ButtonBailOut : 0;
        m_bike->updateBailOut(controls);
        // Lifts the track's mute on object sounds after the tick, so a mute left by one tick
        // cannot hide a sound that a later tick is expected, or forbidden, to start.
        TrackTestAccess::setObjectSoundsMuted(*m_track, 0);
    }

    // Members are built in this order and destroyed in reverse, so the sound and physics services
    // exist before the track is created and outlive it.
    zvtest::ScriptedSoundSystem m_sound;
    physicstest::PhysicsServices m_physics;
    zvtest::PackedSampleData m_data;
    std::unique_ptr<Track> m_track = std::make_unique<Track>();
    std::unique_ptr<Bike> m_bike;
    CrashCounter m_crashes;
};

// The springs that tie limbs and trunk to the bike. Both the detach and the release at rest must
// disable all eight; one left enabled would keep dragging the rider along.
constexpr const char* kAttachSprings[] = {"AttachRightLeg",  "AttachLeftLeg",   "AttachRightArm",
                                          "AttachLeftArm",   "BodySpringBack",  "BodySpringFront",
                                          "BodySpringSpine", "BodySpringSpine2"};

TEST_F(BikeCrash, TheDetachLetsGoOfTheBikeOnce)
{
    m_bike->countAttachedLimbs();
    EXPECT_EQ(m_bike->m_attachedArms, 2);
    EXPECT_EQ(m_bike->m_attachedLegs, 2);
    // Puts the legs into their riding state first. Without this the later check that the feet and
    // lower legs collide again could pass without the detach doing anything.
    m_bike->setLegContacts(false, true);
    EXPECT_NE(body("RightFoot")->getFlags() & kz::OBJECT_FLAG_NO_CONTACT_RESPONSE, 0) << "riding: legs pass through";
    // Read before the detach, because the detach replaces the wheel shape. The new cylinder must
    // keep this radius on x and z, with 0.05 along its y axis.
    const float wheelRadius = body("FrontWheel")->getBulletData()->m_shapeDesc.m_radius;
    m_bike->m_tickCount = 77;

    m_bike->processRiderDetach();
    EXPECT_TRUE(m_bike->hasFlag(Bike::FlagCrashProcessed));
    EXPECT_EQ(m_bike->m_crashTick, 77);
    for (const char* name : kAttachSprings) {
        ASSERT_NE(m_bike->findConstraint(name), nullptr) << name;
        EXPECT_TRUE(m_bike->findConstraint(name)->isDisabled()) << name;
    }
    // The limb counts are taken again after the springs were disabled: two arms and two legs
    // before, none now.
    m_bike->countAttachedLimbs();
    EXPECT_EQ(m_bike->m_attachedArms, 0);
    EXPECT_EQ(m_bike->m_attachedLegs, 0);
    for (const char* name : {"RightFoot", "LeftFoot", "RightLowLeg", "LeftLowLeg"})
        EXPECT_EQ(body(name)->getFlags() & kz::OBJECT_FLAG_NO_CONTACT_RESPONSE, 0) << name;
    for (const char* name : {"FrontWheel", "BackWheel"}) {
        const kz::BulletShapeDesc& shape = body(name)->getBulletData()->m_shapeDesc;
        EXPECT_EQ(shape.m_kind, kz::BulletShapeDesc::ShapeCylinderY) << name;
        EXPECT_EQ(shape.m_size, Vec(wheelRadius, 0.05f, wheelRadius)) << name;
    }
    // Equal lower and upper limits lock an axis of a Bullet six-degree joint, so the two spine
    // parts move as one piece after the detach, while the knees below can still bend.
    EXPECT_EQ(joint("Spine1-Spine2")->getAngularLower(), Vec());
    EXPECT_EQ(joint("Spine1-Spine2")->getAngularUpper(), Vec());
    EXPECT_GE(joint("Spine1-Spine2")->getAngularStiffness(), 0.2f);
    EXPECT_NE(joint("RightUpLeg-RightLowLeg")->getAngularUpper(), Vec()) << "the knees keep their limits";
    // The neck keeps a little play: 1/9 radian, about 6.4 degrees, to each side.
    EXPECT_FLOAT_EQ(joint("Spine2-Head")->getAngularUpper().x, 0.11111111f);
    EXPECT_FLOAT_EQ(joint("Spine2-Head")->getAngularLower().z, -0.11111111f);
    // The collision set-up that ends the detach gives the bodies their continuous-collision values
    // back: factor 1 outside same-screen races.
    EXPECT_FLOAT_EQ(body("Head")->getCcdMotionThreshold(), body("Head")->getRadius());
    EXPECT_EQ(m_crashes.crashes, 1);
    EXPECT_EQ(m_crashes.bailouts, 0);
    EXPECT_EQ(m_crashes.position, m_bike->getHeadPosition());
    EXPECT_EQ(started("ZorvanKVQ/Rider/Crash"), 1);

    // Changes the tick and re-enables one spring so that a repeated detach would show: it would
    // move the crash tick to 90, disable the spring again and send a second notice.
    m_bike->m_tickCount = 90;
    m_bike->findConstraint("AttachLeftArm")->enable();
    m_bike->processRiderDetach();
    EXPECT_EQ(m_bike->m_crashTick, 77) << "the detach acts once";
    EXPECT_FALSE(m_bike->findConstraint("AttachLeftArm")->isDisabled());
    EXPECT_EQ(m_crashes.crashes, 1);
}

TEST_F(BikeCrash, TheDetachThrowsRiderAndBikeApart)
{
    BikeTestAccess::riderParameters(*m_bike).ejectionForce = 400.0f;
    m_bike->m_bailOutCharge = 1.0f;
    const Vec impulse = m_bike->getEjectionImpulse();
    // With a zero impulse both dot products below would be 0 and fail without saying why, so this
    // stops the test at the cause.
    ASSERT_NE(impulse, Vec());
    const Vec rider = body("Spine1")->getLinearVelocity();
    const Vec bike = body("BikeBody")->getLinearVelocity();
    m_bike->processRiderDetach();
    // The push is a force on every body, taken by the next step.
    m_physics.step(1);
    // Compares the change in velocity along the impulse, not the velocity itself, so the direction
    // of the push does not matter: the rider must gain along it and the bike against it.
    EXPECT_GT((body("Spine1")->getLinearVelocity() - rider).dotProduct(impulse), 0.0f);
    EXPECT_LT((body("BikeBody")->getLinearVelocity() - bike).dotProduct(impulse), 0.0f);
}

// Who is told of the crash: a bail-out quietly, a crash with the head, nobody after the race.
TEST_F(BikeCrash, CrashNotices)
{
    struct Case {
        uint32_t flags;
        Track::GameType game;
        int bailouts;
        int crashes;
        int sounds;
    };
    // A crash in local multiplayer still sends its notice but plays no crash sound. A bail-out
    // sends only the bail-out notice, and once the race is over neither notice nor sound follows.
    const Case cases[] = {
        {0, Track::GameTypeSinglePlayer, 0, 1, 1},
        {0, Track::GameTypeLocalMultiplayer, 0, 1, 0},
        {Bike::FlagBailedOut, Track::GameTypeSinglePlayer, 1, 0, 0},
        {Bike::FlagRaceOver, Track::GameTypeSinglePlayer, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Assigning over the counter keeps its address, so the pointer registered with the track
        // in SetUp stays valid.
        m_crashes = CrashCounter();
        m_sound.log().clear();
        // Clearing all flags also clears the crash-processed flag; otherwise only the first case
        // would detach and the rest would count nothing.
        m_bike->clearFlags(0xFFFFFFFFu);
        m_bike->addFlags(c.flags);
        TrackTestAccess::setGameType(*m_track, c.game);
        m_bike->processRiderDetach();
        EXPECT_EQ(m_crashes.bailouts, c.bailouts) << c.flags << " " << c.game;
        EXPECT_EQ(m_crashes.crashes, c.crashes) << c.flags << " " << c.game;
        EXPECT_EQ(started("ZorvanKVQ/Rider/Crash"), c.sounds) << c.flags << " " << c.game;
    }
}

TEST_F(BikeCrash, AShortPressBailsOutWithTheChargeReached)
{
    TrackTestAccess::makeEffectManager(*m_track);
    m_bike->m_tickCount = 12;
    // One held tick only builds charge. The bail-out happens on the following tick, when the
    // button is found released.
    bailTick(true);
    EXPECT_FALSE(m_bike->hasFlag(Bike::FlagRiderDetached)) << "held below full charge";
    bailTick(false);
    // A charge speed of 2 means two seconds to full charge at 60 ticks a second, so one held tick
    // gives 1/120, about 0.0083.
    EXPECT_FLOAT_EQ(m_bike->m_bailOutCharge, 1.0f / (60.0f * 2.0f));
    EXPECT_TRUE(m_bike->hasFlag(Bike::FlagBailedOut | Bike::FlagRiderDetached | Bike::FlagCrashProcessed));
    EXPECT_TRUE(m_bike->hasFlag(Bike::FlagBailedOut));
    EXPECT_TRUE(m_bike->hasFlag(Bike::FlagCrashProcessed));
    EXPECT_FALSE(m_bike->hasFlag(Bike::FlagBailHeld));
    EXPECT_EQ(m_bike->m_bailOutTick, 12);
    EXPECT_EQ(started("ZorvanKVQ/Rider/BailOut"), 1);
    EXPECT_EQ(started("ZorvanKVQ/Voice-over/Rider-2_BailOut"), 1);
    EXPECT_EQ(m_crashes.bailouts, 1);
    EXPECT_EQ(m_crashes.crashes, 0);

    // Later ticks keep the rider off without a second bail-out.
    bailTick(false);
    EXPECT_EQ(started("ZorvanKVQ/Rider/BailOut"), 1);
    EXPECT_EQ(m_crashes.bailouts, 1);
}

TEST_F(BikeCrash, NoChargeSpeedChargesFullyOnTheFirstHeldTick)
{
    // Put into the usual step of 1 / (60 * speed), 0 would divide by zero and -1 would give a
    // negative charge. Both must instead count as full charge at once, which bails out while the
    // button is still held.
    for (float speed : {0.0f, -1.0f}) {
        SCOPED_TRACE(speed);
        m_bike->clearFlags(0xFFFFFFFFu);
        m_bike->m_bailOutCharge = 0.0f;
        BikeTestAccess::riderParameters(*m_bike).bailChargeSpeed = speed;
        bailTick(true);
        EXPECT_EQ(m_bike->m_bailOutCharge, 1.0f);
        EXPECT_TRUE(m_bike->hasFlag(Bike::FlagBailHeld));
        EXPECT_TRUE(m_bike->hasFlag(Bike::FlagRiderDetached));
        // The held flag stays set through the bail-out and is cleared only by a tick without the
        // button.
        bailTick(false);
        EXPECT_FALSE(m_bike->hasFlag(Bike::FlagBailHeld)) << "let go";
    }
}

TEST_F(BikeCrash, ABailOutAfterTheDetachPlaysNothing)
{
    m_bike->addFlags(Bike::FlagRiderDetached);
    m_bike->processRiderDetach();
    // The detach itself starts the crash sound, so the log is emptied before looking for bail-out
    // sounds.
    m_sound.log().clear();
    // Both a press and a release are tried, since in a normal bail-out the release is what
    // triggers it.
    bailTick(true);
    bailTick(false);
    EXPECT_FALSE(m_bike->hasFlag(Bike::FlagBailedOut));
    EXPECT_EQ(started("ZorvanKVQ/Rider/BailOut"), 0);
    EXPECT_EQ(m_sound.log().countPrefix("loadEvent ZorvanKVQ/Voice-over/"), 0);
}

TEST_F(BikeCrash, TheBailButtonDoesNothingForAKnockedOutOrFrozenRider)
{
    m_bike->addFlags(Bike::FlagUnconscious);
    bailTick(true);
    // The charge must stay at exactly 0. Had it grown, letting go of the button later could throw
    // the rider off.
    EXPECT_EQ(m_bike->m_bailOutCharge, 0.0f);
    EXPECT_FALSE(m_bike->hasFlag(Bike::FlagRiderDetached));
    m_bike->clearFlags(Bike::FlagUnconscious);
    m_bike->m_riderFreezed = true;
    bailTick(true);
    EXPECT_EQ(m_bike->m_bailOutCharge, 0.0f);
    m_bike->m_riderFreezed = false;
    // A bail-out forced by a trigger happens below full charge while the button is held.
    m_bike->addFlags(Bike::FlagForcedBailout);
    bailTick(true);
    EXPECT_TRUE(m_bike->hasFlag(Bike::FlagBailedOut));
}

TEST_F(BikeCrash, TriggerDetachAndBailOutLogTheirLines)
{
    // Has to exist before the two calls, since it collects what is logged from here until
    // finish().
    zvtest::LogCapture log;
    m_bike->doRiderDetach();
    EXPECT_TRUE(m_bike->hasFlag(Bike::FlagRiderDetached));
    // Cleared so that the later check on this flag proves the bail-out sets it itself and is not
    // seeing what the plain detach left behind. The 3 in the log lines is the number given by
    // setBikeNumber in SetUp.
    m_bike->clearFlags(Bike::FlagRiderDetached);
    m_bike->doRiderBailout(0.25f);
    const std::string text = log.finish();
    EXPECT_EQ(zvtest::countInLog(text, "Detaching rider 3\n"), 1) << text;
    EXPECT_EQ(zvtest::countInLog(text, "Rider bailout 3\n"), 1) << text;
    EXPECT_TRUE(m_bike->hasFlag(Bike::FlagForcedBailout));
    EXPECT_TRUE(m_bike->hasFlag(Bike::FlagRiderDetached));
    // The charge is stored as passed in, not raised to full.
    EXPECT_EQ(m_bike->m_bailOutCharge, 0.25f);
}

// The hurt of the trunk against the thresholds: what detaches, what knocks out, and who is spared.
TEST_F(BikeCrash, HurtThresholds)
{
    struct Case {
        const char* part;
        float damage;
        float toughness;
        bool invulnerable;
        bool detached;
        bool unconscious;
    };
    // Toughness scales the thresholds: at 2 the detach needs 600 and the knock-out 800, so 350
    // does nothing, 650 detaches and 900 does both. An invulnerable rider is spared at 450, and a
    // hand has no say even at 900, because only head and spine count here.
    const Case cases[] = {
        {"Head", 350.0f, 1.0f, false, true, false},  {"Spine1", 450.0f, 1.0f, false, true, true},
        {"Spine2", 450.0f, 1.0f, true, false, false}, {"Head", 350.0f, 2.0f, false, false, false},
        {"Head", 650.0f, 2.0f, false, true, false},  {"Head", 900.0f, 2.0f, false, true, true},
        {"LeftHand", 900.0f, 1.0f, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.part) + " " + std::to_string(c.damage) + " x" + std::to_string(c.toughness));
        m_bike->clearFlags(0xFFFFFFFFu);
        // Damage lives in the user value of each body, so the values of the previous case must be
        // wiped or they would trigger this one.
        for (const char* name : {"Head", "Spine1", "Spine2", "LeftHand"})
            body(name)->setUserValue(0.0f);
        m_bike->m_riderToughness = c.toughness;
        m_bike->m_riderInvulnerable = c.invulnerable;
        body(c.part)->setUserValue(c.damage);
        m_bike->updateRiderDamage();
        EXPECT_EQ(m_bike->hasFlag(Bike::FlagRiderDetached), c.detached);
        EXPECT_EQ(m_bike->hasFlag(Bike::FlagUnconscious), c.unconscious);
    }
}

TEST_F(BikeCrash, FireDetachesAndGrowsWithToughness)
{
    struct Case {
        float toughness;
        bool invulnerable;
        float fire;
        float grown;
        bool detached;
    };
    // Each update adds 0.5 divided by the toughness: 25 becomes 25.5 at toughness 1 and 25.25 at
    // 2. Growth stops at 1000, so 999.9 does not become 1000.4. An invulnerable rider's fire
    // neither grows nor detaches.
    const Case cases[] = {
        {1.0f, false, 25.0f, 25.5f, false},
        {2.0f, false, 25.0f, 25.25f, false},
        {1.0f, false, 150.0f, 150.5f, true},
        {1.0f, true, 150.0f, 150.0f, false},
        {1.0f, false, 999.9f, 1000.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fire);
        m_bike->clearFlags(0xFFFFFFFFu);
        m_bike->m_riderToughness = c.toughness;
        m_bike->m_riderInvulnerable = c.invulnerable;
        m_bike->m_riderFire = c.fire;
        m_bike->updateRiderDamage();
        EXPECT_FLOAT_EQ(m_bike->m_riderFire, c.grown);
        EXPECT_EQ(m_bike->hasFlag(Bike::FlagRiderDetached), c.detached);
    }
}

TEST_F(BikeCrash, OverTheBarsDetachesEvenAnInvulnerableRider)
{
    m_bike->m_riderInvulnerable = true;
    m_bike->updateRiderDamage();
    EXPECT_FALSE(m_bike->hasFlag(Bike::FlagRiderDetached)) << "seated";
    kz::BulletObject* spine = body("Spine1");
    const Vec hand = body("LeftHand")->getPosition();
    // Moves the lower spine 0.2 past the left hand along x, leaving height and side position
    // alone. That position by itself must detach the rider, with no damage involved.
    spine->setWorldTransform(Vec(hand.x + 0.2f, spine->getPosition().y, spine->getPosition().z), spine->getRotation());
    m_bike->updateRiderDamage();
    EXPECT_TRUE(m_bike->hasFlag(Bike::FlagRiderDetached));
}

TEST_F(BikeCrash, ABoneBreaksOnce)
{
    m_bike->updateRiderDamage();
    m_bike->addFlags(Bike::FlagRiderDetached);
    // 700 lies above the snap threshold of 600 set in SetUp. The break still has to wait for the
    // crash-processed flag, which is added only after the first check.
    body("LeftUpLeg")->setUserValue(700.0f);
    m_bike->updateRiderDamage();
    EXPECT_EQ(started("BoneBreak"), 0) << "no break before the detach is processed";
    m_bike->addFlags(Bike::FlagCrashProcessed);
    m_bike->updateRiderDamage();
    EXPECT_EQ(started("BoneBreak"), 1);
    // A break lifts the stored value to 1024 or more, far above the 700 written here. The two
    // further updates must not start the sound again.
    EXPECT_GE(body("LeftUpLeg")->getUserValue(), 1024.0f);
    m_bike->updateRiderDamage();
    m_bike->updateRiderDamage();
    EXPECT_EQ(started("BoneBreak"), 1);

    // Without rider sounds nothing breaks audibly and the damage stays where it is.
    m_bike->m_riderSounds = false;
    body("RightUpLeg")->setUserValue(700.0f);
    m_bike->updateRiderDamage();
    EXPECT_EQ(started("BoneBreak"), 1);
    EXPECT_LT(body("RightUpLeg")->getUserValue(), 1024.0f);
}

TEST_F(BikeCrash, NoBoneSnapThresholdCountsHurtWithoutDividing)
{
    BikeTestAccess::riderParameters(*m_bike).boneSnapThreshold = 0.0f;
    m_bike->m_partDamage[0] = 5.0f;
    m_bike->updateRiderDamage();
    // Dividing by a zero threshold would give infinity or NaN, which this reports more plainly
    // than the comparison after it.
    EXPECT_TRUE(std::isfinite(m_bike->m_totalHurt));
    EXPECT_FLOAT_EQ(m_bike->m_totalHurt, 12.12f);
}

TEST_F(BikeCrash, FireWhileBurningKeepsTheVoice)
{
    m_bike->setRiderOnFire(true);
    EXPECT_EQ(m_bike->m_riderFire, 25.0f);
    EXPECT_EQ(started("ZorvanKVQ/Voice-over/Rider-2_Agony"), 1);
    // Unmuted before the second call, so that a restarted voice would show up in the log and could
    // not be hidden by the mute.
    TrackTestAccess::setObjectSoundsMuted(*m_track, 0);
    // A value other than the starting 25 shows whether the second call sets the fire back; it must
    // leave 60 alone.
    m_bike->m_riderFire = 60.0f;
    m_bike->setRiderOnFire(true);
    EXPECT_EQ(m_bike->m_riderFire, 60.0f);
    EXPECT_EQ(started("ZorvanKVQ/Voice-over/Rider-2_Agony"), 1);
    int stops = 0;
    for (const std::string& line : m_sound.log().m_lines)
        stops += line.size() > 5 && line.compare(line.size() - 5, 5, " stop") == 0 ? 1 : 0;
    EXPECT_EQ(stops, 0) << "the first voice plays on";
    m_bike->setRiderOnFire(false);
    EXPECT_EQ(m_bike->m_riderFire, 0.0f);
}

TEST_F(BikeCrash, AnUnconsciousRiderIgnoresControls)
{
    m_bike->addFlags(Bike::FlagRiderDetached | Bike::FlagUnconscious);
    kz::BulletGenericConstraint* hip = joint("Spine1-LeftUpLeg");
    ASSERT_NE(hip, nullptr);
    // Copied before the first update, which halves the limits. The later checks need the original
    // value.
    const Vec upper = hip->getAngularUpper();
    m_bike->updateDetachedRider(0, 0, 0, 0, 0, 0);
    EXPECT_TRUE(m_bike->hasFlag(Bike::FlagUnconsciousPose));
    EXPECT_EQ(hip->getAngularUpper(), upper * 0.5f);
    EXPECT_FLOAT_EQ(hip->getAngularStiffness(), 0.1f);

    // Strong control input on an already limp rider. The limits must still be half of the
    // original, not a quarter, so the pose is applied once.
    m_bike->updateDetachedRider(BikeControls::ButtonBailOut, 224, 0, -96, 96, 0);
    EXPECT_EQ(hip->getAngularUpper(), upper * 0.5f);
    EXPECT_EQ(m_bike->m_flailPose, 0.0f);
    // Bullet keeps applied forces until a step clears them. No step runs in this test, so any push
    // on the hand would still show here.
    EXPECT_EQ(body("RightHand")->getRigidBody()->getTotalForce().length(), 0.0f) << "no hand force";
}

TEST_F(BikeCrash, TheFlailingRiderFollowsThrottleAndBrake)
{
    m_bike->addFlags(Bike::FlagRiderDetached);
    m_bike->m_controlTicks = 0.0f;
    // Throttle spreads the body (pose below 0): the shoulders turn freely about z.
    for (int i = 0; i < 4; ++i)
        m_bike->updateDetachedRider(0, 224, 0, 0, 0, 0);
    // Each call lowers the pose by 224/2048, about 0.109, so four calls reach -0.4375.
    EXPECT_FLOAT_EQ(m_bike->m_flailPose, -4.0f * 224.0f / 2048.0f);
    kz::BulletGenericConstraint* shoulder = joint("LeftShoulder-LeftUpperArm");
    ASSERT_NE(shoulder, nullptr);
    // In a Bullet six-degree joint a lower limit above the upper one leaves that axis free.
    EXPECT_GT(shoulder->getAngularLower().z, shoulder->getAngularUpper().z);
    EXPECT_EQ(joint("LeftUpperArm-LeftLowerArm")->getAngularUpper(), Vec());

    // Brake tucks it up again, pose clamped to 1.
    for (int i = 0; i < 20; ++i)
        m_bike->updateDetachedRider(0, 0, 192, 0, -96, 0);
    // Twenty calls are more than enough: at the throttle's scale 20 * 192/2048 = 1.875, starting
    // from -0.4375, would end above 1, so only the clamp gives exactly 1.
    EXPECT_EQ(m_bike->m_flailPose, 1.0f);
    // The limits are radians: -pi/2 bends the spine by 90 degrees, and the knee's -0.6 pi is 108
    // degrees.
    EXPECT_FLOAT_EQ(joint("Spine1-Spine2")->getAngularUpper().z, -1.5707964f);
    EXPECT_FLOAT_EQ(joint("RightUpLeg-RightLowLeg")->getAngularUpper().z, -1.8849558f);
    EXPECT_FLOAT_EQ(joint("LeftUpperArm-LeftLowerArm")->getAngularUpper().z, -2.5f);
    // With the bail button held the arms reach out.
    m_bike->updateDetachedRider(BikeControls::ButtonBailOut, 0, 0, 0, 0, 0);
    // The elbow limit returns to 0 although the pose was fully tucked just before, so the held
    // button overrides the tuck for the arms.
    EXPECT_FLOAT_EQ(joint("LeftUpperArm-LeftLowerArm")->getAngularUpper().z, 0.0f);
}

// Lets go of the same springs and restores the leg contacts as the detach does, but leaves every
// flag at 0, so the bike does not count as crashed.
TEST_F(BikeCrash, ReleaseAtRestFreesTheRiderWithoutFlags)
{
    m_bike->setLegContacts(false, true);
    m_bike->releaseRiderAtRest();
    for (const char* name : kAttachSprings)
        EXPECT_TRUE(m_bike->findConstraint(name)->isDisabled()) << name;
    EXPECT_EQ(body("LeftFoot")->getFlags() & kz::OBJECT_FLAG_NO_CONTACT_RESPONSE, 0);
    EXPECT_EQ(m_bike->getFlags(), 0u);
}

// A hard knock on the head: the hurt count rises for everyone, the part's damage and the voice
// only for a rider who can be hurt.
TEST_F(BikeCrash, AKnockHurtsThePart)
{
    kz::BulletObject* head = body("Head");
    const Vec at = head->getPosition();
    // A wall just in front of the head, clear of the rest of the rider (which falls with it).
    kz::BulletObject* plate = physicstest::makeBox(Vec(at.x + 0.2f, at.y, at.z), false, Vec(0.05f, 0.15f, 0.15f));
    plate->updateTransformMatrix();
    plate->addPhysicsFlags(kz::BulletObject::InWorld);
    plate->createBody();
    ASSERT_TRUE(physicstest::inWorld(plate));
    // Lowered from the fixture's 20 so that a modest knock already counts as damage.
    BikeTestAccess::riderParameters(*m_bike).minimumDamageThreshold = 0.1f;
    for (bool invulnerable : {true, false}) {
        SCOPED_TRACE(invulnerable);
        m_bike->m_riderInvulnerable = invulnerable;
        // Hurt count and stored damage are both reset, so the second pass cannot pass on what the
        // first one left.
        m_bike->m_partDamage[0] = 0.0f;
        head->setUserValue(0.0f);
        head->setLinearVelocity(Vec(6.0f, 0.0f, 0.0f));
        for (int i = 0; i < 30; ++i) {
            m_physics.step(1);
            // Stops at the step in which the contact is strong enough, a normal impulse above 8,
            // so that the damage update reads that very impulse. After 30 steps without a hit the
            // check below fails.
            if (head->getNormalImpulse() * 0.05f > 0.4f)
                break;
        }
        EXPECT_GT(head->getNormalImpulse() * 0.05f, 0.4f) << "the head hit the plate";
        m_sound.log().clear();
        m_bike->updateRiderDamage();
        EXPECT_GT(m_bike->m_partDamage[0], 0.0f);
        EXPECT_EQ(head->getUserValue() > 0.0f, !invulnerable);
        EXPECT_EQ(started("ZorvanKVQ/Voice-over/Rider-2_Hurt"), invulnerable ? 0 : 1);
        // Unmuted for the next pass, whose hurt voice must be heard because that rider is
        // vulnerable.
        TrackTestAccess::setObjectSoundsMuted(*m_track, 0);
    }
    plate->release();
}

} // namespace bike_crash_test
