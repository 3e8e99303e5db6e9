/*
 * Window messages go into the platform queue, one update() lets the provider turn them into events
 * or hook calls, and a recorder keeps the events for checking. The first group posts handmade
 * messages and needs no window. The second reuses the same fixture but opens a real window on a
 * private X server and lets xdotool produce the input. Message queue, hooks, stop request, stop
 * handler and pad flag are shared by the whole process, so the fixture resets them before and
 * after a test.
 */
#include "kz/event/kzDeviceInfo.h"
#include "kz/event/kzDigitalControlEvent.h"
#include "kz/event/kzEventListener.h"
#include "kz/event/kzEventManager.h"
#include "kz/event/kzMouseEvent.h"
#include "kz/event/kzSystemEvent.h"
#include "kz/input/kzWinAPIEventProvider.h"
#include "kz/input/kzXboxPads.h"
#include "platform/pad/padState.h"
#include "platform/window/winKeys.h"
#include "platform/window/winMessages.h"
#include "platform/window/winTestServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace kz::event;
using platform::window::Message;
using platform::window::MessageType;
namespace vk = platform::window::vk;

// The field order matters, because the recorder and the expected tables fill it by position.
struct KeyRecord {
    uint32_t user;
    uint32_t port;
    uint32_t control;
    uint8_t value;
    uint8_t character;
    uint32_t characterMask;
    uint32_t keyData;
};

struct MouseRecord {
    uint32_t control;
    uint32_t action;
    int32_t x, y, dx, dy, wheel;
};

// Sorts events into three lists. Order is kept within a list but not between lists, so a test
// cannot tell from here whether a key came before a mouse event.
class InputRecorder : public EventListener {
public:
    bool onEvent(const Event& event) override
    {
        // The type is tested first, so the device is looked at just for digital events. Asking for
        // the keyboard class keeps other devices' digital events out of the list.
        if (event.m_type == Event::TypeDigitalControl && event.m_device->getClass() == DeviceInfo::ClassKeyboard) {
            const auto& key = static_cast<const DigitalControlEvent&>(event);
            keys.push_back({event.m_device->getUser(), event.m_device->getPort(), key.m_controlId, key.m_value,
                            key.m_character, key.m_characterMask, key.m_keyData});
        } else if (event.m_type == Event::TypeMouse) {
            const auto& mouse = static_cast<const MouseEvent&>(event);
            mice.push_back({mouse.m_control, mouse.m_action, mouse.m_x, mouse.m_y, mouse.m_dx, mouse.m_dy, mouse.m_wheel});
        } else if (event.m_type == Event::TypeSystem) {
            systemCodes.push_back(static_cast<const SystemEvent&>(event).m_code);
            // Holds the device of the latest system event; earlier ones are overwritten.
            systemDevice = event.m_device;
        }
        return true;
    }
    std::vector<KeyRecord> keys;
    std::vector<MouseRecord> mice;
    std::vector<uint32_t> systemCodes;
    const DeviceInfo* systemDevice = nullptr;
};

class WinAPIEventProviderTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_previousSource = platform::pad::setPadSource(&m_pads);
        platform::window::clearMessages();
        platform::window::setGameWindowActive(true);
        // Default hooks mean that no display is attached, so mouse positions pass through unscaled
        // until a test sets its own.
        setWindowHooks(WindowHooks());
        clearProgramStopRequest();
        setStopHandler(nullptr);
        resetXboxPads();
        m_provider = new WinAPIEventProvider(-1);
        // The manager owns the provider from here on and deletes it in TearDown().
        ASSERT_TRUE(m_manager.addProvider(m_provider));
        m_manager.addListener(&m_recorder, Event::kAllTypes);
        // Runs the provider once before the test posts anything. What this update records is not
        // cleared, and the tests count from zero, so it has to stay silent.
        m_manager.update();
    }

    void TearDown() override
    {
        // The provider goes first, while the hooks and the window it works with are still there.
        m_manager.deleteProviders();
        platform::window::closeGameWindow();
        platform::window::clearMessages();
        platform::window::setGameWindowActive(true);
        setWindowHooks(WindowHooks());
        setStopHandler(nullptr);
        clearProgramStopRequest();
        resetXboxPads();
        // Must happen before the fixture is destroyed, as the pad layer would otherwise keep a
        // pointer to m_pads.
        platform::pad::setPadSource(m_previousSource);
    }

    // With keyData left at 0 the previous-down mark is not set, so a KeyDown counts as a fresh
    // press.
    static Message key(MessageType type, uint32_t virtualKey, uint32_t keyData = 0)
    {
        Message message;
        message.type = type;
        message.virtualKey = virtualKey;
        message.keyData = keyData;
        return message;
    }

    // The client size travels with the message, because the provider scales by it. Button and
    // wheel delta are left for the caller to fill in.
    static Message mouse(MessageType type, int32_t x, int32_t y, uint32_t clientWidth, uint32_t clientHeight)
    {
        Message message;
        message.type = type;
        message.x = x;
        message.y = y;
        message.clientWidth = clientWidth;
        message.clientHeight = clientHeight;
        return message;
    }

    static void post(const Message& message) { platform::window::postMessage(message); }

    // For messages whose kind says everything, such as the focus messages and Close.
    static void post(MessageType type)
    {
        Message message;
        message.type = type;
        platform::window::postMessage(message);
    }

    platform::pad::ScriptedPadSource m_pads;
    platform::pad::PadSource* m_previousSource = nullptr;
    EventManager m_manager;
    WinAPIEventProvider* m_provider = nullptr;
    InputRecorder m_recorder;
};

