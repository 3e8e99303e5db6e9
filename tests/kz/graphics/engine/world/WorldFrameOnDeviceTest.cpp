// The world in the deferred frame on the OpenGL device, headless at 320 x 180: the game's terrain
// block manager builds its 33 blocks over a plane and the deferred renderer draws them with the
// content's terrain programs as its culler hands them over, the virtual texture's textures reaching
// the frame through the finder the virtual texture installs (here a one-slot cache whose
// indirection entries all name that slot). The grass comes from a terrain object's foliage map (one
// library grass type, a blade model beside the map) through the foliage drawer the world's factory
// makes for the frame, with the content's grass programs. The G-buffers and the depth copy are read
// back; the pictures (the albedo shaded by the stored normal) go to world_terrain_320x180.png,
// world_frame_320x180.png and world_frame_no_foliage_320x180.png.

#include "kz/base/kzByteWriter.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/graphics/engine/kzObjectManager.h"
#include "kz/graphics/engine/kzMeshObject.h"
#include "kz/graphics/engine/kzSceneRendererDeferredX.h"
#include "kz/graphics/engine/kzVisibilityCullerMulti.h"
#include "kz/graphics/engine/kzVisibilityManager.h"
#include "kz/graphics/engine/kzWorldFrameJoins.h"
#include "kz/graphics/engine/terrain/kzFoliageMap.h"
#include "kz/graphics/engine/terrain/kzTerrainObject.h"
#include "kz/graphics/engine/world/kzFoliageModels.h"
#include "kz/graphics/engine/world/kzFoliageRenderer.h"
#include "kz/graphics/engine/world/kzTerrainBlockManagerGame.h"
#include "kz/graphics/engine/world/kzTerrainHeightSource.h"
#include "kz/graphics/kzGraphicConfig.h"
#include "kz/graphics/kzHalfFloat.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzTextureAtlas.h"
#include "kz/graphics/sw/kzTextureDataSWRaw.h"
#include "kz/graphics/kzTextureData.h"
#include "kz/graphics/kzTextureLevel.h"
#include "tests/kz/graphics/dx11/DeviceTextureKit.h"
#include "tests/kz/graphics/engine/DeferredTestKit.h"
#include "tests/platform/gfx/GfxTestSupport.h"
#include "tests/support/EngineWorld.h"
#include "tests/support/GraphicsDoubles.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ObjectLibraryFixture.h"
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

// The grass: one type (library id kGrassId) in a patch of cells ahead of the camera, an instance on
// every second slot, each standing on the slope.
constexpr uint32_t kGrassId = 100;
constexpr int32_t kGrassCells[2][2] = {{63, 64}, {64, 64}};

// "blade.bin": two crossed quads 0.4 wide and 1.5 high, half-float vertices (position x, y, z,
// atlas u; v, unused, type index, height), then the indices of their four triangles.
std::string worldFrameBladeModel()
{
    std::string bytes(8 * 16 + 12 * 2, '\0');
    kz::ByteWriter out(bytes.data(), int(bytes.size()));
    for (int32_t quad = 0; quad < 2; ++quad)
        for (int32_t v = 0; v < 4; ++v) {
            const float side = (v & 1) != 0 ? 0.2f : -0.2f, height = (v & 2) != 0 ? 1.5f : 0.0f;
            const float values[8] = {quad == 0 ? side : 0.0f,
                                     height,
                                     quad == 0 ? 0.0f : side,
                                     float(v & 1),
                                     float(v >> 1),
                                     0.0f,
                                     0.0f,
                                     height};
            for (const float value : values)
                out.u16(kz::graphics::floatToIeeeHalf(value));
        }
    for (const uint16_t index : {0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7})
        out.u16(index);
    return bytes;
}

bool worldFrameGrassModels(const kz::graphics::engine::FoliageGrassType&,
                           std::vector<kz::graphics::engine::FoliageModel>& models)
{
    models = {{kz::String("wf:/blade.bin"), 0, 8 * 16, 8 * 16, 12 * 2, nullptr}};
    return true;
}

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

