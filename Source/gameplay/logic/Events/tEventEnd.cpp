#include "Source/gameplay/logic/Events/tEventEnd.h"

#include "Source/DelayedOperation/tDOTrackFinished.h"
#include "Source/gameplay/logic/Events/tGameEventSteps.h"
#include "Source/gameplay/logic/tEditorSteps.h"

namespace TriggerSystem {

namespace {

// A local bike finished, a regular finish.
constexpr int32_t kLocalFinish = 0;
constexpr int32_t kRegularFinish = 0;

} // namespace

EventEnd::EventEnd(kz::BaseObject* object) : Event(EventKindEnd, object) {}

uint8_t EventEnd::onImpulse()
{
    if (!beginImpulse(false))
        return 1;
    if (!isEditingOutsideTestDrive()) {
        setLastActionTick(getLastImpulseTick());
        // No bike: the track finishes its first local bike.
        queueForMainThread(new DOTrackFinished(kLocalFinish, kRegularFinish, nullptr, 0));
    }
    endImpulse();
    return 1;
}

void EventEnd::restart(bool fromCheckpoint)
{
    (void)fromCheckpoint;
    resetForRestart();
}

} // namespace TriggerSystem
