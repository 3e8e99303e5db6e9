#include "kz/base/kzByteWriter.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/graphics/dx11/kzWinDX11Display.h"
#include "kz/graphics/dx11/kzWinDX11GraphicsBackEnd.h"
#include "kz/graphics/dx11/kzWinDX11RenderStateCache.h"
#include "kz/graphics/dx11/kzWinDX11Renderer.h"
#include "kz/graphics/dx11/kzWinDX11VertexBuffer.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/kzLightObject.h"
#include "kz/graphics/engine/kzSceneRenderer.h"
#include "kz/graphics/engine/kzShaderRenderers.h"
#include "kz/graphics/engine/terrain/kzFoliageMap.h"
#include "kz/graphics/engine/terrain/kzTerrainObject.h"
#include "kz/graphics/engine/world/kzFoliageModels.h"
#include "kz/graphics/engine/world/kzFoliageRenderer.h"
#include "kz/graphics/engine/world/kzWorldRender.h"
#include "kz/graphics/kzGraphicConfig.h"
#include "kz/graphics/kzHalfFloat.h"
#include "tests/kz/graphics/dx11/BackEndFixture.h"
#include "tests/kz/graphics/dx11/DeviceTextureKit.h"
#include "tests/kz/graphics/engine/world/WorldTestKit.h"
#include "tests/platform/gfx/GfxTestSupport.h"
#include "tests/support/EngineWorld.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ObjectLibraryFixture.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/ShaderComposition.h"
#include "tools/shaderobjects/ShaderObjectWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

using kz::Vector3;
using kz::graphics::engine::Camera;
using kz::graphics::engine::FoliageExportRecord;
using kz::graphics::engine::FoliageGrassType;
using kz::graphics::engine::FoliageMap;
using kz::graphics::engine::FoliageModel;
using kz::graphics::engine::FoliageRenderer;
using kz::graphics::engine::FoliageRenderRecord;
using kz::graphics::engine::TerrainObject;
using worldtest::Call;

constexpr int32_t kGrassTypes = 33;
constexpr uint32_t kFirstId = 100;
// Cells in front of the camera: A holds types 1 (two) and 2 (three), B type 1 (one), C type 6
// (1023) and 7 (60), more than a cell buffer takes.
constexpr int32_t kCellA[2] = {64, 65};
constexpr int32_t kCellB[2] = {64, 66};
constexpr int32_t kCellC[2] = {63, 66};

// "grass.bin": four 16-byte vertices (16-bit fields 8v + k), then the indices 0 1 2 9 2 3.
std::string grassModel()
{
    std::string bytes;
    for (uint16_t v = 0; v < 4; ++v)
        for (uint16_t k = 0; k < 8; ++k) {
            const uint16_t field = uint16_t(8 * v + k);
            bytes.push_back(char(field & 0xFF));
            bytes.push_back(char(field >> 8));
        }
    for (uint16_t index : {0, 1, 2, 9, 2, 3}) {
        bytes.push_back(char(index & 0xFF));
        bytes.push_back(char(index >> 8));
    }
    return bytes;
}

// A scratch folder holding the map that `fill` paints (compressed as a terrain reads it, with flat
// heights) and the grass model file.
std::unique_ptr<zvtest::ScratchFolder> mapFolderOf(const char* name, void (*fill)(FoliageMap&), const std::string& model)
{
    auto folder = std::make_unique<zvtest::ScratchFolder>(name);
    FoliageMap map;
    map.initEditable(4096.0f);
    fill(map);
    zvtest::LogCapture quiet;
    EXPECT_TRUE(map.compress());
    kz::MemoryStream out(0, true, kz::BaseStream::FLAG_BINARY);
    EXPECT_TRUE(map.saveCompressed(out));
    folder->write("foliagemap/foliage.raw", std::string(reinterpret_cast<const char*>(out.getData()), size_t(out.getSize())));
    folder->write("foliagemap/foliage_height.raw", std::string(size_t(FoliageMap::kCells) * 4, '\0'));
    folder->write("grass.bin", model);
    return folder;
}

const zvtest::ScratchFolder& foliageFolder()
{
    static std::unique_ptr<zvtest::ScratchFolder> s_folder;
    if (s_folder == nullptr) {
        s_folder = mapFolderOf("foliage-render", [](FoliageMap& map) {
            map.addInstance(kCellA[0], kCellA[1], 1, 0, 0, 1.0f);
            map.addInstance(kCellA[0], kCellA[1], 1, 1, 0, 1.0f);
            for (uint8_t i = 0; i < 3; ++i)
                map.addInstance(kCellA[0], kCellA[1], 2, i, 5, 2.0f);
            map.addInstance(kCellB[0], kCellB[1], 1, 3, 3, 0.0f);
            for (int32_t i = 0; i < 1023; ++i)
                map.addInstance(kCellC[0], kCellC[1], 6, uint8_t(i % 32), uint8_t(i / 32), 0.0f);
            for (int32_t i = 0; i < 60; ++i)
                map.addInstance(kCellC[0], kCellC[1], 7, uint8_t(i % 32), 31, 0.0f);
        }, grassModel());
        // 5000 indices of vertex 0: more than a type's geometry holds.
        s_folder->write("big.bin", grassModel().substr(0, 64) + std::string(10000, '\0'));
    }
    return *s_folder;
}

std::vector<uint32_t> g_asked;

