// The four particle and billboard passes over a recording render-state cache: what each writes into
// its buffer and the caller's record, and what it binds to which stage.
#include "kz/graphics/engine/kzSceneRendererDeferredX.h"
#include "kz/graphics/engine/kzShaderRenderers.h"
#include "kz/graphics/engine/kzSrParticlePasses.h"
#include "kz/graphics/kzDisplay.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/graphics/kzRenderStateCache.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzShaderConstantBuffer.h"
#include "kz/graphics/kzTexture.h"
#include "kz/system/kzServiceRegistry.h"
#include "tests/kz/graphics/engine/DeferredTestKit.h"
#include "tests/kz/graphics/engine/PassRecordingKit.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace particle_passes_test {

using kz::graphics::RenderStateCache;
using kz::graphics::Shader;
using kz::graphics::ShaderConstantBuffer;
using kz::graphics::ShaderRenderer;
using kz::graphics::Texture;
using Deferred = kz::graphics::engine::SceneRendererDeferredX;

using ParticleBuffer = zvtest::RecordedPassBuffer;
using ParticleBind = zvtest::RecordedPassBind;
using ParticleBindingCache = zvtest::PassBindingCache;

// A 320 by 180 display with no back buffer. The aspect is set as height over width, 180 / 320 =
// 0.5625, whereas ParticleRender is expected to write the inverse, about 1.78.
class WideDisplay : public kz::graphics::Display {
public:
    WideDisplay() : Display(320, 180) { setAspect(180.0f / 320.0f); }
    void present(bool) override {}
    Texture* getBackBuffer() override { return nullptr; }
    void resize(uint32_t, uint32_t) override {}
};

// A scene renderer whose lighting has the two ambient references.
class AmbientScene : public kz::graphics::engine::SceneRenderer {
public:
    const float* getAmbientRefTop() const override { return m_top; }
    const float* getAmbientRefBottom() const override { return m_bottom; }
    // Picked so that each component averages to 2 with its partner in m_bottom: (1+3)/2, (2+2)/2,
    // (3+1)/2, (4+0)/2. That is the source of the 2s in the expected registers.
    float m_top[4] = {1, 2, 3, 4};
    float m_bottom[4] = {3, 2, 1, 0};
};

class ParticlePassesTest : public testing::Test {
protected:
    void SetUp() override
    {
        // With the recording cache registered as the render-state service, the constant buffers of
        // the passes come from it, which bufferOf relies on.
        kz::registerService(static_cast<RenderStateCache*>(&m_cache), kz::ServiceRenderStateCache);
        kz::registerService(static_cast<kz::graphics::Display*>(&m_display), kz::ServiceDisplay);
        kz::graphics::registerShaderRenderers(m_materials);
    }
    void TearDown() override
    {
        // Passes are released before the shaders they were created over, and the services are
        // withdrawn last, the reverse of the order of setting up.
        for (ShaderRenderer* pass : m_passes)
            pass->release();
        for (Shader* shader : m_shaders)
            shader->release();
        kz::unregisterService(kz::ServiceDisplay);
        kz::unregisterService(kz::ServiceRenderStateCache);
    }
    // The pass registered under the name, over a shader whose layout 1 has 4 pixel and 4 vertex
    // registers.
    ShaderRenderer* pass(const char* name)
    {
        auto* shader = new Shader(kz::String("shaders/particle.sd"));
        // The position in this list is the layout number, because the cache indexes it by layout.
        // Layout 0 gets different sizes, so a pass that took the wrong layout would end up with
        // buffers of 8 floats per stage instead of 16.
        shader->getConstantBufferRanges().push_back({0, 0, 2, 2});
        shader->getConstantBufferRanges().push_back({0, 0, 4, 4});
        ShaderRenderer* made = m_materials.createShaderRenderer(kz::String(name).hash(), shader);
        // gtest's ASSERT macros need a function returning void, so a failure is recorded here and
        // null goes back to the caller, which asserts on it.
        EXPECT_NE(made, nullptr) << name;
        if (made == nullptr)
            return nullptr;
        m_passes.push_back(made);
        m_shaders.push_back(shader);
        return made;
    }
    static ParticleBuffer& bufferOf(ShaderRenderer* made)
    {
        // The downcast holds only for buffers made by PassBindingCache, whose
        // createShaderConstantBuffer returns a RecordedPassBuffer each time.
        return *static_cast<ParticleBuffer*>(static_cast<kz::graphics::SrPassBase*>(made)->getBuffer());
    }

