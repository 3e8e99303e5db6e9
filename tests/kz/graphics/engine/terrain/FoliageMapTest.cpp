/*
 * Checks how FoliageMap stores cells: decoding compressed streams into records, editing, packing
 * heights, trimming the record cache and the round trip through compress, save and load. A cell
 * holds a 16-bit entry count, the two half-float limits of its height range, one 16-bit entry per
 * type and then one 32-bit word per instance. prepareCell has to run before a record can be read,
 * and the helpers below then take the record's bytes apart. The input for the loading tests comes
 * from a Python script, so decoding is checked against data that the map's own compressor did not
 * write.
 */
#include "kz/graphics/engine/terrain/kzFoliageMap.h"

#include "kz/base/kzMemoryStream.h"
#include "kz/graphics/engine/terrain/kzTerrainHeightMap.h"
#include "kz/graphics/engine/terrain/kzTerrainObject.h"
#include "kz/graphics/kzHalfFloat.h"
#include "tests/kz/graphics/engine/terrain/TerrainTestKit.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace foliagemaptest {

using kz::graphics::engine::FoliageCellRecord;
using kz::graphics::engine::FoliageInstance;
using kz::graphics::engine::FoliageInstanceIterator;
using kz::graphics::engine::FoliageMap;
using kz::graphics::engine::TerrainObject;

// Runs the generator script on first use and keeps its bytes for the later tests. It needs python3
// and the source tree. If no bytes were read the vector stays empty, so the next call runs the
// script again.
const std::vector<uint8_t>& foliageFile()
{
    static std::vector<uint8_t> s_bytes;
    if (s_bytes.empty()) {
        zvtest::ScratchFolder folder("foliage-files");
        const std::string script
            = (std::filesystem::path(ZV_SOURCE_DIR) / "tests/kz/graphics/engine/terrain/foliage_files.py").string();
        // The quotes keep a path with spaces together as one shell argument.
        const std::string command = "python3 '" + script + "' '" + folder.path() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        std::ifstream in(folder.path() + "/foliage.raw", std::ios::binary);
        s_bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    return s_bytes;
}

uint16_t word16(const FoliageCellRecord& record, int32_t offset)
{
    // Puts the value together from single bytes, low byte first, so neither the host's byte order
    // nor an odd offset matters. The bytes 03 04 give 0x0403.
    return uint16_t(record.m_data[offset] | (record.m_data[offset + 1] << 8));
}

// Instance words start at 6 + 2n, which is not a multiple of 4 when n is even, so they are read in
// halves and not through a 32-bit pointer.
uint32_t word32(const FoliageCellRecord& record, int32_t offset)
{
    return uint32_t(word16(record, offset)) | (uint32_t(word16(record, offset + 2)) << 16);
}

// A cell taken apart. An entry has the type code in its upper six bits and the instance count in
// the lower ten; words holds the instances of all entries one after another, in entry order.
struct Decoded {
    std::vector<uint16_t> entries;
    std::vector<uint32_t> words;
};

// A cell without a record gives the same empty result as a record without entries, so checks for
// emptiness accept both.
Decoded decoded(const FoliageMap& map, int32_t x, int32_t z)
{
    Decoded out;
    const FoliageCellRecord* record = map.getRecord(x, z);
    if (record == nullptr)
        return out;
    // Bytes 2 to 5 hold the height range, which is why the entries begin at offset 6.
    const int32_t n = word16(*record, 0);
    int32_t total = 0;
    for (int32_t e = 0; e < n; ++e) {
        out.entries.push_back(word16(*record, 6 + 2 * e));
        // There is no stored total: the number of words is the sum of the ten-bit counts. Entry
        // 0x0403 adds 3.
        total += out.entries.back() & 0x3FF;
    }
    for (int32_t i = 0; i < total; ++i)
        out.words.push_back(word32(*record, 6 + 2 * n + 4 * i));
    return out;
}

// Loads the script's file into a new map for each test, so edits and cached records do not carry
// over. A failed load in SetUp keeps the test body from running.
class LoadedMap : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_map.loadFromBytes(foliageFile().data(), foliageFile().size())); }

    FoliageMap m_map;
};

