// The main editing state's actions of each editor mode, in the order they are tested: the first
// that applies ends the mode's handling for the frame unless its comment says otherwise.
#include "Source/gameplay/Editor/States/tEditorStateMain.h"

#include "Source/UserInterface/tDialogHandler.h"
#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/Editor/tObjectGroupTable.h"
#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/Editor/tObjectPropertyRegistry.h"
#include "Source/gameplay/settings/tTrackSettings.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/tGameBase.h"
#include "kz/base/kzHashKey.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/soundsystem/kzSoundSystem.h"
#include "kz/soundsystem/kzSource.h"

#include <cmath>

namespace editor_state_main_actions {

using Vec3 = kz::Vector3<float>;

// The sounds of the actions, events of the sound project started by name.
constexpr const char* kSoundGrab = "ZorvanKvq/UI_Editor/EditorItemGrab";
constexpr const char* kSoundPlace = "ZorvanKvq/UI_Editor/EditorItemPlace";
constexpr const char* kSoundDelete = "ZorvanKvq/UI_Editor/EditorItemDelete";
constexpr const char* kSoundNoteA = "ZorvanKvq/Menu/MenuNote_A";
constexpr const char* kSoundNoteB = "ZorvanKvq/Menu/MenuNote_B";

// Hovering extends to a hovered object's group only this long after the cursor last moved.
constexpr uint32_t kGrabExtendFrames = 60;
// The fast scale per shoulder, and how it grows with the distance to the selection.
constexpr float kFastScale = 0.5f;
// One thirtieth per unit of distance: at 30 units the factor is 30 x 0.0333 + 1 = 2, at 60 units
// it is 3, so that scaling a distant selection does not feel slower.
constexpr float kDistanceGrowth = 0.033333335f;
// The start phase's curve change per held control, and its sun steps in degrees.
constexpr float kCurveStep = 0.4f;
constexpr int32_t kLongitudeStep = 15;
// Turns the whole degrees of the rotation step into radians: 45 degrees become about 0.785.
constexpr float kRadiansPerDegreeOfTurn = 3.14159265f / 180.0f;

// The dialog of the object picker's refusals.
constexpr const char* kPickerErrorTitle = "EDITOR_OBJECT_PICKER_ERROR_TITLE";
constexpr const char* kPickerErrorCycle = "EDITOR_OBJECT_PICKER_ERROR_MESSAGE_DATASOURCE_CYCLE_DETECTED";
constexpr const char* kPickerErrorDepth = "EDITOR_OBJECT_PICKER_ERROR_MESSAGE_DATASOURCE_MAX_DEPTH_DETECTED";
constexpr const char* kPickerErrorButton = "MENU_GENERAL_CONTROLLER_INFO_OK";

// The id must not be null, as its first character is read before anything else. An id without
// characters gives an empty string and skips the lookup.
kz::String localized(const char* id)
{
    return id[0] != '\0' ? TrackSettings::localize(kz::String(id)) : kz::String();
}

// The hover group's members when something is under the cursor, by the editor's hover rules.
int32_t hoverUnderCursor(Editor& editor, bool expand)
{
    // Cleared before the test, so that with nothing under the cursor the group stays empty and the
    // handlers' count tests fail, instead of acting on what was hovered a frame ago.
    editor.clearHoverGroup();
    if (editor.getHoveredObject() == nullptr)
        return Editor::PickRefused;
    return editor.pickObject(editor.getHoveredObject(), editor.getHoveredPart(), expand);
}

// The comparison is strict: with 60 frames asked for, a difference of 60 is still too early and 61
// is the first that passes.
bool sinceFrame(const Editor& editor, uint32_t frame, uint32_t frames)
{
    return editor.getFrameCounter() - frame > frames;
}

} // namespace editor_state_main_actions

// Sound is optional to the actions: without a sound system, a known event or a free source the
// call returns quietly. The event is looked up before the source is created, so an unknown name
// leaves no idle source behind.
void EditorStateMain::playSound(const char* name)
{
    kz::soundsystem::SoundSystem* sound = kz::soundsystem::getActiveSoundSystem();
    if (sound == nullptr)
        return;
    const kz::HashKey key(name, true);
    const int32_t event = sound->loadEvent(key);
    if (event == -1)
        return;
    kz::soundsystem::Source* source = sound->createSource();
    if (source == nullptr)
        return;
    // The sound system deletes the source when the event ends.
    source->addFlags(kz::soundsystem::Source::FlagAutoRelease);
    source->setEvent(event, false);
    source->setVolume(1.0f);
    source->play();
}

