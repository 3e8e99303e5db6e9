// An editor scene drawn by the deferred frame on the OpenGL device, headless at 160 x 90, with the
// packed sample data's shaders: a ground square, a driving line across it and a selected crate.
// The track renderer is the frame's post-render callback in the editor state, so pass 0 projects
// the driving line onto the ground (the G-buffer 0 albedo is read back right after it), and the
// frame's last step draws the crate's translate gizmo. The shown frame goes to the test output
// folder as "editor_frame_160x90.png". An editor icon in the same scene, and the sample track's
// frame grabbed from the game on the same device turned into the editor's screenshot. The
// editor's placement preview and insertion in the sample track as the game draws it.

#include "Source/GameStates/tGameState.h"
#include "Source/UserInterface/tMenuFunctionTables.h"
#include "Source/UserInterface/tMenuValues.h"
#include "Source/tProgram.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/drivingline/tDrivingLineSet.h"
#include "Source/gameplay/managers/tAreaConditionManager.h"
#include "Source/gameplay/managers/tForceObjectManager.h"
#include "Source/gameplay/render/tTrackRenderer.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/track/tTrackObjectWalks.h"
#include "kz/file/kzFileManager.h"
#include "kz/graphics/dx11/kzWinDX11FaceBufferData.h"
#include "kz/graphics/dx11/kzWinDX11GraphicsBackEnd.h"
#include "kz/graphics/dx11/kzWinDX11RenderStateCache.h"
#include "kz/graphics/dx11/kzWinDX11VertexBuffer.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/kzMeshObject.h"
#include "kz/graphics/engine/kzObjectConstantManager.h"
#include "kz/graphics/engine/kzPolygonMeshContainer.h"
#include "kz/graphics/engine/kzSceneRendererDeferredX.h"
#include "kz/graphics/engine/kzShaderRenderers.h"
#include "kz/graphics/engine/kzSrGeometryBase.h"
#include "kz/graphics/engine/kzTransformHandleState.h"
#include "kz/graphics/engine/kzVisibilityCullerMulti.h"
#include "kz/graphics/engine/kzVisibilityManager.h"
#include "kz/graphics/kzDisplay.h"
#include "kz/graphics/sw/kzTextureDataSW.h"
#include "kz/graphics/kzIndexBuffer.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/graphics/kzPolygonMesh.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzShaderData.h"
#include "kz/graphics/kzTextureData.h"
#include "kz/graphics/kzTextureLevel.h"
#include "kz/system/kzServiceRegistry.h"
#include "platform/gfx/gfx.h"
#include "tests/Source/StartedGame.h"
#include "tests/support/DocumentsOverride.h"
#include "tests/support/EngineWorld.h"
#include "tests/support/HeadlessSize.h"
#include "tests/support/PlayedRace.h"
#include "tests/support/PhysicsServicesFixture.h"
#include "tests/Source/gameplay/TrackTestAccess.h"
#include "tests/kz/graphics/dx11/DeviceTextureKit.h"
#include "tests/platform/gfx/GfxTestSupport.h"
#include "tests/support/GraphicsDoubles.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ObjectOnScreen.h"
#include "tests/support/ScreenProjection.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <gtest/gtest.h>
#include <memory>
#include <vector>
#include "Source/gameplay/Editor/tObjectGroup.h"
#include "Source/tGameBase.h"
#include "kz/graphics/kzTexture.h"
#include "tests/support/ShownFrameWatch.h"