// Render targets made on the device at once.
class WorldFrameTargets : public zvtest::IdleTextureManager {
public:
    Texture* createTexture(int32_t width, int32_t height, uint32_t format, int32_t storage, uint32_t flags) override
    {
        Texture* made = zvtest::deviceTexture(storage, width, height, format, flags);
        if (m_whiteAtlas && storage == kz::graphics::TextureStorageCpu && format == 2) {
            for (int32_t y = 0; y < height; ++y) {
                uint32_t pitch = 0;
                uint8_t* rows = made->getData()->lockLevel(0, &pitch, 0);
                if (rows == nullptr)
                    break;
                std::memset(rows + size_t(y) * pitch, 0xFF, size_t(width) * 4);
                made->getData()->unlockLevel(0);
            }
        }
        return made;
    }
    // The foliage atlas's output texture comes white.
    bool m_whiteAtlas = false;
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
        kz::graphics::setFrameFoliageFactory(nullptr);
        kz::graphics::engine::setFoliageModelResolver(nullptr);
        g_worldFrameTexture = nullptr;
        m_deferred.reset();
        if (kz::graphics::GraphicConfig::getInstance() == &m_config)
            kz::graphics::GraphicConfig::setInstance(nullptr);
        m_blocks.reset();
        if (m_terrain != nullptr)
            m_terrain->release();
        if (m_library != nullptr) {
            kz::unregisterService<kz::graphics::engine::ObjectCollection>();
            m_library.reset();
            kz::graphics::engine::ObjectManager::removeHooks();
            kz::unregisterService<kz::graphics::engine::ObjectManager>();
            kz::file::g_fileManager->unmountDirectory("wf");
        }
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
        m_virtualTexture.m_indirection =
            keep(zvtest::deviceTexture(kz::graphics::TextureStorageCpu, 2048, 2048, 2, 0x80, 12));
        ASSERT_NO_FATAL_FAILURE(fill(m_virtualTexture.m_indirection, 2048, 12, {0, 0, 0, 0}));
        m_virtualTexture.m_layers[0] = keep(zvtest::deviceTexture(kz::graphics::TextureStorageCpu, 128, 128, 2));
        ASSERT_NO_FATAL_FAILURE(fill(m_virtualTexture.m_layers[0], 128, 1, {kAlbedo[0], kAlbedo[1], kAlbedo[2], 255}));
        m_virtualTexture.m_layers[1] = keep(zvtest::deviceTexture(kz::graphics::TextureStorageCpu, 128, 128, 2));
        ASSERT_NO_FATAL_FAILURE(
            fill(m_virtualTexture.m_layers[1], 128, 1, {kSpecularGloss[0], kSpecularGloss[1], 0, 255}));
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
        kz::graphics::engine::FoliageMap map;
        map.initEditable(4096.0f);
        for (const auto& cell : kGrassCells)
            for (uint8_t sz = 0; sz < 32; sz += 2)
                for (uint8_t sx = 0; sx < 32; sx += 2) {
                    const float x = 32.0f * float(cell[0] - 64) + float(sx) + 0.5f;
                    const float z = 32.0f * float(cell[1] - 64) + float(sz) + 0.5f;
                    map.addInstance(cell[0], cell[1], 1, sx, sz, heightAt(x, z));
                }
        {
            zvtest::LogCapture quiet;
            ASSERT_TRUE(map.compress());
        }
        kz::MemoryStream out(0, true, kz::BaseStream::FLAG_BINARY);
        ASSERT_TRUE(map.saveCompressed(out));
        m_foliageFolder.write("foliagemap/foliage.raw",
                              std::string(reinterpret_cast<const char*>(out.getData()), size_t(out.getSize())));
        std::string heights(size_t(kz::graphics::engine::FoliageMap::kCells) * 4, '\0');
        kz::ByteWriter cellHeights(heights.data(), int(heights.size()));
        for (int32_t z = 0; z < 128; ++z)
            for (int32_t x = 0; x < 128; ++x)
                cellHeights.f32(heightAt(32.0f * float(x - 64) + 16.0f, 32.0f * float(z - 64) + 16.0f));
        m_foliageFolder.write("foliagemap/foliage_height.raw", heights);
        m_foliageFolder.write("blade.bin", worldFrameBladeModel());
        ASSERT_TRUE(kz::file::g_fileManager->mountDirectory(m_foliageFolder.path().c_str(), "wf"));

