/*
 * Keeps constant tables that pair game controls with device controls and turns them into a
 * ControlLayout for one input device. The factory functions compare the device class with the
 * class a table serves and copy that table, or return an empty layout when the class does not
 * match. Riding is the layout that also takes the slot's riding bindings, mixing them with fixed
 * entries. Bindings are appended in table order through one bounded add, and neither side of a
 * pair has to be unique: one key may drive two game controls.
 */
#include "Source/tControlLayout.h"

#include "Source/tGameControls.h"
#include "kz/event/kzDeviceInfo.h"
#include "kz/event/kzMouseEvent.h"
#include "kz/input/kzXboxEventProvider.h"

#include <cstddef>
#include <iterator>

using kz::event::DeviceInfo;
using kz::event::MouseEvent;
using Pad = kz::event::XboxEventProvider;

namespace {

// The keyboard provider's control numbers of the keys the layouts use.
enum Key : uint32_t {
    KeyUp = 1,
    KeyDown = 2,
    KeyLeft = 3,
    KeyRight = 4,
    KeyEnter = 5,
    KeySpace = 6,
    KeyTab = 7,
    KeyBackspace = 8,
    KeyCtrl = 9,
    KeyShift = 11,
    KeyComma = 17,
    KeyFullStop = 18,
    KeyEsc = 21,
    KeyDelete = 99,
    KeyF1 = 102,
    KeyF2 = 103,
};

// Letters are numbered in a row from A at 32, so letter('C') is 34 and letter('Z') is 57. Pass
// capitals only: 'a' would give 64, past the letters.
constexpr uint32_t letter(char c) { return 32u + static_cast<uint32_t>(c - 'A'); }

// The fixed layouts, as (game control, device control).
using Binding = ControlLayout::Binding;

// The pad's buttons in the menus; the pad menu layout also has every pad default.
constexpr Binding kPadMenuButtons[] = {
    {GameControlDigitalLeft, Pad::ControlDpadLeft},
    {GameControlDigitalRight, Pad::ControlDpadRight},
    {GameControlY, Pad::ControlY},
    {GameControlX, Pad::ControlX},
    {GameControlB, Pad::ControlB},
    {GameControlA, Pad::ControlA},
    {GameControlBack, Pad::ControlBack},
    {GameControlStart, Pad::ControlStart},
    {GameControlLS, Pad::ControlLeftShoulder},
    {GameControlRS, Pad::ControlRightShoulder},
};

// No key drives GameControlA or GameControlX here, and Backspace is B; the garage table pairs
// these differently, so the two cannot be swapped for each other.
constexpr Binding kKeyboardMenu[] = {
    {GameControlLeft, KeyLeft},   {GameControlRight, KeyRight},    {GameControlUp, KeyUp},
    {GameControlDown, KeyDown},   {GameControlY, KeySpace},        {GameControlB, KeyBackspace},
    {GameControlStart, KeyEnter}, {GameControlBack, KeyEsc},
};

// A replay is only watched: Esc leaves it and the arrows drive its controls.
constexpr Binding kReplayKeyboard[] = {
    {GameControlStart, KeyEsc},
    {GameControlA, KeyUp},
    {GameControlLS, KeyLeft},
    {GameControlRS, KeyRight},
};

// Not the whole replay layout of a pad: riding() adds Back and X from the player's own bindings.
constexpr Binding kReplayPad[] = {
    {GameControlA, Pad::ControlA},
    {GameControlStart, Pad::ControlStart},
    {GameControlLS, Pad::ControlLeftShoulder},
    {GameControlRS, Pad::ControlRightShoulder},
};

// The pad's directions, triggers, stick clicks and axes: in the menus always, in riding unless the
// player gave one of their pad controls to a riding action.
constexpr Binding kPadDefaults[] = {
    {GameControlLeft, Pad::ControlLeft},
    {GameControlRight, Pad::ControlRight},
    {GameControlUp, Pad::ControlUp},
    {GameControlDown, Pad::ControlDown},
    {GameControlDigitalUp, Pad::ControlDpadUp},
    {GameControlDigitalDown, Pad::ControlDpadDown},
    {GameControlLT, Pad::ControlLeftTrigger},
    {GameControlRT, Pad::ControlRightTrigger},
    {GameControlLThumb, Pad::ControlLeftThumb},
    {GameControlRThumb, Pad::ControlRightThumb},
    {GameControlAnalogHorizontal, Pad::ControlLeftStickX},
    {GameControlAnalogVertical, Pad::ControlLeftStickY},
    {GameControlAnalogHorizontal2, Pad::ControlRightStickX},
    {GameControlAnalogVertical2, Pad::ControlRightStickY},
    {GameControlAnalogTrigger1, Pad::ControlLeftTriggerAxis},
    {GameControlAnalogTrigger2, Pad::ControlRightTriggerAxis},
};

// The game control that each riding action drives, on pads and keyboards alike.
constexpr uint32_t kRidingActionControls[ControlLayout::kRidingActionCount] = {
    GameControlDigitalLeft, GameControlDigitalRight, GameControlA,     GameControlX,  GameControlY,
    GameControlB,           GameControlBack,         GameControlStart, GameControlLS, GameControlRS,
};

// The editor's controls past the named ones are read by number.
constexpr Binding kEditorMouse[] = {
    {27, MouseEvent::ControlLeft},         {28, MouseEvent::ControlMiddle},    {29, MouseEvent::ControlRight},
    {30, MouseEvent::ControlWheelForward}, {31, MouseEvent::ControlWheelBack},
};

// The X key drives both 42 and 49; Z and Y (with Ctrl) undo and redo.
constexpr Binding kEditorKeyboard[] = {
    {35, letter('A')}, {36, letter('D')}, {37, letter('W')},
    {38, letter('S')}, {33, letter('E')}, {34, letter('Q')},
    {40, KeyTab},      {42, letter('X')}, {41, letter('B')},
    {43, letter('N')}, {39, KeyShift},    {45, KeySpace},
    {GameControlEditorOpenMenu, KeyEsc},  {44, letter('F')},
    {48, KeyDelete},   {49, letter('X')}, {50, letter('C')},
    {51, letter('V')}, {52, KeyCtrl},     {46, KeyComma},
    {47, KeyFullStop}, {32, letter('Z')}, {53, letter('Y')},
};

// The same numbers as in the editor's mouse table, without 28 for the middle button.
constexpr Binding kGarageMouse[] = {
    {27, MouseEvent::ControlLeft},
    {29, MouseEvent::ControlRight},
    {30, MouseEvent::ControlWheelForward},
    {31, MouseEvent::ControlWheelBack},
};

// Enter drives both Start and A, and Esc both Back and B, so these two keys each appear twice.
constexpr Binding kGarageKeyboard[] = {
    {GameControlLeft, KeyLeft},   {GameControlRight, KeyRight}, {GameControlUp, KeyUp},
    {GameControlDown, KeyDown},   {GameControlY, KeySpace},     {GameControlX, KeyBackspace},
    {GameControlStart, KeyEnter}, {GameControlBack, KeyEsc},    {GameControlA, KeyEnter},
    {GameControlB, KeyEsc},
};

// The same pair is also in kEditorKeyboard. Having it alone lets a caller take off just this
// binding and leave the rest of the editor's layout bound.
constexpr Binding kEditorMenuKey[] = {{GameControlEditorOpenMenu, KeyEsc}};
constexpr Binding kObjectPicker[] = {{GameControlB, KeyEsc}};

// Compares plain numbers over all ten entries. An entry left at its default of 0 is not treated as
// unbound: it matches device control 0.
bool usesControl(const ControlLayout::RidingBindings& riding, uint32_t deviceControl)
{
    for (uint8_t control : riding.m_controls)
        if (control == deviceControl)
            return true;
    return false;
}

} // namespace

