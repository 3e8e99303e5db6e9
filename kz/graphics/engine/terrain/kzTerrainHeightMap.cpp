/*
 * Answers ground height queries from a file of zlib-compressed tiles at five levels of detail.
 * Opening checks the whole offset table, so later tile reads can index and size their input
 * without further tests. A query turns sample coordinates into a tile key and asks the cache for
 * it; the cache is handed this object as its source, and decodeTile inflates the tile, undoes the
 * prediction and lets the registry draw its height stamps over the result. Map and registry point
 * at each other through atomics, and whichever goes first clears the other's pointer. A separate
 * shared lock guards the pointer to the current map.
 */
#include "kz/graphics/engine/terrain/kzTerrainHeightMap.h"

#include "kz/base/kzByteReader.h"
#include "kz/base/kzLogSink.h"
#include "kz/compression/kzCompressorZLIB.h"
#include "kz/file/kzFile.h"
#include "kz/file/kzFileManager.h"
#include "kz/graphics/engine/terrain/kzTerrainModificationRegistry.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>

namespace kz::graphics::engine {

namespace {

// Each level has a third of the tiles of the one before, rounded up: 32, 11, 4, 2, 1. The first
// numbers are running sums of the squares: 1024, 1024 + 121 = 1145, 1145 + 16 = 1161, 1161 + 4 =
// 1165. The last level adds one tile, which gives kTileCount = 1166, so these tables and that
// constant must change together.
constexpr int32_t kTilesPerSide[TerrainTileCache::kLevelCount] = {32, 11, 4, 2, 1};
constexpr int32_t kFirstTileNumber[TerrainTileCache::kLevelCount] = {0, 1024, 1145, 1161, 1165};
constexpr int32_t kLevelScale[TerrainTileCache::kLevelCount] = {1, 3, 9, 27, 81};

std::shared_mutex g_currentGuard;
TerrainHeightMap* g_current = nullptr;

// Divides rounding down, where plain division would round towards zero and put -1 into tile 0.
// With tiles of 256, -1 and -256 give -1 and -257 gives -2.
int32_t tileIndexOf(int32_t coordinate)
{
    return coordinate >= 0 ? coordinate / TerrainTileCache::kTileSide
                           : -((-coordinate + TerrainTileCache::kTileSide - 1) / TerrainTileCache::kTileSide);
}

// Odd codes are negative and even ones positive or zero, so 0, 1, 2, 3, 4 stand for 0, -1, 1, -2,
// 2.
int32_t zigZag(uint16_t residual)
{
    return (residual & 1) != 0 ? -((int32_t(residual) + 1) / 2) : int32_t(residual) / 2;
}

} // namespace

TerrainHeightMap::TerrainHeightMap(const kz::String& path, TerrainModificationRegistry* registry)
    : m_compressed(kMaxCompressedTileBytes), m_inflated(kTileBytes), m_registry(registry), m_path(path)
{
    m_cache.invalidateRect(0, 0, kSamplesPerSide);
    m_valid = openFile(path);
    if (registry != nullptr)
        registry->setHeightMap(this);
    // Published last, once the file has been checked, so a reader that gets the map through a
    // guard finds m_valid settled. The exclusive lock waits until no guard is held.
    std::unique_lock guard(g_currentGuard);
    g_current = this;
}

TerrainHeightMap::~TerrainHeightMap()
{
    {
        // Taking the lock exclusively waits for the guards still held, which is what keeps the map
        // alive for their holders. The pointer is cleared only if it is still this map, as a newer
        // one may have replaced it.
        std::unique_lock guard(g_currentGuard);
        if (g_current == this)
            g_current = nullptr;
    }
    if (TerrainModificationRegistry* registry = getRegistry())
        registry->clearHeightMap(this);
}

void TerrainHeightMap::detachRegistry(TerrainModificationRegistry* registry)
{
    // The exchange clears the pointer only if it still names the caller, so a registry that is not
    // the joined one changes nothing.
    TerrainModificationRegistry* expected = registry;
    m_registry.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
}

int32_t TerrainHeightMap::getTilesPerSide(int32_t level)
{
    return level >= 0 && level < TerrainTileCache::kLevelCount ? kTilesPerSide[level] : 0;
}

int32_t TerrainHeightMap::getLevelScale(int32_t level)
{
    return level >= 0 && level < TerrainTileCache::kLevelCount ? kLevelScale[level] : 0;
}

bool TerrainHeightMap::openFile(const kz::String& path)
{
    if (kz::file::g_fileManager != nullptr) {
        m_file.reset(kz::file::g_fileManager->openFile(
            path, kz::file::FILE_MODE_READ | kz::file::FILE_MODE_CONFINED, false));
    }
    if (m_file == nullptr) {
        KZ_LOG_ERROR("Terrain height file '%s' does not open; the terrain reads as flat 0\n", path.getData());
        return false;
    }
    m_fileSize = m_file->getSize();
    std::vector<uint8_t> table(size_t(kTileCount) * 4);
    if (m_fileSize < table.size() || m_file->read(table.data(), uint32_t(table.size())) != table.size()) {
        KZ_LOG_ERROR("Terrain height file '%s' is shorter than its offset table\n", path.getData());
        return false;
    }
    m_offsets.resize(kTileCount);
    kz::ByteReader offsets(table.data(), int(table.size()));
    for (int32_t tile = 0; tile < kTileCount; ++tile)
        m_offsets[tile] = offsets.i32();
    // Starts at the last byte of the table, 1166 · 4 - 1 = 4663, so the first tile may begin at
    // 4664 at the earliest.
    int64_t previous = int64_t(table.size()) - 1;
    for (int32_t tile = 0; tile < kTileCount; ++tile) {
        const int64_t offset = m_offsets[tile];
        const int64_t end = tile + 1 < kTileCount ? int64_t(m_offsets[tile + 1]) : int64_t(m_fileSize);
        // Offsets must rise strictly and each tile must fit m_compressed. inflateTile relies on
        // this: it reads the length it computes straight into that buffer without checking it
        // again.
        if (offset <= previous || end <= offset || end > int64_t(m_fileSize) || end - offset > kMaxCompressedTileBytes) {
            KZ_LOG_ERROR("Terrain height file '%s': tile %d lies at offset %lld, outside the file or out of order; "
                         "the terrain reads as flat 0\n",
                path.getData(), tile, static_cast<long long>(offset));
            m_offsets.clear();
            return false;
        }
        previous = offset;
    }
    return true;
}

bool TerrainHeightMap::inflateTile(int32_t tileNumber, uint16_t* samples)
{
    const int32_t offset = m_offsets[tileNumber];
    const int32_t end = tileNumber + 1 < kTileCount ? m_offsets[tileNumber + 1] : int32_t(m_fileSize);
    const uint32_t length = uint32_t(end - offset);
    if (!m_file->seek(offset, kz::file::SeekBegin) || m_file->read(m_compressed.data(), length) != length)
        return false;
    kz::compression::CompressorZLIB zlib;
    const int inflated = zlib.decompressToBuffer(m_compressed.data(), int(length), m_inflated.data(), kTileBytes,
        kz::compression::kHintInputSize);
    // A tile must fill the buffer exactly. All failures return before the first write to samples,
    // so the caller can fill them afresh.
    if (inflated != kTileBytes)
        return false;
    const int32_t side = TerrainTileCache::kTileSide;
    // One residual a sample, in row order.
    kz::ByteReader residuals(m_inflated.data(), kTileBytes);
    for (int32_t y = 0; y < side; ++y) {
        uint16_t* row = samples + y * side;
        const uint16_t* above = row - side;
        for (int32_t x = 0; x < side; ++x) {
            // The first sample is predicted as 32, the rest of the top row from the left, the
            // first column from above, and the others as left + above - above-left. With left 100,
            // above 110 and above-left 105 the prediction is 105; a residual code of 3 means -2,
            // giving 103.
            int32_t predicted;
            if (y == 0)
                predicted = x == 0 ? 32 : row[x - 1];
            else if (x == 0)
                predicted = above[0];
            else
                predicted = int32_t(row[x - 1]) + above[x] - above[x - 1];
            // The sum can leave the 16-bit range either way; the casts wrap it modulo 65536.
            row[x] = uint16_t(uint32_t(predicted + zigZag(residuals.u16())));
        }
    }
    return true;
}

void TerrainHeightMap::decodeTile(uint32_t key, uint16_t* samples)
{
    const int32_t tx = TerrainTileCache::keyX(key);
    const int32_t ty = TerrainTileCache::keyY(key);
    const int32_t level = TerrainTileCache::keyLevel(key);
    // Tiles are numbered row by row within a level: tile (2, 3) of level 1 is 1024 + 3 · 11 + 2 =
    // 1059.
    const int32_t tileNumber = kFirstTileNumber[level] + ty * kTilesPerSide[level] + tx;
    // m_valid is tested first because m_offsets is empty or unchecked without it.
    if (!m_valid || !inflateTile(tileNumber, samples)) {
        std::fill(samples, samples + TerrainTileCache::kTileSamples, uint16_t(0));
        // The exchange lets one bad tile per map through to the log, however many fail.
        if (m_valid && !m_reportedBadTile.exchange(true)) {
            KZ_LOG_ERROR("Terrain height file '%s': tile %d does not inflate to %d bytes; it reads as 0\n",
                m_path.getData(), tileNumber, kTileBytes);
        }
    }
    // Runs after a failed inflate too, so stamps still show on a tile that reads as 0.
    if (TerrainModificationRegistry* registry = getRegistry())
        registry->burnModifications(tx, ty, level, samples);
}

uint16_t TerrainHeightMap::sample(int32_t i, int32_t j)
{
    if (!m_valid || i < 0 || j < 0 || i >= kSamplesPerSide || j >= kSamplesPerSide)
        return 0;
    const int32_t side = TerrainTileCache::kTileSide;
    const int32_t entry = m_cache.acquire(TerrainTileCache::makeKey(i / side, j / side, 0), *this);
    // Copied out before the release, as the entry is held only between acquire and release. Sample
    // (300, 5) lies in tile (1, 0) at index 5 · 256 + 44 = 1324.
    const uint16_t value = m_cache.getSamples(entry)[(j % side) * side + i % side];
    m_cache.release(entry);
    return value;
}

uint16_t TerrainHeightMap::sampleResident(int32_t i, int32_t j)
{
    if (!m_valid || i < 0 || j < 0)
        return 0;
    const int32_t side = TerrainTileCache::kTileSide;
    // Walks from fine to coarse, dividing the coordinates by 3 at each step: i = 1000 is column
    // 232 of tile 3 at level 0, then 333, which is column 77 of tile 1 at level 1.
    for (int32_t level = 0; level < TerrainTileCache::kLevelCount; ++level, i /= 3, j /= 3) {
        if (i / side >= kTilesPerSide[level] || j / side >= kTilesPerSide[level])
            continue;
        uint16_t value = 0;
        if (m_cache.readResident(TerrainTileCache::makeKey(i / side, j / side, level), i % side, j % side, value))
            return value;
    }
    return 0;
}

void TerrainHeightMap::readRect(int32_t level, int32_t x0, int32_t y0, int32_t n, uint16_t* dst, int32_t stride)
{
    const int32_t side = TerrainTileCache::kTileSide;
    // An unknown level gives 0 tiles, so the whole rectangle is then filled with 0.
    const int32_t tiles = getTilesPerSide(level);
    const int32_t firstTx = tileIndexOf(x0);
    const int32_t firstTy = tileIndexOf(y0);
    const int32_t lastTx = tileIndexOf(x0 + n - 1);
    const int32_t lastTy = tileIndexOf(y0 + n - 1);
    // Cuts the rectangle along tile borders and holds one tile at a time. For x0 = -10 and n = 300
    // the tiles are -1, 0 and 1, with columns -10 to -1 (filled with 0), 0 to 255 and 256 to 289.
    for (int32_t ty = firstTy; ty <= lastTy; ++ty) {
        const int32_t rowBegin = std::max(y0, ty * side);
        const int32_t rowEnd = std::min(y0 + n, ty * side + side);
        for (int32_t tx = firstTx; tx <= lastTx; ++tx) {
            const int32_t columnBegin = std::max(x0, tx * side);
            const int32_t columnEnd = std::min(x0 + n, tx * side + side);
            const int32_t width = columnEnd - columnBegin;
            const bool inside = m_valid && tx >= 0 && ty >= 0 && tx < tiles && ty < tiles;
            int32_t entry = -1;
            if (inside)
                entry = m_cache.acquire(TerrainTileCache::makeKey(tx, ty, level), *this);
            for (int32_t y = rowBegin; y < rowEnd; ++y) {
                uint16_t* out = dst + size_t(y - y0) * stride + (columnBegin - x0);
                if (entry < 0) {
                    std::fill(out, out + width, uint16_t(0));
                    continue;
                }
                const uint16_t* in = m_cache.getSamples(entry) + (y - ty * side) * side + (columnBegin - tx * side);
                std::copy(in, in + width, out);
            }
            if (entry >= 0)
                m_cache.release(entry);
        }
    }
}

void TerrainHeightMap::invalidateRect(int32_t x0, int32_t y0, int32_t size)
{
    m_cache.invalidateRect(x0, y0, size);
}

uint16_t TerrainHeightMap::sampleAt(int32_t i, int32_t j, bool blocking)
{
    return blocking ? sample(i, j) : sampleResident(i, j);
}

float TerrainHeightMap::getHeightAt(float x, float z, float size, bool blocking)
{
    // The terrain is centred on the origin: x = 0 falls on sample 4096 and x = -size / 2 on sample
    // 0.
    const float gx = x / size * 8192.0f + 4096.0f;
    const float gz = z / size * 8192.0f + 4096.0f;
    // Written as a negated test so that NaN, as from 0 / 0, also ends here. The upper bound of
    // 8191 keeps i + 1 and j + 1 inside the grid.
    if (!(gx >= 0.0f && gx < 8191.0f && gz >= 0.0f && gz < 8191.0f))
        return 0.0f;
    const int32_t i = int32_t(gx);
    const int32_t j = int32_t(gz);
    const float fx = gx - float(i);
    const float fz = gz - float(j);
    const float s00 = sampleAt(i, j, blocking);
    const float s10 = sampleAt(i + 1, j, blocking);
    const float s11 = sampleAt(i + 1, j + 1, blocking);
    const float s01 = sampleAt(i, j + 1, blocking);
    // The four weights add up to 1: fx = 0.25 and fz = 0.5 give 0.375, 0.125, 0.125 and 0.375 in
    // the order of the terms. Without blocking, the corners may come from different levels, as
    // each is looked up by itself.
    const float s = s00 * (1.0f - fx) * (1.0f - fz) + s10 * fx * (1.0f - fz) + s11 * fx * fz + s01 * (1.0f - fx) * fz;
    return s / 65535.0f * kMaxHeight;
}

float TerrainHeightMap::getSampleHeightAt(float x, float z, float size, bool blocking)
{
    const float gx = x / size * 8192.0f + 4096.0f;
    const float gz = z / size * 8192.0f + 4096.0f;
    if (!(gx >= 0.0f && gx < 8191.0f && gz >= 0.0f && gz < 8191.0f))
        return 0.0f;
    // Truncation rounds down here because the test above has ruled out negative values.
    return float(sampleAt(int32_t(gx), int32_t(gz), blocking)) / 65535.0f * kMaxHeight;
}

// Holds the shared lock for the guard's whole life, so keep guards short and destroy them on the
// thread that made them. Creating or destroying a height map on a thread that holds one would wait
// for itself.
CurrentTerrainHeightMap::CurrentTerrainHeightMap()
{
    g_currentGuard.lock_shared();
    m_map = g_current;
}

CurrentTerrainHeightMap::~CurrentTerrainHeightMap()
{
    g_currentGuard.unlock_shared();
}

} // namespace kz::graphics::engine
