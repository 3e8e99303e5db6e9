/*
 * Checks which render targets, shaders, materials and constant buffers the deferred renderer holds
 * after construction, after a setting changes, after a resize and after release. Expected targets
 * come from a table computed for one screen size and compared property by property, while counters
 * and request lists in the test doubles show whether something was made again or kept. The fixture
 * registers the texture and material services and installs the graphics configuration before a
 * test body constructs a renderer, since construction already loads the resources. Settings such
 * as antialiasing therefore have to be in place before the renderer is made.
 */
#include "kz/graphics/engine/kzSceneRendererDeferredX.h"
#include "kz/graphics/kzGraphicConfig.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzShaderData.h"
#include "kz/graphics/kzTexture.h"
#include "kz/system/kzServiceRegistry.h"
#include "tests/kz/graphics/engine/DeferredTestKit.h"
#include "tests/support/GraphicsDoubles.h"
#include "tests/support/RenderStateCacheDouble.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Deferred = kz::graphics::engine::SceneRendererDeferredX;
using kz::graphics::Texture;


// One row of the target table: size, format, kind, flags and the sampler key's eight bytes.
struct TargetRow {
    // Kept as a plain integer so that rows can be addressed as a first target plus an offset. It
    // is cast back to the enum when looked up.
    int32_t target;
    int32_t width, height;
    uint32_t format;
    int32_t kind;
    uint32_t flags;
    std::array<uint8_t, 8> key;
};

constexpr std::array<uint8_t, 8> kPoint = {0x50, 0x01, 0, 0, 0xFF, 0, 0, 0};
constexpr std::array<uint8_t, 8> kPointMarked = {0x50, 0x0D, 0, 0, 0xFF, 0, 0, 0x01};
constexpr std::array<uint8_t, 8> kBilinear = {0x51, 0x01, 0, 0, 0xFF, 0, 0, 0};
constexpr std::array<uint8_t, 8> kCompare = {0x54, 0x41, 0, 0, 0xFF, 0, 0, 0};
constexpr std::array<uint8_t, 8> kDefault = {0x01, 0x00, 0, 0, 0xFF, 0, 0, 0};

// Copies the raw bytes of the sampling state, so a row compares the whole key at once and a
// difference in any of the eight bytes shows up.
std::array<uint8_t, 8> keyOf(const Texture* texture)
{
    std::array<uint8_t, 8> key{};
    std::memcpy(key.data(), &texture->getSamplingState(), 8);
    return key;
}

