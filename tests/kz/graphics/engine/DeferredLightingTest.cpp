/*
 * Checks the deferred lighting pass from three sides: the constants and textures it sets once per
 * frame, those it sets for a run of tiles, and the sorting of lights into such runs. The fixture
 * swaps the render state cache for a double that hands out memory-backed constant buffers and
 * records binds, so a test fills the renderer's pass state, calls the pass and then reads
 * registers and slots back. The tile tests need no pass: they build a grid from corner rays, place
 * spheres in view space and inspect the runs that collect returns, once against an independent
 * brute-force version.
 */
#include "kz/graphics/engine/kzFrameLight.h"
#include "kz/graphics/engine/kzSceneRendererDeferredX.h"
#include "kz/graphics/engine/kzShaderRenderers.h"
#include "kz/graphics/engine/kzSrDeferredLights.h"
#include "kz/graphics/engine/kzTiledLightRuns.h"
#include "kz/graphics/kzGraphicConfig.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/graphics/kzRenderStateCache.h"
#include "kz/graphics/kzRenderer.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzShaderConstantBuffer.h"
#include "kz/graphics/kzShaderData.h"
#include "kz/graphics/kzTexture.h"
#include "kz/system/kzServiceRegistry.h"
#include "tests/kz/graphics/engine/DeferredTestKit.h"
#include "tests/support/GraphicsDoubles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <tuple>
#include <vector>

