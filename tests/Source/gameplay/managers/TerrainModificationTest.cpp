// Terrain stamps on a headless track with a small terrain: the stamp collection, what a stamp
// submits to the terrain's registry and with which order, the blocks it re-renders, the foliage
// filter with its wait, the TER chunk, and a picture of two stamps and an area clear.
#include "Source/gameplay/managers/tTerrainModificationManager.h"

#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/Editor/tObjectPropertySupport.h"
#include "Source/gameplay/managers/tAreaClearManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/trackfile/tTrackDataFile.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzDBLoader.h"
#include "kz/base/kzDBNode.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/graphics/engine/kzDecalPolygonData.h"
#include "kz/graphics/engine/kzDecalPolygonObject.h"
#include "kz/graphics/engine/terrain/kzFoliageMap.h"
#include "kz/graphics/engine/terrain/kzTerrainModificationRegistry.h"
#include "kz/graphics/engine/terrain/kzTerrainObject.h"
#include "tests/Source/StartedGame.h"
#include "tests/Source/gameplay/ListedRecordObjects.h"
#include "tests/Source/gameplay/TriggerChunkFixtures.h"
#include "tests/Source/gameplay/TypedObjectsTrack.h"
#include "tests/platform/gfx/GfxTestSupport.h"
#include "tests/support/LogCapture.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// Named: unity builds put this file beside others with helpers of their own.
namespace terrain_modification_test {

using kz::BaseObject;
using kz::graphics::engine::DecalPolygonData;
using kz::graphics::engine::DecalPolygonObject;
using kz::graphics::engine::FoliageMap;
using kz::graphics::engine::TerrainObject;
using Vec3 = kz::Vector3<float>;
using Bytes = std::vector<uint8_t>;
using Manager = TerrainModificationManager;
using Record = TerrainModificationRecord;
using Block = std::pair<int32_t, int32_t>;

// The collection texts below name stamps in decimal: 0x5A3F0001 is 1514078209, 0x5A3F0002 is
// 1514078210 and 0x5A3F0003 (`kPlainStamp`) is 1514078211. A change to one of these constants
// needs the same change in the XML, or the lookups miss.
constexpr uint32_t kStamp = 0x5A3F0001u;
constexpr uint32_t kOtherStamp = 0x5A3F0002u;
// Must stay out of both collection texts, because the tests use it for lookups that find nothing
// and for stamps that are dropped after loading.
constexpr uint32_t kUnknownStamp = 0x5A3F00FFu;

// Colour section: category 7 with the other stamp; height section: category 3 with both.
const char* const kCollection =
    "<stamps><decals><category id=\"7\" name=\"COLOURS\"><decal id=\"1514078210\" colorizable=\"0\"/></category>"
    "</decals><heights><category name=\"UNNAMED\"/><category id=\"3\" name=\"HILLS\"><decal id=\"1514078209\"/>"
    "<decal id=\"1514078210\" clearFoliage=\"0\"/></category></heights></stamps>";

StampCollection collectionOf(const char* text)
{
    // The cast only satisfies the stream's non-const parameter. FLAG_NOT_OWNER keeps the stream
    // from freeing the string literal, and strlen leaves the terminating zero out of the parsed
    // text.
    kz::MemoryStream in(reinterpret_cast<uint8_t*>(const_cast<char*>(text)), int(std::strlen(text)),
                        kz::BaseStream::FLAG_NOT_OWNER);
    kz::DBLoader loader;
    // The parsed tree passes into the collection through the unique_ptr, so it outlives the local
    // stream and loader.
    return StampCollection(std::unique_ptr<kz::DBNode>(loader.load(&in)));
}

class Stamps : public zvtest::TypedObjectsTrack {
protected:
    void SetUp() override
    {
        // Derived fixtures choose in their constructor whether a terrain is made, since GoogleTest
        // calls SetUp only after construction is complete.
        if (m_withTerrain)
            terrain();
        manager().setCollection(collectionOf(kCollection));
        // The callback only notes the block coordinates. As they go into a set, tests can check
        // which blocks were asked for, but not how often or in which order.
        manager().setBlockRerender([this](int32_t x, int32_t z) { m_rerendered.insert({x, z}); });
    }
    Manager& manager() { return *m_track->getTerrainModificationManager(); }
    kz::graphics::engine::TerrainModificationRegistry& registry() { return *m_track->getTerrainModifications(); }

