/*
 * Scripted pad states go in at the platform layer, and the tests check which events come out at a
 * listener. The fixture installs its own pad source and puts a window provider and a pad provider
 * into one event manager; a test changes a pad or posts a window message, calls update() and reads
 * what the recorder kept. The window provider has to come first, because a focus message or device
 * change raises the poll-all flag that the pad provider reads in the same update. Pad connections,
 * that flag and the message queue live outside the fixture, so it resets them around a test.
 */
#include "kz/event/kzAnalogControlEvent.h"
#include "kz/event/kzDeviceInfo.h"
#include "kz/event/kzDigitalControlEvent.h"
#include "kz/event/kzEventListener.h"
#include "kz/event/kzEventManager.h"
#include "kz/input/kzWinAPIEventProvider.h"
#include "kz/input/kzXboxEventProvider.h"
#include "kz/input/kzXboxPads.h"
#include "kz/system/kzPlatformEvent.h"
#include "platform/pad/padState.h"
#include "platform/window/winMessages.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using namespace kz::event;
using platform::pad::PadState;
namespace button = platform::pad::button;

// Plain values copied out of an event and its device, so a test can look at them after update()
// has returned without holding on to either object.
struct PadEvent {
    uint32_t type;
    uint32_t user;
    uint32_t deviceClass;
    uint32_t control;
    int32_t value;
    uint8_t character;
};

// Keeps pad events in order of arrival. Events of keyboards, mice and system devices are dropped,
// so an empty list means that the pads were silent, not that nothing happened at all.
class PadRecorder : public EventListener {
public:
    bool onEvent(const Event& event) override
    {
        // The null test has to stand first, since the class is read through the device pointer.
        if (event.m_device == nullptr || event.m_device->getClass() != DeviceInfo::ClassGamepad)
            return true;
        // The last three fields stay 0 for an event that is neither digital, analog nor a platform
        // event.
        PadEvent record{event.m_type, event.m_device->getUser(), event.m_device->getClass(), 0, 0, 0};
        if (event.m_type == Event::TypeDigitalControl) {
            const auto& digital = static_cast<const DigitalControlEvent&>(event);
            record.control = digital.m_controlId;
            record.value = digital.m_value;
            record.character = digital.m_character;
        } else if (event.m_type == Event::TypeAnalogControl) {
            const auto& analog = static_cast<const AnalogControlEvent&>(event);
            record.control = analog.m_controlId;
            record.value = analog.m_value;
        } else if (const auto* platform = dynamic_cast<const kz::system::PlatformEvent*>(&event)) {
            // The sub-kind stands in the control's place.
            record.control = platform->m_subKind;
            record.value = static_cast<int32_t>(platform->m_value);
        }
        events.push_back(record);
        return true;
    }

    // Returns a copy in arrival order, so the result stays valid when a test clears the recorder
    // afterwards.
    std::vector<PadEvent> digital(uint32_t user) const
    {
        std::vector<PadEvent> out;
        for (const PadEvent& e : events)
            if (e.type == Event::TypeDigitalControl && e.user == user)
                out.push_back(e);
        return out;
    }
    std::vector<PadEvent> analog(uint32_t user) const
    {
        std::vector<PadEvent> out;
        for (const PadEvent& e : events)
            if (e.type == Event::TypeAnalogControl && e.user == user)
                out.push_back(e);
        return out;
    }

    std::vector<PadEvent> events;
};

class GamePadProviderTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The previous source is kept because TearDown() must put it back: m_pads dies with the
        // fixture, and the pad layer would be left pointing at it.
        m_previousSource = platform::pad::setPadSource(&m_pads);
        resetXboxPads();
        platform::window::clearMessages();
        platform::window::setGameWindowActive(true);
        m_windows = new WinAPIEventProvider(-1);
        m_provider = new XboxEventProvider();
        // The order of these two calls also fixes the device ids: the Windows provider takes 1 to
        // 4 and the pad provider 5 to 10, which DevicesAndControlNames relies on. From here on the
        // manager owns both objects.
        ASSERT_TRUE(m_manager.addProvider(m_windows));
        ASSERT_TRUE(m_manager.addProvider(m_provider));
        m_manager.addListener(&m_recorder, Event::kAllTypes);
    }

    void TearDown() override
    {
        // Deletes the providers while the scripted source is still installed, so the real pad
        // source is not back in place until they are gone.
        m_manager.deleteProviders();
        platform::pad::setPadSource(m_previousSource);
        resetXboxPads();
        platform::window::clearMessages();
        platform::window::setGameWindowActive(true);
    }

    void postWindowMessage(platform::window::MessageType type)
    {
        platform::window::Message message;
        message.type = type;
        platform::window::postMessage(message);
    }

    // Plugs the pad in and lets the next update find it, as the focus message does.
    void plugIn(unsigned pad, const PadState& state)
    {
        // Setting a state also connects the slot, so a pad with nothing pressed is still a pad
        // that answers.
        m_pads.setState(pad, state);
        // Without the flag the provider does not read a slot that it holds as unconnected, and the
        // new pad would go unnoticed.
        setPollAllXboxPads(true);
    }

    platform::pad::ScriptedPadSource m_pads;
    platform::pad::PadSource* m_previousSource = nullptr;
    EventManager m_manager;
    // Both pointers are borrowed from the manager, which frees the objects in deleteProviders().
    WinAPIEventProvider* m_windows = nullptr;
    XboxEventProvider* m_provider = nullptr;
    PadRecorder m_recorder;
};

// Sets the buttons, the triggers and the left stick; the right stick keeps the defaults of
// PadState.
PadState stateWith(uint16_t buttons, uint8_t leftTrigger = 0, uint8_t rightTrigger = 0, int16_t lx = 0, int16_t ly = 0)
{
    PadState state;
    state.buttons = buttons;
    state.leftTrigger = leftTrigger;
    state.rightTrigger = rightTrigger;
    state.thumbLX = lx;
    state.thumbLY = ly;
    return state;
}

// Fixes the control numbers and thresholds. A trigger counts as pressed above 32 and a stick
// direction beyond 16384 either way, with the limit itself not pressed. A d-pad direction sets its
// own control and the matching stick control, so up gives 18 and 14.
TEST_F(GamePadProviderTest, PadTableThresholdsAndButtons)
{
    struct Case {
        const char* what;
        PadState state;
        // A set, so the order in which the presses arrive is not part of the check.
        std::set<uint32_t> pressed;
    };
    const Case cases[] = {
        {"nothing", stateWith(0), {}},
        {"left trigger at 32 is not pressed", stateWith(0, 32), {}},
        {"left trigger past 32", stateWith(0, 33), {1}},
        {"right trigger full", stateWith(0, 0, 255), {2}},
        {"start", stateWith(button::Start), {3}},
        {"back", stateWith(button::Back), {4}},
        {"shoulders", stateWith(button::LeftShoulder | button::RightShoulder), {5, 6}},
        {"Y X B A", stateWith(button::Y | button::X | button::B | button::A), {7, 8, 9, 10}},
        {"thumbs", stateWith(button::LeftThumb | button::RightThumb), {11, 12}},
        {"stick up at 16384 is not up", stateWith(0, 0, 0, 0, 16384), {}},
        {"stick fully up", stateWith(0, 0, 0, 0, 32767), {14}},
        {"stick just past up", stateWith(0, 0, 0, 0, 16385), {14}},
        {"stick down at -16384 is not down", stateWith(0, 0, 0, 0, -16384), {}},
        {"stick fully down", stateWith(0, 0, 0, 0, -32768), {15}},
        {"stick left", stateWith(0, 0, 0, -16385, 0), {16}},
        {"stick right", stateWith(0, 0, 0, 16385, 0), {17}},
        {"dpad up sets both", stateWith(button::DpadUp), {14, 18}},
        {"dpad down sets both", stateWith(button::DpadDown), {15, 19}},
        {"dpad left sets both", stateWith(button::DpadLeft), {16, 20}},
        {"dpad right sets both", stateWith(button::DpadRight), {17, 21}},
        {"dpad up and stick up", stateWith(button::DpadUp, 0, 0, 0, 20000), {14, 18}},
    };
    for (const Case& c : cases) {
        resetXboxPads();
        m_recorder.events.clear();
        // A fresh provider per case, so that nothing was sent before.
        m_manager.deleteProviders();
        // The Windows provider went away with deleteProviders() too, so in this test the poll-all
        // flag comes from plugIn() and not from a window message.
        m_provider = new XboxEventProvider();
        ASSERT_TRUE(m_manager.addProvider(m_provider));
        // Pad 1 rather than pad 0, so that a wrong user number shows up; the check below that user
        // 0 got nothing depends on it.
        plugIn(1, c.state);
        m_manager.update();

        std::set<uint32_t> pressed;
        for (const PadEvent& e : m_recorder.digital(1)) {
            EXPECT_EQ(e.value, 1) << c.what;
            // The character is the same 63 for whichever control was pressed.
            EXPECT_EQ(e.character, 63) << c.what;
            pressed.insert(e.control);
        }
        EXPECT_EQ(pressed, c.pressed) << c.what;
        EXPECT_TRUE(m_recorder.digital(0).empty()) << c.what;

        const std::vector<PadEvent> analog = m_recorder.analog(1);
        // Six axis events come even when the pad is at rest, as in the first case. The assertion
        // stops the test here because the loop below indexes all six.
        ASSERT_EQ(analog.size(), 6u) << c.what;
        // Listed in control order: index i is control 22 + i, so the left stick is 22 and 23 and
        // the right trigger 27. A full right trigger therefore gives digital control 2 and also
        // the value 255 on 27.
        const int32_t expected[6] = {c.state.thumbLX, c.state.thumbLY, c.state.thumbRX, c.state.thumbRY,
                                     c.state.leftTrigger, c.state.rightTrigger};
        for (uint32_t i = 0; i < 6; ++i) {
            EXPECT_EQ(analog[i].control, 22 + i) << c.what;
            EXPECT_EQ(analog[i].value, expected[i]) << c.what;
        }
    }
}

