// The track renderer on doubles of the device: its cameras, the frame hooks' flags, the final
// combine and the environment blend, with the gameplay camera, the zones and the camera probe
// given by the test.

#include "Source/DelayedOperation/tDOInGameOverlayCall.h"
#include "Source/DelayedOperation/tDebrisRemovalList.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/GameStates/tGameState.h"
#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/UserInterface/tOverlayTexts.h"
#include "Source/gameplay/camera/tCameraObject.h"
#include "Source/gameplay/camera/tCameraObjectManager.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/race/tCheckpoint.h"
#include "Source/gameplay/race/tGameProcessor.h"
#include "Source/gameplay/managers/tAreaForceManager.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/tGameBase.h"
#include "tests/Source/gameplay/TrackTestAccess.h"
#include "Source/gameplay/render/tTrackRenderer.h"
#include "Source/gameplay/track/physics/tWorldEdgeContactResultCallback.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzOctree.h"
#include "kz/file/kzFileManager.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/graphics/engine/kzLightObject.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"
#include "kz/graphics/engine/kzParticleEffectorObject.h"
#include "kz/graphics/engine/kzParticleEmitterObject.h"
#include "kz/graphics/engine/kzParticleObject.h"
#include "kz/graphics/engine/kzSceneRendererDeferredX.h"
#include "kz/graphics/engine/kzSrRecords.h"
#include "kz/graphics/kzDisplay.h"
#include "kz/graphics/kzGraphicConfig.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/graphics/kzRenderer.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzShaderData.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/virtualtexture/kzVTBlockRendererGame.h"
#include "kz/graphics/virtualtexture/kzVTSystem.h"
#include "kz/graphics/virtualtexture/kzVirtualTexture.h"
#include "kz/soundsystem/events/kzEventSystem.h"
#include "kz/soundsystem/fmod/kzSoundSystemFMOD.h"
#include "kz/soundsystem/kzSource.h"
#include "kz/system/kzServiceRegistry.h"
#include "platform/sound/soundOutput.h"
#include "tests/kz/graphics/engine/DeferredTestKit.h"
#include "tests/support/GraphicsDoubles.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RenderStateCacheDouble.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/SoundDoubles.h"
#include "tests/support/SoundRender.h"

#include <cmath>
#include <filesystem>
#include <memory>
#include <gtest/gtest.h>
#include <thread>
#include <string>
#include <vector>

// Named: unity builds put this file beside others with helpers of their own.
namespace track_renderer_test {

using Deferred = kz::graphics::engine::SceneRendererDeferredX;
using Vec3 = kz::Vector3<float>;

constexpr const char* kCombine = "shaders/postCombine.sd";
constexpr const char* kUnderwaterCombine = "shaders/postCombineUnderwater.sd";
constexpr float kFogMin = 1.0f;
constexpr float kFogMax = 5.0f;

// A display whose back buffer follows resize, and whose aspect the test may set alone.
class ResizableDisplay : public kz::graphics::Display {
public:
    ResizableDisplay(uint32_t width, uint32_t height) : Display(width, height) {}
    void present(bool) override {}
    kz::graphics::Texture* getBackBuffer() override { return m_backBuffer; }
    void resize(uint32_t width, uint32_t height) override
    {
        m_backBuffer->release();
        m_backBuffer = new kz::graphics::Texture(kz::graphics::TextureStorageBackBuffer, "", int32_t(width),
                                                 int32_t(height), kBackBufferFormat, nullptr, 0, 1);
        setAspect(float(height) / float(width));
    }
};

// What the device was asked to draw with.
class CombineDevice : public kz::graphics::Renderer {
public:
    bool bindShader(kz::graphics::Shader* shader) override
    {
        m_bound.push_back({shader, shader != nullptr ? shader->getTechnique() : -1});
        return true;
    }
    void drawVertices(uint32_t count, int32_t kind) override { m_draws.push_back({count, kind}); }
    std::vector<std::pair<kz::graphics::Shader*, int32_t>> m_bound;
    std::vector<std::pair<uint32_t, int32_t>> m_draws;
};

// The combine pass: keeps the last block handed to it.
struct CapturePass : kz::graphics::ShaderRenderer {
    CapturePass(kz::graphics::Shader* shader, kz::graphics::RecordPostEffect& last) : ShaderRenderer(shader), m_last(last)
    {
    }
    void setupObject(kz::graphics::engine::SceneRenderer*, kz::graphics::Material*, kz::graphics::GraphicsObject*,
                     kz::graphics::PolygonMesh*, int32_t, uint32_t, uint32_t, uint32_t) override
    {
    }
    void setupPass(const void* record, uint8_t) override
    {
        m_last = *static_cast<const kz::graphics::RecordPostEffect*>(record);
        ++m_calls;
    }
    kz::graphics::RecordPostEffect& m_last;
    int m_calls = 0;
};

struct CaptureFactory : kz::graphics::ShaderRendererFactoryBase {
    explicit CaptureFactory(kz::graphics::RecordPostEffect& last) : m_last(last) {}
    kz::graphics::ShaderRenderer* create(kz::graphics::Shader* shader) override { return new CapturePass(shader, m_last); }
    kz::graphics::RecordPostEffect& m_last;
};

// The renderer with the game's answers replaced by the test's.
class TestedRenderer : public TrackRenderer {
public:
    using TrackRenderer::drawParticleEmitterNames;
    using TrackRenderer::TrackRenderer;

    GameplayView m_view;
    bool m_hasView = true;
    int32_t m_state = GameState::TypePlay;
    // The zone: applies when set, moving the fog exponent and the night flag.
    bool m_zone = false;
    float m_zoneFogExp = 0.0f;
    int m_zoneCalls = 0;
    ProbeResult m_probe;
    // With scripted uploads the virtual texture's update answers this count.
    bool m_scriptedUploads = false;
    uint32_t m_uploads = 0;

protected:
    uint32_t updateVirtualTexture() override
    {
        return m_scriptedUploads ? m_uploads : TrackRenderer::updateVirtualTexture();
    }
    bool readGameplayCamera(GameplayView& view) const override
    {
        view = m_view;
        return m_hasView;
    }
    int32_t currentGameState() const override { return m_state; }
    bool applyAreaConditions(AreaEnvironment& targets) override
    {
        ++m_zoneCalls;
        if (m_zone)
            targets.fogExp = m_zoneFogExp;
        return m_zone;
    }
    bool probeWorld(const Vec3&, ProbeResult& result) override
    {
        result = m_probe;
        return true;
    }
};

class TrackRendererTest : public testing::Test {
protected:
    TrackRendererTest()
    {
        kz::registerService(static_cast<kz::graphics::TextureManager*>(&m_textures), kz::ServiceTextureManager);
        kz::registerService(&m_materials, kz::ServiceMaterialManager);
        kz::registerService(static_cast<kz::graphics::Renderer*>(&m_device), kz::ServiceRenderer);
        kz::registerService(static_cast<kz::graphics::Display*>(&m_screen), kz::ServiceDisplay);
        kz::graphics::GraphicConfig::setInstance(&m_config);
        m_config.m_featureLevel = 3;
        m_config.m_videoMemoryMB = 1024;
        m_materials.registerShaderRendererFactory(kz::String("CaptureCombine").hash(), new CaptureFactory(m_block));
            makeMaterial(Deferred::kFogMaterial, {{"fogExp", 1}, {"fogSkyDensity", 1}, {"fogColor", 4}});
        makeMaterial(Deferred::kLightingMaterial, {{"ambientRefTop", 4}, {"ambientRefBottom", 4}});
        m_renderer.m_view.position = Vec3(0.0f, 0.0f, 0.0f);
        m_renderer.m_view.target = Vec3(1.0f, 0.0f, 0.0f);
        m_renderer.initGraphics();
        kz::graphics::Shader** kept[2] = {&m_combine, &m_underwater};
        for (int i = 0; i < 2; ++i) {
            kz::graphics::Shader* shader = m_materials.getShader(kz::String(i == 0 ? kCombine : kUnderwaterCombine));
            if (shader == nullptr)
                continue;
            // Loading the definition named the content's pass; the test's pass captures the block.
            shader->setRendererName(kz::String("CaptureCombine"));
            shader->initialize(&m_materials);
            // The track renderer holds its own reference.
            shader->release();
            *kept[i] = shader;
        }
    }
    ~TrackRendererTest() override
    {
        m_renderer.releaseGraphics();
        for (kz::graphics::Material* material : m_madeMaterials)
            material->release();
        kz::graphics::GraphicConfig::setInstance(nullptr);
    }

    // A material of the manager by name with the parameters given (zeros, range kFogMin..kFogMax).
    void makeMaterial(const char* name, const std::vector<std::pair<const char*, int32_t>>& parameters)
    {
        kz::graphics::Material* material = m_materials.getMaterial(kz::String(name));
        const std::string file = std::string("shaders/") + name + ".sd";
        auto* shader = new kz::graphics::Shader(kz::String(file.c_str()));
        for (const auto& [parameter, count] : parameters)
            shader->getParameterTemplate()->addParameter(parameter, count, nullptr, kFogMin, kFogMax);
        material->setShader(shader);
        shader->release();
        m_madeMaterials.push_back(material);
    }
    Deferred& deferred() { return *m_renderer.getDeferredRenderer(); }
    const float* fogValue(const char* name)
    {
        return deferred().getFogMaterial()->getParameters()->findParameterValue(kz::hashString(name));
    }
    // One whole frame as the threads run it: prepared, culled, drawn.
    void frame(bool logicOnly = false)
    {
        m_renderer.prepareFrame(logicOnly);
        if (logicOnly)
            return;
        m_renderer.cullFrame();
        m_renderer.renderFrame();
    }
    void moveCameraTo(const Vec3& position)
    {
        m_renderer.m_view.position = position;
        m_renderer.m_view.target = position + Vec3(1.0f, 0.0f, 0.0f);
    }
    static void expectNear(const Vec3& actual, const Vec3& expected)
    {
        EXPECT_NEAR(actual.x, expected.x, 1e-4f);
        EXPECT_NEAR(actual.y, expected.y, 1e-4f);
        EXPECT_NEAR(actual.z, expected.z, 1e-4f);
    }