// Type 1 (id 100): grass.bin; type 2: a missing file, then grass.bin; type 3: only missing files;
// type 4: an empty list; type 5: big.bin; the others grass.bin.
bool resolveModels(const FoliageGrassType& type, std::vector<FoliageModel>& models)
{
    g_asked.push_back(type.m_libraryId);
    const uint32_t index = type.m_libraryId - kFirstId;
    FoliageModel grass{kz::String("fo:/grass.bin"), 0, 64, 64, 12, nullptr};
    FoliageModel missing{kz::String("fo:/none.bin"), 0, 64, 64, 12, nullptr};
    if (index == 1)
        models = {missing, grass};
    else if (index == 2)
        models = {missing, missing};
    else if (index == 3)
        models.clear();
    else if (index == 4)
        models = {{kz::String("fo:/big.bin"), 0, 64, 64, 10000, nullptr}};
    else
        models = {grass};
    return true;
}

size_t foliageRecordSize(const kz::graphics::Shader& shader)
{
    const std::string name = shader.getName().getName().getData();
    return name.find("export") != std::string::npos ? sizeof(FoliageExportRecord) : sizeof(FoliageRenderRecord);
}

std::string grassEntries()
{
    std::string entries;
    for (int32_t i = 0; i < kGrassTypes; ++i) {
        const std::string name = "Grass" + std::to_string(i);
        entries += "<object name=\"" + name + "\" filename=\"objects/box.mdl\" ID=\"" + zvtest::hexId(kFirstId + uint32_t(i)) +
                   "\" type=\"0\"><definition export=\"1\"><material kind=\"513\" texture=\"foliage_" + name +
                   "\"/><object scaleMin=\"0.5\" scaleMax=\"" + std::to_string(i + 1) + "\"/></definition></object>";
    }
    // A painting entry gives the placement parameters of the types it names.
    entries += "<object name=\"Paint\" filename=\"objects/box.mdl\" ID=\"" + zvtest::hexId(900) +
               "\" type=\"1\"><definition export=\"1\"><object foliage1=\"Grass0=5\" foliage2=\"Grass1=5\" "
               "foliage3=\"Grass5=5\" foliage4=\"Grass6=5\"/></definition></object>";
    return entries;
}

class FoliageDrawing : public zvtest::ObjectLibraryFixture {
protected:
    void SetUp() override
    {
        ObjectLibraryFixture::SetUp();
        ASSERT_TRUE(kz::file::g_fileManager->mountDirectory(mapFolder().path().c_str(), "fo"));
        readLibrary("<collection><categories><category name=\"Grass\"><objects>" + grassEntries() +
                    "</objects></category></categories></collection>");
        zvtest::LogCapture quiet;
        m_terrain = new TerrainObject();
        m_terrain->setName(kz::HashKey("terrain", true));
        m_terrain->setDataPath("fo:/");
        kz::MemoryStream empty(0, true, kz::BaseStream::FLAG_BINARY);
        ASSERT_TRUE(m_terrain->readAfter(empty));
        m_terrain->buildFoliageMappingTexture(255);
        ASSERT_EQ(m_terrain->getGrassTypes().size(), size_t(kGrassTypes));
        shapeTerrain(*m_terrain);

        m_camera = new Camera();
        m_camera->setPosition(Vector3<float>(16.0f, 10.0f, -40.0f));
        m_camera->lookAt(Vector3<float>(16.0f, 0.0f, 200.0f));
        m_camera->setFieldOfView(1.2f);
        m_camera->setNear(1.0f);
        m_camera->setFar(500.0f);
        m_camera->setAspectFactor(0.75f);
        m_camera->updateMatrices();
        m_camera->updateFrustum();
        m_camera->updateTransformMatrix();
        for (int32_t frame = 0; frame < 4; ++frame)
            m_terrain->updateFoliage(*m_camera);
        m_terrain->latchDrawList();
        ASSERT_NO_FATAL_FAILURE(prepareCells(m_terrain->getVisibleCells(m_terrain->getRenderList())));

        ASSERT_NO_FATAL_FAILURE(startServices());
        kz::graphics::engine::setFoliageModelResolver(resolveModels);
        g_asked.clear();
        m_renderer = std::make_unique<FoliageRenderer>();
    }
    void TearDown() override
    {
        m_renderer.reset();
        kz::graphics::engine::setFoliageModelResolver(nullptr);
        stopServices();
        if (m_camera != nullptr)
            m_camera->release();
        if (m_terrain != nullptr)
            m_terrain->release();
        kz::file::g_fileManager->unmountDirectory("fo");
        ObjectLibraryFixture::TearDown();
    }

    // The map the terrain reads, how the terrain is shaped before the camera looks at it, and the
    // visible cells whose instances are read before the first frame.
    virtual const zvtest::ScratchFolder& mapFolder() const { return foliageFolder(); }
    // The services the renderer draws through: the record doubles.
    virtual void startServices()
    {
        m_services = std::make_unique<worldtest::WorldServices>();
        worldtest::RecordingPass::s_recordSize = foliageRecordSize;
    }
    virtual void stopServices()
    {
        worldtest::RecordingPass::s_recordSize = nullptr;
        m_services.reset();
    }
    virtual void shapeTerrain(TerrainObject&) {}
    virtual void prepareCells(const std::vector<std::pair<int32_t, int32_t>>& visible)
    {
        for (const int32_t* cell : {kCellA, kCellB, kCellC}) {
            ASSERT_NE(std::find(visible.begin(), visible.end(), std::make_pair(cell[0], cell[1])), visible.end());
            m_terrain->getFoliageMap().prepareCell(cell[0], cell[1], false, m_terrain);
        }
    }

