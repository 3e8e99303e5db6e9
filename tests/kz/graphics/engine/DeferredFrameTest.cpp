#include "kz/graphics/engine/kzBoneObject.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/kzMeshObject.h"
#include "kz/graphics/engine/kzObjectConstantManager.h"
#include "kz/graphics/engine/kzPolygonMeshContainer.h"
#include "kz/graphics/engine/kzPostRenderCallback.h"
#include "kz/graphics/engine/kzSceneRendererDeferredX.h"
#include "kz/graphics/engine/kzVisibilityCullerMulti.h"
#include "kz/graphics/engine/kzVisibilityManager.h"
#include "kz/graphics/kzBudgetCache.h"
#include "kz/graphics/kzGraphicConfig.h"
#include "kz/graphics/kzIndexBuffer.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/graphics/kzRenderer.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzShaderConstantBuffer.h"
#include "kz/graphics/kzTexture.h"
#include "kz/system/kzServiceRegistry.h"
#include "tests/kz/graphics/engine/DeferredTestKit.h"
#include "tests/support/GraphicsDoubles.h"
#include "tests/support/RenderStateCacheDouble.h"

#include <gtest/gtest.h>
#include <algorithm>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Deferred = kz::graphics::engine::SceneRendererDeferredX;
using kz::graphics::PolygonMesh;
using kz::graphics::PolygonMeshContainer;
using kz::graphics::Texture;
using kz::graphics::engine::Camera;
using kz::graphics::engine::MeshObject;
using kz::graphics::engine::View;

// Records the profiling events as paths ("Outer/Inner") and what is done inside them.
class EventRenderer : public kz::graphics::Renderer {
public:
    void beginEvent(const char* name, int32_t) override
    {
        m_stack.push_back(name);
        std::string path;
        for (const std::string& part : m_stack)
            path += (path.empty() ? "" : "/") + part;
        m_events.push_back(path);
    }
    void endEvent() override { m_stack.pop_back(); }
    void setRenderTargets(uint32_t, Texture* const*, Texture*, intptr_t, intptr_t) override { note("targets"); }
    void clear(uint32_t, kz::graphics::Colour8 colour, float, int32_t) override
    {
        note("clear");
        m_clearColour = colour;
    }
    void drawMesh(PolygonMesh* mesh, uint32_t, int32_t, uint32_t faces) override
    {
        note("draw");
        m_drawn.push_back({mesh, faces});
    }
    void copyTexture(Texture* source, Texture* destination) override
    {
        note("copy");
        m_copies.push_back({source, destination});
    }
    void note(const char* what) { m_work.push_back((m_stack.empty() ? std::string() : m_stack.back()) + ":" + what); }

    std::vector<std::string> m_stack, m_events, m_work;
    std::vector<std::pair<PolygonMesh*, uint32_t>> m_drawn;
    std::vector<std::pair<Texture*, Texture*>> m_copies;
    kz::graphics::Colour8 m_clearColour;
};


// Puts the objects of the test into the main view's mesh list.
class ListCuller : public kz::graphics::engine::VisibilityCullerMulti {
public:
    ListCuller() : VisibilityCullerMulti(nullptr) {}
    void cull(View* const* views, int32_t count) override
    {
        for (int32_t i = 0; i < count; ++i)
            for (kz::BaseObject* object : m_objects)
                views[i]->currentList(View::kMeshes).append(object);
    }
    std::vector<kz::BaseObject*> m_objects;
};

// What a pass saw in setupObject and setupPass.
struct PassCall {
    PolygonMesh* part;
    uint32_t frameId;
    std::vector<kz::Matrix<float>> bones;
    int32_t waterFlag = -1;
};

struct RecordingPass : kz::graphics::ShaderRenderer {
    RecordingPass(kz::graphics::Shader* shader, std::vector<PassCall>& calls) : ShaderRenderer(shader), m_calls(calls) {}
    void setupObject(kz::graphics::engine::SceneRenderer* renderer, kz::graphics::Material*, kz::graphics::GraphicsObject*,
                     PolygonMesh* part, int32_t, uint32_t, uint32_t frameId, uint32_t) override
    {
        PassCall call{part, frameId, {}};
        const auto& state = renderer->getPassState();
        for (int32_t i = 0; i < state.m_boneCount; ++i)
            call.bones.push_back(*state.m_bones[i]);
        m_calls.push_back(call);
    }
    void setupPass(const void* record, uint8_t) override
    {
        m_calls.back().waterFlag = static_cast<const Deferred::WaterPassRecord*>(record)->m_reflectionFlag;
    }
    std::vector<PassCall>& m_calls;
};

