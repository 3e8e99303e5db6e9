/*
 * Loads decal lists into the block renderer and checks the grid they fill, the object decals added
 * to it, material picking and the draws made for a page. The fixture registers the services, and
 * make() creates a renderer, loads one world's lists and waits for the load to end before a test
 * reads its blocks. DrawRecorder copies the renderer's constants at each draw, so every recorded
 * draw keeps the values it was made with. Texture binds of the pixel stage go to a list of their
 * own. The last test needs no fixture, as it calls static functions only.
 */
#include "kz/graphics/virtualtexture/kzVTBlockRendererGame.h"

#include "kz/graphics/engine/kzDecalPolygonData.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/graphics/engine/terrain/kzTerrainObject.h"
#include "kz/graphics/kzHalfFloat.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/graphics/kzRenderer.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzShaderData.h"
#include "kz/graphics/kzTextureAtlas.h"
#include "kz/graphics/kzVertexBuffer.h"
#include "kz/system/kzServiceRegistry.h"
#include "tests/support/GraphicsDoubles.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RenderStateCacheDouble.h"
#include "tests/support/SoftwareTextureManager.h"
#include "tests/support/SoftwareTextures.h"
#include "tests/kz/graphics/virtualtexture/VTTestKit.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using kz::graphics::engine::DecalPolygonData;
using kz::graphics::engine::TerrainModificationRecord;
using kz::graphics::engine::TerrainModificationRegistry;
using kz::graphics::engine::VTBlockRendererGame;

// Texels along one side of a block, so a block's centre lies at 16384. The first test checks that
// the loaded lists give the same size, and the cut list below writes it into its header.
constexpr int32_t kBlockSize = 32768;

const zvtest::ScratchFolder& decalLists()
{
    return vttest::scriptFiles("decal_lists.py");
}

// A vertex buffer that maps its own bytes and keeps the kinds it was mapped with.
class MappedVertexBuffer : public kz::graphics::VertexBuffer {
public:
    bool createFromMemory(kz::graphics::Shader*, uint32_t, const void*, uint32_t) override { return true; }
    // Returns the start of the same storage for every kind, so a discarding map neither moves nor
    // clears it. The caller adds its own offset.
    void* map(int32_t kind) override
    {
        m_kinds.push_back(kind);
        return m_bytes.data();
    }
    // Twelve bytes for each ring vertex. With the 2730 vertices the ring test counts on, that is
    // 32760 bytes, so a write at the last vertex still fits.
    std::vector<uint8_t> m_bytes = std::vector<uint8_t>(VTBlockRendererGame::kRingVertices * 12);
    std::vector<int32_t> m_kinds;
};

class MappingBackEnd : public zvtest::RecordingBackEnd {
public:
    kz::graphics::VertexBufferFactory* createVertexBufferFactory() override { return new Factory(); }

private:
    struct Factory : kz::graphics::VertexBufferFactory {
        kz::graphics::VertexBuffer* createVertexBuffer() override { return new MappedVertexBuffer(); }
    };
};

// One draw the block renderer made, with the constants it wrote for it.
struct Draw {
    // The shader bound last before the draw; null if none was bound.
    kz::graphics::Shader* pass = nullptr;
    bool indexed = false;
    // The first index when indexed, otherwise the first vertex.
    uint32_t start = 0;
    int32_t base = 0;
    // Triangles when indexed, otherwise vertices, so equal amounts of geometry give different
    // counts in the two cases.
    uint32_t count = 0;
    std::array<float, VTBlockRendererGame::kPixelFloats> pixel{};
    std::array<float, VTBlockRendererGame::kVertexFloats> vertex{};
};

class DrawRecorder : public kz::graphics::Renderer {
public:
    bool bindShader(kz::graphics::Shader* shader) override
    {
        // Kept for the draws that follow, since the draw calls do not name a shader.
        m_shader = shader;
        return false;
    }
    void drawMesh(kz::graphics::PolygonMesh*, uint32_t startIndex, int32_t baseVertex, uint32_t triangles) override
    {
        record(true, startIndex, baseVertex, triangles);
    }
    void draw(kz::graphics::VertexBuffer*, int32_t, uint32_t startVertex, int32_t vertexCount) override
    {
        record(false, startVertex, 0, uint32_t(vertexCount));
    }
    void record(bool indexed, uint32_t start, int32_t base, uint32_t count)
    {
        Draw draw;
        draw.pass = m_shader;
        draw.indexed = indexed;
        draw.start = start;
        draw.base = base;
        draw.count = count;
        // The getters show the renderer's current constants, which the next draw may overwrite, so
        // they are copied now. With no source the arrays stay zero. The source must outlive the
        // draws, and make() points it at each new renderer.
        if (m_source != nullptr) {
            std::memcpy(draw.pixel.data(), m_source->getPixelConstants(), sizeof(draw.pixel));
            std::memcpy(draw.vertex.data(), m_source->getVertexConstants(), sizeof(draw.vertex));
        }
        m_draws.push_back(draw);
    }

    kz::graphics::Shader* m_shader = nullptr;
    const VTBlockRendererGame* m_source = nullptr;
    std::vector<Draw> m_draws;
};

// A render-state cache that keeps the textures bound to the pixel stage, slot by slot.
class BindingCache : public zvtest::RecordingRenderStateCache {
public:
    // Binds to other stages are dropped. Repeats are kept in order, which lets the atlas test see
    // the same textures bound twice in one page.
    void bindTexture(int32_t stage, int32_t slot, kz::graphics::Texture* texture) override
    {
        if (stage == kStagePixel)
            m_pixelBinds.push_back({slot, texture});
    }
    std::vector<std::pair<int32_t, kz::graphics::Texture*>> m_pixelBinds;
};

