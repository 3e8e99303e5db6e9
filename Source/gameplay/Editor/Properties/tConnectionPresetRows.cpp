/*
 * Supplies the motor, strength and pivot rows of a physics connection and the three tabs for its
 * type, preset and modification type. The tabs take their items from the track's preset collection
 * and use the collection's keys as item ids, so a chosen id goes straight back to the connection
 * as a key. Switches and numbers get their defaults from ConnectionRows::defaultOf, the tabs from
 * tabDefault. Building the type row also starts a new sheet for the missing-key warning, so that
 * row has to be built before the others ask for their defaults.
 */
#include "Source/gameplay/Editor/Properties/tConnectionPresetRows.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/Editor/Properties/tConnectionRows.h"
#include "Source/gameplay/Editor/Properties/tRecordRows.h"
#include "Source/gameplay/Editor/tObjectGroup.h"
#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/managers/tPhysicsConnectionManager.h"
#include "Source/gameplay/track/tTrack.h"

namespace connection_preset_rows {

using ConnectionRows::connectionOf;
using ConnectionRows::readSwitch;
using ConnectionRows::writeSwitch;
using ConnectionRows::referenceConnection;
using PropertyProtocol::ResolveItself;
using PropertyProtocol::SetterForm;
using PropertyProtocol::SliderRow;
using PropertyProtocol::TabRow;
using PropertyProtocol::ToggleRow;

// Pages 5 and 6 sit between the limit pages 3 and 4 and the spring page 7 that ConnectionRows
// uses; each motor's switch shares a page with its velocity and force.
constexpr int32_t kMotorPage = 5;
constexpr int32_t kLinearMotorPage = 6;
// A limit on the shown number, before scaling: velocities, shown in hundredths, reach 150000,
// while forces reach the full 15000000.
constexpr int32_t kScrollerLimit = 15000000;
constexpr int32_t kMostConstraints = 50;

// Velocities travel in hundredths, forces as they are.
template <float (PhysicsConnection::*Get)() const, int Scale>
int32_t readScaled(const kz::BaseObject* object)
{
    const PhysicsConnection* connection = connectionOf(object);
    // With a scale of 100 a velocity of 2.5 reads as 250; with a scale of 1 the force is only
    // rounded.
    return connection != nullptr ? GameUtils::roundToInt((connection->*Get)() * static_cast<float>(Scale)) : 0;
}

template <void (PhysicsConnection::*Set)(float), int Scale>
void writeScaled(kz::BaseObject* object, float value)
{
    // Undoes the scale of readScaled, 250 becoming 2.5 again, so a row must use the same Scale in
    // both its functions.
    if (PhysicsConnection* connection = connectionOf(object))
        (connection->*Set)(value / static_cast<float>(Scale));
}

int32_t readStrength(const kz::BaseObject* object)
{
    const PhysicsConnection* connection = connectionOf(object);
    // The fallback is 1, not 0 as in the other reads, because the strength row starts at 1.
    return connection != nullptr ? connection->getConstraintCount() : 1;
}

void writeStrength(kz::BaseObject* object, float count)
{
    // The cast drops any fraction, so 3.9 would give 3 constraints.
    if (PhysicsConnection* connection = connectionOf(object))
        connection->setConstraintCount(static_cast<int32_t>(count));
}

void writePivotsCombined(kz::BaseObject* object, bool on)
{
    if (PhysicsConnection* connection = connectionOf(object))
        connection->setPivotLock(on);
}

using C = PhysicsConnection;

const ToggleRow kSwitches[] = {
    {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_MOTOR_LINEAR_ENABLED, kLinearMotorPage, true, false, ResolveItself,
     readSwitch<&C::getLinearMotorEnabled>, writeSwitch<&C::setLinearMotorEnabled>, nullptr, nullptr, false},
    {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_MOTOR_ENABLED, kMotorPage, true, false, ResolveItself,
     readSwitch<&C::getMotorEnabled>, writeSwitch<&C::setMotorEnabled>, nullptr, nullptr, false},
    {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_PIVOTS_COMBINED, 0, false, false, ResolveItself,
     readSwitch<&C::getPivotLock>, writePivotsCombined, nullptr, nullptr, false},
};

// Velocities may be negative but forces start at 0. Each entry repeats its scale in the read and
// the write function, and the two have to agree.
const SliderRow kNumbers[] = {
    {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_MOTOR_LINEAR_TARGET_VELOCITY, kLinearMotorPage, true, true,
     ResolveItself, -kScrollerLimit, kScrollerLimit, 1, 0, ObjectProperty::UnitPlain,
     readScaled<&C::getLinearMotorTargetVelocity, 100>, SetterForm::Clamped,
     writeScaled<&C::setLinearMotorTargetVelocity, 100>, false},
    {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_MOTOR_LINEAR_MAX_FORCE, kLinearMotorPage, true, true, ResolveItself, 0,
     kScrollerLimit, 1, 0, ObjectProperty::UnitPlain, readScaled<&C::getLinearMotorMaxForce, 1>,
     SetterForm::Clamped, writeScaled<&C::setLinearMotorMaxForce, 1>, false},
    {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_MOTOR_TARGET_VELOCITY, kMotorPage, true, true, ResolveItself,
     -kScrollerLimit, kScrollerLimit, 1, 0, ObjectProperty::UnitPlain, readScaled<&C::getMotorTargetVelocity, 100>,
     SetterForm::Clamped, writeScaled<&C::setMotorTargetVelocity, 100>, false},
    {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_MOTOR_MAX_FORCE, kMotorPage, true, true, ResolveItself, 0,
     kScrollerLimit, 1, 0, ObjectProperty::UnitPlain, readScaled<&C::getMotorMaxForce, 1>, SetterForm::Clamped,
     writeScaled<&C::setMotorMaxForce, 1>, false},
    {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_STRENGTH, 0, false, true, ResolveItself, 1, kMostConstraints, 1, 1,
     ObjectProperty::UnitPlain, readStrength, SetterForm::Truncated, writeStrength, false},
};

// ---- The tabs: types and presets from the collection, keys as item ids ----

const PhysicsConnectionPresets* presets()
{
    // Null without a current track or without its connection manager; callers must check. The
    // result points at the manager's own collection and is looked up again on each call instead of
    // being kept.
    Track* track = PropertyProtocol::currentTrack();
    const PhysicsConnectionManager* manager = track != nullptr ? track->getPhysicsConnectionManager() : nullptr;
    return manager != nullptr ? &manager->getPresets() : nullptr;
}

void addKeyItems(const kz::DynamicArray<uint32_t>& keys, const kz::DynamicArray<kz::String>& names,
                 std::vector<PropertyTabItem>& items)
{
    // The two lists run in parallel, so names needs an entry for each key. A key above 0x7FFFFFFF
    // turns into a negative item id, and the cast back to uint32_t in writeType and writePreset
    // restores it: 0xFFFFFFFF becomes -1 and then 0xFFFFFFFF again.
    for (int32_t i = 0; i < keys.getCount(); ++i)
        items.push_back({static_cast<int32_t>(keys[i]), ObjectProperty::localizedText(names[i].getData())});
}

void typeItems(const ObjectGroup&, std::vector<PropertyTabItem>& items)
{
    kz::DynamicArray<uint32_t> keys;
    kz::DynamicArray<kz::String> names;
    // Without a collection both lists stay empty and the tab gets no items.
    if (const PhysicsConnectionPresets* collection = presets())
        collection->listCategories(keys, names);
    addKeyItems(keys, names, items);
}

// The presets of the reference member's type: a member of another type shows item 0.
void presetItems(const ObjectGroup& group, std::vector<PropertyTabItem>& items)
{
    kz::DynamicArray<uint32_t> keys;
    kz::DynamicArray<kz::String> names;
    const PhysicsConnection* reference = referenceConnection(group);
    // The preset list depends on the type the reference member has at this moment, so it is out of
    // date once writeType has changed that type.
    if (const PhysicsConnectionPresets* collection = presets(); collection != nullptr && reference != nullptr)
        collection->listPresets(reference->getCategory(), keys, names);
    addKeyItems(keys, names, items);
}

void modificationItems(const ObjectGroup&, std::vector<PropertyTabItem>& items)
{
    // These ids are stored in the connection as they are, through a cast to uint8_t in
    // writeModification, so an added id must fit into 0 to 255.
    TriggerNodeRows::addItems(items, {{0, "EP_SIMPLE"}, {1, "EP_ADVANCED"}, {2, "EP_USER_DEFINED"}});
}

int32_t typeOf(const kz::BaseObject* object)
{
    const PhysicsConnection* connection = connectionOf(object);
    // 0 stands for an object without a connection.
    return connection != nullptr ? static_cast<int32_t>(connection->getCategory()) : 0;
}

int32_t presetOf(const kz::BaseObject* object)
{
    const PhysicsConnection* connection = connectionOf(object);
    return connection != nullptr ? static_cast<int32_t>(connection->getPreset()) : 0;
}

int32_t modificationOf(const kz::BaseObject* object)
{
    const PhysicsConnection* connection = connectionOf(object);
    return connection != nullptr ? connection->getModificationType() : 0;
}

// A new type or preset overwrites the connection's settings with the preset's values.
void writeType(kz::BaseObject* object, int32_t itemId)
{
    if (PhysicsConnection* connection = connectionOf(object))
        connection->setCategory(static_cast<uint32_t>(itemId));
}

void writePreset(kz::BaseObject* object, int32_t itemId)
{
    if (PhysicsConnection* connection = connectionOf(object))
        connection->setPreset(static_cast<uint32_t>(itemId));
}

// Stored as chosen.
void writeModification(kz::BaseObject* object, int32_t itemId)
{
    if (PhysicsConnection* connection = connectionOf(object))
        connection->setModificationType(static_cast<uint8_t>(itemId));
}

// Which rows show and their values follow these three: each re-sends the sheet.
const TabRow kTabs[] = {
    {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_TYPE, 0, false, false, ResolveItself, typeItems,
     TriggerNodeRows::itemOf<typeOf>, 0, writeType, true, nullptr},
    {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_PRESET, 0, false, false, ResolveItself, presetItems,
     TriggerNodeRows::itemOf<presetOf>, 0, writePreset, true, nullptr},
    {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_MODIFICATION_TYPE, 0, false, false, ResolveItself, modificationItems,
     TriggerNodeRows::itemOf<modificationOf>, 0, writeModification, true, nullptr},
};

// The first type of the collection, the first preset of the reference member's type, simple.
int32_t tabDefault(ObjectGroup& group, int32_t propertyId)
{
    const PhysicsConnectionPresets* collection = presets();
    // Checked before the id, so without a collection all three tabs default to 0.
    if (collection == nullptr)
        return 0;
    if (propertyId == OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_TYPE)
        return static_cast<int32_t>(collection->firstCategory());
    if (propertyId == OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_PRESET) {
        const PhysicsConnection* reference = referenceConnection(group);
        // An empty group, or a first member without a connection, has no type to pick a preset
        // from and gets 0.
        return reference != nullptr ? static_cast<int32_t>(collection->firstPreset(reference->getCategory())) : 0;
    }
    // Reached by the modification type, whose item 0 is EP_SIMPLE.
    return 0;
}

// The type row is the first row of every connection's sheet.
ObjectProperty* buildType(ObjectGroup& group, int32_t propertyId)
{
    // Clears the warned flag before the sheet's other rows look up their defaults, which allows
    // one new warning for this sheet. Without it, the first warning would silence those of all
    // later sheets.
    ConnectionRows::beginSheet();
    return RecordRows::buildWithDefault<kTabs, tabDefault>(group, propertyId);
}

} // namespace connection_preset_rows

void ConnectionPresetRows::registerRows()
{
    using namespace connection_preset_rows;
    RecordRows::registerFloatRows<kSwitches, ConnectionRows::defaultOf>();
    RecordRows::registerFloatRows<kNumbers, ConnectionRows::defaultOf>();
    // The tabs have their own default function because defaultOf knows no preset key for their ids
    // and would answer 0.
    RecordRows::registerIntRows<kTabs, tabDefault>();
    // The type id is also part of kTabs, so this comes after the table is registered: buildType
    // has to be the builder in force, or beginSheet would not run.
    ObjectPropertyRegistry::registerBuilder(OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_TYPE, buildType);
}
