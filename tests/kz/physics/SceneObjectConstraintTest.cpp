/*
 * Checks that the joints held by a scene object go with it through saving, cloning, entering and
 * leaving the world, and reading of altered bytes. Each test starts from makeBike, which links the
 * same two boxes by a hinge and a spring. A joint has two separate states: added, which follows
 * the scene, and being in the library's world, which also needs both bodies to be there. Trees
 * that the tests make or read are put into physics.owned.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ConstraintFixtures.h"

#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/graphics/engine/scene/kzObjectSerializer.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"
#include "kz/graphics/engine/scene/kzSceneObject.h"
#include "kz/physics/kzGeneric6Dof.h"
#include "kz/graphics/engine/kzSceneObjectKinds.h"

namespace {

using kz::BaseObject;
using kz::BulletConstraint;
using kz::BulletHinge;
using kz::BulletObject;
using kz::BulletSpring;
using kz::HashKey;
using kz::Quaternion;
using kz::Vector3;
using kz::graphics::engine::ObjectSerializer;
using kz::graphics::engine::SceneObject;
using physicstest::Physics;

// "bike" (scene) -> "frame" (static box), "wheel" (dynamic box, variation 2), "decor" (dummy),
// with a hinge frame-wheel and a spring frame-wheel.
SceneObject* makeBike(Physics& physics)
{
    auto* scene = new SceneObject();
    scene->setIdentifier(HashKey("bike", true));
    BulletObject* frame = Physics::makeBox(Vector3<float>(0, 0, 0), false);
    BulletObject* wheel = Physics::makeBox(Vector3<float>(0, -1.5f, 0), true);
    frame->setIdentifier(HashKey("frame", true));
    wheel->setIdentifier(HashKey("wheel", true));
    wheel->setVariation(2);
    auto* decor = new kz::graphics::engine::DummyObject();
    decor->setIdentifier(HashKey("decor", true));
    // The casts give the list one element type, since the three pointers have different classes.
    for (BaseObject* child : {static_cast<BaseObject*>(frame), static_cast<BaseObject*>(wheel),
                              static_cast<BaseObject*>(decor)}) {
        scene->addChild(child);
        // The scene holds its own reference to each child, so the one from creation is given back
        // here.
        child->release();
    }
    // The point (0, -1.5, 0) on the frame and the origin of the wheel are the same place in the
    // scene, so the hinge starts without any error to correct.
    auto* hinge = new BulletHinge(physics.world(), frame, wheel, Vector3<float>(0, -1.5f, 0), Vector3<float>(),
                                  Quaternion<float>(), Quaternion<float>(), 0.0f, -1.0f, 0.1f, 0.5f, 1.0f, true);
    hinge->setNames(HashKey("axle.front", true), HashKey("axle", true));
    // The round-trip test looks for this motor after reading the scene back.
    hinge->setMotor(true, 1.0f, 2.0f);
    auto* spring = new BulletSpring(physics.world(), frame, wheel, Vector3<float>(0, -0.5f, 0), Vector3<float>(), 100.0f,
                                    0.2f, 0.0f, 1.0f, true);
    spring->setNames(HashKey("shock", true), HashKey());
    // The order matters: one of the tests takes the hinge as the head of the list and the spring
    // as the node after it.
    scene->addConstraint(hinge);
    scene->addConstraint(spring);
    return scene;
}

// Gives the whole tree as bytes, so that two trees can be compared by their saved form.
std::vector<uint8_t> serialize(BaseObject* tree)
{
    kz::MemoryStream out(kz::BaseStream::FLAG_BINARY);
    ObjectSerializer serializer;
    EXPECT_TRUE(serializer.write(out, tree));
    return physicstest::bytesOf(out);
}

// Returns a tree that the caller has to look after, or null if reading fails. The bytes are this
// function's own copy and are freed by the vector, not by the stream.
BaseObject* deserialize(std::vector<uint8_t> bytes)
{
    kz::MemoryStream in(bytes.data(), static_cast<int>(bytes.size()),
                        kz::BaseStream::FLAG_BINARY | kz::BaseStream::FLAG_NOT_OWNER);
    ObjectSerializer serializer;
    return serializer.read(in, nullptr);
}

struct SceneTest : testing::Test {
    Physics physics;
    // The fixture is built anew for each test, so the kinds are registered before any tree is
    // read, and registering them repeatedly has to work.
    SceneTest() { kz::graphics::engine::registerSceneObjectKinds(); }
};

TEST_F(SceneTest, TreeWithConstraintsRoundTripsThroughTheSerializer)
{
    SceneObject* source = makeBike(physics);
    physics.owned.push_back(source);
    const std::vector<uint8_t> bytes = serialize(source);

    BaseObject* read = deserialize(bytes);
    ASSERT_NE(read, nullptr);
    physics.owned.push_back(read);
    // static_cast does not check the kind of object, so this has to stop the test before the cast.
    ASSERT_EQ(read->getSubType(), kz::OBJECT_TYPE_SCENE);
    auto* scene = static_cast<SceneObject*>(read);
    ASSERT_EQ(scene->getConstraints().getCount(), 2);
    auto* hinge = static_cast<BulletConstraint*>(scene->findConstraint(HashKey("axle")));
    ASSERT_NE(hinge, nullptr);
    EXPECT_EQ(hinge->getType(), BulletConstraint::KindHinge);
    // Saved bytes cannot hold usable pointers, so both ends have to be found again among the
    // objects of the tree just read.
    EXPECT_EQ(hinge->getObject(0), scene->findObject(HashKey("frame")));
    EXPECT_EQ(hinge->getObject(1), scene->findObject(HashKey("wheel")));
    EXPECT_TRUE(static_cast<BulletHinge*>(hinge)->isMotorEnabled());
    // A plain string finds a joint by any part of a name, while a HashKey needs a whole one: "hoc"
    // lies inside "shock", and "axle." inside "axle.front".
    EXPECT_EQ(scene->findConstraint("hoc"), scene->findConstraint(HashKey("shock")));
    EXPECT_EQ(scene->findConstraint("axle."), hinge);
    EXPECT_EQ(scene->findConstraint("nothing"), nullptr);
    // Writing the copy again must give identical bytes, which also covers the saved fields that
    // are not checked one by one.
    EXPECT_EQ(serialize(read), bytes);
}

TEST_F(SceneTest, CloneCopiesNamesAndReattachesToTheCopysObjects)
{
    SceneObject* source = makeBike(physics);
    physics.owned.push_back(source);
    auto* copy = static_cast<SceneObject*>(source->clone(true, kz::OBJECT_VARIATION_ALL));
    physics.owned.push_back(copy);
    ASSERT_EQ(copy->getConstraints().getCount(), 2);
    auto* hinge = static_cast<BulletConstraint*>(copy->findConstraint(HashKey("axle.front")));
    ASSERT_NE(hinge, nullptr);
    EXPECT_EQ(hinge->getSecondName().getHash(), kz::hashString("axle"));
    EXPECT_EQ(hinge->getObject(0), copy->findObject(HashKey("frame")));
    // Both trees have a frame of the same name, so it has to be shown that the joint was moved
    // over to the new one.
    EXPECT_NE(hinge->getObject(0), source->findObject(HashKey("frame")));
    EXPECT_EQ(hinge->getObject(1), copy->findObject(HashKey("wheel")));
    EXPECT_FALSE(hinge->isAdded());

    // A mask that leaves the wheel out: that side of each copy is empty.
    auto* bare = static_cast<SceneObject*>(source->clone(true, 1));
    physics.owned.push_back(bare);
    // The wheel has variation 2, which shares no bit with the mask 1, so it is not cloned.
    ASSERT_EQ(bare->findObject(HashKey("wheel")), nullptr);
    // The joints themselves are still copied. The missing end is null rather than a pointer to the
    // wheel of the source, which would tie the two trees together.
    for (kz::graphics::engine::SceneConstraint* constraint : bare->getConstraints()) {
        EXPECT_NE(constraint->getJoinedObject(0), nullptr);
        EXPECT_EQ(constraint->getJoinedObject(1), nullptr);
    }
}

TEST_F(SceneTest, ConstraintsEnterAndLeaveTheWorldWithTheTree)
{
    SceneObject* scene = makeBike(physics);
    physics.owned.push_back(scene);
    scene->updateTransformMatrix();
    for (const char* name : {"frame", "wheel"}) {
        auto* body = static_cast<BulletObject*>(scene->findObject(HashKey(name)));
        body->createBody();
        body->addToWorld();
    }
    kz::OctreeItem item;
    scene->addToScene(&item);
    // Added only says that the joint has entered with its scene; the count below shows that the
    // library may hold none at the same moment.
    for (kz::graphics::engine::SceneConstraint* constraint : scene->getConstraints()) {
        EXPECT_TRUE(static_cast<BulletConstraint*>(constraint)->isAdded());
    }
    // Entering the scene takes the bodies out of the world (the setup creates none on entry):
    // the joints wait outside until both their bodies are back.
    EXPECT_EQ(physics.libraryConstraints(), 0);
    for (const char* name : {"frame", "wheel"}) {
        // Nothing here adds the joints: they come back by themselves once the second of their
        // bodies has returned.
        static_cast<BulletObject*>(scene->findObject(HashKey(name)))->addToWorld();
    }
    EXPECT_EQ(physics.libraryConstraints(), 2);
    scene->removeFromScene(&item);
    // Leaving the scene clears the added state too, so a body that returns later has no reason to
    // bring the joint back.
    for (kz::graphics::engine::SceneConstraint* constraint : scene->getConstraints()) {
        EXPECT_FALSE(static_cast<BulletConstraint*>(constraint)->isAdded());
    }
    EXPECT_EQ(physics.libraryConstraints(), 0);
}

// A joint is in the world only while both its bodies are; leaving and returning keeps its state.
TEST_F(SceneTest, JointsFollowTheirBodiesOutOfTheWorldAndBack)
{
    SceneObject* scene = makeBike(physics);
    physics.owned.push_back(scene);
    scene->updateTransformMatrix();
    auto* frame = static_cast<BulletObject*>(scene->findObject(HashKey("frame")));
    auto* wheel = static_cast<BulletObject*>(scene->findObject(HashKey("wheel")));
    for (BulletObject* body : {frame, wheel}) {
        body->createBody();
        body->addToWorld();
    }
    // The list keeps the order in which makeBike added the joints: hinge first, spring second.
    auto* hinge = static_cast<BulletConstraint*>(scene->getConstraints().getHead()->m_value);
    auto* spring = static_cast<BulletConstraint*>(scene->getConstraints().getHead()->m_next->m_value);

    // Entering the scene as the setup's world has it takes both bodies out; stepping must not
    // meet a joint whose bodies are gone.
    kz::OctreeItem item;
    scene->addToScene(&item);
    EXPECT_EQ(physics.libraryConstraints(), 0);
    physics.step(2);

    struct Case {
        const char* name;
        std::vector<BulletObject*> out;
    };
    const Case cases[] = {{"both bodies out", {frame, wheel}}, {"frame out", {frame}}, {"wheel out", {wheel}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // From the second round on, both bodies are already in the world, so adding them again
        // must not enter the joints twice. The count of 2 below covers this.
        frame->addToWorld();
        wheel->addToWorld();
        // One joint is disabled and the other enabled, so a state that was kept can be told from
        // one that was reset. A disabled joint still counts as being in the world.
        hinge->disable();
        spring->enable();
        ASSERT_EQ(physics.libraryConstraints(), 2);
        EXPECT_TRUE(hinge->isInLibraryWorld());
        physics.step(1);
        for (BulletObject* body : c.out) {
            body->removeFromWorld();
        }
        // Both joints link the same two bodies, so taking out either body is enough to bring the
        // count from 2 to 0.
        EXPECT_EQ(physics.libraryConstraints(), 0);
        EXPECT_FALSE(hinge->isInLibraryWorld());
        EXPECT_TRUE(hinge->isAdded());
        physics.step(2);
        for (BulletObject* body : c.out) {
            body->addToWorld();
        }
        EXPECT_EQ(physics.libraryConstraints(), 2);
        EXPECT_TRUE(hinge->isDisabled());
        // The library's own constraint has to be disabled as well, since it is the one the solver
        // looks at.
        EXPECT_FALSE(hinge->getLibraryConstraint()->isEnabled());
        EXPECT_TRUE(spring->getLibraryConstraint()->isEnabled());
        physics.step(1);
    }
    scene->removeFromScene(&item);
    EXPECT_EQ(physics.libraryConstraints(), 0);
}

TEST_F(SceneTest, AfterRecordsWithUnknownKindsOrBrokenConstraintsAreHandled)
{
    SceneObject* source = makeBike(physics);
    physics.owned.push_back(source);
    std::vector<uint8_t> bytes = serialize(source);
    // The after part ends: containers end (0), count (2), constraints, end (0). Find the count.
    kz::MemoryStream entry(kz::BaseStream::FLAG_BINARY);
    ObjectSerializer serializer;
    ASSERT_TRUE(serializer.writeFirst(entry, source));
    // The root's own entry ends at entry.getSize(), where the end byte of the containers stands,
    // so the count is one byte further on.
    const size_t count = static_cast<size_t>(entry.getSize()) + 1;
    // Confirms that the position is right before any byte is changed; a change of layout would
    // otherwise make the edits below hit something else.
    ASSERT_EQ(bytes[count], 2);

    // An unknown kind reads nothing: with a count of 3 and kind 9 before the end byte... the
    // kind byte is taken and the list goes on with the next byte.
    std::vector<uint8_t> unknown = bytes;
    unknown[count] = 3;
    unknown.insert(unknown.begin() + static_cast<long>(count) + 2, 9);
    testing::internal::CaptureStderr();
    BaseObject* read = deserialize(unknown);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Unknown constraint kind 9"), std::string::npos);
    ASSERT_NE(read, nullptr);
    physics.owned.push_back(read);
    // Of the three announced constraints one is dropped, and the two real ones must come through
    // in spite of it.
    EXPECT_EQ(static_cast<SceneObject*>(read)->getConstraints().getCount(), 2);

    // A constraint record cut short fails the whole read.
    std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 20);
    // The text is captured only to keep it out of the test output; what it says is not checked.
    testing::internal::CaptureStderr();
    // The result is null rather than a partly read tree, so there is nothing to put into
    // physics.owned.
    EXPECT_EQ(deserialize(cut), nullptr);
    testing::internal::GetCapturedStderr();
}

} // namespace
