/*
 * Checks how triangle counts follow from index counts, when an index buffer's CPU copy survives an
 * upload, and what a mesh holds and lets go of. Sizing a buffer gives it the CPU storage that a
 * lock hands out, and an accepted upload clears its dirty mark. The upload tests share a fixture
 * whose recording back end counts device objects and keeps the uploaded indices, while the mesh
 * tests follow reference counts through release.
 */
#include "kz/graphics/kzBudgetCache.h"
#include "kz/graphics/kzIndexBuffer.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/graphics/kzPolygonMesh.h"
#include "tests/support/GraphicsDoubles.h"

#include <gtest/gtest.h>

namespace {

using kz::graphics::IndexBuffer;
using kz::graphics::PolygonMesh;

TEST(IndexBuffer, CountsFollowTheTopology)
{
    struct Case {
        bool strip;
        bool byPrimitives;
        int32_t given;
        int32_t indices;
        int32_t primitives;
    };
    // A strip of n indices draws n - 2 triangles, so 5 indices give 3 and 4 triangles need 6. A
    // list takes three indices a triangle: 5 / 3 rounds down to 1, and 4 triangles need 12.
    const Case cases[] = {
        {true, false, 5, 5, 3},  {false, false, 5, 5, 1},  {true, true, 4, 6, 4},
        {false, true, 4, 12, 4}, {false, false, 0, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "strip " << k.strip << " by primitives " << k.byPrimitives << " " << k.given);
        IndexBuffer buffer(nullptr, true, k.strip);
        if (k.byPrimitives)
            buffer.setPrimitiveCount(k.given);
        else
            buffer.resize(k.given);
        EXPECT_EQ(buffer.getIndexCount(), k.indices);
        EXPECT_EQ(buffer.getPrimitiveCount(), k.primitives);
        EXPECT_EQ(buffer.getCpuIndexCount(), k.indices);
    }
}

TEST(IndexBuffer, LockModes)
{
    IndexBuffer buffer(nullptr, true, false);
    buffer.resize(3);
    buffer.upload(); // no device buffer without a manager: nothing happens
    EXPECT_TRUE(buffer.isDirty());
    // These modes are refused with null although storage exists; the read lock below succeeds on
    // the same buffer, so the mode alone is the cause.
    for (int32_t mode : {0, 4, -1})
        EXPECT_EQ(buffer.lock(mode), nullptr) << mode;
    EXPECT_NE(buffer.lock(IndexBuffer::LockRead), nullptr);
}

struct UploadFixture : testing::Test {
    // Declared before the manager, which is given its address: it is built first and destroyed
    // last.
    zvtest::RecordingBackEnd backEnd;
    kz::graphics::MaterialManager manager{0, &backEnd};
};

TEST_F(UploadFixture, WithoutKeepingTheIndicesTheyGoToTheDeviceAndLeave)
{
    IndexBuffer buffer(&manager, false, false);
    buffer.resize(3);
    uint16_t* indices = buffer.lock(IndexBuffer::LockWrite);
    ASSERT_NE(indices, nullptr);
    indices[0] = 7;
    indices[1] = 8;
    indices[2] = 9;
    buffer.upload();
    EXPECT_FALSE(buffer.isDirty());
    auto* device = static_cast<zvtest::RecordingFaceBufferData*>(buffer.getDeviceBuffer());
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->m_indices, (std::vector<uint16_t>{7, 8, 9}));
    EXPECT_EQ(device->getOwner(), &buffer);
    // The CPU copy went with the accepted upload, so even a read lock has nothing to return.
    EXPECT_EQ(buffer.lock(IndexBuffer::LockRead), nullptr);
    // A second upload must not replace the device's indices by none.
    buffer.upload();
    EXPECT_EQ(backEnd.m_record.m_faceBuffers, 1);
    EXPECT_EQ(backEnd.m_record.m_uploads, 1);
    EXPECT_EQ(device->m_indices.size(), 3u);
    // Sizing the buffer again gives it storage again.
    buffer.setPrimitiveCount(2);
    EXPECT_NE(buffer.lock(IndexBuffer::LockRead), nullptr);
}

TEST_F(UploadFixture, ARefusedUploadKeepsTheIndicesForTheNextTry)
{
    IndexBuffer buffer(&manager, false, true);
    buffer.resize(4);
    backEnd.m_record.m_refuseUploads = true;
    buffer.upload();
    EXPECT_TRUE(buffer.isDirty());
    EXPECT_NE(buffer.lock(IndexBuffer::LockRead), nullptr);
    backEnd.m_record.m_refuseUploads = false;
    buffer.upload();
    EXPECT_FALSE(buffer.isDirty());
    // One device buffer serves both tries, while the upload count includes the refused one: 1
    // refused + 1 accepted = 2.
    EXPECT_EQ(backEnd.m_record.m_faceBuffers, 1);
    EXPECT_EQ(backEnd.m_record.m_uploads, 2);
}