// The first four values are the default of "color", the other eight that of "scales". The two
// differ, so a test can tell from a 1 or a 2 which parameter reached the constants.
const float kMaterialValues[12] = {1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2};

// The services the renderer reaches: materials (with "decalA" and "decalB" loaded), the
// render-state cache, a recording renderer and the terrain modification registry.
class BlockRendererTest : public ::testing::Test {
protected:
    BlockRendererTest()
    {
        // Page decal shaders are told from material shaders by their name: the first kind gets a
        // constant range, the second the two parameters. Five pixel registers of four floats make
        // 20 and three vertex registers make 12, which covers the highest entries the tests read,
        // pixel[18] and vertex[11].
        m_backEnd.m_makeShader = [](const kz::String& name) {
            auto* shader = new kz::graphics::Shader(name);
            // A name may have no data, and building a std::string from a null pointer is
            // undefined.
            const std::string text = name.getData() != nullptr ? name.getData() : "";
            if (text.find("vtpagedecal") != std::string::npos) {
                kz::graphics::ConstantBufferRange range;
                range.m_sizePS = 5;
                range.m_sizeVS = 3;
                shader->getConstantBufferRanges().push_back(range);
            } else {
                shader->getParameterTemplate()->addParameter("color", 4, kMaterialValues, 0.0f, 1.0f);
                shader->getParameterTemplate()->addParameter("scales", 8, kMaterialValues + 4, 0.0f, 8.0f);
            }
            return shader;
        };
        m_materials = std::make_unique<kz::graphics::MaterialManager>(0, &m_backEnd);
        kz::registerService(m_materials.get(), kz::ServiceMaterialManager);
        kz::registerService(&m_renderer, kz::ServiceRenderer);
        kz::registerService(&m_registry, kz::ServiceTerrainModificationRegistry);
        kz::graphics::Shader* shader = m_materials->getShader(kz::String("decalShader"));
        for (const char* name : {"decalA", "decalB"}) {
            kz::graphics::Material* material = m_materials->getMaterial(kz::String(name));
            material->setShader(shader);
            // The reference from getMaterial is kept until the destructor, so both materials are
            // already loaded when the lists name them.
            m_loaded.push_back(material);
        }
        shader->release();
    }
    ~BlockRendererTest() override
    {
        // The renderer goes first, because its batches refer to the materials. The materials are
        // released next, while the manager is still registered, and the services leave last.
        m_blocks.reset();
        for (kz::graphics::Material* material : m_loaded)
            material->release();
        kz::unregisterService(kz::ServiceTerrainModificationRegistry);
        kz::unregisterService(kz::ServiceRenderer);
        kz::unregisterService(kz::ServiceMaterialManager);
    }

    // Each call replaces the renderer, so references from an earlier call, to it or its blocks,
    // must not be used afterwards.
    VTBlockRendererGame& make(int32_t world = 0)
    {
        m_blocks = std::make_unique<VTBlockRendererGame>();
        m_renderer.m_source = m_blocks.get();
        // The rectangle arrives as a reference to the caller's array, so its four values are
        // copied out.
        m_blocks->setReloadArea([this](const uint32_t (&rect)[4]) { m_reloads.push_back({rect[0], rect[1], rect[2], rect[3]}); });
        // Lives only until this function returns. waitReady() must therefore come before the
        // return, or the load could still be reading files when their manager is gone.
        vttest::PageFileManager files(decalLists().path());
        m_blocks->load(world);
        m_blocks->waitReady();
        return *m_blocks;
    }

    // Index 0 is "decalA" and 1 is "decalB".
    kz::graphics::Material* loaded(int index) const { return m_loaded[size_t(index)]; }

    // Declared first, so the registry exists before the other members and outlives them.
    kz::ServiceRegistry m_services;
    MappingBackEnd m_backEnd;
    std::unique_ptr<kz::graphics::MaterialManager> m_materials;
    BindingCache m_cache;
    DrawRecorder m_renderer;
    TerrainModificationRegistry m_registry;
    std::vector<kz::graphics::Material*> m_loaded;
    std::unique_ptr<VTBlockRendererGame> m_blocks;
    std::vector<std::array<uint32_t, 4>> m_reloads;
};