struct RecordingPassFactory : kz::graphics::ShaderRendererFactoryBase {
    explicit RecordingPassFactory(std::vector<PassCall>& calls) : m_calls(calls) {}
    kz::graphics::ShaderRenderer* create(kz::graphics::Shader* shader) override { return new RecordingPass(shader, m_calls); }
    std::vector<PassCall>& m_calls;
};

// A mesh part, resident or streamed in by its cache on demand.
class PartMesh : public PolygonMesh {
public:
    explicit PartMesh(bool resident)
    {
        auto* indices = new kz::graphics::IndexBuffer(nullptr, false, false);
        indices->setPrimitiveCount(2);
        replaceBuffers(new zvtest::RecordingVertexBuffer(), indices);
        setLoaded(resident);
        setSize(16);
    }
    bool load() override
    {
        ++m_loads;
        return true;
    }
    bool unload() override { return true; }
    void markLoaded(bool loaded) { setLoaded(loaded); }
    int m_loads = 0;
};

class DeferredFrameTest : public testing::Test {
protected:
    void SetUp() override
    {
        kz::registerService(static_cast<kz::graphics::TextureManager*>(&m_textures), kz::ServiceTextureManager);
        kz::registerService(&m_materials, kz::ServiceMaterialManager);
        kz::registerService(static_cast<kz::graphics::Renderer*>(&m_renderer), kz::ServiceRenderer);
        kz::graphics::GraphicConfig::setInstance(&m_config);
        m_config.m_featureLevel = 3;
        m_config.m_videoMemoryMB = 1024;
        m_materials.registerShaderRendererFactory(kz::String("TestPass").hash(), new RecordingPassFactory(m_calls));
        m_camera.setPosition(kz::Vector3<float>(0, 2, -10));
        m_camera.lookAt(kz::Vector3<float>(0, 0, 0));
        m_camera.setFieldOfView(1.0f);
        m_camera.setAspectFactor(0.5f);
        m_camera.updateTransformMatrix();
        m_camera.updateMatrices();
    }
    void TearDown() override
    {
        for (MeshObject* object : m_objects)
            object->release();
        for (PolygonMeshContainer* container : m_containers)
            container->release();
        for (kz::graphics::Shader* shader : m_shaders)
            shader->release();
        kz::graphics::GraphicConfig::setInstance(nullptr);
    }

    std::unique_ptr<Deferred> makeRenderer(int32_t width = 160, int32_t height = 90)
    {
        m_culler = new ListCuller();
        auto renderer = std::make_unique<Deferred>(width, height, m_culler);
        renderer->setMainCamera(&m_camera);
        renderer->setClock([] { return s_now; });
        return renderer;
    }
    kz::graphics::Shader* passShader(const char* name = "shaders/test.sd")
    {
        auto* shader = new kz::graphics::Shader(kz::String(name));
        shader->setRendererName(kz::String("TestPass"));
        shader->initialize(&m_materials);
        m_shaders.push_back(shader);
        return shader;
    }
    // A container whose layer holds each part over the band range given (near, far).
    PolygonMeshContainer* container(const std::vector<std::pair<PolygonMesh*, std::pair<float, float>>>& parts,
                                    kz::graphics::Shader* shader, int32_t layer = 0)
    {
        auto* made = new PolygonMeshContainer();
        for (const auto& [part, range] : parts) {
            const int32_t slot = made->addMesh(layer, part, {0, 0, 0, 0}, range.first, range.second, false);
            made->setShaderOverride(layer, slot, shader, false);
        }
        made->buildDrawList();
        m_containers.push_back(made);
        return made;
    }
    MeshObject* object(PolygonMeshContainer* mesh, int32_t lod = 0)
    {
        auto* made = new MeshObject();
        made->setMesh(mesh);
        made->setLevelOfDetail(lod);
        made->updateTransformMatrix();
        m_objects.push_back(made);
        m_culler->m_objects.push_back(made);
        return made;
    }
    // Culls, prepares and renders one frame with the frame counter advanced first.
    void frame(Deferred& renderer, uint32_t flags = Deferred::kFlagShadows, bool cull = true)
    {
        renderer.advanceFrame();
        if (cull) {
            renderer.getVisibility()->requestView(&m_camera, Deferred::kMainView, 0);
            renderer.getVisibility()->cull(0, 0);
            renderer.getVisibility()->waitForCulling();
        }
        m_renderer.m_events.clear();
        m_renderer.m_work.clear();
        renderer.prepareFrame(nullptr, nullptr, nullptr, flags);
        renderer.renderFrame();
    }