// Needs no provider, since the conversion is a static function. Digits, letters, numpad digits and
// F1 to F12 are runs of consecutive codes: 'A' is 32, so 'Z' is 32 + 25 = 57, and F12 is 102 + 11
// = 113. A key without an engine code gives 0, also when the number lies far outside the key
// range, such as 0x1234.
TEST(WinAPIKeyTable, VirtualKeysToEngineKeyCodes)
{
    struct Case {
        uint32_t virtualKey;
        uint32_t engineKey;
    };
    const Case cases[] = {
        {vk::Up, 1},        {vk::Down, 2},       {vk::Left, 3},       {vk::Right, 4},     {vk::Return, 5},
        {vk::Space, 6},     {vk::Tab, 7},        {vk::Back, 8},       {vk::Control, 9},   {vk::Shift, 11},
        {vk::Multiply, 16}, {vk::OemComma, 17},  {vk::OemPeriod, 18}, {vk::Subtract, 20}, {vk::Escape, 21},
        {'0', 22},          {'9', 31},           {'A', 32},           {'Z', 57},          {vk::Prior, 65},
        {vk::Next, 66},     {vk::Add, 68},       {vk::Decimal, 81},   {vk::Numpad0, 83},  {vk::Numpad0 + 9, 92},
        {vk::Home, 96},     {vk::End, 97},       {vk::Insert, 98},    {vk::Delete, 99},   {vk::F1, 102},
        {vk::F1 + 11, 113}, {vk::F1 + 12, 0},    {vk::Menu, 0},       {vk::Oem1, 0},      {vk::Divide, 0},
        {vk::OemMinus, 0},  {0, 0},              {0xFF, 0},           {0x1234, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WinAPIEventProvider::toEngineKeyCode(c.virtualKey), c.engineKey) << "virtual key " << c.virtualKey;
}

// Six messages give six events: the press of A, its release and the Oem1 press go to two
// keyboards, while the two repeats and ProcessKey are dropped.
TEST_F(WinAPIEventProviderTest, KeysGoToBothKeyboardsOncePerPressIgnoringRepeats)
{
    post(key(MessageType::KeyDown, 'A', 0x001E));
    post(key(MessageType::KeyDown, 'A', 0x001E | platform::window::kKeyDataPreviousDown)); // auto-repeat
    post(key(MessageType::KeyDown, 'A', 0x001E | platform::window::kKeyDataPreviousDown));
    post(key(MessageType::KeyUp, 'A', 0xC01E));
    post(key(MessageType::KeyDown, vk::Oem1, 0x0027)); // no engine code
    post(key(MessageType::KeyDown, vk::ProcessKey));
    m_manager.update();

    ASSERT_EQ(m_recorder.keys.size(), 6u);
    // The two keyboards take turns message by message, keyboard 0 first. The character is the
    // virtual key itself, so Oem1 still carries 0xBA although its control is 0, and the key data
    // passes through unchanged.
    const KeyRecord expected[] = {
        {0, 0, 32, 1, 'A', 255, 0x001E}, {1, 1, 32, 1, 'A', 255, 0x001E}, {0, 0, 32, 0, 'A', 255, 0xC01E},
        {1, 1, 32, 0, 'A', 255, 0xC01E}, {0, 0, 0, 1, 0xBA, 255, 0x0027}, {1, 1, 0, 1, 0xBA, 255, 0x0027},
    };
    for (size_t i = 0; i < 6; ++i) {
        const KeyRecord& got = m_recorder.keys[i];
        EXPECT_EQ(got.user, expected[i].user) << i;
        EXPECT_EQ(got.port, expected[i].port) << i;
        EXPECT_EQ(got.control, expected[i].control) << i;
        EXPECT_EQ(got.value, expected[i].value) << i;
        EXPECT_EQ(got.character, expected[i].character) << i;
        EXPECT_EQ(got.characterMask, expected[i].characterMask) << i;
        EXPECT_EQ(got.keyData, expected[i].keyData) << i;
    }
}

// Focus loss does not release the key that was held, control 1 here. It sends one record with
// control 0 and all other input values 0 to each keyboard, and a listener has to take that as the
// release of everything.
TEST_F(WinAPIEventProviderTest, FocusLossReleasesControlZeroOnBothKeyboardsAndFocusFindsPads)
{
    post(key(MessageType::KeyDown, vk::Up));
    // Handled in the same update as the key press, so the queue order puts the two press records
    // at 0 and 1 and the two releases at 2 and 3.
    post(MessageType::KillFocus);
    m_manager.update();
    ASSERT_EQ(m_recorder.keys.size(), 4u);
    for (size_t i = 2; i < 4; ++i) {
        EXPECT_EQ(m_recorder.keys[i].user, i - 2);
        EXPECT_EQ(m_recorder.keys[i].control, 0u);
        EXPECT_EQ(m_recorder.keys[i].value, 0);
        EXPECT_EQ(m_recorder.keys[i].character, 0);
        EXPECT_EQ(m_recorder.keys[i].characterMask, 0u);
        EXPECT_EQ(m_recorder.keys[i].keyData, 0u);
    }
    EXPECT_FALSE(platform::window::isGameWindowActive());
    EXPECT_FALSE(getPollAllXboxPads());

    post(MessageType::SetFocus);
    m_manager.update();
    EXPECT_TRUE(platform::window::isGameWindowActive());
    // This fixture has no pad provider to take the flag down, so it is still up after the update
    // and the test clears it by hand before the next step.
    EXPECT_TRUE(getPollAllXboxPads());

    setPollAllXboxPads(false);
    m_pads.signalDeviceChange();
    m_manager.update();
    EXPECT_TRUE(getPollAllXboxPads());
}

// A position is multiplied by the display size and divided by the client size, in whole numbers. A
// move's delta is taken from the last reported move, after scaling.
TEST_F(WinAPIEventProviderTest, MousePositionsScaleToTheDisplayModeAndPassUnscaledWithoutOne)
{
    // No display: client coordinates as they are.
    post(mouse(MessageType::MouseMove, 100, 50, 640, 360));
    post(mouse(MessageType::MouseMove, 110, 45, 640, 360));
    m_manager.update();
    ASSERT_EQ(m_recorder.mice.size(), 2u);
    EXPECT_EQ(m_recorder.mice[0].x, 100);
    EXPECT_EQ(m_recorder.mice[0].dx, 100); // from the start position 0, 0
    EXPECT_EQ(m_recorder.mice[1].x, 110);
    EXPECT_EQ(m_recorder.mice[1].y, 45);
    EXPECT_EQ(m_recorder.mice[1].dx, 10);
    EXPECT_EQ(m_recorder.mice[1].dy, -5);
    EXPECT_EQ(m_recorder.mice[1].action, MouseEvent::ActionMove);

    WindowHooks hooks;
    // Returning true tells the provider that a display mode exists and that both sizes are filled
    // in.
    hooks.getDisplayMode = [](uint32_t& w, uint32_t& h) {
        w = 1280;
        h = 720;
        return true;
    };
    setWindowHooks(hooks);
    // Clears the records but not the provider's last position, which stays at 110, 45. The first
    // case below counts from there: 640 - 110 = 530 and 360 - 45 = 315.
    m_recorder.mice.clear();
    struct Case {
        MessageType type;
        uint32_t button;
        int32_t x, y;
        uint32_t clientWidth, clientHeight;
        uint32_t control, action;
        int32_t ex, ey, edx, edy;
    };
    // In the second case 1 * 1280 / 3 gives 426 and 1 * 720 / 7 gives 102, both cut down. Button
    // events repeat their position as the delta and leave the remembered one alone, so the final
    // move counts from 426, 102: 5 - 426 = -421 and 5 - 102 = -97. A client size of 0 skips the
    // scaling, which would divide by it.
    const Case cases[] = {
        {MessageType::MouseMove, 0, 320, 180, 640, 360, 0, MouseEvent::ActionMove, 640, 360, 530, 315},
        {MessageType::MouseMove, 0, 1, 1, 3, 7, 0, MouseEvent::ActionMove, 426, 102, -214, -258}, // truncated
        {MessageType::ButtonDown, 0, 10, 20, 640, 360, 0, MouseEvent::ActionPress, 20, 40, 20, 40},
        {MessageType::ButtonUp, 0, 10, 20, 640, 360, 0, MouseEvent::ActionRelease, 20, 40, 20, 40},
        {MessageType::ButtonDown, 1, 0, 0, 640, 360, 1, MouseEvent::ActionPress, 0, 0, 0, 0},
        {MessageType::ButtonUp, 2, 639, 359, 640, 360, 2, MouseEvent::ActionRelease, 1278, 718, 1278, 718},
        {MessageType::MouseMove, 0, 5, 5, 0, 0, 0, MouseEvent::ActionMove, 5, 5, -421, -97}, // unknown client area
    };
    for (const Case& c : cases) {
        Message message = mouse(c.type, c.x, c.y, c.clientWidth, c.clientHeight);
        message.button = c.button;
        post(message);
    }
    m_manager.update();
    // Stops the test when the count is off, since the loop reads one record for each case.
    ASSERT_EQ(m_recorder.mice.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const MouseRecord& got = m_recorder.mice[i];
        EXPECT_EQ(got.control, cases[i].control) << i;
        EXPECT_EQ(got.action, cases[i].action) << i;
        EXPECT_EQ(got.x, cases[i].ex) << i;
        EXPECT_EQ(got.y, cases[i].ey) << i;
        EXPECT_EQ(got.dx, cases[i].edx) << i;
        EXPECT_EQ(got.dy, cases[i].edy) << i;
        EXPECT_EQ(got.wheel, 0) << i;
    }
}

// The sign of the delta picks the control: 5 for up, 6 for down and 0 for no movement. The delta
// is passed on whole, so -240 is one event and not two steps of 120.
TEST_F(WinAPIEventProviderTest, WheelStepsGiveDirectionAndDelta)
{
    for (const int32_t delta : {120, -240, 0}) {
        Message message = mouse(MessageType::Wheel, 30, 40, 100, 100);
        message.wheelDelta = delta;
        post(message);
    }
    m_manager.update();
    ASSERT_EQ(m_recorder.mice.size(), 3u);
    const uint32_t controls[] = {5, 6, 0};
    const int32_t deltas[] = {120, -240, 0};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(m_recorder.mice[i].action, MouseEvent::ActionWheel);
        EXPECT_EQ(m_recorder.mice[i].control, controls[i]);
        EXPECT_EQ(m_recorder.mice[i].wheel, deltas[i]);
        // The message carried 30, 40, but a wheel event reports no position and no movement.
        EXPECT_EQ(m_recorder.mice[i].x, 0);
        EXPECT_EQ(m_recorder.mice[i].dy, 0);
    }
}

