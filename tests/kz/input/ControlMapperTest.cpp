/*
 * Feeds key, pad and mouse events through an EventManager into a GameControlMapper and checks the
 * state it keeps for each user and control. An event's device id and code select the bound
 * controls, and the device's user selects whose values and flags change. Values follow the latest
 * event, while pressed and released flags stay set until they are cleared. The tests also cover
 * listeners, edits to the bindings, key repeat against a clock the test sets by hand, and the node
 * tree that describes a control's bindings.
 */
#include "kz/input/kzGameControlMapper.h"

#include "kz/base/kzDBNode.h"
#include "kz/event/kzAnalogControlEvent.h"
#include "kz/event/kzDeviceInfo.h"
#include "kz/event/kzDigitalControlEvent.h"
#include "kz/event/kzEventManager.h"
#include "kz/event/kzMouseEvent.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using kz::controls::GameControlEvent;
using kz::controls::GameControlEventListener;
using kz::controls::GameControlMapper;
using kz::event::AnalogControlEvent;
using kz::event::DeviceInfo;
using kz::event::DigitalControlEvent;
using kz::event::Event;
using kz::event::EventManager;
using kz::event::MouseEvent;

namespace {

// Logs the control and the source event's type for each call. The action runs after the logging
// and still inside the delivery, so a test can change the mapper in the middle of an event.
class RecordingControls : public GameControlEventListener {
public:
    void onGameControlEvent(const GameControlEvent& event) override
    {
        m_controls.push_back(event.m_gameControl);
        m_types.push_back(event.m_event->m_type);
        if (m_action)
            m_action();
    }
    std::vector<uint32_t> m_controls;
    std::vector<uint32_t> m_types;
    std::function<void()> m_action;
};

// Devices registered with their own event manager, the mapper listening to all of it.

} // namespace

class ControlMapperTest : public testing::Test {
protected:
    // Registers the devices before any test reads an m_id to bind with. The mapper reads its time
    // from m_now, so time moves only when a test changes that field.
    void SetUp() override
    {
        m_events.addDevice(&m_keyboard0);
        m_events.addDevice(&m_keyboard1);
        m_events.addDevice(&m_pad);
        m_events.addDevice(&m_mouse);
        m_events.addListener(&m_mapper, Event::kAllTypes);
        m_mapper.setEventOperator(&m_events);
        m_mapper.setClock([this]() { return m_now; });
    }

    // The event is delivered before postEvent returns, which is why tests can read the mapper on
    // the next line.
    void key(const DeviceInfo& device, uint32_t code, bool down)
    {
        m_events.postEvent(DigitalControlEvent(&device, code, down ? 1 : 0, 'A', 255, 0));
    }

    EventManager m_events;
    // The second argument is the user: keyboard 1 acts for user 1 and the other three devices for
    // user 0.
    DeviceInfo m_keyboard0{DeviceInfo::ClassKeyboard, 0, 0};
    DeviceInfo m_keyboard1{DeviceInfo::ClassKeyboard, 1, 1};
    DeviceInfo m_pad{DeviceInfo::ClassGamepad, 0, 2};
    DeviceInfo m_mouse{DeviceInfo::ClassMouse, 0, 0};
    GameControlMapper m_mapper;
    uint32_t m_now = 0;
};

TEST_F(ControlMapperTest, KeysSetTheirBoundControls)
{
    // Key 5 drives controls 1 and 2; control 3 follows keys 6 and 7.
    m_mapper.bind(1, m_keyboard0.m_id, 5);
    m_mapper.bind(2, m_keyboard0.m_id, 5);
    m_mapper.bind(3, m_keyboard0.m_id, 6);
    m_mapper.bind(3, m_keyboard0.m_id, 7);

    key(m_keyboard0, 5, true);
    EXPECT_EQ(m_mapper.getValue(0, 1), 1);
    EXPECT_EQ(m_mapper.getValue(0, 2), 1);
    EXPECT_TRUE(m_mapper.wasPressed(0, 1));
    EXPECT_TRUE(m_mapper.wasPressed(0, 2));

    // Control 3 follows whichever key reported last. Key 7's release sets it to 0 though key 6 is
    // still down, and both flags stay set.
    key(m_keyboard0, 6, true);
    key(m_keyboard0, 7, false);
    EXPECT_EQ(m_mapper.getValue(0, 3), 0);
    EXPECT_TRUE(m_mapper.wasPressed(0, 3));
    EXPECT_TRUE(m_mapper.wasReleased(0, 3));

    // A release reads 0 and "released" until the flags are cleared.
    key(m_keyboard0, 5, false);
    // Needed for the check below: the press of key 5 set a flag that its release did not remove.
    m_mapper.clearPressed();
    EXPECT_EQ(m_mapper.getValue(0, 1), 0);
    EXPECT_TRUE(m_mapper.wasReleased(0, 1));
    EXPECT_FALSE(m_mapper.wasPressed(0, 1));
    m_mapper.clearReleased();
    EXPECT_FALSE(m_mapper.wasReleased(0, 1));

    // Reading changes nothing; out-of-range reads answer 0.
    EXPECT_EQ(m_mapper.getValue(4, 1), 0);
    EXPECT_EQ(m_mapper.getValue(0, 256), 0);
    EXPECT_FALSE(m_mapper.wasPressed(7, 1));
}