    // A decal polygon covering the square of the half edge around (x, z) as two triangles.
    static DecalPolygonObject* square(float x, float z, float half) { return rectangle(x - half, z - half, x + half, z + half); }
    // Builds four corners in the order (x0, z0), (x1, z0), (x1, z1), (x0, z1) and two triangles
    // that share the diagonal from corner 0 to corner 2. Vertex 0 is therefore the minimum corner
    // and vertex 2 the maximum, which the picture test relies on for its inside check. Callers
    // must pass x0 <= x1 and z0 <= z1, or the widths turn negative.
    static DecalPolygonObject* rectangle(float x0, float z0, float x1, float z1)
    {
        auto* data = new DecalPolygonData();
        const float xs[4] = {x0, x1, x1, x0};
        const float zs[4] = {z0, z0, z1, z1};
        for (int i = 0; i < 4; ++i) {
            kz::graphics::engine::DecalVertex vertex;
            vertex.x = xs[i];
            vertex.z = zs[i];
            data->vertices().push_back(vertex);
        }
        for (const auto& corners : {std::vector<uint16_t>{0, 1, 2}, std::vector<uint16_t>{0, 2, 3}}) {
            kz::graphics::engine::DecalTriangle triangle;
            // Each of the two triangles touches all four sides of the rectangle, so both carry the
            // full rectangle as their bounds.
            triangle.minX = x0;
            triangle.minZ = z0;
            triangle.width = x1 - x0;
            triangle.depth = z1 - z0;
            std::copy(corners.begin(), corners.end(), triangle.index);
            data->triangles().push_back(triangle);
        }
        return new DecalPolygonObject(data);
    }
    // A stamp object of the type at the point with the decal polygons (the object takes them).
    BaseObject* stamp(uint32_t type, const Vec3& at, std::vector<DecalPolygonObject*> decals, BaseObject* source = nullptr)
    {
        // The decals become the object's children in the order given, which is why `decalOf` can
        // reach them by child index.
        return objectOf(newEntry(type, 0x100), at, source, std::vector<BaseObject*>(decals.begin(), decals.end()), false);
    }
    Record& record(BaseObject* made)
    {
        // Returns the manager's own record, not a copy, so setters called on it act on the live
        // stamp. The object must still have a record when this is called.
        Record* found = manager().findModification(made);
        EXPECT_NE(found, nullptr);
        return *found;
    }
    static DecalPolygonData& decalOf(BaseObject* made, int32_t i = 0)
    {
        // The cast is unchecked: child i has to be one of the decal polygons passed to `stamp`.
        return *static_cast<DecalPolygonObject*>(made->getChild(i))->getDecal();
    }
    // Whether the registry files the decal near its point.
    bool filed(DecalPolygonData& decal, float x, float z)
    {
        // Looks for the decal by address among those collected within 1 unit of the point. This
        // differs from getStampCount: a decal that only colours is filed here but does not count
        // as a height stamp.
        std::vector<DecalPolygonData*> found;
        registry().collectInRadius(found, x, z, 1.0f, 0);
        return std::find(found.begin(), found.end(), &decal) != found.end();
    }
    bool readBack(const Bytes& bytes, const std::vector<BaseObject*>& loaded, int32_t version)
    {
        return zvtest::readListedRecords(manager(), bytes, loaded, version);
    }
    Bytes written(const std::vector<BaseObject*>& saved) { return zvtest::writeListedRecords(manager(), saved); }

    // Read once, in SetUp; changing it later in a test has no effect.
    bool m_withTerrain = true;
    std::set<Block> m_rerendered;
};

class StampsWithoutTerrain : public Stamps {
protected:
    // The base's initializer sets the flag to true first, so it has to be overwritten in the
    // constructor body, which still comes before SetUp.
    StampsWithoutTerrain() { m_withTerrain = false; }
};

TEST_F(Stamps, TheCollectionAnswersByItsTwoSections)
{
    const StampCollection& stamps = manager().getCollection();
    EXPECT_NE(stamps.findStamp(kStamp), nullptr);
    EXPECT_EQ(stamps.findStamp(kUnknownStamp), nullptr);
    // `kStamp` stands only in the height section here, so the search passes the colour section and
    // ends at category 3. `kOtherStamp` is in both sections, and its answer of 7 shows which one
    // wins.
    EXPECT_EQ(stamps.getStampCategory(kStamp), 3);
    EXPECT_EQ(stamps.getStampCategory(kOtherStamp), 7) << "the colour section is searched first";
    EXPECT_EQ(stamps.getStampCategory(kUnknownStamp), -1);
    EXPECT_EQ(stamps.getStampSectionCategory(kStamp), 3) << "the first category with an id";
    // A flag of a stamp that is not in the collection reads as true, the same default as for a
    // missing node further down.
    EXPECT_TRUE(stamps.getColorUVTile(kUnknownStamp));
    std::vector<uint32_t> ids;
    stamps.listStamps(3, ids);
    EXPECT_EQ(ids, (std::vector<uint32_t>{kStamp, kOtherStamp}));
    std::vector<int32_t> categories;
    std::vector<kz::String> names;
    // The two output lists do not run in step: the category without an id adds a name but no
    // number. So categories has one element and names has two, and names[1] belongs to
    // categories[0].
    stamps.listHeightCategories(categories, names);
    EXPECT_EQ(categories, (std::vector<int32_t>{3}));
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[1], kz::String("HILLS"));
    // Without a file every lookup finds nothing and flags read true.
    const StampCollection none;
    EXPECT_EQ(none.findStamp(kStamp), nullptr);
    EXPECT_EQ(none.getStampCategory(kStamp), -1);
    EXPECT_TRUE(StampCollection::flag(nullptr, "alpha"));
}

