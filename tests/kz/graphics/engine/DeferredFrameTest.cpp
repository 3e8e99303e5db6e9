/*
 * Runs a deferred scene renderer through whole frames against doubles and checks what it did: the
 * order of its profiling events, draws and copies, the constants it hands to passes, its cascades,
 * and the lights and shadow slots it picks. The fixture sets up services, a camera and an
 * event-logging renderer; its helpers build shaders, mesh containers, objects and lights. Objects
 * and lights reach a frame through the culler, which copies them into the views, while a recording
 * pass logs what each drawn part was given. Since makeRenderer replaces the culler, it has to come
 * before the object and light calls meant for that renderer.
 */
#include "kz/graphics/engine/kzBoneObject.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/kzLightObject.h"
#include "kz/graphics/engine/kzMeshObject.h"
#include "kz/graphics/engine/kzObjectConstantManager.h"
#include "kz/graphics/engine/kzPolygonMeshContainer.h"
#include "kz/graphics/engine/kzPostRenderCallback.h"
#include "kz/graphics/engine/kzSceneRendererDeferredX.h"
#include "kz/graphics/engine/kzVisibilityCullerMulti.h"
#include "kz/graphics/engine/kzVisibilityManager.h"
#include "kz/graphics/engine/kzWorldFrameJoins.h"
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
#include <array>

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
    // The name is pushed before the path is joined, so the path ends in the event itself: "SSAO"
    // opened inside "Deferred G-buffers" is logged as "Deferred G-buffers/SSAO". A parent is
    // therefore logged once, at its opening, ahead of its children.
    void beginEvent(const char* name, int32_t) override
    {
        m_stack.push_back(name);
        std::string path;
        for (const std::string& part : m_stack)
            path += (path.empty() ? "" : "/") + part;
        m_events.push_back(path);
    }
    // Each end must match an open begin: pop_back on an empty stack is undefined.
    void endEvent() override { m_stack.pop_back(); }
    void setRenderTargets(uint32_t, Texture* const*, Texture*) override { note("targets"); }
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
    // Work is filed under the innermost event's own name, not its path, so a draw of the sky step
    // reads "Sky:draw". Work done outside an event starts with a bare ":".
    void note(const char* what) { m_work.push_back((m_stack.empty() ? std::string() : m_stack.back()) + ":" + what); }

    // The two logs are cleared by the frame helpers before a frame is prepared; the stack is not,
    // so it must be back to empty when a frame ends.
    std::vector<std::string> m_stack, m_events, m_work;
    // Draws and copies are not cleared between frames; they add up over the life of the fixture.
    std::vector<std::pair<PolygonMesh*, uint32_t>> m_drawn;
    std::vector<std::pair<Texture*, Texture*>> m_copies;
    kz::graphics::Colour8 m_clearColour;
};


// Puts the objects of the test into the main view's mesh list.
class ListCuller : public kz::graphics::engine::VisibilityCullerMulti {
public:
    ListCuller() : VisibilityCullerMulti(nullptr) {}
    // There is no visibility test here: each view passed in, shadow views included, gets the same
    // objects and lights. Whatever a test then finds dropped was dropped by the renderer's own
    // selection.
    void cull(View* const* views, int32_t count) override
    {
        for (int32_t i = 0; i < count; ++i) {
            for (kz::BaseObject* object : m_objects)
                views[i]->currentList(View::kMeshes).append(object);
            for (kz::BaseObject* light : m_lights)
                views[i]->currentList(View::kLights).append(light);
        }
    }
    // Plain pointers without a reference: the fixture's own lists hold those, so an object taken
    // off here stays alive.
    std::vector<kz::BaseObject*> m_objects;
    std::vector<kz::BaseObject*> m_lights;
};

// What a pass saw in setupObject and setupPass.
struct PassCall {
    PolygonMesh* part;
    uint32_t frameId;
    // Values, not pointers: the pass state only points at its matrices, and the test compares them
    // after the frame, when that state may already describe another part.
    std::vector<kz::Matrix<float>> bones;
    // Stays -1 until setupPass runs for the same part, which tells "no water record" apart from a
    // flag of 0.
    int32_t waterFlag = -1;
};

// Pass that draws nothing itself and appends one PassCall for each setupObject. The list belongs
// to the fixture, so the records outlive the pass.
struct RecordingPass : kz::graphics::ShaderRenderer {
    RecordingPass(kz::graphics::Shader* shader, std::vector<PassCall>& calls) : ShaderRenderer(shader), m_calls(calls) {}
    void setupObject(kz::graphics::engine::SceneRenderer* renderer, kz::graphics::Material*, kz::graphics::GraphicsObject*,
                     PolygonMesh* part, int32_t, uint32_t, uint32_t frameId, uint32_t) override
    {
        PassCall call{part, frameId, {}};
        // The bone count of the pass state bounds the copy: 24 for the skinned part of the bone
        // test, 1 for the rigid one.
        const auto& state = renderer->getPassState();
        for (int32_t i = 0; i < state.m_boneCount; ++i)
            call.bones.push_back(*state.m_bones[i]);
        m_calls.push_back(call);
    }
    // Writes into the newest record, so setupObject must have run before: back() on an empty list
    // is undefined. The untyped record is read as a water record, which fits the water shader of
    // the test that looks at the flag.
    void setupPass(const void* record, uint8_t) override
    {
        m_calls.back().waterFlag = static_cast<const Deferred::WaterPassRecord*>(record)->m_reflectionFlag;
    }
    std::vector<PassCall>& m_calls;
};

// Hands a new RecordingPass to the caller for each shader; they share one list, so calls from
// different shaders end up in the order they were made.
struct RecordingPassFactory : kz::graphics::ShaderRendererFactoryBase {
    explicit RecordingPassFactory(std::vector<PassCall>& calls) : m_calls(calls) {}
    kz::graphics::ShaderRenderer* create(kz::graphics::Shader* shader) override { return new RecordingPass(shader, m_calls); }
    std::vector<PassCall>& m_calls;
};

// A mesh part, resident or streamed in by its cache on demand.
class PartMesh : public PolygonMesh {
public:
    // Two primitives are what the level-of-detail test later expects as the face count of a single
    // draw. The buffers are doubles or created without a source, so no mesh file is needed.
    explicit PartMesh(bool resident)
    {
        auto* indices = new kz::graphics::IndexBuffer(nullptr, false, false);
        indices->setPrimitiveCount(2);
        replaceBuffers(new zvtest::RecordingVertexBuffer(), indices);
        setLoaded(resident);
        setSize(16);
    }
    // Counts the request and reports success but leaves the part unloaded. A test can thus see
    // that a load was asked for while the renderer still has to do without the part.
    bool load() override
    {
        ++m_loads;
        return true;
    }
    bool unload() override { return true; }
    // Lets a test change residency after construction, in place of a real load finishing.
    void markLoaded(bool loaded) { setLoaded(loaded); }
    int m_loads = 0;
};

