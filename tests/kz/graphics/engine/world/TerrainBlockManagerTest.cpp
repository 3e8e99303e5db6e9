/*
 * Checks the terrain block manager that covers the ground around the camera with 33 square blocks
 * in five nested levels of detail. The fixture feeds it a slope whose heights are computable at
 * any sample, so windows read, vertex bytes and shader constants can be compared with worked
 * numbers. A camera move goes through update, which snaps the focus per level and queues a job;
 * the job reads heights and fills vertex data, a later update moves the blocks, and uploadBlocks
 * copies the data to the vertex buffers. The last tests cover attaching blocks to a scene table
 * and a terrain creating its manager through a hook.
 */
#include "kz/base/kzMemoryStream.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/scene/kzObjectSerializer.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"
#include "kz/graphics/engine/kzPolygonMeshContainer.h"
#include "kz/graphics/engine/world/kzTerrainBlockManagerGame.h"
#include "kz/graphics/engine/world/kzTerrainHeightSource.h"
#include "kz/graphics/engine/world/kzWorldRender.h"
#include "kz/graphics/kzIndexBuffer.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzPolygonMesh.h"
#include "kz/graphics/virtualtexture/kzVirtualTexture.h"
#include "kz/thread/kzWorkManager.h"
#include "tests/kz/graphics/engine/world/WorldTestKit.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <bit>
#include <set>
#include <vector>

namespace {

using kz::Vector3;
using kz::graphics::engine::Camera;
using kz::graphics::engine::TerrainBlockManagerGame;
using kz::graphics::engine::TerrainObject;
using Block = TerrainBlockManagerGame::Block;

// Heights of a known slope: +8 per sample in x, +24 per sample in z, +100 per level.
uint16_t slopeHeight(int32_t level, int32_t x, int32_t z)
{
    // The mask keeps the low 16 bits, so large coordinates wrap. Level 0 at sample (4044, 4044)
    // sums to 130408 and is stored as 64872.
    return uint16_t((1000 + 8 * x + 24 * z + 100 * level) & 0xFFFF);
}

// One recorded call of readWindow, in the order of its arguments: the level, the first sample in x
// and z, and the side of the square window in samples.
struct Read {
    int32_t level, x, z, n;
};

// Serves the slope and logs each request. The manager owns the source, so the log is a reference
// to a vector in the fixture, where the test can read and clear it.
class SlopeSource : public kz::graphics::engine::TerrainHeightSource {
public:
    explicit SlopeSource(std::vector<Read>& reads) : m_reads(reads) {}
    // The stride counts uint16_t elements, not bytes, and may exceed n; elements past n in a row
    // are left untouched.
    void readWindow(int32_t level, int32_t x, int32_t z, int32_t n, uint16_t* out, int32_t stride) override
    {
        m_reads.push_back({level, x, z, n});
        for (int32_t r = 0; r < n; ++r)
            for (int32_t c = 0; c < n; ++c)
                out[r * stride + c] = slopeHeight(level, x + c, z + r);
    }
    std::vector<Read>& m_reads;
};

// A work manager that keeps the job until the test runs it.
class HeldWork : public kz::thread::WorkManager {
public:
    // The job is only stored, neither run nor owned here. That lets a test look at the manager's
    // state between queuing and completion.
    void addJob(kz::thread::Job* job, bool) override { m_jobs.push_back(job); }
    int32_t getQueuedCount() override { return int32_t(m_jobs.size()); }
    kz::thread::Job* takeJob() override { return nullptr; }
    bool isIdle() override { return m_jobs.empty(); }
    // Waiting runs the held jobs on the calling thread, since no worker exists that could ever
    // finish them.
    void waitUntilIdle() override { runAll(); }
    void terminateWorkers() override {}
    void setWorkerPaused(int32_t, bool) override {}
    int32_t getWorkerCount() const override { return 1; }
    // The list is swapped out before the loop, so a job that queues another one does not disturb
    // the iteration; the new job lands in the emptied m_jobs and stays there for the next call.
    void runAll()
    {
        std::vector<kz::thread::Job*> jobs;
        jobs.swap(m_jobs);
        for (kz::thread::Job* job : jobs)
            job->execute();
    }
    std::vector<kz::thread::Job*> m_jobs;
};

class TerrainBlocks : public testing::Test {
protected:
    void SetUp() override
    {
        kz::registerService(&m_texture, kz::ServiceVirtualTexture);
        // Null is passed for the first two arguments, so the blocks stand alone without a terrain
        // object behind them. Every height comes from the slope source.
        m_manager = std::make_unique<TerrainBlockManagerGame>(nullptr, nullptr, std::make_unique<SlopeSource>(m_reads));
        m_camera = new Camera();
    }
    void TearDown() override
    {
        m_manager.reset();
        m_camera->release();
        kz::unregisterService(kz::ServiceWorkManager);
    }