    // The calls of the export (true) or render pass between the stream output's begin and end.
    std::vector<const Call*> frameCalls() const
    {
        std::vector<const Call*> calls;
        for (const Call& call : m_services->m_log)
            calls.push_back(&call);
        return calls;
    }
    std::vector<const Call*> draws(Call::Kind kind) const { return m_services->calls(kind); }

    TerrainObject* m_terrain = nullptr;
    Camera* m_camera = nullptr;
    std::unique_ptr<worldtest::WorldServices> m_services;
    std::unique_ptr<FoliageRenderer> m_renderer;
};

TEST_F(FoliageDrawing, TypeGeometryIsBuiltForTheFirstThirtyOneTypes)
{
    zvtest::LogCapture log;
    m_renderer->render(nullptr, *m_terrain);
    const std::string text = log.finish();
    SCOPED_TRACE(text);

    std::set<uint32_t> asked(g_asked.begin(), g_asked.end());
    EXPECT_EQ(asked.size(), 31u);
    EXPECT_EQ(*asked.rbegin(), kFirstId + 30) << "grass types past the 31st are never looked at";
    for (int32_t type = 1; type <= 31; ++type) {
        const bool expected = type != 3 && type != 4;
        EXPECT_EQ(m_renderer->getGeometry(type) != nullptr, expected) << type;
    }
    // Type 1: one vertex per index, index 9 (past the four vertices) skipped.
    ASSERT_EQ(m_renderer->getGeometryVertices(1), 5u);
    const auto& bytes = worldtest::kept(m_renderer->getGeometry(1)).m_bytes;
    ASSERT_EQ(bytes.size(), 5u * 16);
    const uint16_t order[5] = {0, 1, 2, 2, 3};
    for (int v = 0; v < 5; ++v) {
        const auto field = [&](int k) { return uint16_t(bytes[16 * v + 2 * k] | bytes[16 * v + 2 * k + 1] << 8); };
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ(field(k), 8 * order[v] + k) << v << " " << k;
        EXPECT_EQ(field(6), kz::graphics::floatToIeeeHalf(0.0f));
        EXPECT_EQ(field(7), 8 * order[v] + 1);
    }
    EXPECT_EQ(m_renderer->getGeometryVertices(2), 5u) << "the missing model adds nothing";
    EXPECT_EQ(bytes[12 + 16 * 0], 0);
    const auto& second = worldtest::kept(m_renderer->getGeometry(2)).m_bytes;
    EXPECT_EQ(uint16_t(second[12] | second[13] << 8), kz::graphics::floatToIeeeHalf(1.0f));
    // The clamp: 5000 indices give 4096 vertices, logged once.
    EXPECT_EQ(m_renderer->getGeometryVertices(5), 4096u);
    EXPECT_NE(text.find("more than 4096 vertices"), std::string::npos) << text;
    EXPECT_NE(text.find("indexes past its vertices"), std::string::npos) << text;
}

TEST_F(FoliageDrawing, OneFrameExportsTheVisibleCellsAndDrawsEachTypeOnce)
{
    zvtest::LogCapture quiet;
    m_renderer->render(nullptr, *m_terrain);
    const auto& log = m_services->m_log;
    ASSERT_FALSE(log.empty());

    // Both passes get the frame first, then the stream output begins.
    auto begin = std::find_if(log.begin(), log.end(), [](const Call& c) { return c.m_kind == Call::BeginStreamOutput; });
    auto end = std::find_if(log.begin(), log.end(), [](const Call& c) { return c.m_kind == Call::EndStreamOutput; });
    ASSERT_NE(begin, log.end());
    ASSERT_NE(end, log.end());
    EXPECT_EQ(begin->m_vertices, m_renderer->getStreamOutputBuffer());
    EXPECT_EQ(std::count_if(log.begin(), begin, [](const Call& c) { return c.m_kind == Call::SetupObject; }), 2);

    // Exports: type 1 from cells A and B, type 2 from A, types 6 and 7 from C; per cell a bind, a
    // record and a point draw.
    struct Export {
        int32_t type;
        const int32_t* cell;
        uint32_t first, count, start;
        uint8_t flag;
    };
    std::vector<Export> exports;
    for (auto it = begin; it != end; ++it) {
        if (it->m_kind != Call::SetupPass)
            continue;
        const auto record = it->record<FoliageExportRecord>();
        const Call& draw = *(it + 1);
        EXPECT_EQ(draw.m_kind, Call::Draw);
        EXPECT_EQ(draw.m_primitive, kz::graphics::PrimitivePointList);
        const float edge = 4096.0f / 128.0f;
        const int32_t* cell = nullptr;
        for (const int32_t* c : {kCellA, kCellB, kCellC})
            if (record.m_words[8] == edge * float(c[0] - 64) && record.m_words[9] == edge * float(c[1] - 64))
                cell = c;
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(record.m_words[10], edge);
        EXPECT_EQ(record.instanceStart() + int32_t(draw.m_start), int32_t(exports.empty() ? 0 : exports.back().start + exports.back().count));
        exports.push_back({0, cell, draw.m_start, draw.m_count, uint32_t(record.instanceStart() + int32_t(draw.m_start)), it->m_flag});
    }
    ASSERT_EQ(exports.size(), 5u);
    // Type 1: A (first, flag 0) then B (flag 1); type 2: A; type 6: C; type 7: C clamped to the
    // buffer (1024 of 1083 instances, so one of its 60).
    const uint32_t counts[5] = {2, 1, 3, 1023, 1};
    const uint8_t flags[5] = {0, 1, 0, 0, 0};
    const uint32_t firsts[5] = {0, 0, 2, 0, 1023};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(exports[i].count, counts[i]) << i;
        EXPECT_EQ(exports[i].flag, flags[i]) << i;
        EXPECT_EQ(exports[i].first, firsts[i]) << i;
    }
    EXPECT_EQ(m_renderer->getStreamOutputBuffer()->getUsedCount(), 2u + 1 + 3 + 1023 + 1);

    // The draws: types 1, 2, 6, 7 only, instanced from the stream output at their starts.
    const auto instanced = draws(Call::DrawInstanced);
    ASSERT_EQ(instanced.size(), 4u);
    const int32_t types[4] = {1, 2, 6, 7};
    const uint32_t starts[4] = {0, 3, 6, 1029};
    const uint32_t instances[4] = {3, 3, 1023, 1};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(types[i]);
        EXPECT_EQ(instanced[i]->m_vertices, m_renderer->getGeometry(types[i]));
        EXPECT_EQ(instanced[i]->m_instances, m_renderer->getStreamOutputBuffer());
        EXPECT_EQ(instanced[i]->m_primitive, kz::graphics::PrimitiveTriangleList);
        EXPECT_EQ(instanced[i]->m_start, starts[i]);
        EXPECT_EQ(instanced[i]->m_count, instances[i]);
        EXPECT_EQ(instanced[i]->m_perInstance, m_renderer->getGeometryVertices(types[i]));
        // The render record just before the draw.
        const Call& setup = *(instanced[i] - 1);
        ASSERT_EQ(setup.m_kind, Call::SetupPass);
        const auto record = setup.record<FoliageRenderRecord>();
        EXPECT_EQ(record.vertexCount(), int32_t(m_renderer->getGeometryVertices(types[i])));
        EXPECT_EQ(record.m_words[6], 0.5f);
        EXPECT_EQ(record.m_words[7], float(types[i]));
        EXPECT_FLOAT_EQ(record.m_words[8], 0.1f) << "no material: the default mask";
    }
    EXPECT_EQ(m_renderer->getPooledCount(), FoliageRenderer::kPoolSize - 3);
}