// Common set-up for the frame tests. The helpers keep one reference to each shader, container,
// object and light they make and TearDown gives it back; a renderer is a local of the test body,
// so it is gone before that happens.
class DeferredFrameTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Registered as the base type: a pointer to a derived class need not equal the pointer to
        // its base.
        kz::registerService(static_cast<kz::graphics::TextureManager*>(&m_textures), kz::ServiceTextureManager);
        kz::registerService(&m_materials, kz::ServiceMaterialManager);
        kz::registerService(static_cast<kz::graphics::Renderer*>(&m_renderer), kz::ServiceRenderer);
        kz::graphics::GraphicConfig::setInstance(&m_config);
        // Level 3 with 1024 MB is the upper side of the limits that PassConstantsAndAnimationTime
        // walks across; that test overwrites both values.
        m_config.m_featureLevel = 3;
        m_config.m_videoMemoryMB = 1024;
        // The key is the hash of the same name that passShader gives its shaders. It must be
        // registered before a shader is initialized against this material manager.
        m_materials.registerShaderRendererFactory(kz::String("TestPass").hash(), new RecordingPassFactory(m_calls));
        // Several tests count on this place: distances to lights are measured from (0, 2, -10),
        // and the sky must end up there.
        m_camera.setPosition(kz::Vector3<float>(0, 2, -10));
        m_camera.lookAt(kz::Vector3<float>(0, 0, 0));
        // Field of view 1.0 and aspect factor 0.5 feed the corner rays: the half height is
        // tan(0.5), about 0.546, and the half width that value / 0.5, about 1.093.
        m_camera.setFieldOfView(1.0f);
        m_camera.setAspectFactor(0.5f);
        m_camera.updateTransformMatrix();
        m_camera.updateMatrices();
    }
    void TearDown() override
    {
        // The refresh switch is static, so a test that turned it on would otherwise change the
        // cascades of the tests after it.
        Deferred::setShadowRefresh(false);
        for (kz::graphics::engine::LightObject* light : m_lights)
            light->release();
        for (MeshObject* object : m_objects)
            object->release();
        for (PolygonMeshContainer* container : m_containers)
            container->release();
        for (kz::graphics::Shader* shader : m_shaders)
            shader->release();
        // The configuration is a member of the fixture and dies with it, so the global pointer to
        // it has to go first.
        kz::graphics::GraphicConfig::setInstance(nullptr);
    }

    // Makes a renderer with a new, empty culler and points m_culler at it. Objects and lights
    // added for an earlier renderer are not carried over, so a loop that makes one renderer per
    // case must add them again.
    std::unique_ptr<Deferred> makeRenderer(int32_t width = 160, int32_t height = 90)
    {
        m_culler = new ListCuller();
        auto renderer = std::make_unique<Deferred>(width, height, m_culler);
        renderer->setMainCamera(&m_camera);
        // The clock reads the static s_now, which lets a test move time between frames by
        // assigning to it.
        renderer->setClock([] { return s_now; });
        return renderer;
    }
    // The name matters beyond a label: with the water shader's name the container reports
    // hasWater(). The renderer name is set before initialize, so that the material manager can
    // find the recording factory by it.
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
            // The slot returned by addMesh is what ties the shader override to this very part; the
            // parts of one layer need not differ in anything but their range.
            const int32_t slot = made->addMesh(layer, part, {0, 0, 0, 0}, range.first, range.second, false);
            made->setShaderOverride(layer, slot, shader, false);
        }
        // Built once, after the loop, so that the list takes in the parts and their overrides
        // together.
        made->buildDrawList();
        m_containers.push_back(made);
        return made;
    }
    // Makes an object for the current culler and lists it twice: in m_objects for its release, in
    // the culler for drawing. A renderer must have been made first, since m_culler is null until
    // then.
    MeshObject* object(PolygonMeshContainer* mesh, int32_t lod = 0)
    {
        auto* made = new MeshObject();
        made->setMesh(mesh);
        // Both indices get the same level, so the part chosen does not depend on which of them the
        // renderer reads.
        made->setLevelOfDetail(lod, 0);
        made->setLevelOfDetail(lod, 1);
        made->updateTransformMatrix();
        m_objects.push_back(made);
        m_culler->m_objects.push_back(made);
        return made;
    }
    // Culls, prepares and renders one frame with the frame counter advanced first.
    void frame(Deferred& renderer, uint32_t flags = Deferred::kFlagShadows, bool cull = true)
    {
        // The first advance gives counter 0, so the first frame is an even one and has a
        // page-request pass.
        renderer.advanceFrame();
        if (cull) {
            // With cull false no view is requested, which leaves the preparation without a visible
            // set; NoVisibleSetDrawsNothing uses this.
            renderer.getVisibility()->requestView(&m_camera, Deferred::kMainView, 0);
            renderer.getVisibility()->cull(0, 0);
            renderer.getVisibility()->waitForCulling();
        }
        // Cleared after the culling and before the preparation, so the logs describe this frame
        // alone. The pass calls are left, and a test that counts them over several frames clears
        // them itself.
        m_renderer.m_events.clear();
        m_renderer.m_work.clear();
        renderer.prepareFrame(nullptr, nullptr, nullptr, flags);
        renderer.renderFrame();
    }

    // A light of the type (0 sun, 1 point, 2 spot) at the position, white, visible to every view.
    kz::graphics::engine::LightObject* light(int32_t type, const kz::Vector3<float>& at, float radius = 1.0f,
                                             float brightness = 1.0f)
    {
        // Like object(), this needs a renderer made before, because the light also goes into the
        // current culler's list.
        auto* made = new kz::graphics::engine::LightObject();
        made->setLightType(type);
        made->setPosition(at);
        made->setRadius(radius);
        made->setDirection(kz::Vector3<float>(0.3f, -1.0f, 0.2f));
        // Equal red, green and blue, so the brightness argument alone decides whether the
        // selection keeps the light: 0.003 is too dim even at distance 5.
        made->setColor(0, kz::Color(brightness, brightness, brightness, 1.0f));
        made->m_cutoff = 1.0f;
        made->updateTransformMatrix();
        m_lights.push_back(made);
        m_culler->m_lights.push_back(made);
        return made;
    }
    // One frame whose shadow views, asked for by the preparation, are culled before the drawing.
    void shadowFrame(Deferred& renderer, uint32_t flags = Deferred::kFlagShadows)
    {
        // Like frame(), but with a second round of culling between preparing and rendering. The
        // shadow views exist only once prepareFrame has asked for them; without that round their
        // lists would not be filled for the drawing.
        renderer.advanceFrame();
        renderer.getVisibility()->requestView(&m_camera, Deferred::kMainView, 0);
        renderer.getVisibility()->cull(0, 0);
        renderer.getVisibility()->waitForCulling();
        m_renderer.m_events.clear();
        m_renderer.m_work.clear();
        renderer.prepareFrame(nullptr, nullptr, nullptr, flags);
        renderer.getVisibility()->cull(0, 0);
        renderer.getVisibility()->waitForCulling();
        renderer.renderFrame();
    }
    // Ends one case's lights so the next can start. The current culler still lists the released
    // pointers, so makeRenderer has to follow before another frame is culled.
    void dropLights()
    {
        for (kz::graphics::engine::LightObject* made : m_lights)
            made->release();
        // Emptied so that TearDown does not release the same lights a second time.
        m_lights.clear();
    }
    // Counts exact matches of "event:what" in the last frame. The event is the innermost name, so
    // work inside a nested event is not counted for its parent.
    int32_t workIn(const char* event, const char* what) const
    {
        return int32_t(std::count(m_renderer.m_work.begin(), m_renderer.m_work.end(), std::string(event) + ":" + what));
    }

    // Static so that the clock lambda can read it without a capture. It therefore outlives a test,
    // and one that changes it must set it back to 0.
    static inline uint32_t s_now = 0;
    // Members are built in this order and destroyed in reverse. The registry comes first and so
    // outlives the services registered in it; the back end precedes the material manager that
    // takes its address, and the display precedes the configuration.
    kz::ServiceRegistry m_registry;
    zvtest::CountingTextures m_textures;
    zvtest::RecordingBackEnd m_backEnd;
    kz::graphics::MaterialManager m_materials{0, &m_backEnd};
    zvtest::RecordingRenderStateCache m_cache;
    EventRenderer m_renderer;
    zvtest::NoDisplay m_display;
    kz::graphics::GraphicConfig m_config{m_display};
    Camera m_camera;
    // The culler of the newest renderer, kept only to fill its lists; the fixture does not delete
    // it.
    ListCuller* m_culler = nullptr;
    // Grows over frames and renderers until a test clears it.
    std::vector<PassCall> m_calls;
    std::vector<MeshObject*> m_objects;
    std::vector<kz::graphics::engine::LightObject*> m_lights;
    std::vector<PolygonMeshContainer*> m_containers;
    std::vector<kz::graphics::Shader*> m_shaders;
};

