/*
 * Connects the bike and rider settings to the property sheet. Numbers, switches and the headlight
 * colour show the player bike's value, whatever members are selected, and a change is written to
 * every local bike of the track. Vibration and sounds take another path: PropertyProtocol passes
 * the bike and the chosen placeholder to the row's callbacks. Tables hold the rows, and the build
 * and apply functions find them by property id, so an id must appear once per table.
 */
#include "Source/gameplay/Editor/Properties/tBikeSettingRows.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/Editor/Properties/tColorPropertyRows.h"
#include "Source/gameplay/Editor/tObjectGroup.h"
#include "Source/gameplay/Editor/tObjectPropertyColor.h"
#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/Editor/tObjectPropertyKinds.h"
#include "Source/gameplay/Editor/tObjectPropertyRegistry.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/track/tTrack.h"

namespace bike_setting_rows {

using PropertyProtocol::Placeholder;
using PropertyProtocol::SliderRow;
using PropertyProtocol::ToggleRow;

// Calls change on every local bike of the track, first to last.
template <typename Change>
void forEachLocalBike(Change change)
{
    Track* track = PropertyProtocol::currentTrack();
    // Without a track the loop does not start, and an empty bike slot is skipped without ending
    // the walk.
    for (uint32_t i = 0; track != nullptr && i < track->getLocalBikeCount(); ++i)
        if (Bike* bike = track->getLocalBike(i))
            change(*bike);
}

// ---- Numbers: the first local bike's setting times the row's scale ----

// A number row: the widget, the scale between the setting and what the sheet shows, and the
// setting's getter and setter.
struct NumberRow {
    SliderRow widget;
    // Shown value divided by setting: at 100, a factor of 1.5 shows as 150. Must not be 0, since
    // applyNumber divides by it.
    float scale = 100.0f;
    float (*get)(const Bike& bike) = nullptr;
    // Called once per local bike with the value already scaled back to the setting's own units.
    void (*set)(Bike& bike, float value) = nullptr;
};

// Wraps a data member in a plain function, so that the table can store it as a getter and
// showSetting can take it as a template argument.
template <float Bike::*Field>
float fieldOf(const Bike& bike)
{
    return bike.*Field;
}

// The counterpart for writing: it calls the bike's own setter instead of storing into the field,
// so whatever the setter does besides still happens.
template <void (Bike::*Set)(float)>
void callSetter(Bike& bike, float value)
{
    (bike.*Set)(value);
}

// What the widget shows for a member: the first local bike's setting, the same for every member;
// only bindings can differ. Without a bike the row's default shows.
template <float (*Get)(const Bike&), int Scale, int Default>
int32_t showSetting(const kz::BaseObject*)
{
    const Bike* bike = PropertyProtocol::playerBike();
    // Default is already in shown units and is not multiplied by Scale.
    return bike != nullptr ? GameUtils::roundToInt(Get(*bike) * static_cast<float>(Scale)) : Default;
}

using PropertyProtocol::ResolveItself;
using PropertyProtocol::SetterForm;
constexpr int32_t kEnginePage = 23;

// The scale goes into both showSetting and the row's scale field, so reading and writing cannot
// drift apart. The widget's write callback is null because applyNumber does the writing. All these
// sliders start at 0 and move in steps of 1.
#define ZV_BIKE_NUMBER(id, page, scroller, max, def, unit, scale, getter, setter)                                   \
    NumberRow                                                                                                       \
    {                                                                                                               \
        {id, page, scroller, true, ResolveItself, 0, max, 1, def, unit, showSetting<getter, scale, def>,            \
         SetterForm::Clamped, nullptr, false},                                                                      \
            static_cast<float>(scale), getter, setter                                                               \
    }

// Max and default are in shown units. The headlight row has scale 10, so its maximum of 500 is an
// intensity of 50 and its default of 10 is 1.0; the other rows use 100.
const NumberRow kNumberRows[] = {
    ZV_BIKE_NUMBER(OBJECT_PROPERTY_ID_RIDER_TOUGHNESS, 0, false, 1000, 100, ObjectProperty::UnitPlain, 100,
                   fieldOf<&Bike::m_riderToughness>, callSetter<&Bike::setRiderToughness>),
    ZV_BIKE_NUMBER(OBJECT_PROPERTY_ID_BIKE_DURABILITY, 0, false, 1000, 100, ObjectProperty::UnitPlain, 100,
                   fieldOf<&Bike::m_bikeDurability>, callSetter<&Bike::setBikeDurability>),
    ZV_BIKE_NUMBER(OBJECT_PROPERTY_ID_RIDER_EJECTION_FORCE_MIN, 0, true, 10000, 100, ObjectProperty::UnitPercent, 100,
                   fieldOf<&Bike::m_ejectionForceMinFactor>, callSetter<&Bike::setRiderEjectionForceMin>),
    ZV_BIKE_NUMBER(OBJECT_PROPERTY_ID_RIDER_EJECTION_FORCE_MAX, 0, true, 10000, 100, ObjectProperty::UnitPercent, 100,
                   fieldOf<&Bike::m_ejectionForceFactor>, callSetter<&Bike::setRiderEjectionForceMax>),
    ZV_BIKE_NUMBER(OBJECT_PROPERTY_ID_BIKE_HEADLIGHT_INTENSITY, 0, false, 500, 10, ObjectProperty::UnitPlain, 10,
                   fieldOf<&Bike::m_headlightIntensity>, callSetter<&Bike::setHeadlightIntensity>),
    ZV_BIKE_NUMBER(OBJECT_PROPERTY_ID_BIKE_POWER, kEnginePage, true, 10000, 100, ObjectProperty::UnitPercent, 100,
                   fieldOf<&Bike::m_powerFactor>, callSetter<&Bike::setPower>),
    ZV_BIKE_NUMBER(OBJECT_PROPERTY_ID_BIKE_ENGINE_BRAKE, kEnginePage, true, 10000, 100, ObjectProperty::UnitPercent,
                   100, fieldOf<&Bike::m_engineBrakeFactor>, callSetter<&Bike::setEngineBrake>),
    ZV_BIKE_NUMBER(OBJECT_PROPERTY_ID_BIKE_FRONT_BRAKE_POWER, kEnginePage, true, 10000, 100,
                   ObjectProperty::UnitPercent, 100, fieldOf<&Bike::m_frontBrakePowerFactor>,
                   callSetter<&Bike::setFrontBrakePower>),
    ZV_BIKE_NUMBER(OBJECT_PROPERTY_ID_BIKE_REAR_BRAKE_POWER, kEnginePage, true, 10000, 100,
                   ObjectProperty::UnitPercent, 100, fieldOf<&Bike::m_rearBrakePowerFactor>,
                   callSetter<&Bike::setRearBrakePower>),
    ZV_BIKE_NUMBER(OBJECT_PROPERTY_ID_BIKE_REVERSE_POWER, kEnginePage, true, 10000, 100, ObjectProperty::UnitPercent,
                   100, fieldOf<&Bike::m_reversePowerFactor>, callSetter<&Bike::setReversePower>),
};

#undef ZV_BIKE_NUMBER

// Returns a pointer into the constant table, or null when the id is not a number row.
const NumberRow* findNumberRow(int32_t propertyId)
{
    for (const NumberRow& row : kNumberRows)
        if (row.widget.id == propertyId)
            return &row;
    return nullptr;
}

ObjectProperty* buildNumber(ObjectGroup& group, int32_t propertyId)
{
    const NumberRow* row = findNumberRow(propertyId);
    return row != nullptr ? PropertyProtocol::buildSlider(group, row->widget) : nullptr;
}

// Clamped to the widget's range, scaled back, and written into every local bike; the members
// are not read.
void applyNumber(ObjectGroup&, int32_t propertyId, float value)
{
    const NumberRow* row = findNumberRow(propertyId);
    if (row == nullptr)
        return;
    // For the headlight intensity, 600 is first limited to 500 and then divided by 10, giving 50.
    // Limiting comes first because the range is in shown units.
    const float setting = PropertyProtocol::convertSliderValue(row->widget, value) / row->scale;
    forEachLocalBike([&](Bike& bike) { row->set(bike, setting); });
}

// ---- Switches of every local bike ----

struct SwitchRow {
    ToggleRow widget;
    // The bike's field that applySwitch writes directly, without a setter. It has to be the same
    // field that the row's showSwitch reads, or the switch would show a different setting from the
    // one it changes.
    bool Bike::*field = nullptr;
};

template <bool Bike::*Field>
bool showSwitch(const kz::BaseObject*)
{
    const Bike* bike = PropertyProtocol::playerBike();
    // Without a bike the switch shows as off.
    return bike != nullptr && bike->*Field;
}

// Invulnerability decides whether toughness and durability are offered: those two re-send.
const SwitchRow kSwitchRows[] = {
    {{OBJECT_PROPERTY_ID_RIDER_INVULNERABILITY, 0, true, false, ResolveItself, showSwitch<&Bike::m_riderInvulnerable>,
      nullptr, nullptr, nullptr, true},
     &Bike::m_riderInvulnerable},
    {{OBJECT_PROPERTY_ID_BIKE_INVULNERABILITY, 0, true, false, ResolveItself, showSwitch<&Bike::m_bikeInvulnerable>,
      nullptr, nullptr, nullptr, true},
     &Bike::m_bikeInvulnerable},
    {{OBJECT_PROPERTY_ID_RIDER_LOCK_TO_DRIVING_LINE_AFTER_DETACH, 0, true, false, ResolveItself,
      showSwitch<&Bike::m_riderLockToDrivingLine>, nullptr, nullptr, nullptr, false},
     &Bike::m_riderLockToDrivingLine},
    {{OBJECT_PROPERTY_ID_BIKE_LOCK_TO_DRIVING_LINE_AFTER_DETACH, 0, true, false, ResolveItself,
      showSwitch<&Bike::m_bikeLockToDrivingLine>, nullptr, nullptr, nullptr, false},
     &Bike::m_bikeLockToDrivingLine},
};

const SwitchRow* findSwitchRow(int32_t propertyId)
{
    for (const SwitchRow& row : kSwitchRows)
        if (row.widget.id == propertyId)
            return &row;
    return nullptr;
}

ObjectProperty* buildSwitch(ObjectGroup& group, int32_t propertyId)
{
    const SwitchRow* row = findSwitchRow(propertyId);
    return row != nullptr ? PropertyProtocol::buildToggle(group, row->widget) : nullptr;
}

// The group is ignored: the result does not depend on which members are selected.
void applySwitch(ObjectGroup&, int32_t propertyId, float value)
{
    const SwitchRow* row = findSwitchRow(propertyId);
    if (row == nullptr)
        return;
    const bool on = PropertyProtocol::toBool(value);
    forEachLocalBike([&](Bike& bike) { bike.*(row->field) = on; });
    // Comes after the bikes are written, so that the sheet sent again is built from the new
    // values.
    if (row->widget.resendsSheet)
        PropertyProtocol::resendSheet();
}

// ---- Headlight colour: the first local bike's, without a member walk ----

ObjectProperty* buildHeadlightColor(ObjectGroup&, int32_t propertyId)
{
    const Bike* bike = PropertyProtocol::playerBike();
    std::vector<ColorSet> sets;
    // White stands in when there is no bike, so the row still has a colour to show.
    ColorPropertyRows::addSingleColor(sets, bike != nullptr ? bike->m_headlightColor : kz::Color(1.0f, 1.0f, 1.0f, 1.0f));
    // The new object is handed to the caller, and nothing here keeps a pointer to it.
    return new ObjectPropertyColor(propertyId, 0, ObjectProperty::nameText(propertyId), ObjectProperty::descText(propertyId),
                                   ObjectProperty::kStatusCommon, sets, propertyId);
}

void applyHeadlightColor(ObjectGroup&, int32_t, const ObjectColorList& colors)
{
    // The first slot of the first set is read below, so both must exist; an empty list leaves the
    // bikes' colour unchanged.
    if (colors.getCount() == 0 || colors[0].count == 0)
        return;
    // One colour is all a headlight takes, so further sets and slots are ignored.
    const ColorSlot& slot = colors[0].slots[0];
    const kz::Color color(slot.r, slot.g, slot.b, slot.a);
    forEachLocalBike([&](Bike& bike) { bike.setHeadlightColor(color); });
}

// ---- Vibration and sounds: the member decides which half of the player bike, not the id ----

bool readVibration(const Bike& bike, Placeholder which)
{
    // Any placeholder other than Rider means the bike's half, here and in the three functions that
    // follow.
    return which == Placeholder::Rider ? bike.m_riderVibration : bike.m_bikeVibration;
}

void writeVibration(Bike& bike, Placeholder which, bool on)
{
    (which == Placeholder::Rider ? bike.m_riderVibration : bike.m_bikeVibration) = on;
}

bool readSounds(const Bike& bike, Placeholder which)
{
    return which == Placeholder::Rider ? bike.m_riderSounds : bike.m_bikeSounds;
}

void writeSounds(Bike& bike, Placeholder which, bool on)
{
    (which == Placeholder::Rider ? bike.m_riderSounds : bike.m_bikeSounds) = on;
}

// Fills the read callback for ordinary objects, which have no vibration or sound setting of this
// kind; writeNone is its partner for writing.
bool readOff(const kz::BaseObject*)
{
    return false;
}

void writeNone(kz::BaseObject*, bool) {}

using PropertyProtocol::ResolvePlaceholder;

// The bike and rider rows of a pair differ in id alone and share their callbacks. Applying the
// BIKE_VIBRATION row to a rider placeholder would thus change m_riderVibration.
const ToggleRow kHalfRows[] = {
    {OBJECT_PROPERTY_ID_BIKE_VIBRATION, 0, true, true, ResolvePlaceholder, readOff, writeNone, readVibration,
     writeVibration, false},
    {OBJECT_PROPERTY_ID_RIDER_VIBRATION, 0, true, true, ResolvePlaceholder, readOff, writeNone, readVibration,
     writeVibration, false},
    {OBJECT_PROPERTY_ID_BIKE_SOUNDS, 0, true, true, ResolvePlaceholder, readOff, writeNone, readSounds, writeSounds,
     false},
    {OBJECT_PROPERTY_ID_RIDER_SOUNDS, 0, true, true, ResolvePlaceholder, readOff, writeNone, readSounds, writeSounds,
     false},
};

ObjectProperty* buildHalf(ObjectGroup& group, int32_t propertyId)
{
    const ToggleRow* row = PropertyProtocol::findRowOf(kHalfRows, propertyId);
    return row != nullptr ? PropertyProtocol::buildToggle(group, *row) : nullptr;
}

// Passes the group on, unlike applyNumber and applySwitch, because the members decide what is
// written.
void applyHalf(ObjectGroup& group, int32_t propertyId, float value)
{
    if (const ToggleRow* row = PropertyProtocol::findRowOf(kHalfRows, propertyId))
        PropertyProtocol::applyToggle(group, *row, value);
}

} // namespace bike_setting_rows