    kz::ServiceRegistry m_registry;
    zvtest::CountingTextures m_textures;
    zvtest::RecordingBackEnd m_backEnd;
    kz::graphics::MaterialManager m_materials{0, &m_backEnd};
    zvtest::RecordingRenderStateCache m_cache;
    CombineDevice m_device;
    ResizableDisplay m_screen{160, 90};
    zvtest::NoDisplay m_machine;
    kz::graphics::GraphicConfig m_config{m_machine};
    kz::graphics::RecordPostEffect m_block;
    kz::graphics::Shader* m_combine = nullptr;
    kz::graphics::Shader* m_underwater = nullptr;
    std::vector<kz::graphics::Material*> m_madeMaterials;
    Track m_track;
    TestedRenderer m_renderer{m_track};
};

// ---- The world in the frame ----

uint32_t s_pageNow = 0;

// Only a frame whose virtual-texture update uploaded pages stamps the renderer; a loading track
// sees the page work quiet 500 ms after the last stamp (and at once without one).
TEST_F(TrackRendererTest, OnlyFramesThatUploadPagesStampAndTheLoadWaitsHalfASecondAfter)
{
    m_renderer.setPageClock([] { return s_pageNow; });
    m_renderer.m_scriptedUploads = true;
    TrackTestAccess::setRenderer(m_track, &m_renderer);
    EXPECT_TRUE(TrackTestAccess::virtualTexturePageStampQuiet(m_track, 10)) << "no stamp yet";
    struct Step {
        uint32_t uploads, now, stamp;
    };
    const Step steps[] = {{0, 1000, 0}, {3, 1200, 1200}, {0, 1400, 1200}, {0, 1600, 1200}, {1, 1650, 1650}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.now);
        m_renderer.m_uploads = step.uploads;
        s_pageNow = step.now;
        m_renderer.uploadVirtualTexturePages();
        EXPECT_EQ(deferred().getLastDrawnTime(), step.stamp);
    }
    const std::pair<uint64_t, bool> quiet[] = {
        {1650, false}, {2149, false}, {2150, true}, {9000, true}, {(uint64_t(1) << 32) + 1700, false}};
    for (const auto& [now, expected] : quiet)
        EXPECT_EQ(TrackTestAccess::virtualTexturePageStampQuiet(m_track, now), expected) << now;
    TrackTestAccess::setRenderer(m_track, nullptr);
    EXPECT_TRUE(TrackTestAccess::virtualTexturePageStampQuiet(m_track, 1700)) << "without a renderer";
}

// A block renderer that draws nothing.
struct IdleBlocks : kz::graphics::engine::VTBlockRenderer {
    void renderBlock(uint32_t, uint32_t, float, int32_t, kz::graphics::Shader*, kz::graphics::Shader*,
                     kz::graphics::Shader*) override
    {
    }
};

// initGraphics leaves the virtual texture's kept block renderer in use (the loader may be reading
// it) and puts the deferred renderer among its request renderers; a release takes the renderer out
// before deleting it. The virtual texture updates in between.
TEST_F(TrackRendererTest, TheVirtualTextureKeepsTheBlockRendererAndListsOnlyTheLiveRenderer)
{
    kz::graphics::engine::VirtualTexture texture;
    kz::registerService(&texture, kz::ServiceVirtualTexture);
    kz::graphics::engine::VTBlockRenderer* blocks = texture.keepBlockRenderer(std::make_unique<IdleBlocks>());
    m_renderer.releaseGraphics();
    m_renderer.initGraphics();
    EXPECT_EQ(texture.getSystem().getBlockRenderer(), blocks);
    Deferred* first = m_renderer.getDeferredRenderer();
    EXPECT_TRUE(texture.hasRequestRenderer(first));
    for (int i = 0; i < 3; ++i) {
        m_renderer.uploadVirtualTexturePages();
        texture.renderRequests();
    }
    m_renderer.releaseGraphics();
    EXPECT_FALSE(texture.hasRequestRenderer(first));
    texture.update();
    texture.renderRequests();
    m_renderer.initGraphics();
    EXPECT_EQ(texture.getSystem().getBlockRenderer(), blocks) << "the kept one stays in use";
    EXPECT_TRUE(texture.hasRequestRenderer(m_renderer.getDeferredRenderer()));
    frame();
    m_renderer.uploadVirtualTexturePages();
    texture.renderRequests();
    m_renderer.releaseGraphics();
    EXPECT_FALSE(texture.hasRequestRenderer(m_renderer.getDeferredRenderer()));
    kz::unregisterService(kz::ServiceVirtualTexture);
    m_renderer.initGraphics();
}

// ---- Cameras ----

// A jump of exactly 5.0 is no cut: the predicted camera runs six frames ahead. A longer one is a
// cut, and the predicted camera sits on the main camera.
TEST_F(TrackRendererTest, CameraJumpsLongerThanFiveAreCutsThatStopThePrediction)
{
    struct Case {
        float jump;
        bool cut;
    };
    for (const Case& c : {Case{0.0f, false}, Case{4.99f, false}, Case{5.0f, false}, Case{5.01f, true},
                          Case{40.0f, true}}) {
        SCOPED_TRACE(c.jump);
        moveCameraTo(Vec3(100.0f, 0.0f, 0.0f));
        frame();
        frame();
        EXPECT_FALSE(m_renderer.isCameraCut());
        moveCameraTo(Vec3(100.0f, 0.0f, c.jump));
        m_renderer.prepareFrame(false);
        EXPECT_EQ(m_renderer.isCameraCut(), c.cut);
        const Vec3 main = m_renderer.getMainCamera()->getPosition();
        const Vec3 expected = c.cut ? main : main + Vec3(0.0f, 0.0f, c.jump * 6.0f);
        expectNear(m_renderer.getPredictedCamera()->getPosition(), expected);
        m_renderer.cullFrame();
        EXPECT_FALSE(m_renderer.isCameraCut());
    }
}

// The track entering its countdown (a race's start, or a restart) makes the next prepared frame a
// cut with the camera still; the track's other states do not. The deferred frame's shadow
// schedules start over there.
TEST_F(TrackRendererTest, ARaceStartIsACutThatRestartsTheShadowSchedules)
{
    TrackTestAccess::setRenderer(m_track, &m_renderer);
    moveCameraTo(Vec3(100.0f, 0.0f, 0.0f));
    frame();
    frame();
    for (const Track::State state : {Track::StateLoadingGraphics, Track::StateLoaded, Track::StateStarting,
                                     Track::StateStarted, Track::StateStarting}) {
        SCOPED_TRACE(Track::getStateName(state));
        frame();
        m_track.setState(state);
        const bool cut = state == Track::StateStarting;
        m_renderer.prepareFrame(false);
        EXPECT_EQ(m_renderer.isCameraCut(), cut);
        m_renderer.cullFrame();
        EXPECT_EQ(deferred().isCameraCut(), cut);
        if (cut) {
            EXPECT_EQ(deferred().getShadowCycleFrame(), 0u);
        } else {
            EXPECT_NE(deferred().getShadowCycleFrame(), 0u);
        }
        m_renderer.renderFrame();
    }
    TrackTestAccess::setRenderer(m_track, nullptr);
}

// A pending override is used by the next prepared frame even when it only runs logic: the
// predicted camera takes the override's view, and the next cull asks for both views at once.
TEST_F(TrackRendererTest, APendingOverrideIsConsumedByALogicOnlyFrame)
{
    frame();
    m_renderer.setCameraOverride(Vec3(10.0f, 2.0f, 3.0f), Vec3(0.0f, 0.0f, 1.0f), 1.2f, 77.0f);
    EXPECT_TRUE(m_renderer.isOverridePending());
    frame(true);
    EXPECT_FALSE(m_renderer.isOverridePending());
    EXPECT_TRUE(m_renderer.isOverrideApplied());
    EXPECT_TRUE(m_renderer.isCameraCut());
    kz::graphics::engine::Camera& predicted = *m_renderer.getPredictedCamera();
    expectNear(predicted.getPosition(), Vec3(10.0f, 2.0f, 3.0f));
    expectNear(predicted.getTarget(), Vec3(10.0f, 2.0f, 4.0f));
    EXPECT_FLOAT_EQ(predicted.getFieldOfView(), 1.2f);
    EXPECT_FLOAT_EQ(predicted.getFar(), 77.0f);
    m_renderer.cullFrame();
    EXPECT_TRUE(deferred().isBothViews());
    EXPECT_FALSE(m_renderer.isOverrideApplied());
    // The frame after that predicts from the main camera again.
    frame();
    expectNear(predicted.getPosition(), m_renderer.getMainCamera()->getPosition());
}

// A resized window resizes the renderer before the next drawing; an aspect change alone rebuilds
// the main camera's projection.
TEST_F(TrackRendererTest, AWindowResizeResizesTheRendererBeforeTheNextDrawing)
{
    frame();
    EXPECT_EQ(deferred().getScreenWidth(), 160);
    m_screen.resize(320, 240);
    frame();
    EXPECT_EQ(deferred().getScreenWidth(), 320);
    EXPECT_EQ(deferred().getScreenHeight(), 240);
    EXPECT_FLOAT_EQ(m_renderer.getMainCamera()->getAspectFactor(), 0.75f);

    const kz::Matrix<float> before = m_renderer.getMainCamera()->getProjection();
    m_screen.setAspect(0.5f);
    m_renderer.cullFrame();
    m_renderer.renderFrame();
    EXPECT_FLOAT_EQ(m_renderer.getMainCamera()->getAspectFactor(), 0.5f);
    EXPECT_NE(m_renderer.getMainCamera()->getProjection().m[0][0], before.m[0][0]);
}

