/*
 * Builds the table of button hints the editor shows: for each action a label, the controls that
 * trigger it and, for some actions, a text for the keyboard and mouse. Constant tables hold text
 * ids and control numbers, and buildButtonInfos turns them into one heap-allocated ButtonInfo per
 * action. It has to run before either scheme switch, because both write through the pointers it
 * stores. A switch replaces just the control lists of the actions that differ between the schemes;
 * labels and key texts stay as built.
 */
#include "Source/gameplay/Editor/tEditor.h"

#include "kz/localization/kzLocalizator.h"
#include "kz/localization/kzLocalizedFormat.h"
#include "kz/system/kzServiceRegistry.h"

#include <initializer_list>

namespace editor_buttons {

// One row of kActions, found by its position alone, so the rows must keep the order of the action
// numbers. Too many rows fail to compile, but too few do not: the missing ones at the end would
// get a null label and no controls.
struct ActionEntry {
    const char* label;
    // Refers to an array that lives as long as the static table, so handing the list on by value
    // copies no numbers.
    std::initializer_list<int32_t> controls;
};

// Indexed by action. Game-pad controls: 4 Y, 5 X, 6 B, 7 A, 8 Back, 9 Start, 10 and 11 the
// shoulders, 12 and 13 the triggers, 14 and 15 the stick presses, 16 and 18 the sticks' x axes,
// 22 to 25 the d-pad left, right, up, down.
const ActionEntry kActions[Editor::kActionCount] = {
    {"EDITOR_BUTTON_INFO_SELECT", {7}},
    {"EDITOR_BUTTON_INFO_NEW_OBJECT", {24, 25, 22, 23}},
    {"EDITOR_BUTTON_INFO_MOVE", {18, 16}},
    {"EDITOR_BUTTON_INFO_ROTATE", {12, 13}},
    {"EDITOR_BUTTON_INFO_CHANGE_AXIS", {11}},
    {"EDITOR_BUTTON_INFO_RESET_ROTATE_N", {10}},
    {"EDITOR_BUTTON_INFO_ROTATE_N_DEGREES", {10}},
    {"EDITOR_BUTTON_INFO_SCALE", {12, 13}},
    {"EDITOR_BUTTON_INFO_SCALE_FAST", {10, 11}},
    {"EDITOR_BUTTON_INFO_SCALE_UNIFORM_DECAL", {12, 13}},
    {"EDITOR_BUTTON_INFO_SCALE_NON_UNIFORM_DECAL", {18}},
    {"EDITOR_BUTTON_INFO_ADJUST_HEIGHT", {12, 13}},
    {"EDITOR_BUTTON_INFO_RESET_OBJECT", {15}},
    {"EDITOR_BUTTON_INFO_RESET_SCALE", {15}},
    {"EDITOR_BUTTON_INFO_RESET_HEIGHT", {15}},
    {"EDITOR_BUTTON_INFO_PIVOT_TO_CENTER", {4}},
    {"EDITOR_BUTTON_INFO_PIVOT_TO_OBJECT", {5}},
    {"EDITOR_BUTTON_INFO_ADJUST_CURVE", {12, 13}},
    {"EDITOR_BUTTON_INFO_ADJUST_CURVE", {10, 11}},
    {"EDITOR_BUTTON_INFO_RESET_CURVE", {15}},
    {"EDITOR_BUTTON_INFO_PREV_SP", {10}},
    {"EDITOR_BUTTON_INFO_NEXT_SP", {11}},
    {"EDITOR_BUTTON_INFO_CHANGE_DECAL_MODE", {11}},
    {"EDITOR_BUTTON_INFO_CHANGE_AREA_SELECTOR_MODE", {4}},
    {"EDITOR_BUTTON_INFO_MULTISELECT", {10}},
    {"EDITOR_BUTTON_INFO_OBJECT_PROPERTIES", {24}},
    {"EDITOR_BUTTON_INFO_PLACE_START_POINT", {7}},
    {"EDITOR_BUTTON_INFO_PLACE_END_POINT", {7}},
    {"EDITOR_BUTTON_INFO_PLACE_PATH_POINT", {4}},
    {"EDITOR_BUTTON_INFO_TAKE_SCREENSHOT", {5}},
    {"EDITOR_BUTTON_INFO_USE_SCREENSHOT", {7}},
    {"EDITOR_BUTTON_INFO_APPEND", {7}},
    {"EDITOR_BUTTON_INFO_REMOVE_FROM_AREA_SELECTION", {5}},
    {"EDITOR_BUTTON_INFO_ADD_REMOVE_FROM_SELECTION", {7}},
    {"EDITOR_BUTTON_INFO_PICK_SNAPPING_OBJECT", {7}},
    {"EDITOR_BUTTON_INFO_PICK_GAME_CHARACTER", {7}},
    {"EDITOR_BUTTON_INFO_RESET_SNAPPING_TO_WORLD", {5}},
    {"EDITOR_BUTTON_INFO_REMOVE_ALL_FROM_SELECTION", {5}},
    {"EDITOR_BUTTON_INFO_PLACE", {7}},
    {"EDITOR_BUTTON_INFO_DELETE", {5}},
    {"EDITOR_BUTTON_INFO_COPY", {4}},
    {"EDITOR_BUTTON_INFO_BACK", {6}},
    {"EDITOR_BUTTON_INFO_CONFIRM", {6}},
    {"EDITOR_BUTTON_INFO_UNDO", {5}},
    {"EDITOR_BUTTON_INFO_REDO", {4}},
    {"EDITOR_BUTTON_INFO_EXTEND_SEED", {4}},
    {"EDITOR_BUTTON_INFO_DELETE_SEED", {5}},
    {"EDITOR_BUTTON_INFO_NEXT_START_LOCATION", {11}},
    {"EDITOR_BUTTON_INFO_PREV_START_LOCATION", {10}},
    {"EDITOR_BUTTON_INFO_RANDOM_TIMEOFDAY", {5}},
    {"EDITOR_BUTTON_INFO_RANDOM_WEATHER", {4}},
    {"EDITOR_BUTTON_INFO_RANDOM_LONGITUDE", {6}},
    {"EDITOR_BUTTON_INFO_PHYSICAL_MOVEMENT_TOGGLE", {8}},
    {"EDITOR_BUTTON_INFO_SIMULATE_PHYSICS_TOGGLE", {8}},
    {"EDITOR_BUTTON_INFO_CAMERA_SPEED_ADJUST", {12, 13}},
    {"EDITOR_BUTTON_INFO_RESET_CAMERA", {11}},
    {"EDITOR_BUTTON_INFO_CAMERA_MODE", {14}},
    {"EDITOR_BUTTON_INFO_EDITOR_MENU", {9}},
    {"EDITOR_BUTTON_INFO_PC_FOCUS_ON_SELECTION", {}},
};

// The entries whose controls depend on the input scheme. Keyboard and mouse add 42 X, 44 F,
// 45 Space, 46 comma, 47 full stop and 48 Delete.
struct SchemeEntry {
    // A plain index into kActions, such as 39 for the delete action. Inserting or moving a row
    // there means renumbering here.
    int32_t action;
    std::initializer_list<int32_t> keyboardMouse;
    std::initializer_list<int32_t> gamePad;
};

// Each row needs both lists, since a switch overwrites one with the other and keeps nothing of the
// old one. Action 39 shows 5 and 48 with the keyboard and just 5 with the pad; action 58 shows 44
// with the keyboard, and its empty pad list clears it again.
const SchemeEntry kSchemeEntries[] = {
    {1, {45, 22, 23, 24, 25}, {22, 23, 24, 25}},
    {4, {42, 11}, {11}},
    {17, {12, 13, 46, 47}, {12, 13}},
    {18, {10, 11, 46, 47}, {10, 11}},
    {39, {5, 48}, {5}},
    {58, {44}, {}},
};

// What the keyboard and the mouse do for an action (text ids), where they reach it; the camera's
// entry names the keys that fly it, as the pad's names the triggers that speed it up.
struct KeysEntry {
    int32_t action;
    const char* keys;
    // Null when the action's ordinary label also suits the keys.
    const char* label;
};

// Rows are matched by their action, so their order is free and actions without a row simply get no
// key text.
const KeysEntry kKeysEntries[] = {
    {Editor::ActionSelect, "EDITOR_KEYS_CLICK", nullptr},
    {Editor::ActionNewObject, "EDITOR_KEYS_SPACE", nullptr},
    {Editor::ActionMove, "EDITOR_KEYS_DRAG", nullptr},
    {Editor::ActionRotate, "EDITOR_KEYS_TAB_DRAG", nullptr},
    {Editor::ActionChangeAxis, "EDITOR_KEYS_X", nullptr},
    {Editor::ActionScale, "EDITOR_KEYS_TAB_DRAG", nullptr},
    {Editor::ActionAdjustCurveTriggers, "EDITOR_KEYS_COMMA_FULL_STOP", nullptr},
    {Editor::ActionAdjustCurveShoulders, "EDITOR_KEYS_COMMA_FULL_STOP", nullptr},
    {Editor::ActionChangeDecalMode, "EDITOR_KEYS_TAB", nullptr},
    {Editor::ActionMultiselect, "EDITOR_KEYS_SHIFT_CLICK", nullptr},
    {Editor::ActionObjectProperties, "EDITOR_KEYS_DOUBLE_CLICK", nullptr},
    {Editor::ActionPlaceStartPoint, "EDITOR_KEYS_CLICK", nullptr},
    {Editor::ActionPlaceEndPoint, "EDITOR_KEYS_CLICK", nullptr},
    {Editor::ActionPlacePathPoint, "EDITOR_KEYS_SHIFT_CLICK", nullptr},
    {Editor::ActionTakeScreenshot, "EDITOR_KEYS_CLICK", nullptr},
    {Editor::ActionAddRemoveFromSelection, "EDITOR_KEYS_CLICK", nullptr},
    {Editor::ActionPickSnappingObject, "EDITOR_KEYS_CLICK", nullptr},
    {Editor::ActionPickGameCharacter, "EDITOR_KEYS_CLICK", nullptr},
    {Editor::ActionPlace, "EDITOR_KEYS_CLICK_ELSEWHERE", nullptr},
    {Editor::ActionDelete, "EDITOR_KEYS_DELETE", nullptr},
    {Editor::ActionCopy, "EDITOR_KEYS_CTRL_DRAG", nullptr},
    {Editor::ActionBack, "EDITOR_KEYS_CTRL_Z", nullptr},
    {Editor::ActionConfirm, "EDITOR_KEYS_ESC", nullptr},
    {Editor::ActionUndo, "EDITOR_KEYS_CTRL_Z", nullptr},
    {Editor::ActionRedo, "EDITOR_KEYS_CTRL_Y", nullptr},
    {Editor::ActionCameraSpeedAdjust, "EDITOR_KEYS_FLY", "EDITOR_BUTTON_INFO_FLY_CAMERA"},
    {Editor::ActionEditorMenu, "EDITOR_KEYS_ESC", nullptr},
    {Editor::ActionPcFocusOnSelection, "EDITOR_KEYS_F", nullptr},
};

} // namespace editor_buttons