// Named: unity builds put this file beside others with helpers of their own.
namespace editor_frame_gl_test {

using Deferred = kz::graphics::engine::SceneRendererDeferredX;
using Handles = kz::graphics::engine::TransformHandleState;
using kz::graphics::Texture;
using Vec2 = kz::Vector2<float>;
using Vec3 = kz::Vector3<float>;

constexpr int32_t kWidth = 160;
constexpr int32_t kHeight = 90;
// The ground square's half size, the driving line's z and the wide band's half width.
constexpr float kGround = 7.0f;
constexpr float kLineZ = 1.0f;
constexpr float kBandHalf = 0.35f;
const Vec3 kCrate(-3.0f, 0.5f, -2.0f);
const float kGroundColour[4] = {0.30f, 0.30f, 0.30f, 1.0f};
const float kCrateColour[4] = {0.60f, 0.40f, 0.15f, 1.0f};

// Render targets made on the device at once.
class DeviceTargets : public zvtest::IdleTextureManager {
public:
    Texture* createTexture(int32_t width, int32_t height, uint32_t format, int32_t storage, uint32_t flags) override
    {
        return zvtest::deviceTexture(storage, width, height, format, flags);
    }
};

// The test's objects are the main view's meshes.
class SceneCuller : public kz::graphics::engine::VisibilityCullerMulti {
public:
    SceneCuller() : VisibilityCullerMulti(nullptr) {}
    void cull(kz::graphics::engine::View* const* views, int32_t count) override
    {
        for (int32_t i = 0; i < count; ++i)
            for (kz::BaseObject* object : m_objects)
                views[i]->currentList(kz::graphics::engine::View::kMeshes).append(object);
    }
    std::vector<kz::BaseObject*> m_objects;
};

// One vertex of the G-buffer program: position, normal, texture coordinates.
struct Vertex {
    float position[3];
    float normal[3];
    float uv[2];
};

Vec3 cross(const Vec3& a, const Vec3& b)
{
    return Vec3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// A square of half size h around centre facing n, clockwise seen from outside.
void addSquare(std::vector<Vertex>& vertices, std::vector<uint16_t>& indices, const Vec3& centre, const Vec3& n, float h)
{
    const Vec3 helper = std::fabs(n.y) > 0.9f ? Vec3(1, 0, 0) : Vec3(0, 1, 0);
    Vec3 u = cross(helper, n);
    u = u * (1.0f / u.getLength());
    const Vec3 v = cross(n, u);
    const auto base = uint16_t(vertices.size());
    for (int corner = 0; corner < 4; ++corner) {
        const float su = (corner & 1) != 0 ? h : -h;
        const float sv = (corner & 2) != 0 ? h : -h;
        const Vec3 p = centre + u * su + v * sv;
        vertices.push_back({{p.x, p.y, p.z}, {n.x, n.y, n.z}, {float(corner & 1), float((corner >> 1) & 1)}});
    }
    for (const uint16_t index : {0, 1, 2, 1, 3, 2})
        indices.push_back(uint16_t(base + index));
}

// The track renderer in the editor's view; the G-buffer 0 albedo is read back right after the
// driving-line projection of pass 0.
class EditorRenderer : public TrackRenderer {
public:
    using TrackRenderer::TrackRenderer;
    void onPostRender(Deferred* renderer, int32_t pass) override
    {
        TrackRenderer::onPostRender(renderer, pass);
        if (pass != 0 || renderer == nullptr || renderer->getRenderer() == nullptr)
            return;
        Texture* copy = renderer->getRenderer()->readBackTexture(renderer->getTarget(Deferred::TargetGBuffer0));
        if (copy == nullptr || copy->getData() == nullptr || copy->getData()->getLevel0() == nullptr)
            return;
        const uint8_t* texels = copy->getData()->getLevel0()->m_pixels;
        m_albedo.assign(texels, texels + size_t(kWidth) * kHeight * 4);
        copy->release();
    }
    std::vector<uint8_t> m_albedo;

protected:
    int32_t currentGameState() const override { return GameState::TypeEditor; }
    EditorView readEditorView() const override
    {
        EditorView view;
        view.editorState = true;
        view.brightness = 1.0f;
        return view;
    }
    float terrainHeightAt(float, float) const override { return 0.0f; }
    void drawManagerVisuals() override
    {
        if (m_managerVisuals)
            TrackRenderer::drawManagerVisuals();
    }

public:
    // The guide lines of the track's special objects are drawn too.
    bool m_managerVisuals = false;
};

class EditorFrameGL : public zvtest::EngineWorld {
protected:
    void SetUp() override
    {
        BackEndFixture::SetUp();
        // The frame's shaders come from the packed sample data, as in the game.
        m_backBuffer = startPackedWorldOnTarget(&m_targets, ZV_DATA_PAK, m_screen);
        ASSERT_NE(m_backBuffer, nullptr);
        m_textures.push_back(m_backBuffer);
    }
    void TearDown() override
    {
        TrackTestAccess::setRenderer(m_track, nullptr);
        if (m_forceObject != nullptr)
            m_track.getForceObjectManager()->removeObject(m_forceObject);
        if (m_zone != nullptr)
            m_track.getAreaConditionManager()->removeObject(m_zone);
        for (kz::BaseObject* object : m_typed) {
            freeGameDataRecursive(object);
            object->release();
        }
        m_deferred.reset();
        if (m_trackRenderer != nullptr)
            m_trackRenderer->releaseGraphics();
        m_trackRenderer.reset();
        for (kz::BaseObject* key : m_keys)
            key->release();
        for (const auto& [part, object] : m_drawn)
            m_constants.releaseConstantBuffer(part, object);
        for (int frame = 0; frame < 4; ++frame)
            m_constants.update();
        m_constants.releasePooledBuffers();
        for (kz::graphics::engine::MeshObject* object : m_objects)
            object->release();
        for (kz::graphics::PolygonMeshContainer* container : m_containers)
            container->release();
        for (kz::graphics::Material* material : m_materials)
            material->release();
        m_screen.m_target = nullptr;
        for (Texture* texture : m_textures)
            texture->release();
        if (m_shader != nullptr)
            m_shader->release();
        EngineWorld::TearDown();
    }

    // A 4 x 4 white texture for the materials' first slot.
    Texture* white()
    {
        Texture* made = zvtest::deviceTexture(kz::graphics::TextureStorageCpu, 4, 4, 2);
        m_textures.push_back(made);
        uint32_t pitch = 0;
        uint8_t* pixels = made->getData()->lockLevel(0, &pitch, 0);
        if (pixels != nullptr) {
            for (uint32_t y = 0; y < 4; ++y)
                std::memset(pixels + size_t(y) * pitch, 0xFF, 16);
            made->getData()->unlockLevel(0);
        }
        return made;
    }

    // An object of the squares given on the plain G-buffer program in the colour given.
    void addObject(const std::vector<Vertex>& vertices, const std::vector<uint16_t>& indices, const float* colour,
                   const Vec3& position)
    {
        if (m_shader == nullptr)
            m_shader = m_manager->getShader(kz::String("shaders/geometryDeferred.sd"));
        ASSERT_NE(m_shader, nullptr);
        ASSERT_NE(m_shader->getRenderer(), nullptr);
        auto* material = new kz::graphics::Material();
        m_materials.push_back(material);
        material->setShader(m_shader);
        material->setTexture(0, white());
        float* diffuse = material->getParameters()->findParameterValue(kz::String("diffuseColor").hash());
        ASSERT_NE(diffuse, nullptr);
        std::copy(colour, colour + 4, diffuse);

        auto* part = new kz::graphics::PolygonMesh(m_manager.get(), false);
        ASSERT_TRUE(part->getVertexBuffer()->createFromMemory(m_shader, 0, vertices.data(),
                                                              uint32_t(vertices.size() * sizeof(Vertex))));
        kz::graphics::IndexBuffer* faces = part->getIndexBuffer();
        faces->resize(int32_t(indices.size()));
        std::memcpy(faces->lock(kz::graphics::IndexBuffer::LockWrite), indices.data(), indices.size() * 2);
        faces->unlock();
        auto* container = new kz::graphics::PolygonMeshContainer();
        const int32_t slot = container->addMesh(Deferred::kPassGBuffer, part, {0, 0, 0, 0}, 0.0f, 65536.0f, false);
        container->setMaterialOverride(Deferred::kPassGBuffer, slot, material, false);
        container->buildDrawList();
        part->release();
        m_containers.push_back(container);
        auto* made = new kz::graphics::engine::MeshObject();
        made->setMesh(container);
        made->setPosition(position);
        made->updateTransformMatrix();
        m_objects.push_back(made);
        m_drawn.emplace_back(part, made);
        m_culler->m_objects.push_back(made);
    }

    // The scene: the track renderer in the editor over a bare track, its camera looking down at a
    // ground square, a driving line along x at z = kLineZ (wider than the ground, so its volumes
    // also stand where nothing was drawn), a crate beside it, and the frame lit by ambient light.
    void buildScene()
    {
        m_trackRenderer = std::make_unique<EditorRenderer>(m_track);
        {
            // The editor's line materials and the sky are not in the library the test loads.
            zvtest::LogCapture quiet;
            m_trackRenderer->initGraphics();
        }
        m_camera = m_trackRenderer->getMainCamera();
        ASSERT_NE(m_camera, nullptr);
        m_camera->setPosition(Vec3(0.0f, 5.0f, -7.0f));
        m_camera->lookAt(Vec3(0.0f, 0.0f, 0.5f));
        m_camera->setFieldOfView(1.0f);
        m_camera->setNear(0.5f);
        m_camera->setFar(60.0f);
        m_camera->setAspectFactor(float(kHeight) / float(kWidth));
        m_camera->updateTransformMatrix();
        m_camera->updateMatrices();

        m_culler = new SceneCuller();
        {
            zvtest::LogCapture quiet;
            m_deferred = std::make_unique<Deferred>(kWidth, kHeight, m_culler);
        }
        m_deferred->setMainCamera(m_camera);
        m_deferred->setPostRenderCallback(m_trackRenderer.get());

        std::vector<Vertex> vertices;
        std::vector<uint16_t> indices;
        addSquare(vertices, indices, Vec3(0, 0, 0), Vec3(0, 1, 0), kGround);
        addObject(vertices, indices, kGroundColour, Vec3(0, 0, 0));
        vertices.clear();
        indices.clear();
        for (const Vec3& n : {Vec3(1, 0, 0), Vec3(-1, 0, 0), Vec3(0, 1, 0), Vec3(0, -1, 0), Vec3(0, 0, 1), Vec3(0, 0, -1)})
            addSquare(vertices, indices, n * 0.5f, n, 0.5f);
        addObject(vertices, indices, kCrateColour, kCrate);

        DrivingLineSet& lines = m_track.getDrivingLines();
        lines.setLineCount(1);
        for (const float x : {-14.0f, -7.0f, 0.0f, 7.0f, 14.0f}) {
            auto* key = new kz::BaseObject(kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_DUMMY);
            key->setPosition(Vec3(x, 0.0f, kLineZ));
            key->updateTransformMatrix();
            m_keys.push_back(key);
            lines.addControlPoint(key, Vec2(x, kLineZ), nullptr);
        }
        lines.update();

        kz::graphics::Shader* lightingShader = m_deferred->getShaderOf(Deferred::ShaderLightingMain);
        ASSERT_NE(lightingShader, nullptr);
        kz::graphics::Material* lighting = m_manager->getMaterial(kz::String(Deferred::kLightingMaterial));
        ASSERT_NE(lighting, nullptr);
        m_materials.push_back(lighting);
        lighting->setShader(lightingShader);
        const float ambient[4] = {0.9f, 0.9f, 0.9f, 1.0f};
        for (const char* name : {"ambientRefTop", "ambientRefBottom"}) {
            float* at = lighting->getParameters()->findParameterValue(kz::String(name).hash());
            ASSERT_NE(at, nullptr) << name;
            std::copy(ambient, ambient + 4, at);
        }
    }

    void renderFrame()
    {
        m_trackRenderer->prepareEditorVisuals();
        m_deferred->setTransformHandles(kCrate, kz::Quaternion<float>(), Vec3(1, 1, 1), Handles::kTranslate, 0, 0x07, 0);
        m_deferred->advanceFrame();
        m_deferred->getVisibility()->requestView(m_camera, Deferred::kMainView, 0);
        m_deferred->getVisibility()->cull(0, 0);
        m_deferred->getVisibility()->waitForCulling();
        m_deferred->prepareFrame(nullptr, nullptr, nullptr, 0);
        m_deferred->renderFrame();
    }

    // The frame rendered and shown, written to the test output folder under the name; its RGBA texels.
    std::vector<uint8_t> renderAndWrite(const char* file)
    {
        renderFrame();
        std::vector<uint8_t> shown = shownFrame();
        if (shown.size() != size_t(kWidth) * kHeight * 4)
            return shown;
        std::vector<uint8_t> rgb;
        for (size_t i = 0; i < shown.size(); i += 4)
            rgb.insert(rgb.end(), shown.begin() + long(i), shown.begin() + long(i) + 3);
        EXPECT_TRUE(gfxtest::writePng(gfxtest::outputPath(file), kWidth, kHeight, rgb));
        return shown;
    }

    std::vector<uint8_t> shownFrame()
    {
        Texture* copy = m_renderer->readBackTexture(m_backBuffer);
        EXPECT_NE(copy, nullptr);
        if (copy == nullptr || copy->getData() == nullptr || copy->getData()->getLevel0() == nullptr)
            return {};
        m_textures.push_back(copy);
        const uint8_t* texels = copy->getData()->getLevel0()->m_pixels;
        return std::vector<uint8_t>(texels, texels + size_t(kWidth) * kHeight * 4);
    }

    // The pixel a world point lands on (row vectors), with its clip w.
    bool pixelOf(const Vec3& point, float& x, float& y) const
    {
        float depth = 0.0f;
        if (!zvtest::projectToScreen(m_camera->getViewProjection(), point, kWidth, kHeight, x, y, depth))
            return false;
        return x >= 0.0f && x < kWidth && y >= 0.0f && y < kHeight;
    }

    // An object of the library type at the point, not in the track's world.
    kz::BaseObject* typed(uint32_t type, const Vec3& at)
    {
        m_entries.push_back(std::make_unique<TrackObjectData::Entry>());
        m_entries.back()->m_id = type;
        auto* made = new kz::BaseObject(kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_DUMMY);
        made->setPosition(at);
        made->updateTransformMatrix();
        auto* data = new TrackObjectData();
        data->entry = m_entries.back().get();
        made->setGameData(data);
        m_typed.push_back(made);
        return made;
    }

    DeviceTargets m_targets;
    zvtest::TargetDisplay m_screen{kWidth, kHeight};
    Texture* m_backBuffer = nullptr;
    Track m_track;
    std::unique_ptr<EditorRenderer> m_trackRenderer;
    kz::graphics::engine::Camera* m_camera = nullptr;
    SceneCuller* m_culler = nullptr;
    std::unique_ptr<Deferred> m_deferred;
    kz::graphics::Shader* m_shader = nullptr;
    std::vector<kz::BaseObject*> m_keys;
    std::vector<std::unique_ptr<TrackObjectData::Entry>> m_entries;
    std::vector<kz::BaseObject*> m_typed;
    kz::BaseObject* m_forceObject = nullptr;
    kz::BaseObject* m_zone = nullptr;
    std::vector<kz::graphics::engine::MeshObject*> m_objects;
    std::vector<std::pair<const void*, const void*>> m_drawn;
    std::vector<kz::graphics::PolygonMeshContainer*> m_containers;
    std::vector<kz::graphics::Material*> m_materials;
    std::vector<Texture*> m_textures;
};

// The driving line's tint lies on the ground pixels inside its band and on no other pixel (the
// stencil marks are 0 outside the volumes: not on the crate, not where nothing was drawn, not on
// the ground beside the band); the crate's gizmo shows its three axis colours around the crate.
TEST_F(EditorFrameGL, TheLineTintsItsBandOnTheGroundAndTheGizmoShowsAroundTheCrate)
{
    buildScene();
    if (HasFatalFailure())
        return;
    const std::vector<uint8_t> shown = renderAndWrite("editor_frame_160x90.png");
    ASSERT_EQ(m_trackRenderer->m_albedo.size(), size_t(kWidth) * kHeight * 4);
    ASSERT_EQ(shown.size(), size_t(kWidth) * kHeight * 4);

    std::vector<uint8_t> albedoRgb;
    for (size_t i = 0; i < m_trackRenderer->m_albedo.size(); i += 4)
        albedoRgb.insert(albedoRgb.end(), m_trackRenderer->m_albedo.begin() + long(i),
                         m_trackRenderer->m_albedo.begin() + long(i) + 3);
    EXPECT_TRUE(gfxtest::writePng(gfxtest::outputPath("editor_frame_albedo_160x90.png"), kWidth, kHeight, albedoRgb));

    // The ground's z under each pixel, from points of the ground square (NaN: no ground there).
    std::vector<float> groundZ(size_t(kWidth) * kHeight, std::nanf(""));
    std::vector<float> groundX(groundZ.size(), 0.0f);
    for (float z = -kGround; z <= kGround; z += 0.01f)
        for (float x = -kGround; x <= kGround; x += 0.02f) {
            float px = 0, py = 0;
            if (pixelOf(Vec3(x, 0.0f, z), px, py)) {
                groundZ[size_t(py) * kWidth + size_t(px)] = z;
                groundX[size_t(py) * kWidth + size_t(px)] = x;
            }
        }
    const std::vector<uint8_t>& albedo = m_trackRenderer->m_albedo;
    const auto plain = [&](size_t pixel, const float* colour) {
        for (int c = 0; c < 3; ++c)
            if (std::abs(int(albedo[pixel * 4 + c]) - int(std::lround(colour[c] * 255.0f))) > 3)
                return false;
        return true;
    };
    // The top left corner is beyond the ground: the G-buffer's cleared colour.
    ASSERT_TRUE(std::isnan(groundZ[0]));
    const float cleared[4] = {albedo[0] / 255.0f, albedo[1] / 255.0f, albedo[2] / 255.0f, 1.0f};
    int tinted = 0, offBand = 0, bandPixels = 0, bandTinted = 0, crate = 0;
    for (size_t pixel = 0; pixel < groundZ.size(); ++pixel) {
        const bool isCrate = plain(pixel, kCrateColour);
        crate += isCrate ? 1 : 0;
        const bool isTinted = !isCrate && !plain(pixel, kGroundColour) && !plain(pixel, cleared);
        const float z = groundZ[pixel];
        const float fromLine = std::isnan(z) ? 1e9f : std::fabs(z - kLineZ);
        if (isTinted) {
            ++tinted;
            // A pixel's ground spans a few hundredths along z here: its sample may sit that far off.
            if (fromLine >= kBandHalf + 0.12f && offBand++ < 5)
                ADD_FAILURE() << "tint off the band at pixel " << pixel % kWidth << ", " << pixel / kWidth << ": "
                              << int(albedo[pixel * 4]) << " " << int(albedo[pixel * 4 + 1]) << " "
                              << int(albedo[pixel * 4 + 2]);
        }
        // Inside the band, away from the ground's edges (a pixel there is partly beyond the ground).
        if (fromLine < kBandHalf - 0.1f && std::fabs(groundX[pixel]) < kGround - 0.5f && !isCrate) {
            ++bandPixels;
            bandTinted += isTinted ? 1 : 0;
        }
    }
    EXPECT_EQ(offBand, 0);
    EXPECT_GT(crate, 30);
    EXPECT_GT(bandPixels, 100);
    EXPECT_EQ(bandTinted, bandPixels);
    EXPECT_GE(tinted, bandTinted);

    // The gizmo's lines: pure red, green and blue pixels within the gizmo's reach of the crate.
    float cx = 0, cy = 0;
    ASSERT_TRUE(pixelOf(kCrate, cx, cy));
    const zvtest::AxisColours gizmo = zvtest::axisColoursAround(shown, kWidth, kHeight, 4, cx, cy, 40.0f);
    std::printf("editor frame: %d tinted, %d of %d band pixels, crate %d; gizmo red %d green %d blue %d\n", tinted,
                bandTinted, bandPixels, crate, gizmo.red, gizmo.green, gizmo.blue);
    EXPECT_GT(gizmo.red, 10);
    EXPECT_GT(gizmo.green, 10);
    EXPECT_GT(gizmo.blue, 10);
}

// The guide lines of the track's special objects in the frame: a force object's red line to its
// target and an area condition's blue line to the object it follows, each a thin band of its own
// colour around its middle. The frame goes to "editor_guides_160x90.png".
TEST_F(EditorFrameGL, TheSpecialObjectsGuideLinesShowInTheirColours)
{
    buildScene();
    if (HasFatalFailure())
        return;
    GameUtils::initObjectKeys();
    const Vec3 forceFrom(-5.0f, 0.3f, 3.0f), forceTo(-1.0f, 0.3f, 4.0f);
    const Vec3 zoneFrom(1.5f, 0.3f, -3.5f), zoneTo(5.0f, 0.3f, -0.5f);
    m_forceObject = typed(librarytypes::kForceObject, forceFrom);
    ForceObjectRecord* force = m_track.getForceObjectManager()->addObject(m_forceObject, nullptr);
    ASSERT_NE(force, nullptr);
    force->setType(ForceObjectTypeTarget);
    force->setTarget(typed(0x5EED0002u, forceTo));
    m_zone = typed(librarytypes::kAreaCondition, zoneFrom);
    AreaConditionRecord* zone = m_track.getAreaConditionManager()->addObject(m_zone, nullptr);
    ASSERT_NE(zone, nullptr);
    zone->setTargetType(AREA_CONDITION_TARGET_OBJECT);
    zone->setTarget(typed(0x5EED0002u, zoneTo));
    TrackTestAccess::setRenderer(m_track, m_trackRenderer.get());
    m_trackRenderer->m_managerVisuals = true;

    const std::vector<uint8_t> shown = renderAndWrite("editor_guides_160x90.png");
    ASSERT_EQ(shown.size(), size_t(kWidth) * kHeight * 4);

    // Pixels of only the channel within 3 pixels of the line's middle.
    const auto around = [&](const Vec3& a, const Vec3& b, int channel) {
        float cx = 0, cy = 0;
        EXPECT_TRUE(pixelOf((a + b) * 0.5f, cx, cy));
        int count = 0;
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x) {
                const uint8_t* p = &shown[(size_t(y) * kWidth + x) * 4];
                if (std::hypot(float(x) + 0.5f - cx, float(y) + 0.5f - cy) > 3.0f)
                    continue;
                const int c = channel;
                count += p[c] > 100 && p[(c + 1) % 3] * 4 < p[c] && p[(c + 2) % 3] * 4 < p[c] ? 1 : 0;
            }
        return count;
    };
    const int red = around(forceFrom, forceTo, 0);
    const int blue = around(zoneFrom, zoneTo, 2);
    std::printf("editor guides: force line %d red pixels, zone line %d blue pixels\n", red, blue);
    EXPECT_GT(red, 2);
    EXPECT_GT(blue, 2);
}

// The editor's icon of an invisible object in the frame: the editor links a small magenta box as
// the icon of a sound-like object that draws nothing, and its frame work (prepareTick) stands the
// icon on the object; the box's pixels lie around the object's projected point. The frame goes to
// "editor_icons_160x90.png".
TEST_F(EditorFrameGL, TheIconOfAnInvisibleObjectShowsWhereTheObjectStands)
{
    buildScene();
    if (HasFatalFailure())
        return;
    constexpr uint32_t kTypeSoundLike = 0x5E1C0A01u;
    const float iconColour[4] = {0.85f, 0.10f, 0.75f, 1.0f};
    const Vec3 soundAt(3.5f, 0.6f, -1.5f);
    kz::BaseObject* sound = typed(kTypeSoundLike, soundAt);
    // The icon starts far from its object: only the editor's frame brings it there.
    std::vector<Vertex> vertices;
    std::vector<uint16_t> indices;
    for (const Vec3& n : {Vec3(1, 0, 0), Vec3(-1, 0, 0), Vec3(0, 1, 0), Vec3(0, -1, 0), Vec3(0, 0, 1), Vec3(0, 0, -1)})
        addSquare(vertices, indices, n * 0.35f, n, 0.35f);
    addObject(vertices, indices, iconColour, Vec3(0.0f, -40.0f, 0.0f));
    kz::BaseObject* icon = m_objects.back();

    zvtest::StartedGame game(m_track);
    Editor editor;
    game.game->m_pEditor = &editor;
    editor.linkEditorIcon(sound, icon);
    {
        zvtest::LogCapture quiet;
        editor.prepareTick();
    }
    EXPECT_EQ(icon->getPosition(), soundAt) << "the frame stands the icon on its object";
    game.game->m_pEditor = nullptr;

    const std::vector<uint8_t> shown = renderAndWrite("editor_icons_160x90.png");
    ASSERT_EQ(shown.size(), size_t(kWidth) * kHeight * 4);

    // Magenta: red and blue well above green. Near the object's point, and nowhere far from it.
    float cx = 0, cy = 0;
    ASSERT_TRUE(pixelOf(soundAt, cx, cy));
    int near = 0, far = 0;
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
            const uint8_t* p = &shown[(size_t(y) * kWidth + x) * 4];
            if (!(p[0] > 60 && p[2] > 50 && p[1] * 3 < p[0] && p[1] * 3 < p[2]))
                continue;
            if (std::hypot(float(x) + 0.5f - cx, float(y) + 0.5f - cy) <= 8.0f)
                ++near;
            else
                ++far;
        }
    std::printf("editor icons: %d icon pixels around the object's point (%.1f, %.1f), %d elsewhere\n", near, cx, cy,
                far);
    EXPECT_GT(near, 10);
    EXPECT_EQ(far, 0);
}

