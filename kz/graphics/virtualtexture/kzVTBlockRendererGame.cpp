/*
 * Draws terrain decals into virtual texture pages and finds the material of the decal under a
 * point. The world is a grid of blocks, each with prepared batches and a sorted list of object
 * decals. A load runs as a job, and the drawing, picking and editing calls wait on m_busy until it
 * is done. renderBlock finds the block of a page's corner and draws its batches, then its object
 * decals, through two ring buffers; pickMaterial searches in the reverse order, so what was drawn
 * last wins. Adding or removing a decal edits the blocks it overlaps and then has their pages
 * reloaded.
 */
#include "kz/graphics/virtualtexture/kzVTBlockRendererGame.h"

#include "kz/graphics/engine/kzDecalPolygonData.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/graphics/engine/kzSrGeometryBase.h"
#include "kz/graphics/engine/terrain/kzTerrainObject.h"
#include "kz/graphics/kzHalfFloat.h"
#include "kz/graphics/kzIndexBuffer.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/graphics/kzPolygonMesh.h"
#include "kz/graphics/kzRenderStateCache.h"
#include "kz/graphics/kzRenderer.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzShaderConstantBuffer.h"
#include "kz/graphics/kzShaderData.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/kzTextureAtlas.h"
#include "kz/graphics/kzVertexBuffer.h"
#include "kz/graphics/virtualtexture/kzVTSystem.h"
#include "kz/graphics/virtualtexture/kzVirtualTexture.h"
#include "kz/system/kzServiceRegistry.h"
#include "kz/thread/kzWorkManager.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace kz::graphics::engine {

