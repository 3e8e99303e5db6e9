/*
 * Defines the editor rows for filters: what a generic filter compares and with which values, which
 * game or player condition is tested, and how many impulses a counter takes and how long it waits.
 * Small templates produce the readers and writers, so that one body serves several node classes,
 * value slots or getter and setter pairs. A row's table entry fixes those template arguments and
 * must give its reader and writer matching ones. registerRows registers builders only; edits come
 * in through the ObjectGroup methods at the end, which pick a row by property id and run its
 * writer on the members.
 */
#include "Source/gameplay/Editor/Properties/tFilterRows.h"

#include "Source/gameplay/Editor/Properties/tTriggerNodeRows.h"
#include "Source/gameplay/Editor/tObjectGroup.h"
#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/logic/tFilterCondition.h"
#include "Source/gameplay/logic/tFilterGameCondition.h"
#include "Source/gameplay/logic/tFilterGeneric.h"
#include "Source/gameplay/logic/tFilterImpulseCounter.h"
#include "Source/gameplay/logic/tFilterPlayerCondition.h"
#include "kz/base/kzMathDefs.h"

namespace filter_rows {

using PropertyProtocol::ResolveItself;
using PropertyProtocol::SetterForm;
using PropertyProtocol::SliderRow;
using PropertyProtocol::TabRow;
using PropertyProtocol::TicksRow;
using TriggerSystem::Filter;
using TriggerSystem::FilterCondition;
using TriggerSystem::FilterGeneric;
using TriggerSystem::FilterImpulseCounter;

// Taken from Filter, so that the sliders and the clamp in writeCount follow the filter's own limit
// when it changes.
constexpr int32_t kValueLimit = Filter::kValueLimit;

// ---- Conditions: each change recolours the filter in the editor (the node's setter does) ----

void comparisonItems(const ObjectGroup&, std::vector<PropertyTabItem>& items)
{
    // These ids are stored as the comparison itself, so their order must match the range from
    // Equals to LessOrEqual that writeComparison clamps to.
    TriggerNodeRows::addItems(items, {{0, "EP_EQUALS"},
                                      {1, "EP_NOT_EQUALS"},
                                      {2, "EP_GREATER"},
                                      {3, "EP_LESS"},
                                      {4, "EP_GREATER_EQ"},
                                      {5, "EP_LESS_EQ"}});
}

void gameConditionItems(const ObjectGroup&, std::vector<PropertyTabItem>& items)
{
    // The medal entries reuse label keys of the track properties menu. An entry added at the end
    // also needs a new last condition in kConditionTabs, or writeCondition would clamp it back to
    // Platinum.
    TriggerNodeRows::addItems(items, {{0, "EP_GAME_STARTED"},
                                      {1, "EP_GAME_RUNNING"},
                                      {2, "EP_GAME_ENDED"},
                                      {3, "TRACK_PROPERTIES_MENU_MEDALTIMES_BRONZE_TITLE"},
                                      {4, "TRACK_PROPERTIES_MENU_MEDALTIMES_SILVER_TITLE"},
                                      {5, "TRACK_PROPERTIES_MENU_MEDALTIMES_GOLD_TITLE"},
                                      {6, "TRACK_PROPERTIES_MENU_MEDALTIMES_PLATINUM_TITLE"}});
}

void playerConditionItems(const ObjectGroup&, std::vector<PropertyTabItem>& items)
{
    // The last id here must match the OnFire bound given to writeCondition in kConditionTabs.
    TriggerNodeRows::addItems(items, {{0, "EP_RIDING"}, {1, "EP_BAIL_OUT"}, {2, "EP_ON_FIRE"}});
}

// Returns a mutable filter from a const object so that readers and writers can share it, and null
// when the object has no generic filter.
FilterGeneric* genericOf(const kz::BaseObject* object)
{
    return TriggerNodeRows::filterAs<FilterGeneric>(object);
}

int32_t readComparison(const kz::BaseObject* object)
{
    const FilterGeneric* filter = genericOf(object);
    // Equals is both the answer for a missing filter and the default of the row.
    return filter != nullptr ? filter->getComparison() : FilterGeneric::Equals;
}

void writeComparison(kz::BaseObject* object, int32_t itemId)
{
    if (FilterGeneric* filter = genericOf(object))
        filter->setComparison(TriggerNodeRows::clampItem(itemId, FilterGeneric::Equals, FilterGeneric::LessOrEqual));
}

// The game-condition and player-condition filters share one condition setting; Last is the
// row's last condition.
template <class Node>
int32_t readCondition(const kz::BaseObject* object)
{
    const Node* filter = TriggerNodeRows::filterAs<Node>(object);
    // With no such filter the result is 0, the first entry in either menu.
    return filter != nullptr ? filter->getCondition() : 0;
}

// Last is a template argument because the two menus differ in length: the game conditions run from
// 0 to 6 and the player conditions from 0 to 2. An id outside the range is moved to its nearest
// end.
template <class Node, int32_t Last>
void writeCondition(kz::BaseObject* object, int32_t itemId)
{
    if (Node* filter = TriggerNodeRows::filterAs<Node>(object))
        filter->setCondition(TriggerNodeRows::clampItem(itemId, 0, Last));
}

// The widget shows the value truncated toward zero; the filter keeps the fraction.
template <int32_t Index>
int32_t readComparisonValue(const kz::BaseObject* object)
{
    const FilterGeneric* filter = genericOf(object);
    return filter != nullptr ? kz::truncateToInt32(filter->getValue(Index)) : 0;
}

// Index chooses which of the filter's two values is set. The value is not rounded here, so 2.7 is
// stored whole and shown as 2, and -2.7 is shown as -2.
template <int32_t Index>
void writeComparisonValue(kz::BaseObject* object, float value)
{
    if (FilterGeneric* filter = genericOf(object))
        filter->setValue(Index, value);
}

using TriggerSystem::FilterGameCondition;
using TriggerSystem::FilterPlayerCondition;

// All three rows sit in one table, so each of the three ObjectGroup condition setters can reach
// its row by property id alone.
const TabRow kConditionTabs[] = {
    {OBJECT_PROPERTY_ID_FILTER_GENERIC_TYPE, 0, true, true, ResolveItself, comparisonItems,
     TriggerNodeRows::itemOf<readComparison>, FilterGeneric::Equals, writeComparison, false, nullptr},
    {OBJECT_PROPERTY_ID_FILTER_GAME_CONDITION_TYPE, 0, true, true, ResolveItself, gameConditionItems,
     TriggerNodeRows::itemOf<readCondition<FilterGameCondition>>, FilterGameCondition::Started,
     writeCondition<FilterGameCondition, FilterGameCondition::Platinum>, false, nullptr},
    {OBJECT_PROPERTY_ID_FILTER_PLAYER_CONDITION_TYPE, 0, true, true, ResolveItself, playerConditionItems,
     TriggerNodeRows::itemOf<readCondition<FilterPlayerCondition>>, FilterPlayerCondition::Riding,
     writeCondition<FilterPlayerCondition, FilterPlayerCondition::OnFire>, false, nullptr},
};

// The first row works on slot 0 and the second on slot 1. Reader and writer must name the same
// slot, or the widget would show one value and change the other.
const SliderRow kComparisonValues[] = {
    {OBJECT_PROPERTY_ID_COMPARISON_VALUE1, 0, true, true, ResolveItself, -kValueLimit, kValueLimit, 1, 0,
     ObjectProperty::UnitPlain, readComparisonValue<0>, SetterForm::Clamped, writeComparisonValue<0>, false},
    {OBJECT_PROPERTY_ID_COMPARISON_VALUE2, 0, true, true, ResolveItself, -kValueLimit, kValueLimit, 1, 0,
     ObjectProperty::UnitPlain, readComparisonValue<1>, SetterForm::Clamped, writeComparisonValue<1>, false},
};

// ---- The impulse counter: whole numbers, truncated first, then kept in the row's range ----

FilterImpulseCounter* counterOf(const kz::BaseObject* object)
{
    return TriggerNodeRows::filterAs<FilterImpulseCounter>(object);
}

// Get is a pointer to the counter's getter, fixed at compile time, which yields a plain function
// that a row can hold. Default is returned when the object has no impulse counter.
template <int32_t (FilterImpulseCounter::*Get)() const, int32_t Default>
int32_t readCount(const kz::BaseObject* object)
{
    const FilterImpulseCounter* filter = counterOf(object);
    return filter != nullptr ? (filter->*Get)() : Default;
}

// The value arrives truncated (saturating, NaN as 0); the range is the row's.
template <void (FilterImpulseCounter::*Set)(int32_t), int32_t Minimum>
void writeCount(kz::BaseObject* object, float value)
{
    // Truncation comes before the clamp, and the clamp works on whole numbers. With a Minimum of
    // 1, 3.9 gives 3, while 0.5 first becomes 0 and then 1; NaN ends at 1 as well.
    if (FilterImpulseCounter* filter = counterOf(object))
        (filter->*Set)(TriggerNodeRows::clampItem(kz::truncateToInt32(value), Minimum, kValueLimit));
}

// Wraps readCount to give the wait row a reader under a simple name; the same default appears in
// kCounterWaits.
int32_t readWait(const kz::BaseObject* object)
{
    return readCount<&FilterImpulseCounter::getWaitTicks, FilterImpulseCounter::kDefaultWaitTicks>(object);
}

// Passes the ticks on unchecked, because the row carries the range from 0 to Filter::kTickLimit.
void writeWait(kz::BaseObject* object, int32_t ticks)
{
    if (FilterImpulseCounter* filter = counterOf(object))
        filter->setWaitTicks(ticks);
}

// Each lower bound appears twice, as the slider's minimum and as writeCount's Minimum, 1 for the
// minimum count and 0 for the maximum count. Change both together: the TruncatedUnclamped form
// leaves the range to writeCount, so a mismatch would let the widget and the setter disagree.
const SliderRow kCounterCounts[] = {
    {OBJECT_PROPERTY_ID_FILTER_IMPULSE_COUNTER_MIN_IMPULSES_TO, 0, true, true, ResolveItself, 1, kValueLimit, 1,
     FilterImpulseCounter::kDefaultMin, ObjectProperty::UnitPlain,
     readCount<&FilterImpulseCounter::getMin, FilterImpulseCounter::kDefaultMin>, SetterForm::TruncatedUnclamped,
     writeCount<&FilterImpulseCounter::setMin, 1>, false},
    {OBJECT_PROPERTY_ID_FILTER_IMPULSE_COUNTER_MAX_IMPULSES_FROM, 0, true, true, ResolveItself, 0, kValueLimit, 1,
     FilterImpulseCounter::kDefaultMax, ObjectProperty::UnitPlain,
     readCount<&FilterImpulseCounter::getMax, FilterImpulseCounter::kDefaultMax>, SetterForm::TruncatedUnclamped,
     writeCount<&FilterImpulseCounter::setMax, 0>, false},
};

// The wait has a row type of its own, whose writer takes whole ticks and not a float like the
// slider writers.
const TicksRow kCounterWaits[] = {
    {OBJECT_PROPERTY_ID_FILTER_IMPULSE_COUNTER_WAIT_TICKS, 0, 0, Filter::kTickLimit,
     FilterImpulseCounter::kDefaultWaitTicks, readWait, writeWait},
};

} // namespace filter_rows