// The JPEG stream of a converted screenshot's first level: after the record's size and sides.
std::vector<uint8_t> jpegOf(Texture& screenshot)
{
    auto* data = dynamic_cast<kz::graphics::TextureDataSW*>(screenshot.getData());
    if (data == nullptr || data->getLevelSize(0) <= 12)
        return {};
    const uint8_t* record = data->getLevel0()->m_pixels;
    return std::vector<uint8_t>(record + 12, record + data->getLevelSize(0));
}

// The picture an outside decoder (djpeg) reads from the file: its sides and RGB bytes.
bool decodeWithDjpeg(const std::string& path, int32_t& width, int32_t& height, std::vector<uint8_t>& rgb)
{
    const std::string command = "djpeg -pnm '" + path + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return false;
    std::vector<uint8_t> out;
    uint8_t chunk[4096];
    size_t read = 0;
    while ((read = std::fread(chunk, 1, sizeof(chunk), pipe)) != 0)
        out.insert(out.end(), chunk, chunk + read);
    pclose(pipe);
    // "P6\n<width> <height>\n255\n" and the pixels.
    int maxValue = 0;
    int consumed = 0;
    const std::string head(out.begin(), out.begin() + long(std::min<size_t>(out.size(), 64)));
    if (std::sscanf(head.c_str(), "P6 %d %d %d%n", &width, &height, &maxValue, &consumed) != 3 || maxValue != 255)
        return false;
    const size_t start = size_t(consumed) + 1;
    const size_t bytes = size_t(width) * size_t(height) * 3;
    if (out.size() < start + bytes)
        return false;
    rgb.assign(out.begin() + long(start), out.begin() + long(start + bytes));
    return true;
}