TEST_F(LoadedMap, CellsDecodeToTheirWords)
{
    struct Case {
        int32_t x;
        int32_t z;
        std::vector<uint16_t> entries;
        std::vector<uint32_t> words;
    };
    // A grass word has the slot only, z << 5 | x, so (3 << 5) | 5 is z 3, x 5. Type codes below 32
    // are the grass ids themselves; from 32 on, the type id is the code plus 97.
    const Case cases[] = {
        // A grass run: 3 5 255 255.
        {0, 0, {0x0403}, {(3 << 5) | 5, (3 << 5) | 6, (3 << 5) | 7}},
        // Pairs, a run byte after x = 31 wrapping to x = 0 of the same row, a second grass type.
        {1, 0, {(2 << 10) | 4, (3 << 10) | 1}, {(10 << 5) | 0, (10 << 5) | 2, (31 << 5) | 31, 31 << 5, 31}},
        // Object words are kept whole; codes 32 and 63 stand for types 129 and 160.
        {2, 0, {0x0401, (32 << 10) | 2, (63 << 10) | 1}, {(1 << 5) | 1, 0xABCDE123, 0x0000FFFF, 0x12345678}},
        {3, 0, {}, {}},
        {9, 0, {0x0401}, {(5 << 5) | 5}},
        // The last cell ends at the end of the file.
        {127, 127, {(4 << 10) | 1}, {(2 << 5) | 2}},
        // Cells without a stream are empty.
        {50, 50, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "cell " << c.x << ", " << c.z);
        // The first call creates the record and returns false even though it decodes the cell.
        // True means that an existing record was decoded again, as the damaged-cell test shows.
        EXPECT_FALSE(m_map.prepareCell(c.x, c.z, true, nullptr));
        const Decoded cell = decoded(m_map, c.x, c.z);
        EXPECT_EQ(cell.entries, c.entries);
        EXPECT_EQ(cell.words, c.words);
        // Header, entries and words: cell (0, 0) takes 6 + 2 + 12 = 20 bytes, and an empty cell 6.
        EXPECT_EQ(m_map.computeDataSize(c.x, c.z), 6 + 2 * int32_t(c.entries.size()) + 4 * int32_t(c.words.size()));
    }
    float min = 0.0f;
    float max = 0.0f;
    ASSERT_TRUE(m_map.getCellRange(0, 0, min, max));
    EXPECT_EQ(min, 1.0f);
    EXPECT_EQ(max, 2.0f);
}

TEST_F(LoadedMap, DamagedCellsLoadEmptyAndAreReportedOnce)
{
    // One capture spans both decodes of every cell, which is what lets the search below notice a
    // second report.
    zvtest::LogCapture log;
    // 4 does not inflate, 5 has 257 entries, 6 inflates past 4608 bytes, 7 would decode past 4608
    // bytes, 8 starts after 9, 99 and 100 lose their bounds to an offset past the data.
    const int32_t damaged[] = {4, 5, 6, 7, 8, 99, 100};
    for (int32_t x : damaged) {
        SCOPED_TRACE(x);
        m_map.prepareCell(x, 0, false, nullptr);
        EXPECT_TRUE(decoded(m_map, x, 0).entries.empty());
        // Without the mark the second prepareCell would find the record current, and the once-only
        // check would prove nothing.
        m_map.markCellDirty(x, 0);
        EXPECT_TRUE(m_map.prepareCell(x, 0, false, nullptr)) << "decoded again";
        EXPECT_TRUE(decoded(m_map, x, 0).entries.empty());
    }
    const std::string text = log.finish();
    for (int32_t x : damaged) {
        const std::string line = "Foliage cell (" + std::to_string(x) + ", 0) is refused";
        // The second search starts one character after the first hit, so it can only find a
        // repeated report.
        const size_t first = text.find(line);
        EXPECT_NE(first, std::string::npos) << line;
        EXPECT_EQ(text.find(line, first + 1), std::string::npos) << "once: " << line;
    }
}

