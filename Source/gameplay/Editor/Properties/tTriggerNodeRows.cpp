/*
 * Finds the trigger-system node that belongs to an editor object and supplies the helpers the row
 * tables share. Each lookup asks the current manager anew and gives null when there is none, so
 * callers need one null test for both cases. The typed lookups in the header build on these.
 */
#include "Source/gameplay/Editor/Properties/tTriggerNodeRows.h"

#include "Source/gameplay/logic/Events/tEventFlagSwitch.h"
#include "Source/gameplay/logic/tDataSource.h"
#include "Source/gameplay/logic/tEvent.h"
#include "Source/gameplay/logic/tFilter.h"
#include "Source/gameplay/logic/tTrigger.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"

namespace TriggerNodeRows {

TriggerSystemManager* manager()
{
    return TriggerSystemManager::current();
}

// The const_cast is there because the lookup takes a mutable pointer; the object is not changed
// here.
TriggerSystem::Trigger* triggerOf(const kz::BaseObject* object)
{
    TriggerSystemManager* triggers = manager();
    return triggers != nullptr ? triggers->findTrigger(const_cast<kz::BaseObject*>(object)) : nullptr;
}

TriggerSystem::Event* eventOf(const kz::BaseObject* object)
{
    TriggerSystemManager* triggers = manager();
    return triggers != nullptr ? triggers->findEvent(const_cast<kz::BaseObject*>(object)) : nullptr;
}

TriggerSystem::Filter* filterOf(const kz::BaseObject* object)
{
    TriggerSystemManager* triggers = manager();
    return triggers != nullptr ? triggers->findFilter(const_cast<kz::BaseObject*>(object)) : nullptr;
}

TriggerSystem::DataSource* dataSourceOf(const kz::BaseObject* object)
{
    TriggerSystemManager* triggers = manager();
    return triggers != nullptr ? triggers->findDataSource(const_cast<kz::BaseObject*>(object)) : nullptr;
}

TriggerSystem::ImpulseSender* senderOf(const kz::BaseObject* object)
{
    TriggerSystemManager* triggers = manager();
    return triggers != nullptr ? triggers->findSender(const_cast<kz::BaseObject*>(object)) : nullptr;
}

// Appends to the list without clearing it, and fetches each text by its key at the time of the
// call.
void addItems(std::vector<PropertyTabItem>& items, std::initializer_list<ItemText> texts)
{
    for (const ItemText& text : texts)
        items.push_back({text.id, ObjectProperty::localizedText(text.key)});
}

// Both bounds are allowed values: with 0 and 2, -1 gives 0 and 5 gives 2.
int32_t clampItem(int32_t value, int32_t minimum, int32_t maximum)
{
    return value < minimum ? minimum : (value > maximum ? maximum : value);
}

// An object without a switching event reads as 0, the "EP_OFF" item.
int32_t switchTypeOf(const kz::BaseObject* object)
{
    const auto* event = eventAs<TriggerSystem::EventFlagSwitch>(object);
    return event != nullptr ? event->getType() : 0;
}

void writeSwitchType(kz::BaseObject* object, int32_t itemId)
{
    using TriggerSystem::EventFlagSwitch;
    if (auto* event = eventAs<EventFlagSwitch>(object))
        event->setType(clampItem(itemId, EventFlagSwitch::kTypeOff, EventFlagSwitch::kTypeToggle));
}

// These ids are what writeSwitchType stores as the type, so they must stay equal to the event's
// type values.
void offOnToggleItems(const ObjectGroup&, std::vector<PropertyTabItem>& items)
{
    addItems(items, {{0, "EP_OFF"}, {1, "EP_ON"}, {2, "EP_TOGGLE"}});
}

// Adds nothing if the sender, its listener or the listener's object is null, so targets never
// receives a null from here.
void addOutputTarget(const TriggerSystem::ImpulseSender* sender, uint32_t output, std::vector<kz::BaseObject*>& targets)
{
    const TriggerSystem::ImpulseListener* listener = sender != nullptr ? sender->getOutput(output) : nullptr;
    if (listener != nullptr && listener->getObject() != nullptr)
        targets.push_back(listener->getObject());
}

} // namespace TriggerNodeRows
