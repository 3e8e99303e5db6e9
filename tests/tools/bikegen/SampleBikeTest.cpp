// The sample bike as the built data pack (ZV_DATA_PAK) holds it: its catalogue entry and
// configuration, its model found through the object library by the names the bike looks up, and
// the model left to the physics on its own.

#include "tools/bikegen/SampleBike.h"

#include "Source/ContentSupport/tBikeInfoManager.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/base/kzXMLAttribute.h"
#include "kz/base/kzXMLDocument.h"
#include "kz/base/kzXMLNode.h"
#include "kz/base/kzXMLParser.h"
#include "kz/file/kzFile.h"
#include "kz/file/kzFileManager.h"
#include "kz/graphics/engine/kzLightObject.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/graphics/engine/scene/kzObjectFactory.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/graphics/engine/scene/kzObjectList.h"
#include "kz/graphics/engine/kzObjectManager.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"
#include "kz/graphics/engine/scene/kzSceneObject.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/localization/kzLocalizatorImpl.h"
#include "kz/physics/kzBulletConstraint.h"
#include "kz/physics/kzBulletObject.h"
#include "kz/physics/kzGeneric6Dof.h"
#include "kz/system/kzServiceRegistry.h"
#include "tests/support/PackedSampleData.h"
#include "tests/support/PhysicsServicesFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace sample_bike_test {

using kz::BaseObject;
using kz::BulletObject;
using kz::HashKey;
using kz::Vector3;
using kz::graphics::engine::SceneObject;

// The game's language id for English.
constexpr int32_t kEnglish = 126;

// The names the bike looks its parts and constraints up by, with the values of the part-name hash
// it relies on.
TEST(PartNameHash, NamesTheBikeLooksUpHashAsTheBikeExpects)
{
    // The hashes are written out as numbers, so a change to hashString fails here by name instead
    // of showing up later as a part that can't be found. A new name belongs here with the value
    // the bike uses for it.
    const struct {
        const char* name;
        uint32_t hash;
    } cases[] = {
        {"BikeBody", 0x1329AAD5},
        {"Head", 0x5BD7085D},
        {"Spine1", 0x330B811D},
        {"Spine2", 0x41CD8496},
        {"FrontWheel", 0xF84642F0},
        {"BackWheel", 0x8D32199B},
        {"BackSuspension", 0x455E5241},
        {"BikeDummy", 0x4FF08F15},
        {"RiderDummy", 0x3A05DCCC},
        {"SceneObject", 0x73D39136},
        {"RightHand", 0x5BEE113B},
        {"LeftHand", 0xD63242FC},
        {"RightUpperArm", 0xDD700BB8},
        {"LeftUpperArm", 0xC62E3D47},
        {"frontlight_spot", 0xC6B53764},
        {"LeftLowerArm", 0x175FA32B},
        {"LeftShoulder", 0x46EA6895},
        {"LeftLowLeg", 0x42C3A027},
        {"LeftUpLeg", 0x21437909},
        {"LeftFoot", 0x5244798F},
        {"RightLowerArm", 0x461B6C35},
        {"RightShoulder", 0xB289B07A},
        {"RightLowLeg", 0xD8F1C6F0},
        {"RightUpLeg", 0x5A429B0D},
        {"RightFoot", 0x97A644B9},
        {"FrontSteering", 0xD3AE9793},
        {"Slider", 0xB5D684A0},
        {"BackSuspensionHinge", 0xB9E82E70},
        {"Spine1-LeftUpLeg", 0x0BCA060B},
        {"Spine1-RightUpLeg", 0x3F3AC3A3},
        {"Spine1-Spine2", 0x8CA2443A},
        {"Spine2-Head", 0x28CF8851},
        {"LeftShoulder-LeftUpperArm", 0x8E52C87E},
        {"RightShoulder-RightUpperArm", 0xFEFD2182},
        {"LeftUpperArm-LeftLowerArm", 0xA9B23668},
        {"RightUpperArm-RightLowerArm", 0x8A90A935},
        {"RightLowerArm-RightHand", 0xDD6A6E1D},
        {"LeftLowerArm-LeftHand", 0xBA8EE3EA},
    };
    // EXPECT lets the loop run on, so one run lists every name whose hash differs.
    for (const auto& c : cases)
        EXPECT_EQ(kz::hashString(c.name), c.hash) << c.name;
}

