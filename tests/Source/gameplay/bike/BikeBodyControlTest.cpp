// The bike's hold on its bodies, on the sample bike of the built data pack: the driving-line hold and line progress,
// the suspension and joint snapshot, collision groups, forces on subtrees, detached parts and the pose of a bike
// standing on the ground.
#include "Source/gameplay/bike/tBike.h"

#include "Source/gameplay/drivingline/tDrivingLine.h"
#include "Source/gameplay/race/tCheckpoint.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/graphics/engine/scene/kzSceneObject.h"
#include "kz/physics/kzBulletConstraint.h"
#include "kz/physics/kzBulletConvert.h"
#include "kz/physics/kzBulletObject.h"
#include "kz/physics/kzGeneric6Dof.h"
#include "tests/Source/gameplay/BikeTestAccess.h"
#include "tests/Source/gameplay/DrivingLineTestHelpers.h"
#include "tests/Source/gameplay/TrackTestAccess.h"
#include "tests/support/PackedSampleData.h"
#include "tests/support/PhysicsServicesFixture.h"

#include <algorithm>
#include <btBulletDynamicsCommon.h>
#include <climits>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <numbers>
#include <string>
#include <tuple>
#include <vector>

// Named: unity builds put this file beside others with helpers of their own.
namespace bike_body_control_test {

using kz::BaseObject;
using kz::BulletObject;
using Vec2 = kz::Vector2<float>;
using Vec3 = kz::Vector3<float>;
using Quat = kz::Quaternion<float>;

constexpr float kPi = std::numbers::pi_v<float>;
// These are the same five bodies that collectLineBodies gathers from the whole model, so a loop
// over this table visits the line bodies that holdOnDrivingLine acts on.
const char* const kLineBodies[] = {"BikeBody", "Spine1", "Spine2", "Head", "FrontWheel"};

// Reads Bullet's force accumulator, which sums what was applied since the last clear. The tests
// take no simulation step between clearing and reading, so the value is exactly what the tested
// call applied. The body must already be created.
Vec3 totalForce(BulletObject* body)
{
    return kz::fromBullet(body->getRigidBody()->getTotalForce());
}

Vec3 totalTorque(BulletObject* body)
{
    return kz::fromBullet(body->getRigidBody()->getTotalTorque());
}

// Bullet stores the inverse mass, and a static body has 0 there, so this is meant for dynamic
// bodies.
float massOf(BulletObject* body)
{
    return 1.0f / body->getRigidBody()->getInvMass();
}

void expectNear(const Vec3& actual, const Vec3& expected, float tolerance, const char* what)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

// Equal rotations (q and -q are the same rotation).
void expectSameRotation(const Quat& actual, const Quat& expected, const char* what)
{
    // A negative dot product means the two quaternions lie on opposite halves of the sphere, so
    // the expected one is negated first. For example, (0, 0, 0, -1) against (0, 0, 0, 1) gives a
    // dot product of -1 and then compares -1 with -1.
    const float sign =
        actual.x * expected.x + actual.y * expected.y + actual.z * expected.z + actual.w * expected.w < 0.0f ? -1.0f
                                                                                                             : 1.0f;
    EXPECT_NEAR(actual.x, sign * expected.x, 1e-4f) << what;
    EXPECT_NEAR(actual.y, sign * expected.y, 1e-4f) << what;
    EXPECT_NEAR(actual.z, sign * expected.z, 1e-4f) << what;
    EXPECT_NEAR(actual.w, sign * expected.w, 1e-4f) << what;
}

// The sample bike of the data pack on a track with lanes, its bodies and joints in the physics world as the track's
// activation leaves them.
class BikeBodyControl : public testing::Test {
protected:
    // A fatal failure here makes the test framework skip the test body, while TearDown still runs.
    // The pack has to be open before makeBike loads a model from it.
    void SetUp() override
    {
        ASSERT_TRUE(m_data.open(ZV_DATA_PAK));
        TrackTestAccess::makeSceneObjectTable(*m_track, 4096.0f);
    }
    // The bike was built on a reference to the track, so it goes first. The objects in m_made,
    // such as a checkpoint's gate or a ground box, are let go after the track that may still refer
    // to them, and the pack is closed last.
    void TearDown() override
    {
        m_bike.reset();
        m_track.reset();
        for (BaseObject* object : m_made)
            object->release();
        m_made.clear();
        m_data.close();
    }

    // Lane 0 through the points.
    void layLine(std::initializer_list<Vec2> points)
    {
        // The points are given in the ground plane: the second coordinate of a Vec2 is the world's
        // z. The samples that samples() returns are read after update(), so it has to follow the
        // points and the line count.
        DrivingLineSet& lines = m_track->getDrivingLines();
        zvtest::addLinePoints(lines, points);
        lines.setLineCount(1);
        lines.update();
    }
    const kz::DynamicArray<DrivingLine::Sample>& samples() const
    {
        return m_track->getDrivingLines().getLine(0)->getSamples();
    }

