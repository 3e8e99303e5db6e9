#include "Source/UserInterface/tEditorUiBindings.h"
#include "Source/gameplay/Editor/tObjectGroupEntry.h"
#include "Source/gameplay/track/objects/tTrackObjectCategory.h"
#include "kz/base/kzDBNode.h"
#include "kz/swf/as_array.h"
#include "kz/swf/as_object.h"
#include "tests/Source/UserInterface/PropertySheetContract.h"
#include "tests/Source/gameplay/TrackTestAccess.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace property_sheet_contract_test {

using CatalogueValues = std::vector<std::pair<const char*, const char*>>;

// The track's catalogue as a category file fills it: categories with subcategories and library
// entries filed under subcategory keys.
class ObjectCatalogue : public PropertySheetContract {
protected:
    static TrackObjectCategory* category(int32_t key, const char* name, int32_t package, bool hidden, bool pro,
                                         bool allow)
    {
        auto* made = new TrackObjectCategory();
        made->key = key;
        made->name = kz::String(name);
        made->icon = kz::String((std::string("icons/") + name + ".png").c_str());
        made->package = package;
        made->hidden = hidden;
        made->proEditor = pro;
        made->allowInSupercross = allow;
        return made;
    }
    static void addSubcategory(TrackObjectCategory& parent, TrackObjectCategory* sub)
    {
        sub->parent = &parent;
        parent.m_subcategories.insert(sub->key, sub);
    }
    void addCategory(TrackObjectCategory* made) { m_track->getObjectCategories().insert(made->key, made); }

    // A library entry of the type whose definition's object node holds the values, filed under the
    // key, with the variation numbers given.
    Entry& catalogueEntry(uint32_t key, uint32_t type, const CatalogueValues& values,
                          const std::vector<const char*>& variations = {}, uint8_t package = 0)
    {
        Entry& entry = newEntry(type);
        entry.m_packageId = package;
        auto* objectNode = new kz::DBNode("object");
        for (const auto& [name, value] : values)
            objectNode->addValue(name, value);
        if (!variations.empty()) {
            auto* list = new kz::DBNode("variations");
            for (const char* bits : variations) {
                auto* child = new kz::DBNode("variation");
                child->addValue("variation", bits);
                list->addChild(child);
            }
            objectNode->addChild(list);
        }
        entry.m_definition.addChild(objectNode);
        TrackTestAccess::fileCategoryObject(*m_track, key, &entry);
        return entry;
    }

    gameswf::as_value categories()
    {
        return zvtest::callNative(kEditorObjectNatives, kEditorObjectNativeCount, "getObjectCategories", {});
    }
    gameswf::as_value entries(uint32_t key)
    {
        return zvtest::callNative(kEditorObjectNatives, kEditorObjectNativeCount, "getObjectsInCategory",
                                  {gameswf::as_value(static_cast<double>(key))});
    }
    static gameswf::as_value field(const gameswf::as_value& object, const char* name)
    {
        gameswf::as_value value;
        if (gameswf::as_object* target = object.to_object())
            target->get_member(name, &value);
        return value;
    }
    // "name" of every element, joined by commas.
    static std::string names(const gameswf::as_value& list)
    {
        std::string out;
        auto* array = dynamic_cast<gameswf::as_array*>(list.to_object());
        for (int i = 0; array != nullptr && i < array->size(); ++i)
            out += (i == 0 ? "" : ",") + field(array->at(i), "name").to_string();
        return out;
    }
    static gameswf::as_value at(const gameswf::as_value& list, int index)
    {
        auto* array = dynamic_cast<gameswf::as_array*>(list.to_object());
        return array != nullptr ? array->at(index) : gameswf::as_value();
    }
    void setEditorAndMode(int32_t kind, int32_t mode)
    {
        m_editor->setEditorKind(kind, false);
        m_track->setGameMode(mode);
    }
    void call(const char* name, std::vector<gameswf::as_value> arguments)
    {
        arguments.insert(arguments.begin(), gameswf::as_value(name));
        m_game->game->m_pMenuMovie->callFunction("Contract.call", arguments);
        queue().processAll();
    }
};