// Whether the played track is loaded with its graphics, so that the frame shows it.
bool trackShown()
{
    const GameBase* game = GameBase::getInstance();
    const Track* track = game != nullptr ? game->m_pTrack : nullptr;
    return track != nullptr && track->getState() >= Track::StateLoaded;
}

// The sample track as the game draws it on the OpenGL device, headless at 640 x 360: the frame
// grabbed a few frames after the track has loaded is the editor's captured frame. The editor's frame turns it
// into the track's screenshot with the real converter: two halvings to 160 x 90, sides rounded
// down to 160 x 88, JPEG at strength 32 (or 16 when that comes out very small), at most 24,996
// bytes. An outside decoder reads the JPEG at those sides; its picture goes to the test output
// folder as "editor_screenshot.png" and the JPEG beside it.
TEST(EditorScreenshotGL, TheSampleTracksFrameBecomesAScreenshotThatFitsAndDecodes)
{
    namespace fs = std::filesystem;
    constexpr uint32_t kShownFramesBeforeGrab = 10;
    constexpr uint32_t kFrameBound = 5000;
    Texture* grabbed = nullptr;
    {
        // The program's tests run on the record device (ZORVAN_GFX=record): this one draws.
        struct DrawingDevice {
            DrawingDevice() { gfx::setSettings(gfx::Settings{}); }
            ~DrawingDevice() { gfx::setSettings(gfx::settingsFromEnvironment()); }
        } drawing;
        const zvtest::HeadlessSize size(640, 360);
        zvtest::DocumentsOverride documents("editor-screenshot");
        fs::create_directories(documents.root() / "run");
        testing::internal::CaptureStdout();
        {
            zvtest::PlayedRace race(documents.root() / "run", ZV_DATA_PAK);
            const bool started = race.start();
            EXPECT_TRUE(started);
            uint32_t shown = 0;
            bool asked = false;
            for (uint32_t frame = 0; started && frame < kFrameBound && grabbed == nullptr; ++frame) {
                if (!race.runFrame())
                    break;
                shown += trackShown() ? 1 : 0;
                if (asked)
                    grabbed = GameBase::getInstance()->takeScreenshot();
                else if (shown == kShownFramesBeforeGrab) {
                    GameBase::getInstance()->requestScreenshot();
                    asked = true;
                }
            }
            race.finish();
        }
        testing::internal::GetCapturedStdout();
    }
    ASSERT_NE(grabbed, nullptr) << "no frame was grabbed";
    EXPECT_EQ(grabbed->getWidth(), 640);
    EXPECT_EQ(grabbed->getHeight(), 360);

    kz::ServiceRegistry services;
    physicstest::PhysicsServices physics;
    Track track;
    zvtest::StartedGame game(track);
    Editor editor;
    game.game->m_pEditor = &editor;
    editor.setCapturedFrameSource([&grabbed] {
        Texture* frame = grabbed;
        grabbed = nullptr;
        return frame;
    });
    editor.requestScreenshot();
    std::string log;
    {
        zvtest::LogCapture capture;
        editor.prepareTick();
        log = capture.finish();
    }
    game.game->m_pEditor = nullptr;
    EXPECT_EQ(grabbed, nullptr) << "the editor took the frame";
    Texture* screenshot = editor.getScreenshot();
    ASSERT_NE(screenshot, nullptr);
    EXPECT_EQ(screenshot->getFormat(), 38u);
    const std::vector<uint8_t> jpeg = jpegOf(*screenshot);
    ASSERT_GT(jpeg.size(), 100u);
    EXPECT_LE(jpeg.size() + 12, 24996u) << "the record fits the screenshot's room";
    EXPECT_NE(log.find("dimensions: 160 x 88"), std::string::npos) << log;
    std::printf("editor screenshot: %zu JPEG bytes; %s", jpeg.size(), log.c_str());

    const std::string jpegPath = gfxtest::outputPath("editor_screenshot.jpg");
    std::ofstream(jpegPath, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()), long(jpeg.size()));
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(decodeWithDjpeg(jpegPath, width, height, rgb)) << "djpeg reads " << jpegPath;
    EXPECT_EQ(width, 160);
    EXPECT_EQ(height, 88);
    EXPECT_EQ(fs::file_size(jpegPath), jpeg.size());
    EXPECT_TRUE(gfxtest::writePng(gfxtest::outputPath("editor_screenshot.png"), width, height, rgb));
    // A picture, not a flat fill: the sky above and the ground below differ.
    int32_t top = 0, bottom = 0;
    for (int32_t x = 0; x < width; ++x) {
        top += rgb[size_t(2 * width + x) * 3 + 2];
        bottom += rgb[size_t((height - 3) * width + x) * 3 + 2];
    }
    std::printf("editor screenshot: mean blue %d at the top, %d at the bottom\n", top / width, bottom / width);
    EXPECT_GT(std::abs(top - bottom) / width, 10);
}

} // namespace editor_frame_gl_test

