/*
 * Turns window messages into engine events and into calls on the hooks the program installs. poll
 * drains the queue into windowProcedure, which deals with close, size, focus and mode messages
 * itself and hands the rest to the current provider's handleInput. The hooks, the stop request and
 * the current provider are shared by the whole process, while the devices and the last mouse
 * position belong to one provider. init must run before events can be posted, since posting needs
 * its service and devices.
 */
#include "kz/input/kzWinAPIEventProvider.h"

#include "kz/base/kzLogSink.h"
#include "kz/event/kzDeviceInfo.h"
#include "kz/event/kzDigitalControlEvent.h"
#include "kz/event/kzMouseEvent.h"
#include "kz/event/kzProviderService.h"
#include "kz/event/kzSystemEvent.h"
#include "kz/input/kzXboxPads.h"
#include "platform/pad/padState.h"
#include "platform/window/winKeys.h"
#include "platform/window/winMessages.h"

#include <array>
#include <atomic>
#include <mutex>

namespace kz::event {

namespace {

using platform::window::Message;
using platform::window::MessageType;
namespace vk = platform::window::vk;

// The provider that ran init last, not owned. Closing the window or destroying that provider sets
// it back to null.
WinAPIEventProvider* s_current = nullptr;

WindowHooks& hooks()
{
    // Built on first use, so hooks can be set even from another file's static initialiser.
    static WindowHooks s_hooks;
    return s_hooks;
}

// The lock guards only the handler. The flag is atomic, so it can be polled without taking the
// lock.
struct StopRequest {
    std::mutex lock;
    std::function<void()> handler;
    std::atomic<bool> requested{false};
};

StopRequest& stopRequest()
{
    static StopRequest s_stop;
    return s_stop;
}

// Entries not assigned here stay 0. The loops rely on runs of consecutive virtual keys: digits 0
// to 9 become 22 to 31, letters A to Z 32 to 57, numpad digits 83 to 92 and F1 to F12 102 to 113.
std::array<uint8_t, 256> buildKeyTable()
{
    std::array<uint8_t, 256> table{};
    table[vk::Up] = 1;
    table[vk::Down] = 2;
    table[vk::Left] = 3;
    table[vk::Right] = 4;
    table[vk::Return] = 5;
    table[vk::Space] = 6;
    table[vk::Tab] = 7;
    table[vk::Back] = 8;
    table[vk::Control] = 9;
    table[vk::Shift] = 11;
    table[vk::Multiply] = 16;
    table[vk::OemComma] = 17;
    table[vk::OemPeriod] = 18;
    table[vk::Subtract] = 20;
    table[vk::Escape] = 21;
    for (uint32_t i = 0; i < 10; ++i)
        table[vk::Key0 + i] = static_cast<uint8_t>(22 + i);
    for (uint32_t i = 0; i < 26; ++i)
        table[vk::KeyA + i] = static_cast<uint8_t>(32 + i);
    table[vk::Prior] = 65;
    table[vk::Next] = 66;
    table[vk::Add] = 68;
    table[vk::Decimal] = 81;
    for (uint32_t i = 0; i < 10; ++i)
        table[vk::Numpad0 + i] = static_cast<uint8_t>(83 + i);
    table[vk::Home] = 96;
    table[vk::End] = 97;
    table[vk::Insert] = 98;
    table[vk::Delete] = 99;
    for (uint32_t i = 0; i < 12; ++i)
        table[vk::F1 + i] = static_cast<uint8_t>(102 + i);
    return table;
}

const std::array<uint8_t, 256> kKeyTable = buildKeyTable();

void handleSize(const Message& message)
{
    const WindowHooks& h = hooks();
    if (message.sizeType == platform::window::SizeType::Minimized) {
        if (h.onWindowMinimized)
            h.onWindowMinimized();
        return;
    }
    // Only a restored size with a height reaches the display; other sizes leave its mode alone.
    if (message.height == 0 || message.sizeType != platform::window::SizeType::Restored)
        return;
    // The display gets its new size before the renderer is told that the window is back.
    if (h.resizeDisplay)
        h.resizeDisplay(message.width, message.height);
    if (h.onWindowRestored)
        h.onWindowRestored();
}

void handleActivateApp(bool active)
{
    const WindowHooks& h = hooks();
    if (!h.setDisplayActive)
        return; // no display
    // A full-screen display is minimized when the program loses activation. It is restored on
    // return only if it had minimized itself, so in other cases just the active flag follows the
    // message.
    if (!active && h.isDisplayFullScreen && h.isDisplayFullScreen()) {
        if (h.minimizeFullScreenDisplay)
            h.minimizeFullScreenDisplay(true);
        h.setDisplayActive(false);
    } else if (active && h.isDisplayMinimizedBySelf && h.isDisplayMinimizedBySelf()) {
        if (h.minimizeFullScreenDisplay)
            h.minimizeFullScreenDisplay(false);
        h.setDisplayActive(true);
    } else {
        h.setDisplayActive(active);
    }
}

// The window is going away. Where the window procedure this replaces ended the process on the
// spot, the program's stop request lets the main loop finish and shutdown run.
void handleClose()
{
    const WindowHooks& h = hooks();
    if (h.gameExit)
        h.gameExit();
    // Cleared before the quit is posted, so input messages still in the queue are dropped. The
    // quit event does not depend on this pointer, because poll posts it through its own service.
    s_current = nullptr;
    platform::window::postQuitMessage();
    if (h.trackingExit)
        h.trackingExit();
    KZ_LOG_INFO("Game window closed, stopping\n");
    // Comes last, so the exit hooks have run before the stop handler is called.
    requestProgramStop();
}

} // namespace

void setWindowHooks(const WindowHooks& newHooks)
{
    hooks() = newHooks;
}

const WindowHooks& getWindowHooks()
{
    return hooks();
}

void setStopHandler(std::function<void()> handler)
{
    StopRequest& stop = stopRequest();
    std::lock_guard<std::mutex> guard(stop.lock);
    stop.handler = std::move(handler);
}

void requestProgramStop()
{
    StopRequest& stop = stopRequest();
    // Set before the handler runs, so a handler that asks isProgramStopRequested gets true.
    stop.requested.store(true);
    std::function<void()> handler;
    {
        // The handler is copied under the lock but called outside it, so it may call
        // setStopHandler itself without a deadlock on this non-recursive mutex.
        std::lock_guard<std::mutex> guard(stop.lock);
        handler = stop.handler;
    }
    if (handler)
        handler();
}

bool isProgramStopRequested()
{
    return stopRequest().requested.load();
}

void clearProgramStopRequest()
{
    stopRequest().requested.store(false);
}

WinAPIEventProvider::WinAPIEventProvider(int32_t value) : m_value(value) {}

WinAPIEventProvider::~WinAPIEventProvider()
{
    // shutdown clears m_service, so a provider that was already shut down is not shut down again.
    // Otherwise the service must still be alive here.
    if (m_service != nullptr)
        shutdown();
    if (s_current == this)
        s_current = nullptr;
}

WinAPIEventProvider* WinAPIEventProvider::getCurrent()
{
    return s_current;
}

// The provider owns the devices it creates and registers here. Call shutdown before another init,
// since the device pointers are overwritten.
bool WinAPIEventProvider::init(ProviderService* service)
{
    m_service = service;
    m_systemDevice = new DeviceInfo(DeviceInfo::ClassSystem, 0, 0);
    m_service->addDevice(m_systemDevice);
    for (uint32_t i = 0; i < 2; ++i) {
        m_keyboards[i] = new DeviceInfo(DeviceInfo::ClassKeyboard, i, i);
        m_service->addDevice(m_keyboards[i]);
    }
    m_mouse = new DeviceInfo(DeviceInfo::ClassMouse, 0, 0);
    m_service->addDevice(m_mouse);
    s_current = this;
    return true;
}

void WinAPIEventProvider::shutdown()
{
    // Devices leave the service before they are deleted, so it is not left with pointers to freed
    // objects. A second call finds only nulls and does nothing.
    if (m_service != nullptr) {
        m_service->removeDevice(m_systemDevice);
        m_service->removeDevice(m_keyboards[0]);
        m_service->removeDevice(m_keyboards[1]);
        m_service->removeDevice(m_mouse);
    }
    delete m_systemDevice;
    delete m_keyboards[0];
    delete m_keyboards[1];
    delete m_mouse;
    m_systemDevice = nullptr;
    m_keyboards[0] = nullptr;
    m_keyboards[1] = nullptr;
    m_mouse = nullptr;
    m_service = nullptr;
}

void WinAPIEventProvider::poll()
{
    Message message;
    while (platform::window::peekMessage(message)) {
        if (message.type == MessageType::Quit) {
            if (m_service != nullptr)
                m_service->postEvent(SystemEvent(m_systemDevice, SystemEvent::CodeQuit));
            // The loop goes on after a quit, so messages queued behind it are still handled.
            continue;
        }
        windowProcedure(message);
    }
    // Pads plugged in or pulled out reach the program here rather than as a window message.
    if (platform::pad::takeDeviceChange()) {
        Message change;
        change.type = MessageType::DeviceChange;
        // Takes the same route as a window message, which makes the next pad poll look at every
        // pad.
        windowProcedure(change);
    }
}

bool WinAPIEventProvider::getControlName(uint32_t deviceId, uint32_t controlId, String& name)
{
    // Control 22 of either keyboard becomes KEY_NAME_22. For other devices the name is left
    // untouched.
    for (const DeviceInfo* keyboard : m_keyboards) {
        if (keyboard != nullptr && keyboard->getId() == deviceId) {
            name.format("KEY_NAME_%u", controlId);
            return true;
        }
    }
    return false;
}

void WinAPIEventProvider::setEffect(uint32_t, uint32_t, float, float) {}

uint32_t WinAPIEventProvider::toEngineKeyCode(uint32_t virtualKey)
{
    // The bounds check keeps a virtual key above 255 from reading past the table.
    return virtualKey < kKeyTable.size() ? kKeyTable[virtualKey] : 0;
}

void WinAPIEventProvider::windowProcedure(const Message& message)
{
    switch (message.type) {
    case MessageType::Close:
        handleClose();
        return;
    case MessageType::Size:
        handleSize(message);
        return;
    case MessageType::SetFocus:
    case MessageType::DeviceChange:
        // Pads may have come or gone, so the pad provider is asked to try the unconnected ones too
        // at its next poll.
        setPollAllXboxPads(true);
        return;
    case MessageType::ActivateApp:
        handleActivateApp(message.active);
        return;
    case MessageType::SwitchMode:
        if (hooks().changeDisplayMode)
            hooks().changeDisplayMode(message.width, message.height, message.fullScreen);
        return;
    default:
        break;
    }
    if (s_current != nullptr)
        s_current->handleInput(message);
}

void WinAPIEventProvider::postKeyEvents(uint32_t controlId, uint8_t value, uint8_t character, uint32_t characterMask,
                                        uint32_t keyData)
{
    // Input that arrives before init or after shutdown is dropped.
    if (m_service == nullptr)
        return;
    for (const DeviceInfo* keyboard : m_keyboards)
        m_service->postEvent(DigitalControlEvent(keyboard, controlId, value, character, characterMask, keyData));
}

void WinAPIEventProvider::postMouseEvent(uint32_t control, uint32_t action, int32_t x, int32_t y, int32_t dx, int32_t dy,
                                         int32_t wheel)
{
    if (m_service != nullptr)
        m_service->postEvent(MouseEvent(m_mouse, control, action, x, y, dx, dy, wheel));
}

void WinAPIEventProvider::scalePosition(const Message& message, int32_t& x, int32_t& y) const
{
    // Set first, so that each early return below leaves the caller with the unscaled position.
    x = message.x;
    y = message.y;
    uint32_t modeWidth = 0;
    uint32_t modeHeight = 0;
    const WindowHooks& h = hooks();
    if (!h.getDisplayMode || !h.getDisplayMode(modeWidth, modeHeight))
        return; // no display: positions pass as the window gives them
    // A client area without width or height would mean a division by zero.
    if (message.clientWidth == 0 || message.clientHeight == 0)
        return;
    // In a 1280 wide mode shown in a 640 wide client area, x 320 becomes 1280 * 320 / 640 = 640.
    // The product is formed in double, so large sizes cannot overflow an integer, and the cast
    // drops the fraction.
    x = static_cast<int32_t>(static_cast<double>(modeWidth) * message.x / message.clientWidth);
    y = static_cast<int32_t>(static_cast<double>(modeHeight) * message.y / message.clientHeight);
}

void WinAPIEventProvider::handleInput(const Message& message)
{
    switch (message.type) {
    case MessageType::KillFocus:
        // Loss of focus goes out as one all-zero key event per keyboard, not as a release for each
        // key held.
        postKeyEvents(0, 0, 0, 0, 0);
        break;
    case MessageType::KeyDown:
    case MessageType::KeyUp: {
        const bool down = message.type == MessageType::KeyDown;
        // ProcessKey marks a key that an input method has taken, so it is not passed on as a game
        // key.
        if (message.virtualKey == vk::ProcessKey)
            break;
        if (down && (message.keyData & platform::window::kKeyDataPreviousDown) != 0)
            break; // auto-repeat
        // A key without an engine code is still posted, as control 0, and can be told apart by its
        // virtual key in the character argument.
        postKeyEvents(toEngineKeyCode(message.virtualKey), down ? 1 : 0, static_cast<uint8_t>(message.virtualKey & 0xFF),
                      DigitalControlEvent::kKeyCharacterMask, message.keyData & 0xFFFF);
        break;
    }
    case MessageType::MouseMove: {
        int32_t x = 0;
        int32_t y = 0;
        scalePosition(message, x, y);
        // The delta is taken between scaled positions: from x 100 to x 130 it is 30. The last
        // position starts at 0, 0, so the first move reports its whole position as the delta.
        postMouseEvent(0, MouseEvent::ActionMove, x, y, x - m_lastX, y - m_lastY, 0);
        m_lastX = x;
        m_lastY = y;
        break;
    }
    case MessageType::ButtonDown:
    case MessageType::ButtonUp: {
        int32_t x = 0;
        int32_t y = 0;
        scalePosition(message, x, y);
        const uint32_t action = message.type == MessageType::ButtonDown ? MouseEvent::ActionPress : MouseEvent::ActionRelease;
        // Buttons pass the position as the delta too. They leave the last position alone, so the
        // next move is still measured from the previous move.
        postMouseEvent(message.button, action, x, y, x, y, 0);
        break;
    }
    case MessageType::Wheel: {
        // The sign of the delta picks the control, and a delta of 0 leaves it at 0. The signed
        // delta itself is passed on unchanged.
        uint32_t control = 0;
        if (message.wheelDelta > 0)
            control = MouseEvent::ControlWheelForward;
        else if (message.wheelDelta < 0)
            control = MouseEvent::ControlWheelBack;
        postMouseEvent(control, MouseEvent::ActionWheel, 0, 0, 0, 0, message.wheelDelta);
        break;
    }
    default:
        break;
    }
}

} // namespace kz::event
