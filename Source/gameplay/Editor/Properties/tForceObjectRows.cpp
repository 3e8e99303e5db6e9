/*
 * Puts the settings of force objects on the editor's property sheet. Each row pairs a reader with
 * a writer, and both reach the object's force record through forceOf, which looks it up again on
 * each call, so no record pointer is kept here. Without a record the readers answer with a fixed
 * default and the writers do nothing. registerRows hands the row tables to the shared registration
 * helpers.
 */
#include "Source/gameplay/Editor/Properties/tForceObjectRows.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/Editor/Properties/tRecordRows.h"
#include "Source/gameplay/Editor/tObjectGroup.h"
#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/managers/tForceObjectManager.h"
#include "Source/gameplay/track/tTrack.h"

namespace force_object_rows {

using PropertyProtocol::ResolveItself;
using PropertyProtocol::SetterForm;
using PropertyProtocol::SliderRow;
using PropertyProtocol::TabRow;
using PropertyProtocol::ToggleRow;

// Counted in tenths like the slider, so the bounds stand for amounts from -1500000 to 1500000. A
// float holds whole numbers exactly up to 16777216, so a whole tenth within the limit survives the
// float setter.
constexpr int32_t kAmountLimit = 15000000;

int32_t readAmount(const kz::BaseObject* object)
{
    const ForceObjectRecord* record = ForceObjectRows::forceOf(object);
    // Rounds to whole tenths: an amount of 12.34 shows as 123, and writing 123 back stores about
    // 12.3.
    return GameUtils::roundToInt((record != nullptr ? record->getAmount() : ForceObjectRecord::kDefaultAmount) * 10.0f);
}

// The shown tenths; the record scales the marker and refreshes the bodies.
void writeAmount(kz::BaseObject* object, float tenths)
{
    if (ForceObjectRecord* record = ForceObjectRows::forceOf(object))
        record->setAmount(tenths * 0.1f, true);
}

void typeItems(const ObjectGroup&, std::vector<PropertyTabItem>& items)
{
    TriggerNodeRows::addItems(items, {{ForceObjectTypeLocal, "EP_LOCAL"},
                                      {ForceObjectTypeGlobal, "EP_GLOBAL"},
                                      {ForceObjectTypeTarget, "EP_TARGET"}});
}

int32_t readType(const kz::BaseObject* object)
{
    const ForceObjectRecord* record = ForceObjectRows::forceOf(object);
    // The fallback equals the default item in kTypes; keep the two the same.
    return record != nullptr ? record->getType() : ForceObjectTypeLocal;
}

// Stored as chosen: the record aims by what it knows.
void writeType(kz::BaseObject* object, int32_t itemId)
{
    if (ForceObjectRecord* record = ForceObjectRows::forceOf(object))
        record->setType(itemId);
}

bool readEnabled(const kz::BaseObject* object)
{
    const ForceObjectRecord* record = ForceObjectRows::forceOf(object);
    // A missing record reads as enabled, while readInverted reads it as off.
    return record == nullptr || record->isEnabled();
}

void writeEnabled(kz::BaseObject* object, bool on)
{
    if (ForceObjectRecord* record = ForceObjectRows::forceOf(object))
        record->setEnabled(on);
}

bool readInverted(const kz::BaseObject* object)
{
    const ForceObjectRecord* record = ForceObjectRows::forceOf(object);
    return record != nullptr && record->isInverted();
}

void writeInverted(kz::BaseObject* object, bool on)
{
    if (ForceObjectRecord* record = ForceObjectRows::forceOf(object))
        record->setInverted(on);
}

// Bounds, reader and writer all work in tenths, so a change of scale has to reach all three.
const SliderRow kAmounts[] = {
    {OBJECT_PROPERTY_ID_FORCE_OBJECT_AMOUNT, 0, true, true, ResolveItself, -kAmountLimit, kAmountLimit, 1,
     100, ObjectProperty::UnitPlain, readAmount,
     SetterForm::Clamped, writeAmount, false},
};

// The target row shows only for the target type: the type re-sends the sheet.
const TabRow kTypes[] = {
    {OBJECT_PROPERTY_ID_FORCE_OBJECT_TYPE, 0, false, false, ResolveItself, typeItems,
     TriggerNodeRows::itemOf<readType>, ForceObjectTypeLocal, writeType, true, nullptr},
};

const ToggleRow kSwitches[] = {
    {OBJECT_PROPERTY_ID_FORCE_OBJECT_ENABLED, 0, true, true, ResolveItself, readEnabled, writeEnabled, nullptr,
     nullptr, false},
    {OBJECT_PROPERTY_ID_FORCE_OBJECT_INVERTED, 0, true, false, ResolveItself, readInverted, writeInverted, nullptr,
     nullptr, false},
};

kz::BaseObject* readTarget(const kz::BaseObject* object)
{
    const ForceObjectRecord* record = ForceObjectRows::forceOf(object);
    return record != nullptr ? record->getTarget() : nullptr;
}

void writeTarget(kz::BaseObject* object, kz::BaseObject* target)
{
    // Stored whatever the current type is; the type is not consulted here.
    if (ForceObjectRecord* record = ForceObjectRows::forceOf(object))
        record->setTarget(target);
}

const RecordRows::PickerRow kTargets[] = {
    {OBJECT_PROPERTY_ID_FORCE_OBJECT_TARGET, 0, readTarget, writeTarget, false},
};

} // namespace force_object_rows

// Goes from the current track to its force manager to the record. A gap at any step gives null, so
// callers test the result. The const_cast lets const readers and writers share this lookup.
ForceObjectRecord* ForceObjectRows::forceOf(const kz::BaseObject* object)
{
    Track* track = PropertyProtocol::currentTrack();
    ForceObjectManager* forces = track != nullptr ? track->getForceObjectManager() : nullptr;
    return forces != nullptr ? forces->findForce(const_cast<kz::BaseObject*>(object)) : nullptr;
}

void ForceObjectRows::registerRows()
{
    using namespace force_object_rows;
    // The tables are template arguments, so they need static storage. Toggles share the float
    // registration with sliders.
    TriggerNodeRows::registerFloatRows<kAmounts>();
    TriggerNodeRows::registerIntRows<kTypes>();
    TriggerNodeRows::registerFloatRows<kSwitches>();
    RecordRows::registerPickerRows<kTargets>();
}
