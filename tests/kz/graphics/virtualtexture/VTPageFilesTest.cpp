/*
 * Checks how page files are opened, searched, read and inflated. open(world) merges a terrain
 * header and the objects header into one table sorted by key; findPage turns a page into an index
 * in that table plus flags; readPage fetches the stored bytes for the index and inflatePage
 * unpacks them. The fixture's load runs the last three in that order, so open must come first. The
 * tests at the end need no fixture: they write their own broken headers or deflate their own
 * streams.
 */
#include "kz/graphics/virtualtexture/kzVTPageFiles.h"

#include "kz/compression/kzCompressorZLIB.h"
#include "tests/kz/graphics/virtualtexture/VTTestKit.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using kz::graphics::engine::VTPageFiles;
using vttest::key;
using vttest::pageBytes;
using vttest::VTPageId;

constexpr uint32_t kStored = VTPageFiles::kFlagStored;
constexpr uint32_t kCompose = VTPageFiles::kFlagCompose;
constexpr uint32_t kNotFound = VTPageFiles::kNotFound;

class PageFilesTest : public testing::Test {
protected:
    // The page's bytes as read and inflated; empty when nothing was read.
    std::vector<uint8_t> load(const VTPageFiles& files, VTPageId page)
    {
        const uint32_t found = files.findPage(page);
        // The 0xEE and 0x55 fills make untouched memory visible: a page that compares equal to
        // zeros was really written as zeros, not left over from a fresh buffer.
        std::vector<uint8_t> stored(VTPageFiles::kMaxStoredBytes, 0xEE);
        // findPage packs flags beside the index, so the mask has to come off before the index is
        // used.
        const uint32_t size = files.readPage(found & VTPageFiles::kIndexMask, stored.data());
        std::vector<uint8_t> inflated(VTPageFiles::kPageBytes, 0x55);
        // The result is dropped on purpose of the comparison: a failed page still comes back as
        // kPageBytes bytes, all zero.
        VTPageFiles::inflatePage(stored.data(), size, inflated.data());
        return inflated;
    }

    zvtest::LogCapture m_log;
    // Nothing hands this manager to VTPageFiles, which the tests build without arguments, so it
    // has to exist before a test calls open.
    vttest::PageFileManager m_files;
};

// Keys order by level, then y, then x, as the level sits in the highest bits. {4, 4, 3} is in both
// headers: the objects entry (file 4) comes before the terrain entry (file 0).
TEST_F(PageFilesTest, TheHeadersMergeByKeyWithObjectsFirstOnEqualKeys)
{
    VTPageFiles files;
    files.open(0);
    struct Entry {
        uint32_t key;
        uint8_t file;
        uint32_t locationHighBits;
        uint16_t size;
    };
    // Sizes of 0 are not checked.
    const Entry expected[] = {
        {key(7, 0, 3), 17, 0, 0},
        {key(6, 1, 3), 0, 0, 8193},
        {key(1, 2, 3), 0, 1u << 30, 0},
        {key(4, 4, 3), 4, 0, 0},
        {key(4, 4, 3), 0, 0, 0},
        {key(2, 5, 3), 3, 0, 0},
        {key(6, 5, 3), 4, 0, 0},
        {key(5, 6, 3), 255, 0, 0},
        {key(0, 7, 3), 17, 0, 0},
        {key(7, 7, 3), 254, 0, 0},
        {key(2, 2, 7), 0, 1u << 31, 0},
        {key(3, 3, 8), 17, 1u << 31, 0},
        {key(9, 9, 8), 17, 0, 0},
    };
    ASSERT_EQ(files.getCount(), std::size(expected));
    for (uint32_t i = 0; i < files.getCount(); ++i) {
        EXPECT_EQ(files.keyAt(i), expected[i].key) << i;
        EXPECT_EQ(files.fileAt(i), expected[i].file) << i;
        // Only the top two location bits are compared; the offset below them is left to the tests
        // that read the pages.
        EXPECT_EQ(files.locationAt(i) & 0xC0000000u, expected[i].locationHighBits) << i;
        if (expected[i].size != 0) {
            EXPECT_EQ(files.sizeAt(i), expected[i].size) << i;
        }
    }
}

