/*
 * Reads and writes friction, restitution, gravity and flags of rigid bodies, buoyancy and hit
 * points in an object's instance data, and the matching settings of the player bike. Body values
 * are read from the first rigid body but written to all of them through changeBodies, which
 * applies the settings after each change. A placeholder among the members diverts the rows that
 * support it to the bike or its rider. Defaults depend on the group's first member, so builders
 * fill them into a copy of the table row. The body lookups at the end also serve the mass rows.
 */
#include "Source/gameplay/Editor/Properties/tPhysicsSurfaceRows.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/GameUtils/tObjectKindChecks.h"
#include "Source/gameplay/Editor/tObjectGroup.h"
#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/Editor/tObjectPropertyKinds.h"
#include "Source/gameplay/Editor/tObjectPropertyRegistry.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "kz/physics/kzBulletObject.h"

#include <algorithm>

namespace physics_surface_rows {

using PropertyProtocol::Placeholder;
using PropertyProtocol::SliderRow;
using PropertyProtocol::ToggleRow;

bool isPlaceholder(const kz::BaseObject* object)
{
    return PropertyProtocol::placeholderOf(object) != Placeholder::None;
}

// Calls change on every rigid body of the object, then hands the body's values to the world.
template <typename Change>
void changeBodies(kz::BaseObject* object, Change change)
{
    // An object without rigid bodies gives an empty list and nothing happens, so the writers need
    // no check of their own.
    std::vector<kz::BulletObject*> bodies;
    PhysicsSurfaceRows::rigidBodiesOf(object, 0, bodies);
    for (kz::BulletObject* body : bodies) {
        change(*body);
        body->applyPhysicsSettings();
    }
}

// ---- Values of the rigid bodies ----

int32_t readFriction(const kz::BaseObject* object)
{
    // The cast is needed because firstRigidBody takes a mutable object; the body is just read
    // here.
    const kz::BulletObject* body = PhysicsSurfaceRows::firstRigidBody(const_cast<kz::BaseObject*>(object));
    return body != nullptr ? PhysicsSurfaceRows::percentOf(body->getFriction()) : 0;
}

void writeFriction(kz::BaseObject* object, float percent)
{
    // The sheet's 75 is stored as a friction of 0.75.
    changeBodies(object, [&](kz::BulletObject& body) { body.setFriction(percent * 0.01f); });
}

int32_t readRestitution(const kz::BaseObject* object)
{
    const kz::BulletObject* body = PhysicsSurfaceRows::firstRigidBody(const_cast<kz::BaseObject*>(object));
    return body != nullptr ? PhysicsSurfaceRows::percentOf(body->getRestitution()) : 0;
}

void writeRestitution(kz::BaseObject* object, float percent)
{
    // The same scale as friction, but the row ends at 100, a restitution of 1.0, where the
    // friction row runs to 1000, or 10.0.
    changeBodies(object, [&](kz::BulletObject& body) { body.setRestitution(percent * 0.01f); });
}

// The own gravity's y: the placeholder's setting, or the first body's.
int32_t readGravity(const kz::BaseObject* object)
{
    const Placeholder which = PropertyProtocol::placeholderOf(object);
    // The bike and its rider each keep one gravity number, not a vector, so their values are read
    // from the bike and no body is looked up.
    if (which != Placeholder::None) {
        const Bike* bike = PropertyProtocol::playerBike();
        if (bike == nullptr)
            return 0;
        return PhysicsSurfaceRows::percentOf(which == Placeholder::Bike ? bike->m_bikeObjectGravity
                                                                        : bike->m_riderObjectGravity);
    }
    const kz::BulletObject* body = PhysicsSurfaceRows::firstRigidBody(const_cast<kz::BaseObject*>(object));
    return body != nullptr ? PhysicsSurfaceRows::percentOf(body->getGravity().y) : 0;
}

void writeGravity(kz::BaseObject* object, float hundredths)
{
    // The sheet counts hundredths: -981 becomes -9.81.
    const float gravity = hundredths * 0.01f;
    const Placeholder which = PropertyProtocol::placeholderOf(object);
    if (which == Placeholder::None) {
        changeBodies(object, [&](kz::BulletObject& body) {
            // The vector is read, changed and written back so that the body keeps its own x and z;
            // the sheet offers just y.
            kz::Vector3<float> own = body.getGravity();
            own.y = gravity;
            body.setGravity(own);
        });
        return;
    }
    // Without a player bike the value is dropped.
    if (Bike* bike = PropertyProtocol::playerBike()) {
        if (which == Placeholder::Bike)
            bike->setBikeObjectGravity(gravity);
        else
            bike->setRiderObjectGravity(gravity);
    }
}

template <uint8_t Bit>
bool readBodyFlag(const kz::BaseObject* object)
{
    // The flag of the first body stands for the whole object, and an object without a body reads
    // as off.
    const kz::BulletObject* body = PhysicsSurfaceRows::firstRigidBody(const_cast<kz::BaseObject*>(object));
    return body != nullptr && (body->getPhysicsFlags() & Bit) != 0;
}

template <uint8_t Bit>
void writeBodyFlag(kz::BaseObject* object, bool on)
{
    // One bit is set or cleared, so the other physics flags of each body stay as they are.
    changeBodies(object, [&](kz::BulletObject& body) {
        if (on)
            body.addPhysicsFlags(Bit);
        else
            body.removePhysicsFlags(Bit);
    });
}

// A switch of the player bike: the placeholder's half.
template <bool Bike::*BikeField, bool Bike::*RiderField>
bool readBikeSwitch(const Bike& bike, Placeholder which)
{
    // Member pointers let one template serve both switches. A value other than Bike selects the
    // rider's field, so the caller must not pass Placeholder::None.
    return bike.*(which == Placeholder::Bike ? BikeField : RiderField);
}

// Goes through the bike's setters and not its fields, unlike the reader, so the bike can act on
// the change.
template <void (Bike::*BikeSet)(bool), void (Bike::*RiderSet)(bool)>
void writeBikeSwitch(Bike& bike, Placeholder which, bool on)
{
    (bike.*(which == Placeholder::Bike ? BikeSet : RiderSet))(on);
}

// ---- Values of the instance data ----

int32_t readBuoyancy(const kz::BaseObject* object)
{
    const TrackObjectData* data = TrackObjectData::of(object);
    return data != nullptr ? PhysicsSurfaceRows::percentOf(data->buoyancy) : 0;
}

void writeBuoyancy(kz::BaseObject* object, float percent)
{
    // Buoyancy is kept in the instance data and not in a body, so no physics settings are applied
    // afterwards.
    if (TrackObjectData* data = TrackObjectData::of(object))
        data->buoyancy = percent * 0.01f;
}

int32_t readHitpoints(const kz::BaseObject* object)
{
    const TrackObjectData* data = TrackObjectData::of(object);
    // The stored number can have a fraction; the sheet shows it rounded.
    return data != nullptr ? GameUtils::roundToInt(data->defaultHitpoints) : 0;
}

// The current hit points never stay above the new maximum.
void writeHitpoints(kz::BaseObject* object, float hitpoints)
{
    TrackObjectData* data = TrackObjectData::of(object);
    if (data == nullptr)
        return;
    data->defaultHitpoints = hitpoints;
    // With 80 points left, a new maximum of 50 cuts them to 50, while a maximum of 200 leaves them
    // at 80: raising it doesn't heal.
    data->hitpoints = std::min(data->hitpoints, hitpoints);
}

using PropertyProtocol::ResolveItself;
using PropertyProtocol::ResolvePlaceholder;
using PropertyProtocol::SetterForm;
constexpr int32_t kPage = PhysicsSurfaceRows::kAdvancedPhysicsPage;
// In hundredths, like the gravity row it bounds, so it stands for a gravity of 150000.
constexpr int32_t kGravityLimit = 15000000;

// Defaults that depend on the reference member are filled in by the builders.
const SliderRow kSliderRows[] = {
    {OBJECT_PROPERTY_ID_ADVANCED_PHYSICS_FRICTION_FACTOR, kPage, true, true, ResolvePlaceholder, 0, 10000, 1, 0,
     ObjectProperty::UnitPercent,
     PhysicsSurfaceRows::readFactor<&Bike::m_bikeFrictionFactor, &Bike::m_riderFrictionFactor>, SetterForm::Clamped,
     PhysicsSurfaceRows::writeFactor<&Bike::setBikeFrictionFactor, &Bike::setRiderFrictionFactor>, false},
    {OBJECT_PROPERTY_ID_ADVANCED_PHYSICS_FRICTION, kPage, false, true, ResolveItself, 0, 1000, 1, 0,
     ObjectProperty::UnitPlain, readFriction, SetterForm::Clamped, writeFriction, false},
    {OBJECT_PROPERTY_ID_ADVANCED_PHYSICS_BUOYANCY_FACTOR, kPage, true, true, ResolvePlaceholder, 0, 1000, 1, 0,
     ObjectProperty::UnitPercent,
     PhysicsSurfaceRows::readFactor<&Bike::m_bikeBuoyancyFactor, &Bike::m_riderBuoyancyFactor>, SetterForm::Clamped,
     PhysicsSurfaceRows::writeFactor<&Bike::setBikeBuoyancyFactor, &Bike::setRiderBuoyancyFactor>, false},
    {OBJECT_PROPERTY_ID_ADVANCED_PHYSICS_BUOYANCY, kPage, true, true, ResolveItself, 0, 1000, 1, 0,
     ObjectProperty::UnitPlain, readBuoyancy, SetterForm::Clamped, writeBuoyancy, false},
    {OBJECT_PROPERTY_ID_HITPOINTS, kPage, true, true, ResolveItself, 0, 15000000, 1, 0, ObjectProperty::UnitPlain,
     readHitpoints, SetterForm::Clamped, writeHitpoints, false},
    {OBJECT_PROPERTY_ID_ADVANCED_PHYSICS_OBJECT_GRAVITY, kPage, true, true, ResolvePlaceholder, -kGravityLimit,
     kGravityLimit, 1, 0, ObjectProperty::UnitPlain, readGravity, SetterForm::Clamped, writeGravity, false},
    {OBJECT_PROPERTY_ID_ADVANCED_PHYSICS_RESTITUTION, kPage, false, true, ResolveItself, 0, 100, 1, 0,
     ObjectProperty::UnitPlain, readRestitution, SetterForm::Clamped, writeRestitution, false},
};

// Bodies keep these switches as bits and the bike keeps them as separate fields, so each row
// carries two pairs of functions: one for objects and one for placeholders.
const ToggleRow kToggleRows[] = {
    // Which rows the sheet shows depends on world gravity (the object gravity row).
    {OBJECT_PROPERTY_ID_ADVANCED_PHYSICS_DISABLE_WORLD_GRAVITY, kPage, true, false, ResolvePlaceholder,
     readBodyFlag<kz::BulletObject::CustomGravity>, writeBodyFlag<kz::BulletObject::CustomGravity>,
     readBikeSwitch<&Bike::m_bikeDisableWorldGravity, &Bike::m_riderDisableWorldGravity>,
     writeBikeSwitch<&Bike::setBikeDisableWorldGravity, &Bike::setRiderDisableWorldGravity>, true},
    {OBJECT_PROPERTY_ID_ADVANCED_PHYSICS_DISABLE_GLOBAL_DAMPING, kPage, true, false, ResolvePlaceholder,
     readBodyFlag<kz::BulletObject::CustomDamping>, writeBodyFlag<kz::BulletObject::CustomDamping>,
     readBikeSwitch<&Bike::m_bikeDisableGlobalDamping, &Bike::m_riderDisableGlobalDamping>,
     writeBikeSwitch<&Bike::setBikeDisableGlobalDamping, &Bike::setRiderDisableGlobalDamping>, false},
};

// The default a row shows for the reference member.
int32_t sliderDefault(int32_t propertyId, const kz::BaseObject* reference)
{
    const bool placeholder = isPlaceholder(reference);
    // A placeholder has no library prototype to ask. The pointer stays null for it, and the cases
    // that read a prototype then give 0.
    const kz::BulletObject* prototype = placeholder ? nullptr : PhysicsSurfaceRows::firstPrototypeBody(reference);
    switch (propertyId) {
    case OBJECT_PROPERTY_ID_ADVANCED_PHYSICS_FRICTION_FACTOR:
    case OBJECT_PROPERTY_ID_ADVANCED_PHYSICS_BUOYANCY_FACTOR:
        // The factors belong to the bike; for an ordinary object there is no neutral value to
        // show.
        return placeholder ? PhysicsSurfaceRows::kNeutralPercent : 0;
    case OBJECT_PROPERTY_ID_ADVANCED_PHYSICS_FRICTION:
        return prototype != nullptr ? PhysicsSurfaceRows::percentOf(prototype->getFriction()) : 0;
    case OBJECT_PROPERTY_ID_ADVANCED_PHYSICS_RESTITUTION:
        return prototype != nullptr ? PhysicsSurfaceRows::percentOf(prototype->getRestitution()) : 0;
    case OBJECT_PROPERTY_ID_ADVANCED_PHYSICS_OBJECT_GRAVITY:
        // Only y is compared, as in readGravity, and in the same hundredths.
        return prototype != nullptr ? PhysicsSurfaceRows::percentOf(prototype->getGravity().y) : 0;
    case OBJECT_PROPERTY_ID_ADVANCED_PHYSICS_BUOYANCY:
        // Buoyancy and hit points live in the instance data, so their defaults come from the
        // object's definition helpers and not from a prototype body.
        return PhysicsSurfaceRows::percentOf(ObjectProperty::getDefaultBuoyancy(reference));
    case OBJECT_PROPERTY_ID_HITPOINTS:
        return GameUtils::roundToInt(ObjectProperty::getDefaultHitpoints(reference));
    default:
        return 0;
    }
}

// World gravity is off for the placeholders by default; otherwise the prototype's bit.
bool toggleDefault(const ToggleRow& row, const kz::BaseObject* reference)
{
    if (isPlaceholder(reference))
        return row.id == OBJECT_PROPERTY_ID_ADVANCED_PHYSICS_DISABLE_WORLD_GRAVITY;
    const kz::BulletObject* prototype = PhysicsSurfaceRows::firstPrototypeBody(reference);
    // Every id other than the gravity one is taken as the damping switch, so a third toggle row
    // would need its own case here.
    const uint8_t bit = row.id == OBJECT_PROPERTY_ID_ADVANCED_PHYSICS_DISABLE_WORLD_GRAVITY
                            ? kz::BulletObject::CustomGravity
                            : kz::BulletObject::CustomDamping;
    return prototype != nullptr && (prototype->getPhysicsFlags() & bit) != 0;
}

ObjectProperty* buildSurfaceSlider(ObjectGroup& group, int32_t propertyId)
{
    const SliderRow* found = PropertyProtocol::findRowOf(kSliderRows, propertyId);
    if (found == nullptr)
        return nullptr;
    // The default is written into a copy, because the table is constant and the next group may
    // have another reference member.
    SliderRow row = *found;
    row.defaultValue = sliderDefault(propertyId, group.getFirstMember());
    return PropertyProtocol::buildSlider(group, row);
}

void applySurfaceSlider(ObjectGroup& group, int32_t propertyId, float value)
{
    // A setter has no use for the default, so the table row is passed as it stands. An id outside
    // the table is ignored.
    if (const SliderRow* row = PropertyProtocol::findRowOf(kSliderRows, propertyId))
        PropertyProtocol::applySlider(group, *row, value);
}

ObjectProperty* buildSurfaceToggle(ObjectGroup& group, int32_t propertyId)
{
    const ToggleRow* found = PropertyProtocol::findRowOf(kToggleRows, propertyId);
    if (found == nullptr)
        return nullptr;
    ToggleRow row = *found;
    // Filled in for each build like the slider defaults, since it depends on the prototype's
    // flags.
    row.defaultValue = toggleDefault(row, group.getFirstMember());
    return PropertyProtocol::buildToggle(group, row);
}

void applySurfaceToggle(ObjectGroup& group, int32_t propertyId, float value)
{
    // The switch arrives as a float, like the slider values, and applyToggle takes it in that
    // form.
    if (const ToggleRow* row = PropertyProtocol::findRowOf(kToggleRows, propertyId))
        PropertyProtocol::applyToggle(group, *row, value);
}

} // namespace physics_surface_rows