// The size of a part: the distance from its centre to its farthest corner.
float reachOf(const bikegen::PartSpec& part)
{
    // A positive radius takes precedence over the half extents. Otherwise it is the length of the
    // half diagonal: half extents of 3, 4 and 12 reach 13.
    return part.radius > 0.0f ? part.radius : std::sqrt(part.halfExtents.dotProduct(part.halfExtents));
}

// A joint's anchor on one side, in the world.
Vector3<float> anchorInWorld(kz::BulletConstraint& joint, int side)
{
    // The pivot is in the body's own space, so it is rotated first and then moved by the body's
    // position. Side is 0 or 1, as for getObject. The two sides of an undisturbed joint give the
    // same point, and the distance between them tells how far it has been pulled apart.
    BulletObject* body = joint.getObject(side);
    return body->getPosition() + body->getRotation().transformVector(*joint.getPivot(side));
}

// False as soon as one component is NaN or infinite.
bool finite(const Vector3<float>& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The data pack mounted with every drive searched and the object library read from it, over the
// physics services.
class SampleBikeData : public testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests can take the pack and
    // its library as open.
    void SetUp() override
    {
        ASSERT_TRUE(m_data.open(ZV_DATA_PAK));
    }
    // Runs even when SetUp failed or a test stopped at an ASSERT. The model goes before the pack
    // is closed, because it came from the library that m_data holds.
    void TearDown() override
    {
        if (m_model != nullptr)
            m_model->release();
        m_data.close();
    }

    // The bike's model as the library makes it; null when it cannot.
    SceneObject* createModel()
    {
        // The whole model is kept in the fixture, and TearDown releases it. Call this once per
        // test: a second call would overwrite the pointer to the first model.
        m_model = m_data.library().createObject(bikegen::kSampleBikeModelId, 1, false);
        if (m_model == nullptr)
            return nullptr;
        // The scene object is a part of the model, so the caller must not release it. Null covers
        // both a missing name and an object of another kind.
        return dynamic_cast<SceneObject*>(m_model->findObject(kz::hashString("SceneObject")));
    }

    // Declared before the data, so the physics services are built first and destroyed last.
    physicstest::PhysicsServices m_physics;
    zvtest::PackedSampleData m_data;
    // Owned by the fixture from createModel to TearDown.
    BaseObject* m_model = nullptr;
};

// The attribute names of the element and, as "child/attribute", of its children and theirs.
void collectKeys(const kz::XMLNode& element, const std::string& prefix, std::set<std::string>& keys)
{
    // The calls for the next attribute or child take no position, so the element has to remember
    // it. The recursion walks the child and leaves this element's own walk undisturbed.
    for (const kz::XMLAttribute* a = element.getFirstAttribute(); a != nullptr; a = element.getNextAttribute())
        keys.insert(prefix + a->getName()->getData());
    // The path grows with the depth: an attribute x two levels down in lean comes out as
    // lean/frontPivot/point/x, with the element names in between. Elements repeated under one
    // parent fall together, since the keys form a set.
    for (const kz::XMLNode* child = element.getFirstChild(); child != nullptr; child = element.getNextChild())
        collectKeys(*child, prefix + child->getName().getData() + "/", keys);
}