        m_folder.write("objects/box.mdl", std::string("OBJ\0", 4));
        kz::registerService<kz::graphics::engine::ObjectManager>(&m_objectManager);
        kz::graphics::engine::ObjectManager::installHooks(&m_objectManager);
        m_library = std::make_unique<kz::graphics::engine::ObjectCollection>();
        const std::string entries =
            "<collection><categories><category name=\"Grass\"><objects><object name=\"Grass0\" "
            "filename=\"objects/box.mdl\" ID=\"" +
            zvtest::hexId(kGrassId) +
            "\" type=\"0\"><definition export=\"1\"><material kind=\"513\" texture=\"foliage_Grass0\"/>"
            "<object scaleMin=\"0.8\" scaleMax=\"1\"/></definition></object><object name=\"Paint\" "
            "filename=\"objects/box.mdl\" ID=\"" +
            zvtest::hexId(900) +
            "\" type=\"1\"><definition export=\"1\"><object foliage1=\"Grass0=5\"/></definition>"
            "</object></objects></category>"
            "</categories></collection>";
        auto* data = new unsigned char[entries.size() + 1];
        std::copy(entries.begin(), entries.end(), data);
        kz::MemoryStream library(data, int(entries.size()), 0);
        m_library->readCollection(library, 0);
        // The foliage atlas (the library's input texture 0): one white image.
        auto* white = new Texture(kz::graphics::TextureStorageCpu, "white", 64, 64, 2, nullptr, 0, 1);
        new kz::graphics::TextureDataSWRaw(*white);
        ASSERT_NO_FATAL_FAILURE(fill(white, 64, 1, {255, 255, 255, 255}));
        auto* atlas = new kz::graphics::TextureAtlas(64, 64, 2, 1, 0, 0, 0, nullptr);
        m_targets.m_whiteAtlas = true;
        m_library->getAtlases()[0] = atlas;
        int32_t firstRegion = 0;
        atlas->addLoadedTexture(white, &firstRegion, 0);
        white->release();
        atlas->update(false, true);
        atlas->rebuild(true, false);
        m_targets.m_whiteAtlas = false;
        ASSERT_NE(atlas->getOutputTexture(), nullptr);
        kz::registerService<kz::graphics::engine::ObjectCollection>(m_library.get());

