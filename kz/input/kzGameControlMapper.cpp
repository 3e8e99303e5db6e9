/*
 * Turns device events into per-player control states that game code polls. Bindings are kept in
 * two directions, control to keys and key to controls, and bind, unbind and unbindAll edit both
 * together; handleEvent uses the second to find the states to change. Press and release flags stay
 * set until the caller clears them, so the caller decides how long a press counts as new, and
 * getRepeat depends on that clearing too.
 */
#include "kz/input/kzGameControlMapper.h"

#include "kz/base/kzDBNode.h"
#include "kz/base/kzTime.h"
#include "kz/event/kzAnalogControlEvent.h"
#include "kz/event/kzDeviceInfo.h"
#include "kz/event/kzDigitalControlEvent.h"
#include "kz/event/kzEventManager.h"
#include "kz/event/kzMouseEvent.h"

#include <cstring>

namespace kz::controls {

namespace {
// Keeps the low 32 bits, which wrap after about 49.7 days; getRepeat copes because it compares
// differences, not absolute times.
uint32_t engineMilliseconds() { return static_cast<uint32_t>(time::getMilliseconds()); }

// getBindings returns a reference, so an out-of-range control needs an empty array that outlives
// the call.
const DynamicArray<uint32_t> s_noBindings;
} // namespace

GameControlMapper::GameControlMapper()
    : m_keyControls(5), m_pointer{0, 0, 0, 0, 0}, m_enabled(true), m_clock(engineMilliseconds)
{
    std::memset(m_states, 0, sizeof(m_states));
}

GameControlMapper::~GameControlMapper()
{
    // Another mapper may have become the global one in the meantime; its pointer is left alone.
    if (s_global == this)
        s_global = nullptr;
    // The map holds raw pointers to arrays made in bind, so they are deleted by hand.
    for (decltype(m_keyControls)::Iterator it(&m_keyControls); it.isValid(); it.next())
        delete it.getValue();
}

// The states form one flat table, a row of 256 controls per user: user 2, control 10 is entry 2 *
// 256 + 10 = 522. Both indexes are checked, since a control of 256 would otherwise land in the
// next user's row.
GameControlMapper::ControlState* GameControlMapper::state(uint32_t user, uint32_t gameControl)
{
    if (user >= kUserCount || gameControl >= kControlCount)
        return nullptr;
    return &m_states[user * kControlCount + gameControl];
}

const GameControlMapper::ControlState* GameControlMapper::state(uint32_t user, uint32_t gameControl) const
{
    return const_cast<GameControlMapper*>(this)->state(user, gameControl);
}

int32_t GameControlMapper::getValue(uint32_t user, uint32_t gameControl) const
{
    const ControlState* s = state(user, gameControl);
    return s ? s->m_value : 0;
}

bool GameControlMapper::wasPressed(uint32_t user, uint32_t gameControl) const
{
    const ControlState* s = state(user, gameControl);
    return s && s->m_pressed != 0;
}

bool GameControlMapper::wasReleased(uint32_t user, uint32_t gameControl) const
{
    const ControlState* s = state(user, gameControl);
    return s && s->m_released != 0;
}

int32_t GameControlMapper::getRepeat(uint32_t user, uint32_t gameControl, uint32_t interval)
{
    ControlState* s = state(user, gameControl);
    if (!s || s->m_value == 0)
        return 0;
    uint32_t now = m_clock();
    // The signed difference lets m_stamp lie in the future. With interval 100 and a press first
    // seen at 1000, the stamp becomes 1500; at 1010 the difference is -490 and the result 0, and
    // the next pulse comes at 1600. While the press flag is still set this test is skipped, so
    // each call pulses until clearPressed runs.
    if (!s->m_pressed && static_cast<int32_t>(now - s->m_stamp) < static_cast<int32_t>(interval))
        return 0;
    // Counted from now and not from the time the pulse was due, so a late call gives one pulse and
    // no burst to catch up.
    s->m_stamp = now;
    // The first pulse after a press waits longer, as keyboard auto-repeat does.
    if (s->m_pressed)
        s->m_stamp += 5 * interval;
    return s->m_value;
}

void GameControlMapper::clearPressed()
{
    for (ControlState& s : m_states)
        s.m_pressed = 0;
}

void GameControlMapper::clearReleased()
{
    for (ControlState& s : m_states)
        s.m_released = 0;
}

// Bindings, pointer state and repeat stamps are untouched; the first getRepeat after a new press
// sets its stamp afresh.
void GameControlMapper::reset()
{
    for (ControlState& s : m_states) {
        s.m_pressed = 0;
        s.m_released = 0;
        s.m_value = 0;
    }
}

void GameControlMapper::bind(uint32_t gameControl, uint32_t deviceId, uint32_t controlId)
{
    if (gameControl >= kControlCount)
        return;
    uint32_t key = bindingKey(deviceId, controlId);
    DynamicArray<uint32_t>& bindings = m_bindings[gameControl];
    // A repeated pair is dropped here, since a control listed twice under a key would be notified
    // twice per event.
    for (uint32_t bound : bindings)
        if (bound == key)
            return;
    bindings.pushBack(key);
    DynamicArray<uint32_t>** controls = m_keyControls.find(key);
    if (!controls) {
        m_keyControls.insert(key, new DynamicArray<uint32_t>());
        // Looked up again to get the slot that now holds the new array.
        controls = m_keyControls.find(key);
    }
    (*controls)->pushBack(gameControl);
}

namespace {
// Removes the first element equal to value, keeping the order of the rest.
bool removeFirst(DynamicArray<uint32_t>& array, uint32_t value)
{
    for (int i = 0; i < array.getCount(); ++i) {
        if (array[i] != value)
            continue;
        // Removing 7 from 4, 7, 9 first gives 4, 9, 9, and the count of 2 then cuts off the last
        // element. This needs clear and atGrow to leave the stored values as they are, because
        // they are not written again.
        for (int j = i + 1; j < array.getCount(); ++j)
            array[j - 1] = array[j];
        // The array has no erase: the count is rebuilt over the same storage.
        int count = array.getCount() - 1;
        array.clear();
        for (int j = 0; j < count; ++j)
            array.atGrow(j);
        return true;
    }
    return false;
}
} // namespace

void GameControlMapper::unbind(uint32_t gameControl, uint32_t deviceId, uint32_t controlId)
{
    if (gameControl >= kControlCount)
        return;
    uint32_t key = bindingKey(deviceId, controlId);
    removeFirst(m_bindings[gameControl], key);
    if (DynamicArray<uint32_t>** controls = m_keyControls.find(key))
        removeFirst(**controls, gameControl);
}

void GameControlMapper::unbindAll(uint32_t gameControl)
{
    if (gameControl >= kControlCount)
        return;
    for (uint32_t key : m_bindings[gameControl]) {
        DynamicArray<uint32_t>** controls = m_keyControls.find(key);
        if (!controls)
            continue;
        removeFirst(**controls, gameControl);
        // The array is deleted before its entry is erased, as the entry holds the only pointer to
        // it. m_bindings is cleared after the loop because the loop walks it.
        if ((*controls)->isEmpty()) {
            delete *controls;
            m_keyControls.erase(key);
        }
    }
    m_bindings[gameControl].clear();
}

bool GameControlMapper::isBound(uint32_t deviceId, uint32_t controlId) const
{
    return m_keyControls.findIndex(bindingKey(deviceId, controlId)) >= 0;
}

const DynamicArray<uint32_t>& GameControlMapper::getBindings(uint32_t gameControl) const
{
    return gameControl < kControlCount ? m_bindings[gameControl] : s_noBindings;
}

DBNode* GameControlMapper::describeBindings(uint32_t gameControl) const
{
    if (gameControl >= kControlCount)
        return nullptr;
    event::EventOperator* events = m_events ? m_events : event::EventManager::getInstance();
    DBNode* root = new DBNode("root");
    int described = 0;
    for (uint32_t key : m_bindings[gameControl]) {
        const event::DeviceInfo* device = events->getDevice(key >> 16);
        if (!device)
            continue;
        String name("key");
        // Counts the bindings described, not those visited, so the names have no gaps: if the
        // second of three devices is unknown, the children are key0 and key1.
        name.appendInt(described++);
        DBNode* child = new DBNode(name.getData());
        child->addValue("deviceName", event::DeviceInfo::getClassName(device->m_class));
        DBValue number;
        number.setValue(static_cast<unsigned>(key >> 16));
        child->addValue("deviceID", number);
        number.setValue(static_cast<unsigned>(key & 0xFFFFu));
        child->addValue("controlID", number);
        root->addChild(child);
    }
    return root;
}

void GameControlMapper::setClock(Clock clock)
{
    // An empty function falls back to the engine clock, so getRepeat can call m_clock without a
    // check.
    m_clock = clock ? std::move(clock) : Clock(engineMilliseconds);
}

void GameControlMapper::notify(uint32_t gameControl, const event::Event& event)
{
    GameControlEvent mapped{gameControl, &event};
    for (GameControlEventListener* listener : m_listeners)
        listener->onGameControlEvent(mapped);
}

// True means that the event type is handled here, even when no control is bound to it. Disabled
// mappers, events without a device, users past the table and other event types give false.
bool GameControlMapper::handleEvent(const event::Event& event)
{
    if (!m_enabled || !event.m_device)
        return false;
    uint32_t user = event.m_device->m_user;
    // A device of a fifth player would index past the tables.
    if (user >= kUserCount)
        return false;
    uint32_t deviceId = event.m_device->m_id;

    switch (event.m_type) {
    case event::Event::TypeDigitalControl: {
        const auto& digital = static_cast<const event::DigitalControlEvent&>(event);
        DynamicArray<uint32_t>* const* controls = m_keyControls.find(bindingKey(deviceId, digital.m_controlId));
        if (!controls)
            return true;
        for (uint32_t gameControl : **controls) {
            // Indexed without state(): the user was checked above and bind refuses controls out of
            // range.
            ControlState& s = m_states[user * kControlCount + gameControl];
            s.m_value = digital.m_value;
            // Each branch sets its own flag and leaves the other, so a tap that starts and ends
            // between two clears shows as both pressed and released although the value is 0 again.
            if (digital.m_value)
                s.m_pressed = 1;
            else
                s.m_released = 1;
            notify(gameControl, event);
        }
        return true;
    }
    case event::Event::TypeAnalogControl: {
        const auto& analog = static_cast<const event::AnalogControlEvent&>(event);
        DynamicArray<uint32_t>* const* controls = m_keyControls.find(bindingKey(deviceId, analog.m_controlId));
        if (!controls)
            return true;
        for (uint32_t gameControl : **controls) {
            // Analog events change the value alone. Without a press flag from another binding,
            // getRepeat gives them no longer first wait.
            m_states[user * kControlCount + gameControl].m_value = analog.m_value;
            notify(gameControl, event);
        }
        return true;
    }
    case event::Event::TypeMouse: {
        const auto& mouse = static_cast<const event::MouseEvent&>(event);
        if (DynamicArray<uint32_t>* const* controls = m_keyControls.find(bindingKey(deviceId, mouse.m_control))) {
            for (uint32_t gameControl : **controls) {
                ControlState& s = m_states[user * kControlCount + gameControl];
                switch (mouse.m_action) {
                case event::MouseEvent::ActionPress:
                    s.m_value = 1;
                    s.m_pressed = 1;
                    break;
                case event::MouseEvent::ActionRelease:
                    s.m_released = 1;
                    s.m_value = 0;
                    break;
                case event::MouseEvent::ActionWheel:
                    // A wheel step has no release, so it sets the press flag and leaves the value;
                    // wasPressed reports it, while getRepeat returns 0 if the value is 0.
                    s.m_pressed = 1;
                    m_pointer.m_wheel = mouse.m_wheel;
                    break;
                default:
                    break;
                }
            }
        }
        // Outside the binding lookup, so the pointer follows moves even when no control is bound
        // to the mouse.
        if (mouse.m_action == event::MouseEvent::ActionMove) {
            m_pointer.m_x = mouse.m_x;
            m_pointer.m_y = mouse.m_y;
            m_pointer.m_dx = mouse.m_dx;
            m_pointer.m_dy = mouse.m_dy;
        }
        return true;
    }
    default:
        return false;
    }
}

} // namespace kz::controls