    // The camera at (x, 10, z) looking nearly straight down: the focus is (x, z + 0.002).
    void placeCamera(float x, float z)
    {
        m_camera->setPosition(Vector3<float>(x, 10.0f, z));
        m_camera->lookAt(Vector3<float>(x, 0.0f, z + 0.001f));
        m_camera->updateTransformMatrix();
    }
    // One camera step as a frame would do it. With held work a full cycle needs two of these: one
    // to queue the job and, after the job has run, one to move the blocks.
    void look(float x, float z)
    {
        placeCamera(x, z);
        m_manager->update(m_camera);
    }

    // Each vertex buffer keeps a running count of its maps, so a test takes the difference of two
    // totals to learn how many uploads happened in between.
    int totalMaps() const
    {
        int maps = 0;
        for (int32_t i = 0; i < TerrainBlockManagerGame::kBlockCount; ++i)
            maps += worldtest::kept(m_manager->getBlock(i).m_mesh->getVertexBuffer()).m_maps;
        return maps;
    }

    // Members are destroyed in reverse order, so the registry and services are still there when
    // the texture goes. The read log is likewise declared before the manager whose source writes
    // to it.
    kz::ServiceRegistry m_registry;
    worldtest::WorldServices m_services;
    kz::graphics::engine::VirtualTexture m_texture;
    std::vector<Read> m_reads;
    std::unique_ptr<TerrainBlockManagerGame> m_manager;
    Camera* m_camera = nullptr;
};

// Looks at a freshly built manager, before any update: each block still sits at its plain ring
// offset, with no snapped focus added.
TEST_F(TerrainBlocks, TheBlockTableFollowsTheRings)
{
    struct Expect {
        int32_t record;
        float offsetX, offsetZ, size, step;
        int32_t level, side;
        uint8_t edges;
    };
    // Each level is a 3 by 3 square whose middle is filled by the levels inside it: 3 × 49.5 =
    // 148.5 is the block size of level 2. The edge bits are 1 for the low z side, 2 for high z, 4
    // for low x and 8 for high x, set where a coarser level adjoins. Record 0 lies at the low x,
    // low z corner, so it has 1 + 4 = 5. Level 4 has nothing coarser outside it and gets 0.
    const Expect table[] = {
        {4, 0.0f, 0.0f, 49.5f, 1.0f, 0, 103, 15},          {0, -49.5f, -49.5f, 49.5f, 3.0f, 1, 37, 5},
        {1, 0.0f, -49.5f, 49.5f, 3.0f, 1, 37, 1},          {5, 49.5f, 0.0f, 49.5f, 3.0f, 1, 37, 8},
        {8, 49.5f, 49.5f, 49.5f, 3.0f, 1, 37, 10},         {9, -148.5f, -148.5f, 148.5f, 9.0f, 2, 37, 5},
        {12, -148.5f, 0.0f, 148.5f, 9.0f, 2, 37, 4},       {13, 148.5f, 0.0f, 148.5f, 9.0f, 2, 37, 8},        {16, 148.5f, 148.5f, 148.5f, 9.0f, 2, 37, 10},
        {17, -445.5f, -445.5f, 445.5f, 27.0f, 3, 37, 5},   {22, -445.5f, 445.5f, 445.5f, 27.0f, 3, 37, 6},
        {25, -1336.5f, -1336.5f, 1336.5f, 81.0f, 4, 37, 0}, {32, 1336.5f, 1336.5f, 1336.5f, 81.0f, 4, 37, 0},
    };
    for (const Expect& expect : table) {
        SCOPED_TRACE(expect.record);
        const Block& block = m_manager->getBlock(expect.record);
        EXPECT_EQ(block.m_offsetX, expect.offsetX);
        EXPECT_EQ(block.m_offsetZ, expect.offsetZ);
        EXPECT_EQ(block.size(), expect.size);
        EXPECT_EQ(block.m_step, expect.step);
        EXPECT_EQ(block.m_level, expect.level);
        EXPECT_EQ(block.m_side, expect.side);
        EXPECT_EQ(block.m_edges, expect.edges);
        EXPECT_EQ(block.m_vertexData.size(), size_t(expect.side * expect.side * 4));
        EXPECT_EQ(block.m_mesh->getVertexBuffer()->getCount(), uint32_t(expect.side * expect.side));
        EXPECT_EQ(block.m_mesh->getMaterial(), m_manager->getDummyMaterial());
        // The radius is half the diagonal of the square, about 35 for a size of 49.5, so the
        // circle reaches the corners.
        EXPECT_NEAR(block.m_object->getRadius(), expect.size * 1.4142f * 0.5f, 1e-3f);
        const Vector3<float> at = block.m_object->getPosition();
        EXPECT_EQ(at.x, expect.offsetX);
        EXPECT_EQ(at.z, expect.offsetZ);

        // Geometry, page-request and shadow layers with the block's detail of shader, and the box.
        const kz::graphics::PolygonMeshContainer* container = block.m_object->getMesh();
        const bool high = expect.record == TerrainBlockManagerGame::kCentreBlock;
        // The order of this list matches the shader pairs: index 2k is the detailed version and 2k
        // + 1 the simple one. For a block outside the centre, k = 2 gives layer 1 with shader 5,
        // the low shadow shader.
        const int32_t layers[3] = {0, 3, 1};
        for (int32_t k = 0; k < 3; ++k) {
            ASSERT_EQ(container->getSlotCount(layers[k]), 1);
            EXPECT_EQ(container->getMesh(layers[k], 0), block.m_mesh);
            EXPECT_EQ(container->getShaderOverride(layers[k], 0), m_manager->getShader(2 * k + (high ? 0 : 1)));
        }
        // The box is stored as raw words, so the floats are recovered by bit pattern, not by
        // conversion. Positions become fractions of a 4096 wide area centred on the origin: record
        // 0 starts at (2048 - 24.75 - 49.5) / 4096, about 0.4819.
        const auto box = container->getVtRecord(0);
        EXPECT_FLOAT_EQ(std::bit_cast<float>(box[0]), (2048.0f - expect.size / 2 + expect.offsetX) / 4096.0f);
        EXPECT_FLOAT_EQ(std::bit_cast<float>(box[2]), expect.size / 4096.0f);
    }
    EXPECT_STREQ(m_manager->getDummyMaterial()->getName().getName().getData(), "TRN_MAT_DUMMY");
    EXPECT_EQ(m_manager->getDummyMaterial()->getShader(), m_manager->getShader(0));
    const char* names[6] = {"shaders/geometryterraingamehigh.sd",     "shaders/geometryterraingamelow.sd",
                            "shaders/vtpagerequestterraingamehigh.sd", "shaders/vtpagerequestterraingamelow.sd",
                            "shaders/shadowterrainhigh.sd",           "shaders/shadowterrainlow.sd"};
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_STREQ(m_manager->getShader(i)->getName().getName().getData(), names[i]);
}

// Every triangle has three distinct vertices; vertices on a flagged edge are every third one.
TEST_F(TerrainBlocks, IndexListsSnapTheFlaggedEdgesWithoutDegenerateTriangles)
{
    struct Case {
        int32_t n;
        uint8_t edges;
        size_t triangles;
    };
    // A flagged edge of 36 quads loses one triangle per quad but every third one: 24 per edge.
    const Case cases[] = {{37, 0, 2 * 36 * 36}, {37, 1, 2 * 36 * 36 - 24}, {37, 2, 2 * 36 * 36 - 24},
                          {37, 4, 2 * 36 * 36 - 24}, {37, 8, 2 * 36 * 36 - 24}, {37, 5, 2 * 36 * 36 - 48},
                          {103, 15, 2 * 102 * 102 - 4 * 68}};
    // Both sides have a quad count divisible by three, 36 and 102, so the last vertex of an edge
    // is itself a kept one. The centre loses 68 triangles on each of four edges: 20808 - 272 =
    // 20536. Two edges meeting in a corner, as in flags 5, simply add their losses.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "n " << c.n << " edges " << int(c.edges));
        const std::vector<uint16_t> indices = TerrainBlockManagerGame::buildIndices(c.n, c.edges);
        ASSERT_EQ(indices.size() % 3, 0u);
        EXPECT_EQ(indices.size() / 3, c.triangles);
        // Collects the vertices that triangles refer to. The skipped edge vertices still exist in
        // the vertex data; they just must not appear in the list.
        std::set<int32_t> used;
        for (size_t t = 0; t < indices.size(); t += 3) {
            EXPECT_TRUE(indices[t] != indices[t + 1] && indices[t + 1] != indices[t + 2] && indices[t] != indices[t + 2]);
            for (size_t k = 0; k < 3; ++k) {
                ASSERT_LT(indices[t + k], c.n * c.n);
                used.insert(indices[t + k]);
            }
        }
        for (int32_t v : used) {
            const int32_t row = v / c.n;
            const int32_t column = v % c.n;
            // The neighbour across a flagged edge has three times the step, so it has a vertex
            // only at every third one here. Any other vertex used on that edge could leave a gap
            // between the two surfaces.
            if (((c.edges & 1) && row == 0) || ((c.edges & 2) && row == c.n - 1)) {
                EXPECT_EQ(column % 3, 0) << "row " << row;
            }
            if (((c.edges & 4) && column == 0) || ((c.edges & 8) && column == c.n - 1)) {
                EXPECT_EQ(row % 3, 0) << "column " << column;
            }
        }
    }
    // The centre block's mesh holds the list for its flags.
    const Block& centre = m_manager->getBlock(TerrainBlockManagerGame::kCentreBlock);
    const std::vector<uint16_t> expected = TerrainBlockManagerGame::buildIndices(103, 15);
    kz::graphics::IndexBuffer* list = centre.m_mesh->getIndexBuffer();
    // The counts must agree before the comparison below, which reads as many stored indices as the
    // expected list holds.
    ASSERT_EQ(list->getIndexCount(), int32_t(expected.size()));
    const uint16_t* stored = list->lock(kz::graphics::IndexBuffer::LockRead);
    ASSERT_NE(stored, nullptr);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), stored));
}

