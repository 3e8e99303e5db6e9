/*
 * Checks how an ObjectGroup turns its members into one sorted property sheet. A test registers
 * builders for the ids it cares about, fills a group with objects and compares the ids of the
 * widgets that buildPropertySheet returns. An id shows up only if the members offer it, the editor
 * kind and game mode let it through and a builder exists for it, so a test has to register an id
 * before its absence means anything. The builder registry is shared by all tests, and the fixture
 * therefore empties it before and after each one.
 */
#include "Source/gameplay/Editor/tObjectPropertyKinds.h"
#include "Source/gameplay/Editor/tObjectPropertyRegistry.h"
#include "tests/Source/gameplay/Editor/BuildingTrackSeeds.h"
#include "tests/Source/gameplay/Editor/PropertyKindsTrack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <vector>

namespace property_sheet_test {

using kz::BaseObject;

// The page of the test builders' widgets, and the ids whose widgets stand on another page.
constexpr int32_t kOtherPageId = OBJECT_PROPERTY_ID_ADD_OBJECT_TO_FAVOURITES_GROUP;

// Widgets as the builders make them: sort key the id, favourites last, one id first.
ObjectProperty* testBuilder(ObjectGroup& group, int32_t id)
{
    (void)group;
    // With the id as the key, visibility (id 22) sorts ahead of a lamp's ids 50 to 56. The two
    // exceptions below force one widget to the end and one to the front whatever their ids are.
    int32_t sortKey = id;
    if (id == OBJECT_PROPERTY_ID_ADD_OBJECT_TO_FAVOURITES)
        sortKey = 10000;
    if (id == OBJECT_PROPERTY_ID_ADD_OBJECT_TO_FAVOURITES_SAVE)
        sortKey = 0;
    // One id lands on page 3 and the rest on page 0, which lets a test build a group whose only
    // widget is on another page.
    const int32_t page = id == kOtherPageId ? 3 : 0;
    return new ObjectPropertyButton(id, page, ObjectProperty::nameText(id), ObjectProperty::descText(id),
                                    ObjectProperty::kStatusCommon, false, sortKey);
}

class PropertySheet : public zvtest::PropertyKindsTrack {
protected:
    // Must differ from kTypeCrate, since a group of both stands for members of different kinds
    // with otherwise equal definitions.
    static constexpr uint32_t kTypeOtherCrate = 0x0C8A7E02u;