// Categories and subcategories by the editor kind, the game mode (2: supercross) and the hidden
// flag: a pro-editor item only in the pro editor, and in supercross only with its allow flag; a
// hidden one never. A subcategory reports its parent's package.
TEST_F(ObjectCatalogue, TheFilterFollowsEditorKindSupercrossAndHiddenFlags)
{
    TrackObjectCategory* plain = category(1000, "PLAIN", 3, false, false, true);
    addSubcategory(*plain, category(1001, "PLAIN_SUB", 9, false, false, true));
    addSubcategory(*plain, category(1002, "PRO_SUB", 9, false, true, false));
    addSubcategory(*plain, category(1003, "PRO_SX_SUB", 9, false, true, true));
    addSubcategory(*plain, category(1004, "HIDDEN_SUB", 9, true, false, true));
    addCategory(plain);
    addCategory(category(2000, "PRO", 0, false, true, false));
    addCategory(category(3000, "PRO_SX", 0, false, true, true));
    addCategory(category(4000, "HIDDEN", 0, true, false, true));
    struct Case {
        int32_t kind, mode;
        const char* shown;
    };
    const Case cases[] = {
        {0, 0, "PLAIN[PLAIN_SUB]"},
        {0, 2, "PLAIN[PLAIN_SUB]"},
        {1, 0, "PLAIN[PLAIN_SUB,PRO_SUB,PRO_SX_SUB] PRO[] PRO_SX[]"},
        {1, 2, "PLAIN[PLAIN_SUB,PRO_SX_SUB] PRO_SX[]"},
    };
    for (const Case& c : cases) {
        setEditorAndMode(c.kind, c.mode);
        const gameswf::as_value list = categories();
        auto* array = dynamic_cast<gameswf::as_array*>(list.to_object());
        ASSERT_NE(array, nullptr);
        std::string shown;
        for (int i = 0; i < array->size(); ++i)
            shown += (i == 0 ? "" : " ") + field(array->at(i), "name").to_string() + "[" +
                     names(field(array->at(i), "subcategories")) + "]";
        EXPECT_EQ(shown, c.shown) << "kind " << c.kind << " mode " << c.mode;
    }
    setEditorAndMode(1, 0);
    const gameswf::as_value first = at(categories(), 0);
    EXPECT_EQ(zvtest::menuValueText(first),
              "{id: \"1000\", name: \"PLAIN\", icon: \"icons/PLAIN.png\", dlc: 3, subcategories: "
              "[{id: \"1001\", name: \"PLAIN_SUB\", icon: \"icons/PLAIN_SUB.png\", dlc: 3}, "
              "{id: \"1002\", name: \"PRO_SUB\", icon: \"icons/PRO_SUB.png\", dlc: 3}, "
              "{id: \"1003\", name: \"PRO_SX_SUB\", icon: \"icons/PRO_SX_SUB.png\", dlc: 3}]}");
}