        zvtest::LogCapture quiet;
        m_terrain = new kz::graphics::engine::TerrainObject();
        m_terrain->setName(kz::HashKey("terrain", true));
        m_terrain->setDataPath("wf:/");
        kz::MemoryStream empty(0, true, kz::BaseStream::FLAG_BINARY);
        ASSERT_TRUE(m_terrain->readAfter(empty));
        m_terrain->buildFoliageMappingTexture(255);
        ASSERT_EQ(m_terrain->getGrassTypes().size(), 1u);
        kz::graphics::engine::setFoliageModelResolver(worldFrameGrassModels);
        kz::graphics::setFrameFoliageFactory(worldFrameFoliage);
    }

    // The terrain's foliage around the camera: the visible cells listed and the patch's read.
    void streamFoliage()
    {
        for (int32_t frame = 0; frame < 4; ++frame)
            m_terrain->updateFoliage(m_camera);
        m_terrain->latchDrawList();
        const auto& visible = m_terrain->getVisibleCells(m_terrain->getRenderList());
        for (const auto& cell : kGrassCells) {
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
    OneSlotVirtualTexture m_virtualTexture;
    std::unique_ptr<Blocks> m_blocks;
    WorldFrameCuller* m_culler = nullptr;
    std::unique_ptr<Deferred> m_deferred;
    std::vector<Texture*> m_textures;
    zvtest::ScratchFolder m_foliageFolder{"world-frame-foliage"};
    kz::graphics::engine::ObjectManager m_objectManager;
    std::unique_ptr<kz::graphics::engine::ObjectCollection> m_library;
    kz::graphics::engine::TerrainObject* m_terrain = nullptr;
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

// The frame's G-buffers and depth copy as read back.
struct WorldFrameBuffers {
    std::vector<uint8_t> albedo, normals, depth;

    uint32_t word(const std::vector<uint8_t>& texels, int32_t x, int32_t y) const
    {
        uint32_t value = 0;
        std::memcpy(&value, &texels[(size_t(y) * kWidth + size_t(x)) * 4], 4);
        return value;
    }
    int colour(int32_t x, int32_t y, int c) const
    {
        return int(albedo[(size_t(y) * kWidth + size_t(x)) * 4 + size_t(c)]);
    }
    Vec3 normal(int32_t x, int32_t y) const
    {
        const uint32_t packed = word(normals, x, y);
        return worldFrameUnfoldNormal(float(packed & 0x3FF) / 1023.0f, float((packed >> 10) & 0x3FF) / 1023.0f);
    }
    float depthAt(int32_t x, int32_t y) const { return float(word(depth, x, y) & 0xFFFFFF) / float(0xFFFFFF); }
    // Differs from the other frame at the pixel: the depth or a channel of the albedo.
    bool differs(const WorldFrameBuffers& other, int32_t x, int32_t y) const
    {
        if (std::fabs(depthAt(x, y) - other.depthAt(x, y)) > 1e-6f)
            return true;
        for (int c = 0; c < 3; ++c)
            if (std::abs(colour(x, y, c) - other.colour(x, y, c)) > 2)
                return true;
        return false;
    }
};

class WorldFrameRead : public WorldFrameOnDevice {
protected:
    WorldFrameBuffers readFrame()
    {
        WorldFrameBuffers frame{readBack(m_deferred->getTarget(Deferred::TargetGBuffer0)),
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
    int32_t checked = 0;
    for (const float px : {-20.0f, 0.0f, 20.0f}) {
        for (const float pz : {-20.0f, 0.0f, 30.0f, 80.0f}) {
            int32_t x = 0, y = 0;
            if (!pixelOf(Vec3(px, heightAt(px, pz), pz), x, y))
                continue;
            ++checked;
            SCOPED_TRACE(testing::Message() << "ground (" << px << ", " << pz << ") at pixel " << x << ", " << y);
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(frame.colour(x, y, c), int(kAlbedo[c]), 2) << "channel " << c;
            const Vec3 n = frame.normal(x, y);
            EXPECT_GT(n.x * expectedNormal.x + n.y * expectedNormal.y + n.z * expectedNormal.z, 0.995f);
            EXPECT_LT(frame.depthAt(x, y), 1.0f);
        }
    }
    EXPECT_GE(checked, 9);
    // The bottom row is ground; the top corners look over the far plane and keep the cleared depth.
    for (int32_t x = 0; x < kWidth; x += 16)
        EXPECT_LT(frame.depthAt(x, kHeight - 1), 1.0f) << "column " << x;
    EXPECT_EQ(frame.depthAt(0, 0), 1.0f);
    EXPECT_EQ(frame.depthAt(kWidth - 1, 0), 1.0f);
    writePicture(frame, "world_terrain_320x180.png");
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

    // Where the bare frame shows the terrain, it shows the virtual texture's albedo; the grass
    // changes the ground's pixels.
    int32_t bareOff = 0, changed = 0, changedOffPatch = 0;
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
            if (bare.depthAt(x, y) < 1.0f && std::abs(bare.colour(x, y, 1) - int(kAlbedo[1])) > 2)
                ++bareOff;
            if (grass.depthAt(x, y) < 1.0f && grass.differs(bare, x, y))
                ++changed;
        }
    EXPECT_EQ(bareOff, 0);
    EXPECT_GT(changed, 200);
    // Off the patch: columns at the screen's left and right edges and the ground nearest the
    // camera, below the patch's near edge, are the same in both frames.
    int32_t nearX = 0, nearY = 0;
    ASSERT_TRUE(pixelOf(Vec3(0.0f, heightAt(0.0f, -0.5f), -0.5f), nearX, nearY));
    for (int32_t y = std::min(nearY + 12, kHeight - 1); y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x)
            changedOffPatch += grass.differs(bare, x, y) ? 1 : 0;
    EXPECT_EQ(changedOffPatch, 0);
    // Each instance's foot, where it projects, is covered by its blade.
    int32_t feet = 0, covered = 0;
    for (const auto& cell : kGrassCells)
        for (int32_t sz = 0; sz < 32; sz += 2)
            for (int32_t sx = 0; sx < 32; sx += 2) {
                const float wx = 32.0f * float(cell[0] - 64) + float(sx) + 0.5f;
                const float wz = 32.0f * float(cell[1] - 64) + float(sz) + 0.5f;
                int32_t x = 0, y = 0;
                if (!pixelOf(Vec3(wx, heightAt(wx, wz) + 0.3f, wz), x, y))
                    continue;
                ++feet;
                covered += grass.differs(bare, x, y) ? 1 : 0;
            }
    EXPECT_GT(feet, 100);
    EXPECT_GT(covered, feet * 3 / 4);
    writePicture(grass, "world_frame_320x180.png");
    writePicture(bare, "world_frame_no_foliage_320x180.png");
}

} // namespace world_frame_test
