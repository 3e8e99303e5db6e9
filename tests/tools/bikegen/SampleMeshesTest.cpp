// The meshes of the sample content as the built data pack (ZV_DATA_PAK) holds them: every rigid body
// of the library's scene objects and of the sample bike carries one mesh object whose object file
// loads from the pack, drawn into the G-buffer in a library material on the plain G-buffer program
// and into the shadow maps by the shadow caster.

#include "tools/bikegen/SampleBike.h"

#include "kz/base/kzDBNode.h"
#include "kz/base/kzHashKey.h"
#include "kz/file/kzFile.h"
#include "kz/file/kzFileManager.h"
#include "kz/graphics/engine/kzMeshObject.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/graphics/engine/scene/kzObjectList.h"
#include "kz/graphics/engine/kzPolygonMeshContainer.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzPolygonMesh.h"
#include "tests/support/PackedSampleData.h"
#include "tests/support/PhysicsServicesFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

namespace sample_meshes_test {

using kz::BaseObject;
using kz::graphics::PolygonMeshContainer;
using kz::graphics::engine::MeshObject;
using kz::graphics::engine::ObjectCollection;

class SampleMeshData : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_data.open(ZV_DATA_PAK)); }
    void TearDown() override { m_data.close(); }

    // The library material the mesh's slot draws with: its entry, found by the material's name (the
    // entry's id in decimal).
    const ObjectCollection::ObjectInfo* materialEntryOf(const PolygonMeshContainer& container, int32_t layer)
    {
        const kz::graphics::PolygonMesh* mesh = container.getMesh(layer, 0);
        if (mesh == nullptr || mesh->getMaterial() == nullptr)
            return nullptr;
        const uint32_t hash = mesh->getMaterial()->getName().getHash();
        for (const ObjectCollection::ObjectInfo* entry : m_data.library().getRootCategory()->getObjects())
            if (entry->m_type == 1 && kz::hashString(std::to_string(entry->m_id).c_str()) == hash)
                return entry;
        return nullptr;
    }

    static std::string textOf(const ObjectCollection::ObjectInfo& entry, const char* node, const char* key)
    {
        const kz::DBNode* found = entry.m_definition.searchNode(kz::HashKey(node));
        return found != nullptr ? ObjectCollection::textOf(*found, key).getData() : std::string();
    }

    // The one mesh object under the body, with its container loaded; fails the test otherwise.
    static MeshObject* meshOf(BaseObject* body)
    {
        MeshObject* found = nullptr;
        int count = 0;
        for (int32_t i = 0; i < body->getChildrenCount(); ++i)
            if (auto* mesh = dynamic_cast<MeshObject*>(body->getChild(i))) {
                found = mesh;
                ++count;
            }
        EXPECT_EQ(count, 1);
        return found != nullptr && found->getMesh() != nullptr ? found : nullptr;
    }

    physicstest::PhysicsServices m_physics;
    zvtest::PackedSampleData m_data;
};

TEST_F(SampleMeshData, EveryBodyOfTheSampleContentIsDrawnInALibraryMaterial)
{
    std::set<uint32_t> materials;
    int bodies = 0;
    for (const ObjectCollection::ObjectInfo* entry : m_data.library().getRootCategory()->getObjects()) {
        BaseObject* prototype = entry->getPrototypeObject();
        if (prototype == nullptr)
            continue;
        kz::ObjectList list;
        prototype->collectObjectsOfKind(list, kz::OBJECT_TYPE_PHYSICS, kz::OBJECT_TYPE_BULLET, false, 0);
        for (int32_t i = 0; i < list.getCount(); ++i, ++bodies) {
            const std::string where = std::string(entry->m_filename.getName().getData()) + " body " +
                                      list[i]->getName().getName().getData();
            SCOPED_TRACE(where);
            MeshObject* mesh = meshOf(list[i]);
            ASSERT_NE(mesh, nullptr);
            const PolygonMeshContainer& container = *mesh->getMesh();
            ASSERT_EQ(container.getSlotCount(PolygonMeshContainer::LayerVisible), 1);
            ASSERT_EQ(container.getSlotCount(PolygonMeshContainer::LayerShadow), 1);
            const ObjectCollection::ObjectInfo* surface =
                materialEntryOf(container, PolygonMeshContainer::LayerVisible);
            const ObjectCollection::ObjectInfo* caster = materialEntryOf(container, PolygonMeshContainer::LayerShadow);
            ASSERT_NE(surface, nullptr);
            ASSERT_NE(caster, nullptr);
            EXPECT_EQ(textOf(*surface, "shader", "filename"), "shaders/geometryDeferred.sd");
            EXPECT_EQ(textOf(*caster, "shader", "filename"), "shaders/geometryShadow.sd");
            materials.insert(surface->m_id);
            // The mesh lies on the body's origin, so that it moves with the body.
            EXPECT_EQ(mesh->getPosition(), kz::Vector3<float>());
            EXPECT_GT(mesh->getRadius(), 0.0f);
        }
    }
    // The ground, ramp, crate, gate, banner, helper, frame, tyre, suit and helmet surfaces.
    EXPECT_GE(bodies, 23 + 12);
    EXPECT_EQ(materials.size(), 10u);
}