    // First among the members, so it is built before the others and destroyed after them.
    kz::ServiceRegistry m_registry;
    ParticleBindingCache m_cache;
    WideDisplay m_display;
    kz::graphics::MaterialManager m_materials{0, nullptr};
    std::vector<ShaderRenderer*> m_passes;
    std::vector<Shader*> m_shaders;
};

TEST_F(ParticlePassesTest, ParticleRenderTakesTheSunTermAmbientAverageAndProjectionTerms)
{
    struct Case {
        float sun[4];
        float term[4];
    };
    // The expected colour is sun * 0.1 + 0.001 with alpha passed through: 10 gives 1.001, 5 gives
    // 0.501 and 0 gives 0.001. The third case shows that nothing is clamped, as -10 gives -0.999
    // and 100 gives 10.001.
    const Case cases[] = {
        {{10, 5, 0, 1}, {1.001f, 0.501f, 0.001f, 1}},
        {{0, 0, 0, 0}, {0.001f, 0.001f, 0.001f, 0}},
        {{-10, 2.5f, 100, 0.5f}, {-0.999f, 0.251f, 10.001f, 0.5f}},
    };
    AmbientScene scene;
    auto& state = scene.getPassState();
    // These two entries are expected as the ninth and tenth pixel floats.
    state.m_projection.m[2][2] = 1.25f;
    state.m_projection.m[3][2] = -0.5f;
    ShaderRenderer* render = pass("ParticleRender");
    ASSERT_NE(render, nullptr);
    ParticleBuffer& buffer = bufferOf(render);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sun[0]);
        std::copy(c.sun, c.sun + 4, state.m_sunColour);
        render->setupObject(&scene, nullptr, nullptr, nullptr, 0, 1, 0, 0);
        Texture table(0, "table", 4, 4, 20, nullptr, 0, 1);
        const kz::graphics::ParticleExpansionRecord record{&table};
        // Cleared after setupObject so that the lists hold only what setupPass binds.
        m_cache.m_buffers.clear();
        m_cache.m_textures.clear();
        render->setupPass(&record, 0);
        // Ten floats cover register 0 with the ambient average, register 1 with the sun term and
        // the first half of register 2 with the projection terms.
        const std::vector<float> pixel(buffer.m_pixel.begin(), buffer.m_pixel.begin() + 10);
        EXPECT_EQ(pixel, (std::vector<float>{2, 2, 2, 2, c.term[0], c.term[1], c.term[2], c.term[3], 1.25f, -0.5f}));
        // Float 12 opens the fourth register and still holds the buffer's initial -1, so the pass
        // wrote no further than the third.
        EXPECT_EQ(buffer.m_pixel[12], -1.0f) << "three registers";
        EXPECT_FLOAT_EQ(buffer.m_vertex[0], 320.0f / 180.0f) << "width over height";
        EXPECT_EQ(buffer.m_vertex[4], -1.0f) << "one vertex register";
        ASSERT_EQ(m_cache.m_buffers.size(), 1u);
        // Just bit 0 of the argument is checked; the other bits may hold anything.
        EXPECT_EQ(m_cache.m_buffers[0].second & 1u, 1u) << "with the geometry stage";
        EXPECT_EQ(m_cache.m_textures, (std::vector<ParticleBind>{{RenderStateCache::kStageGeometry, 2, &table}}));
    }
}