// Reads the catalogue as the game does, then parses the bike's file a second time as plain XML and
// compares its keys with the reader's own tables. The first half shows that the values arrive, the
// second that no key is missing or left over.
TEST_F(SampleBikeData, TheCatalogueReadsTheSampleBikeWithEveryKey)
{
    // The bike's name from the game's English texts.
    kz::localization::LocalizatorImpl texts(kEnglish);
    // Registered before readBikes, so that the bike's name can be looked up while the catalogue is
    // read.
    kz::registerService(&texts, kz::ServiceLocalizator);
    texts.setBasePath(kz::String("localization/"));
    texts.setLanguage(kEnglish);
    texts.addLanguageFile(kz::String("strings.xml"));
    BikeInfoManager catalogue;
    const bool read = catalogue.readBikes(0, "pack0/bikes.xml");
    // Unregistered before the result is checked: a failing ASSERT returns from the test at once,
    // which would leave the registry pointing at the destroyed local texts.
    kz::unregisterService(kz::ServiceLocalizator);
    ASSERT_TRUE(read);
    ASSERT_EQ(catalogue.getBikeCount(), 1);
    // The bike is fetched by its id, 4, not by its place in the list, which holds one entry.
    const BikeInfo* bike = catalogue.getBikeInfo(4);
    ASSERT_NE(bike, nullptr);
    EXPECT_STREQ(bike->m_name.getData(), "Sample bike");
    EXPECT_TRUE(bike->isConfigValid());
    EXPECT_EQ(bike->m_graphics, bikegen::kSampleBikeModelId);
    EXPECT_EQ(bike->m_licence, 0);
    EXPECT_EQ(catalogue.getBikeLockState(4), 0);

    // The keys the reader knows, against the keys the file holds.
    std::set<std::string> expectedRider;
    // The expected keys come from the reader's tables, so a key added there must also be added to
    // the sample file.
    for (const auto& key : BikeInfo::kRiderFloatKeys)
        expectedRider.insert(key.key);
    for (const char* key : BikeInfo::kFakeForceFlyKeys)
        expectedRider.insert(std::string("fakeForceFly/") + key);
    std::set<std::string> expectedBike;
    for (const auto& key : BikeInfo::kBikeFloatKeys)
        expectedBike.insert(key.key);
    // The keys that are not in the float table and so have to be named here.
    for (const char* key : {"fakeForceDelayOnBackWheel", "explosionFilename", "rpmShiftDown", "rpmGearDiv",
                            "engineSound"})
        expectedBike.insert(key);
    // Two pivots with two axes each: every lean point adds four keys.
    for (const char* pivot : {"frontPivot", "backPivot"})
        for (const char* point : BikeInfo::kLeanPointKeys)
            for (const char* axis : {"x", "y"})
                expectedBike.insert(std::string("lean/") + pivot + "/" + point + "/" + axis);

    // The document owns its nodes, so rider and bikeElement are valid only while it lives.
    kz::XMLParser parser;
    std::unique_ptr<kz::XMLDocument> document(parser.openDocument("bikes/sample.xml"));
    ASSERT_NE(document, nullptr);
    const kz::XMLNode* rider = document->getRoot()->findChild("rider");
    const kz::XMLNode* bikeElement = document->getRoot()->findChild("bike");
    ASSERT_NE(rider, nullptr);
    ASSERT_NE(bikeElement, nullptr);
    std::set<std::string> riderKeys;
    collectKeys(*rider, "", riderKeys);
    std::set<std::string> bikeKeys;
    collectKeys(*bikeElement, "", bikeKeys);
    // Comparing whole sets fails both for a key the file lacks and for one the reader doesn't
    // know, and the message prints both sets.
    EXPECT_EQ(riderKeys, expectedRider);
    EXPECT_EQ(bikeKeys, expectedBike);
}