    static inline uint32_t s_now = 0;
    kz::ServiceRegistry m_registry;
    zvtest::CountingTextures m_textures;
    zvtest::RecordingBackEnd m_backEnd;
    kz::graphics::MaterialManager m_materials{0, &m_backEnd};
    zvtest::RecordingRenderStateCache m_cache;
    EventRenderer m_renderer;
    zvtest::NoDisplay m_display;
    kz::graphics::GraphicConfig m_config{m_display};
    Camera m_camera;
    ListCuller* m_culler = nullptr;
    std::vector<PassCall> m_calls;
    std::vector<MeshObject*> m_objects;
    std::vector<PolygonMeshContainer*> m_containers;
    std::vector<kz::graphics::Shader*> m_shaders;
};

std::vector<std::string> frameEvents(bool pageRequestFirst, bool shadows, bool ssao, bool fxaa)
{
    std::vector<std::string> events = {"VT page request", "SDSM depth bounds downsample"};
    (void)pageRequestFirst;
    if (shadows)
        events.push_back("ShadowMaps");
    events.insert(events.end(), {"Deferred G-buffers", "Deferred G-buffers/Objects",
                                 "Deferred G-buffers/Post meshes(except water)"});
    if (ssao)
        events.push_back("Deferred G-buffers/SSAO");
    events.insert(events.end(),
                  {"Deferred G-buffers/Billboards and impostors", "Deferred G-buffers/Light streaks",
                   "Deferred G-buffers/Resolve", "Deferred lighting", "Sky", "Reflection", "Post meshes",
                   "Low res effects (4xMSAA hack)", "Low res effects (4xMSAA hack)/Particles and light streaks",
                   "Low res effects (4xMSAA hack)/Particles and light streaks/Light streaks", "FogParticleCombine",
                   "FogParticleCombine/Resolve final image", "Tonemap downsample", "Post processing"});
    if (fxaa)
        events.push_back("Antialiasing (FXAA)");
    events.push_back("Render Transform Handles");
    return events;
}

TEST_F(DeferredFrameTest, EventSequenceFollowsTheSettings)
{
    struct Case {
        const char* name;
        uint32_t flags;
        bool ssao, lowResolution;
        int32_t fxaa;
        int32_t extraFrames; // frames run before the one looked at: its parity
    };
    const Case cases[] = {
        {"shadows on", Deferred::kFlagShadows, true, false, -1, 0},
        {"shadows off", 0, true, false, -1, 0},
        {"ssao off", Deferred::kFlagShadows, false, false, -1, 0},
        {"low resolution particles", Deferred::kFlagShadows, true, true, -1, 0},
        {"fxaa 3", Deferred::kFlagShadows, true, false, 3, 0},
        {"odd frame", Deferred::kFlagShadows, true, false, -1, 1},
        {"odd frame, camera cut", Deferred::kFlagShadows | Deferred::kFlagCameraCut, true, false, -1, 1},
    };
    PolygonMesh* part = new PartMesh(true);
    kz::graphics::Shader* shader = passShader();
    PolygonMeshContainer* shared = container({{part, {0.0f, 65536.0f}}}, shader, Deferred::kPassPageRequest);
    part->release();
    for (const Case& c : cases) {
        m_objects.clear();
        auto renderer = makeRenderer();
        object(shared);
        renderer->setAdvancedEffectsSsao(c.ssao);
        renderer->setLowResolutionParticles(c.lowResolution);
        renderer->setFxaaPreset(c.fxaa);
        for (int32_t i = 0; i < c.extraFrames; ++i)
            frame(*renderer, c.flags);
        frame(*renderer, c.flags);
        const bool shadows = (c.flags & Deferred::kFlagShadows) != 0;
        EXPECT_EQ(m_renderer.m_events, frameEvents(true, shadows, c.ssao, c.fxaa >= 0)) << c.name;
        // The request pass is empty on odd frames outside camera cuts.
        const bool requestDrawn = c.extraFrames % 2 == 0 || (c.flags & Deferred::kFlagCameraCut) != 0;
        int32_t requestWork = 0;
        for (const std::string& work : m_renderer.m_work)
            requestWork += work.rfind("VT page request:", 0) == 0 ? 1 : 0;
        EXPECT_EQ(requestWork, requestDrawn ? 4 : 0) << c.name; // targets, clear, draw, copy
        EXPECT_EQ(renderer->isShadowsOn(), shadows);
        for (MeshObject* object : m_objects)
            object->release();
        m_objects.clear();
        renderer.reset();
    }
}