TEST_F(ControlMapperTest, EventsChangeOnlyTheirDevicesUser)
{
    m_mapper.bind(10, m_keyboard0.m_id, 5);
    m_mapper.bind(10, m_keyboard1.m_id, 5);
    // Both keyboards bind code 5 to control 10, so the device alone decides that user 1 changes
    // and user 0 does not.
    key(m_keyboard1, 5, true);
    EXPECT_EQ(m_mapper.getValue(1, 10), 1);
    EXPECT_TRUE(m_mapper.wasPressed(1, 10));
    EXPECT_EQ(m_mapper.getValue(0, 10), 0);
    EXPECT_FALSE(m_mapper.wasPressed(0, 10));

    // A device whose user is outside the tables changes nothing.
    DeviceInfo stray(DeviceInfo::ClassGamepad, 9, 2);
    m_events.addDevice(&stray);
    m_mapper.bind(11, stray.m_id, 1);
    key(stray, 1, true);
    // Looks at each user's table, so a user number of 9 that got wrapped or clamped into range
    // would show up.
    for (uint32_t user = 0; user < 4; ++user)
        EXPECT_EQ(m_mapper.getValue(user, 11), 0);
}

TEST_F(ControlMapperTest, AnalogValuesAndListeners)
{
    RecordingControls listener;
    m_mapper.addListener(&listener);
    m_mapper.bind(20, m_pad.m_id, 22);
    m_mapper.bind(21, m_pad.m_id, 10);

    m_events.postEvent(AnalogControlEvent(&m_pad, 22, -32768));
    EXPECT_EQ(m_mapper.getValue(0, 20), -32768);
    // An analog event stores its raw value, here the lowest a signed 16-bit number can hold, and
    // sets no pressed flag.
    EXPECT_FALSE(m_mapper.wasPressed(0, 20));
    m_events.postEvent(DigitalControlEvent(&m_pad, 10, 1));
    m_events.postEvent(AnalogControlEvent(&m_pad, 23, 5));  // unbound

    EXPECT_EQ(listener.m_controls, (std::vector<uint32_t>{20, 21}));
    // Type 16 is the analog event and 8 the digital one; the unbound code 23 reached no listener.
    EXPECT_EQ(listener.m_types, (std::vector<uint32_t>{16, 8}));

    // A listener added during a delivery hears from the next event on; one removed stops then.
    RecordingControls late;
    listener.m_action = [&]() {
        m_mapper.addListener(&late);
        m_mapper.removeListener(&listener);
        listener.m_action = nullptr;
    };
    m_events.postEvent(DigitalControlEvent(&m_pad, 10, 0));
    EXPECT_TRUE(late.m_controls.empty());
    m_events.postEvent(DigitalControlEvent(&m_pad, 10, 1));
    EXPECT_EQ(late.m_controls, (std::vector<uint32_t>{21}));
    // Two events from before plus the release during which it removed itself; the last press went
    // to the late listener alone.
    EXPECT_EQ(listener.m_controls.size(), 3u);
}

// An event that arrives while another is being delivered is discarded, not queued. Code 6 is bound
// to control 2, so a value of 0 there and a single logged call show that the inner event was
// dropped whole.
TEST_F(ControlMapperTest, ReentrantEventsAreDropped)
{
    RecordingControls listener;
    m_mapper.addListener(&listener);
    m_mapper.bind(1, m_keyboard0.m_id, 5);
    m_mapper.bind(2, m_keyboard0.m_id, 6);
    listener.m_action = [&]() {
        listener.m_action = nullptr;
        m_mapper.onEvent(DigitalControlEvent(&m_keyboard0, 6, 1));
    };
    key(m_keyboard0, 5, true);
    EXPECT_EQ(m_mapper.getValue(0, 2), 0);
    EXPECT_EQ(listener.m_controls, (std::vector<uint32_t>{1}));
}

