/*
 * Builds small scene trees and checks what the game's helpers answer or change on them: contact
 * response, switchable bodies, continuous collision, position, orientation, radius, mass and the
 * stopping of sounds. The fixture makes most of the objects and keeps them until the test is over,
 * so a test body works with bare pointers and deletes nothing. Tests that need real rigid bodies
 * first create a PhysicsServices and then call boxInWorld(); the others work on descriptions and
 * transforms alone. Where world places matter, updateTransformMatrix() runs on the root once the
 * tree is in place and before the question is asked.
 */
#include "Source/GameUtils/tGameUtils.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/Editor/tObjectProperty.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/graphics/engine/kzLightObject.h"
#include "kz/graphics/engine/kzMeshObject.h"
#include "kz/soundsystem/kzSoundObject.h"
#include "kz/system/kzServiceRegistry.h"
#include "tests/support/MeshContainerKit.h"
#include "tests/support/PhysicsServicesFixture.h"
#include "tests/support/SceneTestHelpers.h"
#include "tests/support/SoundDoubles.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

// Named: unity builds put this file beside others with helpers of their own.
namespace game_utils_physics_test {

using kz::BulletObject;
using kz::Quaternion;
using kz::Vector3;
using physicstest::PhysicsServices;

void expectNear(const Vector3<float>& actual, const Vector3<float>& expected)
{
    zvtest::expectVectorNear(actual, expected, 1e-4f);
}

// True when all the given bits are set, not just one of them. With static (1) and
// no-contact-response (4) the mask is 5, and a body whose flags are 4 gives false. To show that
// none of several bits is left, test the masked value against 0 instead.
bool hasCollisionFlags(const BulletObject* body, int flags)
{
    return (body->getBody()->getCollisionFlags() & flags) == flags;
}

// Scene trees of dummies, boxes and placed-object data, released at the end.
class GameUtilsPhysicsTest : public testing::Test {
protected:
    // Hands the object to m_roots and gives back the same pointer in its own type, so calls can be
    // chained on it. A null parent makes the object a root of its own.
    template <typename T>
    T* adopt(kz::BaseObject* parent, T* object)
    {
        return m_roots.adopt(parent, object);
    }
    // The position is relative to the parent. A dummy has no body, which makes it the plain node
    // that the body searches must pass through.
    kz::BaseObject* dummy(kz::BaseObject* parent, const Vector3<float>& position = {})
    {
        auto* object = adopt(parent, new kz::graphics::engine::DummyObject());
        object->setPosition(position);
        return object;
    }
    BulletObject* box(kz::BaseObject* parent, const Vector3<float>& position, bool dynamic = true)
    {
        return adopt(parent, physicstest::makeBox(position, dynamic));
    }
    // A root box with a body in the world of the physics services.
    BulletObject* boxInWorld(const Vector3<float>& position)
    {
        // Needs a live PhysicsServices in the calling test. The transform is updated before the
        // body is created, and the body is created before it joins the world.
        BulletObject* body = box(nullptr, position);
        body->updateTransformMatrix();
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and does
        // not compile in a function that returns a pointer.
        EXPECT_TRUE(body->createBody());
        body->addToWorld();
        return body;
    }
    // Placed-object data of a definition of the type and flags.
    TrackObjectData* placed(kz::BaseObject* object, uint32_t type, uint32_t definitionFlags = 0)
    {
        // The object and the data keep raw pointers to what is made here. Each item has its own
        // allocation, so those pointers stay good when a later call makes the vectors grow.
        auto& entry = m_entries.emplace_back(std::make_unique<TrackObjectData::Entry>());
        entry->m_id = type;
        entry->gameGroupFlags = definitionFlags;
        auto& data = m_data.emplace_back(std::make_unique<TrackObjectData>());
        data->entry = entry.get();
        object->setGameData(data.get());
        return data.get();
    }

