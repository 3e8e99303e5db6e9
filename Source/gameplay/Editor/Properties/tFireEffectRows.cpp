/*
 * Supplies the editor rows for the fire event, the effect event's type and the on/off switch of an
 * effect object. Most rows go through an event found on the object, but the effect switch changes
 * the track object's own flag and then brings the running effect into line with it. The fire rows
 * and the effect switch are registered together with their setters, whereas the effect event's
 * type gets only a builder and is set by ObjectGroup::setEffectEventType.
 */
#include "Source/gameplay/Editor/Properties/tFireEffectRows.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/Editor/Properties/tBasicPropertyRows.h"
#include "Source/gameplay/Editor/Properties/tTriggerNodeRows.h"
#include "Source/gameplay/Editor/tObjectGroup.h"
#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/logic/Events/tEventFire.h"
#include "Source/gameplay/managers/tParticleEffectManager.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"

namespace fire_effect_rows {

using PropertyProtocol::ResolveItself;
using PropertyProtocol::TabRow;
using PropertyProtocol::ToggleRow;
using TriggerSystem::EventFire;

// Null when the object carries no fire event; the fire readers then give a default and the writers
// do nothing.
EventFire* fireOf(const kz::BaseObject* object)
{
    return TriggerNodeRows::eventAs<EventFire>(object);
}

void fireItems(const ObjectGroup&, std::vector<PropertyTabItem>& items)
{
    // On is 0 and off is 1 here. The ids are stored as the fire mode, so they must keep to the
    // range from kModeOn to kModeSet.
    TriggerNodeRows::addItems(items, {{0, "EP_ON"}, {1, "EP_OFF"}, {2, "EP_TOGGLE"}, {3, "EP_SET"}});
}

int32_t readFireMode(const kz::BaseObject* object)
{
    const EventFire* event = fireOf(object);
    return static_cast<int32_t>(event != nullptr ? event->getFireMode() : EventFire::kModeOn);
}

void writeFireMode(kz::BaseObject* object, int32_t itemId)
{
    if (EventFire* event = fireOf(object))
        event->setFireMode(static_cast<uint32_t>(TriggerNodeRows::clampItem(itemId, EventFire::kModeOn, EventFire::kModeSet)));
}

// The amount in tenths.
int32_t readFireAmount(const kz::BaseObject* object)
{
    const EventFire* event = fireOf(object);
    // Rounds instead of truncating, because a tenth has no exact float form: a stored 2.3 may give
    // slightly less than 23 when multiplied, and truncation would then show 22.
    return event != nullptr ? GameUtils::roundToInt(event->fireAmount * 10.0f) : 0;
}

// Undoes the scaling of readFireAmount: a slider value of 25 is stored as 2.5.
void writeFireAmount(kz::BaseObject* object, float tenths)
{
    if (EventFire* event = fireOf(object))
        event->fireAmount = tenths * 0.1f;
}

// Field is a pointer to a bool member, so one body serves both the rider and the bike switch.
// Without a fire event the switch reads as on.
template <bool EventFire::*Field>
bool readFireSwitch(const kz::BaseObject* object)
{
    const EventFire* event = fireOf(object);
    return event == nullptr || event->*Field;
}

template <bool EventFire::*Field>
void writeFireSwitch(kz::BaseObject* object, bool on)
{
    if (EventFire* event = fireOf(object))
        event->*Field = on;
}

bool readEffectOn(const kz::BaseObject* object)
{
    const TrackObjectData* data = TrackObjectData::of(object);
    // An object without track data reads as off, the opposite of the fire switches.
    return data != nullptr && (data->flags & TrackObjectData::FlagEffectOn) != 0;
}

// The flag directly (no modification record), then the object's emitters, lights and sounds; a
// static effect is simulated again so that the editor shows the change.
void writeEffectOn(kz::BaseObject* object, bool on)
{
    TrackObjectData* data = TrackObjectData::of(object);
    if (data == nullptr)
        return;
    GameUtils::setFlag16(data->flags, on, TrackObjectData::FlagEffectOn);
    // Reads the flag back after it was set, so the object's active state follows what is stored.
    // The flag therefore has to change first.
    GameUtils::setObjectActive(object, (data->flags & TrackObjectData::FlagEffectOn) != 0);
    // Not every object has a particle record, so the refresh is skipped when there is none.
    if (ParticleEffectRecord* record = BasicPropertyRows::particleRecordOf(object))
        record->refreshStatic();
}

// The amount row shows only for the set type (or a bound type): the type re-sends the sheet.
const TabRow kFireTabs[] = {
    {OBJECT_PROPERTY_ID_FIRE_EVENT_TYPE, 0, true, true, ResolveItself, fireItems, TriggerNodeRows::itemOf<readFireMode>,
     static_cast<int32_t>(EventFire::kModeOn), writeFireMode, true, nullptr},
};

// The range is in tenths, so 0 to 1000 on the slider means a stored amount of 0 to 100.
const PropertyProtocol::SliderRow kFireAmounts[] = {
    {OBJECT_PROPERTY_ID_FIRE_EVENT_AMOUNT, 0, false, true, ResolveItself, 0, 1000, 1, 0, ObjectProperty::UnitPlain,
     readFireAmount, PropertyProtocol::SetterForm::Clamped, writeFireAmount, false},
};

// Both functions of a fire row must name the same member; the effect switch shares the table but
// uses its own pair.
const ToggleRow kFireSwitches[] = {
    {OBJECT_PROPERTY_ID_FIRE_EVENT_AFFECT_RIDER, 0, true, true, ResolveItself, readFireSwitch<&EventFire::affectRider>,
     writeFireSwitch<&EventFire::affectRider>, nullptr, nullptr, false},
    {OBJECT_PROPERTY_ID_FIRE_EVENT_AFFECT_BIKE, 0, true, true, ResolveItself, readFireSwitch<&EventFire::affectBike>,
     writeFireSwitch<&EventFire::affectBike>, nullptr, nullptr, false},
    {OBJECT_PROPERTY_ID_EFFECT_ENABLED, 0, true, false, ResolveItself, readEffectOn, writeEffectOn, nullptr, nullptr,
     false},
};

// Set by the group's own operation.
const TabRow kEffectTabs[] = {
    {OBJECT_PROPERTY_ID_EFFECT_EVENT_TYPE, 0, true, true, ResolveItself, TriggerNodeRows::offOnToggleItems,
     TriggerNodeRows::itemOf<TriggerNodeRows::switchTypeOf>, 1, TriggerNodeRows::writeSwitchType, false, nullptr},
};

// kEffectTabs is the only table here without a registered setter, which is why it alone needs an
// ObjectGroup method.
void registerFamily()
{
    TriggerNodeRows::registerIntRows<kFireTabs>();
    TriggerNodeRows::registerFloatRows<kFireAmounts>();
    TriggerNodeRows::registerFloatRows<kFireSwitches>();
    TriggerNodeRows::registerBuilders<kEffectTabs>();
}

} // namespace fire_effect_rows

void FireEffectRows::registerRows()
{
    fire_effect_rows::registerFamily();
}

void ObjectGroup::setEffectEventType(int32_t propertyId, int32_t value)
{
    TriggerNodeRows::applyTableRow<fire_effect_rows::kEffectTabs, int32_t>(*this, propertyId, value);
}
