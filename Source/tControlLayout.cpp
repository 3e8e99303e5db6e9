#include "Source/tControlLayout.h"

#include "Source/tGameControls.h"
#include "kz/input/kzDeviceInfo.h"
#include "kz/input/kzMouseEvent.h"
#include "kz/input/kzXboxEventProvider.h"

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

constexpr uint32_t letter(char c) { return 32u + static_cast<uint32_t>(c - 'A'); }

struct Pair {
    uint32_t m_gameControl;
    uint32_t m_deviceControl;
};

// The pad controls that riding uses unless the player gave one of them to a riding action.
constexpr Pair kRidingPadDefaults[] = {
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
    GameControlDigitalLeft, GameControlDigitalRight, GameControlA,  GameControlX,  GameControlY,
    GameControlB,           GameControlBack,         GameControlStart, GameControlLS, GameControlRS,
};

bool usesControl(const ControlLayout::RidingBindings& riding, uint32_t deviceControl)
{
    for (uint8_t control : riding.m_controls)
        if (control == deviceControl)
            return true;
    return false;
}

} // namespace

void ControlLayout::add(uint32_t gameControl, uint32_t deviceControl)
{
    if (m_count < kMaxBindings)
        m_bindings[m_count++] = Binding{gameControl, deviceControl};
}

ControlLayout ControlLayout::padMenu(uint32_t deviceClass)
{
    ControlLayout layout;
    if (deviceClass != DeviceInfo::ClassGamepad)
        return layout;
    layout.add(GameControlLeft, Pad::ControlLeft);
    layout.add(GameControlRight, Pad::ControlRight);
    layout.add(GameControlUp, Pad::ControlUp);
    layout.add(GameControlDown, Pad::ControlDown);
    layout.add(GameControlDigitalLeft, Pad::ControlDpadLeft);
    layout.add(GameControlDigitalRight, Pad::ControlDpadRight);
    layout.add(GameControlDigitalUp, Pad::ControlDpadUp);
    layout.add(GameControlDigitalDown, Pad::ControlDpadDown);
    layout.add(GameControlY, Pad::ControlY);
    layout.add(GameControlX, Pad::ControlX);
    layout.add(GameControlB, Pad::ControlB);
    layout.add(GameControlA, Pad::ControlA);
    layout.add(GameControlBack, Pad::ControlBack);
    layout.add(GameControlStart, Pad::ControlStart);
    layout.add(GameControlLS, Pad::ControlLeftShoulder);
    layout.add(GameControlRS, Pad::ControlRightShoulder);
    layout.add(GameControlLT, Pad::ControlLeftTrigger);
    layout.add(GameControlRT, Pad::ControlRightTrigger);
    layout.add(GameControlLThumb, Pad::ControlLeftThumb);
    layout.add(GameControlRThumb, Pad::ControlRightThumb);
    // The six axes in order: both sticks, then both triggers.
    for (uint32_t i = 0; i < 6; ++i)
        layout.add(GameControlAnalogHorizontal + i, Pad::ControlLeftStickX + i);
    return layout;
}

ControlLayout ControlLayout::replayKeyboard()
{
    // A replay is only watched: Esc leaves it and the arrows drive its controls.
    ControlLayout layout;
    layout.add(GameControlStart, KeyEsc);
    layout.add(GameControlA, KeyUp);
    layout.add(GameControlLS, KeyLeft);
    layout.add(GameControlRS, KeyRight);
    return layout;
}

ControlLayout ControlLayout::keyboardMenu(uint32_t deviceClass, bool replay)
{
    if (deviceClass == DeviceInfo::ClassKeyboard && replay)
        return replayKeyboard();
    ControlLayout layout;
    if (deviceClass != DeviceInfo::ClassKeyboard)
        return layout;
    layout.add(GameControlLeft, KeyLeft);
    layout.add(GameControlRight, KeyRight);
    layout.add(GameControlUp, KeyUp);
    layout.add(GameControlDown, KeyDown);
    layout.add(GameControlY, KeySpace);
    layout.add(GameControlB, KeyBackspace);
    layout.add(GameControlStart, KeyEnter);
    layout.add(GameControlBack, KeyEsc);
    return layout;
}