namespace {

// Indexed like the rings and strides: 0 for terrain decals, 1 for object decals.
constexpr const char* kDecalPassFiles[2] = {"shaders/vtPageDecalBlend.sd", "shaders/vtPageDecalBlendLinUv.sd"};
// Bytes a vertex: 12 is four half floats (position and texture coordinates) and a float weight, 8
// is two half floats (position) and a float weight.
constexpr uint32_t kVertexStride[2] = {12, 8};
// Floats of the pixel constants before the material's parameter values.
constexpr uint32_t kParameterStart = 8;
// The material parameters the vertex constants and the LOD read.
constexpr uint32_t kScaleU = 10;
constexpr uint32_t kScaleV = 11;

// The renderer the terrain's pick hook asks.
std::atomic<VTBlockRendererGame*> g_pickTarget{nullptr};

// The hook carries no context pointer, so the renderer is found through g_pickTarget. The result
// is the hash of the material's name, or 0 when nothing is hit.
uint32_t pickThroughHook(int32_t u, int32_t v)
{
    VTBlockRendererGame* target = g_pickTarget.load(std::memory_order_acquire);
    kz::graphics::Material* material = target != nullptr ? target->pickMaterial(float(u), float(v)) : nullptr;
    return material != nullptr ? material->getName().getHash() : 0;
}

void installPickHook(VTBlockRendererGame* target)
{
    // Stored before the hook is set, so a call through the new hook finds its renderer. The
    // release pairs with the acquire in pickThroughHook.
    g_pickTarget.store(target, std::memory_order_release);
    // The current hooks are read and written back with one changed, which leaves the others in
    // place.
    TerrainHooks hooks = getTerrainHooks();
    hooks.pickMaterial = target != nullptr ? &pickThroughHook : nullptr;
    setTerrainHooks(hooks);
}

// The object library's shared material input textures 3, 4 and 5 hold the decal materials' texels in
// atlas mode.
constexpr int32_t kFirstAtlasInput = 3;

// The object library's material input texture of the index (the output of its atlas there), or null.
kz::graphics::Texture* materialInputTexture(int32_t index)
{
    auto* library = kz::getService<ObjectCollection>();
    if (library == nullptr || index >= library->getAtlases().getCount())
        return nullptr;
    const kz::graphics::TextureAtlas* atlas = library->getAtlases()[index];
    return atlas != nullptr ? atlas->getOutputTexture() : nullptr;
}

// Whether the library has more than 3 material input textures and the fourth is present.
bool libraryHasDecalAtlas()
{
    auto* library = kz::getService<ObjectCollection>();
    return library != nullptr && library->getAtlases().getCount() > kFirstAtlasInput &&
        library->getAtlases()[kFirstAtlasInput] != nullptr;
}

// The entry of the material's first texture in its atlas's rectangle table; false without one.
bool atlasEntryOf(const kz::graphics::Material* material, uint16_t (&entry)[7])
{
    const kz::graphics::Texture* texture = material != nullptr ? material->getTexture(0) : nullptr;
    const kz::graphics::TextureAtlas* atlas = texture != nullptr ? texture->getAtlas() : nullptr;
    // The texture's key is its index in the atlas's region table, so it is checked against the
    // table's size.
    if (atlas == nullptr || texture->getKey() >= uint32_t(atlas->getRegions().getCount()))
        return false;
    const kz::graphics::TextureRegion& region = atlas->getRegions()[int32_t(texture->getKey())];
    // atlasRectangle relies on this order: 0 and 1 are the position, 4 and 5 the size. The last
    // value packs two fields: id 5 with flag 1 gives 261.
    const uint16_t values[7] = {region.m_x, region.m_y, region.m_atlasValue0, region.m_atlasValue1, region.m_width,
        region.m_height, uint16_t(region.m_id | region.m_flag << 8)};
    std::copy(values, values + 7, entry);
    return true;
}

// Terrain texels of a world coordinate.
float texelOfWorld(float world)
{
    // World -2048 maps to texel 0, 0 to 32768 and 2048 to 65536.
    return (world + 2048.0f) * 16.0f;
}

// Same side of every edge (or on it) as the opposite vertex.
bool insideTriangle(float px, float py, const float (&x)[3], const float (&y)[3])
{
    for (int32_t i = 0; i < 3; ++i) {
        const int32_t j = (i + 1) % 3;
        const int32_t k = (i + 2) % 3;
        const float ex = x[j] - x[i];
        const float ey = y[j] - y[i];
        // Two cross products tell on which side of the edge the point and the third vertex lie.
        // Their product is negative when the sides differ, so either winding works, and a point on
        // an edge gives 0 and counts as inside.
        const float point = ex * (py - y[i]) - ey * (px - x[i]);
        const float opposite = ex * (y[k] - y[i]) - ey * (x[k] - x[i]);
        if (point * opposite < 0.0f)
            return false;
    }
    return true;
}

float weightOf(const uint8_t* vertex, uint32_t stride)
{
    float weight = 0.0f;
    // The weight is the last 4 bytes in both vertex layouts. It is copied out because a byte
    // pointer need not be aligned for a float.
    std::memcpy(&weight, vertex + stride - 4, 4);
    return weight;
}

float halfAt(const uint8_t* vertex, uint32_t index)
{
    uint16_t half = 0;
    // The index counts half floats, not bytes: 0 and 1 are the position in both layouts, 2 and 3
    // the texture coordinates in the 12-byte one.
    std::memcpy(&half, vertex + 2 * index, 2);
    return kz::graphics::ieeeHalfToFloat(half);
}

// An order key compared as its signed high half, then its unsigned low half.
bool orderedBefore(const TerrainModificationRecord& a, const TerrainModificationRecord& b)
{
    // This gives the same order as comparing the key as one signed 64-bit number.
    const int32_t highA = int32_t(uint64_t(a.orderKey) >> 32);
    const int32_t highB = int32_t(uint64_t(b.orderKey) >> 32);
    if (highA != highB)
        return highA < highB;
    return uint32_t(uint64_t(a.orderKey)) < uint32_t(uint64_t(b.orderKey));
}

// The d of the LOD from the first two vertices of a triangle list: texture-coordinate change over
// position change, in page texels.
float footprintOf(float x0, float y0, float u0, float v0, float x1, float y1, float u1, float v1, float scale)
{
    // One edge stands for the whole mesh. Two vertices at the same place give 0, which avoids the
    // division and leads to LOD 0.
    const float position = std::hypot(x1 - x0, y1 - y0);
    return position > 0.0f ? std::hypot(u1 - u0, v1 - v0) / position * kz::graphics::engine::VTBlockRendererGame::kPageTexels * scale
                           : 0.0f;
}

} // namespace

VTBlockRendererGame::VTBlockRendererGame() : kz::thread::Job("kz::graphics::engine::VTBlockRendererGame::VTBlockRendererGame")
{
    auto* materials = kz::getService<kz::graphics::MaterialManager>();
    // Without a material manager the passes and rings stay empty, and the draw methods return when
    // they find no mesh.
    for (uint32_t i = 0; i < 2 && materials != nullptr; ++i) {
        m_passes[i] = kz::Ref<kz::graphics::Shader>::adopt(materials->getShader(kz::String(kDecalPassFiles[i])));
        m_rings[i].mesh = materials->createPolygonMesh(1);
        if (m_rings[i].mesh == nullptr)
            continue;
        if (kz::graphics::VertexBuffer* vertices = m_rings[i].mesh->getVertexBuffer())
            vertices->allocate(m_passes[i].get(), kRingVertices, 0);
        m_rings[i].mesh->getIndexBuffer()->resize(int32_t(kRingIndices));
    }
    // Built from the first pass's shader, but used for the draws of both passes.
    if (m_passes[0] != nullptr)
        m_constants = kz::graphics::ShaderConstantBuffer::create(m_passes[0].get(), 0, 0);
    // Decided once, so the object library must have its atlases before this renderer is
    // constructed.
    m_atlasMode = libraryHasDecalAtlas();
    m_registry = kz::getService<TerrainModificationRegistry>();
    if (m_registry != nullptr)
        m_registry->setBlockRenderer(this);
    // The virtual texture is looked up at each call, so it need not exist yet when the renderer is
    // built.
    m_reloadArea = [](const uint32_t (&rect)[4]) {
        if (auto* texture = kz::getService<VirtualTexture>())
            texture->getSystem().getPageCache().reloadArea(rect[0], rect[1], rect[2], rect[3], -1);
    };
    // Last, since a pick may arrive through the hook at once and needs the fields above.
    installPickHook(this);
}