// Checks the structure of the model without any simulation: where the parts hang, what kind they
// are, and which parts the constraints join.
TEST_F(SampleBikeData, EveryPartAndConstraintIsFoundWithTheKindTheBikeNeeds)
{
    SceneObject* scene = createModel();
    ASSERT_NE(scene, nullptr);
    // The order of the children counts as well: the checks below take index 0 as the bike and
    // index 1 as the rider.
    ASSERT_EQ(scene->getChildrenCount(), 2);
    EXPECT_EQ(scene->getChild(0)->getName().getHash(), kz::hashString("BikeDummy"));
    EXPECT_EQ(scene->getChild(1)->getName().getHash(), kz::hashString("RiderDummy"));
    for (const bikegen::PartSpec& part : bikegen::sampleBikeParts()) {
        BaseObject* dummy = scene->getChild(part.rider ? 1 : 0);
        // Searched under its own dummy, so a rider part hung under the bike fails. The cast gives
        // null both for a missing part and for one that isn't a physics body.
        auto* body = dynamic_cast<BulletObject*>(dummy->findObject(kz::hashString(part.name)));
        ASSERT_NE(body, nullptr) << part.name;
        EXPECT_GT(body->getDensity(), 0.0f) << part.name;
        EXPECT_NE(body->getPhysicsFlags() & BulletObject::Dynamic, 0) << part.name;
    }
    // Six bike parts and seventeen rider parts. The loop above takes its list from the same table,
    // so without this count a part dropped from the table would go unnoticed.
    EXPECT_EQ(bikegen::sampleBikeParts().size(), 6u + 17u);
    BaseObject* light = scene->getChild(0)->findObject(kz::hashString(bikegen::kFrontLightName));
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->getSubType(), kz::OBJECT_TYPE_LIGHT);

    // Every constraint by its name, of its kind, joining the parts it names.
    for (const bikegen::JointSpec& spec : bikegen::sampleBikeJoints()) {
        // The static cast checks nothing by itself; the comparison of the type with the kind in
        // the table does that.
        auto* joint = static_cast<kz::BulletConstraint*>(scene->findConstraint(HashKey(spec.name)));
        ASSERT_NE(joint, nullptr) << spec.name;
        EXPECT_EQ(joint->getType(), static_cast<uint8_t>(spec.kind)) << spec.name;
        ASSERT_NE(joint->getObject(0), nullptr) << spec.name;
        ASSERT_NE(joint->getObject(1), nullptr) << spec.name;
        // Which side is which matters: object 0 is the first part in the table and object 1 the
        // second.
        EXPECT_EQ(joint->getObject(0)->getName().getHash(), kz::hashString(spec.first)) << spec.name;
        EXPECT_EQ(joint->getObject(1)->getName().getHash(), kz::hashString(spec.second)) << spec.name;
    }
    // The suspension joints take a spring stiffness; the wheel hinges are driven.
    for (const char* name : {"Slider", "BackSuspensionHinge"}) {
        // Here the cast is the check: it gives null when the name is missing or the constraint is
        // of another class.
        auto* generic = dynamic_cast<kz::BulletGenericConstraint*>(scene->findConstraint(HashKey(name)));
        ASSERT_NE(generic, nullptr) << name;
        EXPECT_TRUE(generic->isSpringMode()) << name;
    }
    for (const char* name : {"BackWheelHinge", "FrontWheelHinge", "FrontSteering"})
        EXPECT_NE(dynamic_cast<kz::BulletHinge*>(scene->findConstraint(HashKey(name))), nullptr) << name;
    // The eight springs and a joint between each pair of joined rider parts.
    int springs = 0;
    // Counted apart from the springs, so a joint can add to both counts.
    int riderJoints = 0;
    for (const bikegen::JointSpec& spec : bikegen::sampleBikeJoints()) {
        springs += spec.kind == bikegen::JointKind::Spring;
        // The joints between rider parts are told by the hyphen in their names: Spine2-Head
        // counts, BackSuspensionHinge doesn't. A bike joint named with a hyphen would upset this
        // count.
        riderJoints += std::string(spec.name).find('-') != std::string::npos;
    }
    EXPECT_EQ(springs, 8);
    // Seventeen parts linked in one tree take sixteen joints, one fewer than the parts.
    EXPECT_EQ(riderJoints, 16);
}