TEST_F(Stamps, WhatAStampSubmitsFollowsItsHeightTypeAndColour)
{
    // A new stamp's height type is one that changes the ground by an amount, as the single stamp
    // without the flatten flag after the first refresh shows.
    BaseObject* made = stamp(kStamp, Vec3(10, 0, 10), {square(10, 10, 4)});
    Record& r = record(made);
    EXPECT_TRUE(r.isClearFoliage()) << "the collection's default";
    EXPECT_EQ(registry().getStampCount(), 0) << "nothing before the first apply";
    manager().refreshObject(made);
    EXPECT_EQ(registry().getStampCount(), 1);
    EXPECT_EQ(decalOf(made).getFlags() & Record::kDecalFlatten, 0u);

    // `stamps` is the number of height stamps in the registry, `flatten` the flag expected on the
    // decal, and `filedAtAll` whether the registry holds the decal for any purpose. With colour on
    // and HeightNone the decal is filed but counts as no stamp; with both off it is gone
    // altogether.
    struct Case {
        int32_t heightType;
        bool colour;
        int32_t stamps;
        bool flatten;
        bool filedAtAll;
    } const cases[] = {
        {Record::HeightFlatten, true, 1, true, true},
        {Record::HeightNone, true, 0, false, true},
        {Record::HeightNone, false, 0, false, false},
        {Record::HeightAdd, false, 1, false, true},
    };
    // The same record runs through all cases, so each one also tests the step from the state
    // before. The last case brings back a decal that the third had withdrawn. No refreshObject is
    // needed between them: after the first apply the setters submit the change themselves.
    for (const Case& c : cases) {
        r.setColorEnabled(c.colour);
        r.setHeightType(c.heightType);
        EXPECT_EQ(registry().getStampCount(), c.stamps) << c.heightType << c.colour;
        EXPECT_EQ((decalOf(made).getFlags() & Record::kDecalFlatten) != 0, c.flatten) << c.heightType << c.colour;
        EXPECT_EQ(filed(decalOf(made), 10, 10), c.filedAtAll) << c.heightType << c.colour;
    }
    // The expected value works out as -4 / 512 * 65536 = -512.
    EXPECT_FLOAT_EQ(r.getHeightBase(), -4.0f / 512.0f * 65536.0f);
    remove(made);
    EXPECT_EQ(registry().getStampCount(), 0);
}

constexpr uint32_t kPlainStamp = 0x5A3F0003u;
// The stamp and a plain stamp whose entry takes neither colourising nor alpha.
const char* const kOfferCollection =
    "<stamps><decals><category id=\"7\" name=\"COLOURS\"><decal id=\"1514078209\"/></category></decals>"
    "<heights><category id=\"3\" name=\"HILLS\"><decal id=\"1514078209\"/>"
    "<decal id=\"1514078211\" colorizable=\"0\" alpha=\"0\"/></category></heights></stamps>";

