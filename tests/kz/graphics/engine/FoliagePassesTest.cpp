// The foliage renderer's two passes over a recording render-state cache: what each writes into its
// buffers, which calls upload which blocks, and what the export pass binds.
#include "kz/graphics/engine/kzFoliageRecords.h"
#include "kz/graphics/engine/kzSceneRenderer.h"
#include "kz/graphics/engine/kzShaderRenderers.h"
#include "kz/graphics/engine/kzSrFoliagePasses.h"
#include "kz/graphics/engine/kzWorldFrameJoins.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/graphics/kzRenderStateCache.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzShaderConstantBuffer.h"
#include "kz/graphics/kzTexture.h"
#include "kz/system/kzServiceRegistry.h"
#include "tests/kz/graphics/engine/PassRecordingKit.h"

#include <gtest/gtest.h>

#include <bit>
#include <numeric>
#include <vector>

namespace foliage_passes_test {

using kz::graphics::RenderStateCache;
using kz::graphics::Shader;
using kz::graphics::ShaderConstantBuffer;
using kz::graphics::ShaderRenderer;
using kz::graphics::Texture;
using kz::graphics::engine::FoliageExportRecord;
using kz::graphics::engine::FoliageRenderRecord;

using FoliageBuffer = zvtest::RecordedPassBuffer;
using FoliageBind = zvtest::RecordedPassBind;
using FoliageBindingCache = zvtest::PassBindingCache;

// Stands in for the frame's scene renderer. The two ambient references hold different runs of
// numbers, so a test can tell top from bottom, and their order, once they sit in a constant
// buffer.
class FoliageScene : public kz::graphics::engine::SceneRenderer {
public:
    const float* getAmbientRefTop() const override { return m_top; }
    const float* getAmbientRefBottom() const override { return m_bottom; }
    float m_top[4] = {1, 2, 3, 4};
    float m_bottom[4] = {5, 6, 7, 8};
};

// A virtual texture as the frame finds it: two textures of its own.
class FoliageVirtualTexture : public kz::graphics::FrameVirtualTexture {
public:
    Texture* getFrameIndirectionTexture() const override { return m_indirection; }
    // Layer 0 alone has a texture; a request for another layer gets null.
    Texture* getFramePhysicalTexture(uint32_t layer) const override { return layer == 0 ? m_layer0 : nullptr; }
    void getFrameDetailFocus(float& x, float& y) const override { x = y = 0.0f; }
    Texture* m_indirection = nullptr;
    Texture* m_layer0 = nullptr;
};

// The finder is a plain function without context, so it reaches the running fixture's texture
// through this pointer. SetUp sets it and TearDown clears it; it owns nothing.
FoliageVirtualTexture* g_foliageTexture = nullptr;

kz::graphics::FrameVirtualTexture* findFoliageTestTexture()
{
    return g_foliageTexture;
}

// Builds passes by registered name over the recording cache, so a test can call setupObject and
// setupPass and then read back buffer contents and bindings. The fixture keeps the reference to
// each pass and shader it makes; tests borrow them.
class FoliagePassesTest : public testing::Test {
protected:
    void SetUp() override
    {
        kz::registerService(static_cast<RenderStateCache*>(&m_cache), kz::ServiceRenderStateCache);
        // Fills the manager's table of factories, from which pass() creates a renderer by the hash
        // of its name.
        kz::graphics::registerShaderRenderers(m_materials);
        g_foliageTexture = &m_texture;
        kz::graphics::setFrameVirtualTextureFinder(findFoliageTestTexture);
    }
    void TearDown() override
    {
        // The finder is taken out before its pointer is cleared, and passes are released before
        // their shaders, all while the cache service is still registered.
        kz::graphics::setFrameVirtualTextureFinder(nullptr);
        g_foliageTexture = nullptr;
        for (ShaderRenderer* pass : m_passes)
            pass->release();
        for (Shader* shader : m_shaders)
            shader->release();
        kz::unregisterService(kz::ServiceRenderStateCache);
    }
    // The pass registered under the name, over a shader with the three layouts the export uses
    // (layout 0 also the render pass's: 10 vertex and 1 pixel register would do, it has more).
    ShaderRenderer* pass(const char* name)
    {
        auto* shader = new Shader(kz::String("shaders/foliage.sd"));
        // The last number is the count of vertex registers, four floats each: 21 registers end at
        // float 83, 14 at float 55 and 2 at float 7, which covers the highest index the tests read
        // in each layout.
        shader->getConstantBufferRanges().push_back({0, 0, 2, 21});
        shader->getConstantBufferRanges().push_back({0, 0, 0, 14});
        shader->getConstantBufferRanges().push_back({0, 0, 0, 2});
        ShaderRenderer* made = m_materials.createShaderRenderer(kz::String(name).hash(), shader);
        // An ASSERT cannot be used in a function that returns a value, so a failure is recorded
        // here and null returned; each caller then stops with its own ASSERT_NE.
        EXPECT_NE(made, nullptr) << name;
        if (made == nullptr)
            return nullptr;
        m_passes.push_back(made);
        m_shaders.push_back(shader);
        return made;
    }
    // The casts are unchecked, so this holds just for a pass made as "FoliageLightExport". The
    // render pass test reaches its single buffer through SrPassBase instead.
    static FoliageBuffer& layoutOf(ShaderRenderer* made, int32_t layout)
    {
        return *static_cast<FoliageBuffer*>(
            static_cast<kz::graphics::SrFoliageLightExport*>(made)->getLayoutBuffer(layout));
    }

