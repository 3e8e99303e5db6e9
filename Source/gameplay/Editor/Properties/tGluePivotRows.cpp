/*
 * Serves two unrelated groups of property rows: the pivot mode of a glue group, and the four
 * whole-number fields of a set-permanent-variable event. The pivot row finds its group through the
 * current track's glue manager, while the variable rows find their event through the trigger node
 * helpers. In both, a failed lookup reads as a default and makes a write do nothing. The pivot
 * writer limits its value to known modes, but the variable writers keep whatever whole number they
 * get.
 */
#include "Source/gameplay/Editor/Properties/tGluePivotRows.h"

#include "Source/gameplay/Editor/Properties/tTriggerNodeRows.h"
#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/logic/Events/tEventSetPermanentVariable.h"
#include "Source/gameplay/track/physics/tGlueGroup.h"
#include "Source/gameplay/track/physics/tGlueGroupManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/base/kzMathDefs.h"

namespace glue_pivot_rows {

using PropertyProtocol::ResolveItself;
using PropertyProtocol::SetterForm;
using PropertyProtocol::SliderRow;
using TriggerSystem::EventSetPermanentVariable;

// Upper end of the four variable sliders, which start at 0. It binds the widget only, since the
// writers do not clamp. It stays below 16777216, up to which a float holds each whole number
// exactly.
constexpr int32_t kScrollerLimit = 15000000;

// The glue group of a glue object, or of a glue-group marker.
GlueGroup* glueGroupOf(const kz::BaseObject* object)
{
    Track* track = PropertyProtocol::currentTrack();
    GlueGroupManager* glue = track != nullptr ? track->getGlueGroupManager() : nullptr;
    if (glue == nullptr)
        return nullptr;
    // The manager's lookups take a non-const pointer; the cast lets readers and writers share this
    // function.
    auto* member = const_cast<kz::BaseObject*>(object);
    // The marker lookup comes first; only when it finds nothing is the object tried as the glue
    // object itself.
    GlueGroup* group = glue->findGroupByHandle(member);
    return group != nullptr ? group : glue->findGroup(member);
}

void pivotItems(const ObjectGroup&, std::vector<PropertyTabItem>& items)
{
    // The item ids are the mode values themselves, so readPivot and writePivot need no translation
    // table.
    TriggerNodeRows::addItems(items, {{static_cast<int32_t>(GlueGroup::ModeCentreOfMass), "EP_MASS_CENTER"},
                                      {static_cast<int32_t>(GlueGroup::ModeGeometricCentre), "EP_CENTER"},
                                      {static_cast<int32_t>(GlueGroup::ModeFixed), "EP_MANUAL"}});
}

int32_t readPivot(const kz::BaseObject* object)
{
    const GlueGroup* group = glueGroupOf(object);
    // Without a group the centre of mass is shown, the same default as in kPivotTabs.
    return static_cast<int32_t>(group != nullptr ? group->getMode() : GlueGroup::ModeCentreOfMass);
}

// A data source may drive the integer setter with any value: the mode stays one the group knows.
// Each call rebuilds the group's body, once per member that reaches it.
void writePivot(kz::BaseObject* object, int32_t itemId)
{
    // The clamp runs on the signed value before the cast: -1 becomes the lowest mode instead of a
    // huge unsigned number. It relies on ModeCentreOfMass being the lowest mode and ModeFixed the
    // highest, so a mode added outside that range could not be chosen.
    if (GlueGroup* group = glueGroupOf(object))
        group->setMode(static_cast<uint32_t>(TriggerNodeRows::clampItem(
            itemId, static_cast<int32_t>(GlueGroup::ModeCentreOfMass), static_cast<int32_t>(GlueGroup::ModeFixed))));
}

const PropertyProtocol::TabRow kPivotTabs[] = {
    {OBJECT_PROPERTY_ID_GLUE_PIVOT_TYPE, 0, false, true, ResolveItself, pivotItems, TriggerNodeRows::itemOf<readPivot>,
     static_cast<int32_t>(GlueGroup::ModeCentreOfMass), writePivot, false, nullptr},
};

// Null when the object does not carry this kind of event; the field reader and writer below both
// test for it.
EventSetPermanentVariable* variableEventOf(const kz::BaseObject* object)
{
    return TriggerNodeRows::eventAs<EventSetPermanentVariable>(object);
}

// The field is a template argument, so each instance is a plain function that fits a row's reader
// slot. One body serves all four fields, which must be int32_t members.
template <int32_t EventSetPermanentVariable::*Field>
int32_t readVariableField(const kz::BaseObject* object)
{
    const EventSetPermanentVariable* event = variableEventOf(object);
    return event != nullptr ? event->*Field : 0;
}

// Truncated toward zero and stored whole: a data source may go past the widget's range.
template <int32_t EventSetPermanentVariable::*Field>
void writeVariableField(kz::BaseObject* object, float value)
{
    // 2.9 is stored as 2 and -2.9 as -2; negative values are kept although the sliders start at 0.
    if (EventSetPermanentVariable* event = variableEventOf(object))
        event->*Field = kz::truncateToInt32(value);
}

// Only the size may be bound to a data source.
const SliderRow kVariableFields[] = {
    {OBJECT_PROPERTY_ID_SET_PERMANENT_VARIABLE_EVENT_VARIABLE_INDEX, 0, true, false, ResolveItself, 0, kScrollerLimit,
     1, 0, ObjectProperty::UnitPlain, readVariableField<&EventSetPermanentVariable::variableIndex>,
     SetterForm::TruncatedUnclamped, writeVariableField<&EventSetPermanentVariable::variableIndex>, false},
    {OBJECT_PROPERTY_ID_SET_PERMANENT_VARIABLE_EVENT_SUB_VARIABLE_INDEX, 0, true, false, ResolveItself, 0,
     kScrollerLimit, 1, 0, ObjectProperty::UnitPlain, readVariableField<&EventSetPermanentVariable::subVariableIndex>,
     SetterForm::TruncatedUnclamped, writeVariableField<&EventSetPermanentVariable::subVariableIndex>, false},
    {OBJECT_PROPERTY_ID_SET_PERMANENT_VARIABLE_EVENT_SUB_VARIABLE_SIZE, 0, true, true, ResolveItself, 0, kScrollerLimit,
     1, 0, ObjectProperty::UnitPlain, readVariableField<&EventSetPermanentVariable::subVariableSize>,
     SetterForm::TruncatedUnclamped, writeVariableField<&EventSetPermanentVariable::subVariableSize>, false},
    {OBJECT_PROPERTY_ID_SET_PERMANENT_VARIABLE_EVENT_SUB_VARIABLE_VALUE, 0, true, false, ResolveItself, 0,
     kScrollerLimit, 1, 0, ObjectProperty::UnitPlain, readVariableField<&EventSetPermanentVariable::subVariableValue>,
     SetterForm::TruncatedUnclamped, writeVariableField<&EventSetPermanentVariable::subVariableValue>, false},
};

} // namespace glue_pivot_rows

void GluePivotRows::registerRows()
{
    // The pivot is a choice of item ids and goes through the integer registration; the variable
    // fields are sliders and go through the float one.
    TriggerNodeRows::registerIntRows<glue_pivot_rows::kPivotTabs>();
    TriggerNodeRows::registerFloatRows<glue_pivot_rows::kVariableFields>();
}
