// Area clears on a headless track: the record's filters and sphere, the clear grid, the foliage
// of a small terrain, the hiding of base-world objects, and the ARE chunk.
#include "Source/gameplay/managers/tAreaClearManager.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzDBNode.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"
#include "kz/graphics/engine/terrain/kzFoliageMap.h"
#include "kz/graphics/engine/terrain/kzTerrainObject.h"
#include "tests/Source/gameplay/ListedRecordObjects.h"
#include "tests/Source/gameplay/TrackTestAccess.h"
#include "tests/Source/gameplay/TriggerChunkFixtures.h"
#include "tests/Source/gameplay/TypedObjectsTrack.h"

#include <atomic>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <string>
#include <thread>
#include <vector>

// Named: unity builds put this file beside others with helpers of their own.
namespace area_clear_test {

using kz::BaseObject;
using kz::graphics::engine::FoliageGrassType;
using kz::graphics::engine::FoliageMap;
using kz::graphics::engine::TerrainObject;
using Vec3 = kz::Vector3<float>;
using Bytes = std::vector<uint8_t>;
using Manager = AreaClearManager;
using Record = AreaClearRecord;

// The groups of the test's area-clear definition: 2 shares key 0x11 with group 0, 3 is empty, 4
// to 7 are missing, 8 has its own key.
const std::map<int, const char*> kGroups = {
    {0, "0x11, 0x12"}, {1, "21,"}, {2, "0x11"}, {3, ""}, {8, "0x88"}};

class AreaClears : public zvtest::TypedObjectsTrack {
protected:
    AreaClears()
    {
        // The definitions' value keys, and the object octree the base world's start-up makes.
        GameUtils::initObjectKeys();
        TrackTestAccess::makeSceneObjectTable(*m_track, 4096.0f);
    }
    Manager& manager() { return *m_track->getAreaClearManager(); }