TEST_F(TerrainBlocks, VertexBytesAndConstantsOverAKnownSlope)
{
    // No held work is registered here, so this single step is expected to read all 33 windows and
    // reach the moved state, ready for the upload.
    look(0.0f, 0.0f);
    ASSERT_EQ(m_manager->getState(), TerrainBlockManagerGame::StateMoved);
    ASSERT_EQ(m_reads.size(), 33u);
    m_manager->uploadBlocks();
    EXPECT_EQ(m_manager->getState(), TerrainBlockManagerGame::StateIdle);

    // Focus (0, 0): level 0 snaps to 42 (sample origin 4180), level 1 to 40.5 (4177).
    struct Expect {
        int32_t record, level, x, z, n;
    };
    // Windows are one sample wider than the block, 104 for 103 vertices and 38 for 37, because the
    // slope at a vertex is the difference to the next sample in x and z. The origins come to 4044
    // at level 0 and 1314 at level 1.
    const Expect reads[] = {{4, 0, 4180 - 50 - 86, 4180 - 50 - 86, 104}, {0, 1, 1359 - 17 - 28, 1359 - 17 - 28, 38}};
    for (const Expect& expect : reads) {
        SCOPED_TRACE(expect.record);
        const Block& block = m_manager->getBlock(expect.record);
        const auto found = std::find_if(m_reads.begin(), m_reads.end(), [&](const Read& read) {
            return read.level == expect.level && read.x == expect.x && read.z == expect.z && read.n == expect.n;
        });
        ASSERT_NE(found, m_reads.end());
        // Byte 0: +8 per sample / (4 × step) − 128; byte 1: +24 likewise; bytes 2-3 the height.
        const int32_t dx = 8 / int32_t(4 * block.m_step) - 128;
        // With step 1 the slopes are 8 / 4 = 2 and 24 / 4 = 6, stored as 130 and 134. With step 3
        // the division by 12 drops the fraction, giving 0 and 2, stored as 128 and 130.
        const int32_t dz = 24 / int32_t(4 * block.m_step) - 128;
        // The first vertex, its neighbours in x and z, and the last vertex, which depends on the
        // extra row and column. None of them straddles the 16-bit wrap of the slope.
        for (int32_t v : {0, 1, block.m_side, block.m_side * block.m_side - 1}) {
            const uint8_t* bytes = block.m_vertexData.data() + 4 * v;
            const uint16_t h = slopeHeight(expect.level, expect.x + v % block.m_side, expect.z + v / block.m_side);
            EXPECT_EQ(bytes[0], uint8_t(dx));
            EXPECT_EQ(bytes[1], uint8_t(dz));
            EXPECT_EQ(bytes[2] | bytes[3] << 8, h);
        }
        // The uploaded vertices are the block's data.
        const auto& uploaded = worldtest::kept(block.m_mesh->getVertexBuffer()).m_bytes;
        EXPECT_TRUE(std::equal(block.m_vertexData.begin(), block.m_vertexData.end(), uploaded.begin()));
    }

    const Block& centre = m_manager->getBlock(TerrainBlockManagerGame::kCentreBlock);
    auto* buffer = static_cast<worldtest::KeepingRenderStateCache::Buffer*>(
        m_services.m_constants.findConstantBuffer(centre.m_mesh, centre.m_object));
    ASSERT_NE(buffer, nullptr);
    // The snapped focus minus 43.25, the same shift that separates a block's object position from
    // its group position: -1.25 / 128 = -0.009765625.
    const float offset = (42.0f - 43.25f) / 128.0f;
    // The block's corner and size as fractions of 4096, then the size in world units, a zero, and
    // the offset for x and z. The centre block has no ring offset, so its corner is just half a
    // size below the middle.
    const float expected[8] = {(2048.0f - 24.75f) / 4096.0f, (2048.0f - 24.75f) / 4096.0f, 49.5f / 4096.0f, 49.5f / 4096.0f,
                               49.5f, 0.0f, offset, offset};
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(buffer->m_vertex[size_t(i)], expected[i]) << i;

    // A slope steeper than the byte holds wraps modulo 256 (the stored form).
    std::vector<uint16_t> window(4 * 4, 0);
    // A 4 by 4 window serves 3 by 3 vertices. Vertex 0 sees a rise of 800, so 800 / 4 - 128 = 72.
    // Vertex 1 sees the fall back to 0, so -200 - 128 = -328, which is stored as 184.
    window[1] = 4 * 200;
    uint8_t bytes[3 * 3 * 4];
    TerrainBlockManagerGame::fillVertexData(window.data(), 3, 1.0f, bytes);
    EXPECT_EQ(bytes[0], uint8_t(200 - 128));
    EXPECT_EQ(bytes[4], uint8_t(-200 - 128));
}