// The expected indices are positions in the merged table of the test above: {5, 6, 3} is entry 7
// and {3, 3, 8} is entry 11, counting both entries of {4, 4, 3}.
TEST_F(PageFilesTest, FindPageAnswersIndexAndFlags)
{
    VTPageFiles files;
    files.open(0);
    struct Case {
        VTPageId page;
        uint32_t expected;
    };
    const Case cases[] = {
        {{5, 6, 3}, 7 | kStored},
        {{7, 0, 3}, 0 | kStored},
        {{9, 9, 8}, 12 | kStored},
        // Stored as a base to compose on.
        {{3, 3, 8}, 11 | kStored | kCompose},
        // Below level 8 the compose bit is not looked at.
        {{2, 2, 7}, 10 | kStored},
        // Missing: coarse pages are still baked, fine ones composed from scratch.
        {{3, 3, 3}, kNotFound | kStored},
        {{1, 1, 8}, kNotFound | kCompose},
        {{1, 1, 12}, kNotFound | kCompose},
        {{0, 0, 13}, kNotFound | kCompose},
    };
    for (const Case& c : cases)
        EXPECT_EQ(files.findPage(c.page), c.expected) << c.page.x << "," << c.page.y << "," << c.page.level;
}

// The expected bytes are built from the page's key and its source, so they tie each page to one
// entry and one set of files. {1, 2, 3} has location bit 30 set, {2, 2, 7} and {3, 3, 8} have bit
// 31.
TEST_F(PageFilesTest, StoredPagesInflateToTheirLayers)
{
    VTPageFiles files;
    files.open(0);
    struct Case {
        VTPageId page;
        uint8_t source;
    };
    // Location bits 30 and 31 never move the offset.
    const Case cases[] = {{{5, 6, 3}, vttest::kTerrainWorld0}, {{1, 2, 3}, vttest::kTerrainWorld0},
        {{2, 2, 7}, vttest::kTerrainWorld0}, {{3, 3, 8}, vttest::kTerrainWorld0}, {{9, 9, 8}, vttest::kTerrainWorld0},
        {{6, 5, 3}, vttest::kObjects}, {{7, 7, 3}, vttest::kObjects}};
    for (const Case& c : cases)
        EXPECT_TRUE(load(files, c.page) == pageBytes(c.page.key(), c.source)) << c.page.x << "," << c.page.y;
}

TEST_F(PageFilesTest, DamagedPagesReadAsZero)
{
    VTPageFiles files;
    files.open(0);
    const std::vector<uint8_t> zero(VTPageFiles::kPageBytes, 0);
    // Oversize, missing data file, stream cut short, read past the end, not in the headers.
    for (const VTPageId page : {VTPageId{6, 1, 3}, VTPageId{2, 5, 3}, VTPageId{7, 0, 3}, VTPageId{0, 7, 3},
             VTPageId{3, 3, 3}})
        EXPECT_TRUE(load(files, page) == zero) << page.x << "," << page.y;
    std::vector<uint8_t> stored(VTPageFiles::kMaxStoredBytes);
    // Three of the damaged pages already fail in readPage, which returns 0. {7, 0, 3} is missing
    // here because its stream is cut short, which shows only when it is inflated.
    EXPECT_EQ(files.readPage(files.findPage({6, 1, 3}) & VTPageFiles::kIndexMask, stored.data()), 0u);
    EXPECT_EQ(files.readPage(files.findPage({2, 5, 3}) & VTPageFiles::kIndexMask, stored.data()), 0u);
    EXPECT_EQ(files.readPage(files.findPage({0, 7, 3}) & VTPageFiles::kIndexMask, stored.data()), 0u);
    EXPECT_EQ(files.readPage(kNotFound, stored.data()), 0u);
    EXPECT_FALSE(files.hasDataFile(3));
    // File 17 is there although {7, 0, 3} and {0, 7, 3} in it are damaged: damage belongs to the
    // entry, and {9, 9, 8} from the same file still loads.
    EXPECT_TRUE(files.hasDataFile(17));
}

TEST_F(PageFilesTest, WorldOneReadsItsOwnTerrainFiles)
{
    VTPageFiles files;
    files.open(1);
    // Three objects pages, {4, 4, 3}, {6, 5, 3} and {7, 7, 3}, are shared with world 0; the
    // terrain of world 1 adds {1, 2, 3} and {3, 1, 3}.
    EXPECT_EQ(files.getCount(), 5u);
    EXPECT_TRUE(load(files, {1, 2, 3}) == pageBytes(key(1, 2, 3), vttest::kTerrainWorld1));
    EXPECT_TRUE(load(files, {3, 1, 3}) == pageBytes(key(3, 1, 3), vttest::kTerrainWorld1));
    EXPECT_TRUE(load(files, {6, 5, 3}) == pageBytes(key(6, 5, 3), vttest::kObjects));
    // This page comes from the terrain of world 0, so finding it here would mean that entries of
    // the earlier world leaked in.
    EXPECT_EQ(files.findPage({5, 6, 3}), kNotFound | kStored);
    // Back to world 0.
    files.open(0);
    // Opening again on the same object must replace the table and the data files, not add to them.
    EXPECT_TRUE(load(files, {1, 2, 3}) == pageBytes(key(1, 2, 3), vttest::kTerrainWorld0));
}

