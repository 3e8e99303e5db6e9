// The world in the deferred frame on the OpenGL device, headless at 320 x 180: the game's terrain
// block manager builds its 33 blocks over a plane and the deferred renderer draws them with the
// content's terrain programs as its culler hands them over, the virtual texture's textures reaching
// the frame through the finder the virtual texture installs (here a one-slot cache whose
// indirection entries all name that slot). The grass comes from a terrain object's foliage map (one
// library grass type, a blade model beside the map) through the foliage drawer the world's factory
// makes for the frame, with the content's grass programs. The G-buffers and the depth copy are read
// back; the pictures (the albedo shaded by the stored normal) go to gbuffers_terrain_320x180.png,
// gbuffers_world_frame_320x180.png and gbuffers_world_frame_no_foliage_320x180.png.

#include "kz/base/kzHashKey.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/kzMeshObject.h"
#include "kz/graphics/engine/kzSceneRendererDeferredX.h"
#include "kz/graphics/engine/kzVisibilityCullerMulti.h"
#include "kz/graphics/engine/kzVisibilityManager.h"
#include "kz/graphics/engine/kzWorldFrameJoins.h"
#include "kz/graphics/engine/terrain/kzFoliageMap.h"
#include "kz/graphics/engine/terrain/kzTerrainObject.h"
#include "kz/graphics/engine/world/kzFoliageRenderer.h"
#include "kz/graphics/engine/world/kzTerrainBlockManagerGame.h"
#include "kz/graphics/engine/world/kzTerrainHeightSource.h"
#include "kz/graphics/kzGraphicConfig.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzTextureData.h"
#include "kz/graphics/kzTextureLevel.h"
#include "tests/kz/graphics/dx11/DeviceTextureKit.h"
#include "tests/kz/graphics/engine/DeferredTestKit.h"
#include "tests/kz/graphics/engine/world/WorldFrameKit.h"
#include "tests/platform/gfx/GfxTestSupport.h"
#include "tests/support/EngineWorld.h"
#include "tests/support/GraphicsDoubles.h"
#include "tests/support/LogCapture.h"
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

// A plane in height samples: its value at the origin and its rise a column and a row.
struct WorldFrameSlope {
    int32_t base, riseX, riseZ;
};

// Every level's samples from the one plane (level L's sample a is level 0's a × 3^L).
class WorldFramePlaneSource : public kz::graphics::engine::TerrainHeightSource {
public:
    explicit WorldFramePlaneSource(const WorldFrameSlope& slope) : m_slope(slope) {}
    void readWindow(int32_t level, int32_t x, int32_t z, int32_t n, uint16_t* out, int32_t stride) override
    {
        int64_t scale = 1;
        for (int32_t l = 0; l < level; ++l)
            scale *= 3;
        for (int32_t r = 0; r < n; ++r)
            for (int32_t c = 0; c < n; ++c) {
                const int64_t i = (x + c) * scale - 4096, j = (z + r) * scale - 4096;
                out[r * stride + c] =
                    uint16_t(std::clamp<int64_t>(m_slope.base + m_slope.riseX * i + m_slope.riseZ * j, 0, 65535));
            }
    }
    const WorldFrameSlope m_slope;
};

// The world height of the plane at (x, z).
float worldFrameHeightAt(const WorldFrameSlope& slope, float x, float z)
{
    return (float(slope.base) + float(slope.riseX) * 2.0f * x + float(slope.riseZ) * 2.0f * z) * kUnitsPerSample;
}

using zvtest::GrassWorld;

