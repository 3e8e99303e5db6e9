/*
 * Keeps one record for each terrain stamp on the track and connects those records to the terrain,
 * the save chunk and the foliage builder. Adding an object stores and initialises its record, and
 * removing it releases the record first. Height changes reach the terrain as blocks of a 128 by
 * 128 grid, through a callback that invalidates the matching height samples. Foliage filters read
 * the registry's decals while counted in the gate, which holds them apart from changes to those
 * decals. List order matters: chunks are written and read in it, and a record's position comes
 * from it.
 */
#include "Source/gameplay/managers/tTerrainModificationManager.h"

#include "Source/UserInterface/tOverlayTexts.h"
#include "Source/gameplay/Editor/tObjectProperty.h"
#include "Source/gameplay/camera/tCameraRecordObjects.h"
#include "Source/gameplay/managers/tFoliageInstanceTaking.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/tGuideLineSink.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/track/tTrackObjectWalks.h"
#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzMathDefs.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/kzDecalPolygonData.h"
#include "kz/graphics/engine/terrain/kzFoliageMap.h"
#include "kz/graphics/engine/terrain/kzTerrainHeightMap.h"
#include "kz/graphics/engine/terrain/kzTerrainModificationRegistry.h"
#include "kz/graphics/engine/terrain/kzTerrainObject.h"

#include <algorithm>
#include <limits>

namespace terrain_modification_manager {

using kz::graphics::engine::DecalPolygonData;
using kz::graphics::engine::DecalTriangle;
using kz::graphics::engine::DecalVertex;
using kz::graphics::engine::FoliageInstance;
using kz::graphics::engine::FoliageInstanceIterator;
using kz::graphics::engine::FoliageMap;
using kz::graphics::engine::TerrainObject;

constexpr int32_t kStampBlocksPerSide = 128;

float stampEdgeSign(const DecalVertex& a, const DecalVertex& b, float x, float z)
{
    // Cross product of the edge a to b with the vector from a to the point: its sign tells the
    // side of the edge, and zero means on the edge's line.
    return (b.x - a.x) * (z - a.z) - (b.z - a.z) * (x - a.x);
}

// Whether the point lies inside a triangle of the decal: the triangle's rectangle first, then the
// three edges (either winding).
bool insideStampDecal(const DecalPolygonData& decal, float x, float z)
{
    const std::vector<DecalVertex>& vertices = decal.getVertices();
    for (const DecalTriangle& triangle : decal.getTriangles()) {
        // A cheap rejection that spares most distant triangles the three edge products.
        if (x < triangle.minX || z < triangle.minZ || x > triangle.minX + triangle.width ||
            z > triangle.minZ + triangle.depth)
            continue;
        // Indices come from the decal data, so a triangle that points past the vertex list is
        // skipped instead of read.
        if (triangle.index[0] >= vertices.size() || triangle.index[1] >= vertices.size() ||
            triangle.index[2] >= vertices.size())
            continue;
        const DecalVertex& a = vertices[triangle.index[0]];
        const DecalVertex& b = vertices[triangle.index[1]];
        const DecalVertex& c = vertices[triangle.index[2]];
        const float d0 = stampEdgeSign(a, b, x, z);
        const float d1 = stampEdgeSign(b, c, x, z);
        const float d2 = stampEdgeSign(c, a, x, z);
        const bool negative = d0 < 0.0f || d1 < 0.0f || d2 < 0.0f;
        const bool positive = d0 > 0.0f || d1 > 0.0f || d2 > 0.0f;
        // Inside means no two edges disagree in sign; zeros count for neither side, so a point on
        // an edge is inside. For (0,0), (4,0), (0,4), the point (1,1) gives 4, 8, 4 and is inside,
        // while (3,3) gives 12, -8, 12 and is outside.
        if (!(negative && positive))
            return true;
    }
    return false;
}

// Counts a filter as running for the life of a scope.
class RunningFoliageFilter {
public:
    // Blocks while a change on another thread holds the gate's lock, so the decals must be
    // collected after this and not before.
    explicit RunningFoliageFilter(TerrainDecalGate& gate) : m_gate(gate) { m_gate.enterFilter(); }
    ~RunningFoliageFilter() { m_gate.leaveFilter(); }
    // A copy would leave the gate twice for one entry and drive the running count too low.
    RunningFoliageFilter(const RunningFoliageFilter&) = delete;
    RunningFoliageFilter& operator=(const RunningFoliageFilter&) = delete;

private:
    TerrainDecalGate& m_gate;
};

} // namespace terrain_modification_manager
using namespace terrain_modification_manager;

TerrainModificationManager::TerrainModificationManager(Track& track)
    : TerrainModificationManager(track, StampCollection::load())
{
}

TerrainModificationManager::TerrainModificationManager(Track& track, StampCollection collection)
    : m_track(track), m_collection(std::move(collection))
{
    // The callback captures this, so it is valid only while the manager stays alive at the same
    // address.
    m_blockRerender = [this](int32_t bx, int32_t bz) { rerenderBlock(bx, bz); };
}

