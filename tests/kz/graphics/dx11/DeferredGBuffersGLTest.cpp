#include "tests/kz/graphics/dx11/DeviceTextureKit.h"
#include "tests/platform/gfx/GfxTestSupport.h"
#include "tests/support/ScreenProjection.h"

#include "kz/file/kzFileManager.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/graphics/engine/kzSrGeometryBase.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/graphics/dx11/kzWinDX11FaceBufferData.h"
#include "kz/graphics/dx11/kzWinDX11GraphicsBackEnd.h"
#include "kz/graphics/dx11/kzWinDX11RenderStateCache.h"
#include "kz/graphics/dx11/kzWinDX11VertexBuffer.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/kzMeshObject.h"
#include "kz/graphics/engine/kzObjectConstantManager.h"
#include "kz/graphics/engine/kzPolygonMeshContainer.h"
#include "kz/graphics/engine/kzSceneRendererDeferredX.h"
#include "kz/graphics/engine/kzShaderRenderers.h"
#include "kz/graphics/engine/kzSrRecords.h"
#include "kz/graphics/engine/kzVisibilityCullerMulti.h"
#include "kz/graphics/engine/kzVisibilityManager.h"
#include "kz/graphics/kzIndexBuffer.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/graphics/kzPolygonMesh.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzShaderData.h"
#include "kz/graphics/kzTextureData.h"
#include "kz/graphics/kzTextureLevel.h"
#include "tests/support/EngineWorld.h"
#include "tests/support/GraphicsDoubles.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScratchFolder.h"
#include "tools/shaderobjects/ShaderDefinitionList.h"
#include "tools/shaderobjects/ShaderObjectWriter.h"
#include "kz/graphics/kzHalfFloat.h"
#include "kz/graphics/engine/kzFrameLight.h"
#include "kz/graphics/engine/kzLightObject.h"
#include "kz/graphics/kzGraphicConfig.h"
#include "tests/kz/graphics/engine/DeferredTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Deferred = kz::graphics::engine::SceneRendererDeferredX;
using kz::graphics::Texture;
using Vec3 = kz::Vector3<float>;

constexpr int32_t kWidth = 160;
constexpr int32_t kHeight = 90;

// Render targets made on the device at once.
class GBufferDeviceTargets : public zvtest::IdleTextureManager {
public:
    Texture* createTexture(int32_t width, int32_t height, uint32_t format, int32_t storage, uint32_t flags) override
    {
        return zvtest::deviceTexture(storage, width, height, format, flags);
    }
};

// The test's culler: its objects are the main view's meshes.
class GBufferSceneCuller : public kz::graphics::engine::VisibilityCullerMulti {
public:
    GBufferSceneCuller() : VisibilityCullerMulti(nullptr) {}
    void cull(kz::graphics::engine::View* const* views, int32_t count) override
    {
        for (int32_t i = 0; i < count; ++i) {
            for (kz::BaseObject* object : m_objects)
                views[i]->currentList(kz::graphics::engine::View::kMeshes).append(object);
            for (kz::BaseObject* light : m_lights)
                views[i]->currentList(kz::graphics::engine::View::kLights).append(light);
        }
    }
    std::vector<kz::BaseObject*> m_objects;
    std::vector<kz::BaseObject*> m_lights;
};

// One vertex of the G-buffer programs' format: position, normal, texture coordinates.
struct GBufferVertex {
    float position[3];
    float normal[3];
    float uv[2];
};

// A face of the scene: its outward normal (world space) and centre, and the colour of its object.
struct SceneFace {
    Vec3 normal;
    Vec3 centre;
    const float* colour;
};