kz::graphics::FrameFoliage* worldFrameFoliage(Texture* atlas)
{
    auto* foliage = new kz::graphics::engine::FoliageRenderer();
    foliage->setAtlasTexture(atlas);
    return foliage;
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

using zvtest::WorldFrameTargets;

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
        ASSERT_NO_FATAL_FAILURE(m_virtualTexture.make(kAlbedo, kSpecularGloss));
        m_virtualTexture.install();
    }
    void TearDown() override
    {
        kz::graphics::setFrameFoliageFactory(nullptr);
        m_deferred.reset();
        if (kz::graphics::GraphicConfig::getInstance() == &m_config)
            kz::graphics::GraphicConfig::setInstance(nullptr);
        m_blocks.reset();
        if (m_terrain != nullptr)
            m_terrain->release();
        m_grass.close();
        for (int frame = 0; frame < 4; ++frame)
            m_constants.update();
        m_constants.releasePooledBuffers();
        for (Texture* texture : m_textures)
            texture->release();
        m_virtualTexture.release();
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
        for (const char* base : {"geometryDeferred_", "sky_", "geometryParallaxWaterPC_", "geometryShadow_",
                                 "downSample2x2CS_", "depthDownsample2x2_", "ssao_", "bilateralBlur_"}) {
            add(std::string(base) + "vs", "vertex");
            add(std::string(base) + "ps", "pixel");
        }
        add("edgeSmooth_vs", "vertex");
        add("depthMinMaxDS_vs", "vertex");
        add("depthMinMaxDS_max", "pixel");
        add("depthMinMaxDS_depth", "pixel");
        for (int preset = 0; preset < 6; ++preset)
            add("edgeSmooth_p" + std::to_string(preset), "pixel");
        for (const char* name :
             {"terrainGame_vsHigh", "terrainGame_vsLow", "terrainGame_vsShadowHigh", "terrainGame_vsShadowLow"})
            add(name, "vertex");
        for (const char* name : {"terrainGame_ps", "terrainGame_psRequest", "terrainGame_psShadow"})
            add(name, "pixel");
        add("foliageLightExport_vs", "vertex");
        add("foliageLightExport_gs", "geometry");
        add("foliageRender_vs", "vertex");
        add("foliageRender_ps", "pixel");
        std::string bindings, error, lighting, definition;
        ASSERT_TRUE(shaderobjects::readFile(content + "glsl/bindings.glsl", bindings));
        ASSERT_TRUE(shaderobjects::readFile(content + "lightingMainNB.sdt", lighting));
        ASSERT_TRUE(
            shaderobjects::expandTemplate(lighting, content.substr(0, content.size() - 1), definition, list, error))
            << error;
        ASSERT_TRUE(shaderobjects::writeObjects(shaders.string(), bindings, list, error)) << error;
        std::ofstream(shaders / "lightingmainnb.sd", std::ios::binary) << definition;
        std::filesystem::create_directories(shaders / "fxaa");
        std::vector<std::string> definitions = {"geometryShadow.sd",
                                                "depthMinMaxDS.sd",
                                                "downSample2x2CS.sd",
                                                "depthDownsample2x2.sd",
                                                "ssao.sd",
                                                "bilateralBlur.sd",
                                                "geometryDeferred.sd",
                                                "geometryParallaxVT.sd",
                                                "sky.sd",
                                                "fog.sd",
                                                "geometryParallaxWaterPC.sd",
                                                "geometryTerrainGameHigh.sd",
                                                "geometryTerrainGameLow.sd",
                                                "vtPageRequestTerrainGameHigh.sd",
                                                "vtPageRequestTerrainGameLow.sd",
                                                "shadowTerrainHigh.sd",
                                                "shadowTerrainLow.sd",
                                                "foliageLightExport.sd",
                                                "foliageRender.sd"};
        for (int preset = 0; preset < 6; ++preset)
            definitions.push_back("fxaa/fxaa3pc_p" + std::to_string(preset) + ".sd");
        for (const std::string& name : definitions) {
            std::string lower = name;
            std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
            std::filesystem::copy_file(content + name, shaders / lower);
        }
    }

    // The camera above the slope's low side looking up it; the renderer over the terrain's blocks,
    // built and uploaded for that camera.
    void buildWorld()
    {
        const float ground = heightAt(0.0f, 0.0f);
        m_camera.setPosition(Vec3(-12.0f, ground + 14.0f, -40.0f));
        m_camera.lookAt(Vec3(0.0f, ground + 2.0f, 0.0f));
        m_camera.setFieldOfView(1.1f);
        m_camera.setNear(0.5f);
        m_camera.setFar(400.0f);
        m_camera.setAspectFactor(float(kHeight) / float(kWidth));
        m_camera.updateTransformMatrix();
        m_camera.updateMatrices();
        m_camera.updateFrustum();

        m_blocks = std::make_unique<Blocks>(nullptr, nullptr, std::make_unique<WorldFramePlaneSource>(m_slope));
        m_blocks->update(&m_camera);
        ASSERT_EQ(m_blocks->getState(), Blocks::StateMoved);
        m_blocks->uploadBlocks();
        m_culler = new WorldFrameCuller();
        for (int32_t i = 0; i < Blocks::kBlockCount; ++i)
            m_culler->m_objects.push_back(m_blocks->getBlock(i).m_object);
        m_deferred = std::make_unique<Deferred>(kWidth, kHeight, m_culler);
        m_deferred->setMainCamera(&m_camera);
    }

    // The grass: a library of one grass type, a terrain holding the foliage map of the patch with
    // the blade model beside it, the renderer's foliage drawer made by the world's factory.
    void buildFoliage()
    {
        ASSERT_NO_FATAL_FAILURE(m_grass.writeFiles([this](float x, float z) { return heightAt(x, z); }));
        ASSERT_NO_FATAL_FAILURE(m_grass.openLibrary(m_targets));
        zvtest::LogCapture quiet;
        m_terrain = new kz::graphics::engine::TerrainObject();
        m_terrain->setName(kz::HashKey("terrain", true));
        m_terrain->setDataPath("wf:/");
        kz::MemoryStream empty(0, true, kz::BaseStream::FLAG_BINARY);
        ASSERT_TRUE(m_terrain->readAfter(empty));
        m_terrain->buildFoliageMappingTexture(255);
        ASSERT_EQ(m_terrain->getGrassTypes().size(), 1u);
        kz::graphics::setFrameFoliageFactory(worldFrameFoliage);
    }

    // The terrain's foliage around the camera: the visible cells listed and the patch's read.
    void streamFoliage()
    {
        for (int32_t frame = 0; frame < 4; ++frame)
            m_terrain->updateFoliage(m_camera);
        m_terrain->latchDrawList();
        const auto& visible = m_terrain->getVisibleCells(m_terrain->getRenderList());
        for (const auto& cell : m_grass.cells()) {
            ASSERT_NE(std::find(visible.begin(), visible.end(), std::make_pair(cell[0], cell[1])), visible.end());
            m_terrain->getFoliageMap().prepareCell(cell[0], cell[1], false, m_terrain);
        }
    }

    void renderFrame()
    {
        m_deferred->advanceFrame();
        m_deferred->getVisibility()->requestView(&m_camera, Deferred::kMainView, 0);
        m_deferred->getVisibility()->cull(0, 0);
        m_deferred->getVisibility()->waitForCulling();
        m_deferred->prepareFrame(nullptr, nullptr, m_terrain, 0);
        // The grass is lit by no light of its own here; the drawer takes the frame's view as the
        // track renderer hands it over.
        if (kz::graphics::FrameFoliage* foliage = m_deferred->getFoliageRenderer())
            foliage->setFrameLight(nullptr, m_deferred->getPassState().m_view);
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

    float heightAt(float x, float z) const { return worldFrameHeightAt(m_slope, x, z); }

    Vec3 viewDirection(const Vec3& d) const
    {
        const kz::Matrix<float>& m = m_camera.getView();
        Vec3 v(d.x * m.m[0][0] + d.y * m.m[1][0] + d.z * m.m[2][0], d.x * m.m[0][1] + d.y * m.m[1][1] + d.z * m.m[2][1],
               d.x * m.m[0][2] + d.y * m.m[1][2] + d.z * m.m[2][2]);
        const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        return v * (1.0f / length);
    }

    WorldFrameTargets m_targets;
    WorldFrameSlope m_slope{kBase, kRiseX, kRiseZ};
    zvtest::ScratchFolder m_folder{"world-frame"};
    kz::graphics::engine::Camera m_camera;
    zvtest::NoDisplay m_display;
    kz::graphics::GraphicConfig m_config{m_display};
    zvtest::OneSlotVirtualTexture m_virtualTexture;
    std::unique_ptr<Blocks> m_blocks;
    WorldFrameCuller* m_culler = nullptr;
    std::unique_ptr<Deferred> m_deferred;
    std::vector<Texture*> m_textures;
    GrassWorld m_grass;
    kz::graphics::engine::TerrainObject* m_terrain = nullptr;
};