TEST_F(UploadFixture, KeptIndicesStayAfterUploadAndLockForWritingMarksThemAgain)
{
    IndexBuffer buffer(&manager, true, false);
    buffer.resize(3);
    buffer.upload();
    EXPECT_NE(buffer.lock(IndexBuffer::LockRead), nullptr);
    EXPECT_FALSE(buffer.isDirty());
    // The returned pointer is not needed. Asking for write access marks the buffer by itself,
    // whether or not an index is changed afterwards; the read lock above left it unmarked.
    buffer.lock(IndexBuffer::LockReadWrite);
    EXPECT_TRUE(buffer.isDirty());
}

TEST_F(UploadFixture, MeshesGetTheirBuffersFromTheManagerOrWithoutABackEndHaveNone)
{
    PolygonMesh* mesh = manager.createPolygonMesh(1);
    EXPECT_EQ(backEnd.m_record.m_meshes, 1);
    EXPECT_NE(mesh->getVertexBuffer(), nullptr);
    ASSERT_NE(mesh->getIndexBuffer(), nullptr);
    EXPECT_TRUE(mesh->getIndexBuffer()->keepsCpu());
    EXPECT_EQ(mesh->getIndexBuffer()->getMesh(), mesh);
    EXPECT_EQ(mesh->getReferenceCount(), 1);
    EXPECT_TRUE(mesh->isLoaded());
    mesh->release();

    kz::graphics::MaterialManager headless(0, nullptr);
    PolygonMesh* plain = headless.createPolygonMesh(0);
    // Without a back end there is no vertex buffer, but the index buffer exists and can still be
    // filled and read.
    EXPECT_EQ(plain->getVertexBuffer(), nullptr);
    plain->getIndexBuffer()->resize(3);
    plain->getIndexBuffer()->upload();
    EXPECT_EQ(plain->getIndexBuffer()->getDeviceBuffer(), nullptr);
    EXPECT_NE(plain->getIndexBuffer()->lock(IndexBuffer::LockRead), nullptr) << "indices stay on the CPU";
    plain->release();
}

TEST(PolygonMesh, BonesGrowAndClearingTheLastOneShortensTheList)
{
    PolygonMesh mesh(nullptr, false);
    // Setting slot 2 of an empty list grows it to 3 and fills slots 0 and 1 with -1, the value for
    // no bone. Clearing slot 2 later shortens the list to 2, clearing slot 0 leaves a gap, and
    // clearing slot 7 beyond the end must not grow it.
    mesh.setBone(2, 30);
    EXPECT_EQ(mesh.getBoneCount(), 3);
    EXPECT_EQ(mesh.getBone(0), -1);
    mesh.setBone(0, 10);
    mesh.setBone(1, 20);
    mesh.setBone(2, -1);
    EXPECT_EQ(mesh.getBoneCount(), 2);
    mesh.setBone(0, -1);
    EXPECT_EQ(mesh.getBoneCount(), 2);
    EXPECT_EQ(mesh.getBone(0), -1);
    EXPECT_EQ(mesh.getBone(1), 20);
    EXPECT_EQ(mesh.getBone(5), -1);
    mesh.setBone(7, -1);
    EXPECT_EQ(mesh.getBoneCount(), 2);
}

TEST(PolygonMesh, HoldsItsMaterialAndLeavesItsCacheWhenDestroyed)
{
    auto* material = new kz::graphics::Material();
    kz::graphics::BudgetCache cache(100, false);
    auto* mesh = new PolygonMesh(nullptr, false);
    mesh->setMaterial(material);
    // Setting the same material again must not add a reference: the count of 2 is the test's own
    // and the mesh's.
    mesh->setMaterial(material);
    EXPECT_EQ(material->getReferenceCount(), 2);
    cache.registerObject(mesh);
    EXPECT_TRUE(cache.acquire(mesh)) << "a plain mesh is always loaded";
    // This drops the last reference, since the cache holds none. The destructor has to take the
    // mesh out of the cache, or the cache would keep a pointer to a dead object, and give back the
    // material's reference.
    mesh->release();
    EXPECT_EQ(cache.getRegisteredCount(), 0);
    EXPECT_EQ(cache.getUsed(), 0u);
    EXPECT_EQ(material->getReferenceCount(), 1);
    material->release();
}

} // namespace