// Builds the exact event list of a frame, in order. Three groups depend on the settings:
// "ShadowMaps" before the G-buffers, the SSAO group inside them, and FXAA just before the
// transform handles. The other events are expected whatever the settings, even where a step has no
// work.
std::vector<std::string> frameEvents(bool pageRequestFirst, bool shadows, bool ssao, bool fxaa)
{
    std::vector<std::string> events = {"VT page request", "SDSM depth bounds downsample"};
    (void)pageRequestFirst;
    if (shadows)
        events.push_back("ShadowMaps");
    events.insert(events.end(), {"Deferred G-buffers", "Deferred G-buffers/Objects",
                                 "Deferred G-buffers/Post meshes(except water)"});
    // These sit after the post meshes and before the billboards; the list is compared as a whole,
    // so their place counts as much as their presence.
    if (ssao)
        events.insert(events.end(), {"Deferred G-buffers/SSAO", "Deferred G-buffers/SSAO/Downsample",
                                     "Deferred G-buffers/SSAO/SSAO", "Deferred G-buffers/SSAO/Blur"});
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

// Runs each combination of settings on a fresh renderer, then compares the events of the last
// frame with frameEvents and counts the work of the page-request pass.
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
    // Placed on the page-request layer, so that this pass has one draw to make on the frames where
    // it runs.
    PolygonMeshContainer* shared = container({{part, {0.0f, 65536.0f}}}, shader, Deferred::kPassPageRequest);
    // The container keeps the part alive from here on; the frames below still draw it.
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
        // Only this frame is checked, as it clears the logs of the ones before. One extra frame
        // moves it from counter 0 to counter 1, an odd frame.
        frame(*renderer, c.flags);
        const bool shadows = (c.flags & Deferred::kFlagShadows) != 0;
        // The same list is expected on odd frames: the request event still opens when nothing is
        // done inside it.
        EXPECT_EQ(m_renderer.m_events, frameEvents(true, shadows, c.ssao, c.fxaa >= 0)) << c.name;
        // The request pass is empty on odd frames outside camera cuts.
        const bool requestDrawn = c.extraFrames % 2 == 0 || (c.flags & Deferred::kFlagCameraCut) != 0;
        int32_t requestWork = 0;
        // rfind at position 0 is a starts-with test, so each kind of work filed under the request
        // event counts. The odd frame gives 0, the odd frame with a camera cut 4.
        for (const std::string& work : m_renderer.m_work)
            requestWork += work.rfind("VT page request:", 0) == 0 ? 1 : 0;
        EXPECT_EQ(requestWork, requestDrawn ? 4 : 0) << c.name; // targets, clear, draw, copy
        EXPECT_EQ(renderer->isShadowsOn(), shadows);
        // The next case makes its own object for its own culler, so this one is released now and
        // taken off the list TearDown walks.
        for (MeshObject* object : m_objects)
            object->release();
        m_objects.clear();
        renderer.reset();
    }
}

// Request passes run on frames 0, 2 and 4. Until the third has run fetchRequests yields null;
// after it the first read-back is handed out, and one more pass makes the second one due.
TEST_F(DeferredFrameTest, RequestReadBacksAfterThreePassesThenTheOldest)
{
    auto renderer = makeRenderer();
    // Starts at 7 so that the 0 expected later can only come from fetchRequests writing it.
    float focus[2] = {7, 7};
    for (int32_t pass = 0; pass < 3; ++pass) {
        EXPECT_EQ(renderer->fetchRequests(focus), nullptr) << pass;
        frame(*renderer, 0);
        frame(*renderer, 0); // odd: no request pass
    }
    EXPECT_EQ(renderer->fetchRequests(focus), renderer->getTarget(Deferred::TargetPageReadBack0));
    EXPECT_EQ(focus[0], 0.0f);
    // Frame 6, an even one: the fourth request pass, which moves the fetch on to the next
    // read-back.
    frame(*renderer, 0);
    EXPECT_EQ(renderer->fetchRequests(focus), renderer->getTarget(Deferred::Target(Deferred::TargetPageReadBack0 + 1)));
    // Each pass copied its target into the next read-back of the ring.
    ASSERT_FALSE(m_renderer.m_copies.empty());
}

TEST_F(DeferredFrameTest, NoVisibleSetDrawsNothing)
{
    auto renderer = makeRenderer();
    // Shadows are requested, yet without a visible set even the event names must not show up.
    frame(*renderer, Deferred::kFlagShadows, false);
    EXPECT_FALSE(renderer->isPrepared());
    EXPECT_TRUE(m_renderer.m_events.empty());
    EXPECT_TRUE(m_renderer.m_work.empty());
}

// Checks the choice of level first by itself and then through drawn frames. A part that is wanted
// but not resident is asked for, and a coarser resident one is drawn meanwhile.
TEST_F(DeferredFrameTest, LodChoiceUsesResidentPartsAndTouchesTheWanted)
{
    kz::graphics::BudgetCache cache(1 << 20, false);
    auto* near = new PartMesh(false);
    auto* middle = new PartMesh(true);
    auto* far = new PartMesh(true);
    // Only the near part is in the streaming cache, so it is the one whose loads can be counted.
    cache.registerObject(near);
    kz::graphics::Shader* shader = passShader();
    // Bands: near 0, middle 1, far 15.
    PolygonMeshContainer* mesh =
        container({{near, {0.0f, 2.0f}}, {middle, {2.0f, 4.0f}}, {far, {32768.0f, 65536.0f}}}, shader);
    // Level 0 is wanted but its part is not loaded, so the search goes up to level 1. The band
    // number follows the near end of the range: 2 = 2^1 gives 1 and 32768 = 2^15 gives 15.
    EXPECT_EQ(Deferred::chooseLod(*mesh, 0, 0), 1);
    EXPECT_EQ(Deferred::chooseLod(*mesh, 0, 1), 1);
    // A level beyond the last band, here 20, ends at band 15.
    EXPECT_EQ(Deferred::chooseLod(*mesh, 0, 20), 15);
    // Nothing resident from the wanted one up: the wanted one.
    EXPECT_EQ(Deferred::chooseLod(*mesh, 1, 3), 3);

    struct Case {
        int32_t lod;
        PolygonMesh* drawn;
        int loads;
    };
    // At level 0 the middle part is drawn and the near one asked for once. At level 20 the far
    // part is itself the wanted one, so the near part must not be touched.
    for (const Case& c : {Case{0, middle, 1}, Case{20, far, 0}}) {
        auto renderer = makeRenderer();
        object(mesh, c.lod);
        // Puts the near part back to unloaded with no loads counted, so that the two cases do not
        // depend on each other.
        near->markLoaded(false);
        near->m_loads = 0;
        // The calls of the previous case would otherwise still be at index 0.
        m_calls.clear();
        frame(*renderer, 0);
        ASSERT_EQ(m_calls.size(), 1u) << c.lod;
        EXPECT_EQ(m_calls[0].part, c.drawn);
        EXPECT_EQ(m_calls[0].frameId, renderer->getFrameId());
        EXPECT_EQ(near->m_loads, c.loads) << c.lod;
        EXPECT_EQ(renderer->getDrawCount(), 1u);
        // One draw of a part with two primitives.
        EXPECT_EQ(renderer->getFaceCount(), 2u);
        m_culler->m_objects.clear();
    }
    // The container holds the near part until TearDown, after this local cache is gone, so the
    // part must leave the cache here.
    cache.unregisterObject(near);
    near->release();
    middle->release();
    far->release();
}

// A loading track waits for the last-drawn stamp to go quiet: drawing parts that are all in place
// leaves it, drawing one the streaming cache has not loaded stamps the frame's time.
TEST_F(DeferredFrameTest, OnlyAPartStillStreamingStampsTheLastDrawnTime)
{
    kz::graphics::Shader* shader = passShader();
    // Two objects are drawn in each round, one part outside the cache and one inside it. The
    // rounds differ only in whether the cached part is loaded.
    for (const bool loaded : {true, false}) {
        kz::graphics::BudgetCache cache(1 << 20, false);
        auto* streamed = new PartMesh(loaded);
        auto* fixed = new PartMesh(true);
        cache.registerObject(streamed);
        PolygonMeshContainer* mesh = container({{streamed, {0.0f, 65536.0f}}}, shader);
        PolygonMeshContainer* plain = container({{fixed, {0.0f, 65536.0f}}}, shader);
        auto renderer = makeRenderer();
        // A fixed time other than 0, so that a stamp can be told from the 0 of a renderer that has
        // not stamped.
        renderer->setClock([] { return 4321u; });
        object(plain);
        object(mesh);
        // Set again right before the frame, so that the residency under test holds whatever the
        // steps since construction did to it.
        streamed->markLoaded(loaded);
        m_calls.clear();
        frame(*renderer, 0);
        // The unloaded part is drawn too: its container has no other part to fall back on, so the
        // wanted one is used.
        EXPECT_EQ(m_calls.size(), 2u) << loaded;
        EXPECT_EQ(renderer->getLastDrawnTime(), loaded ? 0u : 4321u) << loaded;
        m_culler->m_objects.clear();
        cache.unregisterObject(streamed);
        streamed->release();
        fixed->release();
    }
}

