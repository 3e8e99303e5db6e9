// The particle and billboard programs of the game's data (data/shaders) on the OpenGL device,
// headless at 320 x 180, through the particle and billboard renderers and their passes: the
// particles' export and quads into a colour target, the billboards' quads into two G-buffers. The
// camera stands at the origin and looks along +z; the frame's pass constants are the test's. The
// picture (particles over the billboard's albedo) goes to particles_billboards_320x180.png.

#include "kz/graphics/dx11/kzWinDX11Display.h"
#include "kz/graphics/dx11/kzWinDX11GraphicsBackEnd.h"
#include "kz/graphics/dx11/kzWinDX11RenderStateCache.h"
#include "kz/graphics/dx11/kzWinDX11Renderer.h"
#include "kz/graphics/dx11/kzWinDX11VertexBuffer.h"
#include "kz/graphics/engine/kzBillboardSceneObject.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/kzLWParticlePool.h"
#include "kz/graphics/engine/kzParticle.h"
#include "kz/graphics/engine/kzShaderRenderers.h"
#include "kz/graphics/engine/world/kzWinDX11ParticleRenderer.h"
#include "kz/graphics/kzGraphicConfig.h"
#include "kz/graphics/kzShaderConstantBuffer.h"
#include "tests/kz/graphics/dx11/BackEndFixture.h"
#include "tests/kz/graphics/dx11/DeviceTextureKit.h"
#include "tests/platform/gfx/GfxTestSupport.h"
#include "tests/support/EngineWorld.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ObjectLibraryFixture.h"
#include "tests/support/ShaderComposition.h"
#include "tools/shaderobjects/ShaderObjectWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace particle_programs_test {

using kz::Vector3;
using kz::graphics::WinDX11ParticleRenderer;
using kz::graphics::engine::Billboard;
using kz::graphics::engine::BillboardPool;
using kz::graphics::engine::LWParticlePool;
using kz::graphics::engine::Particle;
using kz::graphics::engine::ParticlePool;

constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 180;

struct PoolRelease {
    void operator()(ParticlePool* pool) const { pool->release(); }
};
using PoolPtr = std::unique_ptr<ParticlePool, PoolRelease>;

// A particle of the picture: where it stands, its size and colour.
struct Placed {
    Vector3<float> at;
    float size;
    float colour[4];
};

// Four unlit particles ahead of the camera, on the left half of the view.
const std::vector<Placed>& placedParticles()
{
    static const std::vector<Placed> s_placed = {
        {{-4.0f, 1.0f, 10.0f}, 0.8f, {1.0f, 0.6f, 0.1f, 1.0f}},
        {{-2.5f, -0.5f, 10.0f}, 0.6f, {1.0f, 0.6f, 0.1f, 1.0f}},
        {{-5.0f, -1.5f, 12.0f}, 1.0f, {0.9f, 0.9f, 0.9f, 1.0f}},
        {{-1.5f, 1.8f, 11.0f}, 0.5f, {0.2f, 0.8f, 1.0f, 1.0f}},
    };
    return s_placed;
}

// The billboard of the picture: 3 wide and 4 high, standing on (3, -2, 10), orange.
const Vector3<float> kBillboardFoot(3.0f, -2.0f, 10.0f);
constexpr float kBillboardWidth = 3.0f;
constexpr float kBillboardHeight = 4.0f;
constexpr uint32_t kBillboardColour = 0xFF1080F0u; // r 0xF0, g 0x80, b 0x10

class ParticleProgramsOnDevice : public zvtest::ObjectLibraryFixture, protected zvtest::EngineWorldServices {
protected:
    ParticleProgramsOnDevice() : ObjectLibraryFixture("particle-programs") {}

    void SetUp() override
    {
        ObjectLibraryFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(writeShaders());
        ASSERT_NO_FATAL_FAILURE(startOnDevice(true));

        m_camera = new kz::graphics::engine::Camera();
        m_camera->setPosition(Vector3<float>(0.0f, 0.0f, 0.0f));
        m_camera->lookAt(Vector3<float>(0.0f, 0.0f, 10.0f));
        m_camera->setFieldOfView(1.2f);
        m_camera->setNear(1.0f);
        m_camera->setFar(500.0f);
        m_camera->setAspectFactor(float(kHeight) / float(kWidth));
        m_camera->updateMatrices();
        m_camera->updateFrustum();
        m_camera->updateTransformMatrix();
        bindFrameConstants();
    }
    void TearDown() override
    {
        for (kz::graphics::Texture* target : m_targets)
            target->release();
        m_targets.clear();
        delete m_frame;
        if (m_camera != nullptr)
            m_camera->release();
        {
            zvtest::LogCapture quiet;
            m_renderers.clear();
        }
        stopOnDevice();
        ObjectLibraryFixture::TearDown();
    }

