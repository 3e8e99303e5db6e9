/*
 * Connects the settings of a variable data source, and the restart switch of a curve data source,
 * to rows of the property sheet. Each table entry pairs a reader, which turns an object's setting
 * into what the row shows, with a writer that does the reverse. Both look the data source up anew
 * on each call and tolerate an object without one: readers return a default and writers do
 * nothing. The tables are registered once through registerRows, except that the value row gets
 * only its builder there, since ObjectGroup::setVariableValue applies its changes from the same
 * table.
 */
#include "Source/gameplay/Editor/Properties/tVariableRows.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/Editor/Properties/tTriggerNodeRows.h"
#include "Source/gameplay/Editor/tObjectGroup.h"
#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/logic/tDataSourceCurve.h"
#include "Source/gameplay/logic/tDataSourceVariable.h"
#include "kz/base/kzMathDefs.h"

namespace variable_rows {

using PropertyProtocol::ResolveItself;
using PropertyProtocol::SetterForm;
using PropertyProtocol::SliderRow;
using PropertyProtocol::TabRow;
using PropertyProtocol::ToggleRow;
using TriggerSystem::DataSource;
using TriggerSystem::DataSourceCurve;
using TriggerSystem::DataSourceVariable;

// Slider bounds are whole numbers, so the limit is cast once here; it bounds the value on both
// sides of zero and the two step rows from above.
constexpr int32_t kValueLimit = static_cast<int32_t>(DataSource::kValueLimit);
// The speed slider shows hundredths of the speed.
constexpr float kSpeedScale = 100.0f;

// Null is an ordinary result that each caller must check before use.
DataSourceVariable* variableOf(const kz::BaseObject* object)
{
    return TriggerNodeRows::dataSourceAs<DataSourceVariable>(object);
}

// Every setter of the variable changes a differing setting and then updates when allowed.
template <bool (DataSourceVariable::*Get)() const, bool Default>
bool readSwitch(const kz::BaseObject* object)
{
    const DataSourceVariable* source = variableOf(object);
    return source != nullptr ? (source->*Get)() : Default;
}

// The setter is a template argument, so each instance is a plain function whose address fits into
// a table entry.
template <void (DataSourceVariable::*Set)(bool, bool)>
void writeSwitch(kz::BaseObject* object, bool on)
{
    if (DataSourceVariable* source = variableOf(object))
        (source->*Set)(on, true);
}

// The curve is another type than DataSourceVariable, so readSwitch and writeSwitch cannot serve it
// and it has its own pair.
bool readCurveReset(const kz::BaseObject* object)
{
    const auto* curve = TriggerNodeRows::dataSourceAs<DataSourceCurve>(object);
    return curve == nullptr || curve->getResetInCheckpointRestart();
}

void writeCurveReset(kz::BaseObject* object, bool reset)
{
    if (auto* curve = TriggerNodeRows::dataSourceAs<DataSourceCurve>(object))
        curve->setResetInCheckpointRestart(reset, true);
}

// The item ids are the enum values themselves, so what readInterpolationType returns and what
// writeInterpolationType receives need no translation.
void interpolationItems(const ObjectGroup&, std::vector<PropertyTabItem>& items)
{
    TriggerNodeRows::addItems(items, {{DataSourceVariable::InterpolationSmooth, "EP_EXPONENTIAL"},
                                      {DataSourceVariable::InterpolationLinear, "EP_LINEAR"}});
}

int32_t readInterpolationType(const kz::BaseObject* object)
{
    const DataSourceVariable* source = variableOf(object);
    return source != nullptr ? source->getInterpolationType() : DataSourceVariable::InterpolationSmooth;
}

// 1 or more is linear, anything less the exponential approach.
void writeInterpolationType(kz::BaseObject* object, int32_t itemId)
{
    if (DataSourceVariable* source = variableOf(object))
        source->setInterpolationType(itemId >= 1 ? DataSourceVariable::InterpolationLinear
                                                 : DataSourceVariable::InterpolationSmooth,
                                     true);
}

// The value shows truncated toward zero; in the paused editor the output takes it at once.
int32_t readValue(const kz::BaseObject* object)
{
    // Truncation shows 2.9 as 2 and -2.9 as -2, unlike the speed and step rows, which round to the
    // nearest number.
    const DataSourceVariable* source = variableOf(object);
    return source != nullptr ? kz::truncateToInt32(source->getTargetValue()) : 0;
}

void writeValue(kz::BaseObject* object, float value)
{
    if (DataSourceVariable* source = variableOf(object))
        source->setTargetValue(value, true);
}

// Without a variable the speed counts as 0.1, which shows as 10, the same number as in its row in
// kVariableNumbers. Rounding matters because many hundredths have no exact float: a product just
// below a whole number would otherwise show one too low.
int32_t readSpeed(const kz::BaseObject* object)
{
    const DataSourceVariable* source = variableOf(object);
    return GameUtils::roundToInt((source != nullptr ? source->getInterpolationSpeed() : 0.1f) * kSpeedScale);
}

// The inverse of readSpeed: 25 on the slider is stored as 0.25.
void writeSpeed(kz::BaseObject* object, float hundredths)
{
    if (DataSourceVariable* source = variableOf(object))
        source->setInterpolationSpeed(hundredths / kSpeedScale, true);
}

// Steps are in the units of the value and are not scaled, so 12.6 shows as 13.
template <float (DataSourceVariable::*Get)() const>
int32_t readStep(const kz::BaseObject* object)
{
    const DataSourceVariable* source = variableOf(object);
    return source != nullptr ? GameUtils::roundToInt((source->*Get)()) : 0;
}

template <void (DataSourceVariable::*Set)(float, bool)>
void writeStep(kz::BaseObject* object, float step)
{
    if (DataSourceVariable* source = variableOf(object))
        (source->*Set)(step, true);
}

// Variable and curve switches can share one table because each entry brings functions that do
// their own lookup.
const ToggleRow kVariableSwitches[] = {
    {OBJECT_PROPERTY_ID_VARIABLE_RESET_IN_CHECKPOINT_RESTART, 0, true, true, ResolveItself,
     readSwitch<&DataSourceVariable::getResetInCheckpointRestart, true>,
     writeSwitch<&DataSourceVariable::setResetInCheckpointRestart>, nullptr, nullptr, false},
    // The sheet shows the interpolation rows only while this is on.
    {OBJECT_PROPERTY_ID_VARIABLE_INTERPOLATE, 0, true, false, ResolveItself,
     readSwitch<&DataSourceVariable::getInterpolate, false>, writeSwitch<&DataSourceVariable::setInterpolate>,
     nullptr, nullptr, true},
    {OBJECT_PROPERTY_ID_DATA_SOURCE_CURVE_RESET_IN_CHECKPOINT_RESTART, 0, true, true, ResolveItself, readCurveReset,
     writeCurveReset, nullptr, nullptr, false},
};

// The type decides between the speed and the step rows.
const TabRow kVariableTabs[] = {
    {OBJECT_PROPERTY_ID_VARIABLE_INTERPOLATION_TYPE, 0, true, true, ResolveItself, interpolationItems,
     TriggerNodeRows::itemOf<readInterpolationType>, DataSourceVariable::InterpolationSmooth, writeInterpolationType,
     true, nullptr},
};

// The value's setter is an operation of the group.
const SliderRow kVariableValue[] = {
    {OBJECT_PROPERTY_ID_VARIABLE_VALUE, 0, true, true, ResolveItself, -kValueLimit, kValueLimit, 1, 0,
     ObjectProperty::UnitPlain, readValue, SetterForm::Clamped, writeValue, false},
};

// The speed's range of 0 to 100 stands for 0 to 1 after the division in writeSpeed; the steps run
// from 0 to the value limit and reach their setters undivided.
const SliderRow kVariableNumbers[] = {
    {OBJECT_PROPERTY_ID_VARIABLE_INTERPOLATION_SPEED, 0, false, true, ResolveItself, 0, 100, 1, 10,
     ObjectProperty::UnitPlain, readSpeed, SetterForm::Clamped, writeSpeed, false},
    {OBJECT_PROPERTY_ID_VARIABLE_INTERPOLATION_STEP, 0, true, true, ResolveItself, 0, kValueLimit, 1, 1,
     ObjectProperty::UnitPlain, readStep<&DataSourceVariable::getInterpolationStep>, SetterForm::Clamped,
     writeStep<&DataSourceVariable::setInterpolationStep>, false},
    {OBJECT_PROPERTY_ID_VARIABLE_INTERPOLATION_MAX_STEP, 0, true, true, ResolveItself, 0, kValueLimit, 1, 100,
     ObjectProperty::UnitPlain, readStep<&DataSourceVariable::getInterpolationMaxStep>, SetterForm::Clamped,
     writeStep<&DataSourceVariable::setInterpolationMaxStep>, false},
};

} // namespace variable_rows

void VariableRows::registerRows()
{
    using namespace variable_rows;
    TriggerNodeRows::registerFloatRows<kVariableSwitches>();
    TriggerNodeRows::registerIntRows<kVariableTabs>();
    TriggerNodeRows::registerFloatRows<kVariableNumbers>();
    // Kept apart from the other tables so that no setter is registered here for the value row.
    TriggerNodeRows::registerBuilders<kVariableValue>();
}

void ObjectGroup::setVariableValue(int32_t propertyId, float value)
{
    // Taking the row from kVariableValue keeps the slider and this setter on the same limits and
    // the same writer; a change to the table reaches both.
    TriggerNodeRows::applyTableRow<variable_rows::kVariableValue, float>(*this, propertyId, value);
}
