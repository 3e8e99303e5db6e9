#pragma once

namespace kz {
class BaseObject;
}

namespace TriggerSystem {

// The damage a target of the damage events stands for: the first local bike's "BikeDummy" for
// the damage of its "BikeBody", its "RiderDummy" for the rider's "Head".
struct BikeDamagePart {
    bool isBikeTarget = false;      // false: the target is an ordinary object
    kz::BaseObject* part = nullptr; // null when the bike lacks the part
    float limit = 0.0f;             // damage above it breaks the part
};

BikeDamagePart bikeDamagePartOf(kz::BaseObject* target);
float getPartDamage(const kz::BaseObject* part);
void setPartDamage(kz::BaseObject* part, float damage);

} // namespace TriggerSystem
