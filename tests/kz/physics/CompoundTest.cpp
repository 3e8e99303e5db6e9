/*
 * Checks how nested physics objects become parts of one compound collision shape on the outermost
 * object. Small trees of boxes, spheres and a dummy get their world matrices updated, then the
 * shape is made by baking it into the outer description, by a refresh, or by merging one leaf at a
 * time. The outcome is read from the description, from the Bullet compound behind the object's
 * shape, and from flags and parents. A test creates its PhysicsServices first and its objects
 * afterwards, so the objects are released while the shape cache still exists.
 */
#include "tests/support/SceneTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/PhysicsServicesFixture.h"

#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/physics/kzBulletCollisionShape.h"
#include "kz/physics/kzBulletShapeCache.h"

namespace {

using kz::BulletObject;
using kz::Quaternion;
using kz::Vector3;
using kz::graphics::engine::DummyObject;
using physicstest::PhysicsServices;
using BodyShapeDesc = kz::BulletObject::ShapeDesc;

using zvtest::expectVectorNear;

// Same rotation, either sign.
void expectSameRotation(const Quaternion<float>& actual, const Quaternion<float>& expected)
{
    // For unit quaternions the dot product is the cosine of half the angle between them, and q and
    // -q, the same rotation, give 1 and -1. The cosine is flat near 1, so a tolerance of 1e-5
    // still lets through about 0.009 radians.
    EXPECT_NEAR(std::fabs(actual.dotProduct(expected)), 1.0f, 1e-5f);
}

// Returns -1 both for an object without a shape and for a shape that is not a compound, which
// keeps those cases apart from a compound with 0 parts.
int compoundChildren(const BulletObject* object)
{
    const btCollisionShape* shape = object->getShape() != nullptr ? object->getShape()->getShape() : nullptr;
    return shape != nullptr && shape->isCompound() ? static_cast<const btCompoundShape*>(shape)->getNumChildShapes()
                                                   : -1;
}

// An outer box turned and moved in the world, with two nested leaves: a box (scaled 2, turned,
// carrying a dummy) and a sphere.
struct Nest {
    BulletObject* outer = physicstest::makeBox(Vector3<float>(5, 0, 0), true, Vector3<float>(1, 1, 1));
    BulletObject* box = physicstest::makeBox(Vector3<float>(2, 0, 0), true);
    BulletObject* sphere = physicstest::makeSphere(Vector3<float>(0, 3, 0), 0.5f, true);
    DummyObject* carried = new DummyObject();
    // Half angle 0.25 about z, so a turn of 0.5 radians.
    Quaternion<float> boxTurn{0.0f, 0.0f, std::sin(0.25f), std::cos(0.25f)};

