/*
 * Supplies the property rows of the colour, game, sound, bike-control and afterburner events. The
 * readers and writers here ask eventAs for the event they need; when it gives null, a reader
 * returns a fixed value and a writer does nothing. Tab, slider and tick rows are table entries
 * registered through TriggerNodeRows, with itemOf adapting the plain readers to the tab signature.
 * The colour and the bike-control value have builders and setters of their own, the latter because
 * its range follows the control type held by the event.
 */
#include "Source/gameplay/Editor/Properties/tPlayerEventRows.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/Editor/Properties/tColorPropertyRows.h"
#include "Source/gameplay/Editor/Properties/tTriggerNodeRows.h"
#include "Source/gameplay/Editor/tObjectGroup.h"
#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/Editor/tObjectPropertyKinds.h"
#include "Source/gameplay/logic/Events/tEventAfterburner.h"
#include "Source/gameplay/logic/Events/tEventBikeControl.h"
#include "Source/gameplay/logic/Events/tEventColor.h"
#include "Source/gameplay/logic/Events/tEventGame.h"
#include "Source/gameplay/logic/Events/tEventSound.h"
#include "kz/base/kzMathDefs.h"

namespace player_event_rows {

using PropertyProtocol::ColorRow;
using PropertyProtocol::SliderRow;
using PropertyProtocol::TabRow;
using PropertyProtocol::TicksRow;
using TriggerNodeRows::eventAs;
using TriggerSystem::EventAfterburner;
using TriggerSystem::EventBikeControl;
using TriggerSystem::EventGame;

// ---- Colour event ----

kz::Color eventColorOf(const kz::BaseObject* object)
{
    // A member without a colour event counts as opaque white. Reading and comparing both come
    // through here, so they agree on that.
    const auto* event = eventAs<TriggerSystem::EventColor>(object);
    return event != nullptr ? event->getEventColor() : kz::Color(1.0f, 1.0f, 1.0f, 1.0f);
}

void readEventColor(kz::BaseObject* object, std::vector<ColorSet>& sets)
{
    ColorPropertyRows::addSingleColor(sets, eventColorOf(object));
}

bool sameEventColor(kz::BaseObject* object, std::vector<ColorSet>& sets)
{
    return ColorPropertyRows::isSingleColor(sets, eventColorOf(object));
}

void writeEventColor(kz::BaseObject* object, const ObjectColorList& colors)
{
    auto* event = eventAs<TriggerSystem::EventColor>(object);
    // The list and its first entry can each be empty, so both counts are tested, in this order,
    // before slots[0] is read. Further entries and slots are ignored, since the event takes one
    // colour.
    if (event == nullptr || colors.getCount() == 0 || colors[0].count == 0)
        return;
    const ColorSlot& slot = colors[0].slots[0];
    event->setEventColor(kz::Color(slot.r, slot.g, slot.b, slot.a));
}

// ---- Game event ----

void gameTypeItems(const ObjectGroup&, std::vector<PropertyTabItem>& items)
{
    TriggerNodeRows::addItems(items, {{0, "EP_SET_GAME_CHARACTER"}});
}

int32_t gameTypeOf(const kz::BaseObject* object)
{
    const EventGame* event = eventAs<EventGame>(object);
    // The fallback 0 is also the id of the single item, so a member without the event still
    // matches an entry of the tab.
    return event != nullptr ? static_cast<int32_t>(event->gameEventType) : 0;
}

// The only game event type there is.
void writeGameType(kz::BaseObject* object, int32_t itemId)
{
    // With both bounds at 0 the type ends as 0 whatever id arrives. A second entry in
    // gameTypeItems would need the upper bound raised along with it.
    if (EventGame* event = eventAs<EventGame>(object))
        event->setGameEventType(static_cast<uint32_t>(TriggerNodeRows::clampItem(itemId, 0, 0)));
}

// The item id is the stored character type: characterOf returns the type as an id and
// writeCharacter stores the id as a type. These numbers therefore have to agree with the EventGame
// constants.
void characterItems(const ObjectGroup&, std::vector<PropertyTabItem>& items)
{
    TriggerNodeRows::addItems(items, {{0, "EP_RIDER"}, {1, "EP_BIKE"}, {2, "EP_CUSTOM_OBJECT"}});
}

int32_t characterOf(const kz::BaseObject* object)
{
    const EventGame* event = eventAs<EventGame>(object);
    return event != nullptr ? static_cast<int32_t>(event->characterType) : 0;
}

void writeCharacter(kz::BaseObject* object, int32_t itemId)
{
    // The id is bounded while still signed. Cast first, an id of -1 would become 4294967295 and
    // lie above the range instead of below it.
    if (EventGame* event = eventAs<EventGame>(object))
        event->setCharacterType(static_cast<uint32_t>(
            TriggerNodeRows::clampItem(itemId, EventGame::kCharacterRider, EventGame::kCharacterCustomObject)));
}

// ---- Bike-control event ----

void controlItems(const ObjectGroup&, std::vector<PropertyTabItem>& items)
{
    // These ids are the control types on which bikeControlRange branches, so reordering them would
    // give the value slider the wrong range.
    TriggerNodeRows::addItems(items, {{0, "EP_BIKE_GAS"}, {1, "EP_BIKE_BRAKE"}, {2, "EP_LEAN"}, {3, "EP_BAIL_OUT"}});
}

int32_t controlTypeOf(const kz::BaseObject* object)
{
    const EventBikeControl* event = eventAs<EventBikeControl>(object);
    // buildControlValue takes this result as a type, so a first member without the event gets the
    // range of type 0.
    return event != nullptr ? static_cast<int32_t>(event->getControlType()) : 0;
}

// The event keeps its value within the new type's range.
void writeControlType(kz::BaseObject* object, int32_t itemId)
{
    // Only the first and last type serve as bounds, so the control types must stay consecutive; a
    // gap would let an id through that names no type.
    if (EventBikeControl* event = eventAs<EventBikeControl>(object))
        event->setControlType(static_cast<uint32_t>(
            TriggerNodeRows::clampItem(itemId, EventBikeControl::kTypeGas, EventBikeControl::kTypeBailOut)));
}

int32_t controlValueOf(const kz::BaseObject* object)
{
    const EventBikeControl* event = eventAs<EventBikeControl>(object);
    // The fraction is cut here, whereas forceOf and dampingOf round: 0.6 shows as 0 here and as 1
    // there. The event's own value keeps its fraction.
    return event != nullptr ? kz::truncateToInt32(event->getControlValue()) : 0;
}

// ---- Afterburner event ----

void afterburnerItems(const ObjectGroup&, std::vector<PropertyTabItem>& items)
{
    // writeAfterburnerMode takes kModeOn and kModeToggle as its bounds, so kModeOff must lie
    // between the two to remain selectable.
    TriggerNodeRows::addItems(items, {{EventAfterburner::kModeOn, "EP_ON"},
                                      {EventAfterburner::kModeOff, "EP_OFF"},
                                      {EventAfterburner::kModeToggle, "EP_TOGGLE"}});
}

int32_t afterburnerModeOf(const kz::BaseObject* object)
{
    const EventAfterburner* event = eventAs<EventAfterburner>(object);
    // Falls back to on, the same mode the afterburner entry of kTabRows names.
    return event != nullptr ? event->afterburnerMode : EventAfterburner::kModeOn;
}

void writeAfterburnerMode(kz::BaseObject* object, int32_t itemId)
{
    if (EventAfterburner* event = eventAs<EventAfterburner>(object))
        event->afterburnerMode =
            TriggerNodeRows::clampItem(itemId, EventAfterburner::kModeOn, EventAfterburner::kModeToggle);
}

int32_t durationOf(const kz::BaseObject* object)
{
    const EventAfterburner* event = eventAs<EventAfterburner>(object);
    return event != nullptr ? event->duration : 0;
}

// Stores the ticks as given; the bounds 0 and kMaxTicks are stated in kTicksRows only.
void writeDuration(kz::BaseObject* object, int32_t ticks)
{
    if (EventAfterburner* event = eventAs<EventAfterburner>(object))
        event->duration = ticks;
}

int32_t forceOf(const kz::BaseObject* object)
{
    const EventAfterburner* event = eventAs<EventAfterburner>(object);
    // Rounded for display alone, so reading the row does not alter a fractional force.
    return event != nullptr ? GameUtils::roundToInt(event->force) : 0;
}

// Keeps the fraction and checks no range. The limits 0 and 10000 are in kSliderRows, so a direct
// call goes around them; the same holds for writeDamping.
void writeForce(kz::BaseObject* object, float force)
{
    if (EventAfterburner* event = eventAs<EventAfterburner>(object))
        event->force = force;
}

int32_t dampingOf(const kz::BaseObject* object)
{
    const EventAfterburner* event = eventAs<EventAfterburner>(object);
    return event != nullptr ? GameUtils::roundToInt(event->damping) : 0;
}

void writeDamping(kz::BaseObject* object, float damping)
{
    if (EventAfterburner* event = eventAs<EventAfterburner>(object))
        event->damping = damping;
}

using PropertyProtocol::ResolveItself;
using PropertyProtocol::SetterForm;
using TriggerNodeRows::itemOf;
// An hour of ticks.
constexpr int32_t kMaxTicks = 216000;

// buildColorRow and applyColorRow find their row here by id, so another colour property needs an
// entry in this table and its id hooked up in registerRows.
const ColorRow kColorRows[] = {
    {OBJECT_PROPERTY_ID_COLOR_EVENT_COLOR, 0, ResolveItself, readEventColor, sameEventColor, writeEventColor},
};

// The character type decides whether the target list shows, the control type the value.
const TabRow kTabRows[] = {
    {OBJECT_PROPERTY_ID_GAME_EVENT_TYPE, 0, true, true, ResolveItself, gameTypeItems, itemOf<gameTypeOf>, 0,
     writeGameType, false, nullptr},
    {OBJECT_PROPERTY_ID_GAME_EVENT_GAME_CHARACTER_TYPE, 0, true, true, ResolveItself, characterItems,
     itemOf<characterOf>, 0, writeCharacter, true, nullptr},
    {OBJECT_PROPERTY_ID_SOUND_EVENT_TYPE, 0, true, true, ResolveItself, TriggerNodeRows::offOnToggleItems,
     itemOf<TriggerNodeRows::switchTypeOf>, TriggerSystem::EventFlagSwitch::kTypeOn, TriggerNodeRows::writeSwitchType,
     false, nullptr},
    {OBJECT_PROPERTY_ID_BIKE_CONTROL_EVENT_TYPE, 0, true, true, ResolveItself, controlItems, itemOf<controlTypeOf>, 0,
     writeControlType, true, nullptr},
    {OBJECT_PROPERTY_ID_AFTERBURNER_TYPE, 0, true, true, ResolveItself, afterburnerItems, itemOf<afterburnerModeOf>,
     EventAfterburner::kModeOn, writeAfterburnerMode, false, nullptr},
};

const SliderRow kSliderRows[] = {
    {OBJECT_PROPERTY_ID_AFTERBURNER_FORCE, 0, true, true, ResolveItself, 0, 10000, 1, 1700, ObjectProperty::UnitPlain,
     forceOf, SetterForm::Clamped, writeForce, false},
    {OBJECT_PROPERTY_ID_AFTERBURNER_DAMPING, 0, true, true, ResolveItself, 0, 10000, 1, 500,
     ObjectProperty::UnitPlain, dampingOf, SetterForm::Clamped, writeDamping, false},
};

// 216000 ticks to the hour make 60 a second, so the 600 ticks in this row last 10 seconds.
const TicksRow kTicksRows[] = {
    {OBJECT_PROPERTY_ID_AFTERBURNER_DURATION, 0, 0, kMaxTicks, 600, durationOf, writeDuration},
};

// The bike-control value: its range is the first member's type's.
const SliderRow kControlValueRow = {OBJECT_PROPERTY_ID_BIKE_CONTROL_EVENT_VALUE, 0, false, true, ResolveItself, 0, 0,
                                    1, 0, ObjectProperty::UnitPlain, controlValueOf, SetterForm::Clamped, nullptr,
                                    false};

ObjectProperty* buildControlValue(ObjectGroup& group, int32_t)
{
    // Works on a copy because the shared row is const and its bounds of 0 and 0 hold no range. Its
    // writer is null since values are written by applyControlValue.
    SliderRow row = kControlValueRow;
    // The first member alone decides: with a lean event in front the slider runs from minus to
    // plus kLeanLimit, even if the other members are gas events.
    PlayerEventRows::bikeControlRange(static_cast<uint32_t>(controlTypeOf(group.getFirstMember())), row.min, row.max);
    return PropertyProtocol::buildSlider(group, row);
}

// Each member clamps the value given by its own type.
void applyControlValue(ObjectGroup& group, int32_t propertyId, float value)
{
    // A value from the slider can be out of range for members of another type, so each one is
    // bounded separately. Given -5, a gas event gets 0, while a lean event keeps -5 if kLeanLimit
    // is at least 5.
    PropertyProtocol::visitMembers(group, propertyId, ResolveItself,
                                   [&](kz::BaseObject* object, kz::BaseObject*, PropertyProtocol::Placeholder) {
                                       // A member without the event is passed over and the
                                       // callback still returns true, the same result as for a
                                       // member that was written.
                                       if (EventBikeControl* event = eventAs<EventBikeControl>(object))
                                           event->setControlValue(
                                               PlayerEventRows::clampBikeControlValue(event->getControlType(), value));
                                       return true;
                                   });
}

ObjectProperty* buildColorRow(ObjectGroup& group, int32_t propertyId)
{
    // An id that is not in kColorRows gives a null property here, and applyColorRow ignores it.
    const ColorRow* row = PropertyProtocol::findRowOf(kColorRows, propertyId);
    return row != nullptr ? PropertyProtocol::buildColor(group, *row) : nullptr;
}

void applyColorRow(ObjectGroup& group, int32_t propertyId, const ObjectColorList& colors)
{
    if (const ColorRow* row = PropertyProtocol::findRowOf(kColorRows, propertyId))
        PropertyProtocol::applyColor(group, *row, colors);
}

} // namespace player_event_rows

