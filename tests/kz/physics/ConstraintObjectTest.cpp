/*
 * Checks the scene object that sits under a physics body and joins that body to another one near
 * it. Each tree is made in steps: boxes and a joint go under one dummy root, build() settles the
 * matrices and makes the rigid bodies, and the joint's update() then creates, drops or replaces
 * the constraint. The order matters, because the pivots checked here come from world positions and
 * a constraint enters the world once both sides have bodies. Further tests change the joint
 * between updates and take one through its record and a clone.
 */
#include <gtest/gtest.h>

#include <memory>

#include "ConstraintFixtures.h"

#include "kz/graphics/engine/scene/kzAnimationValueLink.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/graphics/engine/scene/kzObjectFactory.h"
#include "kz/physics/kzBulletConstraintObject.h"
#include "kz/base/kzList.h"

namespace {

using kz::BaseObject;
using kz::BulletConstraint;
using kz::BulletConstraintObject;
using kz::BulletObject;
using kz::HashKey;
using kz::Vector3;
using physicstest::Physics;

// A tree under one dummy root: bodies added with body(), a joint object under one of them.
struct Tree {
    Physics physics;
    kz::graphics::engine::DummyObject* root = new kz::graphics::engine::DummyObject();

    // Putting root in the fixture's owned list lets ~Physics release it while the services still
    // exist, so Tree needs no destructor.
    Tree() : physics(Vector3<float>(0, 0, 0)) { physics.owned.push_back(root); }

