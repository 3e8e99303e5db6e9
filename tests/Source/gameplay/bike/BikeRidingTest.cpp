/*
 * Drives one real sample bike through its control, engine and update code and checks the effect on
 * torques, velocities, hinge motors and recorded state. The first fixture builds the bike from the
 * data pack and gives it physics bodies. Its tests set bike fields directly, make one or a few
 * calls and compare with formulas over the bike's own parameters, so wheel contact is a counter
 * they write by hand. The second fixture adds a ground box, a driving line and a scripted sound
 * service, then runs the whole loop: controls, update, physics step, and contact recording for the
 * next tick.
 */
#include "Source/gameplay/bike/tBike.h"

#include "Source/ContentSupport/tBikeInfoManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/tGameBase.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"
#include "kz/physics/kzBulletConstraint.h"
#include "kz/physics/kzBulletObject.h"
#include "kz/physics/kzGeneric6Dof.h"
#include "tests/Source/gameplay/BikeTestAccess.h"
#include "tests/Source/gameplay/DrivingLineTestHelpers.h"
#include "tests/Source/gameplay/TrackTestAccess.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PackedSampleData.h"
#include "tests/support/PhysicsServicesFixture.h"
#include "tests/support/SoundDoubles.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

// Named: unity builds put this file beside others with helpers of their own.
namespace bike_riding_test {

using Vec3 = kz::Vector3<float>;

// The sample bike of the built data pack with its type's values from the pack's catalogue, its
// bodies in the physics world, in a started single-player race, the rider's arms attached.
class BikeRiding : public testing::Test {
protected:
    // A failed ASSERT here ends the set-up and skips the test body, but TearDown still runs, so
    // TearDown has to cope with a half-built fixture. The order matters: the pack must be open
    // before the catalogue is read, and GameBase must hold the catalogue before the bike is
    // created and given its settings.
    void SetUp() override
    {
        ASSERT_TRUE(m_data.open(ZV_DATA_PAK));
        TrackTestAccess::makeSceneObjectTable(*m_track, 4096.0f);
        m_catalogue = std::make_unique<BikeInfoManager>();
        ASSERT_TRUE(m_catalogue->readBikes(0, "pack0/bikes.xml"));
        GameBase::createInstance()->m_pBikeInfoManager = m_catalogue.get();
        m_bike = std::make_unique<Bike>(*m_track, 0);
        m_bike->setBikeSettings(4, BikeGear());
        ASSERT_NE(m_bike->getModel(), nullptr);
        // With a power of 0 the drive tests would expect zero torque with zero tolerance and pass
        // without showing anything.
        ASSERT_GT(m_bike->getBikeParameters().accelerationPower, 0.0f) << "the sample's type was not read";
        switchBodiesOn();
        zvtest::LogCapture quiet; // the state change is logged
        m_track->setState(Track::StateStarted);
        quiet.finish();
        m_bike->m_attachedArms = 2;
    }
    // Takes things down in the reverse order of their use: the bike goes before its track,
    // GameBase lets go of the catalogue before the catalogue is freed, and the pack closes last.
    void TearDown() override
    {
        m_bike.reset();
        m_track.reset();
        // The instance is missing if SetUp stopped at an earlier ASSERT.
        if (GameBase::getInstance() != nullptr) {
            // The catalogue belongs to the fixture's unique_ptr, so GameBase must not keep a
            // pointer to it while it is being destroyed.
            GameBase::getInstance()->m_pBikeInfoManager = nullptr;
            GameBase::destroyInstance();
        }
        m_catalogue.reset();
        m_data.close();
    }

    // What the track's physics activation does for the bike's bodies.
    void switchBodiesOn()
    {
        kz::ObjectList bodies;
        // The kind filter asks for Bullet physics objects, which is what allows the static_cast in
        // the loop below.
        m_bike->getModel()->collectObjectsOfKind(bodies, kz::OBJECT_TYPE_PHYSICS, kz::OBJECT_TYPE_BULLET, false, 0);
        for (int32_t i = 0; i < bodies.getCount(); ++i)
            inWorld(static_cast<kz::BulletObject*>(bodies[i]));
    }
    static void inWorld(kz::BulletObject* body)
    {
        // A body that exists already is kept, so a second call creates nothing new.
        body->addPhysicsFlags(kz::BulletObject::InWorld);
        if (body->getBody() == nullptr)
            body->createBody();
    }

