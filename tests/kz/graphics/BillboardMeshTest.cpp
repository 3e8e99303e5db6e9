/*
 * Checks the starting state of billboard meshes and how a container combines its levels. A
 * container keeps references to the meshes and materials of its levels, widens its box and
 * farthest distance as levels arrive, and shares those meshes and materials with its clones. The
 * tests hold their own references too, so they can read the counts after the containers are gone.
 */
#include "kz/graphics/kzBillboardMesh.h"
#include "kz/graphics/kzBillboardMeshContainer.h"
#include "kz/graphics/kzMaterial.h"

#include <gtest/gtest.h>

namespace {

using kz::Vector3;
using kz::graphics::BillboardMesh;
using kz::graphics::BillboardMeshContainer;

TEST(BillboardMesh, RecordsStartZeroedAndTheBoxEmpty)
{
    auto* mesh = new BillboardMesh(3);
    ASSERT_EQ(mesh->getCount(), 3);
    for (int32_t i = 0; i < 3; ++i) {
        for (int32_t f = 0; f < BillboardMesh::kRecordFloats; ++f)
            EXPECT_EQ(mesh->getRecord(i)[f], 0.0f);
    }
    // An empty box has its minimum above its maximum, so it cannot be mistaken for a box around
    // one point.
    EXPECT_GT(mesh->getMinimum().x, mesh->getMaximum().x);
    mesh->release();
    // A negative count is taken as zero.
    auto* none = new BillboardMesh(-4);
    EXPECT_EQ(none->getCount(), 0);
    none->release();
}

TEST(BillboardMeshContainer, LevelsKeepTheFarthestDistanceAndABoxHoldingTheOrigin)
{
    const struct {
        const char* name;
        bool nearFirst;
    } orders[] = {{"near level first", true}, {"far level first", false}};
    // Both orders must end in the same box and distance, so neither may depend on which level came
    // last.
    for (const auto& order : orders) {
        SCOPED_TRACE(order.name);
        auto* nearMesh = new BillboardMesh(1);
        nearMesh->setBounds(Vector3<float>(2, 3, 4), Vector3<float>(5, 6, 7));
        auto* farMesh = new BillboardMesh(2);
        farMesh->setBounds(Vector3<float>(1, -2, 3), Vector3<float>(4, 5, 6));
        auto* material = new kz::graphics::Material();

        auto* container = new BillboardMeshContainer();
        if (order.nearFirst) {
            container->addLevel(nearMesh, material, 0, 50);
            container->addLevel(farMesh, nullptr, 50, 400);
        } else {
            container->addLevel(farMesh, nullptr, 50, 400);
            container->addLevel(nearMesh, material, 0, 50);
        }
        // A level without a mesh is ignored: its 800 does not raise the farthest distance, and it
        // takes no reference to the material.
        container->addLevel(nullptr, material, 400, 800);
        EXPECT_EQ(container->getLevelCount(), 2);
        EXPECT_EQ(container->getFarthestDistance(), 400.0f);
        // The origin counts as a point of the box: x is min(0, 2, 1) = 0, y is min(0, 3, -2) = -2
        // and z is min(0, 4, 3) = 0.
        EXPECT_EQ(container->getMinimum(), Vector3<float>(0, -2, 0));
        EXPECT_EQ(container->getMaximum(), Vector3<float>(5, 6, 7));
        EXPECT_EQ(material->getReferenceCount(), 2);

        BillboardMeshContainer* copy = container->clone();
        ASSERT_EQ(copy->getLevelCount(), 2);
        for (int32_t i = 0; i < 2; ++i) {
            EXPECT_EQ(copy->getLevel(i).m_mesh.get(), container->getLevel(i).m_mesh.get());
            EXPECT_EQ(copy->getLevel(i).m_material.get(), container->getLevel(i).m_material.get());
            EXPECT_EQ(copy->getLevel(i).m_far, container->getLevel(i).m_far);
        }
        EXPECT_EQ(copy->getFarthestDistance(), 400.0f);
        // One reference each for the test, the container and the clone.
        EXPECT_EQ(nearMesh->getReferenceCount(), 3);

        container->release();
        copy->release();
        EXPECT_EQ(nearMesh->getReferenceCount(), 1);
        EXPECT_EQ(material->getReferenceCount(), 1);
        nearMesh->release();
        farMesh->release();
        material->release();
    }
    // An empty container's box is the origin alone.
    auto* empty = new BillboardMeshContainer();
    EXPECT_EQ(empty->getMinimum(), Vector3<float>(0, 0, 0));
    EXPECT_EQ(empty->getMaximum(), Vector3<float>(0, 0, 0));
    EXPECT_EQ(empty->getFarthestDistance(), 0.0f);
    empty->release();
}

} // namespace
