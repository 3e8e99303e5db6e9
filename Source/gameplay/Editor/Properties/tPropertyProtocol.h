#pragma once

// What every property row shares: how a setter converts its value, how a member stands for the
// object whose record a row reads, how a widget finds its data-source binding, the one way the
// sheet is sent again, and the generic builder and setter of each widget kind. A family declares
// its properties as a table of rows; the generic walk does the rest.

#include <cstdint>

namespace kz {
class BaseObject;
}
namespace TriggerSystem {
class DataSource;
}
class Bike;
class ObjectGroup;
class ObjectProperty;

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

// ---- Value conversion, done once before a setter's walk ----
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

// The walk: the first member is the reference (value, binding, default); the first member that
// differs in value or binding makes the widget mixed and ends the walk.
ObjectProperty* buildToggle(ObjectGroup& group, const ToggleRow& row);
// Converts the value, applies it to every resolved member in order, then re-sends the sheet when
// the row says so.
void applyToggle(ObjectGroup& group, const ToggleRow& row, float value);

} // namespace PropertyProtocol