TEST_F(DeferredFrameTest, BonesTakeTheFirst24AndIdentityForMissingOnes)
{
    auto* part = new PartMesh(true);
    // Ids 100 to 129, six more than the 24 matrices a pass is given. Ids and indices differ on
    // purpose, so that mixing them up shows.
    for (int32_t i = 0; i < 30; ++i)
        part->setBone(i, 100 + i);
    auto* plain = new PartMesh(true);
    kz::graphics::Shader* shader = passShader();
    PolygonMeshContainer* skinned = container({{part, {0.0f, 65536.0f}}}, shader);
    PolygonMeshContainer* rigid = container({{plain, {0.0f, 65536.0f}}}, shader);
    auto renderer = makeRenderer();
    MeshObject* withBones = object(skinned);
    auto* bone = new kz::graphics::BoneObject();
    // Id 105 belongs to index 5, the one place where the loop below does not expect the identity.
    bone->setBoneId(105);
    // Moves the bone off the origin, so that its skinning matrix differs from the identity that
    // fills the other places.
    bone->setPosition(kz::Vector3<float>(1, 2, 3));
    bone->updateTransformMatrix();
    withBones->addBone(bone);
    MeshObject* without = object(rigid);
    without->setPosition(kz::Vector3<float>(4, 5, 6));
    without->updateTransformMatrix();
    frame(*renderer, 0);
    // The calls follow the order in which the objects were added: 0 is the skinned one, 1 the
    // rigid one.
    ASSERT_EQ(m_calls.size(), 2u);
    kz::Matrix<float> identity;
    identity.setIdentity();
    ASSERT_EQ(m_calls[0].bones.size(), 24u);
    for (int32_t i = 0; i < 24; ++i) {
        const kz::Matrix<float>& expected = i == 5 ? *bone->getSkinningMatrix(0) : identity;
        EXPECT_EQ(m_calls[0].bones[size_t(i)], expected) << i;
    }
    // Guards the loop above: were the bone's matrix the identity, index 5 would match even if the
    // bone had not been found.
    EXPECT_NE(*bone->getSkinningMatrix(0), identity);
    // A part without bones gets a single matrix, the transform of its object.
    ASSERT_EQ(m_calls[1].bones.size(), 1u);
    EXPECT_EQ(m_calls[1].bones[0], without->getTransformMatrix());
    // The bone leaves the object before the test gives up its own reference.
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
    // The water treatment depends on this, and the shader's name is the only thing here that sets
    // the container apart from a plain one.
    ASSERT_TRUE(mesh->hasWater());
    auto renderer = makeRenderer();
    MeshObject* lake = object(mesh);
    frame(*renderer, 0);
    ASSERT_EQ(m_calls.size(), 1u); // drawn by "Post meshes" only, not by the pass that skips water
    // 0 and not -1: the water record was passed, but no plane lists the object yet.
    EXPECT_EQ(m_calls[0].waterFlag, 0);
    // Enters the lake in plane 6 by hand, where a reflection step would have put it. The next
    // frame must find the object in that record and raise its flag to 1.
    Deferred::PlaneRecord& plane = renderer->getPlaneRecord(6);
    plane.m_objects[0] = lake;
    plane.m_count = 1;
    m_calls.clear();
    frame(*renderer, 0);
    ASSERT_EQ(m_calls.size(), 1u);
    EXPECT_EQ(m_calls[0].waterFlag, 1);
    part->release();
}

// A registered virtual texture as the frame finds it: only its detail focus matters here.
class PassConstantsFocusTexture : public kz::graphics::FrameVirtualTexture {
public:
    Texture* getFrameIndirectionTexture() const override { return nullptr; }
    Texture* getFramePhysicalTexture(uint32_t) const override { return nullptr; }
    // Returns the focus unscaled; halving it is the renderer's part, which the test checks.
    void getFrameDetailFocus(float& x, float& y) const override
    {
        x = m_focus[0];
        y = m_focus[1];
    }
    float m_focus[2] = {};
};

// The finder is a plain function without arguments, so the texture it returns has to be reachable
// through a global.
PassConstantsFocusTexture* g_passConstantsFocusTexture = nullptr;

// Returns null when no texture is installed, which is how the second case of the test plays a
// frame without a virtual texture.
kz::graphics::FrameVirtualTexture* findPassConstantsFocusTexture()
{
    return g_passConstantsFocusTexture;
}

// The programs that follow pages redirected from the detail window read the focus (× 0.5) from the
// last two floats of the pass constants; without a virtual texture they read zeros.
TEST_F(DeferredFrameTest, PassConstantsCarryTheDetailFocus)
{
    auto renderer = makeRenderer();
    PassConstantsFocusTexture texture;
    // Powers of two, so that halving is exact and the results can be compared with EXPECT_EQ: 0.25
    // gives 0.125 and -0.125 gives -0.0625.
    texture.m_focus[0] = 0.25f;
    texture.m_focus[1] = -0.125f;
    struct Case {
        PassConstantsFocusTexture* installed;
        float half[2];
    };
    for (const Case& c : {Case{&texture, {0.125f, -0.0625f}}, Case{nullptr, {0.0f, 0.0f}}}) {
        g_passConstantsFocusTexture = c.installed;
        kz::graphics::setFrameVirtualTextureFinder(findPassConstantsFocusTexture);
        Deferred::PassConstants record{};
        // Filled with 7 so that the zeros expected without a texture prove that the fields were
        // written and not just left alone.
        record.m_detailFocusHalf[0] = record.m_detailFocusHalf[1] = 7.0f;
        renderer->fillPassConstants(record);
        // Taken out before the checks, so that the finder does not stay installed for later tests.
        kz::graphics::setFrameVirtualTextureFinder(nullptr);
        EXPECT_EQ(record.m_detailFocusHalf[0], c.half[0]);
        EXPECT_EQ(record.m_detailFocusHalf[1], c.half[1]);
    }
    // The texture is a local of this test, so the global must not keep pointing at it.
    g_passConstantsFocusTexture = nullptr;
}

