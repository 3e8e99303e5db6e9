/*
 * Checks how a physics object and its Bullet body keep in step: creation, falling, pose copies in
 * both directions, static and dynamic switching, membership of the world, and reading of records
 * with bad floats. The usual order is to make a box, update its transform matrix, create the body
 * and then add it to the world. Where a world is needed, a local PhysicsServices supplies it and
 * does the stepping. The tests hold plain references and release each object themselves.
 */
#include "tests/support/SceneTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/PhysicsServicesFixture.h"

#include "kz/base/kzMemoryStream.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"
#include "kz/physics/kzBulletConvert.h"

namespace {

using kz::BulletObject;
using kz::Matrix;
using kz::Quaternion;
using kz::Vector3;
using kz::graphics::engine::DummyObject;
using physicstest::PhysicsServices;

constexpr float kStep = 1.0f / 60.0f;

using zvtest::expectVectorNear;

// Rows 0 to 2 hold the scaled axes and row 3 the translation; the fourth column is left out.
Vector3<float> row(const Matrix<float>& m, int r)
{
    return Vector3<float>(m.m[r][0], m.m[r][1], m.m[r][2]);
}

TEST(RigidBody, FreeFallFollowsSemiImplicitIntegration)
{
    for (int n : {1, 10, 60}) {
        PhysicsServices physics;
        BulletObject* box = physicstest::makeBox(Vector3<float>(0, 10, 0), true);
        box->updateTransformMatrix();
        ASSERT_TRUE(box->createBody());
        box->addToWorld();
        ASSERT_TRUE(physicstest::inWorld(box));
        physics.step(n);
        // Each step changes the velocity first and then moves by the new velocity, so the drop is
        // g*h*h*(1 + 2 + ... + n). For n = 10 that is 10 * 55 / 3600, about 0.1528, which leaves y
        // near 9.8472.
        const float expected = 10.0f - 10.0f * kStep * kStep * float(n * (n + 1)) / 2.0f;
        EXPECT_NEAR(box->getPosition().y, expected, 1e-4f) << n << " steps";
        // Sixty steps drop 10 * 1830 / 3600 = 5.0833, where the exact formula for one second gives
        // 5. The tolerance is small enough to tell the two apart.
        if (n == 60) {
            EXPECT_NEAR(box->getPosition().y, 10.0f - 5.0833f, 1e-4f);
        }
        // The simulated pose comes back into the object.
        box->syncBodyTransform(false, false);
        EXPECT_NEAR(box->getTransformedPosition().y, expected, 1e-4f);
        // Taken at the box's own position, the velocity has no part from rotation, so it is simply
        // g times the elapsed time: -10 after 60 steps.
        EXPECT_NEAR(box->getVelocityAtPoint(box->getTransformedPosition()).y, -10.0f * kStep * float(n), 1e-3f);
        box->release();
    }
}

// A second createBody reports success but keeps the body it finds, so pointers taken earlier stay
// good. destroyBody accepts an object without a body, and takes an existing body out of the world
// before it goes.
TEST(RigidBody, CreateAndDestroyAreIdempotent)
{
    PhysicsServices physics;
    BulletObject* box = physicstest::makeBox(Vector3<float>(), true);
    box->destroyBody(); // nothing to destroy
    ASSERT_TRUE(box->createBody());
    btCollisionObject* body = box->getBody();
    ASSERT_TRUE(box->createBody());
    EXPECT_EQ(box->getBody(), body);
    box->addToWorld();
    EXPECT_EQ(physics.dynamics()->getNumCollisionObjects(), 1);
    box->destroyBody();
    EXPECT_EQ(box->getBody(), nullptr);
    // The flag and the world's own count are checked separately, because both have to change
    // together.
    EXPECT_EQ(box->getPhysicsFlags() & BulletObject::InWorld, 0);
    EXPECT_EQ(physics.dynamics()->getNumCollisionObjects(), 0);
    box->release();

    // No shape, no body.
    BulletObject::ShapeDesc none;
    auto* empty = new BulletObject(nullptr, nullptr, none, true, 1, -1, 1, 1, 0, 0, 0);
    EXPECT_FALSE(empty->createBody());
    empty->release();
}

TEST(RigidBody, SyncCopiesThePoseBackWithAndWithoutLocalUpdate)
{
    PhysicsServices physics;
    physics.world()->setGravity(btVector3(0, 0, 0));
    auto* parent = new DummyObject();
    parent->setPosition(Vector3<float>(10, 0, 0));
    // Sine and cosine of half of 90 degrees, about 0.7071. The parent is turned a quarter turn
    // about y as well as moved, so a conversion that handled only the offset would fail here.
    const float h = std::sqrt(0.5f);
    parent->setRotation(Quaternion<float>(0, h, 0, h));
    BulletObject* box = physicstest::makeBox(Vector3<float>(1, 2, 3), true);
    parent->addChild(box);
    parent->updateTransformMatrix();
    ASSERT_TRUE(box->createBody());
    box->addToWorld();
    const Vector3<float> startWorld = box->getTransformedPosition();

    // Without moving, a local update gives back the authored local transform.
    box->syncBodyTransform(true, false);
    // The qualified call reads the local position stored in the object. The unqualified
    // getPosition gives the body's position in the world, so the two differ under a moved parent.
    expectVectorNear(box->BaseObject::getPosition(), Vector3<float>(1, 2, 3), 1e-5f);
    // A quaternion and its negative are the same rotation, so only the size of w is compared; 1
    // means no turn.
    EXPECT_NEAR(std::fabs(box->BaseObject::getRotation().w), 1.0f, 1e-5f);

    // Move the body; without local update only the world matrix follows.
    const Vector3<float> target(4, 5, 6);
    btTransform moved = box->getBody()->getWorldTransform();
    moved.setOrigin(kz::toBullet(target));
    box->getBody()->setWorldTransform(moved);
    box->syncBodyTransform(false, false);
    expectVectorNear(box->getTransformedPosition(), target, 1e-5f);
    expectVectorNear(box->BaseObject::getPosition(), Vector3<float>(1, 2, 3), 1e-5f);

    // With local update the local transform is the body's pose seen from the parent: rebuilding
    // the world matrices from it lands where the body is.
    box->syncBodyTransform(true, false);
    parent->updateTransformMatrix();
    expectVectorNear(box->getTransformedPosition(), target, 1e-4f);
    expectVectorNear(box->getPosition(), target, 1e-4f);
    // Makes sure the target differs from the starting place, since otherwise the checks above
    // could pass without any move.
    EXPECT_FALSE(startWorld == target);
    parent->release();
    // addChild took a reference of its own, so the one from makeBox is still ours to give back
    // after the parent has gone.
    box->release();
}

// A Bullet pose carries no scale, so the sync has to put the object's scale back into the matrix.
// A static body is not copied unless force is set.
TEST(RigidBody, SyncAppliesTheWorldScaleAndLeavesStaticBodiesUnlessForced)
{
    struct Case {
        Vector3<float> scale;
        bool dynamic;
        bool force;
        // Whether the object's matrix is expected to take over the body's pose.
        bool copies;
    };
    const Case cases[] = {
        {Vector3<float>(1, 1, 1), true, false, true},
        {Vector3<float>(2, 2, 2), true, false, true},
        {Vector3<float>(1, 1, 1), false, false, false},
        {Vector3<float>(1, 1, 1), false, true, true},
    };
    for (const Case& c : cases) {
        PhysicsServices physics;
        BulletObject* box = physicstest::makeBox(Vector3<float>(0, 0, 0), c.dynamic);
        box->setScale(c.scale);
        box->updateTransformMatrix();
        ASSERT_TRUE(box->createBody());
        // The quaternion holds the sine and cosine of the half angle, so 0.3 here means a turn of
        // 0.6 radians about z.
        btTransform pose(kz::toBullet(Quaternion<float>(0, 0, std::sin(0.3f), std::cos(0.3f))), btVector3(1, 2, 3));
        box->getBody()->setWorldTransform(pose);
        box->syncBodyTransform(false, c.force);
        const Matrix<float>& world = box->getTransformMatrix();
        if (!c.copies) {
            // The tolerance is zero because an object that is not synced must keep its translation
            // untouched, not merely close.
            expectVectorNear(row(world, 3), Vector3<float>(), 0.0f);
            box->release();
            continue;
        }
        const Matrix<float> expected = kz::fromBulletTransform(pose);
        // The translation is not multiplied by the scale: it is (1, 2, 3) in the case with scale 2
        // as well.
        expectVectorNear(row(world, 3), Vector3<float>(1, 2, 3), 1e-6f);
        for (int r = 0; r < 3; ++r) {
            // The scales in the table are uniform, so x stands for all three axes. With scale 2
            // each axis row is twice the row of the bare pose.
            expectVectorNear(row(world, r), row(expected, r) * c.scale.x, 1e-5f);
        }
        box->release();
    }
}

// A static body gets Bullet's static group 2 and the mask 0xFFFD, which is all sixteen bits except
// 2, so static bodies do not collide with each other. The object's own group 4 comes into use once
// it is dynamic.
TEST(RigidBody, StaticDynamicSwitchingSetsFiltersFlagsAndMass)
{
    PhysicsServices physics;
    BulletObject* box = physicstest::makeBox(Vector3<float>(), false);
    box->setCollisionFilter(4, 0x00F0);
    box->updateTransformMatrix();
    ASSERT_TRUE(box->createBody());
    box->addToWorld();
    struct Case {
        bool dynamic;
        bool noContact;
        uint16_t group;
        uint16_t mask;
    };
    // The cases run in order on one body, each starting from the state the last one left. The
    // no-contact flag is not taken off again, so once the third case has set it, the fourth has it
    // too.
    const Case cases[] = {
        {false, false, 2, 0xFFFD},
        {true, false, 4, 0x00F0},
        {true, true, 4, 0x00F0},
        {false, true, 2, 0xFFFD},
    };
    for (const Case& c : cases) {
        if (c.noContact) {
            // The body's collision flags follow the object's when it is placed again.
            box->addFlag(kz::OBJECT_FLAG_NO_CONTACT_RESPONSE);
            box->updateTransformMatrix();
            box->setCollisionFilter(4, 0x00F2);
        }
        box->setDynamic(c.dynamic);
        const btBroadphaseProxy* proxy = box->getBody()->getBroadphaseHandle();
        // Bullet gives a body a broadphase proxy only while it is in the world, so this also shows
        // that switching does not leave the body outside.
        ASSERT_NE(proxy, nullptr);
        EXPECT_EQ(proxy->m_collisionFilterGroup, c.group);
        EXPECT_EQ(proxy->m_collisionFilterMask, c.mask);
        EXPECT_EQ(box->getBody()->isStaticObject(), !c.dynamic);
        EXPECT_EQ(box->getBody()->hasContactResponse(), !c.noContact);
        // Bullet stores the inverse mass and uses 0 for a body that cannot be moved.
        EXPECT_EQ(box->getRigidBody()->getInvMass() > 0, c.dynamic);
        EXPECT_NE(box->getBody()->getCollisionFlags() & btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK, 0);
    }
    box->release();

    // Without a shape there is nothing to switch.
    BulletObject::ShapeDesc none;
    auto* empty = new BulletObject(nullptr, nullptr, none, false, 1, -1, 1, 1, 0, 0, 0);
    empty->setDynamic(true);
    EXPECT_EQ(empty->getPhysicsFlags() & BulletObject::Dynamic, 0);
    empty->release();
}

// An object may be in the world only if every link up the chain of parents shares a variation bit.
// Root and middle have 0x1 and 0x2, whose common bits are 0, so the box is kept out by a link
// above it.
TEST(RigidBody, WorldMembershipFollowsTheVariationChain)
{
    PhysicsServices physics;
    auto* root = new DummyObject();
    auto* middle = new DummyObject();
    root->setVariation(0x1);
    middle->setVariation(0x2);
    root->addChild(middle);
    BulletObject* box = physicstest::makeBox(Vector3<float>(), true);
    middle->addChild(box);
    root->updateTransformMatrix();
    ASSERT_TRUE(box->createBody());

    box->addToWorld(); // middle shares no bit with the root
    EXPECT_FALSE(physicstest::inWorld(box));
    EXPECT_EQ(box->getPhysicsFlags() & BulletObject::InWorld, 0);

    // The flag lets the link between middle and root pass without a common bit. The link between
    // the box and middle is still judged by its bits, as the next steps show.
    middle->addFlag(kz::OBJECT_FLAG_ALWAYS_COPY);
    box->addToWorld();
    EXPECT_TRUE(physicstest::inWorld(box));
    box->setVariation(0x4); // the box no longer shares a bit with its parent
    // Calling addToWorld for a body that is already in must not simply keep it there: 0x4 and 0x2
    // have no common bit, so the box has to be outside afterwards.
    box->addToWorld();
    EXPECT_FALSE(physicstest::inWorld(box));
    box->setVariation(0x2);
    box->addToWorld();
    EXPECT_TRUE(physicstest::inWorld(box));

    // A physics object below another one is merged into it, never in the world by itself.
    BulletObject* inner = physicstest::makeBox(Vector3<float>(1, 0, 0), true);
    box->addChild(inner);
    inner->updateTransformMatrix();
    ASSERT_TRUE(inner->createBody());
    inner->refreshShape();
    inner->addToWorld();
    EXPECT_FALSE(physicstest::inWorld(inner));
    // A cleared Independent flag marks an object whose shape belongs to a physics object above it.
    EXPECT_EQ(inner->getPhysicsFlags() & BulletObject::Independent, 0);

    root->release();
    middle->release();
    box->release();
    inner->release();
}

// Placing the object by hand overrides the simulation: the body takes the new place and starts
// again with the velocity that was set on the object.
TEST(RigidBody, MovingTheObjectMovesTheBodyAndRestartsIt)
{
    PhysicsServices physics;
    BulletObject* box = physicstest::makeBox(Vector3<float>(), true);
    box->setLinearVelocity(Vector3<float>(1, 0, 0));
    box->updateTransformMatrix();
    ASSERT_TRUE(box->createBody());
    box->addToWorld();
    physics.step(5);
    box->setPosition(Vector3<float>(7, 8, 9));
    box->updateTransformMatrix();
    expectVectorNear(box->getPosition(), Vector3<float>(7, 8, 9), 1e-6f);
    // Five steps of gravity had brought the y velocity to about -10 * 5 / 60 = -0.83. It has to be
    // gone, with the set velocity of (1, 0, 0) back.
    expectVectorNear(box->getLinearVelocity(), Vector3<float>(1, 0, 0), 1e-6f);
    box->release();
}

TEST(RigidBody, SceneEntryCreatesBodiesAndSuspendedItemsKeepThemOut)
{
    PhysicsServices physics;
    // With this flag, entering a scene creates the body and puts it into the world; the test
    // itself never calls createBody or addToWorld.
    physics.world()->addFlags(kz::BulletWorld::kFlagCreateBodiesOnEntry);
    kz::OctreeItem item;
    BulletObject* box = physicstest::makeBox(Vector3<float>(), true);

    box->addToScene(&item);
    ASSERT_NE(box->getBody(), nullptr);
    EXPECT_TRUE(physicstest::inWorld(box));

    // Physics suspended for the item: out of the world, body kept.
    item.addFlag(BulletObject::kItemFlagPhysicsSuspended);
    // Passes the changed item flags on to the object, which then decides anew whether its body
    // belongs in the world.
    box->octreeItemFlagsChanged(&item);
    EXPECT_FALSE(physicstest::inWorld(box));
    EXPECT_NE(box->getBody(), nullptr);

    // Entering a suspended item: a body, not in the world.
    box->removeFromScene(&item);
    // Leaving the scene destroys the body, unlike suspension, so the next entry has to make a new
    // one.
    EXPECT_EQ(box->getBody(), nullptr);
    box->addToScene(&item);
    EXPECT_NE(box->getBody(), nullptr);
    EXPECT_FALSE(physicstest::inWorld(box));
    box->removeFromScene(&item);
    box->release();
}

// ---- Records with non-finite values ----

std::vector<uint8_t> recordOf(BulletObject& object)
{
    // The bytes are copied out because the stream ends with this function, and the test needs them
    // in a form it can change.
    kz::MemoryStream out(kz::BaseStream::FLAG_BINARY);
    EXPECT_TRUE(object.write(out));
    return std::vector<uint8_t>(out.getData(), out.getData() + out.getSize());
}

// Overwrites four bytes in place. memcpy is used because an offset such as 53 is not aligned for a
// float. There is no range check, so offset + 4 must lie within the record.
void putFloat(std::vector<uint8_t>& bytes, size_t offset, float value)
{
    std::memcpy(bytes.data() + offset, &value, 4);
}

TEST(RigidBody, NonFiniteRecordValuesTakeTheirDefaultsWithOneWarning)
{
    BulletObject* source = physicstest::makeBox(Vector3<float>(1, 2, 3), true);
    source->setStartTransform(Vector3<float>(4, 5, 6), Vector3<float>(1, 1, 1), Quaternion<float>());
    source->setFriction(0.25f);
    std::vector<uint8_t> bytes = recordOf(*source);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // These offsets follow the layout that write produces, so they have to be changed along with
    // it. The record keeps its length, and only the values become unusable.
    putFloat(bytes, 0, nan);  // density
    putFloat(bytes, 32, inf); // friction
    putFloat(bytes, 53, nan); // start position.y
    // Shape description: scale.x (after its kind byte) and radius.
    putFloat(bytes, BulletObject::kFixedRecordBytes + 1, nan);
    putFloat(bytes, BulletObject::kFixedRecordBytes + 25, -inf);

    testing::internal::CaptureStderr();
    auto* copy = new BulletObject();
    // The bytes belong to the vector, so the stream is told not to free them.
    kz::MemoryStream in(bytes.data(), static_cast<int>(bytes.size()),
                        kz::BaseStream::FLAG_BINARY | kz::BaseStream::FLAG_NOT_OWNER);
    ASSERT_TRUE(copy->read(in));
    const std::string log = testing::internal::GetCapturedStderr();
    // A replaced value must still use up its four bytes; nothing left over shows that the reader
    // kept its place.
    EXPECT_EQ(in.getRemaining(), 0);

    const BulletObject::BulletObjectData& d = *copy->getBulletData();
    EXPECT_EQ(d.m_density, 1.0f);
    // The source had 0.25, so a value of 1 here can only be the default.
    EXPECT_EQ(copy->getFriction(), 1.0f);
    EXPECT_EQ(d.m_startPosition, Vector3<float>()); // the vector keeps its default whole
    EXPECT_EQ(d.m_shapeDesc.m_scale, Vector3<float>(1, 1, 1));
    EXPECT_EQ(d.m_shapeDesc.m_radius, 1.0f);
    // The fields after them were read in step.
    EXPECT_EQ(d.m_shapeDesc.m_kind, BulletObject::ShapeDesc::ShapeBox);
    EXPECT_EQ(d.m_shapeDesc.m_size, Vector3<float>(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(copy->BaseObject::getPosition(), Vector3<float>(1, 2, 3));
    // One warning for the object's own fields, one for its shape description.
    size_t warnings = 0;
    // Counts how often the word occurs in the log, so the test depends on the wording of the
    // warning and on the word standing once in each.
    for (size_t at = log.find("replaced"); at != std::string::npos; at = log.find("replaced", at + 1)) {
        ++warnings;
    }
    EXPECT_EQ(warnings, 2u) << log;
    copy->release();
    source->release();
}

} // namespace