// The editor's placement in the sample track as the game draws it: before the race runs, the
// editor's camera takes the main camera's place and the built-in object group floats in front of
// it under the editor light; then the group is inserted ahead of the camera and turned along the
// driving line. The frames go to the test output folder as "editor_placement_bare.png",
// "editor_placement_preview.png" and "editor_placement_inserted.png"; where the crates stand on
// the screen the frames differ from the bare one.
namespace editor_placement_gl_test {

namespace fs = std::filesystem;
using Vec3 = kz::Vector3<float>;

constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 180;
constexpr uint32_t kFrameBound = 5000;
// Frames of the loaded track before the bare frame: the view has settled.
constexpr uint32_t kShownFramesBeforeBare = 10;
// Frames between a change and the frame that shows it.
constexpr uint32_t kSettleFrames = 5;
constexpr uint32_t kSampleCrate = 1012;
// A channel's share of the pixel's colour moved by more than this counts as changed: a crate's
// brown against the ground's green whether the sun lights its faces or leaves them in shade.
constexpr float kTintChanged = 0.06f;

// One frame as shown: its pixels (red, green, blue) and where the crates stood on it.
struct PlacementFrame {
    std::vector<uint8_t> rgb;
    std::vector<Vec3> crates;
    std::vector<std::pair<int, int>> pixels;
};

struct PlacementRun {
    PlacementFrame bare, preview, inserted;
    bool lightInScene = false;
    bool insertAccepted = false;
    float previewDistance = 0.0f;
};

// The sample crates of the track, glued ones included.
std::vector<kz::BaseObject*> cratesOf(const Track& track)
{
    return zvtest::objectsOfEntry(track, kSampleCrate);
}

int changedAround(const PlacementFrame& a, const PlacementFrame& b, std::pair<int, int> pixel)
{
    return zvtest::tintChangedAround(a.rgb, b.rgb, kWidth, kHeight, pixel, kTintChanged);
}

// Where the crates stood on the frame just shown.
void readCrates(PlacementFrame& frame, const kz::graphics::engine::Camera& camera,
                const std::vector<kz::BaseObject*>& crates)
{
    for (kz::BaseObject* crate : crates) {
        std::pair<int, int> pixel;
        Vec3 centre;
        if (zvtest::projectBoxCentre(camera, *crate, kWidth, kHeight, pixel, centre)) {
            frame.pixels.push_back(pixel);
            frame.crates.push_back(centre);
        }
    }
}

PlacementRun runPlacement()
{
    gfx::setSettings(gfx::Settings{});
    PlacementRun run;
    {
        const zvtest::HeadlessSize size(kWidth, kHeight);
        zvtest::DocumentsOverride documents("editorplacementgl");
        fs::create_directories(documents.root() / "run");
        testing::internal::CaptureStdout();
        {
            zvtest::PlayedRace race(documents.root() / "run", ZV_DATA_PAK);
            zvtest::ShownFrameWatch watch;
            PlacementFrame* wanted = nullptr;
            const bool started = race.start();
            EXPECT_TRUE(started);
            // The game's own grab of the frame it was asked for, blue in each texel's first byte.
            EXPECT_TRUE(watch.watch([&](gfx::Texture*) {
                if (wanted == nullptr)
                    return;
                kz::graphics::Texture* scene = GameBase::getInstance()->takeScreenshot();
                if (scene == nullptr)
                    return;
                wanted->rgb = zvtest::grabbedRgb(*scene, kWidth, kHeight);
                scene->release();
                wanted = nullptr;
            }));
            uint32_t shown = 0;
            // 0: waiting, 1: bare asked, 2: preview asked, 3: inserted asked, 4: done.
            int step = 0;
            uint32_t settled = 0;
            PlacementFrame* asked = nullptr;
            std::vector<kz::BaseObject*> before;
            for (uint32_t frame = 0; started && frame < kFrameBound && step < 4; ++frame) {
                GameBase* game = GameBase::getInstance();
                Track* track = game != nullptr ? game->m_pTrack : nullptr;
                TrackRenderer* renderer = game != nullptr ? game->m_pTrackRenderer : nullptr;
                Editor* editor = game != nullptr ? game->m_pEditor : nullptr;
                const bool loaded = track != nullptr && track->getState() >= Track::StateLoaded;
                shown += loaded ? 1 : 0;
                if (loaded && renderer != nullptr && editor != nullptr && shown >= kShownFramesBeforeBare) {
                    // Each change is made between frames, as the editor's frame makes it, and
                    // shown kSettleFrames frames later.
                    ++settled;
                    if (step == 0) {
                        before = cratesOf(*track);
                        wanted = &run.bare;
                        game->requestScreenshot();
                        step = 1;
                        settled = 0;
                    } else if (step == 1 && settled == 1) {
                        const kz::graphics::engine::Camera& main = *renderer->getMainCamera();
                        kz::graphics::engine::Camera& camera = *editor->getCamera();
                        camera.setPosition(main.getPosition());
                        camera.setRotation(main.getRotation());
                        camera.updateMatrices();
                        editor->setFrameClock([] { return 0u; });
                        editor->setPerformanceSample(0);
                        editor->beginPlacement(Editor::PlacementBuiltInGroup, 1, 0);
                        run.lightInScene = editor->isPlacementLightInScene();
                        run.previewDistance = editor->getDepthOfField()[0];
                    } else if (step == 1 && settled == kSettleFrames) {
                        wanted = &run.preview;
                        asked = wanted;
                        game->requestScreenshot();
                        step = 2;
                        settled = 0;
                    } else if (step == 2 && settled == 1) {
                        run.insertAccepted = editor->insertPlacement(0);
                    } else if (step == 2 && settled == kSettleFrames) {
                        wanted = &run.inserted;
                        asked = wanted;
                        game->requestScreenshot();
                        step = 3;
                    } else if (step == 3 && wanted == nullptr) {
                        step = 4;
                    }
                }
                if (!race.runFrame())
                    break;
                // Where the crates that were not there at first stand on the frame just shown.
                if (renderer != nullptr && track != nullptr && asked != nullptr) {
                    std::vector<kz::BaseObject*> now;
                    for (kz::BaseObject* crate : cratesOf(*track))
                        if (std::find(before.begin(), before.end(), crate) == before.end())
                            now.push_back(crate);
                    readCrates(*asked, *renderer->getMainCamera(), now);
                    asked = nullptr;
                }
            }
            watch.stop();
            race.finish();
        }
        testing::internal::GetCapturedStdout();
    }
    gfx::setSettings(gfx::settingsFromEnvironment());
    return run;
}

TEST(EditorPlacementGL, TheBuiltInGroupFloatsInFrontOfTheCameraThenStandsInsertedOnTheTrack)
{
    const PlacementRun run = runPlacement();
    const size_t bytes = size_t(kWidth) * kHeight * 3;
    ASSERT_EQ(run.bare.rgb.size(), bytes);
    ASSERT_EQ(run.preview.rgb.size(), bytes);
    ASSERT_EQ(run.inserted.rgb.size(), bytes);
    EXPECT_TRUE(gfxtest::writePng(gfxtest::outputPath("editor_placement_bare.png"), kWidth, kHeight, run.bare.rgb));
    EXPECT_TRUE(
        gfxtest::writePng(gfxtest::outputPath("editor_placement_preview.png"), kWidth, kHeight, run.preview.rgb));
    EXPECT_TRUE(
        gfxtest::writePng(gfxtest::outputPath("editor_placement_inserted.png"), kWidth, kHeight, run.inserted.rgb));
    EXPECT_TRUE(run.lightInScene) << "the editor light stands in the scene with the preview";
    EXPECT_TRUE(run.insertAccepted) << "the limits let the group in";
    for (const auto& [name, frame] : {std::pair{"preview", &run.preview}, std::pair{"inserted", &run.inserted}}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(frame->pixels.size(), 2u) << "both crates of the group stand on the screen";
        for (size_t i = 0; i < frame->pixels.size(); ++i) {
            const auto [x, y] = frame->pixels[i];
            const int changed = changedAround(*frame, run.bare, frame->pixels[i]);
            std::printf("[ editor placement ] %s crate %zu at (%.2f, %.2f, %.2f), pixel (%d, %d): %d of 25 changed\n",
                        name, i, frame->crates[i].x, frame->crates[i].y, frame->crates[i].z, x, y, changed);
            // More than half of them: the crate's dark edges may fall on the ground's dark grid.
            EXPECT_GE(changed, 13) << "the crate is drawn where it stands";
        }
    }
    std::printf("[ editor placement ] the preview's focus distance %.2f\n", run.previewDistance);
}

} // namespace editor_placement_gl_test

