#pragma once

#include "Source/gameplay/logic/Events/tEventBitSwitch.h"

namespace TriggerSystem {

// Switches its targets' physics simulation off, on or over; the start state comes back on
// restart.
class EventPhysics : public EventBitSwitch {
public:
    explicit EventPhysics(kz::BaseObject* object);
};

} // namespace TriggerSystem
