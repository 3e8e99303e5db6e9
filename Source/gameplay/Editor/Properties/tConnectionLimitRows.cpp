/*
 * Registers the twelve limit rows of a physics connection. The linear and angle templates generate
 * kLimits by binding a getter, a setter and an axis into the plain read and write functions that a
 * SliderRow holds. A read looks up the object's connection and converts its limit to the whole
 * number shown; a write converts back where needed and calls the setter. Defaults come from
 * ConnectionRows::defaultOf, so each id listed here also needs its entry in the preset key table
 * there.
 */
#include "Source/gameplay/Editor/Properties/tConnectionLimitRows.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/Editor/Properties/tConnectionRows.h"
#include "Source/gameplay/Editor/Properties/tRecordRows.h"
#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/managers/tPhysicsConnection.h"

namespace connection_limit_rows {

using ConnectionRows::connectionOf;
using PropertyProtocol::kDegreesToRadians;
using PropertyProtocol::kRadiansToDegrees;
using PropertyProtocol::ResolveItself;
using PropertyProtocol::SetterForm;
using PropertyProtocol::SliderRow;

// The same page numbers that ConnectionRows gives its softness, damping and restitution rows;
// change them together to keep the limits beside those rows.
constexpr int32_t kLinearPage = 3;
constexpr int32_t kAngularPage = 4;
// The scroller's range; the setter receives it in metres (unit 7) and clamps to a hundredth.
constexpr int32_t kLinearLimit = 15000000;

// Axis 0 x, 1 y, 2 z. The setters change nothing when the first constraint holds the value.
template <float (PhysicsConnection::*Get)(int32_t) const, int32_t Axis>
int32_t readLinear(const kz::BaseObject* object)
{
    const PhysicsConnection* connection = connectionOf(object);
    // A limit of 2.5 reads as 250; an object without a connection reads as 0.
    return connection != nullptr ? GameUtils::roundToInt((connection->*Get)(Axis) * 100.0f) : 0;
}

template <void (PhysicsConnection::*Set)(int32_t, float), int32_t Axis>
void writeLinear(kz::BaseObject* object, float metres)
{
    // Not divided by 100, unlike the read, which multiplies: the value is already in metres here,
    // so a shown 250 arrives as 2.5.
    if (PhysicsConnection* connection = connectionOf(object))
        (connection->*Set)(Axis, metres);
}

template <float (PhysicsConnection::*Get)(int32_t) const, int32_t Axis>
int32_t readAngle(const kz::BaseObject* object)
{
    const PhysicsConnection* connection = connectionOf(object);
    // Rounding to whole degrees loses precision: a stored 0.5 radians is 28.65 degrees and reads
    // as 29, and writing 29 back stores about 0.506.
    return connection != nullptr ? GameUtils::roundToInt((connection->*Get)(Axis) * kRadiansToDegrees) : 0;
}

template <void (PhysicsConnection::*Set)(int32_t, float), int32_t Axis>
void writeAngle(kz::BaseObject* object, float degrees)
{
    if (PhysicsConnection* connection = connectionOf(object))
        (connection->*Set)(Axis, degrees * kDegreesToRadians);
}

using C = PhysicsConnection;

// Getter, setter and axis are template arguments because each combination must become a function
// of its own; the row's callbacks receive only the object and the value.
template <int32_t Id, void (C::*Set)(int32_t, float), float (C::*Get)(int32_t) const, int32_t Axis>
constexpr SliderRow linear()
{
    return {Id, kLinearPage, true, true, ResolveItself, -kLinearLimit, kLinearLimit, 1, 0,
            ObjectProperty::UnitLength, readLinear<Get, Axis>, SetterForm::Clamped, writeLinear<Set, Axis>, false};
}

template <int32_t Id, void (C::*Set)(int32_t, float), float (C::*Get)(int32_t) const, int32_t Axis>
constexpr SliderRow angle()
{
    return {Id, kAngularPage, false, true, ResolveItself, -180, 180, 1, 0, ObjectProperty::UnitPlain,
            readAngle<Get, Axis>, SetterForm::Clamped, writeAngle<Set, Axis>, false};
}

// Nothing ties the axis number to the X, Y or Z of the id, or the setter to its getter, so each
// entry has to be kept consistent by hand.
const SliderRow kLimits[] = {
    linear<OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_LINEAR_LIMIT_LOWER_X, &C::setLinearLimitLower,
           &C::getLinearLimitLower, 0>(),
    linear<OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_LINEAR_LIMIT_LOWER_Y, &C::setLinearLimitLower,
           &C::getLinearLimitLower, 1>(),
    linear<OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_LINEAR_LIMIT_LOWER_Z, &C::setLinearLimitLower,
           &C::getLinearLimitLower, 2>(),
    linear<OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_LINEAR_LIMIT_UPPER_X, &C::setLinearLimitUpper,
           &C::getLinearLimitUpper, 0>(),
    linear<OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_LINEAR_LIMIT_UPPER_Y, &C::setLinearLimitUpper,
           &C::getLinearLimitUpper, 1>(),
    linear<OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_LINEAR_LIMIT_UPPER_Z, &C::setLinearLimitUpper,
           &C::getLinearLimitUpper, 2>(),
    angle<OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_ANGULAR_LIMIT_LOWER_X, &C::setAngularLimitLower,
          &C::getAngularLimitLower, 0>(),
    angle<OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_ANGULAR_LIMIT_LOWER_Y, &C::setAngularLimitLower,
          &C::getAngularLimitLower, 1>(),
    angle<OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_ANGULAR_LIMIT_LOWER_Z, &C::setAngularLimitLower,
          &C::getAngularLimitLower, 2>(),
    angle<OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_ANGULAR_LIMIT_UPPER_X, &C::setAngularLimitUpper,
          &C::getAngularLimitUpper, 0>(),
    angle<OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_ANGULAR_LIMIT_UPPER_Y, &C::setAngularLimitUpper,
          &C::getAngularLimitUpper, 1>(),
    angle<OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_ANGULAR_LIMIT_UPPER_Z, &C::setAngularLimitUpper,
          &C::getAngularLimitUpper, 2>(),
};

} // namespace connection_limit_rows

void ConnectionLimitRows::registerRows()
{
    using namespace connection_limit_rows;
    RecordRows::registerFloatRows<kLimits, ConnectionRows::defaultOf>();
}
