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
constexpr uint32_t kPadThrottle = 1;
constexpr uint32_t kPadBrake = 2;
constexpr uint32_t kPadLeanX = 3;
constexpr uint32_t kPadLeanY = 4;
constexpr uint32_t kPadRespawn = 5;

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
    }
    m_previousMapper = kz::controls::GameControlMapper::getGlobal();
    kz::controls::GameControlMapper::setGlobal(&m_mapper);
}

ScriptedPads::~ScriptedPads()
{
    kz::controls::GameControlMapper::setGlobal(m_previousMapper);
    for (auto& pad : m_pads)
        m_events.removeDevice(pad.get());
}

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
    post(controller, kPadLeanX, controls.leanX * 256, false);
    post(controller, kPadLeanY, controls.leanY * 256, false);
    post(controller, kPadRespawn, controls.respawn ? 1 : 0, true);
}

} // namespace racefixture
