// The decal list files: the job that reads both lists into the block grid, one block record at a
// time, and the shared parameter blocks of their batches.

#include "kz/graphics/virtualtexture/kzVTBlockRendererGame.h"

#include "kz/base/kzByteReader.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzString.h"
#include "kz/compression/kzCompressorZLIB.h"
#include "kz/file/kzCachedInputStream.h"
#include "kz/file/kzFileStream.h"
#include "kz/graphics/kzHalfFloat.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/graphics/kzShaderData.h"
#include "kz/system/kzServiceRegistry.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kz::graphics::engine {

namespace {

constexpr int32_t kListBuffer = 4096;
// Inflated bytes a block may hold: what the arena could take.
constexpr uint32_t kMaxInflated = VTDecalArena::kMaxBlocks * VTDecalArena::kBlockBytes;
// The smallest batch on file: material, no parameters, no vertices, kind, no triangles.
constexpr int32_t kSmallestBatch = 4 + 1 + 4 + 1 + 4;

// One refusal of each kind is logged per load.
enum DecalListRefusal : uint32_t {
    // Each refusal is a bit of its own, so one word can remember which kinds have been logged.
    RefuseGrid = 1,
    RefuseStoredSize = 2,
    RefuseInflate = 4,
    RefuseBatchList = 8,
    RefuseBatchLimits = 16,
    RefuseArena = 32,
    RefuseIndex = 64,
};
thread_local uint32_t t_refusalsLogged = 0;

// Tests and marks the kind in one call. Call it last in a condition, after the refusal itself is
// certain, or the one warning of that kind is used up.
bool firstRefusal(DecalListRefusal refusal)
{
    const bool first = (t_refusalsLogged & refusal) == 0;
    t_refusalsLogged |= refusal;
    return first;
}

// Texels truncated towards zero and held within 16 bits, whatever the half decodes to.
int16_t saturatedTexel(float value)
{
    // A NaN would pass through the clamp, and converting it to an integer is undefined. Infinities
    // need no case of their own: the clamp takes them to -32768 or 32767. A value of -3.7 gives
    // -3.
    if (std::isnan(value))
        return 0;
    return int16_t(std::clamp(std::trunc(value), -32768.0f, 32767.0f));
}

kz::String listSuffix(int32_t world)
{
    // World 0 has no suffix and the others append their number plus one, so world 1 appends 2.
    return world == 0 ? kz::String("") : kz::String(world + 1);
}

} // namespace

int32_t VTBlockRendererGame::run()
{
    // The mask belongs to the thread, which may have run an earlier load, so it is cleared here
    // for the new one.
    t_refusalsLogged = 0;
    // The result is 0 as well when a block ends the load early: readLists() returns false only for
    // files that do not open or a header it refuses.
    return readLists() ? 0 : 1;
}