Vec3 cross(const Vec3& a, const Vec3& b)
{
    return Vec3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

Vec3 normalized(const Vec3& a)
{
    const float length = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    return Vec3(a.x / length, a.y / length, a.z / length);
}

// A square of half size h around centre facing n: u x v = n, so that (v1 - v0) x (v2 - v0) points
// out of the face in each triangle (clockwise seen from outside, as the targets take front faces).
void addSquare(std::vector<GBufferVertex>& vertices, std::vector<uint16_t>& indices, const Vec3& centre,
               const Vec3& n, float h)
{
    const Vec3 helper = std::fabs(n.y) > 0.9f ? Vec3(1, 0, 0) : Vec3(0, 1, 0);
    const Vec3 u = normalized(cross(helper, n));
    const Vec3 v = cross(n, u);
    const auto base = uint16_t(vertices.size());
    for (int corner = 0; corner < 4; ++corner) {
        const float su = (corner & 1) != 0 ? h : -h;
        const float sv = (corner & 2) != 0 ? h : -h;
        GBufferVertex vertex = {{centre.x + u.x * su + v.x * sv, centre.y + u.y * su + v.y * sv,
                                 centre.z + u.z * su + v.z * sv},
                                {n.x, n.y, n.z},
                                {(corner & 1) != 0 ? 1.0f : 0.0f, (corner & 2) != 0 ? 1.0f : 0.0f}};
        vertices.push_back(vertex);
    }
    // Corners 0 (-u-v), 1 (+u-v), 2 (-u+v), 3 (+u+v).
    for (const uint16_t index : {0, 1, 2, 1, 3, 2})
        indices.push_back(uint16_t(base + index));
}

// The plain G-buffer program on the OpenGL device (headless) with the frame of the deferred
// renderer: the content's definitions and objects are composed into a scratch folder that is the
// file manager's working directory, so that the renderer finds them by their file names.
class DeferredGBuffersGL : public zvtest::EngineWorld {
protected:
    void SetUp() override
    {
        BackEndFixture::SetUp();
        composeContent();
        zvtest::EngineWorldParts parts;
        parts.textures = &m_targets;
        parts.constants = true;
        parts.workingDirectory = m_folder.path();
        ASSERT_NO_FATAL_FAILURE(startWorld(parts));
    }
    void TearDown() override
    {
        m_deferred.reset();
        kz::graphics::engine::SceneRendererDeferredX::setShadowRefresh(false);
        if (kz::graphics::GraphicConfig::getInstance() == &m_config)
            kz::graphics::GraphicConfig::setInstance(nullptr);
        for (kz::BaseObject* light : m_lights)
            light->release();
        // The per-object buffers go back through the manager, which keeps what it holds.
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
        for (Texture* texture : m_textures)
            texture->release();
        if (m_shader != nullptr)
            m_shader->release();
        EngineWorld::TearDown();
    }

    // The objects of the plain G-buffer program and of the edge smoothing into <folder>/shaders, with
    // the definitions the frame and the tests load, under the lower-case names the material
    // manager asks for.
    void composeContent()
    {
        const std::string content = std::string(ZV_SOURCE_DIR) + "/data/shaders/";
        const std::filesystem::path shaders = m_folder.root() / "shaders";
        std::filesystem::create_directories(shaders);
        shaderobjects::ObjectList list;
        for (const char* entry : {"vs", "ps"}) {
            const std::string name = std::string("geometryDeferred_") + entry;
            list.objects.push_back({name + ".o", entry[0] == 'v' ? "vertex" : "pixel", content + "glsl/" + name + ".glsl", {}});
        }
        for (const char* base : {"sky_", "geometryParallaxWaterPC_"})
            for (const char* entry : {"vs", "ps"}) {
                const std::string name = std::string(base) + entry;
                list.objects.push_back({name + ".o", entry[0] == 'v' ? "vertex" : "pixel", content + "glsl/" + name + ".glsl", {}});
            }
        list.objects.push_back({"edgeSmooth_vs.o", "vertex", content + "glsl/edgeSmooth_vs.glsl", {}});
        // The shadow casters, the depth bounds and the ambient occlusion.
        for (const auto& [base, entries] : std::vector<std::pair<std::string, std::vector<std::string>>>{
                 {"geometryShadow", {"vs", "ps"}},
                 {"depthMinMaxDS", {"vs", "max", "depth"}},
                 {"downSample2x2CS", {"vs", "ps"}},
                 {"depthDownsample2x2", {"vs", "ps"}},
                 {"ssao", {"vs", "ps"}},
                 {"bilateralBlur", {"vs", "ps"}}})
            for (const std::string& entry : entries) {
                const std::string name = base + "_" + entry;
                list.objects.push_back({name + ".o", entry == "vs" ? "vertex" : "pixel", content + "glsl/" + name + ".glsl", {}});
            }
        for (int preset = 0; preset < 6; ++preset) {
            const std::string name = "edgeSmooth_p" + std::to_string(preset);
            list.objects.push_back({name + ".o", "pixel", content + "glsl/" + name + ".glsl", {}});
        }
        std::string bindings, error, lighting, definition;
        ASSERT_TRUE(shaderobjects::readFile(content + "glsl/bindings.glsl", bindings));
        // The lighting template's objects, and its definition under the name the renderer asks for.
        ASSERT_TRUE(shaderobjects::readFile(content + "lightingMainNB.sdt", lighting));
        ASSERT_TRUE(shaderobjects::expandTemplate(lighting, content.substr(0, content.size() - 1), definition, list, error))
            << error;
        ASSERT_TRUE(shaderobjects::writeObjects(shaders.string(), bindings, list, error)) << error;
        std::ofstream(shaders / "lightingmainnb.sd", std::ios::binary) << definition;
        std::filesystem::create_directories(shaders / "fxaa");
        for (const char* definition : {"geometryShadow.sd", "depthMinMaxDS.sd", "downSample2x2CS.sd",
                                       "depthDownsample2x2.sd", "ssao.sd", "bilateralBlur.sd", "geometryDeferred.sd", "geometryParallaxVT.sd", "sky.sd", "fog.sd", "geometryParallaxWaterPC.sd", "fxaa/fxaa3pc_p0.sd",
                                       "fxaa/fxaa3pc_p1.sd", "fxaa/fxaa3pc_p2.sd", "fxaa/fxaa3pc_p3.sd",
                                       "fxaa/fxaa3pc_p4.sd", "fxaa/fxaa3pc_p5.sd"}) {
            std::string lower = definition;
            std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
            std::filesystem::copy_file(content + definition, shaders / lower);
        }
    }

    // A 4 x 4 white texture for the materials' first slot.
    Texture* white()
    {
        Texture* made = zvtest::deviceTexture(kz::graphics::TextureStorageCpu, 4, 4, 2);
        m_textures.push_back(made);
        uint32_t pitch = 0;
        uint8_t* pixels = made->getData()->lockLevel(0, &pitch, 0);
        EXPECT_NE(pixels, nullptr);
        if (pixels != nullptr) {
            for (uint32_t y = 0; y < 4; ++y)
                std::memset(pixels + size_t(y) * pitch, 0xFF, 16);
            made->getData()->unlockLevel(0);
        }
        return made;
    }

    // An object of the squares given, drawn with the plain G-buffer program in the colour given.
    kz::graphics::engine::MeshObject* object(const std::vector<GBufferVertex>& vertices,
                                             const std::vector<uint16_t>& indices, const float* colour,
                                             const Vec3& position)
    {
        // The first look-up makes the shader with the reference the fixture keeps.
        if (m_shader == nullptr)
            m_shader = m_manager->getShader(kz::String("shaders/geometryDeferred.sd"));
        kz::graphics::Shader* shader = m_shader;
        EXPECT_NE(shader, nullptr);
        EXPECT_NE(shader->getRenderer(), nullptr);
        auto* material = new kz::graphics::Material();
        m_materials.push_back(material);
        material->setShader(shader);
        material->setTexture(0, white());
        float* diffuse = material->getParameters()->findParameterValue(kz::String("diffuseColor").hash());
        EXPECT_NE(diffuse, nullptr);
        if (diffuse != nullptr)
            std::copy(colour, colour + 4, diffuse);

        kz::graphics::engine::MeshObject* made = meshObject(shader, material, vertices, indices);
        made->setPosition(position);
        made->updateTransformMatrix();
        m_culler->m_objects.push_back(made);
        return made;
    }

    // An object of one mesh part of the vertices and triangles, drawn by the pass kind (the
    // G-buffers unless given) with the material; the fixture keeps and releases it.
    kz::graphics::engine::MeshObject* meshObject(kz::graphics::Shader* shader, kz::graphics::Material* material,
                                                 const std::vector<GBufferVertex>& vertices,
                                                 const std::vector<uint16_t>& indices,
                                                 int32_t passKind = Deferred::kPassGBuffer)
    {
        auto* part = new kz::graphics::PolygonMesh(m_manager.get(), false);
        EXPECT_TRUE(part->getVertexBuffer()->createFromMemory(shader, 0, vertices.data(),
                                                             uint32_t(vertices.size() * sizeof(GBufferVertex))));
        kz::graphics::IndexBuffer* faces = part->getIndexBuffer();
        faces->resize(int32_t(indices.size()));
        std::memcpy(faces->lock(kz::graphics::IndexBuffer::LockWrite), indices.data(), indices.size() * 2);
        faces->unlock();

        auto* container = new kz::graphics::PolygonMeshContainer();
        const int32_t slot = container->addMesh(passKind, part, {0, 0, 0, 0}, 0.0f, 65536.0f, false);
        container->setMaterialOverride(passKind, slot, material, false);
        container->buildDrawList();
        part->release();
        m_containers.push_back(container);
        auto* made = new kz::graphics::engine::MeshObject();
        made->setMesh(container);
        m_objects.push_back(made);
        m_drawn.emplace_back(part, made);
        return made;
    }

    // The renderer's lighting material on the lighting program, with the two ambient colours.
    void useLightingMaterial(const float* top, const float* bottom)
    {
        kz::graphics::Shader* lightingShader = m_deferred->getShaderOf(Deferred::ShaderLightingMain);
        ASSERT_NE(lightingShader, nullptr);
        ASSERT_EQ(lightingShader->getTechniques().size(), 72u);
        kz::graphics::Material* lighting = m_manager->getMaterial(kz::String(Deferred::kLightingMaterial));
        ASSERT_NE(lighting, nullptr);
        m_materials.push_back(lighting);
        lighting->setShader(lightingShader);
        std::copy(top, top + 4, lighting->getParameters()->findParameterValue(kz::String("ambientRefTop").hash()));
        std::copy(bottom, bottom + 4, lighting->getParameters()->findParameterValue(kz::String("ambientRefBottom").hash()));
    }

    // A unit sphere drawn with the sky program and a material of the sky parameters given, set as
    // the renderer's sky.
    void addSky(const std::vector<std::pair<const char*, std::vector<float>>>& parameters)
    {
        kz::graphics::Shader* shader = m_manager->getShader(kz::String("shaders/sky.sd"));
        ASSERT_NE(shader, nullptr);
        ASSERT_NE(shader->getRenderer(), nullptr);
        auto* material = new kz::graphics::Material();
        m_materials.push_back(material);
        material->setShader(shader);
        shader->release();
        for (const auto& [name, values] : parameters) {
            float* at = material->getParameters()->findParameterValue(kz::String(name).hash());
            ASSERT_NE(at, nullptr) << name;
            std::copy(values.begin(), values.end(), at);
        }
        std::vector<GBufferVertex> vertices;
        std::vector<uint16_t> indices;
        constexpr int kRings = 12, kSegments = 24;
        for (int ring = 0; ring <= kRings; ++ring) {
            const float polar = 3.14159265f * float(ring) / kRings;
            for (int segment = 0; segment <= kSegments; ++segment) {
                const float around = 2.0f * 3.14159265f * float(segment) / kSegments;
                const Vec3 d(std::sin(polar) * std::cos(around), std::cos(polar), std::sin(polar) * std::sin(around));
                vertices.push_back({{d.x, d.y, d.z}, {-d.x, -d.y, -d.z}, {float(segment) / kSegments, float(ring) / kRings}});
            }
        }
        for (int ring = 0; ring < kRings; ++ring)
            for (int segment = 0; segment < kSegments; ++segment) {
                const auto a = uint16_t(ring * (kSegments + 1) + segment), b = uint16_t(a + kSegments + 1);
                for (const uint16_t index : {a, b, uint16_t(a + 1), uint16_t(a + 1), b, uint16_t(b + 1)})
                    indices.push_back(index);
            }
        m_deferred->setSkyObject(meshObject(shader, material, vertices, indices));
    }

    // One frame of the scene, with the pass state set by `light` between the preparation and the
    // drawing; the lighting target read back as floats (red, green, blue, alpha per pixel).
    std::vector<float> renderLitFrame(const std::function<void(kz::graphics::engine::ScenePassState&)>& light)
    {
        m_deferred->advanceFrame();
        m_deferred->getVisibility()->requestView(&m_camera, Deferred::kMainView, 0);
        m_deferred->getVisibility()->cull(0, 0);
        m_deferred->getVisibility()->waitForCulling();
        m_deferred->prepareFrame(nullptr, nullptr, nullptr, 0);
        light(m_deferred->getPassState());
        m_deferred->renderFrame();
        return lightingValues();
    }

    // The lighting target read back as floats (red, green, blue, alpha per pixel).
    std::vector<float> lightingValues()
    {
        std::vector<uint8_t> texels = readBack(m_deferred->getTarget(Deferred::TargetLighting), 8);
        std::vector<float> values(texels.size() / 2);
        for (size_t i = 0; i < values.size(); ++i) {
            uint16_t half = 0;
            std::memcpy(&half, &texels[i * 2], 2);
            values[i] = kz::graphics::ieeeHalfToFloat(half);
        }
        return values;
    }

    // The depth copy's values (the scene depth after the post meshes), 0 to 1.
    std::vector<float> depthValues()
    {
        const std::vector<uint8_t> depth = readBack(m_deferred->getTarget(Deferred::TargetDepthCopy));
        std::vector<float> values(depth.size() / 4);
        for (size_t i = 0; i < values.size(); ++i) {
            uint32_t word = 0;
            std::memcpy(&word, &depth[i * 4], 4);
            values[i] = float(word & 0xFFFFFF) / float(0xFFFFFF);
        }
        return values;
    }

    // The lit image as 8-bit colour into the test output folder.
    static void writeLitPng(const std::vector<float>& lit, const char* name)
    {
        std::vector<uint8_t> rgb;
        for (size_t i = 0; i < lit.size(); i += 4)
            for (size_t c = 0; c < 3; ++c)
                rgb.push_back(uint8_t(std::lround(std::clamp(lit[i + c], 0.0f, 1.0f) * 255.0f)));
        EXPECT_TRUE(gfxtest::writePng(gfxtest::outputPath(name), kWidth, kHeight, rgb));
    }

    // The test scene: a plane and a turned cube under the camera, their visible faces listed.
    void buildScene(std::vector<SceneFace>& faces)
    {
        m_camera.setPosition(Vec3(1.5f, 3.0f, -6.0f));
        m_camera.lookAt(Vec3(0.0f, 0.4f, 0.0f));
        m_camera.setFieldOfView(1.0f);
        m_camera.setNear(0.5f);
        m_camera.setFar(50.0f);
        m_camera.setAspectFactor(float(kHeight) / float(kWidth));
        m_camera.updateTransformMatrix();
        m_camera.updateMatrices();
        m_culler = new GBufferSceneCuller();
        m_deferred = std::make_unique<Deferred>(kWidth, kHeight, m_culler);
        m_deferred->setMainCamera(&m_camera);
        ASSERT_NE(m_deferred->getPassConstantBuffer(0), nullptr) << "no layout 0 in shaders/geometryParallaxVT.sd";

        static const float kPlaneColour[4] = {0.8f, 0.3f, 0.2f, 1.0f};
        static const float kCubeColour[4] = {0.2f, 0.5f, 0.9f, 1.0f};
        {
            std::vector<GBufferVertex> vertices;
            std::vector<uint16_t> indices;
            addSquare(vertices, indices, Vec3(0, 0, 0), Vec3(0, 1, 0), 3.0f);
            object(vertices, indices, kPlaneColour, Vec3(0, 0, 0));
            for (const Vec3 at : {Vec3(-1.8f, 0, -1.8f), Vec3(1.8f, 0, 1.8f), Vec3(-2.0f, 0, 1.5f), Vec3(2.2f, 0, -2.2f)})
                faces.push_back({Vec3(0, 1, 0), at, kPlaneColour});
        }
        {
            // A cube of side 1.2 turned 30 degrees about the vertical, standing on the plane at (0.3, 0, 0.2).
            const Vec3 place(0.3f, 0.6f, 0.2f);
            const float c = std::cos(0.5235988f), s = std::sin(0.5235988f);
            const Vec3 normals[6] = {Vec3(c, 0, -s), Vec3(-c, 0, s), Vec3(0, 1, 0), Vec3(0, -1, 0), Vec3(s, 0, c), Vec3(-s, 0, -c)};
            std::vector<GBufferVertex> vertices;
            std::vector<uint16_t> indices;
            for (const Vec3& n : normals) {
                addSquare(vertices, indices, Vec3(n.x * 0.6f, n.y * 0.6f, n.z * 0.6f), n, 0.6f);
                faces.push_back({n, Vec3(place.x + n.x * 0.6f, place.y + n.y * 0.6f, place.z + n.z * 0.6f), kCubeColour});
            }
            object(vertices, indices, kCubeColour, place);
        }
    }

    std::vector<uint8_t> readBack(Texture* target, size_t texelBytes = 4)
    {
        Texture* copy = m_renderer->readBackTexture(target);
        EXPECT_NE(copy, nullptr);
        if (copy == nullptr)
            return {};
        m_textures.push_back(copy);
        if (copy->getData() == nullptr || copy->getData()->getLevel0() == nullptr)
            return {};
        const uint8_t* texels = copy->getData()->getLevel0()->m_pixels;
        return std::vector<uint8_t>(texels, texels + size_t(kWidth) * kHeight * texelBytes);
    }

    // The pixel a world point lands on, through the camera's view-projection (row vectors).
    bool pixelOf(const Vec3& point, int32_t& x, int32_t& y) const
    {
        float fx = 0.0f, fy = 0.0f, depth = 0.0f;
        if (!zvtest::projectToScreen(m_camera.getViewProjection(), point, kWidth, kHeight, fx, fy, depth))
            return false;
        x = int32_t(std::floor(fx));
        y = int32_t(std::floor(fy));
        return x >= 0 && x < kWidth && y >= 0 && y < kHeight;
    }
    // A world direction in view space.
    Vec3 viewDirection(const Vec3& d) const
    {
        const kz::Matrix<float>& m = m_camera.getView();
        return normalized(Vec3(d.x * m.m[0][0] + d.y * m.m[1][0] + d.z * m.m[2][0],
                               d.x * m.m[0][1] + d.y * m.m[1][1] + d.z * m.m[2][1],
                               d.x * m.m[0][2] + d.y * m.m[1][2] + d.z * m.m[2][2]));
    }

    GBufferDeviceTargets m_targets;
    zvtest::ScratchFolder m_folder{"gbuffers"};
    kz::graphics::engine::Camera m_camera;
    zvtest::NoDisplay m_display;
    kz::graphics::GraphicConfig m_config{m_display};
    std::vector<kz::BaseObject*> m_lights;
    GBufferSceneCuller* m_culler = nullptr;
    std::unique_ptr<Deferred> m_deferred;
    kz::graphics::Shader* m_shader = nullptr;
    std::vector<kz::graphics::engine::MeshObject*> m_objects;
    std::vector<std::pair<const void*, const void*>> m_drawn;
    std::vector<kz::graphics::PolygonMeshContainer*> m_containers;
    std::vector<kz::graphics::Material*> m_materials;
    std::vector<Texture*> m_textures;
};

// The G-buffer encoding of glsl/gbuffer.glsl, decoded as the lighting programs decode it.
Vec3 unfoldNormal(float x, float y)
{
    const float fx = x * 2.0f - 1.0f, fy = y * 2.0f - 1.0f;
    Vec3 n(fx, fy, 1.0f - std::fabs(fx) - std::fabs(fy));
    const float t = std::max(-n.z, 0.0f);
    n.x += n.x >= 0.0f ? -t : t;
    n.y += n.y >= 0.0f ? -t : t;
    return normalized(n);
}

float degreesBetween(const Vec3& a, const Vec3& b)
{
    const float dot = std::clamp(a.x * b.x + a.y * b.y + a.z * b.z, -1.0f, 1.0f);
    return std::acos(dot) * 180.0f / 3.14159265f;
}

TEST_F(DeferredGBuffersGL, PlaneAndCubeFillTheGBuffers)
{
    std::vector<SceneFace> faces;
    buildScene(faces);

    m_deferred->advanceFrame();
    m_deferred->getVisibility()->requestView(&m_camera, Deferred::kMainView, 0);
    m_deferred->getVisibility()->cull(0, 0);
    m_deferred->getVisibility()->waitForCulling();
    m_deferred->prepareFrame(nullptr, nullptr, nullptr, 0);
    m_deferred->renderFrame();
    EXPECT_EQ(m_deferred->getDrawCount(), 2u);

    const std::vector<uint8_t> albedo = readBack(m_deferred->getTarget(Deferred::TargetGBuffer0));
    const std::vector<uint8_t> normals = readBack(m_deferred->getTarget(Deferred::TargetGBuffer1));
    const std::vector<uint8_t> depth = readBack(m_deferred->getTarget(Deferred::TargetDepthCopy));
    ASSERT_EQ(albedo.size(), size_t(kWidth * kHeight * 4));
    ASSERT_EQ(normals.size(), albedo.size());
    ASSERT_EQ(depth.size(), albedo.size());

    // Format 2 reads back as red, green, blue, alpha; format 19 is one word, red in its low bits;
    // the depth copy keeps the depth in the low 24 bits of each word.
    const auto colourAt = [&](int32_t x, int32_t y, int c) { return int(albedo[(size_t(y) * kWidth + x) * 4 + c]); };
    const auto normalAt = [&](int32_t x, int32_t y) {
        uint32_t word = 0;
        std::memcpy(&word, &normals[(size_t(y) * kWidth + x) * 4], 4);
        return unfoldNormal(float(word & 0x3FF) / 1023.0f, float((word >> 10) & 0x3FF) / 1023.0f);
    };
    const auto depthAt = [&](int32_t x, int32_t y) {
        uint32_t word = 0;
        std::memcpy(&word, &depth[(size_t(y) * kWidth + x) * 4], 4);
        return float(word & 0xFFFFFF) / float(0xFFFFFF);
    };

    const Vec3 eye(1.5f, 3.0f, -6.0f);
    int checked = 0;
    for (const SceneFace& face : faces) {
        const Vec3 toEye(eye.x - face.centre.x, eye.y - face.centre.y, eye.z - face.centre.z);
        if (face.normal.x * toEye.x + face.normal.y * toEye.y + face.normal.z * toEye.z <= 0.0f)
            continue;
        int32_t x = 0, y = 0;
        if (!pixelOf(face.centre, x, y))
            continue;
        ++checked;
        SCOPED_TRACE(testing::Message() << "face (" << face.normal.x << ", " << face.normal.y << ", " << face.normal.z
                                        << ") at pixel " << x << ", " << y);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(colourAt(x, y, c), int(std::lround(face.colour[c] * 255.0f)), 2) << "channel " << c;
        EXPECT_LE(degreesBetween(normalAt(x, y), viewDirection(face.normal)), 2.0f);
        EXPECT_LT(depthAt(x, y), 1.0f);
    }
    // The four plane points and the cube's top and two sides.
    EXPECT_EQ(checked, 7);
    // Above the horizon there is nothing: the top corners keep the cleared depth.
    EXPECT_EQ(depthAt(0, 0), 1.0f);
    EXPECT_EQ(depthAt(kWidth - 1, 0), 1.0f);

    std::vector<uint8_t> shownAlbedo, shownNormals, shownDepth;
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            for (int c = 0; c < 3; ++c)
                shownAlbedo.push_back(uint8_t(colourAt(x, y, c)));
            const Vec3 n = normalAt(x, y);
            const bool empty = depthAt(x, y) >= 1.0f;
            for (const float v : {n.x, n.y, n.z})
                shownNormals.push_back(empty ? 0 : uint8_t(std::lround((v * 0.5f + 0.5f) * 255.0f)));
            // Depth stretched over the span the scene takes, the empty depth white.
            const float d = std::clamp((depthAt(x, y) - 0.9f) * 10.0f, 0.0f, 1.0f);
            shownDepth.insert(shownDepth.end(), 3, uint8_t(std::lround(d * 255.0f)));
        }
    }
    EXPECT_TRUE(gfxtest::writePng(gfxtest::outputPath("gbuffer0_albedo_160x90.png"), kWidth, kHeight, shownAlbedo));
    EXPECT_TRUE(gfxtest::writePng(gfxtest::outputPath("gbuffer1_normals_160x90.png"), kWidth, kHeight, shownNormals));
    EXPECT_TRUE(gfxtest::writePng(gfxtest::outputPath("gbuffer_depth_160x90.png"), kWidth, kHeight, shownDepth));
}

