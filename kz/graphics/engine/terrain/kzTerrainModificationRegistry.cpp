/*
 * Keeps the height stamps and decals laid on the terrain, one record per object and kind, and
 * files each object once in an octree for radius queries. A changed stamp updates the sorted stamp
 * list under the lock, then invalidates its rectangle on the height map; when the map decodes a
 * tile again it calls back into burnModifications, which rasterizes the stamps into the samples in
 * list order. Decals go to the block renderer instead, if there is one. The lock covers the stamp
 * list and must be free while heights are invalidated, since a decode in progress may be waiting
 * for it.
 */
#include "kz/graphics/engine/terrain/kzTerrainModificationRegistry.h"

#include "kz/base/kzHashKey.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzMathDefs.h"
#include "kz/graphics/engine/kzDecalPolygonData.h"
#include "kz/graphics/engine/terrain/kzTerrainHeightMap.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzShaderData.h"
#include "kz/graphics/kzSpanRasterizer.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/kzTextureData.h"
#include "kz/thread/kzMutex.h"

#include <algorithm>
#include <cmath>

namespace kz::graphics::engine {

namespace {

constexpr float kOctreeHalfSize = 4096.0f;
constexpr float kOctreeSmallestNode = 4.0f;

// Truncates towards zero and saturates at the 16-bit limits. The negated first test also catches
// NaN, which becomes -32768 and not an undefined conversion.
int16_t toRasterValue(float value)
{
    if (!(value > -32768.0f))
        return -32768;
    if (!(value < 32767.0f))
        return 32767;
    return int16_t(value);
}

// Shared by all registries, so the warning appears once per process.
std::atomic<bool> g_reportedStampTexture{false};

// A position or radius in samples, saturated well inside the integer range: a stamp at a NaN or
// far-away place (from a file) stays far outside the map, and sums of two values cannot overflow.
int32_t toSampleValue(float value)
{
    constexpr int32_t kLimit = 1 << 24;
    return std::clamp(kz::truncateToInt32(value), -kLimit, kLimit);
}

} // namespace

TerrainModificationRegistry::TerrainModificationRegistry()
    : m_octree(kOctreeHalfSize, kOctreeSmallestNode), m_lock(kz::thread::Mutex::create(kz::thread::Mutex::TypeNormal))
{
    m_stamps.reserve(2);
}

TerrainModificationRegistry::~TerrainModificationRegistry()
{
    // The map lets go first, so a decode that asks for its registry after this finds none while
    // the records are being deleted.
    if (TerrainHeightMap* map = getHeightMap())
        map->detachRegistry(this);
    // Emptied before the filed objects it refers to are deleted. The decal objects themselves are
    // not owned here and stay alive.
    m_octree.clear();
    for (auto it = m_filed.begin(); it.isValid(); it.next())
        delete it.getValue();
    for (auto it = m_stampRecords.begin(); it.isValid(); it.next())
        delete it.getValue();
    for (auto it = m_decalRecords.begin(); it.isValid(); it.next())
        delete it.getValue();
    delete m_lock;
}

void TerrainModificationRegistry::setHeightMap(TerrainHeightMap* map)
{
    m_heightMap.store(map, std::memory_order_release);
}

void TerrainModificationRegistry::clearHeightMap(TerrainHeightMap* map)
{
    // Clears the pointer only if it still names this map; a newer map may have joined before the
    // old one was destroyed.
    TerrainHeightMap* expected = map;
    m_heightMap.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
}

// Returns the object's record, or a new one with just its object set, which the caller must fill.
// The table owns the record by pointer, so its address stays the same and m_stamps can refer to
// it. `created` tells the caller whether the record still has to be listed or has an earlier state
// to withdraw.
TerrainModificationRecord* TerrainModificationRegistry::findOrCreate(
    kz::HashMap<DecalPolygonData*, TerrainModificationRecord*>& records, const TerrainModificationRequest& request,
    bool& created)
{
    if (TerrainModificationRecord** found = records.find(request.object)) {
        created = false;
        return *found;
    }
    created = true;
    auto* record = new TerrainModificationRecord;
    record->object = request.object;
    records.insert(request.object, record);
    return record;
}

void TerrainModificationRegistry::fileObject(const TerrainModificationRequest& request)
{
    FiledObject* filed = nullptr;
    if (FiledObject** found = m_filed.find(request.object)) {
        filed = *found;
    } else {
        filed = new FiledObject;
        filed->m_object = request.object;
        m_filed.insert(request.object, filed);
    }
    // Position and radius are in world units here, unlike the records, which count samples. The
    // height is 0 for all objects, as it is in collectInRadius, so the sphere query works as a
    // circle on the ground.
    filed->m_position = kz::Vector3<float>(request.x, 0.0f, request.z);
    filed->m_radius = request.object->getRadius();
    // A filed object without an octree is not in the tree yet; otherwise it is moved to match its
    // new position and radius.
    if (filed->m_octree == nullptr)
        m_octree.addObject(filed);
    else
        m_octree.updateObject(filed);
}

void TerrainModificationRegistry::unfileObject(DecalPolygonData* object)
{
    FiledObject** found = m_filed.find(object);
    if (found == nullptr)
        return;
    FiledObject* filed = *found;
    // An object can be both a stamp and a decal and shares one filed entry between them. Callers
    // must erase their own record first, or this test would keep the entry.
    const bool stillUsed = m_stampRecords.contains(object) || m_decalRecords.contains(object);
    if (stillUsed)
        return;
    m_octree.removeObject(filed);
    m_filed.erase(object);
    delete filed;
}

// Adds the object as a stamp or decal, or updates its record if it has one. A stamp returns true;
// a decal returns true only if the block renderer took it, though its record is kept either way. A
// null object changes nothing and returns false.
bool TerrainModificationRegistry::addOrUpdate(const TerrainModificationRequest& request)
{
    if (request.object == nullptr)
        return false;
    auto fill = [&](TerrainModificationRecord& record) {
        // World units become level-0 samples at two per unit, with -2048 at sample 0: x = -1000
        // gives 2096 and a radius of 12.5 gives 25. A negative radius counts as 0.
        record.originX = toSampleValue((request.x + 2048.0f) * 2.0f);
        record.originZ = toSampleValue((request.z + 2048.0f) * 2.0f);
        record.p1 = request.p1;
        record.p2 = request.p2;
        record.radius = std::max(0, toSampleValue(request.object->getRadius() * 2.0f));
        record.orderKey = request.orderKey;
    };
    if (request.isHeightStamp) {
        int32_t x0 = 0;
        int32_t z0 = 0;
        int32_t edge = 0;
        {
            kz::thread::LockGuard guard(m_lock);
            bool created = false;
            TerrainModificationRecord* record = findOrCreate(m_stampRecords, request, created);
            if (created)
                m_stamps.push_back(record);
            // Filled under the lock because burnStamp reads p1 and p2 while a tile is being
            // decoded.
            fill(*record);
            // Sorted on every update, as the order key may have changed. The stable sort leaves
            // stamps with equal keys in the order they already had, so overlapping ones do not
            // swap.
            std::stable_sort(m_stamps.begin(), m_stamps.end(),
                [](const TerrainModificationRecord* a, const TerrainModificationRecord* b) {
                    return a->orderKey < b->orderKey;
                });
            // Copied out for use after the lock is released. An origin of 2096 with radius 25
            // gives a start of 2071 and an edge of 50.
            x0 = record->originX - record->radius;
            z0 = record->originZ - record->radius;
            edge = record->radius * 2;
        }
        fileObject(request);
        // Outside the lock: emptying waits for tiles being decoded, which burn under it.
        invalidateHeights(x0, z0, edge);
        return true;
    }
    bool created = false;
    TerrainModificationRecord* record = findOrCreate(m_decalRecords, request, created);
    // The renderer must see the record with its old values to withdraw the decal, so this comes
    // before fill overwrites them.
    if (!created && m_blockRenderer != nullptr)
        m_blockRenderer->removeObjectDecal(*record);
    fill(*record);
    fileObject(request);
    return m_blockRenderer != nullptr && m_blockRenderer->addObjectDecal(*record);
}

void TerrainModificationRegistry::remove(DecalPolygonData* object, bool isHeightStamp)
{
    if (isHeightStamp) {
        TerrainModificationRecord* record = nullptr;
        {
            // The record leaves the table and the list in one locked step, so no burn can meet it
            // afterwards. Invalidating has to follow: done earlier, a tile could be decoded again
            // with the stamp still in it.
            kz::thread::LockGuard guard(m_lock);
            TerrainModificationRecord** found = m_stampRecords.find(object);
            if (found == nullptr)
                return;
            record = *found;
            m_stampRecords.erase(object);
            m_stamps.erase(std::find(m_stamps.begin(), m_stamps.end(), record));
        }
        unfileObject(object);
        // Reads the rectangle from the record, which is why the record is deleted after this.
        invalidateHeights(record->originX - record->radius, record->originZ - record->radius, record->radius * 2);
        delete record;
        return;
    }
    TerrainModificationRecord** found = m_decalRecords.find(object);
    if (found == nullptr)
        return;
    TerrainModificationRecord* record = *found;
    m_decalRecords.erase(object);
    unfileObject(object);
    // The renderer is given the record itself, so it must outlive this call.
    if (m_blockRenderer != nullptr)
        m_blockRenderer->removeObjectDecal(*record);
    delete record;
}

// Appends to `result` without clearing it. A mask of 0 takes every object found; otherwise one
// shared flag is enough.
void TerrainModificationRegistry::collectInRadius(
    std::vector<DecalPolygonData*>& result, float x, float z, float radius, uint32_t mask) const
{
    result.reserve(std::max<size_t>(result.capacity(), 256));
    m_octree.querySphere(kz::Vector3<float>(x, 0.0f, z), radius, [&](FiledObject* filed) {
        if (mask == 0 || (filed->m_object->getFlags() & mask) != 0)
            result.push_back(filed->m_object);
    });
}

void TerrainModificationRegistry::invalidateHeights(int32_t x0, int32_t y0, int32_t size)
{
    // Without a height map there is nothing to invalidate; the stamp waits in the list until a map
    // decodes a tile.
    if (TerrainHeightMap* map = getHeightMap())
        map->invalidateRect(x0, y0, size);
}

// Returns a copy made under the lock, in the order in which the stamps are burnt. The objects
// pointed to still belong to others.
std::vector<DecalPolygonData*> TerrainModificationRegistry::getStampOrder() const
{
    kz::thread::LockGuard guard(m_lock);
    std::vector<DecalPolygonData*> order;
    for (const TerrainModificationRecord* stamp : m_stamps)
        order.push_back(stamp->object);
    return order;
}

void TerrainModificationRegistry::burnModifications(int32_t tx, int32_t ty, int32_t level, uint16_t* samples)
{
    // Held for the whole tile, so neither the list nor a stamp's values change halfway through.
    // Each stamp draws into the samples as the ones before it left them.
    kz::thread::LockGuard guard(m_lock);
    for (const TerrainModificationRecord* stamp : m_stamps)
        burnStamp(*stamp, tx, ty, level, samples);
}

void TerrainModificationRegistry::burnStamp(
    const TerrainModificationRecord& stamp, int32_t tx, int32_t ty, int32_t level, uint16_t* samples)
{
    const DecalPolygonData& object = *stamp.object;
    Material* material = object.getMaterial();
    const std::vector<DecalVertex>& vertices = object.getVertices();
    // Nothing to draw; returning before the texture is locked means there is nothing to undo.
    if (material == nullptr || vertices.empty() || object.getTriangles().empty())
        return;
    Texture* texture = material->getTexture(0);
    TextureData* data = texture != nullptr ? texture->getData() : nullptr;
    uint32_t pitch = 0;
    const uint8_t* texels = data != nullptr ? data->lockLevel(0, &pitch, TextureData::kLockRead) : nullptr;
    // A pitch equal to the width means one byte per texel with no padding: a 256-texel row with a
    // pitch of 1024 is turned away. The lock may have succeeded even so, and then has to be
    // released before leaving.
    if (texels == nullptr || texture->getWidth() <= 0 || pitch != uint32_t(texture->getWidth())) {
        if (texels != nullptr)
            data->unlockLevel(0);
        if (!g_reportedStampTexture.exchange(true)) {
            KZ_LOG_WARNING("A height stamp's texture is missing or not one byte per texel; such stamps are "
                           "skipped\n");
        }
        return;
    }
    const int32_t width = texture->getWidth();
    const int32_t height = texture->getHeight();
    float uvScale[2] = {1.0f, 1.0f};
    if (const ShaderData* parameters = material->getParameters()) {
        static const uint32_t kUvScale = HashKey("uvscale", true).getHash();
        const ShaderParameter* parameter = parameters->findParameter(kUvScale);
        const float* values = parameters->findParameterValue(kUvScale);
        // Both values are needed; a missing or shorter parameter leaves the scale at 1.
        if (parameter != nullptr && values != nullptr && parameter->m_count >= 2) {
            uvScale[0] = values[0];
            uvScale[1] = values[1];
        }
    }

    const bool setHeight = (object.getFlags() & FlagSetHeight) != 0;
    RasterTarget target;
    target.target = samples;
    target.source = texels;
    target.stride = TerrainTileCache::kTileSide;
    target.sourceWidth = width;
    target.sourceHeight = height;
    // Shift and masks come from the base-2 logarithm of the sides, so the texture's width and
    // height are expected to be powers of two.
    target.sourceShift = log2PowerOfTwo(width);
    target.sourceMaskX = lowBitMask(log2PowerOfTwo(width));
    target.sourceMaskY = lowBitMask(log2PowerOfTwo(height));
    target.sharpness = 0.0f;
    // Vertices are placed in samples of the whole level, and the offset moves them into this tile:
    // for tx = 3 it is -768, which takes column 800 to 32. The clip limits then confine drawing to
    // the tile's 256 × 256 samples.
    target.offsetX = -TerrainTileCache::kTileSide * tx;
    target.offsetY = -TerrainTileCache::kTileSide * ty;
    target.clipMaxX = TerrainTileCache::kTileSide;
    target.clipMaxY = TerrainTileCache::kTileSide;
    target.span = setHeight ? spanBlendToLevel : spanAddBilinear;

    const float scale = float(TerrainHeightMap::getLevelScale(level));
    auto toRaster = [&](const DecalVertex& vertex) {
        RasterVertex out;
        // Level-0 samples divided by the level's scale, plus 0.5 so that truncation rounds to the
        // nearest. At level 1, x = -1000 gives 2096 / 3 + 0.5 = 699.17, so 699.
        out.x = toRasterValue(2.0f * (2048.0f + vertex.x) / scale + 0.5f);
        out.y = toRasterValue(2.0f * (2048.0f + vertex.z) / scale + 0.5f);
        out.u = toRasterValue(vertex.u * float(width) * uvScale[0] + 0.5f);
        out.v = toRasterValue(vertex.v * float(height) * uvScale[1] + 0.5f);
        // A height-setting stamp passes one value for all its vertices, an eighth of p2: 1000
        // gives 125. Otherwise each vertex passes its fourth colour component times p1 on a scale
        // of 255, so 0.5 with p1 = 1 gives 127.
        out.w = setHeight ? toRasterValue(stamp.p2 * 0.125f + 0.5f) : toRasterValue(vertex.colour[3] * stamp.p1 * 255.0f);
        return out;
    };
    for (const DecalTriangle& triangle : object.getTriangles()) {
        // A triangle with an index past the vertices is skipped and the rest are still drawn.
        if (triangle.index[0] >= vertices.size() || triangle.index[1] >= vertices.size()
            || triangle.index[2] >= vertices.size())
            continue;
        rasterizeTriangle(target, toRaster(vertices[triangle.index[0]]), toRaster(vertices[triangle.index[1]]),
            toRaster(vertices[triangle.index[2]]));
    }
    // Released after the last triangle, because target.source points into the locked texels.
    data->unlockLevel(0);
}

} // namespace kz::graphics::engine
