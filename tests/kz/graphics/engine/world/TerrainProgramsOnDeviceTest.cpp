// The terrain programs of the game's data (data/shaders) on the OpenGL device, headless at
// 320 x 180: a centre terrain block whose vertex data the block manager's own encoder wrote from a
// height window rising along x, drawn with "geometryTerrainGameHigh.sd" into two G-buffers and with
// "vtPageRequestTerrainGameHigh.sd" into a request target. The virtual texture is a one-slot cache
// whose indirection entries all name that slot: the terrain's albedo is the slot's colour. The
// camera stands above the slope and looks down at it; the pass and block constants are the test's.
// The picture (the albedo shaded by the stored normal) goes to terrain_block_320x180.png.

#include "kz/graphics/dx11/kzWinDX11Display.h"
#include "kz/graphics/dx11/kzWinDX11GraphicsBackEnd.h"
#include "kz/graphics/dx11/kzWinDX11RenderStateCache.h"
#include "kz/graphics/dx11/kzWinDX11Renderer.h"
#include "kz/graphics/dx11/kzWinDX11VertexBuffer.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/kzShaderRenderers.h"
#include "kz/graphics/engine/world/kzTerrainBlockManagerGame.h"
#include "kz/graphics/kzGraphicConfig.h"
#include "kz/graphics/kzIndexBuffer.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/graphics/kzPolygonMesh.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzShaderConstantBuffer.h"
#include "kz/graphics/kzTextureData.h"
#include "kz/graphics/kzVertexBuffer.h"
#include "tests/kz/graphics/dx11/BackEndFixture.h"
#include "tests/kz/graphics/dx11/DeviceTextureKit.h"
#include "tests/kz/graphics/engine/world/WorldFrameKit.h"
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

namespace terrain_programs_test {

using kz::Vector3;
using Blocks = kz::graphics::engine::TerrainBlockManagerGame;

constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 180;
constexpr int32_t kSide = Blocks::kCentreSide;
// The height window: samples rise by kRise a column from kBase (s / 65535 × 512 units high).
constexpr int32_t kBase = 20000;
constexpr int32_t kRise = 40;
constexpr float kUnitsPerSample = 512.0f / 65535.0f;
// The slot's texels: the albedo, and layer 1's specular and glossiness.
constexpr uint8_t kAlbedo[3] = {180, 120, 50};
constexpr uint8_t kSpecularGloss[2] = {64, 128};

class TerrainProgramsOnDevice : public zvtest::ObjectLibraryFixture, protected zvtest::EngineWorldServices {
protected:
    TerrainProgramsOnDevice() : ObjectLibraryFixture("terrain-programs") {}

    void SetUp() override
    {
        ObjectLibraryFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(writeShaders());
        ASSERT_NO_FATAL_FAILURE(startOnDevice(true));

        // Above the low end of the slope, looking at the block's middle.
        m_camera = new kz::graphics::engine::Camera();
        m_camera->setPosition(Vector3<float>(-10.0f, heightAt(0.0f) + 30.0f, -45.0f));
        m_camera->lookAt(Vector3<float>(0.0f, heightAt(0.0f), 0.0f));
        m_camera->setFieldOfView(1.2f);
        m_camera->setNear(1.0f);
        m_camera->setFar(1000.0f);
        m_camera->setAspectFactor(float(kHeight) / float(kWidth));
        m_camera->updateMatrices();
        m_camera->updateFrustum();
        m_camera->updateTransformMatrix();
    }
    void TearDown() override
    {
        for (kz::graphics::Texture* texture : m_textures)
            texture->release();
        for (kz::graphics::ShaderConstantBuffer* buffer : m_buffers)
            delete buffer;
        if (m_mesh != nullptr)
            m_mesh->release();
        for (kz::graphics::Shader* shader : m_shaders)
            shader->release();
        if (m_camera != nullptr)
            m_camera->release();
        stopOnDevice();
        ObjectLibraryFixture::TearDown();
    }

    void writeShaders()
    {
        zvtest::composeContentShaders(
            m_folder.root() / "shaders",
            {{"terrainGame_vsHigh", "vertex"}, {"terrainGame_ps", "pixel"}, {"terrainGame_psRequest", "pixel"}},
            {"geometryTerrainGameHigh.sd", "vtPageRequestTerrainGameHigh.sd"});
    }