// Lets the model fall with nobody riding or steering it, and checks after each tick that no value
// has run away and no joint has come apart.
TEST_F(SampleBikeData, LeftToThePhysicsAloneTheModelStaysWholeAndFinite)
{
    SceneObject* scene = createModel();
    ASSERT_NE(scene, nullptr);
    // Bodies are made as the tree enters the scene, then the joints join them.
    m_physics.world()->addFlags(kz::BulletWorld::kFlagCreateBodiesOnEntry);
    // Has to come before addToScene, as does the flag above: the bodies are made at that moment.
    m_model->updateTransformMatrix();
    // Stands for the model's place in the scene and is handed to both addToScene and
    // removeFromScene, so it must live until the removal.
    kz::OctreeItem item;
    scene->addToScene(&item);
    std::map<std::string, BulletObject*> bodies;
    for (const bikegen::PartSpec& part : bikegen::sampleBikeParts()) {
        auto* body = static_cast<BulletObject*>(scene->findObject(kz::hashString(part.name)));
        ASSERT_TRUE(physicstest::inWorld(body)) << part.name;
        // Bullet gives a static body an inverse mass of zero. Such a part would hang in the air
        // and hold up whatever is joined to it.
        EXPECT_GT(body->getRigidBody()->getInvMass(), 0.0f) << part.name;
        // Kept by name, so that the joints can be compared with these very objects.
        bodies[part.name] = body;
    }
    for (const bikegen::JointSpec& spec : bikegen::sampleBikeJoints()) {
        auto* joint = static_cast<kz::BulletConstraint*>(scene->findConstraint(HashKey(spec.name)));
        ASSERT_TRUE(joint->isAdded()) << spec.name;
        // Compares the objects themselves, where the structure test compares only names: a joint
        // tied to another body of the same name fails here.
        ASSERT_EQ(joint->getObject(0), bodies[spec.first]) << spec.name;
        ASSERT_EQ(joint->getObject(1), bodies[spec.second]) << spec.name;
    }

    // Taken before the first step, as the mark the fall is measured from.
    const float startHeight = bodies["BikeBody"]->getPosition().y;
    std::map<std::string, float> reach;
    for (const bikegen::PartSpec& part : bikegen::sampleBikeParts())
        reach[part.name] = reachOf(part);
    // 120 ticks are two seconds, 60 to the second. The last check wants a drop of more than 10; at
    // 9.81 per second squared, a free fall of that length covers about 19.6.
    for (int tick = 1; tick <= 120; ++tick) {
        m_physics.step(1);
        // Checked on every tick because a NaN soon spreads through the joints: the first failure
        // names the part and the tick where it began.
        for (const auto& [name, body] : bodies) {
            ASSERT_TRUE(finite(body->getPosition())) << name << " at tick " << tick;
            ASSERT_TRUE(finite(body->getLinearVelocity())) << name << " at tick " << tick;
            ASSERT_TRUE(finite(body->getAngularVelocity())) << name << " at tick " << tick;
        }
        for (const bikegen::JointSpec& spec : bikegen::sampleBikeJoints()) {
            auto* joint = static_cast<kz::BulletConstraint*>(scene->findConstraint(HashKey(spec.name)));
            // Both anchors are worked out from where the bodies stand now, so the gap is the
            // joint's stretch after this tick.
            const Vector3<float> gap = anchorInWorld(*joint, 0) - anchorInWorld(*joint, 1);
            const float width = std::sqrt(gap.dotProduct(gap));
            // A loose limit, since springs and sliders may give way: parts reaching 0.3 and 0.2
            // may have their anchors up to 0.5 apart. It catches a joint that has let go, not one
            // that is merely soft. A part's reach doesn't change, so the table is filled once
            // before the loop.
            ASSERT_LE(width, reach[spec.first] + reach[spec.second]) << spec.name << " at tick " << tick;
        }
    }
    // Two seconds of falling: the world did step.
    EXPECT_LT(bodies["BikeBody"]->getPosition().y, startHeight - 10.0f);
    // Taken out while the item still exists and before TearDown releases the model.
    scene->removeFromScene(&item);
}

} // namespace sample_bike_test