// The editor's property sheet offers a stamp's colour switch for a decal polygon with the decal
// material and its height type for one with the height material; with the colour switch offered,
// the stamp's collection entry decides colourising and alpha.
TEST_F(Stamps, TheEditorOffersAStampsColourAndHeightSettingsByItsDecals)
{
    // The flags are set on the decal directly, so each case decides the materials regardless of
    // what the stamp's creation left there.
    constexpr uint32_t kDecal = DecalPolygonData::FlagDecalMaterial;
    constexpr uint32_t kHeight = DecalPolygonData::FlagHeightMaterial;
    // The last four fields are the expected offers. The second case shows that an entry with both
    // flags at 0 still gets the colour switch, while the third shows that an entry allowing
    // colourising and alpha gets neither without the decal material.
    struct Case {
        const char* name;
        uint32_t type;
        uint32_t decalFlags;
        bool colour, colourise, alpha, heightType;
    } const cases[] = {
        {"decal material", kStamp, kDecal, true, true, true, false},
        {"both materials, not colourisable", kPlainStamp, kDecal | kHeight, true, false, false, true},
        {"height material only", kStamp, kHeight, false, false, false, true},
        {"no material", kStamp, 0, false, false, false, false},
    };
    // Replaces the collection from SetUp, which does not hold `kPlainStamp`. It has to come before
    // the stamps are made, as they are looked up in the collection by their type.
    manager().setCollection(collectionOf(kOfferCollection));
    zvtest::StartedGame game(*m_track);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BaseObject* made = stamp(c.type, Vec3(10, 0, 10), {square(10, 10, 4)});
        ASSERT_NE(manager().findModification(made), nullptr);
        decalOf(made).setFlags(c.decalFlags);
        // Only the answer Supported counts as offered; every other result of the property lookup
        // reads as false.
        auto offered = [made](int32_t id) {
            return ObjectPropertySupport::getPropertySupport(made, id) == ObjectPropertySupport::Supported;
        };
        EXPECT_EQ(offered(OBJECT_PROPERTY_ID_TERRAIN_MODIFICATION_COLOR_ENABLED), c.colour);
        EXPECT_EQ(offered(OBJECT_PROPERTY_ID_TERRAIN_MODIFICATION_COLORIZE), c.colourise);
        EXPECT_EQ(offered(OBJECT_PROPERTY_ID_TERRAIN_MODIFICATION_ALPHA), c.alpha);
        EXPECT_EQ(offered(OBJECT_PROPERTY_ID_TERRAIN_MODIFICATION_HEIGHT_TYPE), c.heightType);
        EXPECT_TRUE(offered(OBJECT_PROPERTY_ID_TERRAIN_MODIFICATION_DECAL_CATEGORY)) << "by the definition";
        remove(made);
    }
}

TEST_F(Stamps, SortKeysOrderByHeightThenListPositionAndSaturate)
{
    // The height part sits in the upper 32 bits, so it outweighs everything below it. In the lower
    // half a list position is worth 65536 and the index i is added to it, so position 1 with i 3
    // gives 65539.
    const int64_t one = int64_t(1) << 32;
    // The height part is y * 1000 + 10000000: y = 1 gives 10001000 and y = -10000 gives 0, leaving
    // 2 * 65536 + 1 = 131073 from position and index. NaN counts as 0, and heights out of range
    // stop at the limits of int32_t instead of wrapping, which would turn the order round.
    struct Case {
        float y;
        int32_t position;
        int32_t i;
        int64_t key;
    } const cases[] = {
        {0.0f, 0, 0, 10000000 * one},
        {0.0f, 1, 0, 10000000 * one + 65536},
        {0.0f, 1, 3, 10000000 * one + 65539},
        {1.0f, 0, 0, 10001000 * one},
        {-10000.0f, 2, 1, 131073},
        {std::numeric_limits<float>::quiet_NaN(), 0, 0, 0},
        {1.0e30f, 0, 5, int64_t(INT32_MAX) * one + 5},
        {-1.0e30f, 0, 0, int64_t(INT32_MIN) * one},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Record::sortKey(c.y, c.position, c.i), c.key) << c.y << " " << c.position << " " << c.i;
}

TEST_F(Stamps, HeightAmountsAndScalesAreClamped)
{
    BaseObject* made = stamp(kStamp, Vec3(0, 0, 0), {square(0, 0, 2)});
    Record& r = record(made);
    // Amounts are held to the range -4 to 4. NaN must not get through to the height field, and it
    // ends at the lower limit.
    const std::pair<float, float> amounts[] = {{10.0f, 4.0f}, {-10.0f, -4.0f}, {2.5f, 2.5f},
                                               {std::numeric_limits<float>::quiet_NaN(), -4.0f}};
    for (const auto& [asked, stored] : amounts) {
        r.setHeightAmount(asked);
        EXPECT_EQ(r.getHeightAmount(), stored) << asked;
    }
    // Each axis is limited on its own to 0.25 to 4, so 0.1 rises to 0.25, 8 drops to 4 and 1
    // stays. The result is read after setStamp has been called with the type the object already
    // has.
    made->setScale(Vec3(0.1f, 8.0f, 1.0f));
    made->updateTransformMatrix();
    r.setStamp(kStamp);
    EXPECT_EQ(made->getScale(), Vec3(0.25f, 4.0f, 1.0f));
}