// Called where a mode begins or ends, so that the look and move velocity gathered in one mode does
// not push the camera or the selection in the next. The trigger values are left alone.
void EditorStateMain::zeroSticks()
{
    m_lookVelocity = kz::Vector2<float>();
    m_moveVelocity = kz::Vector2<float>();
}

// The type indexes the state table directly and so has to be one of the Type values. After the
// switch prepareTick finds another state current and skips what is left of its frame.
void EditorStateMain::switchState(Editor& editor, int32_t type)
{
    editor.setState(editorStates[type]);
}

void EditorStateMain::toggleSimulation(Editor& editor, bool withSound)
{
    editor.setSimulation(!editor.isSimulationEnabled(), false, false);
    // The state is read again after the switch, so the note follows the new state: A when the
    // simulation now runs, B when it has stopped.
    if (withSound)
        playSound(editor.isSimulationEnabled() ? editor_state_main_actions::kSoundNoteA
                                               : editor_state_main_actions::kSoundNoteB);
}

// At most one of the three is carried out per frame, and true tells the caller to end its
// handling. Free mode asks for sounds and grab mode does not; the camera reset is silent in both.
bool EditorStateMain::runViewToggles(Editor& editor, bool withSounds)
{
    if (pressed(editor, Editor::ActionSimulatePhysicsToggle) || received("SwitchSimulate")) {
        toggleSimulation(editor, withSounds);
        return true;
    }
    if (pressed(editor, Editor::ActionResetCamera) || received("ResetCamera")) {
        editor.resetCameraView();
        return true;
    }
    if (pressed(editor, Editor::ActionCameraMode)) {
        editor.toggleCameraType();
        if (withSounds)
            playSound(editor_state_main_actions::kSoundNoteB);
        return true;
    }
    return false;
}

// Tells a tap from a hold by the frames since the grab began: a release after 19 frames is still a
// tap, after 20 it is not and nothing happens. What a tap does depends on the action the help page
// shows, and the previous point is tested before the rotation.
void EditorStateMain::tapMultiselect(Editor& editor, bool keyboardMouse)
{
    if (editor.getFrameCounter() - editor.getGrabFrame() >= kTapFrames)
        return;
    if (onPage(editor, Editor::ActionPrevSp)) {
        // Minus one steps back; the step forward is ActionNextSp in handleSelection, which passes
        // plus one.
        editor.getSelection().stepDrivingLinePoints(-1);
        if (keyboardMouse)
            m_focusSelection = true;
    } else if (onPage(editor, Editor::ActionRotateNDegrees)) {
        if (keyboardMouse)
            editor.setMouseTools(false);
        editor.rotateSelection(static_cast<float>(editor.getRotateDegrees()) *
                               editor_state_main_actions::kRadiansPerDegreeOfTurn);
    }
}

// Null without a game base or without a track, so each caller tests the result before using it.
Track* EditorStateMain::currentTrack()
{
    GameBase* game = GameBase::getInstance();
    return game != nullptr ? game->m_pTrack : nullptr;
}

// The Shift test keeps Ctrl+Shift+Z for redo. Without it one press would satisfy both tests, and
// in selection mode, where undo is tested first, the redo would never be reached by those keys.
bool EditorStateMain::undoKeyPressed(const Editor& editor)
{
    return editor.isKeyboardMouse() && controlHeld(kKeyCtrl) && !controlHeld(kKeyShift) && controlPressed(kKeyZ);
}

// Y counts with or without Shift, Z only with Shift. Ctrl has to be held already, while the letter
// has to be pressed in this very frame, so holding the keys does not repeat the redo.
bool EditorStateMain::redoKeyPressed(const Editor& editor)
{
    return editor.isKeyboardMouse() && controlHeld(kKeyCtrl) &&
           (controlPressed(kKeyY) || (controlHeld(kKeyShift) && controlPressed(kKeyZ)));
}

// One handler runs per frame, chosen by the mode at the time of the call. If the handler changes
// the mode, the new mode's handler has its first turn in the next frame.
void EditorStateMain::runModeHandler(Editor& editor)
{
    switch (editor.getMode()) {
    case Editor::ModeFree:
        handleFree(editor);
        break;
    case Editor::ModeGrab:
        handleGrab(editor);
        break;
    case Editor::ModeSelection:
        handleSelection(editor);
        break;
    case Editor::ModeObjectPicker:
        handleObjectPicker(editor);
        break;
    case Editor::ModeNewTrackStart:
        handleNewTrackStart(editor);
        break;
    case Editor::ModeScreenshot:
        handleScreenshot(editor);
        break;
    default:
        // The colour picker is the menus'.
        break;
    }
}

