/*
 * Converts sheet values to and from damping and mass, for the rigid bodies of track objects and,
 * through placeholders, for the player bike and its rider. To build a row, its table entry is
 * copied and adjusted to the group's first member; to set one, the value is converted once and the
 * row's writer runs for each member visited. A mass is spread in one of two ways: over a glue
 * group by the present masses of its bodies, or over a single object by those of its prototype.
 * Writers give a body its own data before changing it, then apply the settings.
 */
#include "Source/gameplay/Editor/Properties/tPhysicsMassRows.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/Editor/Properties/tPhysicsSurfaceRows.h"
#include "Source/gameplay/Editor/tObjectGroup.h"
#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/Editor/tObjectPropertyKinds.h"
#include "Source/gameplay/Editor/tObjectPropertyRegistry.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/managers/tForceObjectManager.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/physics/tGlueGroup.h"
#include "Source/gameplay/track/physics/tGlueGroupManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/base/kzLogSink.h"
#include "kz/physics/kzBulletObject.h"

#include <cmath>
#include <vector>

namespace physics_mass_rows {

using PropertyProtocol::Placeholder;
using PropertyProtocol::SliderRow;

// The least mass a glued object's body gets from a glue object's mass.
constexpr float kMinGluedMass = 0.1f;
// In mass units, while the slider counts tenths: its maximum of 15000000 is this 1500000.
constexpr float kMaxMass = 1500000.0f;
constexpr float kMinMassFactor = 1.0f;
// Equals the widget's upper end, so the setter's range differs from the slider's just at the
// bottom.
constexpr float kMaxMassFactor = 100000.0f;

// Both the glue object and its handle count, since either can stand for the group; glueGroupOf
// then tries a lookup for each.
bool isGlueKind(const kz::BaseObject* object)
{
    const uint32_t type = GameUtils::definitionTypeOf(object);
    return type == librarytypes::kGlueObject || type == librarytypes::kGlueHandle;
}

GlueGroupManager* glueManager()
{
    Track* track = PropertyProtocol::currentTrack();
    return track != nullptr ? track->getGlueGroupManager() : nullptr;
}

// The glue group of a glue object, or of the glue object a marker stands for.
GlueGroup* glueGroupOf(kz::BaseObject* object)
{
    GlueGroupManager* glue = glueManager();
    if (glue == nullptr || !isGlueKind(object))
        return nullptr;
    // Tried as the glue object first, and as a handle if that finds nothing.
    GlueGroup* group = glue->findGroup(object);
    return group != nullptr ? group : glue->findGroupByHandle(object);
}

// ---- Damping ----

float bikeDamping(const Bike& bike, Placeholder which, bool linear)
{
    // Whatever isn't Bike is taken as the rider, so callers must have ruled out Placeholder::None
    // before.
    if (which == Placeholder::Bike)
        return linear ? bike.m_bikeLinearDamping : bike.m_bikeAngularDamping;
    return linear ? bike.m_riderLinearDamping : bike.m_riderAngularDamping;
}

float defaultBikeDamping(const Bike& bike, Placeholder which, bool linear)
{
    // The same choice as in bikeDamping, but from the bike's defaults, for the default the row
    // shows.
    if (which == Placeholder::Bike)
        return linear ? bike.getDefaultBikeLinearDamping() : bike.getDefaultBikeAngularDamping();
    return linear ? bike.getDefaultRiderLinearDamping() : bike.getDefaultRiderAngularDamping();
}

float bodyDamping(const kz::BulletObject* body, bool linear)
{
    // A missing body or missing data gives 0, which looks the same as a real damping of 0;
    // writeDamping therefore tests the data pointer as well.
    const kz::BulletObject::BulletObjectData* data = body != nullptr ? body->getBulletData() : nullptr;
    if (data == nullptr)
        return 0.0f;
    return linear ? data->m_linearDamping : data->m_angularDamping;
}

template <bool Linear>
int32_t readDamping(const kz::BaseObject* object)
{
    // For an ordinary object the first rigid body is read, though writeDamping sets all of them,
    // so an object with mixed values shows the first one's.
    const Placeholder which = PropertyProtocol::placeholderOf(object);
    if (which == Placeholder::None)
        return PhysicsMassRows::dampingPercent(
            bodyDamping(PhysicsSurfaceRows::firstRigidBody(const_cast<kz::BaseObject*>(object)), Linear));
    const Bike* bike = PropertyProtocol::playerBike();
    return bike != nullptr ? PhysicsMassRows::dampingPercent(bikeDamping(*bike, which, Linear)) : 0;
}

// The damping is shared copy-on-write: a body's own copy is made before it changes.
template <bool Linear>
void writeDamping(kz::BaseObject* object, float percent)
{
    // A value of 12.5 percent becomes 0.5, as 0.5 cubed is 0.125.
    const float damping = PhysicsMassRows::dampingOfPercent(percent);
    const Placeholder which = PropertyProtocol::placeholderOf(object);
    if (which != Placeholder::None) {
        Bike* bike = PropertyProtocol::playerBike();
        if (bike == nullptr)
            return;
        if (which == Placeholder::Bike)
            Linear ? bike->setBikeLinearDampingFactor(damping) : bike->setBikeAngularDampingFactor(damping);
        else
            Linear ? bike->setRiderLinearDampingFactor(damping) : bike->setRiderAngularDampingFactor(damping);
        return;
    }
    std::vector<kz::BulletObject*> bodies;
    PhysicsSurfaceRows::rigidBodiesOf(object, 0, bodies);
    for (kz::BulletObject* body : bodies) {
        // Bodies that already hold the value go on sharing their data. The null test is needed for
        // a wanted damping of 0, which bodyDamping also reports for a body without data.
        if (bodyDamping(body, Linear) != damping || body->getBulletData() == nullptr) {
            body->makeDataUnique();
            (Linear ? body->getBulletData()->m_linearDamping : body->getBulletData()->m_angularDamping) = damping;
        }
        // Runs for unchanged bodies too, so the settings are handed on in either case.
        body->applyPhysicsSettings();
    }
}

int32_t dampingDefault(const kz::BaseObject* reference, bool linear)
{
    // The bike has its own defaults; for other objects the first body of the library prototype
    // supplies one, in the same cubed percentage as the value.
    const Placeholder which = PropertyProtocol::placeholderOf(reference);
    if (which == Placeholder::None)
        return PhysicsMassRows::dampingPercent(bodyDamping(PhysicsSurfaceRows::firstPrototypeBody(reference), linear));
    const Bike* bike = PropertyProtocol::playerBike();
    return bike != nullptr ? PhysicsMassRows::dampingPercent(defaultBikeDamping(*bike, which, linear)) : 0;
}

// ---- Mass ----

// The mass of a body and of its record's copy; the record is made the body's own first.
void writeBodyMass(kz::BaseObject* object, float mass)
{
    auto* body = dynamic_cast<kz::BulletObject*>(object);
    if (body == nullptr)
        return;
    // The mass is held twice, in the body and in its data record, and a difference in either one
    // rewrites both.
    if (body->getDensity() != mass || body->getBulletData() == nullptr || body->getBulletData()->m_density != mass) {
        // Without this, the new mass would also reach other bodies that share the record.
        body->makeDataUnique();
        body->getBulletData()->m_density = mass;
        body->setDensity(mass);
    }
    body->applyPhysicsSettings();
}

float bodyMass(const kz::BaseObject* object)
{
    // An object that is no Bullet body counts as 0 and so takes no share when a mass is spread.
    const auto* body = dynamic_cast<const kz::BulletObject*>(object);
    return body != nullptr ? body->getDensity() : 0.0f;
}

bool isForceObject(kz::BaseObject* object)
{
    // Without a track or a force manager no object counts as a force object.
    Track* track = PropertyProtocol::currentTrack();
    ForceObjectManager* forces = track != nullptr ? track->getForceObjectManager() : nullptr;
    return forces != nullptr && forces->findForce(object) != nullptr;
}

void setGlueGroupMass(GlueGroup& group, float mass)
{
    kz::BaseObject* glueObject = group.getBody();
    // Read once, before the loop: the bodies are rewritten as it runs, and a fresh total would
    // shift the shares of the later ones. With masses 3 and 1 and a new mass of 8, they become 8 *
    // 3/4 = 6 and 8 * 1/4 = 2.
    const float total = ObjectProperty::getObjectMass(glueObject);
    // Written as a negated comparison so that a NaN total is refused along with 0 and negative
    // ones; it is the divisor below.
    if (!(total > 0.0f)) {
        KZ_LOG_WARNING("Glue group mass left unchanged: its total mass is %f\n", static_cast<double>(total));
        return;
    }
    for (int32_t i = 0; i < group.getMemberCount(); ++i) {
        kz::ObjectList bodies;
        const int32_t count = GameUtils::collectPhysicsObjects(group.getMember(i), bodies, 0);
        for (int32_t j = 0; j < count; ++j) {
            kz::BaseObject* body = bodies[j];
            // Bodies without a parent, and those whose root object is a force object, keep the
            // mass they have.
            if (body->getParent() == nullptr || isForceObject(GameUtils::getTrackObjectRoot(body)))
                continue;
            // The floor can lift the sum above the mass asked for: spreading 1 over bodies of 99
            // and 1 gives 0.99 and 0.1, not 0.99 and 0.01.
            writeBodyMass(body, std::max(kMinGluedMass, mass * (bodyMass(body) / total)));
        }
    }
    // Done after the last body, because the centre depends on all the new masses.
    group.recomputeCentreOfMass(nullptr, false);
}

void setOwnMass(kz::BaseObject* member, float mass)
{
    const TrackObjectData* data = TrackObjectData::of(member);
    const TrackObjectData::Entry* entry = data != nullptr ? data->entry : nullptr;
    // The divisor for the shares below, so a mass that isn't positive ends the method before a
    // body is touched.
    const float definitionMass = ObjectProperty::getDefinitionMass(entry, member->getVariation());
    if (!(definitionMass > 0.0f)) {
        KZ_LOG_WARNING("Object mass left unchanged: its definition mass is %f\n", static_cast<double>(definitionMass));
        return;
    }
    kz::ObjectList prototypeBodies;
    kz::ObjectList ownBodies;
    // The prototype is asked for the bodies of the member's variation, so that they correspond to
    // those the member has.
    const int32_t prototypeCount =
        GameUtils::collectPhysicsObjects(entry->getPrototypeObject(), prototypeBodies, member->getVariation());
    const int32_t ownCount = GameUtils::collectPhysicsObjects(member, ownBodies, 0);
    // Bodies are paired by index, so both collections must come in the same order; the shorter one
    // ends the loop. Prototype masses 6 and 2 with a definition mass of 8 turn a new mass of 4
    // into 3 and 1. As the present masses aren't used, repeated changes don't add up rounding
    // errors.
    for (int32_t i = 0; i < prototypeCount && i < ownCount; ++i)
        writeBodyMass(ownBodies[i], mass * (bodyMass(prototypeBodies[i]) / definitionMass));
    // A member that is itself glued changes the balance of its group, so the group's centre is
    // worked out again.
    GlueGroupManager* glue = glueManager();
    if (GlueGroup* group = glue != nullptr ? glue->findGroupOfParent(member) : nullptr)
        group->recomputeCentreOfMass(member, false);
}

int32_t readMass(const kz::BaseObject* object)
{
    // Shown in tenths: a mass of 2.34 reads as 23.
    return GameUtils::roundToInt(ObjectProperty::getObjectMass(const_cast<kz::BaseObject*>(object)) * 10.0f);
}

using PropertyProtocol::ResolveMarker;
using PropertyProtocol::ResolvePlaceholder;
using PropertyProtocol::SetterForm;
constexpr int32_t kPage = PhysicsSurfaceRows::kAdvancedPhysicsPage;

// The readers and bounds of the mass row count tenths, but its writer takes the mass itself. The
// damping rows work in percent both ways, with the cube and cube root applied inside their reader
// and writer.
const SliderRow kSliderRows[] = {
    {OBJECT_PROPERTY_ID_ADVANCED_PHYSICS_LINEAR_DAMPING, kPage, false, true, ResolvePlaceholder, 0, 100, 1, 0,
     ObjectProperty::UnitPlain, readDamping<true>, SetterForm::Clamped, writeDamping<true>, false},
    {OBJECT_PROPERTY_ID_ADVANCED_PHYSICS_ANGULAR_DAMPING, kPage, false, true, ResolvePlaceholder, 0, 100, 1, 0,
     ObjectProperty::UnitPlain, readDamping<false>, SetterForm::Clamped, writeDamping<false>, false},
    // The setter's floor is 1, below the widget's 5: data sources reach it.
    {OBJECT_PROPERTY_ID_ADVANCED_PHYSICS_MASS_FACTOR, kPage, true, true, ResolvePlaceholder, 5, 100000, 1, 0,
     ObjectProperty::UnitPercent, PhysicsSurfaceRows::readFactor<&Bike::m_bikeMassFactor, &Bike::m_riderMassFactor>,
     SetterForm::Clamped, PhysicsSurfaceRows::writeFactor<&Bike::setBikeMassFactor, &Bike::setRiderMassFactor>, false},
    // The minimum and the default follow the reference member.
    {OBJECT_PROPERTY_ID_ADVANCED_PHYSICS_MASS, kPage, true, true, ResolveMarker, 1, 15000000, 1, 0,
     ObjectProperty::UnitMass, readMass, SetterForm::Clamped, PhysicsMassRows::setObjectMass, false},
};

// The row as the reference member shows it.
SliderRow rowFor(const SliderRow& row, kz::BaseObject* reference)
{
    // A copy, since the table is constant and serves every group; ids without a case below come
    // back unchanged.
    SliderRow shown = row;
    switch (row.id) {
    case OBJECT_PROPERTY_ID_ADVANCED_PHYSICS_LINEAR_DAMPING:
    case OBJECT_PROPERTY_ID_ADVANCED_PHYSICS_ANGULAR_DAMPING:
        shown.defaultValue = dampingDefault(reference, row.id == OBJECT_PROPERTY_ID_ADVANCED_PHYSICS_LINEAR_DAMPING);
        break;
    case OBJECT_PROPERTY_ID_ADVANCED_PHYSICS_MASS_FACTOR:
        // The factor belongs to the bike, so another member has no neutral value to show and gets
        // 0.
        shown.defaultValue = PropertyProtocol::placeholderOf(reference) != Placeholder::None
                                 ? PhysicsSurfaceRows::kNeutralPercent
                                 : 0;
        break;
    case OBJECT_PROPERTY_ID_ADVANCED_PHYSICS_MASS:
        if (GlueGroup* group = glueGroupOf(reference)) {
            // The slider counts tenths, so this allows 0.1 for each glued object: a group of 7
            // can't be dragged below 0.7, in line with kMinGluedMass.
            shown.min = group->getMemberCount();
            // A glue group has no library mass of its own to return to, so its present mass serves
            // as the default.
            shown.defaultValue = readMass(group->getBody());
        } else if (const TrackObjectData* data = TrackObjectData::of(reference)) {
            // Scaled by 10 like readMass, so that value and default compare in the same unit.
            shown.defaultValue =
                GameUtils::roundToInt(ObjectProperty::getDefinitionMass(data->entry, reference->getVariation()) * 10.0f);
        }
        break;
    default:
        break;
    }
    return shown;
}

ObjectProperty* buildMassSlider(ObjectGroup& group, int32_t propertyId)
{
    const SliderRow* row = PropertyProtocol::findRowOf(kSliderRows, propertyId);
    // The first member is the reference for the row's minimum and default, even when others in the
    // group differ. An id outside the table gives no property.
    return row != nullptr ? PropertyProtocol::buildSlider(group, rowFor(*row, group.getFirstMember())) : nullptr;
}

// The mass factor and the mass clamp to the setter's own range, not the widget's.
void applyMassSlider(ObjectGroup& group, int32_t propertyId, float value)
{
    const SliderRow* row = PropertyProtocol::findRowOf(kSliderRows, propertyId);
    if (row == nullptr)
        return;
    float converted = PropertyProtocol::convertSliderValue(*row, value);
    // This clamps the raw value, not the converted one, which would already be bound to the
    // widget's range; a factor of 2 stays 2 here and isn't raised to 5.
    if (propertyId == OBJECT_PROPERTY_ID_ADVANCED_PHYSICS_MASS_FACTOR)
        converted = PropertyProtocol::clampToRange(value, kMinMassFactor, kMaxMassFactor);
    else if (propertyId == OBJECT_PROPERTY_ID_ADVANCED_PHYSICS_MASS)
        converted = PropertyProtocol::clampToRange(value, kMinGluedMass, kMaxMass);
    // Members receive the same value: a mass of 50 set on three objects gives each of them 50, not
    // a third of it.
    PropertyProtocol::visitMembers(group, propertyId, row->resolve,
                                   [&](kz::BaseObject* object, kz::BaseObject*, Placeholder) {
                                       row->write(object, converted);
                                       return true;
                                   });
}

} // namespace physics_mass_rows