    // The ground's height at local x (the window rises along its columns, 0.5 units apart, from
    // x = -24.75).
    static float heightAt(float x) { return (float(kBase) + float(kRise) * (x + 24.75f) / 0.5f) * kUnitsPerSample; }

    kz::graphics::Shader* shader(const char* name)
    {
        kz::graphics::Shader* made = m_manager->getShader(kz::String(name));
        EXPECT_NE(made, nullptr) << name;
        if (made != nullptr)
            m_shaders.push_back(made);
        return made;
    }

    // The centre block's mesh, its vertices from the block manager's encoder.
    void buildBlock(kz::graphics::Shader* geometry)
    {
        std::vector<uint16_t> window(size_t(kSide + 1) * (kSide + 1));
        for (int32_t r = 0; r <= kSide; ++r)
            for (int32_t c = 0; c <= kSide; ++c)
                window[size_t(r) * (kSide + 1) + size_t(c)] = uint16_t(kBase + kRise * c);
        std::vector<uint8_t> vertices(size_t(kSide) * kSide * 4);
        Blocks::fillVertexData(window.data(), kSide, 1.0f, vertices.data());
        const std::vector<uint16_t> indices = Blocks::buildIndices(kSide, 15);

        m_mesh = new kz::graphics::PolygonMesh(m_manager.get(), false);
        ASSERT_TRUE(
            m_mesh->getVertexBuffer()->createFromMemory(geometry, 0, vertices.data(), uint32_t(vertices.size())));
        kz::graphics::IndexBuffer* faces = m_mesh->getIndexBuffer();
        faces->resize(int32_t(indices.size()));
        std::memcpy(faces->lock(kz::graphics::IndexBuffer::LockWrite), indices.data(), indices.size() * 2);
        faces->unlock();
    }

    kz::graphics::ShaderConstantBuffer* constants(int32_t slot, uint32_t pixel, uint32_t vertex, const float* registers)
    {
        kz::graphics::ShaderConstantBuffer* buffer = m_cache->createConstantBuffer(slot, pixel, vertex);
        m_buffers.push_back(buffer);
        if (vertex > 0) {
            std::memcpy(buffer->mapVertex(), registers, size_t(vertex) * 16);
            buffer->unmapVertex();
        }
        if (pixel > 0) {
            std::memcpy(buffer->mapPixel(), registers, size_t(pixel) * 16);
            buffer->unmapPixel();
        }
        return buffer;
    }

    // The pass constants (view, projection, view-projection), the block's two registers (its box
    // around the terrain's middle, its size) and the world-view-projection of a block at the origin.
    void bindConstants()
    {
        float frame[15 * 4] = {};
        std::memcpy(frame, &m_camera->getView().m[0][0], 64);
        std::memcpy(frame + 16, &m_camera->getProjection().m[0][0], 64);
        std::memcpy(frame + 32, &m_camera->getViewProjection().m[0][0], 64);
        m_cache->bindConstantBuffer(constants(0, 15, 15, frame), 0);
        const float size = Blocks::kBaseSize;
        const float block[8] = {(2048.0f - size * 0.5f) / 4096.0f,
                                (2048.0f - size * 0.5f) / 4096.0f,
                                size / 4096.0f,
                                size / 4096.0f,
                                size,
                                0.0f,
                                0.0f,
                                0.0f};
        m_cache->bindConstantBuffer(constants(1, 0, 2, block), 0);
        m_cache->bindConstantBuffer(constants(2, 0, 4, &m_camera->getViewProjection().m[0][0]), 0);
    }

    kz::graphics::Texture* keep(kz::graphics::Texture* texture)
    {
        m_textures.push_back(texture);
        return texture;
    }

    // The virtual-texture textures to PS 0, 1 and 2: an indirection texture of 12 levels whose
    // entries all name slot (0, 0) holding the level-0 page, and two one-slot physical layers.
    void bindVirtualTexture()
    {
        kz::graphics::Texture* indirection =
            keep(zvtest::deviceTexture(kz::graphics::TextureStorageCpu, 2048, 2048, 2, 0x80, 12));
        zvtest::fillTexture(indirection, 2048, 12, {0, 0, 0, 0});
        kz::graphics::Texture* layer0 = keep(zvtest::deviceTexture(kz::graphics::TextureStorageCpu, 128, 128, 2));
        zvtest::fillTexture(layer0, 128, 1, {kAlbedo[0], kAlbedo[1], kAlbedo[2], 255});
        kz::graphics::Texture* layer1 = keep(zvtest::deviceTexture(kz::graphics::TextureStorageCpu, 128, 128, 2));
        zvtest::fillTexture(layer1, 128, 1, {kSpecularGloss[0], kSpecularGloss[1], 0, 255});
        kz::graphics::Texture* views[3] = {indirection, layer0, layer1};
        for (int32_t slot = 0; slot < 3; ++slot)
            m_cache->bindTexture(kz::graphics::RenderStateCache::kStagePixel, slot, views[slot]);
    }