TEST_F(FoliageDrawing, TheExportRecordWithAndWithoutALight)
{
    zvtest::LogCapture quiet;
    m_renderer->m_shadowMatrix[0] = 2.0f;
    m_renderer->render(nullptr, *m_terrain);
    const auto first = draws(Call::SetupPass)[0]->record<FoliageExportRecord>();
    for (int w : {15, 16, 17, 18, 19, 20, 21})
        EXPECT_EQ(first.m_words[w], 0.0f) << w;
    EXPECT_FLOAT_EQ(first.m_words[22], 0.01f);
    EXPECT_EQ(first.m_words[23], 2.0f);
    for (int w = 39; w < 47; ++w)
        EXPECT_EQ(first.m_words[w], 1.0f) << w;
    EXPECT_EQ(first.m_shadowMap, nullptr);

    auto* light = new kz::graphics::engine::LightObject();
    light->setPosition(Vector3<float>(1.0f, 2.0f, 3.0f));
    light->updateTransformMatrix();
    light->setColor(0, kz::Color(0.5f, 0.25f, 1.0f, 1.0f));
    kz::Matrix<float> view;
    view.setTranslate(Vector3<float>(10.0f, 0.0f, 0.0f));
    m_renderer->setLight(light, view);
    m_services->m_log.clear();
    m_renderer->render(nullptr, *m_terrain);
    const auto lit = draws(Call::SetupPass)[0]->record<FoliageExportRecord>();
    EXPECT_EQ(lit.m_words[18], 1.0f);
    EXPECT_EQ(lit.m_words[19], 11.0f);
    EXPECT_EQ(lit.m_words[20], 2.0f);
    EXPECT_EQ(lit.m_words[21], 3.0f);
    EXPECT_EQ(lit.m_words[22], light->getRadius());
    m_renderer->setLight(nullptr, view);
    EXPECT_EQ(m_renderer->getLight(), nullptr);
    light->release();
}

// Cell buffers upload once, and go back to the pool when the map lets their cells go.
TEST_F(FoliageDrawing, CellBuffersComeFromThePoolAndReturnToIt)
{
    zvtest::LogCapture quiet;
    m_renderer->render(nullptr, *m_terrain);
    FoliageMap& map = m_terrain->getFoliageMap();
    auto* buffer = static_cast<worldtest::KeptVertexBuffer*>(m_renderer->getCellBuffer(*map.getRecord(kCellA[0], kCellA[1])));
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->m_maps, 1);
    EXPECT_EQ(buffer->getUsedCount(), 5u);
    m_renderer->render(nullptr, *m_terrain);
    EXPECT_EQ(buffer->m_maps, 1) << "an unchanged cell is not uploaded again";
    map.invalidateCell(kCellA[0], kCellA[1]);
    m_renderer->render(nullptr, *m_terrain);
    EXPECT_EQ(buffer->m_maps, 2);
    EXPECT_EQ(m_renderer->getPooledCount(), FoliageRenderer::kPoolSize - 3);

    // Enough other cells to push the three out of the map's cache.
    for (int32_t k = 0; k < 400; ++k) {
        map.prepareCell(k % 128, 100 + k / 128, false, m_terrain);
        map.trimCellCache();
    }
    for (const int32_t* cell : {kCellA, kCellB, kCellC})
        ASSERT_EQ(map.getRecord(cell[0], cell[1]), nullptr) << cell[0] << " " << cell[1] << " of " << map.getRecordCount();
    m_renderer->render(nullptr, *m_terrain);
    EXPECT_EQ(m_renderer->getPooledCount(), FoliageRenderer::kPoolSize);
}