bool VTBlockRendererGame::readLists()
{
    kz::String terrainName("vtex/decalsTerrain");
    terrainName += listSuffix(m_world);
    terrainName += ".dat";
    kz::FileInputStream terrainFile(terrainName.getData(), kz::BaseStream::FLAG_BINARY);
    kz::FileInputStream objectsFile("vtex/decalsObjects.dat", kz::BaseStream::FLAG_BINARY);
    if (!terrainFile.isValid() || !objectsFile.isValid())
        return false;
    // Both sizes are taken before the cached streams begin to read from the files.
    const int64_t terrainBytes = terrainFile.getRemaining();
    const int64_t objectsBytes = objectsFile.getRemaining();
    kz::CachedInputStream terrain(&terrainFile, kListBuffer);
    kz::CachedInputStream objects(&objectsFile, kListBuffer);
    int32_t blockSize = 0, count = 0;
    {
        kz::ByteReader header(terrain);
        blockSize = header.i32();
        count = header.i32();
        // The object list starts with the same two integers. They are read just to move past them;
        // the grid is taken from the terrain list.
        kz::ByteReader ignored(objects);
        ignored.i32();
        ignored.i32();
        if (!header.ok() || !ignored.ok())
            return false;
    }
    // Every block takes at least its present byte.
    const int64_t room = std::max<int64_t>(0, terrainBytes - 8) + std::max<int64_t>(0, objectsBytes - 8);
    // The product is formed in 64 bits because a count of 65536 squared would wrap to 0 in 32.
    // With 100 bytes behind each header there is room for 200 blocks: a count of 14 (196) passes
    // and 15 (225) is refused. Up to here a refusal leaves the last load's lists untouched.
    if (blockSize <= 0 || count <= 0 || int64_t(count) * count > room) {
        if (firstRefusal(RefuseGrid))
            KZ_LOG_WARNING("Decal lists: a grid of %d blocks of %d texels does not fit the files\n", count, blockSize);
        return false;
    }
    // Every batch reads from the arena emptied below: none of the last load's may stay, not even in
    // the blocks after one that ends this load.
    clear();
    // With an unchanged count the blocks stay, and with them their locks and object decals, since
    // clear() drops just the batches. A new count starts with fresh blocks that have no object
    // decals.
    if (count != m_blockCount) {
        std::vector<Block> blocks(size_t(count) * size_t(count));
        m_blocks.swap(blocks);
        m_blockCount = count;
    }
    m_blockSize = blockSize;
    // Batches point straight into the arena, so it may be emptied only after clear() has dropped
    // them.
    m_arena.empty();
    for (int32_t row = 0; row < count; ++row) {
        for (int32_t column = 0; column < count; ++column) {
            // The terrain list serves the first quarter of the columns and rows, the object list
            // the rest. With a count of 16 that is columns and rows 0 to 3, so 16 of the 256
            // blocks; below 4 the division gives 0 and every block reads from the object list.
            // Each file holds its own blocks' records in the order of these loops.
            kz::InputStream& stream = column < count / 4 && row < count / 4 ? static_cast<kz::InputStream&>(terrain)
                                                                              : static_cast<kz::InputStream&>(objects);
            Block& block = getBlock(column, row);
            // The stream stands just behind the last record read from it, which is where this
            // block's record begins. loadTriangles() seeks to this position itself.
            block.filePosition = stream.getReadPosition();
            // Without a usable record there is no telling where the next one starts. The blocks
            // not reached stay empty from clear(), and those already read are kept.
            if (!loadTriangles(stream, false, block))
                return true;
        }
    }
    return true;
}

