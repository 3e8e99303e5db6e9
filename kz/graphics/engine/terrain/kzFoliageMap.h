#pragma once

#include "kz/base/kzSpinCriticalSection.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kz {
class OutputStream;
}
namespace kz::file {
class File;
}

namespace kz::graphics::engine {

class TerrainObject;

// One decoded foliage cell. Its data (little-endian): uint16 entry count n, the cell's height range
// as two IEEE halves, n entry words (type code in bits 10-15, instance count in bits 0-9), then
// the instance words of every entry in entry order (slot x bits 0-4, slot z bits 5-9, lighting
// normal x and z bits 10-15 and 16-21, packed height bits 22-31).
struct FoliageCellRecord {
    static constexpr int32_t kDataBytes = 4608;

    kz::thread::SpinCriticalSection* m_mutex = nullptr;
    int32_t m_x = 0;
    int32_t m_z = 0;
    uint8_t m_data[kDataBytes] = {};
    // The renderer rebuilds its instance buffer while this is 0.
    int32_t m_uploadCount = 0;
    FoliageCellRecord* m_older = nullptr;
    FoliageCellRecord* m_newer = nullptr;
    // Owned by the foliage renderer; handed to the deletion list when the record goes.
    void* m_renderObject = nullptr;
    bool m_heightsPending = false;
    bool m_raw = false;
    bool m_built = false;
    bool m_dirty = false;
    bool m_heightsDone = false;
};

// One instance as the iterator yields it.
struct FoliageInstance {
    uint8_t m_typeId = 0;
    uint8_t m_slotX = 0;
    uint8_t m_slotZ = 0;
    float m_height = 0.0f;
    int16_t m_cellX = 0;
    int16_t m_cellZ = 0;
};

// Where the foliage of a terrain grows: per foliage cell (128 × 128), a list of foliage types and
// the slots of the cell (32 × 32) that carry one of them. Type ids 1-31 are grass types, 129-160
// object types. The map stays compressed (one zlib stream per cell) and decodes cells into records
// on demand; at most 255 records live at once.
//
// Lock order: the map mutex before a cell's mutex, released first.
class FoliageMap {
public:
    static constexpr int32_t kCellsPerSide = 128;
    static constexpr int32_t kCells = kCellsPerSide * kCellsPerSide;
    static constexpr int32_t kSlotsPerSide = 32;
    static constexpr int32_t kHeaderBytes = 6;
    static constexpr int32_t kMaxEntries = 255;
    static constexpr int32_t kMaxCount = 1023;
    static constexpr int32_t kOffsetTableBytes = kCells * 4;
    static constexpr int32_t kSteadyRecords = 169;
    static constexpr int32_t kMaxRecords = 256;
    static constexpr uint8_t kRefused = 255;

    FoliageMap();
    ~FoliageMap();
    FoliageMap(const FoliageMap&) = delete;
    FoliageMap& operator=(const FoliageMap&) = delete;

    // The bytes of "foliage.raw": 16384 big-endian stream starts (relative to the end of the
    // table), then the streams. False (logged) for a file shorter than its table; the map then
    // stays empty. Cells whose offsets decrease or pass the data decode as empty.
    bool load(kz::file::File& file);
    bool loadFromBytes(const uint8_t* bytes, size_t size);

    // Makes the cell's record current; true when it existed already, false when made now and
    // for cells outside the grid. Not raw: its heights and normals are computed (with a terrain).
    bool prepareCell(int32_t x, int32_t z, bool raw, const TerrainObject* terrain);
    // Packs every instance's height over the cell's window of the terrain's height map and
    // writes its lighting normal; the range becomes the window's [min - 0.5, max + 0.5].
    void computeHeightAndLighting(int32_t x, int32_t z, const TerrainObject* terrain);
    // Releases records beyond the steady size (at most two while fewer than 256 live).
    void trimCellCache();

    static uint16_t packHeight(float height, float min, float max);
    static float unpackHeight(uint16_t packed, float min, float max);
    static uint8_t typeIdOfEntry(uint16_t entryWord);
    static uint16_t codeOfType(uint8_t typeId);

    // The decoded record of the cell, or null. Readers hold the cell's mutex.
    FoliageCellRecord* getRecord(int32_t x, int32_t z) const;
    kz::thread::SpinCriticalSection& getCellMutex(int32_t x, int32_t z) const;
    int32_t getRecordCount() const { return m_recordCount; }
    // The oldest record first.
    std::vector<FoliageCellRecord*> getRecencyOrder() const;
    // Moves the cell's record, when there is one, to the newest end.
    void touchRecord(int32_t x, int32_t z);