// After the two headers, the cell at a column and row is name 2 + row * 16 + column. Terrain fills
// columns 0 to 3 of rows 0 to 3, objects the rest, except that the last two cells, 254 and 255,
// hold the upper files instead of 14_15 and 15_15.
TEST_F(PageFilesTest, OpenReadsTheHeadersThenTheGridRowByRow)
{
    struct Case {
        uint32_t world;
        const char* terrainHeader;
        const char* firstGridFile;
        const char* upperTerrain;
        const char* lastTerrainCell;
    };
    const Case cases[] = {
        {0, "vtex/vtex_terrain.raw.hdr", "vtex/vtex_terrain_0_0.raw", "vtex/vtex_upper_terrain.raw",
            "vtex/vtex_terrain_3_3.raw"},
        {1, "vtex/vtex_terrain2.raw.hdr", "vtex/vtex_terrain2_0_0.raw", "vtex/vtex_upper_terrain2.raw",
            "vtex/vtex_terrain2_3_3.raw"},
        {2, "vtex/vtex_terrain3.raw.hdr", "vtex/vtex_terrain3_0_0.raw", "vtex/vtex_upper_terrain3.raw",
            "vtex/vtex_terrain3_3_3.raw"},
    };
    for (const Case& c : cases) {
        VTPageFiles files;
        m_files.get().setRecordOpenedFiles(true);
        files.open(c.world);
        kz::List<kz::String> opened;
        m_files.get().getOpenedFiles(opened);
        m_files.get().setRecordOpenedFiles(false);
        std::vector<std::string> names;
        for (int32_t i = 0; i < opened.getCount(); ++i)
            names.emplace_back(opened.nodeAt(i)->m_value.getData());
        // Checked with ASSERT because the indices below run up to 257. Files that fail to open are
        // listed too: cell 3 has no data file in world 0, yet all 256 cells are counted.
        ASSERT_EQ(names.size(), 2u + 256u) << c.world;
        EXPECT_EQ(names[0], c.terrainHeader);
        EXPECT_EQ(names[1], "vtex/vtex_objects.raw.hdr");
        EXPECT_EQ(names[2], c.firstGridFile);
        EXPECT_EQ(names[2 + 3 * 16 + 3], c.lastTerrainCell);
        EXPECT_EQ(names[2 + 4 * 16], "vtex/vtex_objects_0_4.raw");
        // The first objects file of the grid comes after the four terrain columns of row 0.
        EXPECT_EQ(names[2 + 4], "vtex/vtex_objects_4_0.raw");
        EXPECT_EQ(names[2 + 16 * 15 + 13], "vtex/vtex_objects_13_15.raw");
        EXPECT_EQ(names[2 + 254], "vtex/vtex_upper_objects.raw");
        EXPECT_EQ(names[2 + 255], c.upperTerrain);
        for (const std::string& name : names) {
            EXPECT_NE(name, "vtex/vtex_objects_14_15.raw");
            EXPECT_NE(name, "vtex/vtex_objects_15_15.raw");
        }
    }
}

