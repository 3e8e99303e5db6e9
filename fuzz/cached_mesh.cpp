// A cached mesh's two blocks over any file: the mesh is registered with the mesh cache, acquired
// (its load job reads the vertex and the index block, inflating them when they are zlib streams)
// and released, twice. Byte 0: bit 0 the blocks are compressed, bit 1 the loaded bytes are kept,
// bit 2 the ranges are taken as they stand instead of within the file; bytes 1-16 the vertex
// block's offset and size and the index block's (little-endian); the rest is the file, read
// through the file manager's memory drive.
//
// A load gives both buffers or none; a stored block that lies in the file loads as its bytes, the
// index buffer holds the block's whole triangles, and the kept copies are the loaded bytes. The
// second load gives what the first gave, and a release drops both buffers.

#include "kz/base/kzHashKey.h"
#include "kz/base/kzLogSink.h"
#include "kz/file/kzFileManager.h"
#include "kz/graphics/kzBudgetCache.h"
#include "kz/graphics/kzFaceBufferData.h"
#include "kz/graphics/kzGraphicsBackEnd.h"
#include "kz/graphics/kzIndexBuffer.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/graphics/kzPolygonMeshCached.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzVertexBuffer.h"
#include "kz/system/kzServiceRegistry.h"
#include "memory_file.h"
#include "null_graphics.h"

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

void quiet(int, int, int, const char*, const char*, int, const char*, va_list)
{
}

void cachedMeshCheck(bool condition)
{
    if (!condition)
        std::abort();
}

// Vertex buffers that keep the bytes they are made from.
struct CachedMeshBuffer : kz::graphics::VertexBuffer {
    bool createFromMemory(kz::graphics::Shader*, uint32_t, const void* data, uint32_t byteCount) override
    {
        const auto* bytes = static_cast<const uint8_t*>(data);
        m_bytes.assign(bytes, bytes + byteCount);
        return true;
    }
    std::vector<uint8_t> m_bytes;
};

using CachedMeshBackEnd = fuzzgfx::NullBackEnd<CachedMeshBuffer>;

// No work manager is registered, so a load job runs where the cache hands it over.
struct CachedMeshWorld {
    kz::ServiceRegistry services;
    kz::file::FileManager* files = kz::file::createFileManager();
    CachedMeshBackEnd backEnd;
    kz::graphics::MaterialManager materials{0, &backEnd};
    kz::graphics::Shader* shader = new kz::graphics::Shader(kz::String("shaders/cached.sd"));
    kz::graphics::Material* material = new kz::graphics::Material();

    CachedMeshWorld()
    {
        kz::setLogSink(quiet);
        shader->addVertexElement(kz::graphics::VertexElement{kz::HashKey("POSITION"), 0, 2, 0, 0}, 12);
        material->setShader(shader);
    }
};

uint32_t cachedMeshWord(const uint8_t* at)
{
    return uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
}

// A range within the file (one byte past its end at most, so that a block just too long is tried).
void cachedMeshFit(uint32_t fileSize, uint32_t& offset, uint32_t& size)
{
    offset %= fileSize + 1;
    size %= fileSize - offset + 2;
}

struct CachedMeshLoad {
    bool made = false;
    std::vector<uint8_t> vertices;
    int32_t triangles = 0;
    std::vector<uint8_t> triangleBytes;
};

