// The deferred frame's particle and billboard share over the recording back end: the renderers made
// through the installed factory, the billboard pass, the atlas hand-over and the fog combine's
// registers.
#include "kz/graphics/engine/kzParticleRenderer.h"
#include "kz/graphics/engine/kzSceneRendererDeferredX.h"
#include "kz/graphics/engine/kzSrRecords.h"
#include "kz/graphics/kzGraphicConfig.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/graphics/kzRenderer.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzShaderData.h"
#include "kz/system/kzServiceRegistry.h"
#include "tests/kz/graphics/engine/DeferredTestKit.h"
#include "tests/support/GraphicsDoubles.h"
#include "tests/support/RenderStateCacheDouble.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace deferred_particles_test {

using Deferred = kz::graphics::engine::SceneRendererDeferredX;

// Points at the running fixture's m_log from SetUp to TearDown and is null otherwise. The renderer
// factory is a plain function with no context argument, so the doubles reach the log through this
// global, and what they write lands in one sequence that shows the order of calls across them.
std::vector<std::string>* s_frameLog = nullptr;

// Logs what the frame asks of it.
class FrameParticleRenderer : public kz::graphics::ParticleRenderer {
public:
    explicit FrameParticleRenderer(bool billboards) : m_kind(billboards ? "billboards" : "particles") {}
    void renderExport(kz::graphics::Renderer*, kz::graphics::engine::Camera*, bool shadow) override
    {
        // The leading space separates the kind from the call: "billboards", " export" and "
        // shadow" join into "billboards export shadow", the form the expected logs use.
        log(" export" + std::string(shadow ? " shadow" : ""));
    }
    void renderExpanded(kz::graphics::Renderer*, bool shadow) override
    {
        log(" expanded" + std::string(shadow ? " shadow" : ""));
    }
    void fill() override {}
    // No expected log holds a "table" entry, so an upload during a compared pass would make that
    // comparison fail.
    void uploadTable(const void*, int32_t count) override { log(" table " + std::to_string(count)); }
    int32_t getTableCount() const override { return 0; }
    void publish() override {}
    void log(const std::string& what)
    {
        if (s_frameLog != nullptr)
            s_frameLog->push_back(m_kind + what);
    }
    std::string m_kind;
};

// Has the signature setParticleRendererFactory takes. The flag ends up in m_kind, which is how the
// tests tell the two renderers of one frame apart.
kz::graphics::ParticleRenderer* makeFrameParticleRenderer(bool billboards)
{
    return new FrameParticleRenderer(billboards);
}

// A pass that logs its shader's name (as the manager keeps it, lower case) and the index of each
// setupObject.
struct NamingPass : kz::graphics::ShaderRenderer {
    explicit NamingPass(kz::graphics::Shader* shader) : ShaderRenderer(shader) {}
    // Of the arguments only index is logged. It tells the setups apart: the export shaders are
    // expected with 0, the billboard expansion with 6 and the particle expansion with 1.
    void setupObject(kz::graphics::engine::SceneRenderer*, kz::graphics::Material*, kz::graphics::GraphicsObject*,
                     kz::graphics::PolygonMesh*, int32_t, uint32_t index, uint32_t, uint32_t) override
    {
        // A null name is logged as "?", because building a std::string from a null pointer is
        // undefined.
        const char* name = getShader()->getName().getName().getData();
        if (s_frameLog != nullptr)
            s_frameLog->push_back(std::string(name != nullptr ? name : "?") + " " + std::to_string(index));
    }
    // Stays silent, so each shader line in the log stands for one setupObject call.
    void setupPass(const void*, uint8_t) override {}
};

struct NamingPassFactory : kz::graphics::ShaderRendererFactoryBase {
    kz::graphics::ShaderRenderer* create(kz::graphics::Shader* shader) override { return new NamingPass(shader); }
};

