#include "kz/graphics/virtualtexture/kzVTLoader.h"

#include "kz/graphics/engine/terrain/kzTerrainHeightMap.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/kzTextureData.h"
#include "kz/graphics/virtualtexture/kzVTPageTable.h"
#include "tests/kz/graphics/engine/terrain/TerrainTestKit.h"
#include "tests/kz/graphics/virtualtexture/VTTestKit.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using kz::graphics::engine::VTLoader;
using kz::graphics::engine::VTPageId;
using kz::graphics::engine::VTPageMapping;

TEST(DetailWindowTest, PagesResolveToTheirBaseAndMapping)
{
    struct Case {
        VTPageId page;
        int32_t focusX; // terrain texels
        int32_t focusY;
        VTPageId base;
        VTPageMapping mapping;
    };
    const std::vector<Case> cases = {
        // The window's first page, and the pages just outside it.
        {{512, 0, 11}, 0, 0, {0, 0, 13}, {0, 0, 0.125f}},
        {{511, 0, 11}, 0, 0, {511, 0, 11}, {65408, 0, 1.0f}},
        {{0, 512, 11}, 0, 0, {0, 512, 11}, {0, 65536, 1.0f}},
        {{1024, 0, 11}, 0, 0, {1024, 0, 11}, {131072, 0, 1.0f}},
        {{5, 6, 3}, 5000, 5000, {5, 6, 3}, {5 * 32768, 6 * 32768, 256.0f}},
        // Level 8 stands on the terrain page of level 11 under it; level 7 on level 10.
        {{64, 0, 8}, 0, 0, {0, 0, 11}, {0, 0, 1.0f}},
        {{65, 3, 8}, 20000, 10000, {129, 67, 11}, {16512, 8576, 1.0f}},
        {{33, 1, 7}, 0, 0, {1, 1, 10}, {256, 256, 2.0f}},
        {{4, 0, 3}, 0, 0, {4, 0, 3}, {131072, 0, 256.0f}},
        // Level 9 and finer compose from no page.
        {{128, 0, 9}, 0, 0, {0, 0, 13}, {0, 0, 0.5f}},
        {{129, 2, 9}, 30000, 30000, {0, 0, 13}, {64 + 8192 + 24576, 128 + 8192 + 24576, 0.5f}},
        // The wrap on both sides of 4096 texels into the window period.
        {{512, 0, 11}, 4000, 4095, {0, 0, 13}, {0, 0, 0.125f}},
        {{512, 0, 11}, 4200, 4096, {0, 0, 13}, {8192, 8192, 0.125f}},
        {{1000, 500, 11}, 4000, 4000, {0, 0, 13}, {7808, 8000, 0.125f}},
        // A focus left of the terrain maps below texel 0, which wraps far outside it.
        {{512, 0, 11}, -5000, 0, {0, 0, 13}, {uint32_t(-8192), 0, 0.125f}},
    };
    for (const Case& c : cases) {
        VTPageId base;
        VTPageMapping mapping;
        VTLoader::resolvePageAt(c.page, float(c.focusX) / 32768.0f, float(c.focusY) / 32768.0f, base, mapping);
        const std::string where = std::to_string(c.page.x) + "," + std::to_string(c.page.y) + "," +
            std::to_string(c.page.level) + " focus " + std::to_string(c.focusX);
        EXPECT_TRUE(base == c.base) << where << ": " << base.x << "," << base.y << "," << base.level;
        EXPECT_EQ(mapping.x, c.mapping.x) << where;
        EXPECT_EQ(mapping.y, c.mapping.y) << where;
        EXPECT_EQ(mapping.scale, c.mapping.scale) << where;
    }
}

} // namespace