TEST_F(Stamps, BlocksAStampLeftAreRenderedAgain)
{
    // Blocks of 32 units: a square of half edge 20 at (0, 0) covers blocks 63..64 on each axis.
    BaseObject* made = stamp(kStamp, Vec3(0, 0, 0), {square(0, 0, 20)});
    manager().refreshObject(made);
    // The block index is the coordinate divided by 32, rounded down, plus 64: -20 gives -1 + 64 =
    // 63 and 20 gives 0 + 64 = 64.
    const std::set<Block> first = {{63, 63}, {64, 63}, {63, 64}, {64, 64}};
    EXPECT_EQ(m_rerendered, first);
    const TerrainBlockBounds expected{63, 63, 64, 64};
    EXPECT_EQ(record(made).getLastBounds(), expected);
    // The stamp's mesh moves to a single block: that one and the three it left are re-rendered.
    m_rerendered.clear();
    // Scaling by 0.25 and adding 16 takes the edges from -20 and 20 to 11 and 21, which lies
    // wholly within block 64 on both axes. The object itself stays where it is, so the bounds must
    // come from the mesh.
    DecalPolygonData& decal = decalOf(made);
    for (auto& vertex : decal.vertices()) {
        vertex.x = vertex.x * 0.25f + 16.0f;
        vertex.z = vertex.z * 0.25f + 16.0f;
    }
    manager().refreshObject(made);
    // The second refresh has to cover the old bounds as well as the new ones. If only the new
    // block were rendered, the other three would keep showing the stamp's old shape.
    EXPECT_EQ(m_rerendered, first);
    const TerrainBlockBounds single{64, 64, 64, 64};
    EXPECT_EQ(record(made).getLastBounds(), single);
}

TEST_F(Stamps, AVersion2FileKeepsStackedStampsApartAndUnknownTypesGo)
{
    // The squares reach over x -1..1, 0..2 and 1..3, all at height 5, so neighbours overlap.
    // Reading version 2 lifts each later stamp by another 0.1, which gives them different sort
    // keys.
    std::vector<BaseObject*> three;
    for (int i = 0; i < 3; ++i)
        three.push_back(stamp(kStamp, Vec3(float(i), 5.0f, 0.0f), {square(float(i), 0, 1)}));
    ASSERT_TRUE(readBack(triggertest::fixture("stamp_v2_three"), three, 2));
    EXPECT_FLOAT_EQ(three[0]->getPosition().y, 5.0f);
    EXPECT_FLOAT_EQ(three[1]->getPosition().y, 5.1f);
    EXPECT_FLOAT_EQ(three[2]->getPosition().y, 5.2f);

    // Two stamps the collection does not hold are removed after the chunk, one line each.
    BaseObject* lost = stamp(kUnknownStamp, Vec3(), {square(0, 0, 1)});
    // This object is not in the list handed to the reader below, yet it is removed too: the
    // clean-up after the chunk goes over the manager's records, not just those the chunk names.
    BaseObject* lostToo = stamp(kUnknownStamp, Vec3(), {square(0, 0, 1)});
    zvtest::LogCapture log;
    ASSERT_TRUE(readBack(triggertest::fixture("stamp_v4"), {lost}, 4));
    const std::string text = log.finish();
    size_t lines = 0;
    // Counts the occurrences by searching again from one character past the last hit, so the test
    // sees exactly one message per removed stamp.
    for (size_t at = text.find("NON-EXISTING DECAL FOUND"); at != std::string::npos;
         at = text.find("NON-EXISTING DECAL FOUND", at + 1))
        ++lines;
    EXPECT_EQ(lines, 2u) << text;
    EXPECT_EQ(manager().findModification(lost), nullptr);
    EXPECT_EQ(manager().findModification(lostToo), nullptr);
    EXPECT_NE(manager().findModification(three[0]), nullptr);
    for (BaseObject* gone : {lost, lostToo})
        for (auto it = m_kept.begin(); it != m_kept.end(); ++it)
            if (*it == gone) {
                // The manager dropped only the records' side; the fixture's list still has both
                // objects. Each is taken off the list before its release, so that the list keeps
                // no pointer to it, and the break leaves the loop before the erased iterator could
                // be advanced.
                m_kept.erase(it);
                gone->release();
                break;
            }
}