TEST_F(BlockRendererTest, TheListsFillTheGridInTheirOrder)
{
    // Started before make(), because the refusals checked below are logged while the lists load.
    zvtest::LogCapture log;
    VTBlockRendererGame& blocks = make();
    const std::string text = log.finish();
    // Blocks along one side: the grid runs from (0, 0) to (7, 7), and texel 8 × 32768 is the first
    // one outside it.
    ASSERT_EQ(blocks.getBlockCount(), 8);
    EXPECT_EQ(blocks.getBlockSize(), kBlockSize);

    // The length of kinds is the expected batch count, so an empty list means a block with no
    // batches.
    struct Expected {
        int32_t column, row;
        std::vector<uint8_t> kinds;
    };
    // Unknown kinds keep the default kind 0 and no vertices.
    const Expected table[] = {
        {0, 0, {0, 1}},
        {1, 0, {}},
        {0, 1, {0, 0, 0, 0}},
        {1, 1, {0}},          // the batch over the vertex limit and what follows are dropped
        {2, 0, {}},           // does not inflate
        {3, 0, {}},           // batch list cut short
        {4, 0, {0}},          // index past the vertex count
        {5, 0, {0}},          // too many indices
        {6, 0, {0}},          // infinity and NaN positions
        {0, 2, {0}},          // from the objects list
        {7, 7, {}},           // stored size past the end
        {3, 3, {}},
    };
    for (const Expected& expected : table) {
        SCOPED_TRACE(testing::Message() << "block " << expected.column << ", " << expected.row);
        VTBlockRendererGame::Block& block = blocks.getBlock(expected.column, expected.row);
        // A mismatch ends the test here, before the loop below could index past the batches.
        ASSERT_EQ(block.batches.size(), expected.kinds.size());
        for (size_t i = 0; i < expected.kinds.size(); ++i)
            EXPECT_EQ(block.batches[i].kind, expected.kinds[i]);
    }

    // The terrain list's four blocks come first and in row-major order.
    EXPECT_EQ(blocks.getBlock(0, 0).filePosition, 8);
    EXPECT_LT(blocks.getBlock(1, 0).filePosition, blocks.getBlock(0, 1).filePosition);
    EXPECT_LT(blocks.getBlock(0, 1).filePosition, blocks.getBlock(1, 1).filePosition);
    // The position is 8 again because (2, 0) is the first block of the objects list, and that file
    // too begins with 8 bytes of block size and block count. Positions compare only within one
    // list.
    EXPECT_EQ(blocks.getBlock(2, 0).filePosition, 8);

    // Bounds in texels from the block centre, and the saturated bounds of infinity and NaN.
    const VTBlockRendererGame::Batch& first = blocks.getBlock(0, 0).batches[0];
    EXPECT_EQ(std::vector<int>({first.minX, first.maxX, first.minY, first.maxY}), std::vector<int>({-100, 100, -100, 100}));
    EXPECT_EQ(first.vertexCount, 3);
    EXPECT_EQ(first.indexCount, 3);
    EXPECT_EQ(first.material.get(), loaded(0));
    const VTBlockRendererGame::Batch& strange = blocks.getBlock(6, 0).batches[0];
    // 32767 and -32768 are the ends of the 16-bit signed range.
    EXPECT_EQ(std::vector<int>({strange.minX, strange.maxX, strange.minY, strange.maxY}),
        std::vector<int>({0, 32767, -32768, 1}));
    const VTBlockRendererGame::Batch& unknown = blocks.getBlock(0, 1).batches[1];
    // The batch stays in the list although its kind is unknown, so the batches after it keep their
    // places.
    EXPECT_EQ(unknown.vertexCount, 0);
    EXPECT_EQ(unknown.vertices, nullptr);

    // Parameters: equal to the material's or 1.0 give no block; equal values share one block.
    EXPECT_EQ(blocks.getBlock(0, 0).batches[1].parameters, nullptr);
    const VTBlockRendererGame::Block& shared = blocks.getBlock(0, 1);
    ASSERT_NE(shared.batches[0].parameters, nullptr);
    EXPECT_EQ(shared.batches[0].parameters.get(), shared.batches[2].parameters.get());
    EXPECT_FLOAT_EQ(shared.batches[0].parameters->getValues()[3], 0.25f);
    // Batches 0 and 2 use the same block, which is registered once and not per batch.
    EXPECT_EQ(blocks.getRegisteredParameterCount(), 1);

    // The missing material is named; each refusal once.
    EXPECT_NE(text.find("Missing decal material"), std::string::npos) << text;
    for (const char* refusal : {"does not inflate", "reads past", "over the limits", "names vertex 3 of 3",
             "past the end of its file"})
        EXPECT_NE(text.find(refusal), std::string::npos) << refusal << "\n" << text;

    // The parameters must go with the batches that use them: the count falls from 1 to 0.
    blocks.clear();
    EXPECT_TRUE(blocks.getBlock(0, 0).batches.empty());
    EXPECT_EQ(blocks.getRegisteredParameterCount(), 0);
}

TEST_F(BlockRendererTest, TheArenaRefusesBatchesPastItsLastBlock)
{
    zvtest::LogCapture log;
    // World 1 puts more batches in block (1, 1) than the arena has blocks. Both counts stop at
    // kMaxBlocks, so each kept batch here takes one arena block, and the refusal shows up in the
    // log.
    VTBlockRendererGame& blocks = make(1);
    EXPECT_EQ(blocks.getBlock(1, 1).batches.size(), size_t(kz::graphics::engine::VTDecalArena::kMaxBlocks));
    EXPECT_EQ(blocks.getArenaBlockCount(), kz::graphics::engine::VTDecalArena::kMaxBlocks);
    EXPECT_NE(log.finish().find("arena blocks"), std::string::npos);
}

TEST_F(BlockRendererTest, AReloadThatEndsEarlyLeavesTheBlocksAfterItEmpty)
{
    VTBlockRendererGame& blocks = make();
    // These blocks must hold batches now, or finding them empty after the second load would prove
    // nothing.
    ASSERT_EQ(blocks.getBlock(0, 1).batches.size(), 4u);
    ASSERT_EQ(blocks.getBlock(0, 2).batches.size(), 1u);

    // The same grid again, its objects list ending at its first block: (0, 0) and (1, 0) of the
    // terrain list load, (2, 0) ends the load.
    zvtest::ScratchFolder folder("decal_lists_cut");
    // Copied byte for byte in binary mode, so the terrain list stays whole and only the objects
    // list can end the load.
    std::ifstream terrain(decalLists() / "vtex/decalsTerrain.dat", std::ios::binary);
    folder.write("vtex/decalsTerrain.dat", std::string(std::istreambuf_iterator<char>(terrain), {}));
    const int32_t header[2] = {kBlockSize, 8};
    const int32_t pastTheEnd = 1000;
    // The file is 8 + 1 + 4 = 13 bytes long. Its last four bytes state a size of 1000, far past
    // the end, so the first block of this list cannot be read.
    std::string objects(reinterpret_cast<const char*>(header), sizeof(header));
    objects += '\x01';
    objects.append(reinterpret_cast<const char*>(&pastTheEnd), 4);
    folder.write("vtex/decalsObjects.dat", objects);
    {
        // The manager that make() used has ended, so the second load needs its own, alive until
        // waitReady() returns.
        vttest::PageFileManager files(folder.path());
        // Called on the filled renderer without clear(), so the load itself has to drop the old
        // batches.
        blocks.load(0);
        blocks.waitReady();
    }

    EXPECT_EQ(blocks.getBlock(0, 0).batches.size(), 2u);
    // Blocks load row by row, both lists together: (0, 0), (1, 0), then (2, 0), which stops the
    // load. Block (0, 1) is therefore empty although its own data in the terrain list is intact.
    for (const auto& [column, row] : {std::pair{0, 1}, {1, 1}, {0, 2}, {7, 7}})
        EXPECT_TRUE(blocks.getBlock(column, row).batches.empty()) << column << ", " << row;
    // The batches of the earlier load are gone with its decal data: nothing is picked there.
    const float centre = kBlockSize / 2;
    EXPECT_EQ(blocks.pickMaterial(centre + 1, centre + float(kBlockSize) + 1), nullptr);
    EXPECT_EQ(blocks.pickMaterial(centre + 1, centre + 2.0f * kBlockSize + 1), nullptr);
    EXPECT_EQ(blocks.pickMaterial(centre - 50, centre - 50), loaded(0));
}