// Close runs the game exit hook, then the tracking hook, then the stop handler, and raises the
// stop request. The process lives on, which is what lets the test look at the result.
TEST_F(WinAPIEventProviderTest, CloseRaisesTheStopRequestInsteadOfEndingTheProcess)
{
    std::vector<std::string> calls;
    WindowHooks hooks;
    hooks.gameExit = [&] { calls.push_back("game exit"); };
    hooks.trackingExit = [&] { calls.push_back("tracking exit"); };
    setWindowHooks(hooks);
    setStopHandler([&] { calls.push_back("stop"); });

    // Keeps what is printed during the close out of the test log; the text itself is not checked.
    testing::internal::CaptureStderr();
    post(MessageType::Close);
    // Queued behind the Close message to show that input arriving after it is thrown away.
    post(key(MessageType::KeyDown, 'B'));
    // One update is enough for both halves: the quit request is queued while Close is handled and
    // is read back before the update ends.
    m_manager.update();
    testing::internal::GetCapturedStderr();

    EXPECT_EQ(calls, (std::vector<std::string>{"game exit", "tracking exit", "stop"}));
    EXPECT_TRUE(isProgramStopRequested());
    // The quit request comes back through the queue as the quit event of the system device.
    ASSERT_EQ(m_recorder.systemCodes.size(), 1u);
    EXPECT_EQ(m_recorder.systemCodes[0], static_cast<uint32_t>(SystemEvent::CodeQuit));
    EXPECT_EQ(m_recorder.systemDevice, m_provider->getSystemDevice());
    // The window is gone: no more input from it.
    EXPECT_TRUE(m_recorder.keys.empty());
    EXPECT_EQ(WinAPIEventProvider::getCurrent(), nullptr);
}

