/*
 * Builds the property rows for interval triggers, player-state triggers and impulse-delay filters,
 * and carries edits back to the nodes. Constant tables tie a property id to its limits and a read
 * and write function; registration hands the sheet one builder per row. An edit comes in through
 * an ObjectGroup setter, which looks the row up by id and lets the row's write function change the
 * node. Read functions return a fixed value and write functions do nothing when an object has no
 * node of the expected type, so a mixed group can be passed through them.
 */
#include "Source/gameplay/Editor/Properties/tTimingRows.h"

#include "Source/gameplay/Editor/Properties/tTriggerNodeRows.h"
#include "Source/gameplay/Editor/tObjectGroup.h"
#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/logic/tFilterImpulseDelay.h"
#include "Source/gameplay/logic/tTriggerInterval.h"
#include "Source/gameplay/logic/tTriggerPlayerState.h"
#include "kz/base/kzMathDefs.h"

namespace timing_rows {

using PropertyProtocol::ResolveItself;
using PropertyProtocol::SliderRow;
using PropertyProtocol::TabRow;
using PropertyProtocol::TicksRow;
using PropertyProtocol::ToggleRow;
using TriggerSystem::FilterImpulseDelay;
using TriggerSystem::TriggerInterval;
using TriggerSystem::TriggerPlayerState;

// One hour of race ticks.
constexpr int32_t kTickLimit = TriggerSystem::Filter::kTickLimit;
// A count reaches its setter as a float, and a float holds whole numbers exactly up to 16777216,
// so this limit still arrives unrounded.
constexpr int32_t kCountLimit = 15000000;

// Null both for an object without a trigger and for one whose trigger is of another type, because
// the lookup ends in a dynamic_cast.
TriggerInterval* intervalOf(const kz::BaseObject* object)
{
    return TriggerNodeRows::triggerAs<TriggerInterval>(object);
}

// Looks among the filters, not the triggers, so an interval trigger's object gives null here.
FilterImpulseDelay* delayOf(const kz::BaseObject* object)
{
    return TriggerNodeRows::filterAs<FilterImpulseDelay>(object);
}

int32_t readTickStart(const kz::BaseObject* object)
{
    const TriggerInterval* trigger = intervalOf(object);
    return trigger != nullptr ? static_cast<int32_t>(trigger->getTickStart()) : 0;
}

// Needs a count of 0 or more: the cast would turn -1 into 4294967295. The row's lower limit is 0.
void writeTickStart(kz::BaseObject* object, int32_t ticks)
{
    if (TriggerInterval* trigger = intervalOf(object))
        trigger->setTickStart(static_cast<uint32_t>(ticks));
}

// The fallback of 60 repeats the default in the interval's row of kTimingTicks; change both
// together.
int32_t readInterval(const kz::BaseObject* object)
{
    const TriggerInterval* trigger = intervalOf(object);
    return trigger != nullptr ? static_cast<int32_t>(trigger->getInterval()) : 60;
}

// The row starts at 1 rather than 0, so an interval within its limits is at least one tick long.
void writeInterval(kz::BaseObject* object, int32_t ticks)
{
    if (TriggerInterval* trigger = intervalOf(object))
        trigger->setInterval(static_cast<uint32_t>(ticks));
}

// The delay is signed in the filter, so unlike the trigger's tick values it needs no cast either
// way.
int32_t readDelay(const kz::BaseObject* object)
{
    const FilterImpulseDelay* filter = delayOf(object);
    return filter != nullptr ? filter->getDelay() : FilterImpulseDelay::kDefaultDelay;
}

void writeDelay(kz::BaseObject* object, int32_t ticks)
{
    if (FilterImpulseDelay* filter = delayOf(object))
        filter->setDelay(ticks);
}

// The field is a template argument, so each switch gets its own plain function whose address fits
// in a table row. Without an interval trigger the switch reads as off.
template <bool TriggerInterval::*Field>
bool readIntervalSwitch(const kz::BaseObject* object)
{
    const TriggerInterval* trigger = intervalOf(object);
    return trigger != nullptr && trigger->*Field;
}

template <bool TriggerInterval::*Field>
void writeIntervalSwitch(kz::BaseObject* object, bool on)
{
    if (TriggerInterval* trigger = intervalOf(object))
        trigger->*Field = on;
}

// The fallback of 1 matches the default in the row of kTimingCounts.
int32_t readMaxImpulses(const kz::BaseObject* object)
{
    const TriggerInterval* trigger = intervalOf(object);
    return trigger != nullptr ? trigger->maxImpulses : 1;
}

// The slider delivers a float while the field is a whole number, hence the conversion before it is
// stored.
void writeMaxImpulses(kz::BaseObject* object, float count)
{
    if (TriggerInterval* trigger = intervalOf(object))
        trigger->maxImpulses = kz::truncateToInt32(count);
}

// Reads as on when there is no filter, the opposite of readIntervalSwitch.
bool readDelayReset(const kz::BaseObject* object)
{
    const FilterImpulseDelay* filter = delayOf(object);
    return filter == nullptr || filter->getResetInCheckpoint();
}

void writeDelayReset(kz::BaseObject* object, bool reset)
{
    if (FilterImpulseDelay* filter = delayOf(object))
        filter->setResetInCheckpoint(reset);
}

// The ids must equal the player-state values, since itemOf searches the items for the number
// readPlayerState returns. State 2, for example, selects the item with id 2, "EP_FLIP".
void playerStateItems(const ObjectGroup&, std::vector<PropertyTabItem>& items)
{
    TriggerNodeRows::addItems(items, {{0, "EP_CRASH"}, {1, "EP_BAIL_OUT"}, {2, "EP_FLIP"}, {3, "EP_LEAN"}});
}

int32_t readPlayerState(const kz::BaseObject* object)
{
    const auto* trigger = TriggerNodeRows::triggerAs<TriggerPlayerState>(object);
    return trigger != nullptr ? static_cast<int32_t>(trigger->getPlayerState()) : 0;
}

// Clamps while the id is still signed; a negative id then becomes PlayerStateCrash instead of a
// huge unsigned number. A new state after PlayerStateLean needs this upper bound moved as well as
// a new item.
void writePlayerState(kz::BaseObject* object, int32_t itemId)
{
    if (auto* trigger = TriggerNodeRows::triggerAs<TriggerPlayerState>(object))
        trigger->setPlayerState(static_cast<uint32_t>(TriggerNodeRows::clampItem(
            itemId, TriggerSystem::PlayerStateCrash, TriggerSystem::PlayerStateLean)));
}

// Every setter here is an operation of the group.
const TicksRow kTimingTicks[] = {
    {OBJECT_PROPERTY_ID_INTERVAL_TRIGGER_TICK_START, 0, 0, kTickLimit, 0, readTickStart, writeTickStart},
    {OBJECT_PROPERTY_ID_INTERVAL_TRIGGER_TICK_INTERVAL, 0, 1, kTickLimit, 60, readInterval, writeInterval},
    {OBJECT_PROPERTY_ID_IMPULSE_DELAY_FILTER_TICKS, 0, 0, kTickLimit, FilterImpulseDelay::kDefaultDelay, readDelay,
     writeDelay},
};

// The last value of a row tells whether the sheet is sent again after a change, which only the
// impulse limit needs here.
const ToggleRow kTimingSwitches[] = {
    {OBJECT_PROPERTY_ID_INTERVAL_TRIGGER_RESET_IN_CHECKPOINT_RESTART, 0, true, true, ResolveItself,
     readIntervalSwitch<&TriggerInterval::resetInCheckpointRestart>,
     writeIntervalSwitch<&TriggerInterval::resetInCheckpointRestart>, nullptr, nullptr, false},
    {OBJECT_PROPERTY_ID_INTERVAL_TRIGGER_RESET_WHEN_ENABLED, 0, true, false, ResolveItself,
     readIntervalSwitch<&TriggerInterval::resetWhenEnabled>, writeIntervalSwitch<&TriggerInterval::resetWhenEnabled>,
     nullptr, nullptr, false},
    // The sheet shows the impulse count only while this is on (or bound).
    {OBJECT_PROPERTY_ID_INTERVAL_TRIGGER_DISABLE_AFTER_N_IMPULSES, 0, true, false, ResolveItself,
     readIntervalSwitch<&TriggerInterval::disableAfterImpulses>,
     writeIntervalSwitch<&TriggerInterval::disableAfterImpulses>, nullptr, nullptr, true},
    {OBJECT_PROPERTY_ID_IMPULSE_DELAY_RESET_IN_CHECKPOINT, 0, true, true, ResolveItself, readDelayReset,
     writeDelayReset, nullptr, nullptr, false},
};

// The setter form and writeMaxImpulses both work in whole numbers, so a fraction from the slider
// is never stored.
const SliderRow kTimingCounts[] = {
    {OBJECT_PROPERTY_ID_INTERVAL_TRIGGER_MAX_NUMBER_OF_IMPULSES, 0, true, true, ResolveItself, 0, kCountLimit, 1, 1,
     ObjectProperty::UnitPlain, readMaxImpulses, PropertyProtocol::SetterForm::Truncated, writeMaxImpulses, false},
};

// Reading and writing use different numbers: itemOf turns the state into an index in the item
// list, while writePlayerState receives an item id.
const TabRow kTimingTabs[] = {
    {OBJECT_PROPERTY_ID_PLAYER_STATE_TRIGGER_TYPE, 0, true, true, ResolveItself, playerStateItems,
     TriggerNodeRows::itemOf<readPlayerState>, TriggerSystem::PlayerStateCrash, writePlayerState, false, nullptr},
};

// An id without a row in kTimingTicks is ignored.
void applyTicks(ObjectGroup& group, int32_t propertyId, float value)
{
    TriggerNodeRows::applyTableRow<kTimingTicks, float>(group, propertyId, value);
}

void applySwitch(ObjectGroup& group, int32_t propertyId, float value)
{
    TriggerNodeRows::applyTableRow<kTimingSwitches, float>(group, propertyId, value);
}

// Registers builders only, because the edits arrive through the ObjectGroup setters below. A new
// table must be added here or its rows are never built.
void registerFamily()
{
    TriggerNodeRows::registerBuilders<kTimingTicks>();
    TriggerNodeRows::registerBuilders<kTimingSwitches>();
    TriggerNodeRows::registerBuilders<kTimingCounts>();
    TriggerNodeRows::registerBuilders<kTimingTabs>();
}

} // namespace timing_rows