TEST(FoliageMap, ShortFilesAndCellsOutsideTheGridAreRefused)
{
    FoliageMap map;
    zvtest::LogCapture log;
    // A thousand bytes cannot hold offsets for 16384 cells, so the load has to stop before it
    // reads any cell.
    const std::vector<uint8_t> shortFile(1000, 0);
    EXPECT_FALSE(map.loadFromBytes(shortFile.data(), shortFile.size()));
    EXPECT_NE(log.finish().find("lacks its offset table"), std::string::npos);
    EXPECT_FALSE(map.prepareCell(-1, 0, false, nullptr));
    EXPECT_FALSE(map.prepareCell(0, 128, false, nullptr));
    // Refused calls must not leave an empty record behind in the cache.
    EXPECT_EQ(map.getRecordCount(), 0);
}

TEST_F(LoadedMap, TheIteratorVisitsEntriesInOrderAndSkipsGrassWhenAsked)
{
    m_map.prepareCell(2, 0, true, nullptr);
    std::vector<FoliageInstance> all;
    // next() both returns the instance and moves on, so the loop has no step of its own, and
    // valid() has to be asked before each call.
    for (FoliageInstanceIterator it(m_map, 2, 0, false); it.valid();)
        all.push_back(it.next());
    // Cell (2, 0) has entries of 1, 2 and 1 instances. Skipping grass leaves out the first, so
    // three remain and their order does not change.
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].m_typeId, 1);
    std::vector<FoliageInstance> objects;
    for (FoliageInstanceIterator it(m_map, 2, 0, true); it.valid();)
        objects.push_back(it.next());
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_EQ(objects[0].m_typeId, 129);
    EXPECT_EQ(objects[1].m_typeId, 129);
    EXPECT_EQ(objects[2].m_typeId, 160);
    // 0xABCDE123: x 3, z 9, packed height 687 over the range [1, 2].
    EXPECT_EQ(objects[0].m_slotX, 3);
    // The low five bits of the word are slot x and the next five slot z: 0x123 is 01001 00011 in
    // binary, so z is 9 and x is 3.
    EXPECT_EQ(objects[0].m_slotZ, 9);
    // The top ten bits are the height: 0xABCDE123 >> 22 is 687, which gives 1 + 687 / 1023, about
    // 1.672.
    EXPECT_FLOAT_EQ(objects[0].m_height, 1.0f + 687.0f / 1023.0f);
    EXPECT_EQ(objects[0].m_cellX, 2);
    EXPECT_EQ(objects[0].m_cellZ, 0);
    // A cell without a record has no instances.
    EXPECT_FALSE(FoliageInstanceIterator(m_map, 60, 60, false).valid());
}