CachedMeshLoad cachedMeshAcquire(kz::graphics::BudgetCache& cache, kz::graphics::PolygonMeshCached& mesh)
{
    CachedMeshLoad load;
    // A mesh that costs more than the cache's whole budget is not loaded at all.
    if (!cache.acquire(&mesh)) {
        cachedMeshCheck(int64_t(mesh.getSize()) > int64_t(cache.getBudget()));
        cachedMeshCheck(!mesh.isResident() && mesh.getVertexBuffer() == nullptr);
        return load;
    }
    cachedMeshCheck(mesh.isResident() && !mesh.isJobRunning());
    auto* vertices = static_cast<CachedMeshBuffer*>(mesh.getVertexBuffer());
    kz::graphics::IndexBuffer* indices = mesh.getIndexBuffer();
    cachedMeshCheck((vertices == nullptr) == (indices == nullptr));
    if (vertices != nullptr) {
        load.made = true;
        load.vertices = vertices->m_bytes;
        load.triangles = indices->getPrimitiveCount();
        cachedMeshCheck(load.triangles >= 0 && indices->getMesh() == &mesh && !indices->isStrip());
        if (load.triangles > 0) {
            const auto* held = reinterpret_cast<const uint8_t*>(indices->lock(kz::graphics::IndexBuffer::LockRead));
            cachedMeshCheck(held != nullptr);
            load.triangleBytes.assign(held, held + size_t(load.triangles) * 6);
        }
        if (mesh.getKeepCopy()) {
            cachedMeshCheck(mesh.getVertexCopy() == load.vertices);
            cachedMeshCheck(mesh.getIndexCopy().size() / 6 == size_t(load.triangles));
            cachedMeshCheck(
                std::equal(load.triangleBytes.begin(), load.triangleBytes.end(), mesh.getIndexCopy().begin()));
        }
    }
    cachedMeshCheck(cache.release(&mesh));
    cachedMeshCheck(!mesh.isResident() && mesh.getVertexBuffer() == nullptr && mesh.getIndexBuffer() == nullptr);
    return load;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CachedMeshWorld world;
    if (size < 17 || size > (1u << 20))
        return 0;
    const uint8_t flags = data[0];
    const uint8_t* file = data + 17;
    const auto fileSize = static_cast<uint32_t>(size - 17);
    uint32_t vertexOffset = cachedMeshWord(data + 1), vertexSize = cachedMeshWord(data + 5);
    uint32_t indexOffset = cachedMeshWord(data + 9), indexSize = cachedMeshWord(data + 13);
    if ((flags & 4) == 0) {
        cachedMeshFit(fileSize, vertexOffset, vertexSize);
        cachedMeshFit(fileSize, indexOffset, indexSize);
    }
    const bool compressed = (flags & 1) != 0;
    const fuzzfile::MemoryFile memory(file, fileSize);

    auto* mesh = new kz::graphics::PolygonMeshCached(&world.materials);
    mesh->setMaterial(world.material);
    mesh->setPath(memory.path());
    mesh->setCompressed(compressed);
    mesh->setKeepCopy((flags & 2) != 0);
    mesh->setVertexRange(vertexOffset, vertexSize);
    mesh->setIndexRange(indexOffset, indexSize);
    kz::graphics::BudgetCache& cache = *world.materials.getMeshCache();
    cachedMeshCheck(cache.registerObject(mesh));

    const CachedMeshLoad first = cachedMeshAcquire(cache, *mesh);
    const auto inFile = [fileSize](uint32_t offset, uint32_t length) {
        return offset <= fileSize && length <= fileSize - offset;
    };
    if (!compressed) {
        // Stored blocks load, as the file's bytes, exactly when both lie in the file and the cache
        // can take them.
        const bool withinBudget = int64_t(mesh->getSize()) <= int64_t(cache.getBudget());
        cachedMeshCheck(first.made ==
                        (withinBudget && inFile(vertexOffset, vertexSize) && inFile(indexOffset, indexSize)));
        if (first.made) {
            cachedMeshCheck(first.vertices.size() == vertexSize &&
                            std::equal(first.vertices.begin(), first.vertices.end(), file + vertexOffset));
            cachedMeshCheck(uint32_t(first.triangles) == indexSize / 6 &&
                            std::equal(first.triangleBytes.begin(), first.triangleBytes.end(), file + indexOffset));
        }
    } else if (first.made) {
        cachedMeshCheck(first.vertices.size() <= cache.getBudget());
    }
    const CachedMeshLoad second = cachedMeshAcquire(cache, *mesh);
    cachedMeshCheck(second.made == first.made && second.vertices == first.vertices &&
                    second.triangles == first.triangles && second.triangleBytes == first.triangleBytes);

    mesh->release();
    cachedMeshCheck(cache.getRegisteredCount() == 0);
    return 0;
}