VTBlockRendererGame::~VTBlockRendererGame()
{
    {
        std::unique_lock<std::mutex> hold(m_stateLock);
        // The load job works on this object, so nothing may be freed while it is running.
        m_stateChanged.wait(hold, [this] { return !m_busy; });
    }
    // Another renderer may have taken the hook since; its hook must stay.
    if (g_pickTarget.load(std::memory_order_acquire) == this)
        installPickHook(nullptr);
    // The registry may have gone before this renderer (the virtual texture keeps it to the end):
    // only the registered one is told.
    if (m_registry != nullptr && kz::getService<TerrainModificationRegistry>() == m_registry)
        m_registry->setBlockRenderer(nullptr);
    for (Block& block : m_blocks)
        freeBatches(block);
    releaseSharedParameters();
    delete m_constants;
    for (Ring& ring : m_rings)
        delete ring.mesh;
    for (kz::Ref<kz::graphics::Shader>& pass : m_passes)
        pass.reset();
}

void VTBlockRendererGame::load(int32_t world)
{
    {
        std::unique_lock<std::mutex> hold(m_stateLock);
        // A second load waits for the first, as the same job object is submitted again.
        m_stateChanged.wait(hold, [this] { return !m_busy; });
        m_world = world;
        m_ready = false;
        // Set before the job is submitted. If it were set afterwards, onDone could clear it first,
        // and each later wait would hang.
        m_busy = true;
    }
    kz::thread::WorkManager::submit(kz::getService<kz::thread::WorkManager>(), this);
}

void VTBlockRendererGame::onDone()
{
    std::lock_guard<std::mutex> hold(m_stateLock);
    m_busy = false;
    m_ready = true;
    // Several threads can be waiting at once: further loads, picks, draws and the destructor.
    m_stateChanged.notify_all();
}

void VTBlockRendererGame::waitUntilReady(std::unique_lock<std::mutex>& hold)
{
    // Only a load under way is waited for: a renderer that no world has loaded yet draws no decals.
    m_stateChanged.wait(hold, [this] { return !m_busy; });
}

void VTBlockRendererGame::waitReady()
{
    std::unique_lock<std::mutex> hold(m_stateLock);
    waitUntilReady(hold);
}

bool VTBlockRendererGame::isReady()
{
    std::lock_guard<std::mutex> hold(m_stateLock);
    // False until the first load has finished, and again during each later one.
    return m_ready;
}

VTBlockRendererGame::BlockRange VTBlockRendererGame::blockRange(const TerrainModificationRecord& record) const
{
    // The range is half open and rounds outwards. With 64 blocks g is 16: origin 1000 and radius
    // 100 give 16 * 900 / 8192 = 1 as the first column and (16 * 1100 + 8191) / 8192 = 3 as the
    // end, so columns 1 and 2. A decal off the grid gives an empty range.
    const int64_t g = int64_t(uint32_t(m_blockCount) / 4);
    const int64_t minX = int64_t(record.originX) - record.radius;
    const int64_t minY = int64_t(record.originZ) - record.radius;
    const int64_t maxX = int64_t(record.originX) + record.radius;
    const int64_t maxY = int64_t(record.originZ) + record.radius;
    BlockRange range;
    range.firstColumn = int32_t(std::max<int64_t>(0, g * minX / 8192));
    range.firstRow = int32_t(std::max<int64_t>(0, g * minY / 8192));
    range.lastColumn = int32_t(std::clamp<int64_t>((g * maxX + 8191) / 8192, 0, m_blockCount));
    range.lastRow = int32_t(std::clamp<int64_t>((g * maxY + 8191) / 8192, 0, m_blockCount));
    return range;
}