// The hooks write into one list, so the test checks their order across hooks as well. Size and
// activation messages lead to different calls depending on what the display hooks answer at that
// moment.
TEST_F(WinAPIEventProviderTest, WindowStateMessagesReachTheDisplayHooks)
{
    std::vector<std::string> calls;
    // The hooks capture both flags by reference, so the provider sees the value they have when a
    // message is handled, not when it was posted.
    bool fullScreen = false;
    bool minimizedBySelf = false;
    WindowHooks hooks;
    hooks.resizeDisplay = [&](uint32_t w, uint32_t h) { calls.push_back("resize " + std::to_string(w) + "x" + std::to_string(h)); };
    hooks.onWindowMinimized = [&] { calls.push_back("minimized"); };
    hooks.onWindowRestored = [&] { calls.push_back("restored"); };
    hooks.isDisplayFullScreen = [&] { return fullScreen; };
    hooks.isDisplayMinimizedBySelf = [&] { return minimizedBySelf; };
    hooks.minimizeFullScreenDisplay = [&](bool minimize) { calls.push_back(minimize ? "fs minimize" : "fs restore"); };
    hooks.setDisplayActive = [&](bool active) { calls.push_back(active ? "active" : "inactive"); };
    hooks.changeDisplayMode = [&](uint32_t w, uint32_t h, bool fs) {
        calls.push_back("mode " + std::to_string(w) + "x" + std::to_string(h) + (fs ? " fs" : ""));
    };
    setWindowHooks(hooks);

    auto size = [](platform::window::SizeType type, uint32_t w, uint32_t h) {
        Message message;
        message.type = MessageType::Size;
        message.sizeType = type;
        message.width = w;
        message.height = h;
        return message;
    };
    auto activate = [](bool active) {
        Message message;
        message.type = MessageType::ActivateApp;
        message.active = active;
        return message;
    };
    post(size(platform::window::SizeType::Minimized, 0, 0));
    // Gives two calls, first the resize and then the restore notice, so the display has its new
    // size when it is told to go on.
    post(size(platform::window::SizeType::Restored, 800, 600));
    post(size(platform::window::SizeType::Maximized, 1920, 1080)); // changes nothing
    post(size(platform::window::SizeType::Restored, 800, 0));      // empty client area: nothing
    post(activate(false));
    post(activate(true));
    Message mode;
    mode.type = MessageType::SwitchMode;
    mode.width = 1024;
    mode.height = 768;
    mode.fullScreen = true;
    post(mode);
    // The queue must be worked off before fullScreen changes; otherwise the messages posted so far
    // would be handled as if the display were full screen.
    m_manager.update();
    fullScreen = true;
    post(activate(false));
    m_manager.update();
    fullScreen = false;
    minimizedBySelf = true;
    // A display that minimized itself is restored before it is set active, the mirror image of the
    // loss above, where it is minimized before it becomes inactive.
    post(activate(true));
    m_manager.update();

    EXPECT_EQ(calls, (std::vector<std::string>{"minimized", "resize 800x600", "restored", "inactive", "active",
                                               "mode 1024x768 fs", "fs minimize", "inactive", "fs restore", "active"}));
}

