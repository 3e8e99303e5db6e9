/*
 * Sets up the shared bit switch for the effect flag, with on as the default type, and zeroes a
 * target's runtime value when its restore is prepared.
 */
#include "Source/gameplay/logic/Events/tEventEffect.h"

#include "Source/DelayedOperation/tObjectModification.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"

namespace TriggerSystem {

EventEffect::EventEffect(kz::BaseObject* object)
    : EventBitSwitch(EventKindEffect, object, kTypeOn, TrackObjectData::FlagEffectOn, ObjectModification::GameActivity)
{
}

void EventEffect::prepareRestore(kz::BaseObject* target)
{
    if (TrackObjectData* data = TrackObjectData::of(target))
        data->runtimeValue = 0.0f;
}

} // namespace TriggerSystem