TEST_F(Stamps, ChunkBodiesOfEveryVersionReadAndWriteBackAtTheNewest)
{
    // All versions must load to the same height type, amount and scale. The written bytes are
    // compared with a separate expected file for each version.
    for (int version = 0; version <= 4; ++version) {
        const std::string name = "stamp_v" + std::to_string(version);
        BaseObject* made = stamp(kStamp, Vec3(0, 3, 0), {square(0, 0, 2)});
        ASSERT_TRUE(readBack(triggertest::fixture(name), {made}, version)) << name;
        EXPECT_EQ(record(made).getHeightType(), Record::HeightFlatten) << name;
        EXPECT_EQ(record(made).getHeightAmount(), 2.5f) << name;
        EXPECT_EQ(made->getScale(), Vec3(2.0f, 1.0f, 3.0f)) << name;
        EXPECT_NE(made->getChild(0)->getFlags() & kz::OBJECT_FLAG_TERRAIN_DECAL, 0) << name << ": baked";
        EXPECT_EQ(written({made}), triggertest::fixture(name + "_newest")) << name;
        // A body that is one byte short must be reported as a failure in every version, not
        // accepted with a default for the last field.
        Bytes cut = triggertest::fixture(name);
        cut.pop_back();
        EXPECT_FALSE(readBack(cut, {made}, version)) << name;
        // Removed in each round so that the next version starts without a stamp left over from
        // this one.
        remove(made);
    }
}

TEST_F(StampsWithoutTerrain, StampsAreKeptAndSubmitNothing)
{
    zvtest::LogCapture log;
    // Three steps could report the missing terrain here: the creation, the refresh and the change
    // of height type. The checks at the end want a single message for all of them.
    BaseObject* made = stamp(kStamp, Vec3(), {square(0, 0, 2)});
    manager().refreshObject(made);
    record(made).setHeightType(Record::HeightFlatten);
    EXPECT_NE(manager().findModification(made), nullptr);
    EXPECT_EQ(registry().getStampCount(), 0);
    const std::string text = log.finish();
    // The first and last hit are the same when the text occurs once, but also when it does not
    // occur at all, since both searches then return npos. The next check rules out that second
    // case.
    EXPECT_EQ(text.find("no terrain"), text.rfind("no terrain")) << text;
    EXPECT_NE(text.find("no terrain"), std::string::npos) << text;
}

// Cell (64, 64) spans x and z 0..32: grass (kind 1) on the row z = 4 and 40 objects (kind 129) on
// the rows z = 20 and 21.
void fillCell(FoliageMap& map)
{
    // The asserts need a void function, and a failing one returns only from this helper, not from
    // the test that called it.
    map.initEditable(TerrainObject::kDefaultSize);
    for (uint8_t x = 0; x < 32; ++x)
        map.addInstance(64, 64, 1, x, 4, 0.0f);
    // Objects 0..31 fill row 20 and objects 32..39 take x 0..7 of row 21, so an object's rank
    // equals i. With the 32 grass instances the cell holds 72.
    for (int i = 0; i < 40; ++i)
        map.addInstance(64, 64, 129, uint8_t(i % 32), uint8_t(20 + i / 32), 0.0f);
    ASSERT_TRUE(map.compress());
    map.prepareCell(64, 64, true, nullptr);
}

TEST_F(Stamps, TheFilterTakesTheInstancesInsideAClearFoliageTriangle)
{
    FoliageMap& map = m_terrain->getFoliageMap();
    fillCell(map);
    // A rectangle over x 2.5..14.5 and z 0..24: grass and row-20 objects at x 3..14; row 21's
    // objects inside (x 3..7) have ranks 35..39, past the one mask word.
    BaseObject* made = stamp(kStamp, Vec3(8, 0, 12), {rectangle(2.5f, 0.0f, 14.5f, 24.0f)});
    manager().refreshObject(made);
    // One word has room for ranks 0..31 only. The last argument gives the number of words, and the
    // filter has to leave out higher ranks instead of writing past the array.
    uint32_t hide[1] = {};
    manager().filterFoliage(map, 64, 64, 32.0f, hide, 1);
    // The two kinds are handled differently: grass inside the triangles is taken out of the map,
    // while objects stay in it and are only marked in the mask. Hence the count drops by the 12
    // grass instances alone.
    EXPECT_EQ(map.getInstanceCount(64, 64), 72 - 12) << "grass x = 3..14 inside the square";
    // Bits 3 to 14 set are 0x7FFF - 0x7 = 0x7FF8.
    EXPECT_EQ(hide[0], 0x7FF8u) << "objects 3..14; rank 32 and on need a second word";
    // Without clear-foliage the decal takes nothing.
    record(made).setClearFoliage(false, true);
    uint32_t none[1] = {};
    manager().filterFoliage(map, 64, 64, 32.0f, none, 1);
    EXPECT_EQ(none[0], 0u);
    // Still 60, because the grass taken by the first run does not come back and the second run
    // takes nothing more.
    EXPECT_EQ(map.getInstanceCount(64, 64), 60);
}