// A point in view space.
Vec3 viewPoint(const kz::Matrix<float>& m, const Vec3& p)
{
    return Vec3(p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
                p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
                p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]);
}

// The scene of the G-buffer test lit by a sun set on the pass state and two point lights: the
// lighting target holds finite values, faces turned from the sun show exactly the ambient term the
// lighting program documents, faces turned to it are brighter, and each point light brightens the
// plane beneath it.
TEST_F(DeferredGBuffersGL, SunAndPointLightsLightTheScene)
{
    std::vector<SceneFace> faces;
    buildScene(faces);
    const float top[4] = {0.30f, 0.35f, 0.45f, 1.0f}, bottom[4] = {0.10f, 0.08f, 0.06f, 1.0f};
    useLightingMaterial(top, bottom);

    // The sunlight travels down and to the left: the cube's -x-ish side turns away from it.
    const Vec3 sunTravel = normalized(Vec3(-0.8f, -0.5f, 0.3f));
    const Vec3 lightAt[2] = {Vec3(-2.2f, 0.4f, 1.8f), Vec3(2.2f, 0.4f, -1.8f)};
    const float lightColour[2][3] = {{3.0f, 2.0f, 1.0f}, {0.5f, 1.5f, 3.0f}};
    const auto render = [&](int32_t lights) {
        return renderLitFrame([&](kz::graphics::engine::ScenePassState& state) {
            const Vec3 sun = viewDirection(sunTravel);
            const float sunValues[4] = {sun.x, sun.y, sun.z, 0.0f}, sunColour[4] = {0.9f, 0.85f, 0.8f, 1.0f};
            std::copy(sunValues, sunValues + 4, state.m_sunDirection);
            std::copy(sunColour, sunColour + 4, state.m_sunColour);
            state.m_lightCount = lights;
            for (int32_t i = 0; i < lights; ++i) {
                kz::graphics::engine::FrameLight& light = state.m_lights[i];
                light.m_kind = kz::graphics::engine::FrameLight::kPoint;
                const Vec3 at = viewPoint(m_camera.getView(), lightAt[i]);
                light.m_viewPosition[0] = at.x, light.m_viewPosition[1] = at.y, light.m_viewPosition[2] = at.z;
                std::copy(lightColour[i], lightColour[i] + 3, light.m_colour);
                light.m_radius = 1.5f;
            }
        });
    };
    const std::vector<float> lit = render(2);
    const std::vector<float> unlit = render(0);
    ASSERT_EQ(lit.size(), size_t(kWidth * kHeight * 4));
    EXPECT_FALSE(m_deferred->hasLightOverflow());
    int32_t notFinite = 0;
    for (const float value : lit)
        notFinite += std::isfinite(value) ? 0 : 1;
    EXPECT_EQ(notFinite, 0);

    const auto at = [&](const std::vector<float>& image, int32_t x, int32_t y, int c) {
        return image[(size_t(y) * kWidth + x) * 4 + c];
    };
    const auto eight = [](float value) { return int(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f)); };
    const Vec3 eye(1.5f, 3.0f, -6.0f);
    int away = 0, toward = 0;
    float awayLuminance = 0.0f, towardLuminance = 0.0f;
    for (const SceneFace& face : faces) {
        const Vec3 toEye(eye.x - face.centre.x, eye.y - face.centre.y, eye.z - face.centre.z);
        int32_t x = 0, y = 0;
        if (face.normal.x * toEye.x + face.normal.y * toEye.y + face.normal.z * toEye.z <= 0.0f || !pixelOf(face.centre, x, y))
            continue;
        const float facing = -(face.normal.x * sunTravel.x + face.normal.y * sunTravel.y + face.normal.z * sunTravel.z);
        const float luminance = at(unlit, x, y, 0) + at(unlit, x, y, 1) + at(unlit, x, y, 2);
        SCOPED_TRACE(testing::Message() << "face (" << face.normal.x << ", " << face.normal.y << ", " << face.normal.z << ")");
        if (facing < 0.0f) {
            // ambient = mid - half x dot(n, up) with the normal's up component.
            for (int c = 0; c < 3; ++c) {
                const float ambient = (top[c] + bottom[c]) * 0.5f - (bottom[c] - top[c]) * 0.5f * face.normal.y;
                EXPECT_NEAR(eight(at(unlit, x, y, c)), eight(face.colour[c] * ambient), 2) << "channel " << c;
            }
            ++away;
            awayLuminance = luminance;
        } else if (face.colour[2] > 0.8f) {
            ++toward;
            towardLuminance = std::max(towardLuminance, luminance);
        }
    }
    EXPECT_EQ(away, 1);
    EXPECT_GE(toward, 1);
    EXPECT_GT(towardLuminance, awayLuminance * 1.5f);
    for (int i = 0; i < 2; ++i) {
        int32_t x = 0, y = 0;
        ASSERT_TRUE(pixelOf(Vec3(lightAt[i].x, 0.0f, lightAt[i].z), x, y));
        const float withLight = at(lit, x, y, 0) + at(lit, x, y, 1) + at(lit, x, y, 2);
        const float without = at(unlit, x, y, 0) + at(unlit, x, y, 1) + at(unlit, x, y, 2);
        EXPECT_GT(withLight, without + 0.3f) << "light " << i;
    }

    writeLitPng(lit, "deferred_lit_160x90.png");
}