// The table at 1280 x 720 for a shadow quality.
std::vector<TargetRow> expectedTargets(int32_t quality)
{
    // n is the edge of the sun shadow maps and m that of the largest local shadow map. Quality 0
    // gives 1024 and 512, and any other value gives 512 and 256, so 0 is the finer setting. The
    // cascade targets are four such squares stacked: 1024 x 4096 at quality 0.
    const int32_t w = 1280, h = 720, n = quality == 0 ? 1024 : 512, m = quality == 0 ? 512 : 256;
    std::vector<TargetRow> rows = {
        {Deferred::TargetGBuffer0, w, h, 2, 3, 0, kPoint},
        {Deferred::TargetGBuffer1, w, h, 19, 3, 0, kPointMarked},
        {Deferred::TargetSceneDepth, w, h, 30, 3, 0, kPoint},
        {Deferred::TargetDepthCopy, w, h, 37, 2, 0, kPoint},
        {Deferred::TargetLighting, w, h, 21, 3, 0x8000, kBilinear},
        {Deferred::TargetHalfDepth, w / 2, h / 2, 30, 3, 0, kBilinear},
        {Deferred::TargetParticles, w, h, 2, 3, 0x8000, kBilinear},
        {Deferred::TargetPageRequest, 320, 160, 7, 3, 0, kDefault},
        {Deferred::TargetPageRequestDepth, 320, 160, 30, 3, 0, kDefault},
        {Deferred::TargetLuminance0, 640, 360, 21, 3, 0, kBilinear},
        {Deferred::TargetLuminance1, 320, 180, 21, 3, 0, kBilinear},
        {Deferred::TargetLightShaft, 320, 180, 21, 3, 0, kBilinear},
        {Deferred::TargetSsaoNormals, 640, 360, 19, 3, 0, kPoint},
        {Deferred::TargetSsaoDepth, 640, 360, 25, 3, 0, kBilinear},
        {Deferred::TargetSsaoRaw, 640, 360, 35, 3, 0, kBilinear},
        {Deferred::TargetSsaoBlur, 640, 360, 35, 3, 0, kPoint},
        {Deferred::TargetSsaoResult, 640, 360, 35, 3, 0, kPoint},
        {Deferred::TargetSunDepth, n, n, 30, 3, 0, kDefault},
        {Deferred::TargetSunColour, n, n, 2, 3, 0, kDefault},
        {Deferred::TargetSunDepthCopy, n, n, 37, 2, 0, kPoint},
        {Deferred::TargetCascadeDepth, n, 4 * n, 37, 2, 0, kCompare},
        {Deferred::TargetCascadeColour, n, 4 * n, 2, 2, 0, kBilinear},
        {Deferred::TargetReflectionNormal, w, h, 19, 3, 0, kPointMarked},
        {Deferred::TargetReflectionDepth, w, h, 30, 3, 0, kPoint},
        {Deferred::TargetWhite, 1, 1, 2, 1, 0, kDefault},
        {Deferred::TargetNoShadow, 1, 1, 30, 3, 0, kCompare},
    };
    // Relies on the three read-back targets of each kind having consecutive enum values. Their
    // sizes repeat those of the page request target and of the last depth bounds level.
    for (int32_t i = 0; i < 3; ++i) {
        rows.push_back({Deferred::TargetPageReadBack0 + i, 320, 160, 7, 1, 0x100, kDefault});
        rows.push_back({Deferred::TargetDepthBoundsReadBack0 + i, 2, 1, 28, 1, 0x100, kDefault});
    }
    // Two chains of seven levels lie one after the other in the enum, so level 0 of the second
    // chain is TargetDepthBounds0 + 7. Each level halves the one before, from 128 x 64 down to 2 x
    // 1 at level 6.
    for (int32_t set = 0; set < 2; ++set)
        for (int32_t level = 0; level < 7; ++level)
            rows.push_back({Deferred::TargetDepthBounds0 + set * 7 + level, 128 >> level, 64 >> level, 28, 3, 0, kPoint});
    // First map slot of each level, with the total of 16 as the end mark. Level 0 owns slots 0 and
    // 1, level 1 owns 2 to 4, level 2 owns 5 to 9 and level 3 owns 10 to 15.
    const int32_t starts[5] = {0, 2, 5, 10, 16};
    for (int32_t level = 0; level < 4; ++level) {
        // At quality 0 the edges are 512, 256, 128 and 64. A level has one colour and one depth
        // target, while the maps of the same size are made per slot.
        const int32_t size = m >> level;
        rows.push_back({Deferred::TargetLocalColour0 + level, size, size, 28, 3, 0, kDefault});
        rows.push_back({Deferred::TargetLocalDepth0 + level, size, size, 30, 3, 0, kDefault});
        for (int32_t slot = starts[level]; slot < starts[level + 1]; ++slot)
            rows.push_back({Deferred::TargetLocalMap0 + slot, size, size, 37, 2, 0, kCompare});
    }
    for (int32_t plane = 0; plane < 4; ++plane)
        rows.push_back({Deferred::TargetReflection0 + plane, w, h, 2, 3, 0, kPoint});
    return rows;
}