void EditorStateMain::handleFree(Editor& editor)
{
    using namespace editor_state_main_actions;
    const bool keyboardMouse = editor.isKeyboardMouse();
    // 1.
    if (keyboardMouse) {
        // No selection is being transformed in free mode, so a drag flag left standing would make
        // selectionDragRuns() report a drag that has ended.
        m_dragAxis = m_dragFree = m_dragPivot = false;
    } else {
        // With the pad the hover group is rebuilt here in every frame from what the tick last
        // found, extended to the object's whole group. Step 2 then selects exactly this group, so
        // the order matters.
        hoverUnderCursor(editor, true);
        if (pressed(editor, Editor::ActionMultiselect)) {
            editor.setMode(Editor::ModeGrab);
            // The grab starts from rest; the select test below is not reached in this frame.
            zeroSticks();
            return;
        }
    }
    // 2.
    if (pressed(editor, Editor::ActionSelect) && editor.getHoverGroup().getCount() > 0) {
        editor.selectGroup(editor.getHoverGroup());
        playSound(kSoundGrab);
        return;
    }
    // 3-4.
    if (onPage(editor, Editor::ActionRedo) &&
        (pressed(editor, Editor::ActionRedo) || received("Redo") || redoKeyPressed(editor))) {
        editor.redo();
        playSound(kSoundNoteA);
        return;
    }
    // The page test stands in front because received() and the Ctrl keys know nothing of the help
    // page. Without it the menu command or Ctrl+Z would undo even while the page does not offer
    // it.
    if (onPage(editor, Editor::ActionUndo) &&
        (pressed(editor, Editor::ActionUndo) || received("Undo") || undoKeyPressed(editor))) {
        editor.undo();
        playSound(kSoundNoteB);
        return;
    }
    // 5.
    if (pressed(editor, Editor::ActionNewObject) || received("NewObject")) {
        switchState(editor, TypeObjectSelector);
        return;
    }
    // 6-8.
    if (runViewToggles(editor, true))
        return;
    // 9.
    if (keyboardMouse && controlHeld(kKeyCtrl) && controlPressed(kKeyV) && !editor.isFreshCopy())
        editor.pasteClipboard();
}

// Groups are gathered into the selection one by one, and the release of the multi-select button
// decides what follows: free mode if nothing was gathered, otherwise selection mode. The release
// is read by the entry form, so it is noticed even when the help page does not show the action.
void EditorStateMain::handleGrab(Editor& editor)
{
    using namespace editor_state_main_actions;
    const bool keyboardMouse = editor.isKeyboardMouse();
    // 1.
    if (keyboardMouse) {
        m_dragAxis = m_dragFree = m_dragPivot = false;
    } else {
        // While the cursor moves, only the object itself is hovered. Once it has rested for more
        // than 60 frames the hover extends to the whole group, so a single member can be picked by
        // pointing and selecting without waiting.
        hoverUnderCursor(editor, sinceFrame(editor, editor.getCursorActivityFrame(), kGrabExtendFrames));
    }
    // 2.
    if (entryReleased(editor, Editor::ActionMultiselect)) {
        if (editor.getSelection().getCount() == 0) {
            // Nothing was gathered, so there is nothing for selection mode to work on.
            editor.setMode(Editor::ModeFree);
            return;
        }
        // With keyboard and mouse the common actions end the grab.
        if (keyboardMouse)
            return;
        editor.setMode(Editor::ModeSelection);
        zeroSticks();
        // False asks for the pad's form of the tap: the camera does not turn to the driving-line
        // point, and the mouse tools are not touched.
        tapMultiselect(editor, false);
        return;
    }
    // 3.
    if (pressed(editor, Editor::ActionSelect) && editor.getHoverGroup().getCount() > 0) {
        // A toggle, so selecting a group that was already gathered takes it out again. The grab
        // goes on afterwards, and more groups can follow.
        editor.toggleSelection(editor.getHoverGroup());
        editor.setSimulation(false, false, false);
        return;
    }
    // 4-6.
    if (runViewToggles(editor, false))
        return;
    // 7.
    if (keyboardMouse && (received("Redo") || redoKeyPressed(editor))) {
        // The grab is ended before the redo, so that the history step is not applied while groups
        // are still being gathered.
        editor.setMode(Editor::ModeFree);
        zeroSticks();
        editor.redo();
        playSound(kSoundNoteA);
    }
}