namespace {

using Deferred = kz::graphics::engine::SceneRendererDeferredX;
using kz::Matrix;
using kz::graphics::DeferredLightConstants;
using kz::graphics::Material;
using kz::graphics::Shader;
using kz::graphics::ShaderConstantBuffer;
using kz::graphics::SrDeferredLights;
using kz::graphics::Texture;
using kz::graphics::engine::FrameLight;
using kz::graphics::engine::TiledLightRuns;

// Registers kept across maps, so that what a pass left untouched stays at -1.
class LightingKeptBuffer : public ShaderConstantBuffer {
public:
    // Sizes are in registers of four floats, so 24 pixel registers become 96 floats.
    LightingKeptBuffer(int32_t slot, uint32_t pixel, uint32_t vertex)
        : ShaderConstantBuffer(slot, pixel, vertex), m_pixel(pixel * 4, -1.0f), m_vertex(vertex * 4, -1.0f)
    {
    }
    // The same storage comes back from each map, and a stage without registers maps to null.
    void* mapPixel() override { return m_pixel.empty() ? nullptr : m_pixel.data(); }
    void* mapVertex() override { return m_vertex.empty() ? nullptr : m_vertex.data(); }
    std::vector<float> m_pixel, m_vertex;
};

// Hands out LightingKeptBuffers and logs binds in call order. It keeps no list of the buffers it
// creates; whoever asked for one owns it.
class LightingBindingCache : public kz::graphics::RenderStateCache {
public:
    ShaderConstantBuffer* createShaderConstantBuffer(Shader* shader, int32_t layout, int32_t) override
    {
        // The layout number indexes the shader's ranges directly, so a range must exist before a
        // buffer for it is requested.
        const auto& range = shader->getConstantBufferRanges()[size_t(layout)];
        return new LightingKeptBuffer(layout, uint32_t(range.m_sizePS), uint32_t(range.m_sizeVS));
    }
    void bindTexture(int32_t stage, int32_t slot, Texture* texture) override { m_textures.push_back({stage, slot, texture}); }
    void bindConstantBuffer(ShaderConstantBuffer* buffer, uint32_t) override { m_buffers.push_back(buffer); }
    // Returns the earliest bind of the slot, not the latest, so m_textures must be cleared before
    // a slot is checked after a second setup. Null means that the slot was not bound or that null
    // was bound to it.
    Texture* boundAt(int32_t slot) const
    {
        for (const auto& bind : m_textures)
            if (bind.stage == kStagePixel && bind.slot == slot)
                return bind.texture;
        return nullptr;
    }
    struct TextureBind {
        int32_t stage, slot;
        Texture* texture;
    };
    std::vector<TextureBind> m_textures;
    std::vector<ShaderConstantBuffer*> m_buffers;
};

// Scissors and draws of the lighting pass.
class LightingRenderer : public kz::graphics::Renderer {
public:
    void setScissor(const kz::graphics::PixelRect& rect) override { m_scissors.push_back(rect); }
    void drawVertices(uint32_t, int32_t) override { ++m_draws; }
    std::vector<kz::graphics::PixelRect> m_scissors;
    int m_draws = 0;
};

// Owns the doubles, the renderer and the pass under test. The doubles are members, so they are
// still alive while TearDown releases the objects that were using them.
class DeferredLightingTest : public testing::Test {
protected:
    void SetUp() override
    {
        kz::registerService(static_cast<kz::graphics::TextureManager*>(&m_textures), kz::ServiceTextureManager);
        kz::registerService(static_cast<kz::graphics::RenderStateCache*>(&m_cache), kz::ServiceRenderStateCache);
        kz::registerService(static_cast<kz::graphics::Renderer*>(&m_renderer), kz::ServiceRenderer);
        kz::graphics::GraphicConfig::setInstance(&m_config);
        kz::graphics::registerShaderRenderers(m_materials);
        m_deferred = std::make_unique<Deferred>(160, 90);
        m_shader = new Shader(kz::String("shaders/lightingMainNB.sd"));
        // Layout 0 is the frame block with 24 pixel registers, read by block(); layout 1 is the
        // run block with 47, read by runBlock(). The highest registers the tests read are 23 and
        // 46, the last of each.
        m_shader->getConstantBufferRanges().push_back({0, 0, 24, 0});
        m_shader->getConstantBufferRanges().push_back({0, 0, 47, 0});
        m_pass = static_cast<SrDeferredLights*>(m_materials.createShaderRenderer(kz::String("DeferredLights").hash(), m_shader));
        // A fatal failure here skips the test body, but TearDown still runs, which is why it
        // checks m_pass for null.
        ASSERT_NE(m_pass, nullptr);
    }
    void TearDown() override
    {
        if (m_pass != nullptr)
            m_pass->release();
        m_shader->release();
        // Materials are released while m_cloud, which they may refer to, still exists; members are
        // destroyed after TearDown returns.
        for (Material* material : m_made)
            material->release();
        m_deferred.reset();
        // m_config dies with the fixture, so the global pointer to it is cleared first.
        kz::graphics::GraphicConfig::setInstance(nullptr);
    }
    // A material whose parameters of the sizes given hold 1, 2, 3, ... in order.
    Material* material(const std::vector<std::pair<const char*, int>>& parameters, Texture* first)
    {
        auto* shader = new Shader(kz::String("shaders/lightingMaterial.sd"));
        // The counter runs on across parameters: sizes 2, 2 and 4 give (1, 2), (3, 4) and (5, 6,
        // 7, 8). A value therefore tells its own position in the parameter block, being its float
        // index plus one.
        float next = 1.0f;
        for (const auto& [name, count] : parameters) {
            std::vector<float> values;
            for (int i = 0; i < count; ++i)
                values.push_back(next++);
            shader->getParameterTemplate()->addParameter(name, count, values.data(), 0.0f, 100.0f);
        }
        auto* made = new Material();
        made->setShader(shader);
        // Drops the reference from new; the material keeps the shader in use from here on.
        shader->release();
        if (first != nullptr)
            made->setTexture(0, first);
        // The fixture holds the reference until TearDown, so tests use the returned pointer
        // without releasing it.
        m_made.push_back(made);
        return made;
    }
    // The cast holds because LightingBindingCache creates nothing but LightingKeptBuffers.
    std::vector<float>& block() { return static_cast<LightingKeptBuffer*>(m_pass->getBuffer())->m_pixel; }
    std::vector<float>& runBlock() { return static_cast<LightingKeptBuffer*>(m_pass->getLayout1())->m_pixel; }
    // Returns a copy of the four floats, so it has to be called again after another setupObject to
    // see new values.
    std::vector<float> reg(int r) { return std::vector<float>(block().begin() + r * 4, block().begin() + r * 4 + 4); }