TEST_F(BlockRendererTest, ObjectDecalsCoverTheirBlockRangeInOrderKeyOrder)
{
    VTBlockRendererGame& blocks = make();
    // The last column and row are exclusive, and a block is 8192 / 2 = 4096 units wide. The origin
    // 4100 with radius 300 covers 3800 to 4400, which gives columns 0 up to 2; 8000 covers 7700 to
    // 8300, rows 1 up to 3.
    struct Range {
        int32_t x, z, radius;
        VTBlockRendererGame::BlockRange expected;
    };
    // g = N / 4 = 2 blocks per 8192 units.
    const Range table[] = {
        {100, 100, 50, {0, 1, 0, 1}},
        {4096, 100, 10, {0, 2, 0, 1}},
        {4100, 8000, 300, {0, 2, 1, 3}},
        {-500, -500, 100, {0, 0, 0, 0}},
        {40000, 40000, 10, {9, 8, 9, 8}},
    };
    // Decals off the grid give empty ranges. At -500 both ends clamp to 0. At 40000 the first end
    // is 39990 / 4096, rounded down to 9, while the last is held at 8; a loop from 9 to below 8
    // visits nothing.
    for (const Range& row : table) {
        TerrainModificationRecord record;
        record.originX = row.x;
        record.originZ = row.z;
        record.radius = row.radius;
        const VTBlockRendererGame::BlockRange range = blocks.blockRange(record);
        EXPECT_EQ(std::vector<int>({range.firstColumn, range.lastColumn, range.firstRow, range.lastRow}),
            std::vector<int>({row.expected.firstColumn, row.expected.lastColumn, row.expected.firstRow,
                row.expected.lastRow}))
            << row.x << ", " << row.z << " r " << row.radius;
    }

    // The geometry stays empty, as this test uses only the addresses to tell the decals apart.
    DecalPolygonData geometry[3];
    // As high and low halves the keys are (1, 0xFFFFFFFF), (-1, 5) and (1, 2), which sort as 1, 2,
    // 0. Reading the low half as signed would put key 0 before key 2, and reading the high half as
    // unsigned would put key 1 last.
    const int64_t keys[3] = {int64_t(0x00000001FFFFFFFFll), -int64_t(0x100000000ll) + 5, int64_t(0x0000000100000002ll)};
    std::vector<TerrainModificationRecord> records(3);
    for (int i = 0; i < 3; ++i) {
        records[size_t(i)].object = &geometry[i];
        records[size_t(i)].originX = 1000;
        records[size_t(i)].originZ = 1000;
        records[size_t(i)].radius = 20;
        records[size_t(i)].orderKey = keys[i];
    }
    for (const TerrainModificationRecord& record : records)
        EXPECT_TRUE(blocks.addObjectDecal(record));
    // A reference to the block's own list, so the adds and removes further down show through it.
    const std::vector<TerrainModificationRecord>& listed = blocks.getBlock(0, 0).objects;
    ASSERT_EQ(listed.size(), 3u);
    // High half signed first, then the low half unsigned.
    EXPECT_EQ(listed[0].object, &geometry[1]);
    EXPECT_EQ(listed[1].object, &geometry[2]);
    EXPECT_EQ(listed[2].object, &geometry[0]);
    ASSERT_EQ(m_reloads.size(), 3u);
    // One origin unit is 8 texels: (1000 - 20) × 8 = 7840 and (1000 + 20) × 8 = 8160.
    EXPECT_EQ(m_reloads[0], (std::array<uint32_t, 4>{7840, 7840, 8160, 8160}));

    m_reloads.clear();
    // Shares its order key with records[0] but has another object. Removing it must leave
    // geometry[0] listed, so the removal has to look at the object and not at the key alone.
    TerrainModificationRecord extra = records[0];
    DecalPolygonData other;
    extra.object = &other;
    blocks.addObjectDecal(extra);
    blocks.removeObjectDecal(extra);
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[2].object, &geometry[0]);
    ASSERT_EQ(m_reloads.size(), 2u);
    // The add and the remove each ask for one reload, of the same area, so the page is redrawn
    // both with and without the decal.
    EXPECT_EQ(m_reloads[0], m_reloads[1]);
    for (const TerrainModificationRecord& record : records)
        blocks.removeObjectDecal(record);
    EXPECT_TRUE(listed.empty());
}

