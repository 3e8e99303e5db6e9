/*
 * Checks the lookup data behind object properties and ghost materials: hashed property names, the
 * table from stored property indices to ids, and the map from text keys to materials. The hashed
 * keys are filled at run time, so the tests call initObjectKeys before reading them.
 */
#include "Source/GameUtils/tGameUtils.h"
#include "Source/GameUtils/tGhostMaterialMap.h"
#include "Source/GameUtils/tObjectKeys.h"

#include <set>

#include <gtest/gtest.h>

#include "kz/base/kzHashKey.h"

namespace {

TEST(GameUtilsKeysTest, KeysAreTheHashesOfTheirNames)
{
    GameUtils::initObjectKeys();
    struct Case {
        const kz::HashKey& key;
        const char* name;
    };
    // The names do not follow from the identifiers: case and underscores vary, as in
    // "broken_matrix" and "gameGroupID". For the numbered groups, the first and last tested index
    // guard the digit at the end.
    const Case cases[] = {
        {ObjectKeys::hitpoints, "hitpoints"},
        {ObjectKeys::brokenMatrix, "broken_matrix"},
        {ObjectKeys::addVariation, "addvariation"},
        {ObjectKeys::gameGroupId, "gameGroupID"},
        {ObjectKeys::group[0], "group0"},
        {ObjectKeys::group[9], "group9"},
        {ObjectKeys::color[0], "color0"},
        {ObjectKeys::color[3], "color3"},
        {ObjectKeys::gameVisibilityFlag, "gameVisibilityFlag"},
        {ObjectKeys::costPhys, "costphys"},
        {ObjectKeys::costGfx, "costgfx"},
        {ObjectKeys::allowInSupercross, "allowInSupercross"},
        {ObjectKeys::collisionSoundParam, "collisionSoundParam"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.key.getHash(), kz::HashKey(c.name).getHash()) << c.name;
        EXPECT_NE(c.key.getHash(), 0u) << c.name;
    }
}

TEST(GameUtilsKeysTest, StoredPropertyIndicesMapOntoEveryIdOnce)
{
    GameUtils::initObjectKeys();
    struct Case {
        int stored;
        int id;
    };
    const Case cases[] = {{0, 0}, {134, 1}, {117, 462}, {466, 434}, {1, 2}, {110, 206}, {246, 464}};
    for (const Case& c : cases)
        EXPECT_EQ(storedPropertyIdTable[c.stored], c.id) << c.stored;
    // A set drops duplicates, so a full-size set means that no id is used twice. With no negative
    // entries and the largest id one below the count, the ids then fill the range without gaps.
    std::set<int> ids(storedPropertyIdTable, storedPropertyIdTable + kObjectPropertyIdCount);
    EXPECT_EQ(static_cast<int>(ids.size()), kObjectPropertyIdCount);
    EXPECT_EQ(*ids.rbegin(), kObjectPropertyIdCount - 1);
}

// With capacity 4 the map holds two keys, and the third doubles it to 8. Four inserts leave three
// entries, because the repeated key only swaps its material.
TEST(GhostMaterialMapTest, GrowsOnTheThirdKeyAndReplacesEqualKeys)
{
    GhostMaterialMap map;
    // Made-up addresses serve as materials; they are compared but not dereferenced.
    auto* first = reinterpret_cast<kz::graphics::Material*>(0x1000);
    auto* second = reinterpret_cast<kz::graphics::Material*>(0x2000);
    EXPECT_EQ(map.getCapacity(), 4);
    map.insert("12_7_3", first);
    map.insert("12_8_3", second);
    EXPECT_EQ(map.getCapacity(), 4);
    map.insert("5_1", first);
    EXPECT_EQ(map.getCapacity(), 8);
    map.insert("12_7_3", second);
    EXPECT_EQ(map.getCount(), 3);
    EXPECT_EQ(map.find("12_7_3"), second);
    EXPECT_EQ(map.find("12_8_3"), second);
    EXPECT_EQ(map.find("5_1"), first);
    EXPECT_EQ(map.find("5_2"), nullptr);
    EXPECT_EQ(map.find(""), nullptr);
}

} // namespace