TEST_F(Stamps, ChangesWaitForRunningFiltersAndFiltersNeverSeeAHalfChange)
{
    FoliageMap& map = m_terrain->getFoliageMap();
    fillCell(map);
    // The z range 19.5..21.5 takes in both object rows but not the grass at z = 4, so the repeated
    // runs do not alter the map and every run can be judged by the mask alone.
    BaseObject* made = stamp(kStamp, Vec3(8, 0, 12), {rectangle(2.5f, 19.5f, 14.5f, 21.5f)});
    manager().refreshObject(made);
    std::atomic<bool> done{false};
    std::atomic<int> odd{0};
    std::atomic<int> runs{0};
    // The stamp moves on and off the cell: a filter sees it at one place or the other, so the
    // hidden objects are 0 or 17 (x 3..14 of row 20, x 3..7 of row 21) in number.
    std::thread filter([&] {
        while (!done.load()) {
            // Two words this time, since ranks 35..39 have to be counted: 12 objects from row 20
            // and 5 from row 21 make the 17.
            uint32_t hide[2] = {};
            manager().filterFoliage(map, 64, 64, 32.0f, hide, 2);
            const int hidden = __builtin_popcount(hide[0]) + __builtin_popcount(hide[1]);
            if (hidden != 0 && hidden != 17)
                odd.fetch_add(1);
            runs.fetch_add(1);
        }
    });
    // At least 300 moves and 300 filter runs: the filter must get its turns between changes.
    for (int round = 0; (round < 300 || runs.load() < 300) && round < 200000; ++round) {
        {
            // The mesh moves with the object inside a change, as a stamp's move rebuilds it.
            TerrainDecalGate::Change change(manager().getGate());
            DecalPolygonData& decal = decalOf(made);
            // Even rounds move the mesh 200 units away, to x 202.5..214.5 and so out of the cell,
            // and odd rounds bring it back. These values are exact in float, so no error builds up
            // over the rounds.
            const float shift = (round % 2 == 0) ? 200.0f : -200.0f;
            for (auto& vertex : decal.vertices())
                vertex.x += shift;
            for (auto& triangle : decal.triangles())
                triangle.minX += shift;
        }
        made->setPosition(Vec3(round % 2 == 0 ? 208.0f : 8.0f, 0, 12));
        made->updateTransformMatrix();
        manager().refreshObject(made);
    }
    // Has to come before the join, as the thread's loop ends only on this flag.
    done.store(true);
    filter.join();
    EXPECT_EQ(odd.load(), 0);
    EXPECT_GT(runs.load(), 0);
    EXPECT_EQ(manager().getGate().getRunningFilters(), 0);
}