// Both outputs are written on every path, so callers need not set them beforehand. Lean alone can
// go below zero. Bail out, like any type that is neither gas nor brake, takes the last branch and
// gets kLeanLimit as its maximum. The casts drop any fraction a limit has.
void PlayerEventRows::bikeControlRange(uint32_t type, int32_t& minimum, int32_t& maximum)
{
    using TriggerSystem::EventBikeControl;
    minimum = type == EventBikeControl::kTypeLean ? -static_cast<int32_t>(EventBikeControl::kLeanLimit) : 0;
    if (type == EventBikeControl::kTypeGas)
        maximum = static_cast<int32_t>(EventBikeControl::kGasLimit);
    else if (type == EventBikeControl::kTypeBrake)
        maximum = static_cast<int32_t>(EventBikeControl::kBrakeLimit);
    else
        maximum = static_cast<int32_t>(EventBikeControl::kLeanLimit);
}

float PlayerEventRows::clampBikeControlValue(uint32_t type, float value)
{
    // A bail-out value goes through unchanged, so the range that bikeControlRange gives for this
    // type shapes the slider but does not limit what is stored.
    if (type == TriggerSystem::EventBikeControl::kTypeBailOut)
        return value;
    int32_t minimum = 0;
    int32_t maximum = 0;
    bikeControlRange(type, minimum, maximum);
    // The whole-number bounds are turned back into floats so that the value keeps its fraction:
    // with a maximum of 100, 40.5 stays 40.5 and 120 becomes 100.
    return PropertyProtocol::clampToRange(value, static_cast<float>(minimum), static_cast<float>(maximum));
}

void PlayerEventRows::registerRows()
{
    namespace rows = player_event_rows;
    TriggerNodeRows::registerIntRows<rows::kTabRows>();
    TriggerNodeRows::registerFloatRows<rows::kSliderRows>();
    // The tick row is registered as a float row like the sliders, although writeDuration itself
    // takes whole ticks.
    TriggerNodeRows::registerFloatRows<rows::kTicksRows>();
    // These two properties are in none of the tables registered above, so each needs its builder
    // and its setter named here. The colour uses the colour setter, as its value is a list of
    // colour sets and not a number.
    ObjectPropertyRegistry::registerBuilder(OBJECT_PROPERTY_ID_BIKE_CONTROL_EVENT_VALUE, rows::buildControlValue);
    ObjectPropertyRegistry::registerFloatSetter(OBJECT_PROPERTY_ID_BIKE_CONTROL_EVENT_VALUE, rows::applyControlValue);
    ObjectPropertyRegistry::registerBuilder(OBJECT_PROPERTY_ID_COLOR_EVENT_COLOR, rows::buildColorRow);
    ObjectPropertyRegistry::registerColorSetter(OBJECT_PROPERTY_ID_COLOR_EVENT_COLOR, rows::applyColorRow);
}
