/*
 * Checks how GameUtils reads colour sets from meshes, blends them, and carries them from one
 * object tree to another. The fixture builds trees of dummies and mesh parts, and its write() and
 * read() reach the shader parameters through property links, so results are checked on the meshes
 * themselves. Slot 0 stands for "color" and slot 1 for "color2" throughout.
 */
#include "Source/GameUtils/tGameUtils.h"

#include <vector>

#include <gtest/gtest.h>

#include "kz/graphics/engine/scene/kzAnimationValueLink.h"
#include "kz/graphics/engine/kzMeshObject.h"
#include "kz/system/kzServiceRegistry.h"
#include "tests/support/MeshContainerKit.h"

// Named: unity builds put this file beside others with helpers of their own.
namespace color_sets_test {

using kz::graphics::engine::AnimationValueLink;
using kz::graphics::engine::MeshObject;

// Scenes of mesh objects whose shader has "color" and "color2"; released at the end.
class ColorSetsTest : public testing::Test {
protected:
    // The destructor body runs before the members are destroyed, so the trees are released while
    // the kit and the services still exist.
    ~ColorSetsTest() override
    {
        for (kz::BaseObject* root : m_roots)
            root->release();
    }
    // The fixture keeps the creation reference in m_roots, so a test must not release the object
    // itself.
    kz::BaseObject* root()
    {
        auto* object = new kz::BaseObject(kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_DUMMY);
        m_roots.push_back(object);
        return object;
    }
    // A mesh part named `part` under the parent, both colours set.
    MeshObject* part(kz::BaseObject* parent, const char* name, kz::Color first, kz::Color second)
    {
        auto* mesh = new MeshObject();
        mesh->setName(kz::HashKey(name));
        // The mesh has to be set before the writes below, since the colours are parameters of its
        // shader.
        mesh->setMesh(m_kit.container({m_kit.mesh(m_shader)}));
        parent->addChild(mesh);
        mesh->release();
        write(mesh, "color", first);
        write(mesh, "color2", second);
        return mesh;
    }
    static void write(kz::BaseObject* object, const char* name, const kz::Color& color)
    {
        AnimationValueLink link;
        link.prepare();
        // A fatal check returns from write() only, so the calling test carries on.
        ASSERT_TRUE(object->findProperty(kz::HashKey(name).getHash(), link, 0));
        const float values[4] = {color.r, color.g, color.b, color.a};
        // 16 is the size in bytes of the four floats.
        object->setPropertyData(link, values, 16);
    }
    static kz::Color read(kz::BaseObject* object, const char* name)
    {
        AnimationValueLink link;
        link.prepare();
        // Not a fatal check, because those can be used only in functions returning void.
        EXPECT_TRUE(object->findProperty(kz::HashKey(name).getHash(), link, 0));
        const float* v = static_cast<const float*>(link.m_data);
        return kz::Color(v[0], v[1], v[2], v[3]);
    }