// The editor's track settings page played by menu keys (GameBase::sendKey) as a person plays it,
// headless at 320 x 180 on the OpenGL device: from the title to the main menu, into the editor,
// the example track loaded from the editor menu, then "Track settings", the time-of-day row and
// right until the track is at night. The editor's view before and after, as the game grabs its
// frame (the scene, without the menus drawn over it), goes to the test output folder as
// "editor_settings_day.png" and "editor_settings_night.png"; the view right of where the page
// stands is clearly darker at night.
namespace editor_settings_gl_test {

namespace fs = std::filesystem;

constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 180;
constexpr uint32_t kScreenBound = 4000;
constexpr uint32_t kMaxFocusMoves = 16;
// Frames a screen or a change shows before its picture is taken.
constexpr uint32_t kDwell = 20;
constexpr uint32_t kKeyEnter = 13;
constexpr uint32_t kKeyEscape = 27;
constexpr uint32_t kKeyRight = 39;
constexpr uint32_t kKeyDown = 40;
// The page stands over the view's left (40..760 of 1280): the view a person sees beside it is
// measured.
constexpr int32_t kViewLeft = kWidth * 800 / 1280;

// The program's run driven by keys, a key held for one frame.
class KeyDriver {
public:
    explicit KeyDriver(zvtest::PlayedRace& race) : m_race(race) {}

