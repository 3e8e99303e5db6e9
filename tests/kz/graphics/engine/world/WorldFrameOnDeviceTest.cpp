// The world in the deferred frame on the OpenGL device, headless at 320 x 180: the game's terrain
// block manager builds its 33 blocks over a planar slope and the deferred renderer draws them with
// the content's terrain programs as its culler hands them over, the virtual texture's textures
// reaching the frame through the finder the virtual texture installs (here a one-slot cache whose
// indirection entries all name that slot). The G-buffers and the depth copy are read back; the
// picture (the albedo shaded by the stored normal) goes to world_frame_320x180.png.

#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/kzMeshObject.h"
#include "kz/graphics/engine/kzSceneRendererDeferredX.h"
#include "kz/graphics/engine/kzVisibilityCullerMulti.h"
#include "kz/graphics/engine/kzVisibilityManager.h"
#include "kz/graphics/engine/kzWorldFrameJoins.h"
#include "kz/graphics/engine/world/kzTerrainBlockManagerGame.h"
#include "kz/graphics/engine/world/kzTerrainHeightSource.h"
#include "kz/graphics/kzGraphicConfig.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzTextureData.h"
#include "kz/graphics/kzTextureLevel.h"
#include "tests/kz/graphics/dx11/DeviceTextureKit.h"
#include "tests/kz/graphics/engine/DeferredTestKit.h"
#include "tests/platform/gfx/GfxTestSupport.h"
#include "tests/support/EngineWorld.h"
#include "tests/support/GraphicsDoubles.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/ScreenProjection.h"
#include "tools/shaderobjects/ShaderDefinitionList.h"
#include "tools/shaderobjects/ShaderObjectWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace world_frame_test {

using Deferred = kz::graphics::engine::SceneRendererDeferredX;
using Blocks = kz::graphics::engine::TerrainBlockManagerGame;
using kz::graphics::Texture;
using Vec3 = kz::Vector3<float>;

constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 180;
// The slope, in height samples (s / 65535 × 512 units high) over level-0 sample coordinates (two a
// world unit, 4096 at the origin): kBase at the origin, rising kRiseX a column and kRiseZ a row.
constexpr int32_t kBase = 20000;
constexpr int32_t kRiseX = 6;
constexpr int32_t kRiseZ = 2;
constexpr float kUnitsPerSample = 512.0f / 65535.0f;
// The slot's texels: the albedo, and layer 1's specular and glossiness.
constexpr uint8_t kAlbedo[3] = {90, 150, 60};
constexpr uint8_t kSpecularGloss[2] = {64, 128};

// Every level's samples from the one plane (level L's sample a is level 0's a × 3^L).
class WorldFramePlaneSource : public kz::graphics::engine::TerrainHeightSource {
public:
    void readWindow(int32_t level, int32_t x, int32_t z, int32_t n, uint16_t* out, int32_t stride) override
    {
        int64_t scale = 1;
        for (int32_t l = 0; l < level; ++l)
            scale *= 3;
        for (int32_t r = 0; r < n; ++r)
            for (int32_t c = 0; c < n; ++c) {
                const int64_t i = (x + c) * scale - 4096, j = (z + r) * scale - 4096;
                out[r * stride + c] = uint16_t(std::clamp<int64_t>(kBase + kRiseX * i + kRiseZ * j, 0, 65535));
            }
    }
};

// The world height of the plane at (x, z).
float worldFrameHeightAt(float x, float z)
{
    return (float(kBase) + float(kRiseX) * 2.0f * x + float(kRiseZ) * 2.0f * z) * kUnitsPerSample;
}

// The culler hands the main view the terrain's blocks.
class WorldFrameCuller : public kz::graphics::engine::VisibilityCullerMulti {
public:
    WorldFrameCuller() : VisibilityCullerMulti(nullptr) {}
    void cull(kz::graphics::engine::View* const* views, int32_t count) override
    {
        for (int32_t i = 0; i < count; ++i)
            for (kz::BaseObject* object : m_objects)
                views[i]->currentList(kz::graphics::engine::View::kMeshes).append(object);
    }
    std::vector<kz::BaseObject*> m_objects;
};

