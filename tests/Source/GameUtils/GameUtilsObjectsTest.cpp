/*
 * Checks the GameUtils functions that walk, classify and flag scene objects, along with the small
 * maths helpers next to them. The tests build trees of bare objects through ObjectTree, call a
 * function on one node and then look at the flags or pointers of the others, including nodes that
 * must stay untouched. The last part attaches track data to an object and follows how activation
 * and visibility modes change its flags. Track data lives on the test's stack and is detached
 * before the test ends.
 */
#include "Source/GameUtils/tGameUtils.h"
#include "Source/GameUtils/tObjectKeys.h"
#include "Source/gameplay/Editor/tObjectProperty.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "kz/base/kzMatrix.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/graphics/engine/scene/kzObjectList.h"
#include "tests/support/SceneTestHelpers.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

// A small scene tree; the fixture keeps the roots and releases them at the end.
class ObjectTree {
public:
    // A null parent makes the object a root. The type and subtype pair is what the functions under
    // test go by when they pick objects.
    kz::BaseObject* add(kz::BaseObject* parent, uint8_t type, uint8_t subType, const char* name = nullptr)
    {
        auto* object = new kz::BaseObject(type, subType);
        if (name != nullptr)
            object->setName(kz::HashKey(name));
        return m_roots.adopt(parent, object);
    }
    kz::BaseObject* body(kz::BaseObject* parent) { return add(parent, kz::OBJECT_TYPE_PHYSICS, kz::OBJECT_TYPE_BULLET); }
    kz::BaseObject* dummy(kz::BaseObject* parent, const char* name = nullptr)
    {
        return add(parent, kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_DUMMY, name);
    }

private:
    zvtest::SceneRoots m_roots;
};

