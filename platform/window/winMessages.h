#pragma once

#include <cstdint>
#include <string>

// The game window's input as one queue of small messages, read once a tick by the input provider.
// The window's X events are turned into messages when the queue is read; anything else (the
// display, tests) may post messages of its own. Without an X display the queue still works and
// only carries what is posted.
namespace platform::window {

enum class MessageType : std::uint32_t {
    Empty = 0,
    KeyDown,      // virtualKey, keyData
    KeyUp,        // virtualKey, keyData
    MouseMove,    // x, y
    ButtonDown,   // button, x, y
    ButtonUp,     // button, x, y
    Wheel,        // wheelDelta (+120 per step away from the user), x, y
    SetFocus,     // the window gained the keyboard focus
    KillFocus,    // the window lost it
    ActivateApp,  // active (the application gained or lost the user)
    Size,         // sizeType, width, height of the client area
    DeviceChange, // an input device came or went
    Close,        // the user asked to close the window
    SwitchMode,   // width, height, fullScreen: a display mode change the game asked for
    Quit,         // the quit request posted by postQuitMessage
};

enum class SizeType : std::uint32_t {
    Restored = 0,
    Minimized = 1,
    Maximized = 2,
};

// Bits of keyData, the upper half of the classic key message parameter.
constexpr std::uint32_t kKeyDataScanCodeMask = 0x00FF;
constexpr std::uint32_t kKeyDataExtended = 0x0100;
constexpr std::uint32_t kKeyDataPreviousDown = 0x4000; // set on auto-repeat key-downs and on key-ups
constexpr std::uint32_t kKeyDataReleasing = 0x8000;    // set on key-ups

struct Message {
    MessageType type = MessageType::Empty;
    std::uint32_t virtualKey = 0;
    std::uint32_t keyData = 0;
    std::uint32_t button = 0; // 0 left, 1 middle, 2 right
    std::int32_t x = 0;       // client coordinates
    std::int32_t y = 0;
    std::int32_t wheelDelta = 0;
    SizeType sizeType = SizeType::Restored;
    std::uint32_t width = 0;  // Size and SwitchMode
    std::uint32_t height = 0;
    bool fullScreen = false;  // SwitchMode
    bool active = false;      // ActivateApp
    // The client area when the message was made, for scaling positions; 0 when unknown.
    std::uint32_t clientWidth = 0;
    std::uint32_t clientHeight = 0;
};

// Appends a message to the queue. Safe from any thread.
void postMessage(const Message& message);

// Posts a Quit message.
void postQuitMessage();

// Turns the window's pending X events into messages, then takes the oldest message. False when
// the queue is empty. The read also keeps the active flag below.
bool peekMessage(Message& out);

// Drops every queued message (and pending X events of the window).
void clearMessages();

// Whether the game window has the keyboard focus, as the last SetFocus or KillFocus read from the
// queue said; true until one is read, so that a program without a window counts as active.
bool isGameWindowActive();
void setGameWindowActive(bool active);

// --- The game window ---------------------------------------------------------------------------

// Opens a window of its own on the named X display (null: $DISPLAY) and reads its input. False,
// logging nothing, when no display can be opened; the queue then carries posted messages only.
bool openGameWindow(const char* displayName, const char* title, std::uint32_t width, std::uint32_t height);

// The main window's looks: its class, its place, and whether the user may resize it.
struct GameWindowStyle {
    // The class the window manager sees (null: none given).
    const char* className = nullptr;
    std::int32_t x = 0;
    std::int32_t y = 0;
    // No resize frame: the window manager keeps the size the program gives.
    bool fixedSize = false;
};
bool openGameWindow(const char* displayName, const char* title, std::uint32_t width, std::uint32_t height,
                    const GameWindowStyle& style);

// Maps and raises (true) or unmaps (false) the window. Hiding and showing it this way is the
// program's own doing: the focus and minimise messages it would cause are not made. False without
// a window.
bool showGameWindow(bool show);
// Asks the window manager to minimise the window; where no window manager runs, the window is
// unmapped, which is all a minimised window is to the program. False without a window.
bool minimizeGameWindow();
// Maps the window again and raises it. False without a window.
bool restoreGameWindow();
// Whether the window starts at the screen's corner and is exactly as large as the screen. False
// without a window.
bool gameWindowCoversScreen();
bool setGameWindowTitle(const char* title);
// Keeps the size rule of a fixed-size window in step with the size a mode change gives it.
bool setGameWindowFixedSize(std::uint32_t width, std::uint32_t height);
// The window's caption and class; false without a window.
bool getGameWindowNames(std::string& title, std::string& className);

// Reads the input of a window that the display created on its own connection. The connection
// stays the caller's. False for a null connection or window.
bool adoptGameWindow(void* xDisplay, unsigned long xWindow);

// Reads the input of an existing window, found by its id on the named X display (null: $DISPLAY)
// over a connection of this layer's own; the window stays its owner's. False when the display
// cannot be opened or the window is not there.
bool adoptGameWindowById(const char* displayName, unsigned long xWindow);

// Stops reading the window; a window this layer opened is destroyed and its connection closed.
void closeGameWindow();

bool hasGameWindow();
unsigned long getGameWindowId();
const char* getGameDisplayName();

// The client area of the game window; false without a window.
bool getClientSize(std::uint32_t& width, std::uint32_t& height);

// Maps the window if needed, waits until it is viewable (at most timeoutMs) and gives it the
// keyboard focus. Meant for tests that drive the window; false on time-out or without a window.
bool focusGameWindow(std::uint32_t timeoutMs);

// Waits until the server has handled every request sent so far and its events reached the
// queue of the connection. False without a window.
bool syncGameWindow();

// Moves the pointer to the bottom-right corner of the game window's client area, inside the
// window, and only while the window has the keyboard focus. False (nothing moved) otherwise.
bool parkPointerInCorner();

} // namespace platform::window