// The lit scene seen a little upwards with a sky of known colours: every pixel where nothing was
// drawn (depth 1) gets a colour inside the span of the sky's zenith, middle and horizon colours,
// near the horizon colour low down and towards the zenith's higher up. The ground and fog colours
// are the horizon's and the clouds, stars and sun are switched off, so the dome alone shows.
TEST_F(DeferredGBuffersGL, SkyFillsThePixelsNothingWasDrawnOn)
{
    std::vector<SceneFace> faces;
    buildScene(faces);
    m_camera.lookAt(Vec3(0.0f, 2.4f, 0.0f));
    m_camera.updateTransformMatrix();
    m_camera.updateMatrices();
    const float top[4] = {0.30f, 0.35f, 0.45f, 1.0f}, bottom[4] = {0.10f, 0.08f, 0.06f, 1.0f};
    useLightingMaterial(top, bottom);
    const std::vector<float> zenith = {0.10f, 0.20f, 0.60f, 1.0f}, middle = {0.30f, 0.50f, 0.90f, 1.0f},
                             horizon = {0.80f, 0.85f, 0.90f, 1.0f};
    addSky({{"zenithColor", zenith}, {"middleColor", middle}, {"horizonColor", horizon}, {"groundColor", horizon},
            {"fogColor", horizon}, {"horizonRamp", {1.0f}}, {"horizonHeight", {0.2f}}, {"horizonLevel", {0.0f}},
            {"cloudAlpha", {0.0f}}, {"starColMul", {0.0f}}, {"satelliteColor", {0, 0, 0, 0}},
            {"satelliteGlareTransparency", {1.0f}}});
    const std::vector<float> lit = renderLitFrame([&](kz::graphics::engine::ScenePassState& state) {
        const Vec3 sun = viewDirection(normalized(Vec3(-0.8f, -0.5f, 0.3f)));
        const float sunValues[4] = {sun.x, sun.y, sun.z, 0.0f}, sunColour[4] = {0.9f, 0.85f, 0.8f, 1.0f};
        std::copy(sunValues, sunValues + 4, state.m_sunDirection);
        std::copy(sunColour, sunColour + 4, state.m_sunColour);
        state.m_lightCount = 0;
    });
    const std::vector<float> depth = depthValues();
    ASSERT_EQ(lit.size(), size_t(kWidth * kHeight * 4));
    ASSERT_EQ(depth.size(), size_t(kWidth * kHeight));

    int32_t empty = 0, outside = 0, nearHorizon = 0;
    for (size_t pixel = 0; pixel < depth.size(); ++pixel) {
        if (depth[pixel] < 1.0f)
            continue;
        ++empty;
        for (size_t c = 0; c < 3; ++c) {
            const float low = std::min({zenith[c], middle[c], horizon[c]}) - 3.0f / 255.0f;
            const float high = std::max({zenith[c], middle[c], horizon[c]}) + 3.0f / 255.0f;
            const float value = lit[pixel * 4 + c];
            outside += std::isfinite(value) && value >= low && value <= high ? 0 : 1;
        }
        nearHorizon += lit[pixel * 4] > 0.7f ? 1 : 0;
    }
    // The sky takes the upper part of the picture and the corners beyond the plane.
    EXPECT_GT(empty, kWidth * kHeight / 4);
    EXPECT_EQ(outside, 0);
    EXPECT_GT(nearHorizon, 0);
    // The top of the picture looks about 20 degrees up: past the middle colour's height.
    const size_t topCentre = size_t(kWidth / 2) * 4;
    EXPECT_EQ(depth[kWidth / 2], 1.0f);
    EXPECT_LT(lit[topCentre], middle[0] + 0.02f);
    EXPECT_GT(lit[topCentre + 2], 0.6f);
    writeLitPng(lit, "deferred_sky_160x90.png");
}

