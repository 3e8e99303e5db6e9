/*
 * Maps an event's target to the bike part whose damage it controls, together with the damage that
 * part can take, and reads or writes that damage. Callers check isBikeTarget first, then part,
 * before they touch the damage.
 */
#include "Source/gameplay/logic/Events/tDamageTargets.h"

#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/track/tTrack.h"

namespace TriggerSystem {

namespace {

constexpr float kBodyDurabilityFactor = 25.0f;

} // namespace

BikeDamagePart bikeDamagePartOf(kz::BaseObject* target)
{
    BikeDamagePart result;
    Track* track = TriggerSystemManager::currentTrack();
    Bike* bike = track != nullptr ? track->getLocalBike(0) : nullptr;
    // A null target must leave here, or it would compare equal to a dummy the bike lacks.
    if (bike == nullptr || target == nullptr)
        return result;
    if (target == bike->findPart(Bike::kPartBikeDummy)) {
        result.isBikeTarget = true;
        result.part = bike->findPart(Bike::kPartBikeBody);
        // A durability of 2 gives a limit of 50.
        result.limit = bike->getBikeDurability() * kBodyDurabilityFactor;
    } else if (target == bike->findPart(Bike::kPartRiderDummy)) {
        result.isBikeTarget = true;
        result.part = bike->findPart(Bike::kPartHead);
        result.limit = bike->getRiderParameters().unconsciousDamageThreshold * bike->getRiderToughness();
    }
    return result;
}

// The bike keeps a part's damage sum in the part's user value.
float getPartDamage(const kz::BaseObject* part)
{
    return part->getUserValue();
}

void setPartDamage(kz::BaseObject* part, float damage)
{
    part->setUserValue(damage);
}

} // namespace TriggerSystem