// Starts with the controls of kActions, which are the pad's; the keyboard's extra controls appear
// once useKeyboardMouseButtonInfos has run.
void Editor::buildButtonInfos()
{
    auto* localizator = kz::getService<kz::localization::Localizator>();
    for (int32_t action = 0; action < kActionCount; ++action) {
        auto* info = new ButtonInfo();
        // Without a localizator the label stays as ButtonInfo creates it, while the controls are
        // still filled in.
        if (localizator != nullptr)
            info->label = kz::localization::shownText(localizator, editor_buttons::kActions[action].label);
        // Stored before the controls are set, because setControls reaches the entry through this
        // slot.
        m_buttonInfos[action] = info;
        setControls(action, editor_buttons::kActions[action].controls);
    }
    // What follows is text alone, so the control lists are already complete at this point.
    if (localizator == nullptr)
        return;
    for (const editor_buttons::KeysEntry& entry : editor_buttons::kKeysEntries) {
        ButtonInfo* info = m_buttonInfos[entry.action];
        info->keys = localizator->getString(entry.keys);
        if (entry.label != nullptr)
            info->keysLabel = localizator->getString(entry.label);
    }
}

// Replaces the whole list and copies the numbers into it. The action must be a valid index whose
// entry has been built; neither is checked here.
void Editor::setControls(int32_t action, std::initializer_list<int32_t> controls)
{
    kz::DynamicArray<int32_t>& list = m_buttonInfos[action]->controls;
    // Emptied first so that repeated switches do not pile up controls; an empty list leaves the
    // action with none.
    list.clear();
    for (int32_t control : controls)
        list.pushBack(control);
}

// Can be called repeatedly and in any order with the pad's version, as each call sets the full
// list for every action in kSchemeEntries.
void Editor::useKeyboardMouseButtonInfos()
{
    for (const editor_buttons::SchemeEntry& entry : editor_buttons::kSchemeEntries)
        setControls(entry.action, entry.keyboardMouse);
}

// Brings back the same controls that kActions gives these actions, though action 1 then lists left
// and right before up and down.
void Editor::useGamePadButtonInfos()
{
    for (const editor_buttons::SchemeEntry& entry : editor_buttons::kSchemeEntries)
        setControls(entry.action, entry.gamePad);
}