// The sample sky's sun straight ahead of a camera looking 40 degrees up with a narrow view: the
// disc is near white and brighter than the sky around it, its angular radius 0.0004 / the sun's
// picture scale (satelliteUVMul), so that a larger scale draws a smaller disc. The clouds are off
// so that the disc alone shows over the dome and the glare.
TEST_F(DeferredGBuffersGL, SkySunDiscIsWhiteAndShrinksAsItsScaleGrows)
{
    std::vector<SceneFace> faces;
    buildScene(faces);
    const Vec3 eye(1.5f, 3.0f, -6.0f);
    const Vec3 toSun = normalized(Vec3(0.0f, std::sin(0.6981317f), std::cos(0.6981317f)));
    m_camera.lookAt(Vec3(eye.x + toSun.x * 10.0f, eye.y + toSun.y * 10.0f, eye.z + toSun.z * 10.0f));
    m_camera.setFieldOfView(0.3f);
    m_camera.updateTransformMatrix();
    m_camera.updateMatrices();
    const float top[4] = {0.30f, 0.35f, 0.45f, 1.0f}, bottom[4] = {0.10f, 0.08f, 0.06f, 1.0f};
    useLightingMaterial(top, bottom);
    // The sample environment's sky (data/objectcollection.xml), clouds and stars off.
    addSky({{"zenithColor", {0.12f, 0.25f, 0.6f, 1.0f}},
            {"middleColor", {0.3f, 0.5f, 0.85f, 1.0f}},
            {"horizonColor", {0.7f, 0.8f, 0.9f, 1.0f}},
            {"groundColor", {0.35f, 0.33f, 0.3f, 1.0f}},
            {"fogColor", {0.7f, 0.75f, 0.8f, 1.0f}},
            {"horizonRamp", {0.6f}},
            {"horizonHeight", {0.25f}},
            {"horizonLevel", {0.0f}},
            {"cloudAlpha", {0.0f}},
            {"starColMul", {0.0f}},
            {"satelliteUVMul", {0.02f}},
            {"satelliteColor", {4.0f, 3.8f, 3.4f, 1.0f}},
            {"satelliteGlareRadius", {0.5f}},
            {"satelliteGlareRamp", {4.0f}},
            {"satelliteGlareTransparency", {0.6f}}});
    float* scale = m_materials.back()->getParameters()->findParameterValue(kz::String("satelliteUVMul").hash());
    ASSERT_NE(scale, nullptr);

    // Where the sun stands on the picture, and the pixels per radian about it.
    float sx = 0.0f, sy = 0.0f, sd = 0.0f, ux = 0.0f, uy = 0.0f, ud = 0.0f;
    ASSERT_TRUE(zvtest::projectToScreen(m_camera.getViewProjection(),
                                        Vec3(eye.x + toSun.x * 10.0f, eye.y + toSun.y * 10.0f, eye.z + toSun.z * 10.0f),
                                        kWidth, kHeight, sx, sy, sd));
    const Vec3 turned = normalized(Vec3(std::sin(0.01f), toSun.y, toSun.z * std::cos(0.01f)));
    ASSERT_TRUE(
        zvtest::projectToScreen(m_camera.getViewProjection(),
                                Vec3(eye.x + turned.x * 10.0f, eye.y + turned.y * 10.0f, eye.z + turned.z * 10.0f),
                                kWidth, kHeight, ux, uy, ud));
    const float pixelsPerRadian = std::hypot(ux - sx, uy - sy) / 0.01f;
    const int cx = int(sx), cy = int(sy);
    ASSERT_TRUE(cx > 20 && cx < kWidth - 20 && cy > 20 && cy < kHeight - 20);

    struct Disc {
        float scale;
        int pixels = 0;
        float centre = 0.0f, around = 0.0f;
        int darkest = 255;
    };
    const auto luminance = [](const float* rgb) {
        return 0.2126f * std::clamp(rgb[0], 0.0f, 1.0f) + 0.7152f * std::clamp(rgb[1], 0.0f, 1.0f) +
               0.0722f * std::clamp(rgb[2], 0.0f, 1.0f);
    };
    std::vector<Disc> discs = {{0.02f}, {0.04f}};
    // The sample sun: a directional light whose light travels away from the sun.
    auto* sun = new kz::graphics::engine::LightObject();
    sun->setLightType(kz::graphics::engine::LightObject::kTypeDirectional);
    sun->setDirection(Vec3(-toSun.x, -toSun.y, -toSun.z));
    sun->setColor(0, kz::Color(0.9f, 0.85f, 0.8f, 1.0f));
    sun->updateTransformMatrix();
    m_lights.push_back(sun);
    m_culler->m_lights.push_back(sun);
    for (Disc& disc : discs) {
        *scale = disc.scale;
        m_deferred->advanceFrame();
        kz::graphics::engine::VisibilityManager* visibility = m_deferred->getVisibility();
        visibility->requestView(&m_camera, Deferred::kMainView, 0);
        visibility->cull(0, 0);
        visibility->waitForCulling();
        m_deferred->prepareFrame(nullptr, nullptr, nullptr, Deferred::kFlagShadows);
        visibility->cull(0, 0);
        visibility->waitForCulling();
        m_deferred->renderFrame();
        const std::vector<float> lit = lightingValues();
        const std::vector<float> depth = depthValues();
        ASSERT_EQ(lit.size(), size_t(kWidth * kHeight * 4));
        ASSERT_EQ(depth[size_t(cy) * kWidth + cx], 1.0f) << "something stands before the sun";
        // The disc: the pixels whose every channel is near white.
        for (size_t pixel = 0; pixel < depth.size(); ++pixel)
            disc.pixels += std::min({lit[pixel * 4], lit[pixel * 4 + 1], lit[pixel * 4 + 2]}) >= 0.9f ? 1 : 0;
        for (int c = 0; c < 3; ++c)
            disc.darkest =
                std::min(disc.darkest,
                         int(std::lround(std::clamp(lit[(size_t(cy) * kWidth + cx) * 4 + c], 0.0f, 1.0f) * 255.0f)));
        disc.centre = luminance(&lit[(size_t(cy) * kWidth + cx) * 4]);
        // The sky around it, three of the sample disc's radii out.
        const float ring = 3.0f * 0.02f * pixelsPerRadian;
        for (int k = 0; k < 16; ++k) {
            const float a = float(k) * 0.39269908f;
            const int x = cx + int(std::lround(ring * std::cos(a))), y = cy + int(std::lround(ring * std::sin(a)));
            disc.around += luminance(&lit[(size_t(y) * kWidth + x) * 4]) / 16.0f;
        }
        const float radius = std::sqrt(float(disc.pixels) / 3.14159265f);
        const float expected = 0.0004f / disc.scale * pixelsPerRadian;
        std::printf("[margin] sun scale %.2f: disc radius %.2f pixels (expected %.2f), darkest channel %d, luminance "
                    "%.3f against %.3f around it\n",
                    double(disc.scale), double(radius), double(expected), disc.darkest, double(disc.centre),
                    double(disc.around));
        SCOPED_TRACE(testing::Message() << "sun scale " << disc.scale);
        EXPECT_NEAR(radius, expected, 1.0f);
        EXPECT_GE(disc.darkest, 235);
        EXPECT_GT(disc.centre, disc.around + 0.1f);
        writeLitPng(lit, disc.scale < 0.03f ? "deferred_sky_sun_160x90.png" : "deferred_sky_sun_small_160x90.png");
    }
    EXPECT_LT(discs[1].pixels * 2, discs[0].pixels);
}