    bool frame() { return m_running = m_running && m_race.runFrame(); }
    void frames(uint32_t count)
    {
        for (uint32_t i = 0; i < count && frame(); ++i) {}
    }
    void press(uint32_t key)
    {
        GameBase::getInstance()->sendKey(key, true);
        frame();
        GameBase::getInstance()->sendKey(key, false);
        frame();
    }
    static std::string manager(const char* member)
    {
        GameBase* game = GameBase::getInstance();
        kz::String text;
        if (game == nullptr || !readMenuManagerMember(game->getMenuMovie(), member, text))
            return "<none>";
        return text.getData();
    }
    bool waitFor(const char* member, const std::string& wanted)
    {
        for (uint32_t i = 0; i < kScreenBound && manager(member) != wanted; ++i)
            if (!frame())
                return false;
        return manager(member) == wanted;
    }
    bool waitForScreen(const std::string& name) { return waitFor("currentMenuName", name); }
    // The focus moved down to the item, which is chosen.
    bool choose(const std::string& member, const std::string& item)
    {
        for (uint32_t i = 0; i < kMaxFocusMoves; ++i) {
            if (manager(member.c_str()) == item) {
                press(kKeyEnter);
                return true;
            }
            press(kKeyDown);
        }
        return false;
    }
    // The frame the game shows next, as it grabs it (the watch fills `wanted` and clears it).
    std::vector<uint8_t> grab(std::vector<uint8_t>*& wanted)
    {
        std::vector<uint8_t> rgb;
        wanted = &rgb;
        GameBase::getInstance()->requestScreenshot();
        for (uint32_t i = 0; i < 60 && wanted != nullptr; ++i)
            if (!frame())
                break;
        wanted = nullptr;
        return rgb;
    }

private:
    zvtest::PlayedRace& m_race;
    bool m_running = true;
};

struct SettingsRun {
    std::vector<uint8_t> day, night;
    std::string failure;
    bool nightStored = false;
};

double meanLuma(const std::vector<uint8_t>& rgb, int32_t left)
{
    double sum = 0.0;
    int64_t count = 0;
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = left; x < kWidth; ++x) {
            const uint8_t* p = &rgb[(size_t(y) * kWidth + size_t(x)) * 3];
            sum += 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
            ++count;
        }
    return count > 0 ? sum / double(count) : 0.0;
}