using WorldFrameBuffers = zvtest::FrameGBuffers;

class WorldFrameRead : public WorldFrameOnDevice {
protected:
    WorldFrameBuffers readFrame()
    {
        WorldFrameBuffers frame{kWidth, readBack(m_deferred->getTarget(Deferred::TargetGBuffer0)),
                                readBack(m_deferred->getTarget(Deferred::TargetGBuffer1)),
                                readBack(m_deferred->getTarget(Deferred::TargetDepthCopy))};
        EXPECT_EQ(frame.albedo.size(), size_t(kWidth) * kHeight * 4);
        EXPECT_EQ(frame.normals.size(), frame.albedo.size());
        EXPECT_EQ(frame.depth.size(), frame.albedo.size());
        return frame;
    }

    // The picture: the albedo lit by a light from above and behind the camera's left, the empty
    // sky pale blue.
    void writePicture(const WorldFrameBuffers& frame, const char* name) const
    {
        const Vec3 light = viewDirection(Vec3(-0.4f, 0.8f, -0.45f));
        std::vector<uint8_t> rgb;
        rgb.reserve(size_t(kWidth) * kHeight * 3);
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x) {
                const bool drawn = frame.depthAt(x, y) < 1.0f;
                const Vec3 n = frame.normal(x, y);
                const float shade = 0.35f + 0.65f * std::max(0.0f, n.x * light.x + n.y * light.y + n.z * light.z);
                for (int c = 0; c < 3; ++c)
                    rgb.push_back(drawn ? uint8_t(float(frame.colour(x, y, c)) * shade) : uint8_t(c == 2 ? 220 : 170));
            }
        EXPECT_TRUE(gfxtest::writePng(gfxtest::outputPath(name), kWidth, kHeight, rgb));
    }
};