// A renderer made again (the atlas changed) while cells still point at the old one's buffers: the
// new one gives those cells buffers of its own, and the old buffers are freed with the old renderer.
TEST_F(FoliageDrawing, ARendererMadeAgainIgnoresTheOldOnesBuffers)
{
    zvtest::LogCapture quiet;
    m_renderer->render(nullptr, *m_terrain);
    FoliageMap& map = m_terrain->getFoliageMap();
    ASSERT_NE(map.getRecord(kCellA[0], kCellA[1])->m_renderObject, nullptr);
    m_renderer = std::make_unique<FoliageRenderer>();
    m_services->m_log.clear();
    m_renderer->render(nullptr, *m_terrain);
    EXPECT_NE(m_renderer->getCellBuffer(*map.getRecord(kCellA[0], kCellA[1])), nullptr);
    EXPECT_EQ(m_renderer->getPooledCount(), FoliageRenderer::kPoolSize - 3);
    EXPECT_EQ(draws(Call::DrawInstanced).size(), 4u);
}

// A map whose cells each hold 1023 type-1 instances, over a block in front of the fixture's camera;
// the terrain is shrunk to 1024 so that its 8-unit cells put more of them in view than one frame
// of the stream output holds.
constexpr int32_t kFullCells[4] = {60, 72, 60, 74}; // x from, x to, z from, z to
constexpr uint32_t kFullCellInstances = 1023;

const zvtest::ScratchFolder& fullCellsFolder()
{
    static const std::unique_ptr<zvtest::ScratchFolder> s_folder = mapFolderOf("foliage-full", [](FoliageMap& map) {
        for (int32_t z = kFullCells[2]; z <= kFullCells[3]; ++z)
            for (int32_t x = kFullCells[0]; x <= kFullCells[1]; ++x)
                for (uint32_t i = 0; i < kFullCellInstances; ++i)
                    map.addInstance(x, z, 1, uint8_t(i % 32), uint8_t(i / 32), 0.0f);
    }, grassModel());
    return *s_folder;
}

class FoliageFullFrame : public FoliageDrawing {
protected:
    const zvtest::ScratchFolder& mapFolder() const override { return fullCellsFolder(); }
    void shapeTerrain(TerrainObject& terrain) override { terrain.setRadius(1024.0f); }
    void prepareCells(const std::vector<std::pair<int32_t, int32_t>>& visible) override
    {
        for (const auto& [x, z] : visible) {
            if (x < kFullCells[0] || x > kFullCells[1] || z < kFullCells[2] || z > kFullCells[3])
                continue;
            m_terrain->getFoliageMap().prepareCell(x, z, false, m_terrain);
            ++m_filled;
        }
        // One frame holds 64 full cells and 64 instances of the next.
        ASSERT_GE(m_filled, 66);
    }
    int32_t m_filled = 0;
};

// Past 65536 instances a frame the rest are not exported: the cell that crosses the limit gives
// what still fits, later cells nothing, and the one draw covers exactly the limit; logged once.
TEST_F(FoliageFullFrame, AFrameStopsAtTheInstanceLimitAndSaysSoOnce)
{
    zvtest::LogCapture log;
    m_renderer->render(nullptr, *m_terrain);
    std::vector<uint32_t> counts;
    for (const Call* draw : draws(Call::Draw))
        counts.push_back(draw->m_count);
    ASSERT_EQ(counts.size(), 65u) << "cells past the limit draw nothing; " << m_filled << " in view";
    for (size_t i = 0; i + 1 < counts.size(); ++i)
        EXPECT_EQ(counts[i], kFullCellInstances) << i;
    EXPECT_EQ(counts.back(), FoliageRenderer::kMaxInstances - 64 * kFullCellInstances);
    EXPECT_EQ(m_renderer->getStreamOutputBuffer()->getUsedCount(), FoliageRenderer::kMaxInstances);
    const auto instanced = draws(Call::DrawInstanced);
    ASSERT_EQ(instanced.size(), 1u);
    EXPECT_EQ(instanced[0]->m_start, 0u);
    EXPECT_EQ(instanced[0]->m_count, FoliageRenderer::kMaxInstances);
    EXPECT_EQ(m_renderer->getTypeStart(2), FoliageRenderer::kMaxInstances);

    // The next frame clamps the same way without saying it again.
    m_services->m_log.clear();
    m_renderer->render(nullptr, *m_terrain);
    EXPECT_EQ(draws(Call::Draw).size(), 65u);
    EXPECT_EQ(m_renderer->getStreamOutputBuffer()->getUsedCount(), FoliageRenderer::kMaxInstances);
    const std::string text = log.finish();
    const std::string said = "More than 65536 foliage instances in a frame";
    const size_t at = text.find(said);
    EXPECT_NE(at, std::string::npos) << text;
    EXPECT_EQ(text.find(said, at + 1), std::string::npos) << "logged once";
}

// The map of the drawing test: few instances, each in a slot of its own, so that every batch's
// records and every instance's pixels can be told apart. Cell A: type 1 at (1, 1) and (2, 1), type 2
// at (4, 3), (5, 3), (6, 3); cell B: type 1 at (8, 10); cell C: type 6 at (3i, 20) for i < 8, type
// 7 at (30, 30).
struct SlotPlacement {
    const int32_t* cell;
    uint8_t type;
    uint8_t x, z;
};

