/*
 * Drives the editor object through its public calls and checks the mode, cursor, help bar, key
 * bindings and pending flags it ends with. One fixture builds an editor over a game without a
 * track, joined to a keyboard through an event manager and a control mapper; the other puts the
 * editor on a bike track. Both create the shared editor states before the editor and delete them
 * after it. Much of the checking goes through the pending word, a set of bits that the editor's
 * calls raise, so tests clear it before the call they look at. The expected values stand in tables
 * indexed by mode, highlight kind or action number, so the order of their rows matters.
 */
#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/Editor/States/tEditorState.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/tGameBase.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/event/kzDeviceInfo.h"
#include "kz/event/kzEvent.h"
#include "kz/event/kzEventManager.h"
#include "kz/input/kzGameControlMapper.h"
#include "kz/localization/kzLocalizatorImpl.h"
#include "kz/system/kzServiceRegistry.h"
#include "tests/Source/gameplay/BikeTrackFixture.h"
#include "tests/Source/gameplay/Editor/EditorTestAccess.h"
#include "tests/Source/gameplay/RecordingEditorState.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

// Named: unity builds put this file beside others with helpers of their own.
namespace editor_test {

using kz::controls::GameControlMapper;
using kz::event::DeviceInfo;

// Esc on the keyboard.
constexpr uint32_t kEscKey = 21;
// The control that Esc must drive while the editor layout alone is bound.
constexpr int32_t kEditorMenuControl = 26;
// The control that Esc must drive instead while the object picker is the mode.
constexpr int32_t kPickerConfirmControl = 6;

using RecordingState = zvtest::RecordingEditorState;

// Turns the entries in the help bar back into action numbers. The result keeps the bar's own order
// and any repeats, so comparing it with a list also checks sorting and duplicates.
std::vector<int32_t> shownActions(const Editor& editor)
{
    std::vector<int32_t> actions;
    const ButtonInfo* const* all = editor.getButtonInfos();
    for (const ButtonInfo* shown : editor.getShownButtonInfos()) {
        // Entries are matched by address, not by label or controls: actions 17 and 18 share one
        // label id, so a match by text could not tell them apart.
        for (int32_t action = 0; action < Editor::kActionCount; ++action)
            if (all[action] == shown)
                actions.push_back(action);
    }
    return actions;
}

// Returns a copy, so a list taken before a layout switch can still be compared after the editor
// has changed its own.
std::vector<int32_t> controlsOf(const Editor& editor, int32_t action)
{
    const kz::DynamicArray<int32_t>& list = editor.getButtonInfos()[action]->controls;
    return std::vector<int32_t>(list.begin(), list.end());
}

// An editor over a game without a track, with the editor's keyboard layout bound on a keyboard of
// player 0 and the five states made.
class EditorObject : public testing::Test {
protected:
    // The order counts: the mapper listens and both services are registered before anything binds
    // controls, and the states exist before the editor, which starts in the menu state out of
    // editorStates. Registering the editor's controls comes last, when the keyboard and the mapper
    // are in place.
    void SetUp() override
    {
        m_events.addDevice(&m_keyboard);
        m_events.addListener(&m_mapper, kz::event::Event::kAllTypes);
        m_mapper.setEventOperator(&m_events);
        kz::registerService(&m_mapper, kz::ServiceGameControlMapper);
        kz::registerService(&m_events, kz::ServiceEventManager);
        GameUtils::setActivePlayerSource([] { return 0u; });
        GameBase::setInstance(&m_game);
        createEditorStates();
        m_editor = std::make_unique<Editor>();
        m_game.registerEditorControls();
    }
    // The editor goes first, while its current state still exists; only then are the states
    // deleted. The game instance, the player source, the listener and the services are taken back
    // after that, so that none of them points into this fixture once it is gone.
    void TearDown() override
    {
        m_editor.reset();
        deleteEditorStates();
        GameBase::setInstance(nullptr);
        GameUtils::setActivePlayerSource(nullptr);
        m_events.removeListener(&m_mapper);
        kz::unregisterService(kz::ServiceGameControlMapper);
        kz::unregisterService(kz::ServiceEventManager);
    }

    // The game controls that the keyboard's Esc drives.
    std::vector<int32_t> escControls() const
    {
        // Asks each control for its keys and compares them with the key made from this keyboard's
        // id and Esc. The controls come out in ascending order, and an empty result means that Esc
        // drives nothing.
        std::vector<int32_t> controls;
        for (uint32_t control = 0; control < GameControlMapper::kControlCount; ++control)
            for (uint32_t key : m_mapper.getBindings(control))
                if (key == GameControlMapper::bindingKey(m_keyboard.getId(), kEscKey))
                    controls.push_back(static_cast<int32_t>(control));
        return controls;
    }