// Walks the whole cycle. An update takes idle to queued when a level's snapped focus changes, the
// job takes queued to ready, the next update takes ready to moved, and uploadBlocks takes moved
// back to idle.
TEST_F(TerrainBlocks, TheStateMachineQueuesOnlyWhatMoved)
{
    HeldWork work;
    // Registered before the first camera step, so that the job is held and the queued and ready
    // states can be observed.
    kz::registerService(&work, kz::ServiceWorkManager);
    look(0.0f, 0.0f);
    EXPECT_EQ(m_manager->getState(), TerrainBlockManagerGame::StateQueued);
    ASSERT_EQ(work.m_jobs.size(), 1u);
    EXPECT_STREQ(work.m_jobs[0]->getName(), "kz::graphics::engine::TerrainBlockManagerGame::TerrainBlockManagerGame");
    // While the job is queued, further moves are not acted on.
    look(500.0f, 500.0f);
    EXPECT_EQ(work.m_jobs.size(), 1u);
    work.runAll();
    EXPECT_EQ(m_manager->getState(), TerrainBlockManagerGame::StateReady);
    m_manager->uploadBlocks();
    EXPECT_EQ(m_manager->getState(), TerrainBlockManagerGame::StateReady) << "nothing is uploaded before the move";
    look(0.0f, 0.0f);
    EXPECT_EQ(m_manager->getState(), TerrainBlockManagerGame::StateMoved);
    float fx = 0.0f, fz = 0.0f;
    m_texture.getPendingDetailFocus(fx, fz);
    // The expected focus is the level 0 snap for the origin, 42, and not one for the camera
    // position that was passed while the job was queued.
    EXPECT_FLOAT_EQ(fx, 42.0f / 4096.0f);
    EXPECT_FLOAT_EQ(fz, 42.0f / 4096.0f);
    m_manager->uploadBlocks();
    ASSERT_EQ(m_manager->getState(), TerrainBlockManagerGame::StateIdle);

    // Inside the same 1.5 cell of level 0: nothing queued.
    m_reads.clear();
    // The numbers fit rounding the focus plus 43.25 down to a multiple of 1.5. Here x gives 43.45
    // and z gives 42.85, and both still land on 42.
    look(0.2f, -0.4f);
    EXPECT_TRUE(work.m_jobs.empty());
    EXPECT_EQ(m_manager->getState(), TerrainBlockManagerGame::StateIdle);

    // Forced: all five levels, all 33 blocks, even without a move.
    m_manager->forceRebuild();
    look(0.2f, -0.4f);
    for (int32_t k = 0; k < TerrainBlockManagerGame::kLevelCount; ++k)
        EXPECT_EQ(m_manager->getLevel(k).m_changed, 1) << k;
    work.runAll();
    EXPECT_EQ(m_reads.size(), 33u);
    // The camera has not moved, but this step is still needed: uploadBlocks does nothing until an
    // update has turned ready into moved.
    look(0.2f, -0.4f);
    m_manager->uploadBlocks();

    // Only level 0 moves (42 to 43.5): the centre block alone is recomputed, all 33 move and upload.
    m_reads.clear();
    // Taken after the forced upload, so only the uploads of the next cycle count.
    const int mapsBefore = totalMaps();
    // A focus of 1 gives 44.25, which rounds down to 43.5 and so crosses one cell of level 0. The
    // coarser levels keep their snapped focus.
    look(1.0f, 0.0f);
    for (int32_t k = 0; k < TerrainBlockManagerGame::kLevelCount; ++k)
        EXPECT_EQ(m_manager->getLevel(k).m_changed, k == 0 ? 1 : 0) << k;
    work.runAll();
    ASSERT_EQ(m_reads.size(), 1u);
    EXPECT_EQ(m_reads[0].level, 0);
    look(1.0f, 0.0f);
    m_manager->uploadBlocks();
    EXPECT_EQ(totalMaps() - mapsBefore, 33);
    for (int32_t i = 0; i < TerrainBlockManagerGame::kBlockCount; ++i) {
        const Block& block = m_manager->getBlock(i);
        // Each block follows the snapped focus of its own level, which is why levels can move
        // separately. For the centre block after this move the object is at 43.5 - 43.25 = 0.25
        // and the group at 43.5.
        const float snapped = m_manager->getLevel(block.m_level).m_snapped[0];
        EXPECT_FLOAT_EQ(block.m_object->getPosition().x, block.m_offsetX + snapped - 43.25f) << i;
        EXPECT_FLOAT_EQ(block.m_group->getPosition().x, block.m_offsetX + snapped) << i;
    }
    EXPECT_FLOAT_EQ(m_manager->getLevel(0).m_snapped[0], 43.5f);
}