class DeferredParticlesTest : public testing::Test {
protected:
    void SetUp() override
    {
        s_frameLog = &m_log;
        kz::registerService(static_cast<kz::graphics::TextureManager*>(&m_textures), kz::ServiceTextureManager);
        kz::registerService(&m_materials, kz::ServiceMaterialManager);
        kz::registerService(&m_renderer, kz::ServiceRenderer);
        // The key is the hash of the same string that the shader maker below passes to
        // setRendererName. If the two strings differ, the shaders no longer find NamingPass and
        // their lines vanish from the log.
        m_materials.registerShaderRendererFactory(kz::String("NamingPass").hash(), new NamingPassFactory());
        // Only shaders with "billboard" or "particle" in their file name get the logging pass. The
        // other shaders of the renderer are made plain, which keeps the expected logs down to the
        // passes under test. The search is case-sensitive and relies on lower-case names.
        m_backEnd.m_makeShader = [this](const kz::String& name) {
            auto* shader = new kz::graphics::Shader(name);
            if (std::string(name.getData()).find("billboard") != std::string::npos ||
                std::string(name.getData()).find("particle") != std::string::npos) {
                // The renderer name is set before initialize, which receives the manager that
                // holds the factory.
                shader->setRendererName(kz::String("NamingPass"));
                shader->initialize(&m_materials);
            }
            return shader;
        };
        kz::graphics::GraphicConfig::setInstance(&m_config);
        m_config.m_featureLevel = 3;
        // The factory is global to the process, so the one found here is kept and put back in
        // TearDown. Otherwise later tests would build their renderers from this double.
        m_previousFactory = kz::graphics::getParticleRendererFactory();
        kz::graphics::setParticleRendererFactory(makeFrameParticleRenderer);
    }
    void TearDown() override
    {
        kz::graphics::setParticleRendererFactory(m_previousFactory);
        // m_config and m_log die with the fixture, so both global pointers are cleared before they
        // can dangle.
        kz::graphics::GraphicConfig::setInstance(nullptr);
        s_frameLog = nullptr;
    }

    // Members are built in this order and destroyed in reverse, so the registry outlives the
    // services registered in it. m_backEnd must likewise stay ahead of m_materials, and m_display
    // ahead of m_config, as the later one is constructed from the earlier.
    kz::ServiceRegistry m_registry;
    std::vector<std::string> m_log;
    zvtest::CountingTextures m_textures;
    zvtest::RecordingBackEnd m_backEnd;
    kz::graphics::MaterialManager m_materials{0, &m_backEnd};
    zvtest::RecordingRenderStateCache m_cache;
    kz::graphics::Renderer m_renderer;
    zvtest::NoDisplay m_display;
    kz::graphics::GraphicConfig m_config{m_display};
    kz::graphics::ParticleRendererFactory m_previousFactory = nullptr;
};

TEST_F(DeferredParticlesTest, TheRenderersComeFromTheInstalledFactoryOncePerRenderer)
{
    Deferred renderer(160, 90);
    kz::graphics::ParticleRenderer* particles = renderer.getParticleRenderer();
    kz::graphics::ParticleRenderer* billboards = renderer.getBillboardRenderer();
    ASSERT_NE(particles, nullptr);
    ASSERT_NE(billboards, nullptr);
    // The downcast is valid because SetUp installed makeFrameParticleRenderer, which creates
    // nothing but this type.
    EXPECT_EQ(static_cast<FrameParticleRenderer*>(particles)->m_kind, "particles");
    EXPECT_EQ(static_cast<FrameParticleRenderer*>(billboards)->m_kind, "billboards");
    renderer.resizeResources(320, 180);
    EXPECT_EQ(renderer.getParticleRenderer(), particles) << "kept over a reload";

    // Without a factory a new renderer still constructs and returns null for both, so callers have
    // to allow for null. TearDown restores the earlier factory, so nothing is put back here.
    kz::graphics::setParticleRendererFactory(nullptr);
    Deferred bare(160, 90);
    EXPECT_EQ(bare.getParticleRenderer(), nullptr);
    EXPECT_EQ(bare.getBillboardRenderer(), nullptr);
}