TEST_F(ControlMapperTest, MouseButtonsWheelAndPointer)
{
    RecordingControls listener;
    m_mapper.addListener(&listener);
    m_mapper.bind(30, m_mouse.m_id, MouseEvent::ControlLeft);
    m_mapper.bind(31, m_mouse.m_id, MouseEvent::ControlWheelForward);

    // Button 0 maps to ControlLeft. The four numbers after the action are x, y, dx and dy, as the
    // move event further down shows.
    m_events.postEvent(MouseEvent(&m_mouse, 0, MouseEvent::ActionPress, 10, 20, 10, 20, 0));
    EXPECT_EQ(m_mapper.getValue(0, 30), 1);
    EXPECT_TRUE(m_mapper.wasPressed(0, 30));
    m_events.postEvent(MouseEvent(&m_mouse, 0, MouseEvent::ActionRelease, 10, 20, 10, 20, 0));
    EXPECT_EQ(m_mapper.getValue(0, 30), 0);
    EXPECT_TRUE(m_mapper.wasReleased(0, 30));

    // A wheel step sets "pressed" but not the value.
    m_events.postEvent(MouseEvent(&m_mouse, 5, MouseEvent::ActionWheel, 0, 0, 0, 0, 120));
    EXPECT_TRUE(m_mapper.wasPressed(0, 31));
    // A bound wheel has to be read through wasPressed(), because getValue() stays 0.
    EXPECT_EQ(m_mapper.getValue(0, 31), 0);
    EXPECT_EQ(m_mapper.getPointerState().m_wheel, 120);

    // Moves update the pointer whether or not the mouse is bound to anything.
    m_events.postEvent(MouseEvent(&m_mouse, 0, MouseEvent::ActionMove, 300, 200, -4, 7, 0));
    const GameControlMapper::PointerState& pointer = m_mapper.getPointerState();
    EXPECT_EQ(pointer.m_x, 300);
    EXPECT_EQ(pointer.m_y, 200);
    EXPECT_EQ(pointer.m_dx, -4);
    EXPECT_EQ(pointer.m_dy, 7);
    // Mapper listeners hear nothing of the mouse.
    EXPECT_TRUE(listener.m_controls.empty());
}

TEST_F(ControlMapperTest, DisabledMapperIgnoresDevices)
{
    m_mapper.bind(1, m_keyboard0.m_id, 5);
    m_mapper.setEnabled(false);
    key(m_keyboard0, 5, true);
    EXPECT_EQ(m_mapper.getValue(0, 1), 0);
    m_mapper.setEnabled(true);
    // The press made while disabled is not replayed, so the key has to be sent again.
    key(m_keyboard0, 5, true);
    EXPECT_EQ(m_mapper.getValue(0, 1), 1);
    // Clears values and flags even though the key has not been released.
    m_mapper.reset();
    EXPECT_EQ(m_mapper.getValue(0, 1), 0);
    EXPECT_FALSE(m_mapper.wasPressed(0, 1));
}

TEST_F(ControlMapperTest, BindUnbindAndUnbindAll)
{
    const uint32_t kb = m_keyboard0.m_id;
    m_mapper.bind(1, kb, 5);
    m_mapper.bind(1, kb, 5);
    // Binding the same pair twice leaves a single entry.
    EXPECT_EQ(m_mapper.getBindings(1).getCount(), 1);
    m_mapper.bind(1, kb, 6);
    m_mapper.bind(2, kb, 6);
    EXPECT_TRUE(m_mapper.isBound(kb, 6));

    // unbind leaves the emptied key in the map, and the key stops driving the control.
    m_mapper.unbind(1, kb, 5);
    // isBound() tells whether the map knows the key, not whether a control still uses it.
    EXPECT_TRUE(m_mapper.isBound(kb, 5));
    key(m_keyboard0, 5, true);
    EXPECT_EQ(m_mapper.getValue(0, 1), 0);
    ASSERT_EQ(m_mapper.getBindings(1).getCount(), 1);
    // An entry packs device and code into one key; removing key 5 moved key 6 to the front.
    EXPECT_EQ(m_mapper.getBindings(1)[0], GameControlMapper::bindingKey(kb, 6));

    // unbindAll drops keys that no control uses any more and keeps shared ones.
    m_mapper.bind(1, kb, 7);
    // Control 1 holds keys 6 and 7 here. Key 7 has no other user and goes, while key 6 stays
    // because control 2 is bound to it.
    m_mapper.unbindAll(1);
    EXPECT_TRUE(m_mapper.getBindings(1).isEmpty());
    EXPECT_FALSE(m_mapper.isBound(kb, 7));
    EXPECT_TRUE(m_mapper.isBound(kb, 6));
    key(m_keyboard0, 6, true);
    EXPECT_EQ(m_mapper.getValue(0, 1), 0);
    EXPECT_EQ(m_mapper.getValue(0, 2), 1);

    // Controls past the table are refused.
    m_mapper.bind(256, kb, 9);
    // Valid controls run from 0 to 255. The refusal must come before the key enters the map, or
    // isBound() would be true here.
    EXPECT_FALSE(m_mapper.isBound(kb, 9));
}