// A record is a present byte, a stored size and that many compressed bytes. False means the stream
// cannot be followed further; damage inside the compressed bytes returns true, because the stream
// is already past them and the next record can be read. The inflate buffer is shared by all blocks
// while the lock covers just this one, so two calls must not run at once.
bool VTBlockRendererGame::loadTriangles(kz::InputStream& stream, bool skip, Block& block)
{
    stream.setReadPosition(block.filePosition);
    kz::thread::LockGuard hold(block.lock.get());
    freeBatches(block);
    std::vector<uint8_t> stored;
    {
        kz::ByteReader in(stream);
        // A present byte of 0 is the whole record: the block has no batches.
        if (in.u8() == 0)
            return in.ok();
        const int32_t size = in.i32();
        // Checked before the buffer is sized, so a damaged size cannot ask for a huge allocation.
        if (!in.ok() || size < 0 || size > in.remaining()) {
            if (firstRefusal(RefuseStoredSize))
                KZ_LOG_WARNING("Decal lists: a block stores %d bytes past the end of its file\n", size);
            return false;
        }
        // Skipping still moves the stream to the next record, but leaves the block without
        // batches, as they were freed above.
        if (skip)
            return in.skip(size);
        stored.resize(size_t(size));
        if (in.bytes(stored.data(), size) != size)
            return false;
    }
    // Grown on the first block that needs it and then reused, which saves allocating 257 * 65536 =
    // 16842752 bytes for each block.
    if (m_inflated.size() < kMaxInflated)
        m_inflated.resize(kMaxInflated);
    const int inflated = kz::compression::CompressorZLIB().decompressToBuffer(stored.data(), int(stored.size()),
        m_inflated.data(), int(kMaxInflated), kz::compression::kHintInputSize);
    // Fewer than four bytes cannot hold even the batch count, so the block stays empty.
    if (inflated < 4) {
        if (firstRefusal(RefuseInflate))
            KZ_LOG_WARNING("Decal lists: a block does not inflate within %u bytes\n", kMaxInflated);
        return true;
    }
    kz::ByteReader in(m_inflated.data(), inflated);
    const int32_t batchCount = in.i32();
    // Bounds the count before the batches are allocated. With 100 bytes left, 7 batches of at
    // least 14 bytes (98) are possible and 8 (112) are refused.
    if (batchCount < 0 || int64_t(batchCount) * kSmallestBatch > in.remaining()) {
        if (firstRefusal(RefuseBatchList))
            KZ_LOG_WARNING("Decal lists: a block's batch list reads past its %d bytes\n", inflated);
        return true;
    }
    block.batches.resize(size_t(batchCount));
    for (int32_t i = 0; i < batchCount; ++i) {
        Batch& batch = block.batches[size_t(i)];
        const bool trusted = readBatch(in, batch);
        // This test comes before the one of readBatch()'s result, which can be true after a failed
        // skip. Reading past the end drops the whole block, including the batches already
        // complete.
        if (!in.ok()) {
            freeBatches(block);
            if (firstRefusal(RefuseBatchList))
                KZ_LOG_WARNING("Decal lists: a block's batch list reads past its %d bytes\n", inflated);
            return true;
        }
        if (!trusted) {
            // The batch and the bytes after it are not trusted; the batches before it stay.
            for (size_t j = size_t(i); j < block.batches.size(); ++j) {
                block.batches[j].material.reset();
                block.batches[j].parameters.reset();
            }
            // If the third of five batches is refused, i is 2 and the first two remain.
            block.batches.resize(size_t(i));
            return true;
        }
    }
    return true;
}