TEST_F(DeferredFrameTest, RequestReadBacksAfterThreePassesThenTheOldest)
{
    auto renderer = makeRenderer();
    float focus[2] = {7, 7};
    for (int32_t pass = 0; pass < 3; ++pass) {
        EXPECT_EQ(renderer->fetchRequests(focus), nullptr) << pass;
        frame(*renderer, 0);
        frame(*renderer, 0); // odd: no request pass
    }
    EXPECT_EQ(renderer->fetchRequests(focus), renderer->getTarget(Deferred::TargetPageReadBack0));
    EXPECT_EQ(focus[0], 0.0f);
    frame(*renderer, 0);
    EXPECT_EQ(renderer->fetchRequests(focus), renderer->getTarget(Deferred::Target(Deferred::TargetPageReadBack0 + 1)));
    // Each pass copied its target into the next read-back of the ring.
    ASSERT_FALSE(m_renderer.m_copies.empty());
}

TEST_F(DeferredFrameTest, NoVisibleSetDrawsNothing)
{
    auto renderer = makeRenderer();
    frame(*renderer, Deferred::kFlagShadows, false);
    EXPECT_FALSE(renderer->isPrepared());
    EXPECT_TRUE(m_renderer.m_events.empty());
    EXPECT_TRUE(m_renderer.m_work.empty());
}

TEST_F(DeferredFrameTest, LodChoiceUsesResidentPartsAndTouchesTheWanted)
{
    kz::graphics::BudgetCache cache(1 << 20, false);
    auto* near = new PartMesh(false);
    auto* middle = new PartMesh(true);
    auto* far = new PartMesh(true);
    cache.registerObject(near);
    kz::graphics::Shader* shader = passShader();
    // Bands: near 0, middle 1, far 15.
    PolygonMeshContainer* mesh =
        container({{near, {0.0f, 2.0f}}, {middle, {2.0f, 4.0f}}, {far, {32768.0f, 65536.0f}}}, shader);
    EXPECT_EQ(Deferred::chooseLod(*mesh, 0, 0), 1);
    EXPECT_EQ(Deferred::chooseLod(*mesh, 0, 1), 1);
    EXPECT_EQ(Deferred::chooseLod(*mesh, 0, 20), 15);
    // Nothing resident from the wanted one up: the wanted one.
    EXPECT_EQ(Deferred::chooseLod(*mesh, 1, 3), 3);

    struct Case {
        int32_t lod;
        PolygonMesh* drawn;
        int loads;
    };
    for (const Case& c : {Case{0, middle, 1}, Case{20, far, 0}}) {
        auto renderer = makeRenderer();
        object(mesh, c.lod);
        near->markLoaded(false);
        near->m_loads = 0;
        m_calls.clear();
        frame(*renderer, 0);
        ASSERT_EQ(m_calls.size(), 1u) << c.lod;
        EXPECT_EQ(m_calls[0].part, c.drawn);
        EXPECT_EQ(m_calls[0].frameId, renderer->getFrameId());
        EXPECT_EQ(near->m_loads, c.loads) << c.lod;
        EXPECT_EQ(renderer->getDrawCount(), 1u);
        EXPECT_EQ(renderer->getFaceCount(), 2u);
        m_culler->m_objects.clear();
    }
    cache.unregisterObject(near);
    near->release();
    middle->release();
    far->release();
}

