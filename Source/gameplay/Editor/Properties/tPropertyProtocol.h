#pragma once

// What every property row shares: how a setter converts its value, how a member stands for the
// object whose record a row reads, how a widget finds its data-source binding, the one way the
// sheet is sent again, and the generic builder and setter of each widget kind. A family declares
// its properties as a table of rows; the generic walk does the rest.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "Source/gameplay/Editor/tObjectPropertyColor.h"

namespace kz {
class BaseObject;
}
namespace TriggerSystem {
class DataSource;
}
class Bike;
class ObjectGroup;
class Track;

namespace PropertyProtocol {

// How a member is resolved before its value is read or written (bits; none: the member itself).
enum Resolve : uint8_t {
    ResolveItself = 0,
    // A glue-group marker stands for its group's glue object.
    ResolveMarker = 0x1,
    // The bike and rider placeholders stand for the player bike's settings: the row's bike
    // reader and writer; without a player bike the row's default shows and nothing is written.
    ResolvePlaceholder = 0x2,
    // A glue object stands for its glued objects that support the property: the first one's
    // value, mixed when a later one differs; a change goes to each of them.
    ResolveGlueChildren = 0x4,
};

// Which placeholder an object is.
enum class Placeholder : uint8_t { None, Bike, Rider };
Placeholder placeholderOf(const kz::BaseObject* object);

// The row of the id in a family's table, or null.
template <typename Row, size_t N>
const Row* findRowOf(const Row (&rows)[N], int32_t propertyId)
{
    for (const Row& row : rows)
        if (row.id == propertyId)
            return &row;
    return nullptr;
}

// ---- Value conversion, done once before a setter's walk ----
// Angles are whole degrees on the sheet and radians in the objects.
constexpr float kRadiansToDegrees = 57.295776f;
constexpr float kDegreesToRadians = 0.017453292f;
// True unless exactly zero; NaN counts as true.
bool toBool(float value);
// Into [minimum, maximum]; a value not below the maximum (NaN included) is the maximum.
float clampToRange(float value, float minimum, float maximum);
// Clamped, then rounded half away from zero.
int32_t roundInRange(float value, float minimum, float maximum);
// Clamped, then truncated toward zero.
int32_t truncateInRange(float value, float minimum, float maximum);

// The glue object of a marker when the rule reads markers through; the member itself otherwise
// (a marker without a group included).
kz::BaseObject* resolveMarker(kz::BaseObject* member, uint8_t how);
// The game's track, or null.
Track* currentTrack();
// The player bike, or null.
Bike* playerBike();
// The data source that drives the property of the object, or null.
TriggerSystem::DataSource* bindingOf(kz::BaseObject* object, int32_t propertyId);
// Sends the selection's sheet to the menu again while the editor shows the object properties.
// Every row whose change alters which widgets the sheet shows calls it after its walk.
void resendSheet();
// How often resendSheet found the object-properties state (the menu call is made by the sheet's
// menu side); for the checks of the rows that re-send.
int32_t getSheetResendCount();

// The factor of a slider's or scroller's unit: the menu shows the value times it, the editor
// binding divides by it before the float setter (unit 2: 1000; units 5 and 6: 10; units 7 and 8:
// 100; any other: 1).
float unitScale(int32_t unit);
// The label "n + 1" of item n of a numbered tab; one text per index, kept for the process.
const kz::String* numberLabel(int32_t index);

// What stands for a member under the rule: the placeholder itself (which names it), each glued
// object of a glue object that supports the id, or the (marker-resolved) object. bound is the
// object whose binding counts. A visit that returns false ends the walk.
using MemberVisit = std::function<bool(kz::BaseObject* object, kz::BaseObject* bound, Placeholder which)>;
// Every member of the group in order; false when a visit ended the walk.
bool visitMembers(ObjectGroup& group, int32_t propertyId, uint8_t how, const MemberVisit& visit);

// The value every member shares, or the reference member's with the status mixed.
template <typename Value>
struct CommonValue {
    int32_t status = 1; // 1 uniform, 0 mixed
    bool found = false; // a member was read
    Value value{};
    TriggerSystem::DataSource* binding = nullptr;
};

// The builders' walk: the first member is the reference (its value and binding); the first
// member that differs in value or, with bindings, in binding makes the status mixed and ends the
// walk. read(object, which) gives the value of what stands for a member.
template <typename Value, typename Read>
CommonValue<Value> findCommonValue(ObjectGroup& group, int32_t propertyId, uint8_t how, bool bindings, Read&& read)
{
    CommonValue<Value> common;
    bool first = true;
    visitMembers(group, propertyId, how, [&](kz::BaseObject* object, kz::BaseObject* bound, Placeholder which) {
        const Value value = read(object, which);
        TriggerSystem::DataSource* binding = bindings ? bindingOf(bound, propertyId) : nullptr;
        if (first) {
            first = false;
            common.found = true;
            common.value = value;
            common.binding = binding;
            return true;
        }
        if (value == common.value && binding == common.binding)
            return true;
        common.status = 0;
        return false;
    });
    return common;
}

// Sets or clears the mask in the object's instance flags through one modification record
// applied by the track at once (the track applies what the changed bits mean). Nothing for an
// object without track data or when the bits already match.
void changeInstanceFlags(kz::BaseObject* object, uint16_t mask, bool set);

// ---- Toggle rows ----
struct ToggleRow {
    int32_t id = 0;
    int32_t page = 0;
    bool bindable = true;
    bool defaultValue = false;
    uint8_t resolve = ResolveItself;
    // The value of a resolved object.
    bool (*read)(const kz::BaseObject* object) = nullptr;
    // Applies the value to a resolved object.
    void (*write)(kz::BaseObject* object, bool value) = nullptr;
    // The placeholder's setting on the player bike (rows with ResolvePlaceholder).
    bool (*readBike)(const Bike& bike, Placeholder which) = nullptr;
    void (*writeBike)(Bike& bike, Placeholder which, bool value) = nullptr;
    bool resendsSheet = false;
};

using ToggleRead = std::function<bool(const kz::BaseObject* object)>;
using ToggleWrite = std::function<void(kz::BaseObject* object, bool value)>;

// The walk of findCommonValue over the row's reader (or the one given, for rows whose reading
// depends on the reference member).
ObjectProperty* buildToggle(ObjectGroup& group, const ToggleRow& row);
ObjectProperty* buildToggle(ObjectGroup& group, const ToggleRow& row, const ToggleRead& read);
// Converts the value, applies it to every resolved member in order, then re-sends the sheet when
// the row says so.
void applyToggle(ObjectGroup& group, const ToggleRow& row, float value);
void applyToggle(ObjectGroup& group, const ToggleRow& row, float value, const ToggleWrite& write);

// ---- Tab rows: the value is an item index, the setter takes the chosen item's id ----
struct TabRow {
    int32_t id = 0;
    int32_t page = 0;
    bool bindable = true;          // the widget offers a data source and shows the binding
    bool comparesBindings = true;  // members bound differently make the widget mixed
    uint8_t resolve = ResolveItself;
    // The items, from the group (its reference member or the track's tables).
    void (*items)(const ObjectGroup& group, std::vector<PropertyTabItem>& items) = nullptr;
    // The item index a resolved object shows.
    int32_t (*read)(const ObjectGroup& group, const kz::BaseObject* object,
                    const std::vector<PropertyTabItem>& items) = nullptr;
    // The default is the index of this item id (0 when no item has it).
    int32_t defaultItemId = 0;
    // Applies the chosen item id to a resolved object.
    void (*write)(kz::BaseObject* object, int32_t itemId) = nullptr;
    bool resendsSheet = false;
    // After the walk and the re-send: what the row does besides.
    void (*afterWalk)(ObjectGroup& group, int32_t itemId) = nullptr;
};

ObjectProperty* buildTab(ObjectGroup& group, const TabRow& row);
void applyTab(ObjectGroup& group, const TabRow& row, int32_t itemId);

// ---- Slider and value-scroller rows over integers ----
// How a float setter turns its value into what it stores.
enum class SetterForm : uint8_t {
    Clamped,   // a float in the setter's range
    Rounded,   // clamped, then rounded half away from zero
    Truncated, // clamped, then truncated toward zero
    TruncatedUnclamped, // truncated toward zero (saturating, NaN as 0), whatever the range
};

struct SliderRow {
    int32_t id = 0;
    int32_t page = 0;
    bool scroller = false; // a value scroller instead of a slider
    bool bindable = true;
    uint8_t resolve = ResolveItself;
    int32_t min = 0;
    int32_t max = 0;
    int32_t step = 1; // sliders only
    int32_t defaultValue = 0;
    int32_t unit = 0;
    // The number the widget shows for a resolved object.
    int32_t (*read)(const kz::BaseObject* object) = nullptr;
    SetterForm form = SetterForm::Clamped;
    // Applies the converted value (in the setter's units: the shown range over the unit's scale).
    void (*write)(kz::BaseObject* object, float value) = nullptr;
    bool resendsSheet = false;
};

ObjectProperty* buildSlider(ObjectGroup& group, const SliderRow& row);
// The value as the setter takes it: clamped to the row's range over the unit's scale, then in
// the row's form.
float convertSliderValue(const SliderRow& row, float value);
void applySlider(ObjectGroup& group, const SliderRow& row, float value);

// ---- Colour rows: no binding ----
struct ColorRow {
    int32_t id = 0;
    int32_t page = 0;
    uint8_t resolve = ResolveItself;
    // The colour sets a resolved reference member shows.
    void (*readReference)(kz::BaseObject* object, std::vector<ColorSet>& sets) = nullptr;
    // A further member narrows the sets; false makes the widget mixed and ends the walk.
    bool (*mergeMember)(kz::BaseObject* object, std::vector<ColorSet>& sets) = nullptr;
    void (*write)(kz::BaseObject* object, const ObjectColorList& colors) = nullptr;
};

ObjectProperty* buildColor(ObjectGroup& group, const ColorRow& row);
void applyColor(ObjectGroup& group, const ColorRow& row, const ObjectColorList& colors);

// ---- Object pickers: a target list, with no binding and no default ----
// The objects a resolved member shows, in order.
using TargetRead = std::function<void(kz::BaseObject* object, std::vector<kz::BaseObject*>& targets)>;
// The reference member's list; a member whose list differs in length or in any element, in
// order, makes the widget mixed and ends the walk.
ObjectProperty* buildPicker(ObjectGroup& group, int32_t propertyId, int32_t page, uint8_t how, const TargetRead& read);

// ---- Tick rows: a time in ticks (60 a second) ----
struct TicksRow {
    int32_t id = 0;
    int32_t page = 0;
    int32_t min = 0;
    int32_t max = 0;
    int32_t defaultValue = 0;
    // The ticks a resolved object shows.
    int32_t (*read)(const kz::BaseObject* object) = nullptr;
    void (*write)(kz::BaseObject* object, int32_t ticks) = nullptr;
};

// A whole tick count first (toward zero, saturating, NaN as 0), then clamped to the row's range.
int32_t convertTicks(const TicksRow& row, float value);
ObjectProperty* buildTicks(ObjectGroup& group, const TicksRow& row);
void applyTicks(ObjectGroup& group, const TicksRow& row, float value);

} // namespace PropertyProtocol