// What a person sees: the height field under two stamps as grey levels (the registry's stamps in
// burning order, each raising or levelling the ground inside its triangles), and the foliage left
// around an area clear as dots.
TEST_F(Stamps, APictureOfTwoStampsAndTheFoliageLeftAroundAnAreaClear)
{
    FoliageMap& map = m_terrain->getFoliageMap();
    map.initEditable(TerrainObject::kDefaultSize);
    // Even coordinates only, which makes 16 * 16 = 256 instances, half of them grass and half
    // objects.
    for (int z = 0; z < 32; z += 2)
        for (int x = 0; x < 32; x += 2)
            map.addInstance(64, 64, (x + z) % 4 == 0 ? 1 : 129, uint8_t(x), uint8_t(z), 0.0f);
    ASSERT_TRUE(map.compress());
    map.prepareCell(64, 64, true, nullptr);
    BaseObject* hill = stamp(kStamp, Vec3(10, 0, 10), {square(10, 10, 7)});
    BaseObject* flat = stamp(kOtherStamp, Vec3(22, 2, 20), {square(22, 20, 6)});
    // The hill adds 3 to the ground and the other stamp levels it to its object's height of 2.
    // Clear-foliage is switched off for both, so that only the area clear thins out the dots.
    record(hill).setHeightAmount(3.0f);
    record(flat).setHeightType(Record::HeightFlatten);
    record(hill).setClearFoliage(false, true);
    record(flat).setClearFoliage(false, true);
    manager().refreshObject(hill);
    manager().refreshObject(flat);

    // The area clear at (24, 6) of radius 6 takes kind 1 and kind 129.
    AreaClearCellEntry entry;
    entry.radius = 6.0f;
    entry.centre = Vec3(24, 0, 6);
    entry.maskLow = 1;
    entry.maskHigh = 1;
    m_track->getAreaClearManager()->getGrid().rebuild({entry});
    // 32 words hold 1024 ranks, well above the 128 objects in the cell.
    uint32_t hide[32] = {};
    m_track->getAreaClearManager()->filterFoliageCell(map, 64, 64, 32.0f, {}, hide, 32);

    constexpr int kScale = 8;
    constexpr int kSize = 32 * kScale;
    std::vector<float> height(size_t(kSize) * kSize, 0.0f);
    // The order matters where the squares overlap, at x 16..17 and z 14..17: raising first and
    // levelling after gives 2, the other way round gives 5.
    for (DecalPolygonData* stampData : registry().getStampOrder()) {
        const Record* owner = nullptr;
        // The registry lists bare decals, so the record with the height settings is found by
        // comparing the address of each record's first decal.
        for (const Record* r : manager().records())
            if (&decalOf(r->getObject()) == stampData)
                owner = r;
        ASSERT_NE(owner, nullptr);
        for (int py = 0; py < kSize; ++py)
            for (int px = 0; px < kSize; ++px) {
                // Samples at the pixel's centre; pixel 0 stands for 0.5 / 8 = 0.0625.
                const float x = (float(px) + 0.5f) / kScale;
                const float z = (float(py) + 0.5f) / kScale;
                const auto& v = stampData->getVertices();
                if (x < v[0].x || x > v[2].x || z < v[0].z || z > v[2].z)
                    continue;
                float& h = height[size_t(py) * kSize + size_t(px)];
                h = owner->getHeightType() == Record::HeightFlatten ? owner->getObject()->getPosition().y
                                                                      : h + owner->getHeightAmount();
            }
    }
    std::vector<uint8_t> rgb(size_t(kSize) * kSize * 3);
    for (size_t i = 0; i < height.size(); ++i) {
        // Untouched ground is grey 60 and each unit of height adds 60, so the levelled square at 2
        // becomes 180 and the hill at 3 becomes 240.
        const uint8_t grey = uint8_t(std::clamp(60.0f + height[i] * 60.0f, 0.0f, 255.0f));
        rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = grey;
    }
    int32_t rank = 0;
    int32_t dots = 0;
    for (kz::graphics::engine::FoliageInstanceIterator it(map, 64, 64, false); it.valid();) {
        const auto instance = it.next();
        const bool object = instance.m_typeId > 128;
        // The rank counts objects only, in iteration order, and must advance for hidden ones too,
        // or later mask bits would be read for the wrong object. Grass gets -1, which never
        // reaches the shift because the check below tests `object` first.
        const int32_t objectRank = object ? rank++ : -1;
        if (object && ((hide[objectRank >> 5] >> (objectRank & 31)) & 1u) != 0)
            continue;
        ++dots;
        // Leaves one pixel free on each side of the 8 by 8 slot, so neighbouring dots stay apart.
        for (int dy = 1; dy < kScale - 1; ++dy)
            for (int dx = 1; dx < kScale - 1; ++dx) {
                const size_t at = (size_t(instance.m_slotZ * kScale + dy) * kSize + size_t(instance.m_slotX * kScale + dx)) * 3;
                rgb[at] = object ? 200 : 40;
                rgb[at + 1] = object ? 60 : 200;
                rgb[at + 2] = 40;
            }
    }
    // On a grid with spacing 2, a circle of radius 6 around (24, 6) holds 25 points, or 29 with
    // those on its rim. That would leave 231 or 227 dots, and the limits leave room for either.
    EXPECT_LT(dots, 256) << "the clear took some";
    EXPECT_GT(dots, 200);
    EXPECT_TRUE(gfxtest::writePng(gfxtest::outputPath("terrain_stamps_and_area_clear.png"), kSize, kSize, rgb));
}

} // namespace terrain_modification_test