// Halves go away from zero on both sides, so 2.5 gives 3 and -2.5 gives -3; rounding to even would
// give 2 and -2.
TEST(GameUtilsObjectsTest, RoundToIntRoundsHalvesAwayFromZero)
{
    const struct {
        float x;
        int expected;
    } cases[] = {{2.5f, 3}, {-2.5f, -3}, {-0.4f, 0}, {0.4f, 0}, {1.49f, 1}, {-1.5f, -2}, {0.0f, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(GameUtils::roundToInt(c.x), c.expected) << c.x;
}

TEST(GameUtilsObjectsTest, ChainsUnderASceneObjectRootAreBikeOrRiderParts)
{
    ObjectTree tree;
    kz::BaseObject* scene = tree.dummy(nullptr, "SceneObject");
    kz::BaseObject* bikeDummy = tree.dummy(scene, "BikeDummy");
    kz::BaseObject* wheel = tree.dummy(bikeDummy, "wheel");
    // The rider hangs below the bike, so a rider part has both names above it. RiderDummy must
    // win, or the hand would count as a bike part.
    kz::BaseObject* riderDummy = tree.dummy(bikeDummy, "RiderDummy");
    kz::BaseObject* hand = tree.dummy(riderDummy, "hand");
    kz::BaseObject* prop = tree.dummy(scene, "prop");

    kz::BaseObject* other = tree.dummy(nullptr, "World");
    // The same dummy name under a root that is not called "SceneObject" does not make its children
    // bike parts.
    kz::BaseObject* otherBike = tree.dummy(other, "BikeDummy");
    kz::BaseObject* otherWheel = tree.dummy(otherBike, "wheel");

    const struct {
        kz::BaseObject* object;
        int expected;
    } cases[] = {
        {wheel, GameUtils::ChainBike},  {bikeDummy, GameUtils::ChainBike},
        {hand, GameUtils::ChainRider},  {prop, GameUtils::ChainTrackObject},
        {scene, GameUtils::ChainTrackObject}, {otherWheel, GameUtils::ChainTrackObject},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GameUtils::classifyObjectChain(c.object), c.expected);

    EXPECT_EQ(GameUtils::getRootObject(hand), scene);
    EXPECT_EQ(GameUtils::getRootObject(scene), scene);
    EXPECT_TRUE(GameUtils::isBaseWorldObject(hand));
    EXPECT_FALSE(GameUtils::isBaseWorldObject(otherWheel));
}

// A body below another body is left out if that ancestor has a parent or if the query starts at a
// root. It is kept only when the ancestor is a root and the query starts below it, as with
// childBody.
TEST(GameUtilsObjectsTest, NestedBodiesAreLeftOutByTheirAncestors)
{
    ObjectTree tree;
    // root (dummy) -> outer body -> inner body; root -> dummy -> side body
    kz::BaseObject* root = tree.dummy(nullptr);
    kz::BaseObject* outer = tree.body(root);
    kz::BaseObject* inner = tree.body(outer);
    kz::BaseObject* holder = tree.dummy(root);
    kz::BaseObject* side = tree.body(holder);
    // A body that is itself a root, with a body below it.
    kz::BaseObject* rootBody = tree.body(nullptr);
    kz::BaseObject* childBody = tree.body(rootBody);

    // Copies the filled part of the list into a vector, so the comparisons below check the order
    // as well as the members.
    auto collect = [](kz::BaseObject* object) {
        kz::ObjectList list;
        const int32_t count = GameUtils::collectPhysicsObjects(object, list, kz::OBJECT_VARIATION_ALL);
        EXPECT_EQ(count, list.getCount());
        return std::vector<kz::BaseObject*>(list.m_objects, list.m_objects + list.getCount());
    };
    EXPECT_EQ(collect(root), (std::vector<kz::BaseObject*>{outer, side}));
    // Queried below the root: the inner body's ancestor has a parent, so it stays nested.
    EXPECT_EQ(collect(outer), (std::vector<kz::BaseObject*>{outer}));
    // Queried at the inner body itself: its ancestor has a parent, so it is left out.
    EXPECT_TRUE(collect(inner).empty());
    // Under a root body: the child's ancestor has no parent, but the queried object is a root.
    EXPECT_EQ(collect(rootBody), (std::vector<kz::BaseObject*>{rootBody}));
    // Queried at the child of a root body: the ancestor has no parent and the child has one.
    EXPECT_EQ(collect(childBody), (std::vector<kz::BaseObject*>{childBody}));
    EXPECT_EQ(GameUtils::collectPhysicsObjects(nullptr, *std::make_unique<kz::ObjectList>(), 0), 0);

    // The search goes upwards and returns the topmost body. The holder has a body below it but
    // none above, so it gives null.
    EXPECT_EQ(GameUtils::findOutermostRigidBody(inner), outer);
    EXPECT_EQ(GameUtils::findOutermostRigidBody(holder), nullptr);
}

TEST(GameUtilsObjectsTest, VisibilitySettersTouchOnlyTheirKinds)
{
    ObjectTree tree;
    kz::BaseObject* root = tree.dummy(nullptr);
    kz::BaseObject* mesh = tree.add(root, kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_MESH);
    // The light hangs below the mesh, so the walk has to go on through objects of other kinds to
    // reach it.
    kz::BaseObject* light = tree.add(mesh, kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_LIGHT);
    kz::BaseObject* emitter = tree.add(root, kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_PARTICLE_EMITTER);
    auto hidden = [](kz::BaseObject* o) { return (o->getFlags() & kz::OBJECT_FLAG_HIDE) != 0; };

    GameUtils::setLightsVisible(root, false);
    EXPECT_TRUE(hidden(light));
    EXPECT_FALSE(hidden(mesh) || hidden(emitter) || hidden(root));
    GameUtils::setObjectMeshesVisible(root, false);
    GameUtils::setEmittersVisible(root, false);
    EXPECT_TRUE(hidden(mesh) && hidden(emitter));
    EXPECT_FALSE(hidden(root));
    // This setter ignores the kind, so one call shows again what the three separate setters have
    // hidden.
    GameUtils::setTreeVisible(root, true);
    EXPECT_FALSE(hidden(mesh) || hidden(emitter) || hidden(root) || hidden(light));
}

// The mark is flag bit 0x0001. It spreads downwards from the given object, whatever the type of
// the children, and not to the parent or to siblings.
TEST(GameUtilsObjectsTest, TheMarkIsSetAndClearedOverTheWholeTreeOnly)
{
    ObjectTree tree;
    kz::BaseObject* outside = tree.dummy(nullptr);
    kz::BaseObject* root = tree.dummy(outside);
    kz::BaseObject* child = tree.dummy(root);
    kz::BaseObject* grandchild = tree.body(child);
    kz::BaseObject* sibling = tree.dummy(outside);
    auto marked = [](kz::BaseObject* o) { return (o->getFlags() & 0x0001) != 0; };
    child->addFlag(kz::OBJECT_FLAG_HIDE);

    GameUtils::setMarkedRecursive(root, true);
    EXPECT_TRUE(marked(root) && marked(child) && marked(grandchild));
    EXPECT_FALSE(marked(outside) || marked(sibling)) << "the parent and its other children keep theirs";
    // Marked by hand so that the clearing call has something outside its tree that it could
    // wrongly clear.
    sibling->addFlag(0x0001);
    GameUtils::setMarkedRecursive(root, false);
    EXPECT_FALSE(marked(root) || marked(child) || marked(grandchild));
    EXPECT_TRUE(marked(sibling));
    EXPECT_NE(child->getFlags() & kz::OBJECT_FLAG_HIDE, 0) << "other flags stay";
    // A null object is accepted and nothing happens.
    GameUtils::setMarkedRecursive(nullptr, true);
}

// Setting ors the mask in and clearing removes just its bits: 0x00F0 with 0x0003 becomes 0x00F3,
// and clearing 0x0011 leaves 0x00E2.
TEST(GameUtilsObjectsTest, RecordFlagsChangeOnlyTheMaskOfTheFirstWord)
{
    uint32_t record[2] = {0x00F0u, 0x1111u};
    GameUtils::setRecordFlag(record, true, 0x0003u);
    EXPECT_EQ(record[0], 0x00F3u);
    GameUtils::setRecordFlag(record, false, 0x0011u);
    EXPECT_EQ(record[0], 0x00E2u);
    EXPECT_EQ(record[1], 0x1111u);
    GameUtils::setRecordFlag(nullptr, true, 1u);
}

TEST(GameUtilsObjectsTest, LookRotationBetweenEqualPointsLooksAlongX)
{
    const kz::Vector3<float> p(3.0f, -2.0f, 7.0f);
    // Equal points give no direction, so +x is used as forward. With up (0, 1, 0) the side is up x
    // forward = (0, 0, -1), the first row expected below.
    const kz::Quaternion<float> q = GameUtils::lookRotation(p, p, 0.0f);
    kz::Matrix<float> m;
    m.setRotation(q);
    // Rows: side = up x forward, then the negated (side x forward), then forward.
    const float expected[3][3] = {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(m.m[r][c], expected[r][c], 1e-5f) << r << "," << c;

    // Looking along +z gives forward (0, 0, 1) as the third row.
    kz::Matrix<float> along;
    // The target is five units away, yet the row must have length 1, so distance plays no part in
    // the rotation.
    along.setRotation(GameUtils::lookRotation(p, p + kz::Vector3<float>(0.0f, 0.0f, 5.0f), 0.0f));
    EXPECT_NEAR(along.m[2][2], 1.0f, 1e-5f);
    // Straight up has no y-up side axis and still gives a rotation.
    kz::Matrix<float> upward;
    upward.setRotation(GameUtils::lookRotation(p, p + kz::Vector3<float>(0.0f, 2.0f, 0.0f), 0.0f));
    EXPECT_NEAR(upward.m[2][1], 1.0f, 1e-5f);
}

} // namespace

namespace {

// The mode lives in the bits 0x01C0 and the other bits pass through. Modes 1, 2 and 3 write
// 0x0100, 0x0140 and 0x01C0, so 0x01C8 in mode 1 keeps 0x0008 and becomes 0x0108.
TEST(GameUtilsObjectsTest, VisibilityModesRewriteTheModeField)
{
    const uint32_t other = 0x11111111u;
    // In mode 0 the field is worked out from the object. For the ordinary type, 0x0040 is set if
    // the first body is off or bit 0x0008 is present: 0x0108 becomes 0x0048, while 0x0100 alone
    // becomes 0.
    const struct {
        uint16_t flags;
        int mode;
        uint32_t type;
        // The scalable block and the glue object with children react the other way round: with the
        // first body off, their field ends empty.
        bool firstBodyOff;
        // A glue object without children gets 0x0040 even beside an explicit mode, which is why
        // mode 1 gives 0x0140 for it.
        bool hasChildren;
        uint16_t expected;
    } cases[] = {
        {0x01C8, 1, other, false, true, 0x0108},
        {0x01C8, 2, other, false, true, 0x0148},
        {0x1008, 3, other, false, true, 0x11C8},
        {0x11C0, 0, librarytypes::kScalableBlock, true, true, 0x1000},
        {0x0180, 0, librarytypes::kGlueObject, true, true, 0x0000},
        {0x0188, 0, librarytypes::kGlueObject, false, true, 0x0048},
        {0x0000, 0, librarytypes::kGlueObject, false, false, 0x0040},
        {0x0000, 1, librarytypes::kGlueObject, false, false, 0x0140},
        {0x0100, 0, other, true, true, 0x0040},
        {0x0100, 0, other, false, true, 0x0000},
        {0x0108, 0, other, false, true, 0x0048},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GameUtils::visibilityModeFlags(c.flags, c.mode, c.type, c.firstBodyOff, c.hasChildren), c.expected)
            << std::hex << c.flags << " mode " << c.mode << " type " << c.type;
}

} // namespace


namespace {

// Covers the path from any part of a placed object to the object that carries the track data, then
// the changes made to that data, and last the values returned when the data has no library entry.
TEST(GameUtilsTrackObjectsTest, TrackObjectRootsActivationAndDefaultsWithoutADefinition)
{
    ObjectTree tree;
    kz::BaseObject* world = tree.dummy(nullptr);
    kz::BaseObject* placed = tree.add(world, kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_SERIALIZED);
    kz::BaseObject* part = tree.dummy(placed);
    kz::BaseObject* light = tree.add(part, kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_LIGHT);
    kz::BaseObject* loose = tree.dummy(world);
    TrackObjectData data;
    data.flags = 0x1000;
    data.runtimeValue = 3.0f;
    placed->setGameData(&data);

    EXPECT_EQ(GameUtils::getTrackObjectRoot(light), placed);
    EXPECT_EQ(GameUtils::getTrackObjectRoot(world), world) << "a root is returned as it is";
    // No placed object lies on the way up from here, so the climb ends at the top of the tree.
    EXPECT_EQ(GameUtils::getTrackObjectRoot(loose), world);
    kz::BaseObject* scene = tree.dummy(nullptr, "SceneObject");
    // With the scene root as second argument the object is returned as it is; with another object
    // it is replaced by its track object root.
    EXPECT_EQ(GameUtils::resolveContactObject(light, scene), light);
    EXPECT_EQ(GameUtils::resolveContactObject(light, loose), placed);

    GameUtils::setObjectActive(placed, false);
    EXPECT_EQ(data.flags, 0x1000);
    // Switching off resets the runtime value and hides the parts below, but leaves the flag word
    // alone.
    EXPECT_EQ(data.runtimeValue, 0.0f);
    EXPECT_NE(light->getFlags() & kz::OBJECT_FLAG_HIDE, 0);
    GameUtils::setObjectActive(placed, true);
    // Switching on adds 0x0012 to the flags, so 0x1000 becomes 0x1012, and the same bits go into
    // the animation flags.
    EXPECT_EQ(data.flags, 0x1012);
    EXPECT_EQ(data.animationFlags, 0x0012);
    EXPECT_EQ(light->getFlags() & kz::OBJECT_FLAG_HIDE, 0);
    GameUtils::setObjectActive(loose, true);
    EXPECT_EQ(loose->getFlags(), 0) << "objects without track data are left alone";

    data.flags = 0x01C8;
    GameUtils::setObjectVisibilityMode(placed, 1, false, false);
    // The object's stored flags follow the same rule as the table for visibilityModeFlags: 0x01C8
    // in mode 1 gives 0x0108.
    EXPECT_EQ(data.flags, 0x0108);

    // No library entry: no values, and the readers' defaults.
    EXPECT_EQ(ObjectProperty::getDefaultBuoyancy(placed), 1.0f);
    // The defaults differ by property: buoyancy falls back to 1 and hitpoints to 0, so a caller
    // cannot take 0 as a sign of a missing value.
    EXPECT_EQ(ObjectProperty::getDefaultHitpoints(placed), 0.0f);
    EXPECT_EQ(ObjectProperty::getDefaultBuoyancy(loose), 1.0f);
    EXPECT_EQ(ObjectProperty::getObjectCost(loose, 0), 0u);
    EXPECT_EQ(ObjectProperty::getValueForObject(placed, ObjectKeys::hitpoints), nullptr);
    EXPECT_TRUE(GameUtils::isPhysicsEnabledObject(placed));
    // The data is destroyed before the tree, which was declared earlier, so the object must not
    // keep the pointer.
    placed->setGameData(nullptr);
}

} // namespace