// A square object decal of two triangles over [x0, x1] × [z0, z1] in world units.
void makeSquareDecal(DecalPolygonData& data, float x0, float z0, float x1, float z1, float alpha)
{
    // The corners go round the square, so the triangles 0-1-2 and 0-2-3 share the diagonal from
    // corner 0 to corner 2 and cover it without a gap.
    const float corners[4][2] = {{x0, z0}, {x1, z0}, {x1, z1}, {x0, z1}};
    for (const auto& corner : corners) {
        kz::graphics::engine::DecalVertex vertex;
        vertex.x = corner[0];
        vertex.z = corner[1];
        // Texture coordinates are in world units from the first corner: a square 4 units wide runs
        // from 0 to 4.
        vertex.u = corner[0] - x0;
        vertex.v = corner[1] - z0;
        vertex.colour[3] = alpha;
        data.vertices().push_back(vertex);
    }
    kz::graphics::engine::DecalTriangle a, b;
    a.index[0] = 0, a.index[1] = 1, a.index[2] = 2;
    b.index[0] = 0, b.index[1] = 2, b.index[2] = 3;
    data.triangles() = {a, b};
    // The bounds are a corner and a size, not two corners: the 4-unit square of the next test
    // gives -1026, -1026, 4, 4. getBounds() returns a const reference, hence the casts; the data
    // itself is not const.
    const_cast<float(&)[4]>(data.getBounds())[0] = x0;
    const_cast<float(&)[4]>(data.getBounds())[1] = z0;
    const_cast<float(&)[4]>(data.getBounds())[2] = x1 - x0;
    const_cast<float(&)[4]>(data.getBounds())[3] = z1 - z0;
}

TEST_F(BlockRendererTest, PickMaterialPrefersObjectDecalsAndSkipsFaintBatches)
{
    VTBlockRendererGame& blocks = make();
    const float centre = kBlockSize / 2;
    // World x = texel / 16 - 2048: the block (0, 0) centre at texel 16384 is world -1024.
    DecalPolygonData square;
    square.setMaterial(loaded(1));
    makeSquareDecal(square, -1024.0f - 2.0f, -1024.0f - 2.0f, -1024.0f + 2.0f, -1024.0f + 2.0f, 1.0f);
    TerrainModificationRecord record;
    record.object = &square;
    // Origin units are half world units counted from -2048, so this is 2048, and 2048 × 8 = 16384
    // is the block's centre texel. The square reaches 2 × 16 = 32 texels from there and the radius
    // 8 × 8 = 64, so the decal lies inside its record's area.
    record.originX = int32_t((-1024.0f + 2048.0f) * 2.0f);
    record.originZ = record.originX;
    record.radius = 8;

    struct Pick {
        float x, y;
        kz::graphics::Material* expected;
        const char* why;
    };
    // Checked before the object decal is added, so only the batches from the lists can answer.
    const Pick before[] = {
        {centre - 50, centre - 50, loaded(0), "the terrain batch"},
        {centre + 95, centre + 95, nullptr, "outside the triangle, inside its bounds"},
        {centre + 5, centre + 5, nullptr, "the object-kind batch has weights summing below 0.5"},
        {-1, 5, nullptr, "outside the grid"},
        {float(kBlockSize) * 8 + 1, 5, nullptr, "outside the grid"},
    };
    for (const Pick& pick : before) {
        EXPECT_EQ(blocks.pickMaterial(pick.x, pick.y), pick.expected) << pick.why;
    }
    // Block (0, 1): the faint batches at its centre skip; the missing material's triangle lies at
    // 0..5 from the centre.
    kz::graphics::Material* missing = blocks.pickMaterial(centre + 1, centre + float(kBlockSize) + 1);
    // A batch whose material is missing is still picked: the answer is a material, but neither of
    // the two loaded ones.
    ASSERT_NE(missing, nullptr);
    EXPECT_NE(missing, loaded(0));
    EXPECT_NE(missing, loaded(1));
    EXPECT_EQ(blocks.pickMaterial(centre - 9, centre + float(kBlockSize) - 9), nullptr);

    blocks.addObjectDecal(record);
    // Both decals cover this point. The square reaches 32 texels from the centre, so the next
    // pick, 50 texels out, falls back to the terrain batch.
    EXPECT_EQ(blocks.pickMaterial(centre - 1, centre - 1), loaded(1)) << "the object decal over the terrain batch";
    EXPECT_EQ(blocks.pickMaterial(centre - 50, centre - 50), loaded(0)) << "beside the object decal";
    blocks.removeObjectDecal(record);
    EXPECT_EQ(blocks.pickMaterial(centre - 1, centre - 1), loaded(0));

    // The terrain's hook answers with the material's name hash.
    const auto& hooks = kz::graphics::engine::getTerrainHooks();
    ASSERT_NE(hooks.pickMaterial, nullptr);
    // The hook takes whole texels and no renderer. The point is that of the first row of the
    // table, so the hash must be the one of "decalA".
    EXPECT_EQ(hooks.pickMaterial(int32_t(centre) - 50, int32_t(centre) - 50), loaded(0)->getName().getHash());
    square.setMaterial(nullptr);
}

