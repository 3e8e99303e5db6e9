#pragma once

#include "Source/gameplay/logic/Events/tEventBitSwitch.h"

namespace TriggerSystem {

// Switches its effect objects off, on or over through their active bit, which the track applies
// to their emitters, lights and sounds; the start state comes back on restart.
class EventEffect : public EventBitSwitch {
public:
    explicit EventEffect(kz::BaseObject* object);

protected:
    bool hasIndexedTargetsInFirstVersion() const override { return false; }
    // The animation time starts again, as switching the object active does.
    void prepareRestore(kz::BaseObject* target) override;
};

} // namespace TriggerSystem