// The system device is added first and takes id 1, so the keyboards follow with 2 and 3. Control 0
// has a name too, although it is what keys without an engine code report. Mouse and system device
// offer no names, and the manager fills in its own text.
TEST_F(WinAPIEventProviderTest, KeyboardControlNames)
{
    const uint32_t first = m_provider->getKeyboardDevice(0)->getId();
    const uint32_t second = m_provider->getKeyboardDevice(1)->getId();
    EXPECT_EQ(first, 2u);
    EXPECT_EQ(second, 3u);
    EXPECT_STREQ(m_manager.getControlName(first, 32).getData(), "KEY_NAME_32");
    EXPECT_STREQ(m_manager.getControlName(second, 0).getData(), "KEY_NAME_0");
    EXPECT_STREQ(m_manager.getControlName(m_provider->getMouseDevice()->getId(), 1).getData(), "Unknown event");
    EXPECT_STREQ(m_manager.getControlName(m_provider->getSystemDevice()->getId(), 1).getData(), "Unknown event");
}

// --- Under a private virtual X server ------------------------------------------------------------

class WinAPIEventProviderXTest : public WinAPIEventProviderTest {
protected:
    // One server serves the whole suite, while each test opens its own window on it. If the start
    // fails, s_server becomes null, which SetUp() takes as the sign that there is no server, and
    // s_error holds the reason.
    static void SetUpTestSuite()
    {
        s_server = std::make_unique<platform::window::TestXServer>();
        // Repeats start after 60 ms and follow every 20 ms, so a key held for half a second repeats.
        if (!s_server->start(60, 20, 20000, s_error))
            s_server.reset();
    }
    static void TearDownTestSuite() { s_server.reset(); }