    // The seven definitions and their objects, composed from the game's programs, into the working
    // folder where the renderers ask for them.
    void writeShaders()
    {
        zvtest::composeContentShaders(m_folder.root() / "shaders",
                                      {{"particleLightShadowExport_point", "vertex"},
                                       {"particleLightShadowExport_rotate", "vertex"},
                                       {"particleLightShadowExport_stretch", "vertex"},
                                       {"particleLightShadowExport_gs", "geometry"},
                                       {"particleExpansionRenderPSR_vs", "vertex"},
                                       {"particleExpansionRenderPSR_gs", "geometry"},
                                       {"particleExpansionRenderPSR_ps", "pixel"},
                                       {"particleExpansionRenderPSR_psDepth", "pixel"},
                                       {"billboardExportPoint_vs", "vertex"},
                                       {"billboardExportPoint_gs", "geometry"},
                                       {"billboardExpansionRender_vs", "vertex"},
                                       {"billboardExpansionRender_gs", "geometry"},
                                       {"billboardExpansionRender_ps", "pixel"},
                                       {"billboardExpansionRender_psShadow", "pixel"}},
                                      {"particleLightShadowExportPoint.sd", "particleLightShadowExportRotate.sd",
                                       "particleLightShadowExportStretch.sd", "particleExpansionRenderPSR.sd",
                                       "billboardExportPoint.sd", "billboardExpansionRenderPS.sd",
                                       "billboardExpansionRenderShadowPS.sd"});
    }

    // The frame's pass constants as the deferred frame writes them: view, projection,
    // view-projection, the camera position; bound to slot 0.
    void bindFrameConstants()
    {
        m_frame = m_cache->createConstantBuffer(0, 15, 15);
        ASSERT_NE(m_frame, nullptr);
        float registers[15 * 4] = {};
        std::memcpy(registers, &m_camera->getView().m[0][0], 64);
        std::memcpy(registers + 16, &m_camera->getProjection().m[0][0], 64);
        std::memcpy(registers + 32, &m_camera->getViewProjection().m[0][0], 64);
        std::memcpy(m_frame->mapVertex(), registers, sizeof(registers));
        m_frame->unmapVertex();
        std::memcpy(m_frame->mapPixel(), registers, sizeof(registers));
        m_frame->unmapPixel();
        m_cache->bindConstantBuffer(m_frame, 0);
    }

    kz::graphics::Texture* target(uint32_t format)
    {
        m_targets.push_back(zvtest::deviceTexture(kz::graphics::TextureStorageTarget, kWidth, kHeight, format));
        return m_targets.back();
    }

    std::vector<uint8_t> pixels(kz::graphics::Texture* texture)
    {
        return gfxtest::readBack(*m_renderer->getDevice(), zvtest::deviceData(texture).getResource(), 0);
    }

    // The pixel a world point projects to (row 0 at the top); false behind the camera.
    bool project(const Vector3<float>& at, int32_t& x, int32_t& y) const
    {
        const kz::Matrix<float>& m = m_camera->getViewProjection();
        float clip[4];
        for (int c = 0; c < 4; ++c)
            clip[c] = at.x * m.m[0][c] + at.y * m.m[1][c] + at.z * m.m[2][c] + m.m[3][c];
        if (!(clip[3] > 0.0f))
            return false;
        x = int32_t(std::floor((clip[0] / clip[3] * 0.5f + 0.5f) * float(kWidth)));
        y = int32_t(std::floor((0.5f - clip[1] / clip[3] * 0.5f) * float(kHeight)));
        return true;
    }

    WinDX11ParticleRenderer& renderer(bool billboards)
    {
        m_renderers.push_back(std::make_unique<WinDX11ParticleRenderer>(billboards));
        WinDX11ParticleRenderer& made = *m_renderers.back();
        made.setCamera(Vector3<float>(0.0f, 0.0f, 1.0f), 0.0f, Vector3<float>(0.0f, 0.0f, 0.0f));
        return made;
    }

    std::vector<std::unique_ptr<WinDX11ParticleRenderer>> m_renderers;
    std::vector<kz::graphics::Texture*> m_targets;
    kz::graphics::ShaderConstantBuffer* m_frame = nullptr;
    kz::graphics::engine::Camera* m_camera = nullptr;
};