TEST_F(BlockRendererTest, RenderBlockDrawsTheBatchesOverlappingThePage)
{
    VTBlockRendererGame& blocks = make();
    const uint32_t centre = kBlockSize / 2;
    struct Page {
        uint32_t x, y;
        float scale;
        size_t draws;
        const char* why;
    };
    // The batch spans -100..100 around the centre; a page spans (128 + 4) × scale texels from
    // origin - 2 scale.
    const Page table[] = {
        {centre - 50, centre - 50, 1.0f, 2, "both batches of block (0, 0)"},
        {centre + 102, centre - 50, 1.0f, 1, "the page's left edge at page texel 0 touches the batch's right edge"},
        {centre + 103, centre - 50, 1.0f, 0, "past the batch"},
        {centre - 100 - 132 + 2, centre - 50, 1.0f, 1, "the batch's left edge at page texel 128"},
        {centre - 100 - 132 + 1, centre - 50, 1.0f, 0, "short of the batch"},
        {uint32_t(kBlockSize) * 8, centre, 1.0f, 0, "a page at blockSize × N"},
        {centre, uint32_t(kBlockSize) * 8, 1.0f, 0, "a page at blockSize × N"},
    };
    // In x at scale 1, a page at centre + 102 starts at +100 and touches the batch's right edge,
    // which counts as overlap; at + 103 it starts at +101 and misses. A page at centre - 230 spans
    // -232 to -100 and touches the left edge, and one texel less ends at -101.
    for (const Page& page : table) {
        m_renderer.m_draws.clear();
        blocks.renderBlock(page.x, page.y, page.scale, 128, nullptr, nullptr, nullptr);
        EXPECT_EQ(m_renderer.m_draws.size(), page.draws) << page.why;
        for (const VTBlockRendererGame::Batch& batch : blocks.getBlock(0, 0).batches)
            EXPECT_EQ(batch.drawn, 0) << "drawn flags are cleared after the page";
    }

    // The constants of the two batches.
    m_renderer.m_draws.clear();
    // Different offsets in x and y and a scale other than 1, so swapped axes or a forgotten scale
    // would show in the constants.
    blocks.renderBlock(centre - 50, centre - 40, 2.0f, 128, nullptr, nullptr, nullptr);
    ASSERT_EQ(m_renderer.m_draws.size(), 2u);
    const Draw& terrain = m_renderer.m_draws[0];
    // 1.03125 is 132 / 128, the page with its border over the page without it.
    const float inv = 1.0f / (2.0f * 1.03125f);
    EXPECT_TRUE(terrain.indexed);
    // Three indices make one triangle.
    EXPECT_EQ(terrain.count, 1u);
    EXPECT_FLOAT_EQ(terrain.vertex[0], 2.0f);
    EXPECT_FLOAT_EQ(terrain.vertex[1], 2.0f);
    // The page starts 50 texels before the centre, and its border of two page texels is 4 texels
    // at scale 2: -50 - 4 = -54, and in y -40 - 4 = -44.
    EXPECT_FLOAT_EQ(terrain.vertex[2], -54.0f);
    EXPECT_FLOAT_EQ(terrain.vertex[3], -44.0f);
    EXPECT_FLOAT_EQ(terrain.vertex[4], inv);
    // Floats 4 to 7 hold the atlas rectangle. No object library is registered here, so they are
    // the whole (0, 0, 1, 1).
    EXPECT_EQ(std::vector<float>(terrain.pixel.begin(), terrain.pixel.begin() + 12),
        std::vector<float>({0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1}));
    const Draw& object = m_renderer.m_draws[1];
    // The transform of the object batch. Its first two values go to vertex[5] and vertex[6], the
    // other four to vertex[8] through vertex[11].
    const float t[6] = {0.5f, 0.25f, 0.01f, 0.0f, 0.0f, 0.02f};
    EXPECT_FLOAT_EQ(object.vertex[5], t[0]);
    EXPECT_FLOAT_EQ(object.vertex[6], t[1]);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(object.vertex[size_t(8 + i)], t[2 + i], 1e-4f);
    // Parameters equal to the material's: the material's own values.
    EXPECT_FLOAT_EQ(object.pixel[12], 2.0f);
}

// Before any world's decal lists are loaded (a world that opens its page files before it loads
// its lists, a first world switch that waits for the lists it replaces), waiting returns at once
// and a page draws no decals; a load then makes the renderer ready.
TEST_F(BlockRendererTest, ARendererNoWorldHasLoadedNeitherWaitsNorDraws)
{
    // Built by hand, because make() would load a world at once.
    m_blocks = std::make_unique<VTBlockRendererGame>();
    m_renderer.m_source = m_blocks.get();
    EXPECT_FALSE(m_blocks->isReady());
    // No load has begun, so nothing would ever wake a wait here; the test would hang and not fail.
    m_blocks->waitReady();
    m_blocks->renderBlock(0, 0, 1.0f, 128, nullptr, nullptr, nullptr);
    EXPECT_TRUE(m_renderer.m_draws.empty());
    vttest::PageFileManager files(decalLists().path());
    m_blocks->load(0);
    m_blocks->waitReady();
    EXPECT_TRUE(m_blocks->isReady());
}

TEST_F(BlockRendererTest, TheVertexRingRestartsWithDiscardWhenFull)
{
    VTBlockRendererGame& blocks = make();
    const uint32_t centre = kBlockSize / 2;
    // 2730 / 3 = 910 draws fit the ring; the 911th restarts it.
    for (int i = 0; i < 911; ++i)
        blocks.renderBlock(centre - 50, centre - 50, 1.0f, 128, nullptr, nullptr, nullptr);
    // Each of the 911 pages draws two batches: 2 × 911 = 1822.
    ASSERT_GE(m_renderer.m_draws.size(), 1822u);
    std::vector<const Draw*> terrain;
    for (const Draw& draw : m_renderer.m_draws) {
        // The terrain batch is the one with zeros in these two constants; the object batch has 0.5
        // and 0.25 there from its transform.
        if (draw.indexed && draw.vertex[5] == 0.0f && draw.vertex[6] == 0.0f)
            terrain.push_back(&draw);
    }
    ASSERT_EQ(terrain.size(), 911u);
    // A page takes three ring vertices, so draw n starts at 3n. Draw 909 starts at 2727 and ends
    // exactly at 2730, which still fits; the next one would pass the end and starts at 0.
    EXPECT_EQ(terrain[909]->base, 2727);
    EXPECT_EQ(terrain[910]->base, 0);
    EXPECT_EQ(terrain[910]->start, 0u);
}

