/*
 * Checks how GameUtils makes objects see-through and how it edits the shader values that single
 * mesh objects own. The ghost map is built from the materials in the object library; transparency
 * then looks up a ghost for each mesh material and adds the mesh again in the post layer with that
 * ghost. The fixture supplies the library, the services and the scene roots, and takes them down
 * in a fixed order. The remaining tests cover per-object colour values, resource loading and
 * hiding of meshes.
 */
#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "kz/base/kzDBNode.h"
#include "kz/graphics/engine/scene/kzAnimationValueLink.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/graphics/engine/kzMeshObject.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/graphics/kzBudgetCache.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/graphics/kzTexture.h"
#include "kz/system/kzServiceRegistry.h"
#include "tests/support/MeshContainerKit.h"
#include "tests/support/SceneTestHelpers.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

// Named: unity builds put this file beside others with helpers of their own.
namespace game_utils_ghosts_test {

using kz::graphics::Material;
using kz::graphics::PolygonMesh;
using kz::graphics::PolygonMeshContainer;
using kz::graphics::Shader;
using kz::graphics::engine::MeshObject;
using kz::graphics::engine::ObjectCollection;

// Shader of a mesh that belongs in the post layer by itself, and so must survive when the ghost
// copies are taken out of that layer.
constexpr const char* kPostShader = "shaders\\geometryposttransparentpc.sd";

// Scenes of mesh objects over an object library (service 17) whose ghost materials stand in for
// the materials over the same texture. Texture names carry the test's name: the ghost map is the
// process's.
class GameUtilsGhostsTest : public testing::Test {
protected:
    void SetUp() override
    {
        GameUtils::initObjectKeys();
        kz::registerService(&m_materials, kz::ServiceMaterialManager);
        kz::registerService(&m_library, kz::ServiceObjectCollection);
        m_textureName = testing::UnitTest::GetInstance()->current_test_info()->name();
    }
    void TearDown() override
    {
        // Reset by hand because the member's destructor would run only after this function, when
        // the textures are released and the services are gone.
        m_roots.reset();
        for (kz::graphics::Texture* texture : m_textures)
            texture->release();
        kz::unregisterService(kz::ServiceObjectCollection);
        kz::unregisterService(kz::ServiceMaterialManager);
    }
    // A shader sampling one texture, with a "color" of four values.
    Shader* shader(const char* name)
    {
        Shader* made = m_kit.shader(name, {{"color", 4}});
        // The one input gives the shader a texture slot 0, the slot that the helpers below fill
        // with setTexture.
        made->getTextureInputs().emplace_back();
        return made;
    }
    kz::graphics::Texture* texture(const char* suffix)
    {
        const std::string name = m_textureName + suffix;
        auto* made = new kz::graphics::Texture(0, name.c_str(), 0, 0, 0, nullptr, 0, 1);
        // The list holds on to each texture made here so that TearDown can release it after the
        // scenes are gone.
        m_textures.push_back(made);
        return made;
    }
    Material* textured(Shader* shader, kz::graphics::Texture* texture)
    {
        Material* material = m_kit.material(shader);
        material->setTexture(0, texture);
        return material;
    }
    // A library material entry over the texture with the shader, in the category.
    Material* libraryMaterial(ObjectCollection::Category* category, const char* name, const char* shaderName,
                              kz::graphics::Texture* texture)
    {
        kz::DBNode definition("material");
        ObjectCollection::ObjectInfo* entry = category->createMaterialEntry(name, "", 0, definition, 0, 0, 0, false);
        EXPECT_NE(entry, nullptr);
        // The material has to be the entry's own, not one from the kit, because building the ghost
        // map looks through the library.
        Material* material = entry->getMaterial();
        material->setShader(shader(shaderName));
        material->setTexture(0, texture);
        return material;
    }
    MeshObject* meshObject(kz::BaseObject* parent, PolygonMeshContainer* container)
    {
        // With a null parent the object becomes a root of its own; otherwise it hangs below the
        // parent. Either way m_roots decides how long it lives.
        auto* mesh = m_roots->adopt(parent, new MeshObject());
        mesh->setMesh(container);
        return mesh;
    }
    static float colorAlpha(Material* material)
    {
        // The value "color" is four floats, so index 3 is the alpha.
        return material->getParameters()->findParameterValue(kz::HashKey("color").getHash())[3];
    }
    static Material* postMaterial(const PolygonMeshContainer* container, int32_t slot)
    {
        // Ghosts are set as overrides on a container slot, so the mesh's own material would not
        // show them.
        return container->getMaterialOverride(PolygonMeshContainer::LayerPost, slot);
    }

