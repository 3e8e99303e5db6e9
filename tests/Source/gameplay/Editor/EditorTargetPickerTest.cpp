// The property page hands the 3-D view to the target picker, in the whole game with its real
// menus, driven by keys and the mouse as a person goes: an object transform event stands on the first
// example track and its page is open; Enter on its target list gives the view to the picker, where
// a click on the sample crate picks it (lit as picked), a second click takes it off and a third
// picks it again; Enter comes back to the page, on the same row, which holds the one target, and
// Apply keeps it as the event's target.

#include "tests/Source/gameplay/Editor/EditorInGame.h"

#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/Editor/tObjectPropertyKinds.h"

namespace editor_target_picker_test {

using namespace editor_main_state_fixture;
using namespace editor_main_in_game;

class EditorTargetPicker : public EditorThroughMenus {
protected:
    // The editor picks by its own rays and the page's members are looked at, no picture.
    bool drawsPictures() const override { return false; }
    // The event placed where the editor's cursor points, the only object selected.
    kz::BaseObject* placeEvent()
    {
        Editor& editor = *game().m_pEditor;
        editor.beginPlacement(Editor::PlacementLibraryObject, librarytypes::kEventObjectTransform, 1);
        EXPECT_TRUE(editor.insertPlacement(librarytypes::kEventObjectTransform));
        runFrames(kSettleFrames);
        ObjectGroupSelection& selection = editor.getSelection();
        EXPECT_EQ(selection.getCount(), 1) << "the placed event is selected";
        return selection.getCount() == 1 ? selection.getMember(0) : nullptr;
    }
    // From the page's first row down, and into the pages its links open, to the row of the
    // property; false when no row shows it.
    bool focusProperty(int32_t id)
    {
        const std::string wanted = std::to_string(id);
        for (int page = 0; page < 4; ++page) {
            int links = 0;
            for (int row = 0; row < 80 && menuMember("focusedItem") != "Cancel"; ++row) {
                if (menuMember("focusedProperty") == wanted)
                    return true;
                pressMenuKey(kKeyDownCode, kVirtualDown);
            }
            // Up again to the page's next link not yet opened.
            for (int row = 0; row < 80; ++row) {
                pressMenuKey(kKeyUpCode, kVirtualUp);
                if (menuMember("focusedItem") == "Link" && ++links > page)
                    break;
            }
            if (menuMember("focusedItem") != "Link")
                return false;
            pressMenuKey(kKeyEnterCode, kVirtualEnter);
        }
        return false;
    }
    // A click where the mouse stands, then frames to settle.
    void click()
    {
        m_input.button(true);
        runFrames(1);
        m_input.button(false);
        runFrames(kSettleFrames);
    }
    // The target objects of the selected event as its sheet holds them.
    static std::vector<kz::BaseObject*> eventTargets(Editor& editor)
    {
        for (const ObjectProperty* widget : editor.getSelection().buildPropertySheet())
            if (widget->id == OBJECT_PROPERTY_ID_OBJECT_TRANSFORM_EVENT_TARGETS &&
                widget->type == ObjectProperty::KindObjectPicker) {
                const auto& objects = static_cast<const ObjectPropertyObjectPicker*>(widget)->objects;
                return {objects.begin(), objects.end()};
            }
        return {};
    }
};

TEST_F(EditorTargetPicker, TheEventsTargetIsPickedInTheViewFromItsPage)
{
    openExampleFromTheMenus();
    if (HasFatalFailure())
        return;
    Editor& editor = *game().m_pEditor;
    Track& track = *game().m_pTrack;
    const std::vector<kz::BaseObject*> crates = zvtest::objectsOfEntry(track, kSampleCrate);
    ASSERT_FALSE(crates.empty());
    ASSERT_NE(placeEvent(), nullptr);
    ASSERT_TRUE(eventTargets(editor).empty()) << "a new event has no target";

    pressMenuKey(kKeyEnterCode, kVirtualEnter);
    ASSERT_TRUE(waitForMenu("currentMenuName", "EditorProperties")) << "Enter opens the event's page";
    ASSERT_TRUE(focusProperty(OBJECT_PROPERTY_ID_OBJECT_TRANSFORM_EVENT_TARGETS)) << "the page shows the target row";
    EXPECT_EQ(menuMember("focusedItem"), "Targets");
    EXPECT_EQ(menuMember("focusedValue"), "(0)");

    // Enter: the view picks for the row.
    pressMenuKey(kKeyEnterCode, kVirtualEnter);
    ASSERT_TRUE(waitForMenu("currentMenuName", "EditorPicker"));
    runFrames(kSettleFrames);
    EXPECT_EQ(editor.getStateType(), EditorState::TypeMain);
    EXPECT_EQ(editor.getMode(), Editor::ModeObjectPicker);
    EXPECT_EQ(editor.getPickerPropertyId(), OBJECT_PROPERTY_ID_OBJECT_TRANSFORM_EVENT_TARGETS);

    // Click on the crate: picked, and lit as picked once the cursor leaves it; again: off; again: on.
    kz::BaseObject* crate = crates.front();
    lookAtThroughCursor(*crate, 6.0f);
    const int32_t onCrateX = m_input.x();
    const int32_t onCrateY = m_input.y();
    click();
    EXPECT_TRUE(editor.getPickerGroup().contains(crate)) << "the click picks the crate";
    EXPECT_EQ(menuMember("pickedCount"), "1");
    m_input.moveTo(2, 2);
    runFrames(kSettleFrames);
    ObjectColorSet base;
    ObjectColorSet lit;
    int32_t kind = Editor::HighlightNone;
    EXPECT_TRUE(editor.getHighlightColors(crate, base, lit, kind));
    EXPECT_EQ(kind, Editor::HighlightPicked) << "the picked crate is lit as picked";
    m_input.moveTo(onCrateX, onCrateY);
    runFrames(kSettleFrames);
    click();
    EXPECT_FALSE(editor.getPickerGroup().contains(crate)) << "a second click takes the crate off";
    EXPECT_EQ(menuMember("pickedCount"), "0");
    click();
    EXPECT_TRUE(editor.getPickerGroup().contains(crate));
    EXPECT_EQ(menuMember("pickedCount"), "1");

    // Enter: back on the page, on the same row, which holds the crate; Apply keeps it.
    pressMenuKey(kKeyEnterCode, kVirtualEnter);
    ASSERT_TRUE(waitForMenu("currentMenuName", "EditorProperties"));
    ASSERT_TRUE(runUntil([] { return menuMember("focusedValue") == "(1)"; }, 60))
        << "the row shows " << menuMember("focusedValue");
    EXPECT_EQ(menuMember("focusedProperty"), std::to_string(OBJECT_PROPERTY_ID_OBJECT_TRANSFORM_EVENT_TARGETS));
    EXPECT_EQ(editor.getStateType(), EditorState::TypeObjectProperties);
    const std::vector<kz::BaseObject*> targets = eventTargets(editor);
    ASSERT_EQ(targets.size(), 1u) << "the event's target is set while the page shows";
    EXPECT_EQ(targets.front(), crate) << "the picked crate is the target";

    ASSERT_TRUE(choose("focusedItem", "Apply"));
    ASSERT_TRUE(waitForMenu("currentMenuName", "EditorHud"));
    runFrames(kSettleFrames);
    EXPECT_EQ(editor.getSelection().getCount(), 1);
    EXPECT_EQ(eventTargets(editor), targets) << "Apply keeps the event's target";
}

} // namespace editor_target_picker_test
