// A track with a terrain drawn by the game's own track renderer on the OpenGL device, headless at
// 320 x 180, with the packed sample data's shaders: the terrain (the height fixture's heights and
// a foliage map of one grass type over a patch ahead of the camera, its block manager and foliage
// drawer made by the world's hooks) is filed in the track's world and stands in its scene; the
// track renderer prepares, culls and draws each frame as the game's rows do, from a fixed gameplay
// camera above the slope, and the terrain streams its foliage around the renderer's camera as the
// Menu thread's hook asks it. The virtual texture the frame samples is the engine's own (service
// 44) over page files of one colour, opened on the world as a track opens it, its pages uploaded
// between frames as the Render row uploads them and requested by the frame's page-request pass;
// the game's block renderer and the request renderer join it in initGraphics. The G-buffers, the depth copy and the shown frame are read back; the
// shown frame goes to world_frame_320x180.png (with the grass and without it, to
// world_frame_grass_320x180.png and world_frame_no_foliage_320x180.png). In the same
// frame a particle emitter registered with the track renderer emits (the Particles row's step runs
// between the prepare and the cull), two streak lights stand one above and one under the ground,
// and the light shafts are drawn with the fog material's shaft weight the test sets (with the
// game's sky in the library, whose open sky they come from); the particle target and the
// light-shaft target are read back (world_frame_particles_320x180.png and
// world_frame_shafts_320x180.png).

#include "Source/GameStates/tGameState.h"
#include "Source/gameplay/render/tTrackRenderer.h"
#include "Source/gameplay/track/tTrack.h"
#include "tests/Source/gameplay/TrackTestAccess.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/base/kzOctree.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/kzFrameLight.h"
#include "kz/graphics/engine/kzLightObject.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"
#include "kz/graphics/engine/kzParticleEmitterObject.h"
#include "kz/graphics/engine/kzParticleObject.h"
#include "kz/graphics/engine/kzSceneRendererDeferredX.h"
#include "kz/graphics/engine/kzScenePassState.h"
#include "kz/graphics/engine/terrain/kzFoliageMap.h"
#include "kz/graphics/engine/terrain/kzTerrainObject.h"
#include "kz/graphics/engine/world/kzWorldRender.h"
#include "kz/graphics/kzDisplay.h"
#include "kz/graphics/kzHalfFloat.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzShaderData.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/virtualtexture/kzVTBlockRendererGame.h"
#include "kz/graphics/virtualtexture/kzVTSystem.h"
#include "kz/graphics/virtualtexture/kzVirtualTexture.h"
#include "kz/system/kzServiceRegistry.h"
#include "tests/kz/graphics/dx11/DeviceTextureKit.h"
#include "tests/kz/graphics/engine/terrain/TerrainTestKit.h"
#include "tests/kz/graphics/engine/world/WorldFrameKit.h"
#include "tests/platform/gfx/GfxTestSupport.h"
#include "tests/support/EngineWorld.h"
#include "tests/support/GraphicsDoubles.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScreenProjection.h"
#include "tests/support/ShownFrameWatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

