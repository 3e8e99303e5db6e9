/*
 * Polls the game pads and turns their state into engine events. poll reads each pad from the pad
 * layer, keeps the shared connection flags and pad states up to date, and has computeControls
 * flatten the state into one number per control. Digital controls are compared with the values
 * sent last and posted on change, while axes are posted on every successful read in an active
 * window. When a connected pad stops answering or the window goes inactive, its controls are
 * released. init must come first, since poll does nothing without a service.
 */
#include "kz/input/kzXboxEventProvider.h"

#include "kz/event/kzAnalogControlEvent.h"
#include "kz/event/kzDeviceInfo.h"
#include "kz/event/kzDigitalControlEvent.h"
#include "kz/event/kzProviderService.h"
#include "kz/system/kzPlatformEvent.h"
#include "platform/window/winMessages.h"

namespace kz::event {

namespace {

using platform::pad::PadState;
namespace button = platform::pad::button;

// Gives exactly 0 or 1 whatever the mask, so the result can be combined with a stick test and
// compared with the value sent last.
int32_t bit(uint16_t buttons, uint16_t mask)
{
    return (buttons & mask) != 0 ? 1 : 0;
}

} // namespace

XboxEventProvider::XboxEventProvider() = default;

XboxEventProvider::~XboxEventProvider()
{
    if (m_service != nullptr)
        shutdown();
}

bool XboxEventProvider::init(ProviderService* service)
{
    m_service = service;
    m_systemDevice = new DeviceInfo(DeviceInfo::ClassSystem, 0, 0);
    m_keyboard = new DeviceInfo(DeviceInfo::ClassKeyboard, 0, 0);
    m_service->addDevice(m_systemDevice);
    for (uint32_t pad = 0; pad < kXboxPadCount; ++pad) {
        // Pad 0 takes port 2, which leaves ports 0 and 1 to the window provider's two keyboards.
        m_pads[pad] = new DeviceInfo(DeviceInfo::ClassGamepad, pad, pad + 2);
        m_service->addDevice(m_pads[pad]);
    }
    m_mouse = new DeviceInfo(DeviceInfo::ClassMouse, 0, 0);
    m_service->addDevice(m_mouse);
    return true;
}

void XboxEventProvider::shutdown()
{
    if (m_service != nullptr) {
        // Devices are taken out of the service before they are deleted. The keyboard is only
        // deleted, because init did not add it.
        m_service->removeDevice(m_systemDevice);
        for (DeviceInfo* pad : m_pads)
            m_service->removeDevice(pad);
        m_service->removeDevice(m_mouse);
    }
    delete m_systemDevice;
    delete m_keyboard;
    for (DeviceInfo*& pad : m_pads) {
        delete pad;
        pad = nullptr;
    }
    delete m_mouse;
    m_systemDevice = nullptr;
    m_keyboard = nullptr;
    m_mouse = nullptr;
    m_service = nullptr;
}

// The array needs room for kControlCount values. Entries below kDigitalCount are 0 or 1, and the
// axes after them are copied raw, without a dead zone.
void XboxEventProvider::computeControls(const PadState& state, int32_t* controls)
{
    const uint16_t b = state.buttons;
    controls[ControlNone] = 0;
    // The comparison is strict: a trigger at 32 is still up and one at 33 is pressed.
    controls[ControlLeftTrigger] = state.leftTrigger > kTriggerThreshold ? 1 : 0;
    controls[ControlRightTrigger] = state.rightTrigger > kTriggerThreshold ? 1 : 0;
    controls[ControlStart] = bit(b, button::Start);
    controls[ControlBack] = bit(b, button::Back);
    controls[ControlLeftShoulder] = bit(b, button::LeftShoulder);
    controls[ControlRightShoulder] = bit(b, button::RightShoulder);
    controls[ControlY] = bit(b, button::Y);
    controls[ControlX] = bit(b, button::X);
    controls[ControlB] = bit(b, button::B);
    controls[ControlA] = bit(b, button::A);
    controls[ControlLeftThumb] = bit(b, button::LeftThumb);
    controls[ControlRightThumb] = bit(b, button::RightThumb);
    // Constant, like ControlNone, so the change test in poll finds nothing to post for it.
    controls[ControlUnused] = 0;
    // Either source holds the direction. A stick at 16384 does not count yet, 16385 does, and
    // releasing the d-pad while the stick is still pushed causes no change.
    controls[ControlUp] = bit(b, button::DpadUp) | (state.thumbLY > kStickThreshold ? 1 : 0);
    controls[ControlDown] = bit(b, button::DpadDown) | (state.thumbLY < -kStickThreshold ? 1 : 0);
    controls[ControlLeft] = bit(b, button::DpadLeft) | (state.thumbLX < -kStickThreshold ? 1 : 0);
    controls[ControlRight] = bit(b, button::DpadRight) | (state.thumbLX > kStickThreshold ? 1 : 0);
    controls[ControlDpadUp] = bit(b, button::DpadUp);
    controls[ControlDpadDown] = bit(b, button::DpadDown);
    controls[ControlDpadLeft] = bit(b, button::DpadLeft);
    controls[ControlDpadRight] = bit(b, button::DpadRight);
    controls[ControlLeftStickX] = state.thumbLX;
    controls[ControlLeftStickY] = state.thumbLY;
    controls[ControlRightStickX] = state.thumbRX;
    controls[ControlRightStickY] = state.thumbRY;
    controls[ControlLeftTriggerAxis] = state.leftTrigger;
    controls[ControlRightTriggerAxis] = state.rightTrigger;
}

// Posts a zero for each of the 28 controls, held or not. The service is used unchecked here
// because poll has already tested it.
void XboxEventProvider::releaseAll(uint32_t pad)
{
    // The table of sent states is left as it is, so a button still held when the pad comes
    // back is reported again only once it changes.
    for (uint32_t control = 0; control < kDigitalCount; ++control)
        m_service->postEvent(DigitalControlEvent(m_pads[pad], control, 0));
    for (uint32_t control = kDigitalCount; control < kControlCount; ++control)
        m_service->postEvent(AnalogControlEvent(m_pads[pad], control, 0));
}

void XboxEventProvider::poll()
{
    if (m_service == nullptr)
        return;
    for (uint32_t pad = 0; pad < kXboxPadCount; ++pad) {
        // An unconnected pad is read only when a full poll was asked for, so empty slots cost
        // nothing on ordinary ticks.
        if (!isXboxPadConnected(pad) && !getPollAllXboxPads())
            continue;
        PadState state;
        const bool read = platform::pad::getState(pad, state);
        const bool active = platform::window::isGameWindowActive();
        // Only the pad source's answer is a connection change: an inactive window releases the
        // pad's input but leaves it connected.
        if (read != m_padReported[pad]) {
            m_padReported[pad] = read;
            m_service->postEvent(system::PlatformEvent(system::PlatformEvent::kTypeController, m_pads[pad],
                                                       read ? system::PlatformEvent::kControllerConnected
                                                            : system::PlatformEvent::kControllerDisconnected,
                                                       0));
        }
        if (!read || !active) {
            // Tested before the flag is cleared, so the releases go out once and not on every
            // poll.
            if (isXboxPadConnected(pad))
                releaseAll(pad);
            // From here on the pad is skipped until a full poll is asked for, which the window
            // provider does when focus returns.
            setXboxPadConnected(pad, false);
            continue;
        }
        setXboxPadConnected(pad, true);
        setXboxPadState(pad, state);
        int32_t* current = m_current[pad];
        int32_t* sent = m_sent[pad];
        computeControls(state, current);
        for (uint32_t control = 0; control < kDigitalCount; ++control) {
            // A button held for many ticks posts one event when pressed and one when released.
            if (current[control] == sent[control])
                continue;
            sent[control] = current[control];
            m_service->postEvent(DigitalControlEvent(m_pads[pad], control, current[control] != 0 ? 1 : 0));
        }
        // Axes have no change test, so a resting stick still posts its value on each poll.
        for (uint32_t control = kDigitalCount; control < kControlCount; ++control)
            m_service->postEvent(AnalogControlEvent(m_pads[pad], control, current[control]));
    }
    // Cleared after the loop, so one request covers all the pads and not just the first.
    setPollAllXboxPads(false);
}

bool XboxEventProvider::getControlName(uint32_t deviceId, uint32_t controlId, String& name)
{
    // The keyboard is null before init and after shutdown. Pads get no names here, as their ids do
    // not match the keyboard's.
    if (m_keyboard == nullptr || deviceId != m_keyboard->getId())
        return false;
    name.format("KEY_NAME_%u", controlId);
    return true;
}

void XboxEventProvider::setEffect(uint32_t, uint32_t, float, float) {}

} // namespace kz::event
