#include "kz/graphics/engine/terrain/kzTerrainTileCache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <thread>
#include <vector>

namespace tilecachetest {

using kz::graphics::engine::TerrainTileCache;

// Fills every sample of a tile with a value made from its key and counts the decodes per key.
class CountingSource : public kz::graphics::engine::TerrainTileSource {
public:
    void decodeTile(uint32_t key, uint16_t* samples) override
    {
        ++m_decodes[key];
        ++m_total;
        std::fill(samples, samples + TerrainTileCache::kTileSamples, valueOf(key));
    }
    static uint16_t valueOf(uint32_t key) { return uint16_t(key * 7 + 1); }

    std::map<uint32_t, int> m_decodes;
    std::atomic<int> m_total{0};
};

uint16_t readTile(TerrainTileCache& cache, CountingSource& source, uint32_t key)
{
    const int32_t entry = cache.acquire(key, source);
    const uint16_t value = cache.getSamples(entry)[12345];
    cache.release(entry);
    return value;
}

TEST(TerrainTileCache, KeysPackTileAndLevel)
{
    const uint32_t key = TerrainTileCache::makeKey(31, 7, 4);
    EXPECT_EQ(key, 31u | (7u << 8) | (4u << 16));
    EXPECT_EQ(TerrainTileCache::keyX(key), 31);
    EXPECT_EQ(TerrainTileCache::keyY(key), 7);
    EXPECT_EQ(TerrainTileCache::keyLevel(key), 4);
}

TEST(TerrainTileCache, TilesDecodeOnceAndTheLeastRecentlyUsedGoesFirst)
{
    TerrainTileCache cache;
    CountingSource source;
    for (int32_t n = 0; n < TerrainTileCache::kEntryCount; ++n)
        EXPECT_EQ(readTile(cache, source, TerrainTileCache::makeKey(n % 32, n / 32, 0)),
            CountingSource::valueOf(TerrainTileCache::makeKey(n % 32, n / 32, 0)));
    EXPECT_EQ(source.m_total.load(), 256);
    // Tile 0 used again: tile 1 is now the least recently used.
    readTile(cache, source, TerrainTileCache::makeKey(0, 0, 0));
    EXPECT_EQ(source.m_total.load(), 256);
    readTile(cache, source, TerrainTileCache::makeKey(0, 0, 1));
    EXPECT_EQ(source.m_total.load(), 257);
    EXPECT_EQ(cache.getResidentCount(), 256);
    uint16_t value = 0;
    EXPECT_TRUE(cache.readResident(TerrainTileCache::makeKey(0, 0, 0), 1, 2, value));
    EXPECT_FALSE(cache.readResident(TerrainTileCache::makeKey(1, 0, 0), 1, 2, value));
    readTile(cache, source, TerrainTileCache::makeKey(1, 0, 0));
    EXPECT_EQ(source.m_decodes[TerrainTileCache::makeKey(1, 0, 0)], 2);
}

// Tile footprints in level-0 samples: 256 · 3^L on a side.
TEST(TerrainTileCache, InvalidationEmptiesTheTilesMeetingTheSquare)
{
    struct Case {
        const char* name;
        int32_t x0, y0, size;
        std::vector<uint32_t> emptied;
    };
    const uint32_t a = TerrainTileCache::makeKey(0, 0, 0);  // [0, 256)
    const uint32_t b = TerrainTileCache::makeKey(1, 0, 0);  // [256, 512)
    const uint32_t c = TerrainTileCache::makeKey(5, 5, 0);  // [1280, 1536)
    const uint32_t d = TerrainTileCache::makeKey(1, 0, 1);  // [768, 1536) x [0, 768)
    const uint32_t e = TerrainTileCache::makeKey(0, 0, 4);  // everything
    const Case cases[] = {
        {"inside a", 10, 10, 20, {a, e}},
        {"across a and b", 250, 0, 10, {a, b, e}},
        {"ends where b starts", 200, 0, 56, {a, e}},
        // A tile whose right edge is the square's left edge counts as meeting it.
        {"starts where a ends", 256, 100, 1, {a, b, e}},
        {"inside c", 1300, 1300, 5, {c, e}},
        {"the level-1 tile only", 800, 100, 10, {d, e}},
        {"everything", 0, 0, 8192, {a, b, c, d, e}},
    };
    for (const Case& test : cases) {
        TerrainTileCache cache;
        CountingSource source;
        for (uint32_t key : {a, b, c, d, e})
            readTile(cache, source, key);
        cache.invalidateRect(test.x0, test.y0, test.size);
        for (uint32_t key : {a, b, c, d, e}) {
            uint16_t value = 0;
            const bool emptied = std::find(test.emptied.begin(), test.emptied.end(), key) != test.emptied.end();
            EXPECT_EQ(cache.readResident(key, 0, 0, value), !emptied) << test.name << " key " << key;
            readTile(cache, source, key);
            EXPECT_EQ(source.m_decodes[key], emptied ? 2 : 1) << test.name << " key " << key;
        }
    }
}

// A reader holding a tile keeps it: an invalidation returns only after the reader lets it go, and
// the tile decodes again afterwards.
TEST(TerrainTileCache, InvalidationWaitsForTheReader)
{
    TerrainTileCache cache;
    CountingSource source;
    const uint32_t key = TerrainTileCache::makeKey(3, 4, 0);
    const int32_t entry = cache.acquire(key, source);
    std::atomic<bool> done{false};
    std::thread invalidator([&] {
        cache.invalidateRect(0, 0, 8192);
        done = true;
    });
    // The held samples stay readable and unchanged whatever the invalidator has got to.
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(cache.getSamples(entry)[i], CountingSource::valueOf(key));
    EXPECT_FALSE(done.load());
    cache.release(entry);
    invalidator.join();
    EXPECT_TRUE(done.load());
    readTile(cache, source, key);
    EXPECT_EQ(source.m_decodes[key], 2);
}

} // namespace tilecachetest