// Render targets made on the device at once.
class WorldFrameTargets : public zvtest::IdleTextureManager {
public:
    Texture* createTexture(int32_t width, int32_t height, uint32_t format, int32_t storage, uint32_t flags) override
    {
        return zvtest::deviceTexture(storage, width, height, format, flags);
    }
};

// A one-slot virtual texture: indirection entries that all name slot (0, 0), and two physical
// layers of one texel value each.
class OneSlotVirtualTexture : public kz::graphics::FrameVirtualTexture {
public:
    Texture* getFrameIndirectionTexture() const override { return m_indirection; }
    Texture* getFramePhysicalTexture(uint32_t layer) const override { return layer < 2 ? m_layers[layer] : nullptr; }
    void getFrameDetailFocus(float& x, float& y) const override
    {
        x = 0.5f;
        y = 0.5f;
    }
    Texture* m_indirection = nullptr;
    Texture* m_layers[2] = {};
};
OneSlotVirtualTexture* g_worldFrameTexture = nullptr;
kz::graphics::FrameVirtualTexture* worldFrameTextureFinder()
{
    return g_worldFrameTexture;
}

class WorldFrameOnDevice : public zvtest::EngineWorld {
protected:
    void SetUp() override
    {
        BackEndFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(composeContent());
        zvtest::EngineWorldParts parts;
        parts.textures = &m_targets;
        parts.constants = true;
        parts.workingDirectory = m_folder.path();
        ASSERT_NO_FATAL_FAILURE(startWorld(parts));
        ASSERT_NO_FATAL_FAILURE(makeVirtualTexture());
        g_worldFrameTexture = &m_virtualTexture;
        kz::graphics::setFrameVirtualTextureFinder(worldFrameTextureFinder);
    }
    void TearDown() override
    {
        kz::graphics::setFrameVirtualTextureFinder(nullptr);
        g_worldFrameTexture = nullptr;
        m_deferred.reset();
        if (kz::graphics::GraphicConfig::getInstance() == &m_config)
            kz::graphics::GraphicConfig::setInstance(nullptr);
        m_blocks.reset();
        for (int frame = 0; frame < 4; ++frame)
            m_constants.update();
        m_constants.releasePooledBuffers();
        for (Texture* texture : m_textures)
            texture->release();
        EngineWorld::TearDown();
    }

    // The frame's programs and the terrain's into <folder>/shaders, the definitions under the
    // lower-case names the material manager asks for.
    void composeContent()
    {
        const std::string content = std::string(ZV_SOURCE_DIR) + "/data/shaders/";
        const std::filesystem::path shaders = m_folder.root() / "shaders";
        std::filesystem::create_directories(shaders);
        shaderobjects::ObjectList list;
        const auto add = [&](const std::string& name, const char* stage) {
            list.objects.push_back({name + ".o", stage, content + "glsl/" + name + ".glsl", {}});
        };
        for (const char* base : {"geometryDeferred_", "sky_", "geometryParallaxWaterPC_", "geometryShadow_", "downSample2x2CS_",
                                 "depthDownsample2x2_", "ssao_", "bilateralBlur_"}) {
            add(std::string(base) + "vs", "vertex");
            add(std::string(base) + "ps", "pixel");
        }
        add("edgeSmooth_vs", "vertex");
        add("depthMinMaxDS_vs", "vertex");
        add("depthMinMaxDS_max", "pixel");
        add("depthMinMaxDS_depth", "pixel");
        for (int preset = 0; preset < 6; ++preset)
            add("edgeSmooth_p" + std::to_string(preset), "pixel");
        for (const char* name : {"terrainGame_vsHigh", "terrainGame_vsLow", "terrainGame_vsShadowHigh", "terrainGame_vsShadowLow"})
            add(name, "vertex");
        for (const char* name : {"terrainGame_ps", "terrainGame_psRequest", "terrainGame_psShadow"})
            add(name, "pixel");
        std::string bindings, error, lighting, definition;
        ASSERT_TRUE(shaderobjects::readFile(content + "glsl/bindings.glsl", bindings));
        ASSERT_TRUE(shaderobjects::readFile(content + "lightingMainNB.sdt", lighting));
        ASSERT_TRUE(shaderobjects::expandTemplate(lighting, content.substr(0, content.size() - 1), definition, list, error))
            << error;
        ASSERT_TRUE(shaderobjects::writeObjects(shaders.string(), bindings, list, error)) << error;
        std::ofstream(shaders / "lightingmainnb.sd", std::ios::binary) << definition;
        std::filesystem::create_directories(shaders / "fxaa");
        std::vector<std::string> definitions = {
            "geometryShadow.sd", "depthMinMaxDS.sd", "downSample2x2CS.sd", "depthDownsample2x2.sd", "ssao.sd",
            "bilateralBlur.sd", "geometryDeferred.sd", "geometryParallaxVT.sd", "sky.sd", "fog.sd", "geometryParallaxWaterPC.sd",
            "geometryTerrainGameHigh.sd", "geometryTerrainGameLow.sd", "vtPageRequestTerrainGameHigh.sd",
            "vtPageRequestTerrainGameLow.sd", "shadowTerrainHigh.sd", "shadowTerrainLow.sd"};
        for (int preset = 0; preset < 6; ++preset)
            definitions.push_back("fxaa/fxaa3pc_p" + std::to_string(preset) + ".sd");
        for (const std::string& name : definitions) {
            std::string lower = name;
            std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
            std::filesystem::copy_file(content + name, shaders / lower);
        }
    }

