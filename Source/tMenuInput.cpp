/*
 * Turns one input event into a short list of menu calls and then plays that list into GameBase.
 * translate looks at the event's type and hands it to the mouse or the control helper, which
 * append to a Calls list on the stack; other event types give an empty list. apply walks the list
 * in order, so a change of the menus' look and the input itself arrive as translate queued them.
 * Nothing is kept between events.
 */
#include "Source/tMenuInput.h"

#include "Source/tGameBase.h"
#include "Source/tGameControlNames.h"
#include "kz/event/kzDeviceInfo.h"
#include "kz/event/kzDigitalControlEvent.h"
#include "kz/event/kzMouseEvent.h"

using kz::event::DeviceInfo;
using kz::event::DigitalControlEvent;
using kz::event::Event;
using kz::event::MouseEvent;

void MenuInput::Calls::add(Call::Kind kind, int32_t first, int32_t second)
{
    // A call past kMax is dropped without a sign. Two places are enough because an event gives at
    // most one input call and one change of look.
    if (m_count < kMax)
        m_calls[m_count++] = Call{kind, first, second};
}

namespace {

void translateMouse(const MouseEvent& mouse, bool menusReady, MenuInput::Calls& calls)
{
    using Call = MenuInput::Call;
    const int32_t button = static_cast<int32_t>(mouse.m_control);
    switch (mouse.m_action) {
    case MouseEvent::ActionPress:
        calls.add(Call::MouseButton, button, 1);
        break;
    case MouseEvent::ActionRelease:
        calls.add(Call::MouseButton, button, 0);
        break;
    case MouseEvent::ActionMove:
        // A move alone never changes the menus' look.
        calls.add(Call::MouseMove, mouse.m_x, mouse.m_y);
        return;
    case MouseEvent::ActionWheel:
        calls.add(Call::MouseWheel, mouse.m_wheel, 0);
        break;
    default:
        return;
    }
    // Buttons and the wheel come here after their own call, so the input reaches the menus before
    // the look changes.
    if (menusReady)
        calls.add(Call::UsingPad, 0, 0);
}

void translateControl(const DigitalControlEvent& control, bool menusReady, MenuInput::Calls& calls)
{
    using Call = MenuInput::Call;
    const DeviceInfo* device = control.getDevice();
    if (device == nullptr)
        return;
    const int32_t pressed = control.m_value != 0 ? 1 : 0;
    if (device->getClass() == DeviceInfo::ClassGamepad) {
        // A pad switches the look on a press only, and ahead of its key; letting a button go
        // leaves the look as it is.
        if (menusReady && pressed != 0)
            calls.add(Call::UsingPad, 1, 0);
        const uint32_t key = GameControlNames::getPadKeyCode(control.getControlId());
        if (key != 0)
            calls.add(Call::Key, static_cast<int32_t>(key), pressed);
    } else if (device->getClass() == DeviceInfo::ClassKeyboard) {
        if (menusReady)
            calls.add(Call::UsingPad, 0, 0);
        // Keyboard keys go by character, not by control id. A key without a character still
        // switches the look above but sends no key.
        if (control.m_character != 0)
            calls.add(Call::Key, control.m_character, pressed);
    }
}

} // namespace

MenuInput::Calls MenuInput::translate(const Event& event, bool menusReady)
{
    Calls calls;
    if (event.getType() == Event::TypeMouse)
        translateMouse(static_cast<const MouseEvent&>(event), menusReady, calls);
    else if (event.getType() == Event::TypeDigitalControl)
        translateControl(static_cast<const DigitalControlEvent&>(event), menusReady, calls);
    return calls;
}

void MenuInput::apply(GameBase& game, const Calls& calls)
{
    for (const Call& call : calls) {
        switch (call.m_kind) {
        case Call::MouseButton:
            game.sendMouseButton(static_cast<uint32_t>(call.m_first), call.m_second != 0);
            break;
        case Call::MouseMove:
            game.sendMouseMove(call.m_first, call.m_second);
            break;
        case Call::MouseWheel:
            game.sendMouseWheel(call.m_first);
            break;
        case Call::Key:
            game.sendKey(static_cast<uint32_t>(call.m_first), call.m_second != 0);
            break;
        case Call::UsingPad:
            game.setUsingController(call.m_first != 0);
            break;
        }
    }
}