void PhysicsSurfaceRows::rigidBodiesOf(kz::BaseObject* object, uint32_t variationMask,
                                       std::vector<kz::BulletObject*>& bodies)
{
    // A null object is allowed: firstPrototypeBody passes one when the member has no library
    // entry, and the list then stays empty.
    if (object == nullptr)
        return;
    kz::ObjectList found;
    object->collectObjectsOfKind(found, kz::OBJECT_TYPE_PHYSICS, kz::OBJECT_TYPE_BULLET, false, variationMask);
    for (int32_t i = 0; i < found.getCount(); ++i) {
        auto* body = dynamic_cast<kz::BulletObject*>(found[i]);
        // Two filters: the object must be a Bullet body, and of the rigid kind. Matches are
        // appended and the vector isn't cleared, so a caller who wants just this object's bodies
        // must pass an empty one.
        if (body != nullptr && body->getBodyKind() == kz::BulletObject::BodyRigid)
            bodies.push_back(body);
    }
}

kz::BulletObject* PhysicsSurfaceRows::firstRigidBody(kz::BaseObject* object)
{
    // "First" means first in the order of collection. The mask is 0 for an object's own bodies,
    // whereas the prototype lookup passes a variation.
    std::vector<kz::BulletObject*> bodies;
    rigidBodiesOf(object, 0, bodies);
    return bodies.empty() ? nullptr : bodies.front();
}

