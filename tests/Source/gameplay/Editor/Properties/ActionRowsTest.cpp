/*
 * Checks the property rows that act rather than edit a value: page links, buttons, the object
 * group, the random seed and the favourites. A test fills m_group with objects, then asks
 * ObjectPropertyRegistry by property id for a builder, to inspect the widget, or for a setter, to
 * carry out the press. Builders and setters work on the same group and track, so a widget shows
 * the state at the time it was built and is built anew after a change. The registry and the
 * localizator service are shared beyond the fixture and are reset around each test.
 */
#include "Source/GameStates/tTextEntryRequest.h"
#include "Source/GameStates/tTextInputListener.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/Editor/Properties/tActionPropertyRows.h"
#include "Source/gameplay/Editor/States/tEditorState.h"
#include "Source/gameplay/Editor/tObjectGroupTable.h"
#include "Source/gameplay/Editor/tObjectPropertyKinds.h"
#include "Source/gameplay/Editor/tObjectPropertyRegistry.h"
#include "Source/gameplay/logic/tDataSourceRandom.h"
#include "Source/gameplay/track/objects/tTrackObjectCategory.h"
#include "Source/tGameBase.h"
#include "kz/localization/kzLocalizatorImpl.h"
#include "kz/system/kzServiceRegistry.h"
#include "tests/Source/gameplay/Editor/PropertyKindsTrack.h"
#include "tests/support/ProcessStorageDevice.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace action_rows_test {

using kz::BaseObject;

// Adds a freshly filled property registry and a text table to the track fixture, along with the
// selection that the rows are built for.
class ActionRows : public zvtest::PropertyKindsTrack {
protected:
    void SetUp() override
    {
        // The base fixture comes first because the track must stand before anything is built on
        // it. The registry is cleared before it is filled, so registrations left by an earlier
        // test cannot mix with these.
        PropertyKindsTrack::SetUp();
        ObjectPropertyRegistry::clear();
        ObjectPropertyRegistry::registerAll();
        // Each text is its key with "text " in front, so a check can tell a translated label from
        // a bare key.
        for (const char* key : {"EP_GROUP_OBJECTS", "EP_UNGROUP_OBJECTS", "VKEYB_OBJECT_GROUP_SAVE_TITLE",
                                 "VKEYB_OBJECT_GROUP_SAVE_DESC", "VKEYB_OBJECT_GROUP_SAVE_DEFAULT_TEXT", "FAV_A", "FAV_C"})
            m_texts.addString(kz::String(key), new kz::String((std::string("text ") + key).c_str()));
        kz::registerService(&m_texts, kz::ServiceLocalizator);
    }
    void TearDown() override
    {
        // The service points at m_texts, a member of this fixture, so it is unregistered before
        // the fixture goes away. The base is torn down last, in reverse of SetUp.
        kz::unregisterService(kz::ServiceLocalizator);
        ObjectPropertyRegistry::clear();
        PropertyKindsTrack::TearDown();
    }
    // Builds the row for the current selection. An id without a builder is recorded as a failure
    // and gives null instead of a crash, so callers assert on the result before using it.
    std::unique_ptr<ObjectProperty> build(int32_t id)
    {
        auto builder = ObjectPropertyRegistry::findBuilder(id);
        EXPECT_NE(builder, nullptr) << id;
        return std::unique_ptr<ObjectProperty>(builder != nullptr ? builder(m_group, id) : nullptr);
    }
    ObjectGroupTable& table() { return *m_track->getObjectGroupTable(); }

    kz::localization::LocalizatorImpl m_texts{GameBase::kEnglish};
    ObjectGroup m_group;
};