// The particles light the colour target around where they project and nowhere else; the
// billboard fills the G-buffers over the rectangle it stands on, with its colour, and nothing
// else.
TEST_F(ParticleProgramsOnDevice, ParticlesLightWhereTheyProjectAndTheBillboardFillsItsRectangle)
{
    PoolPtr particles(new LWParticlePool());
    particles->setMaxParticles(int32_t(placedParticles().size()));
    particles->m_lightingMultiplier = 0.0f;
    for (const Placed& p : placedParticles()) {
        Particle* particle = particles->allocateParticle();
        particle->m_position = p.at;
        particle->m_size = p.size;
        std::copy(p.colour, p.colour + 4, particle->m_colour);
    }
    PoolPtr billboards(new BillboardPool());
    auto* billboard = static_cast<Billboard*>(billboards->allocateParticle());
    billboard->m_position = kBillboardFoot;
    billboard->m_size = kBillboardWidth;
    billboard->m_height = kBillboardHeight;
    billboard->m_pivotX = 0.5f;
    billboard->m_pivotY = 0.0f;
    billboard->m_colour[3] = 1.0f;
    billboard->m_packedColor = kBillboardColour;

    // The billboards into the two G-buffers.
    kz::graphics::Texture* gbuffers[2] = {target(2), target(2)};
    m_renderer->setRenderTargets(2, gbuffers, nullptr);
    m_renderer->setViewport({0, 0, kWidth, kHeight});
    m_renderer->clear(kz::graphics::ClearColour, kz::graphics::Colour8{0, 0, 0, 0}, 1.0f, 0);
    WinDX11ParticleRenderer& billboardRenderer = renderer(true);
    billboardRenderer.addPool(billboards.get());
    billboardRenderer.fill();
    billboardRenderer.publish();
    billboardRenderer.renderExport(m_renderer.get(), nullptr, false);
    billboardRenderer.renderExpanded(m_renderer.get(), false);
    const std::vector<uint8_t> albedo = pixels(gbuffers[0]);
    ASSERT_EQ(albedo.size(), size_t(kWidth) * kHeight * 4);

    // The particles into a colour target.
    kz::graphics::Texture* particleTarget = target(2);
    m_renderer->setRenderTargets(1, &particleTarget, nullptr);
    m_renderer->clear(kz::graphics::ClearColour, kz::graphics::Colour8{0, 0, 0, 0}, 1.0f, 0);
    WinDX11ParticleRenderer& particleRenderer = renderer(false);
    particleRenderer.addPool(particles.get());
    particleRenderer.fill();
    particleRenderer.publish();
    particleRenderer.renderExport(m_renderer.get(), nullptr, false);
    particleRenderer.renderExpanded(m_renderer.get(), false);
    const std::vector<uint8_t> lit = pixels(particleTarget);
    ASSERT_EQ(lit.size(), size_t(kWidth) * kHeight * 4);

    const auto at = [](int32_t x, int32_t y) { return (size_t(y) * kWidth + size_t(x)) * 4; };
    // Every particle's centre is lit in its own colour's strongest channel.
    for (const Placed& p : placedParticles()) {
        int32_t x = 0, y = 0;
        ASSERT_TRUE(project(p.at, x, y));
        ASSERT_TRUE(x >= 0 && x < kWidth && y >= 0 && y < kHeight) << x << "," << y;
        const int strongest = int(std::max_element(p.colour, p.colour + 3) - p.colour);
        EXPECT_GT(lit[at(x, y) + size_t(strongest)], 100) << "particle at " << x << "," << y;
        EXPECT_GT(lit[at(x, y) + 3], 100) << "coverage at " << x << "," << y;
    }
    // The right half holds no particle.
    int32_t strayed = 0;
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = kWidth / 2 + 10; x < kWidth; ++x)
            strayed += lit[at(x, y) + 3] != 0 ? 1 : 0;
    EXPECT_EQ(strayed, 0);

    // The billboard's rectangle, shrunk by two pixels against rounding, is its colour; outside it,
    // grown by two pixels, nothing is written.
    int32_t left = 0, bottom = 0, right = 0, top = 0;
    ASSERT_TRUE(project(kBillboardFoot - Vector3<float>(kBillboardWidth / 2, 0.0f, 0.0f), left, bottom));
    ASSERT_TRUE(project(kBillboardFoot + Vector3<float>(kBillboardWidth / 2, kBillboardHeight, 0.0f), right, top));
    ASSERT_LT(left + 4, right);
    ASSERT_LT(top + 4, bottom);
    int32_t missing = 0, outside = 0;
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            const uint8_t* texel = &albedo[at(x, y)];
            const bool inside = x > left + 2 && x < right - 2 && y > top + 2 && y < bottom - 2;
            const bool near = x >= left - 2 && x <= right + 2 && y >= top - 2 && y <= bottom + 2;
            const bool coloured = std::abs(int(texel[0]) - 0xF0) <= 2 && std::abs(int(texel[1]) - 0x80) <= 2 &&
                                  std::abs(int(texel[2]) - 0x10) <= 2;
            missing += inside && !coloured ? 1 : 0;
            outside += !near && (texel[0] | texel[1] | texel[2]) != 0 ? 1 : 0;
        }
    }
    EXPECT_EQ(missing, 0) << "billboard from " << left << "," << top << " to " << right << "," << bottom;
    EXPECT_EQ(outside, 0);

    // The picture: the particles laid over the billboard's albedo.
    std::vector<uint8_t> rgb(size_t(kWidth) * kHeight * 3);
    for (size_t i = 0; i < size_t(kWidth) * kHeight; ++i) {
        const float alpha = float(lit[4 * i + 3]) / 255.0f;
        for (size_t c = 0; c < 3; ++c)
            rgb[3 * i + c] = uint8_t(std::min(255.0f, float(lit[4 * i + c]) + float(albedo[4 * i + c]) * (1.0f - alpha)));
    }
    EXPECT_TRUE(gfxtest::writePng(gfxtest::outputPath("particles_billboards_320x180.png"), kWidth, kHeight, rgb));
}

} // namespace particle_programs_test
