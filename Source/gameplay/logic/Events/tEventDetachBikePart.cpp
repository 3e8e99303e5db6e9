/*
 * Detaches the listed bike parts when an impulse arrives, by a direct call or by one queued
 * operation per part. It adds no state to the base event: nothing is captured at the start, and
 * its restart resets the event without touching the bike.
 */
#include "Source/gameplay/logic/Events/tEventDetachBikePart.h"

#include "Source/DelayedOperation/tDOBikeModify.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/logic/Events/tGameEventSteps.h"
#include "Source/gameplay/logic/tChunkReferences.h"
#include "Source/gameplay/logic/tEditorSteps.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"

namespace TriggerSystem {

EventDetachBikePart::EventDetachBikePart(kz::BaseObject* object) : Event(EventKindDetachBikePart, object) {}

uint8_t EventDetachBikePart::onImpulse()
{
    if (!beginImpulse())
        return 1;
    const TriggerSystemManager* manager = TriggerSystemManager::current();
    Bike* bike = playerBike();
    // Both are needed, since the bike does the detaching and the manager decides between the two
    // paths. If either is null, no part is touched and the impulse still ends normally.
    if (bike != nullptr && manager != nullptr) {
        for (kz::BaseObject* part : getTargets()) {
            if (manager->isApplyImmediately())
                bike->detachPart(part);
            else
                queueForMainThread(new DOBikeModify(bike, part));
        }
    }
    endImpulse();
    return 1;
}

void EventDetachBikePart::restart(bool fromCheckpoint)
{
    (void)fromCheckpoint;
    resetForRestart();
}

void EventDetachBikePart::copyFrom(Event& source)
{
    copyOutputsFrom(source);
    copyTargetsFrom(source);
}

void EventDetachBikePart::save(kz::ByteWriter& out, const ChunkReferences& references) const
{
    saveSenderAndTargets(out, references);
}

int32_t EventDetachBikePart::load(kz::ByteReader& in, ChunkReferences& references, int32_t version)
{
    return loadSenderAndTargets(in, references, version);
}

} // namespace TriggerSystem
