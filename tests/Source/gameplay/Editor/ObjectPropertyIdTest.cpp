// The property-id enumeration: its three name tables and the numbers track files store.
#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/Editor/tObjectPropertyId.h"

#include <gtest/gtest.h>
#include <set>
#include <string>

namespace {

TEST(ObjectPropertyIdTest, NamesFollowTheEnumerationWithTheirSuffixes)
{
    struct Case {
        int32_t id;
        const char* name;
    };
    // Covers both ends of the range and one id between. Id 10, for example, must give the
    // VARIATION name, then the same text with _NAME, then with _NAME_VIS.
    const Case cases[] = {
        {0, "OBJECT_PROPERTY_ID_BUILDING_SETTINGS"},
        {10, "OBJECT_PROPERTY_ID_VARIATION"},
        {466, "OBJECT_PROPERTY_ID_ADD_OBJECT_TO_FAVOURITES_SAVE"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(ObjectPropertyIds::name(c.id), c.name);
        EXPECT_EQ(std::string(ObjectPropertyIds::displayName(c.id)), std::string(c.name) + "_NAME");
        EXPECT_EQ(std::string(ObjectPropertyIds::visName(c.id)), std::string(c.name) + "_NAME_VIS");
    }
    EXPECT_EQ(OBJECT_PROPERTY_ID_COUNT, 467);
    EXPECT_EQ(OBJECT_PROPERTY_ID_SOUND_OBJECT_ENABLED, 9);
    EXPECT_EQ(OBJECT_PROPERTY_ID_VARIABLE_VALUE, 111);
    // The nearest values on either side of the valid range 0 to 466 yield a fixed text, not a null
    // pointer.
    for (const int32_t outside : {-1, 467})
        EXPECT_STREQ(ObjectPropertyIds::name(outside), "<invalid>");
}

TEST(ObjectPropertyIdTest, RealIdsMapBothWaysOntoEveryIdOnce)
{
    GameUtils::initObjectKeys();
    // Id 1 maps to 134 and back, so the two numberings differ and must not be interchanged, even
    // though 0 maps to itself.
    EXPECT_EQ(ObjectPropertyIds::realIdOf(1), 134);
    EXPECT_EQ(ObjectPropertyIds::idOfRealId(134), 1);
    EXPECT_EQ(ObjectPropertyIds::realIdOf(0), 0);
    EXPECT_EQ(ObjectPropertyIds::idOfRealId(0), 0);
    std::set<int32_t> realIds;
    for (int32_t id = 0; id < OBJECT_PROPERTY_ID_COUNT; ++id) {
        const int32_t realId = ObjectPropertyIds::realIdOf(id);
        realIds.insert(realId);
        EXPECT_EQ(ObjectPropertyIds::idOfRealId(realId), id);
    }
    // 467 distinct values with minimum 0 and maximum 466 leave no gap, so the real ids are a
    // reordering of the same range.
    EXPECT_EQ(realIds.size(), 467u);
    EXPECT_EQ(*realIds.begin(), 0);
    EXPECT_EQ(*realIds.rbegin(), 466);
    // Both directions answer -1 outside the range, which cannot be confused with the valid id 0.
    for (const int32_t outside : {-1, 467, 65535}) {
        EXPECT_EQ(ObjectPropertyIds::idOfRealId(outside), -1);
        EXPECT_EQ(ObjectPropertyIds::realIdOf(outside), -1);
    }
}

} // namespace