    void SetUp() override
    {
        // The base set-up runs first because the lines after it work on its editor. Clearing the
        // registry then leaves just the builders a test adds itself. Kind 1 is the pro editor, and
        // tests switch to kind 0 for the basic one.
        PropertyKindsTrack::SetUp();
        ObjectPropertyRegistry::clear();
        m_editor->setEditorKind(1, false);
    }
    void TearDown() override
    {
        // Keeps testBuilder from staying registered for whatever runs next in the same process.
        ObjectPropertyRegistry::clear();
        PropertyKindsTrack::TearDown();
    }
    static void registerBuilders(std::initializer_list<int32_t> ids)
    {
        // One function can serve every id because the registry passes the id on to the builder.
        for (int32_t id : ids)
            ObjectPropertyRegistry::registerBuilder(id, testBuilder);
    }
    // Keeps the order of the sheet, so comparing two vectors also compares the sorting. The copied
    // ids stay valid when the group builds its widgets again.
    static std::vector<int32_t> idsOf(const ObjectGroup::WidgetList& widgets)
    {
        std::vector<int32_t> ids;
        for (const ObjectProperty* widget : widgets)
            ids.push_back(widget->id);
        return ids;
    }
    // Builds anew on each call, so a test can change the editor or the game mode and ask the same
    // group again.
    static std::vector<int32_t> sheetOf(ObjectGroup& group) { return idsOf(group.buildPropertySheet()); }
    static bool has(const std::vector<int32_t>& ids, int32_t id)
    {
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    }
    // Adds to what the group already holds, without clearing it. Returning the group allows the
    // call to be nested in sheetOf.
    static ObjectGroup& fill(ObjectGroup& group, std::initializer_list<BaseObject*> members)
    {
        for (BaseObject* member : members)
            group.addObject(member);
        return group;
    }
    // Two variations are needed, since a kind with a single one offers no variation id. The
    // variations are added after kind(), which creates the "object" node they hang under.
    BaseObject* crateOf(uint32_t type)
    {
        BaseObject* made = kind(type, {{"visibility", "1"}, {"drivingline", "1"}});
        addVariations(made, {{"variation", "1"}, {"variation", "2"}});
        made->setVariation(1);
        return made;
    }
};

TEST_F(PropertySheet, VariationsOnlyForMembersOfOneKind)
{
    registerBuilders({OBJECT_PROPERTY_ID_VARIATION, OBJECT_PROPERTY_ID_VISIBILITY});
    ObjectGroup same;
    fill(same, {crateOf(kTypeCrate), crateOf(kTypeCrate)});
    const std::vector<int32_t> sameIds = sheetOf(same);
    // Exactly one, because two members that offer the same id share a single widget.
    EXPECT_EQ(std::count(sameIds.begin(), sameIds.end(), OBJECT_PROPERTY_ID_VARIATION), 1);

    ObjectGroup mixed;
    // Each crate alone would offer its variations. Only the type differs, so the type is what
    // removes the id, while visibility, which both offer, stays.
    fill(mixed, {crateOf(kTypeCrate), crateOf(kTypeOtherCrate)});
    const std::vector<int32_t> mixedIds = sheetOf(mixed);
    EXPECT_FALSE(has(mixedIds, OBJECT_PROPERTY_ID_VARIATION));
    EXPECT_TRUE(has(mixedIds, OBJECT_PROPERTY_ID_VISIBILITY));
}

TEST_F(PropertySheet, MemberCountDropsGroupAndGlueTargets)
{
    // All four ids get a builder, so that a missing one below is due to the group's members and
    // not to the registry.
    registerBuilders({OBJECT_PROPERTY_ID_OBJECT_GROUP, OBJECT_PROPERTY_ID_GLUE_TARGETS, OBJECT_PROPERTY_ID_VISIBILITY,
                      OBJECT_PROPERTY_ID_GLUE_GROUP});
    BaseObject* first = kind(librarytypes::kGlueObject);
    BaseObject* second = kind(librarytypes::kGlueObject);
    ObjectGroup one;
    const std::vector<int32_t> single = sheetOf(fill(one, {first}));
    EXPECT_TRUE(has(single, OBJECT_PROPERTY_ID_GLUE_TARGETS));
    EXPECT_FALSE(has(single, OBJECT_PROPERTY_ID_OBJECT_GROUP));
    EXPECT_FALSE(has(single, OBJECT_PROPERTY_ID_GLUE_GROUP)) << "a glue object without children";

    // The same objects as a pair give the opposite result: the group id appears and the glue
    // targets go.
    ObjectGroup two;
    const std::vector<int32_t> pair = sheetOf(fill(two, {first, second}));
    EXPECT_TRUE(has(pair, OBJECT_PROPERTY_ID_OBJECT_GROUP));
    EXPECT_FALSE(has(pair, OBJECT_PROPERTY_ID_GLUE_TARGETS));
}

TEST_F(PropertySheet, EmptySheets)
{
    registerBuilders({kOtherPageId, OBJECT_PROPERTY_ID_VISIBILITY});
    ObjectGroup empty;
    EXPECT_TRUE(sheetOf(empty).empty()) << "no members";

    // The crate offers favourites (on another page) and visibility, which has a builder only
    // after the first check.
    ObjectGroup group;
    fill(group, {kind(kTypeCrate)});
    EXPECT_TRUE(sheetOf(group).empty()) << "only a widget of another page";
    // The null builder replaces the one registered at the top of the test, so visibility is
    // offered by the object but cannot become a widget.
    ObjectPropertyRegistry::registerBuilder(OBJECT_PROPERTY_ID_VISIBILITY, nullptr);
    registerBuilders({OBJECT_PROPERTY_ID_ADD_OBJECT_TO_FAVOURITES});
    BaseObject* visible = kind(kTypeCrate, {{"visibility", "1"}});
    ObjectGroup withBuilderless;
    fill(withBuilderless, {visible});
    // Now that a widget of page 0 exists, the one of page 3 is kept as well. It comes first
    // because its key is its id, which is below the 10000 of the favourites widget.
    EXPECT_EQ(sheetOf(withBuilderless), (std::vector<int32_t>{OBJECT_PROPERTY_ID_ADD_OBJECT_TO_FAVOURITES_GROUP,
                                                              OBJECT_PROPERTY_ID_ADD_OBJECT_TO_FAVOURITES}))
        << "an id without builder is skipped";
}

TEST_F(PropertySheet, BuildingTwiceKeepsOneSet)
{
    registerBuilders({OBJECT_PROPERTY_ID_VISIBILITY, OBJECT_PROPERTY_ID_ADD_OBJECT_TO_FAVOURITES});
    ObjectGroup group;
    fill(group, {crateOf(kTypeCrate)});
    const std::vector<int32_t> first = sheetOf(group);
    const std::vector<int32_t> second = sheetOf(group);
    EXPECT_EQ(first, second);
    // A second build that appended to the first would leave 4 widgets here.
    EXPECT_EQ(group.getWidgets().getCount(), 2);
    group.clear();
    EXPECT_EQ(group.getWidgets().getCount(), 0);
}

TEST_F(PropertySheet, SupercrossInTheProEditorDropsPhysicsOutsideTheBaseWorld)
{
    registerBuilders({OBJECT_PROPERTY_ID_VISIBILITY, OBJECT_PROPERTY_ID_DRIVINGLINE});
    ObjectGroup group;
    fill(group, {crateOf(kTypeCrate)});
    // The starting point: outside supercross the pro editor shows the driving line, so its loss
    // below comes from the mode alone.
    EXPECT_TRUE(has(sheetOf(group), OBJECT_PROPERTY_ID_DRIVINGLINE));
    m_track->setGameMode(Track::kGameModeSupercross);
    const std::vector<int32_t> supercross = sheetOf(group);
    EXPECT_FALSE(has(supercross, OBJECT_PROPERTY_ID_DRIVINGLINE));
    EXPECT_TRUE(has(supercross, OBJECT_PROPERTY_ID_VISIBILITY));
    // The game mode is still supercross here, and only the editor kind changes.
    m_editor->setEditorKind(0, false);
    EXPECT_FALSE(has(sheetOf(group), OBJECT_PROPERTY_ID_DRIVINGLINE)) << "not in the basic editor's list";
}

TEST_F(PropertySheet, TheBasicEditorKeepsOnlyItsList)
{
    registerBuilders({50, 51, 52, 53, 54, 55, 56, OBJECT_PROPERTY_ID_VISIBILITY});
    ObjectGroup group;
    // The spot light child makes the object offer 50 to 56, and the visibility value adds id 22,
    // eight ids in all.
    fill(group, {kind(kTypeSpotLamp, {{"visibility", "1"}}, 0, light(2))});
    EXPECT_EQ(sheetOf(group), (std::vector<int32_t>{22, 50, 51, 52, 53, 54, 55, 56}));
    m_editor->setEditorKind(0, false);
    // Of the eight, the basic editor drops 22, 51 and 56.
    EXPECT_EQ(sheetOf(group), (std::vector<int32_t>{50, 52, 53, 54, 55}));
    // m_editor itself is still of kind 0, so the full eight ids come from the game having no
    // editor.
    m_game->game->m_pEditor = nullptr;
    EXPECT_EQ(sheetOf(group).size(), 8u) << "without an editor the pro editor's rules hold";
}

// Blocks of buildings: a block on a user-defined face keeps its own ids; any member whose face
// is generated leaves only the building ids, wherever it stands in the group.
TEST_F(PropertySheet, GeneratedBlocksKeepOnlyTheBuildingIds)
{
    registerBuilders({OBJECT_PROPERTY_ID_BUILDING_SETTINGS, OBJECT_PROPERTY_ID_WALL_TYPE,
                      OBJECT_PROPERTY_ID_RERANDOMIZE_BUILDING, OBJECT_PROPERTY_ID_VISIBILITY});
    constexpr uint32_t kBlockFlag = 0x40;
    BuildingSeedManager& seeds = *m_track->getBuildingSeedManager();
    BaseObject* user = kind(buildingtest::kWholeA, {{"visibility", "1"}}, kBlockFlag);
    BaseObject* generated = kind(buildingtest::kWholeA, {{"visibility", "1"}}, kBlockFlag);
    ASSERT_NE(buildingtest::readTowerWithUserBlock(seeds, user), nullptr);
    BuildingSeed* second = buildingtest::readTowerWithUserBlock(seeds, generated);
    ASSERT_NE(second, nullptr);
    // Turns one face of the second tower from user-defined to solid. Its block now counts as
    // generated, while the first tower is left as it was.
    second->findCell(0, 4, 0)->faces[BuildingSide::XNeg].wallType = WallType::Solid;

    const std::vector<int32_t> buildingIds = {0, 2, 236};
    std::vector<int32_t> withOwn = buildingIds;
    // Inserting at position 2 keeps the expected ids in sorted order: 0, 2, 22, 236.
    withOwn.insert(withOwn.begin() + 2, OBJECT_PROPERTY_ID_VISIBILITY);
    ObjectGroup alone;
    EXPECT_EQ(sheetOf(fill(alone, {user})), withOwn);
    ObjectGroup closed;
    EXPECT_EQ(sheetOf(fill(closed, {generated})), buildingIds);
    // The first member would offer visibility by itself, so the sheet may not be decided by the
    // first member alone.
    ObjectGroup userFirst;
    EXPECT_EQ(sheetOf(fill(userFirst, {user, generated})), buildingIds);
}

TEST_F(PropertySheet, TheSheetIsSortedBySortKey)
{
    // The ids are registered out of sorted order, with the widget that must come last registered
    // first. Two crates are used because the group id needs more than one member.
    registerBuilders({OBJECT_PROPERTY_ID_ADD_OBJECT_TO_FAVOURITES, OBJECT_PROPERTY_ID_ADD_OBJECT_TO_FAVOURITES_SAVE,
                      OBJECT_PROPERTY_ID_VISIBILITY, OBJECT_PROPERTY_ID_OBJECT_GROUP});
    ObjectGroup group;
    fill(group, {crateOf(kTypeCrate), crateOf(kTypeCrate)});
    const ObjectGroup::WidgetList& widgets = group.buildPropertySheet();
    ASSERT_EQ(widgets.getCount(), 4);
    EXPECT_EQ(widgets[0]->sortKey, 0);
    EXPECT_EQ(widgets[widgets.getCount() - 1]->sortKey, 10000);
    for (int32_t i = 1; i < widgets.getCount(); ++i)
        EXPECT_LE(widgets[i - 1]->sortKey, widgets[i]->sortKey);
}

} // namespace property_sheet_test