TerrainModificationManager::~TerrainModificationManager() = default;

TerrainModificationRecord* TerrainModificationManager::addObject(kz::BaseObject* object, kz::BaseObject* source)
{
    const TrackObjectData* data = TrackObjectData::of(object);
    // Objects whose entry carries none of the stamp flags get no record, and callers receive null
    // for them.
    if (data == nullptr || data->entry == nullptr || (data->entry->gameGroupFlags & kStampFlags) == 0)
        return nullptr;
    auto* record = new TerrainModificationRecord(*this, object);
    // Stored first: a copy applies at once, and its sort key needs its list position.
    m_records.store(object, record);
    // A source that has no record of its own counts as no source, and the new record takes the
    // defaults.
    if (const TerrainModificationRecord* original = source != nullptr ? findModification(source) : nullptr)
        record->initCopy(*original);
    else
        record->initDefault();
    return record;
}

void TerrainModificationManager::removeObject(kz::BaseObject* object)
{
    if (TerrainModificationRecord* record = findModification(object)) {
        // Released while still in the list, since the record is no longer available after remove.
        record->release();
        m_records.remove(object);
    }
}

void TerrainModificationManager::clear()
{
    for (TerrainModificationRecord* record : m_records)
        record->release();
    m_records.clear();
}

void TerrainModificationManager::refreshObject(kz::BaseObject* object)
{
    if (TerrainModificationRecord* record = findModification(object))
        record->apply(TerrainModificationRecord::kPartsAll);
}

int32_t TerrainModificationManager::indexOf(kz::BaseObject* object) const
{
    int32_t position = 0;
    for (const TerrainModificationRecord* record : m_records) {
        if (record->getObject() == object)
            return position;
        ++position;
    }
    // An unknown object gives the number of records, not -1: with 3 records the result is 3, a
    // position for which recordAt returns null.
    return position;
}

TerrainModificationRecord* TerrainModificationManager::recordAt(int32_t position) const
{
    int32_t at = 0;
    for (TerrainModificationRecord* record : m_records)
        if (at++ == position)
            return record;
    return nullptr;
}

kz::graphics::engine::TerrainModificationRegistry* TerrainModificationManager::getRegistry() const
{
    return m_track.getTerrainModifications();
}

TerrainObject* TerrainModificationManager::getTerrain() const
{
    const kz::DynamicArray<TerrainObject*> terrains = m_track.getTerrains();
    if (terrains.getCount() > 0)
        return terrains[0];
    // Block lookups and rerenders come through here repeatedly, so the flag limits the message to
    // once per manager.
    if (!m_reportedNoTerrain) {
        m_reportedNoTerrain = true;
        KZ_LOG_INFO("The track has no terrain: its terrain stamps are kept but change nothing\n");
    }
    return nullptr;
}

int32_t TerrainModificationManager::blockOf(float coordinate) const
{
    const TerrainObject* terrain = getTerrain();
    const float size = terrain != nullptr && terrain->getSize() > 0.0f ? terrain->getSize() : TerrainObject::kDefaultSize;
    // Maps a world coordinate, with the origin at the grid's centre, to a block. At a terrain size
    // of 2048 a block is 16 units wide: 100 gives 6.25 + 64, so block 70, and -100 gives 57. The
    // far edge, 1024, gives 128 and is clamped to 127, as is anything beyond the terrain.
    return std::clamp(kz::truncateToInt32(coordinate * (float(kStampBlocksPerSide) / size) + float(kStampBlocksPerSide / 2)), 0,
                      kStampBlocksPerSide - 1);
}

void TerrainModificationManager::rerenderBlocks(const TerrainBlockBounds& bounds, const TerrainBlockBounds& except)
{
    if (bounds.isEmpty() || !m_blockRerender)
        return;
    // Both ends of the bounds are inclusive and are cut to the grid, so a stamp reaching past the
    // terrain asks for no block outside 0 to 127. Blocks in except are skipped, which lets a
    // caller handle two overlapping areas without doing the shared blocks twice.
    for (int32_t bz = std::max(bounds.minZ, 0); bz <= std::min(bounds.maxZ, kStampBlocksPerSide - 1); ++bz)
        for (int32_t bx = std::max(bounds.minX, 0); bx <= std::min(bounds.maxX, kStampBlocksPerSide - 1); ++bx)
            if (!except.contains(bx, bz))
                m_blockRerender(bx, bz);
}

void TerrainModificationManager::rerenderBlock(int32_t bx, int32_t bz) const
{
    const TerrainObject* terrain = getTerrain();
    kz::graphics::engine::TerrainHeightMap* map = terrain != nullptr ? terrain->getHeightMap() : nullptr;
    if (map == nullptr)
        return;
    // Height samples per block side. With 1024 samples this is 8, and block (3, 5) invalidates the
    // 8 by 8 samples starting at (24, 40).
    const int32_t edge = kz::graphics::engine::TerrainHeightMap::kSamplesPerSide / kStampBlocksPerSide;
    map->invalidateRect(bx * edge, bz * edge, edge);
}