    void draw(kz::graphics::Shader* program)
    {
        m_renderer->bindShader(program);
        bindConstants();
        bindVirtualTexture();
        m_renderer->drawMesh(m_mesh, 0, 0, uint32_t(m_mesh->getIndexBuffer()->getPrimitiveCount()));
    }

    std::vector<uint8_t> pixels(kz::graphics::Texture* texture)
    {
        return gfxtest::readBack(*m_renderer->getDevice(), zvtest::deviceData(texture).getResource(), 0);
    }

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
        return x >= 0 && x < kWidth && y >= 0 && y < kHeight;
    }

    Vector3<float> toView(const Vector3<float>& d) const
    {
        const kz::Matrix<float>& m = m_camera->getView();
        Vector3<float> v(d.x * m.m[0][0] + d.y * m.m[1][0] + d.z * m.m[2][0],
                         d.x * m.m[0][1] + d.y * m.m[1][1] + d.z * m.m[2][1],
                         d.x * m.m[0][2] + d.y * m.m[1][2] + d.z * m.m[2][2]);
        const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        return v * (1.0f / length);
    }

    std::vector<kz::graphics::Shader*> m_shaders;
    std::vector<kz::graphics::Texture*> m_textures;
    std::vector<kz::graphics::ShaderConstantBuffer*> m_buffers;
    kz::graphics::PolygonMesh* m_mesh = nullptr;
    kz::graphics::engine::Camera* m_camera = nullptr;
};

// The G-buffer octahedron fold of glsl/gbuffer.glsl, undone.
Vector3<float> terrainUnfoldNormal(float x, float y)
{
    const float fx = x * 2.0f - 1.0f, fy = y * 2.0f - 1.0f;
    Vector3<float> n(fx, fy, 1.0f - std::fabs(fx) - std::fabs(fy));
    const float t = std::max(-n.z, 0.0f);
    n.x += n.x >= 0.0f ? -t : t;
    n.y += n.y >= 0.0f ? -t : t;
    const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    return n * (1.0f / length);
}

