/*
 * Holds the basic rows of physics connections (targets, switches, softness, damping, restitution,
 * stiffness) and the lookups that the limit and preset rows share. connectionOf leads from an
 * object to its connection in the current track, and the read and write templates go through it on
 * each call. defaultOf finds the preset key for a property id, asks the reference member's
 * connection for the value and turns it into widget units with formOf. Those units must match what
 * the row's read function shows, or a connection that still has its preset's values would seem to
 * differ from the default. A key absent from the preset is logged once per sheet, and beginSheet
 * resets that.
 */
#include "Source/gameplay/Editor/Properties/tConnectionRows.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/Editor/Properties/tRecordRows.h"
#include "Source/gameplay/Editor/tObjectGroup.h"
#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/managers/tPhysicsConnectionManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/base/kzLogSink.h"
#include "kz/physics/kzBulletObject.h"

#include <cmath>

namespace connection_rows {

using ConnectionRows::connectionOf;
using ConnectionRows::readSwitch;
using ConnectionRows::writeSwitch;
using PropertyProtocol::kDegreesToRadians;
using PropertyProtocol::kRadiansToDegrees;
using PropertyProtocol::ResolveItself;
using PropertyProtocol::SetterForm;
using PropertyProtocol::SliderRow;
using PropertyProtocol::ToggleRow;

// How a preset value becomes a widget's default.
enum class Form : uint8_t {
    // For values shown without a scale, such as stiffness and motor forces.
    Whole,         // rounded
    // 0.7 becomes 70.
    Hundredths,    // times 100, rounded
    // Uses dampingShown, as readDamping does, so default and current value follow the same curve.
    Damping,       // the damping curve
    // The preset holds degrees while the connection holds radians. The detour takes the value
    // through the same conversion that the angle rows use when reading; 45 comes out as 45.
    Degrees,       // degrees through radians and back, rounded
    Switch,        // 1 when the value is not 0
    // For a preset key that says the opposite of its widget: LinkedCollision 1 means the
    // disable-collision switch defaults to 0.
    InverseSwitch, // 1 when the value is 0
};

// Ties a property id to the name of its value in a preset and to the conversion its row needs.
struct PresetKey {
    int32_t id;
    const char* key;
    Form form;
};

// Covers the limit and motor rows of the other connection files as well, since they all use
// defaultOf. A row with a preset value but no entry here silently defaults to 0, without a
// warning. The key text has to match the preset's spelling, and the form has to match the row's
// read function.
const PresetKey kPresetKeys[] = {
    {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_LINEAR_SOFTNESS, "LinearSoftness", Form::Hundredths},
    {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_LINEAR_DAMPING, "LinearDamping", Form::Damping},
    {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_LINEAR_RESTITUTION, "LinearRestitution", Form::Hundredths},
    {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_SPRING_LINEAR_STIFFNESS, "LinearStiffness", Form::Whole},
    {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_ANGULAR_SOFTNESS, "AngularSoftness", Form::Hundredths},
    {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_ANGULAR_DAMPING, "AngularDamping", Form::Damping},
    {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_ANGULAR_RESTITUTION, "AngularRestitution", Form::Hundredths},
    {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_SPRING_ANGULAR_STIFFNESS, "AngularStiffness", Form::Whole},
    {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_SPRING_ENABLED, "SpringEnabled", Form::Switch},
    {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_DISABLE_COLLISION, "LinkedCollision", Form::InverseSwitch},
    {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_LINEAR_LIMIT_LOWER_X, "LinearLimitLow_x", Form::Hundredths},
    {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_LINEAR_LIMIT_LOWER_Y, "LinearLimitLow_y", Form::Hundredths},
    {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_LINEAR_LIMIT_LOWER_Z, "LinearLimitLow_z", Form::Hundredths},
    {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_LINEAR_LIMIT_UPPER_X, "LinearLimitHigh_x", Form::Hundredths},
    {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_LINEAR_LIMIT_UPPER_Y, "LinearLimitHigh_y", Form::Hundredths},
    {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_LINEAR_LIMIT_UPPER_Z, "LinearLimitHigh_z", Form::Hundredths},
    {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_ANGULAR_LIMIT_LOWER_X, "AngularLimitLow_x", Form::Degrees},
    {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_ANGULAR_LIMIT_LOWER_Y, "AngularLimitLow_y", Form::Degrees},
    {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_ANGULAR_LIMIT_LOWER_Z, "AngularLimitLow_z", Form::Degrees},
    {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_ANGULAR_LIMIT_UPPER_X, "AngularLimitHigh_x", Form::Degrees},
    {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_ANGULAR_LIMIT_UPPER_Y, "AngularLimitHigh_y", Form::Degrees},
    {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_ANGULAR_LIMIT_UPPER_Z, "AngularLimitHigh_z", Form::Degrees},
    {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_MOTOR_ENABLED, "MotorEnabled", Form::Switch},
    {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_MOTOR_TARGET_VELOCITY, "MotorTargetVelocity", Form::Hundredths},
    {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_MOTOR_MAX_FORCE, "MotorMaxForce", Form::Whole},
    {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_MOTOR_LINEAR_ENABLED, "MotorLinearEnabled", Form::Switch},
    {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_MOTOR_LINEAR_TARGET_VELOCITY, "MotorLinearTargetVelocity",
     Form::Hundredths},
    {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_MOTOR_LINEAR_MAX_FORCE, "MotorLinearMaxForce", Form::Whole},
    {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_PIVOTS_COMBINED, "PivotLock", Form::Switch},
};

// Shared by all rows of a sheet: set by the first missing key, cleared by beginSheet.
bool g_warnedThisSheet = false;
// Counts warnings, not missing keys: a preset that lacks three keys adds 1 per sheet. Nothing here
// sets it back.
int32_t g_missingKeyWarnings = 0;

// Inverse of dampingStored. The scale runs backwards: a stored 1 shows as 0 and a stored 0 as 100,
// while 0.03125, whose fifth root is 0.5, shows as 50. A negative input would give NaN, as pow has
// no real result for a negative base with a fractional exponent.
int32_t dampingShown(double damping)
{
    return GameUtils::roundToInt(static_cast<float>((1.0 - std::pow(damping, 0.2)) * 100.0));
}

// Expects 0 to 100, the range of both damping rows: 50 gives 0.5 to the fifth power, 0.03125.
// Above 100 the base turns negative, and so does the result.
float dampingStored(float shown)
{
    return static_cast<float>(std::pow(1.0 - static_cast<double>(shown) * 0.01, 5.0));
}

int32_t formOf(float value, Form form)
{
    // No default label, so a compiler can warn when a new Form lacks its case.
    switch (form) {
    case Form::Whole: return GameUtils::roundToInt(value);
    case Form::Hundredths: return GameUtils::roundToInt(value * 100.0f);
    case Form::Damping: return dampingShown(value);
    case Form::Degrees: return GameUtils::roundToInt(value * kDegreesToRadians * kRadiansToDegrees);
    case Form::Switch: return value != 0.0f ? 1 : 0;
    case Form::InverseSwitch: return value == 0.0f ? 1 : 0;
    }
    // Reached only by a value outside the enumeration, as each case above returns.
    return 0;
}

// ---- Targets, enabling, softness, damping, restitution, springs and collision ----

template <float (PhysicsConnection::*Get)() const>
int32_t readHundredths(const kz::BaseObject* object)
{
    const PhysicsConnection* connection = connectionOf(object);
    // 0.25 reads as 25; an object without a connection reads as 0, as in the other reads here.
    return connection != nullptr ? GameUtils::roundToInt((connection->*Get)() * 100.0f) : 0;
}

template <void (PhysicsConnection::*Set)(float)>
void writeHundredths(kz::BaseObject* object, float value)
{
    // Takes the shown number, so 25 stores 0.25.
    if (PhysicsConnection* connection = connectionOf(object))
        (connection->*Set)(value * 0.01f);
}

template <float (PhysicsConnection::*Get)() const>
int32_t readDamping(const kz::BaseObject* object)
{
    const PhysicsConnection* connection = connectionOf(object);
    // Shows 0 without a connection, which is the same number a stored damping of 1 gives.
    return connection != nullptr ? dampingShown((connection->*Get)()) : 0;
}

template <void (PhysicsConnection::*Set)(float)>
void writeDamping(kz::BaseObject* object, float value)
{
    // Converts before calling the setter, so the connection holds the curved value and never the
    // percentage shown.
    if (PhysicsConnection* connection = connectionOf(object))
        (connection->*Set)(dampingStored(value));
}

template <float (PhysicsConnection::*Get)() const>
int32_t readWhole(const kz::BaseObject* object)
{
    const PhysicsConnection* connection = connectionOf(object);
    // Fractions are lost only in the display; the stored value changes when a write follows.
    return connection != nullptr ? GameUtils::roundToInt((connection->*Get)()) : 0;
}

template <void (PhysicsConnection::*Set)(float)>
void writeWhole(kz::BaseObject* object, float value)
{
    if (PhysicsConnection* connection = connectionOf(object))
        (connection->*Set)(value);
}

constexpr int32_t kLinearPage = 3;
constexpr int32_t kAngularPage = 4;
constexpr int32_t kSpringPage = 7;
// Whole numbers up to 16777216 are exact in a float, so even the top of this range passes through
// writeWhole unchanged.
constexpr int32_t kStiffnessLimit = 15000000;

using C = PhysicsConnection;

// The read and write functions of a row must be a matching pair: hundredths with hundredths,
// damping with damping. Mixing them would still compile, since all share the same signatures.
const SliderRow kSliders[] = {
    {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_LINEAR_SOFTNESS, kLinearPage, false, true, ResolveItself, 0, 100, 1, 0,
     ObjectProperty::UnitPlain, readHundredths<&C::getLinearSoftness>, SetterForm::Clamped,
     writeHundredths<&C::setLinearSoftness>, false},
    {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_LINEAR_DAMPING, kLinearPage, false, true, ResolveItself, 0, 100, 1, 0,
     ObjectProperty::UnitPlain, readDamping<&C::getLinearDamping>, SetterForm::Clamped,
     writeDamping<&C::setLinearDamping>, false},
    {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_LINEAR_RESTITUTION, kLinearPage, false, true, ResolveItself, 0, 100, 1,
     0, ObjectProperty::UnitPlain, readHundredths<&C::getLinearRestitution>, SetterForm::Clamped,
     writeHundredths<&C::setLinearRestitution>, false},
    {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_SPRING_LINEAR_STIFFNESS, kSpringPage, true, true, ResolveItself, 0,
     kStiffnessLimit, 1, 0, ObjectProperty::UnitPlain, readWhole<&C::getLinearStiffness>, SetterForm::Clamped,
     writeWhole<&C::setLinearStiffness>, false},
    {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_ANGULAR_SOFTNESS, kAngularPage, false, true, ResolveItself, 0, 100, 1, 0,
     ObjectProperty::UnitPlain, readHundredths<&C::getAngularSoftness>, SetterForm::Clamped,
     writeHundredths<&C::setAngularSoftness>, false},
    {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_ANGULAR_DAMPING, kAngularPage, false, true, ResolveItself, 0, 100, 1, 0,
     ObjectProperty::UnitPlain, readDamping<&C::getAngularDamping>, SetterForm::Clamped,
     writeDamping<&C::setAngularDamping>, false},
    {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_ANGULAR_RESTITUTION, kAngularPage, false, true, ResolveItself, 0, 100,
     1, 0, ObjectProperty::UnitPlain, readHundredths<&C::getAngularRestitution>, SetterForm::Clamped,
     writeHundredths<&C::setAngularRestitution>, false},
    {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_SPRING_ANGULAR_STIFFNESS, kSpringPage, true, true, ResolveItself, 0,
     kStiffnessLimit, 1, 0, ObjectProperty::UnitPlain, readWhole<&C::getAngularStiffness>, SetterForm::Clamped,
     writeWhole<&C::setAngularStiffness>, false},
};

// Disable-collision is read and written directly; only its default is inverted, because the preset
// stores the opposite meaning under LinkedCollision.
const ToggleRow kSwitches[] = {
    {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_ENABLED, 0, true, true, ResolveItself, readSwitch<&C::isEnabled>,
     writeSwitch<&C::setEnabled>, nullptr, nullptr, false},
    {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_SPRING_ENABLED, kSpringPage, true, false, ResolveItself,
     readSwitch<&C::getSpringEnabled>, writeSwitch<&C::setSpringEnabled>, nullptr, nullptr, false},
    {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_DISABLE_COLLISION, 0, true, false, ResolveItself,
     readSwitch<&C::getDisableCollision>, writeSwitch<&C::setDisableCollision>, nullptr, nullptr, false},
};

// Side 0 is the target of the TARGET1 row and side 1 that of TARGET2. Null means no connection or
// whatever null the connection itself returns.
template <int32_t Side>
kz::BaseObject* readTarget(const kz::BaseObject* member)
{
    const PhysicsConnection* connection = connectionOf(member);
    return connection != nullptr ? connection->getConstraintTarget(Side) : nullptr;
}

template <int32_t Side>
void writeTarget(kz::BaseObject* member, kz::BaseObject* object)
{
    if (PhysicsConnection* connection = connectionOf(member))
        connection->setTarget(Side, object, true);
}

// Which rows a connection shows depends on its targets: both re-send the sheet.
const RecordRows::PickerRow kTargets[] = {
    {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_TARGET1, 0, readTarget<0>, writeTarget<0>, true},
    {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_TARGET2, 0, readTarget<1>, writeTarget<1>, true},
};

} // namespace connection_rows

