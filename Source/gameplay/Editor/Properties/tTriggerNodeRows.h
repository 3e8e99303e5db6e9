#pragma once

// What the rows over trigger-system nodes share: a member's node of each family, the items of
// tabs whose choices are fixed, and the registration of a family's row tables (a table's rows
// get their builders; the rows whose setter is no operation of the group get the table's setter
// too).

#include "Source/gameplay/Editor/Properties/tPropertyProtocol.h"
#include "Source/gameplay/Editor/tObjectPropertyKinds.h"
#include "Source/gameplay/Editor/tObjectPropertyRegistry.h"

#include <initializer_list>
#include <vector>

class TriggerSystemManager;
namespace TriggerSystem {
class DataSource;
class Event;
class Filter;
class ImpulseSender;
class Trigger;
} // namespace TriggerSystem

namespace TriggerNodeRows {

// The game's trigger system, or null.
TriggerSystemManager* manager();
// A member's node of the family, or null.
TriggerSystem::Trigger* triggerOf(const kz::BaseObject* object);
TriggerSystem::Event* eventOf(const kz::BaseObject* object);
TriggerSystem::Filter* filterOf(const kz::BaseObject* object);
TriggerSystem::DataSource* dataSourceOf(const kz::BaseObject* object);
// The sending part of the member's node (a trigger's, an event's or a filter's), or null.
TriggerSystem::ImpulseSender* senderOf(const kz::BaseObject* object);

template <class Node>
Node* triggerAs(const kz::BaseObject* object)
{
    return dynamic_cast<Node*>(triggerOf(object));
}
template <class Node>
Node* eventAs(const kz::BaseObject* object)
{
    return dynamic_cast<Node*>(eventOf(object));
}
template <class Node>
Node* filterAs(const kz::BaseObject* object)
{
    return dynamic_cast<Node*>(filterOf(object));
}
template <class Node>
Node* dataSourceAs(const kz::BaseObject* object)
{
    return dynamic_cast<Node*>(dataSourceOf(object));
}

// An item of a tab whose choices are fixed: its id and the key of its text.
struct ItemText {
    int32_t id;
    const char* key;
};
void addItems(std::vector<PropertyTabItem>& items, std::initializer_list<ItemText> texts);
// The tab's index for the value a resolved object has (0 when no item has it).
template <int32_t (*Value)(const kz::BaseObject*)>
int32_t itemOf(const ObjectGroup&, const kz::BaseObject* object, const std::vector<PropertyTabItem>& items)
{
    return ObjectProperty::findTabItemIndex(items, Value(object));
}

// The value in [minimum, maximum].
int32_t clampItem(int32_t value, int32_t minimum, int32_t maximum);

// The switching events (visibility, physics, state, effect, light): the type as it stands, the
// item id clamped to 0..2, and the items "EP_OFF", "EP_ON", "EP_TOGGLE".
int32_t switchTypeOf(const kz::BaseObject* object);
void writeSwitchType(kz::BaseObject* object, int32_t itemId);
void offOnToggleItems(const ObjectGroup& group, std::vector<PropertyTabItem>& items);

// The object of the listener on the sender's output, when there is one.
void addOutputTarget(const TriggerSystem::ImpulseSender* sender, uint32_t output, std::vector<kz::BaseObject*>& targets);

// ---- A family's row tables ----
inline ObjectProperty* buildRow(ObjectGroup& group, const PropertyProtocol::ToggleRow& row)
{
    return PropertyProtocol::buildToggle(group, row);
}
inline ObjectProperty* buildRow(ObjectGroup& group, const PropertyProtocol::TabRow& row)
{
    return PropertyProtocol::buildTab(group, row);
}
inline ObjectProperty* buildRow(ObjectGroup& group, const PropertyProtocol::SliderRow& row)
{
    return PropertyProtocol::buildSlider(group, row);
}
inline ObjectProperty* buildRow(ObjectGroup& group, const PropertyProtocol::TicksRow& row)
{
    return PropertyProtocol::buildTicks(group, row);
}
inline void applyRow(ObjectGroup& group, const PropertyProtocol::ToggleRow& row, float value)
{
    PropertyProtocol::applyToggle(group, row, value);
}
inline void applyRow(ObjectGroup& group, const PropertyProtocol::TabRow& row, int32_t itemId)
{
    PropertyProtocol::applyTab(group, row, itemId);
}
inline void applyRow(ObjectGroup& group, const PropertyProtocol::SliderRow& row, float value)
{
    PropertyProtocol::applySlider(group, row, value);
}
inline void applyRow(ObjectGroup& group, const PropertyProtocol::TicksRow& row, float value)
{
    PropertyProtocol::applyTicks(group, row, value);
}

// The builder and the setter of the table's row of the id; nothing for an id without a row.
template <auto& Rows>
ObjectProperty* buildTableRow(ObjectGroup& group, int32_t propertyId)
{
    const auto* row = PropertyProtocol::findRowOf(Rows, propertyId);
    return row != nullptr ? buildRow(group, *row) : nullptr;
}
template <auto& Rows, typename Value>
void applyTableRow(ObjectGroup& group, int32_t propertyId, Value value)
{
    if (const auto* row = PropertyProtocol::findRowOf(Rows, propertyId))
        applyRow(group, *row, value);
}

template <auto& Rows>
void registerBuilders()
{
    for (const auto& row : Rows)
        ObjectPropertyRegistry::registerBuilder(row.id, buildTableRow<Rows>);
}
// Builders and float setters (toggles, sliders, ticks).
template <auto& Rows>
void registerFloatRows()
{
    registerBuilders<Rows>();
    for (const auto& row : Rows)
        ObjectPropertyRegistry::registerFloatSetter(row.id, applyTableRow<Rows, float>);
}
// Builders and integer setters (tabs).
template <auto& Rows>
void registerIntRows()
{
    registerBuilders<Rows>();
    for (const auto& row : Rows)
        ObjectPropertyRegistry::registerIntSetter(row.id, applyTableRow<Rows, int32_t>);
}

} // namespace TriggerNodeRows