class DeferredResourcesTest : public testing::Test {
protected:
    void SetUp() override
    {
        kz::registerService(static_cast<kz::graphics::TextureManager*>(&m_textures), kz::ServiceTextureManager);
        kz::registerService(&m_materials, kz::ServiceMaterialManager);
        // The pass-constant record's layout: 15 registers for both stages.
        m_backEnd.m_makeShader = [](const kz::String& name) {
            auto* shader = new kz::graphics::Shader(name);
            // Only this shader is given a constant buffer range. The load test counts the buffers
            // created with the same 15 registers, so the two sets of numbers must change together.
            if (std::string(name.getData()) == "shaders/geometryparallaxvt.sd")
                shader->getConstantBufferRanges().push_back({0, 0, 15, 15});
            return shader;
        };
        kz::graphics::GraphicConfig::setInstance(&m_config);
        m_config.m_featureLevel = 3;
    }
    // The configuration is a member of the fixture, so the global pointer must be cleared before
    // the member is destroyed.
    void TearDown() override { kz::graphics::GraphicConfig::setInstance(nullptr); }

    // Declared first so that it is destroyed last, after the services registered in it. The back
    // end must also precede the material manager, which is built with its address.
    kz::ServiceRegistry m_registry;
    zvtest::CountingTextures m_textures;
    zvtest::RecordingBackEnd m_backEnd;
    kz::graphics::MaterialManager m_materials{0, &m_backEnd};
    zvtest::RecordingRenderStateCache m_cache;
    zvtest::NoDisplay m_display;
    kz::graphics::GraphicConfig m_config{m_display};
};

TEST_F(DeferredResourcesTest, PageRequestAndLuminanceSizesFollowTheScreen)
{
    struct Case {
        int32_t width, height, requestWidth, requestHeight;
    };
    // The expected sizes fit a quarter of the screen, rounded down to a multiple of 32 and never
    // below 32. For example 720 / 4 = 180 gives 160, 1080 / 4 = 270 gives 256, and 100 / 4 = 25 is
    // raised to 32.
    for (const Case& c : {Case{100, 60, 32, 32}, Case{1280, 720, 320, 160}, Case{1920, 1080, 480, 256},
                          Case{10, 10, 32, 32}}) {
        int32_t w = 0, h = 0;
        Deferred::pageRequestSize(c.width, c.height, w, h);
        EXPECT_EQ(w, c.requestWidth) << c.width;
        EXPECT_EQ(h, c.requestHeight) << c.height;
    }
    // The static function alone proves nothing about the textures, so a real renderer is made at a
    // size where the minimum applies in both directions.
    Deferred small(100, 60);
    EXPECT_EQ(small.getTarget(Deferred::TargetPageRequest)->getWidth(), 32);
    EXPECT_EQ(small.getTarget(Deferred::TargetPageRequest)->getHeight(), 32);
}