std::vector<SlotPlacement> drawnPlacements()
{
    std::vector<SlotPlacement> placed = {{kCellA, 1, 1, 1}, {kCellA, 1, 2, 1}, {kCellA, 2, 4, 3}, {kCellA, 2, 5, 3},
                                         {kCellA, 2, 6, 3}, {kCellB, 1, 8, 10}};
    for (uint8_t i = 0; i < 8; ++i)
        placed.push_back({kCellC, 6, uint8_t(3 * i), 20});
    placed.push_back({kCellC, 7, 30, 30});
    return placed;
}

// A quad over one slot: corners (0, 0), (1, 0), (0, 1), (1, 1) as two floats and eight spare bytes,
// then the indices 0 1 2 2 1 3.
std::string slotQuadModel()
{
    std::string bytes(4 * 16 + 6 * 2, '\0');
    kz::ByteWriter out(bytes.data(), int(bytes.size()));
    for (uint32_t v = 0; v < 4; ++v) {
        out.f32(float(v & 1));
        out.f32(float(v >> 1));
        out.u32(0);
        out.u32(0);
    }
    for (uint16_t index : {0, 1, 2, 2, 1, 3})
        out.u16(index);
    return bytes;
}

const zvtest::ScratchFolder& drawnFolder()
{
    static const std::unique_ptr<zvtest::ScratchFolder> s_folder = mapFolderOf("foliage-drawn", [](FoliageMap& map) {
        for (const SlotPlacement& p : drawnPlacements())
            map.addInstance(p.cell[0], p.cell[1], p.type, p.x, p.z, 0.0f);
    }, slotQuadModel());
    return *s_folder;
}

// The same terrain and renderer on the OpenGL device (headless), with the test's pass-through
// export and instanced render programs (tests/.../world/shaders and glsl) as the two passes.
class FoliageOnDevice : public FoliageDrawing, protected zvtest::EngineWorldServices {
protected:
    static constexpr uint32_t kSide = 64; // 2 x 2 pixels a slot

    // m_renderer is the foliage renderer, m_device the device's.
    using FoliageDrawing::m_renderer;
    std::unique_ptr<kz::graphics::WinDX11Renderer>& m_device = zvtest::BackEndServices::m_renderer;

    const zvtest::ScratchFolder& mapFolder() const override { return drawnFolder(); }
    void startServices() override
    {
        ASSERT_NO_FATAL_FAILURE(writeShaders());
        ASSERT_NO_FATAL_FAILURE(startOnDevice(false));
    }
    void stopServices() override
    {
        if (m_target != nullptr)
            m_target->release();
        stopOnDevice();
    }

    // The two definitions and their objects into the working folder, where the renderer asks.
    void writeShaders()
    {
        const std::string fixtures = std::string(ZV_SOURCE_DIR) + "/tests/kz/graphics/engine/world";
        zvtest::composeShaders(m_folder.root() / "shaders", fixtures + "/glsl",
                               {{"foliageLightExport_vs", "vertex"},
                                {"foliageLightExport_gs", "geometry"},
                                {"foliageRender_vs", "vertex"},
                                {"foliageRender_ps", "pixel"}},
                               fixtures + "/shaders", {"foliageLightExport.sd", "foliageRender.sd"});
    }

    // A cleared colour target the size of the slot grid, bound.
    void bindTarget()
    {
        m_target = zvtest::deviceTexture(kz::graphics::TextureStorageTarget, int32_t(kSide), int32_t(kSide), 2);
        m_device->setRenderTargets(1, &m_target, nullptr);
        m_device->setViewport({0, 0, int32_t(kSide), int32_t(kSide)});
        m_device->clear(kz::graphics::ClearColour, kz::graphics::Colour8{0, 0, 0, 0}, 1.0f, 0);
    }

    std::vector<float> streamOutputFloats()
    {
        auto* buffer = static_cast<kz::graphics::WinDX11VertexBuffer*>(m_renderer->getStreamOutputBuffer());
        gfx::Device& device = *m_device->getDevice();
        gfx::BufferDesc desc = buffer->getBuffer()->desc();
        desc.usage = gfx::Usage::Staging;
        desc.bindFlags = 0;
        desc.cpuAccess = gfx::CpuAccess::Read;
        gfx::Ref<gfx::Buffer> staging;
        EXPECT_EQ(device.createBuffer(desc, nullptr, staging), gfx::Result::Ok);
        gfx::Context& context = *device.immediateContext();
        context.copy(staging.get(), buffer->getBuffer());
        gfx::MappedSubresource mapped;
        if (context.map(staging.get(), 0, gfx::MapKind::Read, mapped) != gfx::Result::Ok)
            return {};
        std::vector<float> out(desc.byteWidth / 4);
        std::memcpy(out.data(), mapped.data, desc.byteWidth);
        context.unmap(staging.get(), 0);
        return out;
    }

    kz::graphics::Texture* m_target = nullptr;
};