// Named: unity builds put this file beside others with helpers of their own.
namespace world_frame_track_gl {

using Deferred = kz::graphics::engine::SceneRendererDeferredX;
using Emitter = kz::graphics::engine::ParticleEmitterObject;
using kz::graphics::Texture;
using kz::graphics::engine::FrameLight;
using Vec3 = kz::Vector3<float>;

constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 180;
// The colour of every page of the virtual texture's page files: the albedo, and layer 1's specular
// and glossiness (values a 5-6-5 colour holds exactly, since the pages are block-compressed).
constexpr uint8_t kAlbedo[3] = {90, 150, 66};
constexpr uint8_t kSpecularGloss[2] = {66, 130};
// The page files cover the terrain's corner square of this many virtual texels (512 units) at the
// fine levels, around the scene and everything the camera sees at those levels.
constexpr int32_t kPageFileSide = 8192;
// Frames that upload at most the loader's one prefetch page a pass after which the pages the view
// requests count as loaded, and the frames given to reach that.
constexpr int32_t kQuietFrames = 6;
constexpr uint32_t kPrefetchPages = 1;
constexpr int32_t kMostPageFrames = 200;
// The frames whose foliage scans publish the cells around the camera (one scan a frame).
constexpr int32_t kFoliageScans = 4;
// The scene lies near the world's low corner, where the ground is a few units high, and the
// grass patch covers the two cells ahead of the camera there.
constexpr float kOriginX = -1984.0f;
constexpr float kOriginZ = -1984.0f;
constexpr int32_t kPatchCellX = 1;
constexpr int32_t kPatchCellZ = 2;

// The terrain's height at world (x, z): the fixture's height function at level-0 sample
// coordinates (two a world unit, 4096 at the origin), in samples of 512 / 65535 units.
float terrainHeightAt(float x, float z)
{
    const float i = x * 2.0f + 4096.0f, j = z * 2.0f + 4096.0f;
    return (2.0f * i + 3.0f * j + 500.0f) * 512.0f / 65535.0f;
}

// The point (x, z) from the scene's origin, up units above the ground.
Vec3 onGround(float x, float z, float up = 0.0f)
{
    return Vec3(kOriginX + x, terrainHeightAt(kOriginX + x, kOriginZ + z) + up, kOriginZ + z);
}

// The page files of one colour (tests/kz/graphics/virtualtexture/vtex_files.py), written once for
// the program; the folder holds "vtex/".
const zvtest::ScratchFolder& solidPageFiles()
{
    static const std::unique_ptr<zvtest::ScratchFolder> folder = [] {
        auto made = std::make_unique<zvtest::ScratchFolder>("wfpages");
        const std::string script =
            (std::filesystem::path(ZV_SOURCE_DIR) / "tests/kz/graphics/virtualtexture/vtex_files.py").string();
        char values[64];
        std::snprintf(values, sizeof values, "%d %d %d %d %d %d", kPageFileSide, kAlbedo[0], kAlbedo[1], kAlbedo[2],
                      kSpecularGloss[0], kSpecularGloss[1]);
        const std::string command = "python3 '" + script + "' --solid '" + made->path() + "' " + values;
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return made;
    }();
    return *folder;
}

// The decal of the decal test: one triangle of "decalA" over the ground before the camera, its
// corners (x, z) from the scene's origin (a world unit is 16 terrain texels, texel 0 at -2048), and
// its colour (the same in red and blue, whichever order the device keeps them in).
constexpr float kDecalCorners[3][2] = {{-8.0f, -4.0f}, {8.0f, -4.0f}, {-8.0f, 12.0f}};
constexpr uint8_t kDecalColour[3] = {200, 40, 200};

int32_t terrainTexel(float world)
{
    return int32_t(std::lround((world + 2048.0f) * 16.0f));
}

// Composed page files of the one colour (the decal lists' decals drawn over the stored base) and
// the decal lists with the decal's triangle, written once for the program.
const zvtest::ScratchFolder& decalPageFiles()
{
    static const std::unique_ptr<zvtest::ScratchFolder> folder = [] {
        auto made = std::make_unique<zvtest::ScratchFolder>("wfdecals");
        const std::filesystem::path scripts = std::filesystem::path(ZV_SOURCE_DIR) / "tests/kz/graphics/virtualtexture";
        char values[64];
        std::snprintf(values, sizeof values, "%d %d %d %d %d %d", kPageFileSide, kAlbedo[0], kAlbedo[1], kAlbedo[2],
                      kSpecularGloss[0], kSpecularGloss[1]);
        std::string command = "python3 '" + (scripts / "vtex_files.py").string() + "' --solid '" + made->path() + "' " +
                              values + " compose";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        command = "python3 '" + (scripts / "decal_lists.py").string() + "' --triangle '" + made->path() + "'";
        for (const auto& corner : kDecalCorners)
            command += " " + std::to_string(terrainTexel(kOriginX + corner[0])) + " " +
                       std::to_string(terrainTexel(kOriginZ + corner[1]));
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return made;
    }();
    return *folder;
}

// The page clock of the track renderer: the number of the frame being run.
uint32_t s_frameNumber = 0;
uint32_t frameNumber()
{
    return s_frameNumber;
}

// The track renderer with the gameplay camera fixed by the test and no world probe or zones.
class FixedViewRenderer : public TrackRenderer {
public:
    using TrackRenderer::TrackRenderer;
    GameplayView m_view;
    // The pages the last upload step uploaded.
    uint32_t m_pagesUploaded = 0;

protected:
    uint32_t updateVirtualTexture() override
    {
        m_pagesUploaded = TrackRenderer::updateVirtualTexture();
        return m_pagesUploaded;
    }
    bool readGameplayCamera(GameplayView& view) const override
    {
        view = m_view;
        return true;
    }
    int32_t currentGameState() const override { return GameState::TypePlay; }
    bool applyAreaConditions(AreaEnvironment&) override { return false; }
    bool probeWorld(const Vec3&, ProbeResult&) override { return false; }
};

class WorldFrameTrackGL : public zvtest::EngineWorld {
protected:
    void SetUp() override
    {
        BackEndFixture::SetUp();
        // The frame's shaders come from the packed sample data, as in the game.
        m_backBuffer = startPackedWorldOnTarget(&m_targets, ZV_DATA_PAK, m_screen);
        ASSERT_NE(m_backBuffer, nullptr);
        // The world's hooks make the terrain's block manager, as the program registers them.
        m_savedHooks = kz::graphics::engine::getTerrainHooks();
        kz::graphics::engine::registerWorldRender();
        // The virtual texture registers as the program registers it, and opens the page files of
        // world 0, found through the drive "wfpages:" as the program finds its data.
        m_virtualTexture = std::make_unique<kz::graphics::engine::VirtualTexture>();
        kz::registerService(m_virtualTexture.get(), kz::ServiceVirtualTexture);
        kz::graphics::engine::VirtualTexture::installTerrainHooks();
        const zvtest::ScratchFolder& pages = m_composedPages ? decalPageFiles() : solidPageFiles();
        ASSERT_TRUE(kz::file::g_fileManager->mountDirectory(pages.path().c_str(), "wfpages"));
        m_pagesMounted = true;
        m_virtualTexture->openWorld(0);
        // The terrain's heights beside its foliage map, under the drive "wf:".
        ASSERT_NO_FATAL_FAILURE(m_grass.writeFiles(terrainHeightAt));
        std::filesystem::copy_file(terraintest::heightFiles().root() / "terrain.game",
                                   m_grass.folder().root() / "terrain.game");
        ASSERT_NO_FATAL_FAILURE(m_grass.openLibrary(m_targets, m_moreLibrary));
        kz::registerService(&m_particleWorld, kz::ServiceParticleWorld);
    }
    void TearDown() override
    {
        if (m_emitter != nullptr) {
            m_trackRenderer->removeParticleEmitter(m_emitter);
            m_trackRenderer->prepareFrame(true);
            m_emitter->release();
        }
        m_particleWorld.clearAll();
        m_particleWorld.flushPendingChanges();
        kz::unregisterService(kz::ServiceParticleWorld);
        for (kz::graphics::Material* material : m_materials)
            material->release();
        if (m_trackRenderer != nullptr)
            m_trackRenderer->releaseGraphics();
        m_trackRenderer.reset();
        // The terrain leaves the scene, the track forgets it, and then it goes with its item.
        if (m_terrainItem != nullptr)
            if (kz::Octree<kz::OctreeItem>* octree = m_terrainItem->getCurrentOctree())
                octree->removeObject(m_terrainItem);
        m_track.reset();
        if (m_terrainItem != nullptr) {
            m_terrainItem->deleteAttachedObjects();
            delete m_terrainItem;
        }
        m_grass.close();
        if (m_virtualTexture != nullptr) {
            kz::graphics::engine::VirtualTexture::removeTerrainHooks();
            kz::unregisterService(kz::ServiceVirtualTexture);
            m_virtualTexture.reset();
        }
        if (m_pagesMounted)
            kz::file::g_fileManager->unmountDirectory("wfpages");
        kz::graphics::engine::setTerrainHooks(m_savedHooks);
        for (int frame = 0; frame < 4; ++frame)
            m_constants.update();
        m_constants.releasePooledBuffers();
        if (m_white != nullptr)
            m_white->release();
        m_screen.m_target = nullptr;
        if (m_backBuffer != nullptr)
            m_backBuffer->release();
        EngineWorld::TearDown();
    }

