/*
 * Reads height files through TerrainHeightMap and compares the samples with the function that
 * defines the test terrain, at the finest level and at four coarser ones, each three times coarser
 * than the one before. The tests go from plain reads and interpolation to what is resident in the
 * cache, reads over the edge, damaged files and concurrent use. Each map starts with an empty
 * cache and fills it as it is read, so the order of reads within a test decides what a
 * non-blocking query can find.
 */
#include "kz/graphics/engine/terrain/kzTerrainHeightMap.h"

#include "tests/kz/graphics/engine/terrain/TerrainTestKit.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

namespace heightmaptest {

using kz::graphics::engine::CurrentTerrainHeightMap;
using kz::graphics::engine::TerrainHeightMap;
using terraintest::heightFunction;
using terraintest::levelSample;

// The grid has 8192 samples per side, so at this size neighbouring samples lie 0.5 world units
// apart.
constexpr float kSize = 4096.0f;

// World x (or z) of a grid coordinate on the default-size terrain.
float worldOf(float grid)
{
    // Grid 4096 is the world's origin and grid 0 is -2048. Grid 10.25 becomes -4085.75 / 2 =
    // -2042.875; halving is exact in float, so the fractions survive the way there and back.
    return (grid - 4096.0f) * kSize / 8192.0f;
}

float heightOf(float sample)
{
    // The full 16-bit range maps to 0 to 512, with 65535 giving exactly the top.
    return sample / 65535.0f * 512.0f;
}

class HeightMapTest : public testing::Test {
protected:
    // As a fixture member it outlives the maps, which are local to the test bodies.
    terraintest::MountedHeightFiles m_files;
};

TEST_F(HeightMapTest, SamplesOfEveryLevelEqualTheFunction)
{
    TerrainHeightMap map("hm:/terrain.game", nullptr);
    ASSERT_TRUE(map.isValid());
    // The coarse levels as one read each (level 1: 2816 × 2816 across its 121 tiles).
    for (int32_t level = 1; level < 5; ++level) {
        const int32_t side = TerrainHeightMap::getTilesPerSide(level) * 256;
        // Filled with 1, so samples the read leaves out are not hidden by zeros.
        std::vector<uint16_t> samples(size_t(side) * side, 1);
        map.readRect(level, 0, 0, side, samples.data(), side);
        // Wrong samples are counted and checked once per level, as level 1 alone has nearly 8
        // million and a check for each would be slow.
        int64_t wrong = 0;
        // Level 1: every fifth row (and both rows of each tile seam) keeps the check short at -O0.
        for (int32_t b = 0; b < side; ++b) {
            // Rows 255 and 256 of a seam belong to different tiles, so b % 256 is tested for both
            // 255 and 0.
            if (level == 1 && b % 5 != 0 && b % 256 != 0 && b % 256 != 255)
                continue;
            for (int32_t a = 0; a < side; ++a)
                wrong += samples[size_t(b) * side + a] != levelSample(level, a, b) ? 1 : 0;
        }
        EXPECT_EQ(wrong, 0) << "level " << level;
    }
    // Level 0: the tile with the uneven part whole, and a rectangle of 40 × 40 in every tile.
    std::vector<uint16_t> tile(256 * 256);
    // Starts at a multiple of 256 in both directions, so the read covers exactly tile (4, 8).
    map.readRect0(1024, 2048, 256, tile.data(), 256);
    for (int32_t y = 0; y < 256; ++y) {
        for (int32_t x = 0; x < 256; ++x)
            ASSERT_EQ(tile[size_t(y) * 256 + x], heightFunction(1024 + x, 2048 + y)) << x << "," << y;
    }
    std::mt19937 random(7);
    // An offset of at most 215 puts the last of 40 columns at 254, so each rectangle stays inside
    // its own tile.
    std::uniform_int_distribution<int32_t> within(0, 215);
    for (int32_t ty = 0; ty < 32; ++ty) {
        for (int32_t tx = 0; tx < 32; ++tx) {
            const int32_t x0 = tx * 256 + within(random);
            const int32_t y0 = ty * 256 + within(random);
            std::vector<uint16_t> rect(40 * 40);
            map.readRect0(x0, y0, 40, rect.data(), 40);
            for (int32_t y = 0; y < 40; ++y) {
                for (int32_t x = 0; x < 40; ++x)
                    ASSERT_EQ(rect[size_t(y) * 40 + x], heightFunction(x0 + x, y0 + y)) << x0 + x << "," << y0 + y;
            }
            EXPECT_EQ(map.sample(x0 + 3, y0 + 5), heightFunction(x0 + 3, y0 + 5));
        }
    }
}

TEST_F(HeightMapTest, HeightsAreBilinearInsideAndZeroOutside)
{
    TerrainHeightMap map("hm:/terrain.game", nullptr);
    struct Case {
        float gx, gz;
    };
    // Besides plain cells, (1279.5, 2303.5) blends samples from four tiles, since 1280 and 2304
    // are multiples of 256, and (8190.5, 8190.75) lies in the last cell that still has a neighbour
    // on each side.
    const Case inside[] = {{0.0f, 0.0f}, {10.25f, 20.75f}, {1100.5f, 2100.125f}, {1279.5f, 2303.5f},
        {4096.0f, 4096.0f}, {8190.5f, 8190.75f}, {5000.875f, 12.5f}};
    for (const Case& c : inside) {
        const int32_t i = int32_t(c.gx);
        const int32_t j = int32_t(c.gz);
        const float fx = c.gx - float(i);
        const float fz = c.gz - float(j);
        // The weights of the four corners add up to 1. For (10.25, 20.75) they are 0.1875 for (10,
        // 20), 0.0625 for (11, 20), 0.1875 for (11, 21) and 0.5625 for (10, 21).
        const float expected = heightOf(heightFunction(i, j) * (1 - fx) * (1 - fz) + heightFunction(i + 1, j) * fx * (1 - fz)
            + heightFunction(i + 1, j + 1) * fx * fz + heightFunction(i, j + 1) * (1 - fx) * fz);
        EXPECT_NEAR(map.getHeightAt(worldOf(c.gx), worldOf(c.gz), kSize, true), expected, 1e-3) << c.gx << "," << c.gz;
        // The sample query does not blend: it takes the corner with the lower coordinates.
        EXPECT_NEAR(map.getSampleHeightAt(worldOf(c.gx), worldOf(c.gz), kSize, true), heightOf(heightFunction(i, j)), 1e-3);
    }
    // Grid 8191 already counts as outside, because blending there would need column 8192. At -0.25
    // a plain conversion to int would give column 0, so the sign has to be tested before
    // truncating.
    const Case outside[] = {{8191.0f, 100.0f}, {100.0f, 8191.0f}, {8191.5f, 8191.5f}, {-0.25f, 100.0f},
        {100.0f, -3.0f}, {9000.0f, 9000.0f}};
    for (const Case& c : outside) {
        EXPECT_EQ(map.getHeightAt(worldOf(c.gx), worldOf(c.gz), kSize, true), 0.0f) << c.gx << "," << c.gz;
        EXPECT_EQ(map.getHeightAt(worldOf(c.gx), worldOf(c.gz), kSize, false), 0.0f) << c.gx << "," << c.gz;
        EXPECT_EQ(map.getSampleHeightAt(worldOf(c.gx), worldOf(c.gz), kSize, true), 0.0f) << c.gx << "," << c.gz;
    }
    // Another terrain size scales the grid.
    EXPECT_NEAR(map.getHeightAt(100.0f, 50.0f, 2048.0f, true), heightOf(heightFunction(4096 + 400, 4096 + 200)), 1e-3);
}

TEST_F(HeightMapTest, NonBlockingQueriesFallBackToCoarserResidentLevels)
{
    TerrainHeightMap map("hm:/terrain.game", nullptr);
    const int32_t i = 3000;
    const int32_t j = 5000;
    // Nothing has been read yet, so a non-blocking query finds no level and answers 0.
    EXPECT_EQ(map.sampleResident(i, j), 0);
    EXPECT_EQ(map.getHeightAt(worldOf(float(i)), worldOf(float(j)), kSize, false), 0.0f);

    // Only level 4 resident: the coarsest sample.
    uint16_t one = 0;
    // The value read is not used; the read is there to make the tile resident. Levels are loaded
    // from coarse to fine, because a finer one, once present, hides the coarser ones.
    map.readRect(4, 0, 0, 1, &one, 1);
    // Each level divides the coordinates by 3, so level 4 divides by 81: (3000, 5000) becomes (37,
    // 61).
    EXPECT_EQ(map.sampleResident(i, j), levelSample(4, i / 81, j / 81));
    // Level 2 too: the finer of the two.
    map.readRect(2, i / 9, j / 9, 1, &one, 1);
    // Level 2 divides by 9, giving (333, 555), which is preferred to level 4 although both are
    // resident.
    EXPECT_EQ(map.sampleResident(i, j), levelSample(2, i / 9, j / 9));
    // Level 0: the sample itself; the blocking query agrees.
    EXPECT_EQ(map.sample(i, j), heightFunction(i, j));
    // The blocking sample above loaded the level 0 tile, so the non-blocking query now finds the
    // exact value.
    EXPECT_EQ(map.sampleResident(i, j), heightFunction(i, j));
    EXPECT_EQ(map.getSampleHeightAt(worldOf(float(i)), worldOf(float(j)), kSize, false), heightOf(heightFunction(i, j)));

    map.invalidateAll();
    EXPECT_EQ(map.sampleResident(i, j), 0);
    EXPECT_EQ(map.getCache().getResidentCount(), 0);
}

TEST_F(HeightMapTest, ReadsOverTheEdgeWriteZeros)
{
    TerrainHeightMap map("hm:/terrain.game", nullptr);
    struct Case {
        int32_t level, x0, y0, n;
    };
    // Over the far edges, over the near edges with just 20 rows inside, a 3 × 3 square at a corner
    // where two samples exist, and two rectangles on coarser levels.
    const Case cases[] = {{0, 8100, 8150, 200}, {0, -70, -300, 320}, {0, -1, 8191, 3}, {1, 2700, -5, 150},
        {4, -10, -10, 300}};
    for (const Case& c : cases) {
        const int32_t side = TerrainHeightMap::getTilesPerSide(c.level) * 256;
        // The rows are 7 values longer than the read. Those extra values must keep 0xBEEF, which
        // shows that the read writes n values per row and steps by the stride.
        const int32_t stride = c.n + 7;
        std::vector<uint16_t> out(size_t(stride) * c.n, 0xBEEF);
        map.readRect(c.level, c.x0, c.y0, c.n, out.data(), stride);
        for (int32_t y = 0; y < c.n; ++y) {
            for (int32_t x = 0; x < stride; ++x) {
                const int32_t a = c.x0 + x;
                const int32_t b = c.y0 + y;
                uint16_t expected = 0xBEEF;
                if (x < c.n)
                    expected = a >= 0 && b >= 0 && a < side && b < side ? levelSample(c.level, a, b) : 0;
                ASSERT_EQ(out[size_t(y) * stride + x], expected) << c.level << ": " << a << "," << b;
            }
        }
    }
}

TEST_F(HeightMapTest, AZeroResidualTileHolds32)
{
    TerrainHeightMap map("hm:/zero_tile.game", nullptr);
    // Starts at 0, so the 32s can only come from the read.
    std::vector<uint16_t> tile(256 * 256, 0);
    map.readRect0(0, 0, 256, tile.data(), 256);
    for (uint16_t value : tile)
        ASSERT_EQ(value, 32);
    // Column 256 is the first of the next tile, which must be unaffected.
    EXPECT_EQ(map.sample(256, 0), heightFunction(256, 0));
}

TEST_F(HeightMapTest, ATileThatDoesNotInflateReadsZeroAndIsLoggedOnce)
{
    zvtest::LogCapture capture;
    TerrainHeightMap map("hm:/bad_tile.game", nullptr);
    EXPECT_EQ(map.sample(256 + 10, 20), 0);
    // Emptying the cache forces the second sample to load the tile again, so the single log entry
    // checked below is not just the effect of a cached result.
    map.invalidateAll();
    EXPECT_EQ(map.sample(256 + 11, 21), 0);
    // Column 10 lies in the neighbouring tile, which still reads correctly from the same file.
    EXPECT_EQ(map.sample(10, 20), heightFunction(10, 20));
    const std::string log = capture.finish();
    EXPECT_EQ(zvtest::countInLog(log, "does not inflate"), 1) << log;
}

TEST_F(HeightMapTest, FilesThatFailTheChecksReadAsOutsideTheTerrain)
{
    for (const char* name : {"hm:/unordered.game", "hm:/short.game", "hm:/missing.game", "hm:/../outside.game"}) {
        // The capture starts before the map is constructed, so messages from opening the file are
        // caught too.
        zvtest::LogCapture capture;
        TerrainHeightMap map(name, nullptr);
        EXPECT_FALSE(map.isValid()) << name;
        EXPECT_EQ(map.sample(100, 100), 0) << name;
        EXPECT_EQ(map.getHeightAt(10.0f, 10.0f, kSize, true), 0.0f) << name;
        uint16_t out[4] = {1, 1, 1, 1};
        map.readRect0(0, 0, 2, out, 2);
        // The values are unsigned and added as int, so a sum of 0 means that each of the four was
        // overwritten with 0.
        EXPECT_EQ(out[0] + out[1] + out[2] + out[3], 0) << name;
        const std::string log = capture.finish();
        EXPECT_NE(log.find("Terrain height file"), std::string::npos) << name << ": " << log;
    }
}

TEST_F(HeightMapTest, TheCurrentMapIsTheNewestAndClearedWhenDestroyed)
{
    auto first = std::make_unique<TerrainHeightMap>("hm:/terrain.game", nullptr);
    EXPECT_EQ(CurrentTerrainHeightMap().get(), first.get());
    auto second = std::make_unique<TerrainHeightMap>("hm:/zero_tile.game", nullptr);
    EXPECT_EQ(CurrentTerrainHeightMap().get(), second.get());
    first.reset();
    // Destroying a map that is no longer the current one must leave the newer one in place.
    EXPECT_EQ(CurrentTerrainHeightMap().get(), second.get());
    second.reset();
    EXPECT_EQ(CurrentTerrainHeightMap().get(), nullptr);
}

// Eight readers, blocking and not, over more tiles than the cache holds while a ninth thread
// empties squares: every value is the function's, or for a non-blocking read a coarser level's
// sample or 0.
TEST_F(HeightMapTest, ConcurrentReadersAndInvalidationSeeOnlyWholeTiles)
{
    TerrainHeightMap map("hm:/terrain.game", nullptr);
    std::atomic<bool> stop{false};
    std::atomic<int64_t> failures{0};
    std::atomic<int64_t> reads{0};
    auto acceptableResident = [](int32_t i, int32_t j, uint16_t value) {
        // A zero passes because no level may be resident at that moment.
        if (value == 0)
            return true;
        int32_t a = i, b = j;
        // Repeated division matches the levels: 3000 goes to 1000, 333, 111 and 37. Any level is
        // accepted, as the invalidator may drop the finer ones at any time.
        for (int32_t level = 0; level < 5; ++level, a /= 3, b /= 3) {
            if (value == levelSample(level, a, b))
                return true;
        }
        return false;
    };
    std::vector<std::thread> readers;
    for (int32_t t = 0; t < 8; ++t) {
        // t is captured by value because the loop goes on changing it; the rest is shared by
        // reference. Each thread has its own generator, since those must not be shared without a
        // lock.
        readers.emplace_back([&, t] {
            std::mt19937 random(100 + t);
            // 324 tiles' worth of area: more than the cache's 256 entries.
            std::uniform_int_distribution<int32_t> coordinate(0, 18 * 256 - 1);
            for (int32_t n = 0; n < 600; ++n) {
                const int32_t i = coordinate(random);
                const int32_t j = coordinate(random);
                // Adding t puts neighbouring threads out of step, so blocking and non-blocking
                // reads are mixed in time as well as within a thread.
                if ((n + t) % 2 == 0) {
                    if (map.sample(i, j) != heightFunction(i, j))
                        ++failures;
                } else {
                    const uint16_t value = map.sampleResident(i, j);
                    if (!acceptableResident(i, j, value))
                        ++failures;
                }
                ++reads;
            }
        });
    }
    std::thread invalidator([&] {
        std::mt19937 random(99);
        std::uniform_int_distribution<int32_t> coordinate(0, 18 * 256 - 1);
        // A square of 300 is wider than a tile, so it reaches into at least two tiles in each
        // direction.
        while (!stop.load())
            map.invalidateRect(coordinate(random), coordinate(random), 300);
    });
    // The readers are joined before stop is set, so invalidation goes on for as long as they run.
    // The last join keeps the map alive until no thread uses it.
    for (std::thread& reader : readers)
        reader.join();
    stop = true;
    invalidator.join();
    EXPECT_EQ(failures.load(), 0);
    // 4800 reads show that no reader ended early, without which zero failures would prove little.
    EXPECT_EQ(reads.load(), 8 * 600);
}

} // namespace heightmaptest
