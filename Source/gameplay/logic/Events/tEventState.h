#pragma once

#include "Source/gameplay/logic/Events/tEventFlagSwitch.h"
#include "kz/base/kzHashMap.h"

#include <cstdint>

namespace TriggerSystem {

// Switches whatever its targets are off, on or over: trigger-system nodes, curve data sources,
// cameras, environment zones, area forces, force objects, physics connections, sound objects,
// vibration objects, or else their lights. Changes act at once; the start states come back on
// restart.
class EventState : public EventFlagSwitch {
public:
    explicit EventState(kz::BaseObject* object);

    uint8_t onImpulse() override;
    void captureInitialState() override;
    void restart(bool fromCheckpoint) override;
    void removeTarget(kz::BaseObject* object) override;

    bool hasStartState(kz::BaseObject* target) const { return m_startStates.contains(target); }

private:
    // By target, so that a target removed after the capture takes its own entry with it.
    kz::HashMap<kz::BaseObject*, uint8_t> m_startStates;
};

} // namespace TriggerSystem