TEST_F(DeferredFrameTest, PassConstantsAndAnimationTime)
{
    struct Case {
        int32_t tier;
        uint32_t memory;
        float scale;
    };
    auto renderer = makeRenderer();
    // The finer scale of 1/64 needs both a tier of at least 2 and more than 450 MB: 450 at tier 3
    // still gives 1/32 and 451 gives 1/64, while tier 1 stays at 1/32 even with 4096 MB.
    for (const Case& c : {Case{3, 450, 1.0f / 32.0f}, Case{3, 451, 1.0f / 64.0f}, Case{1, 4096, 1.0f / 32.0f},
                          Case{2, 451, 1.0f / 64.0f}}) {
        m_config.m_featureLevel = c.tier;
        m_config.m_videoMemoryMB = c.memory;
        Deferred::PassConstants record{};
        renderer->fillPassConstants(record);
        EXPECT_EQ(record.m_texelScale, c.scale) << c.tier << " " << c.memory;
    }
    // Pins the block to 15 rows of 16 bytes, 240 in all, because its layout is shared with the
    // shader programs.
    static_assert(sizeof(Deferred::PassConstants) == 15 * 16);

    // The first frame runs at 1000 ms, yet the animation time below is 0: time counts from the
    // first frame, not from the clock's zero.
    s_now = 1000;
    frame(*renderer, 0);
    Deferred::PassConstants record{};
    renderer->fillPassConstants(record);
    EXPECT_EQ(std::vector<float>(record.m_view, record.m_view + 16),
              std::vector<float>(&m_camera.getView().m[0][0], &m_camera.getView().m[0][0] + 16));
    EXPECT_NEAR(record.m_cameraPosition[1], 2.0f, 1e-4f);
    EXPECT_NEAR(record.m_cameraPosition[2], -10.0f, 1e-4f);
    EXPECT_EQ(renderer->getAnimationTime(), 0.0f);
    // The same tan(0.5) and aspect factor 0.5 as in SetUp. Ray 0 is checked on its left side, at
    // about -1.093, and ray 3 on its lower side, at about -0.546.
    const float t = std::tan(0.5f), w = t / 0.5f;
    EXPECT_FLOAT_EQ(renderer->getCornerRays()[0][0], -w);
    EXPECT_FLOAT_EQ(renderer->getCornerRays()[3][1], -t);
    struct Step {
        uint32_t advance;
        float time;
    };
    // The time is in seconds since the first frame and starts over at 1000: 999000 ms gives 999,
    // 999500 ms gives 999.5, 1001000 ms gives 1 and 1001250 ms gives 1.25.
    for (const Step& step : {Step{999000, 999.0f}, Step{500, 999.5f}, Step{1500, 1.0f}, Step{250, 1.25f}}) {
        s_now += step.advance;
        frame(*renderer, 0);
        EXPECT_NEAR(renderer->getAnimationTime(), step.time, 1e-3f) << s_now;
    }
    // The clock value is static and would carry over into the next test.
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
    // Gives the shader a constant range, for the buffer that cachedSurvives creates and expects to
    // be non-null.
    range.m_sizePS = 4;
    shader->getConstantBufferRanges().push_back(range);
    PolygonMeshContainer* dome = container({{part, {0.0f, 65536.0f}}}, shader);
    auto renderer = makeRenderer();
    // Not in the visible set: only the sky step draws it.
    auto* sky = new MeshObject();
    // Built by hand rather than with object(), which would also put it into the culler. It goes
    // into m_objects just for its release.
    sky->setMesh(dome);
    m_objects.push_back(sky);
    // The dome's expected scale of 1500 is twice this far distance.
    m_camera.setFar(750.0f);

    // Without a sky object the step draws nothing.
    frame(*renderer, 0);
    EXPECT_TRUE(m_calls.empty());

    renderer->setSkyObject(sky);
    // Whether the buffer cached before a frame survives it.
    auto cachedSurvives = [&] {
        // Creates the buffer if the last round dropped it, so that each call starts with one in
        // the cache and the lookup at the end tells only about this frame.
        if (constants.findConstantBuffer(part, sky) == nullptr)
            EXPECT_NE(constants.createShaderConstantBuffer(part, sky, shader, 0, true), nullptr);
        m_calls.clear();
        frame(*renderer, 0);
        // The manager is updated before the lookup, so that a removal it carries out only at its
        // update is seen as well.
        constants.update();
        return constants.findConstantBuffer(part, sky) != nullptr;
    };
    // The first frame that draws the sky drops the cached buffer. Later ones keep it until
    // setSkyRefreshed(false), which costs the buffer exactly once more.
    EXPECT_FALSE(cachedSurvives());
    ASSERT_EQ(m_calls.size(), 1u);
    EXPECT_EQ(m_calls[0].part, part);
    const auto workIt = std::find(m_renderer.m_work.begin(), m_renderer.m_work.end(), "Sky:draw");
    EXPECT_NE(workIt, m_renderer.m_work.end());
    // The object was never given a position, so these values come from the sky step copying the
    // camera's.
    const kz::Vector3<float>& at = sky->getPosition();
    EXPECT_NEAR(at.x, 0.0f, 1e-4f);
    EXPECT_NEAR(at.y, 2.0f, 1e-4f);
    EXPECT_NEAR(at.z, -10.0f, 1e-4f);
    EXPECT_EQ(sky->getScale().x, 1500.0f);
    EXPECT_EQ(sky->getScale().y, 1500.0f);
    EXPECT_EQ(sky->getScale().z, 1500.0f);
    // Row 3 holds the translation. This shows that the matrix was rebuilt after the position and
    // scale were set, and not just the fields changed.
    EXPECT_NEAR(sky->getTransformMatrix().m[3][1], 2.0f, 1e-4f);
    EXPECT_NEAR(sky->getTransformMatrix().m[0][0], 1500.0f, 1e-2f);
    EXPECT_TRUE(renderer->isSkyRefreshed());

    // Later frames keep the cache until the environment marks the sky stale.
    EXPECT_TRUE(cachedSurvives());
    EXPECT_TRUE(cachedSurvives());
    renderer->setSkyRefreshed(false);
    EXPECT_FALSE(cachedSurvives());
    EXPECT_TRUE(cachedSurvives());

    // The renderer goes first, while the constant manager it may use is still registered.
    renderer.reset();
    part->release();
    // The manager is a local, so its registration must end with the test.
    kz::unregisterService(kz::ServiceObjectConstantManager);
}

namespace {

using kz::graphics::engine::FrameLight;
using kz::graphics::engine::LightObject;
using Vec3 = kz::Vector3<float>;

constexpr int32_t kLightSun = LightObject::kTypeDirectional;
constexpr int32_t kLightPoint = LightObject::kTypePoint;
constexpr int32_t kLightSpot = 2;

// The cascades span the depth bounds (from 0.6, limited to 400, at least 50) plus the 1.5 offsets;
// a camera cut starts 10% nearer and writes all three rows.
TEST_F(DeferredFrameTest, CascadeValuesFollowTheDepthBounds)
{
    struct Case {
        const char* name;
        float nearBound, farBound;
        bool cut;
        float near0, far3;
    };
    // Worked out: a far bound of 10 is raised to 50 and 500 is cut to 400, and adding 1.5 gives
    // 51.5 and 401.5. A near bound of 0.25 is raised to 0.6, and a camera cut takes 10% off: 0.54.
    // When the near bound lies past the far one, the widest range, 0.6 to 401.5, is expected.
    const Case cases[] = {
        {"initial bounds", 0.25f, 10.0f, false, 0.6f, 51.5f},
        {"far bound above 400", 0.25f, 500.0f, false, 0.6f, 401.5f},
        {"measured bounds", 2.0f, 100.0f, false, 2.0f, 101.5f},
        {"camera cut", 0.25f, 10.0f, true, 0.54f, 51.5f},
        // Bounds measured at the far plane alone: the near bound past the far one.
        {"near bound past the far one", 5692.0f, 4132.0f, false, 0.6f, 401.5f},
    };
    // A range of 0.1 to 500 is wider than each cascade end expected here, so the results come from
    // the depth bounds and not from the camera's planes.
    m_camera.setNear(0.1f);
    m_camera.setFar(500.0f);
    m_camera.updateMatrices();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dropLights();
        auto renderer = makeRenderer();
        light(kLightSun, Vec3(0, 10, 0));
        renderer->setDepthBounds(c.nearBound, c.farBound);
        // Read before the frame, to show later that a frame without a cut leaves cascade 0's far
        // end in this row as it was.
        const float before = renderer->getCascadeValue(Deferred::RowPrevious, 0, 1);
        // A normal first frame sets up just part of the cascades. The refresh switch makes it do
        // all four, as a camera cut does by itself, so that each case can be checked after one
        // frame.
        Deferred::setShadowRefresh(!c.cut);
        shadowFrame(*renderer, Deferred::kFlagShadows | (c.cut ? Deferred::kFlagCameraCut : 0u));
        EXPECT_EQ(renderer->getCascadesUpdated(), 0xFu);
        EXPECT_EQ(renderer->getCascadesDrawn(), 0xFu);
        EXPECT_NEAR(renderer->getCascadeValue(Deferred::RowCurrent, 0, 0), c.near0, 1e-4f);
        EXPECT_NEAR(renderer->getCascadeValue(Deferred::RowCurrent, 3, 1), c.far3, 1e-3f);
        // All four cascades were set up in this frame, so the row of the last update must equal
        // the current one; after a cut the previous row must as well.
        for (int32_t k = 0; k < Deferred::kCascades; ++k)
            for (int32_t end = 0; end < 2; ++end) {
                const float current = renderer->getCascadeValue(Deferred::RowCurrent, k, end);
                EXPECT_EQ(renderer->getCascadeValue(Deferred::RowLastUpdate, k, end), current);
                if (c.cut) {
                    EXPECT_EQ(renderer->getCascadeValue(Deferred::RowPrevious, k, end), current);
                }
            }
        if (!c.cut) {
            EXPECT_EQ(renderer->getCascadeValue(Deferred::RowPrevious, 0, 1), before) << "the previous frame's row";
        }
    }
    EXPECT_NEAR(Deferred::cascadeSplit(0, 0.6f, 50.0f), 0.6f, 1e-6f);
    // The inner splits blend 90% of a logarithmic split with 10% of an even one. For split 2 of 4
    // that is 0.9 * 5.48 + 0.1 * 25.3, about 7.46. Splits 0 and 4 are the two ends themselves.
    EXPECT_NEAR(Deferred::cascadeSplit(2, 0.6f, 50.0f), 0.9f * 0.6f * std::sqrt(50.0f / 0.6f) + 0.1f * (0.6f + 49.4f * 0.5f), 1e-5f);
    EXPECT_EQ(Deferred::cascadeSplit(4, 0.6f, 50.0f), 50.0f);
}

