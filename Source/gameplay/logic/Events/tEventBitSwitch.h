#pragma once

#include "Source/gameplay/logic/Events/tEventFlagSwitch.h"
#include "kz/base/kzHashMap.h"

#include <cstdint>

namespace TriggerSystem {

// An event that switches one bit of its targets' game flag words off, on or over through their
// pending change records, with extra record flags that tell the track what to apply; each
// target's bit at the start comes back on restart. What the physics and effect events share.
class EventBitSwitch : public EventFlagSwitch {
public:
    EventBitSwitch(int32_t kind, kz::BaseObject* object, int32_t defaultType, uint16_t bit, uint32_t recordFlags);

    // The flag word continues from the object's pending record, so two toggles in one tick cancel.
    uint8_t onImpulse() override;
    void captureInitialState() override;
    void restart(bool fromCheckpoint) override;
    void removeTarget(kz::BaseObject* object) override;

    bool hasStartState(kz::BaseObject* target) const { return m_startBits.contains(target); }

protected:
    // Runs before the target's start bit is applied again.
    virtual void prepareRestore(kz::BaseObject* target) { (void)target; }

private:
    uint16_t m_bit;
    uint32_t m_recordFlags;
    // By target, so that a target removed after the capture takes its own entry with it.
    kz::HashMap<kz::BaseObject*, uint8_t> m_startBits;
};

} // namespace TriggerSystem