    // Declared first so that it is destroyed last, after the members that may be registered in it.
    kz::ServiceRegistry m_services;
    kz::graphics::MaterialManager m_materials{0, nullptr};
    ObjectCollection m_library;
    zvtest::MeshContainerKit m_kit;
    std::string m_textureName;
    std::vector<kz::graphics::Texture*> m_textures;
    // Released before the textures and the services.
    std::unique_ptr<zvtest::SceneRoots> m_roots = std::make_unique<zvtest::SceneRoots>();
};

// A ghost is searched for by what a material samples, not by its name. The material asked about is
// a separate object from the library entries and shares only the texture and the form of the
// shader with the ghost.
TEST_F(GameUtilsGhostsTest, GhostMaterialsAreFoundByTextureAndShaderInputs)
{
    kz::graphics::Texture* wood = texture("wood");
    kz::graphics::Texture* stone = texture("stone");
    ObjectCollection::Category* root = m_library.getRootCategory();
    // The path starts with the root category's own name. Placing the ghost one level down shows
    // that the map also covers nested categories.
    kz::String path = root->getName();
    path += "/ghosts";
    ObjectCollection::Category* sub = root->findOrCreatePath(path, true);
    ASSERT_NE(sub, nullptr);
    Material* woodGhost = libraryMaterial(sub, "woodGhost", "shaders\\ghostgeometry.sd", wood);
    // Same texture but an ordinary shader: this entry must not take the place of woodGhost in the
    // map.
    libraryMaterial(root, "woodPlain", "shaders\\geometry.sd", wood);
    // The map is filled from the entries present at this moment, so the library has to be complete
    // before the call.
    GameUtils::buildGhostMaterialMap();

    EXPECT_EQ(GameUtils::findGhostMaterial(textured(shader("shaders\\geometry.sd"), wood)), woodGhost);
    Material* stoneMaterial = textured(shader("shaders\\geometry.sd"), stone);
    EXPECT_EQ(GameUtils::findGhostMaterial(stoneMaterial), stoneMaterial) << "no ghost: the material itself";
    EXPECT_EQ(GameUtils::findGhostMaterial(m_kit.material(nullptr)), nullptr) << "no shader";
    EXPECT_EQ(GameUtils::findGhostMaterial(nullptr), nullptr);
}

// Follows one object from opaque to see-through and back. The visible layer starts with two meshes
// and the post layer with one; only the glass mesh has a ghost, so the post layer goes from one
// slot to two and back to one.
TEST_F(GameUtilsGhostsTest, TransparencyAddsGhostCopiesAndGoingOpaqueKeepsTheObjectsOwn)
{
    kz::graphics::Texture* glass = texture("glass");
    Material* ghost = libraryMaterial(m_library.getRootCategory(), "glassGhost", "shaders\\ghostglass.sd", glass);
    GameUtils::buildGhostMaterialMap(m_library);

    PolygonMesh* window = m_kit.mesh(nullptr);
    window->setMaterial(textured(shader("shaders\\geometry.sd"), glass));
    PolygonMesh* bare = m_kit.mesh(nullptr); // a material without shader: no copy
    bare->setMaterial(m_kit.material(nullptr));
    PolygonMesh* own = m_kit.mesh(shader(kPostShader));
    PolygonMeshContainer* shared = m_kit.container({window, bare});
    // This mesh takes post slot 0 before any ghost exists, so the ghost copy is appended at slot
    // 1.
    shared->addMesh(PolygonMeshContainer::LayerPost, own, zvtest::kNoVtRecord, 0.0f, 64.0f, true);
    MeshObject* mesh = meshObject(nullptr, shared);

    GameUtils::setObjectTransparency(mesh, true, 0.3f);
    PolygonMeshContainer* seeThrough = mesh->getMesh();
    // Other objects may use the same container, so the ghost copies go into a new one that belongs
    // to this object.
    ASSERT_NE(seeThrough, shared) << "the shared container stays as it was";
    EXPECT_EQ(shared->getSlotCount(PolygonMeshContainer::LayerPost), 1);
    EXPECT_EQ(shared->getFlags() & PolygonMeshContainer::FlagGhostCopies, 0u);
    ASSERT_EQ(seeThrough->getSlotCount(PolygonMeshContainer::LayerPost), 2);
    // The copy is the same mesh pointer in a second layer; only the material of the slot differs,
    // and no geometry is duplicated.
    EXPECT_EQ(seeThrough->getMesh(PolygonMeshContainer::LayerPost, 1), window);
    EXPECT_EQ(postMaterial(seeThrough, 1), ghost);
    // The alpha is written into the library's ghost material itself, so objects that share this
    // ghost also share its alpha.
    EXPECT_FLOAT_EQ(colorAlpha(ghost), 0.3f);
    EXPECT_NE(seeThrough->getFlags() & PolygonMeshContainer::FlagGhostCopies, 0u);

    // The same state again changes nothing.
    GameUtils::setObjectTransparency(mesh, true, 0.6f);
    EXPECT_EQ(mesh->getMesh(), seeThrough);
    // A new alpha alone does not reach the ghost: 0.6 was passed, but the object was already
    // see-through and 0.3 stays.
    EXPECT_FLOAT_EQ(colorAlpha(ghost), 0.3f);

    GameUtils::setObjectTransparency(mesh, false, 1.0f);
    PolygonMeshContainer* opaque = mesh->getMesh();
    ASSERT_EQ(opaque->getSlotCount(PolygonMeshContainer::LayerPost), 1);
    // Slot 0 is kept because its mesh is the object's own; only the slot added for the ghost is
    // removed.
    EXPECT_EQ(opaque->getMesh(PolygonMeshContainer::LayerPost, 0), own);
    EXPECT_EQ(opaque->getSlotCount(PolygonMeshContainer::LayerVisible), 2);
    EXPECT_EQ(opaque->getFlags() & PolygonMeshContainer::FlagGhostCopies, 0u);
}

// An object with a definition turns see-through only if it has a "visibility" value and
// "gameVisibilityFlag" allows it. A missing flag allows it; flag 3 (binary 11) passes and flag 2
// (binary 10) does not, so the lowest bit decides.
TEST_F(GameUtilsGhostsTest, PlacedObjectsNeedAVisibilityValueAndTheirVisibilityBit)
{
    struct Case {
        const char* visibility;
        const char* flag;
        bool transparent;
    } cases[] = {{nullptr, nullptr, false}, {"1", nullptr, true}, {"1", "3", true}, {"1", "2", false}};
    for (const Case& c : cases) {
        TrackObjectData::Entry entry;
        auto* objectNode = new kz::DBNode("object");
        if (c.visibility != nullptr)
            objectNode->addValue("visibility", c.visibility);
        if (c.flag != nullptr)
            objectNode->addValue("gameVisibilityFlag", c.flag);
        entry.m_definition.addChild(objectNode);
        TrackObjectData data;
        data.entry = &entry;

        auto* root = m_roots->adopt(nullptr, new kz::graphics::engine::DummyObject());
        root->setGameData(&data);
        MeshObject* mesh = meshObject(root, m_kit.container({m_kit.mesh(shader("shaders\\geometry.sd"))}));
        // The call is made on the dummy that carries the data, and the effect is read from the
        // mesh below it.
        GameUtils::setObjectTransparency(root, true, 0.5f);
        EXPECT_EQ((mesh->getMesh()->getFlags() & PolygonMeshContainer::FlagGhostCopies) != 0, c.transparent)
            << (c.visibility != nullptr) << " " << (c.flag != nullptr ? c.flag : "-");
        EXPECT_EQ(mesh->getMesh()->getSlotCount(PolygonMeshContainer::LayerPost), c.transparent ? 1 : 0);
        // The data and its entry are locals of this pass, while the root lives until TearDown, so
        // the pointer has to be cleared here.
        root->setGameData(nullptr);
    }
}

// Runs three functions over one tree in sequence, each relying on the values the one before has
// left. The three meshes differ in what they own: one starts with its own colour, one has none,
// and one has a shader with only two values.
TEST_F(GameUtilsGhostsTest, InstanceValuesAreWrittenBlendedAndDroppedWhenNeutral)
{
    using kz::graphics::engine::AnimationValueLink;
    kz::BaseObject* root = meshObject(nullptr, m_kit.container({m_kit.mesh(shader("shaders\\a.sd"))}));
    auto* tinted = static_cast<MeshObject*>(root);
    MeshObject* plain = meshObject(root, m_kit.container({m_kit.mesh(shader("shaders\\b.sd"))}));
    MeshObject* narrow = meshObject(root, m_kit.container({m_kit.mesh(m_kit.shader("shaders\\c.sd", {{"uv", 2}}))}));

    // Own colour (0, 0, 0, 0.7) on one mesh only.
    AnimationValueLink link;
    link.prepare();
    ASSERT_TRUE(tinted->findProperty(kz::HashKey("color").getHash(), link, 0));
    const float black[4] = {0.0f, 0.0f, 0.0f, 0.7f};
    // Writing through the link gives this mesh its own value set; the size is in bytes, four
    // floats of four.
    tinted->setPropertyData(link, black, 16);
    ASSERT_EQ(plain->getOwnParameters(), nullptr);

    // Each colour channel moves from its own value towards the given one by the given alpha: 0 +
    // (1 - 0) * 0.25 = 0.25 for red and 0 + (0.5 - 0) * 0.25 = 0.125 for green.
    GameUtils::blendInstanceColor(root, kz::Color(1.0f, 0.5f, 1.0f, 0.25f));
    // The pointer is read again after the next call, so it also relies on existing values being
    // changed in place.
    const float* color = tinted->getOwnParameters()->getValues();
    EXPECT_FLOAT_EQ(color[0], 0.25f);
    EXPECT_FLOAT_EQ(color[1], 0.125f);
    EXPECT_FLOAT_EQ(color[3], 0.7f) << "the own alpha stays";
    EXPECT_EQ(plain->getOwnParameters(), nullptr) << "no own values: left alone";

    // Unlike the blend, this call creates a value set where a mesh has none, and then writes the
    // fourth value.
    GameUtils::setMeshInstanceValue3(root, 1.0f);
    ASSERT_NE(plain->getOwnParameters(), nullptr);
    EXPECT_EQ(plain->getOwnParameters()->getValues()[3], 1.0f);
    EXPECT_FLOAT_EQ(color[3], 1.0f);
    EXPECT_EQ(narrow->getOwnParameters()->getValueCount(), 2) << "two values: no fourth to write";

    // The plain mesh's values are all 1.0 again, the tinted one's are not.
    GameUtils::dropNeutralInstanceSets(root);
    EXPECT_EQ(plain->getOwnParameters(), nullptr);
    // The flag has to go together with the set, or the object would still claim values that it no
    // longer has.
    EXPECT_EQ(plain->getFlags() & kz::OBJECT_FLAG_OWN_PARAMETERS, 0);
    EXPECT_NE(tinted->getOwnParameters(), nullptr);
}

TEST_F(GameUtilsGhostsTest, MeshResourcesAreLoadedThroughTheirCacheAndPartsShownOrHidden)
{
    kz::graphics::BudgetCache cache(1024, false);
    PolygonMesh* first = m_kit.mesh(shader("shaders\\a.sd"));
    PolygonMesh* shadow = m_kit.mesh(nullptr);
    PolygonMeshContainer* container = m_kit.container({first});
    // The mesh in the shadow layer shows that loading does not stop at the visible layer.
    container->addMesh(PolygonMeshContainer::LayerShadow, shadow, zvtest::kNoVtRecord, 0.0f, 64.0f, true);
    ASSERT_TRUE(cache.registerObject(first));
    ASSERT_TRUE(cache.registerObject(shadow));
    kz::BaseObject* root = meshObject(nullptr, container);

    GameUtils::touchMeshResources(root);
    EXPECT_TRUE(first->isLoaded());
    EXPECT_TRUE(shadow->isLoaded());
    // The cache is a local and dies before the fixture's meshes, so they are taken out of it
    // first.
    cache.unregisterObject(first);
    cache.unregisterObject(shadow);

    // Here the root is itself a mesh object, so it is hidden too; a false second argument hides
    // meshes.
    GameUtils::setPartsVisible(root, false, true, true);
    EXPECT_NE(root->getFlags() & kz::OBJECT_FLAG_HIDE, 0);
    GameUtils::setPartsVisible(root, true, true, true);
    EXPECT_EQ(root->getFlags() & kz::OBJECT_FLAG_HIDE, 0);
}

} // namespace game_utils_ghosts_test