TEST_F(SampleMeshData, TheBikesMeshesCoverItsPartsAndHideWithTheirDummies)
{
    BaseObject* model = m_data.library().createObject(bikegen::kSampleBikeModelId, 1, false);
    ASSERT_NE(model, nullptr);
    for (const bikegen::PartSpec& part : bikegen::sampleBikeParts()) {
        SCOPED_TRACE(part.name);
        BaseObject* body = model->findObject(kz::hashString(part.name));
        ASSERT_NE(body, nullptr);
        MeshObject* mesh = meshOf(body);
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->getName().getHash(), kz::hashString(bikegen::meshNameOf(part.name).c_str()));
        const kz::Vector3<float> half =
            part.radius > 0.0f ? kz::Vector3<float>(part.radius, part.radius, part.radius) : part.halfExtents;
        EXPECT_EQ(mesh->getMesh()->getMaximum(), half);
        EXPECT_EQ(mesh->getMesh()->getMinimum(), half * -1.0f);
    }
    // What the bike's hiding switches act on: the meshes below each dummy.
    for (const char* dummy : {"BikeDummy", "RiderDummy"}) {
        kz::ObjectList meshes;
        model->findObject(kz::hashString(dummy))
            ->collectObjectsOfKind(meshes, kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_MESH, false, 0);
        int expected = 0;
        for (const bikegen::PartSpec& part : bikegen::sampleBikeParts())
            expected += part.rider == (std::string(dummy) == "RiderDummy") ? 1 : 0;
        EXPECT_EQ(meshes.getCount(), expected) << dummy;
    }
    model->release();
}

TEST_F(SampleMeshData, TheSurfacesTextureIsInThePack)
{
    // Every surface material's texture input is built from the same picture: one file.
    std::set<std::string> pictures;
    for (const ObjectCollection::ObjectInfo* entry : m_data.library().getRootCategory()->getObjects()) {
        if (entry->m_type != 1 || textOf(*entry, "shader", "filename") != "shaders/geometryDeferred.sd")
            continue;
        const kz::DBNode* sources = entry->m_definition.searchNode(kz::HashKey("sources"));
        ASSERT_NE(sources, nullptr);
        for (const kz::DBNode* source = sources->getFirstChild(); source != nullptr; source = source->getNextSibling())
            if (ObjectCollection::textOf(*source, "name") == "diffuse")
                pictures.insert(ObjectCollection::textOf(*source, "filename").getData());
    }
    ASSERT_EQ(pictures, std::set<std::string>{"images/src/surface.png"});
    // The texture the library loads for the input: "images/materials/<hash of the source key>" and
    // the input's suffix, the key being each channel's source and channel and the picture's name.
    std::string key;
    for (const char* channel : {"0", "1", "2", "3"})
        key += std::string("diffuse") + channel + "images/src/surface.png";
    const std::string texture =
        "images/materials/" + std::to_string(kz::hashString(key.c_str())) + "_diffuse_default.tex";
    std::unique_ptr<kz::file::File> file(
        m_data.files().openFile(kz::String(texture.c_str()), kz::file::FILE_MODE_READ, false));
    ASSERT_NE(file, nullptr) << texture;
    EXPECT_GT(file->getSize(), 0u);
}

} // namespace sample_meshes_test
