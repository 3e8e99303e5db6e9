#pragma once

#include "Source/gameplay/managers/tObjectRecordList.h"
#include "Source/gameplay/managers/tStampCollection.h"
#include "Source/gameplay/managers/tTerrainDecalGate.h"
#include "Source/gameplay/managers/tTerrainModificationRecord.h"

#include <cstdint>
#include <functional>
#include <vector>

class CameraRecordObjects;
class Track;

namespace kz {
class BaseObject;
class ByteReader;
class ByteWriter;
} // namespace kz

namespace kz::graphics::engine {
class FoliageMap;
class TerrainModificationRegistry;
class TerrainObject;
} // namespace kz::graphics::engine

// The track's terrain stamps: one record per stamp object in the order they came (the order is
// part of every decal's sort key), the stamp collection, the foliage filter and the TER chunk.
class TerrainModificationManager {
public:
    // Definition flags of a stamp object.
    static constexpr uint32_t kStampFlags = 0x100 | 0x200;
    // The chunk version the writer writes.
    static constexpr int32_t kChunkVersion = 4;
    // Decals a foliage filter looks at.
    static constexpr size_t kMaxFilterDecals = 256;

    // Loads "stampcollection.xml".
    explicit TerrainModificationManager(Track& track);
    TerrainModificationManager(Track& track, StampCollection collection);
    ~TerrainModificationManager();
    TerrainModificationManager(const TerrainModificationManager&) = delete;
    TerrainModificationManager& operator=(const TerrainModificationManager&) = delete;

    TerrainModificationRecord* addObject(kz::BaseObject* object, kz::BaseObject* source);
    void removeObject(kz::BaseObject* object);
    // Every record released and deleted.
    void clear();
    TerrainModificationRecord* findModification(kz::BaseObject* object) const { return m_records.find(object); }
    // The editor placed or moved the stamp.
    void refreshObject(kz::BaseObject* object);
    // The list position (the list's length when absent) and the record at a position.
    int32_t indexOf(kz::BaseObject* object) const;
    TerrainModificationRecord* recordAt(int32_t position) const;
    const kz::List<TerrainModificationRecord*>& records() const { return m_records.list(); }

    const StampCollection& getCollection() const { return m_collection; }
    // Another collection in place of the loaded one (records keep the definitions they found).
    void setCollection(StampCollection collection) { m_collection = std::move(collection); }

    // One record per record whose object the save stores, in list order.
    void writeChunk(kz::ByteWriter& out, const CameraRecordObjects& objects) const;
    // The records of the objects this load created; afterwards every stamp whose type the
    // collection does not hold is removed from the track, with one log line each.
    void readChunk(kz::ByteReader& in, const CameraRecordObjects& objects, int32_t version);

    // The foliage builder's pass over one foliage cell (on a worker): instances inside a
    // triangle of a clear-foliage decal near the cell are removed (grass) or set their bit of
    // the hide mask (objects; bits passing maskWords × 32 are never set).
    void filterFoliage(kz::graphics::engine::FoliageMap& map, int32_t cellX, int32_t cellZ, float cellSize,
                       uint32_t* hideMask, int32_t maskWords);

    // The editor's lines and labels of every stamp.
    void drawDebug() const;

    // What the records use.
    Track& getTrack() const { return m_track; }
    TerrainDecalGate& getGate() { return m_gate; }
    kz::graphics::engine::TerrainModificationRegistry* getRegistry() const;
    // The track's terrain; null (logged once) without one: stamps then submit nothing.
    kz::graphics::engine::TerrainObject* getTerrain() const;
    // The block of a world coordinate: x × 128 / size + 64, clamped to 0..127.
    int32_t blockOf(float coordinate) const;
    // Re-renders every block of the bounds that is not in `except`.
    void rerenderBlocks(const TerrainBlockBounds& bounds, const TerrainBlockBounds& except);
    // What re-rendering one block does; by default its heights are decoded again.
    void setBlockRerender(std::function<void(int32_t, int32_t)> rerender) { m_blockRerender = std::move(rerender); }

private:
    void rerenderBlock(int32_t bx, int32_t bz) const;
    void removeUnknownStamps();

    Track& m_track;
    StampCollection m_collection;
    ObjectRecordList<TerrainModificationRecord> m_records;
    TerrainDecalGate m_gate;
    std::function<void(int32_t, int32_t)> m_blockRerender;
    mutable bool m_reportedNoTerrain = false;
};