// Reads the fields strictly in file order, since nothing in a batch gives its length: material,
// optional parameters, vertex count, kind, an object batch's transform, vertices, triangles. Even
// fields that go unused must be consumed, or the next batch would start at the wrong byte. The
// batch must be freshly made, as fields that do not apply keep their defaults.
bool VTBlockRendererGame::readBatch(kz::ByteReader& in, Batch& batch)
{
    batch.drawn = 0;
    const uint32_t materialId = in.u32();
    auto* materials = kz::getService<kz::graphics::MaterialManager>();
    batch.material = kz::Ref<kz::graphics::Material>::adopt(
        materials != nullptr ? materials->getMaterial(kz::HashKey(materialId)) : nullptr);
    // A missing shader is only logged. The batch is read on and kept, which keeps the reader in
    // step.
    if (batch.material != nullptr && batch.material->getShader() == nullptr) {
        const kz::HashKey& name = batch.material->getName();
        if (name.hasName())
            KZ_LOG_WARNING("Missing decal material %s (DROV: Add to export!)\n", name.getName().getData());
        else
            KZ_LOG_WARNING("Missing decal material %08x (DROV: Add to export!)\n", materialId);
    }
    if (in.u8() != 0)
        batch.parameters = readParameters(in, batch.material.get());

    const int32_t vertexCount = in.i32();
    const uint8_t kind = in.u8();
    // An unknown kind leaves the default, so the batch stands as a terrain batch with no vertices
    // and no indices.
    if (kind <= KindObject)
        batch.kind = kind;
    if (kind == KindObject) {
        for (uint16_t& half : batch.transform)
            half = in.u16();
    }
    // The box starts inverted for the vertices to pull it open. A batch without vertices keeps its
    // minimum above its maximum.
    batch.minX = batch.minY = 16383;
    batch.maxX = batch.maxY = -16383;
    const uint32_t stride = kind == KindTerrain ? 12 : 8;
    // The vertex limit is the tighter one: 2730 vertices of 12 bytes take 32760. It also keeps the
    // count within 16 bits and the vertices within one arena block.
    const bool overLimit = vertexCount < 0 || uint32_t(vertexCount) > kRingVertices ||
        uint64_t(vertexCount) * stride > kMaxBatchBytes;
    if (!in.ok() || overLimit) {
        if (in.ok() && firstRefusal(RefuseBatchLimits))
            KZ_LOG_WARNING("Decal lists: a batch of %d vertices is over the limits; the rest of its block is dropped\n",
                vertexCount);
        return false;
    }
    if (kind <= KindObject) {
        uint8_t* vertices = vertexCount > 0 ? m_arena.allocate(uint32_t(vertexCount) * stride) : nullptr;
        if (vertexCount > 0 && vertices == nullptr) {
            if (firstRefusal(RefuseArena))
                KZ_LOG_WARNING("Decal lists: the decal data is past %u arena blocks\n", VTDecalArena::kMaxBlocks);
            return false;
        }
        // A stream that ends in this loop is noticed at the triangle count below; until then the
        // vertex limit bounds the work.
        for (int32_t v = 0; v < vertexCount; ++v) {
            uint8_t* at = vertices + size_t(v) * stride;
            const uint32_t halves = kind == KindTerrain ? 4 : 2;
            for (uint32_t h = 0; h < halves; ++h) {
                const uint16_t half = in.u16();
                std::memcpy(at + 2 * h, &half, 2);
            }
            const float weight = in.f32();
            std::memcpy(at + 2 * halves, &weight, 4);
            // Both kinds begin with the position, so the box is found the same way for each.
            uint16_t position[2];
            std::memcpy(position, at, 4);
            const int16_t x = saturatedTexel(kz::graphics::ieeeHalfToFloat(position[0]));
            const int16_t y = saturatedTexel(kz::graphics::ieeeHalfToFloat(position[1]));
            batch.minX = std::min(batch.minX, x);
            batch.maxX = std::max(batch.maxX, x);
            batch.minY = std::min(batch.minY, y);
            batch.maxY = std::max(batch.maxY, y);
        }
        batch.vertices = vertices;
        batch.vertexCount = uint16_t(vertexCount);
    } else {
        // An unknown kind: its fields are passed over as two halves and a float a vertex.
        if (!in.skip(vertexCount * 8))
            return true;
    }

    const int32_t triangleCount = in.i32();
    // At most 910 triangles, which is 2730 indices or 5460 bytes, so they fit one arena block and
    // a 16-bit count.
    const bool indicesOver = triangleCount < 0 || uint64_t(triangleCount) * 3 > kRingVertices;
    if (!in.ok() || indicesOver) {
        if (in.ok() && firstRefusal(RefuseBatchLimits))
            KZ_LOG_WARNING("Decal lists: a batch of %d triangles is over the limits; the rest of its block is dropped\n",
                triangleCount);
        return false;
    }
    const uint32_t indexCount = uint32_t(triangleCount) * 3;
    uint16_t* indices = nullptr;
    if (indexCount > 0) {
        // The arena rounds sizes to multiples of 4, so 16-bit indices are aligned here.
        indices = reinterpret_cast<uint16_t*>(m_arena.allocate(indexCount * 2));
        if (indices == nullptr) {
            if (firstRefusal(RefuseArena))
                KZ_LOG_WARNING("Decal lists: the decal data is past %u arena blocks\n", VTDecalArena::kMaxBlocks);
            return false;
        }
    }
    for (uint32_t i = 0; i < indexCount; ++i) {
        indices[i] = in.u16();
        // An index must name a vertex of this batch; one without vertices therefore refuses its
        // first triangle. The reader is tested first so that a cut-off stream is not reported as a
        // bad index.
        if (in.ok() && kind <= KindObject && indices[i] >= batch.vertexCount) {
            if (firstRefusal(RefuseIndex))
                KZ_LOG_WARNING("Decal lists: a triangle names vertex %u of %u; the rest of its block is dropped\n",
                    unsigned(indices[i]), unsigned(batch.vertexCount));
            return false;
        }
    }
    if (kind <= KindObject) {
        batch.indices = indices;
        batch.indexCount = uint16_t(indexCount);
    }
    return true;
}

