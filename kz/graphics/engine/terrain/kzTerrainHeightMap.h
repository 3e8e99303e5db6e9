#pragma once

#include "kz/base/kzString.h"
#include "kz/graphics/engine/terrain/kzTerrainTileCache.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace kz::file {
class File;
}

namespace kz::graphics::engine {

class TerrainModificationRegistry;

// The ground heights of a terrain: 8192 × 8192 level-0 samples and four coarser levels (each a
// third of the one before), in tiles of 256 × 256 read from a compressed file on demand, with the
// registry's height stamps burnt into every tile as it is decoded. A sample s is s / 65535 · 512
// world units high.
//
// A file that is missing or whose offset table fails the checks is logged once; every query then
// answers as outside the terrain (0).
class TerrainHeightMap : public TerrainTileSource {
public:
    static constexpr int32_t kSamplesPerSide = 8192;
    static constexpr int32_t kTileCount = 1166;
    static constexpr int32_t kTileBytes = TerrainTileCache::kTileSamples * 2;
    static constexpr int32_t kMaxCompressedTileBytes = 1310720;
    static constexpr float kMaxHeight = 512.0f;

    // Opens the file (confined to the file manager's mounts), checks its offset table, joins the
    // registry (which may be null) and becomes the current height map.
    TerrainHeightMap(const kz::String& path, TerrainModificationRegistry* registry);
    ~TerrainHeightMap() override;
    TerrainHeightMap(const TerrainHeightMap&) = delete;
    TerrainHeightMap& operator=(const TerrainHeightMap&) = delete;

    bool isValid() const { return m_valid; }
    TerrainModificationRegistry* getRegistry() const { return m_registry.load(std::memory_order_acquire); }
    // Called by the registry when it goes.
    void detachRegistry(TerrainModificationRegistry* registry);

    static int32_t getTilesPerSide(int32_t level);
    static int32_t getLevelScale(int32_t level);

    // The level-0 sample, loading its tile when needed; 0 outside the grid.
    uint16_t sample(int32_t i, int32_t j);
    // The sample of the finest level whose tile is resident; never loads; 0 when none is.
    uint16_t sampleResident(int32_t i, int32_t j);
    // n × n samples of the level from (x0, y0) into dst, one row every `stride` samples; samples of
    // tiles outside the level are 0.
    void readRect(int32_t level, int32_t x0, int32_t y0, int32_t n, uint16_t* dst, int32_t stride);
    void readRect0(int32_t x0, int32_t y0, int32_t n, uint16_t* dst, int32_t stride)
    {
        readRect(0, x0, y0, n, dst, stride);
    }
    void invalidateRect(int32_t x0, int32_t y0, int32_t size);
    void invalidateAll() { invalidateRect(0, 0, kSamplesPerSide); }

    // Ground height at world (x, z) for a terrain of edge `size`: bilinear over the four samples
    // around it, from `sample` when blocking and `sampleResident` otherwise; 0 outside
    // [0, 8191) in grid units.
    float getHeightAt(float x, float z, float size, bool blocking);
    // The same test, then the sample below-left of the point without interpolation.
    float getSampleHeightAt(float x, float z, float size, bool blocking);

    TerrainTileCache& getCache() { return m_cache; }

    void decodeTile(uint32_t key, uint16_t* samples) override;

private:
    bool openFile(const kz::String& path);
    bool inflateTile(int32_t tileNumber, uint16_t* samples);
    uint16_t sampleAt(int32_t i, int32_t j, bool blocking);

    TerrainTileCache m_cache;
    std::vector<int32_t> m_offsets;
    std::unique_ptr<kz::file::File> m_file;
    uint32_t m_fileSize = 0;
    // Used only under the cache's load lock.
    std::vector<uint8_t> m_compressed;
    std::vector<uint8_t> m_inflated;
    std::atomic<TerrainModificationRegistry*> m_registry{nullptr};
    kz::String m_path;
    bool m_valid = false;
    std::atomic<bool> m_reportedBadTile{false};
};

// The height map most recently constructed, for readers that have no terrain at hand. The map
// stays alive while a guard is held; the pointer is null once that map has been destroyed.
class CurrentTerrainHeightMap {
public:
    CurrentTerrainHeightMap();
    ~CurrentTerrainHeightMap();
    CurrentTerrainHeightMap(const CurrentTerrainHeightMap&) = delete;
    CurrentTerrainHeightMap& operator=(const CurrentTerrainHeightMap&) = delete;

    TerrainHeightMap* get() const { return m_map; }

private:
    TerrainHeightMap* m_map;
};

} // namespace kz::graphics::engine