TEST_F(DeferredResourcesTest, TheWholeTargetTableAtBothShadowQualities)
{
    Deferred renderer(1280, 720);
    // A new renderer already has quality 0, so the first round checks the targets as construction
    // made them and the second checks them after the change to 1.
    for (int32_t quality : {0, 1}) {
        renderer.setShadowQuality(quality);
        const std::vector<TargetRow> rows = expectedTargets(quality);
        // Marks the targets that have a row, so that the loop below can demand null for the rest.
        // A target added to the renderer without a row here fails that check.
        std::vector<bool> seen(Deferred::TargetCount, false);
        for (const TargetRow& row : rows) {
            const Texture* texture = renderer.getTarget(Deferred::Target(row.target));
            // Must be an ASSERT, because the checks that follow dereference the texture.
            ASSERT_NE(texture, nullptr) << row.target;
            seen[size_t(row.target)] = true;
            EXPECT_EQ(texture->getWidth(), row.width) << row.target << " at " << quality;
            EXPECT_EQ(texture->getHeight(), row.height) << row.target;
            EXPECT_EQ(texture->getFormat(), row.format) << row.target;
            EXPECT_EQ(texture->getStorage(), row.kind) << row.target;
            EXPECT_EQ(texture->getFlags(), row.flags) << row.target;
            EXPECT_EQ(keyOf(texture), row.key) << row.target;
        }
        // Everything else is the multisampled set, absent without antialiasing.
        for (int32_t target = 0; target < Deferred::TargetCount; ++target) {
            if (!seen[size_t(target)]) {
                EXPECT_EQ(renderer.getTarget(Deferred::Target(target)), nullptr) << target;
            }
        }
    }
    float sun = 0, local = 0;
    renderer.getShadowTexelSizes(sun, local);
    // The renderer is still at quality 1 from the loop. The sun value is one over the 512 edge of
    // its map, while the local divisor of 2048 is larger than any single local map, the biggest
    // being 256. Quality 0 doubles both divisors.
    EXPECT_EQ(sun, 1.0f / 512.0f);
    EXPECT_EQ(local, 1.0f / 2048.0f);
    renderer.setShadowQuality(0);
    renderer.getShadowTexelSizes(sun, local);
    EXPECT_EQ(sun, 1.0f / 1024.0f);
    EXPECT_EQ(local, 1.0f / 4096.0f);
}

TEST_F(DeferredResourcesTest, SettersRecreateOnlyOnChange)
{
    Deferred renderer(1280, 720);
    Texture* sun = renderer.getTarget(Deferred::TargetSunDepth);
    // Counted after construction, so later differences come from the setters alone.
    const int made = m_textures.m_made;
    // Sets the value already in force: no texture is made and the old pointer stays valid. Callers
    // may therefore set it repeatedly without cost in textures.
    renderer.setShadowQuality(0);
    EXPECT_EQ(m_textures.m_made, made);
    EXPECT_EQ(renderer.getTarget(Deferred::TargetSunDepth), sun);
    renderer.setLowResolutionParticles(false);
    EXPECT_EQ(m_textures.m_made, made);

    // "AdvancedEffect" off: both switches off and the particles at half size at once.
    renderer.setAdvancedEffects(false);
    EXPECT_FALSE(renderer.isSsaoEnabled());
    EXPECT_FALSE(renderer.isParticleDepthEnabled());
    EXPECT_TRUE(renderer.isLowResolutionParticles());
    // One switch changes three settings, yet just one texture is made, the particle target at 1280
    // / 2 by 720 / 2.
    EXPECT_EQ(m_textures.m_made, made + 1);
    EXPECT_EQ(renderer.getTarget(Deferred::TargetParticles)->getWidth(), 640);
    EXPECT_EQ(renderer.getTarget(Deferred::TargetParticles)->getHeight(), 360);
    renderer.setAdvancedEffects(true);
    EXPECT_EQ(renderer.getTarget(Deferred::TargetParticles)->getWidth(), 1280);

    struct FxaaCase {
        int32_t value, preset;
    };
    // Values 0, 3 and 5 are kept, while 6, 7 and -4 become -1. One renderer goes through the cases
    // in turn, so 6 arriving after 5 also shows that a value out of range replaces the previous
    // preset instead of leaving it.
    for (const FxaaCase& c : {FxaaCase{3, 3}, FxaaCase{0, 0}, FxaaCase{5, 5}, FxaaCase{6, -1}, FxaaCase{7, -1},
                              FxaaCase{-4, -1}}) {
        renderer.setFxaaPreset(c.value);
        EXPECT_EQ(renderer.getFxaaPreset(), c.preset) << c.value;
    }
}