// ParticleProcess writes its terms into the caller's record on every call, whatever the record
// held, and the whole record goes into the vertex part; BillboardProcess passes the record as is.
TEST_F(ParticlePassesTest, ExportPassesCarryTheRecordAndParticleProcessRewritesItsUpperHalf)
{
    AmbientScene scene;
    const float sun[4] = {4, 3, 2, 1};
    std::copy(sun, sun + 4, scene.getPassState().m_sunColour);
    ShaderRenderer* process = pass("ParticleProcess");
    ShaderRenderer* billboard = pass("BillboardProcess");
    ASSERT_NE(process, nullptr);
    ASSERT_NE(billboard, nullptr);
    // Only ParticleProcess is given the scene. BillboardProcess runs without setupObject, since
    // its expected output depends on the record alone.
    process->setupObject(&scene, nullptr, nullptr, nullptr, 0, 0, 0, 0);
    // The sun colour goes in as it is, without the 0.1 scale and 0.001 offset of ParticleRender,
    // followed by the ambient average of 2.
    const std::vector<float> terms{4, 3, 2, 1, 2, 2, 2, 2};
    // Two fills tell copied values from computed ones: the lower half must follow the fill, while
    // the upper half must come out the same both times.
    for (float fill : {7.0f, -3.0f}) {
        SCOPED_TRACE(fill);
        float record[16];
        std::fill(record, record + 16, fill);
        process->setupPass(record, 0);
        EXPECT_EQ(std::vector<float>(record, record + 8), std::vector<float>(8, fill));
        EXPECT_EQ(std::vector<float>(record + 8, record + 16), terms);
        // Sixteen floats fill all four vertex registers, and they are compared with the record
        // after the call, so the buffer must hold the rewritten upper half.
        EXPECT_EQ(bufferOf(process).m_vertex, std::vector<float>(record, record + 16));

        float plain[16];
        std::fill(plain, plain + 16, fill);
        billboard->setupPass(plain, 0);
        EXPECT_EQ(bufferOf(billboard).m_vertex, std::vector<float>(16, fill));
        EXPECT_EQ(std::vector<float>(plain, plain + 16), std::vector<float>(16, fill)) << "left as it was";
    }
}

// The scene depth goes to PS 3 only with the particle-depth switch on; off, PS 3 keeps what it had.
TEST_F(ParticlePassesTest, ParticleRenderBindsTheSceneDepthOnlyWithParticleDepthOn)
{
    zvtest::CountingTextures textures;
    kz::registerService(static_cast<kz::graphics::TextureManager*>(&textures), kz::ServiceTextureManager);
    kz::registerService(&m_materials, kz::ServiceMaterialManager);
    {
        // The inner block destroys the renderer before the two services registered above are
        // withdrawn.
        Deferred deferred(160, 90);
        Texture depth(0, "depth", 4, 4, 2, nullptr, 0, 1);
        // Target 0 is the texture the pass is expected to bind as scene depth.
        deferred.getPassState().m_targets[0] = &depth;
        ShaderRenderer* render = pass("ParticleRender");
        ASSERT_NE(render, nullptr);
        for (bool on : {false, true}) {
            SCOPED_TRACE(on);
            deferred.setAdvancedEffectsParticleDepth(on);
            m_cache.m_textures.clear();
            render->setupObject(&deferred, nullptr, nullptr, nullptr, 0, 1, 0, 0);
            // With the switch off the list must be empty. Binding a null texture would also fail,
            // because the cache records each bind call whatever its texture.
            std::vector<ParticleBind> expected;
            if (on)
                expected.push_back({RenderStateCache::kStagePixel, 3, &depth});
            EXPECT_EQ(m_cache.m_textures, expected) << "no library: no atlas textures either";
        }
    }
    kz::unregisterService(kz::ServiceMaterialManager);
    kz::unregisterService(kz::ServiceTextureManager);
}

} // namespace particle_passes_test