    // Declared first, so it is destroyed last and outlasts the services registered in it.
    kz::ServiceRegistry m_registry;
    zvtest::CountingTextures m_textures;
    LightingBindingCache m_cache;
    LightingRenderer m_renderer;
    kz::graphics::MaterialManager m_materials{0, nullptr};
    zvtest::NoDisplay m_display;
    // Takes m_display, so it has to stay declared after it.
    kz::graphics::GraphicConfig m_config{m_display};
    std::unique_ptr<Deferred> m_deferred;
    Shader* m_shader = nullptr;
    SrDeferredLights* m_pass = nullptr;
    std::vector<Material*> m_made;
    Texture m_cloud{0, "cloud", 4, 4, 2, nullptr, 0, 1};
};

// Runs the pass three times over one kept buffer, which makes stale values visible: the first case
// leaves 400 in register 17 w, so the -1 of the second must have been written, although it equals
// the buffer's initial fill.
TEST_F(DeferredLightingTest, ShadowQualityAndOcclusionRegisters)
{
    struct Case {
        int32_t quality;
        bool advanced;
        int ssao;
        // Only x, y and z are compared. Quality 0 expects 3, 1/1024 and 1/4096; qualities 1 and 2
        // both expect 0, 1/512 and 1/2048. The fractions are powers of two and so exact in a
        // float.
        std::vector<float> reg23;
        // Register 17 w follows the setting alone: 50 gives 400 and 0 gives -1, even with advanced
        // effects off. Register 18 w needs both: 50 with advanced effects on gives 5, a tenth of
        // the setting, and otherwise it is 0.
        float reg17w, reg18w;
    };
    const Case cases[] = {
        {0, true, 50, {3.0f, 0.0009765625f, 0.000244140625f}, 400.0f, 5.0f},
        {2, true, 0, {0.0f, 0.001953125f, 0.00048828125f}, -1.0f, 0.0f},
        {1, false, 50, {0.0f, 0.001953125f, 0.00048828125f}, 400.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "quality " << c.quality << " advanced " << c.advanced);
        m_deferred->setShadowQuality(c.quality);
        m_deferred->setAdvancedEffectsSsao(c.advanced);
        m_config.getSettings().m_ssaoIntensity.value = c.ssao;
        m_pass->setupObject(m_deferred.get(), material({}, &m_cloud), nullptr, nullptr, 0, 0, 0, 0);
        for (int i = 0; i < 3; ++i)
            EXPECT_FLOAT_EQ(reg(23)[i], c.reg23[i]);
        EXPECT_FLOAT_EQ(reg(17)[3], c.reg17w);
        EXPECT_FLOAT_EQ(reg(18)[3], c.reg18w);
        // Read after setupObject, so the renderer and the register have to agree on the same
        // intensity.
        EXPECT_FLOAT_EQ(m_deferred->getSsaoIntensity(), c.reg18w);
    }
}

// Gives each input its own recognisable numbers and checks which register they reach, then checks
// the texture slots and the fallbacks for a sparse material.
TEST_F(DeferredLightingTest, AmbientSunAndCameraRegisters)
{
    auto& state = m_deferred->getPassState();
    // Looking straight down: world x stays x, world y is the view's -z, world z the view's y.
    state.m_view.setIdentity();
    state.m_view.m[1][1] = 0.0f, state.m_view.m[1][2] = -1.0f;
    state.m_view.m[2][1] = 1.0f, state.m_view.m[2][2] = 0.0f;
    state.m_view.m[3][2] = 10.0f;
    // The state stores the view and its inverse separately, so a test that changes one must set
    // the other to match.
    state.m_inverseView = state.m_view.getInverseAffine();
    state.m_projection.setIdentity();
    state.m_projection.m[2][2] = 1.001f;
    state.m_projection.m[3][2] = -0.1001f;
    const float sun[4] = {0.1f, -0.9f, 0.2f, 0.0f};
    const float colour[4] = {2.0f, 1.5f, 1.0f, 1.0f};
    std::copy(sun, sun + 4, state.m_sunDirection);
    std::copy(colour, colour + 4, state.m_sunColour);
    state.m_cloudShadow = 0.7f;
    // Record k holds 4k to 4k+3, so record 2 is (8, 9, 10, 11) and has to turn up in register 21.
    // A swapped record or component would show.
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 4; ++i)
            state.m_cascadeRecords[k][i] = float(k * 4 + i);
    // Floats 4-7 and 8-11 are the ambient colours: A = (5, 6, 7), B = (9, 10, 11).
    Material* lighting = material({{"cloudOffsetMul", 2}, {"cloudUVMul", 2}, {"ambientRefTop", 4},
                                   {"ambientRefBottom", 4}, {"cloudShadowDensity", 1}},
                                  &m_cloud);
    m_pass->setupObject(m_deferred.get(), lighting, nullptr, nullptr, 0, 0, 0, 0);
    // Register 0 is the mean of the ambient colours, (5 + 9) / 2 = 7, and register 1 half their
    // difference, (9 - 5) / 2 = 2. Their w lanes carry the two projection terms unchanged.
    EXPECT_EQ(reg(0), (std::vector<float>{7.0f, 8.0f, 9.0f, 1.001f}));
    EXPECT_EQ(reg(1), (std::vector<float>{2.0f, 2.0f, 2.0f, -0.1001f}));
    // The world's up axis in view space, which is row 1 of the view matrix, with the cloud shadow
    // in w.
    EXPECT_EQ(reg(2), (std::vector<float>{0.0f, 0.0f, -1.0f, 0.7f}));
    // The sun's own fourth component is dropped; w carries the occlusion value instead. For the
    // same reason only three floats of register 18 are compared with the colour below.
    EXPECT_EQ(reg(17), (std::vector<float>{0.1f, -0.9f, 0.2f, 400.0f}));
    const std::vector<float> sunColour = reg(18);
    EXPECT_EQ(std::vector<float>(sunColour.begin(), sunColour.begin() + 3), (std::vector<float>{2.0f, 1.5f, 1.0f}));
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(reg(19 + k), (std::vector<float>{float(k * 4), float(k * 4 + 1), float(k * 4 + 2), float(k * 4 + 3)}));