    kz::ServiceRegistry m_services;
    zvtest::MeshContainerKit m_kit;
    // Made by m_kit, which must therefore be declared first.
    kz::graphics::Shader* m_shader = m_kit.shader("coloured", {{"color", 4}, {"color2", 4}});
    std::vector<kz::BaseObject*> m_roots;
};

const kz::Color kRed(1, 0, 0, 1);
const kz::Color kGreen(0, 1, 0, 1);
const kz::Color kBlue(0, 0, 1, 1);
const kz::Color kGrey(0.5f, 0.5f, 0.5f, 1);

TEST_F(ColorSetsTest, MeshSetsReadAndBlendAndFactorZeroWritesNothing)
{
    MeshObject* mesh = part(root(), "body", kRed, kGreen);
    ObjectColorSet set;
    ASSERT_TRUE(GameUtils::getMeshColorSet(mesh, set));
    ASSERT_EQ(set.count, 2u);
    EXPECT_EQ(set.slots[1].slotIndex, 1);
    EXPECT_EQ(set.slots[1].g, 1.0f);
    // m_roots[0] is the parent of the mesh, so this also shows that children are not searched.
    EXPECT_FALSE(GameUtils::getMeshColorSet(m_roots[0], set)) << "a dummy is not a mesh";

    ObjectColorSet blue;
    // The values are slot index, red, green, blue and alpha: opaque blue for slot 0. With a count
    // of 1, slot 1 must keep its green.
    blue.slots[0] = {0, 0, 0, 1, 1};
    blue.count = 1;
    // Cleared first, so that if the flag is set at the check below, applyMeshColorSet() has set
    // it.
    mesh->removeFlag(kz::OBJECT_FLAG_OWN_PARAMETERS);
    GameUtils::applyMeshColorSet(mesh, blue, 0.0f);
    EXPECT_EQ(mesh->getFlags() & kz::OBJECT_FLAG_OWN_PARAMETERS, 0) << "factor 0 writes nothing";
    EXPECT_EQ(read(mesh, "color"), kRed);
    // Halfway from red (1, 0, 0) to blue (0, 0, 1) is (0.5, 0, 0.5).
    GameUtils::applyMeshColorSet(mesh, blue, 0.5f);
    EXPECT_EQ(read(mesh, "color"), kz::Color(0.5f, 0, 0.5f, 1));
    EXPECT_EQ(read(mesh, "color2"), kGreen);
}

TEST_F(ColorSetsTest, TransferFromOneRecordRecoloursEveryMatchingSlot)
{
    kz::BaseObject* source = root();
    part(source, "shell", kBlue, kGrey);
    kz::BaseObject* target = root();
    MeshObject* a = part(target, "wheel", kRed, kRed);
    MeshObject* b = part(target, "frame", kGreen, kGreen);

    ObjectColorList colors;
    ASSERT_TRUE(GameUtils::collectObjectColors(source, colors, true));
    ASSERT_EQ(colors.getCount(), 1);
    EXPECT_EQ(colors[0].partNumber, kz::HashKey("shell").getHash());
    // No part of the target is named "shell", yet a lone record is applied to both meshes.
    GameUtils::transferObjectColors(target, colors);
    for (MeshObject* mesh : {a, b}) {
        EXPECT_EQ(read(mesh, "color"), kBlue);
        EXPECT_EQ(read(mesh, "color2"), kGrey);
    }

    // By part number first: the record of "frame" goes to the frame only.
    ObjectColorList byPart;
    ObjectColorRecord wheel{kz::HashKey("wheel").getHash(), {{0, 1, 1, 0, 1}, {1, 1, 1, 0, 1}}, 2};
    ObjectColorRecord frame{kz::HashKey("frame").getHash(), {{0, 0, 1, 1, 1}, {1, 0, 1, 1, 1}}, 2};
    // The frame's record comes first although the wheel was added to the tree first, so matching
    // by position would swap the colours and fail the checks.
    byPart.pushBack(frame);
    byPart.pushBack(wheel);
    GameUtils::transferObjectColors(target, byPart);
    EXPECT_EQ(read(a, "color"), kz::Color(1, 1, 0, 1));
    EXPECT_EQ(read(b, "color2"), kz::Color(0, 1, 1, 1));

    kz::Color found;
    ASSERT_TRUE(GameUtils::getObjectColor(target, kz::HashKey("frame").getHash(), 1, found));
    EXPECT_EQ(found, kz::Color(0, 1, 1, 1));
    // The target has no part named "seat", so the lookup must report failure.
    EXPECT_FALSE(GameUtils::getObjectColor(target, kz::HashKey("seat").getHash(), 0, found));
}

TEST_F(ColorSetsTest, BlendsReachEveryMeshOfTheTree)
{
    kz::BaseObject* object = root();
    MeshObject* a = part(object, "a", kRed, kRed);
    // b hangs below a, itself a mesh, so the blend has to go on past the first mesh it meets.
    MeshObject* b = part(a, "b", kBlue, kBlue);
    // Factor 1 replaces the old colours entirely, the first colour going to "color" and the second
    // to "color2".
    GameUtils::blendMeshColors(object, kGreen, kGrey, 1.0f);
    EXPECT_EQ(read(b, "color"), kGreen);
    EXPECT_EQ(read(b, "color2"), kGrey);
    // One colour is blended into both slots, starting from the values just written: green 1
    // becomes 0.5 and grey 0.5 becomes 0.25. Alpha stays 1 because both sides have 1.
    GameUtils::blendObjectColor(object, kz::Color(0, 0, 0, 1), 0.5f);
    EXPECT_EQ(read(a, "color"), kz::Color(0, 0.5f, 0, 1));
    EXPECT_EQ(read(a, "color2"), kz::Color(0.25f, 0.25f, 0.25f, 1));
}

} // namespace color_sets_test
