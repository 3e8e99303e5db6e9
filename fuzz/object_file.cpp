// The object loader over any bytes after the "OBJ" magic. The first input byte picks the mode:
// bit 0 keeps CPU copies of the geometry, bit 1 reads meshes as file-backed (their blocks stay in
// the file), bits 2-3 choose the loader flags (render and collision readings). Materials named
// "shaded" carry a shader with a position, normal and texture-coordinate layout, so that vertex
// copies, collision positions and legacy packing all run; every other name gives a plain material.

#include "kz/base/kzHashKey.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/base/kzString.h"
#include "kz/graphics/engine/kzObjectLoader.h"
#include "kz/graphics/engine/kzPolygonMeshContainer.h"
#include "kz/graphics/kzFaceBufferData.h"
#include "kz/graphics/kzGraphicsBackEnd.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/graphics/kzPolygonMesh.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzVertexBuffer.h"
#include "kz/system/kzServiceRegistry.h"
#include "null_graphics.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

void quiet(int, int, int, const char*, const char*, int, const char*, va_list) {}

// Device objects that keep nothing.
struct NullVertexBuffer : kz::graphics::VertexBuffer {
    bool createFromMemory(kz::graphics::Shader*, uint32_t, const void*, uint32_t) override { return true; }
};
using NullBackEnd = fuzzgfx::NullBackEnd<NullVertexBuffer>;

struct World {
    kz::ServiceRegistry services;
    NullBackEnd backEnd;
    kz::graphics::MaterialManager materials{0, &backEnd};
    kz::CurrentContext context;
    kz::graphics::Material* shaded = nullptr;

    World()
    {
        kz::setLogSink(quiet);
        auto* shader = new kz::graphics::Shader(kz::String("shaders/fuzz.sd"));
        shader->addVertexElement(kz::graphics::VertexElement{kz::HashKey("POSITION"), 0, 2, 0, 0}, 12);
        shader->addVertexElement(kz::graphics::VertexElement{kz::HashKey("NORMAL"), 0, 15, 0, 0}, 4);
        shader->addVertexElement(kz::graphics::VertexElement{kz::HashKey("TEXCOORDS"), 0, 16, 0, 0}, 4);
        shaded = materials.getMaterial(kz::HashKey("shaded", true));
        shaded->setShader(shader);
        shader->release();
        kz::registerService(&materials, kz::ServiceMaterialManager);
        kz::registerService(&context, kz::ServiceCurrentContext);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static World world;
    if (size < 1)
        return 0;
    const uint8_t mode = data[0];
    world.context.m_flags = mode & 1u;
    std::vector<uint8_t> bytes(data + 1, data + size);
    kz::MemoryStream in(bytes.data(), static_cast<int>(bytes.size()),
                        kz::BaseStream::FLAG_BINARY | kz::BaseStream::FLAG_NOT_OWNER);
    kz::graphics::engine::ObjectLoader loader(kz::String((mode & 2u) != 0 ? "fuzz.obj" : ""));
    loader.setCollisionMarker(kz::String("collision"));
    kz::graphics::PolygonMeshContainer* container = loader.loadObject(in, (mode >> 2) & 3u);
    if (container != nullptr)
        container->release();
    return 0;
}