// Digital controls are reported on change and axes on each update: three updates with A held give
// one press and 3 * 6 = 18 axis events.
TEST_F(GamePadProviderTest, HeldButtonPressesOnceAndReleasesOnceWhileAxesReportEveryTick)
{
    plugIn(0, stateWith(button::A));
    m_manager.update();
    m_manager.update();
    m_manager.update();
    std::vector<PadEvent> digital = m_recorder.digital(0);
    ASSERT_EQ(digital.size(), 1u);
    EXPECT_EQ(digital[0].control, 10u);
    EXPECT_EQ(digital[0].value, 1);
    EXPECT_EQ(m_recorder.analog(0).size(), 18u);
    EXPECT_TRUE(isXboxPadConnected(0));
    // The flag is a one-time request: the updates have taken it down again, while the pad that was
    // found stays polled.
    EXPECT_FALSE(getPollAllXboxPads());

    m_recorder.events.clear();
    // The pad stays connected with nothing pressed, so just the held button is released. A call to
    // disconnect() would release all 22 controls instead.
    m_pads.setState(0, stateWith(0));
    m_manager.update();
    digital = m_recorder.digital(0);
    ASSERT_EQ(digital.size(), 1u);
    EXPECT_EQ(digital[0].control, 10u);
    EXPECT_EQ(digital[0].value, 0);
}

// The read count tells whether the provider touched a slot at all: a connected pad is read on each
// update, an empty slot just when the poll-all flag is up.
TEST_F(GamePadProviderTest, PadsAreFoundOnlyAfterFocusOrADeviceChange)
{
    m_pads.setState(2, stateWith(button::B));
    m_manager.update();
    EXPECT_EQ(m_pads.getReadCount(2), 0u);
    EXPECT_FALSE(isXboxPadConnected(2));
    EXPECT_TRUE(m_recorder.events.empty());

    // The focus message sets the poll-all flag on the Windows provider's turn of the same update.
    postWindowMessage(platform::window::MessageType::SetFocus);
    m_manager.update();
    EXPECT_TRUE(isXboxPadConnected(2));
    ASSERT_EQ(m_recorder.digital(2).size(), 1u);
    // The empty slots were looked at once, then no more.
    EXPECT_EQ(m_pads.getReadCount(3), 1u);
    m_manager.update();
    EXPECT_EQ(m_pads.getReadCount(3), 1u);

    // A pad plugged in later is found after the next device change.
    m_pads.setState(3, stateWith(button::Y));
    m_manager.update();
    EXPECT_FALSE(isXboxPadConnected(3));
    // The Windows provider notices this on its next turn and raises the poll-all flag, as a focus
    // message would. The new state of slot 3 alone was not enough, as the update before shows.
    m_pads.signalDeviceChange();
    m_manager.update();
    EXPECT_TRUE(isXboxPadConnected(3));
    ASSERT_EQ(m_recorder.digital(3).size(), 1u);
    EXPECT_EQ(m_recorder.digital(3)[0].control, 7u);
}