// Walks the tables, so a row added to one of them is registered without a change here. The
// headlight colour has no table row and is registered by hand, with a colour setter in place of a
// float setter.
void BikeSettingRows::registerRows()
{
    namespace rows = bike_setting_rows;
    for (const rows::NumberRow& row : rows::kNumberRows) {
        ObjectPropertyRegistry::registerBuilder(row.widget.id, rows::buildNumber);
        ObjectPropertyRegistry::registerFloatSetter(row.widget.id, rows::applyNumber);
    }
    for (const rows::SwitchRow& row : rows::kSwitchRows) {
        ObjectPropertyRegistry::registerBuilder(row.widget.id, rows::buildSwitch);
        ObjectPropertyRegistry::registerFloatSetter(row.widget.id, rows::applySwitch);
    }
    for (const PropertyProtocol::ToggleRow& row : rows::kHalfRows) {
        ObjectPropertyRegistry::registerBuilder(row.id, rows::buildHalf);
        ObjectPropertyRegistry::registerFloatSetter(row.id, rows::applyHalf);
    }
    ObjectPropertyRegistry::registerBuilder(OBJECT_PROPERTY_ID_BIKE_HEADLIGHT_COLOR, rows::buildHeadlightColor);
    ObjectPropertyRegistry::registerColorSetter(OBJECT_PROPERTY_ID_BIKE_HEADLIGHT_COLOR, rows::applyHeadlightColor);
}