    Texture* keep(Texture* texture)
    {
        m_textures.push_back(texture);
        return texture;
    }

    // Every level of the texture filled with one texel value.
    static void fill(Texture* texture, int32_t side, int32_t levels, const uint8_t (&texel)[4])
    {
        for (int32_t level = 0; level < levels; ++level) {
            const int32_t n = std::max(side >> level, 1);
            uint32_t pitch = 0;
            uint8_t* rows = texture->getData()->lockLevel(level, &pitch, 0);
            ASSERT_NE(rows, nullptr);
            for (int32_t y = 0; y < n; ++y)
                for (int32_t x = 0; x < n; ++x)
                    std::memcpy(rows + size_t(y) * pitch + size_t(x) * 4, texel, 4);
            texture->getData()->unlockLevel(level);
        }
    }

    void makeVirtualTexture()
    {
        m_virtualTexture.m_indirection = keep(zvtest::deviceTexture(kz::graphics::TextureStorageCpu, 2048, 2048, 2, 0x80, 12));
        ASSERT_NO_FATAL_FAILURE(fill(m_virtualTexture.m_indirection, 2048, 12, {0, 0, 0, 0}));
        m_virtualTexture.m_layers[0] = keep(zvtest::deviceTexture(kz::graphics::TextureStorageCpu, 128, 128, 2));
        ASSERT_NO_FATAL_FAILURE(fill(m_virtualTexture.m_layers[0], 128, 1, {kAlbedo[0], kAlbedo[1], kAlbedo[2], 255}));
        m_virtualTexture.m_layers[1] = keep(zvtest::deviceTexture(kz::graphics::TextureStorageCpu, 128, 128, 2));
        ASSERT_NO_FATAL_FAILURE(fill(m_virtualTexture.m_layers[1], 128, 1, {kSpecularGloss[0], kSpecularGloss[1], 0, 255}));
    }

