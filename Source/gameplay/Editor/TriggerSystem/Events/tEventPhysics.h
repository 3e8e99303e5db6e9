#pragma once

#include <cstdint>

#include "Source/gameplay/Editor/TriggerSystem/Events/tEventFlagSwitch.h"
#include "kz/base/kzHashMap.h"

namespace TriggerSystem {

// Switches its targets' physics simulation off, on or over; the start state comes back on
// restart.
class EventPhysics : public EventFlagSwitch {
public:
    explicit EventPhysics(kz::BaseObject* object);

    uint8_t onImpulse() override;
    void captureInitialState() override;
    void restart(bool fromCheckpoint) override;
    void removeTarget(kz::BaseObject* object) override;

    bool hasStartState(kz::BaseObject* target) const { return m_startPhysics.contains(target); }

protected:
    const char* labelOf(int32_t type) const override;

private:
    // By target, so that a target removed after the capture takes its own entry with it.
    kz::HashMap<kz::BaseObject*, uint8_t> m_startPhysics;
};

} // namespace TriggerSystem