// The visibility flags of the cull: 0x21, 0x40 with a cut or a regular tick, 0x80 with a cut.
TEST_F(TrackRendererTest, CullFlagsFollowTheCutAndTheRegularTick)
{
    struct Case {
        bool cut;
        bool regular;
        uint32_t flags;
    };
    for (const Case& c : {Case{false, false, 0x21u}, Case{false, true, 0x61u}, Case{true, false, 0xE1u},
                          Case{true, true, 0xE1u}}) {
        frame();
        if (c.cut)
            m_renderer.forceCameraCut();
        m_renderer.prepareFrame(false);
        m_renderer.setRegularTick(c.regular);
        m_renderer.cullFrame();
        EXPECT_EQ(m_renderer.getVisibilityFlags(), c.flags) << c.cut << c.regular;
        EXPECT_EQ(deferred().isCameraCut(), c.cut);
        EXPECT_FALSE(m_renderer.isCameraCut());
        m_renderer.renderFrame();
    }
}

// The main loop's shadow refresh over the game state, the shadow quality, the camera's fall and the
// caller's request.
TEST_F(TrackRendererTest, ShadowRefreshFollowsStateQualityFallAndRequest)
{
    struct Case {
        int32_t state;
        int32_t quality;
        float fall;
        bool request;
        bool refresh;
    };
    const Case cases[] = {
        {GameState::TypePlay, 0, 0.31f, false, true},   {GameState::TypePlay, 0, 0.29f, false, false},
        {GameState::TypePlay, 1, 0.5f, false, false},   {GameState::TypePlay, 0, 0.0f, true, true},
        {GameState::TypePlay, 1, 0.0f, true, false},    {GameState::TypeEditor, 1, 0.0f, true, true},
        {GameState::TypeEditor, 1, 0.0f, false, false}, {GameState::TypeMenus, 0, 0.5f, true, false},
        {GameState::TypeGarage, 0, 0.0f, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.state << " " << c.quality << " " << c.fall << " " << c.request);
        deferred().setShadowQuality(c.quality);
        m_renderer.m_state = c.state;
        moveCameraTo(Vec3(0.0f, 50.0f, 0.0f));
        frame();
        moveCameraTo(Vec3(0.0f, 50.0f - c.fall, 0.0f));
        frame();
        EXPECT_EQ(m_renderer.needsShadowRefresh(c.request), c.refresh);
    }
}

// ---- The final combine ----

// The 19 words of the combine block, and the shader and technique the combine draws with.
TEST_F(TrackRendererTest, TheCombineBlockCarriesTheFrameAndSelectsItsShader)
{
    frame();
    Deferred& frameRenderer = deferred();
    m_device.m_bound.clear();
    m_device.m_draws.clear();
    m_renderer.onPostCombine(&frameRenderer);
    ASSERT_NE(m_combine, nullptr);
    ASSERT_NE(m_underwater, m_combine);
    ASSERT_EQ(m_device.m_bound.size(), 1u);
    EXPECT_EQ(m_device.m_bound[0], std::make_pair(m_combine, 0));
    ASSERT_EQ(m_device.m_draws.size(), 1u);
    EXPECT_EQ(m_device.m_draws[0], std::make_pair(4u, int32_t(kz::graphics::PrimitiveTriangleStrip)));
    EXPECT_EQ(m_block.m_textures[0], frameRenderer.getTarget(Deferred::TargetLighting));
    EXPECT_EQ(m_block.m_textures[1], frameRenderer.getTarget(Deferred::TargetLightShaft));
    EXPECT_EQ(m_block.m_textures[2], frameRenderer.getTarget(Deferred::TargetParticles));
    EXPECT_EQ(m_block.m_textures[3], frameRenderer.getTarget(Deferred::TargetSceneDepth));
    EXPECT_EQ(std::vector<float>(m_block.m_rectangle, m_block.m_rectangle + 4),
              (std::vector<float>{-1.0f, -1.0f, 2.0f, 2.0f}));
    EXPECT_EQ(m_block.m_camera, m_renderer.getMainCamera());
    EXPECT_EQ(m_block.m_material, frameRenderer.getFogMaterial());
    EXPECT_FLOAT_EQ(m_block.m_fade, m_renderer.getFade());
    EXPECT_FLOAT_EQ(m_block.m_fade, 0.05f);
    EXPECT_FLOAT_EQ(m_block.m_time, frameRenderer.getAnimationTime());
    EXPECT_EQ(m_block.m_underwater, 0.0f);
    EXPECT_EQ(std::vector<float>(m_block.m_tint, m_block.m_tint + 3), (std::vector<float>{1.0f, 1.0f, 1.0f}));

    // A camera object's effect: its material, its tint and technique 2.
    const float tint[3] = {0.5f, 0.25f, 2.0f};
    m_renderer.setPostEffect(frameRenderer.getLightingMaterial(), tint, true);
    m_renderer.onPostCombine(&frameRenderer);
    EXPECT_EQ(m_device.m_bound.back(), std::make_pair(m_combine, 2));
    EXPECT_EQ(m_block.m_postMaterial, frameRenderer.getLightingMaterial());
    EXPECT_EQ(std::vector<float>(m_block.m_tint, m_block.m_tint + 3), (std::vector<float>{0.5f, 0.25f, 2.0f}));

    // Under water: the underwater combine with the underwater tint.
    m_renderer.m_probe.flags = WorldEdgeContactResultCallback::FlagWater;
    m_renderer.m_probe.normal = Vec3(-1.0f, 0.0f, 0.0f);
    m_renderer.m_probe.squaredDepthSum = 1.0f;
    m_renderer.m_probe.waterContacts = 1;
    frame();
    ASSERT_GT(m_renderer.getUnderwaterAmount(), 0.0f);
    m_renderer.onPostCombine(&frameRenderer);
    EXPECT_EQ(m_device.m_bound.back().first, m_underwater);
    EXPECT_FLOAT_EQ(m_block.m_underwater, m_renderer.getUnderwaterAmount());
    EXPECT_FLOAT_EQ(m_block.m_tint[0], m_renderer.getUnderwaterTint()[0]);
}

// The fade approaches 1 from 0 after the graphics are made.
TEST_F(TrackRendererTest, TheFadeRisesTowardsOne)
{
    float expected = 0.0f;
    for (int i = 0; i < 20; ++i) {
        frame();
        expected = expected * 0.95f + 0.05f;
    }
    EXPECT_FLOAT_EQ(m_renderer.getFade(), expected);
    EXPECT_LT(m_renderer.getFade(), 1.0f);
}

// ---- The environment ----

// After an editor change and a refresh request, 31 prepared frames at weight 0.2 reach 99.9
// percent of the new value, 30 do not, and the blending then stops.
TEST_F(TrackRendererTest, ARefreshReachesTheNewValueInThirtyOneFrames)
{
    frame();
    m_track.getSettings().setFogExp(100);
    ASSERT_FLOAT_EQ(m_track.getSettings().getFogExpValue(), kFogMax);
    const float start = *fogValue("fogExp");
    m_renderer.requestEnvironmentRefresh();
    for (int i = 0; i < 30; ++i)
        frame();
    const float progress30 = (*fogValue("fogExp") - start) / (kFogMax - start);
    EXPECT_LT(progress30, 0.999f);
    frame();
    const float progress31 = (*fogValue("fogExp") - start) / (kFogMax - start);
    EXPECT_GE(progress31, 0.999f);
    const float after31 = *fogValue("fogExp");
    for (int i = 0; i < 5; ++i)
        frame();
    EXPECT_EQ(*fogValue("fogExp"), after31);
}

// Entering and leaving a zone changes the environment in one frame; in game mode 2 the zones are
// not asked.
TEST_F(TrackRendererTest, ZonesApplyInOneFrameAndAreIgnoredInGameMode2)
{
    m_track.getSettings().setFogExp(0);
    const float own = m_track.getSettings().getFogExpValue();
    m_renderer.resetEnvironment();
    frame();
    ASSERT_FLOAT_EQ(*fogValue("fogExp"), own);
    m_renderer.m_zone = true;
    m_renderer.m_zoneFogExp = 3.5f;
    frame();
    EXPECT_FLOAT_EQ(*fogValue("fogExp"), 3.5f);
    m_renderer.m_zone = false;
    frame();
    EXPECT_FLOAT_EQ(*fogValue("fogExp"), own);

    m_track.setGameMode(2);
    m_renderer.m_zone = true;
    const int calls = m_renderer.m_zoneCalls;
    frame();
    EXPECT_EQ(m_renderer.m_zoneCalls, calls);
    EXPECT_FLOAT_EQ(*fogValue("fogExp"), own);
}

