/*
 * Binds the shared bit switch to its targets' dynamic flag, with on as its type.
 */
#include "Source/gameplay/logic/Events/tEventPhysics.h"

#include "Source/gameplay/track/objects/tTrackObjectData.h"

namespace TriggerSystem {

EventPhysics::EventPhysics(kz::BaseObject* object)
    : EventBitSwitch(EventKindPhysics, object, kTypeOn, TrackObjectData::FlagDynamic, 0)
{
}

} // namespace TriggerSystem
