/*
 * Keeps foliage instances per terrain grid cell in one byte buffer and serves decoded cells from a
 * cache of records. After loadFromBytes or compress the buffer holds one zlib stream per cell;
 * after initEditable it holds plain little-endian cells that addInstance fills, compact can close
 * up and compress turns into streams. prepareCell inflates a cell into a record, then fills in
 * heights and normals from the terrain unless a raw record was asked for. Records hang in a list
 * from oldest to newest, which trimCellCache shortens from the old end. Locks are taken in the
 * order map, cell, deletion list.
 */
#include "kz/graphics/engine/terrain/kzFoliageMap.h"

#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzLogSink.h"
#include "kz/compression/kzCompressorZLIB.h"
#include "kz/file/kzFile.h"
#include "kz/graphics/engine/terrain/kzTerrainHeightMap.h"
#include "kz/graphics/engine/terrain/kzTerrainObject.h"
#include "kz/graphics/kzHalfFloat.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kz::graphics::engine {

namespace {

using kz::thread::SpinCriticalSection;

// Holds a spin lock for one scope, so early returns release it too. prepareCell enters and leaves
// its locks by hand instead, because it gives up the map's lock partway through while keeping the
// cell's.
class Lock {
public:
    explicit Lock(SpinCriticalSection& section) : m_section(section) { m_section.enter(); }
    ~Lock() { m_section.leave(); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    SpinCriticalSection& m_section;
};

// Decoded data is little-endian whatever the host.
uint16_t get16(const uint8_t* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

uint32_t get32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

void put16(uint8_t* p, uint16_t value)
{
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
}

void put32(uint8_t* p, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(value >> (8 * i));
}

// The low 10 bits of an entry word are the instance count, at most 1023; the upper 6 bits are the
// type code read by typeIdOfEntry.
int32_t countOf(uint16_t entryWord)
{
    return entryWord & 0x3FF;
}

// The sum of the entries' counts of cell data.
int32_t totalCount(const uint8_t* data)
{
    const int32_t n = get16(data);
    int32_t total = 0;
    for (int32_t e = 0; e < n; ++e)
        total += countOf(get16(data + FoliageMap::kHeaderBytes + 2 * e));
    return total;
}

// A cell is a header of three 16-bit values (entry count, range minimum, range maximum), one
// 16-bit word per entry, then one 32-bit word per instance, grouped in entry order. Two entries
// with counts 3 and 5 take 6 + 4 + 32 = 42 bytes.
int32_t dataSizeOf(const uint8_t* data)
{
    return FoliageMap::kHeaderBytes + 2 * get16(data) + 4 * totalCount(data);
}

// The range is kept as half floats, so what is read back can differ slightly from what was stored.
// Code that packs heights reads the range back first for that reason.
float rangeMin(const uint8_t* data)
{
    return ieeeHalfToFloat(get16(data + 2));
}

float rangeMax(const uint8_t* data)
{
    return ieeeHalfToFloat(get16(data + 4));
}

// Grass and object types are stored differently: in a stream an object instance keeps its full
// 32-bit word, while a grass instance keeps only its slot.
bool isObjectType(uint8_t typeId)
{
    return typeId > 128;
}

} // namespace

// The offset table has one element more than there are cells, so that a cell's end is the next
// cell's start. With all offsets zero every cell has length 0 and decodes as empty.
FoliageMap::FoliageMap()
    : m_offsets(size_t(kCells) + 1, 0),
      m_cellMutexes(new SpinCriticalSection[kCells]),
      m_records(kCells, nullptr),
      m_reportedCells(kCells, 0)
{
}

FoliageMap::~FoliageMap()
{
    releaseAllRecords();
}

// A failed read returns before loadFromBytes, so the map keeps its former content. An empty file
// goes on and is turned down there by the size check, before the bytes are touched.
bool FoliageMap::load(kz::file::File& file)
{
    std::vector<uint8_t> bytes(file.getSize());
    if (!bytes.empty() && file.read(bytes.data(), uint32_t(bytes.size())) != bytes.size()) {
        KZ_LOG_ERROR("The foliage map file could not be read whole\n");
        return false;
    }
    return loadFromBytes(bytes.data(), bytes.size());
}

// Replaces the whole map. Everything old is dropped before the size check, so a refused buffer
// leaves a map of empty cells. The size limit keeps every offset within int32_t.
bool FoliageMap::loadFromBytes(const uint8_t* bytes, size_t size)
{
    releaseAllRecords();
    std::fill(m_reportedCells.begin(), m_reportedCells.end(), uint8_t(0));
    std::fill(m_offsets.begin(), m_offsets.end(), 0);
    m_data.clear();
    // A room of 0 marks the map as not editable, and addInstance then refuses.
    m_room = 0;
    if (size < size_t(kOffsetTableBytes) || size - kOffsetTableBytes > size_t(INT32_MAX)) {
        KZ_LOG_ERROR("A foliage map of %zu bytes lacks its offset table (%d bytes); foliage stays empty\n", size,
                     kOffsetTableBytes);
        return false;
    }
    ByteReader reader(bytes, kOffsetTableBytes, ByteOrder::Big);
    const int32_t dataSize = int32_t(size - kOffsetTableBytes);
    for (int32_t cell = 0; cell < kCells; ++cell) {
        const uint32_t offset = reader.u32();
        // Offsets past the data are kept as the data's end; decoding checks the order.
        m_offsets[size_t(cell)] = offset > uint32_t(dataSize) ? -1 : int32_t(offset);
    }
    // The file's table has no end offset for the last cell; it follows from the size of the data.
    m_offsets[kCells] = dataSize;
    m_data.assign(bytes + kOffsetTableBytes, bytes + size);
    return true;
}

// Fills the record from the cell's zlib stream, so the buffer must hold streams and not editable
// cells. The result is built in a local buffer and copied only when the whole stream has proved
// sound; on any fault the record stays zeroed, which reads as a cell with no entries.
void FoliageMap::decodeCell(int32_t cell, FoliageCellRecord& record)
{
    std::memset(record.m_data, 0, sizeof(record.m_data));
    const int32_t begin = m_offsets[size_t(cell)];
    const int32_t end = m_offsets[size_t(cell) + 1];
    const char* fault = nullptr;
    uint8_t stream[FoliageCellRecord::kDataBytes];
    int32_t length = 0;
    // An offset beyond the data was stored as -1, which refuses two cells: the one that starts
    // there and the one before it, which ends there. Equal offsets are no fault and mean an empty
    // cell.
    if (begin < 0 || end < 0 || end < begin) {
        fault = "its offsets decrease or pass the data";
    } else if (end > begin) {
        kz::compression::CompressorZLIB zlib;
        length = zlib.decompressToBuffer(m_data.data() + begin, end - begin, stream, int(sizeof(stream)), kz::compression::kHintInputSize);
        if (length < 0)
            fault = "its stream does not inflate within the cell's room";
    }
    if (fault == nullptr && length > 0) {
        ByteReader in(stream, length, ByteOrder::Big);
        const uint16_t n = in.u16();
        const uint16_t min = in.u16();
        const uint16_t max = in.u16();
        // This check must come before the entry words are copied, since it bounds how far they
        // reach into the local buffer.
        if (n > kMaxEntries) {
            fault = "it names 256 entries or more";
        } else {
            uint8_t decoded[FoliageCellRecord::kDataBytes] = {};
            put16(decoded, n);
            put16(decoded + 2, min);
            put16(decoded + 4, max);
            int32_t total = 0;
            for (int32_t e = 0; e < n; ++e) {
                const uint16_t entry = in.u16();
                put16(decoded + kHeaderBytes + 2 * e, entry);
                total += countOf(entry);
            }
            // The counts come from the stream, so the full size is checked before any instance
            // word is written.
            if (kHeaderBytes + 2 * n + 4 * total > FoliageCellRecord::kDataBytes) {
                fault = "its decoded data would pass 4608 bytes";
            } else {
                uint8_t* word = decoded + kHeaderBytes + 2 * n;
                for (int32_t e = 0; e < n && in.ok(); ++e) {
                    const uint16_t entry = get16(decoded + kHeaderBytes + 2 * e);
                    const bool object = isObjectType(typeIdOfEntry(entry));
                    // Each entry starts from slot (0, 0), so a step code never refers back to an
                    // instance of the entry before.
                    uint32_t previous = 0;
                    for (int32_t i = 0; i < countOf(entry); ++i, word += 4) {
                        uint32_t value;
                        if (object) {
                            value = in.u32();
                        } else {
                            const uint8_t first = in.u8();
                            // A grass instance is normally two bytes, z then x. The single byte
                            // 255 means one step further in x on the same z, and cannot be
                            // mistaken for a z because those stop at 31. After slot (3, 7), a 255
                            // gives (4, 7).
                            if (first == 255) {
                                value = (previous & 0x3E0u) | (((previous & 0x1Fu) + 1) & 0x1Fu);
                            } else {
                                const uint8_t x = in.u8();
                                value = ((uint32_t(first) << 5) & 0x3FFu) | (x & 0x1Fu);
                            }
                        }
                        put32(word, value);
                        previous = value;
                    }
                }
                if (!in.ok())
                    fault = "its stream ends inside its instances";
                else
                    std::memcpy(record.m_data, decoded, sizeof(decoded));
            }
        }
    }
    // A faulty cell is logged once and then stays quiet until the next load, as it may be decoded
    // many times.
    if (fault != nullptr && m_reportedCells[size_t(cell)] == 0) {
        m_reportedCells[size_t(cell)] = 1;
        KZ_LOG_ERROR("Foliage cell (%d, %d) is refused and stays empty: %s\n", cell % kCellsPerSide,
                     cell / kCellsPerSide, fault);
    }
}

// Takes the record out of the recency list; where it has no neighbour on one side, the list's own
// end pointer is moved instead. The caller holds the map's lock, as for the two link methods.
void FoliageMap::unlinkRecord(FoliageCellRecord* record)
{
    (record->m_older != nullptr ? record->m_older->m_newer : m_oldest) = record->m_newer;
    (record->m_newer != nullptr ? record->m_newer->m_older : m_newest) = record->m_older;
    record->m_older = record->m_newer = nullptr;
    --m_recordCount;
}

void FoliageMap::linkNewest(FoliageCellRecord* record)
{
    record->m_older = m_newest;
    record->m_newer = nullptr;
    (m_newest != nullptr ? m_newest->m_newer : m_oldest) = record;
    m_newest = record;
    ++m_recordCount;
}

// Puts the record where trimCellCache looks first. Raw records enter here, so they are given up
// before those in full use.
void FoliageMap::linkOldest(FoliageCellRecord* record)
{
    record->m_newer = m_oldest;
    record->m_older = nullptr;
    (m_oldest != nullptr ? m_oldest->m_older : m_newest) = record;
    m_oldest = record;
    ++m_recordCount;
}

// Marks a cell as recently used without decoding anything; a cell with no record is left alone.
void FoliageMap::touchRecord(int32_t x, int32_t z)
{
    if (!inGrid(x, z))
        return;
    Lock map(m_mapMutex);
    FoliageCellRecord* record = m_records[size_t(z) * kCellsPerSide + x];
    if (record == nullptr)
        return;
    unlinkRecord(record);
    linkNewest(record);
}

// Makes sure the cell has a decoded record. The result is true if a record was already there, even
// if it had to be decoded again, and false if one was just made or the cell lies outside the grid.
// A raw request skips heights and lighting.
bool FoliageMap::prepareCell(int32_t x, int32_t z, bool raw, const TerrainObject* terrain)
{
    if (!inGrid(x, z))
        return false;
    const int32_t cell = z * kCellsPerSide + x;
    SpinCriticalSection& cellMutex = m_cellMutexes[cell];
    m_mapMutex.enter();
    cellMutex.enter();
    FoliageCellRecord* record = m_records[size_t(cell)];
    if (record != nullptr) {
        // A full request promotes a raw record to an ordinary one and moves it to the newest end.
        // A raw request leaves the place and flags of a clean record as they are.
        if (!raw) {
            unlinkRecord(record);
            linkNewest(record);
            record->m_heightsPending = false;
            record->m_raw = false;
        }
        if (record->m_dirty) {
            unlinkRecord(record);
            linkNewest(record);
            // Inflating happens without the map's lock, so other cells are not held up. The record
            // cannot vanish meanwhile, because releaseOldest needs the cell's lock, which is still
            // held.
            m_mapMutex.leave();
            decodeCell(cell, *record);
            record->m_heightsPending = false;
            record->m_dirty = false;
            // Decoding overwrote the instance words, so heights computed earlier are gone and must
            // be computed again.
            record->m_heightsDone = false;
            record->m_raw = raw;
        } else {
            m_mapMutex.leave();
        }
        const bool needsHeights = !raw && !record->m_heightsDone;
        // The cell's lock is given back first because computeHeightAndLighting takes it itself,
        // after it has read the height map.
        cellMutex.leave();
        if (needsHeights)
            computeHeightsOf(x, z, record, terrain);
        return true;
    }
    record = new FoliageCellRecord();
    // The record points at a lock owned by the map, so the lock outlives the record and
    // releaseOldest can still leave it after deleting the record.
    record->m_mutex = &cellMutex;
    record->m_x = x;
    record->m_z = z;
    decodeCell(cell, *record);
    record->m_raw = raw;
    if (raw)
        linkOldest(record);
    else
        linkNewest(record);
    // The record is already in the list but not yet in the table. A trim that reaches it has to
    // wait for the cell's lock, so it clears the table slot only after the slot has been filled.
    m_mapMutex.leave();
    m_records[size_t(cell)] = record;
    if (raw)
        record->m_heightsPending = true;
    cellMutex.leave();
    if (!raw)
        computeHeightsOf(x, z, record, terrain);
    return false;
}

// The record pointer is only compared here, never followed, since the record may have been deleted
// while no lock was held.
void FoliageMap::computeHeightsOf(int32_t x, int32_t z, const FoliageCellRecord* record, const TerrainObject* terrain)
{
    computeHeightAndLighting(x, z, terrain);
    // The trim may have released the record meanwhile: only the cell's current record is marked.
    Lock lock(getCellMutex(x, z));
    if (FoliageCellRecord* current = getRecord(x, z); current == record)
        current->m_heightsDone = true;
}

// Gives every instance in the cell its packed height and normal, and sets the cell's range to fit.
// It changes nothing if there is no height map or no record.
void FoliageMap::computeHeightAndLighting(int32_t x, int32_t z, const TerrainObject* terrain)
{
    x = std::clamp(x, 0, kCellsPerSide - 1);
    z = std::clamp(z, 0, kCellsPerSide - 1);
    TerrainHeightMap* heights = terrain != nullptr ? terrain->getHeightMap() : nullptr;
    if (heights == nullptr)
        return;
    const float size = terrain->getSize();
    // The grid is centred on the terrain's origin. With a size of 4096 a cell is 32 units wide and
    // cell 0 starts at -2048.
    const float x0 = size / 128.0f * float(x - 64);
    const float z0 = size / 128.0f * float(z - 64);
    // Samples lie half a unit apart, and the square takes in two extra on each side for the
    // slopes. A size of 4096 gives 68 samples: 64 across the cell and 4 for the borders.
    const int32_t g = 4 + int32_t(size / 64.0f);
    const int32_t originX = int32_t(2.0f * (x0 + 2048.0f)) - 2;
    const int32_t originZ = int32_t(2.0f * (z0 + 2048.0f)) - 2;
    std::vector<uint16_t> samples(size_t(g) * g);
    heights->readRect0(originX, originZ, g, samples.data(), g);

    // The height map is read before this point, so the cell's lock is held only for the work on
    // the record. The record is looked up under the lock because it may have been released or
    // replaced by now.
    Lock lock(m_cellMutexes[z * kCellsPerSide + x]);
    FoliageCellRecord* record = m_records[size_t(z) * kCellsPerSide + x];
    if (record == nullptr)
        return;
    const float scale = TerrainHeightMap::kMaxHeight / 65535.0f;
    // Clamping keeps lookups inside the square on smaller terrains. With 68 samples the farthest
    // one used is 67, reached from slot 31: 2 + 63 + 2.
    auto heightAt = [&](int32_t r, int32_t c) {
        r = std::clamp(r, 0, g - 1);
        c = std::clamp(c, 0, g - 1);
        return float(samples[size_t(r) * g + c]) * scale;
    };
    const auto [lowest, highest] = std::minmax_element(samples.begin(), samples.end());
    // Half a unit on either side keeps a flat cell from having a range of zero width, for which
    // packHeight returns 0.
    const float min = float(*lowest) * scale - 0.5f;
    const float max = float(*highest) * scale + 0.5f;
    uint8_t* data = record->m_data;
    put16(data + 2, floatToIeeeHalf(min));
    put16(data + 4, floatToIeeeHalf(max));
    // Packing uses the range as rounded to half floats, since that is the one readers will unpack
    // with.
    const float storedMin = rangeMin(data);
    const float storedMax = rangeMax(data);
    const int32_t total = totalCount(data);
    uint8_t* word = data + kHeaderBytes + 2 * get16(data);
    for (int32_t i = 0; i < total; ++i, word += 4) {
        const uint32_t value = get32(word);
        const float sx = float(value & 0x1Fu);
        const float sz = float((value >> 5) & 0x1Fu);
        // Each slot is shifted by less than 0.7 units, by an amount that depends on its other
        // coordinate. The shift is the same every time and keeps the instance within its own unit.
        // For sz = 3, 10.9 modulo 0.7 moves x by 0.4.
        const float px = sx + std::fmod(sz * sz / 10.0f + 10.0f, 0.7f);
        const float pz = sz + std::fmod(sx * sx / 10.0f + 15.0f, 0.7f);
        const float cellX = std::floor(2.0f * px);
        const float cellZ = std::floor(2.0f * pz);
        const int32_t c = 2 + int32_t(cellX);
        const int32_t r = 2 + int32_t(cellZ);
        const float fx = 2.0f * px - cellX;
        const float fz = 2.0f * pz - cellZ;
        // Blends the four samples around the shifted position; fx and fz are the fractions of the
        // way to the next column and row.
        const float h = heightAt(r, c) * (1 - fx) * (1 - fz) + heightAt(r, c + 1) * fx * (1 - fz)
                        + heightAt(r + 1, c) * (1 - fx) * fz + heightAt(r + 1, c + 1) * fx * fz;
        const uint16_t packed = packHeight(h, storedMin, storedMax);
        const float unpacked = unpackHeight(packed, storedMin, storedMax);
        // packHeight cuts off the fraction, so an error of up to about one step is normal; two
        // steps or more are reported.
        if (std::fabs(h - unpacked) >= (storedMax - storedMin) * 2.0f / 1023.0f)
            KZ_LOG_WARNING("Error in packing height! %.3f vs. %.3f, error %.3f\n", double(h), double(unpacked),
                           double(h - unpacked));
        // The slope is taken across four samples, which are two units. With an upward part of 1
        // the vector is scaled to length 1, and its x and z parts are mapped from -1..1 to six
        // bits. Level ground stores 32 in both.
        const float dx = heightAt(r, c - 2) - heightAt(r, c + 2);
        const float dz = heightAt(r - 2, c) - heightAt(r + 2, c);
        const float length = std::sqrt(dx * dx + 1.0f + dz * dz);
        const uint32_t nx = uint32_t(std::max((dx / length + 1.0f) * 32.0f, 0.0f)) & 0x3Fu;
        const uint32_t nz = uint32_t(std::max((dz / length + 1.0f) * 32.0f, 0.0f)) & 0x3Fu;
        // The slot in the low 10 bits is kept and the rest is replaced: 6 bits of normal x, 6 bits
        // of normal z and 10 bits of height.
        put32(word, (value & 0x3FFu) | (nx << 10) | (nz << 16) | (uint32_t(packed) << 22));
    }
    record->m_heightsPending = false;
}

// Deletes the record at the old end. The caller holds the map's lock and has made sure the list is
// not empty. The render object is not destroyed here but queued for whoever calls
// takeDeletedRenderObjects.
void FoliageMap::releaseOldest()
{
    FoliageCellRecord* record = m_oldest;
    SpinCriticalSection& cellMutex = *record->m_mutex;
    Lock lock(cellMutex);
    unlinkRecord(record);
    if (record->m_renderObject != nullptr) {
        Lock deletion(m_deletionMutex);
        m_deletedRenderObjects.push_back(record->m_renderObject);
    }
    m_records[size_t(record->m_z) * kCellsPerSide + record->m_x] = nullptr;
    delete record;
}

bool FoliageMap::isOldestSpent() const
{
    // The map's lock is held, so the record stays; its flags change under its cell's lock.
    Lock cell(*m_oldest->m_mutex);
    return m_oldest->m_raw && m_oldest->m_built;
}

// Works in two stages. At most two records go per call while the count is above the steady level
// or the oldest is both raw and built, which spreads the cost over calls. Then as many go as it
// takes to get below the hard limit.
void FoliageMap::trimCellCache()
{
    Lock map(m_mapMutex);
    for (int32_t pass = 0; pass < 2 && m_oldest != nullptr; ++pass) {
        if (m_recordCount > kSteadyRecords || isOldestSpent())
            releaseOldest();
    }
    while (m_recordCount >= kMaxRecords)
        releaseOldest();
}

void FoliageMap::releaseAllRecords()
{
    Lock map(m_mapMutex);
    while (m_oldest != nullptr)
        releaseOldest();
}

// Maps a height to 0..1023 within the range, rounding down. In a range of 10 to 20, a height of 15
// gives 511.5 and packs as 511, which unpacks to about 14.995.
uint16_t FoliageMap::packHeight(float height, float min, float max)
{
    if (std::fabs(max - min) < 0.001f)
        return 0;
    const float scaled = (height - min) * 1023.0f / (max - min);
    // Heights below the range pack as 0 rather than wrapping.
    if (!(scaled > 0.0f))
        return 0;
    return uint16_t(std::min(scaled, 1023.0f));
}

float FoliageMap::unpackHeight(uint16_t packed, float min, float max)
{
    return min + (max - min) * float(packed) / 1023.0f;
}

// Codes 0 to 31 are the type ids themselves; codes 32 to 63 stand for ids 129 to 160. Setting bit
// 5 therefore marks an object type.
uint8_t FoliageMap::typeIdOfEntry(uint16_t entryWord)
{
    const uint8_t code = uint8_t(entryWord >> 10);
    return (code & 0x20) != 0 ? uint8_t(code + 97) : code;
}

// The inverse of typeIdOfEntry for ids 0 to 31 and 129 to 160; other ids do not survive the six
// bits of an entry word.
uint16_t FoliageMap::codeOfType(uint8_t typeId)
{
    return isObjectType(typeId) ? uint16_t(typeId - 97) : typeId;
}

// Takes no lock. The pointer holds only as long as nothing can trim the record, for example while
// the caller has the cell's lock.
FoliageCellRecord* FoliageMap::getRecord(int32_t x, int32_t z) const
{
    return inGrid(x, z) ? m_records[size_t(z) * kCellsPerSide + x] : nullptr;
}

// Coordinates outside the grid are clamped to the nearest cell, so there is a lock to take even
// where getRecord will then return null.
SpinCriticalSection& FoliageMap::getCellMutex(int32_t x, int32_t z) const
{
    return m_cellMutexes[std::clamp(z, 0, kCellsPerSide - 1) * kCellsPerSide + std::clamp(x, 0, kCellsPerSide - 1)];
}

std::vector<FoliageCellRecord*> FoliageMap::getRecencyOrder() const
{
    Lock map(m_mapMutex);
    std::vector<FoliageCellRecord*> order;
    for (FoliageCellRecord* record = m_oldest; record != nullptr; record = record->m_newer)
        order.push_back(record);
    return order;
}

bool FoliageMap::getCellRange(int32_t x, int32_t z, float& min, float& max) const
{
    const FoliageCellRecord* record = getRecord(x, z);
    if (record == nullptr)
        return false;
    min = rangeMin(record->m_data);
    max = rangeMax(record->m_data);
    return true;
}

// Only the two header values change. Heights already packed in the instance words are read against
// the new range from then on.
void FoliageMap::setCellRange(int32_t x, int32_t z, float min, float max)
{
    if (FoliageCellRecord* record = getRecord(x, z)) {
        put16(record->m_data + 2, floatToIeeeHalf(min));
        put16(record->m_data + 4, floatToIeeeHalf(max));
    }
}

// Only sets a flag; the cell is decoded again at its next prepareCell. Coordinates too large fall
// on the last row or column, negative ones find no record.
void FoliageMap::markCellDirty(int32_t x, int32_t z)
{
    x = std::min(x, kCellsPerSide - 1);
    z = std::min(z, kCellsPerSide - 1);
    Lock lock(getCellMutex(x, z));
    if (FoliageCellRecord* record = getRecord(x, z))
        record->m_dirty = true;
}

void FoliageMap::markAllDirty()
{
    for (int32_t z = 0; z < kCellsPerSide; ++z)
        for (int32_t x = 0; x < kCellsPerSide; ++x)
            markCellDirty(x, z);
}

bool FoliageMap::isCellDirty(int32_t x, int32_t z) const
{
    if (!inGrid(x, z))
        return false;
    // The builders make, decode and mark the cell's record under its lock.
    Lock lock(getCellMutex(x, z));
    const FoliageCellRecord* record = getRecord(x, z);
    return record != nullptr && record->m_dirty;
}

// Goes further than markCellDirty by also setting the upload count back to zero, and does not pull
// coordinates into the grid.
void FoliageMap::invalidateCell(int32_t x, int32_t z)
{
    Lock lock(getCellMutex(x, z));
    if (FoliageCellRecord* record = getRecord(x, z)) {
        record->m_uploadCount = 0;
        record->m_dirty = true;
    }
}

void FoliageMap::invalidateAllCells()
{
    for (int32_t z = 0; z < kCellsPerSide; ++z)
        for (int32_t x = 0; x < kCellsPerSide; ++x)
            invalidateCell(x, z);
}

// Removes one instance by its index across the whole cell. Only the decoded record changes, so
// decoding the cell again brings the instance back. An index past the last instance does nothing.
void FoliageMap::removeInstance(int32_t x, int32_t z, int32_t index)
{
    FoliageCellRecord* record = getRecord(x, z);
    if (record == nullptr || index < 0)
        return;
    uint8_t* data = record->m_data;
    const int32_t n = get16(data);
    int32_t before = 0;
    for (int32_t e = 0; e < n; ++e) {
        uint8_t* entry = data + kHeaderBytes + 2 * e;
        const int32_t count = countOf(get16(entry));
        if (index - before < count) {
            // The entry stays even when its count reaches 0, so the instance words keep their
            // place and entry indices do not shift.
            put16(entry, uint16_t(get16(entry) - 1));
            uint8_t* word = data + kHeaderBytes + 2 * n + 4 * index;
            // The count has just been lowered, so 1 is added to get the former total, which says
            // how many words follow the removed one.
            const int32_t total = totalCount(data) + 1;
            std::memmove(word, word + 4, size_t(4) * (total - index - 1));
            std::memset(data + kHeaderBytes + 2 * n + 4 * (total - 1), 0, 4);
            record->m_uploadCount = 0;
            return;
        }
        before += count;
    }
}

void FoliageMap::clearCell(int32_t x, int32_t z)
{
    if (FoliageCellRecord* record = getRecord(x, z))
        put16(record->m_data, 0);
}

void FoliageMap::markBuilt(int32_t x, int32_t z)
{
    if (FoliageCellRecord* record = getRecord(x, z))
        record->m_built = true;
}

int32_t FoliageMap::getInstanceCount(int32_t x, int32_t z) const
{
    const FoliageCellRecord* record = getRecord(x, z);
    return record != nullptr ? totalCount(record->m_data) : 0;
}

int32_t FoliageMap::computeDataSize(int32_t x, int32_t z) const
{
    const FoliageCellRecord* record = getRecord(x, z);
    return record != nullptr ? dataSizeOf(record->m_data) : 0;
}

// Counts the instances of all entries ahead of the type's own. With entries of 3 and 5 instances,
// the second type starts at index 3. The result is -1 if the type has no entry.
int32_t FoliageMap::firstInstanceIndex(int32_t x, int32_t z, uint8_t typeId) const
{
    const FoliageCellRecord* record = getRecord(x, z);
    if (record == nullptr)
        return -1;
    const int32_t n = get16(record->m_data);
    int32_t before = 0;
    for (int32_t e = 0; e < n; ++e) {
        const uint16_t entry = get16(record->m_data + kHeaderBytes + 2 * e);
        if (typeIdOfEntry(entry) == typeId)
            return before;
        before += countOf(entry);
    }
    return -1;
}

int32_t FoliageMap::firstInstanceOffset(int32_t x, int32_t z, uint8_t typeId) const
{
    const int32_t index = firstInstanceIndex(x, z, typeId);
    return index < 0 ? -1 : kHeaderBytes + 2 * get16(getRecord(x, z)->m_data) + 4 * index;
}

void FoliageMap::takeDeletedRenderObjects(std::vector<void*>& out)
{
    Lock deletion(m_deletionMutex);
    out.insert(out.end(), m_deletedRenderObjects.begin(), m_deletedRenderObjects.end());
    m_deletedRenderObjects.clear();
}

// Gives each cell a block of the same size, so addInstance can grow a cell without moving the
// others. A terrain size of 4096 gives 32 * 32 * 4 + 262 = 4358 bytes per cell. Zeroed blocks are
// valid empty cells.
void FoliageMap::initEditable(float terrainSize)
{
    releaseAllRecords();
    const int32_t side = int32_t(terrainSize / 128.0f);
    m_room = side * side * 4 + 262;
    m_data.assign(size_t(m_room) * kCells, 0);
    for (int32_t cell = 0; cell <= kCells; ++cell)
        m_offsets[size_t(cell)] = cell * m_room;
}

int32_t FoliageMap::editableCellSize(int32_t cell) const
{
    return dataSizeOf(m_data.data() + m_offsets[size_t(cell)]);
}

// Adds one instance to an editable cell, making an entry for the type if there is none, and
// returns the entry's index. All refusals come before the first write, so a refused call leaves
// the cell as it was.
uint8_t FoliageMap::addInstance(int32_t x, int32_t z, uint8_t typeId, uint8_t slotX, uint8_t slotZ, float height)
{
    if (!inGrid(x, z) || m_room == 0)
        return kRefused;
    const int32_t cell = z * kCellsPerSide + x;
    uint8_t* data = m_data.data() + m_offsets[size_t(cell)];
    const int32_t n = get16(data);
    const int32_t size = dataSizeOf(data);
    int32_t entry = 0;
    int32_t before = 0;
    while (entry < n && typeIdOfEntry(get16(data + kHeaderBytes + 2 * entry)) != typeId)
        before += countOf(get16(data + kHeaderBytes + 2 * entry++));
    const bool append = entry == n;
    // An instance takes 4 bytes; a new entry word takes 2 more.
    const int32_t growth = append ? 6 : 4;
    if (append && n >= kMaxEntries)
        return kRefused;
    if (!append && countOf(get16(data + kHeaderBytes + 2 * entry)) >= kMaxCount)
        return kRefused;
    if (size + growth > m_room)
        return kRefused;
    if (append) {
        uint8_t* words = data + kHeaderBytes + 2 * n;
        // A new entry word goes behind the existing ones, so all instance words move up by 2 bytes
        // first.
        std::memmove(words + 2, words, size_t(size - (kHeaderBytes + 2 * n)));
        put16(words, uint16_t(codeOfType(typeId) << 10));
        put16(data, uint16_t(n + 1));
    }
    const int32_t entries = get16(data);
    uint8_t* entryWord = data + kHeaderBytes + 2 * entry;
    const int32_t count = countOf(get16(entryWord));
    // The new word goes at the end of its type's group, and the words of later entries move up by
    // 4 bytes to make space.
    uint8_t* at = data + kHeaderBytes + 2 * entries + 4 * (before + count);
    const int32_t tail = int32_t((data + size + (append ? 2 : 0)) - at);
    std::memmove(at + 4, at, size_t(tail));

    const float oldMin = rangeMin(data);
    const float oldMax = rangeMax(data);
    // The entry's count has not been raised yet, so this is the number of instances before the new
    // one. In a cell without any, the old range has no meaning and the height alone sets it.
    const int32_t total = totalCount(data);
    const float min = total == 0 ? height : std::min(oldMin, height);
    const float max = total == 0 ? height : std::max(oldMax, height);
    put16(data + 2, floatToIeeeHalf(min));
    put16(data + 4, floatToIeeeHalf(max));
    // A wider range would leave the heights packed so far meaning other heights: repack them.
    if (total > 0 && (rangeMin(data) != oldMin || rangeMax(data) != oldMax)) {
        uint8_t* word = data + kHeaderBytes + 2 * entries;
        for (int32_t i = 0; i < total; ++i, word += 4) {
            // Steps over the gap left for the new word, which holds no valid height yet. If the
            // new word comes last, the loop ends before reaching it.
            if (word == at)
                word += 4;
            const uint32_t value = get32(word);
            const float stored = unpackHeight(uint16_t(value >> 22), oldMin, oldMax);
            put32(word, (value & 0x3FFFFFu) | (uint32_t(packHeight(stored, rangeMin(data), rangeMax(data))) << 22));
        }
    }
    const uint16_t packed = packHeight(height, rangeMin(data), rangeMax(data));
    // The normal bits stay zero here; computeHeightAndLighting fills them in once the cell is in a
    // record.
    put32(at, uint32_t(slotX & 0x1F) | (uint32_t(slotZ & 0x1F) << 5) | (uint32_t(packed) << 22));
    put16(entryWord, uint16_t(get16(entryWord) + 1));
    return uint8_t(entry);
}

// Closes the unused space between editable cells. Cells go in ascending order and never grow, so a
// move cannot overwrite a cell still to be moved. Setting the room to 0 then rules out further
// additions.
void FoliageMap::compact()
{
    int32_t end = 0;
    for (int32_t cell = 0; cell < kCells; ++cell) {
        const int32_t size = editableCellSize(cell);
        std::memmove(m_data.data() + end, m_data.data() + m_offsets[size_t(cell)], size_t(size));
        m_offsets[size_t(cell)] = end;
        end += size;
    }
    m_offsets[kCells] = end;
    m_data.resize(size_t(end));
    m_room = 0;
}

// Turns plain cells into the streams decodeCell reads. The new buffer and offsets replace the old
// ones only after every cell has succeeded, so a failure keeps the plain data, though the cached
// records are already gone.
bool FoliageMap::compress()
{
    releaseAllRecords();
    std::vector<uint8_t> compressed;
    std::vector<int32_t> offsets(size_t(kCells) + 1, 0);
    const int32_t oldSize = m_offsets[kCells];
    kz::compression::CompressorZLIB zlib;
    for (int32_t cell = 0; cell < kCells; ++cell) {
        const uint8_t* data = m_data.data() + m_offsets[size_t(cell)];
        const int32_t n = get16(data);
        // The plain size is enough for any stream, since an object takes 4 bytes and a grass
        // instance no more than 2. Only the bytes counted in written are compressed.
        std::vector<uint8_t> stream(size_t(dataSizeOf(data)));
        ByteWriter out(stream.data(), int(stream.size()), ByteOrder::Big);
        out.u16(uint16_t(n)).u16(get16(data + 2)).u16(get16(data + 4));
        for (int32_t e = 0; e < n; ++e)
            out.u16(get16(data + kHeaderBytes + 2 * e));
        const uint8_t* word = data + kHeaderBytes + 2 * n;
        int32_t written = kHeaderBytes + 2 * n;
        for (int32_t e = 0; e < n; ++e) {
            const uint16_t entry = get16(data + kHeaderBytes + 2 * e);
            const bool object = isObjectType(typeIdOfEntry(entry));
            for (int32_t i = 0; i < countOf(entry); ++i, word += 4) {
                const uint32_t value = get32(word);
                const uint32_t x = value & 0x1F;
                const uint32_t z = (value >> 5) & 0x1F;
                if (object) {
                    out.u32(value);
                    // Grass at slots (3, 7), (4, 7) and (5, 7) is written as 7, 3, 255, 255: four
                    // bytes instead of twelve. Its height and normal are left out, as they are
                    // computed again from the terrain.
                    written += 4;
                } else if (i > 0 && x == (get32(word - 4) & 0x1F) + 1 && z == ((get32(word - 4) >> 5) & 0x1F)) {
                    out.u8(255);
                    written += 1;
                } else {
                    out.u16(uint16_t((z << 8) | x));
                    written += 2;
                }
            }
        }
        offsets[size_t(cell)] = int32_t(compressed.size());
        int result = 0;
        unsigned char* deflated = zlib.compressToNewBuffer(stream.data(), written, result, kz::compression::kLevelStrongest, kz::compression::kHintInputSize);
        if (deflated == nullptr || result <= 0 || !out.ok()) {
            KZ_LOG_ERROR("Foliage cell %d does not compress (%d)\n", cell, result);
            zlib.free(deflated);
            return false;
        }
        compressed.insert(compressed.end(), deflated, deflated + result);
        zlib.free(deflated);
    }
    offsets[kCells] = int32_t(compressed.size());
    const int32_t newSize = offsets[kCells];
    KZ_LOG_INFO("Foliage map compress total: %d -> %d (%d%%)\n", oldSize, newSize,
                oldSize > 0 ? int32_t(int64_t(newSize) * 100 / oldSize) : 0);
    m_offsets = std::move(offsets);
    m_data = std::move(compressed);
    m_room = 0;
    return true;
}

// Writes the offsets as big-endian values with the streams behind them, the layout loadFromBytes
// takes. The final end offset is not written because loading derives it from the size.
bool FoliageMap::saveCompressed(kz::OutputStream& out) const
{
    ByteWriter writer(out, ByteOrder::Big);
    for (int32_t cell = 0; cell < kCells; ++cell)
        writer.u32(uint32_t(m_offsets[size_t(cell)]));
    writer.bytes(m_data.data(), int(m_data.size()));
    return writer.ok();
}

// Writes plain cells with each 16-bit and 32-bit value turned to big-endian, so the buffer cannot
// be copied out as it is.
bool FoliageMap::saveEditable(kz::OutputStream& out) const
{
    ByteWriter writer(out, ByteOrder::Big);
    for (int32_t cell = 0; cell < kCells; ++cell)
        writer.u32(uint32_t(m_offsets[size_t(cell)]));
    for (int32_t cell = 0; cell < kCells; ++cell) {
        const uint8_t* data = m_data.data() + m_offsets[size_t(cell)];
        const int32_t n = get16(data);
        for (int32_t i = 0; i < 3 + n; ++i)
            writer.u16(get16(data + 2 * i));
        const int32_t total = totalCount(data);
        for (int32_t i = 0; i < total; ++i)
            writer.u32(get32(data + kHeaderBytes + 2 * n + 4 * i));
        // The unused rest of each block is written as zeros so that the offsets in the table stay
        // true. After compact there is none.
        const int32_t padding = m_offsets[size_t(cell) + 1] - m_offsets[size_t(cell)] - dataSizeOf(data);
        for (int32_t i = 0; i < padding; ++i)
            writer.u8(0);
    }
    return writer.ok();
}

// Copies the stored cells but not the other map's records; this map's own records are dropped
// because they were decoded from the old data.
void FoliageMap::copyFrom(const FoliageMap& other)
{
    releaseAllRecords();
    m_offsets = other.m_offsets;
    m_data = other.m_data;
    m_room = other.m_room;
}

// Walks a cell's record without a lock, so the record must outlive the iterator. The height range
// is read once here, and heights repacked to another range during the walk would come out wrong.
FoliageInstanceIterator::FoliageInstanceIterator(const FoliageMap& map, int32_t x, int32_t z, bool objectsOnly)
    : m_record(map.getRecord(x, z)), m_objectsOnly(objectsOnly), m_x(x), m_z(z)
{
    if (m_record != nullptr) {
        m_min = rangeMin(m_record->m_data);
        m_max = rangeMax(m_record->m_data);
        skipToInstance();
    }
}

// Moves on to the next entry that still has an instance to give, passing over empty entries and,
// if only objects are wanted, grass. It stops at once if the current entry has more.
void FoliageInstanceIterator::skipToInstance()
{
    const uint8_t* data = m_record->m_data;
    const int32_t n = get16(data);
    while (m_entry < n) {
        const uint16_t entry = get16(data + FoliageMap::kHeaderBytes + 2 * m_entry);
        const bool skipGrass = m_objectsOnly && !isObjectType(FoliageMap::typeIdOfEntry(entry));
        if (!skipGrass && m_instance < countOf(entry))
            return;
        // Skipped entries count too, because their words still lie ahead of the next entry's in
        // the record.
        m_entryStart += countOf(entry);
        m_instance = 0;
        ++m_entry;
    }
}

bool FoliageInstanceIterator::valid() const
{
    return m_record != nullptr && m_entry < get16(m_record->m_data);
}

// Returns the current instance and moves on, so the constructor and each call leave the position
// on a usable instance or at the end. Past the end it returns a default instance.
FoliageInstance FoliageInstanceIterator::next()
{
    FoliageInstance instance;
    if (!valid())
        return instance;
    const uint8_t* data = m_record->m_data;
    const int32_t n = get16(data);
    const uint16_t entry = get16(data + FoliageMap::kHeaderBytes + 2 * m_entry);
    const uint32_t word = get32(data + FoliageMap::kHeaderBytes + 2 * n + 4 * (m_entryStart + m_instance));
    instance.m_typeId = FoliageMap::typeIdOfEntry(entry);
    instance.m_slotX = uint8_t(word & 0x1F);
    instance.m_slotZ = uint8_t((word >> 5) & 0x1F);
    instance.m_height = FoliageMap::unpackHeight(uint16_t(word >> 22), m_min, m_max);
    instance.m_cellX = int16_t(m_x);
    instance.m_cellZ = int16_t(m_z);
    ++m_instance;
    skipToInstance();
    return instance;
}

} // namespace kz::graphics::engine