void VTBlockRendererGame::reloadRange(const TerrainModificationRecord& record)
{
    const int64_t r = record.radius;
    // Record units are 8 texels: origin 1000 with radius 100 covers texels 7200 to 8800. Clamping
    // in 64 bits comes before the cast, so a negative edge becomes 0 instead of a huge unsigned
    // value.
    const uint32_t rect[4] = {
        uint32_t(std::clamp<int64_t>(8 * (int64_t(record.originX) - r), 0, 65536)),
        uint32_t(std::clamp<int64_t>(8 * (int64_t(record.originZ) - r), 0, 65536)),
        uint32_t(std::clamp<int64_t>(8 * (int64_t(record.originX) + r), 0, 65536)),
        uint32_t(std::clamp<int64_t>(8 * (int64_t(record.originZ) + r), 0, 65536)),
    };
    if (m_reloadArea)
        m_reloadArea(rect);
}

bool VTBlockRendererGame::addObjectDecal(const TerrainModificationRecord& record)
{
    waitReady();
    const BlockRange range = blockRange(record);
    for (int32_t row = range.firstRow; row < range.lastRow; ++row) {
        for (int32_t column = range.firstColumn; column < range.lastColumn; ++column) {
            Block& block = getBlock(column, row);
            kz::thread::LockGuard hold(block.lock.get());
            // Grows the list by doubling, from 0 to 1, 2, 4 and so on, so most additions move no
            // records.
            if (block.objects.size() == block.objects.capacity())
                block.objects.reserve(std::max<size_t>(1, 2 * block.objects.capacity()));
            block.objects.push_back(record);
            // The list order is the drawing order. Being stable, the sort puts a new record after
            // those with an equal key, so it is drawn over them.
            std::stable_sort(block.objects.begin(), block.objects.end(), orderedBefore);
        }
    }
    // Comes after all blocks are updated and their locks released: renderBlock takes the same
    // locks and must find the new record.
    reloadRange(record);
    return true;
}

void VTBlockRendererGame::removeObjectDecal(const TerrainModificationRecord& record)
{
    waitReady();
    // The blocks are worked out from the record passed in, so its origin and radius must be those
    // it was added with; otherwise copies stay behind in other blocks.
    const BlockRange range = blockRange(record);
    for (int32_t row = range.firstRow; row < range.lastRow; ++row) {
        for (int32_t column = range.firstColumn; column < range.lastColumn; ++column) {
            Block& block = getBlock(column, row);
            kz::thread::LockGuard hold(block.lock.get());
            // Records match by their object pointer, and one is removed from each block: a decal
            // added twice has to be removed twice.
            auto found = std::find_if(block.objects.begin(), block.objects.end(),
                [&](const TerrainModificationRecord& entry) { return entry.object == record.object; });
            if (found != block.objects.end())
                block.objects.erase(found);
        }
    }
    reloadRange(record);
}