ControlLayout ControlLayout::riding(uint32_t deviceClass, const RidingBindings& riding, bool replay, bool forRemoval)
{
    const uint8_t* b = riding.m_controls;
    if (deviceClass == DeviceInfo::ClassKeyboard) {
        if (replay)
            return replayKeyboard();
        ControlLayout layout;
        for (int action = 0; action < kRidingActionCount; ++action)
            layout.add(kRidingActionControls[action], b[action]);
        // On keyboards the accelerator and the brake also lean forward and back.
        layout.add(GameControlDigitalUp, b[2]);
        layout.add(GameControlDigitalDown, b[3]);
        layout.add(GameControlLThumb, KeyF1);
        layout.add(GameControlRThumb, KeyF2);
        return layout;
    }
    ControlLayout layout;
    if (deviceClass != DeviceInfo::ClassGamepad)
        return layout;
    if (replay) {
        layout.add(GameControlA, Pad::ControlA);
        layout.add(GameControlStart, Pad::ControlStart);
        layout.add(GameControlLS, Pad::ControlLeftShoulder);
        layout.add(GameControlRS, Pad::ControlRightShoulder);
        layout.add(GameControlBack, b[6]);
        layout.add(GameControlX, b[3]);
        return layout;
    }
    for (const Pair& pair : kRidingPadDefaults)
        if (forRemoval || !usesControl(riding, pair.m_deviceControl))
            layout.add(pair.m_gameControl, pair.m_deviceControl);
    for (int action = 0; action < kRidingActionCount; ++action)
        layout.add(kRidingActionControls[action], b[action]);
    return layout;
}

ControlLayout ControlLayout::editor(uint32_t deviceClass)
{
    ControlLayout layout;
    if (deviceClass == DeviceInfo::ClassMouse) {
        layout.add(27, MouseEvent::ControlLeft);
        layout.add(28, MouseEvent::ControlMiddle);
        layout.add(29, MouseEvent::ControlRight);
        layout.add(30, MouseEvent::ControlWheelForward);
        layout.add(31, MouseEvent::ControlWheelBack);
    } else if (deviceClass == DeviceInfo::ClassKeyboard) {
        layout.add(35, letter('A'));
        layout.add(36, letter('D'));
        layout.add(37, letter('W'));
        layout.add(38, letter('S'));
        layout.add(33, letter('E'));
        layout.add(34, letter('Q'));
        layout.add(40, KeyTab);
        layout.add(42, letter('X'));
        layout.add(41, letter('B'));
        layout.add(43, letter('N'));
        layout.add(39, KeyShift);
        layout.add(45, KeySpace);
        layout.add(GameControlEditorOpenMenu, KeyEsc);
        layout.add(44, letter('F'));
        layout.add(48, KeyDelete);
        // X drives both 42 and 49.
        layout.add(49, letter('X'));
        layout.add(50, letter('C'));
        layout.add(51, letter('V'));
        layout.add(52, KeyCtrl);
        layout.add(46, KeyComma);
        layout.add(47, KeyFullStop);
    }
    return layout;
}

ControlLayout ControlLayout::garage(uint32_t deviceClass)
{
    ControlLayout layout;
    if (deviceClass == DeviceInfo::ClassMouse) {
        layout.add(27, MouseEvent::ControlLeft);
        layout.add(29, MouseEvent::ControlRight);
        layout.add(30, MouseEvent::ControlWheelForward);
        layout.add(31, MouseEvent::ControlWheelBack);
    } else if (deviceClass == DeviceInfo::ClassKeyboard) {
        layout.add(GameControlLeft, KeyLeft);
        layout.add(GameControlRight, KeyRight);
        layout.add(GameControlUp, KeyUp);
        layout.add(GameControlDown, KeyDown);
        layout.add(GameControlY, KeySpace);
        layout.add(GameControlX, KeyBackspace);
        layout.add(GameControlStart, KeyEnter);
        layout.add(GameControlBack, KeyEsc);
        layout.add(GameControlA, KeyEnter);
        layout.add(GameControlB, KeyEsc);
    }
    return layout;
}

ControlLayout ControlLayout::editorMenuKey(uint32_t deviceClass)
{
    ControlLayout layout;
    if (deviceClass == DeviceInfo::ClassKeyboard)
        layout.add(GameControlEditorOpenMenu, KeyEsc);
    return layout;
}

ControlLayout ControlLayout::objectPicker(uint32_t deviceClass)
{
    ControlLayout layout;
    if (deviceClass == DeviceInfo::ClassKeyboard)
        layout.add(GameControlB, KeyEsc);
    return layout;
}