SettingsRun runSettings()
{
    SettingsRun run;
    gfx::setSettings(gfx::Settings{});
    {
        const zvtest::HeadlessSize size(kWidth, kHeight);
        zvtest::DocumentsOverride documents("editorsettingsgl");
        fs::create_directories(documents.root() / "run");
        testing::internal::CaptureStdout();
        {
            gameFlowMenuState() = GameFlowMenuState();
            zvtest::PlayedRace race(documents.root() / "run", ZV_DATA_PAK);
            std::vector<uint8_t>* wanted = nullptr;
            zvtest::ShownFrameWatch watch;
            const bool started = race.start();
            if (started) {
                race.program().setDemoRun(nullptr);
                race.program().setMenuRobot(nullptr);
            }
            EXPECT_TRUE(watch.watch([&](gfx::Texture*) {
                if (wanted == nullptr)
                    return;
                kz::graphics::Texture* scene = GameBase::getInstance()->takeScreenshot();
                if (scene == nullptr)
                    return;
                *wanted = zvtest::grabbedRgb(*scene, kWidth, kHeight);
                scene->release();
                wanted = nullptr;
            }));
            KeyDriver keys(race);
            const auto fail = [&run](const char* why) {
                run.failure = why;
                return false;
            };
            [&] {
                if (!started)
                    return fail("the program did not start");
                if (!keys.waitForScreen("Title"))
                    return fail("no title screen");
                keys.press(kKeyEnter);
                if (!keys.waitForScreen("Main") || !keys.choose("focusedItem", "Editor"))
                    return fail("no editor on the main menu");
                if (!keys.waitForScreen("EditorHud"))
                    return fail("the editor did not open");
                keys.frames(kDwell);
                keys.press(kKeyEscape);
                if (!keys.waitForScreen("EditorMenu") || !keys.choose("focusedItem", "ExampleTracks"))
                    return fail("no example tracks on the editor menu");
                if (!keys.waitForScreen("EditorTracks") || !keys.choose("focusedTrackId", "1000"))
                    return fail("no example track 1000");
                if (!keys.waitForScreen("EditorMenu") || !keys.waitFor("editorBusy", "false"))
                    return fail("the example track did not load");
                keys.frames(kDwell);
                if (!keys.choose("focusedItem", "TrackSettings") || !keys.waitForScreen("EditorTrackSettings"))
                    return fail("no track settings page");
                keys.frames(kDwell);
                run.day = keys.grab(wanted);
                keys.press(kKeyDown);
                if (KeyDriver::manager("focusedItem") != "TimeOfDay")
                    return fail("the second row is not the time of day");
                Track* track = GameBase::getInstance()->m_pTrack;
                for (uint32_t i = 0; i < 6 && track != nullptr && track->getSettings().isDay() != 0; ++i)
                    keys.press(kKeyRight);
                run.nightStored = track != nullptr && track->getSettings().isDay() == 0;
                keys.frames(kDwell);
                run.night = keys.grab(wanted);
                return true;
            }();
            watch.stop();
            race.finish();
        }
        testing::internal::GetCapturedStdout();
    }
    gfx::setSettings(gfx::settingsFromEnvironment());
    return run;
}

TEST(EditorSettingsGL, ChoosingNightOnTheSettingsPageDarkensTheEditorsView)
{
    const SettingsRun run = runSettings();
    ASSERT_EQ(run.failure, "");
    const size_t bytes = size_t(kWidth) * kHeight * 3;
    ASSERT_EQ(run.day.size(), bytes);
    ASSERT_EQ(run.night.size(), bytes);
    EXPECT_TRUE(gfxtest::writePng(gfxtest::outputPath("editor_settings_day.png"), kWidth, kHeight, run.day));
    EXPECT_TRUE(gfxtest::writePng(gfxtest::outputPath("editor_settings_night.png"), kWidth, kHeight, run.night));
    EXPECT_TRUE(run.nightStored) << "the time-of-day row reached a night preset";
    const double day = meanLuma(run.day, kViewLeft);
    const double night = meanLuma(run.night, kViewLeft);
    std::printf("[ editor settings ] mean brightness right of the page: day %.1f, night %.1f; whole frame: day "
                "%.1f, night %.1f\n",
                day, night, meanLuma(run.day, 0), meanLuma(run.night, 0));
    EXPECT_LT(night, day * 0.7) << "the night view is clearly darker";
}

} // namespace editor_settings_gl_test