    // On decoded cells (nothing for a cell without a record).
    bool getCellRange(int32_t x, int32_t z, float& min, float& max) const;
    void setCellRange(int32_t x, int32_t z, float min, float max);
    void markCellDirty(int32_t x, int32_t z);
    void markAllDirty();
    bool isCellDirty(int32_t x, int32_t z) const;
    // Upload count 0 and dirty, under the cell mutex.
    void invalidateCell(int32_t x, int32_t z);
    void invalidateAllCells();
    void removeInstance(int32_t x, int32_t z, int32_t index);
    void clearCell(int32_t x, int32_t z);
    void markBuilt(int32_t x, int32_t z);
    int32_t getInstanceCount(int32_t x, int32_t z) const;
    // 6 + 2n + 4 · (sum of counts) of the decoded cell; 0 without a record.
    int32_t computeDataSize(int32_t x, int32_t z) const;
    // The byte offset of the type's first instance word, -1 when the cell has no such entry.
    int32_t firstInstanceOffset(int32_t x, int32_t z, uint8_t typeId) const;
    int32_t firstInstanceIndex(int32_t x, int32_t z, uint8_t typeId) const;

    void takeDeletedRenderObjects(std::vector<void*>& out);

    // Editing: every cell gets a room of (int)(size/128)² · 4 + 262 bytes.
    void initEditable(float terrainSize);
    // The entry number of the type; kRefused when the entry is full, when the cell has 255
    // entries already or when the cell's room would overflow.
    uint8_t addInstance(int32_t x, int32_t z, uint8_t typeId, uint8_t slotX, uint8_t slotZ, float height);
    void compact();
    // Replaces the data by one zlib stream per cell.
    bool compress();
    bool saveCompressed(kz::OutputStream& out) const;
    bool saveEditable(kz::OutputStream& out) const;
    // The offsets and the data of the other map (no records).
    void copyFrom(const FoliageMap& other);

    int32_t getOffset(int32_t cell) const { return m_offsets[size_t(cell)]; }
    const std::vector<uint8_t>& getData() const { return m_data; }

    // Copied from the track renderer by the foliage update's caller; only kept here.
    float m_rendererValues[3] = {0.0f, 0.0f, 0.0f};

private:
    static bool inGrid(int32_t x, int32_t z) { return x >= 0 && z >= 0 && x < kCellsPerSide && z < kCellsPerSide; }
    // The cell's stored stream decoded into the record; a damaged stream leaves it empty (logged
    // once per cell).
    void decodeCell(int32_t cell, FoliageCellRecord& record);
    // computeHeightAndLighting, then heights-done on the record when it is still the cell's.
    void computeHeightsOf(int32_t x, int32_t z, const FoliageCellRecord* record, const TerrainObject* terrain);
    void unlinkRecord(FoliageCellRecord* record);
    void linkNewest(FoliageCellRecord* record);
    void linkOldest(FoliageCellRecord* record);
    void releaseOldest();
    // Map lock held, a record present: the oldest record is raw and its objects are built.
    bool isOldestSpent() const;
    void releaseAllRecords();
    int32_t editableCellSize(int32_t cell) const;

    std::vector<int32_t> m_offsets;
    std::vector<uint8_t> m_data;
    std::unique_ptr<kz::thread::SpinCriticalSection[]> m_cellMutexes;
    std::vector<FoliageCellRecord*> m_records;
    std::vector<uint8_t> m_reportedCells;
    FoliageCellRecord* m_oldest = nullptr;
    FoliageCellRecord* m_newest = nullptr;
    int32_t m_recordCount = 0;
    int32_t m_room = 0;
    std::vector<void*> m_deletedRenderObjects;
    mutable kz::thread::SpinCriticalSection m_deletionMutex;
    mutable kz::thread::SpinCriticalSection m_mapMutex;
};

// Walks the instances of a decoded cell, entry by entry; with objectsOnly, grass entries are
// skipped. The caller holds the cell's mutex.
class FoliageInstanceIterator {
public:
    FoliageInstanceIterator(const FoliageMap& map, int32_t x, int32_t z, bool objectsOnly);
    bool valid() const;
    FoliageInstance next();

private:
    void skipToInstance();

    const FoliageCellRecord* m_record;
    bool m_objectsOnly;
    int32_t m_x;
    int32_t m_z;
    int32_t m_entry = 0;
    int32_t m_instance = 0;
    int32_t m_entryStart = 0;
    float m_min = 0.0f;
    float m_max = 0.0f;
};

} // namespace kz::graphics::engine