TEST_F(FoliageOnDevice, StreamOutputHoldsEachBatchInOrderAndTheInstancesCoverTheirSlots)
{
    bindTarget();
    {
        zvtest::LogCapture quiet;
        m_renderer->render(nullptr, *m_terrain);
    }
    // Export order: type by type, and within a type the visible cells in list order.
    std::vector<SlotPlacement> expected = drawnPlacements();
    const auto& visible = m_terrain->getVisibleCells(m_terrain->getRenderList());
    const auto listed = [&](const int32_t* cell) {
        return std::find(visible.begin(), visible.end(), std::make_pair(cell[0], cell[1])) - visible.begin();
    };
    std::stable_sort(expected.begin(), expected.end(), [&](const SlotPlacement& a, const SlotPlacement& b) {
        return a.type != b.type ? a.type < b.type : listed(a.cell) < listed(b.cell);
    });
    ASSERT_EQ(m_renderer->getStreamOutputBuffer()->getUsedCount(), expected.size());
    const std::vector<float> records = streamOutputFloats();
    ASSERT_GE(records.size(), expected.size() * 4);
    for (size_t i = 0; i < expected.size(); ++i) {
        // The word's low ten bits are the slot: x in bits 0-4, z in bits 5-9.
        const uint32_t low = uint32_t(records[4 * i]) | uint32_t(records[4 * i + 1]) << 8;
        EXPECT_EQ(low & 0x1F, expected[i].x) << "record " << i;
        EXPECT_EQ((low >> 5) & 0x1F, expected[i].z) << "record " << i;
    }

    // Every instance's slot is covered, 2 x 2 pixels each, and nothing else.
    const std::vector<uint8_t> texels = gfxtest::readBack(*m_device->getDevice(), zvtest::deviceData(m_target).getResource(), 0);
    ASSERT_EQ(texels.size(), size_t(kSide) * kSide * 4);
    std::vector<uint8_t> rgb(size_t(kSide) * kSide * 3);
    std::vector<bool> slotted(size_t(kSide) * kSide, false);
    for (const SlotPlacement& p : expected)
        for (uint32_t dy = 0; dy < 2; ++dy)
            for (uint32_t dx = 0; dx < 2; ++dx)
                slotted[size_t(2 * p.z + dy) * kSide + 2 * p.x + dx] = true;
    uint32_t wrong = 0;
    for (size_t i = 0; i < slotted.size(); ++i) {
        const bool lit = texels[4 * i] == 255 && texels[4 * i + 1] == 255 && texels[4 * i + 2] == 255;
        const bool dark = texels[4 * i] == 0 && texels[4 * i + 1] == 0 && texels[4 * i + 2] == 0;
        std::copy_n(&texels[4 * i], 3, &rgb[3 * i]);
        if ((slotted[i] ? !lit : !dark) && wrong++ < 8)
            ADD_FAILURE() << "pixel " << i % kSide << "," << i / kSide << (slotted[i] ? " not covered" : " covered");
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_TRUE(gfxtest::writePng(gfxtest::outputPath("world_instances.png"), kSide, kSide, rgb));
}

// Without the export program's definition the material manager still hands out its pass, with no
// vertex format: the cell buffers are then smaller than a cell's instances, and the upload writes
// no more than they hold.
class FoliageOnDeviceWithoutExport : public FoliageOnDevice {
protected:
    void startServices() override
    {
        ASSERT_NO_FATAL_FAILURE(FoliageOnDevice::startServices());
        std::filesystem::remove(m_folder.root() / "shaders" / "foliageLightExport.sd");
    }
};

TEST_F(FoliageOnDeviceWithoutExport, TheCellUploadWritesNoMoreThanTheBufferHolds)
{
    bindTarget();
    zvtest::LogCapture quiet;
    m_renderer->render(nullptr, *m_terrain);
    m_renderer->render(nullptr, *m_terrain);
    SUCCEED() << "the address sanitizer reports a write past a cell buffer";
}

// The same frame with the game's own grass programs (data/shaders) and the passes they name: the
// export places every instance in view space through the frame's view matrix.
class FoliageContentOnDevice : public FoliageOnDevice {
protected:
    void startServices() override
    {
        ASSERT_NO_FATAL_FAILURE(FoliageOnDevice::startServices());
        ASSERT_NO_FATAL_FAILURE(zvtest::composeContentShaders(m_folder.root() / "shaders",
                                                              {{"foliageLightExport_vs", "vertex"},
                                                               {"foliageLightExport_gs", "geometry"},
                                                               {"foliageRender_vs", "vertex"},
                                                               {"foliageRender_ps", "pixel"}},
                                                              {"foliageLightExport.sd", "foliageRender.sd"}));
        kz::graphics::registerShaderRenderers(*m_manager);
    }
};

// A frame whose pass state holds the camera's view.
class FoliageContentScene : public kz::graphics::engine::SceneRenderer {};

TEST_F(FoliageContentOnDevice, TheGameExportPlacesEachInstanceInViewSpace)
{
    bindTarget();
    FoliageContentScene scene;
    scene.getPassState().m_view = m_camera->getView();
    {
        zvtest::LogCapture quiet;
        m_renderer->render(&scene, *m_terrain);
    }
    std::vector<SlotPlacement> expected = drawnPlacements();
    const auto& visible = m_terrain->getVisibleCells(m_terrain->getRenderList());
    const auto listed = [&](const int32_t* cell) {
        return std::find(visible.begin(), visible.end(), std::make_pair(cell[0], cell[1])) - visible.begin();
    };
    std::stable_sort(expected.begin(), expected.end(), [&](const SlotPlacement& a, const SlotPlacement& b) {
        return a.type != b.type ? a.type < b.type : listed(a.cell) < listed(b.cell);
    });
    ASSERT_EQ(m_renderer->getStreamOutputBuffer()->getUsedCount(), expected.size());
    // Three records an instance: view position and seed, tint, view normal.
    const std::vector<float> records = streamOutputFloats();
    ASSERT_GE(records.size(), expected.size() * 12);
    const kz::Matrix<float>& view = m_camera->getView();
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "instance " << i);
        // Slots are one unit; a cell is 32 of them, cell 64 starting at the terrain's middle. The
        // map's heights are flat zero.
        const float world[3] = {32.0f * float(expected[i].cell[0] - 64) + float(expected[i].x) + 0.5f, 0.0f,
                                32.0f * float(expected[i].cell[1] - 64) + float(expected[i].z) + 0.5f};
        const float* record = &records[12 * i];
        for (int c = 0; c < 3; ++c) {
            const float at = world[0] * view.m[0][c] + world[1] * view.m[1][c] + world[2] * view.m[2][c] + view.m[3][c];
            EXPECT_NEAR(record[c], at, 0.01f) << "component " << c;
        }
        EXPECT_GE(record[3], 0.0f);
        EXPECT_LT(record[3], 1.0f);
        EXPECT_EQ(record[7], 1.0f);
        EXPECT_NEAR(std::sqrt(record[8] * record[8] + record[9] * record[9] + record[10] * record[10]), 1.0f, 1e-3f);
    }
}