    // The track with the terrain filed in its world and standing in its scene, and the track
    // renderer over it, looking from above the slope's low side up it.
    void buildTrack()
    {
        m_track = std::make_unique<Track>();
        // The scene table the track's start-up makes, as large as the terrain.
        TrackTestAccess::makeSceneObjectTable(*m_track, 8192.0f);
        auto* terrain = new kz::graphics::engine::TerrainObject();
        m_terrain = terrain;
        terrain->setName(kz::HashKey("terrain", true));
        terrain->setDataPath("wf:/");
        {
            zvtest::LogCapture quiet;
            kz::MemoryStream empty(0, true, kz::BaseStream::FLAG_BINARY);
            ASSERT_TRUE(terrain->readAfter(empty));
            terrain->buildFoliageMappingTexture(255);
        }
        ASSERT_NE(terrain->getBlockManager(), nullptr);
        ASSERT_EQ(terrain->getGrassTypes().size(), 1u);
        m_terrainItem = new kz::OctreeItem();
        m_terrainItem->attachObject(terrain);
        m_terrainItem->setPosition(Vec3(0.0f, 0.0f, 0.0f));
        m_terrainItem->setRadius(4096.0f);
        m_track->getSceneObjectTable()->addObject(m_terrainItem);
        m_track->fileWorldObject(0x7E44A1u, terrain, 0);

        m_trackRenderer = std::make_unique<FixedViewRenderer>(*m_track);
        m_trackRenderer->setPageClock(frameNumber);
        const float ground = onGround(0.0f, 0.0f).y;
        m_trackRenderer->m_view.position = Vec3(kOriginX - 12.0f, ground + 14.0f, kOriginZ - 40.0f);
        m_trackRenderer->m_view.target = Vec3(kOriginX, ground + 2.0f, kOriginZ);
        {
            // The sky and the editor's line materials are not in the library the test loads.
            zvtest::LogCapture quiet;
            m_trackRenderer->initGraphics();
        }
        ASSERT_NE(m_trackRenderer->getDeferredRenderer(), nullptr);
        ASSERT_TRUE(m_virtualTexture->hasRequestRenderer(m_trackRenderer->getDeferredRenderer()));
        ASSERT_NE(m_virtualTexture->getSystem().getBlockRenderer(), nullptr);
        ASSERT_NO_FATAL_FAILURE(lightTheFrame());
    }

    // The lighting material on the frame's lighting program with a bright ambient light, and the
    // fog material on the content's fog definition (the library that names them is not loaded).
    void lightTheFrame()
    {
        Deferred& deferred = *m_trackRenderer->getDeferredRenderer();
        kz::graphics::Material* lighting = m_manager->getMaterial(kz::String(Deferred::kLightingMaterial));
        ASSERT_NE(lighting, nullptr);
        m_materials.push_back(lighting);
        ASSERT_NE(deferred.getShaderOf(Deferred::ShaderLightingMain), nullptr);
        lighting->setShader(deferred.getShaderOf(Deferred::ShaderLightingMain));
        const float ambient[4] = {0.9f, 0.9f, 0.9f, 1.0f};
        for (const char* name : {"ambientRefTop", "ambientRefBottom"})
            if (float* at = lighting->getParameters()->findParameterValue(kz::String(name).hash()))
                std::copy(ambient, ambient + 4, at);
        kz::graphics::Material* fog = m_manager->getMaterial(kz::String(Deferred::kFogMaterial));
        ASSERT_NE(fog, nullptr);
        m_materials.push_back(fog);
        kz::graphics::Shader* fogShader = m_manager->getShader(kz::String("shaders/fog.sd"));
        ASSERT_NE(fogShader, nullptr);
        fog->setShader(fogShader);
        fogShader->release();
    }

    // A light-shaft parameter of the fog material, by the name its definition gives it.
    void setFogValue(const char* name, float to)
    {
        kz::graphics::Material* fog = m_trackRenderer->getDeferredRenderer()->getFogMaterial();
        ASSERT_NE(fog, nullptr);
        float* value = fog->getParameters()->findParameterValue(kz::hashString(name));
        ASSERT_NE(value, nullptr) << name;
        *value = to;
    }
    void setShaftWeight(float weight) { setFogValue("shaftWeight_dg3h53", weight); }

    // Frames as the game's rows run them: prepared, culled, the virtual texture's pages uploaded
    // (the Render row's first step), drawn; between frames the terrain streams its foliage around
    // the renderer's camera (the Menu thread's hook), and the patch's cells are read at once.
    void runFrames(int32_t count, const std::function<void()>& beforeDrawing = {})
    {
        for (int32_t i = 0; i < count; ++i) {
            ++s_frameNumber;
            m_trackRenderer->prepareFrame(false);
            m_trackRenderer->updateParticles();
            m_trackRenderer->cullFrame();
            m_trackRenderer->uploadVirtualTexturePages();
            // A frame that uploaded pages, and only such a frame, takes the page clock's time as
            // the renderer's last-drawn stamp.
            const bool stamped = m_trackRenderer->getDeferredRenderer()->getLastDrawnTime() == s_frameNumber;
            EXPECT_EQ(stamped, m_trackRenderer->m_pagesUploaded > 0) << "frame " << s_frameNumber;
            if (beforeDrawing)
                beforeDrawing();
            m_trackRenderer->renderFrame();
            m_terrain->updateFoliage(*m_trackRenderer->getMainCamera());
            for (const auto& cell : m_grass.cells())
                m_terrain->getFoliageMap().prepareCell(cell[0], cell[1], false, m_terrain);
        }
    }

    // Frames until the pages the view requests are loaded: none uploaded for a few frames after
    // some were. Returns the frames run.
    int32_t loadPages()
    {
        int32_t quiet = 0, frames = 0;
        uint32_t uploads = 0;
        while (frames < kMostPageFrames && (uploads == 0 || quiet < kQuietFrames)) {
            runFrames(1);
            ++frames;
            const uint32_t uploaded = m_trackRenderer->m_pagesUploaded;
            uploads += uploaded;
            quiet = uploaded > kPrefetchPages ? 0 : quiet + 1;
        }
        EXPECT_GT(uploads, 0u) << "no page was uploaded";
        EXPECT_EQ(quiet, kQuietFrames) << "pages were still arriving after " << frames << " frames";
        return frames;
    }

    zvtest::FrameGBuffers readGBuffers()
    {
        Deferred& deferred = *m_trackRenderer->getDeferredRenderer();
        zvtest::FrameGBuffers frame{kWidth,
                                    zvtest::readBackTexels(*m_renderer, deferred.getTarget(Deferred::TargetGBuffer0)),
                                    zvtest::readBackTexels(*m_renderer, deferred.getTarget(Deferred::TargetGBuffer1)),
                                    zvtest::readBackTexels(*m_renderer, deferred.getTarget(Deferred::TargetDepthCopy))};
        EXPECT_TRUE(frame.complete(kHeight));
        return frame;
    }

    bool pixelOf(const Vec3& point, int32_t& x, int32_t& y) const
    {
        float fx = 0.0f, fy = 0.0f, depth = 0.0f;
        if (!zvtest::projectToScreen(m_trackRenderer->getMainCamera()->getViewProjection(), point, kWidth, kHeight, fx,
                                     fy, depth))
            return false;
        x = int32_t(std::floor(fx));
        y = int32_t(std::floor(fy));
        return x >= 0 && x < kWidth && y >= 0 && y < kHeight;
    }

    // The world direction in the main camera's view space, unit length.
    Vec3 viewDirection(const Vec3& d) const
    {
        const kz::Matrix<float>& m = m_trackRenderer->getMainCamera()->getView();
        Vec3 v(d.x * m.m[0][0] + d.y * m.m[1][0] + d.z * m.m[2][0], d.x * m.m[0][1] + d.y * m.m[1][1] + d.z * m.m[2][1],
               d.x * m.m[0][2] + d.y * m.m[1][2] + d.z * m.m[2][2]);
        return v * (1.0f / v.getLength());
    }