    // The G-buffers, depth, atlas, cloud texture and occlusion.
    const std::pair<int32_t, Texture*> binds[] = {
        {0, m_deferred->getTarget(Deferred::TargetSceneDepth)},  {1, m_deferred->getTarget(Deferred::TargetGBuffer0)},
        {2, m_deferred->getTarget(Deferred::TargetGBuffer1)},    {3, m_deferred->getTarget(Deferred::TargetCascadeDepth)},
        {4, &m_cloud},                                           {5, m_deferred->getTarget(Deferred::TargetCascadeColour)},
        {16, m_deferred->getTarget(Deferred::TargetSsaoResult)}};
    for (const auto& [slot, texture] : binds) {
        // boundAt returns null for an unbound slot, so without this check a missing target and a
        // missing bind would compare equal.
        EXPECT_NE(texture, nullptr) << slot;
        EXPECT_EQ(m_cache.boundAt(slot), texture) << slot;
    }
    ASSERT_FALSE(m_cache.m_buffers.empty());
    EXPECT_EQ(m_cache.m_buffers.back(), m_pass->getBuffer());

    // Without a first texture the cloud slot gets the white texture, and missing ambient
    // parameters read as zeros.
    m_cache.m_textures.clear();
    // This parameter fills floats 0-3 with 1 to 4, yet register 0 must be zero: the ambient
    // colours are read from floats 4-7 and 8-11, which lie past its end.
    m_pass->setupObject(m_deferred.get(), material({{"ambientRefTop", 4}}, nullptr), nullptr, nullptr, 0, 0, 0, 0);
    EXPECT_EQ(m_cache.boundAt(4), m_deferred->getTarget(Deferred::TargetWhite));
    EXPECT_NE(m_deferred->getTarget(Deferred::TargetWhite), nullptr);
    EXPECT_EQ(reg(0), (std::vector<float>{0.0f, 0.0f, 0.0f, 1.001f}));
}