kz::graphics::Material* VTBlockRendererGame::pickMaterial(float x, float y)
{
    waitReady();
    // The comparisons are written in the negative so that NaN coordinates are turned away too.
    if (m_blockSize <= 0 || !(x >= 0.0f) || !(y >= 0.0f))
        return nullptr;
    const double columnAt = std::trunc(double(x) / m_blockSize);
    const double rowAt = std::trunc(double(y) / m_blockSize);
    // Compared as doubles before the casts, since converting a value outside the range of int32_t
    // is undefined.
    if (columnAt >= m_blockCount || rowAt >= m_blockCount)
        return nullptr;
    const int32_t column = int32_t(columnAt);
    const int32_t row = int32_t(rowAt);
    Block& block = getBlock(column, row);
    kz::thread::LockGuard hold(block.lock.get());

    // Object decals are drawn after the batches and in list order, so the topmost one is the last
    // in this list.
    for (auto it = block.objects.rbegin(); it != block.objects.rend(); ++it) {
        const DecalPolygonData* geometry = it->object;
        if (geometry == nullptr)
            continue;
        const float (&bounds)[4] = geometry->getBounds();
        // The bounds are a corner followed by a size, in world units. This cheap test saves
        // walking the triangles of distant decals.
        if (x < texelOfWorld(bounds[0]) || x > texelOfWorld(bounds[0] + bounds[2]) || y < texelOfWorld(bounds[1]) ||
            y > texelOfWorld(bounds[1] + bounds[3]))
            continue;
        const std::vector<DecalVertex>& vertices = geometry->getVertices();
        for (const DecalTriangle& triangle : geometry->getTriangles()) {
            float tx[3], ty[3];
            bool valid = true;
            for (int32_t i = 0; i < 3; ++i) {
                // A triangle with an index past the vertices is passed over.
                if (triangle.index[i] >= vertices.size()) {
                    valid = false;
                    break;
                }
                tx[i] = texelOfWorld(vertices[triangle.index[i]].x);
                ty[i] = texelOfWorld(vertices[triangle.index[i]].z);
            }
            if (valid && insideTriangle(x, y, tx, ty))
                return geometry->getMaterial();
        }
    }

    // Batch vertices are relative to the centre of their block. With block size 512 and column 3
    // the centre is 1792, so x = 1800 becomes 8.
    const float px = float(double(x) - double(int64_t(m_blockSize) * column + m_blockSize / 2));
    const float py = float(double(y) - double(int64_t(m_blockSize) * row + m_blockSize / 2));
    static const uint32_t colourHash = kz::String("color").hash();
    for (auto it = block.batches.rbegin(); it != block.batches.rend(); ++it) {
        const Batch& batch = *it;
        // The test of the kind matters beyond filtering, as the kind indexes kVertexStride below.
        if (px < batch.minX || px > batch.maxX || py < batch.minY || py > batch.maxY || batch.kind > KindObject)
            continue;
        float alpha = 1.0f;
        if (batch.parameters != nullptr) {
            const kz::graphics::ShaderParameter* colour = batch.parameters->findParameter(colourHash);
            // The alpha is the fourth value of the colour, so the parameter must have four values
            // and all must lie inside the block's data. Without one the batch counts as opaque.
            if (colour != nullptr && colour->m_count >= 4 && colour->m_offset + 3 < batch.parameters->getValueCount())
                alpha = batch.parameters->getValues()[colour->m_offset + 3];
        }
        if (!(alpha >= 0.5f))
            continue;
        const uint32_t stride = kVertexStride[batch.kind];
        for (uint32_t t = 0; t + 2 < batch.indexCount; t += 3) {
            float tx[3], ty[3], weights = 0.0f;
            for (uint32_t i = 0; i < 3; ++i) {
                const uint8_t* vertex = batch.vertices + size_t(batch.indices[t + i]) * stride;
                tx[i] = halfAt(vertex, 0);
                ty[i] = halfAt(vertex, 1);
                weights += weightOf(vertex, stride);
            }
            // The sum of the three weights is used, not their mean: three weights of 0.2 with
            // alpha 0.8 give 0.48, so the triangle counts as too faint to pick. The material is
            // returned without an added reference.
            if (weights * alpha >= 0.5f && insideTriangle(px, py, tx, ty))
                return batch.material.get();
        }
    }
    return nullptr;
}

int32_t VTBlockRendererGame::decalLod(float d)
{
    const float level = d > 1.0f ? std::log2(d) : 0.0f;
    // The logarithm is rounded to the nearest level: d = 6 gives 2.58 and so 3, d = 5 gives 2.32
    // and so 2. Values up to 1 give 0, and the cap at 64 keeps an infinite d out of the cast.
    return int32_t(std::floor(std::min(level, 64.0f) + 0.5f));
}

void VTBlockRendererGame::atlasRectangle(const uint16_t (&entry)[7], int32_t lod, float (&rect)[4])
{
    // Half a texel of the chosen level, measured in level 0 texels. At LOD 2 h is 2, so an entry
    // at x 256 with width 128 becomes start 258 and width 124, which keeps filtering off the
    // neighbouring entries.
    const float h = std::ldexp(0.5f, lod);
    rect[0] = (float(entry[0]) + h) / 4096.0f;
    rect[1] = (float(entry[1]) + h) / 4096.0f;
    rect[2] = (float(entry[4]) - 2.0f * h) / 4096.0f;
    rect[3] = (float(entry[5]) - 2.0f * h) / 4096.0f;
}

uint8_t* VTBlockRendererGame::mapVertices(Ring& ring, uint32_t count, uint32_t stride)
{
    kz::graphics::VertexBuffer* vertices = ring.mesh != nullptr ? ring.mesh->getVertexBuffer() : nullptr;
    if (vertices == nullptr)
        return nullptr;
    int32_t kind = kz::graphics::VertexBuffer::MapNoOverwrite;
    // When the rest of the ring is too short, writing restarts at 0 with an ordinary map.
    // Otherwise the no-overwrite map promises to leave earlier vertices alone, as pending draws
    // may still read them. The count must not exceed kRingVertices, and the caller moves vertexAt
    // on after its draw.
    if (ring.vertexAt + count > kRingVertices) {
        ring.vertexAt = 0;
        kind = 0;
    }
    auto* mapped = static_cast<uint8_t*>(vertices->map(kind));
    return mapped != nullptr ? mapped + size_t(ring.vertexAt) * stride : nullptr;
}

uint16_t* VTBlockRendererGame::mapIndices(Ring& ring, uint32_t count)
{
    if (ring.indexAt + count > kRingVertices)
        ring.indexAt = 0;
    // The mesh is not tested here, so call this after mapVertices has succeeded on the same ring.
    uint16_t* indices = ring.mesh->getIndexBuffer()->lock(kz::graphics::IndexBuffer::LockWrite);
    return indices != nullptr ? indices + ring.indexAt : nullptr;
}

