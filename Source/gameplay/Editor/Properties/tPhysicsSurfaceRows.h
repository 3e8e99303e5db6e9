#pragma once

#include "Source/gameplay/Editor/Properties/tPropertyProtocol.h"
#include "Source/gameplay/bike/tBike.h"

#include <vector>

namespace kz {
class BulletObject;
}

// The advanced-physics page's surface rows: friction and buoyancy factors of the player bike,
// friction, restitution, gravity and damping switches of an object's rigid bodies, and the
// buoyancy and hit points of its instance data. The page's other rows read bodies the same way.
namespace PhysicsSurfaceRows {

// The advanced-physics page.
constexpr int32_t kAdvancedPhysicsPage = 8;

// The rigid bodies among the object and its descendants, in tree order, within the variation
// mask.
void rigidBodiesOf(kz::BaseObject* object, uint32_t variationMask, std::vector<kz::BulletObject*>& bodies);
// The first of them, or null.
kz::BulletObject* firstRigidBody(kz::BaseObject* object);
// The first rigid body of the prototype of the object's definition that its own variation
// shares a bit with, or null.
kz::BulletObject* firstPrototypeBody(const kz::BaseObject* object);
// A factor or surface value as the sheet shows it: times 100, rounded half away from zero.
int32_t percentOf(float value);

// What a placeholder's factor shows while the track has no player bike.
constexpr int32_t kNeutralPercent = 100;

// A factor of the player bike as the sheet shows it: the placeholder's half in percent, 0 for
// every other member.
template <float Bike::*BikeField, float Bike::*RiderField>
int32_t readFactor(const kz::BaseObject* object)
{
    using PropertyProtocol::Placeholder;
    const Placeholder which = PropertyProtocol::placeholderOf(object);
    if (which == Placeholder::None)
        return 0;
    const Bike* bike = PropertyProtocol::playerBike();
    if (bike == nullptr)
        return kNeutralPercent;
    return percentOf(bike->*(which == Placeholder::Bike ? BikeField : RiderField));
}

// The percentage as the placeholder's factor; nothing for other members or without a bike.
template <void (Bike::*BikeSet)(float), void (Bike::*RiderSet)(float)>
void writeFactor(kz::BaseObject* object, float percent)
{
    using PropertyProtocol::Placeholder;
    const Placeholder which = PropertyProtocol::placeholderOf(object);
    Bike* bike = which != Placeholder::None ? PropertyProtocol::playerBike() : nullptr;
    if (bike != nullptr)
        (bike->*(which == Placeholder::Bike ? BikeSet : RiderSet))(percent * 0.01f);
}

// Registers the builders and setters of the rows.
void registerRows();

} // namespace PhysicsSurfaceRows