TEST_F(DeferredFrameTest, BonesTakeTheFirst24AndIdentityForMissingOnes)
{
    auto* part = new PartMesh(true);
    for (int32_t i = 0; i < 30; ++i)
        part->setBone(i, 100 + i);
    auto* plain = new PartMesh(true);
    kz::graphics::Shader* shader = passShader();
    PolygonMeshContainer* skinned = container({{part, {0.0f, 65536.0f}}}, shader);
    PolygonMeshContainer* rigid = container({{plain, {0.0f, 65536.0f}}}, shader);
    auto renderer = makeRenderer();
    MeshObject* withBones = object(skinned);
    auto* bone = new kz::graphics::BoneObject();
    bone->setBoneId(105);
    bone->setPosition(kz::Vector3<float>(1, 2, 3));
    bone->updateTransformMatrix();
    withBones->addBone(bone);
    MeshObject* without = object(rigid);
    without->setPosition(kz::Vector3<float>(4, 5, 6));
    without->updateTransformMatrix();
    frame(*renderer, 0);
    ASSERT_EQ(m_calls.size(), 2u);
    kz::Matrix<float> identity;
    identity.setIdentity();
    ASSERT_EQ(m_calls[0].bones.size(), 24u);
    for (int32_t i = 0; i < 24; ++i) {
        const kz::Matrix<float>& expected = i == 5 ? *bone->getSkinningMatrix(0) : identity;
        EXPECT_EQ(m_calls[0].bones[size_t(i)], expected) << i;
    }
    EXPECT_NE(*bone->getSkinningMatrix(0), identity);
    ASSERT_EQ(m_calls[1].bones.size(), 1u);
    EXPECT_EQ(m_calls[1].bones[0], without->getTransformMatrix());
    withBones->removeBone(bone);
    bone->release();
    part->release();
    plain->release();
}

TEST_F(DeferredFrameTest, WaterObjectsGetTheReflectionFlagOfTheirPlane)
{
    auto* part = new PartMesh(true);
    kz::graphics::Shader* water = passShader("shaders/geometryparallaxwaterpc.sd");
    PolygonMeshContainer* mesh = container({{part, {0.0f, 65536.0f}}}, water, Deferred::kPassPost);
    ASSERT_TRUE(mesh->hasWater());
    auto renderer = makeRenderer();
    MeshObject* lake = object(mesh);
    frame(*renderer, 0);
    ASSERT_EQ(m_calls.size(), 1u); // drawn by "Post meshes" only, not by the pass that skips water
    EXPECT_EQ(m_calls[0].waterFlag, 0);
    Deferred::PlaneRecord& plane = renderer->getPlaneRecord(6);
    plane.m_objects[0] = lake;
    plane.m_count = 1;
    m_calls.clear();
    frame(*renderer, 0);
    ASSERT_EQ(m_calls.size(), 1u);
    EXPECT_EQ(m_calls[0].waterFlag, 1);
    part->release();
}