    // Declared first and so destroyed last, after the cache and the manager.
    kz::ServiceRegistry m_registry;
    FoliageBindingCache m_cache;
    kz::graphics::MaterialManager m_materials{0, nullptr};
    FoliageVirtualTexture m_texture;
    std::vector<ShaderRenderer*> m_passes;
    std::vector<Shader*> m_shaders;
};

// Word i holds from + i, so a value found in a buffer names the word it came from: with from =
// 100, a 115 is word 15.
FoliageExportRecord countingRecord(float from)
{
    FoliageExportRecord record;
    std::iota(record.m_words, record.m_words + FoliageExportRecord::kWords, from);
    return record;
}

// The first call of a type fills all three layouts; a call with flag 1 uploads block 2 alone, so
// layouts 0 and 1 keep the type's parts however the record changed, and binds nothing else.
TEST_F(FoliagePassesTest, LightExportWithFlagOneChangesOnlyLayoutTwo)
{
    FoliageScene scene;
    auto& state = scene.getPassState();
    state.m_sunColour[0] = 9.0f;
    state.m_cloudShadow = 0.25f;
    ShaderRenderer* exporter = pass("FoliageLightExport");
    ASSERT_NE(exporter, nullptr);
    Texture indirection(0, "indirection", 4, 4, 20, nullptr, 0, 1);
    Texture layer0(0, "layer0", 4, 4, 20, nullptr, 0, 1);
    Texture shadow(0, "shadow", 4, 4, 20, nullptr, 0, 1);
    m_texture.m_indirection = &indirection;
    m_texture.m_layer0 = &layer0;

    exporter->setupObject(&scene, nullptr, nullptr, nullptr, 0, 0, 0, 0);
    FoliageExportRecord first = countingRecord(100.0f);
    first.m_shadowMap = &shadow;
    // Drops what setupObject may have bound, so the counts below belong to setupPass alone.
    m_cache.m_buffers.clear();
    m_cache.m_textures.clear();
    exporter->setupPass(&first, 0);
    // Copies, not references: the second setupPass works on the same buffers, and a reference
    // would compare a buffer with itself.
    const std::vector<float> layout0 = layoutOf(exporter, 0).m_vertex;
    const std::vector<float> layout1 = layoutOf(exporter, 1).m_vertex;
    EXPECT_EQ(std::vector<float>(layout1.begin() + 16, layout1.begin() + 24),
              (std::vector<float>{5, 6, 7, 8, 1, 2, 3, 4}))
        << "ambient bottom, then top";
    // Words 15 to 22 of the record land in registers 6 and 7.
    EXPECT_EQ(std::vector<float>(layout1.begin() + 24, layout1.begin() + 32),
              (std::vector<float>{115, 116, 117, 118, 119, 120, 121, 122}));
    // Words 43 to 46 go to register 12 and words 39 to 42 to register 13, the reverse of their
    // order in the record.
    EXPECT_EQ(std::vector<float>(layout1.begin() + 48, layout1.begin() + 52), (std::vector<float>{143, 144, 145, 146}));
    EXPECT_EQ(std::vector<float>(layout1.begin() + 52, layout1.begin() + 56), (std::vector<float>{139, 140, 141, 142}));
    EXPECT_EQ(layout0[68], 9.0f) << "sun colour in register 17";
    EXPECT_EQ(layout0[72], 0.25f) << "cloud shadow in register 18";
    EXPECT_EQ(std::vector<float>(layoutOf(exporter, 2).m_vertex.begin(), layoutOf(exporter, 2).m_vertex.begin() + 6),
              (std::vector<float>{108, 109, 110, 111, 112, 113}));
    ASSERT_EQ(m_cache.m_buffers.size(), 3u);
    for (const auto& bound : m_cache.m_buffers)
        EXPECT_EQ(bound.second & 1u, 1u) << "with the geometry stage";
    const int32_t gs = RenderStateCache::kStageGeometry;
    EXPECT_EQ(m_cache.m_textures, (std::vector<FoliageBind>{{gs, 0, &indirection}, {gs, 1, &layer0}, {gs, 3, &shadow}}))
        << "no lighting texture in word 84: GS 4 untouched";

    // Starting from 500 makes every word differ from the first record, so a rewrite of layout 0 or
    // 1 from this one would show.
    FoliageExportRecord later = countingRecord(500.0f);
    m_cache.m_buffers.clear();
    m_cache.m_textures.clear();
    exporter->setupPass(&later, 1);
    EXPECT_EQ(layoutOf(exporter, 0).m_vertex, layout0);
    EXPECT_EQ(layoutOf(exporter, 1).m_vertex, layout1);
    const std::vector<float>& layout2 = layoutOf(exporter, 2).m_vertex;
    EXPECT_EQ(std::vector<float>(layout2.begin(), layout2.begin() + 6),
              (std::vector<float>{508, 509, 510, 511, 512, 513}));
    // Float 6 does not come from the record; copying on from word 13 would have put 514 here.
    EXPECT_EQ(layout2[6], kz::graphics::SrFoliageLightExport::texelScale());
    ASSERT_EQ(m_cache.m_buffers.size(), 1u);
    EXPECT_EQ(m_cache.m_buffers[0].first, &layoutOf(exporter, 2));
    EXPECT_TRUE(m_cache.m_textures.empty());
}

// Registers 19 and 20 of block 0: columns 0 and 2 of the record's matrix, the 0.006 scale and the
// translation by the cloud offset times its multiplier.
TEST_F(FoliagePassesTest, LightExportPlacesTheCloudColumns)
{
    struct Case {
        float matrixDiagonal, offset[2], multiplier;
        float column0[4], column2[4];
    };
    // Scale is diagonal x 0.006, so 2 gives 0.012. Translation is offset x multiplier, so (2, 3) x
    // 4 gives 8 and 12, and a multiplier of 0 cancels the offset.
    const Case cases[] = {
        {1.0f, {2.0f, 3.0f}, 4.0f, {0.006f, 0, 0, 8}, {0, 0, 0.006f, 12}},
        {2.0f, {0.0f, 0.0f}, 1.0f, {0.012f, 0, 0, 0}, {0, 0, 0.012f, 0}},
        {1.0f, {-1.0f, 0.5f}, 0.0f, {0.006f, 0, 0, 0}, {0, 0, 0.006f, 0}},
    };
    FoliageScene scene;
    ShaderRenderer* exporter = pass("FoliageLightExport");
    ASSERT_NE(exporter, nullptr);
    exporter->setupObject(&scene, nullptr, nullptr, nullptr, 0, 0, 0, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.matrixDiagonal);
        FoliageExportRecord record;
        // The 4x4 matrix starts at word 63, so its diagonal is words 63, 68, 73 and 78; the last
        // stays 1 in each case.
        for (int32_t k = 0; k < 3; ++k)
            record.m_words[63 + k * 5] = c.matrixDiagonal;
        record.m_words[78] = 1.0f;
        record.m_words[79] = c.offset[0];
        record.m_words[80] = c.offset[1];
        record.m_words[82] = c.multiplier;
        // Flag 0 refills layout 0 for each case; flag 1 would leave the previous case's columns
        // there.
        exporter->setupPass(&record, 0);
        const std::vector<float>& block0 = layoutOf(exporter, 0).m_vertex;
        // Register 19 starts at float 76 and register 20 at float 80; the fourth float of each is
        // the translation.
        for (int32_t k = 0; k < 4; ++k) {
            EXPECT_FLOAT_EQ(block0[76 + k], c.column0[k]) << k;
            EXPECT_FLOAT_EQ(block0[80 + k], c.column2[k]) << k;
        }
    }
}