int32_t PhysicsMassRows::dampingPercent(float damping)
{
    // A damping of 0.6 gives 0.216 and shows as 22. Rounding loses a little: 22 converts back to
    // about 0.604.
    return GameUtils::roundToInt(damping * damping * damping * 100.0f);
}

float PhysicsMassRows::dampingOfPercent(float percent)
{
    // The exponent is one third, the inverse of the cube. The percentage must not be negative, as
    // std::pow gives NaN for a negative base with such an exponent; the damping rows start at 0.
    return std::pow(percent * 0.01f, 0.33333334f);
}

void PhysicsMassRows::setObjectMass(kz::BaseObject* member, float mass)
{
    // Placeholders are turned away because the bike's mass is set through its factors, not through
    // bodies.
    if (member == nullptr || PropertyProtocol::placeholderOf(member) != physics_mass_rows::Placeholder::None)
        return;
    // A glue object for which no group is found falls through to the other branch and is treated
    // like any single object.
    if (GlueGroup* group = physics_mass_rows::glueGroupOf(member))
        physics_mass_rows::setGlueGroupMass(*group, mass);
    else
        physics_mass_rows::setOwnMass(member, mass);
}

void PhysicsMassRows::registerRows()
{
    // The rows share one builder and one setter, which find their row again by id, so an id must
    // not appear twice in the table.
    for (const physics_mass_rows::SliderRow& row : physics_mass_rows::kSliderRows) {
        ObjectPropertyRegistry::registerBuilder(row.id, physics_mass_rows::buildMassSlider);
        ObjectPropertyRegistry::registerFloatSetter(row.id, physics_mass_rows::applyMassSlider);
    }
}
