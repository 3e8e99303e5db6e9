/*
 * Describes the property-sheet rows of the switching, light and player-state events as constant
 * tables and supplies the functions those tables point to. A row ties a reader to a writer, and a
 * menu row adds its list of items; the readers defined here fall back to a default when the object
 * is not the expected event, and the writers then change nothing. registerFamily hands the rows to
 * the registry and must run before they can be built from it. Edits return through the ObjectGroup
 * methods at the end, or, for the light event, through setters registered along with its rows.
 */
#include "Source/gameplay/Editor/Properties/tEventTypeRows.h"

#include "Source/gameplay/Editor/Properties/tColorPropertyRows.h"
#include "Source/gameplay/Editor/Properties/tTriggerNodeRows.h"
#include "Source/gameplay/Editor/tObjectGroup.h"
#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/logic/Events/tEventLight.h"
#include "Source/gameplay/logic/Events/tEventPlayerState.h"
#include "Source/gameplay/track/tTrack.h"

namespace event_type_rows {

using PropertyProtocol::ColorRow;
using PropertyProtocol::ResolveItself;
using PropertyProtocol::SliderRow;
using PropertyProtocol::TabRow;
using PropertyProtocol::ToggleRow;
using TriggerNodeRows::ItemText;
using TriggerSystem::EventLight;
using TriggerSystem::EventPlayerState;

// The highest index the player-state slider offers for a driving-line reset (a percentage).
constexpr int32_t kMaxLineIndex = 100;

void visibilityItems(const ObjectGroup&, std::vector<PropertyTabItem>& items)
{
    // The numbers are item ids that the row's reader and writer exchange, so visible must stay 0,
    // which is also the row's default.
    TriggerNodeRows::addItems(items, {{0, "EP_VISIBLE"}, {1, "EP_HIDDEN"}, {2, "EP_TOGGLE"}});
}

void playerStateItems(const ObjectGroup&, std::vector<PropertyTabItem>& items)
{
    // The ids double as the event's type: writePlayerStateType passes them to setType after
    // clamping, so a new entry also needs the upper bound there moved.
    TriggerNodeRows::addItems(items, {{0, "EP_UNCONSIOUS"},
                                      {1, "EP_DETACH"},
                                      {2, "EP_RESET_TO_CHECKPOINT"},
                                      {3, "EP_RESET_TO_DRIVINGLINE"}});
}

// Takes a const object yet returns a mutable event, so that readers and writers share one lookup;
// the readers put const back on their own pointer. Callers must test for null.
EventPlayerState* playerStateOf(const kz::BaseObject* object)
{
    return TriggerNodeRows::eventAs<EventPlayerState>(object);
}

int32_t readPlayerStateType(const kz::BaseObject* object)
{
    const EventPlayerState* event = playerStateOf(object);
    // The fallback matches the default in the type row. It also means buildPlayerStateIndex treats
    // an object without this event as not being a checkpoint reset.
    return event != nullptr ? event->getType() : EventPlayerState::kTypeDetach;
}

// The node clamps the index to the track's checkpoints for a checkpoint reset.
void writePlayerStateType(kz::BaseObject* object, int32_t itemId)
{
    if (EventPlayerState* event = playerStateOf(object))
        event->setType(TriggerNodeRows::clampItem(itemId, EventPlayerState::kTypeUnconscious,
                                                  EventPlayerState::kTypeResetToDrivingLine));
}

int32_t readPlayerStateIndex(const kz::BaseObject* object)
{
    const EventPlayerState* event = playerStateOf(object);
    // With no event the index reads 0, the lowest value the slider allows.
    return event != nullptr ? event->getValue() : 0;
}

// The index comes as a float because slider setters carry floats; the row's Truncated form has
// already dropped the fraction, so 7.9 gets here as 7.
void writePlayerStateIndex(kz::BaseObject* object, float index)
{
    if (EventPlayerState* event = playerStateOf(object))
        event->setValue(index);
}

bool readPlayerStateReset(const kz::BaseObject* object)
{
    const EventPlayerState* event = playerStateOf(object);
    // Without an event this reads as true, unlike readChangeColor, which reads as false.
    return event == nullptr || event->getReset();
}

void writePlayerStateReset(kz::BaseObject* object, bool reset)
{
    if (EventPlayerState* event = playerStateOf(object))
        event->setReset(reset);
}

bool readChangeColor(const kz::BaseObject* object)
{
    const EventLight* event = TriggerNodeRows::eventAs<EventLight>(object);
    return event != nullptr && event->getChangeColor();
}

void writeChangeColor(kz::BaseObject* object, bool change)
{
    if (EventLight* event = TriggerNodeRows::eventAs<EventLight>(object))
        event->setChangeColor(change);
}

kz::Color lightColorOf(const kz::BaseObject* object)
{
    const EventLight* event = TriggerNodeRows::eventAs<EventLight>(object);
    // The fallback is white with a fourth component of 0, not 1.
    return event != nullptr ? event->getLightColor() : kz::Color(1.0f, 1.0f, 1.0f, 0.0f);
}

// One set of one slot (colour 0, part 0): the light event's colour.
void readLightColor(kz::BaseObject* object, std::vector<ColorSet>& sets)
{
    ColorPropertyRows::addSingleColor(sets, lightColorOf(object));
}

// Compares against the same single-colour form that readLightColor produces, so the two must
// change together.
bool sameLightColor(kz::BaseObject* object, std::vector<ColorSet>& sets)
{
    return ColorPropertyRows::isSingleColor(sets, lightColorOf(object));
}

// The four components of the list's first colour.
void writeLightColor(kz::BaseObject* object, const ObjectColorList& colors)
{
    EventLight* event = TriggerNodeRows::eventAs<EventLight>(object);
    // An empty list, or a first set without slots, leaves the light as it was. The counts are
    // tested before slots[0] is read, and the order matters because colors[0] exists only when the
    // list is not empty.
    if (event == nullptr || colors.getCount() == 0 || colors[0].count == 0)
        return;
    const ColorSlot& color = colors[0].slots[0];
    event->setLightColor(kz::Color(color.r, color.g, color.b, color.a));
}

using TriggerNodeRows::itemOf;
using TriggerNodeRows::switchTypeOf;
using TriggerNodeRows::writeSwitchType;

// The switching events' types; the group's own operations set them, the light's excepted.
const TabRow kSwitchTypeTabs[] = {
    {OBJECT_PROPERTY_ID_VISIBILITY_EVENT_TYPE, 0, true, true, ResolveItself, visibilityItems, itemOf<switchTypeOf>, 0,
     writeSwitchType, false, nullptr},
    {OBJECT_PROPERTY_ID_PHYSICS_EVENT_TYPE, 0, true, true, ResolveItself, TriggerNodeRows::offOnToggleItems,
     itemOf<switchTypeOf>, 1, writeSwitchType, false, nullptr},
    {OBJECT_PROPERTY_ID_STATE_EVENT_TYPE, 0, true, true, ResolveItself, TriggerNodeRows::offOnToggleItems,
     itemOf<switchTypeOf>, 0, writeSwitchType, false, nullptr},
    {OBJECT_PROPERTY_ID_PLAYER_STATE_EVENT_TYPE, 0, true, true, ResolveItself, playerStateItems,
     itemOf<readPlayerStateType>, EventPlayerState::kTypeDetach, writePlayerStateType, true, nullptr},
};

// Kept apart from kSwitchTypeTabs because this table goes through registerIntRows, while the rows
// there get only a builder and rely on ObjectGroup methods for their setters.
const TabRow kLightTypeTabs[] = {
    {OBJECT_PROPERTY_ID_LIGHT_EVENT_TYPE, 0, true, true, ResolveItself, TriggerNodeRows::offOnToggleItems,
     itemOf<switchTypeOf>, 1, writeSwitchType, false, nullptr},
};

// Registered with a builder only; the value is set by ObjectGroup::setPlayerStateEventReset, which
// searches this table.
const ToggleRow kPlayerStateToggles[] = {
    {OBJECT_PROPERTY_ID_PLAYER_STATE_EVENT_RESET, 0, true, true, ResolveItself, readPlayerStateReset,
     writePlayerStateReset, nullptr, nullptr, false},
};

const ToggleRow kLightToggles[] = {
    {OBJECT_PROPERTY_ID_LIGHT_EVENT_CHANGE_COLOR, 0, true, false, ResolveItself, readChangeColor, writeChangeColor,
     nullptr, nullptr, true},
};

// The setter's range is the percentage's; the builder narrows it for a checkpoint reset.
const SliderRow kPlayerStateIndex = {OBJECT_PROPERTY_ID_PLAYER_STATE_EVENT_VALUE,
                                     0,
                                     false,
                                     true,
                                     ResolveItself,
                                     0,
                                     kMaxLineIndex,
                                     1,
                                     0,
                                     ObjectProperty::UnitPlain,
                                     readPlayerStateIndex,
                                     PropertyProtocol::SetterForm::Truncated,
                                     writePlayerStateIndex,
                                     false};

// Used by both buildLightColor and applyLightColor, so that showing, comparing and writing the
// colour go through one set of functions.
const ColorRow kLightColor = {OBJECT_PROPERTY_ID_LIGHT_EVENT_COLOR, 0, ResolveItself, readLightColor, sameLightColor,
                              writeLightColor};

// For a checkpoint reset of the reference member: up to the track's last checkpoint, labelled as a
// checkpoint index; otherwise a driving-line index up to 100.
ObjectProperty* buildPlayerStateIndex(ObjectGroup& group, int32_t)
{
    // Works on a copy, because the shared row must keep its full range for
    // ObjectGroup::setPlayerStateEventValue.
    SliderRow row = kPlayerStateIndex;
    // Only the first member decides, even if others in the group have another type. Range and
    // label are fixed at this moment, so after a change of type the row has to be built again to
    // match.
    const bool checkpoint = readPlayerStateType(group.getFirstMember()) == EventPlayerState::kTypeResetToCheckpoint;
    if (checkpoint) {
        Track* track = PropertyProtocol::currentTrack();
        const int32_t count = track != nullptr ? track->getCheckpoints().getCount() : 0;
        // Indices start at 0, so five checkpoints give a range of 0 to 4. One checkpoint, none, or
        // no current track gives 0 to 0 and never a negative maximum.
        row.max = count > 1 ? count - 1 : 0;
    }
    ObjectProperty* widget = PropertyProtocol::buildSlider(group, row);
    // Replaces the name after the build, since one property id serves two meanings and a fixed
    // label could not fit both.
    widget->name = ObjectProperty::localizedText(checkpoint ? "EP_CHECKPOINT_INDEX" : "EP_DRIVINGLINE_INDEX");
    return widget;
}

ObjectProperty* buildLightColor(ObjectGroup& group, int32_t)
{
    return PropertyProtocol::buildColor(group, kLightColor);
}

// The property id goes unused, as this setter is registered for a single property.
void applyLightColor(ObjectGroup& group, int32_t, const ObjectColorList& colors)
{
    PropertyProtocol::applyColor(group, kLightColor, colors);
}

// Shared by four ObjectGroup methods. The property id picks the row and with it the writer; the
// name of the calling method plays no part.
void applySwitchType(ObjectGroup& group, int32_t propertyId, int32_t itemId)
{
    TriggerNodeRows::applyTableRow<kSwitchTypeTabs, int32_t>(group, propertyId, itemId);
}

void registerFamily()
{
    TriggerNodeRows::registerBuilders<kSwitchTypeTabs>();
    TriggerNodeRows::registerBuilders<kPlayerStateToggles>();
    TriggerNodeRows::registerIntRows<kLightTypeTabs>();
    TriggerNodeRows::registerFloatRows<kLightToggles>();
    // The index and the colour are registered by hand: the index needs its own builder for the
    // changing range and label, and the colour needs a setter that takes a colour list.
    ObjectPropertyRegistry::registerBuilder(OBJECT_PROPERTY_ID_PLAYER_STATE_EVENT_VALUE, buildPlayerStateIndex);
    ObjectPropertyRegistry::registerBuilder(OBJECT_PROPERTY_ID_LIGHT_EVENT_COLOR, buildLightColor);
    ObjectPropertyRegistry::registerColorSetter(OBJECT_PROPERTY_ID_LIGHT_EVENT_COLOR, applyLightColor);
}

} // namespace event_type_rows