// Losing focus sends a zero for each of the 22 digital controls and six axes, held or not, and
// marks the pad as not connected. What the pad was holding is still remembered, which decides what
// is reported once focus is back.
TEST_F(GamePadProviderTest, FocusLossReleasesEverythingOnceAndPausesThePad)
{
    plugIn(0, stateWith(button::A | button::DpadUp, 200, 0, 30000, 0));
    m_manager.update();
    ASSERT_TRUE(isXboxPadConnected(0));
    // Drops the presses from plugging in, so the counts below cover the focus loss alone.
    m_recorder.events.clear();
    const unsigned readsBefore = m_pads.getReadCount(0);

    postWindowMessage(platform::window::MessageType::KillFocus);
    m_manager.update();
    const std::vector<PadEvent> digital = m_recorder.digital(0);
    const std::vector<PadEvent> analog = m_recorder.analog(0);
    ASSERT_EQ(digital.size(), 22u);
    ASSERT_EQ(analog.size(), 6u);
    for (uint32_t i = 0; i < 22; ++i) {
        EXPECT_EQ(digital[i].control, i);
        EXPECT_EQ(digital[i].value, 0);
    }
    for (uint32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(analog[i].control, 22 + i);
        EXPECT_EQ(analog[i].value, 0);
    }
    EXPECT_FALSE(isXboxPadConnected(0));
    // The slot is read one more time during the update that handles the loss, and then left alone
    // until focus returns.
    EXPECT_EQ(m_pads.getReadCount(0), readsBefore + 1);

    // Not polled again while the window is away.
    m_recorder.events.clear();
    m_manager.update();
    m_manager.update();
    EXPECT_TRUE(m_recorder.events.empty());
    EXPECT_EQ(m_pads.getReadCount(0), readsBefore + 1);

    // Back in focus: still-held buttons are not reported again, the axes resume.
    postWindowMessage(platform::window::MessageType::SetFocus);
    m_manager.update();
    EXPECT_TRUE(isXboxPadConnected(0));
    EXPECT_TRUE(m_recorder.digital(0).empty());
    EXPECT_EQ(m_recorder.analog(0).size(), 6u);

    // Their release is.
    m_recorder.events.clear();
    // The remembered buttons are let go now. The trigger at 200 is control 1, A is 10, d-pad up is
    // 14 and 18, and the stick at 30000 is 17, which makes up the set expected below.
    m_pads.setState(0, stateWith(0));
    m_manager.update();
    std::set<uint32_t> released;
    for (const PadEvent& e : m_recorder.digital(0)) {
        EXPECT_EQ(e.value, 0);
        released.insert(e.control);
    }
    EXPECT_EQ(released, (std::set<uint32_t>{1, 10, 14, 17, 18}));
}

// An unplugged pad gets the same full release as a focus loss, 22 digital and six axis zeros. The
// next update is silent because the slot is no longer polled.
TEST_F(GamePadProviderTest, UnpluggedPadReleasesOnceAndIsForgotten)
{
    plugIn(3, stateWith(button::X));
    m_manager.update();
    ASSERT_TRUE(isXboxPadConnected(3));
    m_recorder.events.clear();
    m_pads.disconnect(3);
    m_manager.update();
    EXPECT_EQ(m_recorder.digital(3).size(), 22u);
    EXPECT_EQ(m_recorder.analog(3).size(), 6u);
    EXPECT_FALSE(isXboxPadConnected(3));
    m_recorder.events.clear();
    m_manager.update();
    EXPECT_TRUE(m_recorder.events.empty());
    EXPECT_FALSE(isXboxPadConnected(7)); // out of range reads as not connected
}

