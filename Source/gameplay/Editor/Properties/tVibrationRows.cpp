/*
 * Connects the rows of vibration objects to records that the current track's vibration manager
 * keeps, not to the objects themselves. Readers and writers both start from vibrationOf, which
 * finds the record for an object; without one, readers return a default and writers change
 * nothing. Motor speeds are fractions in the record and hundredths on the sliders. The tables at
 * the end bind these functions to property ids, and registerRows hands them over.
 */
#include "Source/gameplay/Editor/Properties/tVibrationRows.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/Editor/Properties/tTriggerNodeRows.h"
#include "Source/gameplay/Editor/tObjectGroup.h"
#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/managers/tVibrationObjectManager.h"
#include "Source/gameplay/track/tTrack.h"

namespace vibration_rows {

using PropertyProtocol::ResolveItself;
using PropertyProtocol::SetterForm;
using PropertyProtocol::SliderRow;
using PropertyProtocol::TabRow;
using PropertyProtocol::ToggleRow;

// Null when there is no current track, no manager or no record for the object. The cast is needed
// because readers hold a const object while findVibration takes a mutable one.
VibrationObjectRecord* vibrationOf(const kz::BaseObject* object)
{
    Track* track = PropertyProtocol::currentTrack();
    VibrationObjectManager* vibrations = track != nullptr ? track->getVibrationObjectManager() : nullptr;
    return vibrations != nullptr ? vibrations->findVibration(const_cast<kz::BaseObject*>(object)) : nullptr;
}

bool readEnabled(const kz::BaseObject* object)
{
    const VibrationObjectRecord* record = vibrationOf(object);
    return record == nullptr || record->isEnabled();
}

// A missing record is not created here, so the switch has no effect on such an object.
void writeEnabled(kz::BaseObject* object, bool on)
{
    if (VibrationObjectRecord* record = vibrationOf(object))
        record->setEnabled(on);
}

// The motor's speed in hundredths.
template <int32_t Motor>
int32_t readSpeed(const kz::BaseObject* object)
{
    const VibrationObjectRecord* record = vibrationOf(object);
    // A speed of 0.756 shows as 76; without a record 0.5 gives 50, the number both rows in kSpeeds
    // carry.
    return GameUtils::roundToInt((record != nullptr ? record->getMotorSpeed(Motor) : 0.5f) * 100.0f);
}

// The motor is fixed at compile time, so one template yields a separate function pointer for each
// row. A slider value of 75 is stored as 0.75.
template <int32_t Motor>
void writeSpeed(kz::BaseObject* object, float hundredths)
{
    if (VibrationObjectRecord* record = vibrationOf(object))
        record->setMotorSpeed(Motor, hundredths * 0.01f);
}

// The ids count from 0 and are the controller indices stored in the record, so reading and writing
// need no mapping.
void controllerItems(const ObjectGroup&, std::vector<PropertyTabItem>& items)
{
    TriggerNodeRows::addItems(items, {{0, "EP_MAIN"}, {1, "EP_SECOND"}, {2, "EP_THIRD"}, {3, "EP_FOURTH"}});
}

int32_t readController(const kz::BaseObject* object)
{
    const VibrationObjectRecord* record = vibrationOf(object);
    return record != nullptr ? record->getControllerIndex() : 0;
}

void writeController(kz::BaseObject* object, int32_t itemId)
{
    // The id goes through clampItem with the bounds 0 and kLastControllerIndex, so the record is
    // not handed the raw id.
    if (VibrationObjectRecord* record = vibrationOf(object))
        record->setControllerIndex(TriggerNodeRows::clampItem(itemId, 0, VibrationObjectRecord::kLastControllerIndex));
}

const ToggleRow kSwitches[] = {
    {OBJECT_PROPERTY_ID_VIBRATION_OBJECT_ENABLED, 0, true, true, ResolveItself, readEnabled, writeEnabled, nullptr,
     nullptr, false},
};

// The two rows differ only in property id and motor index; 0 to 100 covers speeds from 0 to 1.
const SliderRow kSpeeds[] = {
    {OBJECT_PROPERTY_ID_VIBRATION_OBJECT_LEFT_MOTOR_SPEED, 0, false, true, ResolveItself, 0, 100, 1, 50,
     ObjectProperty::UnitPlain, readSpeed<VibrationObjectRecord::kMotorLeft>, SetterForm::Clamped,
     writeSpeed<VibrationObjectRecord::kMotorLeft>, false},
    {OBJECT_PROPERTY_ID_VIBRATION_OBJECT_RIGHT_MOTOR_SPEED, 0, false, true, ResolveItself, 0, 100, 1, 50,
     ObjectProperty::UnitPlain, readSpeed<VibrationObjectRecord::kMotorRight>, SetterForm::Clamped,
     writeSpeed<VibrationObjectRecord::kMotorRight>, false},
};

const TabRow kControllers[] = {
    {OBJECT_PROPERTY_ID_VIBRATION_OBJECT_CONTROLLER_INDEX, 0, true, true, ResolveItself, controllerItems,
     TriggerNodeRows::itemOf<readController>, 0, writeController, false, nullptr},
};

} // namespace vibration_rows

void VibrationRows::registerRows()
{
    using namespace vibration_rows;
    TriggerNodeRows::registerFloatRows<kSwitches>();
    TriggerNodeRows::registerFloatRows<kSpeeds>();
    TriggerNodeRows::registerIntRows<kControllers>();
}