void EventTypeRows::registerRows()
{
    event_type_rows::registerFamily();
}

void ObjectGroup::setVisibilityEventType(int32_t propertyId, int32_t value)
{
    event_type_rows::applySwitchType(*this, propertyId, value);
}

void ObjectGroup::setPhysicsEventType(int32_t propertyId, int32_t value)
{
    event_type_rows::applySwitchType(*this, propertyId, value);
}

void ObjectGroup::setStateEventType(int32_t propertyId, int32_t value)
{
    event_type_rows::applySwitchType(*this, propertyId, value);
}

void ObjectGroup::setPlayerStateEventType(int32_t propertyId, int32_t value)
{
    event_type_rows::applySwitchType(*this, propertyId, value);
}

// The switch travels as a float, while the row's writer takes a bool.
void ObjectGroup::setPlayerStateEventReset(int32_t propertyId, float value)
{
    TriggerNodeRows::applyTableRow<event_type_rows::kPlayerStateToggles, float>(*this, propertyId, value);
}

void ObjectGroup::setPlayerStateEventValue(int32_t propertyId, float value)
{
    (void)propertyId;
    // There is just one row, so no lookup by id is needed. It is the unnarrowed row, with a range
    // of 0 to 100 even for a checkpoint reset; the limit to the track's checkpoints is left to the
    // node.
    PropertyProtocol::applySlider(*this, event_type_rows::kPlayerStateIndex, value);
}