TEST_F(DeferredResourcesTest, MultisampledTargetsNeedAntialiasingAndTier2)
{
    struct Case {
        uint32_t antialiasing;
        int32_t tier;
        uint32_t flag;
        const char* resolve;
    };
    // The first two cases fail one condition each: 4 samples at tier 1, and no antialiasing at
    // tier 3. In the others 2, 4 and 8 samples give flags 1, 2 and 4. An odd setting of 3 falls
    // back to the flag and the shader of 2.
    for (const Case& c : {Case{4, 1, 0, nullptr}, Case{0, 3, 0, nullptr}, Case{4, 2, 2, "shaders/msaa/sampledepth4.sd"},
                          Case{8, 3, 4, "shaders/msaa/sampledepth8.sd"}, Case{2, 3, 1, "shaders/msaa/sampledepth2.sd"},
                          Case{3, 3, 1, "shaders/msaa/sampledepth2.sd"}}) {
        // The settings are written before the renderer is constructed, and the request list is
        // cleared so that it holds this case's shaders alone.
        m_config.getSettings().m_antialiansing.value = c.antialiasing;
        m_config.m_featureLevel = c.tier;
        m_backEnd.m_record.m_shaderRequests.clear();
        Deferred renderer(320, 200);
        for (auto target : {Deferred::TargetMsGBuffer0, Deferred::TargetMsGBuffer1, Deferred::TargetMsDepth}) {
            const Texture* texture = renderer.getTarget(target);
            if (c.flag == 0) {
                EXPECT_EQ(texture, nullptr) << c.antialiasing << " at tier " << c.tier;
                // Nothing more can be checked on a null texture, so the flag and size checks are
                // skipped for this target.
                continue;
            }
            ASSERT_NE(texture, nullptr) << c.antialiasing;
            EXPECT_EQ(texture->getFlags(), c.flag);
            EXPECT_EQ(texture->getWidth(), 320);
        }
        const auto& asked = m_backEnd.m_record.m_shaderRequests;
        // Counts the requests for every sample count, so loading a second variant beside the right
        // one fails as well. Without multisampling the count must be zero.
        int resolves = 0;
        for (const std::string& name : asked)
            resolves += name.find("sampledepth") != std::string::npos ? 1 : 0;
        EXPECT_EQ(resolves, c.resolve != nullptr ? 1 : 0) << c.antialiasing;
        if (c.resolve != nullptr) {
            EXPECT_NE(std::find(asked.begin(), asked.end(), c.resolve), asked.end()) << c.resolve;
        }
    }
}

