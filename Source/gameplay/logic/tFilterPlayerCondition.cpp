/*
 * Tests the first local bike of the current track each time the filter is asked, keeping nothing
 * between calls but the chosen condition.
 */
#include "Source/gameplay/logic/tFilterPlayerCondition.h"

#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/track/tTrack.h"

#include <iterator>

namespace TriggerSystem {

namespace {

const char* const kPlayerConditionLabels[] = {"EP_RIDING", "EP_BAIL_OUT", "EP_ON_FIRE"};

} // namespace

FilterPlayerCondition::FilterPlayerCondition(kz::BaseObject* object)
    : FilterCondition(FilterKindPlayerCondition, object, kPlayerConditionLabels,
                      static_cast<int32_t>(std::size(kPlayerConditionLabels)))
{
}

bool FilterPlayerCondition::isConditionMet() const
{
    const int32_t condition = getCondition();
    // Checked before the bike is looked up, so an unlabelled condition holds even when there is no
    // bike.
    if (condition < Riding || condition > OnFire)
        return true;
    const Track* track = TriggerSystemManager::currentTrack();
    const Bike* bike = track != nullptr ? track->getLocalBike(0) : nullptr;
    if (bike == nullptr)
        return false;
    switch (condition) {
    case Riding:
        // Riding and BailOut read the same flag, so with a bike present exactly one of them holds.
        return !bike->hasFlag(Bike::FlagCrashProcessed);
    case BailOut:
        return bike->hasFlag(Bike::FlagCrashProcessed);
    default:
        return bike->isBikeOnFire();
    }
}

} // namespace TriggerSystem