    // The camera above the slope's low side looking up it; the renderer over the terrain's blocks,
    // built and uploaded for that camera.
    void buildWorld()
    {
        const float ground = worldFrameHeightAt(0.0f, 0.0f);
        m_camera.setPosition(Vec3(-12.0f, ground + 14.0f, -40.0f));
        m_camera.lookAt(Vec3(0.0f, ground + 2.0f, 0.0f));
        m_camera.setFieldOfView(1.1f);
        m_camera.setNear(0.5f);
        m_camera.setFar(400.0f);
        m_camera.setAspectFactor(float(kHeight) / float(kWidth));
        m_camera.updateTransformMatrix();
        m_camera.updateMatrices();

        m_blocks = std::make_unique<Blocks>(nullptr, nullptr, std::make_unique<WorldFramePlaneSource>());
        m_blocks->update(&m_camera);
        ASSERT_EQ(m_blocks->getState(), Blocks::StateMoved);
        m_blocks->uploadBlocks();
        m_culler = new WorldFrameCuller();
        for (int32_t i = 0; i < Blocks::kBlockCount; ++i)
            m_culler->m_objects.push_back(m_blocks->getBlock(i).m_object);
        m_deferred = std::make_unique<Deferred>(kWidth, kHeight, m_culler);
        m_deferred->setMainCamera(&m_camera);
    }

    void renderFrame()
    {
        m_deferred->advanceFrame();
        m_deferred->getVisibility()->requestView(&m_camera, Deferred::kMainView, 0);
        m_deferred->getVisibility()->cull(0, 0);
        m_deferred->getVisibility()->waitForCulling();
        m_deferred->prepareFrame(nullptr, nullptr, nullptr, 0);
        m_deferred->renderFrame();
    }

    std::vector<uint8_t> readBack(Texture* target)
    {
        Texture* copy = m_renderer->readBackTexture(target);
        EXPECT_NE(copy, nullptr);
        if (copy == nullptr)
            return {};
        m_textures.push_back(copy);
        if (copy->getData() == nullptr || copy->getData()->getLevel0() == nullptr)
            return {};
        const uint8_t* texels = copy->getData()->getLevel0()->m_pixels;
        return std::vector<uint8_t>(texels, texels + size_t(kWidth) * kHeight * 4);
    }

    bool pixelOf(const Vec3& point, int32_t& x, int32_t& y) const
    {
        float fx = 0.0f, fy = 0.0f, depth = 0.0f;
        if (!zvtest::projectToScreen(m_camera.getViewProjection(), point, kWidth, kHeight, fx, fy, depth))
            return false;
        x = int32_t(std::floor(fx));
        y = int32_t(std::floor(fy));
        return x >= 0 && x < kWidth && y >= 0 && y < kHeight;
    }

    Vec3 viewDirection(const Vec3& d) const
    {
        const kz::Matrix<float>& m = m_camera.getView();
        Vec3 v(d.x * m.m[0][0] + d.y * m.m[1][0] + d.z * m.m[2][0], d.x * m.m[0][1] + d.y * m.m[1][1] + d.z * m.m[2][1],
               d.x * m.m[0][2] + d.y * m.m[1][2] + d.z * m.m[2][2]);
        const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        return v * (1.0f / length);
    }

    WorldFrameTargets m_targets;
    zvtest::ScratchFolder m_folder{"world-frame"};
    kz::graphics::engine::Camera m_camera;
    zvtest::NoDisplay m_display;
    kz::graphics::GraphicConfig m_config{m_display};
    OneSlotVirtualTexture m_virtualTexture;
    std::unique_ptr<Blocks> m_blocks;
    WorldFrameCuller* m_culler = nullptr;
    std::unique_ptr<Deferred> m_deferred;
    std::vector<Texture*> m_textures;
};

// The G-buffer normal encoding of glsl/gbuffer.glsl, undone.
Vec3 worldFrameUnfoldNormal(float x, float y)
{
    const float fx = x * 2.0f - 1.0f, fy = y * 2.0f - 1.0f;
    Vec3 n(fx, fy, 1.0f - std::fabs(fx) - std::fabs(fy));
    const float t = std::max(-n.z, 0.0f);
    n.x += n.x >= 0.0f ? -t : t;
    n.y += n.y >= 0.0f ? -t : t;
    const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    return n * (1.0f / length);
}