// A pad that the pad source starts or stops answering for is one connection event of its device
// (sub-kind 0 connected, 1 disconnected); the window's focus changes nothing of that.
TEST_F(GamePadProviderTest, ThePadSourcesAnswerIsTheConnectionEventAndFocusIsNot)
{
    // Returns pairs of user and sub-kind and then empties the recorder, so a call covers just what
    // happened since the call before it.
    const auto connections = [this] {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (const PadEvent& e : m_recorder.events)
            if (e.type == kz::system::PlatformEvent::kTypeController)
                out.push_back({e.user, e.control});
        m_recorder.events.clear();
        return out;
    };
    using Changes = std::vector<std::pair<uint32_t, uint32_t>>;
    plugIn(1, stateWith(0));
    m_manager.update();
    EXPECT_EQ(connections(), (Changes{{1, 0}}));
    m_manager.update();
    EXPECT_EQ(connections(), Changes{});

    postWindowMessage(platform::window::MessageType::KillFocus);
    // The loss gets an update of its own, so the pad is really dropped and then found again; the
    // test needs both steps to show that neither counts as a connection change.
    m_manager.update();
    postWindowMessage(platform::window::MessageType::SetFocus);
    m_manager.update();
    m_manager.update();
    EXPECT_EQ(connections(), Changes{}) << "focus moves are no connection changes";

    m_pads.disconnect(1);
    m_manager.update();
    // A second update shows that the disconnection is reported once and not repeated while the
    // slot stays empty.
    m_manager.update();
    EXPECT_EQ(connections(), (Changes{{1, 1}}));
    plugIn(1, stateWith(button::A));
    m_manager.update();
    EXPECT_EQ(connections(), (Changes{{1, 0}}));
}

TEST_F(GamePadProviderTest, DevicesAndControlNames)
{
    // The Windows provider came first: system, two keyboards, mouse. Then this provider's system
    // device, four pads and its mouse.
    const DeviceInfo* system = m_provider->getSystemDevice();
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->getId(), 5u);
    for (uint32_t pad = 0; pad < kXboxPadCount; ++pad) {
        const DeviceInfo* device = m_provider->getPadDevice(pad);
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->getClass(), DeviceInfo::ClassGamepad);
        EXPECT_EQ(device->getUser(), pad);
        // Ports 0 and 1 belong to the two keyboards, so pad 0 sits on port 2 and pad 3 on port 5.
        EXPECT_EQ(device->getPort(), pad + 2);
        EXPECT_EQ(device->getId(), 6 + pad);
        EXPECT_EQ(m_manager.getDevice(device->getId()), device);
    }
    EXPECT_EQ(m_provider->getMouseDevice()->getId(), 10u);
    EXPECT_EQ(m_provider->getKeyboardDevice()->getId(), 0u); // never added

    kz::String name;
    // Device id 0 matches this provider's own keyboard, which was not added to the manager and so
    // has no id yet. Key names are answered for it, while the pads have none.
    EXPECT_TRUE(m_provider->getControlName(0, 5, name));
    EXPECT_STREQ(name.getData(), "KEY_NAME_5");
    EXPECT_FALSE(m_provider->getControlName(m_provider->getPadDevice(0)->getId(), 10, name));
    // When no provider knows a name, the manager puts this text in its place.
    EXPECT_STREQ(m_manager.getControlName(m_provider->getPadDevice(0)->getId(), 10).getData(), "Unknown event");

    // Vibration through the pad layer reaches the pad; the force-feedback entry does nothing.
    plugIn(0, stateWith(0));
    m_manager.update();
    EXPECT_TRUE(platform::pad::setVibration(0, 100, 200));
    // The values 100 and 200 set before must survive this call.
    m_provider->setEffect(0, 1, 0.5f, 0.5f);
    uint16_t left = 0, right = 0;
    m_pads.getVibration(0, left, right);
    EXPECT_EQ(left, 100);
    EXPECT_EQ(right, 200);

    // Removing a provider takes its devices out of the manager and hands the object back to the
    // caller. It must be deleted here, since deleteProviders() in TearDown() no longer knows it.
    m_manager.removeProvider(m_provider);
    EXPECT_EQ(m_manager.getDevice(6), nullptr);
    delete m_provider;
    m_provider = nullptr;
}

} // namespace