    // The shown frame written to the test output folder as RGB; its RGBA texels.
    std::vector<uint8_t> writeShown(const char* name)
    {
        const std::vector<uint8_t> shown = zvtest::readBackTexels(*m_renderer, m_backBuffer);
        if (shown.size() != size_t(kWidth) * kHeight * 4)
            return shown;
        std::vector<uint8_t> rgb;
        for (size_t i = 0; i < shown.size(); i += 4)
            rgb.insert(rgb.end(), shown.begin() + long(i), shown.begin() + long(i) + 3);
        EXPECT_TRUE(gfxtest::writePng(gfxtest::outputPath(name), kWidth, kHeight, rgb));
        return shown;
    }

    // A white streak light at the point, its streak looking along the camera's view.
    FrameLight streakLight(const Vec3& at)
    {
        if (m_white == nullptr) {
            m_white = zvtest::deviceTexture(kz::graphics::TextureStorageCpu, 4, 4, 2);
            zvtest::fillTexture(m_white, 4, 1, {255, 255, 255, 255});
        }
        FrameLight light;
        light.m_kind = FrameLight::kPoint;
        light.m_worldPosition[0] = at.x;
        light.m_worldPosition[1] = at.y;
        light.m_worldPosition[2] = at.z;
        for (float& c : light.m_colour)
            c = 1.0f;
        light.m_intensity = 1.0f;
        light.m_radius = 0.0f;
        light.m_streakEnabled = true;
        light.m_streakFocus = 0.5f;
        light.m_streakRange = 400.0f;
        const Vec3 forward = TrackRenderer::viewDirectionOf(*m_trackRenderer->getMainCamera());
        light.m_streakDirection[0] = forward.x;
        light.m_streakDirection[1] = forward.y;
        light.m_streakDirection[2] = forward.z;
        light.m_streakTexture = m_white;
        return light;
    }

    // The pixel box of a target of the size around where the sphere projects, grown by two pixels.
    bool boxOf(const Vec3& centre, float radius, int32_t width, int32_t height, int32_t (&box)[4]) const
    {
        const kz::Matrix<float>& vp = m_trackRenderer->getMainCamera()->getViewProjection();
        float cx = 0.0f, cy = 0.0f, depth = 0.0f;
        if (!zvtest::projectToScreen(vp, centre, width, height, cx, cy, depth))
            return false;
        float reach = 0.0f;
        for (const Vec3& offset : {Vec3(radius, 0.0f, 0.0f), Vec3(0.0f, radius, 0.0f), Vec3(0.0f, 0.0f, radius)}) {
            float x = 0.0f, y = 0.0f;
            if (zvtest::projectToScreen(vp, centre + offset, width, height, x, y, depth))
                reach = std::max(reach, std::hypot(x - cx, y - cy));
        }
        box[0] = int32_t(std::floor(cx - reach)) - 2;
        box[1] = int32_t(std::floor(cy - reach)) - 2;
        box[2] = int32_t(std::ceil(cx + reach)) + 2;
        box[3] = int32_t(std::ceil(cy + reach)) + 2;
        return cx >= 0.0f && cx < float(width) && cy >= 0.0f && cy < float(height);
    }

    // An unlit emitter of the colour registered with the track renderer, its particles of the size
    // born in a cube of the half side around the point.
    void addEmitter(const Vec3& at, float radius, float size, const std::array<float, 3>& colour)
    {
        m_emitter = new Emitter();
        const float settings[][2] = {
            {Emitter::BirthRate, 120.0f},    {Emitter::Limit, 200.0f},
            {Emitter::LifeLow, 2.0f},        {Emitter::LifeHigh, 2.0f},
            {Emitter::SizeLow, size},        {Emitter::SizeHigh, size},
            {Emitter::EmitterSizeX, radius}, {Emitter::EmitterSizeY, radius},
            {Emitter::EmitterSizeZ, radius}, {Emitter::ColorR, colour[0]},
            {Emitter::ColorG, colour[1]},    {Emitter::ColorB, colour[2]},
            {Emitter::ColorA, 1.0f},         {Emitter::LightingMultiplier, 0.0f},
        };
        for (const auto& [index, value] : settings)
            m_emitter->setProperty(int(index), value);
        m_emitter->setPosition(at);
        m_emitter->updateTransformMatrix();
        m_trackRenderer->addParticleEmitter(m_emitter);
    }

    // The camera looking towards the sun; the light's direction of travel (unit length). The light
    // travels along d: the sun lies towards -d, where the camera looks, down at the ground (a
    // slight tilt keeps a straight-down view off the up vector).
    Vec3 lookAtTheSun()
    {
        float sun[3] = {};
        m_trackRenderer->getLightingValues(sun);
        Vec3 d(sun[0], sun[1], sun[2]);
        EXPECT_GT(d.getLength(), 0.5f);
        d = d * (1.0f / std::max(d.getLength(), 1e-6f));
        const Vec3 eye = onGround(0.0f, 0.0f, 10.0f) + d * 30.0f;
        m_trackRenderer->m_view.position = eye;
        m_trackRenderer->m_view.target = eye - d * 10.0f + (std::fabs(d.y) > 0.95f ? Vec3(0.0f, 0.0f, 0.5f) : Vec3());
        return d;
    }

    // The light-shaft target's light per texel (the sum of its three colours) and its width.
    std::vector<float> readShaftLight(int32_t& width)
    {
        Texture* shaft = m_trackRenderer->getDeferredRenderer()->getTarget(Deferred::TargetLightShaft);
        EXPECT_NE(shaft, nullptr);
        if (shaft == nullptr)
            return {};
        width = shaft->getWidth();
        const std::vector<uint8_t> texels = zvtest::readTargetTexels(*m_renderer, shaft, 8);
        EXPECT_EQ(texels.size(), size_t(shaft->getWidth()) * size_t(shaft->getHeight()) * 8);
        std::vector<float> light;
        for (size_t i = 0; i + 8 <= texels.size(); i += 8) {
            float sum = 0.0f;
            for (size_t c = 0; c < 3; ++c)
                sum += kz::graphics::ieeeHalfToFloat(uint16_t(texels[i + 2 * c] | texels[i + 2 * c + 1] << 8));
            light.push_back(sum);
        }
        return light;
    }