// A binding past kMaxBindings is dropped without a sign, so a growing table must stay within 32.
// The largest layout built here is the pad's, with 16 defaults and 10 buttons, 26 in all.
void ControlLayout::add(uint32_t gameControl, uint32_t deviceControl)
{
    if (m_count < kMaxBindings)
        m_bindings[m_count++] = Binding{gameControl, deviceControl};
}

ControlLayout::ControlLayout(const Binding* bindings, int count)
{
    addAll(bindings, count);
}

// Appends after whatever the layout already holds, without looking for duplicates; a count of zero
// adds nothing.
void ControlLayout::addAll(const Binding* bindings, int count)
{
    for (int i = 0; i < count; ++i)
        add(bindings[i].m_gameControl, bindings[i].m_deviceControl);
}

namespace {

// The bindings for a device of the served kind, none for the others.
template <size_t N>
ControlLayout forKind(uint32_t deviceClass, uint32_t servedClass, const Binding (&bindings)[N])
{
    // N comes from the array itself, so a table can gain entries without a count to update. Any
    // other class gets a default layout, whose count of 0 makes it an empty range.
    return deviceClass == servedClass ? ControlLayout(bindings, static_cast<int>(N)) : ControlLayout();
}

} // namespace

ControlLayout ControlLayout::padMenu(uint32_t deviceClass)
{
    ControlLayout layout = forKind(deviceClass, DeviceInfo::ClassGamepad, kPadDefaults);
    // forKind guards only its own table, so the class is tested again here; without it a keyboard
    // would get the pad's button numbers.
    if (deviceClass == DeviceInfo::ClassGamepad)
        layout.addAll(kPadMenuButtons, static_cast<int>(std::size(kPadMenuButtons)));
    return layout;
}