void EditorStateMain::deleteSelection(Editor& editor)
{
    ObjectGroupSelection& selection = editor.getSelection();
    // An insertion not yet recorded (a paste, a new object) is recorded first, so that undoing
    // the deletion brings it back rather than the state before it was made.
    if (editor.isPlacementPending() && selection.getCount() > 0)
        editor.createUndo();
    // Read while the selection still has its members; after the deletion there would be no
    // position to put the cursor at. The cursor then stays where the deleted objects were.
    editor.setCursorPosition(selection.getScreenPosition());
    editor.deleteSelection();
    // Records the state after the deletion. For a paste still pending this is the second record:
    // one undo brings the pasted objects back, and the next one takes the paste itself away.
    editor.createUndo();
    editor.setMode(Editor::ModeFree);
    zeroSticks();
    playSound(editor_state_main_actions::kSoundDelete);
}

// The tests run from top to bottom and the first that applies returns, so the order decides
// between actions whose controls overlap. The keyboard's extra actions come last and run only when
// none of the shared ones applied.
void EditorStateMain::handleSelection(Editor& editor)
{
    using namespace editor_state_main_actions;
    ObjectGroupSelection& selection = editor.getSelection();
    const bool keyboardMouse = editor.isKeyboardMouse();
    // Runs before the tests, because an action below may return early and the hovered handle and
    // the start or end of a drag would then be missed for this frame.
    if (keyboardMouse)
        hoverAndStartDrag(editor);
    // 1.
    if (pressed(editor, Editor::ActionPlace)) {
        editor.dropSelection();
        editor.setMode(Editor::ModeFree);
        zeroSticks();
        playSound(kSoundPlace);
        return;
    }
    // 2.
    if (pressed(editor, Editor::ActionDelete)) {
        deleteSelection(editor);
        return;
    }
    // 3.
    if (pressed(editor, Editor::ActionCopy)) {
        editor.copySelection();
        // The mode is not changed here, unlike after placing: the user goes on working with a
        // selection and can copy again. Only the cursor is moved to the selection's place on the
        // screen.
        editor.setCursorPosition(selection.getScreenPosition());
        playSound(kSoundPlace);
        return;
    }
    // 4.
    if (pressed(editor, Editor::ActionBack)) {
        // Back works in two stages. With an area selector in the selection it cancels just that
        // and sets no mode here; without one it cancels the move and returns to free mode.
        if (selection.hasAreaSelectors(false)) {
            editor.cancelAreaSelector();
        } else {
            editor.cancelMove();
            editor.setMode(Editor::ModeFree);
            zeroSticks();
        }
        return;
    }
    // 5.
    if (pressed(editor, Editor::ActionCameraMode)) {
        editor.toggleCameraType();
        return;
    }
    // 6.
    if (onPage(editor, Editor::ActionPhysicalMovementToggle) &&
        (pressed(editor, Editor::ActionPhysicalMovementToggle) || received("SwitchSimulate"))) {
        editor.setSimulation(!editor.isSimulationEnabled(), true, false);
        return;
    }
    // 7-8. Terrain stamps draw again after their change.
    if (pressed(editor, Editor::ActionResetScale)) {
        selection.resetScale();
        if (selection.hasTerrainModifications(false))
            editor.addPendingFlags(Editor::PendingDecals);
        return;
    }
    if (pressed(editor, Editor::ActionResetHeight)) {
        selection.resetTerrainModificationHeight();
        if (selection.hasTerrainModifications(false))
            editor.addPendingFlags(Editor::PendingDecals);
        return;
    }
    // 9.
    if (onPage(editor, Editor::ActionResetObject) &&
        (pressed(editor, Editor::ActionResetObject) || (keyboardMouse && received("ResetTransform")))) {
        // Steps that change the selection clear this mark. While it is set, Ctrl+V does not paste,
        // so an edit is what makes the next paste possible again.
        editor.setFreshCopy(false);
        selection.resetAxisRotation();
        zeroSticks();
        // The two tests are independent: a mixed selection asks for both the area clearing and the
        // decals to be updated. An object in neither class asks for nothing.
        if (selection.hasAreaClearObjects(false))
            editor.addPendingFlags(Editor::PendingAreaClear);
        if (selection.hasTerrainModifications(false))
            editor.addPendingFlags(Editor::PendingDecals);
        return;
    }
    // 10.
    if (onPage(editor, Editor::ActionObjectProperties) &&
        (pressed(editor, Editor::ActionObjectProperties) || received("Property") || m_doubleClicked)) {
        // A double click counts as well, but only while the help page offers the properties, since
        // the page test covers all three ways. The state is switched before the menus are told to
        // show the panel.
        switchState(editor, TypeObjectProperties);
        FlashCallBacks::showObjectProperties();
        return;
    }
    // 11.
    if (!keyboardMouse && pressed(editor, Editor::ActionMultiselect)) {
        // The pad can go back to gathering from here, and more groups join the selection it
        // already has.
        editor.setMode(Editor::ModeGrab);
        zeroSticks();
        return;
    }
    // 12.
    if (!(keyboardMouse && controlHeld(kKeyCtrl)) && pressed(editor, Editor::ActionChangeAxis)) {
        // Not reached while Ctrl is held on the keyboard, so that a Ctrl combination passes on to
        // handleSelectionKeyboardMouse instead of changing the axis.
        editor.cycleActiveAxis();
        return;
    }
    // 13-14.
    if (pressed(editor, Editor::ActionResetCurve)) {
        editor.setFreshCopy(false);
        editor.resetSelectionCurves();
        return;
    }
    if (pressed(editor, Editor::ActionNextSp)) {
        editor.setFreshCopy(false);
        selection.stepDrivingLinePoints(1);
        // The step changes which point is selected, so the camera is asked to turn towards the new
        // one. This holds for the pad too, unlike the step back after a tap.
        m_focusSelection = true;
        return;
    }
    // 15-16.
    if (pressed(editor, Editor::ActionAppend)) {
        editor.addToAreaSelection(editor.getHoverGroup());
        return;
    }
    if (pressed(editor, Editor::ActionRemoveFromAreaSelection)) {
        editor.removeFromAreaSelection(editor.getHoverGroup());
        return;
    }
    // 17-18. Each physics connection of the selection re-chooses its pivot.
    if (pressed(editor, Editor::ActionPivotToCenter) || pressed(editor, Editor::ActionPivotToObject)) {
        editor.setFreshCopy(false);
        // The number is the pivot choice handed to the connections: 0 for the centre, 5 for the
        // object. If both controls are pressed in one frame, the centre wins.
        selection.resetConnectionPivots(pressed(editor, Editor::ActionPivotToCenter) ? 0 : 5);
        return;
    }
    // 19-20.
    if (onPage(editor, Editor::ActionDeleteSeed) &&
        (pressed(editor, Editor::ActionDeleteSeed) || received("DeleteSeed"))) {
        editor.setFreshCopy(false);
        editor.deleteSeeds();
        return;
    }
    if (onPage(editor, Editor::ActionExtendSeed) &&
        (pressed(editor, Editor::ActionExtendSeed) || received("ExtendSeed"))) {
        editor.setFreshCopy(false);
        editor.extendSeeds();
        return;
    }
    // 21-22.
    if (pressed(editor, Editor::ActionChangeDecalMode)) {
        editor.cycleDecalMode();
        return;
    }
    if (pressed(editor, Editor::ActionChangeAreaSelectorMode)) {
        editor.toggleAreaSelectorMode();
        return;
    }
    // 23.
    if (held(editor, Editor::ActionScaleFast)) {
        // Without a camera the distance counts as 0, which leaves the growth factor at 1.
        const kz::graphics::engine::Camera* camera = editor.getCamera();
        const float distance =
            camera != nullptr ? (camera->getPosition() - selection.getPivotPosition()).getLength() : 0.0f;
        // The shoulders work against each other, so equal values cancel out. With a right value of
        // 1, a left value of 0 and a distance of 60, the amount is 1 x (60 x 0.0333 + 1) x 0.5 =
        // 1.5 for this frame.
        const float amount = static_cast<float>(controlValue(kRightShoulder) - controlValue(kLeftShoulder)) *
                             (distance * kDistanceGrowth + 1.0f) * kFastScale;
        // A zero amount must not clear the fresh-copy mark, because nothing has been changed.
        if (amount != 0.0f) {
            editor.setFreshCopy(false);
            selection.addToScale(amount);
        }
        return;
    }
    // 24.
    if (keyboardMouse)
        handleSelectionKeyboardMouse(editor);
}

