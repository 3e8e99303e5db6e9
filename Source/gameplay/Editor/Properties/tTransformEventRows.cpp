/*
 * Builds the property rows of the object-transform event and writes their edits to the event.
 * Switches and numbers sit in two constant tables, each row pairing a read function with a write
 * function. Switch rows use the shared builder, while the numeric rows go through a builder of
 * their own that works out a default for positions. Edits come in through the ObjectGroup setters,
 * which find the row by property id. Reading and writing differ in unit: positions are read in
 * thousandths and written in world units, angles are stored in radians but shown and written in
 * degrees.
 */
#include "Source/gameplay/Editor/Properties/tTransformEventRows.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/Editor/Properties/tTriggerNodeRows.h"
#include "Source/gameplay/Editor/tObjectGroup.h"
#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/logic/Events/tEventObjectTransform.h"

namespace transform_event_rows {

using PropertyProtocol::kRadiansToDegrees;
using PropertyProtocol::SliderRow;
using PropertyProtocol::ToggleRow;
using TriggerSystem::EventObjectTransform;

// The widgets' limit of an open-ended number.
constexpr int32_t kScrollerLimit = 15000000;

// Null when the object has no event or an event of another type; the functions below all test for
// it.
EventObjectTransform* transformOf(const kz::BaseObject* object)
{
    return TriggerNodeRows::eventAs<EventObjectTransform>(object);
}

// One function is made per switch, so its address can stand in a table row. Without the event the
// switch reads as off.
template <bool EventObjectTransform::*Switch>
bool readSwitch(const kz::BaseObject* object)
{
    const EventObjectTransform* event = transformOf(object);
    return event != nullptr && event->*Switch;
}

template <bool EventObjectTransform::*Switch>
void writeSwitch(kz::BaseObject* object, bool on)
{
    if (EventObjectTransform* event = transformOf(object))
        event->*Switch = on;
}

// The position in thousandths of a world unit.
template <int32_t Axis>
int32_t readPosition(const kz::BaseObject* object)
{
    // A component of 2.5 world units reads as 2500. Rounding rather than cutting keeps a product
    // such as 2499.9998 from showing as 2499.
    const EventObjectTransform* event = transformOf(object);
    return event != nullptr ? GameUtils::roundToInt(event->getPositionComponent(Axis) * 1000.0f) : 0;
}

// Takes world units, not the thousandths readPosition returns: what reads as 2500 is written back
// as 2.5.
template <int32_t Axis>
void writePosition(kz::BaseObject* object, float position)
{
    if (EventObjectTransform* event = transformOf(object))
        event->setPositionComponent(Axis, position);
}

// The angle in whole degrees.
template <int32_t Axis>
int32_t readEuler(const kz::BaseObject* object)
{
    // The stored angle is in radians, so 1.5708 reads as 90. Fractions of a degree are lost in the
    // sheet only; the event keeps its exact angle until the row is written.
    const EventObjectTransform* event = transformOf(object);
    return event != nullptr ? GameUtils::roundToInt(event->getEulerComponent(Axis) * kRadiansToDegrees) : 0;
}

// Passes degrees on unchanged, since setEulerDegrees takes them; converting here as well would
// scale the angle twice.
template <int32_t Axis>
void writeEuler(kz::BaseObject* object, float degrees)
{
    if (EventObjectTransform* event = transformOf(object))
        event->setEulerDegrees(Axis, degrees);
}

using PropertyProtocol::ResolveItself;
using PropertyProtocol::SetterForm;

// The switches; those that decide which rows show send the sheet again.
const ToggleRow kTransformSwitches[] = {
    {OBJECT_PROPERTY_ID_OBJECT_TRANSFORM_EVENT_TRANSFORM_POSITION, 0, true, true, ResolveItself,
     readSwitch<&EventObjectTransform::transformPosition>, writeSwitch<&EventObjectTransform::transformPosition>,
     nullptr, nullptr, true},
    {OBJECT_PROPERTY_ID_OBJECT_TRANSFORM_EVENT_TRANSFORM_POSITION_LOCAL, 0, true, true, ResolveItself,
     readSwitch<&EventObjectTransform::positionLocal>, writeSwitch<&EventObjectTransform::positionLocal>, nullptr,
     nullptr, true},
    {OBJECT_PROPERTY_ID_OBJECT_TRANSFORM_EVENT_TRANSFORM_ROTATION, 0, true, true, ResolveItself,
     readSwitch<&EventObjectTransform::transformRotation>, writeSwitch<&EventObjectTransform::transformRotation>,
     nullptr, nullptr, true},
    {OBJECT_PROPERTY_ID_OBJECT_TRANSFORM_EVENT_TRANSFORM_ROTATION_LOCAL, 0, true, true, ResolveItself,
     readSwitch<&EventObjectTransform::rotationLocal>, writeSwitch<&EventObjectTransform::rotationLocal>, nullptr,
     nullptr, true},
    {OBJECT_PROPERTY_ID_OBJECT_TRANSFORM_EVENT_TRANSFORM_ROTATION_SET, 0, true, false, ResolveItself,
     readSwitch<&EventObjectTransform::rotationSet>, writeSwitch<&EventObjectTransform::rotationSet>, nullptr,
     nullptr, true},
    {OBJECT_PROPERTY_ID_OBJECT_TRANSFORM_EVENT_RESET_WHEN_DISABLED, 0, true, false, ResolveItself,
     readSwitch<&EventObjectTransform::resetWhenDisabled>, writeSwitch<&EventObjectTransform::resetWhenDisabled>,
     nullptr, nullptr, false},
};

// Positions travel in thousandths (unit 2): the setter takes world units within +-15000.
const SliderRow kTransformValues[] = {
    {OBJECT_PROPERTY_ID_OBJECT_TRANSFORM_EVENT_POSITION_X, 0, true, true, ResolveItself, -kScrollerLimit,
     kScrollerLimit, 1, 0, ObjectProperty::UnitPosition, readPosition<0>, SetterForm::Clamped, writePosition<0>, false},
    {OBJECT_PROPERTY_ID_OBJECT_TRANSFORM_EVENT_POSITION_Y, 0, true, true, ResolveItself, -kScrollerLimit,
     kScrollerLimit, 1, 0, ObjectProperty::UnitPosition, readPosition<1>, SetterForm::Clamped, writePosition<1>, false},
    {OBJECT_PROPERTY_ID_OBJECT_TRANSFORM_EVENT_POSITION_Z, 0, true, true, ResolveItself, -kScrollerLimit,
     kScrollerLimit, 1, 0, ObjectProperty::UnitPosition, readPosition<2>, SetterForm::Clamped, writePosition<2>, false},
    {OBJECT_PROPERTY_ID_OBJECT_TRANSFORM_EVENT_EULER_X, 0, true, true, ResolveItself, -kScrollerLimit, kScrollerLimit,
     1, 0, ObjectProperty::UnitPlain, readEuler<0>, SetterForm::Clamped, writeEuler<0>, false},
    {OBJECT_PROPERTY_ID_OBJECT_TRANSFORM_EVENT_EULER_Y, 0, true, true, ResolveItself, -kScrollerLimit, kScrollerLimit,
     1, 0, ObjectProperty::UnitPlain, readEuler<1>, SetterForm::Clamped, writeEuler<1>, false},
    {OBJECT_PROPERTY_ID_OBJECT_TRANSFORM_EVENT_EULER_Z, 0, true, true, ResolveItself, -kScrollerLimit, kScrollerLimit,
     1, 0, ObjectProperty::UnitPlain, readEuler<2>, SetterForm::Clamped, writeEuler<2>, false},
};

// A position's default is the reference member's reference point on the axis (0 for local
// moves), in thousandths.
ObjectProperty* buildTransformValue(ObjectGroup& group, int32_t propertyId)
{
    // Covers positions and angles alike, as both are in kTransformValues. An id outside the table
    // builds no row.
    const SliderRow* found = PropertyProtocol::findRowOf(kTransformValues, propertyId);
    if (found == nullptr)
        return nullptr;
    // Works on a copy because the table is constant and shared by all groups, while the default
    // depends on the group at hand.
    SliderRow row = *found;
    // Relies on the X, Y and Z position ids being consecutive, in that order: X gives 0, Y gives 1
    // and Z gives 2. The angle ids must lie outside that run, or they would be given a position as
    // their default.
    const int32_t axis = propertyId - OBJECT_PROPERTY_ID_OBJECT_TRANSFORM_EVENT_POSITION_X;
    // The group's first member alone supplies the default, even when other members have different
    // reference points.
    const EventObjectTransform* reference = transformOf(group.getFirstMember());
    // An angle row, or a first member without this event, keeps the table's default of 0.
    // Otherwise a reference point of 3.25 on the axis becomes 3250, the same unit readPosition
    // uses.
    if (axis >= 0 && axis < 3 && reference != nullptr)
        row.defaultValue = GameUtils::roundToInt(reference->getReferencePositionComponent(axis) * 1000.0f);
    return PropertyProtocol::buildSlider(group, row);
}

// The row found by id decides which switch is written; an id that is not in kTransformSwitches
// changes nothing.
void applySwitch(ObjectGroup& group, int32_t propertyId, float value)
{
    TriggerNodeRows::applyTableRow<kTransformSwitches, float>(group, propertyId, value);
}

} // namespace transform_event_rows