    zvtest::WorldFrameTargets m_targets;
    zvtest::TargetDisplay m_screen{kWidth, kHeight};
    Texture* m_backBuffer = nullptr;
    std::unique_ptr<kz::graphics::engine::VirtualTexture> m_virtualTexture;
    bool m_pagesMounted = false;
    kz::graphics::engine::TerrainHooks m_savedHooks;
    zvtest::GrassWorld m_grass{kPatchCellX, kPatchCellZ};
    kz::graphics::engine::TerrainObject* m_terrain = nullptr;
    std::unique_ptr<Track> m_track;
    kz::OctreeItem* m_terrainItem = nullptr;
    std::unique_ptr<FixedViewRenderer> m_trackRenderer;
    kz::graphics::engine::ParticleObject m_particleWorld;
    Emitter* m_emitter = nullptr;
    Texture* m_white = nullptr;
    std::vector<kz::graphics::Material*> m_materials;
    // Library entries beside the grass's, read in SetUp.
    std::string m_moreLibrary;
    // The composed page files with the decal lists instead of the plain ones.
    bool m_composedPages = false;
};

// The terrain fills the G-buffers where it lies (the page files' albedo, the slope's normal, depth
// below 1) and the shown frame there differs from the sky above the horizon. The frame read back
// follows the frames that loaded the pages the view requested; the grass, which the next case
// looks at, is off.
TEST_F(WorldFrameTrackGL, TheTerrainFillsTheGBuffersAndShowsAgainstTheSky)
{
    ASSERT_NO_FATAL_FAILURE(buildTrack());
    m_trackRenderer->getDeferredRenderer()->setFoliage(false);
    const int32_t pageFrames = loadPages();
    const zvtest::FrameGBuffers frame = readGBuffers();
    ASSERT_TRUE(frame.complete(kHeight));
    const std::vector<uint8_t> shown = writeShown("world_frame_320x180.png");
    ASSERT_EQ(shown.size(), size_t(kWidth) * kHeight * 4);

    // The slope rises 4 samples a unit along x and 6 along z.
    const float sx = 4.0f * 512.0f / 65535.0f, sz = 6.0f * 512.0f / 65535.0f;
    const float length = std::sqrt(sx * sx + sz * sz + 1.0f);
    const Vec3 expectedNormal = viewDirection(Vec3(-sx / length, 1.0f / length, -sz / length));
    // The sky's colour: the top row's middle, which looks over the far plane.
    ASSERT_EQ(frame.depthAt(kWidth / 2, 0), 1.0f);
    const uint8_t* sky = &shown[size_t(kWidth / 2) * 4];
    const int32_t checked = zvtest::expectGroundPoints(
        frame, kAlbedo, expectedNormal, 0.99f,
        [this](float px, float pz, int32_t& x, int32_t& y) { return pixelOf(onGround(px, pz), x, y); },
        [&](int32_t x, int32_t y) {
            const uint8_t* at = &shown[(size_t(y) * kWidth + size_t(x)) * 4];
            int largest = 0;
            for (int c = 0; c < 3; ++c)
                largest = std::max(largest, std::abs(int(at[c]) - int(sky[c])));
            EXPECT_GT(largest, 12) << "the shown ground is the sky's colour";
        });
    EXPECT_GE(checked, 9);
    // The nearest ground, along the bottom row, shows the finest pages.
    for (int32_t x = 0; x < kWidth; x += 16) {
        EXPECT_LT(frame.depthAt(x, kHeight - 1), 1.0f) << "column " << x;
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(frame.colour(x, kHeight - 1, c), int(kAlbedo[c]), 2) << "column " << x << ", channel " << c;
    }
    std::printf("[ world frame ] the view's pages loaded in %d frames\n", pageFrames);
}

// The grass stands where the foliage map puts it: the frame differs from the same frame with the
// Foliage option off above the patch's slots and not below the patch's near edge; with the option
// off the ground shows the virtual texture's albedo everywhere. The terrain publishes the cells its
// foliage scan found once every four scans (one a frame), and a frame draws the list published
// before it starts: the frame read back follows four scans.
TEST_F(WorldFrameTrackGL, GrassStandsWhereTheMapPutsItAndGoesWithTheFoliageOption)
{
    ASSERT_NO_FATAL_FAILURE(buildTrack());
    loadPages();
    runFrames(kFoliageScans);
    ASSERT_NE(m_trackRenderer->getDeferredRenderer()->getFoliageRenderer(), nullptr);
    runFrames(1);
    ASSERT_FALSE(m_terrain->getVisibleCells(m_terrain->getRenderList()).empty());
    const zvtest::FrameGBuffers grass = readGBuffers();
    writeShown("world_frame_grass_320x180.png");
    m_trackRenderer->getDeferredRenderer()->setFoliage(false);
    runFrames(1);
    const zvtest::FrameGBuffers bare = readGBuffers();
    writeShown("world_frame_no_foliage_320x180.png");
    ASSERT_TRUE(grass.complete(kHeight));
    ASSERT_TRUE(bare.complete(kHeight));

    // The camera looks across the patch's near edge: its lowest row on the screen is the edge's
    // nearest end.
    int32_t nearY = -1;
    for (float px = -32.0f; px <= 32.0f; px += 4.0f) {
        int32_t x = 0, y = 0;
        if (pixelOf(onGround(px, -0.5f), x, y))
            nearY = std::max(nearY, y);
    }
    ASSERT_GE(nearY, 0);
    zvtest::expectGrassAgainstBareFrame(
        grass, bare, kHeight, kAlbedo[1], m_grass, nearY,
        [this](const Vec3& point, int32_t& x, int32_t& y) { return pixelOf(point, x, y); }, terrainHeightAt);
}

// The particle target after frames with a magenta emitter registered and two streak lights, one
// above the ground and one three units under it; its texels and size.
struct ParticleTarget {
    std::vector<uint8_t> texels;
    int32_t width = 0, height = 0;
    bool lit(int32_t x, int32_t y) const
    {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return false;
        const uint8_t* texel = &texels[(size_t(y) * size_t(width) + size_t(x)) * 4];
        return std::max({texel[0], texel[1], texel[2], texel[3]}) > 8;
    }
    int32_t litIn(const int32_t (&box)[4]) const
    {
        int32_t inside = 0;
        for (int32_t y = box[1]; y <= box[3]; ++y)
            for (int32_t x = box[0]; x <= box[2]; ++x)
                inside += lit(x, y) ? 1 : 0;
        return inside;
    }
};

// The deferred frame's particle target read back, and written to the named PNG.
void readParticleTarget(kz::graphics::Renderer& renderer, Deferred& deferred, const char* file, ParticleTarget& out)
{
    Texture* target = deferred.getTarget(Deferred::TargetParticles);
    ASSERT_NE(target, nullptr);
    out.width = target->getWidth();
    out.height = target->getHeight();
    out.texels = zvtest::readTargetTexels(renderer, target, 4);
    ASSERT_EQ(out.texels.size(), size_t(out.width) * size_t(out.height) * 4);
    std::vector<uint8_t> rgb;
    for (size_t i = 0; i < out.texels.size(); i += 4)
        rgb.insert(rgb.end(), {out.texels[i + 2], out.texels[i + 1], out.texels[i]});
    EXPECT_TRUE(gfxtest::writePng(gfxtest::outputPath(file), out.width, out.height, rgb));
}

class WorldFrameTrackParticles : public WorldFrameTrackGL {
protected:
    static constexpr float kEmitterRadius = 0.6f;
    static constexpr float kSize = 0.4f;