PhysicsConnection* ConnectionRows::connectionOf(const kz::BaseObject* object)
{
    Track* track = PropertyProtocol::currentTrack();
    PhysicsConnectionManager* connections = track != nullptr ? track->getPhysicsConnectionManager() : nullptr;
    // The const_cast is there because findConnection takes a non-const pointer. Null comes back
    // without a track or a connection manager, so callers check the result before each use.
    return connections != nullptr ? connections->findConnection(const_cast<kz::BaseObject*>(object)) : nullptr;
}

PhysicsConnection* ConnectionRows::referenceConnection(const ObjectGroup& group)
{
    const auto& members = group.getMembers();
    // The first member is the reference; the empty check keeps members[0] from being read in an
    // empty group.
    return members.isEmpty() ? nullptr : connectionOf(members[0]);
}

int32_t ConnectionRows::defaultOf(ObjectGroup& group, int32_t propertyId)
{
    using namespace connection_rows;
    // Enabled and strength have no entry in kPresetKeys, so they are answered before the lookup,
    // which would make them 0. They also need no connection.
    if (propertyId == OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_ENABLED)
        return 1;
    if (propertyId == OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_STRENGTH)
        return 1;
    const PresetKey* found = PropertyProtocol::findRowOf(kPresetKeys, propertyId);
    PhysicsConnection* connection = referenceConnection(group);
    // Covers ids without a preset key as well as an empty group or a first member without a
    // connection.
    if (found == nullptr || connection == nullptr)
        return 0;
    const float value = connection->getPresetValue(found->key);
    // Compared before formOf, because the marker for a missing key is itself a float and would
    // otherwise be converted and shown like a real value.
    if (value == PhysicsConnectionPresets::kNotFound) {
        // The preset should list the key of every row it shows; the row starts from 0.
        if (!g_warnedThisSheet) {
            g_warnedThisSheet = true;
            ++g_missingKeyWarnings;
            KZ_LOG_WARNING("Physics connection preset 0x%08X has no \"%s\"; its row's default is 0\n",
                           connection->getPreset(), found->key);
        }
        return 0;
    }
    // Example: a LinearSoftness of 0.7 uses Hundredths and gives 70, the number readHundredths
    // shows for a stored 0.7.
    return formOf(value, found->form);
}

// Has to run before the first defaultOf call of a sheet; buildType in the preset rows does this.
// The total count is left alone.
void ConnectionRows::beginSheet()
{
    connection_rows::g_warnedThisSheet = false;
}

int32_t ConnectionRows::getMissingKeyWarningCount()
{
    return connection_rows::g_missingKeyWarnings;
}

void ConnectionRows::registerRows()
{
    using namespace connection_rows;
    // Sliders and switches share defaultOf, while the target pickers are registered without a
    // default function.
    RecordRows::registerFloatRows<kSliders, defaultOf>();
    RecordRows::registerFloatRows<kSwitches, defaultOf>();
    RecordRows::registerPickerRows<kTargets>();
}
