// Draw submission of the deferred frame's objects pass on the OpenGL device (headless) at 64 x 64:
// 2,000 visible objects with 4 materials drawn through the object-drawing routine (bindShader,
// setupObject, drawMesh for each), beside a bare loop in the device's library that makes the same
// OpenGL calls for the same draws on the same context without any engine layer in between. Both
// end each pass by waiting for the context to finish; the ratio is the engine's time per draw over
// the bare loop's.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kz/file/kzFileManager.h"
#include "kz/graphics/dx11/kzWinDX11Display.h"
#include "kz/graphics/dx11/kzWinDX11FaceBufferData.h"
#include "kz/graphics/dx11/kzWinDX11GraphicsBackEnd.h"
#include "kz/graphics/dx11/kzWinDX11RenderStateCache.h"
#include "kz/graphics/dx11/kzWinDX11Renderer.h"
#include "kz/graphics/dx11/kzWinDX11Shader.h"
#include "kz/graphics/dx11/kzWinDX11ShaderConstantBuffer.h"
#include "kz/graphics/dx11/kzWinDX11TextureData.h"
#include "kz/graphics/dx11/kzWinDX11VertexBuffer.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/kzMeshObject.h"
#include "kz/graphics/engine/kzObjectConstantManager.h"
#include "kz/graphics/engine/kzPolygonMeshContainer.h"
#include "kz/graphics/engine/kzSceneRendererDeferredX.h"
#include "kz/graphics/engine/kzShaderRenderers.h"
#include "kz/graphics/engine/kzVisibilityCullerMulti.h"
#include "kz/graphics/engine/kzVisibilityManager.h"
#include "kz/graphics/kzGraphicConfig.h"
#include "kz/graphics/kzIndexBuffer.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/graphics/kzPolygonMesh.h"
#include "kz/graphics/kzShaderData.h"
#include "kz/graphics/kzTextureData.h"
#include "kz/graphics/kzTextureLevel.h"
#include "kz/system/kzServiceRegistry.h"
#include "platform/gfx/gfxBareDraws.h"
#include "platform/display/displayInfo.h"
#include "tests/support/GraphicsDoubles.h"
#include "tools/shaderobjects/ShaderObjectWriter.h"

#include "zvBenchRatio.h"