// A grass material's model list as its library entry keeps it: the "model" nodes of the entry's
// material node in their order, each with its file and byte ranges (a model naming no file left
// out); an entry whose material node has none, or no material node, has no model list. The world's
// registration makes it the foliage renderer's resolver.
class FoliageLibraryModels : public zvtest::ObjectLibraryFixture {};

TEST_F(FoliageLibraryModels, AGrassEntryListsTheModelsOfItsMaterialNode)
{
    const auto grassEntry = [](const char* name, uint32_t id, const std::string& models) {
        return "<object name=\"" + std::string(name) + "\" filename=\"objects/box.mdl\" ID=\"" + zvtest::hexId(id) +
               "\" type=\"0\"><definition export=\"1\"><material kind=\"513\" texture=\"foliage_" + name + "\">" +
               models + "</material><object scaleMin=\"0.5\"/></definition></object>";
    };
    readLibrary(
        "<collection><categories><category name=\"Grass\"><objects>" +
        grassEntry("Two", 300,
                   "<model file=\"fo:/a.bin\" vertexOffset=\"16\" vertexBytes=\"64\" indexOffset=\"80\" "
                   "indexBytes=\"12\"/><other file=\"fo:/x.bin\"/><model file=\"fo:/b.bin\" "
                   "vertexOffset=\"0\" vertexBytes=\"128\" indexOffset=\"128\" indexBytes=\"24\"/>") +
        grassEntry("Nameless", 301, "<model vertexBytes=\"64\"/><model file=\"fo:/c.bin\" vertexBytes=\"32\"/>") +
        grassEntry("Bare", 302, "") + "<object name=\"Plain\" filename=\"objects/box.mdl\" ID=\"" + zvtest::hexId(303) +
        "\" type=\"0\"><definition export=\"1\"><object scaleMin=\"1\"/></definition></object>" +
        "</objects></category></categories></collection>");
    struct Case {
        const char* name;
        bool listed;
        std::vector<FoliageModel> models;
    };
    const Case cases[] = {
        {"Two",
         true,
         {{kz::String("fo:/a.bin"), 16, 64, 80, 12, nullptr}, {kz::String("fo:/b.bin"), 0, 128, 128, 24, nullptr}}},
        {"Nameless", true, {{kz::String("fo:/c.bin"), 0, 32, 0, 0, nullptr}}},
        {"Bare", false, {}},
        {"Plain", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto* entry = m_library->getRootCategory()->findObject(kz::HashKey(c.name).getHash());
        ASSERT_NE(entry, nullptr);
        FoliageGrassType type;
        type.m_modelList = entry;
        type.m_libraryId = entry->m_id;
        std::vector<FoliageModel> models{{kz::String("fo:/stale.bin"), 1, 2, 3, 4, nullptr}};
        zvtest::LogCapture log;
        EXPECT_EQ(kz::graphics::engine::libraryGrassModels(type, models), c.listed);
        ASSERT_EQ(models.size(), c.models.size());
        for (size_t i = 0; i < models.size(); ++i) {
            EXPECT_STREQ(models[i].m_file.getData(), c.models[i].m_file.getData()) << i;
            EXPECT_EQ(models[i].m_vertexOffset, c.models[i].m_vertexOffset) << i;
            EXPECT_EQ(models[i].m_vertexBytes, c.models[i].m_vertexBytes) << i;
            EXPECT_EQ(models[i].m_indexOffset, c.models[i].m_indexOffset) << i;
            EXPECT_EQ(models[i].m_indexBytes, c.models[i].m_indexBytes) << i;
        }
        EXPECT_EQ(log.finish().find("names no file") != std::string::npos, std::string(c.name) == "Nameless");
    }
    FoliageGrassType none;
    std::vector<FoliageModel> models;
    EXPECT_FALSE(kz::graphics::engine::libraryGrassModels(none, models));

    const kz::graphics::engine::TerrainHooks saved = kz::graphics::engine::getTerrainHooks();
    kz::graphics::engine::registerWorldRender();
    EXPECT_EQ(kz::graphics::engine::getFoliageModelResolver(), &kz::graphics::engine::libraryGrassModels);
    kz::graphics::engine::setFoliageModelResolver(nullptr);
    kz::graphics::engine::setTerrainHooks(saved);
}

} // namespace