void VTBlockRendererGame::writeConstants(kz::graphics::Material* material, const kz::graphics::ShaderData* parameters,
    float relX, float relY, float inv, float d, float dV, float extent)
{
    std::fill(m_pixel, m_pixel + kPixelFloats, 0.0f);
    float values[64] = {};
    float* end = kz::graphics::copyMaterialParameters(values, material,
        parameters != nullptr ? parameters->getValues() : nullptr, parameters != nullptr ? parameters->getValueCount() : 0);
    // The number of values comes from the end pointer returned by the copy; it tells below whether
    // the material has texture scales at all.
    const uint32_t count = uint32_t(std::min<ptrdiff_t>(end - values, 64));
    std::copy(values, values + std::min(count, kPixelFloats - kParameterStart), m_pixel + kParameterStart);
    // A material without texture scales draws its texture once across the coordinates.
    const float scaleU = count > kScaleU ? values[kScaleU] : 1.0f;
    const float scaleV = count > kScaleV ? values[kScaleV] : 1.0f;
    // Just the first five vertex constants are set here. Callers clear m_vertex and fill the rest
    // before the call, so clearing it here would lose an object decal's transform.
    m_vertex[0] = scaleU;
    m_vertex[1] = scaleV;
    m_vertex[2] = relX;
    m_vertex[3] = relY;
    m_vertex[4] = inv;
    m_pixel[4] = 0.0f;
    m_pixel[5] = 0.0f;
    m_pixel[6] = 1.0f;
    m_pixel[7] = 1.0f;
    if (m_atlasMode) {
        // The LOD picks the rectangle inside the material's atlas entry; a material without an
        // atlas entry keeps the whole rectangle.
        const int32_t lod = decalLod(std::max(d * scaleU, dV * scaleV) * extent);
        uint16_t entry[7] = {};
        if (atlasEntryOf(material, entry)) {
            float rect[4] = {};
            atlasRectangle(entry, lod, rect);
            std::copy(rect, rect + 4, m_pixel + 4);
        }
        // The shader gets the LOD in the slot of the U scale. The scale itself is already in
        // m_vertex, so this must come after that copy.
        if (kParameterStart + kScaleU < kPixelFloats)
            m_pixel[kParameterStart + kScaleU] = float(lod);
    } else {
        // Without atlases the textures differ by material and are bound for each draw; in atlas
        // mode renderBlock binds them for the whole page.
        bindMaterialTextures(material);
    }
    if (m_constants != nullptr) {
        m_constants->writeVertex(m_vertex);
        m_constants->writePixel(m_pixel);
        if (auto* cache = kz::getService<kz::graphics::RenderStateCache>())
            cache->bindConstantBuffer(m_constants, 0);
    }
}

void VTBlockRendererGame::bindAtlasTextures()
{
    auto* cache = kz::getService<kz::graphics::RenderStateCache>();
    if (cache == nullptr)
        return;
    // Slots 0, 1 and 2 take library inputs 3, 4 and 5.
    for (int32_t slot = 0; slot < 3; ++slot)
        cache->bindTexture(kz::graphics::RenderStateCache::kStagePixel, slot, materialInputTexture(kFirstAtlasInput + slot));
}

void VTBlockRendererGame::bindMaterialTextures(kz::graphics::Material* material)
{
    auto* cache = kz::getService<kz::graphics::RenderStateCache>();
    if (cache == nullptr)
        return;
    // A null material binds null to the three slots, so textures of an earlier draw do not linger.
    for (int32_t slot = 0; slot < 3; ++slot)
        cache->bindTexture(kz::graphics::RenderStateCache::kStagePixel, slot,
            material != nullptr ? material->getTexture(slot) : nullptr);
}

