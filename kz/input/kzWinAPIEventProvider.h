#pragma once

// Runs on the X11 window's keyboard and mouse (platform/window); named after the interface it stands in for.

#include "kz/event/kzEventProvider.h"
#include "kz/input/kzForceFeedback.h"

#include <cstdint>
#include <functional>

namespace platform::window {
struct Message;
}

namespace kz::event {

class DeviceInfo;

// What the game window's messages ask of the parts of the program that own the window, draw
// into it and end the program. Each hook is optional: an empty one is skipped.
struct WindowHooks {
    // The display: its current mode (false when there is none), the resize after the window was
    // restored or resized, full-screen state, minimizing (true) or restoring (false) a
    // full-screen display, whether the display minimized itself that way, its active flag, and a
    // mode change that the display makes only when one of the three values differs.
    std::function<bool(uint32_t& width, uint32_t& height)> getDisplayMode;
    std::function<void(uint32_t width, uint32_t height)> resizeDisplay;
    std::function<bool()> isDisplayFullScreen;
    std::function<void(bool minimize)> minimizeFullScreenDisplay;
    std::function<bool()> isDisplayMinimizedBySelf;
    std::function<void(bool active)> setDisplayActive;
    std::function<void(uint32_t width, uint32_t height, bool fullScreen)> changeDisplayMode;
    // The renderer's minimized count: up by one when minimized, down by one when restored.
    std::function<void()> onWindowMinimized;
    std::function<void()> onWindowRestored;
    // Called when the window is closed: the platform client's game-exit hook first, the usage
    // tracking's exit hook after the quit request.
    std::function<void()> gameExit;
    std::function<void()> trackingExit;
};

void setWindowHooks(const WindowHooks& hooks);
const WindowHooks& getWindowHooks();

// The program's stop request, raised when the game window is closed so that the main loop ends
// and shutdown runs. The handler (the program's stop) is called on every request; the flag stays
// set until cleared.
void setStopHandler(std::function<void()> handler);
void requestProgramStop();
bool isProgramStopRequested();
void clearProgramStopRequest();

// Turns the game window's messages into engine events: key presses and releases (sent to both
// keyboard devices, so that two players can share the keyboard), mouse moves, buttons and wheel,
// the quit request, and the focus, size and mode messages that the display and the pad provider
// need. Main thread only.
class WinAPIEventProvider : public EventProvider, public ff::ForceFeedback {
public:
    explicit WinAPIEventProvider(int32_t value);
    ~WinAPIEventProvider() override;
    WinAPIEventProvider(const WinAPIEventProvider&) = delete;
    WinAPIEventProvider& operator=(const WinAPIEventProvider&) = delete;

    bool init(ProviderService* service) override;
    void shutdown() override;
    // Reads the window layer's queue until it is empty.
    void poll() override;
    // "KEY_NAME_" and the key code for the controls of its two keyboards.
    bool getControlName(uint32_t deviceId, uint32_t controlId, String& name) override;
    void setEffect(uint32_t user, uint32_t effect, float lowFrequency, float highFrequency) override;

    // The engine key code (the control id of key events) of a virtual key; 0 for keys without one.
    static uint32_t toEngineKeyCode(uint32_t virtualKey);

    // Handles one window message as the window's procedure: input events go to the provider
    // that init made current (none while there is none); the window's own messages are handled
    // either way.
    static void windowProcedure(const platform::window::Message& message);

    // The provider the window procedure posts through, or null.
    static WinAPIEventProvider* getCurrent();

    int32_t getValue() const { return m_value; }
    const DeviceInfo* getSystemDevice() const { return m_systemDevice; }
    const DeviceInfo* getKeyboardDevice(uint32_t index) const { return index < 2 ? m_keyboards[index] : nullptr; }
    const DeviceInfo* getMouseDevice() const { return m_mouse; }

private:
    void postKeyEvents(uint32_t controlId, uint8_t value, uint8_t character, uint32_t characterMask, uint32_t keyData);
    void postMouseEvent(uint32_t control, uint32_t action, int32_t x, int32_t y, int32_t dx, int32_t dy, int32_t wheel);
    void handleInput(const platform::window::Message& message);
    void scalePosition(const platform::window::Message& message, int32_t& x, int32_t& y) const;

    ProviderService* m_service = nullptr;
    DeviceInfo* m_systemDevice = nullptr;
    DeviceInfo* m_keyboards[2] = {};
    DeviceInfo* m_mouse = nullptr;
    int32_t m_value;
    int32_t m_lastX = 0;
    int32_t m_lastY = 0;
};

} // namespace kz::event