// Registers 3 and 4 give cloud coordinates and 5-16 four cascades of three registers. Each is a
// column that, dotted with a view-space position, must equal the result computed straight from the
// world position, so the columns have to include the inverse view.
TEST_F(DeferredLightingTest, CloudAndCascadeColumnsMapViewPositions)
{
    auto& state = m_deferred->getPassState();
    // A turned, moved camera.
    const float c = std::cos(0.7f), s = std::sin(0.7f);
    Matrix<float> world;
    // The camera's placement in the world: a turn of 0.7 radians about y, with the position in row
    // 3, as vectors multiply from the left.
    world.setIdentity();
    world.m[0][0] = c, world.m[0][2] = -s, world.m[2][0] = s, world.m[2][2] = c;
    world.m[3][0] = 12.0f, world.m[3][1] = 4.0f, world.m[3][2] = -30.0f;
    state.m_inverseView = world;
    state.m_view = world.getInverseAffine();
    state.m_cloudOffset[0] = 0.25f;
    state.m_cloudOffset[1] = -0.5f;
    // Scale and offset differ for each cascade, so mixing up two cascades or a row and a column
    // changes the result.
    for (int k = 0; k < 4; ++k) {
        state.m_cascadeMatrices[k].setIdentity();
        state.m_cascadeMatrices[k].m[0][0] = 0.5f * float(k + 1);
        state.m_cascadeMatrices[k].m[3][1] = float(k);
    }
    m_pass->setupObject(m_deferred.get(), material({}, &m_cloud), nullptr, nullptr, 0, 0, 0, 0);
    // The origin isolates the translation terms; the other two points bring in the rotation and
    // larger distances.
    const float points[3][3] = {{0.0f, 0.0f, 0.0f}, {100.0f, -3.0f, 7.0f}, {-40.0f, 2.0f, 250.0f}};
    for (const auto& q : points) {
        float p[4] = {0, 0, 0, 1};
        // Takes the world point into view space as a row vector. Its w stays 1 so that the fourth
        // component of each register adds the translation.
        for (int col = 0; col < 3; ++col)
            p[col] = q[0] * state.m_view.m[0][col] + q[1] * state.m_view.m[1][col] + q[2] * state.m_view.m[2][col] +
                     state.m_view.m[3][col];
        const auto dot = [&](int r) { return p[0] * reg(r)[0] + p[1] * reg(r)[1] + p[2] * reg(r)[2] + p[3] * reg(r)[3]; };
        // World x and z are scaled by 0.006 and then shifted by the cloud offset. For (100, -3, 7)
        // that is 0.6 + 0.25 = 0.85 and 0.042 - 0.5 = -0.458.
        EXPECT_NEAR(dot(3), q[0] * 0.006f + 0.25f, 1e-4f);
        EXPECT_NEAR(dot(4), q[2] * 0.006f - 0.5f, 1e-4f);
        for (int k = 0; k < 4; ++k) {
            // For cascade 1 and the point (100, -3, 7), registers 8, 9 and 10 give 100, -2 and 7.
            EXPECT_NEAR(dot(5 + 3 * k), q[0] * 0.5f * float(k + 1), 1e-3f);
            EXPECT_NEAR(dot(6 + 3 * k), q[1] + float(k), 1e-3f);
            EXPECT_NEAR(dot(7 + 3 * k), q[2], 1e-3f);
        }
    }
}

// Calls setupPass first with one point light, then with two spots added, to show that textures
// follow the spots and that absent ones are left unbound.
TEST_F(DeferredLightingTest, SetupPassWritesTheRunAndItsTextures)
{
    Texture maps[2] = {{0, "m0", 4, 4, 2, nullptr, 0, 1}, {0, "m1", 4, 4, 2, nullptr, 0, 1}};
    Texture projected{0, "p0", 4, 4, 2, nullptr, 0, 1};
    DeferredLightConstants constants;
    constants.m_points[0].m_radius = 9.0f;
    constants.m_pointCount = 1;
    m_pass->setupPass(&constants, 0);
    EXPECT_TRUE(m_cache.m_textures.empty());
    ASSERT_FALSE(m_cache.m_buffers.empty());
    EXPECT_EQ(m_cache.m_buffers.back(), m_pass->getLayout1());
    // Spots take registers 0-34, points 36-45, the counts 46.
    EXPECT_FLOAT_EQ(runBlock()[36 * 4 + 7], 9.0f);
    // Float 24 of the first spot's record; 35 registers for five spots make 28 floats each. The
    // test never sets this value, so 1 has to be there without a spot in use.
    EXPECT_FLOAT_EQ(runBlock()[0 * 4 + 28 * 0 + 24], 1.0f);
    int32_t counts[2];
    // The counts are integers stored in float memory, spots first, so their bits are copied rather
    // than converted.
    std::memcpy(counts, &runBlock()[46 * 4], 8);
    EXPECT_EQ(counts[0], 0);
    EXPECT_EQ(counts[1], 1);

    constants.m_spotCount = 2;
    constants.m_shadowMaps[0] = &maps[0];
    constants.m_shadowMaps[1] = &maps[1];
    constants.m_projectedTextures[1] = &projected;
    m_pass->setupPass(&constants, 0);
    // Spot i takes its shadow map at slot 6 + i and its projected texture at 11 + i. Spot 0 has no
    // projected texture, so three binds are made and slot 11 stays untouched. The earlier call
    // bound nothing, so the total belongs to this one.
    EXPECT_EQ(m_cache.m_textures.size(), 3u);
    EXPECT_EQ(m_cache.boundAt(6), &maps[0]);
    EXPECT_EQ(m_cache.boundAt(7), &maps[1]);
    EXPECT_EQ(m_cache.boundAt(11), nullptr);
    EXPECT_EQ(m_cache.boundAt(12), &projected);
}