    kz::BulletObject* body(const char* name)
    {
        kz::BaseObject* part = m_bike->findPart(name);
        // A part of another kind comes back as null instead of being cast wrongly.
        return kz::BulletObject::isBulletObject(part) ? static_cast<kz::BulletObject*>(part) : nullptr;
    }
    kz::BulletHinge* hinge(const char* name) { return dynamic_cast<kz::BulletHinge*>(m_bike->findConstraint(name)); }
    // Gives write access to the values the bike reads. Edits stay within one test, since gtest
    // builds a new fixture, and with it a new bike, for each.
    Bike::BikeParameters& parameters() { return BikeTestAccess::bikeParameters(*m_bike); }
    static Vec3 torqueOf(kz::BulletObject* object)
    {
        // Bullet adds up applied torque until the forces are cleared or the world is stepped. The
        // tests that read it make no step, so the value is the sum since the last calm().
        const btVector3 torque = object->getRigidBody()->getTotalTorque();
        return Vec3(torque.x(), torque.y(), torque.z());
    }
    // Forces, torques and velocities of every body of the bike back to nothing.
    void calm()
    {
        // Lets table rows share one bike: without it the torque and velocity of one row would add
        // to the next. Positions, hinge motors, contact counters and the bike's own fields are
        // left as they are, so rows set those themselves.
        kz::ObjectList bodies;
        m_bike->getModel()->collectObjectsOfKind(bodies, kz::OBJECT_TYPE_PHYSICS, kz::OBJECT_TYPE_BULLET, false, 0);
        for (int32_t i = 0; i < bodies.getCount(); ++i) {
            auto* object = static_cast<kz::BulletObject*>(bodies[i]);
            object->clearForces();
            object->setLinearVelocity(Vec3());
            object->setAngularVelocity(Vec3());
        }
    }
    // What the collision callback records of the wheels: a wheel touching the ground after a
    // step has the counters of its riding and tyre slots at 0.
    void recordWheelContacts(const kz::BulletObject& ground)
    {
        btDispatcher* dispatcher = m_physics.dynamics()->getDispatcher();
        const char* const wheels[2] = {"BackWheel", "FrontWheel"};
        for (int i = 0; i < dispatcher->getNumManifolds(); ++i) {
            // Bullet can keep a manifold for two bodies that are merely close, so its existence
            // alone does not prove a touch. The contact points decide below.
            const btPersistentManifold* manifold = dispatcher->getManifoldByIndexInternal(i);
            // Bullet does not promise which of the two bodies comes first, so both places are
            // checked, here and for the wheels.
            const bool onGround = manifold->getBody0() == ground.getBody() || manifold->getBody1() == ground.getBody();
            bool touching = false;
            // One point nearer than 0.02 is enough. The distance is negative when the bodies
            // overlap, so a wheel pressed into the ground counts too.
            for (int k = 0; k < manifold->getNumContacts(); ++k)
                touching |= manifold->getContactPoint(k).getDistance() < 0.02f;
            if (!onGround || !touching)
                continue;
            // Slot 0 is the back wheel and slot 1 the front, in the order of the names above. The
            // matching tyre slot is two further on, so the front wheel clears slots 1 and 3.
            for (int slot = 0; slot < 2; ++slot) {
                const btCollisionObject* wheel = body(wheels[slot])->getBody();
                if (manifold->getBody0() == wheel || manifold->getBody1() == wheel) {
                    m_bike->getContactSlot(slot).ticksSinceContact = 0;
                    m_bike->getContactSlot(slot + 2).ticksSinceContact = 0;
                }
            }
        }
    }
    // Writes the riding slot only, not the tyre slot 2. A value of 0 means the wheel touched in
    // the latest step, and larger values mean that many ticks have passed since.
    void setBackWheelContact(int32_t ticks) { m_bike->getContactSlot(0).ticksSinceContact = ticks; }
    static BikeControls controls(uint8_t throttle, uint8_t brake = 0, int32_t leanX = 0)
    {
        BikeControls c;
        c.throttle = throttle;
        c.brake = brake;
        c.leanX = leanX;
        return c;
    }