TEST_F(ActionRows, EveryRowHasItsKindPageTargetAndSortKey)
{
    using Kind = ObjectProperty::Kind;
    // The expected table of rows. Pages nest: row 246 on page 0 opens page 3, where row 247 opens
    // page 6. Each of the pages 1 to 26 is the target of exactly one link. The sort key equals the
    // id except for row 1, which has 0, and row 464, which has 10000. For rows that are not links
    // the target is a filler and is not compared.
    const struct {
        int32_t id;
        Kind kind;
        int32_t page;
        int32_t target; // links only
        int32_t sortKey;
    } rows[] = {
        {0, Kind::KindLink, 0, 1, 0},
        {1, Kind::KindMover, 0, 0, 0},
        {11, Kind::KindLink, 0, 2, 11},
        {29, Kind::KindLink, 0, 8, 29},
        {50, Kind::KindLink, 0, 17, 50},
        {58, Kind::KindLink, 0, 25, 58},
        {149, Kind::KindLink, 0, 10, 149},
        {159, Kind::KindLink, 0, 11, 159},
        {160, Kind::KindLink, 0, 12, 160},
        {204, Kind::KindSelector, 0, 0, 204},
        {215, Kind::KindLink, 0, 13, 215},
        {223, Kind::KindSelector, 0, 0, 223},
        {225, Kind::KindButton, 0, 0, 225},
        {236, Kind::KindButton, 1, 0, 236},
        {246, Kind::KindLink, 0, 3, 246},
        {247, Kind::KindLink, 3, 6, 247},
        {261, Kind::KindLink, 0, 4, 261},
        {262, Kind::KindLink, 4, 5, 262},
        {276, Kind::KindLink, 0, 7, 276},
        {282, Kind::KindSelector, 0, 0, 282},
        {299, Kind::KindLink, 0, 18, 299},
        {306, Kind::KindLink, 18, 16, 306},
        {319, Kind::KindLink, 0, 9, 319},
        {324, Kind::KindButton, 0, 0, 324},
        {329, Kind::KindLink, 0, 23, 329},
        {356, Kind::KindLink, 21, 22, 356},
        {363, Kind::KindMover, 0, 0, 363},
        {364, Kind::KindLink, 0, 21, 364},
        {365, Kind::KindButton, 0, 0, 365},
        {389, Kind::KindButton, 0, 0, 389},
        {406, Kind::KindLink, 0, 26, 406},
        {407, Kind::KindLink, 26, 19, 407},
        {415, Kind::KindLink, 26, 20, 415},
        {422, Kind::KindLink, 20, 24, 422},
        {429, Kind::KindLink, 26, 15, 429},
        {447, Kind::KindButton, 0, 0, 447},
        {453, Kind::KindButton, 0, 0, 453},
        {462, Kind::KindButton, 0, 0, 462},
        {463, Kind::KindButton, 0, 0, 463},
        {464, Kind::KindLink, 0, 14, 10000},
        {466, Kind::KindButton, 14, 0, 466},
    };
    m_group.addObject(kind(kTypeCrate));
    for (const auto& row : rows) {
        const auto widget = build(row.id);
        ASSERT_NE(widget, nullptr) << row.id;
        EXPECT_EQ(widget->type, row.kind) << row.id;
        EXPECT_EQ(widget->groupId, row.page) << row.id;
        EXPECT_EQ(widget->status, ObjectProperty::kStatusCommon) << row.id;
        EXPECT_EQ(widget->sortKey, row.sortKey) << row.id;
        if (row.kind == Kind::KindLink) {
            auto* link = dynamic_cast<ObjectPropertyLink*>(widget.get());
            ASSERT_NE(link, nullptr) << row.id;
            EXPECT_EQ(link->targetPage, row.target) << row.id;
            // The page lookup by id must agree with the target stored in the link widget itself.
            EXPECT_EQ(ActionPropertyRows::findLinkedPage(row.id), row.target) << row.id;
        } else {
            // A row that is no link answers -1, since 0 is itself a page that rows sit on.
            EXPECT_EQ(ActionPropertyRows::findLinkedPage(row.id), -1) << row.id;
        }
        // Row 462 is a button too, but its data value is left unchecked here.
        if (auto* button = dynamic_cast<ObjectPropertyButton*>(widget.get()); button != nullptr && row.id != 462) {
            EXPECT_TRUE(button->data) << row.id;
        }
    }
}