// Tiles of a 45-degree frustum of the screen's aspect.
TiledLightRuns tilesOf(int32_t width, int32_t height)
{
    // Half the height at depth 1 is tan(0.5), about 0.546; for 1280x720 half the width is about
    // 0.971. The rays go top left, top right, bottom left, bottom right, with y up and z forward.
    const float t = std::tan(0.5f), w = t * float(width) / float(height);
    const float rays[4][3] = {{-w, t, 1.0f}, {w, t, 1.0f}, {-w, -t, 1.0f}, {w, -t, 1.0f}};
    TiledLightRuns tiles;
    tiles.setup(width, height, rays);
    return tiles;
}

// A light of the kind at the view-space point lying behind the centre of tile (column, row).
TiledLightRuns::Sphere lightAtTile(const TiledLightRuns& tiles, int32_t column, int32_t row, float depth, float radius,
                                   int32_t kind)
{
    // The extents are fixed to 1280x720, so the tiles passed in must come from tilesOf(1280, 720).
    const float t = std::tan(0.5f), w = t * 1280.0f / 720.0f;
    const float u = (float(column) + 0.5f) / float(tiles.getColumns()), v = (float(row) + 0.5f) / float(tiles.getRows());
    TiledLightRuns::Sphere sphere;
    // Interpolates across the plane at depth 1 and scales by the depth. Rows count downwards while
    // y points up, hence the minus for v. Tile (4, 6) at depth 50 gives u = 0.225 and v = 0.433,
    // so about (-26.7, 3.6, 50).
    sphere.m_centre[0] = (-w + 2.0f * w * u) * depth;
    sphere.m_centre[1] = (t - 2.0f * t * v) * depth;
    sphere.m_centre[2] = depth;
    sphere.m_radius = radius;
    sphere.m_kind = kind;
    return sphere;
}

