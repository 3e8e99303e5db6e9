/*
 * Checks the constraint kinds themselves: their binary records, how they attach to two bodies,
 * when they enter the physics world, and what a clone carries over. Two states are kept apart
 * throughout. A constraint is registered with the world wrapper from its construction, but the
 * Bullet constraint behind it exists after addToWorld() has found rigid bodies on both sides. The
 * record tests write a constraint to bytes, sometimes edit or cut them, and read them back with or
 * without a tree in which to look up the bodies. The fixture is declared first in each test, so
 * constraints held by value or smart pointer go before the services do.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "ConstraintFixtures.h"

#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/physics/kzGeneric6Dof.h"

namespace {

using kz::BulletBallSocket;
using kz::BulletConstraint;
using kz::BulletHinge;
using kz::BulletObject;
using kz::BulletSpring;
using kz::HashKey;
using kz::Quaternion;
using kz::Vector3;
using physicstest::Physics;

// Both are unit quaternions in x, y, z, w order (0.36 + 0.64 = 1), one about y and one about x.
// Being different, they show up a mix-up between the two sides.
const Quaternion<float> kTurn(0.0f, 0.6f, 0.0f, 0.8f);
const Quaternion<float> kTilt(0.6f, 0.0f, 0.0f, 0.8f);

// root -> "bodyA", "bodyB": two dynamic boxes with bodies in the world.
struct TwoBodies : physicstest::BodyTree {
    BulletObject* a = nullptr;
    BulletObject* b = nullptr;

    // The base is constructed first, so root exists by the time add() hangs the boxes under it.
    // The pointers are borrowed from that tree.
    explicit TwoBodies(Physics& physics, const Vector3<float>& positionB = Vector3<float>(2, 0, 0))
        : BodyTree(physics), a(add("bodyA", Vector3<float>(0, 0, 0), true)), b(add("bodyB", positionB, true))
    {
    }
};

// Makes one constraint of the given kind, attached to both bodies but not added to the world. The
// numbers mostly differ from field to field, so that swapped or skipped fields change the result.
// The caller owns it and must drop it before the physics fixture goes.
std::unique_ptr<BulletConstraint> makeKind(uint8_t kind, Physics& physics, BulletObject* a, BulletObject* b)
{
    const Vector3<float> anchor0(0.5f, 0.25f, 0.0f);
    const Vector3<float> anchor1(-0.5f, 0.0f, 0.125f);
    switch (kind) {
    case BulletConstraint::KindSpring:
        return std::make_unique<BulletSpring>(physics.world(), a, b, anchor0, anchor1, 32000.0f, 0.0001f, 0.1f, 0.5934f,
                                              true);
    case BulletConstraint::KindBallSocket:
        return std::make_unique<BulletBallSocket>(physics.world(), a, b, anchor0, anchor1, kTurn, kTilt, 0.5f, 0.25f,
                                                  0.75f, 0.9f, 0.3f, 0.8f, true);
    case BulletConstraint::KindHinge: {
        auto hinge = std::make_unique<BulletHinge>(physics.world(), a, b, anchor0, anchor1, kTurn, kTilt, -0.5f, 0.5f,
                                                   0.1f, 0.5f, 1.0f, false);
        // The motor is not among the constructor's arguments. It is switched on here so that the
        // record contains the motor entry.
        hinge->setMotor(true, 2.5f, 7.0f);
        return hinge;
    }
    // Takes the generic kind, the one left of the four that the loops run through.
    default: {
        auto generic = std::make_unique<kz::BulletGenericConstraint>(
            physics.world(), a, b, anchor0, anchor1, kTurn, kTilt, Vector3<float>(-0.1f, 0, -0.3f),
            Vector3<float>(0.1f, 0, 0.3f), Vector3<float>(0, -1, 0), Vector3<float>(0, 1, 0), 0.01f, 0.9f, 0.8f, 0.7f,
            0.02f, 0.2f, 0.6f, 0.4f, true);
        // These settings also lie outside the constructor, so they are made here for the round
        // trip to carry them.
        generic->setSpringMode(true);
        generic->setDisabled(true);
        generic->setAngularMotor(true, 3.0f, -1.0f);
        generic->setLinearMotor(true, 4.0f, 0.5f);
        return generic;
    }
    }
}

TEST(BulletConstraint, EveryKindRoundTripsAndResolvesItsObjectsInTheOwner)
{
    Physics physics;
    TwoBodies bodies(physics);
    for (uint8_t kind = 0; kind < 4; ++kind) {
        SCOPED_TRACE(int(kind));
        std::unique_ptr<BulletConstraint> source = makeKind(kind, physics, bodies.a, bodies.b);
        // One name contains a dot, which must come back as part of the name.
        source->setNames(HashKey("joint.front", true), HashKey("alias", true));
        const std::vector<uint8_t> bytes = physicstest::recordOf(*source);

        // With the owner, both sides come back attached and listed by their objects.
        std::unique_ptr<BulletConstraint> copy(physicstest::readBack(kind, bytes, bodies.root));
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->getType(), kind);
        EXPECT_EQ(copy->getFirstName().getName(), kz::String("joint.front"));
        EXPECT_EQ(copy->getSecondName().getHash(), kz::hashString("alias"));
        EXPECT_EQ(copy->getObject(0), bodies.a);
        EXPECT_EQ(copy->getObject(1), bodies.b);
        // Attaching works both ways: the constraint knows its object, and the object lists the
        // constraint.
        EXPECT_TRUE(bodies.a->getConstraints().contains(copy.get()));
        EXPECT_EQ(*copy->getPivot(0), *source->getPivot(0));
        EXPECT_EQ(*copy->getPivot(1), *source->getPivot(1));
        EXPECT_EQ(*copy->getFrameRotation(1), *source->getFrameRotation(1));
        // Being in the world is not part of the record. The copy stays out, without a Bullet
        // constraint, until addToWorld() is called.
        EXPECT_FALSE(copy->isAdded());
        EXPECT_EQ(copy->getLibraryConstraint(), nullptr);
        // Writing the copy again and comparing bytes covers the recorded fields that have no check
        // of their own above.
        EXPECT_EQ(physicstest::recordOf(*copy), bytes);

        // Without an owner the keys stay as read, so the record is unchanged.
        std::unique_ptr<BulletConstraint> loose(physicstest::readBack(kind, bytes, nullptr));
        ASSERT_NE(loose, nullptr);
        EXPECT_EQ(loose->getObject(0), nullptr);
        // The side has no object, but the key survives and is what gets written again below.
        EXPECT_EQ(loose->getObjectKey(0), kz::hashString("bodyA"));
        EXPECT_EQ(physicstest::recordOf(*loose), bytes);
    }
    // Kind-specific fields.
    std::unique_ptr<BulletConstraint> hinge(
        physicstest::readBack(BulletConstraint::KindHinge,
                         physicstest::recordOf(*makeKind(BulletConstraint::KindHinge, physics, bodies.a, bodies.b)), nullptr));
    // The source was a temporary, gone once its bytes were taken, so these values can only come
    // from the record. The cast relies on the kind passed to readBack().
    auto* h = static_cast<BulletHinge*>(hinge.get());
    EXPECT_TRUE(h->isMotorEnabled());
    EXPECT_EQ(h->getMotorTargetVelocity(), 2.5f);
    EXPECT_EQ(h->getMotorMaxImpulse(), 7.0f);
    EXPECT_EQ(h->getLowerLimit(), -0.5f);
    std::unique_ptr<BulletConstraint> spring(
        physicstest::readBack(BulletConstraint::KindSpring,
                         physicstest::recordOf(*makeKind(BulletConstraint::KindSpring, physics, bodies.a, bodies.b)), nullptr));
    auto* s = static_cast<BulletSpring*>(spring.get());
    EXPECT_EQ(s->getStiffness(), 32000.0f);
    EXPECT_EQ(s->getSpare(), 0.1f);
    EXPECT_EQ(s->getRestLength(), 0.5934f);
    EXPECT_TRUE(s->getDisableCollisions());
}

TEST(BulletConstraint, HingeWithoutMotorTagHasItsMotorOff)
{
    Physics physics;
    BulletHinge source(physics.world(), nullptr, nullptr, Vector3<float>(), Vector3<float>(), Quaternion<float>(),
                       Quaternion<float>(), 0.0f, -1.0f, 0.1f, 0.5f, 1.0f, true);
    // The source has its motor on, so the zeros expected below cannot simply be copied from it.
    source.setMotor(true, 3.0f, 4.0f);
    std::vector<uint8_t> bytes = physicstest::recordOf(source);
    // Head 12 (two bare names), sides 64, five floats and a bool: the tag list starts at 97.
    ASSERT_EQ(bytes.size(), 108u);
    ASSERT_EQ(bytes[97], 1);
    // Takes out bytes 97 to 106, the whole motor entry, and leaves the last byte in place.
    bytes.erase(bytes.begin() + 97, bytes.begin() + 107);
    // An unknown tag carries no data.
    bytes.insert(bytes.begin() + 97, 9);
    // The reader has to step over tag 9 alone and go on with the next byte. If it took data for
    // the tag, it would run past the end of the 99 bytes that are left.
    std::unique_ptr<BulletConstraint> copy(physicstest::readBack(BulletConstraint::KindHinge, bytes, nullptr));
    ASSERT_NE(copy, nullptr);
    auto* hinge = static_cast<BulletHinge*>(copy.get());
    EXPECT_FALSE(hinge->isMotorEnabled());
    EXPECT_EQ(hinge->getMotorTargetVelocity(), 0.0f);
    EXPECT_EQ(hinge->getMotorMaxImpulse(), 0.0f);
    // Comes from before the tag list, so it keeps its recorded value.
    EXPECT_EQ(hinge->getRelaxationFactor(), 1.0f);
}

TEST(BulletConstraint, NonFiniteValuesTakeTheirDefaultsWithOneWarningAndTheReadStaysInStep)
{
    Physics physics;
    BulletHinge source(physics.world(), nullptr, nullptr, Vector3<float>(1, 2, 3), Vector3<float>(4, 5, 6), kTurn,
                       kTilt, -0.5f, 0.5f, 0.2f, 0.4f, 0.6f, true);
    source.setMotor(true, 3.0f, 4.0f);
    std::vector<uint8_t> bytes = physicstest::recordOf(source);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The head takes 12 bytes and each side 32: a key of 4, an anchor of 12 and a rotation of 16.
    // Skipping the key and x gives offset 20.
    physicstest::putFloat(bytes, 12 + 4 + 4, nan);      // anchor 0 y
    // The second side starts at 44 and its rotation at 60, so w is at 72.
    physicstest::putFloat(bytes, 12 + 32 + 16 + 12, inf); // rotation 1 w
    // The two sides end at 76, where the first of the five floats begins.
    physicstest::putFloat(bytes, 76, -inf);             // softness
    // The motor entry starts at 97; its tag, its bool and the 4 bytes of velocity put this float
    // at 103.
    physicstest::putFloat(bytes, 103, nan);             // motor maximum impulse

    // Capturing starts right before the read, so the log holds the output of this read alone.
    testing::internal::CaptureStderr();
    std::unique_ptr<BulletConstraint> copy(physicstest::readBack(BulletConstraint::KindHinge, bytes, nullptr));
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_NE(copy, nullptr);
    auto* hinge = static_cast<BulletHinge*>(copy.get());
    EXPECT_EQ(*hinge->getPivot(0), Vector3<float>());        // the whole vector keeps its default
    EXPECT_EQ(*hinge->getFrameRotation(1), Quaternion<float>());
    // The source had 0.2, so 0.9 is the reader's default and not a value that slipped through.
    EXPECT_EQ(hinge->getSoftness(), 0.9f);
    EXPECT_EQ(hinge->getBiasFactor(), 0.4f);                  // the fields after it are read in step
    EXPECT_EQ(hinge->getUpperLimit(), 0.5f);
    EXPECT_TRUE(hinge->isMotorEnabled());
    EXPECT_EQ(hinge->getMotorTargetVelocity(), 3.0f);
    // Defaults are taken field by field: the velocity beside it keeps its 3, and the motor stays
    // on.
    EXPECT_EQ(hinge->getMotorMaxImpulse(), 0.0f);
    EXPECT_EQ(*hinge->getPivot(1), Vector3<float>(4, 5, 6));
    size_t warnings = 0;
    // Starting one character past each match lets the search move on. The four bad values must be
    // summed up in one message, not reported one by one.
    for (size_t at = log.find("non-finite"); at != std::string::npos; at = log.find("non-finite", at + 1)) {
        ++warnings;
    }
    EXPECT_EQ(warnings, 1u) << log;
    EXPECT_NE(log.find("4 non-finite"), std::string::npos) << log;
}

TEST(BulletConstraint, RecordsCutShortFailAtEveryLength)
{
    Physics physics;
    TwoBodies bodies(physics);
    testing::internal::CaptureStderr();
    for (uint8_t kind = 0; kind < 4; ++kind) {
        std::unique_ptr<BulletConstraint> source = makeKind(kind, physics, bodies.a, bodies.b);
        source->setNames(HashKey("joint", true), HashKey());
        const std::vector<uint8_t> bytes = physicstest::recordOf(*source);
        // Covers each length from the empty record up to one byte short of the whole.
        for (size_t length = 0; length < bytes.size(); ++length) {
            bool failed = false;
            std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(length));
            // The owner is passed so that a read can attach to the bodies before it fails, which
            // is what the list check below needs.
            BulletConstraint* constraint = physicstest::readBack(kind, cut, bodies.root, &failed);
            EXPECT_EQ(constraint, nullptr) << int(kind) << " at " << length;
            EXPECT_TRUE(failed);
            // Does nothing when the read failed as expected; otherwise it frees the constraint, so
            // the later checks still count correctly.
            delete constraint;
        }
        // A failed read leaves no entry behind in the objects' lists.
        EXPECT_EQ(bodies.a->getConstraints().getCount(), 1);
    }
    // Starts as true, so the false below must have been written by the call. An unknown kind gives
    // null without counting as a failure, which lets a caller tell it from a broken record.
    bool failed = true;
    EXPECT_EQ(physicstest::readBack(7, {0, 0, 0}, nullptr, &failed), nullptr);
    EXPECT_FALSE(failed);
    testing::internal::GetCapturedStderr();
}

TEST(BulletConstraint, AddToWorldWaitsForBothRigidBodies)
{
    Physics physics;
    BulletObject* a = physics.box(Vector3<float>(0, 0, 0));
    BulletObject* b = Physics::makeBox(Vector3<float>(0, 2, 0), true);
    // makeBox() leaves ownership to the caller, so the box is put in the fixture's list by hand.
    physics.owned.push_back(b);
    BulletSpring spring(physics.world(), a, b, Vector3<float>(), Vector3<float>(), 10.0f, 0.5f, 0.0f, 1.0f, true);
    // Registration happens in the constructor, even though b has no rigid body yet.
    EXPECT_TRUE(physics.world()->isConstraintRegistered(&spring));

    // With one body lacking, the call does nothing and leaves no added state behind, so it is made
    // again once b has its body.
    spring.addToWorld();
    EXPECT_FALSE(spring.isAdded());
    EXPECT_EQ(physics.libraryConstraints(), 0);

    b->createBody();
    b->addToWorld();
    spring.addToWorld();
    EXPECT_TRUE(spring.isAdded());
    ASSERT_NE(spring.getLibraryConstraint(), nullptr);
    // Bullet's user pointer leads back to the wrapper, so code holding the library's constraint
    // can find its owner.
    EXPECT_EQ(spring.getLibraryConstraint()->getUserConstraintPtr(), &spring);
    EXPECT_EQ(physics.libraryConstraints(), 1);

    // A rebuild keeps the added state and the world's single entry.
    spring.rebuild();
    EXPECT_TRUE(spring.isAdded());
    EXPECT_EQ(physics.libraryConstraints(), 1);

    // Leaving the world also drops the Bullet constraint; the wrapper itself lives on.
    spring.removeFromWorld();
    EXPECT_FALSE(spring.isAdded());
    EXPECT_EQ(spring.getLibraryConstraint(), nullptr);
    EXPECT_EQ(physics.libraryConstraints(), 0);
}

TEST(BulletConstraint, SpringPullsTowardsItsRestLengthAndSurvivesCoincidentAnchors)
{
    Physics physics(Vector3<float>(0, 0, 0));
    // The first box is static, so the spring can move only b, which starts at distance 3 with a
    // rest length of 1.
    BulletObject* a = physics.box(Vector3<float>(0, 0, 0), false);
    BulletObject* b = physics.box(Vector3<float>(0, 3, 0));
    BulletSpring spring(physics.world(), a, b, Vector3<float>(), Vector3<float>(), 50.0f, 0.5f, 0.0f, 1.0f, true);
    spring.addToWorld();
    // Ending within 0.5 of y = 1 means that b has come at least 1.5 closer.
    physics.step(600);
    // The library's spring damping is loose; the body swings about the rest length.
    EXPECT_NEAR(b->getPosition().y, 1.0f, 0.5f);

    // Both anchors at the same world point: the frames stay finite and the body stays put.
    BulletObject* c = physics.box(Vector3<float>(5, 0, 0));
    BulletObject* d = physics.box(Vector3<float>(5, 0, 0));
    // The two boxes overlap fully. Without this flag, contact forces could push them apart and
    // hide what the spring does.
    d->getRigidBody()->setCollisionFlags(d->getRigidBody()->getCollisionFlags() |
                                         btCollisionObject::CF_NO_CONTACT_RESPONSE);
    // With no distance between the anchors there is no direction to line the spring's frame up
    // with, and normalising a zero vector would give NaN.
    BulletSpring meeting(physics.world(), c, d, Vector3<float>(), Vector3<float>(), 50.0f, 0.5f, 0.0f, 0.0f, true);
    meeting.addToWorld();
    ASSERT_NE(meeting.getLibraryConstraint(), nullptr);
    auto* library = static_cast<btGeneric6DofSpringConstraint*>(meeting.getLibraryConstraint());
    // A NaN or infinite component makes the length non-finite too, so one check covers all three.
    EXPECT_TRUE(std::isfinite(library->getFrameOffsetA().getOrigin().length()));
    physics.step(30);
    EXPECT_TRUE(std::isfinite(d->getPosition().x));
    EXPECT_NEAR(d->getPosition().x, 5.0f, 1e-3f);
    // A spring has no frame rotation of its own.
    EXPECT_EQ(*spring.getFrameRotation(0), Quaternion<float>());
    EXPECT_EQ(*spring.getFrameRotation(1), Quaternion<float>());
}

TEST(BulletConstraint, RemovedObjectsLeaveTheConstraintUnbuiltButAdded)
{
    Physics physics;
    BulletObject* a = physics.box(Vector3<float>(0, 0, 0));
    BulletObject* b = Physics::makeBox(Vector3<float>(0, 2, 0), true);
    b->createBody();
    b->addToWorld();
    // The anchor on b, (0, -2, 0) from its centre at y = 2, meets the anchor on a at the origin.
    BulletHinge hinge(physics.world(), a, b, Vector3<float>(), Vector3<float>(0, -2, 0), Quaternion<float>(),
                      Quaternion<float>(), 0.0f, -1.0f, 0.1f, 0.5f, 1.0f, true);
    hinge.addToWorld();
    ASSERT_EQ(physics.libraryConstraints(), 1);
    // b was not given to the fixture, so this drops its last reference and its destructor detaches
    // it from the hinge.
    b->release();
    EXPECT_EQ(hinge.getObject(1), nullptr);
    EXPECT_EQ(hinge.getLibraryConstraint(), nullptr);
    // The added state outlives the Bullet constraint, unlike in a call to addToWorld() made too
    // early, which leaves it false.
    EXPECT_TRUE(hinge.isAdded());
    EXPECT_EQ(physics.libraryConstraints(), 0);

    // One object on both sides: removing it clears both.
    BulletHinge self(physics.world(), a, a, Vector3<float>(), Vector3<float>(), Quaternion<float>(),
                     Quaternion<float>(), 0.0f, -1.0f, 0.1f, 0.5f, 1.0f, true);
    // One entry for the first hinge and one for this one: an object on both sides lists the
    // constraint once.
    EXPECT_EQ(a->getConstraints().getCount(), 2);
    // As the object's destructor does: its list lets go first.
    a->removeConstraint(&self);
    // A single call must clear both sides, or the second would keep pointing at an object that is
    // gone.
    self.onObjectRemoved(a);
    EXPECT_EQ(self.getObject(0), nullptr);
    EXPECT_EQ(self.getObject(1), nullptr);
}

TEST(BulletConstraint, ClonesKeepObjectsAndLimitsButNotNamesOrWorld)
{
    Physics physics;
    TwoBodies bodies(physics);
    BulletBallSocket socket(physics.world(), bodies.a, bodies.b, Vector3<float>(1, 0, 0), Vector3<float>(-1, 0, 0), kTurn,
                            kTilt, 0.5f, 0.25f, 0.75f, 0.9f, 0.3f, 0.8f, true);
    socket.setNames(HashKey("socket", true), HashKey("other", true));
    socket.addToWorld();
    ASSERT_TRUE(socket.isAdded());
    // The caller owns the clone. It attaches to the same bodies, so it must go before they do.
    std::unique_ptr<BulletConstraint> copy(socket.clone());
    auto* twin = static_cast<BulletBallSocket*>(copy.get());
    EXPECT_EQ(twin->getFirstName().getHash(), 0u);
    EXPECT_EQ(twin->getSecondName().getHash(), 0u);
    EXPECT_EQ(twin->getObject(0), bodies.a);
    EXPECT_EQ(twin->getObject(1), bodies.b);
    EXPECT_EQ(twin->getSwingSpan1(), 0.5f);
    EXPECT_EQ(twin->getSwingSpan2(), 0.25f);
    EXPECT_EQ(twin->getTwistSpan(), 0.75f);
    EXPECT_EQ(twin->getSoftness(), 0.9f);
    EXPECT_EQ(twin->getBiasFactor(), 0.3f);
    EXPECT_EQ(twin->getRelaxationFactor(), 0.8f);
    EXPECT_EQ(*twin->getFrameRotation(0), kTurn);
    EXPECT_FALSE(twin->isAdded());
    EXPECT_EQ(physics.libraryConstraints(), 1);
    // The wrapper's count includes the clone, while Bullet's count above holds just the original
    // that was added.
    EXPECT_EQ(physics.world()->getConstraintCount(), 2);
    copy.reset();
    EXPECT_EQ(physics.world()->getConstraintCount(), 1);
    // The clone is already destroyed here, so twin serves as an address to look for and must not
    // be dereferenced.
    EXPECT_FALSE(bodies.a->getConstraints().contains(twin));
}

} // namespace