// Ordered like the shared actions: the first that applies returns true and ends the list. Undo and
// redo have to stay above the Ctrl block, which takes every frame in which Ctrl is held.
bool EditorStateMain::handleSelectionKeyboardMouse(Editor& editor)
{
    using namespace editor_state_main_actions;
    ObjectGroupSelection& selection = editor.getSelection();
    if (received("NewObject") || controlPressed(kKeySpace)) {
        switchState(editor, TypeObjectSelector);
        return true;
    }
    if (onPage(editor, Editor::ActionPcFocusOnSelection) && held(editor, Editor::ActionPcFocusOnSelection)) {
        // One step of the turn per frame for as long as the control is held. A step is at most 6
        // degrees of yaw and of pitch, so a turn of 90 degrees takes 15 frames or more.
        turnTowardsSelection(editor);
        return true;
    }
    if (received("Glue")) {
        // The button's state decides what the one command means: 1 turns the glue property on, 2
        // turns it off, and 3 takes the objects out of their glue group through the registered
        // setter, if there is one. In other states the selection stays as it is.
        switch (selection.getGlueButtonState()) {
        case 1:
            selection.setGlueGroup(OBJECT_PROPERTY_ID_GLUE_GROUP, 1);
            break;
        case 2:
            selection.setGlueGroup(OBJECT_PROPERTY_ID_GLUE_GROUP, 0);
            break;
        case 3:
            if (ObjectPropertyRegistry::IntPropertySetter remove =
                    ObjectPropertyRegistry::findIntSetter(OBJECT_PROPERTY_ID_REMOVE_FROM_GLUE_GROUP))
                remove(selection, OBJECT_PROPERTY_ID_REMOVE_FROM_GLUE_GROUP, 1);
            break;
        default:
            break;
        }
        // What the toolbar's buttons offer depends on the selection's glue state, which may just
        // have changed.
        editor.refreshToolbar();
        return true;
    }
    if (received("Group")) {
        Track* world = currentTrack();
        ObjectGroupTable* groups = world != nullptr ? world->getObjectGroupTable() : nullptr;
        const int32_t state = selection.getGroupButtonState();
        // State 1 makes a group of the members, 0 does nothing, and other states take the members
        // out of their groups. The command counts as handled even when there is no group table.
        if (groups != nullptr && state == 1)
            groups->createGroup(selection.getMembers());
        else if (groups != nullptr && state != 0)
            groups->removeObjects(selection.getMembers());
        editor.refreshToolbar();
        return true;
    }
    // The position in this list is the pivot mode's number: ACAverage is 0, ACUser is 2. Changing
    // the order changes the modes, and if several commands arrive in one frame the earliest in the
    // list wins.
    const char* const pivotModes[] = {"ACAverage", "ACObject", "ACUser", "ACSolo"};
    for (int32_t mode = 0; mode < 4; ++mode) {
        if (received(pivotModes[mode])) {
            editor.setPivotMode(mode);
            return true;
        }
    }
    if (received("Undo") || undoKeyPressed(editor)) {
        // The selection is let go and the mode left before the history moves, so that the undo
        // does not change objects that are still held as a selection.
        editor.dropSelection();
        editor.setMode(Editor::ModeFree);
        zeroSticks();
        editor.undo();
        playSound(kSoundNoteB);
        return true;
    }
    if (received("Redo") || redoKeyPressed(editor)) {
        editor.setMode(Editor::ModeFree);
        zeroSticks();
        editor.redo();
        playSound(kSoundNoteA);
        return true;
    }
    if (received("LockDriveline"))
        return true;
    // Returns true even when none of the three letters was pressed, so a key pressed together with
    // Ctrl cannot also change the axis below.
    if (controlHeld(kKeyCtrl)) {
        if (controlPressed(kKeyC))
            editor.copyToClipboard();
        else if (controlPressed(kKeyX))
            editor.cutSelectionToClipboard();
        else if (controlPressed(kKeyV) && !editor.isFreshCopy())
            editor.pasteClipboard();
        return true;
    }
    // Covers what step 12 of handleSelection leaves out: the help page does not show the axis
    // change, but the mouse tools are on. The entry form is used because pressed() goes by the
    // page.
    if (!onPage(editor, Editor::ActionChangeAxis) && editor.hasMouseTools() &&
        entryPressed(editor, Editor::ActionChangeAxis)) {
        editor.cycleActiveAxis();
        return true;
    }
    return false;
}