void TerrainModificationManager::writeChunk(kz::ByteWriter& out, const CameraRecordObjects& objects) const
{
    // The loop adds no count or key between records, so readChunk must meet the saved objects in
    // this same order.
    for (const TerrainModificationRecord* record : m_records)
        if (objects.isSaved(record->getObject()))
            record->write(out);
}

void TerrainModificationManager::readChunk(kz::ByteReader& in, const CameraRecordObjects& objects, int32_t version)
{
    if (version < 0)
        return;
    kz::BaseObject* previous = nullptr;
    for (TerrainModificationRecord* record : m_records) {
        // Once the reader has failed, the remaining records are left as they are, but the walk
        // still goes on to the check for unknown stamps.
        if (in.ok() && objects.isLoaded(record->getObject()))
            record->read(in, version, previous);
        // Advances for skipped records too, so previous is the direct predecessor in the list,
        // whether or not this load created it.
        previous = record->getObject();
    }
    removeUnknownStamps();
}

void TerrainModificationManager::removeUnknownStamps()
{
    // Objects are gathered first and removed after the walk, so a removal that drops a record
    // cannot disturb the iteration.
    std::vector<kz::BaseObject*> unknown;
    for (const TerrainModificationRecord* record : m_records) {
        const uint32_t id = record->getStampId();
        // Both sections are searched. With an empty collection every id gives -1, so every stamp
        // object is removed.
        if (m_collection.getStampCategory(id) != -1)
            continue;
        KZ_LOG_INFO("NON-EXISTING DECAL FOUND (not included in stampcollection) Removing! ID: %d\n", int32_t(id));
        unknown.push_back(record->getObject());
    }
    for (kz::BaseObject* object : unknown)
        m_track.removeObject(object, true, true);
}

void TerrainModificationManager::filterFoliage(FoliageMap& map, int32_t cellX, int32_t cellZ, float cellSize,
                                               uint32_t* hideMask, int32_t maskWords)
{
    const kz::graphics::engine::TerrainModificationRegistry* registry = getRegistry();
    if (registry == nullptr)
        return;
    // Must stay in scope until the last decal has been used: a change waits for this count to
    // reach zero before it touches the decals.
    RunningFoliageFilter running(m_gate);
    // Cell indices start at the terrain's corner while world coordinates are centred, hence the
    // shift by half the cells. With 64 cells per side and a cell size of 10, cell 32 starts at 0
    // and cell 0 at -320.
    const float originX = cellSize * float(cellX - TerrainObject::kFoliageCellsPerSide / 2);
    const float originZ = cellSize * float(cellZ - TerrainObject::kFoliageCellsPerSide / 2);
    std::vector<DecalPolygonData*> decals;
    registry->collectInRadius(decals, originX + cellSize * 0.5f, originZ + cellSize * 0.5f, cellSize * 0.5f,
                              TerrainModificationRecord::kDecalClearFoliage);
    // Bounds the work for one cell; decals past the limit do not clear foliage in it.
    if (decals.size() > kMaxFilterDecals)
        decals.resize(kMaxFilterDecals);
    for (const DecalPolygonData* decal : decals) {
        if ((decal->getFlags() & TerrainModificationRecord::kDecalClearFoliage) == 0)
            continue;
        // Each decal makes its own pass over the cell with the same hide mask, taking the
        // instances whose position falls inside one of its triangles.
        takeFoliageInstances(map, cellX, cellZ, originX, originZ, hideMask, maskWords,
                             [decal](float x, float z, uint8_t) { return insideStampDecal(*decal, x, z); });
    }
}

// The editor's white ground line from each stamp straight down (or up) to the terrain under it,
// in the track renderer's batch of the driving-line guides; without terrain the line ends at the
// world's floor, as the guides' stems do. Nothing without a renderer.
void TerrainModificationManager::drawDebug() const
{
    constexpr int32_t kGroundLineBatch = 4;
    constexpr float kGroundLineColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    constexpr float kGroundLineWidth = 0.09f;
    constexpr float kNameSize = 3.5f;
    GuideLineSink* lines = m_track.getGuideLines();
    // Without the line sink the names are skipped as well, not just the lines.
    if (lines == nullptr)
        return;
    for (const TerrainModificationRecord* record : m_records) {
        const kz::Vector3<float> at = getObjectWorldPosition(record->getObject(), false);
        const float terrain = m_track.getTerrainHeight(at, false);
        // The lowest float is the height query's answer for no terrain, and using it directly
        // would draw a line of enormous length.
        const float ground = terrain == std::numeric_limits<float>::lowest() ? 0.0f : terrain;
        lines->addLine(kGroundLineBatch, at, kz::Vector3<float>(at.x, ground, at.z), kGroundLineColour,
                          kGroundLineWidth);
        // The stamp's localised display name at its position.
        addOverlayText(at, kNameSize, overlayLabelId(record->getObject(), 0),
                       ObjectProperty::getObjectNameKey(record->getObject()).getData());
    }
}