TEST_F(BlockRendererTest, APageDrawsAtMostItsBatchLimit)
{
    VTBlockRendererGame& blocks = make();
    const uint32_t centre = kBlockSize / 2;
    std::vector<VTBlockRendererGame::Batch>& batches = blocks.getBlock(0, 0).batches;
    const size_t loaded = batches.size();
    ASSERT_EQ(loaded, 2u) << "both batches of block (0, 0) lie under the page";
    // Copies of the terrain batch until one more than the limit lies under the page; the block
    // keeps no material reference for them, so they leave before the renderer does.
    const VTBlockRendererGame::Batch terrain = batches[0];
    ASSERT_EQ(terrain.kind, VTBlockRendererGame::KindTerrain);
    // The object batch stays at index 1 and copies are added from index 2 on, which makes one
    // batch more than a page may draw.
    batches.resize(VTBlockRendererGame::kMaxBatchesPerPage + 1, terrain);

    blocks.renderBlock(centre - 50, centre - 50, 1.0f, 128, nullptr, nullptr, nullptr);
    EXPECT_EQ(m_renderer.m_draws.size(), size_t(VTBlockRendererGame::kMaxBatchesPerPage));
    // The batch that was left out is checked too, so the clearing must not depend on the limit.
    for (const VTBlockRendererGame::Batch& batch : batches)
        ASSERT_EQ(batch.drawn, 0) << "drawn flags are cleared after the page";

    // The next page draws up to the limit again.
    m_renderer.m_draws.clear();
    blocks.renderBlock(centre - 50, centre - 50, 1.0f, 128, nullptr, nullptr, nullptr);
    EXPECT_EQ(m_renderer.m_draws.size(), size_t(VTBlockRendererGame::kMaxBatchesPerPage));
    batches.resize(loaded);
}

// The object library (service 17) with its decal atlases, material input textures 3, 4 and 5 (of
// 256 x 256 texels; the rectangles are in 4096ths all the same), made through a software texture
// manager.
class DecalAtlasLibrary {
public:
    // Slots below firstAtlas stay unset, which lets a test leave out the fourth atlas.
    explicit DecalAtlasLibrary(int32_t firstAtlas = 3)
    {
        // Registered before the atlases are made, since they create their textures through it.
        kz::registerService(&m_textures, kz::ServiceTextureManager);
        kz::registerService(&m_library, kz::ServiceObjectCollection);
        for (int32_t i = firstAtlas; i < 6; ++i)
            m_library.getAtlases()[i] = new kz::graphics::TextureAtlas(256, 256, 2, 1, 0, 0x4000, 0, nullptr);
    }
    ~DecalAtlasLibrary()
    {
        kz::unregisterService(kz::ServiceObjectCollection);
        kz::unregisterService(kz::ServiceTextureManager);
    }
    DecalAtlasLibrary(const DecalAtlasLibrary&) = delete;
    DecalAtlasLibrary& operator=(const DecalAtlasLibrary&) = delete;

    // The slot must be one the constructor filled, firstAtlas to 5.
    kz::graphics::TextureAtlas& atlas(int32_t index) { return *m_library.getAtlases()[index]; }
    // A square entry of the fourth atlas, with one region of its whole size; the atlas holds it.
    kz::graphics::Texture* addEntry(int32_t side)
    {
        kz::graphics::Texture* texture = zvtest::makeSoftwareTexture(side, side, 2);
        texture->setRegionCount(1);
        texture->getRegions()[0] = kz::graphics::TextureRegion{};
        texture->getRegions()[0].m_width = uint16_t(side);
        texture->getRegions()[0].m_height = uint16_t(side);
        atlas(3).addLoadedTexture(texture, nullptr, 0);
        // The atlas keeps its own reference, so the returned pointer is good only while the atlas
        // holds the texture, and callers must not release it.
        texture->release();
        return texture;
    }

    // Declared before m_library, so the library is destroyed while the texture manager still
    // exists.
    zvtest::SoftwareTextureManager m_textures;
    kz::graphics::engine::ObjectCollection m_library;
};