// The entries of one subcategory: developer objects never, "gameProEditor" objects only in the pro
// editor and in supercross only with a non-zero "allowInSupercross"; an unnamed object skipped with
// its line. Objects and ready-made groups sort together by name without regard to case.
TEST_F(ObjectCatalogue, EntriesFollowTheirDefinitionsRulesAndSortByNameIgnoringCase)
{
    catalogueEntry(7003, 0x100, {{"name", "beta"}});
    catalogueEntry(7003, 0x101, {{"name", "Delta"}, {"developer", "1"}});
    catalogueEntry(7003, 0x102, {{"name", "Gamma"}, {"gameProEditor", "1"}});
    catalogueEntry(7003, 0x103, {{"name", "epsilon"}, {"gameProEditor", "1"}, {"allowInSupercross", "1"}});
    catalogueEntry(7003, 0x104, {{"name", "Zeta"}, {"gameProEditor", "1"}, {"allowInSupercross", "0"}});
    catalogueEntry(7003, 0x105, {{"category", "7"}});
    catalogueEntry(7003, 0x106, {{"name", "ALPHA"}});
    ObjectGroupEntry group;
    group.id = 12;
    group.name = kz::String("aardvark");
    group.package = 2;
    TrackTestAccess::fileObjectGroup(*m_track, 7003, group);
    struct Case {
        int32_t kind, mode;
        const char* shown;
    };
    const Case cases[] = {
        {0, 0, "aardvark,ALPHA,beta"},
        {1, 0, "aardvark,ALPHA,beta,epsilon,Gamma,Zeta"},
        {1, 2, "aardvark,ALPHA,beta,epsilon"},
        {0, 2, "aardvark,ALPHA,beta"},
    };
    for (const Case& c : cases) {
        setEditorAndMode(c.kind, c.mode);
        m_log.clear();
        EXPECT_EQ(names(entries(7003)), c.shown) << "kind " << c.kind << " mode " << c.mode;
        EXPECT_TRUE(logged("No name set for object 261. Skipping.")) << "kind " << c.kind;
    }
    setEditorAndMode(0, 0);
    EXPECT_EQ(zvtest::menuValueText(at(entries(7003), 0)),
              "{id: \"12\", name: \"aardvark\", objectGroup: 1, dlc: 2, desc: \"\", variations: "
              "[{id: \"1\", mass: 0, complexity: 0, hitpoints: 0, properties: []}]}");
    // A category without anything gives an empty list.
    EXPECT_EQ(zvtest::menuValueText(entries(9001)), "[]");
}

// Each variation of a definition is one variation object; a definition without variations has the
// one variation "1". Ids are unsigned decimal text; the terrain-shaping object has its own name.
// The feature codes follow the definition's support: colour 24, physics 17, hit points 187,
// visibility 16, in this order.
TEST_F(ObjectCatalogue, VariationsIdsAndFeatureCodes)
{
    catalogueEntry(7003, 0x9E5DE81Au, {{"name", "SHAPER"}}, {}, 4);
    catalogueEntry(7003, 0x200, {{"name", "varied"}, {"hitpoints", "10"}}, {"1", "2"});
    EXPECT_EQ(names(entries(7003)), "TERRAIN_SHAPING_OBJECT_SELECTOR,varied");
    const gameswf::as_value shaper = at(entries(7003), 0);
    EXPECT_EQ(field(shaper, "id").to_string(), "2656954394");
    EXPECT_EQ(field(shaper, "dlc").to_number(), 4);
    EXPECT_EQ(zvtest::menuValueText(field(shaper, "variations")),
              "[{id: \"1\", mass: 0, complexity: 0, hitpoints: 0, properties: []}]");
    const gameswf::as_value varied = field(at(entries(7003), 1), "variations");
    EXPECT_EQ(field(at(varied, 0), "id").to_string(), "1");
    EXPECT_EQ(field(at(varied, 1), "id").to_string(), "2");
    EXPECT_EQ(field(at(varied, 1), "hitpoints").to_number(), 10);

    struct Case {
        CatalogueValues values;
        const char* codes;
    };
    const Case cases[] = {
        {{{"name", "a"}}, "[]"},
        {{{"name", "a"}, {"color0", "1;0"}, {"visibility", "1"}}, "[24, 16]"},
        {{{"name", "a"}, {"hitpoints", "5"}}, "[187]"},
        {{{"name", "a"}, {"color0", "0"}, {"visibility", "0"}}, "[]"},
    };
    uint32_t key = 8001;
    for (const Case& c : cases) {
        catalogueEntry(key, 0x300 + key, c.values);
        EXPECT_EQ(zvtest::menuValueText(field(at(field(at(entries(key), 0), "variations"), 0), "properties")), c.codes)
            << key;
        ++key;
    }
}

// "0" empties the preview and shows nothing; a hexadecimal id is read as one (the library is asked
// for 31, variation 3).
TEST_F(ObjectCatalogue, PreviewOfZeroClearsAndHexadecimalIdsAreRead)
{
    kz::BaseObject* shown = crate();
    m_editor->getPlacementGroup().addObject(shown);
    call("previewObject", {gameswf::as_value("0"), gameswf::as_value("1"), gameswf::as_value(0)});
    EXPECT_EQ(m_editor->getPlacementGroup().getCount(), 0);
    EXPECT_FALSE(m_track->getObjects().contains(shown));
    EXPECT_FALSE(logged("not found from object collection"));
    call("previewObject", {gameswf::as_value("0x1F"), gameswf::as_value("3"), gameswf::as_value(0)});
    EXPECT_TRUE(logged("Object 31 not found from object collection."));
    EXPECT_EQ(m_editor->getPlacementGroup().getCount(), 0);
}