// A header is a four-byte count, low byte first, then entries of 11 bytes that start with the key,
// also low byte first. A count that doesn't fit the file discards the whole header, even the
// entries that are present.
TEST(PageFileHeadersTest, BrokenHeadersReadAsEmpty)
{
    struct Case {
        const char* name;
        std::string bytes;
    };
    auto entry = [](uint32_t k) {
        std::string bytes(11, '\0');
        for (int i = 0; i < 4; ++i)
            bytes[size_t(i)] = char(k >> (8 * i));
        return bytes;
    };
    auto count = [](int32_t n) {
        std::string bytes(4, '\0');
        for (int i = 0; i < 4; ++i)
            bytes[size_t(i)] = char(uint32_t(n) >> (8 * i));
        return bytes;
    };
    // The first case claims 33 bytes of entries but has 22. The huge count times 11 overflows 32
    // bits, so a size check in 32-bit arithmetic could be fooled. The short count passes its
    // length because the literal contains a zero byte.
    const Case cases[] = {
        {"count past the file", count(3) + entry(1) + entry(2)},
        {"negative count", count(-1) + entry(1)},
        {"huge count", count(0x7FFFFFFF) + entry(1)},
        {"short count", std::string("\x01\x00", 2)},
        {"empty file", std::string()},
    };
    for (const Case& c : cases) {
        zvtest::LogCapture log;
        zvtest::ScratchFolder folder("vtex-broken");
        folder.write("vtex/vtex_terrain.raw.hdr", c.bytes);
        // The objects header stays valid, so the single page found shows that a broken terrain
        // header doesn't spoil the merge.
        folder.write("vtex/vtex_objects.raw.hdr", count(1) + entry(key(1, 1, 1)));
        vttest::PageFileManager manager(folder.path());
        VTPageFiles files;
        files.open(0);
        ASSERT_EQ(files.getCount(), 1u) << c.name;
        EXPECT_EQ(files.keyAt(0), key(1, 1, 1)) << c.name;
        EXPECT_EQ(files.findPage({1, 1, 1}), 0 | kStored) << c.name;
        if (!c.bytes.empty()) {
            EXPECT_NE(log.finish().find("reads as empty"), std::string::npos) << c.name;
        }
    }
    // No headers at all.
    zvtest::LogCapture log;
    zvtest::ScratchFolder none("vtex-none");
    vttest::PageFileManager manager(none.path());
    VTPageFiles files;
    files.open(0);
    EXPECT_EQ(files.getCount(), 0u);
    // With an empty table the answer depends on the level alone: level 0 counts as stored, level 9
    // is composed.
    EXPECT_EQ(files.findPage({0, 0, 0}), kNotFound | kStored);
    EXPECT_EQ(files.findPage({0, 0, 9}), kNotFound | kCompose);
}

TEST(PageInflationTest, OnlyAStreamOfExactlyOnePageInflates)
{
    kz::compression::CompressorZLIB zlib;
    auto deflate = [&](const std::vector<uint8_t>& plain) {
        // Deflate can make data slightly larger, hence the spare 1024 bytes.
        std::vector<uint8_t> packed(plain.size() + 1024);
        const int size = zlib.compressToBuffer(plain.data(), int(plain.size()), packed.data(), int(packed.size()), 255,
            kz::compression::kHintInputSize);
        packed.resize(size_t(size > 0 ? size : 0));
        return packed;
    };
    std::vector<uint8_t> page(VTPageFiles::kPageBytes);
    // The shifted term makes neighbouring 512-byte blocks differ: byte 0 is 0, while byte 512 is
    // 3584 + 1, which is 1 in eight bits.
    for (size_t i = 0; i < page.size(); ++i)
        page[i] = uint8_t(i * 7 + (i >> 9));
    std::vector<uint8_t> longer(page);
    // Its first bytes equal the valid page, so a decoder that simply stopped at a full buffer
    // would look right; the stream must still be refused.
    longer.resize(40000, 0x33);
    std::vector<uint8_t> shorter(page.begin(), page.begin() + 100);
    const std::vector<uint8_t> exact = deflate(page);
    std::vector<uint8_t> garbage(exact);
    // Starting at 2 leaves the two bytes of a zlib header alone, so the damage lies in the data
    // behind it.
    for (size_t i = 2; i < garbage.size(); i += 3)
        garbage[i] ^= 0x5A;

    struct Case {
        const char* name;
        std::vector<uint8_t> stored;
        bool inflates;
    };
    const Case cases[] = {
        {"exact", exact, true},
        {"longer", deflate(longer), false},
        {"shorter", deflate(shorter), false},
        {"garbage", garbage, false},
        {"cut", std::vector<uint8_t>(exact.begin(), exact.begin() + long(exact.size() / 2)), false},
        {"empty", {}, false},
    };
    for (const Case& c : cases) {
        // The page is followed by guard bytes that nothing may write.
        std::vector<uint8_t> out(VTPageFiles::kPageBytes + 4096, 0xA5);
        // A refused stream must also leave the page all zero, so no partly decoded texels remain.
        EXPECT_EQ(VTPageFiles::inflatePage(c.stored.data(), uint32_t(c.stored.size()), out.data()), c.inflates) << c.name;
        if (c.inflates) {
            EXPECT_TRUE(std::equal(page.begin(), page.end(), out.begin())) << c.name;
        }
        else
            EXPECT_TRUE(std::all_of(out.begin(), out.begin() + VTPageFiles::kPageBytes, [](uint8_t b) { return b == 0; }))
                << c.name;
        EXPECT_TRUE(std::all_of(out.begin() + VTPageFiles::kPageBytes, out.end(), [](uint8_t b) { return b == 0xA5; }))
            << c.name;
    }
}

} // namespace