TEST_F(BlockRendererTest, AtlasModeTakesTheLibrarysDecalAtlases)
{
    {
        // Fills slots 4 and 5 only. The inner scope unregisters both services before the next
        // check, which needs no library at all.
        DecalAtlasLibrary withoutFourth(4);
        EXPECT_FALSE(make().isAtlasMode()) << "no fourth material input texture";
    }
    EXPECT_FALSE(make().isAtlasMode()) << "no object library";

    DecalAtlasLibrary library;
    kz::graphics::Texture* entries[2] = {library.addEntry(64), library.addEntry(32)};
    // Run once, after both entries are in, so the places it gives them are final when the
    // materials and the rectangles below use them.
    library.atlas(3).repack(false);
    for (int i = 0; i < 2; ++i)
        loaded(i)->setTexture(0, entries[i]);
    VTBlockRendererGame& blocks = make();
    ASSERT_TRUE(blocks.isAtlasMode());
    kz::graphics::Texture* inputs[3] = {library.atlas(3).getOutputTexture(), library.atlas(4).getOutputTexture(),
        library.atlas(5).getOutputTexture()};
    // With a null texture, the bind comparison below could pass without an atlas being bound.
    ASSERT_NE(inputs[0], nullptr);

    // The expected rectangle of an entry (its side in texels) at a LOD: inset by half a texel of
    // the LOD on each side.
    const auto rectangle = [&](int entry, int32_t lod) {
        const kz::graphics::TextureRegion& region = library.atlas(3).getRegions()[int32_t(entries[entry]->getKey())];
        // Half a texel of the LOD: 0.5 at LOD 0, 4 at LOD 3. The 64-texel entry at LOD 3 is thus
        // 64 - 8 = 56 wide. The size is not clamped: the 32-texel entry reaches 0 at LOD 5 and
        // -224 at LOD 8, and the renderer is expected to give the same.
        const float h = float(1 << lod) * 0.5f;
        return std::vector<float>({(region.m_x + h) / 4096.0f, (region.m_y + h) / 4096.0f,
            (float(entries[entry]->getWidth()) - 2.0f * h) / 4096.0f, (float(entries[entry]->getWidth()) - 2.0f * h) / 4096.0f});
    };
    // The LOD is the footprint's base-2 logarithm rounded to the nearest whole number, at least 0.
    // At page scale 8 the first batch has 1.32 × 8 = 10.56, logarithm 3.4, LOD 3; the second has
    // 42.24, logarithm 5.4, LOD 5.
    struct Page {
        int32_t row;
        float scale;
        // Per draw: the material's atlas entry (-1: none, the whole rectangle) and the LOD.
        std::vector<std::pair<int, int32_t>> draws;
        const char* why;
    };
    // Block (0, 0): "decalA"'s terrain batch, uv across 200 texels, scale 2 (LOD from 1.32 × page
    // scale); "decalB"'s object batch, transform axes 0.01 and 0.02 (LOD from 5.28 × page scale).
    // Block (0, 1): parameters doubling the scales (LOD from 26.4 and 13.2 × page scale); the missing
    // material has no texture and no scales (26.4 × page scale).
    const Page table[] = {
        {0, 0.25f, {{0, 0}, {1, 0}}, "below one texel a texel: LOD 0"},
        {0, 1.0f, {{0, 0}, {1, 2}}, "page scale 1"},
        {0, 2.0f, {{0, 1}, {1, 3}}, "page scale 2"},
        {0, 8.0f, {{0, 3}, {1, 5}}, "page scale 8"},
        {0, 64.0f, {{0, 6}, {1, 8}}, "page scale 64"},
        {1, 1.0f, {{0, 5}, {1, 4}, {-1, 5}}, "scaled parameters and a material without a texture"},
    };
    const uint32_t centre = kBlockSize / 2;
    for (const Page& page : table) {
        SCOPED_TRACE(page.why);
        // Draws and binds are both cleared, so each page is compared with its own only.
        m_renderer.m_draws.clear();
        m_cache.m_pixelBinds.clear();
        // The row moves the page down by whole blocks, to the same place near the centre of block
        // (0, 0) or (0, 1).
        blocks.renderBlock(centre - 10, uint32_t(page.row * kBlockSize) + centre - 10, page.scale, 128, nullptr, nullptr,
            nullptr);
        ASSERT_EQ(m_renderer.m_draws.size(), page.draws.size());
        for (size_t i = 0; i < page.draws.size(); ++i) {
            const auto [entry, lod] = page.draws[i];
            const Draw& draw = m_renderer.m_draws[i];
            EXPECT_EQ(draw.pixel[18], float(lod)) << "draw " << i;
            const std::vector<float> expected = entry >= 0 ? rectangle(entry, lod) : std::vector<float>({0, 0, 1, 1});
            // Exact comparison works here: the numerators are multiples of 0.5 and the division is
            // by a power of two, so no rounding occurs.
            EXPECT_EQ(std::vector<float>(draw.pixel.begin() + 4, draw.pixel.begin() + 8), expected) << "draw " << i;
        }
        // The decal atlases before the decals and again after them; the materials' own textures
        // are never bound.
        const std::vector<std::pair<int32_t, kz::graphics::Texture*>> atlasBinds = {
            {0, inputs[0]}, {1, inputs[1]}, {2, inputs[2]}};
        std::vector<std::pair<int32_t, kz::graphics::Texture*>> expected = atlasBinds;
        expected.insert(expected.end(), atlasBinds.begin(), atlasBinds.end());
        // The whole list is compared, so an extra bind to the pixel stage, a missing one or
        // another order fails.
        EXPECT_EQ(m_cache.m_pixelBinds, expected);
    }
    // The fixture's materials outlive the local library, so they must let go of its textures
    // before it is destroyed.
    for (int i = 0; i < 2; ++i)
        loaded(i)->setTexture(0, nullptr);
}

TEST(BlockRendererLod, TheLodAndAtlasRectangleFollowTheFootprint)
{
    struct Row {
        float d;
        int32_t lod;
    };
    // The step from LOD 0 to 1 lies at the square root of 2, about 1.414, hence the rows 1.41 and
    // 1.42. For 100 the logarithm is 6.64, which rounds to 7. Zero and negative footprints, which
    // have no logarithm, give 0.
    const Row table[] = {{0.0f, 0}, {1.0f, 0}, {1.41f, 0}, {1.42f, 1}, {4.0f, 2}, {100.0f, 7}, {-3.0f, 0}};
    for (const Row& row : table)
        EXPECT_EQ(VTBlockRendererGame::decalLod(row.d), row.lod) << row.d;
    // Values 0 and 1 are the entry's position, 4 and 5 its width and height. At LOD 2 the inset is
    // 2 texels, so 256 becomes 258 and 1024 becomes 1024 - 4 = 1020.
    const uint16_t entry[7] = {256, 512, 0, 0, 1024, 2048, 0};
    float rect[4] = {};
    VTBlockRendererGame::atlasRectangle(entry, 2, rect);
    EXPECT_FLOAT_EQ(rect[0], 258.0f / 4096.0f);
    EXPECT_FLOAT_EQ(rect[1], 514.0f / 4096.0f);
    EXPECT_FLOAT_EQ(rect[2], 1020.0f / 4096.0f);
    EXPECT_FLOAT_EQ(rect[3], 2044.0f / 4096.0f);
}

} // namespace
