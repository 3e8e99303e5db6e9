// The property sheet names and describes what it shows, in the whole game with its real menus and
// language file: every object the catalogue offers, placed on the sample track, and every object
// the track already holds (its start, finish, checkpoints and cameras among them) gets a sheet
// whose every row, on every page, has its name and its description and every choice its text (no
// empty text, no "unknown string" of a missing id); and the sample
// crate of the first example track, loaded through the menus by keys, picked with a click and
// opened with Enter as a person does, shows its rows' names and values and the focused row's
// description inside their boxes on its page and the page its link opens, and a step of its
// colour's red channel shows at once.

#include "tests/Source/gameplay/Editor/EditorInGame.h"

#include "Source/gameplay/Editor/tObjectPropertyKinds.h"
#include "Source/gameplay/track/objects/tTrackObjectCategory.h"

#include <set>
#include <sstream>

namespace editor_property_names_test {

using namespace editor_main_state_fixture;
using namespace editor_main_in_game;

class EditorPropertyNames : public EditorThroughMenus {
protected:
    // The sheets' rows and the texts' laid-out boxes are looked at, no picture.
    bool drawsPictures() const override { return false; }
    // The library entries that the catalogue files under the track's subcategories.
    static std::vector<uint32_t> catalogueEntries(Track& track)
    {
        std::set<uint32_t> ids;
        for (TrackObjectCategory* category : track.getObjectCategories())
            for (TrackObjectCategory* subcategory : category->m_subcategories)
                if (const Track::LibraryEntryArray* filed = track.getObjectsInCategory(subcategory->key))
                    for (const TrackObjectData::Entry* entry : *filed)
                        if (entry != nullptr)
                            ids.insert(entry->m_id);
        return {ids.begin(), ids.end()};
    }
};

TEST_F(EditorPropertyNames, EveryObjectsSheetNamesAndDescribesEveryRowAndChoice)
{
    openSampleTrack();
    if (HasFatalFailure())
        return;
    Editor& editor = *game().m_pEditor;
    Track& track = *game().m_pTrack;
    ObjectGroupSelection& selection = editor.getSelection();
    size_t sheets = 0;
    std::set<int32_t> kinds;
    std::set<int32_t> ids;
    // The sheet of the selection as it stands: every widget's texts and every choice's label.
    const auto readSheet = [&] {
        const ObjectGroup::WidgetList& widgets = selection.buildPropertySheet();
        if (widgets.getCount() > 0)
            ++sheets;
        for (const ObjectProperty* widget : widgets) {
            kinds.insert(widget->type);
            ids.insert(widget->id);
            const std::string id = ObjectPropertyIds::name(widget->id);
            ASSERT_NE(widget->name, nullptr) << id;
            ASSERT_NE(widget->desc, nullptr) << id;
            EXPECT_TRUE(isRealText(widget->name->getData())) << id << " reads '" << widget->name->getData() << "'";
            EXPECT_TRUE(isRealText(widget->desc->getData()))
                << id << " is described as '" << widget->desc->getData() << "'";
            if (const auto* tab = dynamic_cast<const ObjectPropertyTab*>(widget))
                for (const PropertyTabItem& item : tab->items) {
                    ASSERT_NE(item.label, nullptr) << id << " item " << item.id;
                    EXPECT_TRUE(isRealText(item.label->getData()))
                        << id << " item " << item.id << " reads '" << item.label->getData() << "'";
                }
        }
        EXPECT_TRUE(isRealText(ObjectProperty::getObjectDisplayName(selection.getFirstMember()).getData()))
            << "the sheet's heading";
    };

    // The objects the track holds, each alone.
    editor.setState(editorStates[EditorState::TypeMain]);
    std::vector<kz::BaseObject*> held;
    for (kz::BaseObject* object : track.getObjects())
        held.push_back(object);
    ASSERT_FALSE(held.empty());
    for (kz::BaseObject* object : held) {
        const TrackObjectData* data = TrackObjectData::of(object);
        if (data == nullptr || data->entry == nullptr)
            continue;
        SCOPED_TRACE("the track's object of library entry " + std::to_string(data->entry->m_id));
        selection.clear();
        if (!selection.addObject(object) || selection.getCount() != 1)
            continue;
        readSheet();
    }
    selection.clear();
    const size_t heldSheets = sheets;
    EXPECT_GE(heldSheets, 3u) << "the track's own objects have sheets";

    // Every object the catalogue offers, placed anew.
    const std::vector<uint32_t> entries = catalogueEntries(track);
    ASSERT_GE(entries.size(), 8u) << "the catalogue offers the sample library's objects";
    for (uint32_t entry : entries) {
        SCOPED_TRACE("library entry " + std::to_string(entry));
        editor.setState(editorStates[EditorState::TypeMain]);
        editor.beginPlacement(Editor::PlacementLibraryObject, entry, 1);
        if (!editor.insertPlacement(entry))
            continue;
        runFrames(2);
        // A start or a finish takes the place of the track's own and leaves nothing selected.
        if (selection.getCount() != 1)
            continue;
        readSheet();
    }
    EXPECT_GE(sheets - heldSheets, 6u) << "most catalogue objects have a sheet";
    EXPECT_GE(kinds.size(), 3u) << "the sheets show switches, numbers and choices";
    std::string shown;
    for (int32_t id : ids)
        shown += std::string(" ") + ObjectPropertyIds::name(id);
    RecordProperty("properties", shown);
}

TEST_F(EditorPropertyNames, TheCratesPagesShowTheirNamesAndValuesInTheirBoxesAndAChangeShowsAtOnce)
{
    openExampleFromTheMenus();
    if (HasFatalFailure())
        return;
    Editor& editor = *game().m_pEditor;
    Track& track = *game().m_pTrack;
    const std::vector<kz::BaseObject*> crates = zvtest::objectsOfEntry(track, kSampleCrate);
    ASSERT_FALSE(crates.empty());
    lookAtThroughCursor(*crates.front(), 6.0f);
    m_input.button(true);
    runFrames(1);
    m_input.button(false);
    runFrames(kSettleFrames);
    ASSERT_EQ(editor.getSelection().getCount(), 1) << "the click picks the crate";

    pressMenuKey(kKeyEnterCode, kVirtualEnter);
    ASSERT_TRUE(runUntil([] { return menuMember("currentMenuName") == "EditorProperties"; }, 600))
        << "Enter opens the crate's page";
    EXPECT_EQ(editor.getStateType(), EditorState::TypeObjectProperties);

    // Down through every row of the first page, then of the page its link opens: each view of rows
    // has its names, all of them whole.
    std::set<std::string> names;
    const auto walkPage = [&] {
        for (int row = 0; row < 80; ++row) {
            std::istringstream shown(menuMember("propertyRows"));
            for (std::string line; std::getline(shown, line);) {
                EXPECT_TRUE(isRealText(line)) << "a row reads '" << line << "'";
                names.insert(line);
            }
            EXPECT_EQ(menuMember("propertyRowsCut"), "0") << "rows shortened to fit: " << menuMember("propertyRows");
            const std::string focused = menuMember("focusedItem");
            if (focused != "Apply" && focused != "Cancel") {
                EXPECT_TRUE(isRealText(menuMember("focusedDescription")))
                    << "property " << menuMember("focusedProperty") << " is described as '"
                    << menuMember("focusedDescription") << "'";
            }
            if (focused == "Cancel")
                break;
            pressMenuKey(kKeyDownCode, kVirtualDown);
        }
        EXPECT_EQ(menuMember("focusedItem"), "Cancel") << "the rows end in Apply and Cancel";
    };
    const auto upTo = [&](const std::function<bool()>& found) {
        for (int row = 0; row < 80 && !found(); ++row)
            pressMenuKey(kKeyUpCode, kVirtualUp);
        return found();
    };
    walkPage();
    ASSERT_TRUE(upTo([] { return menuMember("focusedItem") == "Link"; })) << "the crate's page links more rows";
    pressMenuKey(kKeyEnterCode, kVirtualEnter);
    walkPage();
    EXPECT_GE(names.size(), 5u) << "the crate's rows, the linked rows and Apply and Cancel";

    // Back on the first page, Enter on the colour opens its channels; a step of the red channel
    // shows at once.
    pressMenuKey(kKeyEsc, kVirtualEscape);
    ASSERT_TRUE(upTo([] { return menuMember("focusedItem") == "Color"; }));
    pressMenuKey(kKeyEnterCode, kVirtualEnter);
    ASSERT_EQ(menuMember("currentMenuName"), "EditorPropertiesColour");
    ASSERT_EQ(menuMember("focusedItem"), "Red");
    const std::string before = menuMember("focusedValue");
    pressMenuKey(kKeyLeftCode, kVirtualLeft);
    const std::string after = menuMember("focusedValue");
    EXPECT_NE(after, before) << "the red channel still reads " << before;
    EXPECT_TRUE(isRealText(after));
}

} // namespace editor_property_names_test