TEST_F(ActionRows, TheGroupButtonGroupsOrUngroupsByWhatTheMembersAre)
{
    BaseObject* a = kind(kTypeCrate);
    BaseObject* b = kind(kTypeCrate);
    m_group.addObject(a);
    m_group.addObject(b);
    // Builds the button again for each check, because label and data are fixed when it is built.
    // The data value is what the next press should do: true to group, false to ungroup. A failed
    // assert inside leaves the lambda, not the test.
    const auto expectButton = [&](const char* key, bool data) {
        const auto widget = build(OBJECT_PROPERTY_ID_OBJECT_GROUP);
        auto* button = dynamic_cast<ObjectPropertyButton*>(widget.get());
        ASSERT_NE(button, nullptr);
        ASSERT_NE(button->name, nullptr);
        EXPECT_EQ(std::string(button->name->getData()), std::string("text ") + key);
        EXPECT_EQ(button->data, data);
    };
    expectButton("EP_GROUP_OBJECTS", true);

    const auto press = ObjectPropertyRegistry::findIntSetter(OBJECT_PROPERTY_ID_OBJECT_GROUP);
    ASSERT_NE(press, nullptr);
    // The value passed decides the action: 1 joins the selected members into one group, 0
    // dissolves it.
    press(m_group, OBJECT_PROPERTY_ID_OBJECT_GROUP, 1);
    EXPECT_TRUE(table().isWholeGroup(m_group.getMembers()));
    expectButton("EP_UNGROUP_OBJECTS", false);

    press(m_group, OBJECT_PROPERTY_ID_OBJECT_GROUP, 0);
    EXPECT_EQ(table().findGroup(a), nullptr);
    EXPECT_EQ(table().findGroup(b), nullptr);
    expectButton("EP_GROUP_OBJECTS", true);

    // Grouped once more so that there is something to remove. Both members are selected, so
    // removal takes both out, and the emptied group must not stay in the table.
    press(m_group, OBJECT_PROPERTY_ID_OBJECT_GROUP, 1);
    ObjectPropertyRegistry::findIntSetter(OBJECT_PROPERTY_ID_REMOVE_FROM_OBJECT_GROUP)(
        m_group, OBJECT_PROPERTY_ID_REMOVE_FROM_OBJECT_GROUP, 1);
    EXPECT_EQ(table().findGroup(a), nullptr);
    EXPECT_EQ(table().getGroupCount(), 0);
}

// The category is stored in eight bits, so larger values wrap instead of being clamped: 300 is 256
// + 44 and gives 44, 256 gives 0, and -1 gives 255.
TEST_F(ActionRows, TheFavouritesCategoryKeepsTheLowByte)
{
    const auto set = ObjectPropertyRegistry::findIntSetter(OBJECT_PROPERTY_ID_ADD_OBJECT_TO_FAVOURITES_GROUP);
    ASSERT_NE(set, nullptr);
    const struct {
        int32_t value;
        uint8_t stored;
    } cases[] = {{300, 44}, {0, 0}, {255, 255}, {256, 0}, {-1, 255}};
    for (const auto& c : cases) {
        set(m_group, OBJECT_PROPERTY_ID_ADD_OBJECT_TO_FAVOURITES_GROUP, c.value);
        EXPECT_EQ(m_group.getCategory(), c.stored) << c.value;
    }
}

TEST_F(ActionRows, TheSeedButtonGivesEveryRandomNodeOneSeedBelowTheLimit)
{
    BaseObject* first = kind(librarytypes::kDataSourceRandom, {}, kFlagDataSource);
    BaseObject* second = kind(librarytypes::kDataSourceRandom, {}, kFlagDataSource);
    auto* a = dynamic_cast<TriggerSystem::DataSourceRandom*>(m_triggers->findDataSource(first));
    auto* b = dynamic_cast<TriggerSystem::DataSourceRandom*>(m_triggers->findDataSource(second));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    m_group.addObject(first);
    // The crate between the two random nodes has no seed to set; the press must pass over it and
    // still reach the second node.
    m_group.addObject(kind(kTypeCrate));
    m_group.addObject(second);
    const auto press = ObjectPropertyRegistry::findIntSetter(OBJECT_PROPERTY_ID_RANDOM_DATA_SOURCE_SEED);
    ASSERT_NE(press, nullptr);
    // One press could land below the limit by chance, so it is repeated. Within one press both
    // nodes must get the same number rather than a draw of their own.
    for (int i = 0; i < 1000; ++i) {
        press(m_group, OBJECT_PROPERTY_ID_RANDOM_DATA_SOURCE_SEED, 1);
        ASSERT_LT(a->getSeed(), 15000000u) << i;
        ASSERT_EQ(a->getSeed(), b->getSeed()) << i;
    }
}