    void SetUp() override
    {
        // Without a server the tests are skipped on a developer's machine, but they fail when CI
        // is "true", so a broken setup there cannot pass unnoticed. Both macros return from
        // SetUp(), and the test body does not run.
        if (!s_server) {
            const char* ci = std::getenv("CI");
            if (ci != nullptr && std::strcmp(ci, "true") == 0)
                FAIL() << "cannot start the virtual X server under CI: " << s_error;
            GTEST_SKIP() << "no virtual X server: " << s_error;
        }
        WinAPIEventProviderTest::SetUp();
        ASSERT_TRUE(platform::window::openGameWindow(s_server->displayName().c_str(), "Input test", 320, 240));
        // Key input goes to the window that has the focus, so a test must not start typing before
        // the window has it.
        ASSERT_TRUE(platform::window::focusGameWindow(10000));
        // Opening and focusing the window leave messages of their own in the queue. They are
        // dropped here, so a test sees just the input it produces.
        platform::window::clearMessages();
        platform::window::setGameWindowActive(true);
    }

    // Runs xdotool against the private server; the command returns once the server has the input.
    static void drive(const std::string& arguments)
    {
        // DISPLAY is set for this one command, so the input goes to the private server and not to
        // the desktop the tests are run from.
        const std::string command = "DISPLAY=" + s_server->displayName() + " xdotool " + arguments + " >/dev/null 2>&1";
        // A failed assertion leaves this helper but not the test that called it, which goes on and
        // reports its own failures as well.
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        // The command returning means that the server has the input, not that the window layer has
        // read it; this call closes that gap before the queue is looked at.
        ASSERT_TRUE(platform::window::syncGameWindow());
    }

    // Takes every message the window produced so far.
    static std::vector<Message> drain()
    {
        // The queue is empty afterwards, so a caller that wants the provider to see these messages
        // has to post them again.
        std::vector<Message> messages;
        Message message;
        while (platform::window::peekMessage(message))
            messages.push_back(message);
        return messages;
    }

    static std::unique_ptr<platform::window::TestXServer> s_server;
    static std::string s_error;
};

// The class only declares the two static members; these lines give them storage.
std::unique_ptr<platform::window::TestXServer> WinAPIEventProviderXTest::s_server;
std::string WinAPIEventProviderXTest::s_error;

TEST_F(WinAPIEventProviderXTest, HeldKeyGivesOnePressAndOneReleaseOnBothKeyboards)
{
    // With a delay of 60 ms and a step of 20 ms, half a second leaves room for about (500 - 60) /
    // 20 = 22 repeats. The test asks for at least one, as the exact number depends on timing.
    drive("keydown a sleep 0.5 keyup a");
    const std::vector<Message> messages = drain();
    // The server did repeat the key: the window layer marks every repeat.
    int presses = 0;
    int repeats = 0;
    int releases = 0;
    for (const Message& message : messages) {
        if (message.type == MessageType::KeyDown) {
            EXPECT_EQ(message.virtualKey, static_cast<uint32_t>('A'));
            if (message.keyData & platform::window::kKeyDataPreviousDown)
                ++repeats;
            else
                ++presses;
        } else if (message.type == MessageType::KeyUp) {
            ++releases;
        }
    }
    EXPECT_EQ(presses, 1);
    EXPECT_GE(repeats, 1);
    EXPECT_EQ(releases, 1);

    // Puts the drained messages back in their old order, so the provider works on the very stream
    // that was counted above, repeats included.
    for (const Message& message : messages)
        platform::window::postMessage(message);
    m_manager.update();
    // One press and one release, each on two keyboards; the repeats have left no trace.
    ASSERT_EQ(m_recorder.keys.size(), 4u);
    const uint32_t users[] = {0, 1, 0, 1};
    const uint8_t values[] = {1, 1, 0, 0};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(m_recorder.keys[i].user, users[i]) << i;
        EXPECT_EQ(m_recorder.keys[i].control, 32u) << i;
        EXPECT_EQ(m_recorder.keys[i].value, values[i]) << i;
        EXPECT_EQ(m_recorder.keys[i].character, 'A') << i;
        // The mask cuts the key data down to the scan code, because the bits around it differ
        // between a press and a release.
        EXPECT_EQ(m_recorder.keys[i].keyData & platform::window::kKeyDataScanCodeMask, 0x1Eu) << i; // the A key's scan code
    }
}