// The export shader's frame values, the expansion shader of the variant (material input 6), then
// the billboard renderer's export and expansion.
TEST_F(DeferredParticlesTest, TheBillboardPassSetsUpItsShadersThenExportsAndExpands)
{
    Deferred renderer(160, 90);
    struct Case {
        bool shadow;
        std::vector<std::string> log;
    };
    // The shadow flag changes the expansion shader and both renderer calls, while the export
    // shader stays the same.
    const Case cases[] = {
        {false,
         {"shaders/billboardexportpoint.sd 0", "shaders/billboardexpansionrenderps.sd 6", "billboards export",
          "billboards expanded"}},
        {true,
         {"shaders/billboardexportpoint.sd 0", "shaders/billboardexpansionrendershadowps.sd 6",
          "billboards export shadow", "billboards expanded shadow"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shadow);
        // Drops what construction or the previous case logged, since the comparison covers the
        // whole vector and a single extra line would fail it.
        m_log.clear();
        renderer.renderBillboards(Deferred::kMainView, c.shadow);
        EXPECT_EQ(m_log, c.log);
    }
    // The particle pass: the three export shaders, the export, the expansion over atlas input 1.
    m_log.clear();
    // Unlike the billboard pass, which sets up both shaders before exporting, this one sets up its
    // expansion shader between the export and the expansion.
    renderer.renderParticles();
    EXPECT_EQ(m_log, (std::vector<std::string>{"shaders/particlelightshadowexportpoint.sd 0",
                                               "shaders/particlelightshadowexportrotate.sd 0",
                                               "shaders/particlelightshadowexportstretch.sd 0", "particles export",
                                               "shaders/particleexpansionrenderpsr.sd 1", "particles expanded"}));
}

TEST_F(DeferredParticlesTest, FogCombineRegistersFromTheFogMaterialAndTheProjection)
{
    Deferred renderer(160, 90);
    kz::graphics::Material* fog = renderer.getFogMaterial();
    ASSERT_NE(fog, nullptr);
    auto* shader = new kz::graphics::Shader(kz::String("shaders/fogvalues.sd"));
    const std::vector<std::pair<const char*, std::vector<float>>> parameters = {
        {"fogExp", {10.0f}}, {"fogSkyDensity", {0.25f}}, {"fogStartDist", {50.0f}}, {"fogColor", {0.5f, 0.6f, 0.7f, 1.0f}}};
    // The limits of -1000 and 1000 lie well outside the values used, the largest being 50, so none
    // of them sits at a bound.
    for (const auto& [name, values] : parameters)
        shader->getParameterTemplate()->addParameter(name, int32_t(values.size()), values.data(), -1000.0f, 1000.0f);
    fog->setShader(shader);
    // Gives up the test's own reference. The material has to hold one of its own, because the
    // record is filled from these parameters afterwards.
    shader->release();
    kz::Matrix<float> projection;
    projection.setIdentity();
    projection.m[2][2] = 1.5f;
    projection.m[3][2] = -0.25f;
    kz::graphics::Record2d record;
    // In the expected registers 0.75 is 1 - 0.25 from fogSkyDensity, and it also takes the place
    // of the colour's fourth value, 1.0. The -0.4 is -(2 x 0.2), the negated product of o and t
    // worked out below, and 50 is fogStartDist unchanged.
    renderer.fillFogCombineRecord(projection, record);
    // o = (1 - 1.5) / -0.25 = 2; t = 10 x 10 / 500 = 0.2.
    EXPECT_EQ(std::vector<float>(record.m_pixel, record.m_pixel + 12),
              (std::vector<float>{1.5f, -0.25f, 0, 0, 0.75f, 50.0f, -0.4f, 2.0f, 0.5f, 0.6f, 0.7f, 0.75f}));
    // Three registers of four floats are the twelve values compared above.
    EXPECT_EQ(record.m_pixelCount, 3u);
    EXPECT_EQ(record.m_vertexCount, 0u);
    EXPECT_EQ(std::vector<float>(record.m_vertex0, record.m_vertex0 + 4), (std::vector<float>{-1, -1, 2, 2}));
    EXPECT_EQ(record.m_textureCount, 2u);
    // The order matters as much as the content: particles come first and scene depth second.
    EXPECT_EQ(record.m_textures[0], renderer.getTarget(Deferred::TargetParticles));
    EXPECT_EQ(record.m_textures[1], renderer.getTarget(Deferred::TargetSceneDepth));
}

} // namespace deferred_particles_test
