/*
 * Checks how an object tree is searched and copied: collecting nodes in pre-order, filtering them
 * by kind and variation mask, finding one by key, and cloning with or without children. Small
 * trees are built from new objects whose creator's reference is handed to the parent, so releasing
 * the root is the only cleanup a test does for its source tree. Results are flattened into strings
 * by two helpers, so one comparison covers both which nodes came back and in what order. Small
 * subclasses supply the kinds and the call recording that the plain dummy node lacks.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kz/graphics/engine/scene/kzDummyObject.h"

namespace {

using kz::BaseObject;
using kz::ObjectList;
using kz::graphics::GraphicsObject;
using kz::graphics::engine::DummyObject;

// A named node of a test tree.
DummyObject* node(const char* name, uint32_t variation = kz::OBJECT_VARIATION_ALL, uint16_t flags = 0)
{
    // The caller receives the new object's one reference and must pass it on through adopt or
    // release it.
    DummyObject* object = new DummyObject();
    object->setName(kz::HashKey(name, true));
    object->setVariation(variation);
    object->addFlag(flags);
    return object;
}

BaseObject* adopt(BaseObject* parent, BaseObject* child)
{
    // The parent has to take its reference first: a new child holds a count of 1, so releasing it
    // before addChild would free it. Afterwards the parent's reference keeps the child alive, and
    // the returned pointer is a borrowed one that must not be released.
    parent->addChild(child);
    child->release();
    return child;
}

// Stands for a serialized library object: graphics sub-type 15, a copy keeps its class.
class LibraryObject : public GraphicsObject {
public:
    LibraryObject() : GraphicsObject(kz::OBJECT_TYPE_SERIALIZED) {}
};

// A physics kind whose sub-type byte differs from what getSubType reports.
class RemappedPhysics : public BaseObject {
public:
    // The constructor stores sub-type byte 0 while the override reports the bullet kind, so a
    // query gives different answers depending on which of the two it reads.
    RemappedPhysics() : BaseObject(kz::OBJECT_TYPE_PHYSICS, 0) {}
    uint8_t getSubType() const override { return kz::OBJECT_TYPE_BULLET; }
};

// Joins the names in list order, each followed by a space. Expected strings therefore end in a
// space, an empty list gives an empty string, and an unnamed object shows as "?".
std::string names(const ObjectList& list)
{
    std::string result;
    for (int i = 0; i < list.getCount(); ++i) {
        const kz::String& name = list[i]->getName().getName();
        result += name.isEmpty() ? std::string("?") : std::string(name.getData());
        result += ' ';
    }
    return result;
}

// Writes each child's name followed by its own children in brackets, recursively. The object
// passed in is not named itself, so a root with one child "keep" that holds a leaf "deep" gives
// "keep(deep())", and an object without children gives an empty string.
std::string childNames(const BaseObject& object)
{
    std::string result;
    for (int i = 0; i < object.getChildrenCount(); ++i) {
        result += object.getChild(i)->getName().getName().getData();
        result += '(' + childNames(*object.getChild(i)) + ')';
    }
    return result;
}

// root(0x3) -> a(0x1) -> a1(0x2); b(0x2) -> b1(ALL); lib(0x4, serialized, variation 0x8) -> l1(0x8), l2(0x1);
// c(0x1)
struct Tree {
    // The member initializer runs before the constructor body, so root already exists when the
    // first child is adopted.
    BaseObject* root = node("root", 0x3);
    Tree()
    {
        BaseObject* a = adopt(root, node("a", 0x1));
        adopt(a, node("a1", 0x2));
        BaseObject* b = adopt(root, node("b", 0x2));
        adopt(b, node("b1"));
        BaseObject* lib = adopt(root, new LibraryObject());
        lib->setName(kz::HashKey("lib", true));
        lib->setVariation(0x8);
        adopt(lib, node("l1", 0x8));
        adopt(lib, node("l2", 0x1));
        adopt(root, node("c", 0x1));
    }
    // Gives back the fixture's one reference; the other nodes are held by their parents, so tests
    // must not release them.
    ~Tree() { root->release(); }
};

TEST(ObjectQueriesTest, CollectObjectsIsPreOrderAndAppends)
{
    Tree tree;
    auto list = std::make_unique<ObjectList>();
    tree.root->collectObjects(*list);
    EXPECT_EQ(names(*list), "root a a1 b b1 lib l1 l2 c ");
    // Child 0 is a, whose subtree holds a and a1, so two entries join the nine already in the
    // list.
    tree.root->getChild(0)->collectObjects(*list);
    EXPECT_EQ(list->getCount(), 9 + 2);
}

TEST(ObjectQueriesTest, CollectByKindHonoursVariationMasks)
{
    Tree tree;
    struct Case {
        const char* what;
        uint8_t type;
        uint8_t subType;
        uint32_t mask;
        const char* expected;
    };
    // A node is entered when its variation shares a bit with the mask, and a rejected node hides
    // its whole subtree. With mask 0x1, b (0x2) is rejected, so b1 is missing although its own
    // variation is ALL; l2 (0x1) is lost under lib (0x8) the same way. The starting object is not
    // tested: root (0x3) is still listed for mask 0x4. Mask 0 switches the filter off.
    const Case cases[] = {
        {"mask 0 finds every dummy", kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_DUMMY, 0,
         "root a a1 b b1 l1 l2 c "},
        {"mask 1 skips the subtrees outside it", kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_DUMMY, 0x1,
         "root a c "},
        {"mask 4 keeps only the root", kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_DUMMY, 0x4, "root "},
        {"library objects", kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_SERIALIZED, 0x8, "lib "},
        {"a root outside the mask is still visited", kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_DUMMY, 0x2,
         "root b b1 "},
        {"no collision objects", kz::OBJECT_TYPE_COLLISION, kz::OBJECT_TYPE_DUMMY, 0, ""},
        {"unknown type never matches", 7, kz::OBJECT_TYPE_DUMMY, 0, ""},
    };
    for (const Case& c : cases) {
        auto list = std::make_unique<ObjectList>();
        tree.root->collectObjectsOfKind(*list, c.type, c.subType, false, c.mask);
        EXPECT_EQ(names(*list), c.expected) << c.what;
    }

}

TEST(ObjectQueriesTest, LibraryObjectNarrowsTheMaskForItsOwnSubtree)
{
    // root -> outer(0x9) -> inner(0x8); root -> sibling(0x8). With the caller's mask 0x1 only the
    // matching outer library's own variation lets inner in; the sibling is judged by 0x1 again.
    BaseObject* root = node("root");
    BaseObject* outer = adopt(root, new LibraryObject());
    outer->setVariation(0x9);
    outer->setName(kz::HashKey("outer", true));
    BaseObject* inner = adopt(outer, new LibraryObject());
    inner->setVariation(0x8);
    inner->setName(kz::HashKey("inner", true));
    BaseObject* sibling = adopt(root, new LibraryObject());
    sibling->setVariation(0x8);
    sibling->setName(kz::HashKey("sibling", true));

    auto list = std::make_unique<ObjectList>();
    // Outer passes since 0x9 & 0x1 is 0x1. Inner would fail the caller's mask (0x8 & 0x1 is 0) but
    // passes outer's variation (0x8 & 0x9 is 0x8). Sibling comes after outer, so a mask not
    // restored on leaving that subtree would wrongly let it in.
    root->collectObjectsOfKind(*list, kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_SERIALIZED, false, 0x1);
    EXPECT_EQ(names(*list), "outer inner ");
    root->release();
}

TEST(ObjectQueriesTest, SubTypeOperationFindsRemappedKinds)
{
    BaseObject* root = node("root");
    BaseObject* physics = adopt(root, new RemappedPhysics());
    for (bool useOperation : {false, true}) {
        auto list = std::make_unique<ObjectList>();
        // Without the operation the stored byte 0 is compared with the bullet kind and nothing is
        // found; with it, getSubType is asked as well and the object matches.
        root->collectObjectsOfKind(*list, kz::OBJECT_TYPE_PHYSICS, kz::OBJECT_TYPE_BULLET, useOperation, 0);
        EXPECT_EQ(list->getCount(), useOperation ? 1 : 0);
        if (useOperation) {
            EXPECT_EQ((*list)[0], physics);
        }
        // The sub-type byte always matches.
        list->m_count = 0;
        // Collecting appends, so the count had to be reset for this result to stand alone. Asking
        // for the stored byte 0 finds the object in both passes.
        root->collectObjectsOfKind(*list, kz::OBJECT_TYPE_PHYSICS, 0, useOperation, 0);
        EXPECT_EQ(list->getCount(), 1);
    }
    root->release();
}

TEST(ObjectQueriesTest, CollectStopsAtTheListCapacityWithAWarningAndAtTheCallersBoundQuietly)
{
    BaseObject* root = node("root");
    // With the root included, the tree has 11 more nodes than the list can hold.
    for (int i = 0; i < ObjectList::kCapacity + 10; ++i)
        adopt(root, new DummyObject());
    auto list = std::make_unique<ObjectList>();
    testing::internal::CaptureStderr();
    root->collectObjects(*list);
    // The list is already full when this second query starts, so it must add nothing. Both calls
    // share one captured log, so the check below shows that a warning was given, not which call
    // gave it.
    root->collectObjectsOfKind(*list, kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_DUMMY, false, 0);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(list->getCount(), ObjectList::kCapacity);
    EXPECT_NE(log.find("Object list full"), std::string::npos);

    // A caller's own bound is what it asked for (the first match, the first three): no warning,
    // however many more there are.
    for (int32_t capacity : {1, 3}) {
        // Sized for the largest bound in the loop. The return value is the number of entries
        // written, and the root, first in pre-order, takes slot 0.
        BaseObject* few[3] = {};
        testing::internal::CaptureStderr();
        EXPECT_EQ(root->collectObjectsOfKind(few, capacity, kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_DUMMY, false, 0),
                  capacity);
        const std::string bounded = testing::internal::GetCapturedStderr();
        EXPECT_EQ(bounded.find("Object list full"), std::string::npos) << capacity << ": " << bounded;
        EXPECT_EQ(few[0], root) << capacity;
    }
    root->release();
}

TEST(ObjectQueriesTest, FindObjectAndFindChild)
{
    Tree tree;
    BaseObject* a1 = tree.root->getChild(0)->getChild(0);
    // By name hash with an empty identifier; by identifier.
    EXPECT_EQ(tree.root->findObject(kz::HashKey("a1")), a1);
    a1->setIdentifier(kz::HashKey("wheel"));
    EXPECT_EQ(tree.root->findObject(kz::HashKey("wheel")), a1);
    EXPECT_EQ(tree.root->findObject(kz::HashKey("root")), tree.root);
    EXPECT_EQ(tree.root->findObject(kz::HashKey("missing")), nullptr);
    // First hit in pre-order when several share the hash.
    tree.root->getChild(1)->getChild(0)->setIdentifier(kz::HashKey("wheel"));
    EXPECT_EQ(tree.root->findObject(kz::HashKey("wheel")), a1);

    // Starts at a value that is no valid index, so the checks show that findChild wrote it. A miss
    // sets it to the number of children, one past the last valid index, so callers should test the
    // returned pointer before using the index.
    int index = -1;
    EXPECT_EQ(tree.root->findChild(kz::HashKey("b"), index), tree.root->getChild(1));
    EXPECT_EQ(index, 1);
    EXPECT_EQ(tree.root->findChild(kz::HashKey("a1"), index), nullptr); // not a direct child
    EXPECT_EQ(index, tree.root->getChildrenCount());
}

TEST(ObjectQueriesTest, CopyRulesWithVariationMasks)
{
    // root -> keep(0x1) -> deep(0x1) -> deeper(0x4); drop(0x2); always(0x2, flag 0x1000); instanced(ALL, flagged)
    BaseObject* source = node("root", 0x7);
    source->setPosition(kz::Vector3<float>(1, 2, 3));
    source->setRadius(4.0f);
    source->setIdentifier(kz::HashKey("id", true));
    source->addFlag(kz::OBJECT_FLAG_HIDE);
    BaseObject* keep = adopt(source, node("keep", 0x1));
    BaseObject* deep = adopt(keep, node("deep", 0x1));
    adopt(deep, node("deeper", 0x4));
    adopt(source, node("drop", 0x2));
    adopt(source, node("always", 0x2, kz::OBJECT_FLAG_ALWAYS_COPY));
    adopt(source, node("instanced", kz::OBJECT_VARIATION_ALL, kz::OBJECT_FLAG_INSTANCED));

    struct Case {
        const char* what;
        bool withChildren;
        uint32_t mask;
        const char* expected;
    };
    // The first level is filtered by the given mask, the next by each child's own variation. Even
    // with every variation asked for, deeper (0x4) is dropped because deep's 0x1 shares no bit
    // with it. The always-copy flag beats a mask that does not match, as with 0x1 against 0x2, and
    // the instanced child is left out even though its variation is ALL.
    const Case cases[] = {
        {"without children", false, 0x1, ""},
        {"mask 0 copies only flagged children", true, 0, "always()"},
        // Below the first level each child filters its children by its own variation.
        {"mask 1", true, 0x1, "keep(deep())always()"},
        {"mask 2", true, 0x2, "drop()always()"},
        {"every variation", true, kz::OBJECT_VARIATION_ALL, "keep(deep())drop()always()"},
    };
    for (const Case& c : cases) {
        BaseObject* copy = source->clone(c.withChildren, c.mask);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(childNames(*copy), c.expected) << c.what;
        EXPECT_EQ(copy->getReferenceCount(), 1) << c.what;
        EXPECT_EQ(copy->getParent(), nullptr) << c.what;
        EXPECT_EQ(copy->getVariation(), 0x7u) << c.what; // the mask only filters children
        // The same data object is expected, not an equal one: a clone shares it with its source.
        EXPECT_EQ(copy->getData(), source->getData()) << c.what;
        EXPECT_EQ(copy->getRadius(), 4.0f) << c.what;
        EXPECT_EQ(copy->getIdentifier().getName(), "id") << c.what;
        EXPECT_EQ(copy->getFlags(), source->getFlags()) << c.what;
        for (int i = 0; i < copy->getChildrenCount(); ++i) {
            EXPECT_EQ(copy->getChild(i)->getParent(), copy) << c.what;
            EXPECT_EQ(copy->getChild(i)->getReferenceCount(), 1) << c.what;
        }
        copy->release();
    }
    source->release();
}

// Records the mask every clone is asked for.
class RecordingObject : public DummyObject {
public:
    // Shared by all instances, so one list shows the calls across a whole tree in order; it has to
    // be cleared before each measured clone.
    static std::vector<uint32_t> masks;
    BaseObject* clone(bool withChildren, uint32_t mask) override
    {
        // Recorded before the children are copied, so a parent's mask comes ahead of those of its
        // children.
        masks.push_back(mask);
        RecordingObject* copy = new RecordingObject();
        copy->copyFrom(*this);
        if (withChildren)
            copy->copyChildren(*this, mask);
        return copy;
    }
};
std::vector<uint32_t> RecordingObject::masks;

TEST(ObjectQueriesTest, OptionBitPassesToEveryLevel)
{
    RecordingObject* source = new RecordingObject();
    RecordingObject* a = new RecordingObject();
    RecordingObject* b = new RecordingObject();
    a->setVariation(0x1);
    b->setVariation(0x3);
    adopt(source, a);
    adopt(a, b);
    for (uint32_t option : {0u, kz::OBJECT_VARIATION_OPTION}) {
        RecordingObject::masks.clear();
        BaseObject* copy = source->clone(true, 0x1 | option);
        // The first entry is the mask passed in directly. After that, a is asked with its own 0x1
        // and b with its own 0x3, not with the caller's 0x1, while the option bit is carried along
        // at each level.
        EXPECT_EQ(RecordingObject::masks, (std::vector<uint32_t>{0x1 | option, 0x1 | option, 0x3 | option}));
        ASSERT_EQ(copy->getChildrenCount(), 1);
        EXPECT_EQ(copy->getChild(0)->getVariation(), 0x1u); // a copy keeps its own variation
        copy->release();
    }
    source->release();
}

TEST(ObjectQueriesTest, GraphicsKindBasics)
{
    DummyObject* dummy = new DummyObject();
    EXPECT_EQ(dummy->getType(), kz::OBJECT_TYPE_GRAPHICS);
    EXPECT_EQ(dummy->getSubType(), kz::OBJECT_TYPE_DUMMY);
    const GraphicsObject::DistanceRange range = dummy->getRenderDistanceRange();
    EXPECT_EQ(range.m_near, 0.0f);
    EXPECT_EQ(range.m_far, 100000.0f);
    EXPECT_EQ(dummy->getDecalContainer(0), nullptr);
    dummy->release();
}

} // namespace
