/*
 * Defines the menus and number sliders through which the editor shows and changes the set-value,
 * hit-point and developer events. Each event has a type row and a number row, and each row reads
 * and writes one field of the event found on the object. Objects without that event read as the
 * default and are skipped on writing. registerFamily registers the tables in two ways: the
 * set-value and hit-point rows get builders and are set by the ObjectGroup methods below, while
 * the developer rows are registered together with their setters.
 */
#include "Source/gameplay/Editor/Properties/tEventValueRows.h"

#include "Source/gameplay/Editor/Properties/tTriggerNodeRows.h"
#include "Source/gameplay/Editor/tObjectGroup.h"
#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/logic/Events/tEventDeveloper.h"
#include "Source/gameplay/logic/Events/tEventHitpoint.h"
#include "Source/gameplay/logic/Events/tEventSetValue.h"
#include "kz/base/kzMathDefs.h"

namespace event_value_rows {

using PropertyProtocol::ResolveItself;
using PropertyProtocol::SetterForm;
using PropertyProtocol::SliderRow;
using PropertyProtocol::TabRow;
using TriggerNodeRows::itemOf;
using TriggerSystem::EventDeveloper;
using TriggerSystem::EventHitpoint;
using TriggerSystem::EventSetValue;

// Bounds the sliders for both amounts and the developer id. It lies below 2^24, which is 16777216,
// so every whole number up to it is exact in the 32-bit floats the setters receive.
constexpr int32_t kScrollerLimit = 15000000;

void setValueItems(const ObjectGroup&, std::vector<PropertyTabItem>& items)
{
    // The ids are handed to setType after clamping, so they must stay in step with the range from
    // kTypeSet to kTypeDivide.
    TriggerNodeRows::addItems(
        items, {{0, "EP_SET"}, {1, "EP_INCREASE"}, {2, "EP_DECREASE"}, {3, "EP_MULTIPLY"}, {4, "EP_DIVIDE"}});
}

void hitpointItems(const ObjectGroup&, std::vector<PropertyTabItem>& items)
{
    // Has the same first three entries as the set-value menu but ends at decrease;
    // writeHitpointMode clamps to that shorter range.
    TriggerNodeRows::addItems(items, {{0, "EP_SET"}, {1, "EP_INCREASE"}, {2, "EP_DECREASE"}});
}

void developerItems(const ObjectGroup&, std::vector<PropertyTabItem>& items)
{
    // The achievement comes first although its id is 1. The stored value follows the id and not
    // the position, so the order can change without touching saved events.
    TriggerNodeRows::addItems(items, {{1, "EP_ACHIEVEMENT"}, {0, "EP_TUTORIAL"}});
}

int32_t readSetValueType(const kz::BaseObject* object)
{
    const auto* event = TriggerNodeRows::eventAs<EventSetValue>(object);
    // Falls back to the same type that the row in kEventValueTabs names as its default.
    return event != nullptr ? event->getType() : EventSetValue::kTypeSet;
}

void writeSetValueType(kz::BaseObject* object, int32_t itemId)
{
    if (auto* event = TriggerNodeRows::eventAs<EventSetValue>(object))
        event->setType(TriggerNodeRows::clampItem(itemId, EventSetValue::kTypeSet, EventSetValue::kTypeDivide));
}

// The operand shows truncated toward zero; the node keeps its fraction.
int32_t readSetValueAmount(const kz::BaseObject* object)
{
    const auto* event = TriggerNodeRows::eventAs<EventSetValue>(object);
    return event != nullptr ? kz::truncateToInt32(event->getAmount()) : 0;
}

// Stores the float as it comes, fraction included: 2.5 is kept as 2.5, although readSetValueAmount
// then shows 2. The range is applied earlier, by the row's Clamped form.
void writeSetValueAmount(kz::BaseObject* object, float amount)
{
    if (auto* event = TriggerNodeRows::eventAs<EventSetValue>(object))
        event->setAmount(amount);
}

int32_t readHitpointMode(const kz::BaseObject* object)
{
    const auto* event = TriggerNodeRows::eventAs<EventHitpoint>(object);
    return event != nullptr ? event->getMode() : EventHitpoint::kModeSet;
}

void writeHitpointMode(kz::BaseObject* object, int32_t itemId)
{
    if (auto* event = TriggerNodeRows::eventAs<EventHitpoint>(object))
        event->setMode(TriggerNodeRows::clampItem(itemId, EventHitpoint::kModeSet, EventHitpoint::kModeDecrease));
}

int32_t readHitpointAmount(const kz::BaseObject* object)
{
    const auto* event = TriggerNodeRows::eventAs<EventHitpoint>(object);
    // Truncates toward zero for display only, so a stored -2.5 shows as -2 and stays -2.5 in the
    // event until a new amount is written.
    return event != nullptr ? kz::truncateToInt32(event->getAmount()) : 0;
}

void writeHitpointAmount(kz::BaseObject* object, float amount)
{
    if (auto* event = TriggerNodeRows::eventAs<EventHitpoint>(object))
        event->setAmount(amount);
}

int32_t readDeveloperType(const kz::BaseObject* object)
{
    const auto* event = TriggerNodeRows::eventAs<EventDeveloper>(object);
    // The event holds its type unsigned while menu ids are signed, hence the cast here and the
    // reverse one in writeDeveloperType.
    return static_cast<int32_t>(event != nullptr ? event->getDeveloperType() : EventDeveloper::kTypeAchievement);
}

// Stored as it comes: the menu sends only the two ids.
void writeDeveloperType(kz::BaseObject* object, int32_t itemId)
{
    if (auto* event = TriggerNodeRows::eventAs<EventDeveloper>(object))
        event->setDeveloperType(static_cast<uint32_t>(itemId));
}

int32_t readDeveloperId(const kz::BaseObject* object)
{
    const auto* event = TriggerNodeRows::eventAs<EventDeveloper>(object);
    return event != nullptr ? static_cast<int32_t>(event->getDeveloperId()) : 0;
}

void writeDeveloperId(kz::BaseObject* object, float id)
{
    // Goes through a signed integer before the unsigned cast, so 12.9 becomes 12. A negative id
    // would wrap, -1 to 4294967295, which is why the row's minimum must not drop below 0.
    if (auto* event = TriggerNodeRows::eventAs<EventDeveloper>(object))
        event->setDeveloperId(static_cast<uint32_t>(kz::truncateToInt32(id)));
}

// Set by the group's own operations.
const TabRow kEventValueTabs[] = {
    {OBJECT_PROPERTY_ID_SET_VALUE_EVENT_TYPE, 0, true, true, ResolveItself, setValueItems, itemOf<readSetValueType>,
     EventSetValue::kTypeSet, writeSetValueType, false, nullptr},
    {OBJECT_PROPERTY_ID_HITPOINT_EVENT_TYPE, 0, true, true, ResolveItself, hitpointItems, itemOf<readHitpointMode>,
     EventHitpoint::kModeSet, writeHitpointMode, false, nullptr},
};

// Both rows use the Clamped form, which keeps fractions, so that multiplying by 1.5, for instance,
// stays possible even though the widget shows whole numbers.
const SliderRow kEventValueAmounts[] = {
    {OBJECT_PROPERTY_ID_SET_VALUE_EVENT_VALUE, 0, true, true, ResolveItself, -kScrollerLimit, kScrollerLimit, 1, 0,
     ObjectProperty::UnitPlain, readSetValueAmount, SetterForm::Clamped, writeSetValueAmount, false},
    {OBJECT_PROPERTY_ID_HITPOINT_EVENT_VALUE, 0, true, true, ResolveItself, -kScrollerLimit, kScrollerLimit, 1, 0,
     ObjectProperty::UnitPlain, readHitpointAmount, SetterForm::Clamped, writeHitpointAmount, false},
};

// Not bindable.
const TabRow kDeveloperTabs[] = {
    {OBJECT_PROPERTY_ID_EVENT_DEVELOPER_TYPE, 0, false, true, ResolveItself, developerItems,
     itemOf<readDeveloperType>, static_cast<int32_t>(EventDeveloper::kTypeAchievement), writeDeveloperType, false,
     nullptr},
};

// Uses the Truncated form, unlike the amounts above, because an id has no meaningful fraction.
const SliderRow kDeveloperIds[] = {
    {OBJECT_PROPERTY_ID_EVENT_DEVELOPER_ID, 0, true, false, ResolveItself, 0, kScrollerLimit, 1, 0,
     ObjectProperty::UnitPlain, readDeveloperId, SetterForm::Truncated, writeDeveloperId, false},
};

// A row moved between these tables also changes how it is set: the first two calls rely on
// ObjectGroup methods, the last two do not.
void registerFamily()
{
    TriggerNodeRows::registerBuilders<kEventValueTabs>();
    TriggerNodeRows::registerBuilders<kEventValueAmounts>();
    TriggerNodeRows::registerIntRows<kDeveloperTabs>();
    TriggerNodeRows::registerFloatRows<kDeveloperIds>();
}

} // namespace event_value_rows

void EventValueRows::registerRows()
{
    event_value_rows::registerFamily();
}

// This method and setHitpointEventType search the same table, so the property id alone decides
// which event is written.
void ObjectGroup::setSetValueEventType(int32_t propertyId, int32_t value)
{
    TriggerNodeRows::applyTableRow<event_value_rows::kEventValueTabs, int32_t>(*this, propertyId, value);
}

void ObjectGroup::setHitpointEventType(int32_t propertyId, int32_t value)
{
    TriggerNodeRows::applyTableRow<event_value_rows::kEventValueTabs, int32_t>(*this, propertyId, value);
}

// Shares its table with setHitpointEventValue in the same way, with the value passed as a float so
// that its fraction survives.
void ObjectGroup::setSetValueEventValue(int32_t propertyId, float value)
{
    TriggerNodeRows::applyTableRow<event_value_rows::kEventValueAmounts, float>(*this, propertyId, value);
}

void ObjectGroup::setHitpointEventValue(int32_t propertyId, float value)
{
    TriggerNodeRows::applyTableRow<event_value_rows::kEventValueAmounts, float>(*this, propertyId, value);
}