// A pool of water over a corner of the lit plane, drawn by the post-mesh step: the pixels under it
// turn towards the water's blue and stay finite, the pixels beside it keep their light.
TEST_F(DeferredGBuffersGL, WaterTintsThePlaneBelowIt)
{
    std::vector<SceneFace> faces;
    buildScene(faces);
    const float top[4] = {0.30f, 0.35f, 0.45f, 1.0f}, bottom[4] = {0.10f, 0.08f, 0.06f, 1.0f};
    useLightingMaterial(top, bottom);
    const auto sunny = [&](kz::graphics::engine::ScenePassState& state) {
        const Vec3 sun = viewDirection(normalized(Vec3(-0.8f, -0.5f, 0.3f)));
        const float sunValues[4] = {sun.x, sun.y, sun.z, 0.0f}, sunColour[4] = {0.9f, 0.85f, 0.8f, 1.0f};
        std::copy(sunValues, sunValues + 4, state.m_sunDirection);
        std::copy(sunColour, sunColour + 4, state.m_sunColour);
        state.m_lightCount = 0;
    };
    const std::vector<float> dry = renderLitFrame(sunny);

    kz::graphics::Shader* shader = m_manager->getShader(kz::String("shaders/geometryParallaxWaterPC.sd"));
    ASSERT_NE(shader, nullptr);
    ASSERT_NE(shader->getRenderer(), nullptr);
    auto* material = new kz::graphics::Material();
    m_materials.push_back(material);
    material->setShader(shader);
    shader->release();
    const std::pair<const char*, std::vector<float>> values[] = {
        {"shallowColor", {0.1f, 0.4f, 0.5f, 1}}, {"deepColor", {0.0f, 0.1f, 0.3f, 1}}, {"depthFade", {2}},
        {"reflectionAmount", {0}}, {"normalStrength", {0}}, {"foamAmount", {0}}};
    for (const auto& [name, value] : values)
        std::copy(value.begin(), value.end(), material->getParameters()->findParameterValue(kz::String(name).hash()));
    std::vector<GBufferVertex> vertices;
    std::vector<uint16_t> indices;
    addSquare(vertices, indices, Vec3(-1.5f, 0.3f, -1.5f), Vec3(0, 1, 0), 1.0f);
    kz::graphics::engine::MeshObject* pool = meshObject(shader, material, vertices, indices, Deferred::kPassPost);
    pool->updateTransformMatrix();
    kz::graphics::PolygonMeshContainer* container = pool->getMesh();
    ASSERT_NE(container, nullptr);
    ASSERT_TRUE(container->hasWater());
    m_culler->m_objects.push_back(pool);
    const std::vector<float> wet = renderLitFrame(sunny);
    ASSERT_EQ(wet.size(), dry.size());

    int32_t notFinite = 0;
    for (const float value : wet)
        notFinite += std::isfinite(value) ? 0 : 1;
    EXPECT_EQ(notFinite, 0);
    const auto blueOverRed = [](const std::vector<float>& image, int32_t x, int32_t y) {
        const size_t at = (size_t(y) * kWidth + x) * 4;
        return image[at + 2] - image[at];
    };
    int32_t x = 0, y = 0;
    ASSERT_TRUE(pixelOf(Vec3(-1.5f, 0.3f, -1.5f), x, y));
    EXPECT_GT(blueOverRed(wet, x, y), blueOverRed(dry, x, y) + 0.1f);
    ASSERT_TRUE(pixelOf(Vec3(1.8f, 0.0f, 1.8f), x, y));
    EXPECT_NEAR(blueOverRed(wet, x, y), blueOverRed(dry, x, y), 0.01f);
    writeLitPng(wet, "deferred_water_160x90.png");
}