namespace {

using Deferred = kz::graphics::engine::SceneRendererDeferredX;
using kz::graphics::Texture;

// Side of the display and of the deferred targets. gbuffer0() sizes its copy from it: 64 x 64
// pixels at 4 bytes make 16,384 bytes.
constexpr int32_t kSize = 64;
// buildObjects() lays these out 50 to a row, so 2,000 objects give 40 rows. The benchmark title in
// main spells the number out and has to be changed along with it.
constexpr int32_t kObjects = 2000;
// Object i uses mesh part and material i % kMaterials. buildObjects() and buildBareDraws() both
// rely on this pairing, so a change to it must be made in both.
constexpr int32_t kMaterials = 4;

// A machine with one mode, whatever this one has.
class SubmissionMachine : public platform::display::DisplayInfo {
public:
    // The list has a single entry, so index 0, which Scene::build() selects, exists whatever
    // screen is attached.
    platform::display::ModeList listModes(std::vector<platform::display::Mode>& modes) override
    {
        modes = {{640, 480, 60, 1}};
        return platform::display::ModeList::Listed;
    }
};

// Targets and textures made on the device at once.
class SubmissionTextures : public zvtest::IdleTextureManager {
public:
    // The device data is created together with the texture and is reached afterwards through
    // getData(). buildBareDraws() casts that data to WinDX11TextureData to take its views, so
    // textures made here must carry that type.
    Texture* createTexture(int32_t width, int32_t height, uint32_t format, int32_t storage, uint32_t flags) override
    {
        auto* texture = new Texture(storage, "", width, height, format, nullptr, flags, 1);
        new kz::graphics::WinDX11TextureData(*texture, false);
        return texture;
    }
};

// The main view holds every object.
class SubmissionCuller : public kz::graphics::engine::VisibilityCullerMulti {
public:
    SubmissionCuller() : VisibilityCullerMulti(nullptr) {}
    // Appends the objects to the mesh list of each view in build order, with no visibility test.
    // The number of draws therefore doesn't depend on the camera, and build() can insist on
    // exactly kObjects of them.
    void cull(kz::graphics::engine::View* const* views, int32_t count) override
    {
        for (int32_t i = 0; i < count; ++i)
            for (kz::BaseObject* object : m_objects)
                views[i]->currentList(kz::graphics::engine::View::kMeshes).append(object);
    }
    // Borrowed pointers: Scene::m_objects holds the references and releases them in its
    // destructor, after the deferred renderer is gone.
    std::vector<kz::BaseObject*> m_objects;
};

// 32 bytes with no padding: position at byte 0, normal at 12, uv at 24. The buffers are filled
// from raw memory and buildBareDraws() repeats these offsets, so the layout can't change here
// alone.
struct Vertex {
    float position[3];
    float normal[3];
    float uv[2];
};

// A cube of side 0.2: the mesh every object draws, one part per material.
void cubeOf(std::vector<Vertex>& vertices, std::vector<uint16_t>& indices)
{
    // Each face gets four vertices of its own, because corners shared between faces would need
    // three different normals. That makes 24 vertices and 36 indices.
    const float n[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (const auto& f : n) {
        // u is a unit axis lying in the face: x for the two y faces, y for the others. v is the
        // cross product f x u, so the three are perpendicular. For f = (0, 1, 0), u is (1, 0, 0)
        // and v is (0, 0, -1).
        const float u[3] = {f[1] != 0 ? 1.0f : 0.0f, f[1] != 0 ? 0.0f : 1.0f, 0.0f};
        const float v[3] = {f[1] * u[2] - f[2] * u[1], f[2] * u[0] - f[0] * u[2], f[0] * u[1] - f[1] * u[0]};
        // Taken before the four corners are added, so the indices below count from this face's
        // first vertex.
        const auto base = uint16_t(vertices.size());
        for (int corner = 0; corner < 4; ++corner) {
            // Bit 0 of the corner number picks the side along u and bit 1 the side along v. Corner
            // 2, for example, lies at -0.1 on u and +0.1 on v, and gets the texture coordinates
            // (0, 1).
            const float su = (corner & 1) != 0 ? 0.1f : -0.1f, sv = (corner & 2) != 0 ? 0.1f : -0.1f;
            Vertex vertex{};
            for (int k = 0; k < 3; ++k) {
                vertex.position[k] = f[k] * 0.1f + u[k] * su + v[k] * sv;
                vertex.normal[k] = f[k];
            }
            vertex.uv[0] = float(corner & 1);
            vertex.uv[1] = float((corner >> 1) & 1);
            vertices.push_back(vertex);
        }
        // The two triangles share the edge between corners 1 and 2. The cross product of their
        // edges is along -f in both, so all twelve triangles of the cube have the same winding.
        for (const int i : {0, 2, 1, 1, 2, 3})
            indices.push_back(uint16_t(base + i));
    }
}

// Owns the device, the engine services and both versions of the pass. build() must have returned
// true before either pass is timed, and since services are registered by raw address, the
// destructor takes them down in a set order.
class Scene {
public:
    // Works from the device upwards: display, renderer, state cache, managers, shader, objects,
    // then one prepared frame. It stops with false at the first step it can check that fails, and
    // ends by comparing the pictures of the two passes.
    bool build()
    {
        // The settings are in place before the display, the renderer and its device are made.
        gfx::Settings settings;
        settings.recordOnly = false;
        gfx::setSettings(settings);
        m_config = std::make_unique<kz::graphics::GraphicConfig>(m_machine);
        kz::graphics::GraphicConfig::setInstance(m_config.get());
        m_config->SelectMode(0);
        m_display = std::make_unique<kz::graphics::WinDX11Display>(kSize, kSize, 0, "");
        kz::registerService(static_cast<kz::graphics::Display*>(m_display.get()), kz::ServiceDisplay);
        m_renderer = std::make_unique<kz::graphics::WinDX11Renderer>(true);
        kz::registerService(static_cast<kz::graphics::Renderer*>(m_renderer.get()), kz::ServiceRenderer);
        // The constructor returns no status, so readiness is asked for here. The state cache on
        // the next step dereferences the device and can't be made without it.
        if (!m_renderer->isReady() || m_renderer->getDevice() == nullptr)
            return false;
        m_cache = std::make_unique<kz::graphics::WinDX11RenderStateCache>(*m_renderer->getDevice());
        kz::registerService(static_cast<kz::graphics::RenderStateCache*>(m_cache.get()), kz::ServiceRenderStateCache);
        kz::registerService(static_cast<kz::graphics::TextureManager*>(&m_textures), kz::ServiceTextureManager);
        kz::registerService(&m_constants, kz::ServiceObjectConstantManager);
        // A file manager that already exists is used as it is and stays with its owner; one
        // created here belongs to m_files.
        if (kz::file::g_fileManager == nullptr)
            m_files.reset(kz::file::createFileManager());
        // Has to come before the working directory is set, since it chooses m_folder and fills it.
        // The relative shader path passed to getShader() below is looked up from there.
        if (!composeShaders())
            return false;
        kz::file::g_fileManager->setWorkingDirectory(kz::String(m_folder.c_str()));
        m_manager = std::make_unique<kz::graphics::MaterialManager>(0, &m_backEnd);
        // Registered before the shader is loaded, because the check after getShader() demands a
        // shader that already has its renderer.
        kz::graphics::registerShaderRenderers(*m_manager);
        kz::registerService(m_manager.get(), kz::ServiceMaterialManager);
        m_shader = m_manager->getShader(kz::String("shaders/geometryDeferred.sd"));
        if (m_shader == nullptr || m_shader->getRenderer() == nullptr)
            return false;
        buildObjects();
        // The grid lies in the plane z = 0, so the camera looks at it from a distance of 12, well
        // between the near plane at 0.5 and the far plane at 100. Aspect 1 fits the square
        // targets.
        m_camera.setPosition(kz::Vector3<float>(0, 0, -12));
        m_camera.lookAt(kz::Vector3<float>(0, 0, 0));
        m_camera.setFieldOfView(1.0f);
        m_camera.setNear(0.5f);
        m_camera.setFar(100.0f);
        m_camera.setAspectFactor(1.0f);
        // Both updates follow the last camera setting. buildBareDraws() later bakes this view into
        // its matrices once, so moving the camera afterwards would make the two passes draw
        // different pictures.
        m_camera.updateTransformMatrix();
        m_camera.updateMatrices();
        m_deferred = std::make_unique<Deferred>(kSize, kSize, m_culler);
        m_deferred->setMainCamera(&m_camera);
        // The frame is culled and prepared once. Both timed passes then reuse that result, which
        // keeps culling and frame preparation out of the measured time. The wait makes sure the
        // visible list is complete before prepareFrame() runs.
        m_deferred->advanceFrame();
        m_deferred->getVisibility()->requestView(&m_camera, Deferred::kMainView, 0);
        m_deferred->getVisibility()->cull(0, 0);
        m_deferred->getVisibility()->waitForCulling();
        m_deferred->prepareFrame(nullptr, nullptr, nullptr, 0);
        if (!m_deferred->isPrepared())
            return false;
        // One pass first, so that every device buffer and per-object constant buffer exists.
        engineObjectsPass();
        // The count is checked first: a pass that dropped or doubled objects would have nothing
        // comparable in the bare loop. buildBareDraws() then picks up the buffers this pass
        // created.
        if (m_deferred->getDrawCount() != uint32_t(kObjects) || !buildBareDraws())
            return false;
        // Both loops must draw the same picture, or the comparison means nothing.
        const std::vector<uint8_t> engine = gbuffer0();
        // Draws into the same G-buffers, which is why the engine's pixels were copied out
        // beforehand.
        bareObjectsPass();
        const std::vector<uint8_t> bare = gbuffer0();
        // Counts pixels with a non-zero value in the first three bytes; the fourth is ignored. The
        // passes clear to zero, so an untouched pixel isn't counted.
        size_t covered = 0;
        for (size_t i = 0; i + 3 < engine.size(); i += 4)
            covered += (engine[i] | engine[i + 1] | engine[i + 2]) != 0 ? 1 : 0;
        std::printf("G-buffer 0: %zu of %d pixels covered by the objects pass; the bare loop's picture is %s\n", covered,
                    kSize * kSize, engine == bare ? "the same" : "DIFFERENT");
        // Equality alone isn't enough: two blank pictures, or two failed read-backs that both gave
        // an empty vector, would also compare equal. Requiring at least one covered pixel rejects
        // those cases.
        return covered > 0 && engine == bare;
    }

    // Also has to cope with a scene whose build() stopped early, hence the test on m_shader and
    // the use of containers that may still be empty.
    ~Scene()
    {
        m_bareLoop.reset();
        m_deferred.reset();
        // The buffers are looked up by the addresses of part and object, so they are given back
        // while both still exist.
        for (const auto& [part, object] : m_drawn)
            m_constants.releaseConstantBuffer(part, object);
        for (int frame = 0; frame < 4; ++frame)
            m_constants.update();
        m_constants.releasePooledBuffers();
        // Objects go first, then the containers they draw, then the materials and the textures
        // those use. Each call gives up the reference the scene got from creating the item.
        for (kz::graphics::engine::MeshObject* object : m_objects)
            object->release();
        for (kz::graphics::PolygonMeshContainer* container : m_containers)
            container->release();
        for (kz::graphics::Material* material : m_materials)
            material->release();
        for (Texture* texture : m_owned)
            texture->release();
        if (m_shader != nullptr)
            m_shader->release();
        // From here on each service is unregistered before the object behind it is destroyed, so
        // the registry isn't left with a dangling pointer.
        kz::unregisterService(kz::ServiceMaterialManager);
        m_manager.reset();
        // These caches belong to the classes and would outlive the scene. They are emptied while
        // the renderer and its device still exist.
        kz::graphics::WinDX11VertexBuffer::clearCache();
        kz::graphics::WinDX11FaceBufferData::clearCache();
        m_files.reset();
        kz::unregisterService(kz::ServiceObjectConstantManager);
        kz::unregisterService(kz::ServiceTextureManager);
        kz::unregisterService(kz::ServiceRenderStateCache);
        m_cache.reset();
        kz::unregisterService(kz::ServiceRenderer);
        m_renderer.reset();
        kz::unregisterService(kz::ServiceDisplay);
        m_display.reset();
        // m_config is destroyed as a member after this body ends, so the global pointer to it is
        // cleared first.
        kz::graphics::GraphicConfig::setInstance(nullptr);
        // With an error code remove_all() reports a failed deletion instead of throwing, and an
        // exception leaving a destructor would end the program.
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    // The objects pass as the frame runs it: the G-buffers bound, the pass constants written,
    // every visible object drawn through the object-drawing routine.
    void engineObjectsPass()
    {
        Texture* targets[2] = {m_deferred->getTarget(Deferred::TargetGBuffer0), m_deferred->getTarget(Deferred::TargetGBuffer1)};
        m_renderer->setRenderTargets(2, targets, m_deferred->getTarget(Deferred::TargetSceneDepth));
        // Clearing to zero is what lets build() tell covered pixels from empty ones. The bare pass
        // makes the same call, so the cost of clearing is on both sides.
        m_renderer->clear(kz::graphics::ClearColour | kz::graphics::ClearDepth, {0, 0, 0, 0}, 1.0f, 0);
        // Fills the buffer that the bare frame also borrows as its passConstants.
        m_deferred->writePassConstants();
        m_deferred->drawObjects(Deferred::kPassGBuffer, false, 0);
        gfx::finishDevice(*m_renderer->getDevice());
    }

    // Sets no render targets through the renderer, so the clear relies on the G-buffers still
    // being bound from an engine pass. build() runs one before the first call.
    void bareObjectsPass()
    {
        m_renderer->clear(kz::graphics::ClearColour | kz::graphics::ClearDepth, {0, 0, 0, 0}, 1.0f, 0);
        m_bareLoop->draw(m_bareDraws);
        gfx::finishDevice(*m_renderer->getDevice());
    }

private:
    // Returns the pixels of G-buffer 0, or an empty vector if any step of the read-back gives
    // null. It takes four bytes per pixel and rows without gaps.
    std::vector<uint8_t> gbuffer0()
    {
        Texture* copy = m_renderer->readBackTexture(m_deferred->getTarget(Deferred::TargetGBuffer0));
        std::vector<uint8_t> texels;
        if (copy != nullptr && copy->getData() != nullptr && copy->getData()->getLevel0() != nullptr) {
            const uint8_t* level = copy->getData()->getLevel0()->m_pixels;
            // The pixels belong to the copy, so they are moved into the vector before the copy is
            // released below.
            texels.assign(level, level + size_t(kSize) * kSize * 4);
        }
        if (copy != nullptr)
            copy->release();
        return texels;
    }

    // Builds a small content folder holding just the shader files this scene needs. Sets m_folder,
    // which build() uses as the working directory and the destructor deletes.
    bool composeShaders()
    {
        // The process id keeps runs at the same time apart. It matters for the copies below too,
        // as copy_file() without options won't overwrite an existing file.
        m_folder = (std::filesystem::temp_directory_path() / ("frame_submission-" + std::to_string(::getpid()))).string();
        const std::string content = std::string(ZV_SOURCE_DIR) + "/data/shaders/";
        const std::filesystem::path shaders = std::filesystem::path(m_folder) / "shaders";
        std::filesystem::create_directories(shaders);
        shaderobjects::ObjectList list;
        list.objects.push_back({"geometryDeferred_vs.o", "vertex", content + "glsl/geometryDeferred_vs.glsl", {}});
        list.objects.push_back({"geometryDeferred_ps.o", "pixel", content + "glsl/geometryDeferred_ps.glsl", {}});
        std::string bindings, error;
        // The bindings text has to be read first, since it is passed to writeObjects() for both
        // stages.
        if (!shaderobjects::readFile(content + "glsl/bindings.glsl", bindings) ||
            !shaderobjects::writeObjects(shaders.string(), bindings, list, error))
            return false;
        // The material manager asks for its files by lower-case names.
        std::filesystem::copy_file(content + "geometryDeferred.sd", shaders / "geometrydeferred.sd");
        std::filesystem::copy_file(content + "geometryParallaxVT.sd", shaders / "geometryparallaxvt.sd");
        return true;
    }

    // Makes one container per material, then spreads the objects over them. It must run before the
    // deferred renderer is constructed, because that takes m_culler.
    void buildObjects()
    {
        std::vector<Vertex> vertices;
        std::vector<uint16_t> indices;
        cubeOf(vertices, indices);
        m_culler = new SubmissionCuller();
        for (int32_t m = 0; m < kMaterials; ++m) {
            auto* material = new kz::graphics::Material();
            m_materials.push_back(material);
            material->setShader(m_shader);
            Texture* white = m_textures.createTexture(4, 4, 2, kz::graphics::TextureStorageCpu, 0);
            m_owned.push_back(white);
            uint32_t pitch = 0;
            // Rows are stepped by the pitch the lock reports, which may be wider than the 16 bytes
            // set in each row.
            if (uint8_t* pixels = white->getData()->lockLevel(0, &pitch, 0)) {
                for (uint32_t y = 0; y < 4; ++y)
                    std::memset(pixels + size_t(y) * pitch, 0xFF, 16);
                white->getData()->unlockLevel(0);
            }
            material->setTexture(0, white);
            // Halves of different components tell the materials apart: 0 for the first, 1 for the
            // second, 2 for the third and, as 3 % 3 is 0, component 0 again for the fourth.
            // Without such a parameter nothing is written.
            if (float* colour = material->getParameters()->findParameterValue(kz::String("diffuseColor").hash()))
                colour[m % 3] = 0.5f;

            auto* part = new kz::graphics::PolygonMesh(m_manager.get(), false);
            // Every material gets its own copy of the cube, so moving on to the next object
            // changes vertex and index buffers as well as the material. The size is in bytes: 24
            // vertices of 32 make 768.
            part->getVertexBuffer()->createFromMemory(m_shader, 0, vertices.data(), uint32_t(vertices.size() * sizeof(Vertex)));
            kz::graphics::IndexBuffer* faces = part->getIndexBuffer();
            // The buffer needs its full length before it is locked, as the copy writes 36 indices,
            // or 72 bytes, in one go.
            faces->resize(int32_t(indices.size()));
            std::memcpy(faces->lock(kz::graphics::IndexBuffer::LockWrite), indices.data(), indices.size() * 2);
            faces->unlock();
            auto* container = new kz::graphics::PolygonMeshContainer();
            const int32_t slot = container->addMesh(Deferred::kPassGBuffer, part, {0, 0, 0, 0}, 0.0f, 65536.0f, false);
            container->setMaterialOverride(Deferred::kPassGBuffer, slot, material, false);
            // Built last, once the part and its material override are both in the container.
            container->buildDrawList();
            m_parts.push_back(part);
            // The container keeps the part alive from here on. The pointer in m_parts is merely
            // borrowed and is good for as long as the container is.
            part->release();
            m_containers.push_back(container);
        }
        // A 50 x 40 grid facing the camera; neighbours in the visible order change material.
        for (int32_t i = 0; i < kObjects; ++i) {
            // Steps of 0.3 leave a gap of 0.1 between cubes of side 0.2. Object 51, for example,
            // is in column 1 of row 1, at (-7.2, -5.7), and has material 3.
            auto* object = new kz::graphics::engine::MeshObject();
            object->setMesh(m_containers[size_t(i % kMaterials)]);
            object->setPosition(kz::Vector3<float>(float(i % 50) * 0.3f - 7.5f, float(i / 50) * 0.3f - 6.0f, 0.0f));
            object->updateTransformMatrix();
            m_objects.push_back(object);
            m_culler->m_objects.push_back(object);
            // The same pair of part and object is the key under which the engine's constant buffer
            // is found and released.
            m_drawn.emplace_back(m_parts[size_t(i % kMaterials)], object);
        }
    }

    // The same draws in the same order with the device objects the engine pass made.
    bool buildBareDraws()
    {
        auto* shader = dynamic_cast<kz::graphics::WinDX11Shader*>(m_shader);
        gfx::BareFrame& frame = m_bareFrame;
        const auto targetOf = [](Texture* texture) {
            auto* data = dynamic_cast<kz::graphics::WinDX11TextureData*>(texture->getData());
            return data != nullptr ? data : nullptr;
        };
        for (int i = 0; i < 2; ++i) {
            // Counts on the second G-buffer's enumerator directly following the first.
            auto* data = targetOf(m_deferred->getTarget(Deferred::Target(Deferred::TargetGBuffer0 + i)));
            frame.targets[i] = data != nullptr ? data->getCurrentTargetView() : nullptr;
        }
        auto* depth = targetOf(m_deferred->getTarget(Deferred::TargetSceneDepth));
        frame.depth = depth != nullptr ? depth->getDepthView() : nullptr;
        frame.width = frame.height = kSize;
        frame.vertex = shader->getStage(gfx::ShaderStage::Vertex, 0);
        frame.pixel = shader->getStage(gfx::ShaderStage::Pixel, 0);
        auto* passConstants = dynamic_cast<kz::graphics::WinDX11ShaderConstantBuffer*>(m_deferred->getPassConstantBuffer(1));
        frame.passConstants = passConstants != nullptr ? passConstants->getVertexBuffer() : nullptr;
        // A single buffer of 64 bytes, one 4 x 4 float matrix, serves all draws. It is dynamic and
        // writable by the CPU because each draw brings a matrix of its own.
        gfx::BufferDesc transform;
        transform.byteWidth = 64;
        transform.usage = gfx::Usage::Dynamic;
        transform.cpuAccess = gfx::CpuAccess::Write;
        transform.bindFlags = gfx::Bind::ConstantBuffer;
        if (m_renderer->getDevice()->createBuffer(transform, nullptr, m_transform) != gfx::Result::Ok)
            return false;
        frame.transform = m_transform.get();
        // Attribute index, number of floats and byte offset, in step with the members of Vertex.
        frame.attributes[0] = {0, 3, 0};
        frame.attributes[1] = {1, 3, 12};
        frame.attributes[2] = {2, 2, 24};
        frame.attributeCount = 3;
        if (m_renderer->getDevice()->createSamplerState(gfx::SamplerDesc(), m_sampler) != gfx::Result::Ok)
            return false;

        const kz::Matrix<float>& view = m_camera.getView();
        // Sized in full before the loop, because each draw keeps a pointer into it. Growing it
        // later could move the storage and leave those pointers dangling.
        m_transforms.resize(size_t(kObjects) * 16);
        for (int32_t i = 0; i < kObjects; ++i) {
            kz::graphics::engine::MeshObject* object = m_objects[size_t(i)];
            kz::graphics::PolygonMesh* part = m_parts[size_t(i % kMaterials)];
            // World first, then view. The product is worked out once here, so the bare loop's time
            // doesn't include any matrix multiplication.
            const kz::Matrix<float> worldView = object->getTransformMatrix() * view;
            std::memcpy(&m_transforms[size_t(i) * 16], &worldView.m[0][0], 64);
            gfx::BareDraw draw;
            auto* vertices = dynamic_cast<kz::graphics::WinDX11VertexBuffer*>(part->getVertexBuffer());
            auto* indices = dynamic_cast<kz::graphics::WinDX11FaceBufferData*>(part->getIndexBuffer()->getDeviceBuffer());
            // Finds the buffer the engine pass made for this pair; without that earlier pass the
            // lookup has nothing to find and the build fails below.
            auto* constants = dynamic_cast<kz::graphics::WinDX11ShaderConstantBuffer*>(m_constants.findConstantBuffer(part, object));
            auto* texture = dynamic_cast<kz::graphics::WinDX11TextureData*>(m_materials[size_t(i % kMaterials)]->getTexture(0)->getData());
            if (vertices == nullptr || indices == nullptr || constants == nullptr || texture == nullptr)
                return false;
            draw.vertices = vertices->getBuffer();
            draw.stride = sizeof(Vertex);
            draw.indices = indices->getBuffer();
            draw.indexCount = uint32_t(part->getIndexBuffer()->getIndexCount());
            draw.pixelConstants = constants->getPixelBuffer();
            draw.texture = texture->getShaderView();
            draw.sampler = m_sampler.get();
            draw.transform = &m_transforms[size_t(i) * 16];
            // Added in object order, which keeps the alternating materials of the engine's list.
            m_bareDraws.push_back(draw);
        }
        return frame.passConstants != nullptr && m_bareLoop->prepare(*m_renderer->getDevice(), frame);
    }

    // Declared first, so it is constructed before the other members and destroyed after them.
    kz::ServiceRegistry m_registry;
    SubmissionMachine m_machine;
    std::unique_ptr<kz::graphics::GraphicConfig> m_config;
    std::unique_ptr<kz::graphics::WinDX11Display> m_display;
    std::unique_ptr<kz::graphics::WinDX11Renderer> m_renderer;
    std::unique_ptr<kz::graphics::WinDX11RenderStateCache> m_cache;
    SubmissionTextures m_textures;
    kz::graphics::engine::ObjectConstantManager m_constants;
    std::unique_ptr<kz::file::FileManager> m_files;
    std::string m_folder;
    kz::graphics::WinDX11GraphicsBackEnd m_backEnd;
    std::unique_ptr<kz::graphics::MaterialManager> m_manager;
    kz::graphics::Shader* m_shader = nullptr;
    kz::graphics::engine::Camera m_camera;
    SubmissionCuller* m_culler = nullptr;
    std::unique_ptr<Deferred> m_deferred;
    std::vector<kz::graphics::Material*> m_materials;
    std::vector<kz::graphics::PolygonMesh*> m_parts;
    std::vector<kz::graphics::PolygonMeshContainer*> m_containers;
    std::vector<kz::graphics::engine::MeshObject*> m_objects;
    std::vector<std::pair<const void*, const void*>> m_drawn;
    std::vector<Texture*> m_owned;
    gfx::BareFrame m_bareFrame;
    std::unique_ptr<gfx::BareDrawLoop> m_bareLoop = std::make_unique<gfx::BareDrawLoop>();
    std::vector<gfx::BareDraw> m_bareDraws;
    // Sixteen floats per object; the entries of m_bareDraws point into this storage.
    std::vector<float> m_transforms;
    gfx::Ref<gfx::Buffer> m_transform;
    gfx::Ref<gfx::SamplerState> m_sampler;
};

// Benchmark functions receive nothing but their state, so they reach the scene through this
// pointer. The set-up hook fills it before any pass runs.
Scene* g_scene = nullptr;

// Turns the time of a pass into the time of one draw: the rate counts 2,000 draws per iteration
// and kInvert flips it. A pass of 4 ms would show as 2 microseconds.
void perDraw(benchmark::State& state)
{
    state.counters["per_draw"] =
        benchmark::Counter(double(kObjects), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void objectsPass(benchmark::State& state)
{
    for (auto _ : state)
        g_scene->engineObjectsPass();
    perDraw(state);
}

void bareLoop(benchmark::State& state)
{
    for (auto _ : state)
        g_scene->bareObjectsPass();
    perDraw(state);
}

// The function names double as benchmark names, and main refers to them as strings. Renaming a
// function means changing the string too.
BENCHMARK(objectsPass)->Unit(benchmark::kMillisecond);
BENCHMARK(bareLoop)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    using namespace zv::bench;
    // Real time is compared so that waiting for the context to finish counts as well. The last
    // entry sets the limit: the engine may take up to twice the bare loop's time per draw.
    const Ratios ratios{"Objects pass submission (2,000 objects, 4 materials, OpenGL at 64 x 64)",
                        Clock::Real,
                        {{"objects pass per draw, as times the bare OpenGL loop's", "objectsPass", "bareLoop", TimeOf, atMost(2)}}};
    Hooks hooks;
    hooks.m_setUp = [] {
        // Stored before build() runs, so the tear-down hook can delete a scene that was only
        // partly built.
        g_scene = new Scene();
        if (g_scene->build())
            return true;
        std::fprintf(stderr, "frame_submission: the scene could not be built on the OpenGL device\n");
        return false;
    };
    hooks.m_tearDown = [] {
        delete g_scene;
        g_scene = nullptr;
    };
    return zvBenchMain(argc, argv, ratios, hooks);
}