void VTBlockRendererGame::drawBatch(kz::graphics::Renderer& renderer, Batch& batch, float relX, float relY, float inv,
    float extent, kz::graphics::Shader* terrainPass, kz::graphics::Shader* objectPass)
{
    const uint32_t kind = batch.kind == KindObject ? 1 : 0;
    Ring& ring = m_rings[kind];
    if (ring.mesh == nullptr)
        return;
    const uint32_t stride = kVertexStride[kind];
    // The ring positions move on at the end of the method, so an early return leaves the space for
    // the next batch.
    uint8_t* vertices = mapVertices(ring, batch.vertexCount, stride);
    if (vertices == nullptr)
        return;
    std::memcpy(vertices, batch.vertices, size_t(batch.vertexCount) * stride);
    ring.mesh->getVertexBuffer()->unmap();
    ring.mesh->getVertexBuffer()->setUsedCount(ring.vertexAt + batch.vertexCount);
    uint16_t* indices = mapIndices(ring, batch.indexCount);
    if (indices == nullptr)
        return;
    std::memcpy(indices, batch.indices, size_t(batch.indexCount) * 2);
    ring.mesh->getIndexBuffer()->unlock();

    // Cleared for each batch, or a terrain decal would inherit the transform of an object decal
    // drawn before it.
    std::fill(m_vertex, m_vertex + kVertexFloats, 0.0f);
    float d = 0.0f;
    float dV = 0.0f;
    // Object vertices carry no texture coordinates. The transform supplies them: its first two
    // values go to constants 5 and 6, the other four to 8 to 11.
    if (kind == KindObject) {
        float t[6];
        for (uint32_t i = 0; i < 6; ++i)
            t[i] = kz::graphics::ieeeHalfToFloat(batch.transform[i]);
        m_vertex[5] = t[0];
        m_vertex[6] = t[1];
        std::copy(t + 2, t + 6, m_vertex + 8);
        // The two texture axes' footprints; writeConstants takes the larger once scaled.
        d = std::hypot(t[2], t[3]) * kPageTexels;
        dV = std::hypot(t[4], t[5]) * kPageTexels;
    } else if (batch.indexCount >= 2) {
        const uint8_t* a = batch.vertices + size_t(batch.indices[0]) * stride;
        const uint8_t* b = batch.vertices + size_t(batch.indices[1]) * stride;
        d = footprintOf(halfAt(a, 0), halfAt(a, 1), halfAt(a, 2), halfAt(a, 3), halfAt(b, 0), halfAt(b, 1), halfAt(b, 2),
            halfAt(b, 3), 1.0f);
    }
    renderer.bindShader(kind == KindObject ? objectPass : terrainPass);
    writeConstants(batch.material.get(), batch.parameters.get(), relX, relY, inv, d, dV, extent);
    // The batch's indices count from its own first vertex, so its place in the ring is passed as a
    // separate vertex offset.
    renderer.drawMesh(ring.mesh, ring.indexAt, int32_t(ring.vertexAt), batch.indexCount / 3u);
    ring.vertexAt += batch.vertexCount;
    ring.indexAt += batch.indexCount;
}

void VTBlockRendererGame::drawObjectDecal(kz::graphics::Renderer& renderer, const TerrainModificationRecord& object,
    float ox, float oy, float inv, float extent, kz::graphics::Shader* terrainPass)
{
    const DecalPolygonData* geometry = object.object;
    if (geometry == nullptr || geometry->getTriangles().empty())
        return;
    const float (&bounds)[4] = geometry->getBounds();
    const float left = (texelOfWorld(bounds[0]) - ox) * inv;
    const float right = (texelOfWorld(bounds[0] + bounds[2]) - ox) * inv;
    const float top = (texelOfWorld(bounds[1]) - oy) * inv;
    const float bottom = (texelOfWorld(bounds[1] + bounds[3]) - oy) * inv;
    // The edges are in page texels by now, so a decal misses the page when it lies wholly below 0
    // or above kPageTexels on an axis.
    if (right < 0.0f || left > kPageTexels || bottom < 0.0f || top > kPageTexels) {
        ++m_skippedObjectDecals;
        return;
    }
    const std::vector<DecalVertex>& source = geometry->getVertices();
    const std::vector<DecalTriangle>& triangles = geometry->getTriangles();
    const uint64_t vertexCount64 = 3 * uint64_t(triangles.size());
    // Even an empty ring has no room for more vertices than this, so such a decal is not drawn.
    if (vertexCount64 > kRingVertices)
        return;
    const uint32_t vertexCount = uint32_t(vertexCount64);
    Ring& ring = m_rings[KindTerrain];
    if (ring.mesh == nullptr)
        return;
    uint8_t* out = mapVertices(ring, vertexCount, kVertexStride[KindTerrain]);
    if (out == nullptr)
        return;
    // Half floats are coarse for large numbers: near texel 40000 they step by 32. Positions
    // relative to the decal's own centre stay small and keep their precision.
    const float refX = texelOfWorld(geometry->getReferenceCentre()[0]);
    const float refY = texelOfWorld(geometry->getReferenceCentre()[1]);
    float firstTwo[2][4] = {};
    uint32_t written = 0;
    for (const DecalTriangle& triangle : triangles) {
        for (uint16_t index : triangle.index) {
            // A bad index gives a default vertex, so the number of vertices written still matches
            // the count set below.
            const DecalVertex vertex = index < source.size() ? source[index] : DecalVertex{};
            const float fields[4] = {texelOfWorld(vertex.x) - refX, texelOfWorld(vertex.z) - refY, vertex.u, vertex.v};
            // Kept aside for the footprint, which then need not read mapped memory back.
            if (written < 2)
                std::copy(fields, fields + 4, firstTwo[written]);
            uint8_t* at = out + size_t(written) * kVertexStride[KindTerrain];
            for (uint32_t c = 0; c < 4; ++c) {
                const uint16_t half = kz::graphics::floatToIeeeHalf(fields[c]);
                std::memcpy(at + 2 * c, &half, 2);
            }
            std::memcpy(at + 8, &vertex.colour[3], 4);
            ++written;
        }
    }
    ring.mesh->getVertexBuffer()->unmap();
    ring.mesh->getVertexBuffer()->setUsedCount(ring.vertexAt + vertexCount);
    std::fill(m_vertex, m_vertex + kVertexFloats, 0.0f);
    const float d = footprintOf(firstTwo[0][0], firstTwo[0][1], firstTwo[0][2], firstTwo[0][3], firstTwo[1][0],
        firstTwo[1][1], firstTwo[1][2], firstTwo[1][3], 1.0f);
    renderer.bindShader(terrainPass);
    // The page origin is taken relative to the same centre as the vertices. One footprint is
    // known, so the second is passed as 0.
    writeConstants(geometry->getMaterial(), nullptr, ox - refX, oy - refY, inv, d, 0.0f, extent);
    // Each triangle wrote its own three vertices, so no indices are needed and indexAt stays as it
    // is.
    renderer.draw(ring.mesh->getVertexBuffer(), kz::graphics::PrimitiveTriangleList, ring.vertexAt, int32_t(vertexCount));
    ring.vertexAt += vertexCount;
}

