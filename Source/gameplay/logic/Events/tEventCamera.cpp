/*
 * Turns an impulse into a flag on each target's modification record, handed over through the
 * trigger system manager, and adds no state to the base event.
 */
#include "Source/gameplay/logic/Events/tEventCamera.h"

#include "Source/DelayedOperation/tObjectModification.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"

namespace TriggerSystem {

EventCamera::EventCamera(kz::BaseObject* object) : Event(EventKindCamera, object) {}

uint8_t EventCamera::onImpulse()
{
    if (!beginImpulse())
        return 1;
    // Without a current manager no target gets the flag, yet the impulse still reaches endImpulse.
    if (TriggerSystemManager* manager = TriggerSystemManager::current())
        for (kz::BaseObject* target : getTargets())
            manager->modifyObject(target, [](ObjectModification& record) {
                record.addFlags(ObjectModification::ActivateCamera);
            });
    endImpulse();
    return 1;
}

void EventCamera::restart(bool fromCheckpoint)
{
    (void)fromCheckpoint;
    resetForRestart();
}

void EventCamera::copyFrom(Event& source)
{
    copyOutputsFrom(source);
    copyTargetsFrom(source);
}

} // namespace TriggerSystem