void TimingRows::registerRows()
{
    timing_rows::registerFamily();
}

// The id picks the row, not the method's name: given the interval's id, this call would write the
// interval.
void ObjectGroup::setIntervalTriggerTickStart(int32_t propertyId, float value)
{
    timing_rows::applyTicks(*this, propertyId, value);
}

void ObjectGroup::setIntervalTriggerTickInterval(int32_t propertyId, float value)
{
    timing_rows::applyTicks(*this, propertyId, value);
}

// Shares kTimingTicks with the two interval setters although it ends in a filter, as the row's own
// write function finds the node.
void ObjectGroup::setImpulseDelayTicks(int32_t propertyId, float value)
{
    timing_rows::applyTicks(*this, propertyId, value);
}

void ObjectGroup::setIntervalTriggerResetInCheckpoint(int32_t propertyId, float value)
{
    timing_rows::applySwitch(*this, propertyId, value);
}

void ObjectGroup::setIntervalTriggerResetWhenEnabled(int32_t propertyId, float value)
{
    timing_rows::applySwitch(*this, propertyId, value);
}

void ObjectGroup::setIntervalTriggerDisableAfterImpulses(int32_t propertyId, float value)
{
    timing_rows::applySwitch(*this, propertyId, value);
}

// The value stays a float up to applyToggle, which takes it along with the row.
void ObjectGroup::setImpulseDelayResetInCheckpoint(int32_t propertyId, float value)
{
    timing_rows::applySwitch(*this, propertyId, value);
}

void ObjectGroup::setIntervalTriggerMaxImpulses(int32_t propertyId, float value)
{
    TriggerNodeRows::applyTableRow<timing_rows::kTimingCounts, float>(*this, propertyId, value);
}

// Takes an integer, the chosen item's id, because tab rows are applied with an id and not a float.
void ObjectGroup::setPlayerStateTriggerType(int32_t propertyId, int32_t value)
{
    TriggerNodeRows::applyTableRow<timing_rows::kTimingTabs, int32_t>(*this, propertyId, value);
}