TEST_F(DeferredLightingTest, TileCountsAndTechniques)
{
    // Width, height, columns, rows. The counts fit tiles of 64 by 48 pixels with a partial tile
    // rounded up: 1366 / 64 = 21.3 gives 22 columns.
    const int32_t sizes[][4] = {{1280, 720, 20, 15}, {1366, 768, 22, 16}, {160, 90, 3, 2}};
    for (const auto& size : sizes) {
        int32_t columns = 0, rows = 0;
        TiledLightRuns::tileCounts(size[0], size[1], columns, rows);
        EXPECT_EQ(columns, size[2]);
        EXPECT_EQ(rows, size[3]);
    }
    const TiledLightRuns tiles = tilesOf(1280, 720);
    std::vector<TiledLightRuns::Run> runs;
    for (const bool ssao : {false, true}) {
        // Without lights each row collapses into one run of all 20 columns. The return value
        // reports overflow, not success.
        EXPECT_FALSE(tiles.collect(nullptr, 0, ssao, runs));
        ASSERT_EQ(runs.size(), 15u);
        for (const auto& run : runs) {
            EXPECT_EQ(run.m_length, 20);
            EXPECT_EQ(run.m_technique, ssao ? 36 : 0);
        }
    }
    // Three points and two spots on tile (4, 6), small enough to touch it alone.
    std::vector<TiledLightRuns::Sphere> lights;
    // Kind 1 is a point and kind 2 a spot. At depth 50 a tile is about 4.9 by 3.6 units, so a
    // radius of 0.3 at its centre stays inside.
    for (const int32_t kind : {1, 2, 1, 2, 1})
        lights.push_back(lightAtTile(tiles, 4, 6, 50.0f, 0.3f, kind));
    for (const bool ssao : {false, true}) {
        EXPECT_FALSE(tiles.collect(lights.data(), int32_t(lights.size()), ssao, runs));
        const auto lit = std::find_if(runs.begin(), runs.end(), [](const auto& run) { return run.m_lightCount > 0; });
        ASSERT_NE(lit, runs.end());
        EXPECT_EQ(lit->m_row, 6);
        EXPECT_EQ(lit->m_firstColumn, 4);
        EXPECT_EQ(lit->m_length, 1);
        // The technique is points + 6 * spots, plus 36 with occlusion: 3 + 6 * 2 = 15, or 51.
        EXPECT_EQ(lit->m_technique, ssao ? 51 : 15);
        // Row 6 splits into columns 0-3, 4 and 5-19, which adds two runs to the fifteen.
        EXPECT_EQ(runs.size(), 15u + 2u);
    }
    // A sixth spot overflows; the first five are applied.
    lights.clear();
    for (int i = 0; i < 6; ++i)
        lights.push_back(lightAtTile(tiles, 10, 3, 40.0f, 0.2f, 2));
    EXPECT_TRUE(tiles.collect(lights.data(), 6, false, runs));
    const auto lit = std::find_if(runs.begin(), runs.end(), [](const auto& run) { return run.m_lightCount > 0; });
    ASSERT_NE(lit, runs.end());
    EXPECT_EQ(lit->m_spotCount, 5);
    EXPECT_EQ(lit->m_technique, 30);
    // The 33rd light lights nothing.
    lights.assign(32, lightAtTile(tiles, 0, 0, 40.0f, 0.2f, 1));
    // Its radius of 50 at depth 40 would reach many tiles, so its absence from the lists comes
    // from the limit of 32 lights and not from its position.
    lights.push_back(lightAtTile(tiles, 15, 12, 40.0f, 50.0f, 1));
    tiles.collect(lights.data(), int32_t(lights.size()), false, runs);
    for (const auto& run : runs)
        for (int32_t i = 0; i < run.m_lightCount; ++i)
            EXPECT_LT(run.m_lights[i], 32);
}