    std::vector<std::unique_ptr<TrackObjectData::Entry>> m_entries;
    std::vector<std::unique_ptr<TrackObjectData>> m_data;
    // Declared last and so destroyed first: the objects go before the entries and data they point
    // to. Keep this order when adding members.
    zvtest::SceneRoots m_roots;
};

TEST_F(GameUtilsPhysicsTest, SwitchingPhysicsChangesResponseAndKeepsMotion)
{
    PhysicsServices physics;
    BulletObject* body = boxInWorld(Vector3<float>(0, 5, 0));
    body->setLinearVelocity(Vector3<float>(1, 2, 3));
    body->setAngularVelocity(Vector3<float>(0, 0.5f, 0));
    // Falling for a few steps: the motion now differs from the start motion.
    physics.step(3);
    const Vector3<float> motion = body->getLinearVelocity();
    // Gravity has pulled y below its start value of 2. Without this guard, a switch that put back
    // the start velocity could pass for one that keeps the current motion.
    ASSERT_LT(motion.y, 1.9f);
    // Taken before the redundant call below, so that a change to the description's hashed content
    // shows up.
    const uint32_t hash = body->getBulletData()->m_shapeDesc.getHash();

    // Already enabled: nothing changes.
    GameUtils::setPhysicsEnabled(body, true);
    EXPECT_EQ(body->getFlags() & kz::OBJECT_FLAG_NO_CONTACT_RESPONSE, 0);
    EXPECT_EQ(body->getBulletData()->m_shapeDesc.getHash(), hash);
    expectNear(body->getLinearVelocity(), motion);

    GameUtils::setPhysicsEnabled(body, false);
    EXPECT_NE(body->getFlags() & kz::OBJECT_FLAG_NO_CONTACT_RESPONSE, 0);
    EXPECT_TRUE(hasCollisionFlags(body, btCollisionObject::CF_NO_CONTACT_RESPONSE));
    EXPECT_EQ(body->getBulletData()->m_shapeDesc.m_contactResponse, 0);
    expectNear(body->getLinearVelocity(), motion);
    expectNear(body->getAngularVelocity(), Vector3<float>(0, 0.5f, 0));
    // Without contact response the body still counts as dynamic; it is not turned into a static
    // one.
    EXPECT_NE(body->getPhysicsFlags() & BulletObject::Dynamic, 0);

    GameUtils::setPhysicsEnabled(body, true);
    EXPECT_EQ(body->getFlags() & kz::OBJECT_FLAG_NO_CONTACT_RESPONSE, 0);
    EXPECT_FALSE(hasCollisionFlags(body, btCollisionObject::CF_NO_CONTACT_RESPONSE));
    EXPECT_EQ(body->getBulletData()->m_shapeDesc.m_contactResponse, 1);
    expectNear(body->getLinearVelocity(), motion);
}

// The switch has to get past a root that is no body, reach a box nested in another box, and go
// down into the parts of a compound shape. A body without contact response whose parts still had
// it would be in a mixed state.
TEST_F(GameUtilsPhysicsTest, SwitchingReachesNestedDescriptionsAndEveryBodyOfATree)
{
    // Without physics services the descriptions are plain data.
    kz::BaseObject* root = dummy(nullptr);
    BulletObject* outer = box(root, Vector3<float>());
    BulletObject* inner = box(outer, Vector3<float>(1, 0, 0));
    kz::BulletShapeDesc compound;
    compound.m_kind = kz::BulletShapeDesc::ShapeCompound;
    kz::BulletShapeDesc part;
    part.setSphere(1.0f, Vector3<float>(1, 1, 1));
    compound.pushChild(part);
    compound.pushChild(part);
    outer->setBodySettings(compound);

    GameUtils::setPhysicsEnabledRecursive(root, false);
    for (BulletObject* body : {outer, inner})
        EXPECT_NE(body->getFlags() & kz::OBJECT_FLAG_NO_CONTACT_RESPONSE, 0);
    const kz::BulletShapeDesc& desc = outer->getBulletData()->m_shapeDesc;
    ASSERT_EQ(desc.getChildCount(), 2);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(desc.getChild(i).m_contactResponse, 0) << i;

    // Showing the parts again also gives the bodies their contact response back, so no separate
    // call to the physics switch is needed here.
    GameUtils::setPartsVisible(root, true, true, true);
    for (BulletObject* body : {outer, inner})
        EXPECT_EQ(body->getFlags() & kz::OBJECT_FLAG_NO_CONTACT_RESPONSE, 0);
    // A dummy is not a body: nothing happens.
    GameUtils::setPhysicsEnabled(root, false);
    EXPECT_EQ(root->getFlags() & kz::OBJECT_FLAG_NO_CONTACT_RESPONSE, 0);
}

// Switching here depends on DynamicAuthored: the body that has it is made static and free of
// gravity, and the one without it is left alone. The two boxes differ in that flag and in their
// place.
TEST_F(GameUtilsPhysicsTest, SwitchableBodiesAndContinuousCollision)
{
    PhysicsServices physics;
    BulletObject* switchable = boxInWorld(Vector3<float>(0, 0, 0));
    switchable->addPhysicsFlags(BulletObject::DynamicAuthored);
    BulletObject* fixed = boxInWorld(Vector3<float>(5, 0, 0));
    fixed->removePhysicsFlags(BulletObject::DynamicAuthored);
    // Read after the flag is removed and before the switch, so the later comparison covers the
    // switch alone.
    const int fixedFlags = fixed->getBody()->getCollisionFlags();
    const int both = btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_NO_CONTACT_RESPONSE;

    GameUtils::setSwitchableBodiesEnabled(switchable, false);
    GameUtils::setSwitchableBodiesEnabled(fixed, false);
    EXPECT_TRUE(hasCollisionFlags(switchable, both));
    // Bullet stores gravity on each body, so switching off clears it there and switching on has to
    // copy the world's value back.
    EXPECT_EQ(switchable->getRigidBody()->getGravity(), btVector3(0, 0, 0));
    EXPECT_EQ(fixed->getBody()->getCollisionFlags(), fixedFlags);

    GameUtils::setSwitchableBodiesEnabled(switchable, true);
    // Checked against 0, because a test for both bits together would also pass with one of them
    // still set.
    EXPECT_EQ(switchable->getBody()->getCollisionFlags() & both, 0);
    EXPECT_EQ(switchable->getRigidBody()->getGravity(), physics.world()->getGravity());

    // Set before the switch, which derives both values from it: the swept sphere is a fifth of the
    // radius, 2 * 0.2 = 0.4, and the motion threshold is the radius itself, 2. Switching off puts
    // both at 0, and Bullet does no continuous test with a zero threshold.
    switchable->setRadius(2.0f);
    GameUtils::setContinuousCollision(switchable, true);
    EXPECT_FLOAT_EQ(switchable->getRigidBody()->getCcdSweptSphereRadius(), 0.4f);
    EXPECT_FLOAT_EQ(switchable->getRigidBody()->getCcdMotionThreshold(), 2.0f);
    GameUtils::setContinuousCollision(switchable, false);
    EXPECT_EQ(switchable->getRigidBody()->getCcdSweptSphereRadius(), 0.0f);
    EXPECT_EQ(switchable->getRigidBody()->getCcdMotionThreshold(), 0.0f);
}

// The place of a tree is the mean over its outermost bodies. With the root at x 10, the boxes
// stand at 11 and 13 in the world, mean 12, and at 1 and 3 relative to the root, mean 2. Counting
// the nested box at 113 would give a mean near 45.7.
TEST_F(GameUtilsPhysicsTest, PositionsComeFromTheOutermostBodies)
{
    kz::BaseObject* root = dummy(nullptr, Vector3<float>(10, 0, 0));
    box(root, Vector3<float>(1, 0, 0));
    BulletObject* second = box(dummy(root), Vector3<float>(3, 0, 0));
    box(second, Vector3<float>(100, 0, 0)); // nested: not counted
    root->updateTransformMatrix();

    expectNear(GameUtils::getObjectPosition(root, false), Vector3<float>(12, 0, 0));
    expectNear(GameUtils::getObjectPosition(root, true), Vector3<float>(2, 0, 0));
    expectNear(GameUtils::getBodiesPosition(root, false), Vector3<float>(12, 0, 0));
    expectNear(GameUtils::getBodiesPosition(root, true), Vector3<float>(10, 0, 0));

    // No bodies: the local (object position) or world (bodies position) place.
    kz::BaseObject* lone = dummy(root, Vector3<float>(0, 4, 0));
    // Run again because the new dummy joined the tree after the first update; its world place
    // would otherwise not be worked out.
    root->updateTransformMatrix();
    expectNear(GameUtils::getObjectPosition(lone, false), Vector3<float>(0, 4, 0));
    expectNear(GameUtils::getBodiesPosition(lone, false), Vector3<float>(10, 4, 0));

    // Every collected body sits under another body: the object's local position.
    BulletObject* rootBody = box(nullptr, Vector3<float>(0, 0, 7));
    BulletObject* childBody = box(rootBody, Vector3<float>(0, 2, 0));
    rootBody->updateTransformMatrix();
    expectNear(GameUtils::getObjectPosition(childBody, false), Vector3<float>(0, 2, 0));

    // Group roots stand at their own place; water volumes with a parent at their world place.
    placed(root, librarytypes::kGlueObject);
    expectNear(GameUtils::getObjectPosition(root, false), Vector3<float>(10, 0, 0));
    kz::BaseObject* water = dummy(root, Vector3<float>(0, -1, 0));
    placed(water, librarytypes::kWaterB);
    // This box stands at x 60 in the world. An average over bodies would return that, while the
    // volume's own place is 10.
    box(water, Vector3<float>(50, 0, 0));
    root->updateTransformMatrix();
    expectNear(GameUtils::getObjectPosition(water, false), Vector3<float>(10, -1, 0));
}

TEST_F(GameUtilsPhysicsTest, OrientationOfTheFirstBodyElseTheLocalRotation)
{
    kz::BaseObject* root = dummy(nullptr);
    const Quaternion<float> turn(Vector3<float>(0, 1, 0), 0.5f);
    root->setRotation(turn);
    kz::BaseObject* lone = dummy(root);
    const Quaternion<float> own(Vector3<float>(1, 0, 0), 0.25f);
    lone->setRotation(own);
    // The parent is turned as well, so an exact match with its own rotation proves that the
    // parent's turn is not mixed in.
    EXPECT_EQ(GameUtils::getObjectOrientation(lone), own);

    // The box has no turn of its own and takes over the root's. The dummy that came before it in
    // the tree is no body and is passed over.
    box(root, Vector3<float>(1, 0, 0));
    root->updateTransformMatrix();
    const Quaternion<float> q = GameUtils::getObjectOrientation(root);
    // A quaternion and its negative describe the same rotation, so the absolute dot product is
    // compared with 1 rather than the components with each other.
    EXPECT_NEAR(std::fabs(q.dotProduct(turn)), 1.0f, 1e-5f);
}

// Follows the rules for a radius in turn: a fixed value by definition flag, the own radius of a
// part, the reach of a group, and the mesh boxes of another root.
TEST_F(GameUtilsPhysicsTest, RadiusByDefinitionParentReachAndBox)
{
    struct FlagCase {
        uint32_t flags;
        float expected;
    };
    // These objects have neither meshes nor a radius set by the test, so the 5, 5 and 4 come from
    // the definition flags.
    for (const FlagCase& c : {FlagCase{1u << 8, 5.0f}, FlagCase{1u << 9, 5.0f}, FlagCase{1u << 13, 4.0f}}) {
        kz::BaseObject* object = dummy(nullptr);
        placed(object, 0x1234u, c.flags);
        EXPECT_EQ(GameUtils::getObjectRadius(object), c.expected) << c.flags;
    }

    // A part under a parent: its own radius.
    kz::BaseObject* holder = dummy(nullptr);
    kz::BaseObject* part = dummy(holder);
    part->setRadius(1.5f);
    EXPECT_EQ(GameUtils::getObjectRadius(part), 1.5f);

    // A group root: the farthest reach of its parts from the top.
    kz::BaseObject* group = dummy(nullptr);
    placed(group, librarytypes::kGlueObject);
    kz::BaseObject* near = dummy(group, Vector3<float>(3, 0, 0));
    near->setRadius(1.0f);
    kz::BaseObject* small = dummy(group, Vector3<float>(0, 5, 0));
    placed(small, 0x1234u, 1u << 13);
    dummy(small, Vector3<float>(0, 100, 0))->setRadius(1.0f); // below a small part: not visited
    adopt(group, new kz::graphics::engine::LightObject())->setPosition(Vector3<float>(50, 0, 0));
    group->updateTransformMatrix();
    EXPECT_FLOAT_EQ(GameUtils::getObjectRadius(group), 9.0f);

    // Any other root: the largest half box diagonal of its meshes in world scale.
    zvtest::MeshContainerKit kit;
    kz::BaseObject* model = dummy(nullptr);
    auto* mesh = adopt(model, new kz::graphics::engine::MeshObject());
    mesh->setMesh(kit.container({kit.mesh(kit.shader("plain", {}))}));
    // The scale is uneven and mirrored on y, so the box has to be measured after scaling, and the
    // negative factor must not shrink the result.
    mesh->setScale(Vector3<float>(1, -2, 1));
    adopt(model, new kz::graphics::engine::MeshObject()); // without container
    // An empty container's box is inverted: it reaches nowhere.
    adopt(model, new kz::graphics::engine::MeshObject())
        ->setMesh(kit.container({}, Vector3<float>(4096, 4096, 4096), Vector3<float>(-4096, -4096, -4096)));
    model->updateTransformMatrix();
    EXPECT_NEAR(GameUtils::getObjectRadius(model), std::sqrt(12.0f), 1e-4f);
}

TEST_F(GameUtilsPhysicsTest, MassSumsTheOutermostBodies)
{
    kz::BaseObject* root = dummy(nullptr);
    box(root, Vector3<float>());
    BulletObject* big = box(root, Vector3<float>(3, 0, 0));
    // Twice the size on each axis is eight times the volume. The small box weighs 1 and this one
    // 8, which makes the expected 9; the box nested in it adds nothing.
    big->setScale(Vector3<float>(2, 2, 2));
    box(big, Vector3<float>()); // nested: part of the big body
    EXPECT_FLOAT_EQ(ObjectProperty::getObjectMass(root), 9.0f);
    EXPECT_EQ(ObjectProperty::getObjectMass(dummy(nullptr)), 0.0f);

    TrackObjectData::Entry entry;
    // A definition without a prototype has nothing to weigh and gives 0.
    EXPECT_EQ(ObjectProperty::getDefinitionMass(&entry, kz::OBJECT_VARIATION_ALL), 0.0f);
    // The reference added here is the one the entry takes over and drops when it ends. The fixture
    // keeps its own, so the tree is not released twice.
    root->addRef();
    entry.m_prototype = kz::Ref<kz::ReferenceCounted>::adopt(root);
    EXPECT_FLOAT_EQ(ObjectProperty::getDefinitionMass(&entry, kz::OBJECT_VARIATION_ALL), 9.0f);
}

TEST_F(GameUtilsPhysicsTest, DeactivatingAPlacedObjectStopsItsSounds)
{
    kz::ServiceRegistry registry;
    zvtest::ScriptedSoundSystem sound;
    sound.addEvent("Zone/Machines/Hum");
    kz::registerService(&sound, kz::ServiceSoundSystem);
    kz::BaseObject* root = dummy(nullptr);
    TrackObjectData* data = placed(root, 0x1234u);
    data->flags = TrackObjectData::ActiveBits;
    // The sound hangs two levels below the placed object, so the stop has to travel down the tree.
    auto* hum = adopt(dummy(root), new kz::graphics::engine::SoundObject());
    hum->setEventName("Zone/Machines/Hum");
    root->updateTransformMatrix();
    // One frame's update starts the source. Without it the count would be 0 from the start, and
    // the check after deactivation would prove nothing.
    hum->update(1.0f / 60.0f);
    ASSERT_EQ(hum->getSourceCount(), 1);

    GameUtils::setObjectActive(root, false);
    EXPECT_EQ(hum->getSourceCount(), 0);
    EXPECT_EQ(data->flags & TrackObjectData::ActiveBits, 0);
    // Both the sound system and the registry are locals, so the service is taken out while they
    // still exist.
    kz::unregisterService(kz::ServiceSoundSystem);
}

} // namespace game_utils_physics_test