kz::BulletObject* PhysicsSurfaceRows::firstPrototypeBody(const kz::BaseObject* object)
{
    const TrackObjectData* data = TrackObjectData::of(object);
    kz::BaseObject* prototype = data != nullptr && data->entry != nullptr ? data->entry->getPrototypeObject() : nullptr;
    std::vector<kz::BulletObject*> bodies;
    // The member's variation picks the matching bodies of the prototype, so that defaults come
    // from the shape in use. The object must not be null, as its variation is read even when no
    // prototype was found.
    rigidBodiesOf(prototype, object->getVariation(), bodies);
    return bodies.empty() ? nullptr : bodies.front();
}

int32_t PhysicsSurfaceRows::percentOf(float value)
{
    // A value of 0.25 gives 25 and 0.333 gives 33. Gravity uses it too, where the result means
    // hundredths and not a share.
    return GameUtils::roundToInt(value * 100.0f);
}

void PhysicsSurfaceRows::registerRows()
{
    // One builder and one setter serve all slider rows and find the row again by id, so each id
    // may stand in just one row.
    for (const physics_surface_rows::SliderRow& row : physics_surface_rows::kSliderRows) {
        ObjectPropertyRegistry::registerBuilder(row.id, physics_surface_rows::buildSurfaceSlider);
        ObjectPropertyRegistry::registerFloatSetter(row.id, physics_surface_rows::applySurfaceSlider);
    }
    for (const physics_surface_rows::ToggleRow& row : physics_surface_rows::kToggleRows) {
        ObjectPropertyRegistry::registerBuilder(row.id, physics_surface_rows::buildSurfaceToggle);
        // Toggles are registered as float setters as well, which is why applySurfaceToggle takes a
        // float and not a bool.
        ObjectPropertyRegistry::registerFloatSetter(row.id, physics_surface_rows::applySurfaceToggle);
    }
}