// The numeric rows are registered one by one because registerBuilders would install the shared
// builder, and positions would then lose their computed default.
void TransformEventRows::registerRows()
{
    TriggerNodeRows::registerBuilders<transform_event_rows::kTransformSwitches>();
    // All six numeric rows get the same builder, which tells them apart by the id it is called
    // with.
    for (const PropertyProtocol::SliderRow& row : transform_event_rows::kTransformValues)
        ObjectPropertyRegistry::registerBuilder(row.id, transform_event_rows::buildTransformValue);
}

// The six switch setters have the same body; they differ only in the id their caller passes.
void ObjectGroup::setTransformEventPosition(int32_t propertyId, float value)
{
    transform_event_rows::applySwitch(*this, propertyId, value);
}

void ObjectGroup::setTransformEventPositionLocal(int32_t propertyId, float value)
{
    transform_event_rows::applySwitch(*this, propertyId, value);
}

void ObjectGroup::setTransformEventResetWhenDisabled(int32_t propertyId, float value)
{
    transform_event_rows::applySwitch(*this, propertyId, value);
}

void ObjectGroup::setTransformEventRotation(int32_t propertyId, float value)
{
    transform_event_rows::applySwitch(*this, propertyId, value);
}

void ObjectGroup::setTransformEventRotationLocal(int32_t propertyId, float value)
{
    transform_event_rows::applySwitch(*this, propertyId, value);
}

void ObjectGroup::setTransformEventRotationSet(int32_t propertyId, float value)
{
    transform_event_rows::applySwitch(*this, propertyId, value);
}

// Applies the table's own row, whose default is 0, and not the adjusted copy made in
// buildTransformValue. The value is in world units.
void ObjectGroup::setTransformEventPositionAxis(int32_t propertyId, float value)
{
    TriggerNodeRows::applyTableRow<transform_event_rows::kTransformValues, float>(*this, propertyId, value);
}

// Uses the same table as the positions, so the id alone sends the value to writeEuler, in degrees.
void ObjectGroup::setTransformEventEulerAxis(int32_t propertyId, float value)
{
    TriggerNodeRows::applyTableRow<transform_event_rows::kTransformValues, float>(*this, propertyId, value);
}