    // Makes a box without a rigid body; build() adds that later. The result is a borrowed pointer,
    // since the tree holds the reference that keeps the box alive.
    BulletObject* body(const char* name, const Vector3<float>& position, BaseObject* parent = nullptr)
    {
        BulletObject* object = Physics::makeBox(position, true);
        object->setIdentifier(HashKey(name, true));
        (parent != nullptr ? parent : root)->addChild(object);
        // Drops the creator's reference after addChild has taken one; releasing first would
        // destroy the box before it had a parent.
        object->release();
        return object;
    }
    // The position is relative to the parent. The tests put the parent at the origin, so it is the
    // world position too. Ownership passes to the parent as in body().
    BulletConstraintObject* joint(BulletObject* parent, const Vector3<float>& position)
    {
        auto* joint = new BulletConstraintObject();
        joint->setPosition(position);
        parent->addChild(joint);
        joint->release();
        return joint;
    }
    // World matrices, then bodies for every BulletObject of the tree.
    void build()
    {
        root->updateTransformMatrix();
        kz::ObjectList list;
        // The cast in the loop is unchecked and relies on this type filter to list BulletObjects
        // and leave the joint objects out.
        root->collectObjectsOfKind(list, kz::OBJECT_TYPE_PHYSICS, kz::OBJECT_TYPE_BULLET, false, 0xFFFFFFFF);
        for (int i = 0; i < list.getCount(); ++i) {
            auto* object = static_cast<BulletObject*>(list[i]);
            object->createBody();
            object->addToWorld();
        }
    }
};

TEST(BulletConstraintObject, BuildsAHingeToTheNearestOtherBodyAndNeverItsParent)
{
    Tree tree;
    BulletObject* self = tree.body("self", Vector3<float>(0, 0, 0));
    BulletObject* near = tree.body("near", Vector3<float>(2, 0, 0));
    tree.body("far", Vector3<float>(5, 0, 0));
    // Seen from x = 0.5, self is 0.5 away, near 1.5 and far 4.5. The parent would win on distance
    // alone, so the test fails if it is not left out.
    BulletConstraintObject* joint = tree.joint(self, Vector3<float>(0.5f, 0, 0));
    tree.build();

    joint->update(0.0f);
    ASSERT_NE(joint->getConstraint(), nullptr);
    // No type was set on the joint, so a hinge is what a new one builds.
    EXPECT_EQ(joint->getConstraint()->getType(), BulletConstraint::KindHinge);
    EXPECT_EQ(joint->getConstraint()->getObject(0), self);
    EXPECT_EQ(joint->getConstraint()->getObject(1), near);
    EXPECT_TRUE(joint->getConstraint()->isAdded());
    // Anchored at the joint's world point in each body's space.
    EXPECT_EQ(*joint->getConstraint()->getPivot(0), Vector3<float>(0.5f, 0, 0));
    // The joint's world x of 0.5 less the body's x of 2 gives -1.5.
    EXPECT_EQ(*joint->getConstraint()->getPivot(1), Vector3<float>(-1.5f, 0, 0));
    EXPECT_EQ(tree.physics.libraryConstraints(), 1);
}

TEST(BulletConstraintObject, NearestChoiceRules)
{
    struct Case {
        const char* name;
        Vector3<float> first;
        float firstRadius;
        Vector3<float> second;
        float secondRadius;
        int expected; // 0 first, 1 second
    };
    // Distances from the origin: 3 against 2 picks the second; 2 against 2 keeps the one met
    // first, so a later body must be strictly nearer; 6 less radius 5 leaves 1, which beats 2.
    const Case cases[] = {
        {"the nearer wins", Vector3<float>(3, 0, 0), 0.0f, Vector3<float>(-2, 0, 0), 0.0f, 1},
        {"equal distances: the first met depth first", Vector3<float>(2, 0, 0), 0.0f, Vector3<float>(-2, 0, 0), 0.0f,
         0},
        {"a large radius beats a nearer small body", Vector3<float>(6, 0, 0), 5.0f, Vector3<float>(-2, 0, 0), 0.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tree tree;
        BulletObject* self = tree.body("self", Vector3<float>(0, 0, 0));
        BulletObject* candidates[2] = {tree.body("first", c.first), tree.body("second", c.second)};
        BulletConstraintObject* joint = tree.joint(self, Vector3<float>());
        tree.build();
        // Bodies take their radius from their shape when built.
        candidates[0]->setRadius(c.firstRadius);
        candidates[1]->setRadius(c.secondRadius);
        // Starts far above the distances in the table, so the first candidate met can take the
        // lead.
        float best = 1e38f;
        // The search point is the origin, where self lies, so the parent has to be passed over
        // here as well.
        EXPECT_EQ(joint->findNearestBody(tree.root, Vector3<float>(), best), candidates[c.expected]);
    }
}

TEST(BulletConstraintObject, EnabledStateTypeAndMovesDriveRebuilds)
{
    Tree tree;
    BulletObject* self = tree.body("self", Vector3<float>(0, 0, 0));
    tree.body("other", Vector3<float>(2, 0, 0));
    BulletConstraintObject* joint = tree.joint(self, Vector3<float>(1, 0, 0));
    tree.build();
    joint->update(0.0f);
    ASSERT_NE(joint->getConstraint(), nullptr);

    // Switched off through its property: the next update deletes the joint.
    kz::graphics::engine::AnimationValueLink link;
    link.prepare();
    // The link gives access to the joint's own flag. Writing through m_data goes round
    // setEnabled(), so update() has to look at the flag itself to notice the change.
    ASSERT_TRUE(joint->findProperty(kz::hashString("m_enabled"), link, 0));
    *static_cast<int32_t*>(link.m_data) = 0;
    joint->update(0.0f);
    EXPECT_EQ(joint->getConstraint(), nullptr);
    EXPECT_EQ(tree.physics.libraryConstraints(), 0);
    joint->setEnabled(true);
    joint->update(0.0f);
    ASSERT_NE(joint->getConstraint(), nullptr);

    // Moving it marks it; the update builds a new joint at the new point.
    joint->setPosition(Vector3<float>(0, 1, 0));
    joint->updateTransformMatrix();
    EXPECT_TRUE(joint->isDirty());
    joint->update(0.0f);
    EXPECT_NE(joint->getConstraint(), nullptr);
    // The parent sits unrotated at the origin, so the pivot equals the joint's new position.
    EXPECT_EQ(*joint->getConstraint()->getPivot(0), Vector3<float>(0, 1, 0));
    // Still one: the old constraint left the world when the new one was built.
    EXPECT_EQ(tree.physics.libraryConstraints(), 1);

    // Kind 1 builds nothing, and keeps trying.
    joint->setConstraintType(1);
    // Called directly, without waiting for update(): the hinge that existed is dropped even though
    // nothing replaces it.
    joint->rebuildConstraint();
    EXPECT_EQ(joint->getConstraint(), nullptr);
    joint->update(0.0f);
    EXPECT_EQ(joint->getConstraint(), nullptr);

    kz::List<kz::String> names;
    joint->setName(HashKey("hingeA"));
    joint->listProperties(names);
    ASSERT_EQ(names.getCount(), 3);
    EXPECT_EQ(names.nodeAt(0)->m_value, kz::String("m_enabled"));
    EXPECT_EQ(names.nodeAt(1)->m_value, kz::String("Constraint"));
    // The joint's name is listed as its hash number in text form, not as the word itself.
    EXPECT_EQ(names.nodeAt(2)->m_value, kz::String(static_cast<unsigned>(kz::hashString("hingeA"))));
}

TEST(BulletConstraintObject, RecordAndCloneOfASpringJoint)
{
    Tree tree;
    BulletObject* self = tree.body("self", Vector3<float>(0, 0, 0));
    tree.body("other", Vector3<float>(0, 3, 0));
    BulletConstraintObject source;
    source.setConstraintType(BulletConstraintObject::kTypeSpring);
    source.setIdentifier(HashKey("spring", true));
    kz::MemoryStream out(kz::BaseStream::FLAG_BINARY);
    ASSERT_TRUE(source.write(out));
    std::vector<uint8_t> bytes = physicstest::bytesOf(out);
    ASSERT_EQ(bytes.back(), 0);

    // Through the factory, as the serializer builds it.
    kz::MemoryStream in(bytes.data(), static_cast<int>(bytes.size()),
                        kz::BaseStream::FLAG_BINARY | kz::BaseStream::FLAG_NOT_OWNER);
    // The stream reads straight from bytes without owning them, so the vector has to outlive it.
    // The caller gets a reference, released further down.
    BaseObject* read = kz::graphics::engine::ObjectFactory::createPhysics(kz::OBJECT_TYPE_CONSTRAINT, in);
    ASSERT_NE(read, nullptr);
    auto* joint = static_cast<BulletConstraintObject*>(read);
    EXPECT_EQ(joint->getConstraintType(), BulletConstraintObject::kTypeSpring);
    // A joint comes out of its record already marked, so the first update knows it has to build.
    EXPECT_TRUE(joint->isDirty());

    // The clone builds nothing without a parent; once under a BulletObject it builds a spring.
    auto* copy = static_cast<BulletConstraintObject*>(joint->clone(true, kz::OBJECT_VARIATION_ALL));
    EXPECT_EQ(copy->getConstraint(), nullptr);
    // The clone goes under self before build(), so the matrices are updated with it in place.
    self->addChild(copy);
    copy->release();
    tree.build();
    copy->update(0.0f);
    ASSERT_NE(copy->getConstraint(), nullptr);
    EXPECT_EQ(copy->getConstraint()->getType(), BulletConstraint::KindSpring);
    read->release();

    // A record cut short fails.
    for (size_t length = bytes.size() - 5; length < bytes.size(); ++length) {
        kz::MemoryStream cut(bytes.data(), static_cast<int>(length),
                             kz::BaseStream::FLAG_BINARY | kz::BaseStream::FLAG_NOT_OWNER);
        // A new target on each pass keeps values from one failed read out of the next.
        BulletConstraintObject target;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(target.read(cut)) << length;
        testing::internal::GetCapturedStderr();
    }
}

} // namespace
