/*
 * Turns scripted pad and key states into device events and hands them straight to a control
 * mapper, which turns them into game controls through the bindings made in the constructor. The
 * event manager lists the devices and serves as the mapper's event operator; the posted events do
 * not pass through it. While the object lives its mapper is the global one, and the destructor
 * puts the earlier mapper back, so objects whose lives overlap must end in reverse order of their
 * making.
 */
#include "tools/racefixture/ScriptedPads.h"

#include "kz/event/kzAnalogControlEvent.h"
#include "kz/event/kzDigitalControlEvent.h"

namespace racefixture {

namespace {

// The game controls the recorder reads and the pad controls bound to them.
constexpr uint32_t kGameThrottle = 21;
constexpr uint32_t kGameBrake = 20;
constexpr uint32_t kGameLeanX = 16;
constexpr uint32_t kGameLeanY = 17;
constexpr uint32_t kGameRespawn = 6;
// The constructor binds these numbers and set posts the same ones, so both sides stay in step
// through the constants.
constexpr uint32_t kPadThrottle = 1;
constexpr uint32_t kPadBrake = 2;
constexpr uint32_t kPadLeanX = 3;
constexpr uint32_t kPadLeanY = 4;
constexpr uint32_t kPadRespawn = 5;

// The riding keys (the keyboard's control numbers) and the game controls each drives.
struct KeyBinding {
    uint32_t key;
    uint32_t controls[2];
};
// Fills the second slot of a key that drives a single control; the constructor skips it when
// binding.
constexpr uint32_t kNoControl = ~0u;
// The position in this table is the key index of postKey, setKeys and tapKey, so the order must
// stay up, down, left, right, backspace.
constexpr KeyBinding kKeyBindings[] = {
    {1, {7, 24}},         // Up: the throttle button, the digital pad's up
    {2, {5, 25}},         // Down: the brake button, the digital pad's down
    {3, {22, kNoControl}}, // Left
    {4, {23, kNoControl}}, // Right
    {8, {6, kNoControl}},  // Backspace: respawn
};

} // namespace

ScriptedPads::ScriptedPads()
{
    m_mapper.setEventOperator(&m_events);
    for (int32_t i = 0; i < kControllers; ++i) {
        m_pads[i] = std::make_unique<kz::event::DeviceInfo>(kz::event::DeviceInfo::ClassGamepad, i, i);
        m_events.addDevice(m_pads[i].get());
        const uint32_t id = m_pads[i]->getId();
        m_mapper.bind(kGameThrottle, id, kPadThrottle);
        m_mapper.bind(kGameBrake, id, kPadBrake);
        m_mapper.bind(kGameLeanX, id, kPadLeanX);
        m_mapper.bind(kGameLeanY, id, kPadLeanY);
        m_mapper.bind(kGameRespawn, id, kPadRespawn);
        m_keyboards[i] = std::make_unique<kz::event::DeviceInfo>(kz::event::DeviceInfo::ClassKeyboard, i, i);
        m_events.addDevice(m_keyboards[i].get());
        const uint32_t keyboard = m_keyboards[i]->getId();
        for (const KeyBinding& binding : kKeyBindings)
            for (uint32_t control : binding.controls)
                if (control != kNoControl)
                    m_mapper.bind(control, keyboard, binding.key);
    }
    m_previousMapper = kz::controls::GameControlMapper::getGlobal();
    kz::controls::GameControlMapper::setGlobal(&m_mapper);
}

ScriptedPads::~ScriptedPads()
{
    // The global pointer must leave m_mapper before that member is destroyed.
    kz::controls::GameControlMapper::setGlobal(m_previousMapper);
    // The manager was given raw pointers, so the devices are taken off its list while the
    // unique_ptrs still own them.
    for (auto& pad : m_pads)
        m_events.removeDevice(pad.get());
    for (auto& keyboard : m_keyboards)
        m_events.removeDevice(keyboard.get());
}

// Does not check the controller; set does so before it calls. A digital value is reduced to 0 or
// 1, an analog one goes out unchanged.
void ScriptedPads::post(int32_t controller, uint32_t control, int32_t value, bool digital)
{
    const kz::event::DeviceInfo* pad = m_pads[controller].get();
    if (digital)
        m_mapper.onEvent(kz::event::DigitalControlEvent(pad, control, value != 0 ? 1 : 0));
    else
        m_mapper.onEvent(kz::event::AnalogControlEvent(pad, control, value));
}

void ScriptedPads::set(int32_t controller, const Controls& controls)
{
    if (controller < 0 || controller >= kControllers)
        return;
    // Triggers read 0..255, sticks -32768..32767 (the recorder takes the stick's value / 256).
    post(controller, kPadThrottle, controls.throttle, false);
    post(controller, kPadBrake, controls.brake, false);
    // Scales -128..127 to the stick's range: -128 gives -32768 and 127 gives 32512, which divided
    // by 256 is 127 again.
    post(controller, kPadLeanX, controls.leanX * 256, false);
    post(controller, kPadLeanY, controls.leanY * 256, false);
    post(controller, kPadRespawn, controls.respawn ? 1 : 0, true);
}

void ScriptedPads::postKey(int32_t controller, int32_t key, bool down)
{
    m_mapper.onEvent(kz::event::DigitalControlEvent(m_keyboards[controller].get(), kKeyBindings[key].key, down ? 1 : 0));
}

void ScriptedPads::setKeys(int32_t controller, const Keys& keys)
{
    if (controller < 0 || controller >= kControllers)
        return;
    const bool wanted[] = {keys.up, keys.down, keys.left, keys.right, keys.backspace};
    Keys& held = m_keys[controller];
    bool* now[] = {&held.up, &held.down, &held.left, &held.right, &held.backspace};
    for (int32_t key = 0; key < 5; ++key) {
        // Only a change is posted, so holding Up over ten calls gives one press; m_keys keeps the
        // last state of each controller between calls.
        if (*now[key] != wanted[key])
            postKey(controller, key, wanted[key]);
        *now[key] = wanted[key];
    }
}

void ScriptedPads::tapKey(int32_t controller, int32_t key)
{
    // Index 4, Backspace, is refused here, so a respawn by key goes through setKeys.
    if (controller < 0 || controller >= kControllers || key < 0 || key > 3)
        return;
    postKey(controller, key, true);
    postKey(controller, key, false);
}

} // namespace racefixture