// The fog tint: c x (sun light x far density + 1 - far density), per component.
TEST_F(TrackRendererTest, FogTintFormula)
{
    struct Case {
        float density;
        kz::Color sunLight;
        kz::Color fog;
        kz::Color tinted;
    };
    const Case cases[] = {
        {0.0f, {0.2f, 0.4f, 0.6f, 0.8f}, {1.0f, 0.5f, 0.25f, 1.0f}, {1.0f, 0.5f, 0.25f, 1.0f}},
        {1.0f, {0.2f, 0.4f, 0.6f, 0.8f}, {1.0f, 0.5f, 0.25f, 1.0f}, {0.2f, 0.2f, 0.15f, 0.8f}},
        {0.5f, {0.0f, 1.0f, 2.0f, 0.5f}, {1.0f, 1.0f, 1.0f, 1.0f}, {0.5f, 1.0f, 1.5f, 0.75f}},
    };
    for (const Case& c : cases) {
        AreaEnvironment targets;
        targets.fogFarDensity = c.density;
        targets.sunLight = c.sunLight;
        targets.fog = c.fog;
        TrackRenderer::tintFog(targets);
        EXPECT_FLOAT_EQ(targets.fog.r, c.tinted.r);
        EXPECT_FLOAT_EQ(targets.fog.g, c.tinted.g);
        EXPECT_FLOAT_EQ(targets.fog.b, c.tinted.b);
        EXPECT_FLOAT_EQ(targets.fog.a, c.tinted.a);
    }
}

// Under water, by the probe's facing and depth: fog, tint and amount; leaving the water restores
// the fog and the normal combine in one frame. In the garage the water is ignored.
TEST_F(TrackRendererTest, UnderwaterFormulasAndLeavingTheWater)
{
    m_track.getSettings().setFogExp(0);
    m_track.getSettings().setFogSkyDensity(0);
    const float ownExp = m_track.getSettings().getFogExpValue();
    const float ownSky = m_track.getSettings().getFogSkyDensityValue();
    m_renderer.resetEnvironment();
    frame();
    struct Case {
        Vec3 normal;
        float depth;
    };
    for (const Case& c : {Case{Vec3(-1.0f, 0.0f, 0.0f), 25.0f}, Case{Vec3(0.0f, 1.0f, 0.0f), 400.0f},
                          Case{Vec3(0.6f, 0.8f, 0.0f), 4.0f}}) {
        m_renderer.m_probe.flags = WorldEdgeContactResultCallback::FlagWater;
        m_renderer.m_probe.normal = c.normal;
        m_renderer.m_probe.squaredDepthSum = c.depth;
        m_renderer.m_probe.waterContacts = 2;
        const float colours[4] = {0.4f, 0.8f, 1.2f, 1.6f};
        std::copy(colours, colours + 4, m_renderer.m_probe.waterColourSum);
        frame();
        const float a = 1.0f - (c.normal.x + 1.0f) * 0.5f;
        EXPECT_FLOAT_EQ(m_renderer.getUnderwaterAmount(), a);
        const float k = std::min(c.depth * 0.01f, 1.0f) * a * 0.5f;
        const AreaEnvironment& targets = m_renderer.getTargets();
        EXPECT_NEAR(targets.fogSkyDensity, ownSky + (kFogMax - ownSky) * (1.0f - k), 1e-5f);
        const float exponent = kFogMin + 0.75f * (kFogMax - kFogMin);
        EXPECT_NEAR(targets.fogExp, ownExp + (exponent - ownExp) * (1.0f - k), 1e-5f);
        EXPECT_NEAR(targets.fog.r, 0.2f * 0.75f + 0.125f, 1e-6f);
        EXPECT_NEAR(targets.fog.a, 0.8f * 0.75f + 0.25f, 1e-6f);
        EXPECT_NEAR(m_renderer.getUnderwaterTint()[1], 0.4f * 0.25f + 0.4575f, 1e-6f);
        EXPECT_NEAR(*fogValue("fogExp"), targets.fogExp, 1e-5f);
    }
    m_renderer.m_probe = {};
    frame();
    EXPECT_EQ(m_renderer.getUnderwaterAmount(), 0.0f);
    EXPECT_FLOAT_EQ(*fogValue("fogExp"), ownExp);
    m_device.m_bound.clear();
    m_renderer.onPostCombine(&deferred());
    EXPECT_EQ(m_device.m_bound.back().first, m_combine);

    m_renderer.m_state = GameState::TypeGarage;
    m_renderer.m_probe.flags = WorldEdgeContactResultCallback::FlagWater;
    m_renderer.m_probe.normal = Vec3(-1.0f, 0.0f, 0.0f);
    m_renderer.m_probe.squaredDepthSum = 25.0f;
    frame();
    EXPECT_EQ(m_renderer.getUnderwaterAmount(), 0.0f);
    EXPECT_FLOAT_EQ(*fogValue("fogExp"), ownExp);
}

// At the world's edge the fog thickens with the facing and the depth, full at a squared depth of
// 5625.
TEST_F(TrackRendererTest, WorldLimitFogFormula)
{
    m_track.getSettings().setFogExp(0);
    m_track.getSettings().setFogSkyDensity(0);
    const float ownExp = m_track.getSettings().getFogExpValue();
    const float ownSky = m_track.getSettings().getFogSkyDensityValue();
    m_renderer.resetEnvironment();
    struct Case {
        uint32_t flag;
        Vec3 normal;
        float depth;
    };
    for (const Case& c : {Case{WorldEdgeContactResultCallback::FlagHardLimit, Vec3(-1.0f, 0.0f, 0.0f), 5625.0f},
                          Case{WorldEdgeContactResultCallback::FlagSoftLimit, Vec3(-1.0f, 0.0f, 0.0f), 2812.5f},
                          Case{WorldEdgeContactResultCallback::FlagSoftLimit, Vec3(0.0f, 0.0f, 1.0f), 10000.0f}}) {
        m_renderer.m_probe.flags = c.flag;
        m_renderer.m_probe.normal = c.normal;
        m_renderer.m_probe.squaredDepthSum = c.depth;
        frame();
        const float o = (1.0f - (c.normal.x + 1.0f) * 0.5f) * std::min(c.depth * 0.00017777778f, 1.0f);
        const float edge = kFogMin + 0.99f * (kFogMax - kFogMin);
        EXPECT_NEAR(m_renderer.getTargets().fogExp, ownExp + (edge - ownExp) * o, 1e-4f);
        EXPECT_NEAR(m_renderer.getTargets().fogSkyDensity, ownSky + (edge - ownSky) * o, 1e-4f);
        EXPECT_NEAR(*fogValue("fogExp"), m_renderer.getTargets().fogExp, 1e-4f);
    }
}

// The underwater sound: none without the event, and then the volume factor stays 1.0; with it,
// the depth drives its "position" and the factor falls.
TEST_F(TrackRendererTest, TheUnderwaterSoundDrivesTheVolumeFactor)
{
    zvtest::ScriptedSoundSystem sounds;
    kz::registerService(static_cast<kz::soundsystem::SoundSystem*>(&sounds), kz::ServiceSoundSystem);
    m_renderer.resetEnvironment();
    EXPECT_EQ(m_renderer.getUnderwaterSound(), nullptr);
    EXPECT_EQ(m_renderer.getUnderwaterVolumeFactor(), 1.0f);

    sounds.addEvent("ZorvanKVQ/EnvironmentFunctions/Underwater");
    m_renderer.resetEnvironment();
    ASSERT_NE(m_renderer.getUnderwaterSound(), nullptr);
    EXPECT_EQ(sounds.log().count("1 play"), 1);
    m_renderer.m_probe.flags = WorldEdgeContactResultCallback::FlagWater;
    m_renderer.m_probe.normal = Vec3(-1.0f, 0.0f, 0.0f);
    m_renderer.m_probe.squaredDepthSum = 0.0004f;
    frame();
    EXPECT_NEAR(m_renderer.getUnderwaterVolumeFactor(), 0.9f, 1e-5f);
    m_renderer.m_probe.squaredDepthSum = 25.0f;
    frame();
    EXPECT_EQ(m_renderer.getUnderwaterVolumeFactor(), 0.0f);
    m_renderer.m_probe = {};
    frame();
    EXPECT_EQ(m_renderer.getUnderwaterVolumeFactor(), 1.0f);
    m_renderer.releaseTrackResources();
    EXPECT_EQ(m_renderer.getUnderwaterSound(), nullptr);
    kz::unregisterService(kz::ServiceSoundSystem);
}

// A material without one of the named parameters is left alone there: the fog material here has
// no far density nor start distance, and its values are exactly the targets of the others.
TEST_F(TrackRendererTest, AMissingParameterIsNotWritten)
{
    m_track.getSettings().setFogExp(100);
    m_renderer.resetEnvironment();
    const kz::graphics::ShaderData* fog = deferred().getFogMaterial()->getParameters();
    const AreaEnvironment& targets = m_renderer.getTargets();
    ASSERT_EQ(fog->getValueCount(), 6);
    const std::vector<float> expected = {targets.fogExp, targets.fogSkyDensity, targets.fog.r,
                                         targets.fog.g,  targets.fog.b,         targets.fog.a};
    EXPECT_EQ(std::vector<float>(fog->getValues(), fog->getValues() + 6), expected);
    EXPECT_FLOAT_EQ(*fogValue("fogExp"), kFogMax);
}

// The sun follows the track's sun at the blend weight and lies in its own scene group.
TEST_F(TrackRendererTest, TheSunBlendsTowardsTheTrackSun)
{
    kz::graphics::engine::LightObject* sun = m_renderer.getSun();
    ASSERT_NE(sun, nullptr);
    EXPECT_EQ(sun->getLightType(), kz::graphics::engine::LightObject::kTypeDirectional);
    EXPECT_FLOAT_EQ(sun->getRadius(), 4096.0f);
    EXPECT_EQ(sun->m_intensity, 0.0f);
    frame();
    const float target = m_track.getSettings().getSunIntensityValue();
    EXPECT_NEAR(sun->m_intensity, target * 0.2f, 1e-5f);
    m_renderer.resetEnvironment();
    EXPECT_NEAR(sun->m_intensity, target, 1e-5f);
    const Vec3 direction = m_track.getSettings().getSunDirection().getNormalized();
    EXPECT_NEAR(sun->getDirection().x, direction.x, 1e-5f);
    EXPECT_NEAR(sun->getDirection().y, direction.y, 1e-5f);
}