// Vertex register 8 takes the integer vertex count as a float, the frame's animation time and the
// scale range; register 9 the atlas rectangle; pixel register 0 x the mask value.
TEST_F(FoliagePassesTest, RenderFillsRegisterEightFromTheRenderRecord)
{
    FoliageScene scene;
    auto& state = scene.getPassState();
    state.m_animationTime = 12.5f;
    // Both matrix elements lie off the diagonal, so a transposed copy fails: m[3][0] belongs at
    // float 3 x 4 + 0 = 12, and m[2][3] of the projection at 16 + 2 x 4 + 3 = 27.
    state.m_view.m[3][0] = 7.0f;
    state.m_projection.m[2][3] = 1.0f;
    ShaderRenderer* render = pass("FoliageRender");
    ASSERT_NE(render, nullptr);
    render->setupObject(&scene, nullptr, nullptr, nullptr, 0, 0, 0, 0);
    FoliageRenderRecord record;
    // The count is stored as integer bits in a float word. The pass has to read it as an integer
    // and convert it; copying the word would give a tiny number instead of 36.
    record.m_words[1] = std::bit_cast<float>(int32_t(36));
    // These fill words 2 to 8: the atlas rectangle in 2 to 5, the scale range in 6 and 7, the mask
    // value in 8.
    const float rest[7] = {0.25f, 0.5f, 0.125f, 0.0625f, 0.8f, 1.2f, 0.3f};
    std::copy(rest, rest + 7, record.m_words + 2);
    m_cache.m_buffers.clear();
    render->setupPass(&record, 0);
    auto& buffer = *static_cast<FoliageBuffer*>(static_cast<kz::graphics::SrPassBase*>(render)->getBuffer());
    EXPECT_EQ(std::vector<float>(buffer.m_vertex.begin() + 32, buffer.m_vertex.begin() + 40),
              (std::vector<float>{36.0f, 12.5f, 0.8f, 1.2f, 0.25f, 0.5f, 0.125f, 0.0625f}));
    EXPECT_EQ(buffer.m_vertex[12], 7.0f) << "V in registers 0-3";
    EXPECT_EQ(buffer.m_vertex[16 + 11], 1.0f) << "P in registers 4-7";
    // Float 40 opens register 10, which the layout has room for; it still holds -1 because the
    // pass writes registers 0 to 9.
    EXPECT_EQ(buffer.m_vertex[40], -1.0f) << "ten vertex registers";
    EXPECT_EQ(buffer.m_pixel[0], 0.3f);
    ASSERT_EQ(m_cache.m_buffers.size(), 1u);
}

} // namespace foliage_passes_test