    // Replaces the fixture's bike, so references, bodies and joints taken from an earlier one
    // become invalid. A test that loops over cases calls this again to start each case from
    // untouched joints and flags. The simulated flag is set before the settings, and with false
    // the model ends up without its second back spring.
    Bike& makeBike(bool simulated = true)
    {
        m_bike = std::make_unique<Bike>(*m_track, 0);
        m_bike->setSimulated(simulated);
        m_bike->setBikeSettings(4, BikeGear());
        switchOn();
        return *m_bike;
    }
    // Bodies come before joints, because a Bullet constraint is built on existing rigid bodies. A
    // body that already exists is kept, and only a missing one is created.
    void switchOn()
    {
        kz::ObjectList bodies;
        m_bike->getModel()->collectObjectsOfKind(bodies, kz::OBJECT_TYPE_PHYSICS, kz::OBJECT_TYPE_BULLET, false, 0);
        for (int32_t i = 0; i < bodies.getCount(); ++i) {
            auto* body = static_cast<BulletObject*>(bodies[i]);
            body->addPhysicsFlags(BulletObject::InWorld);
            if (body->getBody() == nullptr)
                body->createBody();
        }
        for (kz::graphics::engine::SceneConstraint* constraint : scene()->getConstraints())
            constraint->addToWorld();
    }
    // The result is null if the model has no part of this name and type. The callers dereference
    // it directly, so they need a bike whose settings have been loaded.
    kz::graphics::engine::SceneObject* scene()
    {
        return dynamic_cast<kz::graphics::engine::SceneObject*>(m_bike->findPart("SceneObject"));
    }
    // The kind is checked before the static cast, so a part of another kind gives null instead of
    // a wrongly typed pointer.
    BulletObject* body(const char* name)
    {
        BaseObject* part = m_bike->findPart(name);
        return BulletObject::isBulletObject(part) ? static_cast<BulletObject*>(part) : nullptr;
    }
    // Looks the joint up by name at each call and gives null both for a missing joint and for one
    // of another type. The type argument is needed where a test reads values that the base class
    // lacks, as with the generic joints and the spring.
    template <typename Joint = kz::BulletConstraint> Joint* joint(const char* name)
    {
        return dynamic_cast<Joint*>(m_bike->findConstraint(name));
    }
    // Empties the accumulators of all physics bodies under the model, so that the next reading
    // shows one call's effect alone.
    void clearAllForces()
    {
        kz::ObjectList bodies;
        m_bike->getModel()->collectObjectsOfKind(bodies, kz::OBJECT_TYPE_PHYSICS, kz::OBJECT_TYPE_BULLET, false, 0);
        for (int32_t i = 0; i < bodies.getCount(); ++i)
            static_cast<BulletObject*>(bodies[i])->clearForces();
    }
    // Teleports one body and keeps its rotation. The bodies jointed to it stay where they are,
    // since no simulation step runs to pull them along.
    void moveBody(const char* name, const Vec3& by)
    {
        BulletObject* part = body(name);
        part->setWorldTransform(part->getPosition() + by, part->getRotation());
    }
    // A static box of the track's physics that the rays meet.
    void groundBox(const Vec3& centre, const Vec3& halfExtents)
    {
        BulletObject* box = physicstest::makeBox(centre, false, halfExtents);
        box->updateTransformMatrix();
        box->createBody();
        box->addToWorld();
        ASSERT_TRUE(physicstest::inWorld(box));
        m_made.push_back(box);
    }
    // Takes over the caller's reference and hands the object back, so it can wrap a new
    // expression. TearDown releases it.
    BaseObject* made(BaseObject* object)
    {
        m_made.push_back(object);
        return object;
    }