// Compares collect with a plain per-tile computation over twenty random scenes, alternating
// occlusion off and on. Runs, light order, techniques and the overflow flag must all agree.
TEST_F(DeferredLightingTest, RunsMatchATileByTileReference)
{
    const TiledLightRuns tiles = tilesOf(1280, 720);
    // The fixed seed makes a failing scene repeatable.
    std::mt19937 random(194);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int scene = 0; scene < 20; ++scene) {
        // Between 0 and 39 lights, so empty scenes and scenes above the limit of 32 can both
        // occur.
        std::vector<TiledLightRuns::Sphere> lights(size_t(random() % 40));
        for (auto& light : lights) {
            // Kind 0 also occurs: such a light is listed in its tiles but counts as neither point
            // nor spot.
            light = lightAtTile(tiles, int32_t(random() % 20), int32_t(random() % 15), 5.0f + unit(random) * 80.0f,
                                0.5f + unit(random) * 15.0f, int32_t(random() % 3));
            // Moves the light up to 5 units sideways, so that spheres also straddle tile borders.
            light.m_centre[0] += (unit(random) - 0.5f) * 10.0f;
        }
        std::vector<TiledLightRuns::Run> runs;
        const bool overflow = tiles.collect(lights.data(), int32_t(lights.size()), scene % 2 == 1, runs);

        // The reference: each tile's list from the sphere-against-four-planes test, merged along
        // the row while it repeats.
        const auto& columnPlanes = tiles.getColumnPlanes();
        const auto& rowPlanes = tiles.getRowPlanes();
        // Each plane is three floats, a normal without an offset, because the tile borders pass
        // through the eye. Column i lies between planes i and i + 1, so there is one more plane
        // than there are columns.
        const auto plane = [](const std::vector<float>& planes, int32_t i, const float* p) {
            return planes[size_t(i) * 3] * p[0] + planes[size_t(i) * 3 + 1] * p[1] + planes[size_t(i) * 3 + 2] * p[2];
        };
        std::vector<std::tuple<int32_t, int32_t, int32_t, int32_t, std::vector<int32_t>>> expected;
        bool expectedOverflow = false;
        for (int32_t row = 0; row < 15; ++row) {
            std::vector<int32_t> previous;
            for (int32_t column = 0; column < 20; ++column) {
                std::vector<int32_t> list;
                int spots = 0, points = 0;
                for (int32_t j = 0; j < std::min<int32_t>(32, int32_t(lights.size())); ++j) {
                    const float* c = lights[size_t(j)].m_centre;
                    // The distance by which the centre lies outside the tile's left or right
                    // plane, or 0 between them. With dy it forms a squared distance: 3 and 4 give
                    // 25, which a radius of 5 just touches.
                    const float dx = std::max({0.0f, -plane(columnPlanes, column, c), plane(columnPlanes, column + 1, c)});
                    const float dy = std::max({0.0f, -plane(rowPlanes, row, c), plane(rowPlanes, row + 1, c)});
                    if (dx * dx + dy * dy <= lights[size_t(j)].m_radius * lights[size_t(j)].m_radius)
                        list.push_back(j);
                }
                // Runs never cross rows. Without the column check, an empty first tile would match
                // the empty previous list and extend the last row's run, or read from an empty
                // vector on the first row.
                if (column > 0 && list == previous) {
                    ++std::get<2>(expected.back());
                    continue;
                }
                for (int32_t j : list) {
                    spots += lights[size_t(j)].m_kind == 2 ? 1 : 0;
                    points += lights[size_t(j)].m_kind == 1 ? 1 : 0;
                }
                expectedOverflow = expectedOverflow || spots > 5 || points > 5;
                // Both counts are capped at five, so 7 points and 2 spots with occlusion give 5 +
                // 12 + 36 = 53.
                const int32_t technique = std::min(points, 5) + 6 * std::min(spots, 5) + (scene % 2 == 1 ? 36 : 0);
                expected.emplace_back(row, column, 1, technique, list);
                previous = list;
            }
        }
        // Fatal on a mismatch, since the loop below indexes both vectors with the same i.
        ASSERT_EQ(runs.size(), expected.size()) << "scene " << scene;
        for (size_t i = 0; i < runs.size(); ++i) {
            const auto& run = runs[i];
            // The run keeps its whole list in ascending light order, even when more than five of a
            // kind are present; the cap acts on the technique.
            const std::vector<int32_t> list(run.m_lights, run.m_lights + run.m_lightCount);
            EXPECT_EQ(std::make_tuple(run.m_row, run.m_firstColumn, run.m_length, run.m_technique, list), expected[i])
                << "scene " << scene << " run " << i;
        }
        EXPECT_EQ(overflow, expectedOverflow) << "scene " << scene;
    }
}

// A spot's bounding sphere is centred 0.6 of the radius along the axis and has 0.65 of its size: 3
// + 0.6 * 10 = 9 and 6.5. Along the axis it spans 2.5 to 15.5, which takes in both the apex at 3
// and the far end at 13. A point keeps its position and radius, whatever axis is passed.
TEST_F(DeferredLightingTest, SpotSphereMovesAlongItsAxis)
{
    FrameLight spot;
    spot.m_kind = FrameLight::kSpot;
    spot.m_viewPosition[0] = 1.0f, spot.m_viewPosition[1] = 2.0f, spot.m_viewPosition[2] = 3.0f;
    spot.m_radius = 10.0f;
    const float axis[3] = {0.0f, 0.0f, 1.0f};
    const TiledLightRuns::Sphere moved = TiledLightRuns::sphereOf(spot, axis);
    EXPECT_FLOAT_EQ(moved.m_centre[2], 9.0f);
    EXPECT_FLOAT_EQ(moved.m_radius, 6.5f);
    spot.m_kind = FrameLight::kPoint;
    const TiledLightRuns::Sphere point = TiledLightRuns::sphereOf(spot, axis);
    EXPECT_FLOAT_EQ(point.m_centre[2], 3.0f);
    EXPECT_FLOAT_EQ(point.m_radius, 10.0f);
}

} // namespace