// The player's saved groups of a favourites category are listed by their typed names; a rename
// with a name goes through the store, one without answers at once; a delete of kind 2 removes the
// group, of another kind nothing.
class SavedGroupCatalogue : public FavouriteSave {
protected:
    std::string savedNames(uint32_t key)
    {
        const gameswf::as_value list =
            zvtest::callNative(kEditorObjectNatives, kEditorObjectNativeCount, "getObjectsInCategory",
                               {gameswf::as_value(static_cast<double>(key))});
        std::string out;
        auto* array = dynamic_cast<gameswf::as_array*>(list.to_object());
        for (int i = 0; array != nullptr && i < array->size(); ++i) {
            gameswf::as_value name;
            array->at(i).to_object()->get_member("name", &name);
            out += (i == 0 ? "" : ",") + name.to_string();
        }
        return out;
    }
    // The call run on its row with the store's worker held: the operation it asked the store for
    // (none when it asked nothing); then the worker runs the job to its end.
    UserTrackManager::Operation callAndFinish(const std::vector<gameswf::as_value>& arguments)
    {
        m_pool->setWorkerPaused(0, true);
        m_trace.clear();
        m_game->game->m_pMenuMovie->callFunction("Contract.call", arguments);
        queue().processAll();
        const UserTrackManager::Operation asked = m_store->getOperation();
        for (int pass = 0; pass < 2; ++pass) {
            m_pool->setWorkerPaused(0, false);
            m_pool->waitUntilIdle();
            m_store->update();
        }
        queue().processAll();
        queue().processRow(GameBase::kFirstMenuRow);
        return asked;
    }
    std::string idOfFirst(uint32_t key)
    {
        std::vector<UserObjectGroupInfo> groups;
        m_track->collectFavouriteGroups(key, groups);
        return groups.empty() ? std::string() : std::to_string(groups[0].id);
    }
};

TEST_F(SavedGroupCatalogue, ASavedGroupIsListedAndRenamedOrDeletedThroughTheStore)
{
    using V = gameswf::as_value;
    storeFavourites(3, 1);
    EXPECT_EQ(savedNames(11003), "Stored");
    EXPECT_EQ(savedNames(11004), "");
    const std::string id = idOfFirst(11003);
    ASSERT_FALSE(id.empty());
    struct Case {
        const char* function;
        int kind;
        const char* name;
        UserTrackManager::Operation asked;
        bool answeredAtOnce;
    };
    const Case cases[] = {
        {"renameObjectGroup", 2, "", UserTrackManager::OperationNone, true},
        {"renameObjectGroup", 1, "Other", UserTrackManager::OperationNone, true},
        {"renameObjectGroup", 2, "Ramp pair", UserTrackManager::OperationRenameObjectGroup, false},
        {"deleteObjectGroup", 1, nullptr, UserTrackManager::OperationNone, false},
        {"deleteObjectGroup", 2, nullptr, UserTrackManager::OperationDeleteObjectGroup, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.function) + " " + std::to_string(c.kind));
        m_editor->getPlacementGroup().addObject(crate());
        std::vector<V> arguments{V(c.function), V(id), V("x"), V(c.kind)};
        if (c.name != nullptr)
            arguments.push_back(V(c.name));
        EXPECT_EQ(callAndFinish(arguments), c.asked);
        // A request the store takes clears the preview first.
        EXPECT_EQ(m_editor->getPlacementGroup().getCount() == 0, c.asked != UserTrackManager::OperationNone);
        m_editor->endPlacement();
        if (c.answeredAtOnce) {
            bool answered = false;
            for (const std::string& line : m_trace)
                answered = answered || line.find("objectGroupOperationDone") != std::string::npos;
            EXPECT_TRUE(answered);
        }
    }
}

} // namespace property_sheet_contract_test
