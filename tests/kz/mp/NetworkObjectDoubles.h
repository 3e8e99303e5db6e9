#pragma once

#include "kz/mp/kzRemoteObject.h"
#include "kz/mp/kzStateQuantizers.h"

#include <cstdint>

namespace mptest {

using State = kz::mp::NetworkObject::State;

// A remote object that drives nothing; it counts the member states it is given and lets a test
// place states and interpolation ends directly.
class TestRemote : public kz::mp::RemoteObject {
public:
    explicit TestRemote(uint32_t type = TypeRemote) : RemoteObject(type) {}

    void applyState() override { ++m_applied; }
    void loadState(kz::mp::StateReader& reader, uint32_t tick, const kz::mp::StateQuantizers& quantizers) override
    {
        ++m_loads;
        RemoteObject::loadState(reader, tick, quantizers);
    }

    // A state received from the network for its tick.
    void load(const State& state)
    {
        m_lastLoadedTick = state.m_tick;
        receiveState(state);
    }
    void setRange(const State& a, const State& b)
    {
        m_interpolationStart = a;
        m_interpolationTarget = b;
    }

    int m_loads = 0;
    int m_applied = 0;
};

inline State stateAt(uint32_t tick, kz::Vector3<float> position = {}, kz::Vector3<float> velocity = {})
{
    State s;
    s.m_status = kz::mp::NetworkObject::StatusLoaded;
    s.m_tick = tick;
    s.m_position = position;
    s.m_linearVelocity = velocity;
    return s;
}

} // namespace mptest