// Every setter here is an operation of the group.
void FilterRows::registerRows()
{
    using namespace filter_rows;
    // A row added to one of these tables is shown once registered here, but it can be edited only
    // if an ObjectGroup method searches the same table.
    TriggerNodeRows::registerBuilders<kConditionTabs>();
    TriggerNodeRows::registerBuilders<kComparisonValues>();
    TriggerNodeRows::registerBuilders<kCounterCounts>();
    TriggerNodeRows::registerBuilders<kCounterWaits>();
}

// Serves both comparison values; the property id selects the row and so the slot.
void ObjectGroup::setComparisonValue(int32_t propertyId, float value)
{
    TriggerNodeRows::applyTableRow<filter_rows::kComparisonValues, float>(*this, propertyId, value);
}

void ObjectGroup::setFilterGenericType(int32_t propertyId, int32_t value)
{
    TriggerNodeRows::applyTableRow<filter_rows::kConditionTabs, int32_t>(*this, propertyId, value);
}

void ObjectGroup::setFilterGameConditionType(int32_t propertyId, int32_t value)
{
    TriggerNodeRows::applyTableRow<filter_rows::kConditionTabs, int32_t>(*this, propertyId, value);
}

void ObjectGroup::setFilterPlayerConditionType(int32_t propertyId, int32_t value)
{
    TriggerNodeRows::applyTableRow<filter_rows::kConditionTabs, int32_t>(*this, propertyId, value);
}

// Finds the row by id in the table it shares with setImpulseCounterMaxImpulses; the lower bound of
// 1 comes from that row's writer.
void ObjectGroup::setImpulseCounterMinImpulses(int32_t propertyId, float value)
{
    TriggerNodeRows::applyTableRow<filter_rows::kCounterCounts, float>(*this, propertyId, value);
}

void ObjectGroup::setImpulseCounterMaxImpulses(int32_t propertyId, float value)
{
    TriggerNodeRows::applyTableRow<filter_rows::kCounterCounts, float>(*this, propertyId, value);
}

// The value arrives as a float although writeWait takes an integer, so it is converted on the way
// through the row.
void ObjectGroup::setImpulseCounterWaitTicks(int32_t propertyId, float value)
{
    TriggerNodeRows::applyTableRow<filter_rows::kCounterWaits, float>(*this, propertyId, value);
}