// At shadow quality 2 the cascades are set up but neither they nor the depth bounds are drawn,
// and the bounds keep their values.
TEST_F(DeferredFrameTest, ShadowQualityTwoDrawsNoCascadesNorBounds)
{
    auto renderer = makeRenderer();
    light(kLightSun, Vec3(0, 10, 0));
    renderer->setShadowQuality(2);
    renderer->setDepthBounds(3.0f, 60.0f);
    // Even with a refresh asked for, which would otherwise draw all four cascades, this quality
    // must draw none.
    Deferred::setShadowRefresh(true);
    // Six frames cover even and odd counters, so a step that runs on only some of the frames would
    // show up too.
    for (int frames = 0; frames < 6; ++frames) {
        shadowFrame(*renderer);
        EXPECT_EQ(renderer->getCascadesDrawn(), 0u);
        EXPECT_EQ(workIn("SDSM depth bounds downsample", "targets"), 0);
    }
    EXPECT_EQ(renderer->getDepthNear(), 3.0f);
    EXPECT_EQ(renderer->getDepthFar(), 60.0f);
}

// Which cascades each of eight frames sets up and draws: cascade 0 is drawn every frame; the
// others only when cached shadows may not be reused, on their own frames. The frames count from
// the renderer's start, and again from each camera cut (which sets up and draws them all): a cut
// three frames on, at an odd frame counter, starts the same schedule over.
TEST_F(DeferredFrameTest, CascadeScheduleOverEightFrames)
{
    // Bit k stands for cascade k, and the pattern repeats after four frames. Counter 0 sets up
    // cascade 2, counter 1 none, counter 2 cascade 3, counter 3 cascades 0 and 1.
    const uint32_t updated[8] = {0x4, 0x0, 0x8, 0x3, 0x4, 0x0, 0x8, 0x3};
    // Cascade 0 is in each entry. Cascade 1 joins it on even counters, cascade 2 on 1 and 5,
    // cascade 3 on 3 and 7.
    const uint32_t drawnWithoutReuse[8] = {0x3, 0x5, 0x3, 0x9, 0x3, 0x5, 0x3, 0x9};
    for (const bool reuse : {false, true}) {
        dropLights();
        auto renderer = makeRenderer();
        light(kLightSun, Vec3(0, 10, 0));
        const uint32_t flags = Deferred::kFlagShadows | (reuse ? 0u : Deferred::kFlagNoShadowReuse);
        for (int32_t counter = 0; counter < 8; ++counter) {
            shadowFrame(*renderer, flags);
            ASSERT_EQ(renderer->getFrameCounter(), counter);
            EXPECT_EQ(renderer->getCascadesUpdated(), updated[counter]) << counter;
            EXPECT_EQ(renderer->getCascadesDrawn(), reuse ? 0x1u : drawnWithoutReuse[counter]) << counter;
        }
        // Three more frames bring the counter to 10, so the cut lands on 11. There the counter's
        // own place in the cycle would be 3, which separates counting from the cut from counting
        // from the start.
        for (int32_t counter = 8; counter < 11; ++counter)
            shadowFrame(*renderer, flags);
        shadowFrame(*renderer, flags | Deferred::kFlagCameraCut);
        ASSERT_EQ(renderer->getFrameCounter(), 11);
        EXPECT_EQ(renderer->getCascadesUpdated(), 0xFu);
        EXPECT_EQ(renderer->getCascadesDrawn(), 0xFu);
        // The cut frame itself is number 0 of the new cycle. The first frame after it must
        // therefore match entry 1: nothing set up, and 0x5 drawn when reuse is off.
        for (uint32_t since = 1; since < 8; ++since) {
            shadowFrame(*renderer, flags);
            EXPECT_EQ(renderer->getShadowCycleFrame(), since);
            EXPECT_EQ(renderer->getCascadesUpdated(), updated[since]) << "frame " << since << " after the cut";
            EXPECT_EQ(renderer->getCascadesDrawn(), reuse ? 0x1u : drawnWithoutReuse[since])
                << "frame " << since << " after the cut";
        }
    }
}

// Two read-backs with a known projection give the near and far samples (widened by 5%); the
// bounds follow them from the second on.
TEST_F(DeferredFrameTest, DepthBoundsFromTwoReadBacks)
{
    m_camera.setNear(0.5f);
    m_camera.setFar(50.0f);
    m_camera.updateMatrices();
    auto renderer = makeRenderer();
    // No frame is prepared here, so the projection that turns depth into distance is put into the
    // pass state by hand.
    renderer->getPassState().m_projection = m_camera.getProjection();
    const kz::Matrix<float>& p = m_camera.getProjection();
    // Texel 0: 1 - depth 0.5 and depth 0.9; texel 1 holds less of both.
    const int16_t texels[4] = {16384, 29491, 100, 200};
    // With near 0.5 and far 50, a depth of 0.5 lies at about 0.990, and 5% less is 0.9406. A depth
    // of 0.9 lies at about 4.587, and 5% more is 4.81.
    const float nearDistance = p.m[3][2] / (0.5f - p.m[2][2]) * 0.95f;
    const float farDistance = p.m[3][2] / (29491.0f / 32768.0f - p.m[2][2]) * 1.05f;
    EXPECT_NEAR(Deferred::depthToDistance(p, 0.5f), 0.5f * 50.0f / 49.5f / (50.0f / 49.5f - 0.5f), 1e-4f);
    renderer->addDepthBoundsSample(texels);
    // One sample is not enough: the bounds keep their starting values of 0.25 and 10.
    EXPECT_FALSE(renderer->isDepthBoundsValid());
    EXPECT_EQ(renderer->getDepthNear(), 0.25f);
    EXPECT_EQ(renderer->getDepthFar(), 10.0f);
    renderer->addDepthBoundsSample(texels);
    EXPECT_TRUE(renderer->isDepthBoundsValid());
    EXPECT_NEAR(renderer->getDepthNear(), nearDistance, 1e-4f);
    EXPECT_NEAR(renderer->getDepthFar(), farDistance, 1e-3f);
    // The same results as plain numbers, which hold even if the formulas above and the code were
    // to share a mistake.
    EXPECT_NEAR(renderer->getDepthNear(), 0.9406f, 1e-3f);
    EXPECT_NEAR(renderer->getDepthFar(), 4.81f, 1e-2f);
}

// A read-back in which the reduction found nothing nearer than the far plane (a page-request pass
// that drew no geometry: red 0, green the largest value) is no measurement: the bounds keep their
// values and a later real read-back still needs its pair.
TEST_F(DeferredFrameTest, AReadBackOfOnlyTheFarPlaneMeasuresNothing)
{
    m_camera.setNear(0.5f);
    m_camera.setFar(50.0f);
    m_camera.updateMatrices();
    auto renderer = makeRenderer();
    renderer->getPassState().m_projection = m_camera.getProjection();
    const int16_t nothing[4] = {0, 32767, 0, 32767};
    // Three times, one more than the pair that would make real measurements valid.
    for (int i = 0; i < 3; ++i)
        renderer->addDepthBoundsSample(nothing);
    EXPECT_FALSE(renderer->isDepthBoundsValid());
    EXPECT_EQ(renderer->getDepthNear(), 0.25f);
    EXPECT_EQ(renderer->getDepthFar(), 10.0f);
    const int16_t measured[4] = {16384, 29491, 100, 200};
    // Had the empty read-backs counted, this sample would already complete a pair; it must still
    // be the first of one.
    renderer->addDepthBoundsSample(measured);
    EXPECT_FALSE(renderer->isDepthBoundsValid());
    renderer->addDepthBoundsSample(measured);
    EXPECT_TRUE(renderer->isDepthBoundsValid());
    EXPECT_NEAR(renderer->getDepthNear(), 0.9406f, 1e-3f);
}