TEST_F(TerrainBlocks, SceneTableAndVisibility)
{
    // The trees are locals and are gone before TearDown runs, so this test destroys the manager
    // itself while they still exist.
    kz::Octree<kz::OctreeItem> first(8192.0f, 1.0f);
    kz::Octree<kz::OctreeItem> second(8192.0f, 1.0f);
    m_manager->setSceneTable(true, &first);
    EXPECT_EQ(first.getCount(), 33);
    EXPECT_TRUE(m_manager->isAttached());
    // The same flag again: only the stored table changes.
    m_manager->setSceneTable(true, &second);
    EXPECT_EQ(first.getCount(), 33);
    EXPECT_EQ(second.getCount(), 0);
    EXPECT_EQ(m_manager->getSceneTable(), &second);
    // The stored table is pointed back at the tree that really holds the blocks before they are
    // detached.
    m_manager->setSceneTable(true, &first);
    m_manager->setSceneTable(false, &first);
    EXPECT_EQ(first.getCount(), 0);
    // Attached once more so that the destruction at the end has blocks to remove.
    m_manager->setSceneTable(true, &first);

    m_manager->setVisible(false);
    for (int32_t i = 0; i < TerrainBlockManagerGame::kBlockCount; ++i)
        EXPECT_NE(m_manager->getBlock(i).m_object->getFlags() & kz::OBJECT_FLAG_HIDE, 0) << i;
    m_manager->setVisible(true);
    for (int32_t i = 0; i < TerrainBlockManagerGame::kBlockCount; ++i)
        EXPECT_EQ(m_manager->getBlock(i).m_object->getFlags() & kz::OBJECT_FLAG_HIDE, 0) << i;
    // Destroyed while attached: the blocks leave the table.
    m_manager.reset();
    EXPECT_EQ(first.getCount(), 0);
}

