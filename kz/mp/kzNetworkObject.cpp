/*
 * Keeps the motion record, the tick bookkeeping and the options that replicated objects share.
 * init stamps the state and sets the last tick one period back, which is what the due test of
 * local composites counts from; reset clears the state and last tick but leaves id and settings
 * alone.
 */
#include "kz/mp/kzNetworkObject.h"

namespace kz::mp {

NetworkObject::State NetworkObject::State::getDelta(const State& other) const
{
    State d;
    d.m_status = m_status;
    d.m_tick = m_tick - other.m_tick;
    d.m_position = m_position - other.m_position;
    d.m_linearVelocity = m_linearVelocity - other.m_linearVelocity;
    d.m_secondVector = m_secondVector - other.m_secondVector;
    // A difference of the four components, not a relative rotation, so the result is in general
    // not a unit quaternion.
    d.m_rotation = m_rotation - other.m_rotation;
    d.m_angularVelocity = m_angularVelocity - other.m_angularVelocity;
    d.m_fourthVector = m_fourthVector - other.m_fourthVector;
    return d;
}

void NetworkObject::State::clear()
{
    *this = State();
    m_rotation = Quaternion<float>(0.0f, 0.0f, 0.0f, 0.0f);
}

const SettingsSchema& NetworkObject::Settings::schema()
{
    using S = NetworkObject::Settings;
    static const SettingsSchema schema =
        SettingsSchema::of<S>().table<&S::m_options>(S::kOptionNames).value<&S::m_name>("Name");
    return schema;
}

int32_t NetworkObject::Settings::getOption(int option) const
{
    // An index outside the table gives 0, which composites read as "no period" for a member that
    // was never initialised.
    return option >= 0 && option < m_options.getCount() ? m_options[option].value : 0;
}

void NetworkObject::Settings::setOption(int option, int32_t value)
{
    m_options.at(option).set(value);
}

NetworkObject::NetworkObject(uint32_t type) : m_networkType(type) {}

NetworkObject::~NetworkObject() = default;

void NetworkObject::init(uint32_t tick)
{
    m_settings.setOption(Settings::OptionInterpolationPeriod, kInterpolationPeriod);
    m_currentState.m_tick = tick;
    // One period back makes the object due at its very first tick: init at 100 gives 96. Init at 0
    // wraps to 4294967292, and 0 minus that is again 4.
    m_lastTick = tick - static_cast<uint32_t>(kInterpolationPeriod);
}

void NetworkObject::reset()
{
    m_currentState.clear();
    m_lastTick = 0;
}

} // namespace kz::mp