// The shadow texture matrix for a 1024 map, and the depth scale and bias that carry the drawing
// camera's depth (near plane -220) onto the lookup camera's (near plane -(0.03 E + 10)).
TEST_F(DeferredFrameTest, ShadowTextureMatrixAndCascadeDepthRange)
{
    const kz::Matrix<float> t = Deferred::shadowTextureMatrix(1024.0f, 1024.0f, 1024.0f);
    // Half a unit moves -0.5..0.5 to 0..1, and the rest is half a texel of the 1024 map:
    // 0.50048828 in total. The y scale is negative because texture rows run downwards.
    const float offset = 0.5f * (1.0f + 1.0f / 1024.0f);
    const float expected[4][4] = {{0.5f, 0, 0, 0}, {0, -0.5f, 0, 0}, {0, 0, 1, 0}, {offset, offset, 0, 1}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_FLOAT_EQ(t.m[r][c], expected[r][c]) << r << ", " << c;
    for (const float extent : {10.0f, 100.0f, 380.0f}) {
        float scale = 0.0f, bias = 0.0f;
        Deferred::cascadeDepthScaleBias(extent, scale, bias);
        const float lookupNear = 0.03f * extent + 10.0f;
        // Covers both ends of the lookup range and two depths between them; the small 0.004 is the
        // bias added on top of the exact mapping.
        for (const float z : {-lookupNear, 0.0f, extent * 0.5f, extent}) {
            const float drawn = (z + 220.0f) / (extent + 220.0f);
            const float lookedUp = (z + lookupNear) / (extent + lookupNear);
            EXPECT_NEAR(drawn * scale + bias, lookedUp + 0.004f, 1e-5f) << extent << " at " << z;
        }
    }
    float scale = 0.0f, bias = 0.0f;
    Deferred::cascadeDepthScaleBias(100.0f, scale, bias);
    // For an extent of 100 the lookup near plane is 0.03 * 100 + 10 = 13. The scale is (100 + 220)
    // / (100 + 13) and the bias (13 - 220) / 113, plus 0.004.
    EXPECT_NEAR(scale, 320.0f / 113.0f, 1e-5f);
    EXPECT_NEAR(bias, -207.0f / 113.0f + 0.004f, 1e-5f);
}

// Light selection: the fade from 100 to 150, the brightness floor and the switch.
TEST_F(DeferredFrameTest, LightSelectionFadesAndDrops)
{
    struct Case {
        const char* name;
        float distance, brightness;
        bool on;
        int32_t kept;
        float intensity;
    };
    // Halfway through the fade, at 125, the intensity is 0.55 and not 0.5, so a plain straight
    // fade to 0 would fail here. At 150 the light is left out altogether and not kept with an
    // intensity of 0.
    const Case cases[] = {
        {"near", 50.0f, 1.0f, true, 1, 1.0f},
        {"at 100", 100.0f, 1.0f, true, 1, 1.0f},
        {"at 125", 125.0f, 1.0f, true, 1, 0.55f},
        {"at 150", 150.0f, 1.0f, true, 0, 0.0f},
        {"dim", 5.0f, 0.003f, true, 0, 0.0f},
        {"switched off", 5.0f, 1.0f, false, 0, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dropLights();
        auto renderer = makeRenderer();
        // Straight ahead of the camera at (0, 2, -10).
        light(kLightPoint, Vec3(0, 2, -10 + c.distance), 1.0f, c.brightness)->setOn(c.on);
        shadowFrame(*renderer);
        ASSERT_EQ(renderer->getPassState().m_lightCount, c.kept);
        if (c.kept > 0) {
            EXPECT_NEAR(renderer->getPassState().m_lights[0].m_intensity, c.intensity, 1e-3f);
        }
        EXPECT_FALSE(renderer->isLightOverflow());
    }
    // With shadows off no light is selected.
    dropLights();
    auto renderer = makeRenderer();
    light(kLightPoint, Vec3(0, 2, 0));
    // Flags of 0 leave out kFlagShadows; the light itself is near and bright enough to be kept
    // otherwise.
    shadowFrame(*renderer, 0);
    EXPECT_EQ(renderer->getPassState().m_lightCount, 0);
}

// The light area: a local light is selected only while its reach comes within the area; the sun
// always is, and a radius of 0 selects every light again.
TEST_F(DeferredFrameTest, TheLightAreaDropsLocalLightsOutOfReach)
{
    struct Case {
        const char* name;
        int32_t type;
        float x, radius, area;
        int32_t kept;
    };
    // The reach is the distance less the light's radius: 60 - 25 = 35 is within 40, while 60 - 19
    // = 41 is not. The sun is kept at 90 although its radius is only 1.
    const Case cases[] = {
        {"inside", kLightPoint, 30.0f, 1.0f, 40.0f, 1},
        {"outside", kLightPoint, 60.0f, 1.0f, 40.0f, 0},
        {"reaching in", kLightPoint, 60.0f, 25.0f, 40.0f, 1},
        {"just out of reach", kLightPoint, 60.0f, 19.0f, 40.0f, 0},
        {"no area", kLightPoint, 60.0f, 1.0f, 0.0f, 1},
        {"the sun", kLightSun, 90.0f, 1.0f, 40.0f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dropLights();
        auto renderer = makeRenderer();
        renderer->setLightArea(kz::Vector3<float>(0, 2, -10), c.area);
        light(c.type, kz::Vector3<float>(c.x, 2, -10), c.radius);
        shadowFrame(*renderer);
        EXPECT_EQ(renderer->getPassState().m_lightCount, c.kept);
    }
}

TEST_F(DeferredFrameTest, TheSixtyFifthLightSetsTheOverflow)
{
    auto renderer = makeRenderer();
    // An 8 wide grid close to the camera: no light is far enough away to fade out, so the limit of
    // 64 alone can drop one.
    for (int i = 0; i < 65; ++i)
        light(kLightPoint, Vec3(float(i % 8), 2, float(i / 8)));
    shadowFrame(*renderer);
    EXPECT_EQ(renderer->getPassState().m_lightCount, 64);
    EXPECT_TRUE(renderer->isLightOverflow());
}

// The shadow list keeps the 16 spots nearest the focus; a spot outside the focus keeps its place
// with its shadow flag cleared.
TEST_F(DeferredFrameTest, ShadowListKeepsTheSixteenNearest)
{
    auto renderer = makeRenderer();
    renderer->setShadowFocus(Vec3(0, 0, 0), 5.0f);
    // Added from the farthest, at x = 8, to the nearest, at 0. Simply keeping the first 16 would
    // lose the nearest, while a proper selection loses the one at 8.
    for (int i = 0; i < 17; ++i)
        light(kLightSpot, Vec3(float(16 - i) * 0.5f, 0, 0), 0.5f);
    shadowFrame(*renderer);
    ASSERT_EQ(renderer->getShadowListCount(), 16);
    const auto& state = renderer->getPassState();
    for (int n = 0; n < 16; ++n) {
        const FrameLight& kept = state.m_lights[renderer->getShadowEntry(n).m_light];
        // Entry n must be the light at n * 0.5, which shows that the list is sorted and not just
        // filled with the right lights.
        EXPECT_EQ(kept.m_worldPosition[0], float(n) * 0.5f) << n;
        if (n > 0) {
            EXPECT_GE(renderer->getShadowEntry(n).m_distance, renderer->getShadowEntry(n - 1).m_distance);
        }
    }

    dropLights();
    renderer = makeRenderer();
    renderer->setShadowFocus(Vec3(0, 0, 0), 1.0f);
    // With radius 2 this spot reaches in as far as 4, still outside the focus of radius 1. It
    // stays in the list as the second entry and loses only its shadow flag.
    light(kLightSpot, Vec3(6, 0, 0), 2.0f);
    light(kLightSpot, Vec3(1, 0, 0), 2.0f);
    shadowFrame(*renderer);
    ASSERT_EQ(renderer->getShadowListCount(), 2);
    const FrameLight& outside = renderer->getPassState().m_lights[renderer->getShadowEntry(1).m_light];
    EXPECT_EQ(outside.m_worldPosition[0], 6.0f);
    EXPECT_EQ(outside.m_shadowFlag, 0);
    EXPECT_EQ(renderer->getPassState().m_lights[renderer->getShadowEntry(0).m_light].m_shadowFlag, 1);
}

// Slots by apparent size: large near spots take level 0 then level 1; a spot of radius 0.05 gets a
// slot but nothing is drawn for it; spots past the last free slot are lit without a shadow, through
// the map at the far plane; a slot whose light went away is emptied by the next shadow pass.
TEST_F(DeferredFrameTest, ShadowSlotsByApparentSize)
{
    PolygonMesh* part = new PartMesh(true);
    // The casters are on the shadow layer, so their draws are filed under "ShadowMaps", where
    // workIn counts them.
    PolygonMeshContainer* casters = container({{part, {0.0f, 65536.0f}}}, passShader(), Deferred::kPassShadow);
    part->release();
    {
        auto renderer = makeRenderer();
        object(casters);
        std::vector<LightObject*> big;
        // Three spots of radius 5 just 2 units in front of the camera, big enough on screen for
        // the first slots.
        for (int i = 0; i < 3; ++i)
            big.push_back(light(kLightSpot, Vec3(float(i) - 1.0f, 2, -8), 5.0f));
        shadowFrame(*renderer);
        const auto& state = renderer->getPassState();
        std::vector<int32_t> slots;
        for (int32_t i = 0; i < state.m_lightCount; ++i)
            slots.push_back(state.m_lights[i].m_shadowSlot);
        // Sorted because which of the three gets which slot is not part of the check, only that 0,
        // 1 and 2 are taken once each.
        std::sort(slots.begin(), slots.end());
        EXPECT_EQ(slots, (std::vector<int32_t>{0, 1, 2}));
        EXPECT_GT(workIn("ShadowMaps", "draw"), 0);
        EXPECT_EQ(renderer->getShadowSlot(2).m_drawOwner, state.m_lights[renderer->getShadowEntry(2).m_light].m_id);

        // The light of slot 2 goes away: its slot is empty after the next shadow pass.
        m_culler->m_lights.erase(std::find(m_culler->m_lights.begin(), m_culler->m_lights.end(),
                                           static_cast<const void*>(state.m_lights[renderer->getShadowEntry(2).m_light].m_id)));
        // The light object is still alive and in m_lights; it has merely left the culler's list.
        // That alone must empty slot 2 while slot 0 keeps its owner.
        shadowFrame(*renderer);
        EXPECT_EQ(renderer->getShadowSlot(2).m_drawOwner, nullptr);
        EXPECT_EQ(renderer->getShadowSlot(2).m_cameraOwner, nullptr);
        EXPECT_NE(renderer->getShadowSlot(0).m_drawOwner, nullptr);
    }
    {
        dropLights();
        auto renderer = makeRenderer();
        object(casters);
        light(kLightSpot, Vec3(0, 2, -8), 0.05f);
        shadowFrame(*renderer);
        const FrameLight& tiny = renderer->getPassState().m_lights[0];
        EXPECT_GE(tiny.m_shadowSlot, 0);
        // A slot without a camera owner was reserved but not set up, which agrees with the draw
        // count of 0 below although casters are in view.
        EXPECT_EQ(renderer->getShadowSlot(tiny.m_shadowSlot).m_cameraOwner, nullptr);
        EXPECT_EQ(workIn("ShadowMaps", "draw"), 0);
    }
    {
        dropLights();
        auto renderer = makeRenderer();
        // Small spots about 50 units away compete for the slots of one level. Slots 10 and up make
        // six, so of 16 lights 6 get a map and 10 do not.
        for (int i = 0; i < 16; ++i)
            light(kLightSpot, Vec3(float(i), 2, 40), 0.5f);
        shadowFrame(*renderer);
        const auto& state = renderer->getPassState();
        int32_t slotted = 0, without = 0;
        for (int32_t i = 0; i < state.m_lightCount; ++i) {
            const FrameLight& spot = state.m_lights[i];
            if (spot.m_shadowSlot >= 0) {
                ++slotted;
                EXPECT_GE(spot.m_shadowSlot, 10) << "level 3";
                // A slot number is also the offset of its map among the local shadow targets.
                EXPECT_EQ(spot.m_shadowMap, renderer->getTarget(Deferred::Target(Deferred::TargetLocalMap0 + spot.m_shadowSlot)));
            } else {
                ++without;
                EXPECT_EQ(spot.m_shadowMap, renderer->getTarget(Deferred::TargetNoShadow));
                EXPECT_EQ(spot.m_shadowValues[0], 0.0f);
            }
        }
        EXPECT_EQ(slotted, 6);
        EXPECT_EQ(without, 10);
    }
}

// The per-level schedules of kept local shadows: cameras recomputed and maps redrawn.
TEST_F(DeferredFrameTest, LocalShadowReuseSchedule)
{
    // Frame counters 0 to 3, one row per level.
    const bool camera[4][4] = {{false, true, false, true}, {false, false, false, true}, {true, false, false, false},
                               {true, false, false, false}};
    // Read with the table above: in the rows of levels 1 to 3 a camera is recomputed on the frame
    // before a redraw. Level 1 does it on 3 for the draw on 0 of the next round, level 3 on 0 for
    // the draw on 1.
    const bool drawn[4][4] = {{true, true, true, true}, {true, false, true, false}, {false, true, false, true},
                              {false, true, false, false}};
    for (int32_t level = 0; level < 4; ++level)
        for (uint32_t counter = 0; counter < 8; ++counter) {
            // The counter runs to 7 against tables of four entries, so the second round shows that
            // the schedule repeats.
            EXPECT_EQ(Deferred::shadowCameraDue(level, counter), camera[level][counter % 4]) << level << ", " << counter;
            EXPECT_EQ(Deferred::shadowDrawDue(level, counter), drawn[level][counter % 4]) << level << ", " << counter;
        }
    // First value over second gives 2.5, 2.2, 2, 1 and 0.5 for levels 0, 0, 1, 2 and 3. A ratio of
    // exactly 2 already belongs to level 1.
    const float levels[][3] = {{5.0f, 2.0f, 0}, {2.2f, 1.0f, 0}, {2.0f, 1.0f, 1}, {1.0f, 1.0f, 2}, {0.5f, 1.0f, 3}};
    for (const auto& row : levels)
        EXPECT_EQ(Deferred::shadowLevelOf(row[0], row[1]), int32_t(row[2])) << row[0];
}

// The occlusion runs only with the advanced effects on and a non-zero ssao_intensity, and then
// the lighting takes its occlusion variants; multisampled G-buffers are resolved before it and in
// "Resolve"; G-buffer 1 keeps its own (point) sampler after the normals were reduced bilinearly.
TEST_F(DeferredFrameTest, OcclusionSwitchResolveAndGBufferSampler)
{
    struct Case {
        const char* name;
        uint32_t intensity;
        bool advanced;
        uint32_t antialiasing;
        bool ssao;
    };
    const Case cases[] = {
        {"on", 50, true, 0, true},
        {"intensity 0", 0, true, 0, false},
        {"advanced effects off", 50, false, 0, false},
        {"4 samples", 50, true, 4, true},
    };
    // Looks for a full path, so a nested event must be given with its parents; "Resolve GBuffer"
    // occurs under two different ones.
    const auto has = [this](const char* event) {
        return std::find(m_renderer.m_events.begin(), m_renderer.m_events.end(), event) != m_renderer.m_events.end();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written before the renderer is made, so that the values are in place whether they are
        // read at its construction or during the frame.
        m_config.getSettings().m_ssaoIntensity.value = c.intensity;
        m_config.getSettings().m_antialiansing.value = c.antialiasing;
        auto renderer = makeRenderer();
        renderer->setAdvancedEffects(c.advanced);
        frame(*renderer);
        EXPECT_EQ(has("Deferred G-buffers/SSAO"), c.ssao);
        EXPECT_EQ(has("Deferred G-buffers/SSAO/Blur"), c.ssao);
        // An intensity of 0 is how the lighting is told that there is no occlusion, so it must
        // agree with whether the SSAO events ran.
        EXPECT_EQ(renderer->getSsaoIntensity() > 0.0f, c.ssao) << "the lighting's occlusion variants";
        const bool multisampled = c.antialiasing != 0;
        EXPECT_EQ(renderer->getResolveSampleCount(), multisampled ? 4 : 0);
        // The resolve ahead of the occlusion needs both several samples and the occlusion itself;
        // the one under "Resolve" needs only the samples.
        EXPECT_EQ(has("Deferred G-buffers/SSAO/Resolve GBuffer"), multisampled && c.ssao);
        EXPECT_EQ(has("Deferred G-buffers/Resolve/Resolve GBuffer"), multisampled);
        std::array<uint8_t, 8> key{};
        // Compares the sampler state as raw bytes, so that a filter left behind by the reduction
        // of the normals shows up whichever field it changed.
        std::memcpy(key.data(), &renderer->getTarget(Deferred::TargetGBuffer1)->getSamplingState(), 8);
        EXPECT_EQ(key, (std::array<uint8_t, 8>{0x50, 0x0D, 0, 0, 0xFF, 0, 0, 0x01}));
    }
    m_config.getSettings().m_antialiansing.value = 0;
    // The setting is in hundredths: 50 gives 0.5. The function is static and finds the value
    // through the configuration instance that SetUp installed.
    m_config.getSettings().m_ssaoSampleRadius.value = 50;
    EXPECT_EQ(Deferred::ssaoSampleRadius(), 0.5f);
}

} // namespace
