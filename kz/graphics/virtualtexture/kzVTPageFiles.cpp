/*
 * Indexes the baked pages through two header files and serves their stored bytes from a set of
 * open data files. open merges both headers into four parallel arrays in key order, so one index
 * describes the same page in each. findPage turns a page into such an index plus flags, readPage
 * takes that value and fetches the stored bytes, and inflatePage expands them without using any of
 * this state. The lock covers the arrays and files because open replaces what the two readers use.
 */
#include "kz/graphics/virtualtexture/kzVTPageFiles.h"

#include "kz/base/kzByteReader.h"
#include "kz/base/kzLogSink.h"
#include "kz/compression/kzCompressorZLIB.h"
#include "kz/file/kzFile.h"
#include "kz/file/kzFileManager.h"
#include "kz/thread/kzMutex.h"

#include <cstdio>
#include <cstring>

namespace kz::graphics::engine {

namespace {

constexpr uint32_t kUpperTerrainFile = 255;
constexpr uint32_t kUpperObjectsFile = 254;
constexpr uint32_t kGridSide = 16;
// Grid cells of this many columns and rows from the origin hold terrain pages.
constexpr uint32_t kTerrainGridSide = 4;
// The low 30 bits of a location count 4-byte units, so the largest offset, 0x3FFFFFFF * 4 =
// 0xFFFFFFFC, still fits 32 bits.
constexpr uint32_t kOffsetMask = 0x3FFFFFFF;

// World 0 uses the bare names; the others are numbered from world + 1, so world 1 takes 2.
kz::String worldSuffix(uint32_t world)
{
    return world == 0 ? kz::String("") : kz::String(world + 1);
}

kz::file::File* openForReading(const kz::String& name)
{
    if (kz::file::g_fileManager == nullptr)
        return nullptr;
    return kz::file::g_fileManager->openFile(name, kz::file::FILE_MODE_READ, false);
}

} // namespace

// Recursive, so a thread that already holds getFileLock can still call the methods that lock it
// again.
VTPageFiles::VTPageFiles() : m_fileLock(kz::thread::Mutex::create(kz::thread::Mutex::TypeRecursive)) {}

// Defined here because the header only declares File and Mutex, and the unique_ptr members need
// the complete types to delete them.
VTPageFiles::~VTPageFiles() = default;

kz::String VTPageFiles::terrainHeaderName(uint32_t world)
{
    kz::String name("vtex/vtex_terrain");
    name += worldSuffix(world);
    name += ".raw.hdr";
    return name;
}

kz::String VTPageFiles::objectsHeaderName()
{
    return kz::String("vtex/vtex_objects.raw.hdr");
}

kz::String VTPageFiles::dataFileName(uint32_t index, uint32_t world)
{
    kz::String name("vtex/vtex_");
    // The upper files take indices 254 and 255, which would otherwise be columns 14 and 15 of row
    // 15, so they must be tested before the grid split.
    if (index == kUpperTerrainFile) {
        name += "upper_terrain";
        name += worldSuffix(world);
    } else if (index == kUpperObjectsFile) {
        name += "upper_objects";
    } else {
        // For world 0, index 18 is column 2, row 1 and gives vtex/vtex_terrain_2_1.raw; index 37
        // is column 5, row 2 and gives vtex/vtex_objects_5_2.raw.
        const uint32_t column = index % kGridSide;
        const uint32_t row = index / kGridSide;
        if (column < kTerrainGridSide && row < kTerrainGridSide) {
            name += "terrain";
            name += worldSuffix(world);
        } else {
            name += "objects";
        }
        char cell[24];
        std::snprintf(cell, sizeof cell, "_%u_%u", column, row);
        name += cell;
    }
    name += ".raw";
    return name;
}

std::vector<VTPageFiles::Entry> VTPageFiles::readHeader(const kz::String& name)
{
    std::vector<Entry> entries;
    std::unique_ptr<kz::file::File> file(openForReading(name));
    if (file == nullptr) {
        // Data without virtual-texture pages is expected (the sample data has none).
        KZ_LOG_INFO("VT page header '%s' does not open; it reads as empty\n", name.getData());
        return entries;
    }
    std::vector<uint8_t> bytes(file->getSize());
    if (file->read(bytes.data(), uint32_t(bytes.size())) != bytes.size()) {
        KZ_LOG_ERROR("VT page header '%s' reads short; it reads as empty\n", name.getData());
        return entries;
    }
    kz::ByteReader reader(bytes.data(), int(bytes.size()));
    const int32_t count = reader.i32();
    // ok() is tested first: with fewer than 4 bytes the subtraction would wrap around. The 64-bit
    // product keeps a huge count from overflowing past the check.
    if (!reader.ok() || count < 0 || uint64_t(count) * kEntryBytes > bytes.size() - 4) {
        KZ_LOG_ERROR("VT page header '%s' names %d entries in %u bytes; it reads as empty\n", name.getData(),
            count, uint32_t(bytes.size()));
        return entries;
    }
    entries.resize(size_t(count));
    // An entry is packed as 4 + 4 + 2 + 1 = 11 bytes, so it is read field by field; the struct
    // itself may be padded.
    for (Entry& entry : entries) {
        entry.key = reader.u32();
        entry.location = reader.u32();
        entry.size = reader.u16();
        entry.file = reader.u8();
    }
    return entries;
}

void VTPageFiles::open(uint32_t world)
{
    // Held until the last data file is open, so a reader never pairs the new arrays with the old
    // files.
    kz::thread::LockGuard hold(m_fileLock.get());
    for (std::unique_ptr<kz::file::File>& file : m_data)
        file.reset();

    const std::vector<Entry> terrain = readHeader(terrainHeaderName(world));
    const std::vector<Entry> objects = readHeader(objectsHeaderName());
    const size_t count = terrain.size() + objects.size();
    m_keys.resize(count);
    m_locations.resize(count);
    m_sizes.resize(count);
    m_files.resize(count);
    // Both headers are sorted; on equal keys the objects entry goes first.
    size_t t = 0;
    size_t o = 0;
    for (size_t i = 0; i < count; ++i) {
        // Once the terrain runs out the rest comes from the objects, and the other way round. The
        // terrain test comes first so that terrain[t] is never read past its end.
        const bool takeObjects = t == terrain.size() || (o < objects.size() && objects[o].key <= terrain[t].key);
        const Entry& entry = takeObjects ? objects[o++] : terrain[t++];
        m_keys[i] = entry.key;
        m_locations[i] = entry.location;
        m_sizes[i] = entry.size;
        m_files[i] = entry.file;
    }

    for (uint32_t row = 0; row < kGridSide; ++row) {
        for (uint32_t column = 0; column < kGridSide; ++column) {
            const uint32_t index = row * kGridSide + column;
            // The same row * 16 + column numbering that dataFileName splits again. A file that
            // does not open leaves a null entry, which readPage answers with 0.
            m_data[index].reset(openForReading(dataFileName(index, world)));
        }
    }
}

// Binary search over the merged keys, which must be in ascending order.
uint32_t VTPageFiles::searchKey(uint32_t key) const
{
    if (m_keys.empty())
        return kNotFound;
    // Signed, because a key below the first entry moves hi to -1; mid then becomes 0 and stays a
    // valid index.
    int64_t lo = 0;
    int64_t hi = int64_t(m_keys.size()) - 1;
    int64_t mid = hi / 2;
    while (m_keys[size_t(mid)] != key) {
        if (m_keys[size_t(mid)] < key)
            lo = mid + 1;
        else
            hi = mid - 1;
        mid = (lo + hi) / 2;
        if (lo >= hi)
            break;
    }
    // The loop can also end by running out of range, so the last probe is compared once more.
    return m_keys[size_t(mid)] == key ? uint32_t(mid) : kNotFound;
}

// Chooses how a page is made: from its stored form, by composing, or by composing over the stored
// form. The result goes to readPage unchanged, which masks the flags off.
uint32_t VTPageFiles::findPage(VTPageId page) const
{
    if (page.level > 12)
        return kNotFound | kFlagCompose;
    kz::thread::LockGuard hold(m_fileLock.get());
    const uint32_t index = searchKey(page.key());
    // Coarse pages are always baked; a missing one shows an empty page.
    if (page.level < 8)
        return index | kFlagStored;
    if (index == kNotFound)
        return kNotFound | kFlagCompose;
    // The stored page is only a base here, so both flags are set.
    if ((m_locations[index] & kLocationCompose) != 0)
        return index | kFlagStored | kFlagCompose;
    return index | kFlagStored;
}

uint32_t VTPageFiles::readPage(uint32_t headerIndex, uint8_t* stored) const
{
    kz::thread::LockGuard hold(m_fileLock.get());
    const uint32_t index = headerIndex & kIndexMask;
    // Also catches kNotFound, which findPage can return together with kFlagStored for a missing
    // coarse page.
    if (index >= m_keys.size())
        return 0;
    // Sizes count 4-byte units: 8192 units are the 32768 bytes that stored has room for, and
    // anything larger must be refused before the read.
    const uint32_t size = uint32_t(m_sizes[index]) * 4;
    if (size > kMaxStoredBytes) {
        KZ_LOG_ERROR("VT page %08x claims %u stored bytes; it reads as empty\n", m_keys[index], size);
        return 0;
    }
    // The file number is 8 bits wide, so it cannot pass the 256 entries of m_data.
    kz::file::File* file = m_data[m_files[index]].get();
    if (file == nullptr || size == 0)
        return 0;
    const uint32_t offset = (m_locations[index] & kOffsetMask) * 4;
    if (!file->seek(offset, kz::file::SeekBegin) || file->read(stored, size) != size) {
        KZ_LOG_ERROR("VT page %08x reads short at %u in data file %u\n", m_keys[index], offset, m_files[index]);
        return 0;
    }
    return size;
}

bool VTPageFiles::inflatePage(const uint8_t* stored, uint32_t size, uint8_t* page)
{
    if (size != 0 && size <= kMaxStoredBytes) {
        const int inflated = kz::compression::CompressorZLIB().decompressToBuffer(stored, int(size), page,
            int(kPageBytes), kz::compression::kHintInputSize);
        if (inflated == int(kPageBytes))
            return true;
    }
    // Also wipes whatever a failed or short inflate had already written.
    std::memset(page, 0, kPageBytes);
    return false;
}

} // namespace kz::graphics::engine