namespace {

using kz::graphics::engine::TerrainHeightMap;
using kz::graphics::engine::VTPageTable;

constexpr uint32_t kSide = VTLoader::kSampleSide;

// The samples a page must get: the fixture's level-0 heights from (cx, cy), n × n, 0 elsewhere.
std::vector<uint16_t> expectedSamples(int32_t cx, int32_t cy, int32_t n)
{
    std::vector<uint16_t> samples(kSide * kSide, 0);
    for (int32_t r = 0; r < n; ++r) {
        for (int32_t c = 0; c < n; ++c)
            samples[size_t(r) * kSide + size_t(c)] = terraintest::heightFunction(cx + c, cy + r);
    }
    return samples;
}

class PageSamplesTest : public testing::Test {
protected:
    zvtest::LogCapture m_log;
    terraintest::MountedHeightFiles m_heights;
};

TEST_F(PageSamplesTest, AComposedPageReadsTheGroundUnderItWithItsBorder)
{
    struct Case {
        VTPageId page;
        int32_t focusX;
        int32_t focusY;
        int32_t cx; // -1: nothing is read
        int32_t cy;
        int32_t n;
    };
    const std::vector<Case> cases = {
        {{3, 5, 11}, 0, 0, 47, 79, 19},
        {{2, 3, 8}, 0, 0, 254, 382, 134},
        // A window page over the ground near the focus.
        {{512, 0, 11}, 20000, 10000, 2047, 1023, 5},
        {{130, 3, 9}, 20000, 10000, 2063, 1047, 11},
        // Outside the terrain: object pages, and window ground left of the terrain.
        {{1500, 1500, 11}, 0, 0, -1, 0, 0},
        {{512, 0, 11}, -5000, 0, -1, 0, 0},
    };
    TerrainHeightMap map("hm:/terrain.game", nullptr);
    ASSERT_TRUE(map.isValid());
    std::vector<uint16_t> samples(kSide * kSide);
    for (const Case& c : cases) {
        VTPageId base;
        VTPageMapping mapping;
        VTLoader::resolvePageAt(c.page, float(c.focusX) / 32768.0f, float(c.focusY) / 32768.0f, base, mapping);
        std::fill(samples.begin(), samples.end(), uint16_t(7));
        VTLoader::readPageSamples(mapping, samples.data());
        const std::vector<uint16_t> expected = c.cx < 0 ? std::vector<uint16_t>(kSide * kSide, 0)
                                                        : expectedSamples(c.cx, c.cy, c.n);
        EXPECT_TRUE(samples == expected) << c.page.x << "," << c.page.y << "," << c.page.level;
    }
    // A mapping that would read more than 146 samples a row (only inconsistent page files ask
    // for one) reads nothing.
    VTLoader::readPageSamples({1024, 1024, 16.0f}, samples.data());
    EXPECT_TRUE(samples == std::vector<uint16_t>(kSide * kSide, 0));
}

TEST_F(PageSamplesTest, WithoutAHeightMapTheSamplesStayCleared)
{
    std::vector<uint16_t> samples(kSide * kSide, 7);
    VTLoader::readPageSamples({384, 640, 1.0f}, samples.data());
    EXPECT_TRUE(samples == std::vector<uint16_t>(kSide * kSide, 0));
}

TEST_F(PageSamplesTest, TheVTDynamicStepFillsTheStagingTextureTheUploadWrites)
{
    vttest::SoftwareTextureServices textures;
    TerrainHeightMap map("hm:/terrain.game", nullptr);
    VTPageTable table;
    VTLoader loader(table);
    const std::vector<VTPageId> pages = {{3, 5, 11}, {1500, 1500, 11}, {3, 5, 11}};
    for (size_t i = 0; i < pages.size(); ++i) {
        // The third request reuses the page after one outside the terrain: it reads afresh.
        table.requestPage(pages[i]);
        loader.getRequestRing().push(pages[i]);
        loader.queueRequests();
        ASSERT_TRUE(loader.runStep(VTLoader::WorkerDynamic));
        EXPECT_EQ(loader.renderLoadedPages(), 1u);
        kz::graphics::TextureData* data = loader.getDynamicStagingTexture(uint32_t(i))->getData();
        uint32_t pitch = 0;
        const uint8_t* pixels = data->lockLevel(0, &pitch, 0);
        ASSERT_NE(pixels, nullptr);
        std::vector<uint16_t> uploaded(kSide * kSide);
        for (uint32_t row = 0; row < kSide; ++row)
            std::memcpy(uploaded.data() + row * kSide, pixels + size_t(row) * pitch, kSide * 2);
        data->unlockLevel(0);
        const std::vector<uint16_t> expected =
            i == 1 ? std::vector<uint16_t>(kSide * kSide, 0) : expectedSamples(47, 79, 19);
        EXPECT_TRUE(uploaded == expected) << i;
    }
}

} // namespace