TEST_F(WinAPIEventProviderXTest, KeysAndTheMouseOfTheWindowBecomeEvents)
{
    drive("key Up Return F5 comma");
    drive("mousemove --window " + std::to_string(platform::window::getGameWindowId()) + " 40 30");
    drive("click 3");
    m_manager.update();

    // Packs control and value into one number, so one comparison covers keys, order and direction.
    // F5 is 102 + 4 = 106, so its press is 213 and its release 212. Taking user 0 alone avoids
    // seeing each key twice.
    std::vector<uint32_t> controls;
    for (const KeyRecord& record : m_recorder.keys)
        if (record.user == 0)
            controls.push_back(record.control * 2 + record.value);
    EXPECT_EQ(controls, (std::vector<uint32_t>{1 * 2 + 1, 1 * 2, 5 * 2 + 1, 5 * 2, 106 * 2 + 1, 106 * 2, 17 * 2 + 1, 17 * 2}));

    // The pointer may cause further moves before the last one, so the three events that matter are
    // counted from the end of the list.
    ASSERT_GE(m_recorder.mice.size(), 3u);
    const MouseRecord& move = m_recorder.mice[m_recorder.mice.size() - 3];
    EXPECT_EQ(move.action, MouseEvent::ActionMove);
    EXPECT_EQ(move.x, 40); // no display: unscaled
    EXPECT_EQ(move.y, 30);
    const MouseRecord& press = m_recorder.mice[m_recorder.mice.size() - 2];
    const MouseRecord& release = m_recorder.mice.back();
    EXPECT_EQ(press.action, MouseEvent::ActionPress);
    // X button 3 arrives as control 2.
    EXPECT_EQ(press.control, 2u);
    EXPECT_EQ(release.action, MouseEvent::ActionRelease);
    // The click gave no coordinates, so the release carries the place where the pointer was left.
    EXPECT_EQ(release.x, 40);
}

// The same scaling with a real window, whose client size comes from the window layer: 100 * 640 /
// 320 = 200 and 60 * 480 / 240 = 120.
TEST_F(WinAPIEventProviderXTest, MouseScalesFromTheWindowSizeToTheDisplayMode)
{
    WindowHooks hooks;
    hooks.getDisplayMode = [](uint32_t& w, uint32_t& h) {
        w = 640;
        h = 480;
        return true;
    };
    setWindowHooks(hooks);
    drive("mousemove --window " + std::to_string(platform::window::getGameWindowId()) + " 100 60");
    m_manager.update();
    ASSERT_FALSE(m_recorder.mice.empty());
    EXPECT_EQ(m_recorder.mice.back().x, 200); // the window is 320x240
    EXPECT_EQ(m_recorder.mice.back().y, 120);
}

// A window that vanishes without a close request has to lead to the stop handler just as Close
// does.
TEST_F(WinAPIEventProviderXTest, AWindowDestroyedFromOutsideStopsTheProgramAndClosesCleanly)
{
    bool stopped = false;
    setStopHandler([&] { stopped = true; });
    // Another client destroys the window, as a window manager without the close protocol would.
    drive("windowclose " + std::to_string(platform::window::getGameWindowId()));
    testing::internal::CaptureStderr();
    // The handler runs inside this call, when the provider meets the loss of the window in the
    // queue.
    m_manager.update();
    // Closing the already destroyed window must not end the process through an X error.
    platform::window::closeGameWindow();
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(stopped);
    // After closing, the window layer must have forgotten the window, even though the server had
    // already destroyed it.
    EXPECT_FALSE(platform::window::hasGameWindow());
}

} // namespace
