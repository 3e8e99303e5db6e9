/*
 * Sets up the event that switches its targets' FlagDynamic bit, created with type kTypeOn.
 */
#include "Source/gameplay/Editor/TriggerSystem/Events/tEventPhysics.h"

#include "Source/gameplay/tTrackObjectData.h"

namespace TriggerSystem {

EventPhysics::EventPhysics(kz::BaseObject* object)
    : EventBitSwitch(EventKindPhysics, object, kTypeOn, TrackObjectData::FlagDynamic, 0)
{
}

} // namespace TriggerSystem