    // Back to the editor layout alone.
    void rebindEditorControls()
    {
        // The picker's controls are left first, since a test may have ended inside the picker;
        // then the editor layout is taken off and put on again, so that the bindings start from
        // the same point whatever ran before.
        m_game.leaveObjectPickerControls(false);
        m_game.unregisterEditorControls();
        m_game.registerEditorControls();
    }

    // Members are destroyed in reverse order, so the registry outlives the event manager, the
    // mapper and the game. The two objects at the end die before m_editor would, which is one more
    // reason for TearDown to reset the editor itself.
    kz::ServiceRegistry m_registry;
    kz::event::EventManager m_events;
    GameControlMapper m_mapper;
    DeviceInfo m_keyboard{DeviceInfo::ClassKeyboard, 0, 0};
    GameBase m_game;
    std::unique_ptr<Editor> m_editor;
    // Two distinct objects for selections, groups and hovering; a test that uses both can tell
    // which of them was kept.
    kz::graphics::engine::DummyObject m_object;
    kz::graphics::engine::DummyObject m_part;
};

// Pins the values of a newly made editor. The other tests rely on several of them, such as the
// empty pending word and the free mode.
TEST_F(EditorObject, StartsInTheMenuStateWithTheTableValues)
{
    EXPECT_EQ(m_editor->getState(), editorStates[EditorState::TypeMenu]);
    EXPECT_EQ(m_editor->getMode(), Editor::ModeFree);
    EXPECT_EQ(m_editor->getCursor().kind, Editor::CursorFree);
    EXPECT_EQ(m_editor->getLoadedTrackSlot(), -1);
    EXPECT_EQ(m_editor->getPendingTrackSlot(), -1);
    EXPECT_EQ(m_editor->getTestDriveBikeId(), 2);
    EXPECT_EQ(m_editor->getGizmoSpace(), 2);
    EXPECT_EQ(m_editor->getPendingFlags(), 0u);
    EXPECT_TRUE(m_editor->isFirstEntry());
    EXPECT_TRUE(m_editor->getShownButtonInfos().isEmpty());
    // One colour for each highlight kind, in the order of the kinds. The loop runs to
    // kHighlightKinds, so a new kind needs a row here or the read goes past the end of the array.
    const kz::Color colours[] = {{1, 1, 1, 1}, {1.3f, 1.3f, 0.6f, 1}, {2, 2, 2, 2},
                                 {1, 1, 4, 1}, {2, 1, 1, 1},       {0.5f, 0.5f, 0.5f, 1}};
    for (int32_t kind = 0; kind < Editor::kHighlightKinds; ++kind) {
        const kz::Color& colour = m_editor->getHighlightColor(kind);
        EXPECT_EQ(colour.r, colours[kind].r) << kind;
        EXPECT_EQ(colour.g, colours[kind].g) << kind;
        EXPECT_EQ(colour.b, colours[kind].b) << kind;
        EXPECT_EQ(colour.a, colours[kind].a) << kind;
    }
    EXPECT_NE(m_editor->getPlacementLight(), nullptr);
    EXPECT_NE(m_editor->getCamera(), nullptr);
}

// From every mode to every mode, with and without a selection: the mode reached (2 without a
// selection gives 0), the cursor kind and help page of that mode (4 keeps both), the picker group
// kept only into 3, the hovered object dropped, and the keyboard's Esc: on the picker's confirm
// control inside the picker, back on the menu key only when the picker is left into the main
// state.
TEST_F(EditorObject, SetModeFromEachModeToEachMode)
{
    // Both tables are indexed by the mode reached, and -1 stands for "as it was before the call".
    // Mode 2, for example, expects cursor kind 0 and help page 2, while mode 4 expects whatever
    // kind and page were there.
    const int32_t kindOfMode[] = {1, 2, 0, 3, -1, 4, 1};
    const int32_t pageOfMode[] = {0, 1, 2, 3, -1, 4, 6};
    for (bool mainState : {false, true}) {
        for (bool withSelection : {false, true}) {
            for (int32_t from = 0; from <= Editor::ModeScreenshot; ++from) {
                for (int32_t to = 0; to <= Editor::ModeScreenshot; ++to) {
                    const std::string what = "from " + std::to_string(from) + " to " + std::to_string(to) +
                                             (withSelection ? " with" : " without") + " a selection" +
                                             (mainState ? " in the main state" : " in the menu state");
                    // A new editor for each combination keeps the selection, the groups and the
                    // cursor of the last one out. The mapper belongs to the fixture and lives on,
                    // so its bindings have to be put back separately.
                    m_editor = std::make_unique<Editor>();
                    rebindEditorControls();
                    // The state is set before the first mode change, because the Esc binding
                    // expected after leaving the picker depends on the state.
                    m_editor->setState(editorStates[mainState ? EditorState::TypeMain : EditorState::TypeMenu]);
                    // The selection is filled before the starting mode is set: with nothing
                    // selected, starting from selection mode would end in free mode and the
                    // combination would not be tested.
                    m_editor->getSelection().addObject(&m_object);
                    m_editor->setMode(from);
                    // Starting from free mode has emptied the selection, so the object is added
                    // again; otherwise the case "with a selection" would run without one.
                    if (withSelection && m_editor->getSelection().getCount() == 0)
                        m_editor->getSelection().addObject(&m_object);
                    if (!withSelection)
                        m_editor->getSelection().clear();
                    // Read after the starting mode is set and just before the change under test,
                    // as this is the kind and page that mode 4 must keep.
                    const int32_t kindBefore = m_editor->getCursor().kind;
                    const int32_t pageBefore = m_editor->getHelpPage();
                    // Gives the change something to drop: one member in the picker group, a
                    // hovered object and a different hovered part. The flags are cleared last, so
                    // that bits found later come from the change alone.
                    m_editor->getPickerGroup().addObject(&m_part);
                    m_editor->setHovered(&m_object, &m_part);
                    m_editor->clearPendingFlags();

                    m_editor->setMode(to);

                    // Without a selection, a change to mode 2 ends in mode 0, and the expectations
                    // below that depend on the mode follow the one reached. From 1 to 2 with
                    // nothing selected thus expects mode 0, cursor kind 1 and page 0.
                    const int32_t reached = to == Editor::ModeSelection && !withSelection ? Editor::ModeFree : to;
                    EXPECT_EQ(m_editor->getMode(), reached) << what;
                    const int32_t kind = kindOfMode[reached] < 0 ? kindBefore : kindOfMode[reached];
                    EXPECT_EQ(m_editor->getCursor().kind, kind) << what;
                    const int32_t page = pageOfMode[reached] < 0 ? pageBefore : pageOfMode[reached];
                    EXPECT_EQ(m_editor->getHelpPage(), page) << what;
                    // The colour picker keeps the cursor kind and the page, so the two bits that
                    // announce a change of them are not asked for there.
                    if (reached != Editor::ModeColourPicker) {
                        EXPECT_NE(m_editor->getPendingFlags() & Editor::PendingCursorKind, 0u) << what;
                        EXPECT_NE(m_editor->getPendingFlags() & Editor::PendingButtonInfo, 0u) << what;
                    }
                    EXPECT_EQ(m_editor->getPickerGroup().getCount(), to == Editor::ModeObjectPicker ? 1 : 0) << what;
                    EXPECT_EQ(m_editor->getHoveredObject(), nullptr) << what;
                    EXPECT_EQ(m_editor->getHoveredPart(), nullptr) << what;
                    // Free mode empties the selection even if the object was selected before the
                    // call; every other mode leaves the one object in place.
                    EXPECT_EQ(m_editor->getSelection().getCount(), reached == Editor::ModeFree || !withSelection ? 0 : 1)
                        << what;
                    // Esc is expected on the menu control unless the picker is involved. Going
                    // from 3 to 0 in the main state gives {26}, the same change in the menu state
                    // gives an empty list, and from 3 to 3 it stays on {6} in both.
                    std::vector<int32_t> esc = {kEditorMenuControl};
                    if (to == Editor::ModeObjectPicker)
                        esc = {kPickerConfirmControl};
                    else if (from == Editor::ModeObjectPicker && !mainState)
                        esc = {};
                    EXPECT_EQ(escControls(), esc) << what;
                }
            }
        }
    }
}

// Grab mode puts up page 1 first. In the object properties state the change to selection mode
// still happens, but page 1 stays where the menu and main states would show page 2.
TEST_F(EditorObject, SelectionPageIsNotShownInTheObjectPropertiesState)
{
    m_editor->setMode(Editor::ModeGrab);
    m_editor->setState(editorStates[EditorState::TypeObjectProperties]);
    m_editor->getSelection().addObject(&m_object);
    m_editor->setMode(Editor::ModeSelection);
    EXPECT_EQ(m_editor->getMode(), Editor::ModeSelection);
    EXPECT_EQ(m_editor->getHelpPage(), 1);
}

// The object selected beforehand shows that selectObject replaces the selection instead of adding
// to it: m_part is gone and the count is 1.
TEST_F(EditorObject, SelectObjectAndSelectGroupEnterSelectionMode)
{
    m_editor->getSelection().addObject(&m_part);
    m_editor->selectObject(&m_object);
    EXPECT_EQ(m_editor->getMode(), Editor::ModeSelection);
    ASSERT_EQ(m_editor->getSelection().getCount(), 1);
    EXPECT_EQ(m_editor->getSelection().getMember(0), &m_object);

    // The group holds both objects while only m_object is selected, so a count of 2 also shows
    // that the object already selected is not counted twice.
    ObjectGroup group;
    group.addObject(&m_part);
    group.addObject(&m_object);
    m_editor->selectGroup(group);
    EXPECT_EQ(m_editor->getSelection().getCount(), 2);
    EXPECT_EQ(m_editor->getMode(), Editor::ModeSelection);

    // An empty group leaves nothing selected, so the editor falls back from selection mode to free
    // mode.
    ObjectGroup empty;
    m_editor->selectGroup(empty);
    EXPECT_EQ(m_editor->getMode(), Editor::ModeFree);
}

// Same state: no calls; otherwise the old state's exit before the new one's enter.
TEST_F(EditorObject, SetStateExitsBeforeEnteringAndIgnoresTheCurrentState)
{
    // Both recording states write into this one list, which is what makes the order of exit and
    // enter visible. It is declared before them and so outlives them.
    std::vector<std::string> calls;
    RecordingState first(0, calls);
    RecordingState second(1, calls);
    m_editor->setState(&first);
    // Drops what entering the first state recorded; what follows then shows only the calls made by
    // the second setState.
    calls.clear();
    m_editor->setState(&first);
    EXPECT_TRUE(calls.empty());
    m_editor->setState(&second);
    EXPECT_EQ(calls, (std::vector<std::string>{"exit 0", "enter 1"}));
    EXPECT_EQ(m_editor->getState(), &second);
    EXPECT_EQ(m_editor->getStateType(), 1);
    // The editor must not exit a test state after the test.
    m_editor->setState(nullptr);
}

// Asking a new editor for type 0 raises no bit, while type 2 does. Toggling from type 2 leads to 0
// and from there to 1.
TEST_F(EditorObject, CameraTypeAndPendingWord)
{
    m_editor->setCameraType(0);
    EXPECT_EQ(m_editor->getPendingFlags(), 0u);
    m_editor->setCameraType(2);
    EXPECT_EQ(m_editor->getPendingFlags(), Editor::PendingCameraType);
    m_editor->toggleCameraType();
    EXPECT_EQ(m_editor->getCameraType(), 0);
    m_editor->toggleCameraType();
    EXPECT_EQ(m_editor->getCameraType(), 1);

    // Two more bits join the camera bit, and removing that one must leave the other two as they
    // were: the calls change single bits and do not overwrite the word.
    m_editor->addPendingFlags(Editor::PendingGroupFull | Editor::PendingDrivingLine);
    m_editor->removePendingFlags(Editor::PendingCameraType);
    EXPECT_EQ(m_editor->getPendingFlags(), Editor::PendingGroupFull | Editor::PendingDrivingLine);
    m_editor->clearPendingFlags();
    EXPECT_EQ(m_editor->getPendingFlags(), 0u);
}

TEST_F(EditorObject, TheTracksChangeNoticesRaiseThePendingBits)
{
    Track track;
    std::vector<kz::graphics::engine::DummyObject*> objects;
    for (int i = 0; i < 3; ++i)
        objects.push_back(new kz::graphics::engine::DummyObject());
    // Without an editor of GameBase's nobody hears.
    track.addCheckpoint(objects[0], false);
    // GameBase's editor pointer is still null here, so the notice from the first checkpoint
    // reaches no editor, although m_editor exists.
    EXPECT_EQ(m_editor->getPendingFlags(), 0u);

    // From here the notices reach this editor. Adding checkpoints raises the order bit alone, for
    // either value of the second argument, and removing one raises the placement bit alone; the
    // clear in between keeps the two apart.
    m_game.m_pEditor = m_editor.get();
    track.addCheckpoint(objects[1], false);
    track.addCheckpoint(objects[2], true);
    EXPECT_EQ(m_editor->getPendingFlags(), static_cast<uint32_t>(Editor::PendingCheckpointOrder));
    m_editor->clearPendingFlags();
    EXPECT_TRUE(track.removeCheckpoint(objects[2]));
    EXPECT_EQ(m_editor->getPendingFlags(), static_cast<uint32_t>(Editor::PendingCheckpointPlacement));
    // The game holds a plain pointer, so it is taken back before TearDown destroys the editor.
    m_game.m_pEditor = nullptr;
    for (auto* object : objects)
        object->release();
}

// The margin is 20 on each side. The centre is half the screen less that margin, 1280 / 2 - 20 =
// 620 and 720 / 2 - 20 = 340, and a cursor outside is brought to the nearest edge inside it: -5
// becomes 20, and 900 becomes 720 - 20 = 700.
TEST_F(EditorObject, CursorCentresInsideTheMargin)
{
    m_editor->centreCursor(1280.0f, 720.0f);
    EXPECT_EQ(m_editor->getCursor().x, 620.0f);
    EXPECT_EQ(m_editor->getCursor().y, 340.0f);
    EXPECT_EQ(m_editor->getCursor().kind, Editor::CursorFree);
    EXPECT_EQ(m_editor->getPendingFlags(), Editor::PendingCursorKind);

    EditorCursor cursor;
    cursor.x = -5.0f;
    cursor.y = 900.0f;
    cursor.clampTo(1280.0f, 720.0f);
    EXPECT_EQ(cursor.x, 20.0f);
    EXPECT_EQ(cursor.y, 700.0f);
}

// With mouse tools on, class 2 or 22 decides, even beside class 3: {3, 22} gives the mouse tool
// cursor. With them off, {2, 3} gives the curve cursor, and {2} alone gives the plain selection
// cursor, as does a list with none of these classes.
TEST_F(EditorObject, SelectionCursorKindByTheSharedClasses)
{
    struct Case {
        std::vector<int32_t> classes;
        bool mouseTools;
        int32_t kind;
    } cases[] = {
        {{}, true, Editor::CursorSelection},         {{2}, true, Editor::CursorMouseTool},
        {{22}, true, Editor::CursorMouseTool},       {{2, 3}, false, Editor::CursorCurve},
        {{3, 22}, true, Editor::CursorMouseTool},    {{2}, false, Editor::CursorSelection},
        {{1, 4}, true, Editor::CursorSelection},
    };
    for (const Case& c : cases) {
        kz::DynamicArray<int32_t> classes(2);
        for (int32_t value : c.classes)
            classes.pushBack(value);
        EXPECT_EQ(Editor::selectionCursorKind(classes, c.mouseTools), c.kind);
    }
}

// Picking starts with the objects handed in, and the property id comes back as given. Resetting
// the picker group empties it.
TEST_F(EditorObject, PickerObjectsAndSavedSelection)
{
    kz::DynamicArray<kz::BaseObject*> picked(2);
    picked.pushBack(&m_object);
    picked.pushBack(&m_part);
    m_editor->startObjectPicking(picked, 17);
    EXPECT_EQ(m_editor->getPickerGroup().getCount(), 2);
    EXPECT_EQ(m_editor->getPickerPropertyId(), 17);
    m_editor->resetPickerGroup();
    EXPECT_EQ(m_editor->getPickerGroup().getCount(), 0);

    // The selection is saved twice with different objects. Only m_part is left afterwards, so a
    // save replaces the one before and does not add to it.
    m_editor->getSelection().addObject(&m_object);
    m_editor->saveSelection();
    m_editor->getSelection().clear();
    m_editor->getSelection().addObject(&m_part);
    m_editor->saveSelection();
    EXPECT_EQ(m_editor->getSavedSelection().getCount(), 1);
    EXPECT_TRUE(m_editor->getSavedSelection().contains(&m_part));
}

// A group that refuses a member past its limit asks GameBase's editor for the warning.
TEST_F(EditorObject, AFullGroupRaisesTheEditorWarning)
{
    // The objects are declared before the group, so they are still alive when the group is
    // destroyed.
    std::vector<std::unique_ptr<kz::graphics::engine::DummyObject>> objects;
    ObjectGroup group;
    for (int i = 0; i < ObjectGroup::kMaxMembers; ++i) {
        objects.push_back(std::make_unique<kz::graphics::engine::DummyObject>());
        ASSERT_TRUE(group.addObject(objects.back().get()));
    }
    // The editor is attached only once the group is full. The check that follows shows that
    // attaching raises nothing, so the bit seen later comes from the refused member.
    m_game.m_pEditor = m_editor.get();
    EXPECT_EQ(m_editor->getPendingFlags(), 0u);
    EXPECT_FALSE(group.addObject(&m_object));
    EXPECT_EQ(m_editor->getPendingFlags(), Editor::PendingGroupFull);
    m_game.m_pEditor = nullptr;
}

// ---- Help pages ----

// The pages in ascending action order, by the picker flags on page 3; an unknown page empties the
// bar and still asks for the notice.
TEST_F(EditorObject, HelpPages)
{
    // This fixture has no track, so page 3 lists no action 55 here. Where both picker flags are
    // set, the snapping object wins: action 34 is shown and 35 is not.
    struct Case {
        const char* name;
        int32_t page;
        bool snapPicker;
        bool characterPicker;
        std::vector<int32_t> actions;
    } cases[] = {
        {"free", 0, false, false, {0, 1, 24, 53, 54, 55, 56, 57}},
        {"grab", 1, false, false, {0, 53, 54, 55, 56, 57}},
        {"selection sharing no class", 2, false, false, {58}},
        {"property targets", 3, false, false, {33, 37, 42, 54, 56}},
        {"snapping object", 3, true, false, {34, 36, 42, 54, 56}},
        {"snapping object before character", 3, true, true, {34, 36, 42, 54, 56}},
        {"game character", 3, false, true, {35, 42, 54, 56}},
        {"new-track start", 4, false, false, {26, 47, 48, 49, 50, 51, 54, 56, 57}},
        {"driving line", 5, false, false, {18, 19, 27, 28, 41, 54, 56, 57}},
        {"screenshot without one", 6, false, false, {29, 41, 53, 54, 56}},
        {"unknown", 7, false, false, {}},
        {"negative", -1, false, false, {}},
    };
    for (const Case& c : cases) {
        // Page 0 fills the bar first, so that an empty bar after an unknown page shows that it was
        // emptied, not merely left alone. The picker flags are set before the tested page is
        // shown, as its list depends on them.
        m_editor->showHelpPage(0);
        m_editor->setPickingSnapObject(c.snapPicker);
        m_editor->setPickingCharacter(c.characterPicker);
        m_editor->clearPendingFlags();
        m_editor->showHelpPage(c.page);
        EXPECT_EQ(shownActions(*m_editor), c.actions) << c.name;
        EXPECT_EQ(m_editor->getHelpPage(), c.page) << c.name;
        EXPECT_EQ(m_editor->getPendingFlags(), Editor::PendingButtonInfo) << c.name;
    }
}

// The list goes in unsorted and with repeats, {58, 5, 58, 5, 0}, and comes out as {0, 5, 58}: the
// bar follows the order of the actions, not that of the request.
TEST_F(EditorObject, AnActionListedTwiceIsShownOnce)
{
    EditorTestAccess::install(*m_editor, {58, 5, 58, 5, 0});
    EXPECT_EQ(shownActions(*m_editor), (std::vector<int32_t>{0, 5, 58}));
    EXPECT_EQ(m_editor->getShownButtonInfos().getCount(), 3);
}

// ---- Button-help entries ----

// Every entry's label is the localised text of its id, looked up once when the editor is made.
TEST_F(EditorObject, EveryEntryHasItsLocalisedLabelAndPadControls)
{
    // The row number is the action number, so rows must keep their places: inserting one shifts
    // every later expectation. Two rows share the id ADJUST_CURVE and differ only in their
    // controls, and the last row has no controls in this layout.
    struct Entry {
        const char* id;
        std::vector<int32_t> controls;
    };
    const Entry entries[Editor::kActionCount] = {
        {"SELECT", {7}},
        {"NEW_OBJECT", {24, 25, 22, 23}},
        {"MOVE", {18, 16}},
        {"ROTATE", {12, 13}},
        {"CHANGE_AXIS", {11}},
        {"RESET_ROTATE_N", {10}},
        {"ROTATE_N_DEGREES", {10}},
        {"SCALE", {12, 13}},
        {"SCALE_FAST", {10, 11}},
        {"SCALE_UNIFORM_DECAL", {12, 13}},
        {"SCALE_NON_UNIFORM_DECAL", {18}},
        {"ADJUST_HEIGHT", {12, 13}},
        {"RESET_OBJECT", {15}},
        {"RESET_SCALE", {15}},
        {"RESET_HEIGHT", {15}},
        {"PIVOT_TO_CENTER", {4}},
        {"PIVOT_TO_OBJECT", {5}},
        {"ADJUST_CURVE", {12, 13}},
        {"ADJUST_CURVE", {10, 11}},
        {"RESET_CURVE", {15}},
        {"PREV_SP", {10}},
        {"NEXT_SP", {11}},
        {"CHANGE_DECAL_MODE", {11}},
        {"CHANGE_AREA_SELECTOR_MODE", {4}},
        {"MULTISELECT", {10}},
        {"OBJECT_PROPERTIES", {24}},
        {"PLACE_START_POINT", {7}},
        {"PLACE_END_POINT", {7}},
        {"PLACE_PATH_POINT", {4}},
        {"TAKE_SCREENSHOT", {5}},
        {"USE_SCREENSHOT", {7}},
        {"APPEND", {7}},
        {"REMOVE_FROM_AREA_SELECTION", {5}},
        {"ADD_REMOVE_FROM_SELECTION", {7}},
        {"PICK_SNAPPING_OBJECT", {7}},
        {"PICK_GAME_CHARACTER", {7}},
        {"RESET_SNAPPING_TO_WORLD", {5}},
        {"REMOVE_ALL_FROM_SELECTION", {5}},
        {"PLACE", {7}},
        {"DELETE", {5}},
        {"COPY", {4}},
        {"BACK", {6}},
        {"CONFIRM", {6}},
        {"UNDO", {5}},
        {"REDO", {4}},
        {"EXTEND_SEED", {4}},
        {"DELETE_SEED", {5}},
        {"NEXT_START_LOCATION", {11}},
        {"PREV_START_LOCATION", {10}},
        {"RANDOM_TIMEOFDAY", {5}},
        {"RANDOM_WEATHER", {4}},
        {"RANDOM_LONGITUDE", {6}},
        {"PHYSICAL_MOVEMENT_TOGGLE", {8}},
        {"SIMULATE_PHYSICS_TOGGLE", {8}},
        {"CAMERA_SPEED_ADJUST", {12, 13}},
        {"RESET_CAMERA", {11}},
        {"CAMERA_MODE", {14}},
        {"EDITOR_MENU", {9}},
        {"PC_FOCUS_ON_SELECTION", {}},
    };
    // Each text is "label " followed by the id, so an entry that looked up the wrong id shows a
    // different label. The prefix added to the id is the one the editor must use for its lookup.
    kz::localization::LocalizatorImpl texts{GameBase::kEnglish};
    for (const Entry& entry : entries) {
        const std::string id = std::string("EDITOR_BUTTON_INFO_") + entry.id;
        texts.addString(kz::String(id.c_str()), new kz::String(("label " + std::string(entry.id)).c_str()));
    }
    kz::registerService(&texts, kz::ServiceLocalizator);
    // A second editor is made because the fixture's own was built before these texts were
    // registered. The service is taken away straight after, so the labels checked below must have
    // been fetched while the editor was being made.
    Editor editor;
    kz::unregisterService(kz::ServiceLocalizator);
    for (int32_t action = 0; action < Editor::kActionCount; ++action) {
        EXPECT_EQ(std::string(editor.getButtonInfos()[action]->label.getData()),
                  "label " + std::string(entries[action].id))
            << action;
        EXPECT_EQ(controlsOf(editor, action), entries[action].controls) << action;
    }
}

// Six entries change with the scheme; switching back and forth never duplicates a control, and
// every other entry keeps its list.
TEST_F(EditorObject, ControlLayoutsSwitchBackAndForth)
{
    // The lists are compared in order. The keyboard's extra control comes first for actions 1 and
    // 4 but at the end for 17, 18 and 39; action 58 has a control only with keyboard and mouse.
    struct Case {
        int32_t action;
        std::vector<int32_t> keyboardMouse;
        std::vector<int32_t> gamePad;
    } cases[] = {
        {1, {45, 22, 23, 24, 25}, {22, 23, 24, 25}}, {4, {42, 11}, {11}},   {17, {12, 13, 46, 47}, {12, 13}},
        {18, {10, 11, 46, 47}, {10, 11}},            {39, {5, 48}, {5}},    {58, {44}, {}},
    };
    // Taken from the new editor before any switch, as the reference for the entries that must not
    // change.
    std::vector<std::vector<int32_t>> before;
    for (int32_t action = 0; action < Editor::kActionCount; ++action)
        before.push_back(controlsOf(*m_editor, action));
    for (int round = 0; round < 3; ++round) {
        // Called twice in a row on purpose: the second call finds the layout already in place and
        // must not add its controls again. The rounds then do the same check across full switches.
        m_editor->useKeyboardMouseButtonInfos();
        m_editor->useKeyboardMouseButtonInfos();
        for (const Case& c : cases)
            EXPECT_EQ(controlsOf(*m_editor, c.action), c.keyboardMouse) << c.action << " round " << round;
        m_editor->useGamePadButtonInfos();
        for (const Case& c : cases)
            EXPECT_EQ(controlsOf(*m_editor, c.action), c.gamePad) << c.action << " round " << round;
    }
    // The six entries in the table were checked in each round, so only the others are compared
    // with their first lists here.
    for (int32_t action = 0; action < Editor::kActionCount; ++action) {
        bool changing = false;
        for (const Case& c : cases)
            changing = changing || c.action == action;
        if (!changing) {
            EXPECT_EQ(controlsOf(*m_editor, action), before[action]) << action;
        }
    }
}

// ---- On a track ----

// The bike track with one local bike, GameBase's track.
class EditorOnTrack : public BikeTrackFixture {
protected:
    // The base fixture goes first, since the bike is taken from it. The states again come before
    // the editor that starts in one of them.
    void SetUp() override
    {
        BikeTrackFixture::SetUp();
        bike = &localBike(0, 1);
        createEditorStates();
        editor = std::make_unique<Editor>();
    }
    // The opposite order of SetUp: the editor goes while its states and the track are still there,
    // and the base fixture is taken down last.
    void TearDown() override
    {
        editor.reset();
        deleteEditorStates();
        BikeTrackFixture::TearDown();
    }