// Where the block lies the G-buffers hold the slot's albedo, specular and glossiness and the
// slope's normal, and the depth is below 1; above the horizon nothing is written. The page
// requests name, at each point, a page of the virtual texture that holds the point's coordinate.
TEST_F(TerrainProgramsOnDevice, BlockFillsTheGBuffersFromTheVirtualTextureAndRequestsItsPages)
{
    kz::graphics::Shader* geometry = shader("shaders/geometryTerrainGameHigh.sd");
    kz::graphics::Shader* requests = shader("shaders/vtPageRequestTerrainGameHigh.sd");
    ASSERT_TRUE(geometry != nullptr && requests != nullptr);
    ASSERT_NE(geometry->getRenderer(), nullptr);
    ASSERT_NE(requests->getRenderer(), nullptr);
    ASSERT_NO_FATAL_FAILURE(buildBlock(geometry));

    kz::graphics::Texture* gbuffers[2] = {
        keep(zvtest::deviceTexture(kz::graphics::TextureStorageTarget, kWidth, kHeight, 2)),
        keep(zvtest::deviceTexture(kz::graphics::TextureStorageTarget, kWidth, kHeight, 2))};
    kz::graphics::Texture* depth = keep(zvtest::deviceTexture(kz::graphics::TextureStorageTarget, kWidth, kHeight, 30));
    m_renderer->setRenderTargets(2, gbuffers, depth);
    m_renderer->setViewport({0, 0, kWidth, kHeight});
    m_renderer->clear(kz::graphics::ClearColour | kz::graphics::ClearDepth, kz::graphics::Colour8{0, 0, 0, 0}, 1.0f, 0);
    draw(geometry);
    const std::vector<uint8_t> albedo = pixels(gbuffers[0]);
    const std::vector<uint8_t> normals = pixels(gbuffers[1]);

    kz::graphics::Texture* requestTarget =
        keep(zvtest::deviceTexture(kz::graphics::TextureStorageTarget, kWidth, kHeight, 2));
    m_renderer->setRenderTargets(1, &requestTarget, depth);
    m_renderer->clear(kz::graphics::ClearColour | kz::graphics::ClearDepth, kz::graphics::Colour8{0, 0, 0, 0}, 1.0f, 0);
    draw(requests);
    const std::vector<uint8_t> pages = pixels(requestTarget);
    ASSERT_EQ(albedo.size(), size_t(kWidth) * kHeight * 4);
    ASSERT_EQ(normals.size(), albedo.size());
    ASSERT_EQ(pages.size(), albedo.size());

    const auto at = [](int32_t x, int32_t y) { return (size_t(y) * kWidth + size_t(x)) * 4; };
    const float slope = float(kRise) * kUnitsPerSample / 0.5f;
    const float length = std::sqrt(slope * slope + 1.0f);
    const Vector3<float> expectedNormal = toView(Vector3<float>(-slope / length, 1.0f / length, 0.0f));
    // Points of the ground inside the block, away from its edges.
    int32_t checked = 0;
    for (const float px : {-15.0f, 0.0f, 15.0f}) {
        for (const float pz : {-15.0f, 0.0f, 15.0f}) {
            int32_t x = 0, y = 0;
            if (!project(Vector3<float>(px, heightAt(px), pz), x, y))
                continue;
            ++checked;
            SCOPED_TRACE(testing::Message() << "ground (" << px << ", " << pz << ") at pixel " << x << ", " << y);
            const uint8_t* texel = &albedo[at(x, y)];
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(int(texel[c]), int(kAlbedo[c]), 2) << "channel " << c;
            EXPECT_NEAR(int(texel[3]), int(kSpecularGloss[0]), 2);
            const uint8_t* stored = &normals[at(x, y)];
            EXPECT_NEAR(int(stored[2]), int(kSpecularGloss[1]), 2);
            const Vector3<float> n = terrainUnfoldNormal(float(stored[0]) / 255.0f, float(stored[1]) / 255.0f);
            EXPECT_GT(n.x * expectedNormal.x + n.y * expectedNormal.y + n.z * expectedNormal.z, 0.995f);

            // The requested page holds the point's coordinate on the virtual texture (the terrain
            // square is its top-left quarter, 4096 units across).
            const uint8_t* request = &pages[at(x, y)];
            const int32_t level = request[3] & 0xF;
            const int32_t pageX = request[0] | (request[2] & 0xF) << 8;
            const int32_t pageY = request[1] | (request[2] >> 4) << 8;
            EXPECT_GE(level, 6);
            EXPECT_LE(level, 11);
            const float u = (px + 2048.0f) / 16384.0f, v = (pz + 2048.0f) / 16384.0f;
            EXPECT_NEAR(pageX, int32_t(std::floor(u * float(1 << level))), 1);
            EXPECT_NEAR(pageY, int32_t(std::floor(v * float(1 << level))), 1);
        }
    }
    EXPECT_EQ(checked, 9);
    // The top rows look over the block's far edge: nothing written there.
    for (int32_t x = 0; x < kWidth; x += 16)
        EXPECT_EQ(albedo[at(x, 0)] | albedo[at(x, 0) + 1] | albedo[at(x, 0) + 2], 0) << "column " << x;

    // The picture: the albedo lit by a light from above and behind the camera's left.
    const Vector3<float> light = toView(Vector3<float>(-0.4f, 0.8f, -0.45f));
    std::vector<uint8_t> rgb(size_t(kWidth) * kHeight * 3);
    for (size_t i = 0; i < size_t(kWidth) * kHeight; ++i) {
        const bool written = (albedo[4 * i] | albedo[4 * i + 1] | albedo[4 * i + 2]) != 0;
        const Vector3<float> n =
            terrainUnfoldNormal(float(normals[4 * i]) / 255.0f, float(normals[4 * i + 1]) / 255.0f);
        const float shade =
            written ? 0.35f + 0.65f * std::max(0.0f, n.x * light.x + n.y * light.y + n.z * light.z) : 1.0f;
        for (size_t c = 0; c < 3; ++c)
            rgb[3 * i + c] = written ? uint8_t(float(albedo[4 * i + c]) * shade) : uint8_t(c == 2 ? 200 : 150);
    }
    EXPECT_TRUE(gfxtest::writePng(gfxtest::outputPath("terrain_block_320x180.png"), kWidth, kHeight, rgb));
}

} // namespace terrain_programs_test
