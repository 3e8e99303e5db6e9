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
// reads them through the mapper as it reads a player's.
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

    kz::event::EventOperator& events() { return m_events; }
    kz::controls::GameControlMapper& mapper() { return m_mapper; }

private:
    void post(int32_t controller, uint32_t control, int32_t value, bool digital);

    kz::event::EventManager m_events;
    kz::controls::GameControlMapper m_mapper;
    kz::controls::GameControlMapper* m_previousMapper = nullptr;
    std::unique_ptr<kz::event::DeviceInfo> m_pads[kControllers];
};

} // namespace racefixture