TEST_F(DeferredFrameTest, PassConstantsAndAnimationTime)
{
    struct Case {
        int32_t tier;
        uint32_t memory;
        float scale;
    };
    auto renderer = makeRenderer();
    for (const Case& c : {Case{3, 450, 1.0f / 32.0f}, Case{3, 451, 1.0f / 64.0f}, Case{1, 4096, 1.0f / 32.0f},
                          Case{2, 451, 1.0f / 64.0f}}) {
        m_config.m_featureLevel = c.tier;
        m_config.m_videoMemoryMB = c.memory;
        Deferred::PassConstants record{};
        renderer->fillPassConstants(record);
        EXPECT_EQ(record.m_texelScale, c.scale) << c.tier << " " << c.memory;
    }
    static_assert(sizeof(Deferred::PassConstants) == 15 * 16);

    s_now = 1000;
    frame(*renderer, 0);
    Deferred::PassConstants record{};
    renderer->fillPassConstants(record);
    EXPECT_EQ(std::vector<float>(record.m_view, record.m_view + 16),
              std::vector<float>(&m_camera.getView().m[0][0], &m_camera.getView().m[0][0] + 16));
    EXPECT_NEAR(record.m_cameraPosition[1], 2.0f, 1e-4f);
    EXPECT_NEAR(record.m_cameraPosition[2], -10.0f, 1e-4f);
    EXPECT_EQ(renderer->getAnimationTime(), 0.0f);
    const float t = std::tan(0.5f), w = t / 0.5f;
    EXPECT_FLOAT_EQ(renderer->getCornerRays()[0][0], -w);
    EXPECT_FLOAT_EQ(renderer->getCornerRays()[3][1], -t);
    struct Step {
        uint32_t advance;
        float time;
    };
    for (const Step& step : {Step{999000, 999.0f}, Step{500, 999.5f}, Step{1500, 1.0f}, Step{250, 1.25f}}) {
        s_now += step.advance;
        frame(*renderer, 0);
        EXPECT_NEAR(renderer->getAnimationTime(), step.time, 1e-3f) << s_now;
    }
    s_now = 0;
}

} // namespace

TEST_F(DeferredFrameTest, SkySurroundsTheCameraAndDropsItsConstantsOncePerRefresh)
{
    kz::graphics::engine::ObjectConstantManager constants;
    kz::registerService(&constants, kz::ServiceObjectConstantManager);
    auto* part = new PartMesh(true);
    kz::graphics::Shader* shader = passShader("shaders/sky.sd");
    kz::graphics::ConstantBufferRange range;
    range.m_sizePS = 4;
    shader->getConstantBufferRanges().push_back(range);
    PolygonMeshContainer* dome = container({{part, {0.0f, 65536.0f}}}, shader);
    auto renderer = makeRenderer();
    // Not in the visible set: only the sky step draws it.
    auto* sky = new MeshObject();
    sky->setMesh(dome);
    m_objects.push_back(sky);
    m_camera.setFar(750.0f);

    // Without a sky object the step draws nothing.
    frame(*renderer, 0);
    EXPECT_TRUE(m_calls.empty());

    renderer->setSkyObject(sky);
    // Whether the buffer cached before a frame survives it.
    auto cachedSurvives = [&] {
        if (constants.findConstantBuffer(part, sky) == nullptr)
            EXPECT_NE(constants.createShaderConstantBuffer(part, sky, shader, 0, true), nullptr);
        m_calls.clear();
        frame(*renderer, 0);
        constants.update();
        return constants.findConstantBuffer(part, sky) != nullptr;
    };
    EXPECT_FALSE(cachedSurvives());
    ASSERT_EQ(m_calls.size(), 1u);
    EXPECT_EQ(m_calls[0].part, part);
    const auto workIt = std::find(m_renderer.m_work.begin(), m_renderer.m_work.end(), "Sky:draw");
    EXPECT_NE(workIt, m_renderer.m_work.end());
    const kz::Vector3<float>& at = sky->getPosition();
    EXPECT_NEAR(at.x, 0.0f, 1e-4f);
    EXPECT_NEAR(at.y, 2.0f, 1e-4f);
    EXPECT_NEAR(at.z, -10.0f, 1e-4f);
    EXPECT_EQ(sky->getScale().x, 1500.0f);
    EXPECT_EQ(sky->getScale().y, 1500.0f);
    EXPECT_EQ(sky->getScale().z, 1500.0f);
    EXPECT_NEAR(sky->getTransformMatrix().m[3][1], 2.0f, 1e-4f);
    EXPECT_NEAR(sky->getTransformMatrix().m[0][0], 1500.0f, 1e-2f);
    EXPECT_TRUE(renderer->isSkyRefreshed());

    // Later frames keep the cache until the environment marks the sky stale.
    EXPECT_TRUE(cachedSurvives());
    EXPECT_TRUE(cachedSurvives());
    renderer->setSkyRefreshed(false);
    EXPECT_FALSE(cachedSurvives());
    EXPECT_TRUE(cachedSurvives());

    renderer.reset();
    part->release();
    kz::unregisterService(kz::ServiceObjectConstantManager);
}