TEST_F(DeferredResourcesTest, ShadersAndMaterialsLoadOnceAndReleaseWithTheRenderer)
{
    {
        // Lives in its own block so that its destructor has run before the checks at the end of
        // the test.
        Deferred renderer(640, 360);
        // A copy and not a reference, since the recorded list is cleared further down.
        const auto asked = m_backEnd.m_record.m_shaderRequests;
        ASSERT_FALSE(asked.empty());
        EXPECT_EQ(asked.front(), "shaders/geometryparallaxvt.sd");
        for (int32_t slot = 0; slot < Deferred::ShaderCount; ++slot) {
            const auto shaderSlot = Deferred::ShaderSlot(slot);
            // The depth resolve shader is left out because it is requested only with antialiasing,
            // which this test does not turn on.
            if (slot != Deferred::ShaderSampleDepth) {
                EXPECT_NE(renderer.getShaderOf(shaderSlot), nullptr) << Deferred::shaderFile(shaderSlot);
            }
        }
        for (int32_t i = 0; i < Deferred::kPassConstantBuffers; ++i)
            ASSERT_NE(renderer.getPassConstantBuffer(i), nullptr) << i;
        // Ties the buffers to the range the fixture gave the geometry shader: as many with 15
        // registers for both stages as the renderer has pass constant buffers.
        EXPECT_EQ(m_cache.created({0, 15, 15}), Deferred::kPassConstantBuffers);
        ASSERT_NE(renderer.getLightingMaterial(), nullptr);
        ASSERT_NE(renderer.getFogMaterial(), nullptr);
        EXPECT_NE(renderer.getLightingMaterial(), renderer.getFogMaterial());

        // The particle shaders survive a reload; the others are asked again.
        m_backEnd.m_record.m_shaderRequests.clear();
        kz::graphics::Shader* particle = renderer.getShaderOf(Deferred::ShaderParticleExpansion);
        renderer.resizeResources(320, 180);
        // Comparing the pointer shows that the shader was kept and not loaded again under the same
        // name.
        EXPECT_EQ(renderer.getShaderOf(Deferred::ShaderParticleExpansion), particle);
        EXPECT_EQ(renderer.getTarget(Deferred::TargetGBuffer0)->getWidth(), 320);
        // The second luminance target is a quarter of the new height: 180 / 4 = 45.
        EXPECT_EQ(renderer.getTarget(Deferred::TargetLuminance1)->getHeight(), 45);

        renderer.releaseResources();
        EXPECT_FALSE(renderer.isLoaded());
        for (int32_t target = 0; target < Deferred::TargetCount; ++target)
            EXPECT_EQ(renderer.getTarget(Deferred::Target(target)), nullptr);
        EXPECT_EQ(renderer.getLightingMaterial(), nullptr);
        // A second release on an already empty renderer has to be harmless, and loading must still
        // work after it.
        renderer.releaseResources();
        renderer.loadResources();
        EXPECT_TRUE(renderer.isLoaded());
        // The renderer now runs the object constants' frame step; the program leaves it.
        EXPECT_TRUE(Deferred::anyAlive());
    }
    // anyAlive is static and covers the whole process, so this check also needs earlier tests to
    // have destroyed their renderers.
    EXPECT_FALSE(Deferred::anyAlive());
    // Both counts return to zero only if each reference taken was given back, here across a
    // resize, an explicit release and a second load.
    EXPECT_EQ(m_materials.getShaderCount(), 0);
    EXPECT_EQ(m_materials.getMaterialCount(), 0);
}

TEST_F(DeferredResourcesTest, AmbientReferencesAndRequestsBeforeAnyPass)
{
    // Its lighting material has no ambient parameters yet, so both references must read as four
    // zeros.
    Deferred missing(64, 64);
    for (const float* values : {missing.getAmbientRefTop(), missing.getAmbientRefBottom()})
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(values[i], 0.0f);
    // Starts at -1 so that a write would show. Before any pass there is no request data: the call
    // returns null and leaves the caller's value alone.
    float focus[2] = {-1, -1};
    EXPECT_EQ(missing.fetchRequests(focus), nullptr);
    EXPECT_EQ(focus[0], -1.0f);

    // The lighting material's own parameters.
    kz::graphics::Material* lighting = m_materials.getMaterial(kz::String(Deferred::kLightingMaterial));
    auto* shader = new kz::graphics::Shader(kz::String("shaders/lighting.sd"));
    const float top[4] = {0.1f, 0.2f, 0.3f, 0.4f}, bottom[4] = {0.5f, 0.6f, 0.7f, 0.8f};
    shader->getParameterTemplate()->addParameter("ambientRefTop", 4, top, 0.0f, 1.0f);
    shader->getParameterTemplate()->addParameter("ambientRefBottom", 4, bottom, 0.0f, 1.0f);
    lighting->setShader(shader);
    shader->release();
    // Made once the shader with the parameters is in place. It shares the material by name, as the
    // pointer comparison shows, and so picks up the values set through the test's own handle.
    Deferred renderer(64, 64);
    EXPECT_EQ(renderer.getLightingMaterial(), lighting);
    EXPECT_EQ(std::vector<float>(renderer.getAmbientRefTop(), renderer.getAmbientRefTop() + 4),
              std::vector<float>(top, top + 4));
    EXPECT_EQ(std::vector<float>(renderer.getAmbientRefBottom(), renderer.getAmbientRefBottom() + 4),
              std::vector<float>(bottom, bottom + 4));
    // Balances getMaterial above. It comes last because the pointer is still compared after the
    // second renderer is made.
    lighting->release();
}

} // namespace