    // An area clear at the point, added as the editor adds one (not deferred).
    BaseObject* clear(const Vec3& at, BaseObject* source = nullptr)
    {
        Entry& entry = newEntry(librarytypes::kAreaClear);
        auto* node = new kz::DBNode("object");
        for (const auto& [group, keys] : kGroups)
            node->addValue(("group" + std::to_string(group)).c_str(), kz::DBValue(keys));
        entry.m_definition.addChild(node);
        return objectOf(entry, at, source, {}, false);
    }
    Record& record(BaseObject* made)
    {
        Record* found = manager().findRecord(made);
        EXPECT_NE(found, nullptr);
        return *found;
    }
    void moveTo(BaseObject* object, const Vec3& at)
    {
        object->setPosition(at);
        object->updateTransformMatrix();
        manager().onObjectChanged(object);
    }
    // A rock of the base world at the point: registered under its id, its scene group filed.
    BaseObject* rock(const char* name, const Vec3& at)
    {
        BaseObject* made = object(0x0C0FFEEu, at);
        made->setIdentifier(kz::HashKey(name, true));
        m_track->fileWorldObject(made->getIdentifier().getHash(), made, 0);
        m_track->activateObject(made, Track::KindBaseWorld, false, true);
        return made;
    }
    bool hidden(BaseObject* object) const
    {
        const kz::OctreeItem* group = m_track->sceneGroupOf(object);
        return group != nullptr && (group->getFlags() & kz::OCTREE_ITEM_FLAG_HIDDEN) != 0;
    }
    bool readBack(const Bytes& bytes, const std::vector<BaseObject*>& loaded, int32_t version)
    {
        return zvtest::readListedRecords(manager(), bytes, loaded, version);
    }
    Bytes written(const std::vector<BaseObject*>& saved) { return zvtest::writeListedRecords(manager(), saved); }
};

TEST_F(AreaClears, ANewClearHasItsDefaultsAndGroupsSwitchByTheirKeys)
{
    BaseObject* made = clear(Vec3(10, 0, 10));
    Record& fresh = record(made);
    EXPECT_EQ(fresh.getRadius(), 5.0f);
    EXPECT_EQ(made->getScale(), Vec3(10, 10, 10));
    EXPECT_FALSE(fresh.getBaseWorldObjects());
    EXPECT_FALSE(fresh.getShowVisualizationAlways());
    EXPECT_EQ(fresh.getClearedObjects().getCount(), 0);
    // Filters 0 and 1 on; 2 shows on too, since its one key is group 0's.
    struct Case {
        int filter;
        bool on;
    } const initial[] = {{0, true}, {1, true}, {2, true}, {3, false}, {4, false}, {8, false}};
    for (const Case& c : initial)
        EXPECT_EQ(fresh.hasFilter(c.filter), c.on) << c.filter;

    // An empty or missing group stays off and adds no key.
    const int keys = fresh.getKeySet().getCount();
    fresh.addFilter(3, false);
    fresh.addFilter(4, false);
    EXPECT_FALSE(fresh.hasFilter(3));
    EXPECT_FALSE(fresh.hasFilter(4));
    EXPECT_EQ(fresh.getKeySet().getCount(), keys);

    // Switching group 2 off removes the shared key: group 0 shows off too, group 1 stays on.
    fresh.removeFilter(2);
    EXPECT_FALSE(fresh.hasFilter(0));
    EXPECT_FALSE(fresh.hasFilter(2));
    EXPECT_TRUE(fresh.hasFilter(1));
    EXPECT_TRUE(fresh.hasKey(0x12));

    // A copy takes keys, radius and flags, and hides nothing yet.
    fresh.setRadius(7.5f);
    fresh.addFilter(8, false);
    fresh.setShowVisualizationAlways(true);
    BaseObject* copy = clear(Vec3(40, 0, 40), made);
    EXPECT_EQ(record(copy).getRadius(), 7.5f);
    EXPECT_TRUE(record(copy).hasFilter(8));
    EXPECT_FALSE(record(copy).hasFilter(0));
    EXPECT_TRUE(record(copy).getShowVisualizationAlways());
}

TEST_F(AreaClears, TheMaskCountsOnlyTheFirst32LayersAndMeshes)
{
    BaseObject* made = clear(Vec3());
    // Group 8's key 0x88 stands at grass entries 0, 31 and 32 and at mesh entries 5 and 40.
    std::vector<FoliageGrassType> grass(40);
    std::vector<uint32_t> meshes(41, 0x5);
    for (size_t j = 0; j < grass.size(); ++j)
        grass[j].m_libraryId = 0x1000u + uint32_t(j);
    grass[0].m_libraryId = grass[31].m_libraryId = grass[32].m_libraryId = 0x88;
    meshes[5] = meshes[40] = 0x88;
    record(made).addFilter(8, false);
    uint32_t low = 0;
    uint32_t high = 0;
    Manager::maskOf(record(made), grass, meshes, low, high);
    EXPECT_EQ(low, 0x80000001u);
    EXPECT_EQ(high, 0x20u);
}

TEST_F(AreaClears, TheGridHoldsEverySphereOnlyInItsCellsAndStaysInside)
{
    // Cells of 32 units from -2048: a sphere of radius 5 at (10, 10) reaches cells 64 only; one at
    // the edges of the world, or with a radius no float range holds, stays in 0..127.
    struct Case {
        Vec3 at;
        float radius;
        int lowX, highX, lowZ, highZ;
    } const cases[] = {
        {Vec3(10, 0, 10), 5.0f, 64, 64, 64, 64},
        {Vec3(30, 0, -2), 5.0f, 64, 65, 63, 64},
        {Vec3(30, 0, -10), 5.0f, 64, 65, 63, 63},
        {Vec3(2048, 0, -2048), 5.0f, 127, 127, 0, 0},
        {Vec3(-2048, 0, 2047), 40.0f, 0, 1, 126, 127},
        {Vec3(0, 0, 0), 1.0e30f, 0, 127, 0, 127},
    };
    for (const Case& c : cases) {
        BaseObject* made = clear(c.at);
        record(made).setRadius(c.radius);
        manager().rebuildGrid();
        for (int cz = 0; cz < 128; ++cz)
            for (int cx = 0; cx < 128; ++cx)
                ASSERT_EQ(manager().cellHasEntries(cx, cz),
                          cx >= c.lowX && cx <= c.highX && cz >= c.lowZ && cz <= c.highZ)
                    << c.at.x << "," << c.at.z << " cell " << cx << "," << cz;
        remove(made);
    }
    EXPECT_EQ(AreaClearGrid::cellOf(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(AreaClearGrid::cellOf(std::numeric_limits<float>::infinity()), 127);
    EXPECT_FALSE(manager().cellHasEntries(128, 0));
    EXPECT_FALSE(manager().cellHasEntries(-1, 5));
}

TEST_F(AreaClears, UpdateMarksTheFoliageCellsBeforeAndAfterAMove)
{
    FoliageMap& map = terrain()->getFoliageMap();
    BaseObject* made = clear(Vec3(0, 0, 0));
    for (int z = 60; z < 72; ++z)
        for (int x = 60; x < 72; ++x)
            map.prepareCell(x, z, true, nullptr);
    const auto dirty = [&](int x, int z) { return map.isCellDirty(x, z); };
    moveTo(made, Vec3(200, 0, 0));
    // The old sphere (cells 63..65 around 64) and the new one (around cell 70) are both marked.
    EXPECT_TRUE(dirty(63, 63));
    EXPECT_TRUE(dirty(65, 65));
    EXPECT_TRUE(dirty(69, 64));
    EXPECT_TRUE(dirty(71, 65));
    EXPECT_FALSE(dirty(67, 64));
    EXPECT_FALSE(dirty(64, 68));
}

TEST_F(AreaClears, OverlappingClearsShareTheBaseWorldObjectsTheyHide)
{
    BaseObject* stone = rock("stone", Vec3(0, 0, 0));
    BaseObject* away = rock("away", Vec3(60, 0, 0));
    BaseObject* first = clear(Vec3(1, 0, 0));
    BaseObject* second = clear(Vec3(-1, 0, 0));
    EXPECT_FALSE(hidden(stone)) << "the base-world flag is off by default";
    record(first).setBaseWorldObjects(true, false);
    record(second).setBaseWorldObjects(true, false);
    EXPECT_TRUE(hidden(stone));
    EXPECT_FALSE(hidden(away));
    EXPECT_TRUE(record(first).getClearedObjects().contains(stone));
    EXPECT_TRUE(record(second).getClearedObjects().contains(stone));

    // Moving one away: the other still holds the stone.
    moveTo(first, Vec3(300, 0, 0));
    EXPECT_TRUE(hidden(stone));
    EXPECT_FALSE(record(first).getClearedObjects().contains(stone));

    // A save leaves a held object out of the world chunk, but writes one the author removed.
    m_track->removeObject(away, true, false);
    TrackLoader loader(*m_track);
    uint8_t buffer[256];
    kz::ByteWriter out(buffer, sizeof buffer, kz::ByteOrder::Swapped);
    loader.writeRemovedWorldObjects(out);
    kz::ByteReader in(buffer, out.position(), kz::ByteOrder::Swapped);
    in.skip(8);
    ASSERT_EQ(in.u16(), 1);
    EXPECT_EQ(in.u32(), away->getIdentifier().getHash());

    // Removing the other clear shows the stone for a moment; then nothing covers it.
    remove(second);
    EXPECT_FALSE(hidden(stone));
    moveTo(first, Vec3(0, 0, 0));
    EXPECT_TRUE(hidden(stone));
    // Switching the flag off gives back everything the record hid.
    record(first).setBaseWorldObjects(false, false);
    EXPECT_FALSE(hidden(stone));
    EXPECT_EQ(record(first).getClearedObjects().getCount(), 0);
}

TEST_F(AreaClears, RemovingOneOfTwoClearsHidesAgainWhatTheOtherCovers)
{
    BaseObject* stone = rock("stone", Vec3(0, 0, 0));
    BaseObject* first = clear(Vec3(1, 0, 0));
    BaseObject* second = clear(Vec3(-1, 0, 0));
    record(first).setBaseWorldObjects(true, false);
    record(second).setBaseWorldObjects(true, false);
    remove(first);
    EXPECT_TRUE(hidden(stone)) << "the remaining clear hides it again at once";
    EXPECT_TRUE(m_track->getRemovedWorldObjects().contains(stone->getIdentifier().getHash()));
}

TEST_F(AreaClears, ChunkBodiesOfEveryVersionReadAndWriteBackAtTheNewest)
{
    struct Case {
        const char* fixture;
        int32_t version;
        bool show;
        float radius;
        bool baseWorld;
        bool filter8;
    } const cases[] = {
        {"area_clear_v0", 0, false, 3.0f, true, true},
        {"area_clear_v1", 1, false, 12.5f, false, false},
        {"area_clear_v2", 2, true, 0.75f, true, false},
    };
    for (const Case& c : cases) {
        BaseObject* first = clear(Vec3());
        BaseObject* other = clear(Vec3(80, 0, 0));
        record(first).setShowVisualizationAlways(false);
        ASSERT_TRUE(readBack(triggertest::fixture(c.fixture), {first, other}, c.version)) << c.fixture;
        EXPECT_EQ(record(first).getShowVisualizationAlways(), c.show) << c.fixture;
        EXPECT_EQ(record(first).getRadius(), c.radius) << c.fixture;
        EXPECT_EQ(record(first).getBaseWorldObjects(), c.baseWorld) << c.fixture;
        EXPECT_EQ(record(first).hasFilter(8), c.filter8) << c.fixture;
        EXPECT_EQ(record(first).getFilterBits() & 0x3, 0x1) << c.fixture << ": filter 1's keys were dropped";
        EXPECT_EQ(written({first, other}), triggertest::fixture(std::string(c.fixture) + "_newest")) << c.fixture;
        // A body cut short reads nothing past its end and is not taken whole.
        Bytes cut = triggertest::fixture(c.fixture);
        cut.pop_back();
        EXPECT_FALSE(readBack(cut, {first, other}, c.version)) << c.fixture;
        remove(first);
        remove(other);
    }
}

TEST_F(AreaClears, AShortChunkFailsTheLoad)
{
    BaseObject* made = clear(Vec3());
    class Loader : public TrackLoader {
    public:
        using TrackLoader::TrackLoader;
        void loaded(BaseObject* object) { rememberLoadedObject(object); }
    } loader(*m_track);
    loader.loaded(made);
    Bytes body = triggertest::fixture("area_clear_v2");
    body.pop_back();
    Bytes chunk = {'A', 'R', 'E', '2', 0, 0, 0, uint8_t(body.size())};
    chunk.insert(chunk.end(), body.begin(), body.end());
    for (const char c : {'E', 'N', 'D', '0'})
        chunk.push_back(uint8_t(c));
    chunk.insert(chunk.end(), 4, 0);
    kz::ByteReader in(chunk.data(), static_cast<int>(chunk.size()), kz::ByteOrder::Swapped);
    EXPECT_EQ(loader.loadChunks(in, false, nullptr), TrackLoader::kFormatError);
}

TEST_F(AreaClears, TheFilterClearsGrassAndHidesObjectsOfItsKindsInsideItsSphere)
{
    FoliageMap& map = terrain()->getFoliageMap();
    map.initEditable(TerrainObject::kDefaultSize);
    // Cell (64, 64) spans x and z 0..32: grass kind 1 in a row at z = 4 and objects of kind 129
    // along z = 20; 40 more objects than one mask word holds.
    for (uint8_t x = 0; x < 32; ++x)
        map.addInstance(64, 64, 1, x, 4, 0.0f);
    for (int i = 0; i < 40; ++i)
        map.addInstance(64, 64, 129, uint8_t(i % 32), uint8_t(20 + i / 32), 0.0f);
    ASSERT_TRUE(map.compress());
    map.prepareCell(64, 64, true, nullptr);
    ASSERT_EQ(map.getInstanceCount(64, 64), 72);
    BaseObject* made = clear(Vec3(8, 0, 12));
    record(made).setRadius(10.0f);
    // The clear's keys name grass type 1 (entry 0) and object type 129 (entry 0): 0x11 and 21.
    std::vector<FoliageGrassType> grass(1);
    grass[0].m_libraryId = 0x11;
    uint32_t low = 0;
    uint32_t high = 0;
    Manager::maskOf(record(made), grass, {21u}, low, high);
    ASSERT_EQ(low, 1u);
    ASSERT_EQ(high, 1u);
    AreaClearCellEntry entry;
    entry.radius = 10.0f;
    entry.centre = Vec3(8, 0, 12);
    entry.maskLow = low;
    entry.maskHigh = high;
    manager().getGrid().rebuild({entry});

    uint32_t hide[1] = {};
    manager().filterFoliageCell(map, 64, 64, 32.0f, {21u}, hide, 1);
    // Grass at z = 4 within 10 of (8, 12): x from 3 to 13 (distance² < 100 means |dx| < 6).
    int grassLeft = 0;
    for (kz::graphics::engine::FoliageInstanceIterator it(map, 64, 64, false); it.valid();) {
        const auto instance = it.next();
        if (instance.m_typeId == 1) {
            ++grassLeft;
            EXPECT_TRUE(std::abs(float(instance.m_slotX) - 8.0f) >= 6.0f) << int(instance.m_slotX);
        }
    }
    EXPECT_EQ(grassLeft, 32 - 11);
    // Objects at z = 20 within 10: |dx| < 6, ranks 3..13; none past bit 31 of the one word.
    EXPECT_EQ(hide[0], 0x3FF8u);
    EXPECT_EQ(map.getInstanceCount(64, 64), 21 + 40) << "objects stay; the builder skips them";
}

TEST_F(AreaClears, ReadersAlwaysCopyAWholeListOfSomeRebuild)
{
    std::vector<BaseObject*> clears;
    for (int i = 0; i < 3; ++i)
        clears.push_back(clear(Vec3(float(i), 0, 0)));
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::atomic<long> copies{0};
    // Every rebuild gives all spheres of the cell one radius: a whole list never mixes radii,
    // and holds 2 to 4 entries.
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            std::vector<AreaClearCellEntry> copy;
            while (!done.load()) {
                copy.clear();
                manager().getGrid().readCell(64, 64, copy);
                copies.fetch_add(1);
                for (const AreaClearCellEntry& e : copy)
                    if (e.radius != copy.front().radius)
                        torn.fetch_add(1);
                if (!copy.empty() && (copy.size() < 2 || copy.size() > 4))
                    torn.fetch_add(1);
            }
        });
    }
    for (int round = 0; round < 1000; ++round) {
        const float radius = 1.0f + float(round % 5);
        for (BaseObject* made : clears)
            record(made).setRadius(radius);
        if (round % 3 == 0) {
            // A copy of the first: the new sphere has the others' radius when the grid is built.
            clears.push_back(clear(Vec3(2, 0, 2), clears.front()));
        } else if (clears.size() > 2) {
            remove(clears.back());
            clears.pop_back();
        }
        moveTo(clears.front(), Vec3(float(round % 4), 0, 0));
    }
    done.store(true);
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_GT(copies.load(), 0);
}

} // namespace area_clear_test