// The index counts instances through all entries in order. Removal lowers the count of the entry
// that holds the instance and closes the gap in the words.
TEST_F(LoadedMap, RemoveInstanceTakesTheCountedInstance)
{
    struct Case {
        int32_t index;
        std::vector<uint16_t> entries;
        std::vector<uint32_t> words;
    };
    // The cell has counts 4 and 1, so indices 0 to 3 belong to the first entry and 4 to the
    // second. Removing index 4 leaves the second entry in place with a count of 0.
    const Case cases[] = {
        // The first instance of the second entry, not the last of the first.
        {4, {(2 << 10) | 4, (3 << 10) | 0}, {320, 322, 1023, 992}},
        {0, {(2 << 10) | 3, (3 << 10) | 1}, {322, 1023, 992, 31}},
        {3, {(2 << 10) | 3, (3 << 10) | 1}, {320, 322, 1023, 31}},
        // Beyond the last instance: nothing.
        {5, {(2 << 10) | 4, (3 << 10) | 1}, {320, 322, 1023, 992, 31}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        // Decoding the cell again undoes the removal of the previous case, so every case starts
        // from the same five words.
        m_map.markCellDirty(1, 0);
        m_map.prepareCell(1, 0, true, nullptr);
        // A marker value: a real removal has to reset the upload count to 0, and an index past the
        // end has to leave the 5 untouched.
        m_map.getRecord(1, 0)->m_uploadCount = 5;
        m_map.removeInstance(1, 0, c.index);
        const Decoded cell = decoded(m_map, 1, 0);
        EXPECT_EQ(cell.entries, c.entries);
        EXPECT_EQ(cell.words, c.words);
        EXPECT_EQ(m_map.getRecord(1, 0)->m_uploadCount, c.index < 5 ? 0 : 5);
    }
}

TEST(FoliageMap, PackHeightTable)
{
    struct Case {
        float height;
        float min;
        float max;
        uint16_t packed;
    };
    // A range as narrow as 0.0009 packs everything to 0, even a height above it, which also avoids
    // dividing by zero when both limits are equal. Otherwise heights are clamped to the range and
    // the fraction is cut off: 1.5 in [1, 2] is 511.5 and becomes 511.
    const Case cases[] = {
        {5.0f, 1.0f, 1.0009f, 0},   {1.0f, 1.0f, 1.0009f, 0}, {-50.0f, 3.0f, 3.0f, 0},
        {1.0f, 1.0f, 2.0f, 0},      {2.0f, 1.0f, 2.0f, 1023}, {1.5f, 1.0f, 2.0f, 511},
        {9.0f, 1.0f, 2.0f, 1023},   {0.0f, 1.0f, 2.0f, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FoliageMap::packHeight(c.height, c.min, c.max), c.packed) << c.height << " in " << c.min << ".." << c.max;
    EXPECT_FLOAT_EQ(FoliageMap::unpackHeight(1023, 1.0f, 2.0f), 2.0f);
    EXPECT_FLOAT_EQ(FoliageMap::unpackHeight(0, 1.0f, 2.0f), 1.0f);
}

// The count field has ten bits, so 1023 is the most that one entry can hold; one more would spill
// into the type code.
TEST(FoliageMap, AddInstanceRefusesTheThousandTwentyFourth)
{
    FoliageMap map;
    map.initEditable(4096.0f);
    // Spreads the instances over distinct slots: i & 31 is x and i >> 5 is z, so the last one,
    // 1022, lands on x 30, z 31.
    for (int32_t i = 0; i < 1023; ++i)
        ASSERT_EQ(map.addInstance(5, 6, 129, uint8_t(i & 31), uint8_t((i >> 5) & 31), 1.0f), 0) << i;
    EXPECT_EQ(map.addInstance(5, 6, 129, 0, 0, 1.0f), FoliageMap::kRefused);
    // Another type of the same cell still has room: 1023 · 4 + 6 + 4 + 4 bytes fit 4358.
    EXPECT_EQ(map.addInstance(5, 6, 2, 1, 1, 1.0f), 1);
    EXPECT_EQ(map.addInstance(200, 6, 2, 1, 1, 1.0f), FoliageMap::kRefused) << "outside the grid";
}

// Three zones show in the table. Up to 169 records nothing goes, from there to the limit a call
// releases at most two and stops at 169, and above the limit it releases as many as needed to come
// down to 255.
TEST(FoliageMap, TrimReleasesAtMostTwoBetweenTheSteadySizeAndTheLimit)
{
    struct Case {
        int32_t records;
        int32_t left;
    };
    // For example 170 loses one and 200 loses two. 256 also loses two, since stopping at 255 would
    // be one short of the usual pair, and 300 loses 45.
    const Case cases[] = {{100, 100}, {169, 169}, {170, 169}, {171, 169}, {200, 198}, {255, 253}, {256, 254}, {300, 255}};
    for (const Case& c : cases) {
        FoliageMap map;
        // i % 128 and i / 128 give a different cell for each i, so every call adds a record.
        // Filling alone does not trim: 300 records are still there before the call.
        for (int32_t i = 0; i < c.records; ++i)
            map.prepareCell(i % 128, i / 128, false, nullptr);
        ASSERT_EQ(map.getRecordCount(), c.records);
        const FoliageCellRecord* newest = map.getRecencyOrder().back();
        map.trimCellCache();
        EXPECT_EQ(map.getRecordCount(), c.left) << c.records;
        EXPECT_EQ(map.getRecencyOrder().back(), newest) << "the oldest go first";
        // Cell (0, 0) was prepared first and is the oldest, so it has to be gone as soon as
        // anything is released.
        EXPECT_EQ(map.getRecord(0, 0) != nullptr, c.left == c.records);
    }
    // Below the steady size, an oldest record that is raw and built goes all the same.
    FoliageMap map;
    // The third argument makes the record raw. Raw and marked as built, it goes even though only
    // two records exist; the other, which is neither, stays.
    map.prepareCell(1, 1, true, nullptr);
    map.prepareCell(2, 2, false, nullptr);
    map.markBuilt(1, 1);
    map.trimCellCache();
    EXPECT_EQ(map.getRecord(1, 1), nullptr);
    EXPECT_NE(map.getRecord(2, 2), nullptr);
}

TEST(FoliageMap, RawRecordsGoOldestAndRenderObjectsReachTheDeletionList)
{
    FoliageMap map;
    map.prepareCell(3, 3, false, nullptr);
    map.prepareCell(4, 4, true, nullptr);
    // A copy of the order, taken before the trim. order[0] must not be followed after it, because
    // that record is released.
    const std::vector<FoliageCellRecord*> order = map.getRecencyOrder();
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order[0]->m_x, 4) << "a raw record starts at the oldest end";
    EXPECT_TRUE(order[0]->m_heightsPending);
    // Only the address of this variable is used, as a render object that can be recognised in the
    // deletion list.
    int token = 0;
    order[0]->m_renderObject = &token;
    // Being built is what lets the trim take this raw record. Its render object is then handed
    // over in a list and not simply dropped with the record.
    order[0]->m_built = true;
    map.trimCellCache();
    std::vector<void*> deleted;
    map.takeDeletedRenderObjects(deleted);
    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_EQ(deleted[0], &token);
    // The caller's vector is not cleared, so the size stays at 1 only if the map's own list was
    // emptied by the first call.
    map.takeDeletedRenderObjects(deleted);
    EXPECT_EQ(deleted.size(), 1u) << "taken once";
}

// An edited map, compressed, saved and read back, decodes to the same cells.
TEST(FoliageMap, AnEditedMapSurvivesCompressSaveAndLoad)
{
    struct Add {
        int32_t x;
        int32_t z;
        uint8_t type;
        uint8_t slotX;
        uint8_t slotZ;
        float height;
    };
    // Cell (0, 0) mixes neighbouring and single grass slots, a second grass type and an object,
    // with slot 8 of the row added last. The other two cells cover an object alone at negative
    // height and the last cell of the grid.
    const Add adds[] = {
        {0, 0, 1, 5, 3, 10.0f},  {0, 0, 1, 6, 3, 11.0f},   {0, 0, 1, 7, 3, 12.0f},  {0, 0, 1, 20, 9, 10.5f},
        {0, 0, 130, 4, 4, 10.25f}, {0, 0, 2, 31, 31, 10.0f}, {0, 0, 1, 8, 3, 10.0f}, {64, 70, 150, 1, 2, -3.0f},
        {127, 127, 31, 0, 0, 0.0f}, {127, 127, 31, 1, 0, 0.0f},
    };
    FoliageMap edited;
    edited.initEditable(4096.0f);
    for (const Add& a : adds)
        ASSERT_NE(edited.addInstance(a.x, a.z, a.type, a.slotX, a.slotZ, a.height), FoliageMap::kRefused);
    kz::MemoryStream editable(0, true, kz::BaseStream::FLAG_BINARY);
    ASSERT_TRUE(edited.saveEditable(editable));
    // The editable form gives every cell a fixed block of 4358 bytes: 4358 * 16384 is 71401472,
    // the starting size in the log line checked below.
    EXPECT_EQ(editable.getSize(), FoliageMap::kOffsetTableBytes + 4358 * FoliageMap::kCells);

    FoliageMap expected;
    // The copy has to be made before edited is compressed, as it is the uncompressed reference for
    // the cells read back.
    expected.copyFrom(edited);
    expected.compact();
    zvtest::LogCapture log;
    ASSERT_TRUE(edited.compress());
    EXPECT_NE(log.finish().find("Foliage map compress total: 71401472 -> "), std::string::npos);
    kz::MemoryStream out(0, true, kz::BaseStream::FLAG_BINARY);
    ASSERT_TRUE(edited.saveCompressed(out));
    FoliageMap loaded;
    ASSERT_TRUE(loaded.loadFromBytes(out.getData(), size_t(out.getSize())));

    const int32_t cells[][2] = {{0, 0}, {64, 70}, {127, 127}, {1, 0}};
    for (const auto& cell : cells) {
        SCOPED_TRACE(testing::Message() << "cell " << cell[0] << ", " << cell[1]);
        // A cell's stream ends where the next one begins, so offsets must not decrease. For cell
        // (127, 127) this reads index 16384, one past the last cell.
        ASSERT_EQ(loaded.getOffset(cell[1] * 128 + cell[0]) <= loaded.getOffset(cell[1] * 128 + cell[0] + 1), true);
        // Prepared raw and without a terrain, so the words stay as they were stored and are not
        // filled in from the ground.
        loaded.prepareCell(cell[0], cell[1], true, nullptr);
        const Decoded got = decoded(loaded, cell[0], cell[1]);
        // The expected cell straight from the editable data, which has the same layout.
        const int32_t offset = expected.getOffset(cell[1] * 128 + cell[0]);
        const uint8_t* data = expected.getData().data() + offset;
        const int32_t n = data[0] | (data[1] << 8);
        ASSERT_EQ(int32_t(got.entries.size()), n);
        int32_t total = 0;
        for (int32_t e = 0; e < n; ++e) {
            EXPECT_EQ(got.entries[size_t(e)], uint16_t(data[6 + 2 * e] | (data[7 + 2 * e] << 8)));
            total += got.entries[size_t(e)] & 0x3FF;
        }
        ASSERT_EQ(int32_t(got.words.size()), total);
        int32_t word = 0;
        for (int32_t e = 0; e < n; ++e) {
            // Grass loses its height and normal bits in compression, leaving the ten slot bits
            // under 0x3FF. Objects carry their own height and have to come back unchanged.
            const bool object = FoliageMap::typeIdOfEntry(got.entries[size_t(e)]) > 128;
            for (int32_t i = 0; i < (got.entries[size_t(e)] & 0x3FF); ++i, ++word) {
                const uint8_t* w = data + 6 + 2 * n + 4 * word;
                const uint32_t stored = uint32_t(w[0]) | (uint32_t(w[1]) << 8) | (uint32_t(w[2]) << 16) | (uint32_t(w[3]) << 24);
                // Grass keeps its slot; objects keep the whole word.
                EXPECT_EQ(got.words[size_t(word)], object ? stored : stored & 0x3FF) << word;
            }
        }
        float min = 0.0f;
        float max = 0.0f;
        loaded.getCellRange(cell[0], cell[1], min, max);
        // Bytes 2 to 5 are the limits as half floats. They are compared exactly, since the round
        // trip copies them without converting.
        const uint16_t storedMin = uint16_t(data[2] | (data[3] << 8));
        const uint16_t storedMax = uint16_t(data[4] | (data[5] << 8));
        EXPECT_EQ(min, kz::graphics::ieeeHalfToFloat(storedMin));
        EXPECT_EQ(max, kz::graphics::ieeeHalfToFloat(storedMax));
    }
    // The grass run of cell (0, 0) widened the range to take every height.
    float min = 0.0f;
    float max = 0.0f;
    loaded.getCellRange(0, 0, min, max);
    EXPECT_EQ(min, 10.0f);
    EXPECT_EQ(max, 12.0f);
}

// Heights and normals over the height fixture, whose samples there are the plane 2 i + 3 j + 500.
TEST(FoliageMap, HeightAndLightingFollowTheGround)
{
    // Declared before the terrain is made and destroyed after it is released, so the "hm" mount is
    // there for as long as the terrain is.
    terraintest::MountedHeightFiles files;
    auto* terrain = new TerrainObject();
    terrain->setName(kz::HashKey("terrain", true));
    terrain->setDataPath("hm:/");
    terrain->loadHeightMap();
    ASSERT_TRUE(terrain->getHeightMap()->isValid());

    FoliageMap& map = terrain->getFoliageMap();
    map.initEditable(4096.0f);
    const int32_t cx = 70;
    const int32_t cz = 80;
    // Two opposite corners and points between them, so that a swap of x and z or a wrong row
    // length would show.
    const uint8_t slots[][2] = {{0, 0}, {31, 31}, {5, 17}, {30, 1}, {12, 12}};
    for (const auto& slot : slots)
        ASSERT_NE(map.addInstance(cx, cz, 1, slot[0], slot[1], 0.0f), FoliageMap::kRefused);
    {
        zvtest::LogCapture quiet;
        ASSERT_TRUE(map.compress());
    }
    // Not raw and with a terrain given, so this call also works out heights and normals for the
    // grass; the record says so in m_heightsDone.
    EXPECT_FALSE(map.prepareCell(cx, cz, false, terrain));
    EXPECT_TRUE(map.getRecord(cx, cz)->m_heightsDone);

    const float unit = 512.0f / 65535.0f;
    // The window's samples run from i = 2 (X0 + 2048) - 2 with X0 = 32 (cx - 64).
    const int32_t originI = 2 * (32 * (cx - 64) + 2048) - 2;
    // With two samples per world unit and a margin of two, cell (70, 80) starts at i = 2 * (192 +
    // 2048) - 2 = 4478 and j = 2 * (512 + 2048) - 2 = 5118.
    const int32_t originJ = 2 * (32 * (cz - 64) + 2048) - 2;
    // 64 samples cover the cell's 32 units, and two more on each side make 68.
    const int32_t g = 68;
    auto plane = [&](float i, float j) { return (2.0f * i + 3.0f * j + 500.0f) * unit; };
    // The plane rises in both directions, so its lowest sample is the window's first and its
    // highest the last. The range is widened by 0.5 at both ends.
    const float windowMin = plane(float(originI), float(originJ)) - 0.5f;
    const float windowMax = plane(float(originI + g - 1), float(originJ + g - 1)) + 0.5f;
    float min = 0.0f;
    float max = 0.0f;
    ASSERT_TRUE(map.getCellRange(cx, cz, min, max));
    // The limits are stored as half floats, which are 0.125 apart between 128 and 256. With values
    // near 193 and 197, rounding can shift each by up to 0.0625.
    EXPECT_NEAR(min, windowMin, 0.07f);
    EXPECT_NEAR(max, windowMax, 0.07f);

    // n = normalise(h(c - 2) - h(c + 2), 1, h(r - 2) - h(r + 2)) of the plane.
    const float dx = -8.0f * unit;
    // Samples four apart differ by 8 steps along i and 12 along j. Both are negative because the
    // plane rises and the larger side is subtracted.
    const float dz = -12.0f * unit;
    const float length = std::sqrt(dx * dx + 1.0f + dz * dz);
    // Maps a component from [-1, 1] to six bits and cuts off the fraction. Here x comes to about
    // 30.01 and z to about 29.02, so 30 and 29 are stored.
    const uint32_t nx = uint32_t((dx / length + 1.0f) * 32.0f);
    const uint32_t nz = uint32_t((dz / length + 1.0f) * 32.0f);

    size_t index = 0;
    for (FoliageInstanceIterator it(map, cx, cz, false); it.valid(); ++index) {
        const FoliageInstance instance = it.next();
        const float x = float(instance.m_slotX);
        const float z = float(instance.m_slotZ);
        // The instance stands a little off its slot, by less than 0.7, and the shift in x depends
        // on z and the other way round. Slot (0, 0) moves to (0.2, 0.3).
        const float px = x + std::fmod(z * z / 10.0f + 10.0f, 0.7f);
        const float pz = z + std::fmod(x * x / 10.0f + 15.0f, 0.7f);
        // The 2 steps over the window's margin, and the factor 2 turns world units into samples.
        const float expected = plane(float(originI) + 2.0f + 2.0f * px, float(originJ) + 2.0f + 2.0f * pz);
        // Allows two steps of the ten-bit height over the cell's range.
        EXPECT_NEAR(instance.m_height, expected, (max - min) * 2.0f / 1023.0f) << int(x) << ", " << int(z);
        const FoliageCellRecord* record = map.getRecord(cx, cz);
        // One entry only, so the words start at 6 + 2 = 8. Bits 10 to 15 hold the normal's x and
        // bits 16 to 21 its z.
        const uint32_t word = word32(*record, 6 + 2 + 4 * int32_t(index));
        EXPECT_EQ((word >> 10) & 0x3F, nx);
        EXPECT_EQ((word >> 16) & 0x3F, nz);
    }
    // Without this count the test would pass even if the iterator visited no instance at all.
    EXPECT_EQ(index, std::size(slots));
    terrain->release();
}

} // namespace foliagemaptest