// Where the terrain lies the frame's G-buffers hold the virtual texture's albedo and the slope's
// normal and the depth is below 1; above the horizon nothing is written.
TEST_F(WorldFrameRead, TerrainFillsTheGBuffersThroughTheFrame)
{
    ASSERT_NO_FATAL_FAILURE(buildWorld());
    renderFrame();
    const WorldFrameBuffers frame = readFrame();
    ASSERT_FALSE(frame.depth.empty());

    const float sx = float(kRiseX) * 2.0f * kUnitsPerSample, sz = float(kRiseZ) * 2.0f * kUnitsPerSample;
    const float length = std::sqrt(sx * sx + sz * sz + 1.0f);
    const Vec3 expectedNormal = viewDirection(Vec3(-sx / length, 1.0f / length, -sz / length));
    const int32_t checked = zvtest::expectGroundPoints(
        frame, kAlbedo, expectedNormal, 0.995f,
        [this](float px, float pz, int32_t& x, int32_t& y) { return pixelOf(Vec3(px, heightAt(px, pz), pz), x, y); });
    EXPECT_GE(checked, 9);
    // The bottom row is ground; the top corners look over the far plane and keep the cleared depth.
    for (int32_t x = 0; x < kWidth; x += 16)
        EXPECT_LT(frame.depthAt(x, kHeight - 1), 1.0f) << "column " << x;
    EXPECT_EQ(frame.depthAt(0, 0), 1.0f);
    EXPECT_EQ(frame.depthAt(kWidth - 1, 0), 1.0f);
    writePicture(frame, "gbuffers_terrain_320x180.png");
}

// The grass the foliage map puts on the patch stands on the terrain in the frame: the frame
// differs from the same frame with the Foliage option off above the patch's slots and nowhere
// off the patch; with the option off the G-buffers hold the bare terrain.
TEST_F(WorldFrameRead, GrassStandsWhereTheMapPutsItAndGoesWithTheFoliageOption)
{
    // Flat ground at height 0: a terrain without a height map of its own leaves each foliage
    // cell's height range as its record holds it, here 0.
    m_slope = {0, 0, 0};
    ASSERT_NO_FATAL_FAILURE(buildFoliage());
    ASSERT_NO_FATAL_FAILURE(buildWorld());
    ASSERT_NO_FATAL_FAILURE(streamFoliage());
    ASSERT_NE(m_deferred->getFoliageRenderer(), nullptr);
    renderFrame();
    const WorldFrameBuffers grass = readFrame();
    m_deferred->setFoliage(false);
    renderFrame();
    const WorldFrameBuffers bare = readFrame();
    ASSERT_FALSE(grass.depth.empty());
    ASSERT_FALSE(bare.depth.empty());

    // Off the patch: the ground nearest the camera, below the patch's near edge.
    int32_t nearX = 0, nearY = 0;
    ASSERT_TRUE(pixelOf(Vec3(0.0f, heightAt(0.0f, -0.5f), -0.5f), nearX, nearY));
    zvtest::expectGrassAgainstBareFrame(
        grass, bare, kHeight, kAlbedo[1], m_grass, nearY,
        [this](const Vec3& point, int32_t& x, int32_t& y) { return pixelOf(point, x, y); },
        [this](float x, float z) { return heightAt(x, z); });
    writePicture(grass, "gbuffers_world_frame_320x180.png");
    writePicture(bare, "gbuffers_world_frame_no_foliage_320x180.png");
}

} // namespace world_frame_test