    void drawParticlesAndStreaks()
    {
        ASSERT_NO_FATAL_FAILURE(buildTrack());
        addEmitter(m_emitterAt, kEmitterRadius, kSize, {1.0f, 0.15f, 0.9f});
        Deferred& deferred = *m_trackRenderer->getDeferredRenderer();
        runFrames(20, [&] {
            kz::graphics::engine::ScenePassState& state = deferred.getPassState();
            for (const Vec3& at : {m_shown, m_hidden})
                if (state.m_lightCount < kz::graphics::engine::ScenePassState::kMaxLights)
                    state.m_lights[state.m_lightCount++] = streakLight(at);
        });
        ASSERT_NO_FATAL_FAILURE(
            readParticleTarget(*m_renderer, deferred, "world_frame_particles_320x180.png", m_target));
        ASSERT_TRUE(boxOf(m_emitterAt, kEmitterRadius + kSize, m_target.width, m_target.height, m_emitterBox));
        ASSERT_TRUE(boxOf(m_shown, 0.3f, m_target.width, m_target.height, m_shownBox));
        ASSERT_TRUE(boxOf(m_hidden, 0.3f, m_target.width, m_target.height, m_hiddenBox));
    }

    // Light 1 stands above the ground left of the emitter; light 2 three units under the ground.
    const Vec3 m_emitterAt = onGround(6.0f, 12.0f, 3.0f);
    const Vec3 m_shown = onGround(-6.0f, 12.0f, 1.5f);
    const Vec3 m_hidden = onGround(0.0f, 24.0f, -3.0f);
    ParticleTarget m_target;
    int32_t m_emitterBox[4] = {}, m_shownBox[4] = {}, m_hiddenBox[4] = {};
};

// The emitter's particles are drawn around the emitter in its magenta, and the streak of the light
// in view around the light.
TEST_F(WorldFrameTrackParticles, TheEmittersParticlesAndAStreakInViewAreDrawnWhereTheyStand)
{
    ASSERT_NO_FATAL_FAILURE(drawParticlesAndStreaks());
    const int32_t emitterLit = m_target.litIn(m_emitterBox), shownLit = m_target.litIn(m_shownBox);
    int32_t red = 0, green = 0, blue = 0, elsewhere = 0;
    for (int32_t y = 0; y < m_target.height; ++y)
        for (int32_t x = 0; x < m_target.width; ++x) {
            if (!m_target.lit(x, y))
                continue;
            const bool near = [&](const int32_t(&box)[4]) {
                return x >= box[0] && x <= box[2] && y >= box[1] && y <= box[3];
            }(m_emitterBox);
            if (!near) {
                ++elsewhere;
                continue;
            }
            const uint8_t* texel = &m_target.texels[(size_t(y) * size_t(m_target.width) + size_t(x)) * 4];
            blue += texel[0];
            green += texel[1];
            red += texel[2];
        }
    std::printf("[ world frame ] particle target %d x %d: %d pixels lit around the emitter (red %d, green %d, blue "
                "%d summed), %d around the light in view, %d elsewhere\n",
                m_target.width, m_target.height, emitterLit, red, green, blue, shownLit, elsewhere);
    EXPECT_GE(emitterLit, 4);
    EXPECT_GT(red, 2 * green) << "the particles are magenta";
    EXPECT_GT(blue, 2 * green) << "the particles are magenta";
    EXPECT_GT(shownLit, 0) << "the streak of the light in view";
}

// The light under the ground lies about 70 units ahead, two hundred near distances: its test
// sprite stands at its own depth (about 0.9948) behind the ground's (about 0.9938), fails the depth
// test, and the predicate it issues holds its streak back; the light in view keeps its streak.
TEST_F(WorldFrameTrackParticles, AStreakWhoseTestSpriteTheGroundHidesIsNotDrawn)
{
    ASSERT_NO_FATAL_FAILURE(drawParticlesAndStreaks());
    EXPECT_GT(m_target.litIn(m_shownBox), 0) << "the streak of the light in view";
    EXPECT_EQ(m_target.litIn(m_hiddenBox), 0) << "the streak of the light under the ground";
}

// The game's library entry of this name as data/objectcollection.xml holds it; empty when the file
// lacks it.
std::string libraryEntry(const char* name)
{
    std::ifstream file(std::filesystem::path(ZV_SOURCE_DIR) / "data/objectcollection.xml");
    std::stringstream text;
    text << file.rdbuf();
    const std::string all = text.str();
    const size_t start = all.find("<object name=\"" + std::string(name) + "\"");
    const size_t definition = start == std::string::npos ? start : all.find("</definition>", start);
    const size_t end = definition == std::string::npos ? definition : all.find("</object>", definition);
    if (end == std::string::npos)
        return {};
    return all.substr(start, end + 9 - start);
}

// The game's sky (its material and its domes) in the library, so that the frame draws the sky
// dome with its sun behind the terrain.
class WorldFrameTrackSky : public WorldFrameTrackGL {
protected:
    WorldFrameTrackSky()
    {
        for (const char* name : {"Sky", "Night sky", "Day sky", "Second sky"})
            m_moreLibrary += libraryEntry(name);
    }
};

// The light-shaft target follows the fog material's shaft weight: nothing with weight 0, and with
// twice the weight four times the light (each of the two blur quads scales by the weight, the
// second blurring the first's result), with the camera looking towards the sun.
TEST_F(WorldFrameTrackSky, TheLightShaftsFollowTheShaftWeight)
{
    ASSERT_FALSE(m_moreLibrary.empty()) << "no sky in data/objectcollection.xml";
    ASSERT_NO_FATAL_FAILURE(buildTrack());
    runFrames(1);
    const Vec3 d = lookAtTheSun();
    Deferred& deferred = *m_trackRenderer->getDeferredRenderer();
    const auto shaftLight = [&](float weight, double& sum) {
        ASSERT_NO_FATAL_FAILURE(setShaftWeight(weight));
        runFrames(2);
        int32_t width = 0;
        const std::vector<float> light = readShaftLight(width);
        ASSERT_FALSE(light.empty());
        sum = 0.0;
        for (float texel : light)
            sum += double(texel);
    };
    double none = 0.0, once = 0.0, twice = 0.0;
    ASSERT_NO_FATAL_FAILURE(shaftLight(0.0f, none));
    ASSERT_NO_FATAL_FAILURE(shaftLight(0.05f, once));
    ASSERT_NO_FATAL_FAILURE(shaftLight(0.1f, twice));
    const float strength = Deferred::lightShaftStrength(deferred.getSunScreenPosition());
    std::printf("[ world frame ] sun (%.2f, %.2f, %.2f), shaft strength %.3f; the light-shaft target's light: %.3f "
                "with weight 0, %.3f with 0.05, %.3f with 0.1\n",
                double(d.x), double(d.y), double(d.z), double(strength), none, once, twice);
    EXPECT_GT(strength, 0.9f);
    EXPECT_EQ(none, 0.0);
    EXPECT_GT(once, 0.0);
    EXPECT_NEAR(twice / std::max(once, 1e-9), 4.0, 0.2);
}

// The light shafts come from the open sky alone: with the camera looking towards the sun over the
// terrain and long shafts (a step keeps 0.96 of the one before), the light-shaft target is
// brightest around the sun's screen position and darker ring by ring away from it (written to
// world_frame_shafts_320x180.png, at its quarter size, scaled to its brightest texel). A cloud of
// bright white particles then put before the camera towards the sun hides some of that sky and
// makes no shafts of its own: the target holds no more light than without it (the particles are
// not smeared towards the sun; world_frame_shafts_particles_320x180.png).
TEST_F(WorldFrameTrackSky, TheLightShaftsComeFromTheOpenSkyAroundTheSun)
{
    ASSERT_FALSE(m_moreLibrary.empty()) << "no sky in data/objectcollection.xml";
    ASSERT_NO_FATAL_FAILURE(buildTrack());
    runFrames(1);
    const Vec3 d = lookAtTheSun();
    ASSERT_NO_FATAL_FAILURE(setShaftWeight(0.05f));
    ASSERT_NO_FATAL_FAILURE(setFogValue("shaftFalloff_yxeq5h", 0.12f));
    const auto shafts = [&](const char* file, double& total, double(&means)[3]) {
        runFrames(20);
        int32_t width = 0;
        const std::vector<float> light = readShaftLight(width);
        ASSERT_GT(width, 0);
        ASSERT_EQ(light.size() % size_t(width), 0u);
        const int32_t height = int32_t(light.size() / size_t(width));
        // The shader's look-up of the sun: the clip position's w is about -1, so the sun stands at
        // minus (x, y) on the screen, row 0 at the top.
        const float* sun = m_trackRenderer->getDeferredRenderer()->getSunScreenPosition();
        ASSERT_LT(sun[3], -0.001f) << "the sun is not in front of the camera";
        const float sunX = (0.5f - 0.5f * sun[0]) * float(width), sunY = (0.5f + 0.5f * sun[1]) * float(height);
        ASSERT_TRUE(sunX > 0.0f && sunX < float(width) && sunY > 0.0f && sunY < float(height));
        // The mean light of three rings around the sun, each an eighth of the target's height wide.
        const float ring = float(height) / 8.0f;
        double sums[3] = {}, brightest = 0.0;
        int32_t counts[3] = {};
        total = 0.0;
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                const float texel = light[size_t(y) * size_t(width) + size_t(x)];
                brightest = std::max(brightest, double(texel));
                total += double(texel);
                const int32_t at = int32_t(std::hypot(float(x) + 0.5f - sunX, float(y) + 0.5f - sunY) / ring);
                if (at < 3) {
                    sums[at] += double(texel);
                    ++counts[at];
                }
            }
        std::vector<uint8_t> rgb;
        for (float texel : light)
            rgb.insert(rgb.end(), 3, uint8_t(std::lround(255.0 * double(texel) / std::max(brightest, 1e-9))));
        EXPECT_TRUE(gfxtest::writePng(gfxtest::outputPath(file), width, height, rgb));
        for (int i = 0; i < 3; ++i) {
            ASSERT_GT(counts[i], 0) << "ring " << i;
            means[i] = sums[i] / counts[i];
        }
        std::printf("[ world frame ] light shafts %d x %d, sun at (%.1f, %.1f): all %.2f, mean light %.4f, %.4f and "
                    "%.4f in the rings from the sun outwards\n",
                    width, height, double(sunX), double(sunY), total, means[0], means[1], means[2]);
    };
    double open = 0.0, openRings[3] = {};
    ASSERT_NO_FATAL_FAILURE(shafts("world_frame_shafts_320x180.png", open, openRings));
    EXPECT_GT(openRings[0], openRings[1] * 1.1);
    EXPECT_GT(openRings[1], openRings[2]);