// Returns null, meaning multipliers of 1, when the material has no parameters, the counts
// disagree, the stream ends, or each value is either 1 or equal to the material's own. The values
// go into a clone, so the material's are not changed.
kz::Ref<kz::graphics::ShaderData> VTBlockRendererGame::readParameters(kz::ByteReader& in,
                                                                      kz::graphics::Material* material)
{
    const uint8_t count = in.u8();
    kz::graphics::ShaderData* own = material != nullptr ? material->getParameters() : nullptr;
    kz::Ref<kz::graphics::ShaderData> copy =
        kz::Ref<kz::graphics::ShaderData>::adopt(own != nullptr ? own->clone() : nullptr);
    if (copy == nullptr || copy->getValueCount() != int32_t(count)) {
        // The values are passed over so that the reader stands at the vertex count.
        in.skip(4 * int32_t(count));
        return nullptr;
    }
    bool differs = false;
    float* values = copy->getValues();
    for (int32_t i = 0; i < int32_t(count); ++i) {
        const float value = in.f32();
        if (value != values[i] && value != 1.0f)
            differs = true;
        values[i] = value;
    }
    if (!differs || !in.ok())
        return nullptr;
    return shareParameters(std::move(copy), own->getValueCount());
}

kz::Ref<kz::graphics::ShaderData> VTBlockRendererGame::shareParameters(kz::Ref<kz::graphics::ShaderData> copy,
                                                                       int32_t materialCount)
{
    // The value count starts at bit 48 and the material's at bit 32. The material itself is not
    // part of the key, so batches of different materials share a block when counts and values
    // agree.
    const uint64_t key = uint64_t(uint32_t(copy->getValueCount())) << 48 ^ uint64_t(uint32_t(materialCount)) << 32 ^
        copy->getContentHash();
    if (const kz::Ref<kz::graphics::ShaderData>* found = m_sharedParameters.find(key)) {
        const kz::Ref<kz::graphics::ShaderData>& shared = *found;
        // Equal keys do not prove equal values, so the floats are compared bit by bit before the
        // block is shared.
        if (shared->getValueCount() == copy->getValueCount() &&
            std::memcmp(shared->getValues(), copy->getValues(), size_t(copy->getValueCount()) * sizeof(float)) == 0)
            return shared;
        // A different block under the same key stays the batch's own.
        return copy;
    }
    m_sharedParameters.insert(key, copy);
    return copy;
}

// The caller holds the block's lock. Vertices and indices belong to the arena and are not freed
// here, and the object decals stay.
void VTBlockRendererGame::freeBatches(Block& block)
{
    for (Batch& batch : block.batches) {
        batch.material.reset();
        batch.parameters.reset();
    }
    block.batches.clear();
}

// Gives up the map's references; a batch that still holds a block keeps it alive, which is why
// clear() frees the batches first.
void VTBlockRendererGame::releaseSharedParameters()
{
    for (auto it = m_sharedParameters.begin(); it.isValid(); it.next())
        it.getValue().reset();
    m_sharedParameters.reset();
}

// Takes one block's lock at a time, so the caller must hold none of them. The arena keeps its
// memory until readLists() empties it.
void VTBlockRendererGame::clear()
{
    for (Block& block : m_blocks) {
        kz::thread::LockGuard hold(block.lock.get());
        freeBatches(block);
    }
    releaseSharedParameters();
}

} // namespace kz::graphics::engine
