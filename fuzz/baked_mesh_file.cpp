// The baked mesh file reader over any bytes: a baked object over one source mesh object builds its
// container from the input as it would from the file. A file that is refused must leave the source
// in the tree and the container empty; one that is taken must give a container whose meshes match
// the records (duplicates sharing the mesh they name) and take the source out of the tree.

#include "kz/base/kzHashKey.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzString.h"
#include "kz/graphics/engine/kzBakedMeshFile.h"
#include "kz/graphics/engine/kzBakedMeshObject.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/graphics/engine/kzMeshObject.h"
#include "kz/graphics/engine/kzPolygonMeshContainer.h"
#include "kz/graphics/kzGraphicsBackEnd.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/graphics/kzPolygonMesh.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzShaderData.h"
#include "kz/system/kzServiceRegistry.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void quiet(int, int, int, const char*, const char*, int, const char*, va_list) {}

// Shaders of any name, each with one four-value parameter; no device objects.
struct ShaderOnlyBackEnd : kz::graphics::GraphicsBackEnd {
    struct Resources : kz::graphics::ResourceFactory {
        kz::graphics::PolygonMesh* createPolygonMesh(kz::graphics::MaterialManager* manager, uint32_t flags) override
        {
            return new kz::graphics::PolygonMesh(manager, flags != 0);
        }
        kz::graphics::Shader* createShader(kz::graphics::MaterialManager*, const kz::String& name) override
        {
            auto* shader = new kz::graphics::Shader(name);
            shader->getParameterTemplate()->addParameter("m_colour", 4, nullptr, 0.0f, 1.0f);
            return shader;
        }
    };
    kz::graphics::VertexBufferFactory* createVertexBufferFactory() override { return nullptr; }
    kz::graphics::FaceBufferDataFactory* createFaceBufferDataFactory() override { return nullptr; }
    kz::graphics::ResourceFactory* createResourceFactory() override { return new Resources(); }
};

struct World {
    kz::ServiceRegistry services;
    ShaderOnlyBackEnd backEnd;
    kz::graphics::MaterialManager materials{0, &backEnd};

    World()
    {
        kz::setLogSink(quiet);
        kz::registerService(&materials, kz::ServiceMaterialManager);
    }
};

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static World world;
    if (size > (1u << 20))
        return 0;
    using namespace kz::graphics;
    using namespace kz::graphics::engine;

    Material* material = world.materials.getMaterial(kz::String("fuzz-source"));
    Shader* shader = world.materials.getShader(kz::String("shaders/source"));
    material->setShader(shader);
    auto* mesh = new PolygonMesh();
    mesh->setMaterial(material);
    auto* container = new PolygonMeshContainer();
    container->addMesh(0, mesh, {0, 0, 0, 0}, 0.0f, 1024.0f, true);
    auto* source = new MeshObject();
    source->setMesh(container);
    auto* holder = new DummyObject();
    holder->addChild(source);
    auto* baked = new BakedMeshObject();
    baked->addSourceObject(holder);

    const bool taken =
        baked->loadMeshBytes(data, static_cast<int32_t>(size), kz::String("bakedmeshes/fuzz.raw"), true);
    BakedMeshFile file;
    kz::String error;
    check(taken == file.parse(data, static_cast<int32_t>(size), error));
    check(holder->getChildrenCount() == (taken ? 0 : 1));
    PolygonMeshContainer* built = baked->getMesh();
    check(built != nullptr);
    for (int32_t row = 0; row < BakedMeshFile::kRowCount; ++row) {
        int32_t meshes = 0;
        for (const BakedMeshRecord& record : file.m_rows[row]) {
            if (!taken || !record.addsMesh())
                continue;
            if (record.m_duplicate)
                check(built->getMesh(row, meshes) == built->getMesh(record.m_row, record.m_index));
            ++meshes;
        }
        check(built->getSlotCount(row) == meshes);
    }

    baked->release();
    holder->release();
    source->release();
    container->release();
    mesh->release();
    shader->release();
    material->release();
    return 0;
}