    // Gives the indices 0, 1 and 2, so 2 is the index that larger requests are lowered to.
    void addThreeCheckpoints()
    {
        addCheckpoint(-10.0f, 0.0f);
        addCheckpoint(20.0f, 100.0f);
        addCheckpoint(60.0f, 200.0f);
    }

    Bike* bike = nullptr;
    std::unique_ptr<Editor> editor;
};

// The test-drive checkpoint is lowered to the last one, and the bike stands on its line there,
// also after the track was reset there.
TEST_F(EditorOnTrack, MoveBikeToCheckpointClampsToTheLastCheckpoint)
{
    // The requests 3 and 40 lie past the last index, just beyond it and far beyond it, and both
    // must end at 2.
    struct Case {
        int32_t requested;
        int32_t used;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 2}, {40, 2}};
    addThreeCheckpoints();
    for (const Case& c : cases) {
        editor->setTestDriveCheckpoint(c.requested);
        // Catches what the move logs, to keep it out of the test's output.
        zvtest::LogCapture quiet;
        // Even requests pass true and odd ones false. Both values are thus tried with an index in
        // range (0 and 1) and with one that must be lowered (40 and 3).
        editor->moveBikeToCheckpoint(c.requested % 2 == 0);
        EXPECT_EQ(editor->getTestDriveCheckpoint(), c.used) << c.requested;
        // The expected place is taken from the checkpoint actually used, not from the one
        // requested. Only x and z are compared, within a thousandth; the height is left out.
        const kz::Vector3<float> standing = node(c.used)->m_value->getLinePosition(0, true);
        EXPECT_NEAR(bike->getModel()->getPosition().x, standing.x, 1e-3f) << c.requested;
        EXPECT_NEAR(bike->getModel()->getPosition().z, standing.z, 1e-3f) << c.requested;
    }
}

// With no checkpoint there is no last index to lower to, so the request of 5 stays as it is and
// the bike is not moved.
TEST_F(EditorOnTrack, MoveBikeToCheckpointWithoutCheckpointsKeepsEverything)
{
    editor->setTestDriveCheckpoint(5);
    const kz::Vector3<float> before = bike->getModel()->getPosition();
    editor->moveBikeToCheckpoint(false);
    EXPECT_EQ(editor->getTestDriveCheckpoint(), 5);
    EXPECT_EQ(bike->getModel()->getPosition().x, before.x);
}

// The picker page offers the camera reset only on a track with checkpoints.
TEST_F(EditorOnTrack, PickerPageResetsTheCameraOnlyWithCheckpoints)
{
    editor->showHelpPage(3);
    EXPECT_EQ(shownActions(*editor), (std::vector<int32_t>{33, 37, 42, 54, 56}));
    addThreeCheckpoints();
    // The page is shown again because the bar is filled when a page is shown. The only difference
    // is action 55, which takes its place in ascending order between 54 and 56.
    editor->showHelpPage(3);
    EXPECT_EQ(shownActions(*editor), (std::vector<int32_t>{33, 37, 42, 54, 55, 56}));
}

} // namespace editor_test