// The bundled library's lighting and fog materials, read with the content's definitions: they are
// the renderer's materials, the lighting material's floats 4-7 and 8-11 (the lighting block's A and
// B) are its two ambient colours, and every environment parameter has its values and a range.
TEST_F(DeferredGBuffersGL, BundledLightingAndFogMaterials)
{
    std::ifstream in(std::string(ZV_SOURCE_DIR) + "/data/objectcollection.xml", std::ios::binary);
    const std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(xml.empty());
    auto* bytes = new unsigned char[xml.size()];
    std::copy(xml.begin(), xml.end(), bytes);
    kz::MemoryStream stream(bytes, int(xml.size()), 0);
    auto library = std::make_unique<kz::graphics::engine::ObjectCollection>();
    library->readCollection(stream, 0);

    struct Parameter {
        const char* name;
        std::vector<float> values;
    };
    struct Case {
        uint32_t id;
        const char* materialName;
        std::vector<Parameter> parameters;
    };
    const Case cases[] = {
        {2538729067u, Deferred::kLightingMaterial,
         {{"cloudOffsetMul", {1, 1}}, {"cloudUVMul", {1, 1}}, {"ambientRefTop", {0.35f, 0.4f, 0.5f, 1}},
          {"ambientRefBottom", {0.15f, 0.13f, 0.1f, 1}}, {"cloudShadowDensity", {0.5f}}}},
        {3146787379u, Deferred::kFogMaterial,
         {{"fogExp", {4}}, {"fogSkyDensity", {0.3f}}, {"fogStartDist", {20}}, {"fogFarDensity", {0.6f}},
          {"fogColor", {0.62f, 0.68f, 0.75f, 1}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.materialName);
        auto* entry = library->findEntry(c.id, false);
        ASSERT_NE(entry, nullptr);
        kz::graphics::Material* material = entry->getMaterial();
        ASSERT_NE(material, nullptr);
        kz::graphics::Material* named = m_manager->getMaterial(kz::String(c.materialName));
        EXPECT_EQ(named, material);
        named->release();
        const kz::graphics::ShaderData* parameters = material->getParameters();
        const kz::graphics::ShaderData* shape =
            material->getShader() != nullptr ? material->getShader()->getParameterTemplate() : nullptr;
        ASSERT_NE(parameters, nullptr);
        ASSERT_NE(shape, nullptr);
        for (const Parameter& parameter : c.parameters) {
            SCOPED_TRACE(parameter.name);
            const uint32_t hash = kz::String(parameter.name).hash();
            const kz::graphics::ShaderParameter* declared = shape->findParameter(hash);
            ASSERT_NE(declared, nullptr);
            EXPECT_EQ(declared->m_count, int16_t(parameter.values.size()));
            EXPECT_LT(declared->m_min, declared->m_max);
            const float* values = parameters->findParameterValue(hash);
            ASSERT_NE(values, nullptr);
            EXPECT_EQ(std::vector<float>(values, values + parameter.values.size()), parameter.values);
        }
    }
    kz::graphics::Material* lighting = library->findEntry(2538729067u, false)->getMaterial();
    std::vector<float> floats(size_t(kz::graphics::materialParameterFloats(lighting)));
    ASSERT_GE(floats.size(), 12u);
    kz::graphics::copyMaterialParameters(floats.data(), lighting, nullptr, 0);
    EXPECT_EQ(std::vector<float>(floats.begin() + 4, floats.begin() + 12),
              (std::vector<float>{0.35f, 0.4f, 0.5f, 1, 0.15f, 0.13f, 0.1f, 1}));
    library.reset();
}

// An aliased diagonal edge, white above a line of slope 1/3 and black below, through each of the
// six edge smoothing levels: pixels away from the edge keep their value exactly, pixels on the
// stairs get values between the two sides, and nothing moves farther than two pixels from it.
TEST_F(DeferredGBuffersGL, EdgeSmoothingSoftensStairsAndKeepsFlatAreas)
{
    constexpr uint32_t kSide = 64;
    // Distance of a pixel centre from the edge line y = x / 3 + 12, in pixels.
    const auto distance = [](uint32_t x, uint32_t y) {
        return (float(y) + 0.5f - (float(x) + 0.5f) / 3.0f - 12.0f) / std::sqrt(1.0f + 1.0f / 9.0f);
    };
    std::vector<uint8_t> picture(size_t(kSide) * kSide * 4, 255);
    for (uint32_t y = 0; y < kSide; ++y)
        for (uint32_t x = 0; x < kSide; ++x)
            if (distance(x, y) > 0.0f)
                std::memset(&picture[(size_t(y) * kSide + x) * 4], 0, 3);
    Texture* source = zvtest::deviceTexture(kz::graphics::TextureStorageCpu, kSide, kSide, 2);
    m_textures.push_back(source);
    uint32_t pitch = 0;
    uint8_t* pixels = source->getData()->lockLevel(0, &pitch, 0);
    ASSERT_NE(pixels, nullptr);
    for (uint32_t y = 0; y < kSide; ++y)
        std::memcpy(pixels + size_t(y) * pitch, &picture[size_t(y) * kSide * 4], kSide * 4);
    source->getData()->unlockLevel(0);
    Texture* target = zvtest::deviceTexture(kz::graphics::TextureStorageTarget, kSide, kSide, 2);
    m_textures.push_back(target);

    std::vector<uint8_t> shown;
    for (int preset = 0; preset < 6; ++preset) {
        SCOPED_TRACE(testing::Message() << "preset " << preset);
        kz::graphics::Shader* smooth =
            m_manager->getShader(kz::String(("shaders/fxaa/fxaa3pc_p" + std::to_string(preset) + ".sd").c_str()));
        ASSERT_NE(smooth, nullptr);
        ASSERT_NE(smooth->getRenderer(), nullptr);
        m_renderer->setRenderTargets(1, &target, nullptr);
        m_renderer->clear(kz::graphics::ClearColour, {255, 0, 255, 255}, 1.0f, 0);
        kz::graphics::Record2dTexCol record;
        record.m_texture = source;
        record.m_values[6] = 1.0f / kSide;
        record.m_values[7] = 1.0f / kSide;
        smooth->setTechnique(0);
        m_renderer->bindShader(smooth);
        smooth->getRenderer()->setupPass(&record, 0);
        m_renderer->drawVertices(4, kz::graphics::PrimitiveTriangleStrip);
        Texture* copy = m_renderer->readBackTexture(target);
        ASSERT_NE(copy, nullptr);
        m_textures.push_back(copy);
        const uint8_t* result = copy->getData()->getLevel0()->m_pixels;
        int between = 0, movedFar = 0, grey = 0;
        for (uint32_t y = 0; y < kSide; ++y) {
            for (uint32_t x = 0; x < kSide; ++x) {
                const uint8_t* p = result + (size_t(y) * kSide + x) * 4;
                const uint8_t expected = picture[(size_t(y) * kSide + x) * 4];
                grey += (p[0] != p[1] || p[1] != p[2]) ? 1 : 0;
                if (std::fabs(distance(x, y)) > 2.0f)
                    movedFar += p[0] != expected ? 1 : 0;
                else if (p[0] > 16 && p[0] < 239)
                    ++between;
            }
        }
        EXPECT_EQ(movedFar, 0);
        EXPECT_EQ(grey, 0);
        // The edge crosses the picture over about 67 pixels of length.
        EXPECT_GE(between, 40);
        if (preset == 5) {
            for (size_t i = 0; i < size_t(kSide) * kSide; ++i)
                shown.insert(shown.end(), result + i * 4, result + i * 4 + 3);
        }
        smooth->release();
    }
    std::vector<uint8_t> before;
    for (size_t i = 0; i < size_t(kSide) * kSide; ++i)
        before.insert(before.end(), &picture[i * 4], &picture[i * 4] + 3);
    EXPECT_TRUE(gfxtest::writePng(gfxtest::outputPath("edge_smoothing_source_64x64.png"), kSide, kSide, before));
    EXPECT_TRUE(gfxtest::writePng(gfxtest::outputPath("edge_smoothing_p5_64x64.png"), kSide, kSide, shown));
}

// Andrew's monotone chain: the convex hull of the points (x, z), counter-clockwise.
std::vector<std::pair<float, float>> convexHull(std::vector<std::pair<float, float>> points)
{
    std::sort(points.begin(), points.end());
    const auto turn = [](const std::pair<float, float>& o, const std::pair<float, float>& a,
                         const std::pair<float, float>& b) {
        return (a.first - o.first) * (b.second - o.second) - (a.second - o.second) * (b.first - o.first);
    };
    std::vector<std::pair<float, float>> hull(points.size() * 2);
    size_t k = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        while (k >= 2 && turn(hull[k - 2], hull[k - 1], points[i]) <= 0.0f)
            --k;
        hull[k++] = points[i];
    }
    for (size_t i = points.size() - 1, lower = k + 1; i > 0; --i) {
        while (k >= lower && turn(hull[k - 2], hull[k - 1], points[i - 1]) <= 0.0f)
            --k;
        hull[k++] = points[i - 1];
    }
    hull.resize(k - 1);
    return hull;
}

bool insideHull(const std::vector<std::pair<float, float>>& hull, float x, float z)
{
    for (size_t i = 0; i < hull.size(); ++i) {
        const auto& a = hull[i];
        const auto& b = hull[(i + 1) % hull.size()];
        if ((b.first - a.first) * (z - a.second) - (b.second - a.second) * (x - a.first) < 0.0f)
            return false;
    }
    return true;
}

// The lighting scene with the sun as a light object and shadows on: the sun's cascades carry the
// cube's shadow onto the plane (its outline, the cube's corners carried along the sunlight onto
// the plane, shrunk by two pixels, is darker than the open plane by at least half the sun's
// share), and with the ambient occlusion on the crease where cube and plane meet is darker than
// the open plane. The image is written for a person to look at.
TEST_F(DeferredGBuffersGL, SunShadowsAndAmbientOcclusionDarkenTheScene)
{
    std::vector<SceneFace> faces;
    buildScene(faces);
    const float top[4] = {0.30f, 0.35f, 0.45f, 1.0f}, bottom[4] = {0.10f, 0.08f, 0.06f, 1.0f};
    useLightingMaterial(top, bottom);
    // No cloud shadows: the sun alone decides.
    *m_materials.back()->getParameters()->findParameterValue(kz::String("cloudShadowDensity").hash()) = 0.0f;
    // The default settings: ssao_intensity 50 (full strength), ssao_sampleradius 40.
    kz::graphics::GraphicConfig::setInstance(&m_config);

    // Every mesh also casts shadows through the shadow program.
    kz::graphics::Shader* casterShader = m_manager->getShader(kz::String("shaders/geometryShadow.sd"));
    ASSERT_NE(casterShader, nullptr);
    ASSERT_NE(casterShader->getRenderer(), nullptr);
    auto* caster = new kz::graphics::Material();
    m_materials.push_back(caster);
    caster->setShader(casterShader);
    casterShader->release();
    ASSERT_EQ(m_containers.size(), m_drawn.size());
    for (size_t i = 0; i < m_containers.size(); ++i) {
        auto* part = static_cast<kz::graphics::PolygonMesh*>(const_cast<void*>(m_drawn[i].first));
        const int32_t slot = m_containers[i]->addMesh(Deferred::kPassShadow, part, {0, 0, 0, 0}, 0.0f, 65536.0f, false);
        m_containers[i]->setMaterialOverride(Deferred::kPassShadow, slot, caster, false);
        m_containers[i]->buildDrawList();
    }

    // The sunlight travels down, to -x and towards the camera: the shadow falls in front of the cube.
    const Vec3 sunTravel = normalized(Vec3(-0.55f, -0.5f, -0.4f));
    const float sunColour[3] = {0.9f, 0.85f, 0.8f};
    auto* sun = new kz::graphics::engine::LightObject();
    sun->setLightType(kz::graphics::engine::LightObject::kTypeDirectional);
    sun->setDirection(sunTravel);
    sun->setColor(0, kz::Color(sunColour[0], sunColour[1], sunColour[2], 1.0f));
    sun->updateTransformMatrix();
    m_lights.push_back(sun);
    m_culler->m_lights.push_back(sun);
    Deferred::setShadowRefresh(true);

    const auto render = [&](bool ssao) {
        m_deferred->setAdvancedEffectsSsao(ssao);
        m_deferred->advanceFrame();
        kz::graphics::engine::VisibilityManager* visibility = m_deferred->getVisibility();
        visibility->requestView(&m_camera, Deferred::kMainView, 0);
        visibility->cull(0, 0);
        visibility->waitForCulling();
        m_deferred->prepareFrame(nullptr, nullptr, nullptr, Deferred::kFlagShadows);
        // The cascades' views the preparation asked for.
        visibility->cull(0, 0);
        visibility->waitForCulling();
        m_deferred->renderFrame();
        return lightingValues();
    };
    const std::vector<float> plain = render(false);
    ASSERT_EQ(plain.size(), size_t(kWidth * kHeight * 4));
    EXPECT_EQ(m_deferred->getSunIndex(), 0);
    EXPECT_EQ(m_deferred->getCascadesDrawn(), 0xFu);
    const std::vector<float> depth = depthValues();

    // Where each pixel's ray meets the plane, and whether the plane is what the pixel shows.
    const kz::Matrix<float> inverseView = m_camera.getView().getInverseAffine();
    const kz::Matrix<float>& projection = m_camera.getProjection();
    std::vector<int8_t> plane(size_t(kWidth) * kHeight, 0);
    std::vector<std::pair<float, float>> hits(plane.size());
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
            const float nx = (float(x) + 0.5f) / kWidth * 2.0f - 1.0f, ny = 1.0f - (float(y) + 0.5f) / kHeight * 2.0f;
            const float d[3] = {nx / projection.m[0][0], ny / projection.m[1][1], 1.0f};
            Vec3 ray(0, 0, 0);
            for (int r = 0; r < 3; ++r)
                ray = Vec3(ray.x + d[r] * inverseView.m[r][0], ray.y + d[r] * inverseView.m[r][1], ray.z + d[r] * inverseView.m[r][2]);
            const Vec3 eye(inverseView.m[3][0], inverseView.m[3][1], inverseView.m[3][2]);
            if (ray.y >= 0.0f)
                continue;
            const float t = -eye.y / ray.y;
            const Vec3 hit(eye.x + ray.x * t, 0.0f, eye.z + ray.z * t);
            const float hitDepth = projection.m[2][2] + projection.m[3][2] / t;
            const size_t i = size_t(y) * kWidth + x;
            hits[i] = {hit.x, hit.z};
            plane[i] = std::fabs(hit.x) < 3.0f && std::fabs(hit.z) < 3.0f && std::fabs(depth[i] - hitDepth) < 3e-4f;
        }

    // The shadow's outline: the cube's corners carried along the sunlight onto the plane.
    const Vec3 place(0.3f, 0.6f, 0.2f);
    const float c = std::cos(0.5235988f), s = std::sin(0.5235988f);
    const Vec3 axes[3] = {Vec3(c, 0, -s), Vec3(0, 1, 0), Vec3(s, 0, c)};
    std::vector<std::pair<float, float>> carried;
    for (int corner = 0; corner < 8; ++corner) {
        Vec3 p = place;
        for (int a = 0; a < 3; ++a) {
            const float sign = (corner >> a & 1) != 0 ? 0.6f : -0.6f;
            p = Vec3(p.x + axes[a].x * sign, p.y + axes[a].y * sign, p.z + axes[a].z * sign);
        }
        const float along = p.y / -sunTravel.y;
        carried.emplace_back(p.x + sunTravel.x * along, p.z + sunTravel.z * along);
    }
    const std::vector<std::pair<float, float>> hull = convexHull(carried);
    const auto everyNeighbour = [&](int32_t x, int32_t y, bool inShadow) {
        for (int32_t dy = -2; dy <= 2; ++dy)
            for (int32_t dx = -2; dx <= 2; ++dx) {
                const int32_t nx = x + dx, ny = y + dy;
                if (nx < 0 || ny < 0 || nx >= kWidth || ny >= kHeight)
                    return false;
                const size_t i = size_t(ny) * kWidth + nx;
                if (!plane[i] || insideHull(hull, hits[i].first, hits[i].second) != inShadow)
                    return false;
            }
        return true;
    };
    const float* planeColour = faces.front().colour;
    const float facing = -sunTravel.y;
    float sunShare = 0.0f;
    for (int ch = 0; ch < 3; ++ch)
        sunShare += planeColour[ch] * sunColour[ch] * facing;
    double shadowSum = 0.0, litSum = 0.0;
    int32_t shadowCount = 0, litCount = 0;
    int32_t notFinite = 0;
    for (const float value : plain)
        notFinite += std::isfinite(value) ? 0 : 1;
    EXPECT_EQ(notFinite, 0);
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
            const size_t i = size_t(y) * kWidth + x;
            const float sum = plain[i * 4] + plain[i * 4 + 1] + plain[i * 4 + 2];
            if (everyNeighbour(x, y, true)) {
                shadowSum += sum;
                ++shadowCount;
            } else if (everyNeighbour(x, y, false)) {
                litSum += sum;
                ++litCount;
            }
        }
    writeLitPng(plain, "deferred_shadows_160x90.png");
    ASSERT_GT(shadowCount, 20);
    ASSERT_GT(litCount, 100);
    const double shadowMean = shadowSum / shadowCount, litMean = litSum / litCount;
    EXPECT_LT(shadowMean, litMean - 0.5 * sunShare) << "shadow " << shadowMean << " lit " << litMean << " sun share "
                                                    << sunShare;

    // The occlusion: at half resolution, beside the cube's visible sides against the open plane.
    const std::vector<float> occluded = render(true);
    writeLitPng(occluded, "deferred_shadows_ssao_160x90.png");
    notFinite = 0;
    for (const float value : occluded)
        notFinite += std::isfinite(value) ? 0 : 1;
    EXPECT_EQ(notFinite, 0);
    Texture* result = m_deferred->getTarget(Deferred::TargetSsaoResult);
    ASSERT_NE(result, nullptr);
    Texture* copy = m_renderer->readBackTexture(result);
    ASSERT_NE(copy, nullptr);
    m_textures.push_back(copy);
    ASSERT_NE(copy->getData(), nullptr);
    ASSERT_NE(copy->getData()->getLevel0(), nullptr);
    const uint8_t* open = copy->getData()->getLevel0()->m_pixels;
    const int32_t halfWidth = kWidth / 2;
    const auto openAt = [&](const Vec3& point) {
        int32_t x = 0, y = 0;
        EXPECT_TRUE(pixelOf(point, x, y));
        return float(open[size_t(y / 2) * halfWidth + x / 2]) / 255.0f;
    };
    const Vec3 eye(1.5f, 3.0f, -6.0f);
    float crease = 0.0f;
    int32_t creases = 0;
    for (int a = 0; a < 3; a += 2)
        for (const float sign : {-1.0f, 1.0f}) {
            const Vec3 n(axes[a].x * sign, 0.0f, axes[a].z * sign);
            const Vec3 base(place.x + n.x * 0.68f, 0.0f, place.z + n.z * 0.68f);
            if (n.x * (eye.x - base.x) + n.z * (eye.z - base.z) <= 0.0f)
                continue;
            crease += openAt(base);
            ++creases;
        }
    ASSERT_EQ(creases, 2);
    const float openPlane = (openAt(Vec3(1.9f, 0.0f, -1.6f)) + openAt(Vec3(-1.6f, 0.0f, -1.9f))) / 2.0f;
    EXPECT_LT(crease / float(creases), openPlane - 0.05f) << "crease " << crease / float(creases) << " open " << openPlane;
}

} // namespace