    physicstest::PhysicsServices m_physics;
    zvtest::PackedSampleData m_data;
    std::unique_ptr<Track> m_track = std::make_unique<Track>();
    std::unique_ptr<BikeInfoManager> m_catalogue;
    std::unique_ptr<Bike> m_bike;
};

TEST_F(BikeRiding, FullThrottleDrivesTheBackWheelAndTheBodyOnlyWhileTheWheelTouched)
{
    const Bike::BikeParameters& p = m_bike->getBikeParameters();
    struct Case {
        int32_t backContactTicks;
        bool reaction;
    };
    // The wheel is driven in each of the four rows. Only the opposite torque on the body depends
    // on contact, and the limit lies between 3 and 4 ticks.
    for (const Case c : {Case{0, true}, Case{3, true}, Case{4, false}, Case{40, false}}) {
        SCOPED_TRACE(c.backContactTicks);
        calm();
        setBackWheelContact(c.backContactTicks);
        // Starts from an engine level of 0, since a high level brings in the rev limiter, which
        // would cut the drive.
        m_bike->m_engineCurrent = 0.0f;
        m_bike->applyControls(controls(224));
        // The axle points along z: the drive turns the wheel about -z, rolling it along +x.
        const float drive = p.accelerationPower * 56.0f;
        EXPECT_NEAR(torqueOf(body("BackWheel")).z, -drive, drive * 1e-5f);
        // The body is turned the opposite way to the wheel, hence the positive sign, by the share
        // accelerationBodyForce. Without contact it must get nothing.
        EXPECT_NEAR(torqueOf(body("BikeBody")).z, c.reaction ? drive * p.accelerationBodyForce : 0.0f, drive * 1e-5f);
        // The factor is about 1 / 225, so a throttle of 224 is stored as roughly 0.996. The field
        // is not reset between rows, so the equal result also shows that the value is set and not
        // added up.
        EXPECT_FLOAT_EQ(m_bike->m_throttleAmount, 224.0f * 0.0044444446f);
        EXPECT_FALSE(hinge("BackWheelHinge")->isMotorEnabled());
    }
}

TEST_F(BikeRiding, RevLimiterAndBrakeLeaveTheWheelWithoutDrive)
{
    const Bike::BikeParameters& p = m_bike->getBikeParameters();
    struct Case {
        const char* name;
        float engineCurrent;
        uint8_t brake;
        bool backMotor;
    };
    // An engine level far above the limit turns to more than rpmMax + rpmMaxAdd + 250 in any gear.
    const Case cases[] = {{"rev limiter", 1.0e6f, 0, false}, {"brake over throttle", 0.0f, 64, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calm();
        setBackWheelContact(0);
        m_bike->m_engineCurrent = c.engineCurrent;
        // Starting from 0 lets the check below show that no throttle was stored.
        m_bike->m_throttleAmount = 0.0f;
        m_bike->m_clutch = 0.5f;
        m_bike->applyControls(controls(224, c.brake));
        // An exact comparison is possible because calm() cleared the torque and nothing may be
        // added after it.
        EXPECT_EQ(torqueOf(body("BackWheel")).getLength(), 0.0f);
        EXPECT_EQ(torqueOf(body("BikeBody")).getLength(), 0.0f);
        EXPECT_EQ(m_bike->m_throttleAmount, 0.0f);
        kz::BulletHinge* back = hinge("BackWheelHinge");
        EXPECT_EQ(back->isMotorEnabled(), c.backMotor);
        if (c.backMotor) {
            // One braking call scales the clutch once by rpmClutch, starting from the 0.5 set
            // above.
            EXPECT_FLOAT_EQ(m_bike->m_clutch, 0.5f * p.rpmClutch);
            EXPECT_FLOAT_EQ(back->getMotorTargetVelocity(), p.maxReverse * 0.01f);
            // The impulse grows linearly with the brake byte: 64 gives 6.4 times brakePowerBack.
            EXPECT_FLOAT_EQ(back->getMotorMaxImpulse(), p.brakePowerBack * 64.0f * 0.1f);
        }
    }
}

TEST_F(BikeRiding, OffsetsWrapAsEightBitSumsAndAreCapped)
{
    const Bike::BikeParameters& p = m_bike->getBikeParameters();
    // A small speed keeps the blend well inside 0 to 1 so that the lean can be read back from it:
    // a lean of 96 moves 0.5 to 0.596, and -96 moves it to 0.404.
    parameters().leanSpeed = 0.001f;
    struct Case {
        uint8_t throttle, throttleOffset, brake, brakeOffset;
        int32_t lean;
        int8_t leanOffset;
        float throttleSeen, brakeSeen;
        int32_t leanSeen;
    };
    // The sum wraps first and is capped second: 160 + 80 = 240 becomes the throttle cap 224, but
    // 224 + 64 = 288 becomes 32 and passes below the cap. The brake cap is 192. Lean is limited to
    // -96..96 without wrapping, so 64 + 64 gives 96.
    const Case cases[] = {
        {192, 32, 0, 0, 0, 0, 224, 0, 0},       // exactly the cap
        {160, 80, 0, 0, 0, 0, 224, 0, 0},       // 240 capped
        {224, 32, 0, 0, 0, 0, 0, 0, 0},         // 256 wraps to 0
        {224, 64, 0, 0, 0, 0, 32, 0, 0},        // 288 wraps to 32
        {0, 0, 128, 32, 0, 0, 0, 160, 0},       // below the brake cap
        {0, 0, 192, 32, 0, 0, 0, 192, 0},       // 224 capped
        {0, 0, 192, 64, 0, 0, 0, 0, 0},         // 256 wraps to 0
        {0, 0, 0, 0, 64, 64, 0, 0, 96},         // beyond the range
        {0, 0, 0, 0, -96, -32, 0, 0, -96},      // beyond the range below
        {0, 0, 0, 0, 32, -8, 0, 0, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.throttle) << "+" << int(c.throttleOffset) << " " << int(c.brake)
                                        << "+" << int(c.brakeOffset) << " " << c.lean << "+" << int(c.leanOffset));
        calm();
        setBackWheelContact(0);
        m_bike->m_engineCurrent = 0.0f;
        m_bike->m_throttleAmount = 0.0f;
        m_bike->m_leanBlend = 0.5f;
        // The offsets stay on the bike until they are set again, so each row writes all three,
        // zeros included.
        m_bike->setThrottleOffset(c.throttleOffset);
        m_bike->setBrakeOffset(c.brakeOffset);
        m_bike->setLeanOffset(c.leanOffset);
        m_bike->applyControls(controls(c.throttle, c.brake, c.lean));
        EXPECT_FLOAT_EQ(m_bike->m_throttleAmount, c.throttleSeen * 0.0044444446f);
        kz::BulletHinge* back = hinge("BackWheelHinge");
        EXPECT_EQ(back->isMotorEnabled(), c.brakeSeen > 0.0f);
        // A brake that wraps to 0 must bring the impulse back to 0 as well, although the row
        // before it left the motor on at 19.2 times brakePowerBack.
        EXPECT_FLOAT_EQ(back->getMotorMaxImpulse(), p.brakePowerBack * c.brakeSeen * 0.1f);
        EXPECT_NEAR(m_bike->m_leanBlend, 0.5f + 0.001f * static_cast<float>(c.leanSeen), 1e-6f);
    }
}

TEST_F(BikeRiding, LeanImpulsesOnTheGroundAirborneAndWithTheAfterburner)
{
    const Bike::BikeParameters& p = m_bike->getBikeParameters();
    // The delay comes from the bike's type, so the rows are built around it: a counter equal to
    // the delay still counts as grounded, and one more tick is airborne.
    const int32_t delay = p.fakeForceDelayOnBackWheel;
    struct Case {
        const char* name;
        int32_t backContactTicks;
        float afterburner;
        int32_t lean;
        // The impulse on each end as a multiple of lean x fakeForce x k (front pushed the other way).
        float frontFactor, backFactor;
        float leanBlend;
    };
    // On the ground only the front end is pushed, in the air both ends are, and the afterburner
    // doubles both pushes even with the back wheel down. A leanBlend of -1 means the row does not
    // check the blend.
    const Case cases[] = {
        {"on the ground", 0, 0.0f, 64, 1.0f, 0.0f, -1.0f},
        {"just within the delay", delay, 0.0f, 64, 1.0f, 0.0f, -1.0f},
        {"airborne beyond the delay", delay + 1, 0.0f, -64, 1.0f, 1.0f, -1.0f},
        {"afterburner back", 0, 5.0f, -32, 2.0f, 2.0f, 0.0f},
        {"afterburner forward", 0, 5.0f, 32, 2.0f, 2.0f, 1.0f},
        {"afterburner without lean", 0, 5.0f, 0, 0.0f, 0.0f, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calm();
        setBackWheelContact(c.backContactTicks);
        m_bike->m_afterburnerTicks = c.afterburner;
        m_bike->m_leanBlend = 0.5f;
        // With a lean speed of 0 ordinary lean cannot move the blend, so a change to 0 or 1 comes
        // from the afterburner.
        parameters().leanSpeed = 0.0f;
        m_bike->applyControls(controls(0, 0, c.lean));
        // The body stands upright and still: up is +y and k is 1 / 100.
        const float impulse = static_cast<float>(c.lean) * p.fakeForce * 0.01f;
        kz::BulletObject* front = body("FrontWheel");
        kz::BulletObject* back = body("BackWheel");
        EXPECT_NEAR(front->getLinearVelocity().y, -impulse * c.frontFactor * front->getRigidBody()->getInvMass(), 1e-5f);
        EXPECT_NEAR(back->getLinearVelocity().y, impulse * c.backFactor * back->getRigidBody()->getInvMass(), 1e-5f);
        if (c.leanBlend >= 0.0f) {
            EXPECT_EQ(m_bike->m_leanBlend, c.leanBlend);
        }
    }
}

TEST_F(BikeRiding, FrontBrakeHoldsOnlyAWheelSpinningBackOrABackWheelInTheAir)
{
    const Bike::BikeParameters& p = m_bike->getBikeParameters();
    struct Case {
        float frontSpin; // about the axle (+z)
        int32_t backContactTicks;
        bool frontMotor;
    };
    // The rows separate the two reasons for the front motor to run: with the back wheel grounded a
    // spin of -5 switches it on and +5 does not, while a counter of 5 switches it on despite +5. A
    // counter of 4 is not yet enough.
    for (const Case c : {Case{5.0f, 0, false}, Case{0.0f, 4, false}, Case{-5.0f, 0, true}, Case{5.0f, 5, true}}) {
        SCOPED_TRACE(testing::Message() << c.frontSpin << " " << c.backContactTicks);
        calm();
        // Must come after calm(), which zeroes the spin.
        body("FrontWheel")->setAngularVelocity(Vec3(0.0f, 0.0f, c.frontSpin));
        setBackWheelContact(c.backContactTicks);
        m_bike->applyControls(controls(0, 128));
        kz::BulletHinge* front = hinge("FrontWheelHinge");
        EXPECT_EQ(front->isMotorEnabled(), c.frontMotor);
        // A released front brake must also have its impulse back at 0. When held, 128 gives 12.8
        // times brakePowerFront.
        EXPECT_FLOAT_EQ(front->getMotorMaxImpulse(), c.frontMotor ? p.brakePowerFront * 128.0f * 0.1f : 0.0f);
        EXPECT_EQ(front->getMotorTargetVelocity(), 0.0f);
        // The back brake works in each row, whatever the front wheel does.
        EXPECT_TRUE(hinge("BackWheelHinge")->isMotorEnabled());
    }
    // Letting go frees both wheels.
    m_bike->applyControls(controls(0));
    EXPECT_FALSE(hinge("FrontWheelHinge")->isMotorEnabled());
    EXPECT_FALSE(hinge("BackWheelHinge")->isMotorEnabled());
}

TEST_F(BikeRiding, GearboxShiftsFromTheGearDivisors)
{
    const Bike::BikeParameters& p = m_bike->getBikeParameters();
    // The engine level that gives the engine speed e.
    const auto levelFor = [&p](float e) { return (e - p.rpmMin) / (p.rpmMul * (p.rpmMax - p.rpmMin)); };
    struct Case {
        const char* name;
        std::vector<float> divisors;
        float gear;
        float engineSpeed;
        bool rising;
        float throttleAmount;
        float gearAfter;
        int32_t direction;
    };
    // A direction of 2 marks a down-shift, 1 an up-shift and 0 no shift. In the last row the speed
    // over the divisor is 3.0 / 2.9, just above rpmMax, and the gear still goes from 4 to 5, one
    // past the last divisor.
    const Case cases[] = {
        // r is not recomputed between the steps: every gear drops at once.
        {"idle engine drops every gear", {1.0f, 1.4f, 1.8f, 2.3f, 2.9f}, 3.0f, p.rpmMin, true, 0.5f, 0.0f, 2},
        {"no down-shift without throttle", {1.0f, 1.4f, 1.8f, 2.3f, 2.9f}, 3.0f, p.rpmMin, false, 0.0f, 3.0f, 0},
        // One divisor serves every gear, and up-shifts still raise the gear.
        {"one divisor", {2.0f}, 3.0f, 2.5f * p.rpmMax, true, 0.0f, 4.0f, 1},
        {"over-revving in top gear", {1.0f, 1.4f, 1.8f, 2.3f, 2.9f}, 4.0f, 3.0f * p.rpmMax, true, 0.0f, 5.0f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bike::BikeParameters& values = parameters();
        // Only the divisors are replaced, and the other gear lists keep the values read from the
        // pack. The size changes from row to row, so it is set before the entries are written.
        values.rpmGearDiv.setSize(static_cast<int>(c.divisors.size()));
        for (size_t i = 0; i < c.divisors.size(); ++i)
            values.rpmGearDiv[static_cast<int>(i)] = c.divisors[i];
        setBackWheelContact(0);
        m_bike->m_gear = c.gear;
        m_bike->m_shiftDirection = 0;
        m_bike->m_shiftTimer = 16;
        // Up-shifts need a rising engine speed.
        m_bike->m_lastEngineSpeed = c.rising ? 0.0f : c.engineSpeed + 1.0f;
        m_bike->m_engineCurrent = levelFor(c.engineSpeed);
        m_bike->m_throttleAmount = c.throttleAmount;
        m_bike->m_clutch = 1.0f;
        m_bike->updateEngine();
        EXPECT_EQ(m_bike->m_gear, c.gearAfter);
        EXPECT_EQ(m_bike->m_shiftDirection, c.direction);
        const int32_t last = static_cast<int32_t>(c.divisors.size()) - 1;
        // The divisor is that of the gear before the shift, with the index held to the last entry:
        // gear 3 with a single divisor uses entry 0.
        const float divisor = c.divisors[static_cast<size_t>(std::min(static_cast<int32_t>(c.gear), last))];
        // The result never falls below rpmMin: an idle engine in gear 3 gives rpmMin / 2.3, which
        // is raised to rpmMin. The upper limit is applied in the check that follows.
        const float r = std::max(c.engineSpeed / divisor, p.rpmMin);
        EXPECT_NEAR(m_bike->m_rpm, std::min(p.rpmMax + p.rpmMaxAdd, r), 1.0f);
    }
}

TEST_F(BikeRiding, WithoutGearDivisorsTheGearboxStepsSkip)
{
    // A bike without a usable type has empty rpm lists.
    parameters().rpmGearDiv = kz::Array<float>();
    parameters().rpmShiftDown = kz::Array<float>();
    setBackWheelContact(0);
    m_bike->m_gear = 2.0f;
    m_bike->m_shiftTimer = 30;
    // The same level stops the drive in the rev limiter test, so the throttle getting through here
    // shows that the limiter is skipped.
    m_bike->m_engineCurrent = 1.0e6f;
    m_bike->applyControls(controls(224));
    EXPECT_GT(m_bike->m_throttleAmount, 0.0f) << "no rev limiter without divisors";
    m_bike->updateEngine();
    EXPECT_EQ(m_bike->m_gear, 2.0f);
    // The timer is cleared although no shift takes place.
    EXPECT_EQ(m_bike->m_shiftTimer, 0);
    // Guards against a division by a divisor that is not there, which would give infinity or NaN.
    EXPECT_TRUE(std::isfinite(m_bike->m_rpm));
}

TEST_F(BikeRiding, RaceStatesThatDoNotRunHoldTheWheels)
{
    struct Case {
        Track::State state;
        bool running;
    };
    const Case cases[] = {{Track::StateNone, false},          {Track::StateInited, false},
                          {Track::StateLoaded, true},         {Track::StateStarted, true},
                          {Track::StateLocallyFinished, true}, {Track::StateRaceFinished, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(Track::getStateName(c.state));
        zvtest::LogCapture quiet;
        m_track->setState(c.state);
        quiet.finish();
        EXPECT_EQ(m_bike->isRaceRunning(), c.running);
        // Zero input frees the wheels, so a motor found running afterwards was switched on by the
        // update that follows. In the opposite order the hold would be undone before it is
        // checked.
        m_bike->applyControls(controls(0));
        m_bike->update();
        kz::BulletHinge* back = hinge("BackWheelHinge");
        kz::BulletHinge* front = hinge("FrontWheelHinge");
        EXPECT_EQ(back->isMotorEnabled(), !c.running);
        EXPECT_EQ(front->isMotorEnabled(), !c.running);
        if (!c.running) {
            // The hold has fixed strengths that do not depend on the bike's brake values, with the
            // back wheel held twice as hard as the front.
            EXPECT_FLOAT_EQ(back->getMotorMaxImpulse(), 0.8f);
            EXPECT_FLOAT_EQ(front->getMotorMaxImpulse(), 0.4f);
            EXPECT_EQ(back->getMotorTargetVelocity(), 0.0f);
        }
    }
    // A processed crash leaves the wheels free.
    m_bike->addFlags(Bike::FlagCrashProcessed);
    m_bike->applyControls(controls(0));
    m_bike->update();
    EXPECT_FALSE(hinge("BackWheelHinge")->isMotorEnabled());
}

// After the finish the bike takes no input and comes to a stop: throttle held on drives nothing,
// the back wheel's motor brakes as full brake does (not the standstill hold), and the bodies lose
// their run along the ground.
TEST_F(BikeRiding, AFinishedBikeIgnoresTheThrottleAndBrakesToAStop)
{
    const auto& p = parameters();
    zvtest::LogCapture quiet;
    m_track->setState(Track::StateRaceFinished);
    quiet.finish();
    calm();
    m_bike->addFlags(Bike::FlagRaceOver);
    setBackWheelContact(0);
    m_bike->m_throttleAmount = 0.0f;
    m_bike->applyControls(controls(224));
    EXPECT_EQ(m_bike->m_throttleAmount, 0.0f) << "the throttle reached a finished bike";
    EXPECT_EQ(torqueOf(body("BackWheel")).getLength(), 0.0f);
    // Set after applyControls, so the loss measured below happens in update alone. Falling below
    // 9.5 means losing over 5 % of the speed in a single tick.
    body("BikeBody")->setLinearVelocity(Vec3(10.0f, 0.0f, -10.0f));
    m_bike->update();
    const Vec3 rolling = body("BikeBody")->getLinearVelocity();
    EXPECT_LT(std::fabs(rolling.x), 9.5f) << "the finished bike rolls on";
    EXPECT_LT(std::fabs(rolling.z), 9.5f) << "the finished bike rolls on";
    kz::BulletHinge* back = hinge("BackWheelHinge");
    EXPECT_TRUE(back->isMotorEnabled());
    // The standstill hold would have a target velocity of 0 and an impulse of 0.8. These values
    // match a brake input of 192, the cap, which gives 19.2 times brakePowerBack.
    EXPECT_FLOAT_EQ(back->getMotorTargetVelocity(), p.maxReverse * 0.01f);
    EXPECT_FLOAT_EQ(back->getMotorMaxImpulse(), p.brakePowerBack * 192.0f * 0.1f);
}

TEST_F(BikeRiding, StandingStillTurnsTheHeadDownAfterSixHundredTicks)
{
    auto* neck = dynamic_cast<kz::BulletGenericConstraint*>(m_bike->findConstraint("Spine2-Head"));
    ASSERT_NE(neck, nullptr);
    struct Case {
        int32_t idleTicks;
        float targetX, targetZ;
    };
    // The bike stands upright and still; lean blend 0.5.
    for (const Case c : {Case{0, 0.0f, 0.5f * 0.666f}, Case{599, 0.0f, 0.5f * 0.666f}, Case{600, -1.2217305f, 0.0f},
                         Case{900, -1.2217305f, 0.0f}}) {
        SCOPED_TRACE(c.idleTicks);
        calm();
        m_bike->m_idleTicks = c.idleTicks;
        // The limits carry over from row to row, so they are read just before the update that
        // moves them.
        const Vec3 lower = neck->getAngularLower();
        const Vec3 upper = neck->getAngularUpper();
        m_bike->update();
        const Vec3 target(c.targetX, 0.0f, c.targetZ);
        // Each update goes a tenth of the way to a window of 0.01 either side of the target. With
        // an old lower x of 0 and a target of -1.2217305, the new one is -0.12317305.
        const Vec3 wantLower = lower * 0.9f + (target - 0.01f) * 0.1f;
        const Vec3 wantUpper = upper * 0.9f + (target + 0.01f) * 0.1f;
        EXPECT_NEAR(neck->getAngularLower().x, wantLower.x, 1e-6f);
        EXPECT_NEAR(neck->getAngularLower().z, wantLower.z, 1e-6f);
        EXPECT_NEAR(neck->getAngularUpper().x, wantUpper.x, 1e-6f);
        EXPECT_NEAR(neck->getAngularUpper().z, wantUpper.z, 1e-6f);
        EXPECT_EQ(neck->getAngularStiffness(), 0.125f);
        // The limit is tested on the count before it goes up: the row starting at 599 ends at 600
        // but still aimed by the lean blend.
        EXPECT_EQ(m_bike->m_idleTicks, c.idleTicks + 1) << "still slower than 3";
    }
    // Throttle input clears the count.
    m_bike->applyControls(controls(32));
    EXPECT_EQ(m_bike->m_idleTicks, 0);
}

TEST_F(BikeRiding, UpdateKeepsTheMetersAndDetachesBehindTheLineStart)
{
    calm();
    m_bike->m_impactMeters[2] = 200.0f;
    m_bike->m_impactMeters[4] = 10.0f;
    body("BikeBody")->setLinearVelocity(Vec3(20.0f, 0.0f, 0.0f));
    m_bike->getContactSlot(3).ticksSinceContact = 7;
    m_bike->m_throttleAmount = 0.5f;
    m_bike->update();
    EXPECT_FLOAT_EQ(m_bike->m_impactMeters[2], 72.0f) << "capped at 80, then 0.9 of it";
    EXPECT_FLOAT_EQ(m_bike->m_impactMeters[4], 9.0f);
    // The body moves at 20, so both speed meters read 2.
    EXPECT_FLOAT_EQ(m_bike->m_impactMeters[0], 2.0f) << "a tenth of the body's speed";
    EXPECT_FLOAT_EQ(m_bike->m_impactMeters[1], 2.0f);
    // Update ages the counters by one per tick, so a touching wheel has to be recorded again after
    // each step to stay at 0.
    EXPECT_EQ(m_bike->getContactSlot(3).ticksSinceContact, 8);
    // Moves a tenth of the way from 0 to the throttle amount of 0.5.
    EXPECT_FLOAT_EQ(m_bike->m_throttleSmooth, 0.05f);
    // Update hands the amount on to the previous value and clears it, so throttle has to be
    // applied anew on each tick.
    EXPECT_EQ(m_bike->m_throttleAmount, 0.0f);
    EXPECT_EQ(m_bike->m_throttleAmountPrevious, 0.5f);
    EXPECT_EQ(m_bike->m_tickCount, 1);
    // No physics step is made in this test, so the wheel is still where update saw it. The contact
    // point lies half a radius below its centre.
    const Vec3 wheel = body("BackWheel")->getPosition();
    EXPECT_EQ(m_bike->getContactSlot(0).contactPoint,
              wheel - Vec3(0.0f, m_bike->findPart("BackWheel")->getRadius() * 0.5f, 0.0f));
    EXPECT_FALSE(m_bike->hasFlag(Bike::FlagRiderDetached));

    // A negative line position lies before the start of the line, and the next update detaches the
    // rider.
    BikeTestAccess::setLinePosition(*m_bike, -0.5f);
    m_bike->update();
    EXPECT_TRUE(m_bike->hasFlag(Bike::FlagRiderDetached));

    // Out of the race: only the engine levels decay.
    m_bike->addFlags(Bike::FlagOutOfRace);
    m_bike->m_engineCurrent = 10.0f;
    m_bike->update();
    EXPECT_FLOAT_EQ(m_bike->m_engineCurrent, 10.0f * m_bike->getBikeParameters().rpmDecelCurrent);
    // The two updates before the flag were counted, and the third was not.
    EXPECT_EQ(m_bike->m_tickCount, 2);
}

TEST_F(BikeRiding, ContactEffectsComeAndGoWithTheWantedOnes)
{
    auto* effect = new kz::graphics::engine::DummyObject(); // made with the test's own reference
    Bike::ContactSlot& slot = m_bike->getContactSlot(2);
    slot.wantedEffect = kz::Ref<kz::BaseObject>(effect); // the slot's
    const auto attachedCount = [this, effect] {
        // Counts occurrences and does not stop at the first, so an effect attached twice would
        // show as 2.
        int count = 0;
        for (kz::BaseObject* object : m_bike->getRoot()->getAttachedObjects())
            count += object == effect ? 1 : 0;
        return count;
    };
    m_bike->commitAttachments();
    EXPECT_EQ(slot.activeEffect.get(), effect);
    EXPECT_EQ(attachedCount(), 1);
    EXPECT_EQ(m_bike->getRoot()->getPosition(), m_bike->getHeadPosition());
    m_bike->commitAttachments();
    EXPECT_EQ(attachedCount(), 1) << "an unchanged slot stays";

    slot.wantedEffect.reset();
    m_bike->commitAttachments();
    // Clearing the wanted effect is not enough by itself: the active one is let go and detached at
    // the next commit.
    EXPECT_EQ(slot.activeEffect.get(), nullptr);
    EXPECT_EQ(attachedCount(), 0);
    EXPECT_EQ(effect->getReferenceCount(), 1) << "only the test's own reference is left";
    // Gives back the reference that came with new, which is the last one.
    effect->release();
}

TEST_F(BikeRiding, OnlyASimulatedBikeHandsOutItsParts)
{
    const uint32_t wheel = Bike::kPartBackWheel;
    EXPECT_EQ(m_bike->findSimulatedPart(wheel), m_bike->findPart(wheel));
    EXPECT_NE(m_bike->findSimulatedPart(wheel), nullptr);
    m_bike->setSimulated(false);
    EXPECT_EQ(m_bike->findSimulatedPart(wheel), nullptr);
}

// The riding fixture with a scripted sound service, so that the engine sound's parameters can be
// read, and a flat ground box under a straight driving line along +x.
class BikeRide : public BikeRiding {
protected:
    // Registered in the constructor because the bike is created later, in SetUp, and must find the
    // scripted service by then. TearDown destroys the bike before the destructor takes the service
    // away.
    BikeRide() { kz::registerService(&m_sound, kz::ServiceSoundSystem); }
    ~BikeRide() override { kz::unregisterService(kz::ServiceSoundSystem); }
    void TearDown() override
    {
        // The bike and the track go first, and the ground boxes, owned here as raw pointers, are
        // released after them.
        BikeRiding::TearDown();
        for (kz::BulletObject* object : m_ground)
            object->release();
    }

    // A straight line from (0, 0) to (300, 0) over a ground box, the bike placed on the line as a
    // reset places it, the wheels gripping as the track's default settings make them.
    void layGroundAndLine()
    {
        DrivingLineSet& lines = m_track->getDrivingLines();
        zvtest::addLinePoints(lines, {zvtest::Vec2(0, 0), zvtest::Vec2(100, 0), zvtest::Vec2(200, 0),
                                      zvtest::Vec2(300, 0)});
        lines.setLineCount(1);
        lines.update();
        m_bike->setDrivingLine(0);
        m_bike->setBikeFrictionFactor(1.0f);
        kz::BulletObject* ground = physicstest::makeBox(Vec3(150.0f, -0.5f, 0.0f), false, Vec3(400.0f, 0.5f, 20.0f));
        m_ground.push_back(ground);
        ground->updateTransformMatrix();
        inWorld(ground);

        BikeTestAccess::standOnDrivingLine(*m_track, *m_bike);
        m_bike->holdOnDrivingLine();
    }
    float engineRpm() const
    {
        const zvtest::ScriptedSource* engine = m_sound.source(1); // the bike's first source
        // Without a source the result is 0 throughout, so the check for a rising rpm in the ride
        // test would fail.
        return engine != nullptr ? engine->getParameter(kz::hashString("rpm")).m_value : 0.0f;
    }

    zvtest::ScriptedSoundSystem m_sound;
    std::vector<kz::BulletObject*> m_ground;
};

TEST_F(BikeRide, TheSampleBikeRidesAStraightLineAtFullThrottle)
{
    layGroundAndLine();
    const Vec3 start = m_bike->getBikeBodyPosition();
    std::vector<float> positions;
    std::vector<float> gears;
    std::vector<float> rpms;
    bool detached = false;
    for (int tick = 0; tick < 300; ++tick) {
        // The order makes a full tick: the controls use the contacts recorded after the previous
        // step, update ages the counters, the step moves the bodies, and the recording resets the
        // counters of touching wheels.
        m_bike->applyControls(controls(224));
        m_bike->update();
        m_physics.step(1);
        recordWheelContacts(*m_ground.front());
        positions.push_back(BikeTestAccess::linePosition(*m_bike));
        gears.push_back(m_bike->m_gear);
        rpms.push_back(engineRpm());
        detached |= m_bike->hasFlag(Bike::FlagRiderDetached);
    }
    const Vec3 end = m_bike->getBikeBodyPosition();
    EXPECT_GT(end.x - start.x, 15.0f) << "the bike advances along the line";
    EXPECT_LT(std::fabs(end.z - start.z), 0.5f) << "and stays on it";
    // The first 60 ticks are left out, as the bike may still be settling on its wheels and pulling
    // away. From then on each tick must gain ground.
    for (size_t tick = 61; tick < positions.size(); ++tick)
        ASSERT_GT(positions[tick], positions[tick - 1]) << "tick " << tick;
    EXPECT_FALSE(detached) << "the rider stays on";
    EXPECT_GE(gears.back(), 1.0f) << "the gearbox shifts up";
    // Unlike the positions, the gears are compared from the first tick on, so even one brief
    // down-shift fails the test.
    for (size_t tick = 1; tick < gears.size(); ++tick)
        ASSERT_GE(gears[tick], gears[tick - 1]) << "no down-shift under full throttle on the flat, tick " << tick;
    EXPECT_GT(rpms[30], rpms[0]) << "the engine sound's rpm rises";
    EXPECT_GT(rpms.back(), m_bike->getBikeParameters().rpmMin);
}

} // namespace bike_riding_test