void EditorStateMain::handleObjectPicker(Editor& editor)
{
    using namespace editor_state_main_actions;
    // 1.
    const bool underCursor = editor.getHoveredObject() != nullptr;
    // The group is not extended here, so a click picks the single object under the cursor. The
    // code tells why a pick is not allowed, and the hover group is filled again for the steps
    // below.
    const int32_t code = hoverUnderCursor(editor, false);
    ObjectGroup& hover = editor.getHoverGroup();
    // 2.
    if (onPage(editor, Editor::ActionAddRemoveFromSelection) && underCursor &&
        (pressed(editor, Editor::ActionAddRemoveFromSelection) || plainClick())) {
        if (code == Editor::PickHovered) {
            // A toggle: an object that is already a target is taken out, another one is added.
            editor.togglePickedTargets(hover);
        } else if (code != Editor::PickRefused) {
            const char* message =
                code == Editor::PickCycle ? kPickerErrorCycle : (code == Editor::PickTooDeep ? kPickerErrorDepth : "");
            GameBase* game = GameBase::getInstance();
            // The input is suspended only when there is a dialog to show. Suspending it without
            // one would lock the editor, as no answer would ever come to lift it.
            if (game != nullptr && game->m_pDialogHandler != nullptr) {
                // The answer (onDialogResult) lets the editor take input again.
                editor.setInputSuspended(true);
                game->m_pDialogHandler->showDialog(0, this, localized(kPickerErrorTitle), localized(message),
                                                   localized(kPickerErrorButton), kz::String(), kz::String(), false);
            }
        }
        // Ends the frame for this click whether it was accepted or refused; otherwise the snapping
        // and character steps below, which also take a plain click, could use it a second time.
        return;
    }
    // 3.
    if (pressed(editor, Editor::ActionResetCamera)) {
        editor.resetCameraView();
        return;
    }
    if (pressed(editor, Editor::ActionCameraMode)) {
        editor.toggleCameraType();
        return;
    }
    // 4-5.
    if (pressed(editor, Editor::ActionRemoveAllFromSelection)) {
        editor.resetPickerGroup();
        return;
    }
    if (pressed(editor, Editor::ActionResetSnappingToWorld)) {
        editor.resetSnapping();
        return;
    }
    // 6.
    if (onPage(editor, Editor::ActionPickSnappingObject) && hover.getCount() > 0 &&
        (pressed(editor, Editor::ActionPickSnappingObject) || plainClick())) {
        // The count was tested above, so there is a first member, and as the hover is not extended
        // it stands for the object under the cursor.
        editor.setSnapOrigin(hover.getFirstMember());
        return;
    }
    // 7. A registered object is never edited: its editable copy takes its place.
    if (onPage(editor, Editor::ActionPickGameCharacter) && hover.getCount() > 0 &&
        (pressed(editor, Editor::ActionPickGameCharacter) || plainClick())) {
        kz::BaseObject* character = hover.getFirstMember();
        Track* world = currentTrack();
        if (world == nullptr)
            return;
        if (world->isObjectRegistered(character)) {
            if (kz::BaseObject* copy = world->replaceObject(character))
                character = copy;
        }
        // Set after the exchange, so that the track refers to the copy and not to the object it
        // has replaced.
        world->setGameCharacterObject(character);
    }
}