// ---- The garage ----

// While the garage flag is set the frame is the garage's: its camera and scene are the renderer's,
// a jump longer than five or a requested cut makes its frame a cut, the predicted camera follows the
// garage camera and the combine sees through it; lines and water of the race are gone. Clearing the
// flag gives the track's scene and the main camera back.
TEST_F(TrackRendererTest, TheGarageFrameIsSeenFromTheGarageCameraUntilTheFlagIsCleared)
{
    frame();
    const float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    m_renderer.addLine(2, Vec3(0.0f, 0.0f, 0.0f), Vec3(1.0f, 0.0f, 0.0f), colour, 1.0f);
    m_renderer.setGarageMode(true);
    EXPECT_TRUE(m_renderer.isGarageMode());
    EXPECT_EQ(m_renderer.getLineBatch(2).getCount(), 0);
    EXPECT_EQ(m_renderer.getUnderwaterAmount(), 0.0f);

    auto* camera = new kz::graphics::engine::Camera();
    camera->setFieldOfView(0.9948377f);
    camera->setAspectFactor(0.5625f);
    camera->setNear(0.35f);
    camera->setFar(6000.0f);
    kz::Octree<kz::OctreeItem> scene(256.0f, 16.0f);
    const auto place = [camera](const Vec3& position) {
        camera->setPosition(position);
        camera->lookAt(position + Vec3(0.0f, 0.0f, 1.0f));
        camera->updateTransformMatrix();
        camera->updateMatrices();
        camera->updateFrustum();
    };
    m_renderer.cullFrame();
    m_renderer.beginGarageFrame();
    m_renderer.setGarageView(camera, &scene);
    EXPECT_EQ(deferred().getMainCamera(), camera);
    EXPECT_EQ(deferred().getSecondaryCamera(), m_renderer.getPredictedCamera());
    EXPECT_EQ(deferred().getScene(), &scene);

    struct Step {
        const char* name;
        Vec3 position;
        bool requested;
        bool cut;
    };
    const Step steps[] = {
        {"far from the race's camera", Vec3(100.0f, 1.0f, 0.0f), false, true},
        {"a small move", Vec3(100.0f, 1.0f, 1.0f), false, false},
        {"standing, cut requested", Vec3(100.0f, 1.0f, 1.0f), true, true},
        {"a jump", Vec3(100.0f, 1.0f, 7.0f), false, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const Vec3 before = camera->getPosition();
        place(step.position);
        if (step.requested)
            m_renderer.forceCameraCut();
        m_renderer.updateView(*camera);
        EXPECT_EQ(m_renderer.isCameraCut(), step.cut);
        const Vec3 ahead = step.cut ? step.position : step.position + (step.position - before) * 6.0f;
        expectNear(m_renderer.getPredictedCamera()->getPosition(), ahead);
        m_renderer.cullFrame();
        EXPECT_FALSE(m_renderer.isCameraCut());
    }

    m_renderer.setFade(1.0f);
    m_renderer.renderGarageFrame(160, 90);
    EXPECT_EQ(m_block.m_camera, camera);
    EXPECT_FLOAT_EQ(m_block.m_fade, 1.0f);

    m_renderer.setGarageMode(false);
    EXPECT_FALSE(m_renderer.isGarageMode());
    EXPECT_EQ(deferred().getMainCamera(), m_renderer.getMainCamera());
    EXPECT_EQ(deferred().getScene(), m_track.getSceneObjectTable());
    camera->release();
}

// ---- The camera's joins: the crash sprite, the sound listener and the reverb probe ----

// The game object the menu calls are queued on, for the life of the test.
struct CameraJoinsGame {
    CameraJoinsGame()
    {
        game = kz::Singleton<GameBase>::createInstance();
        game->m_pDelayedOperationQueue = new DelayedOperationQueue();
    }
    ~CameraJoinsGame() { kz::Singleton<GameBase>::destroyInstance(); }
    CameraJoinsGame(const CameraJoinsGame&) = delete;
    CameraJoinsGame& operator=(const CameraJoinsGame&) = delete;
    GameBase* game = nullptr;
};

// A crash the processor hears is placed on the menus' 1280 x 720 screen through the renderer's
// camera and queued for the menus: straight ahead at the centre, to the left on the left half.
TEST_F(TrackRendererTest, ACrashInViewQueuesItsSpriteAtTheCamerasScreenPoint)
{
    CameraJoinsGame game;
    TrackTestAccess::setRenderer(m_track, &m_renderer);
    GameProcessor processor(m_track);
    moveCameraTo(Vec3(0.0f, 0.0f, 0.0f));
    frame();
    processor.onCrash(Vec3(10.0f, 0.0f, 0.0f));
    processor.onCrash(Vec3(10.0f, 0.0f, 5.0f));
    DelayedOperationQueue& queue = *game.game->m_pDelayedOperationQueue;
    ASSERT_EQ(queue.getCount(FlashCallBacks::kMenuRow), 2u);
    const auto* ahead = dynamic_cast<const DOInGameOverlayCall*>(queue.getOperation(FlashCallBacks::kMenuRow, 0));
    const auto* left = dynamic_cast<const DOInGameOverlayCall*>(queue.getOperation(FlashCallBacks::kMenuRow, 1));
    ASSERT_NE(ahead, nullptr);
    ASSERT_NE(left, nullptr);
    EXPECT_NEAR(ahead->m_position[0], 640.0f, 1e-2f);
    EXPECT_NEAR(ahead->m_position[1], 360.0f, 1e-2f);
    EXPECT_EQ(ahead->m_spriteKind, 0) << "a crash, not a bail-out";
    EXPECT_LT(left->m_position[0], 640.0f);
    // Without the renderer's camera there is no point to show it at.
    TrackTestAccess::setRenderer(m_track, nullptr);
    processor.onCrash(Vec3(10.0f, 0.0f, 0.0f));
    EXPECT_EQ(queue.getCount(FlashCallBacks::kMenuRow), 2u);
}

// The sound service over the loopback output with the test sound project.
class LoopbackSoundForTrack {
public:
    static constexpr int kRate = 48000;
    static constexpr size_t kSettle = 2400;

    LoopbackSoundForTrack()
    {
        m_written = zvtest::writeSoundFixtures(m_folder.path());
        if (!m_written)
            return;
        std::filesystem::copy_file(m_folder.root() / "test.fsb", m_folder.root() / "test.pak");
        platform::sound::LoopbackSettings loopback;
        loopback.m_rate = kRate;
        platform::sound::selectOutput(platform::sound::OutputKind::Loopback, loopback);
        m_savedFiles = kz::file::g_fileManager;
        kz::file::g_fileManager = nullptr;
        m_files.reset(kz::file::createFileManager());
        m_files->mountDirectory(m_folder.path().c_str(), "snd");
        m_sound = std::make_unique<kz::soundsystem::SoundSystemFMOD>();
        m_sound->setClock([this] { return m_now; });
        m_ready = m_sound->init("");
        m_sound->loadProject("snd:/", "Test.fev");
        kz::registerService(static_cast<kz::soundsystem::SoundSystem*>(m_sound.get()), kz::ServiceSoundSystem);
    }
    ~LoopbackSoundForTrack()
    {
        kz::unregisterService(kz::ServiceSoundSystem);
        m_source.reset();
        m_sound.reset();
        m_files.reset();
        if (m_written)
            kz::file::g_fileManager = m_savedFiles;
        platform::sound::selectOutput(platform::sound::OutputKind::Devices);
    }
    LoopbackSoundForTrack(const LoopbackSoundForTrack&) = delete;
    LoopbackSoundForTrack& operator=(const LoopbackSoundForTrack&) = delete;

    bool ready() const { return m_written && m_ready; }
    // A looping tone at the position.
    void playAt(const Vec3& position)
    {
        m_source.reset(m_sound->createSource());
        m_source->setEvent(m_sound->loadEvent(kz::HashKey("Test/Tones/Tone3D", true)), true);
        m_source->setPosition(position);
        m_source->play();
    }
    // One service update (the service applies the listener at most every few tens of
    // milliseconds: the clock moves on by the rendered time), then that long of the output.
    zvtest::StereoRender render(double seconds)
    {
        m_now += static_cast<uint32_t>(seconds * 1000.0);
        m_sound->update(1.0f / 60.0f);
        zvtest::StereoRender out;
        out.m_samples.resize(static_cast<size_t>(seconds * kRate) * 2);
        EXPECT_TRUE(m_sound->getEventSystem()->getOutput()->render(out.m_samples.data(), static_cast<int32_t>(out.frames())));
        return out;
    }
    // Right over left, in decibels, past the settling frames.
    static double balance(const zvtest::StereoRender& out)
    {
        return zvtest::decibels(out.rms(1, kSettle) / out.rms(0, kSettle));
    }
    kz::soundsystem::SoundSystemFMOD& sound() { return *m_sound; }

private:
    zvtest::ScratchFolder m_folder{"track-listener"};
    bool m_written = false;
    bool m_ready = false;
    uint32_t m_now = 1000;
    std::unique_ptr<kz::file::FileManager> m_files;
    kz::file::FileManager* m_savedFiles = nullptr;
    std::unique_ptr<kz::soundsystem::SoundSystemFMOD> m_sound;
    std::unique_ptr<kz::soundsystem::Source> m_source;
};

// Each tick the listener takes the renderer's camera: a tone to the camera's left is louder on
// the left, and once the camera has turned round the same tone is louder on the right. The reverb
// probe measures the room around the camera in the same ticks; its echo is switched off again
// before each listening, so that the balance reads the direct sound.
TEST_F(TrackRendererTest, TheSoundListenerFollowsTheCameraEveryTick)
{
    LoopbackSoundForTrack loopback;
    ASSERT_TRUE(loopback.ready());
    TrackTestAccess::setRenderer(m_track, &m_renderer);
    // Looking along +x with +y up, +z is on the left.
    m_renderer.m_view.position = Vec3(20.0f, 0.0f, 0.0f);
    m_renderer.m_view.target = Vec3(21.0f, 0.0f, 0.0f);
    frame();
    loopback.playAt(Vec3(20.0f, 0.0f, 5.0f));
    m_track.runTickLogic();
    loopback.sound().setReverbProperties(kz::soundsystem::ReverbProperties());
    expectNear(loopback.sound().getListenerPosition(), Vec3(20.0f, 0.0f, 0.0f));
    expectNear(loopback.sound().getListenerForward(), Vec3(1.0f, 0.0f, 0.0f));
    const zvtest::StereoRender facing = loopback.render(0.5);
    zvtest::writeWav("listener-facing.wav", facing, LoopbackSoundForTrack::kRate);
    EXPECT_LE(LoopbackSoundForTrack::balance(facing), -10.0) << "left louder";

    m_renderer.m_view.target = Vec3(19.0f, 0.0f, 0.0f);
    frame();
    // The probe's second tick blends the reverb from what its rays found around the camera.
    m_track.runTickLogic();
    kz::soundsystem::ReverbProperties measured;
    loopback.sound().getReverbProperties(measured);
    EXPECT_NE(measured.m_room, kz::soundsystem::ReverbProperties().m_room) << "the probe set a reverb";
    loopback.sound().setReverbProperties(kz::soundsystem::ReverbProperties());
    expectNear(loopback.sound().getListenerForward(), Vec3(-1.0f, 0.0f, 0.0f));
    const zvtest::StereoRender turned = loopback.render(0.5);
    zvtest::writeWav("listener-turned.wav", turned, LoopbackSoundForTrack::kRate);
    EXPECT_GE(LoopbackSoundForTrack::balance(turned), 10.0) << "right louder";
    TrackTestAccess::setRenderer(m_track, nullptr);
}

// The reverb probe's rays leave from the renderer's camera along its view: the camera's rotation
// turns the probe's forward direction into the camera's view direction.
TEST_F(TrackRendererTest, TheReverbProbeLooksWhereTheCameraLooks)
{
    m_renderer.m_view.position = Vec3(3.0f, 1.0f, -2.0f);
    m_renderer.m_view.target = Vec3(3.0f, 4.0f, 2.0f);
    frame();
    const kz::graphics::engine::Camera& camera = *m_renderer.getMainCamera();
    const kz::Matrix<float>& view = camera.getView();
    expectNear(camera.getRotation().rotate(Vec3(0.0f, 0.0f, 1.0f)), Vec3(view.m[0][2], view.m[1][2], view.m[2][2]));
    expectNear(Vec3(view.m[0][2], view.m[1][2], view.m[2][2]), Vec3(0.0f, 3.0f, 4.0f) * 0.2f);
}

// A placed camera's depth of field measures its focus object from the render camera, and its
// engine camera takes the render camera's near and far planes.
TEST_F(TrackRendererTest, PlacedCamerasMeasureFromTheRenderCamera)
{
    CameraObjectManager& cameras = *m_track.getCameraObjectManager();
    TrackTestAccess::setRenderer(m_track, &m_renderer);
    moveCameraTo(Vec3(7.0f, 0.0f, 0.0f));
    frame();
    m_renderer.getMainCamera()->setNear(0.25f);
    m_renderer.getMainCamera()->setFar(321.0f);
    cameras.createDefaultCameras();
    CameraObject& camera = *cameras.getFallbackCamera();
    EXPECT_FLOAT_EQ(camera.getCamera()->getNear(), 0.25f);
    EXPECT_FLOAT_EQ(camera.getCamera()->getFar(), 321.0f);

    auto* target = new kz::graphics::engine::DummyObject();
    target->setPosition(Vec3(7.0f, 4.0f, 0.0f));
    target->updateTransformMatrix();
    camera.setDofFocusTargetType(CameraObject::FocusObject);
    camera.setDofFocusObject(target);
    camera.setDofFocusDistance(2.5f);
    EXPECT_NEAR(camera.getTargetDistance(), 4.0f, 1e-4f);
    TrackTestAccess::setRenderer(m_track, nullptr);
    EXPECT_FLOAT_EQ(camera.getTargetDistance(), 2.5f) << "without a renderer: the set distance";
    camera.setDofFocusObject(nullptr);
    target->release();
}

// ---- The race's joins: the checkpoint view and the way back to the menus ----

// A bike's reset to a checkpoint that keeps a camera view makes the renderer's next frame look
// from that view, with the field of view of the track's fallback camera and the renderer's view
// distance. A checkpoint without a camera target leaves the camera to the race.
TEST_F(TrackRendererTest, AResetToACheckpointWithACameraViewLooksFromIt)
{
    CameraJoinsGame game;
    TrackTestAccess::setRenderer(m_track, &m_renderer);
    frame();
    zvtest::LogCapture quiet;
    Bike bike(m_track, 0);
    Checkpoint plain(m_track, nullptr);
    plain.m_cameraPosition = Vec3(1.0f, 2.0f, 3.0f);
    Checkpoint viewed(m_track, nullptr);
    viewed.m_cameraPosition = Vec3(4.0f, 6.0f, -3.0f);
    viewed.m_cameraTarget = Vec3(4.0f, 6.0f, 9.0f);
    kz::List<Checkpoint*> checkpoints;
    kz::List<Checkpoint*>::Node* plainNode = checkpoints.pushBack(&plain);
    kz::List<Checkpoint*>::Node* viewedNode = checkpoints.pushBack(&viewed);

    // Without a fallback camera there is no field of view to look with.
    ASSERT_EQ(m_track.getCameraObjectManager()->getFallbackCamera(), nullptr);
    bike.startReset(false, 0, viewedNode, false);
    EXPECT_FALSE(m_renderer.isOverridePending());
    m_track.getCameraObjectManager()->createDefaultCameras();
    const CameraObject* fallback = m_track.getCameraObjectManager()->getFallbackCamera();
    ASSERT_NE(fallback, nullptr);
    bike.startReset(false, 0, plainNode, true);
    EXPECT_FALSE(m_renderer.isOverridePending()) << "no camera target: no view of its own";
    bike.startReset(false, 0, viewedNode, true);
    ASSERT_TRUE(m_renderer.isOverridePending());
    frame(true);
    const kz::graphics::engine::Camera& predicted = *m_renderer.getPredictedCamera();
    expectNear(predicted.getPosition(), Vec3(4.0f, 6.0f, -3.0f));
    expectNear(predicted.getTarget(), Vec3(4.0f, 6.0f, -2.0f));
    EXPECT_FLOAT_EQ(predicted.getFieldOfView(), fallback->getFov());
    EXPECT_FLOAT_EQ(predicted.getFar(), m_renderer.getTargets().maxViewDistance);
    TrackTestAccess::setRenderer(m_track, nullptr);
}

// Going back to the menus releases what the renderer holds for the track (its underwater sound),
// stops the sources the sound system released itself and forgets the debris waiting to be taken
// away.
TEST_F(TrackRendererTest, LeavingForTheMenusReleasesTheTracksRenderAndSoundResources)
{
    CameraJoinsGame game;
    game.game->m_pDebrisRemovalList = new DebrisRemovalList();
    zvtest::ScriptedSoundSystem sounds;
    kz::registerService(static_cast<kz::soundsystem::SoundSystem*>(&sounds), kz::ServiceSoundSystem);
    sounds.addEvent("ZorvanKVQ/EnvironmentFunctions/Underwater");
    TrackTestAccess::setRenderer(m_track, &m_renderer);
    m_renderer.resetEnvironment();
    ASSERT_NE(m_renderer.getUnderwaterSound(), nullptr);
    auto* piece = new kz::graphics::engine::DummyObject();
    game.game->m_pDebrisRemovalList->add(piece);

    m_track.releaseWorldForMenus();
    EXPECT_EQ(m_renderer.getUnderwaterSound(), nullptr);
    EXPECT_EQ(sounds.log().count("stopAllSources 1"), 1);
    EXPECT_EQ(game.game->m_pDebrisRemovalList->getCount(), 0);
    // A second release finds nothing left and changes nothing.
    m_track.releaseWorldForMenus();
    EXPECT_EQ(m_renderer.getUnderwaterSound(), nullptr);
    TrackTestAccess::setRenderer(m_track, nullptr);
    kz::unregisterService(kz::ServiceSoundSystem);
    piece->release();
}

// ---- One pose of the world per frame ----

// What the last tick posted for the render side is applied by the prepare, before the rows of the
// frame run, on drawn and logic-only frames alike, and only once.
TEST_F(TrackRendererTest, ThePrepareAppliesWhatTheLastTickPostedOnce)
{
    struct CountingHandOver final : FrameHandOver::Entry {
        void applyHandOver() override { ++m_applied; }
        int m_applied = 0;
    } entry;
    m_track.getFrameHandOver().add(entry);
    for (bool logicOnly : {false, true}) {
        SCOPED_TRACE(logicOnly);
        entry.m_applied = 0;
        FrameHandOver::post(entry);
        m_renderer.prepareFrame(logicOnly);
        EXPECT_EQ(entry.m_applied, 1);
        EXPECT_FALSE(entry.isPosted());
        m_renderer.prepareFrame(logicOnly);
        EXPECT_EQ(entry.m_applied, 1) << "nothing posted since";
    }
    m_track.getFrameHandOver().remove(entry);
}

// The camera look the Logic row sets during a tick (the post effect, its tint and technique, the
// main camera's focus) is drawn from the next prepared frame on: the frame in progress keeps the
// look it was prepared with, and of two posts in one tick the last one is drawn.
TEST_F(TrackRendererTest, ACameraLookPostedDuringATickIsDrawnFromTheNextPreparedFrame)
{
    frame();
    Deferred& frameRenderer = deferred();
    m_renderer.onPostCombine(&frameRenderer);
    const kz::graphics::RecordPostEffect prepared = m_block;
    const float focusBefore = m_renderer.getMainCamera()->m_focusDistance;
    TrackRenderer::CameraLook first;
    first.m_postEffect = frameRenderer.getFogMaterial();
    TrackRenderer::CameraLook look;
    look.m_postEffect = frameRenderer.getLightingMaterial();
    look.m_tint[0] = 0.5f;
    look.m_tint[1] = 0.25f;
    look.m_tint[2] = 2.0f;
    look.m_variant = true;
    look.m_focusDistance = 42.0f;
    look.m_nearBlur = 0.3f;
    look.m_farBlur = 0.7f;
    m_renderer.postCameraLook(first);
    m_renderer.postCameraLook(look);

    m_renderer.onPostCombine(&frameRenderer);
    EXPECT_EQ(m_device.m_bound.back(), std::make_pair(m_combine, 0)) << "the frame in progress keeps its look";
    EXPECT_EQ(m_block.m_postMaterial, prepared.m_postMaterial);
    EXPECT_EQ(std::vector<float>(m_block.m_tint, m_block.m_tint + 3), (std::vector<float>{1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(m_renderer.getMainCamera()->m_focusDistance, focusBefore);

    frame();
    m_renderer.onPostCombine(&frameRenderer);
    EXPECT_EQ(m_device.m_bound.back(), std::make_pair(m_combine, 2));
    EXPECT_EQ(m_block.m_postMaterial, frameRenderer.getLightingMaterial());
    EXPECT_EQ(std::vector<float>(m_block.m_tint, m_block.m_tint + 3), (std::vector<float>{0.5f, 0.25f, 2.0f}));
    const kz::graphics::engine::Camera& camera = *m_renderer.getMainCamera();
    EXPECT_FLOAT_EQ(camera.m_focusDistance, 42.0f);
    EXPECT_FLOAT_EQ(camera.m_focusScale, 1.0f);
    EXPECT_FLOAT_EQ(camera.m_nearBlur, 0.3f);
    EXPECT_FLOAT_EQ(camera.m_farBlur, 0.7f);
}

// The activation sphere the Logic row gives the local shadows reaches the deferred renderer, whose
// Culler chooses the lights with it, at the next prepared frame.
TEST_F(TrackRendererTest, TheShadowFocusReachesTheDeferredFrameAtTheNextPrepare)
{
    frame();
    const float before = deferred().getShadowFocusRadius();
    m_renderer.setShadowFocus(Vec3(10.0f, 0.0f, 20.0f), before + 42.0f);
    m_renderer.cullFrame();
    EXPECT_EQ(deferred().getShadowFocusRadius(), before) << "not under the frame in progress";
    m_renderer.renderFrame();
    frame();
    EXPECT_EQ(deferred().getShadowFocusRadius(), before + 42.0f);
}

// The Logic row takes an expired effect's group out of the scene table while the Render row draws:
// the table's change mark the removal sets stays for the next prepare, which clears it between the
// frames; the Render row never writes it under the tick.
TEST_F(TrackRendererTest, TheSceneTablesChangeMarkIsClearedAtThePrepareNotUnderTheTick)
{
    TrackTestAccess::makeSceneObjectTable(m_track, 1024.0f);
    kz::Octree<kz::OctreeItem>& table = *m_track.getSceneObjectTable();
    frame();
    frame();
    ASSERT_FALSE(table.hasChanged()) << "the first drawn frame caught up with the table's making";
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        kz::OctreeItem group;
        group.setPosition(Vec3(float(round), 0.0f, 0.0f));
        table.addObject(&group);
        m_renderer.prepareFrame(false);
        m_renderer.cullFrame();
        std::thread logic([&] { table.removeObject(&group); });
        std::thread render([&] { m_renderer.renderFrame(); });
        logic.join();
        render.join();
        EXPECT_TRUE(table.hasChanged()) << "the tick's removal is still marked after the frame";
        m_renderer.prepareFrame(false);
        EXPECT_FALSE(table.hasChanged()) << "the prepare after the drawn frame clears it";
        m_renderer.prepareFrame(true);
        table.resetChanged(true);
        m_renderer.prepareFrame(true);
        EXPECT_TRUE(table.hasChanged()) << "a prepare after no drawn frame leaves it";
    }
}

// ---- Particle driving ----

class TrackRendererParticlesTest : public TrackRendererTest {
protected:
    TrackRendererParticlesTest()
    {
        kz::registerService(&m_world, kz::ServiceParticleWorld);
    }
    ~TrackRendererParticlesTest() override
    {
        for (kz::graphics::engine::ParticleEmitterObject* emitter : m_emitters) {
            m_renderer.removeParticleEmitter(emitter);
            delete TrackObjectData::of(emitter);
            emitter->setGameData(nullptr);
        }
        m_renderer.prepareFrame(true);
        for (kz::graphics::engine::ParticleEmitterObject* emitter : m_emitters)
            emitter->release();
        m_world.clearAll();
        m_world.flushPendingChanges();
        kz::unregisterService(kz::ServiceParticleWorld);
    }
    // An emitter at the position, 60 births a second, with game data of the flags when asked.
    kz::graphics::engine::ParticleEmitterObject* emitter(const Vec3& at, int32_t flags = -1)
    {
        using Emitter = kz::graphics::engine::ParticleEmitterObject;
        auto* made = new Emitter();
        made->setProperty(Emitter::BirthRate, 60.0f);
        made->setProperty(Emitter::LifeLow, 10.0f);
        made->setProperty(Emitter::LifeHigh, 10.0f);
        made->setProperty(Emitter::SizeLow, 0.5f);
        made->setProperty(Emitter::SizeHigh, 0.5f);
        made->setPosition(at);
        made->updateTransformMatrix();
        if (flags >= 0) {
            auto* data = new TrackObjectData();
            data->flags = uint16_t(flags);
            made->setGameData(data);
        }
        m_emitters.push_back(made);
        return made;
    }
    int32_t emitted() const { return m_world.getPoolCount(); }
    // The world emptied, then half a second of the listed emitters' particles, stepped once.
    void emitAfresh()
    {
        m_world.clearAll();
        m_world.flushPendingChanges();
        m_renderer.updateParticleEmitters(m_renderer.getParticleTime() + 0.5f, m_renderer.getParticleTime());
        m_world.update(1.0f / 60.0f, 0, 0);
    }
    // The upward velocities of the world's live particles, summed.
    float upwardVelocity()
    {
        float sum = 0.0f;
        for (kz::graphics::engine::ParticlePool* pool : m_world.getPools())
            for (int32_t i = 0; i < pool->getSlotCount(); ++i)
                if (const kz::graphics::engine::Particle* particle = pool->getSlot(i);
                    particle != nullptr && particle->m_active != 0)
                    sum += particle->m_velocity.y;
        return sum;
    }

    kz::graphics::engine::ParticleObject m_world;
    std::vector<kz::graphics::engine::ParticleEmitterObject*> m_emitters;
};

// A change asked during a frame (as the Logic row asks it) is applied at the next prepare, and the
// list holds its emitters.
TEST_F(TrackRendererParticlesTest, AnEmitterJoinsAndLeavesTheListAtTheNextPrepare)
{
    kz::graphics::engine::ParticleEmitterObject* made = emitter(Vec3(10.0f, 0.0f, 0.0f));
    const int32_t references = made->getReferenceCount();
    m_renderer.addParticleEmitter(made);
    m_renderer.addParticleEmitter(made);
    EXPECT_EQ(m_renderer.getParticleEmitterCount(), 0) << "not during the frame";
    m_renderer.prepareFrame(false);
    EXPECT_EQ(m_renderer.getParticleEmitterCount(), 1) << "once";
    EXPECT_EQ(made->getReferenceCount(), references + 1) << "held while listed";
    m_renderer.removeParticleEmitter(made);
    EXPECT_TRUE(m_renderer.hasParticleEmitter(made));
    m_renderer.prepareFrame(true);
    EXPECT_FALSE(m_renderer.hasParticleEmitter(made));
    EXPECT_EQ(made->getReferenceCount(), references);
}

// The editor labels the listed emitters whose definition asks for it (flag 0x2000), each under
// its own label at its place and size 3.5; an emitter of another definition stays unlabelled.
TEST_F(TrackRendererParticlesTest, OnlyTheEmittersWhoseDefinitionAsksForALabelShowTheirName)
{
    TrackObjectData::Entry labelled;
    TrackObjectData::Entry plain;
    labelled.gameGroupFlags = 0x2000;
    plain.gameGroupFlags = 0x1000;
    kz::graphics::engine::ParticleEmitterObject* named = emitter(Vec3(10.0f, 0.0f, 0.0f), 0);
    kz::graphics::engine::ParticleEmitterObject* other = emitter(Vec3(10.0f, 0.0f, 1.0f), 0);
    TrackObjectData::of(named)->entry = &labelled;
    TrackObjectData::of(other)->entry = &plain;
    m_renderer.addParticleEmitter(named);
    m_renderer.addParticleEmitter(other);
    m_renderer.prepareFrame(false);
    GameBase game;
    GameBase::setInstance(&game);
    game.m_pTrackRenderer = &m_renderer;
    overlayTextList().clear();
    m_renderer.drawParticleEmitterNames();
    game.m_pTrackRenderer = nullptr;
    GameBase::setInstance(nullptr);
    std::vector<std::pair<int32_t, float>> shown;
    overlayTextList().send(true, [&](const OverlayTextEntry* const* entries, const kz::String*, int32_t count) {
        for (int32_t i = 0; i < count; ++i)
            shown.emplace_back(entries[i]->m_id, entries[i]->m_scale);
    });
    overlayTextList().clear();
    TrackObjectData::of(named)->entry = nullptr;
    TrackObjectData::of(other)->entry = nullptr;
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, overlayLabelId(named, 0));
    EXPECT_GT(shown[0].second, 0.0f);
}

// One step a tick; a warm-up adds twenty in the same tick; the time wraps at 32 seconds.
TEST_F(TrackRendererParticlesTest, AWarmUpAdvancesTwentyStepsInOneTickAndTheTimeWraps)
{
    m_renderer.prepareFrame(false);
    m_renderer.updateParticles();
    EXPECT_NEAR(m_renderer.getParticleTime(), 1.0f / 60.0f, 1e-6f);
    m_renderer.requestParticleWarmUp();
    m_renderer.updateParticles();
    EXPECT_FALSE(m_renderer.isParticleWarmUpPending());
    EXPECT_NEAR(m_renderer.getParticleTime(), 22.0f / 60.0f, 1e-5f);
    float highest = 0.0f;
    bool wrapped = false;
    for (int tick = 0; tick < 32 * 60; ++tick) {
        const float before = m_renderer.getParticleTime();
        m_renderer.updateParticles();
        highest = std::max(highest, m_renderer.getParticleTime());
        wrapped = wrapped || m_renderer.getParticleTime() < before;
    }
    EXPECT_TRUE(wrapped);
    EXPECT_LT(highest, 32.0f);
    EXPECT_NEAR(m_renderer.getParticleTime(), 22.0f / 60.0f, 1e-3f) << "1,920 steps: one whole turn";
}

// The camera at the origin looks along +x.
TEST_F(TrackRendererParticlesTest, OnlyEmittersInViewEmitAndTheCountdownKeepsToThoseMeantForIt)
{
    struct Case {
        const char* what;
        Vec3 at;
        int32_t flags;
        Track::State state;
        bool emits;
        // Where the object the emitter stands in stands (none at the origin).
        Vec3 carrier = Vec3();
    };
    const Case cases[] = {
        {"in front", Vec3(10.0f, 0.0f, 0.0f), -1, Track::StateStarted, true},
        {"in front, in an object behind", Vec3(10.0f, 0.0f, 0.0f), -1, Track::StateStarted, false, Vec3(-30.0f, 0.0f, 0.0f)},
        {"behind, in an object in front", Vec3(-10.0f, 0.0f, 0.0f), -1, Track::StateStarted, true, Vec3(20.0f, 0.0f, 0.0f)},
        {"behind the camera", Vec3(-10.0f, 0.0f, 0.0f), -1, Track::StateStarted, false},
        {"250 beyond its radius", Vec3(262.0f, 0.0f, 0.0f), -1, Track::StateStarted, false},
        {"countdown, no game data", Vec3(10.0f, 0.0f, 0.0f), -1, Track::StateStarting, true},
        {"countdown, flag 0x20", Vec3(10.0f, 0.0f, 0.0f), 0x20, Track::StateStarting, true},
        {"countdown, without 0x20", Vec3(10.0f, 0.0f, 0.0f), 0x08, Track::StateStarting, false},
        {"racing, without 0x20", Vec3(10.0f, 0.0f, 0.0f), 0x08, Track::StateStarted, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_track.setState(c.state);
        kz::graphics::engine::ParticleEmitterObject* made = emitter(c.at, c.flags);
        kz::graphics::engine::DummyObject* carrier = nullptr;
        if (c.carrier != Vec3()) {
            carrier = new kz::graphics::engine::DummyObject();
            carrier->setPosition(c.carrier);
            carrier->addChild(made);
            carrier->updateTransformMatrix();
        }
        m_renderer.addParticleEmitter(made);
        m_renderer.prepareFrame(false);
        m_renderer.updateParticleEmitters(m_renderer.getParticleTime() + 1.0f, m_renderer.getParticleTime());
        EXPECT_EQ(emitted() > 0, c.emits);
        if (carrier != nullptr) {
            carrier->removeChild(made);
            carrier->release();
        }
        m_renderer.removeParticleEmitter(made);
        m_renderer.prepareFrame(false);
        m_world.clearAll();
        m_world.flushPendingChanges();
    }
}

// The camera at the origin looks along +x; an emitter's particles stand at (10, 0, 0). An effector
// that pushes upwards acts on them through the renderer's effector list, as the track registers it
// (listed at the next prepare), unless it is switched off (as a disabled area force leaves it) or
// only pushes along negative axes.
TEST_F(TrackRendererParticlesTest, EffectorsInViewPushTheParticlesOfThePoolsWithinTheirReach)
{
    using Effector = kz::graphics::engine::ParticleEffectorObject;
    struct Case {
        const char* what;
        Vec3 at;
        float enabled;
        float push;
        bool prepared;
        bool pushes;
    };
    const Case cases[] = {
        {"in view", Vec3(10.0f, 0.0f, 0.0f), 1.0f, 10.0f, true, true},
        {"switched off", Vec3(10.0f, 0.0f, 0.0f), 0.0f, 10.0f, true, false},
        {"pushing down only", Vec3(10.0f, 0.0f, 0.0f), 1.0f, -10.0f, true, false},
        {"listed, not yet prepared", Vec3(10.0f, 0.0f, 0.0f), 1.0f, 10.0f, false, false},
    };
    kz::graphics::engine::ParticleEmitterObject* source = emitter(Vec3(10.0f, 0.0f, 0.0f));
    m_renderer.addParticleEmitter(source);
    m_renderer.prepareFrame(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        emitAfresh();
        ASSERT_GT(m_world.getPoolCount(), 0);
        auto* pusher = new Effector();
        pusher->setPosition(c.at);
        pusher->setRadius(5.0f);
        pusher->updateTransformMatrix();
        pusher->m_enabled = c.enabled;
        pusher->m_velocity = Vec3(0.0f, c.push, 0.0f);
        m_renderer.addParticleEffector(pusher);
        if (c.prepared)
            m_renderer.prepareFrame(false);
        const float before = upwardVelocity();
        m_renderer.applyParticleEffectors(1.0f / 60.0f);
        EXPECT_EQ(upwardVelocity() > before, c.pushes) << upwardVelocity() << " against " << before;
        m_renderer.removeParticleEffector(pusher);
        m_renderer.prepareFrame(false);
        EXPECT_EQ(m_renderer.getParticleEffectorCount(), 0);
        pusher->release();
    }
}

// The effector of an area force placed on the track answers to the force: a force that lists the
// emitter pushes its particles unless it is switched off, or its effector's switch reads other than
// fully on (the effector on its own would still push then); a force that lists only another object
// spares the emitter's particles.
TEST_F(TrackRendererParticlesTest, AnAreaForceSwitchedOffStopsItsEffector)
{
    using Effector = kz::graphics::engine::ParticleEffectorObject;
    struct Case {
        const char* what;
        bool enabled;
        float effectorSwitch;
        bool listsOnlyAnother;
        bool pushes;
    };
    const Case cases[] = {
        {"switched on", true, 1.0f, false, true},
        {"switched off", false, 1.0f, false, false},
        {"the effector's switch half on", true, 0.5f, false, false},
        {"lists only another object", true, 1.0f, true, false},
    };
    kz::graphics::engine::ParticleEmitterObject* source = emitter(Vec3(10.0f, 0.0f, 0.0f));
    m_renderer.addParticleEmitter(source);
    m_renderer.prepareFrame(false);
    TrackObjectData::Entry areaForceEntry;
    areaForceEntry.m_id = librarytypes::kAreaForce;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        emitAfresh();
        ASSERT_GT(m_world.getPoolCount(), 0);
        auto* holder = new kz::graphics::engine::DummyObject();
        auto* pusher = new Effector();
        pusher->setRadius(5.0f);
        holder->addChild(pusher);
        holder->setPosition(Vec3(10.0f, 0.0f, 0.0f));
        holder->updateTransformMatrix();
        auto* data = new TrackObjectData();
        data->entry = &areaForceEntry;
        holder->setGameData(data);
        AreaForceObject* force = m_track.getAreaForceManager()->addObject(holder, nullptr);
        ASSERT_NE(force, nullptr);
        ASSERT_EQ(force->getEffector(), pusher);
        force->setAmount(10.0f);
        force->setEnabled(c.enabled);
        pusher->m_enabled = c.enabled ? c.effectorSwitch : pusher->m_enabled;
        auto* another = new kz::graphics::engine::DummyObject();
        AreaForceObject::Filter::ObjectList listed;
        listed.pushBack(c.listsOnlyAnother ? static_cast<kz::BaseObject*>(another) : source);
        force->setInstances(listed);
        m_renderer.addParticleEffector(pusher);
        m_renderer.prepareFrame(false);
        const float before = upwardVelocity();
        m_renderer.applyParticleEffectors(1.0f / 60.0f);
        EXPECT_EQ(upwardVelocity() > before, c.pushes) << upwardVelocity() << " against " << before;
        m_renderer.removeParticleEffector(pusher);
        m_renderer.prepareFrame(false);
        m_track.getAreaForceManager()->removeObject(holder);
        ASSERT_EQ(m_track.getAreaForceManager()->findAreaForce(holder), nullptr);
        pusher->release();
        another->release();
        delete data;
        holder->setGameData(nullptr);
        holder->release();
    }
}

} // namespace track_renderer_test
