#pragma once

#include "kz/event/kzDeviceInfo.h"
#include "kz/event/kzEventManager.h"
#include "kz/input/kzGameControlMapper.h"

#include <cstdint>
#include <memory>

namespace racefixture {

// Four scripted pads, one per controller, listed by an event manager of their own as the input
// users the input recorder reads, and a control mapper bound to them, made the program's mapper
// for the life of the object. Setting a pad's controls posts the events a pad would; the recorder
// reads them through the mapper as it reads a player's. Each controller also has a scripted
// keyboard, bound as the game binds a rider's keyboard: Up to the throttle button and the digital
// pad's up, Down to the brake button and its down, Left and Right to the digital pad's left and
// right, Backspace to the respawn button.
class ScriptedPads {
public:
    static constexpr int32_t kControllers = 4;

    // One tick's riding controls: throttle and brake 0..255 (a trigger), the lean stick -128..127,
    // and the respawn button.
    struct Controls {
        int32_t throttle = 0;
        int32_t brake = 0;
        int32_t leanX = 0;
        int32_t leanY = 0;
        bool respawn = false;
    };

    ScriptedPads();
    ~ScriptedPads();
    ScriptedPads(const ScriptedPads&) = delete;
    ScriptedPads& operator=(const ScriptedPads&) = delete;

    void set(int32_t controller, const Controls& controls);
    void release(int32_t controller) { set(controller, Controls()); }

    // The keyboard's riding keys held down.
    struct Keys {
        bool up = false;
        bool down = false;
        bool left = false;
        bool right = false;
        bool backspace = false;
    };
    // Each key's press or release as the keyboard posts it; a key already so posts nothing.
    void setKeys(int32_t controller, const Keys& keys);
    // A key pressed and released at once, between two ticks: 0 up, 1 down, 2 left, 3 right.
    void tapKey(int32_t controller, int32_t key);

    kz::event::EventOperator& events() { return m_events; }
    kz::controls::GameControlMapper& mapper() { return m_mapper; }

private:
    void post(int32_t controller, uint32_t control, int32_t value, bool digital);
    void postKey(int32_t controller, int32_t key, bool down);

    kz::event::EventManager m_events;
    kz::controls::GameControlMapper m_mapper;
    kz::controls::GameControlMapper* m_previousMapper = nullptr;
    std::unique_ptr<kz::event::DeviceInfo> m_pads[kControllers];
    std::unique_ptr<kz::event::DeviceInfo> m_keyboards[kControllers];
    Keys m_keys[kControllers];
};

} // namespace racefixture