void VTBlockRendererGame::renderBlock(uint32_t x, uint32_t y, float scale, int32_t pageSize,
    kz::graphics::Shader* terrainPass, kz::graphics::Shader* objectPass, kz::graphics::Shader* quadBlendPass)
{
    (void)pageSize;
    (void)quadBlendPass;
    waitReady();
    auto* renderer = kz::getService<kz::graphics::Renderer>();
    if (renderer == nullptr || m_blockSize <= 0 || m_blockCount <= 0)
        return;
    // The drawn area starts two page texels before the page. For x = 1024 and scale 4, ox is 1016
    // and extent 4.125, so texel 1024 lands at 8 / 4.125 = 1.94 page texels.
    const float ox = float(x) - 2.0f * scale;
    const float oy = float(y) - 2.0f * scale;
    const float extent = scale * 1.03125f;
    const float inv = 1.0f / extent;
    if (m_atlasMode)
        bindAtlasTextures();
    const int64_t span = int64_t(m_blockSize) * m_blockCount;
    const int64_t cx = std::clamp<int64_t>(int64_t(x), 0, span);
    const int64_t cy = std::clamp<int64_t>(int64_t(y), 0, span);
    const int32_t column = int32_t(cx / m_blockSize);
    const int32_t row = int32_t(cy / m_blockSize);
    // The clamp lets a coordinate equal to the span through, which gives a column or row one past
    // the last.
    if (column >= m_blockCount || row >= m_blockCount)
        return;
    Block& block = getBlock(column, row);
    // Relative to the block's centre, like the batch vertices: with block size 512 and column 3,
    // ox = 1784 gives -8.
    const float relX = ox - float(m_blockSize) * (float(column) + 0.5f);
    const float relY = oy - float(m_blockSize) * (float(row) + 0.5f);

    std::vector<Batch*> taken;
    for (Batch& batch : block.batches) {
        // Counts batches drawn, not examined: those outside the page do not use up the limit.
        if (taken.size() >= kMaxBatchesPerPage)
            break;
        if ((float(batch.maxX) - relX) * inv < 0.0f || (float(batch.minX) - relX) * inv > kPageTexels ||
            (float(batch.maxY) - relY) * inv < 0.0f || (float(batch.minY) - relY) * inv > kPageTexels ||
            batch.drawn != 0 || batch.indexCount == 0 || batch.kind > KindObject)
            continue;
        batch.drawn = 1;
        taken.push_back(&batch);
        drawBatch(*renderer, batch, relX, relY, inv, extent, terrainPass, objectPass);
    }
    {
        // Held while drawing, as adding or removing a decal changes this list. Object decals come
        // after the batches and so cover them.
        kz::thread::LockGuard hold(block.lock.get());
        for (const TerrainModificationRecord& object : block.objects)
            drawObjectDecal(*renderer, object, ox, oy, inv, extent, terrainPass);
    }
    if (m_atlasMode)
        bindAtlasTextures();
    // The marks last for one page; left set, they would keep these batches off the next one.
    for (Batch* batch : taken)
        batch->drawn = 0;
}

} // namespace kz::graphics::engine