ControlLayout ControlLayout::keyboardMenu(uint32_t deviceClass, bool replay)
{
    // The replay's table replaces the menu's instead of adding to it: Esc then drives Start rather
    // than Back, and Up drives A.
    if (replay)
        return forKind(deviceClass, DeviceInfo::ClassKeyboard, kReplayKeyboard);
    return forKind(deviceClass, DeviceInfo::ClassKeyboard, kKeyboardMenu);
}

// Chooses between keyboard and pad, each with or without the replay; any other class falls through
// to an empty layout. forRemoval counts only for a pad outside the replay.
ControlLayout ControlLayout::riding(uint32_t deviceClass, const RidingBindings& riding, bool replay, bool forRemoval)
{
    const uint8_t* b = riding.m_controls;
    ControlLayout layout;
    if (deviceClass == DeviceInfo::ClassKeyboard) {
        // A keyboard in the replay ignores the riding bindings, so the player's choice of keys
        // changes nothing there. A pad in the replay still uses two of them.
        if (replay)
            return keyboardMenu(deviceClass, true);
        // The index is the riding action in both arrays, so their orders must agree: action 2
        // pairs GameControlA with b[2].
        for (int action = 0; action < kRidingActionCount; ++action)
            layout.add(kRidingActionControls[action], b[action]);
        // On keyboards riding actions 2 and 3 also drive the digital pad's up and down.
        layout.add(GameControlDigitalUp, b[2]);
        layout.add(GameControlDigitalDown, b[3]);
        // Fixed keys, added without a usesControl test, so they stay bound even if a riding action
        // has the same key.
        layout.add(GameControlLThumb, KeyF1);
        layout.add(GameControlRThumb, KeyF2);
    } else if (deviceClass == DeviceInfo::ClassGamepad && replay) {
        layout.addAll(kReplayPad, static_cast<int>(std::size(kReplayPad)));
        // Back and X are the game controls of actions 6 and 3 in kRidingActionControls, so the
        // indexes here must follow that table.
        layout.add(GameControlBack, b[6]);
        layout.add(GameControlX, b[3]);
    } else if (deviceClass == DeviceInfo::ClassGamepad) {
        // If b[2] is Pad::ControlLeftTrigger, the GameControlLT default is left out when binding,
        // and the trigger drives GameControlA through the loop below. For removal the
        // GameControlLT pair is listed as well.
        for (const Binding& pair : kPadDefaults)
            if (forRemoval || !usesControl(riding, pair.m_deviceControl))
                layout.add(pair.m_gameControl, pair.m_deviceControl);
        // Unlike on a keyboard, actions 2 and 3 do not drive digital up and down here; those come
        // from the pad defaults above.
        for (int action = 0; action < kRidingActionCount; ++action)
            layout.add(kRidingActionControls[action], b[action]);
    }
    return layout;
}

ControlLayout ControlLayout::editor(uint32_t deviceClass)
{
    if (deviceClass == DeviceInfo::ClassMouse)
        return forKind(deviceClass, DeviceInfo::ClassMouse, kEditorMouse);
    // Every class but the mouse gets here, and forKind returns an empty layout unless it is the
    // keyboard.
    return forKind(deviceClass, DeviceInfo::ClassKeyboard, kEditorKeyboard);
}

ControlLayout ControlLayout::garage(uint32_t deviceClass)
{
    if (deviceClass == DeviceInfo::ClassMouse)
        return forKind(deviceClass, DeviceInfo::ClassMouse, kGarageMouse);
    // As in the editor, a pad ends up here and gets no bindings.
    return forKind(deviceClass, DeviceInfo::ClassKeyboard, kGarageKeyboard);
}

ControlLayout ControlLayout::editorMenuKey(uint32_t deviceClass)
{
    return forKind(deviceClass, DeviceInfo::ClassKeyboard, kEditorMenuKey);
}

// Uses the same key as editorMenuKey but drives GameControlB, so changing the key means changing
// both tables, and kEditorKeyboard too.
ControlLayout ControlLayout::objectPicker(uint32_t deviceClass)
{
    return forKind(deviceClass, DeviceInfo::ClassKeyboard, kObjectPicker);
}
