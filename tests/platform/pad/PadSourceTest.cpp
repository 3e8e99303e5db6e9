/*
 * Checks both ways of feeding pads to the program: a scripted source whose states are set by the
 * test, and the evdev source that reads a device folder. The translation from kernel events to pad
 * state is tested without a device by calling applyEvdevEvent with made-up axis ranges. That
 * function changes the given state in place and answers whether anything changed.
 */
#include "platform/pad/padEvdev.h"
#include "platform/pad/padState.h"

#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <linux/input.h>

#include <fstream>

namespace {

using namespace platform::pad;

TEST(ScriptedPadSource, PadsConnectReportAndDisconnect)
{
    ScriptedPadSource source;
    PadState state;
    EXPECT_FALSE(source.getState(0, state));
    EXPECT_FALSE(source.setVibration(0, 1, 2)); // not connected

    PadState pushed;
    pushed.buttons = button::A | button::DpadUp;
    pushed.leftTrigger = 200;
    pushed.thumbLY = -32768;
    source.setState(2, pushed);
    ASSERT_TRUE(source.getState(2, state));
    EXPECT_EQ(state.buttons, pushed.buttons);
    EXPECT_EQ(state.leftTrigger, 200);
    EXPECT_EQ(state.thumbLY, -32768);
    const std::uint32_t firstPacket = state.packetNumber;
    source.setState(2, pushed);
    ASSERT_TRUE(source.getState(2, state));
    // Pushing the same state again still counts as a new packet, so readers cannot take an equal
    // packet number to mean merely equal buttons.
    EXPECT_NE(state.packetNumber, firstPacket);

    EXPECT_TRUE(source.setVibration(2, 1000, 65535));
    std::uint16_t left = 0, right = 0;
    source.getVibration(2, left, right);
    EXPECT_EQ(left, 1000);
    EXPECT_EQ(right, 65535);

    source.disconnect(2);
    EXPECT_FALSE(source.getState(2, state));
    // Pad 2 was asked three times, and the last question, after the disconnect, counts although it
    // failed.
    EXPECT_EQ(source.getReadCount(2), 3u);
    // Valid pad numbers end at kMaxPads - 1.
    EXPECT_FALSE(source.getState(kMaxPads, state));

    // Setting a state and disconnecting do not raise the device change by themselves; only
    // signalDeviceChange does. Taking it clears it, so the second take is false.
    EXPECT_FALSE(source.takeDeviceChange());
    source.signalDeviceChange();
    EXPECT_TRUE(source.takeDeviceChange());
    EXPECT_FALSE(source.takeDeviceChange());
}

TEST(ScriptedPadSource, ReplacesTheProcessSourceAndGivesItBack)
{
    ScriptedPadSource source;
    PadState pushed;
    pushed.buttons = button::Start;
    source.setState(1, pushed);
    // The process keeps using the given object, which lives in this test's frame, so the previous
    // source must be put back before the test ends.
    PadSource* previous = setPadSource(&source);
    PadState state;
    EXPECT_TRUE(getState(1, state));
    EXPECT_EQ(state.buttons, button::Start);
    EXPECT_TRUE(setVibration(1, 5, 6));
    EXPECT_EQ(&getPadSource(), &source);
    setPadSource(previous);
    EXPECT_NE(&getPadSource(), &source);
}

// One kernel event and the state it must produce from a default pad. The packet number is not
// taken from expected but derived from changed.
struct EventCase {
    const char* what;
    std::uint16_t type;
    std::uint16_t code;
    std::int32_t value;
    bool changed;
    PadState expected;
};

// Starts from a default state and applies the edit, so a table row names only the fields that
// differ. Lambdas passed here must capture nothing, or they would not convert to the function
// pointer.
PadState with(void (*edit)(PadState&))
{
    PadState state;
    edit(state);
    return state;
}

TEST(EvdevEvents, KernelEventsBecomePadState)
{
    // The ranges differ on purpose, so that scaling is tested and not just copying: sticks with 0
    // to 255 must spread over -32768 to 32767, and a trigger with 0 to 1023 must shrink to 0 to
    // 255.
    EvdevAxes axes;
    axes.range[AxisLeftX] = {-32768, 32767};
    axes.range[AxisLeftY] = {-32768, 32767};
    axes.range[AxisRightX] = {0, 255};
    axes.range[AxisRightY] = {0, 255};
    axes.range[AxisLeftTrigger] = {0, 1023};
    axes.range[AxisRightTrigger] = {0, 255};

    // The kernel reports a stick pushed up as negative while the pad state has up as positive, so
    // the vertical axis is flipped: -32768 becomes 32767, the end of the range, and 32767 becomes
    // -32768. A value past the range is clamped, so 4000 on a 0 to 255 axis reads as 255. The
    // trigger's 128 of 255 stays 128.
    const EventCase cases[] = {
        {"A down", EV_KEY, BTN_A, 1, true, with([](PadState& s) { s.buttons = button::A; })},
        {"Y down", EV_KEY, BTN_Y, 1, true, with([](PadState& s) { s.buttons = button::Y; })},
        {"select is back", EV_KEY, BTN_SELECT, 1, true, with([](PadState& s) { s.buttons = button::Back; })},
        {"thumb", EV_KEY, BTN_THUMBR, 1, true, with([](PadState& s) { s.buttons = button::RightThumb; })},
        {"up, already up", EV_KEY, BTN_A, 0, false, PadState()},
        {"unknown key", EV_KEY, KEY_A, 1, false, PadState()},
        {"left stick full right", EV_ABS, ABS_X, 32767, true, with([](PadState& s) { s.thumbLX = 32767; })},
        {"left stick full left", EV_ABS, ABS_X, -32768, true, with([](PadState& s) { s.thumbLX = -32768; })},
        {"left stick pushed up", EV_ABS, ABS_Y, -32768, true, with([](PadState& s) { s.thumbLY = 32767; })},
        {"left stick pulled down", EV_ABS, ABS_Y, 32767, true, with([](PadState& s) { s.thumbLY = -32768; })},
        {"right stick 0..255 far left", EV_ABS, ABS_RX, 0, true, with([](PadState& s) { s.thumbRX = -32768; })},
        {"right stick 0..255 far right", EV_ABS, ABS_RX, 255, true, with([](PadState& s) { s.thumbRX = 32767; })},
        {"value past the range clamps", EV_ABS, ABS_RX, 4000, true, with([](PadState& s) { s.thumbRX = 32767; })},
        {"trigger 0..1023 full", EV_ABS, ABS_Z, 1023, true, with([](PadState& s) { s.leftTrigger = 255; })},
        {"trigger half", EV_ABS, ABS_RZ, 128, true, with([](PadState& s) { s.rightTrigger = 128; })},
        {"hat up", EV_ABS, ABS_HAT0Y, -1, true, with([](PadState& s) { s.buttons = button::DpadUp; })},
        {"hat right", EV_ABS, ABS_HAT0X, 1, true, with([](PadState& s) { s.buttons = button::DpadRight; })},
        {"digital trigger ignored when analog", EV_KEY, BTN_TL2, 1, false, PadState()},
        {"sync report", EV_SYN, SYN_REPORT, 0, false, PadState()},
    };
    for (const EventCase& c : cases) {
        // Each case starts from a fresh state, so the packet number ends at 1 after a change and
        // stays 0 otherwise.
        PadState state;
        EXPECT_EQ(applyEvdevEvent(state, axes, c.type, c.code, c.value), c.changed) << c.what;
        EXPECT_EQ(state.buttons, c.expected.buttons) << c.what;
        EXPECT_EQ(state.thumbLX, c.expected.thumbLX) << c.what;
        EXPECT_EQ(state.thumbLY, c.expected.thumbLY) << c.what;
        EXPECT_EQ(state.thumbRX, c.expected.thumbRX) << c.what;
        EXPECT_EQ(state.leftTrigger, c.expected.leftTrigger) << c.what;
        EXPECT_EQ(state.rightTrigger, c.expected.rightTrigger) << c.what;
        EXPECT_EQ(state.packetNumber, c.changed ? 1u : 0u) << c.what;
    }
}

TEST(EvdevEvents, HatReleaseAndDigitalTriggers)
{
    EvdevAxes axes;
    // Without analog triggers the trigger button drives the value itself, 255 when pressed and 0
    // when released. With analog ones the table above expects the same kind of key to be ignored.
    axes.analogTriggers = false;
    PadState state;
    applyEvdevEvent(state, axes, EV_ABS, ABS_HAT0X, -1);
    EXPECT_EQ(state.buttons, button::DpadLeft);
    // A hat sends no separate release for each direction; the axis returning to 0 has to clear the
    // direction set before.
    applyEvdevEvent(state, axes, EV_ABS, ABS_HAT0X, 0);
    EXPECT_EQ(state.buttons, 0);
    applyEvdevEvent(state, axes, EV_KEY, BTN_TR2, 1);
    EXPECT_EQ(state.rightTrigger, 255);
    applyEvdevEvent(state, axes, EV_KEY, BTN_TR2, 0);
    EXPECT_EQ(state.rightTrigger, 0);
    // A degenerate range from a broken device reads centred instead of dividing by zero.
    axes.range[AxisLeftX] = {5, 5};
    applyEvdevEvent(state, axes, EV_ABS, ABS_X, 5);
    EXPECT_EQ(state.thumbLX, 0);
}

TEST(EvdevPadSource, FolderWithoutPadsReportsNothingConnectedAndSeesNewDevices)
{
    zvtest::ScratchFolder folder("pads");
    EvdevPadSource source(folder.path());
    // This first look also fixes what later looks are compared with, so it has to come before the
    // file is created.
    EXPECT_FALSE(source.takeDeviceChange()); // first look: nothing there
    PadState state;
    for (unsigned pad = 0; pad < kMaxPads; ++pad)
        EXPECT_FALSE(source.getState(pad, state));
    EXPECT_FALSE(source.setVibration(0, 1, 1));

    // A node that is no input device appears: a change, but still no pad.
    std::ofstream(folder.root() / "event0") << "not a device";
    EXPECT_TRUE(source.takeDeviceChange());
    // The change is reported once. The file is still there, but it is no longer new.
    EXPECT_FALSE(source.takeDeviceChange());
    EXPECT_FALSE(source.getState(0, state));
}

} // namespace