// The world's hook, counting the managers it makes (a new one may take the address of the one it
// replaces).
int s_blockManagersMade = 0;
// The hook is a plain function pointer and cannot carry state, so the wrapped function and the
// counter live at file scope.
kz::graphics::engine::TerrainBlockManager* (*s_worldBlockManagerHook)(
    TerrainObject&, kz::graphics::engine::TerrainHeightMap&) = nullptr;
kz::graphics::engine::TerrainBlockManager* countedBlockManager(TerrainObject& terrain,
                                                               kz::graphics::engine::TerrainHeightMap& map)
{
    ++s_blockManagersMade;
    return s_worldBlockManagerHook(terrain, map);
}

// A terrain read through the object serializer gets its manager from the hook; a second readAfter
// replaces it, and a terrain in a scene hands the new blocks the scene's table.
TEST_F(TerrainBlocks, TheTerrainMakesItsManagerThroughTheHook)
{
    m_manager.reset();
    kz::graphics::engine::registerTerrainKinds();
    kz::graphics::engine::registerWorldRender();
    // Read only after the registrations above, because the wrapper calls the saved pointer without
    // testing it for null.
    kz::graphics::engine::TerrainHooks hooks = kz::graphics::engine::getTerrainHooks();
    s_worldBlockManagerHook = hooks.createBlockManager;
    hooks.createBlockManager = countedBlockManager;
    kz::graphics::engine::setTerrainHooks(hooks);
    // The counter outlives a single test, so a repeated run has to start from zero again.
    s_blockManagersMade = 0;
    auto* source = new TerrainObject();
    source->setName(kz::HashKey("ground", true));
    kz::MemoryStream out(kz::BaseStream::FLAG_BINARY);
    kz::graphics::engine::ObjectSerializer writer;
    ASSERT_TRUE(writer.write(out, source));
    source->release();

    zvtest::LogCapture quiet;
    // The reader works directly on the bytes of the first stream and is told not to own them. That
    // stream is declared earlier, so it outlives this one.
    kz::MemoryStream in(out.getData(), out.getSize(), kz::BaseStream::FLAG_BINARY | kz::BaseStream::FLAG_NOT_OWNER);
    kz::graphics::engine::ObjectSerializer reader;
    auto* terrain = dynamic_cast<TerrainObject*>(reader.read(in, nullptr));
    ASSERT_NE(terrain, nullptr);
    // Reading the record alone makes no manager; that happens in readAfter.
    EXPECT_EQ(terrain->getBlockManager(), nullptr);
    // The heights load after the record (the track's terrain chunk calls it); their files are
    // missing here, so every window reads zeros.
    kz::MemoryStream empty(0, true, kz::BaseStream::FLAG_BINARY);
    terrain->readAfter(empty);
    auto* manager = dynamic_cast<TerrainBlockManagerGame*>(terrain->getBlockManager());
    EXPECT_NE(manager, nullptr);

    kz::Octree<kz::OctreeItem> scene(8192.0f, 1.0f);
    auto* item = new kz::OctreeItem();
    // The extra reference is for the item, so the terrain stays valid until the test's own release
    // at the end.
    terrain->addRef();
    item->attachObject(terrain);
    scene.addObject(item);
    // One entry for the terrain's item and 33 for the blocks, which enter the scene along with it.
    EXPECT_EQ(scene.getCount(), 34);
    EXPECT_EQ(terrain->getSceneTable(), &scene);

    terrain->readAfter(empty);
    EXPECT_NE(terrain->getBlockManager(), nullptr);
    // The count settles it where comparing pointers could not, as the new manager may reuse the
    // old one's address.
    EXPECT_EQ(s_blockManagersMade, 2) << "the second read made a manager of its own";
    EXPECT_EQ(scene.getCount(), 34) << "the old blocks left, the new ones came";
    EXPECT_TRUE(static_cast<TerrainBlockManagerGame*>(terrain->getBlockManager())->isAttached());

    placeCamera(0.0f, 0.0f);
    // Drives the manager by way of the terrain, visibility first to hand over the camera. Nothing
    // is compared here; the calls only have to run through.
    terrain->updateVisibility(m_camera);
    terrain->updateBlockManager();
    // Removing the terrain's item also takes its 33 blocks out, so the count drops from 34
    // straight to 0.
    scene.removeObject(item);
    EXPECT_EQ(scene.getCount(), 0);
    item->deleteAttachedObjects();
    delete item;
    terrain->release();
    // The hooks are global and would otherwise keep the counting wrapper in place for terrains
    // made by later tests.
    kz::graphics::engine::setTerrainHooks(kz::graphics::engine::TerrainHooks());
}

} // namespace