// Interval 100 ms, pressed at 0 and held, read every 10 ms with the flags cleared each frame.
TEST_F(ControlMapperTest, RepeatPulsesAtPressThenSixIntervalsThenEveryInterval)
{
    m_mapper.bind(4, m_keyboard0.m_id, 1);
    m_now = 1000000;
    const uint32_t start = m_now;
    key(m_keyboard0, 1, true);
    std::vector<uint32_t> pulses;
    // Each turn reads before it clears, as a frame would. From the second turn on the pressed flag
    // is gone, so later pulses come from the held key and the clock.
    for (uint32_t t = 0; t <= 1000; t += 10) {
        m_now = start + t;
        if (m_mapper.getRepeat(0, 4, 100) != 0)
            pulses.push_back(t);
        m_mapper.clearPressed();
        m_mapper.clearReleased();
    }
    // The first repeat waits 6 * 100 = 600 ms, and the next ones follow 100 ms apart.
    EXPECT_EQ(pulses, (std::vector<uint32_t>{0, 600, 700, 800, 900, 1000}));

    key(m_keyboard0, 1, false);
    m_now += 1000;
    // A released key gives no pulse, however much time has passed.
    EXPECT_EQ(m_mapper.getRepeat(0, 4, 100), 0);
}

// The stamp comparison is signed, so a clock that wraps past 2^32 keeps the rhythm.
TEST_F(ControlMapperTest, RepeatSurvivesClockWrap)
{
    m_mapper.bind(4, m_keyboard0.m_id, 1);
    // This is 256 ms before the wrap. After 599 ms the clock reads 343, and the first repeat is
    // due at 344.
    m_now = 0xFFFFFF00u;
    key(m_keyboard0, 1, true);
    EXPECT_NE(m_mapper.getRepeat(0, 4, 100), 0);
    m_mapper.clearPressed();
    m_now += 599;
    EXPECT_EQ(m_mapper.getRepeat(0, 4, 100), 0);
    m_now += 1;
    EXPECT_NE(m_mapper.getRepeat(0, 4, 100), 0);
}

TEST_F(ControlMapperTest, DescribeBindingsListsKnownDevices)
{
    m_mapper.bind(7, m_keyboard1.m_id, 32);
    // The binding is accepted, but the description leaves it out.
    m_mapper.bind(7, 99, 3);  // a device nobody registered
    m_mapper.bind(7, m_pad.m_id, 10);

    kz::DBNode* root = m_mapper.describeBindings(7);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getKey().getHash(), kz::HashKey("root").getHash());
    // Two children for three bindings. Numbering skips the unknown device without a gap, so the
    // pad is key1 and not key2.
    ASSERT_EQ(root->getChildCount(), 2);

    struct Expected {
        const char* key;
        const char* deviceName;
        uint32_t deviceId;
        uint32_t controlId;
    };
    const Expected expected[] = {{"key0", "KEYBOARD", m_keyboard1.m_id, 32}, {"key1", "GAMEPAD", m_pad.m_id, 10}};
    for (const Expected& e : expected) {
        const kz::DBNode* child = root->searchChild(kz::HashKey(e.key));
        ASSERT_NE(child, nullptr) << e.key;
        // The name comes from the device's class, and the two ids are those given to bind().
        const kz::DBValue* name = child->getValue(kz::HashKey("deviceName"));
        const kz::DBValue* device = child->getValue(kz::HashKey("deviceID"));
        const kz::DBValue* control = child->getValue(kz::HashKey("controlID"));
        ASSERT_TRUE(name && device && control) << e.key;
        EXPECT_EQ(name->getType(), kz::DB_TYPE_STRING);
        EXPECT_STREQ(name->toString().getData(), e.deviceName);
        EXPECT_EQ(device->getType(), kz::DB_TYPE_DWORD);
        EXPECT_EQ(device->getDWORDValue(), e.deviceId);
        EXPECT_EQ(control->getDWORDValue(), e.controlId);
    }
    // The caller owns the returned tree and has to delete it.
    delete root;

    kz::DBNode* empty = m_mapper.describeBindings(8);
    ASSERT_NE(empty, nullptr);
    // A valid control without bindings gives a root with no children, which also has to be
    // deleted. Null is kept for control numbers out of range.
    EXPECT_EQ(empty->getChildCount(), 0);
    delete empty;
    EXPECT_EQ(m_mapper.describeBindings(256), nullptr);
}