// Where the terrain lies the frame's G-buffers hold the virtual texture's albedo and the slope's
// normal and the depth is below 1; above the horizon nothing is written.
TEST_F(WorldFrameOnDevice, TerrainFillsTheGBuffersThroughTheFrame)
{
    ASSERT_NO_FATAL_FAILURE(buildWorld());
    renderFrame();

    const std::vector<uint8_t> albedo = readBack(m_deferred->getTarget(Deferred::TargetGBuffer0));
    const std::vector<uint8_t> normals = readBack(m_deferred->getTarget(Deferred::TargetGBuffer1));
    const std::vector<uint8_t> depth = readBack(m_deferred->getTarget(Deferred::TargetDepthCopy));
    ASSERT_EQ(albedo.size(), size_t(kWidth) * kHeight * 4);
    ASSERT_EQ(normals.size(), albedo.size());
    ASSERT_EQ(depth.size(), albedo.size());
    const auto word = [](const std::vector<uint8_t>& texels, int32_t x, int32_t y) {
        uint32_t value = 0;
        std::memcpy(&value, &texels[(size_t(y) * kWidth + size_t(x)) * 4], 4);
        return value;
    };
    const auto normalAt = [&](int32_t x, int32_t y) {
        const uint32_t packed = word(normals, x, y);
        return worldFrameUnfoldNormal(float(packed & 0x3FF) / 1023.0f, float((packed >> 10) & 0x3FF) / 1023.0f);
    };
    const auto depthAt = [&](int32_t x, int32_t y) { return float(word(depth, x, y) & 0xFFFFFF) / float(0xFFFFFF); };

    const float sx = float(kRiseX) * 2.0f * kUnitsPerSample, sz = float(kRiseZ) * 2.0f * kUnitsPerSample;
    const float length = std::sqrt(sx * sx + sz * sz + 1.0f);
    const Vec3 expectedNormal = viewDirection(Vec3(-sx / length, 1.0f / length, -sz / length));
    int32_t checked = 0;
    for (const float px : {-20.0f, 0.0f, 20.0f}) {
        for (const float pz : {-20.0f, 0.0f, 30.0f, 80.0f}) {
            int32_t x = 0, y = 0;
            if (!pixelOf(Vec3(px, worldFrameHeightAt(px, pz), pz), x, y))
                continue;
            ++checked;
            SCOPED_TRACE(testing::Message() << "ground (" << px << ", " << pz << ") at pixel " << x << ", " << y);
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(int(albedo[(size_t(y) * kWidth + size_t(x)) * 4 + size_t(c)]), int(kAlbedo[c]), 2) << "channel " << c;
            const Vec3 n = normalAt(x, y);
            EXPECT_GT(n.x * expectedNormal.x + n.y * expectedNormal.y + n.z * expectedNormal.z, 0.995f);
            EXPECT_LT(depthAt(x, y), 1.0f);
        }
    }
    EXPECT_GE(checked, 9);
    // The bottom row is ground; the top corners look over the far plane and keep the cleared depth.
    for (int32_t x = 0; x < kWidth; x += 16)
        EXPECT_LT(depthAt(x, kHeight - 1), 1.0f) << "column " << x;
    EXPECT_EQ(depthAt(0, 0), 1.0f);
    EXPECT_EQ(depthAt(kWidth - 1, 0), 1.0f);

    // The picture: the albedo lit by a light from above and behind the camera's left, the empty
    // sky pale blue.
    const Vec3 light = viewDirection(Vec3(-0.4f, 0.8f, -0.45f));
    std::vector<uint8_t> rgb;
    rgb.reserve(size_t(kWidth) * kHeight * 3);
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
            const bool ground = depthAt(x, y) < 1.0f;
            const Vec3 n = normalAt(x, y);
            const float shade = 0.35f + 0.65f * std::max(0.0f, n.x * light.x + n.y * light.y + n.z * light.z);
            for (size_t c = 0; c < 3; ++c)
                rgb.push_back(ground ? uint8_t(float(albedo[(size_t(y) * kWidth + size_t(x)) * 4 + c]) * shade)
                                     : uint8_t(c == 2 ? 220 : 170));
        }
    EXPECT_TRUE(gfxtest::writePng(gfxtest::outputPath("world_frame_320x180.png"), kWidth, kHeight, rgb));
}

} // namespace world_frame_test