    addEmitter(m_trackRenderer->m_view.position - d * 20.0f, 1.0f, 0.8f, {1.0f, 1.0f, 1.0f});
    double clouded = 0.0, cloudedRings[3] = {};
    ASSERT_NO_FATAL_FAILURE(shafts("world_frame_shafts_particles_320x180.png", clouded, cloudedRings));
    EXPECT_GT(open, 0.0);
    EXPECT_LE(clouded, open * 1.01) << "the particles before the sun make shafts of their own";
}

// The track renderer's sun takes the game's streak material from the library as initGraphics asks
// for it by name.
class WorldFrameTrackSunStreak : public WorldFrameTrackGL {
protected:
    WorldFrameTrackSunStreak() { m_moreLibrary = libraryEntry("SunlightStreak"); }
};

// The sun's streak, from the library's streak material through the sun's light record: with the
// camera looking towards the sun, the particle target shows the streak's picture (a glow with a
// long line across it) centred where the sun stands on the screen, and nothing far from it; the
// target and the shown frame are written to world_frame_sun_streak_320x180.png and
// world_frame_sun_streak_shown_320x180.png.
TEST_F(WorldFrameTrackSunStreak, TheSunsStreakDrawsAroundTheSunsScreenPosition)
{
    ASSERT_FALSE(m_moreLibrary.empty()) << "no SunlightStreak in data/objectcollection.xml";
    ASSERT_NO_FATAL_FAILURE(buildTrack());
    kz::graphics::Material* streak = m_trackRenderer->getSun()->getStreakMaterial();
    ASSERT_NE(streak, nullptr) << "the sun found no streak material";
    // The picture the data build made from the content, loaded through the library as in the game.
    ASSERT_NE(streak->getTexture(0), nullptr) << "the streak material has no picture";
    runFrames(1);
    lookAtTheSun();
    runFrames(3);
    Deferred& deferred = *m_trackRenderer->getDeferredRenderer();
    const kz::graphics::engine::ScenePassState& state = deferred.getPassState();
    ASSERT_GE(deferred.getSunIndex(), 0);
    const FrameLight& sun = state.m_lights[deferred.getSunIndex()];
    ASSERT_TRUE(sun.m_streakEnabled);
    EXPECT_EQ(sun.m_streakTexture, streak->getTexture(0));

    ParticleTarget particles;
    ASSERT_NO_FATAL_FAILURE(readParticleTarget(*m_renderer, deferred, "world_frame_sun_streak_320x180.png", particles));
    writeShown("world_frame_sun_streak_shown_320x180.png");

    // Where the streak sits: the camera's position plus the streak direction far away.
    const kz::graphics::engine::Camera& camera = *m_trackRenderer->getMainCamera();
    const Vec3 towards(sun.m_streakDirection[0], sun.m_streakDirection[1], sun.m_streakDirection[2]);
    float sx = 0.0f, sy = 0.0f, depth = 0.0f;
    ASSERT_TRUE(zvtest::projectToScreen(camera.getViewProjection(), camera.getTransformedPosition() + towards * 100.0f,
                                        particles.width, particles.height, sx, sy, depth));
    // The sprite's half width on the target: size x 0.2 of the clip space's 2; its height is the
    // width over the display's aspect, no more than the width.
    const float halfWidth = sun.m_streakSize[0] * 0.2f * 0.25f * float(particles.width);
    int32_t lit = 0, litAtCentre = 0, litOutside = 0;
    int32_t box[4] = {particles.width, particles.height, -1, -1};
    for (int32_t y = 0; y < particles.height; ++y)
        for (int32_t x = 0; x < particles.width; ++x) {
            if (!particles.lit(x, y))
                continue;
            ++lit;
            box[0] = std::min(box[0], x);
            box[1] = std::min(box[1], y);
            box[2] = std::max(box[2], x);
            box[3] = std::max(box[3], y);
            const float dx = std::fabs(float(x) + 0.5f - sx), dy = std::fabs(float(y) + 0.5f - sy);
            litAtCentre += dx < 3.0f && dy < 3.0f ? 1 : 0;
            litOutside += dx > halfWidth + 2.0f || dy > halfWidth + 2.0f ? 1 : 0;
        }
    std::printf("[ world frame ] sun's streak at (%.1f, %.1f) of %d x %d, half width %.1f: %d texels lit in (%d, %d) "
                "to (%d, %d), %d at its centre, %d outside its sprite\n",
                double(sx), double(sy), particles.width, particles.height, double(halfWidth), lit, box[0], box[1],
                box[2], box[3], litAtCentre, litOutside);
    EXPECT_GE(litAtCentre, 9) << "the streak's glow at the sun";
    EXPECT_GT(lit, 40);
    EXPECT_EQ(litOutside, 0);
}