    Nest()
    {
        // The sine and cosine of 45 degrees are both sqrt(0.5), which makes this a quarter turn
        // about y.
        const float h = std::sqrt(0.5f);
        outer->setRotation(Quaternion<float>(0, h, 0, h));
        box->setScale(Vector3<float>(2, 2, 2));
        box->setRotation(boxTurn);
        // Differs from the dummy's 0x1, so the test can tell whose variation the dummy ends up
        // with.
        box->setVariation(0x6);
        carried->setPosition(Vector3<float>(1, 0, 0));
        carried->setVariation(0x1);
        box->addChild(carried);
        outer->addChild(box);
        outer->addChild(sphere);
        // Runs after the tree is complete, because world positions read before the bake depend on
        // every parent above the dummy.
        outer->updateTransformMatrix();
    }
    ~Nest()
    {
        // These drop the references from creation; the tree holds its own. Until then they keep
        // the box and sphere alive after a bake has detached them, so a test can still query both.
        carried->release();
        sphere->release();
        box->release();
        outer->release();
    }
};

TEST(Compound, BakingABoxAndASphereGivesOneDescriptionWithFoldedTransforms)
{
    PhysicsServices physics;
    Nest nest;
    // Taken before the bake, which gives the dummy a new parent and a new local transform.
    const Vector3<float> carriedWorld = nest.carried->getTransformedPosition();
    nest.outer->bakeShape();

    const BodyShapeDesc& desc = nest.outer->getBulletData()->m_shapeDesc;
    EXPECT_EQ(desc.m_kind, BodyShapeDesc::ShapeCompound);
    // Stops the test on a wrong count, since both parts are indexed below.
    ASSERT_EQ(desc.getChildCount(), 2);
    const BodyShapeDesc& boxPart = desc.getChild(0);
    const BodyShapeDesc& spherePart = desc.getChild(1);
    EXPECT_EQ(boxPart.m_kind, BodyShapeDesc::ShapeBox);
    expectVectorNear(boxPart.m_size, Vector3<float>(1, 1, 1), 1e-4f); // half extents 0.5 at scale 2
    // Part transforms are relative to the outer box, so its own position (5, 0, 0) and quarter
    // turn do not appear here.
    expectVectorNear(boxPart.m_position, Vector3<float>(2, 0, 0), 1e-5f);
    expectSameRotation(boxPart.m_rotation, nest.boxTurn);
    EXPECT_EQ(spherePart.m_kind, BodyShapeDesc::ShapeSphere);
    EXPECT_NEAR(spherePart.m_radius, 0.5f, 1e-6f);
    expectVectorNear(spherePart.m_position, Vector3<float>(0, 3, 0), 1e-5f);
    EXPECT_EQ(spherePart.m_scale, Vector3<float>(1, 1, 1));

    // The nested objects are gone; the dummy moved up with their transform folded in.
    EXPECT_NE(nest.outer->getPhysicsFlags() & BulletObject::Merged, 0);
    ASSERT_EQ(nest.outer->getChildrenCount(), 1);
    EXPECT_EQ(nest.outer->getChild(0), nest.carried);
    EXPECT_EQ(nest.box->getParent(), nullptr);
    EXPECT_EQ(nest.sphere->getParent(), nullptr);
    // The dummy takes over the box's scale, turn and variation. Its local position (1, 0, 0) is
    // scaled to (2, 0, 0), turned by 0.5 radians and moved by (2, 0, 0), which gives about (3.755,
    // 0.959, 0) under the outer box.
    EXPECT_EQ(nest.carried->getScale(), Vector3<float>(2, 2, 2));
    EXPECT_EQ(nest.carried->getVariation(), 0x6u);
    expectSameRotation(nest.carried->getRotation(), nest.boxTurn);
    // The dummy's matrix has to be recomputed under its new parent before its world position can
    // be compared.
    nest.outer->updateTransformMatrix();
    expectVectorNear(nest.carried->getTransformedPosition(), carriedWorld, 1e-4f);

    // The baked description builds the same two parts from the cache; nothing merges again.
    nest.outer->refreshShape();
    EXPECT_EQ(compoundChildren(nest.outer), 2);
    EXPECT_EQ(nest.outer->getBulletData()->m_shapeDesc.getChildCount(), 2);
}

TEST(Compound, AnOuterBoxWithOneLeafHoldsOnlyTheLeafAndMergingAgainReplaces)
{
    PhysicsServices physics;
    BulletObject* outer = physicstest::makeBox(Vector3<float>(), true, Vector3<float>(1, 1, 1));
    BulletObject* leaf = physicstest::makeSphere(Vector3<float>(0, 2, 0), 0.5f, true);
    outer->addChild(leaf);
    outer->updateTransformMatrix();
    outer->refreshShape();
    EXPECT_EQ(compoundChildren(outer), 1);
    // The wrapper keeps a part count of its own, which has to match Bullet's.
    EXPECT_EQ(outer->getShape()->getChildCount(), 1);
    // Without force nothing is baked.
    EXPECT_EQ(outer->getBulletData()->m_shapeDesc.m_kind, BodyShapeDesc::ShapeBox);
    EXPECT_EQ(outer->getPhysicsFlags() & BulletObject::Merged, 0);
    // The part reports the leaf that supplied it.
    const auto* compound = static_cast<const btCompoundShape*>(outer->getShape()->getShape());
    // The user pointer is untyped, so the leaf is converted to BaseObject first: a base class may
    // sit at a different address from the whole object.
    EXPECT_EQ(compound->getChildShape(0)->getUserPointer(), static_cast<kz::BaseObject*>(leaf));

    // The refresh has already put this leaf in the compound. Merging reports 1 part, yet both
    // counts stay at 1, so the new part took the old one's place.
    EXPECT_EQ(outer->mergeChildShapes(leaf), 1);
    EXPECT_EQ(compoundChildren(outer), 1);
    EXPECT_EQ(outer->getShape()->getChildCount(), 1);
    outer->release();
    leaf->release();
}

TEST(Compound, MergingNeverChangesACompoundTheCacheShares)
{
    PhysicsServices physics;
    BodyShapeDesc desc;
    desc.m_kind = BodyShapeDesc::ShapeCompound;
    BodyShapeDesc part;
    part.setBox(Vector3<float>(0.5f, 0.5f, 0.5f), Vector3<float>(1, 1, 1));
    desc.pushChild(part);
    auto* first = new BulletObject(nullptr, nullptr, desc, true, 1, -1, 1, 1, 0, 0, 0);
    auto* second = new BulletObject(nullptr, nullptr, desc, true, 1, -1, 1, 1, 0, 0, 0);
    BulletObject* leaf = physicstest::makeSphere(Vector3<float>(0, 2, 0), 0.5f, true);
    first->addChild(leaf);
    first->updateTransformMatrix();
    second->updateTransformMatrix();
    // Both objects start from equal descriptions with one part. The one with a leaf refreshes
    // first; had its merge written into the shared compound, the second object would pick that up
    // and report 2 parts as well.
    first->refreshShape();
    second->refreshShape();
    EXPECT_EQ(compoundChildren(first), 2);
    EXPECT_EQ(compoundChildren(second), 1);
    first->release();
    second->release();
    leaf->release();
}

TEST(Compound, NestingDecidesIndependenceAndMarksTheOuterDescription)
{
    PhysicsServices physics;
    BulletObject* outer = physicstest::makeBox(Vector3<float>(), true);
    BulletObject* inner = physicstest::makeBox(Vector3<float>(1, 0, 0), true);
    outer->addChild(inner);
    outer->updateTransformMatrix();

    // Suspended: nothing changes, not even independence.
    physics.world()->addFlags(kz::BulletWorld::kFlagBodyCreationSuspended);
    inner->refreshShape();
    EXPECT_NE(inner->getPhysicsFlags() & BulletObject::Independent, 0);
    physics.world()->removeFlags(kz::BulletWorld::kFlagBodyCreationSuspended);

    // Cleared by hand so that the mark checked below can come only from the inner object's
    // refresh.
    outer->getBulletData()->m_shapeDesc.m_hashDirty = 0;
    inner->refreshShape();
    EXPECT_EQ(inner->getPhysicsFlags() & BulletObject::Independent, 0);
    EXPECT_EQ(outer->getBulletData()->m_shapeDesc.m_hashDirty, 1);
    // A nested object can still create a body, but adding it to the world has no effect while the
    // outer object stands for it.
    ASSERT_TRUE(inner->createBody());
    inner->addToWorld();
    EXPECT_FALSE(physicstest::inWorld(inner));

    // Taken out of the tree, it owns its body again.
    inner->addRef();
    outer->removeChild(inner);
    EXPECT_NE(inner->getPhysicsFlags() & BulletObject::Independent, 0);
    inner->release();
    outer->release();
    inner->release();
}

// Leaves that stand where an earlier one does, by probe point (a small step, and a half turn far
// away whose probe point lands on the same spot), by equal bounds (another kind of shape) or far
// out where no grid reaches, among leaves that stand apart.
BulletObject* crowdedOuter()
{
    BulletObject* outer = physicstest::makeBox(Vector3<float>(), true, Vector3<float>(1, 1, 1));
    // Counting from one, entries 2, 5, 6, 8, 10 and 12 repeat an earlier place, which leaves six
    // placements. Entry 5 is a box with half extents 0.5 where entry 4 put a sphere of radius 0.5,
    // so their bounds are equal though their kinds differ.
    struct Leaf {
        Vector3<float> at;
        bool sphere;
        bool halfTurn;
    } leaves[] = {
        {{-0.03f, 0, 0}, false, false}, {{0.04f, 0, 0}, false, false}, {{3, 0, 0}, false, false},
        {{6, 0, 0}, true, false},     {{6, 0, 0}, false, false},     {{200.05f, 0, 0}, false, true},
        {{1e20f, 0, 0}, false, false}, {{1e20f, 0, 0}, false, false}, {{3, 4, 0}, false, false},
        {{3, 4, 0.02f}, false, false}, {{-7, 0, 2}, true, false},    {{-7, 0, 2}, true, false},
    };
    for (const Leaf& leaf : leaves) {
        BulletObject* made =
            leaf.sphere ? physicstest::makeSphere(leaf.at, 0.5f, true) : physicstest::makeBox(leaf.at, true);
        if (leaf.halfTurn) {
            // With w at 0 this is a half turn, here about y.
            made->setRotation(Quaternion<float>(0, 1, 0, 0));
        }
        outer->addChild(made);
        // The outer box holds the leaf now, so the tree is its remaining owner. The caller in turn
        // has to release the returned outer box.
        made->release();
    }
    outer->updateTransformMatrix();
    return outer;
}

TEST(Compound, ARebuildReplacesTheSameChildrenAsMergingLeafByLeaf)
{
    PhysicsServices physics;
    BulletObject* rebuilt = crowdedOuter();
    rebuilt->refreshShape();
    BulletObject* merged = crowdedOuter();
    // This tree gets no refresh; its compound comes purely from merging the children in order.
    for (int32_t i = 0; i < merged->getChildrenCount(); ++i) {
        merged->mergeChildShapes(merged->getChild(i));
    }

    ASSERT_GT(compoundChildren(rebuilt), 0);
    // The loop below indexes both compounds with one count, and a count above 0 also proves that
    // the casts to btCompoundShape are valid.
    ASSERT_EQ(compoundChildren(rebuilt), compoundChildren(merged));
    // Six of the twelve stand where an earlier one does.
    EXPECT_EQ(compoundChildren(rebuilt), 6);
    const auto* a = static_cast<const btCompoundShape*>(rebuilt->getShape()->getShape());
    const auto* b = static_cast<const btCompoundShape*>(merged->getShape()->getShape());
    for (int i = 0; i < a->getNumChildShapes(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(a->getChildShape(i), b->getChildShape(i)) << "the cache gives both the same shapes";
        // Compared without a tolerance: both routes must arrive at identical transforms, in the
        // same part order.
        EXPECT_EQ(a->getChildTransform(i).getOrigin(), b->getChildTransform(i).getOrigin());
        EXPECT_EQ(a->getChildTransform(i).getRotation(), b->getChildTransform(i).getRotation());
        EXPECT_EQ(a->getChildShape(i)->getUserPointer() == nullptr, b->getChildShape(i)->getUserPointer() == nullptr);
    }
    EXPECT_EQ(rebuilt->getShape()->getChildCount(), compoundChildren(rebuilt)) << "one part per placement";
    rebuilt->release();
    merged->release();
}

TEST(Compound, AnUnchangedObjectStopsBeforeAskingTheCache)
{
    PhysicsServices physics;
    BulletObject* box = physicstest::makeBox(Vector3<float>(), true);
    box->updateTransformMatrix();
    box->refreshShape();
    const int entries = physics.setup->getShapeCache()->getEntryCount();
    kz::BulletCollisionShape* shape = box->getShape();
    ASSERT_NE(shape, nullptr);
    // With the cache emptied, any request for a shape would show up as a new entry.
    physics.setup->getShapeCache()->clear();
    box->refreshShape(); // clean and unscaled: the held shape stays, the cache is not asked
    EXPECT_EQ(box->getShape(), shape);
    EXPECT_EQ(physics.setup->getShapeCache()->getEntryCount(), 0);
    // A new scale defeats the early stop: the refresh writes it into the description and asks the
    // cache, which then holds one entry.
    box->setScale(Vector3<float>(2, 2, 2));
    box->refreshShape();
    EXPECT_EQ(box->getBulletData()->m_shapeDesc.m_scale, Vector3<float>(2, 2, 2));
    EXPECT_EQ(physics.setup->getShapeCache()->getEntryCount(), 1);
    // Proves that the first refresh did fill the cache, without which the empty count above would
    // mean nothing.
    EXPECT_GT(entries, 0);
    box->release();
}

} // namespace