TEST_F(ActionRows, TheFavouritesTabListsTheShownFavouriteCategories)
{
    auto* favourites = new TrackObjectCategory();
    // Subcategory keys count up from this key, and a tab item's id is the difference: 11001
    // becomes 1 and 11005 becomes 5.
    favourites->key = 11000;
    const struct {
        int32_t key;
        const char* name;
        bool hidden;
    } subcategories[] = {{11001, "FAV_A", false}, {11002, "FAV_B", true}, {11005, "FAV_C", false}};
    for (const auto& made : subcategories) {
        auto* subcategory = new TrackObjectCategory();
        subcategory->key = made.key;
        subcategory->name = kz::String(made.name);
        subcategory->hidden = made.hidden;
        subcategory->parent = favourites;
        favourites->m_subcategories.insert(made.key, subcategory);
    }
    m_track->getObjectCategories().insert(11000, favourites);
    m_group.addObject(kind(kTypeCrate));
    // The tab's value is a position among the shown items, not a category: category 5 is the
    // second shown item, so index 1. The hidden category 2 and the unused 0 have no item and fall
    // back to index 0.
    const struct {
        uint8_t category;
        int32_t index;
    } cases[] = {{5, 1}, {1, 0}, {2, 0}, {0, 0}};
    for (const auto& c : cases) {
        m_group.setCategory(c.category);
        const auto widget = build(OBJECT_PROPERTY_ID_ADD_OBJECT_TO_FAVOURITES_GROUP);
        auto* tab = dynamic_cast<ObjectPropertyTab*>(widget.get());
        ASSERT_NE(tab, nullptr);
        ASSERT_EQ(tab->items.size(), 2u) << "the hidden one is left out";
        EXPECT_EQ(tab->items[0].id, 1);
        EXPECT_EQ(tab->items[1].id, 5);
        EXPECT_EQ(std::string(tab->items[1].label->getData()), "text FAV_C");
        EXPECT_EQ(tab->value, c.index) << int(c.category);
        EXPECT_EQ(tab->defaultValue, 0);
        EXPECT_EQ(tab->groupId, 14);
        EXPECT_FALSE(tab->datasource);
        EXPECT_EQ(tab->status, ObjectProperty::kStatusCommon);
    }
}

TEST_F(ActionRows, SavingAFavouriteAsksForADeviceFirstThenForItsName)
{
    zvtest::ProcessStorageDevice storage;
    kz::system::Win32StorageDeviceManager& devices = storage.device();
    // The game owns its text request.
    m_game->game->m_pVirtualKeyboard = new TextEntryRequest([] { return 7; });
    TextEntryRequest& entry = *m_game->game->m_pVirtualKeyboard;
    const auto press = ObjectPropertyRegistry::findIntSetter(OBJECT_PROPERTY_ID_ADD_OBJECT_TO_FAVOURITES_SAVE);
    ASSERT_NE(press, nullptr);
    m_group.addObject(kind(kTypeCrate));

    press(m_group, OBJECT_PROPERTY_ID_ADD_OBJECT_TO_FAVOURITES_SAVE, 1);
    EXPECT_TRUE(devices.isRequestPending()) << "no device: the player chooses one";
    EXPECT_FALSE(entry.isOpen());

    // The update completes the pending request and selects a device. The press is then made again,
    // and this time it goes on to ask for the name.
    devices.update();
    ASSERT_TRUE(devices.isDeviceSelected());
    press(m_group, OBJECT_PROPERTY_ID_ADD_OBJECT_TO_FAVOURITES_SAVE, 1);
    EXPECT_TRUE(entry.isOpen());
    EXPECT_EQ(entry.getListener(),
              dynamic_cast<ITextInputListener*>(editorStates[EditorState::TypeObjectProperties]));
    // Two null pointers would satisfy the comparison above, so the listener is also checked to
    // exist.
    EXPECT_NE(entry.getListener(), nullptr);
    EXPECT_EQ(std::string(entry.getTitle().getData()), "text VKEYB_OBJECT_GROUP_SAVE_TITLE");
    EXPECT_EQ(std::string(entry.getDescription().getData()), "text VKEYB_OBJECT_GROUP_SAVE_DESC");
    EXPECT_EQ(std::string(entry.getText().getData()), "text VKEYB_OBJECT_GROUP_SAVE_DEFAULT_TEXT7");
}

} // namespace action_rows_test
