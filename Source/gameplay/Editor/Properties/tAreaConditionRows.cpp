/*
 * Connects the property sheet to the area-condition records of the current track. Tables describe
 * the rows, and small adapters find an object's record through areaOf, then read or write one
 * field in the unit the row uses. Numbers and colours have builders and setters of their own here,
 * while toggles, tabs and pickers go through the shared registration templates. Defaults that
 * follow the track are read from a temporary record initialised as a new object's would be. The
 * show-always flag and the activation size reach beyond these records, to other owners on the same
 * track.
 */
#include "Source/gameplay/Editor/Properties/tAreaConditionRows.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/Editor/Properties/tAreaClearRows.h"
#include "Source/gameplay/Editor/Properties/tCameraRows.h"
#include "Source/gameplay/Editor/Properties/tColorPropertyRows.h"
#include "Source/gameplay/Editor/Properties/tRecordRows.h"
#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/camera/tCameraObject.h"
#include "Source/gameplay/managers/tAreaClearRecord.h"
#include "Source/gameplay/managers/tAreaConditionManager.h"
#include "Source/gameplay/managers/tAreaForceManager.h"
#include "Source/gameplay/managers/tPhysicsActivationObject.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/base/kzMathDefs.h"

namespace area_condition_rows {

using PropertyProtocol::ColorRow;
using PropertyProtocol::ResolveItself;
using PropertyProtocol::SetterForm;
using PropertyProtocol::SliderRow;
using PropertyProtocol::TabRow;
using PropertyProtocol::ToggleRow;
using RecordRows::PickerRow;
using Record = AreaConditionRecord;

constexpr int32_t kFirstPage = 0;
constexpr int32_t kFogPage = 15;
constexpr int32_t kSunPage = 19;
constexpr int32_t kSkyPage = 20;
constexpr int32_t kCloudPage = 24;
constexpr int32_t kSettingsPage = 26;
constexpr int32_t kDayItem = 0;
constexpr int32_t kNightItem = 1;

// Returns null without a current track, without a manager, or for an object that has no record.
// Every adapter below has to handle that null, since a group may hold other kinds of objects.
Record* areaOf(const kz::BaseObject* object)
{
    Track* track = PropertyProtocol::currentTrack();
    AreaConditionManager* areas = track != nullptr ? track->getAreaConditionManager() : nullptr;
    return areas != nullptr ? areas->findAreaCondition(const_cast<kz::BaseObject*>(object)) : nullptr;
}

// ---- Adapters from a record's field to a row over objects ----
template <int32_t (*Read)(const Record&)>
int32_t readArea(const kz::BaseObject* object)
{
    const Record* record = areaOf(object);
    // A member without a record shows 0, which can lie below the row's own minimum, such as 10 for
    // the size.
    return record != nullptr ? Read(*record) : 0;
}
// The counterpart of readArea: the value is passed on in the unit the record's setter expects, and
// a member without a record is left alone.
template <void (*Write)(Record&, float)>
void writeArea(kz::BaseObject* object, float value)
{
    if (Record* record = areaOf(object))
        Write(*record, value);
}

template <Record::Slider S>
int32_t sliderOf(const Record& record)
{
    return record.getSlider(S);
}
// The setter's value is within 0..100; the record keeps its truncation and whatever fraction
// the slider's derived value takes.
template <Record::Slider S>
void setSlider(Record& record, float value)
{
    record.setSlider(S, value);
}
// Small functions like this one give the record's accessors the common signatures that number()
// takes as template arguments.
int32_t sunAngleOf(const Record& record)
{
    return record.getSunAngle();
}
void setSunAngle(Record& record, float degrees)
{
    record.setSunAngle(degrees);
}
int32_t sunLongitudeOf(const Record& record)
{
    return record.getSunLongitude();
}
void setSunLongitude(Record& record, float degrees)
{
    record.setSunLongitude(degrees);
}
int32_t windDirectionOf(const Record& record)
{
    return record.getWindDirection();
}
void setWindDirection(Record& record, float degrees)
{
    record.setWindDirection(degrees);
}
// The view distances show tenths of a metre, truncated.
int32_t viewDistanceOf(const Record& record)
{
    // A distance of 123.48 metres gives 1234.8 tenths and shows as 1234.
    return kz::truncateToInt32(record.getValues().maxViewDistance * 10.0f);
}
void setViewDistance(Record& record, float metres)
{
    // Reading and writing use different units: the row shows tenths, but the value that arrives
    // here is already in metres.
    record.setMaxViewDistance(metres);
}
int32_t objectViewDistanceOf(const Record& record)
{
    return kz::truncateToInt32(record.getValues().maxObjectViewDistance * 10.0f);
}
void setObjectViewDistance(Record& record, float metres)
{
    record.setMaxObjectViewDistance(metres);
}
// The size is the sphere's diameter in hundredths.
int32_t diameterOf(const Record& record)
{
    // The record holds the radius, so the factor is 2 for the diameter times 100 for hundredths: a
    // radius of 5 shows as 1000.
    return GameUtils::roundToInt(record.getSize() * 200.0f);
}
void setDiameter(Record& record, float diameter)
{
    // Undoes the doubling in diameterOf. The value comes in length units, not hundredths, so a
    // diameter of 10 stores a radius of 5.
    record.setSize(diameter * 0.5f);
}

// A numeric row and the field it shows, which a new object's record gives as the default. A
// setter maximum above the row's lets a data source go past what the slider reaches.
struct AreaNumber {
    SliderRow row;
    // Reads a bare record. The row's own reader needs an object to look the record up by, and the
    // temporary record behind the defaults has none.
    int32_t (*readRecord)(const Record&) = nullptr;
    // Given in the unit the writer takes, not in the row's scaled unit. At 0 the row's own range
    // applies to the setter too.
    float setterMax = 0.0f;
    // When set, buildNumber replaces the row's default with the one read from a new record; when
    // clear, the default in the table stands.
    bool trackDefault = true;
};

// Builds an entry from one reader and one writer. The same reader fills both the row and
// readRecord, so the default is converted exactly like the value shown beside it.
template <int32_t (*Read)(const Record&), void (*Write)(Record&, float)>
AreaNumber number(int32_t id, int32_t page, int32_t min, int32_t max, int32_t unit, SetterForm form,
                  float setterMax = 0.0f)
{
    // The default is left at 0 here. It remains 0 if the widget is built without a current track,
    // unless fixedDefault has put in another value.
    return {{id, page, false, true, ResolveItself, min, max, 1, 0, unit, readArea<Read>, form, writeArea<Write>, false},
            Read,
            setterMax,
            true};
}
// The record's sliders share one form: whole numbers from 0 to 100 with no unit, clamped on the
// way in.
template <Record::Slider S>
AreaNumber sliderRow(int32_t id, int32_t page)
{
    return number<sliderOf<S>, setSlider<S>>(id, page, 0, 100, ObjectProperty::UnitPlain, SetterForm::Clamped);
}
// Works on its own copy of the entry and returns it, so it can wrap sliderRow or number inside the
// table. Clearing trackDefault is what keeps buildNumber from overwriting the value given here.
AreaNumber fixedDefault(AreaNumber entry, bool scroller, int32_t defaultValue)
{
    entry.row.scroller = scroller;
    entry.row.defaultValue = defaultValue;
    entry.trackDefault = false;
    return entry;
}

// An id may appear once, since findNumber stops at the first match. The helpers are not constexpr,
// so the table may be filled during static initialisation, and registerRows must run after that.
// The last entry is the one with a setter maximum of its own: its slider ends at 10000 tenths,
// which is 1000 metres, while the setter accepts up to 6000 metres.
const AreaNumber kNumbers[] = {
    fixedDefault(sliderRow<Record::Fade>(OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_FADE, kFirstPage), false, 100),
    fixedDefault(sliderRow<Record::Intensity>(OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_INTENSITY, kFirstPage), false,
                 100),
    fixedDefault(number<diameterOf, setDiameter>(OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_SIZE, kFirstPage, 10,
                                                 1000000, ObjectProperty::UnitLength, SetterForm::Clamped),
                 true, 1000),
    number<sunAngleOf, setSunAngle>(OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_SUN_ANGLE, kSunPage, 0, 180,
                                    ObjectProperty::UnitPlain, SetterForm::Clamped),
    number<sunLongitudeOf, setSunLongitude>(OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_SUN_LONGITUDE, kSunPage, 0, 359,
                                            ObjectProperty::UnitPlain, SetterForm::Clamped),
    sliderRow<Record::SunSize>(OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_SUN_SIZE, kSunPage),
    sliderRow<Record::SunIntensity>(OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_SUN_INTENSITY, kSunPage),
    sliderRow<Record::HorizonRamp>(OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_SKY_HORIZON_RAMP, kSkyPage),
    sliderRow<Record::HorizonHeight>(OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_SKY_HORIZON_HEIGHT, kSkyPage),
    sliderRow<Record::HorizonLevel>(OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_SKY_HORIZON_LEVEL, kSkyPage),
    sliderRow<Record::HighCloudSize>(OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_HIGH_CLOUD_SIZE, kCloudPage),
    sliderRow<Record::LowCloudSize>(OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_LOW_CLOUD_SIZE, kCloudPage),
    sliderRow<Record::CloudAlpha>(OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_CLOUD_ALPHA, kCloudPage),
    sliderRow<Record::CloudShadowAlpha>(OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_CLOUD_SHADOW_ALPHA, kCloudPage),
    sliderRow<Record::CloudBrightness>(OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_CLOUD_BRIGHTNESS, kCloudPage),
    sliderRow<Record::StarBrightness>(OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_STAR_BRIGHTNESS, kSkyPage),
    sliderRow<Record::FogFarDensity>(OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_FOG_FAR_DENSITY, kFogPage),
    sliderRow<Record::FogSkyDensity>(OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_FOG_SKY_DENSITY, kFogPage),
    sliderRow<Record::FogExp>(OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_FOG_EXP, kFogPage),
    sliderRow<Record::FogStartDistance>(OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_FOG_START_DISTANCE, kFogPage),
    number<windDirectionOf, setWindDirection>(OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_WIND_DIRECTION, kSettingsPage,
                                              0, 359, ObjectProperty::UnitPlain, SetterForm::Clamped),
    sliderRow<Record::WindMagnitude>(OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_WIND_MAGNITUDE, kSettingsPage),
    number<viewDistanceOf, setViewDistance>(OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_MAX_VIEW_DISTANCE, kSettingsPage,
                                            320, 60000, ObjectProperty::UnitViewDistance, SetterForm::Clamped),
    number<objectViewDistanceOf, setObjectViewDistance>(OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_MAX_OBJECT_VIEW_DISTANCE,
                                                        kSettingsPage, 320, 10000, ObjectProperty::UnitViewDistance,
                                                        SetterForm::Clamped, 6000.0f),
};

// The pointer leads into the static table and stays valid; null means the id is no numeric row of
// this table.
const AreaNumber* findNumber(int32_t propertyId)
{
    for (const AreaNumber& entry : kNumbers)
        if (entry.row.id == propertyId)
            return &entry;
    return nullptr;
}

// What a new area-condition object of the track would hold: the track's current settings.
struct NewRecord {
    // The record is made without an object, so it can be read through readRecord but not found
    // through areaOf.
    explicit NewRecord(Track& track) : record(track, nullptr) { record.initDefault(); }
    Record record;
};

ObjectProperty* buildNumber(ObjectGroup& group, int32_t propertyId)
{
    const AreaNumber* entry = findNumber(propertyId);
    if (entry == nullptr)
        return nullptr;
    // The row is copied because its default changes with the track, while the table entry is const
    // and shared by every build.
    SliderRow row = entry->row;
    Track* track = PropertyProtocol::currentTrack();
    // The temporary NewRecord lives until the end of the statement, long enough for the reader to
    // return its number. It is made again for each build, so the default follows later changes to
    // the track's settings.
    if (entry->trackDefault && track != nullptr)
        row.defaultValue = entry->readRecord(NewRecord(*track).record);
    return PropertyProtocol::buildSlider(group, row);
}

void applyNumber(ObjectGroup& group, int32_t propertyId, float value)
{
    const AreaNumber* entry = findNumber(propertyId);
    if (entry == nullptr)
        return;
    // Without a setter maximum the common slider path applies the row's range. The code after this
    // branch is for rows whose setter may go past the slider's end.
    if (entry->setterMax <= 0.0f) {
        PropertyProtocol::applySlider(group, entry->row, value);
        return;
    }
    const float scale = PropertyProtocol::unitScale(entry->row.unit);
    // The row's minimum is divided by the unit's scale to match the incoming value, while
    // setterMax is used as it stands. For the object view distance the 320 tenths become 32
    // metres, so a value of 5000 passes unchanged and 7000 becomes 6000.
    const float clamped =
        PropertyProtocol::clampToRange(value, static_cast<float>(entry->row.min) / scale, entry->setterMax);
    // Writes straight to the members with the clamped value; writeArea skips those without a
    // record.
    for (kz::BaseObject* member : group.getMembers())
        entry->row.write(member, clamped);
}

// ---- Enabled, reference point and day ----
bool readEnabled(const kz::BaseObject* object)
{
    const Record* record = areaOf(object);
    // A member without a record reads as enabled, the same as the default that defaultOf gives for
    // this switch.
    return record == nullptr || record->isEnabled();
}
void writeEnabled(kz::BaseObject* object, bool on)
{
    if (Record* record = areaOf(object))
        record->setEnabled(on);
}

int32_t readTargetType(const kz::BaseObject* object)
{
    const Record* record = areaOf(object);
    // Without a record the tab shows the focus target, which is also the default in the tab's row.
    return record != nullptr ? record->getTargetType() : static_cast<int32_t>(AREA_CONDITION_TARGET_FOCUS);
}
void writeTargetType(kz::BaseObject* object, int32_t itemId)
{
    if (Record* record = areaOf(object))
        record->setTargetType(itemId);
}
// The item ids are the target type values themselves, so the reader and writer pass them through
// without a mapping.
void targetItems(const ObjectGroup&, std::vector<PropertyTabItem>& items)
{
    TriggerNodeRows::addItems(items, {{AREA_CONDITION_TARGET_FOCUS, "TRACK_PROPERTIES_MENU_GAMEMODE_GAMECHARACTER_BUTTON"},
                                      {AREA_CONDITION_TARGET_CAMERA, "EP_ACTIVE_CAMERA"},
                                      {AREA_CONDITION_TARGET_OBJECT, "EP_CUSTOM_OBJECT"}});
}

int32_t readDay(const kz::BaseObject* object)
{
    const Record* record = areaOf(object);
    // The conditional binds last: night needs both a record and its night flag, and everything
    // else shows day.
    return record != nullptr && record->isNight() ? kNightItem : kDayItem;
}
// Item 0 is day; anything past item 1 is night.
void writeDay(kz::BaseObject* object, int32_t itemId)
{
    // The item is clamped first, so 5 becomes 1 and means night, while -1 becomes 0 and means day.
    if (Record* record = areaOf(object))
        record->setNight(TriggerNodeRows::clampItem(itemId, kDayItem, kNightItem) != kDayItem);
}
void dayItems(const ObjectGroup&, std::vector<PropertyTabItem>& items)
{
    TriggerNodeRows::addItems(items, {{kDayItem, "TS_DAY"}, {kNightItem, "TS_NIGHT"}});
}

// Only the day tab follows the track; the rest start as a new object does.
int32_t defaultOf(ObjectGroup&, int32_t propertyId)
{
    Track* track = PropertyProtocol::currentTrack();
    // The day tab is answered from a new record of the track, or as day when there is no track.
    if (propertyId == OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_DAY)
        return track != nullptr && NewRecord(*track).record.isNight() ? kNightItem : kDayItem;
    // One number serves switches and tabs alike: for the enabled switch 1 means on, and for the
    // show-always switch 0 means off.
    return propertyId == OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_ENABLED ? 1 : 0;
}

// ---- Show visualisation always: the first of five owners that knows the member ----

// The owner's flag read or written through one visit; false when no owner knows the member.
template <typename Visit>
bool visitShowFlag(const kz::BaseObject* object, Visit&& visit)
{
    // The visitor receives a getter and a setter for the owner found and uses the one it needs.
    // Owners are tried in a fixed order and the first match returns at once, so a later owner is
    // not asked. The order decides whose flag is used should an object be known to two of them.
    Track* track = PropertyProtocol::currentTrack();
    if (track == nullptr)
        return false;
    auto* member = const_cast<kz::BaseObject*>(object);
    if (Record* area = areaOf(member))
        return visit([area] { return area->getShowVisualizationAlways(); },
                     [area](bool on) { area->setShowVisualizationAlways(on); });
    if (CameraObject* camera = CameraRows::cameraOf(member))
        return visit([camera] { return camera->getShowVisualizationAlways(); },
                     [camera](bool on) { camera->setShowVisualizationAlways(on); });
    if (AreaClearRecord* clear = AreaClearRows::recordOf(member))
        return visit([clear] { return clear->getShowVisualizationAlways(); },
                     [clear](bool on) { clear->setShowVisualizationAlways(on); });
    // The track may have no force manager; the search then goes on to the activation volume.
    AreaForceManager* forces = track->getAreaForceManager();
    if (AreaForceObject* force = forces != nullptr ? forces->findAreaForce(member) : nullptr)
        return visit([force] { return force->getShowVisualization(); },
                     [force](bool on) { force->setShowVisualization(on); });
    PhysicsActivationObject* activation = track->getPhysicsActivation();
    // There is one activation object per track, so it is matched by comparing its object with the
    // member instead of by a lookup.
    if (activation != nullptr && activation->getObject() == member)
        return visit([activation] { return activation->getShowVolumeAlways(); },
                     [activation](bool on) { activation->setShowVolumeAlways(on); });
    return false;
}

bool readShowAlways(const kz::BaseObject* object)
{
    bool shown = false;
    // The parameters are auto because each owner passes closures of a different type. If no owner
    // is found the visitor does not run, and the flag stays false.
    visitShowFlag(object, [&shown](auto get, auto) {
        shown = get();
        return true;
    });
    return shown;
}
void writeShowAlways(kz::BaseObject* object, bool on)
{
    // Takes just the setter; an object without an owner is left unchanged.
    visitShowFlag(object, [on](auto, auto set) {
        set(on);
        return true;
    });
}

// ---- The activation volume: one for the track, which every member stands for ----
int32_t readActivationSize(const kz::BaseObject*)
{
    Track* track = PropertyProtocol::currentTrack();
    const PhysicsActivationObject* activation = track != nullptr ? track->getPhysicsActivation() : nullptr;
    // The object is ignored, so any member shows the track's single size. It is given in
    // hundredths: a size of 20 shows as 2000.
    return activation != nullptr ? GameUtils::roundToInt(activation->getVolumeSize() * 100.0f) : 0;
}
void writeActivationSize(kz::BaseObject*, float size)
{
    Track* track = PropertyProtocol::currentTrack();
    // The size arrives already divided by its unit, so it is stored without scaling. With several
    // members the same value is simply written again for each.
    if (PhysicsActivationObject* activation = track != nullptr ? track->getPhysicsActivation() : nullptr)
        activation->setVolumeSize(size);
}

// The defaults in these rows agree with defaultOf: enabled starts on, show-always starts off. A
// change to one has to be made in the other.
const ToggleRow kToggles[] = {
    {OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_ENABLED, kFirstPage, true, true, ResolveItself, readEnabled,
     writeEnabled, nullptr, nullptr, false},
    {OBJECT_PROPERTY_ID_SHOW_VISUALIZATION_ALWAYS, kFirstPage, false, false, ResolveItself, readShowAlways,
     writeShowAlways, nullptr, nullptr, false},
};

const TabRow kTabs[] = {
    {OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_TARGET_TYPE, kFirstPage, false, true, ResolveItself, targetItems,
     TriggerNodeRows::itemOf<readTargetType>, AREA_CONDITION_TARGET_FOCUS, writeTargetType, true, nullptr},
    {OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_DAY, kSunPage, true, true, ResolveItself, dayItems,
     TriggerNodeRows::itemOf<readDay>, kDayItem, writeDay, false, nullptr},
};

// A table of one row, because the registration template takes a table. In length units the range
// 500 to 9000 is 5 to 90, and the default 2000 is 20.
const SliderRow kActivationSize[] = {
    {OBJECT_PROPERTY_ID_PHYSICS_ACTIVATION_OBJECT_SIZE, kFirstPage, true, true, ResolveItself, 500, 9000, 1, 2000,
     ObjectProperty::UnitLength, readActivationSize, SetterForm::Clamped, writeActivationSize, false},
};

// ---- Target object ----
kz::BaseObject* targetOf(const kz::BaseObject* object)
{
    const Record* record = areaOf(object);
    // A member without a record has no target to show.
    return record != nullptr ? record->getTarget() : nullptr;
}
// The first argument is the area object being edited, the second the object picked as its target.
void writeTarget(kz::BaseObject* member, kz::BaseObject* object)
{
    if (Record* record = areaOf(member))
        record->setTarget(object);
}

const PickerRow kPickers[] = {
    {OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_TARGET_OBJECT, kFirstPage, targetOf, writeTarget, false},
};

// ---- Colours: one slot each, no binding ----
template <Record::Colour C>
kz::Color colourOf(const kz::BaseObject* object)
{
    const Record* record = areaOf(object);
    // Without a record the row shows a default-constructed colour.
    return record != nullptr ? record->getColour(C) : kz::Color();
}
// Fills the sets with a single one-colour entry; sameColour then compares another object's colour
// with sets of that form, so the two must keep using the same helper pair.
template <Record::Colour C>
void readColour(kz::BaseObject* object, std::vector<ColorSet>& sets)
{
    ColorPropertyRows::addSingleColor(sets, colourOf<C>(object));
}
template <Record::Colour C>
bool sameColour(kz::BaseObject* object, std::vector<ColorSet>& sets)
{
    return ColorPropertyRows::isSingleColor(sets, colourOf<C>(object));
}
template <Record::Colour C>
void writeColour(kz::BaseObject* object, const ObjectColorList& colors)
{
    kz::Color colour;
    Record* record = areaOf(object);
    // A list that yields no first colour leaves the record's colour as it was.
    if (record != nullptr && RecordRows::firstColorOf(colors, colour))
        record->setColour(C, colour);
}
// The slot is fixed at compile time, so the reader, the comparison and the writer of a row are
// bound to the same colour of the record.
template <Record::Colour C>
constexpr ColorRow colourRow(int32_t id, int32_t page)
{
    return {id, page, ResolveItself, readColour<C>, sameColour<C>, writeColour<C>};
}

// Each row pairs a slot with its property id by hand, and the pairing decides which colour an id
// edits.
const ColorRow kColours[] = {
    colourRow<Record::SunLightColour>(OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_SUN_LIGHT_COLOR, kSunPage),
    colourRow<Record::SunColour>(OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_SUN_COLOR, kSunPage),
    colourRow<Record::SkyHorizonColour>(OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_SKY_HORIZON_COLOR, kSkyPage),
    colourRow<Record::SkyMidColour>(OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_SKY_MID_COLOR, kSkyPage),
    colourRow<Record::SkyZenithColour>(OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_SKY_ZENITH_COLOR, kSkyPage),
    colourRow<Record::FogColour>(OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_FOG_COLOR, kFogPage),
    colourRow<Record::AmbientBottomColour>(OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_AMBIENT_BOTTOM_COLOR,
                                           kSettingsPage),
    colourRow<Record::AmbientTopColour>(OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_AMBIENT_TOP_COLOR, kSettingsPage),
};

// The top ambient colour carries the track settings' label of the sky ambient colour.
ObjectProperty* buildColour(ObjectGroup& group, int32_t propertyId)
{
    const ColorRow* row = PropertyProtocol::findRowOf(kColours, propertyId);
    if (row == nullptr)
        return nullptr;
    // The row carries no label of its own, so the one exception is set on the finished widget.
    ObjectProperty* widget = PropertyProtocol::buildColor(group, *row);
    if (propertyId == OBJECT_PROPERTY_ID_AREA_CONDITION_OBJECT_AMBIENT_TOP_COLOR)
        widget->name = ObjectProperty::localizedText("TRACK_PROPERTIES_MENU_ENVIRONMENT_CUSTOM_SKYAMBIENTCOLOR_BUTTON");
    return widget;
}
void applyColour(ObjectGroup& group, int32_t propertyId, const ObjectColorList& colors)
{
    // An id outside the colour table is ignored.
    if (const ColorRow* row = PropertyProtocol::findRowOf(kColours, propertyId))
        PropertyProtocol::applyColor(group, *row, colors);
}

} // namespace area_condition_rows

void AreaConditionRows::registerRows()
{
    // Numbers and colours are registered in loops because their builders and setters are the ones
    // defined above, which find the row again by its id.
    for (const area_condition_rows::AreaNumber& entry : area_condition_rows::kNumbers) {
        ObjectPropertyRegistry::registerBuilder(entry.row.id, area_condition_rows::buildNumber);
        ObjectPropertyRegistry::registerFloatSetter(entry.row.id, area_condition_rows::applyNumber);
    }
    for (const PropertyProtocol::ColorRow& row : area_condition_rows::kColours) {
        ObjectPropertyRegistry::registerBuilder(row.id, area_condition_rows::buildColour);
        ObjectPropertyRegistry::registerColorSetter(row.id, area_condition_rows::applyColour);
    }
    RecordRows::registerFloatRows<area_condition_rows::kToggles, area_condition_rows::defaultOf>();
    RecordRows::registerIntRows<area_condition_rows::kTabs, area_condition_rows::defaultOf>();
    // Registered without defaultOf, which would answer 0 for this id; the row's default of 2000
    // lies in its table.
    TriggerNodeRows::registerFloatRows<area_condition_rows::kActivationSize>();
    RecordRows::registerPickerRows<area_condition_rows::kPickers>();
}
