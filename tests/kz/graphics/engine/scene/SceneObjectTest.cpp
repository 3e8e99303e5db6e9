/*
 * Checks how an OctreeItem ties trees of scene objects to an octree. Objects are attached to an
 * item, the item is added to an Octree, and from then on entering and leaving are announced to the
 * octree's listener, whose log the tests compare in order. The item takes over the caller's
 * reference on attach and gives it back on detach; deleteAttachedObjects() drops it, while
 * destroying the item does not. Further tests cover the flags an item passes to its objects, the
 * position and radius it derives from them, refiling after a move, and cloning through a variation
 * mask.
 */
#include "tests/support/SceneTestHelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kz/base/kzHashKey.h"
#include "kz/base/kzOctree.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"
#include "kz/graphics/engine/scene/kzSceneEvent.h"
#include "kz/graphics/engine/scene/kzSceneObject.h"
#include "kz/event/kzEventListener.h"

namespace {

using kz::BaseObject;
using kz::OctreeItem;
using kz::SceneEvent;
using kz::graphics::engine::DummyObject;
using kz::graphics::engine::SceneObject;
using Octree = kz::Octree<OctreeItem>;

// Records "+name" for an entered event and "-name" for a left one.
class RecordingListener : public kz::event::EventListener {
public:
    // The cast is unchecked, so this listener may only be attached where SceneEvents are sent. Any
    // type other than kEntered is logged as leaving, and the object needs a name for the entry to
    // be readable.
    bool onEvent(const kz::event::Event& event) override
    {
        const SceneEvent& scene = static_cast<const SceneEvent&>(event);
        const char* name = scene.getObject()->getIdentifier().getName().getData();
        m_log.push_back((event.getType() == SceneEvent::kEntered ? "+" : "-") + std::string(name));
        return true;
    }
    std::vector<std::string> m_log;
};

// Counts the item's flag notices.
class NoticeObject : public DummyObject {
public:
    // Counts first and then forwards, so the base class still does its own work on the notice.
    void octreeItemFlagsChanged(OctreeItem* item) override
    {
        ++m_notices;
        DummyObject::octreeItemFlagsChanged(item);
    }
    int m_notices = 0;
};

using zvtest::namedObject;

// root -> mid -> leaf, plus root -> side.
SceneObject* threeLevels()
{
    // The caller receives the root with one reference and normally passes it to an item, which
    // takes that reference over.
    SceneObject* root = namedObject<SceneObject>("root");
    DummyObject* mid = namedObject("mid");
    DummyObject* leaf = namedObject("leaf");
    DummyObject* side = namedObject("side");
    mid->addChild(leaf);
    root->addChild(mid);
    root->addChild(side);
    // addChild took a reference of its own for each child, so the creating references are dropped
    // here. Afterwards the tree is owned through the root alone.
    for (BaseObject* object : {static_cast<BaseObject*>(mid), static_cast<BaseObject*>(leaf),
                               static_cast<BaseObject*>(side)})
        object->release();
    return root;
}

// The octree keeps a plain pointer to the listener. Members are destroyed in reverse order, so
// declaring the listener first lets it outlive the octree.
struct World {
    RecordingListener m_listener;
    Octree m_octree{1024.0f, 8.0f};
    World() { m_octree.setEventListener(&m_listener); }
};

TEST(SceneObjectTest, EnteringAnnouncesChildrenFirstAndLeavingParentFirst)
{
    World world;
    OctreeItem item;
    SceneObject* root = threeLevels();
    item.attachObject(root);
    EXPECT_TRUE(world.m_listener.m_log.empty()) << "not in an octree yet";
    EXPECT_EQ(root->getOctreeItem(), nullptr);

    world.m_octree.addObject(&item);
    // A node is announced after its children, and siblings in the order they were added: leaf
    // before mid, then side, then root.
    EXPECT_EQ(world.m_listener.m_log, (std::vector<std::string>{"+leaf", "+mid", "+side", "+root"}));
    EXPECT_EQ(root->getFirstChild()->getFirstChild()->getOctreeItem(), &item);
    EXPECT_EQ(item.getCurrentOctree(), &world.m_octree);
    EXPECT_NE(item.getOctreeNode(), nullptr);

    world.m_listener.m_log.clear();
    world.m_octree.removeObject(&item);
    // Leaving is not the exact reverse of entering: parents go before their children, but siblings
    // keep their order, so mid's branch still precedes side.
    EXPECT_EQ(world.m_listener.m_log, (std::vector<std::string>{"-root", "-mid", "-leaf", "-side"}));
    EXPECT_EQ(root->getOctreeItem(), nullptr);
    EXPECT_EQ(item.getOctreeNode(), nullptr);
    EXPECT_EQ(item.getCurrentOctree(), nullptr);
    item.deleteAttachedObjects();
}

TEST(SceneObjectTest, AttachAndDetachWhileInTheOctree)
{
    World world;
    OctreeItem item;
    // The item is filed while still empty, so the events below come from attaching and detaching,
    // not from adding the item.
    world.m_octree.addObject(&item);
    DummyObject* late = namedObject("late");
    item.attachObject(late);
    EXPECT_EQ(world.m_listener.m_log, (std::vector<std::string>{"+late"}));
    EXPECT_EQ(late->getReferenceCount(), 1) << "the item took over the caller's reference";

    DummyObject* stranger = namedObject("stranger");
    // Detaching an object that is not attached must change nothing; a release here would free an
    // object the caller still owns.
    item.detachObject(stranger);
    item.detachObject(nullptr);
    item.attachObject(nullptr);
    EXPECT_EQ(item.getAttachedObjects().getCount(), 1);
    EXPECT_EQ(stranger->getReferenceCount(), 1);

    item.detachObject(late);
    EXPECT_EQ(world.m_listener.m_log, (std::vector<std::string>{"+late", "-late"}));
    EXPECT_TRUE(item.getAttachedObjects().isEmpty());
    EXPECT_EQ(late->getOctreeItem(), nullptr);
    EXPECT_EQ(late->getReferenceCount(), 1) << "the reference went back to the caller";
    late->release();
    stranger->release();
}

TEST(SceneObjectTest, DeleteAttachedObjectsOutsideAnOctreeSendsNothing)
{
    World world;
    OctreeItem item;
    DummyObject* a = namedObject("a");
    DummyObject* b = namedObject("b");
    // This extra reference keeps a alive for the checks after the item has dropped its own. No
    // such reference exists for b, so b must not be touched after the deletion.
    a->addRef();
    item.attachObject(a);
    item.attachObject(b);
    // An object that claims the item without the item being filed: removeFromScene still clears it.
    a->setOctreeItem(&item);
    item.deleteAttachedObjects();
    EXPECT_TRUE(world.m_listener.m_log.empty());
    EXPECT_TRUE(item.getAttachedObjects().isEmpty());
    EXPECT_EQ(a->getOctreeItem(), nullptr);
    EXPECT_EQ(a->getReferenceCount(), 1) << "the item's reference was dropped";
    a->release();
}

TEST(SceneObjectTest, ItemDestructionLeavesTheOctree)
{
    World world;
    DummyObject* object = namedObject("gone");
    {
        // The inner block ends the item's life while the octree still exists, so the destructor
        // itself has to take the item out and announce the leaving.
        OctreeItem item;
        item.attachObject(object);
        object->addRef();
        world.m_octree.addObject(&item);
        EXPECT_EQ(world.m_octree.getCount(), 1);
    }
    EXPECT_EQ(world.m_octree.getCount(), 0);
    EXPECT_EQ(world.m_listener.m_log, (std::vector<std::string>{"+gone", "-gone"}));
    // One reference is the item's former one and the other the extra from addRef. Both fall to the
    // test, hence two releases.
    EXPECT_EQ(object->getReferenceCount(), 2) << "the item does not release its objects itself";
    object->release();
    object->release();
}

TEST(SceneObjectTest, OctreeWithoutListenerStillTracksMembership)
{
    Octree octree(256.0f, 4.0f);
    OctreeItem item;
    DummyObject* object = namedObject("quiet");
    item.attachObject(object);
    octree.addObject(&item);
    // Membership is recorded on the object itself and must not depend on whether anyone listens
    // for the event.
    EXPECT_EQ(object->getOctreeItem(), &item);
    octree.removeObject(&item);
    EXPECT_EQ(object->getOctreeItem(), nullptr);
    item.deleteAttachedObjects();
}

TEST(SceneObjectTest, ItemFlagNotices)
{
    OctreeItem item;
    NoticeObject* first = namedObject<NoticeObject>("first");
    NoticeObject* second = namedObject<NoticeObject>("second");
    DummyObject* child = namedObject("child");
    first->addChild(child);
    child->release();
    item.attachObject(first);
    item.attachObject(second);

    // Steps build on each other: each starts from the flags and notice counts the previous one
    // left, so their order matters.
    struct Step {
        const char* m_what;
        void (*m_apply)(OctreeItem&);
        int m_notices;  // per object, cumulative
        uint32_t m_flags;
    };
    // addFlag and removeFlag give notice only when a bit they announce really changes, so
    // repeating them adds nothing, and 0x40 gives none. Removing 0x2 | 0x1 from 0x42 leaves 0x40
    // with one notice, although 0x1 was never set. setFlags gives notice even when the value stays
    // 0x40.
    const Step steps[] = {
        {"add 2", [](OctreeItem& i) { i.addFlag(0x2); }, 1, 0x2},
        {"add 2 again", [](OctreeItem& i) { i.addFlag(0x2); }, 1, 0x2},
        {"add owner bit", [](OctreeItem& i) { i.addFlag(0x40); }, 1, 0x42},
        {"remove 2", [](OctreeItem& i) { i.removeFlag(0x2 | 0x1); }, 2, 0x40},
        {"remove 2 again", [](OctreeItem& i) { i.removeFlag(0x2); }, 2, 0x40},
        {"set unchanged", [](OctreeItem& i) { i.setFlags(0x40); }, 3, 0x40},
    };
    for (const Step& step : steps) {
        step.m_apply(item);
        EXPECT_EQ(first->m_notices, step.m_notices) << step.m_what;
        EXPECT_EQ(second->m_notices, step.m_notices) << step.m_what;
        EXPECT_EQ(item.getFlags(), step.m_flags) << step.m_what;
    }

    // Bit 0x80 takes another path: it is copied into the objects' own alpha flag, all the way down
    // to the child, instead of being announced.
    item.addFlag(0x80);
    EXPECT_TRUE(child->getFlags() & kz::OBJECT_FLAG_ALPHA_BLENDED);
    EXPECT_TRUE(first->getFlags() & kz::OBJECT_FLAG_ALPHA_BLENDED);
    EXPECT_TRUE(second->getFlags() & kz::OBJECT_FLAG_ALPHA_BLENDED);
    item.removeFlag(0x80);
    EXPECT_FALSE(child->getFlags() & kz::OBJECT_FLAG_ALPHA_BLENDED);
    EXPECT_FALSE(second->getFlags() & kz::OBJECT_FLAG_ALPHA_BLENDED);
    EXPECT_EQ(first->m_notices, 3) << "the alpha bit alone is not announced";
    item.deleteAttachedObjects();
}

TEST(SceneObjectTest, PositionAndRadiusFromAttachedObjects)
{
    OctreeItem item;
    item.setPosition({1, 2, 3});
    item.setRadius(7.0f);
    // With nothing attached there is nothing to average, so the values set by hand must survive.
    item.calculatePositionAndRadius(false);
    EXPECT_EQ(item.getPosition(), kz::Vector3<float>(1, 2, 3));
    EXPECT_EQ(item.getRadius(), 7.0f);

    DummyObject* a = namedObject("a");
    DummyObject* b = namedObject("b");
    a->setPosition({10, 0, 0});
    a->setRadius(1.0f);
    b->setPosition({-10, 4, 0});
    b->setRadius(3.0f);
    for (DummyObject* object : {a, b}) {
        // The positions were only just set, so the matrices are brought up to date before the item
        // measures the objects.
        object->updateTransformMatrix();
        item.attachObject(object);
    }
    item.calculatePositionAndRadius(false);
    // The centre is the plain mean of the positions: x is (10 - 10) / 2 = 0 and y is (0 + 4) / 2 =
    // 2. The radii carry no weight in it.
    EXPECT_FLOAT_EQ(item.getPosition().x, 0.0f);
    EXPECT_FLOAT_EQ(item.getPosition().y, 2.0f);
    // Distance from the centre to each object plus its bounding radius; the larger wins.
    const float toA = std::sqrt(100.0f + 4.0f) + a->getBoundingRadius(false);
    const float toB = std::sqrt(100.0f + 4.0f) + b->getBoundingRadius(false);
    EXPECT_FLOAT_EQ(item.getRadius(), std::max(toA, toB));

    // Bodies only: trees without rigid bodies do not count.
    item.setPosition({5, 5, 5});
    // Asking for bodies where there are none must leave the position alone rather than move it to
    // the origin.
    item.calculatePositionAndRadius(true);
    EXPECT_EQ(item.getPosition(), kz::Vector3<float>(5, 5, 5));
    item.deleteAttachedObjects();
}

TEST(SceneObjectTest, PositionAndRadiusFromBodies)
{
    OctreeItem item;
    DummyObject* root = namedObject("car");
    // It is this type and subtype that make the children count as bodies. The root itself must
    // stay out of the mean, or x would be (0 + 2 + 6) / 3 instead of 4.
    BaseObject* bodies[2] = {new BaseObject(kz::OBJECT_TYPE_PHYSICS, kz::OBJECT_TYPE_BULLET),
                             new BaseObject(kz::OBJECT_TYPE_PHYSICS, kz::OBJECT_TYPE_BULLET)};
    bodies[0]->setPosition({2, 0, 0});
    bodies[0]->setRadius(1.0f);
    bodies[1]->setPosition({6, 0, 0});
    bodies[1]->setRadius(2.0f);
    for (BaseObject* body : bodies) {
        root->addChild(body);
        body->release();
    }
    root->updateTransformMatrix();
    item.attachObject(root);

    item.calculatePositionAndRadius(true);
    EXPECT_FLOAT_EQ(item.getPosition().x, 4.0f);
    // Mean at the centre; farthest body reach is 2 + 2.
    EXPECT_FLOAT_EQ(item.getRadius(), 4.0f);

    // A body position source moves the first body.
    OctreeItem::setBodyPositionQuery([](BaseObject* object, kz::Vector3<float>& position) {
        // Returning false makes the item use the body's own position, so only the body with radius
        // 1 is moved, from x = 2 to 0.
        if (object->getRadius() != 1.0f)
            return false;
        position = kz::Vector3<float>(0, 0, 0);
        return true;
    });
    item.calculatePositionAndRadius(true);
    // The query is static and thus shared by all items, so it is removed at once, before a check
    // or a later test could run with it in place.
    OctreeItem::setBodyPositionQuery(nullptr);
    // The mean is now (0 + 6) / 2 = 3. The first body reaches 3 + 1 = 4 and the second 3 + 2 = 5,
    // so the second sets the radius.
    EXPECT_FLOAT_EQ(item.getPosition().x, 3.0f);
    EXPECT_FLOAT_EQ(item.getRadius(), 5.0f);
    item.deleteAttachedObjects();
}

TEST(SceneObjectTest, UpdateOctreeRefilesAndFindObjectSearchesTrees)
{
    Octree octree(1024.0f, 8.0f);
    OctreeItem item;
    item.attachObject(threeLevels());
    item.setPosition({100, 0, 100});
    item.setRadius(1.0f);
    octree.addObject(&item);
    const Octree::Node* before = item.getOctreeNode();
    // Setting a position does not refile the item by itself; updateOctree does. The move crosses
    // the origin on x and z, so the old node cannot serve for the new place.
    item.setPosition({-600, 0, -600});
    item.updateOctree();
    EXPECT_NE(item.getOctreeNode(), before);
    // The old node is still read after the refile, so it has to survive losing its only item.
    EXPECT_EQ(before->m_count, 0);

    ASSERT_NE(item.findObject("leaf"), nullptr);
    EXPECT_EQ(item.findObject("leaf")->getIdentifier().getHash(), kz::hashString("leaf"));
    EXPECT_EQ(item.findObject("nothing"), nullptr);

    OctreeItem loose;
    // An item outside an octree has nowhere to be refiled, so the call must do nothing.
    loose.updateOctree();
    EXPECT_EQ(loose.getOctreeNode(), nullptr);
    // A spare word is as wide as a pointer, so a negative number survives the round trip through
    // the unsigned type.
    loose.setSpareWord(2, static_cast<uintptr_t>(-5));
    EXPECT_EQ(static_cast<intptr_t>(loose.getSpareWord(2)), -5);
    EXPECT_EQ(loose.getSpareWord(3), 0u);
    octree.removeObject(&item);
    item.deleteAttachedObjects();
}

TEST(SceneObjectTest, CloneCopiesTheTreeThroughTheMask)
{
    SceneObject* root = threeLevels();
    root->setVariation(0x5);
    // 0x2 & 0x1 is 0, so mid is dropped and leaf with it, while the root passes with 0x5 & 0x1 =
    // 1.
    root->getFirstChild()->setVariation(0x2);  // mid: filtered out by mask 0x1
    BaseObject* copy = root->clone(false, 0x1);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getSubType(), kz::OBJECT_TYPE_SCENE);
    EXPECT_EQ(copy->getReferenceCount(), 1);
    // The mask only selects objects and is not applied to the copied value: the copy keeps 0x5,
    // not 0x1.
    EXPECT_EQ(copy->getVariation(), 0x5u) << "copyFrom brings the source's variation";
    ASSERT_EQ(copy->getChildrenCount(), 1) << "children are copied even without the children flag";
    EXPECT_EQ(copy->getFirstChild()->getIdentifier().getHash(), kz::hashString("side"));
    // Sharing one control would tie the copy to the original, and the two are released
    // independently below.
    EXPECT_NE(static_cast<SceneObject*>(copy)->getAnimationControl(), root->getAnimationControl())
        << "every scene object owns a control of its own";
    copy->release();
    root->release();
}

}  // namespace