    // Members are destroyed in reverse order, so the physics services, declared first, outlive the
    // data, the track and the bike even if TearDown did not empty them.
    physicstest::PhysicsServices m_physics;
    zvtest::PackedSampleData m_data;
    std::unique_ptr<Track> m_track = std::make_unique<Track>();
    std::unique_ptr<Bike> m_bike;
    std::vector<BaseObject*> m_made;
};

// ---- Driving-line hold ----

TEST_F(BikeBodyControl, HoldPullsTheLineBodiesByCrashStateAndLocks)
{
    // While riding, both halves are held although both locks are off. Once crashed or unconscious,
    // each half follows its own lock.
    struct Case {
        const char* name;
        uint32_t flags;
        bool bikeLock;
        bool riderLock;
        float curveForce;
        bool bikeHeld;  // BikeBody and FrontWheel
        bool riderHeld; // Spine1, Spine2, Head
    };
    // The second row separates the two effects of the hold: with a curve force of 0 the wheel is
    // still moved halfway to the line, but no body gets a force.
    const Case cases[] = {
        {"riding", 0, false, false, 0.4f, true, true},
        {"riding without pull", 0, false, false, 0.0f, true, true},
        {"crashed, rider lock only", Bike::FlagCrashProcessed, false, true, 0.4f, false, true},
        {"crashed, bike lock only", Bike::FlagCrashProcessed, true, false, 0.4f, true, false},
        {"unconscious, no lock", Bike::FlagUnconscious, false, false, 0.4f, false, false},
        {"unconscious, both locks", Bike::FlagUnconscious, true, true, 0.4f, true, true},
    };
    // The line runs along x at z = 0, so a body's z is its signed distance from the line, and the
    // pull can appear in z alone.
    layLine({Vec2(-20, 0), Vec2(20, 0)});
    constexpr float kOff = 0.5f;
    for (const Case& c : cases) {
        Bike& bike = makeBike();
        BikeTestAccess::bikeParameters(bike).curveForceAmount = c.curveForce;
        bike.addFlags(c.flags);
        bike.m_bikeLockToDrivingLine = c.bikeLock;
        bike.m_riderLockToDrivingLine = c.riderLock;
        // Binding gives the bodies segment 0 as the place to start from, and collecting decides
        // which bodies the hold acts on. Both come before the bodies are moved, and the forces are
        // cleared last so that only the hold is measured.
        bike.bindBodiesToLine(0);
        bike.collectLineBodies(bike.getModel());
        for (const char* name : kLineBodies)
            moveBody(name, Vec3(0, 0, kOff));
        clearAllForces();
        bike.holdOnDrivingLine();
        for (const char* name : kLineBodies) {
            BulletObject* part = body(name);
            const bool wheel = std::string(name) == "FrontWheel";
            const bool bikePart = std::string(name) == "BikeBody" || wheel;
            const bool held = bikePart ? c.bikeHeld : c.riderHeld;
            // A held wheel is first put halfway to the line, then pulled from there.
            const float offset = held && wheel ? kOff / 2 : kOff;
            EXPECT_NEAR(part->getPosition().z, offset, 1e-4f) << c.name << ": " << name;
            // With a curve force of 0.4, a held frame at 0.5 gets -0.5 x mass x 2000 x 0.4 = -400
            // x mass. The wheel, already moved to 0.25, gets -200 x mass. A body that is not held
            // must get nothing.
            const float pull = held ? -offset * massOf(part) * 2000.0f * c.curveForce : 0.0f;
            // The tolerance grows with the pull, because float error does, and keeps a floor of
            // 0.001 for the cases where the expected pull is 0.
            expectNear(totalForce(part), Vec3(0, 0, pull), std::fabs(pull) * 1e-5f + 1e-3f,
                       (std::string(c.name) + ": " + name).c_str());
        }
    }
}

TEST_F(BikeBodyControl, HoldTurnsALeaningBodyUprightInTheLinePlane)
{
    struct Case {
        float roll;
        float curveLean;
    };
    // Rolls to both sides check the sign of the torque, and the last case checks that a lean
    // amount of 0 switches the turning off.
    const Case cases[] = {{0.2f, 0.5f}, {-0.2f, 0.5f}, {0.4f, 1.0f}, {0.3f, 0.0f}};
    layLine({Vec2(-20, 0), Vec2(20, 0)});
    for (const Case& c : cases) {
        Bike& bike = makeBike();
        BikeTestAccess::bikeParameters(bike).curveLeanAmount = c.curveLean;
        bike.bindBodiesToLine(0);
        bike.collectLineBodies(bike.getModel());
        BulletObject* frame = body("BikeBody");
        // A roll about the line's direction (x), as the library turns: right-handed.
        const btQuaternion roll(btVector3(1, 0, 0), c.roll);
        frame->setWorldTransform(frame->getPosition(), kz::fromBullet(roll));
        clearAllForces();
        bike.holdOnDrivingLine();
        // Points (sin a, cos a, 0) every 1/16 radian, each pulled back by its distance from the plane: together about
        // -sum(cos^2 a) sin(roll) cos(roll) x 2.5 x mass x lean about x.
        float cosSquares = 0.0f;
        // The step does not divide the circle evenly: 2 pi x 16 is about 100.5, so i runs from 0
        // to 100 and gives 101 points. Their squared cosines sum to about 50.7, which is why the
        // sum is computed here and not taken as half the number of points.
        for (int i = 0; i * (1.0f / 16.0f) < 2.0f * kPi; ++i)
            cosSquares += std::cos(i / 16.0f) * std::cos(i / 16.0f);
        // For a roll of 0.2 and a lean of 0.5 this is about -50.7 x 0.199 x 0.980 x 2.5 x 0.5 =
        // -12.35 x mass. The sign is opposite to the roll, so the torque turns the body back
        // upright.
        const float expected = -cosSquares * std::sin(c.roll) * std::cos(c.roll) * 2.5f * massOf(frame) * c.curveLean;
        const Vec3 torque = totalTorque(frame);
        EXPECT_NEAR(torque.x, expected, std::fabs(expected) * 1e-3f + 1e-3f) << c.roll << " " << c.curveLean;
        // The y torque is a sum of sin a x cos a terms, which nearly cancel around the circle but
        // not exactly, since the points do not close it evenly. The tolerance is therefore 5
        // percent of the main torque, against 0.1 percent for x.
        EXPECT_NEAR(torque.y, 0.0f, std::fabs(expected) * 0.05f + 1e-3f) << c.roll;
        EXPECT_NEAR(torque.z, 0.0f, std::fabs(expected) * 0.05f + 1e-3f) << c.roll;
    }
}

TEST_F(BikeBodyControl, HoldStoresTheLineProgressOfBodyAndHead)
{
    layLine({Vec2(-20, 0), Vec2(20, 0)});
    Bike& bike = makeBike();
    bike.bindBodiesToLine(0);
    bike.collectLineBodies(bike.getModel());
    bike.holdOnDrivingLine();
    // The body and the head project onto the samples below them along x.
    const auto& line = samples();
    // The tuples copy the stored progress after the hold has run. Body and head keep separate
    // progress, since they stand at different x.
    for (const auto& [name, segment, position] :
         {std::tuple{"BikeBody", BikeTestAccess::lineSegment(bike), BikeTestAccess::linePosition(bike)},
          std::tuple{"Head", BikeTestAccess::headLineSegment(bike), BikeTestAccess::headLinePosition(bike)}}) {
        const float x = body(name)->getPosition().x;
        ASSERT_GE(segment, 0) << name;
        // Sample segment + 1 is read below, so a segment equal to the last sample would reach past
        // the end. This has to stop the test and not just report.
        ASSERT_LT(segment + 1, line.getCount()) << name;
        EXPECT_LE(line[segment].point->x, x + 1e-4f) << name;
        EXPECT_GE(line[segment + 1].point->x, x - 1e-4f) << name;
        const float fraction = (x - line[segment].point->x) / (line[segment + 1].point->x - line[segment].point->x);
        // The position packs the segment and the fraction along it into one number: a quarter of
        // the way through segment 12 is 12.25.
        EXPECT_NEAR(position, segment + fraction, 1e-3f) << name;
        // bindBodiesToLine writes this same user value, and the hold replaces it with the segment
        // it found.
        EXPECT_EQ(body(name)->getBulletUserValue(), segment) << name << ": the hint follows";
    }
    // m_lineDir is flat, with its y standing for the world's z, while m_lineDirection is the same
    // direction as a 3D vector.
    EXPECT_NEAR(BikeTestAccess::lineDir(bike).x, 1.0f, 1e-5f);
    EXPECT_NEAR(BikeTestAccess::lineDir(bike).y, 0.0f, 1e-5f);
    expectNear(BikeTestAccess::lineDirection(bike), Vec3(1, 0, 0), 1e-5f, "m_lineDirection");
}

TEST_F(BikeBodyControl, SteeringFramesFollowTheCrashStateAndAreRebuiltOnlyOnChange)
{
    layLine({Vec2(-20, 0), Vec2(20, 0)});
    Bike& bike = makeBike();
    kz::BulletConstraint* steering = joint("FrontSteering");
    ASSERT_NE(steering, nullptr);
    // Copied by value before the first hold. The later checks compare against these model frames,
    // so a turn that added itself to the previous one would show up.
    const Quat model[2] = {*steering->getFrameRotation(0), *steering->getFrameRotation(1)};
    struct Step {
        const char* name;
        uint32_t flags;
        bool bikeLock;
        float spread; // the frames turned by (0, -spread, 0) and (0, spread, 0)
    };
    // The steps run on one bike and depend on their order. With the bike lock on, a crash leaves
    // the frames as the previous step left them: the third step keeps the spread of 0.5 from the
    // second, and the fifth keeps 0 from the fourth.
    const Step steps[] = {
        {"riding", 0, false, 0.0f},
        {"crashed, bike lock off", Bike::FlagCrashProcessed, false, 0.5f},
        {"crashed, bike lock on: left as it was", Bike::FlagCrashProcessed, true, 0.5f},
        {"riding again", 0, true, 0.0f},
        {"crashed, bike lock on: left as it was", Bike::FlagCrashProcessed, true, 0.0f},
        {"unconscious, bike lock off", Bike::FlagUnconscious, false, 0.5f},
        {"riding once more", 0, false, 0.0f},
    };
    for (const Step& step : steps) {
        // addFlags only sets bits, so the state of the previous step has to be cleared first.
        bike.clearFlags(Bike::FlagCrashProcessed | Bike::FlagUnconscious);
        bike.addFlags(step.flags);
        bike.m_bikeLockToDrivingLine = step.bikeLock;
        bike.holdOnDrivingLine();
        // The two frames turn in opposite directions, so a spread of 0.5 puts them 1.0 apart.
        expectSameRotation(*steering->getFrameRotation(0), Quat(0.0f, -step.spread, 0.0f) * model[0], step.name);
        expectSameRotation(*steering->getFrameRotation(1), Quat(0.0f, step.spread, 0.0f) * model[1], step.name);
        // Taken after the first hold, which may rebuild the joint for a changed frame. The second
        // hold sees the same state, so the library's joint must still be the same object.
        const btTypedConstraint* built = steering->getLibraryConstraint();
        ASSERT_NE(built, nullptr) << step.name;
        bike.holdOnDrivingLine();
        EXPECT_EQ(steering->getLibraryConstraint(), built) << step.name << ": an unchanged frame keeps the joint";
    }
}

// ---- Binding and line distance ----

TEST_F(BikeBodyControl, BindingSetsEveryBodyAndTakesTheDirectionOfAClampedSegment)
{
    // Straight along x at the start, straight along z at the end.
    layLine({Vec2(0, 0), Vec2(30, 0), Vec2(30, 30)});
    Bike& bike = makeBike();
    const int32_t count = samples().getCount();
    ASSERT_GT(count, 10);
    struct Case {
        // An index outside the line is clamped for the direction but stored in the bodies
        // unclamped, as the checks below show.
        int32_t pointIndex;
        Vec2 direction;
    };
    // Segment i needs sample i + 1, so count - 2 is the last real segment and count - 1 already
    // clamps to it. The two extreme integers show that the clamping does not overflow when it
    // looks at a neighbouring index.
    const Case cases[] = {
        {0, Vec2(1, 0)},         {-1, Vec2(1, 0)},         {INT32_MIN, Vec2(1, 0)}, {count - 2, Vec2(0, 1)},
        {count - 1, Vec2(0, 1)}, {count + 50, Vec2(0, 1)}, {INT32_MAX, Vec2(0, 1)},
    };
    kz::ObjectList bodies;
    bike.getModel()->collectObjectsOfKind(bodies, kz::OBJECT_TYPE_PHYSICS, kz::OBJECT_TYPE_BULLET, false, 0);
    // An empty list would let the loops below pass without checking a body.
    ASSERT_GT(bodies.getCount(), 20);
    for (const Case& c : cases) {
        for (int32_t i = 0; i < bodies.getCount(); ++i) {
            auto* part = static_cast<BulletObject*>(bodies[i]);
            // Puts in values that binding must overwrite; otherwise the second case would pass on
            // what the first one left behind.
            part->setCollisionCallback(nullptr);
            part->setUserValue(7.0f);
        }
        bike.bindBodiesToLine(c.pointIndex);
        EXPECT_NEAR(BikeTestAccess::lineDir(bike).x, c.direction.x, 1e-3f) << c.pointIndex;
        EXPECT_NEAR(BikeTestAccess::lineDir(bike).y, c.direction.y, 1e-3f) << c.pointIndex;
        for (int32_t i = 0; i < bodies.getCount(); ++i) {
            auto* part = static_cast<BulletObject*>(bodies[i]);
            EXPECT_EQ(part->getCollisionCallback(), &bike) << c.pointIndex;
            EXPECT_EQ(part->getBulletUserValue(), c.pointIndex);
            EXPECT_EQ(part->getUserValue(), 0.0f) << "damage";
        }
    }
}

// The chords between consecutive samples from sample `from` up to sample `to`.
float chords(const kz::DynamicArray<DrivingLine::Sample>& line, int32_t from, int32_t to)
{
    // The sum stays 0 when from is not below to. Sample to itself is read, so it must exist: from
    // 0 to 3 adds three lengths and touches samples 0 to 3.
    float sum = 0.0f;
    for (int32_t i = from; i < to; ++i)
        sum += (*line[i + 1].point - *line[i].point).getLength();
    return sum;
}

TEST_F(BikeBodyControl, LineDistanceAddsTheChordsFromTheStartCheckpoint)
{
    // A curve: the distance is the chords of the samples, not the straight way.
    layLine({Vec2(-10, 0), Vec2(0, 0), Vec2(10, 10), Vec2(20, 0)});
    Bike& bike = makeBike();
    const auto& line = samples();
    // The checkpoint is built on this object, so the fixture keeps a reference to it until the
    // track is gone.
    BaseObject* gate = made(new kz::graphics::engine::DummyObject());
    Checkpoint* start = m_track->addCheckpoint(gate, true);
    bike.collectLineBodies(bike.getModel());
    struct Case {
        float bodyX; // the body stands on the curve's line at this x
        int32_t startPoint;
    };
    const Case cases[] = {{8.0f, 0}, {8.0f, 30}, {14.0f, 30}, {-5.0f, 90}, {14.0f, -4}};
    for (const Case& c : cases) {
        // Entry 0 belongs to lane 0. The value is the index of the sample from which the distance
        // is counted.
        start->m_linePoint[0] = c.startPoint;
        // The sample nearest the wanted x stands for the body's place on the line.
        int32_t nearest = 0;
        for (int32_t i = 1; i < line.getCount(); ++i) {
            if (std::fabs(line[i].point->x - c.bodyX) < std::fabs(line[nearest].point->x - c.bodyX))
                nearest = i;
        }
        BulletObject* frame = body("BikeBody");
        const Vec2 at = *line[nearest].point;
        // The height stays as it was, and the second coordinate of the sample becomes the world's
        // z.
        frame->setWorldTransform(Vec3(at.x, frame->getPosition().y, at.y), frame->getRotation());
        // The body has just jumped along the line, so its stored segment is set to the new place
        // before the hold looks for the segment again.
        bike.bindBodiesToLine(nearest);
        bike.holdOnDrivingLine();
        const int32_t segment = BikeTestAccess::lineSegment(bike);
        const float fraction = BikeTestAccess::linePosition(bike) - static_cast<float>(segment);
        ASSERT_LT(segment + 1, line.getCount());
        // A negative start point counts as the first sample.
        const int32_t first = std::max(c.startPoint, 0);
        // A start point at or beyond the current segment adds no whole chords and subtracts none,
        // which leaves just the part of the current chord.
        const float whole = first < segment ? chords(line, first, segment) : 0.0f;
        // With start point 30, segment 33 and fraction 0.25, this is the three chords from sample
        // 30 to sample 33 plus a quarter of the chord from 33 to 34.
        const float expected = whole + fraction * chords(line, segment, segment + 1);
        EXPECT_NEAR(BikeTestAccess::lineDistance(bike), expected, 1e-2f) << c.bodyX << " from " << c.startPoint;
    }
}

TEST_F(BikeBodyControl, LineDistanceReadsOnlySegmentsInsideTheLine)
{
    layLine({Vec2(0, 0), Vec2(30, 0)});
    Bike& bike = makeBike();
    const auto& line = samples();
    const int32_t count = line.getCount();
    const float all = chords(line, 0, count - 1);
    struct Case {
        int32_t segment;
        float fraction;
        float expected;
    };
    // A segment before the line measures 0 whatever its fraction. From the last sample on there is
    // no further chord to take a fraction of, so the distance stays at the full length. The track
    // has no checkpoint here, and the distance counts from sample 0.
    const Case cases[] = {
        {-3, 0.5f, 0.0f},
        {0, 0.5f, 0.5f * chords(line, 0, 1)},
        {count - 2, 0.5f, chords(line, 0, count - 2) + 0.5f * chords(line, count - 2, count - 1)},
        {count - 1, 0.5f, all},
        {count + 40, 0.5f, all},
    };
    // No line bodies: the hold keeps the progress that is set and only measures it.
    for (const Case& c : cases) {
        // The accessors return references, so these assignments write into the bike. Segment and
        // position are set together because the position contains the segment.
        BikeTestAccess::lineSegment(bike) = c.segment;
        BikeTestAccess::linePosition(bike) = static_cast<float>(c.segment) + c.fraction;
        bike.holdOnDrivingLine();
        EXPECT_NEAR(BikeTestAccess::lineDistance(bike), c.expected, 1e-2f) << c.segment;
    }
}

// ---- Line bodies ----

TEST_F(BikeBodyControl, LineBodiesAreCollectedOnceAndInstancedSubtreesSkipped)
{
    struct Case {
        const char* name;
        bool riderInstanced;
        std::vector<std::string> expected;
    };
    // The flag is put on the rider's dummy alone, yet the three rider bodies below it disappear
    // from the list, because the search does not go down into an instanced object.
    const Case cases[] = {
        {"whole model", false, {"BikeBody", "FrontWheel", "Head", "Spine2", "Spine1"}},
        {"rider instanced", true, {"BikeBody", "FrontWheel"}},
    };
    for (const Case& c : cases) {
        Bike& bike = makeBike();
        if (c.riderInstanced)
            bike.findPart("RiderDummy")->addFlag(kz::OBJECT_FLAG_INSTANCED);
        // The repeated call must not add a body twice.
        bike.collectLineBodies(bike.getModel());
        bike.collectLineBodies(bike.getModel());
        std::vector<std::string> names;
        for (BaseObject* object : BikeTestAccess::lineBodies(bike))
            names.push_back(object->getName().getName().getData());
        std::vector<std::string> expected = c.expected;
        // The order of collection is not part of the contract, so both lists are sorted before
        // they are compared.
        std::sort(names.begin(), names.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected) << c.name;
    }
}

TEST_F(BikeBodyControl, DetachBreaksThePartsJointsUnlessTheBikeIsProtected)
{
    struct Case {
        const char* name;
        bool invulnerable;
        bool simulated;
        bool detached;
    };
    const Case cases[] = {
        {"ordinary", false, true, true},
        {"invulnerable", true, true, false},
        {"not simulated", false, false, false},
    };
    for (const Case& c : cases) {
        Bike& bike = makeBike();
        bike.collectLineBodies(bike.getModel());
        // Gives the head the mask 0xFBFF, which leaves out the bike's group 0x400. A successful
        // detach then shows as a mask of 0xFFFF, with which the loose head can hit the bike.
        bike.setBodyCollisions(1.0f, false);
        bike.setBikeInvulnerability(c.invulnerable);
        // Simulation is switched off only now: makeBike ran with it on, so the bike has its full
        // set of joints and the refusal comes from the flag alone.
        bike.setSimulated(c.simulated);
        BulletObject* head = body("Head");
        kz::BulletConstraint* neck = joint("Spine2-Head");
        ASSERT_TRUE(neck->reportsEnabled()) << c.name;
        bike.detachPart(head);
        EXPECT_EQ(!neck->reportsEnabled(), c.detached) << c.name;
        EXPECT_EQ(!BikeTestAccess::lineBodies(bike).contains(head), c.detached) << c.name;
        EXPECT_EQ(head->getGroup(), 1) << c.name;
        EXPECT_EQ(head->getMask(), c.detached ? 0xFFFF : 0xFBFF) << c.name;
        bike.setSimulated(true);
    }
}

// ---- Suspension and the joint snapshot ----

TEST_F(BikeBodyControl, SuspensionTakesTheBikeTypesSpringValues)
{
    Bike& bike = makeBike();
    Bike::BikeParameters& type = BikeTestAccess::bikeParameters(bike);
    type.frontWheelSpringSoftness = 2222.0f;
    type.frontWheelSpringDamping = 0.3f;
    type.backWheelSpringSoftness = 444.0f;
    type.backWheelSpringDamping = 0.7f;
    type.backWheelSpring2Softness = 5555.0f;
    type.backWheelSpring2Damping = 0.9f;
    // makeBike already leaves a BackWheelSpring2 in the model, so even this first call meets an
    // existing spring. The setup must replace or update it with the new values, not add another.
    bike.setupSuspension();
    bike.setupSuspension();

    struct Case {
        const char* joint;
        bool linear; // the slider travels along its axis, the swing arm turns
        float stiffness;
        float damping;
    };
    const Case cases[] = {{"Slider", true, 2222.0f, 0.3f}, {"BackSuspensionHinge", false, 444.0f, 0.7f}};
    for (const Case& c : cases) {
        auto* generic = joint<kz::BulletGenericConstraint>(c.joint);
        ASSERT_NE(generic, nullptr) << c.joint;
        float values[4];
        if (c.linear)
            generic->getLinearParameters(values);
        else
            generic->getAngularParameters(values);
        // The four values come back as an array, with the damping at index 1 and the stiffness at
        // index 3. Exact comparison works because the values are passed on without arithmetic.
        EXPECT_EQ(values[3], c.stiffness) << c.joint;
        EXPECT_EQ(values[1], c.damping) << c.joint;
        EXPECT_TRUE(generic->reportsEnabled()) << c.joint;
    }

    int springs = 0;
    // Counted by name hash over the whole scene, because a lookup by name returns one joint and
    // would hide a duplicate.
    for (kz::graphics::engine::SceneConstraint* constraint : scene()->getConstraints())
        springs += constraint->getFirstName().getHash() == kz::HashKey("BackWheelSpring2").getHash();
    EXPECT_EQ(springs, 1) << "one second back spring however often the setup runs";
    auto* spring = joint<kz::BulletSpring>("BackWheelSpring2");
    ASSERT_NE(spring, nullptr);
    EXPECT_EQ(spring->getObject(0), body("BackSuspension"));
    EXPECT_EQ(spring->getObject(1), body("BikeBody"));
    EXPECT_EQ(spring->getAnchor(0), Vec3(-0.25f, 0.0f, 0.0f));
    EXPECT_EQ(spring->getAnchor(1), Vec3(-0.8f, 0.25f, 0.0f));
    EXPECT_EQ(spring->getStiffness(), 5555.0f);
    EXPECT_EQ(spring->getDamping(), 0.9f);
    EXPECT_EQ(spring->getSpare(), 0.5934f);
    EXPECT_EQ(spring->getRestLength(), 0.5934f);
    EXPECT_TRUE(spring->reportsEnabled()) << "in the world with its bodies";
}

TEST_F(BikeBodyControl, AnImageBikeGetsNoSecondBackSpring)
{
    makeBike(false);
    EXPECT_EQ(joint("BackWheelSpring2"), nullptr);
}

TEST_F(BikeBodyControl, RestoreReturnsTheJointsOfTheSnapshot)
{
    struct Case {
        bool enable;
        bool brokenComesBack;
    };
    // The values are restored in both cases. The argument decides whether broken joints come back
    // to life or stay broken.
    const Case cases[] = {{true, true}, {false, false}};
    for (const Case& c : cases) {
        Bike& bike = makeBike();
        auto* slider = joint<kz::BulletGenericConstraint>("Slider");
        // The snapshot already exists when makeBike returns, so this untouched stiffness is the
        // value that the restore must bring back after the change below.
        const float stiffness = slider->getAngularStiffness();
        kz::BulletConstraint* broken[] = {joint("Spine1-Spine2"), joint("AttachLeftArm"), joint("BackWheelSpring2")};
        for (kz::BulletConstraint* j : broken) {
            ASSERT_NE(j, nullptr);
            j->breakConstraint();
            ASSERT_FALSE(j->reportsEnabled());
        }
        slider->setAngularStiffness(stiffness + 100.0f);
        bike.restoreConstraints(c.enable);
        EXPECT_EQ(slider->getAngularStiffness(), stiffness) << c.enable << ": values come from the snapshot";
        for (kz::BulletConstraint* j : broken)
            EXPECT_EQ(j->reportsEnabled(), c.brokenComesBack)
                << c.enable << " " << j->getFirstName().getName().getData();
        // The slider was not broken, so it must stay active even when the restore is told not to
        // enable joints.
        EXPECT_TRUE(slider->reportsEnabled());
    }
}

TEST_F(BikeBodyControl, RestoreTurnsTheShouldersAndTunesTheRidersJoints)
{
    Bike& bike = makeBike();
    const char* const shoulders[] = {"Spine2-LeftShoulder", "Spine2-RightShoulder"};
    Quat model[2][2];
    for (int s = 0; s < 2; ++s)
        for (int i = 0; i < 2; ++i)
            model[s][i] = *joint(shoulders[s])->getFrameRotation(i);
    // Twice: the turn is from the model's frame, not added up.
    bike.restoreConstraints(true);
    bike.restoreConstraints(true);
    // Minus 30 degrees in radians, about -0.524. It applies to the first frame of each shoulder
    // joint, while the second keeps the model's rotation.
    const Quat turn(-30.0f / 57.29578f, 0.0f, 0.0f);
    for (int s = 0; s < 2; ++s) {
        expectSameRotation(*joint(shoulders[s])->getFrameRotation(0), turn * model[s][0], shoulders[s]);
        expectSameRotation(*joint(shoulders[s])->getFrameRotation(1), model[s][1], shoulders[s]);
    }
    int tuned = 0;
    for (kz::graphics::engine::SceneConstraint* constraint : scene()->getConstraints()) {
        auto* generic = dynamic_cast<kz::BulletGenericConstraint*>(constraint);
        if (generic == nullptr)
            continue;
        const std::string name = constraint->getFirstName().getName().getData();
        // The rider's joints are told apart by the hyphen between two body names: "Spine2-Head"
        // has one, "Slider" does not.
        const bool rider = name.find('-') != std::string::npos;
        EXPECT_EQ(generic->getJointTuning(), rider ? 0.01f : 0.0f) << name;
        tuned += rider;
    }
    // Fixes the number of tuned joints, so the loop cannot pass by finding no rider joint.
    EXPECT_EQ(tuned, 16);
}

// ---- Collision groups and forces ----

TEST_F(BikeBodyControl, BodyCollisionsSetGroupsAndContinuousCollisionKeepingMotion)
{
    struct Case {
        bool riderHitsBike;
        float ccdFactor;
        uint16_t riderMask;
        uint16_t bikeGroup;
    };
    // 0xFBFF is 0xFFFF without bit 0x400, the bike's own group in the first case. In the second
    // case the bike joins group 1 and the rider's mask is full.
    const Case cases[] = {{false, 1.0f, 0xFBFF, 0x400}, {true, 0.5f, 0xFFFF, 1}};
    for (const Case& c : cases) {
        makeBike();
        BulletObject* frame = body("BikeBody");
        const Vec3 force(3.0f, -4.0f, 5.0f);
        const Vec3 torque(0.5f, 0.25f, -1.0f);
        const Vec3 velocity(1.0f, 2.0f, 0.5f);
        // The body gets a known force, torque and velocity before its groups change. Afterwards
        // these must be neither lost nor applied a second time.
        frame->clearForces();
        frame->getRigidBody()->applyCentralForce(kz::toBullet(force));
        frame->applyTorque(torque);
        frame->setLinearVelocity(velocity);
        m_bike->setBodyCollisions(c.ccdFactor, c.riderHitsBike);
        expectNear(totalForce(frame), force, 1e-5f, "force kept once");
        expectNear(totalTorque(frame), torque, 1e-5f, "torque kept once");
        expectNear(frame->getLinearVelocity(), velocity, 1e-5f, "velocity kept");
        for (const char* name : {"Head", "Spine1", "LeftHand"}) {
            EXPECT_EQ(body(name)->getGroup(), 1) << name;
            EXPECT_EQ(body(name)->getMask(), c.riderMask) << name;
        }
        for (const char* name : {"BikeBody", "FrontWheel", "BackSuspension"}) {
            EXPECT_EQ(body(name)->getGroup(), c.bikeGroup) << name;
            EXPECT_EQ(body(name)->getMask(), 0xFFFF) << name;
        }
        // A rider body and a bike body meet only when the rider hits the bike.
        const bool meet = (body("Head")->getGroup() & body("BikeBody")->getMask()) != 0 &&
                          (body("BikeBody")->getGroup() & body("Head")->getMask()) != 0;
        // Both directions have to match. In the first case the head's group 1 passes the bike's
        // mask 0xFFFF, but 0x400 & 0xFBFF is 0, so they do not meet. In the second case both tests
        // give 1.
        EXPECT_EQ(meet, c.riderHitsBike);
        // The object's radius, as the physics layer gives it to each physics object.
        for (const char* name : {"FrontWheel", "Head", "Spine1"}) {
            const float radius = body(name)->getRadius();
            // With a radius of 0 the two products below would match trivially.
            EXPECT_GT(radius, 0.1f) << name;
            // For a radius of 0.3 and a factor of 0.5 the motion threshold is 0.15 and the swept
            // sphere 0.03.
            EXPECT_NEAR(body(name)->getCcdMotionThreshold(), radius * c.ccdFactor, 1e-5f) << name;
            EXPECT_NEAR(body(name)->getCcdSweptSphereRadius(), radius * c.ccdFactor * 0.2f, 1e-5f) << name;
        }
        EXPECT_NE(body("Spine2")->getCollisionFlags() & BulletObject::kBikePartFlag, 0u);
        EXPECT_EQ(body("Spine2")->getBody()->getCollisionFlags() & BulletObject::kBikePartFlag, 0)
            << "the mark stays out of the library's flags";
    }
}

TEST_F(BikeBodyControl, ForcesReachEveryBodyOfASubtreeLimbsByName)
{
    // This bike has no settings and so no model of its own. The force and drag calls work on the
    // tree they are given.
    Bike bike(*m_track, 0);
    BaseObject* root = made(new kz::graphics::engine::DummyObject());
    struct Part {
        const char* name;
        // How many times the force each body receives, first without and then with the limb mode.
        float plain;
        float limb;
    };
    // Leg and foot together are spared; a hand gets the force twice; one word alone counts once.
    const Part parts[] = {
        {"Spine1", 1, 1}, {"LeftHand", 1, 2}, {"LeftFoot", 1, 1}, {"LeftUpLeg", 1, 1}, {"LeftLegFootGuard", 1, 0}};
    std::vector<BulletObject*> bodies;
    for (const Part& part : parts) {
        BulletObject* box = physicstest::makeBox(Vec3(), true);
        box->setName(kz::HashKey(part.name, true));
        root->addChild(box);
        // The root keeps the child after addChild, so the creating reference is given up here and
        // the boxes go when the root is released.
        box->release();
        box->createBody();
        bodies.push_back(box);
    }
    const Vec3 force(0.0f, 10.0f, -2.0f);
    for (bool limbMode : {false, true}) {
        for (BulletObject* box : bodies)
            box->clearForces();
        bike.applyForceToBodies(root, force, limbMode);
        for (size_t i = 0; i < bodies.size(); ++i)
            expectNear(totalForce(bodies[i]), force * (limbMode ? parts[i].limb : parts[i].plain), 1e-5f,
                       parts[i].name);
    }
    for (size_t i = 0; i < bodies.size(); ++i) {
        bodies[i]->clearForces();
        // Each body gets a different x velocity, so a drag taken from the wrong body would be
        // noticed.
        bodies[i]->setLinearVelocity(Vec3(float(i), 1.0f, -2.0f));
    }
    // The drag is the velocity times the factor, without the mass: the third body, at (2, 1, -2),
    // gets (-6, -3, 6). A negative factor therefore brakes.
    bike.applyDragToBodies(root, -3.0f);
    for (size_t i = 0; i < bodies.size(); ++i)
        expectNear(totalForce(bodies[i]), Vec3(float(i), 1.0f, -2.0f) * -3.0f, 1e-5f, parts[i].name);
}

// ---- Placement ----

TEST_F(BikeBodyControl, ModelIsPlacedOnTheBodyWithoutMovingTheBodies)
{
    Bike& bike = makeBike();
    BulletObject* frame = body("BikeBody");
    const Quat turned = kz::fromBullet(btQuaternion(btVector3(0, 1, 0), 0.7f));
    frame->setWorldTransform(Vec3(3.0f, 2.0f, 1.0f), turned);
    // Read after the frame has moved and before the model is placed, so that a shift of the wheel
    // can come from the placement alone.
    const Vec3 wheel = body("FrontWheel")->getPosition();
    BikeTestAccess::setGraphicsOffset(bike, Vec3(0.0f, 0.1f, 0.0f));
    bike.placeModelOnBody();
    // The offset is subtracted from the body's position: 2.0 - 0.1 = 1.9. The turn is about y, so
    // it does not change this vertical offset.
    expectNear(bike.getModel()->getPosition(), Vec3(3.0f, 1.9f, 1.0f), 1e-5f, "model position");
    expectSameRotation(bike.getModel()->getRotation(), frame->getRotation(), "model rotation");
    expectNear(frame->getPosition(), Vec3(3.0f, 2.0f, 1.0f), 1e-5f, "the body stays");
    expectNear(body("FrontWheel")->getPosition(), wheel, 1e-5f, "the wheel stays");
    // Once the model has been placed, the flag must be off again, so that later moves of the model
    // carry its children.
    EXPECT_EQ(bike.getModel()->getFlags() & kz::OBJECT_FLAG_DO_NOT_TRANSFORM_CHILDREN, 0);
}

TEST_F(BikeBodyControl, ABikeWithoutItsBodyIsNeitherHeldNorPlaced)
{
    layLine({Vec2(-20, 0), Vec2(20, 0)});
    // No settings are loaded, so the bike has no model and no bodies. The calls below must return
    // without touching anything, and the line distance keeps its initial 0.
    Bike bike(*m_track, 0);
    bike.holdOnDrivingLine();
    bike.placeModelOnBody();
    bike.setupSuspension();
    bike.restoreConstraints(true);
    bike.setBodyCollisions(1.0f, true);
    bike.detachPart(nullptr);
    EXPECT_EQ(BikeTestAccess::lineDistance(bike), 0.0f);
}

TEST_F(BikeBodyControl, GroundRotationStandsTheBikeOnTheGroundAlongTheLine)
{
    // Flat ground at height 0 for x below 5, a step up to 0.5 from there on.
    groundBox(Vec3(-45.0f, -0.5f, 0.0f), Vec3(50.0f, 0.5f, 50.0f));
    // The first box spans x from -95 to 5 with its top at -0.5 + 0.5 = 0. This one spans 5 to 25
    // with its top at 0.5, so their edges meet at x = 5.
    groundBox(Vec3(15.0f, 0.0f, 0.0f), Vec3(10.0f, 0.5f, 50.0f));
    // The step rises 0.5 over a horizontal run of 1, which makes the slanted length the root of
    // 1.25 and the angle about 0.464 radians.
    const float stepSlope = std::asin(0.5f / std::sqrt(1.25f));
    struct Case {
        const char* name;
        Vec3 position;
        Vec3 direction;
        // The angle from x towards z in the ground plane, so (0, 0, 1) is pi / 2 and (0, 0, -1) is
        // 3 pi / 2.
        float heading;
        float slope;
    };
    const float r = std::sqrt(0.5f);
    // The two step cases stand on the edge and face opposite ways, so the slope changes sign. The
    // last case lies far outside both boxes, and without ground under it the bike stays level.
    const Case cases[] = {
        {"flat, along z", Vec3(-10, 1, 0), Vec3(0, 0, 1), kPi / 2, 0.0f},
        {"flat, along x", Vec3(-10, 1, 0), Vec3(1, 0, 0), 0.0f, 0.0f},
        {"flat, along -x", Vec3(-10, 1, 0), Vec3(-1, 0, 0), kPi, 0.0f},
        {"flat, along -z", Vec3(-10, 1, 0), Vec3(0, 0, -1), 3 * kPi / 2, 0.0f},
        {"flat, diagonal", Vec3(-10, 1, 0), Vec3(r, 0, r), kPi / 4, 0.0f},
        {"up the step", Vec3(5, 1, 0), Vec3(1, 0, 0), 0.0f, stepSlope},
        {"down the step", Vec3(5, 1, 0), Vec3(-1, 0, 0), kPi, -stepSlope},
        {"no ground", Vec3(500, 1, 500), Vec3(0, 0, 1), kPi / 2, 0.0f},
    };
    Bike bike(*m_track, 0);
    for (const Case& c : cases) {
        const Quat rotation = bike.computeGroundRotation(c.position, c.direction);
        // The first argument turns about y and the third about z. The heading is negated because a
        // positive right-handed turn about y swings x towards -z, while the heading is measured
        // towards +z.
        expectSameRotation(rotation, Quat(-c.heading, 0.0f, c.slope), c.name);
        // The bike's forward axis (x) then points along the line, tipped by the slope.
        const Vec3 forward = kz::fromBullet(quatRotate(kz::toBullet(rotation), btVector3(1, 0, 0)));
        // Up the step this is about (0.894, 0.447, 0). On the flat it is the line's direction
        // itself. The check does not depend on the angle order of the quaternion's constructor.
        const Vec3 expected(std::cos(c.slope) * c.direction.x, std::sin(c.slope), std::cos(c.slope) * c.direction.z);
        expectNear(forward, expected, 1e-4f, c.name);
    }
}

} // namespace bike_body_control_test