class WorldFrameTrackDecals : public WorldFrameTrackGL {
protected:
    WorldFrameTrackDecals() { m_composedPages = true; }
    void TearDown() override
    {
        if (m_decal != nullptr) {
            m_decal->setTexture(0, nullptr);
            m_decal->setTexture(1, nullptr);
            m_decal->release();
        }
        for (Texture* texture : m_decalTextures)
            if (texture != nullptr)
                texture->release();
        WorldFrameTrackGL::TearDown();
    }
    kz::graphics::Material* m_decal = nullptr;
    Texture* m_decalTextures[2] = {};
};

// A decal placed in the world's decal lists reaches the block renderer's lists as the world loads
// them and draws into the pages the frame samples: the G-buffer's albedo is the decal's colour
// inside its triangle and the page files' colour outside it (the shown frame written to
// world_frame_decal_320x180.png).
TEST_F(WorldFrameTrackDecals, ADecalInTheWorldsListsShowsOnTheGround)
{
    ASSERT_NO_FATAL_FAILURE(buildTrack());
    m_trackRenderer->getDeferredRenderer()->setFoliage(false);
    // The decal's material: its colour and the layer-1 values of the ground.
    auto* shader = new kz::graphics::Shader(kz::String("shaders/worldframedecal.sd"));
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    shader->getParameterTemplate()->addParameter("color", 4, white, 0.0f, 4.0f);
    m_decal = m_manager->getMaterial(kz::String("decalA"));
    ASSERT_NE(m_decal, nullptr);
    m_decal->setShader(shader);
    shader->release();
    const uint8_t layers[2][4] = {{kDecalColour[0], kDecalColour[1], kDecalColour[2], 255},
                                  {kSpecularGloss[0], kSpecularGloss[1], 0, 255}};
    for (int i = 0; i < 2; ++i) {
        m_decalTextures[i] = zvtest::deviceTexture(kz::graphics::TextureStorageCpu, 4, 4, 2);
        ASSERT_NO_FATAL_FAILURE(zvtest::fillTexture(m_decalTextures[i], 4, 1, layers[i]));
        m_decal->setTexture(i, m_decalTextures[i]);
    }
    // The world's decal lists load as a world opens.
    auto* blocks =
        dynamic_cast<kz::graphics::engine::VTBlockRendererGame*>(m_virtualTexture->getSystem().getBlockRenderer());
    ASSERT_NE(blocks, nullptr);
    blocks->load(0);
    blocks->waitReady();
    ASSERT_EQ(blocks->getBlock(0, 0).batches.size(), 1u);
    EXPECT_EQ(blocks->getBlock(0, 0).batches[0].material, m_decal);
    m_virtualTexture->reloadAll();
    loadPages();
    const zvtest::FrameGBuffers frame = readGBuffers();
    ASSERT_TRUE(frame.complete(kHeight));
    writeShown("world_frame_decal_320x180.png");

    // Points a unit clear of the triangle's edges inside it, and points outside it.
    const float inside[][2] = {{-6.0f, -2.0f}, {-6.0f, 6.0f}, {0.0f, -2.0f}, {-3.0f, 2.0f}};
    const float outside[][2] = {{-12.0f, 0.0f}, {12.0f, 0.0f}, {6.0f, 8.0f}, {0.0f, -9.0f}};
    const auto colourAt = [&](float px, float pz, std::array<int, 3>& colour) {
        int32_t x = 0, y = 0;
        if (!pixelOf(onGround(px, pz), x, y))
            return false;
        for (int c = 0; c < 3; ++c)
            colour[c] = frame.colour(x, y, c);
        return true;
    };
    for (const auto& at : inside) {
        std::array<int, 3> colour{};
        ASSERT_TRUE(colourAt(at[0], at[1], colour)) << at[0] << ", " << at[1];
        std::printf("[ world frame ] decal: inside (%.0f, %.0f) albedo %d %d %d\n", double(at[0]), double(at[1]),
                    colour[0], colour[1], colour[2]);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(colour[c], int(kDecalColour[c]), 10) << "inside " << at[0] << ", " << at[1] << " channel " << c;
    }
    for (const auto& at : outside) {
        std::array<int, 3> colour{};
        ASSERT_TRUE(colourAt(at[0], at[1], colour)) << at[0] << ", " << at[1];
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(colour[c], int(kAlbedo[c]), 4) << "outside " << at[0] << ", " << at[1] << " channel " << c;
    }
}

} // namespace world_frame_track_gl