void EditorStateMain::handleNewTrackStart(Editor& editor)
{
    using namespace editor_state_main_actions;
    // 1-7, the first that acts.
    bool acted = true;
    const bool keyboardMouse = editor.isKeyboardMouse();
    // The kind of point to place: 0 start, 1 path, 2 end, and -1 for none. The mouse is asked
    // first; the bound controls are looked at only if the click gave nothing.
    int32_t place = -1;
    if (keyboardMouse && plainClick()) {
        // A click means what the help page offers. With both the path and the end point on the
        // page, a plain click places the end and Shift with a click places a path point, which is
        // why the Shift case is tested before the end.
        if (onPage(editor, Editor::ActionPlaceStartPoint))
            place = 0;
        else if (onPage(editor, Editor::ActionPlacePathPoint) && controlHeld(kKeyShift))
            place = 1;
        else if (onPage(editor, Editor::ActionPlaceEndPoint))
            place = 2;
    }
    if (place < 0) {
        if (pressed(editor, Editor::ActionPlaceStartPoint))
            place = 0;
        else if (pressed(editor, Editor::ActionPlaceEndPoint))
            place = 2;
        else if (pressed(editor, Editor::ActionPlacePathPoint))
            place = 1;
    }
    const bool onTimePage = onPage(editor, Editor::ActionRandomTimeofday);
    const bool onWeatherPage = onPage(editor, Editor::ActionRandomWeather);
    const bool onLongitudePage = onPage(editor, Editor::ActionRandomLongitude);
    if (place >= 0) {
        editor.placeDrivingLinePoint(place);
    } else if (onPage(editor, Editor::ActionBack) &&
               (pressed(editor, Editor::ActionBack) || received("Undo") || undoKeyPressed(editor))) {
        // In the start phase undoing means taking back the last point placed, so the menu's Undo
        // and Ctrl+Z lead here and not to the editor's history.
        editor.removeLastDrivingLinePoint();
    } else if (pressed(editor, Editor::ActionCameraMode)) {
        editor.toggleCameraType();
    } else if (onPage(editor, Editor::ActionPrevStartLocation) &&
               (pressed(editor, Editor::ActionPrevStartLocation) || received("PrevLocation"))) {
        editor.stepCameraPreset(-1);
    } else if (onPage(editor, Editor::ActionNextStartLocation) &&
               (pressed(editor, Editor::ActionNextStartLocation) || received("NextLocation"))) {
        editor.stepCameraPreset(1);
    } else if (onTimePage && received("PrevTimeOfDay")) {
        // Going back is possible only by the menus' command, while the step forward below also has
        // a bound control. Weather and sun longitude follow the same pattern.
        editor.stepTimeOfDay(-1);
    } else if (onTimePage && (pressed(editor, Editor::ActionRandomTimeofday) || received("NextTimeOfDay"))) {
        editor.stepTimeOfDay(1);
    } else if (onWeatherPage && received("PrevWeather")) {
        editor.stepWeather(-1);
    } else if (onWeatherPage && (pressed(editor, Editor::ActionRandomWeather) || received("NextWeather"))) {
        editor.stepWeather(1);
    } else if (onLongitudePage && (pressed(editor, Editor::ActionRandomLongitude) || received("NextLongtitude"))) {
        // Steps of 15 degrees either way: 24 of them add up to a full circle.
        editor.stepSunLongitude(kLongitudeStep);
    } else if (onLongitudePage && received("PrevLongtitude")) {
        editor.stepSunLongitude(-kLongitudeStep);
    } else {
        // Only step 8 asks for this: a curve reset waits if something else acted in the frame,
        // while the curve adjustment of step 9 runs in either case.
        acted = false;
    }
    // 8.
    if (!acted && pressed(editor, Editor::ActionResetCurve)) {
        editor.setFreshCopy(false);
        editor.resetLastCurve();
        // A reset ends the frame, so that a held shoulder does not bend the curve again right
        // after it.
        return;
    }
    // 9. After the first seven rules, whether one acted or none.
    if (onPage(editor, Editor::ActionAdjustCurveShoulders) && held(editor, Editor::ActionAdjustCurveShoulders)) {
        // Adds up the held controls, so opposite ones cancel and two on the same side count
        // double: the right shoulder with the full stop key gives 0.8. It is applied again in
        // every frame while held, so the curve keeps changing.
        float delta = 0.0f;
        if (controlHeld(kLeftShoulder))
            delta -= kCurveStep;
        if (controlHeld(kRightShoulder))
            delta += kCurveStep;
        if (controlHeld(kKeyComma))
            delta -= kCurveStep;
        if (controlHeld(kKeyFullStop))
            delta += kCurveStep;
        editor.adjustLastCurve(delta);
    }
}

// The bound controls are tested first and serve both input devices; the menus' commands and the
// mouse click come last and count with keyboard and mouse only.
void EditorStateMain::handleScreenshot(Editor& editor)
{
    // 1-4.
    if (pressed(editor, Editor::ActionSimulatePhysicsToggle)) {
        toggleSimulation(editor, false);
        return;
    }
    if (pressed(editor, Editor::ActionTakeScreenshot)) {
        editor.requestScreenshot();
        return;
    }
    // The menus act on it.
    if (pressed(editor, Editor::ActionUseScreenshot))
        return;
    if (pressed(editor, Editor::ActionCameraMode)) {
        editor.toggleCameraType();
        return;
    }
    // 5.
    if (!editor.isKeyboardMouse())
        return;
    // A click takes the picture only if it did not end a drag, so dragging the mouse to aim the
    // view does not set it off on release.
    if (onPage(editor, Editor::ActionTakeScreenshot) && (received("ScreenShot") || plainClick()))
        editor.requestScreenshot();
    else if (onPage(editor, Editor::ActionSimulatePhysicsToggle) && received("SwitchSimulate"))
        toggleSimulation(editor, false);
}
