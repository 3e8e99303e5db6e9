/*
 * Connects a camera's depth-of-field settings to rows on one editor page. Readers and writers
 * first look up the camera of the object; without one, reading gives off, 0 or null and writing
 * does nothing. The tables describe the rows, while their defaults come from defaultOf, which asks
 * the camera of the group's first member. registerRows joins the two.
 */
#include "Source/gameplay/Editor/Properties/tDepthOfFieldRows.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/Editor/Properties/tCameraRows.h"
#include "Source/gameplay/Editor/Properties/tRecordRows.h"
#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/camera/tCameraObject.h"

namespace depth_of_field_rows {

using PropertyProtocol::ResolveItself;
using PropertyProtocol::SetterForm;
using PropertyProtocol::SliderRow;
using PropertyProtocol::TabRow;
using PropertyProtocol::ToggleRow;
using RecordRows::PickerRow;

constexpr int32_t kFocusPage = 22;
// Has to equal the last item id in focusItems, since writeFocusType clamps to it.
constexpr int32_t kFocusMaxType = 2;

// Rounds instead of truncating, so a blur set as 35 and stored as 0.35 reads back as 35 even if
// the float product falls slightly below it.
int32_t hundredthsOf(float value)
{
    return GameUtils::roundToInt(value * 100.0f);
}

bool readEnabled(const kz::BaseObject* object)
{
    const CameraObject* camera = CameraRows::cameraOf(object);
    return camera != nullptr && camera->isDofEnabled();
}
void writeEnabled(kz::BaseObject* object, bool on)
{
    if (CameraObject* camera = CameraRows::cameraOf(object))
        camera->setDofEnabled(on);
}

int32_t readFocusType(const kz::BaseObject* object)
{
    // Without a camera this gives 0, the code of the rider item.
    const CameraObject* camera = CameraRows::cameraOf(object);
    return camera != nullptr ? static_cast<int32_t>(camera->getDofFocusTargetType()) : 0;
}
void writeFocusType(kz::BaseObject* object, int32_t itemId)
{
    // Clamped while still signed: -1 becomes 0 and 3 becomes 2. Cast to unsigned first, -1 would
    // be a huge number.
    if (CameraObject* camera = CameraRows::cameraOf(object))
        camera->setDofFocusTargetType(static_cast<uint32_t>(TriggerNodeRows::clampItem(itemId, 0, kFocusMaxType)));
}
void focusItems(const ObjectGroup&, std::vector<PropertyTabItem>& items)
{
    // The item ids are the focus type codes that the camera stores, so they must not be renumbered
    // for display.
    TriggerNodeRows::addItems(items, {{0, "EP_RIDER"}, {1, "EP_OBJECT"}, {2, "EP_CUSTOM_VALUE"}});
}

// The three numbers show hundredths: the distance comes back in world units (unit 7), the blurs
// in hundredths, scaled here.
template <float (CameraObject::*Get)() const>
int32_t readHundredths(const kz::BaseObject* object)
{
    // Serves the distance and both blurs: a distance of 12.5 world units shows as 1250.
    const CameraObject* camera = CameraRows::cameraOf(object);
    return camera != nullptr ? hundredthsOf((camera->*Get)()) : 0;
}
// No scaling by 0.01 here, unlike writeBlur, because the distance already arrives in world units.
// Scaling it again would make it a hundred times too small.
void writeDistance(kz::BaseObject* object, float distance)
{
    if (CameraObject* camera = CameraRows::cameraOf(object))
        camera->setDofFocusDistance(distance);
}
// Undoes the scaling of readHundredths: 250 is stored as 2.5 and shown as 250 again.
template <void (CameraObject::*Set)(float)>
void writeBlur(kz::BaseObject* object, float hundredths)
{
    if (CameraObject* camera = CameraRows::cameraOf(object))
        (camera->*Set)(hundredths * 0.01f);
}

// The reference member's camera's default getters.
int32_t defaultOf(ObjectGroup& group, int32_t propertyId)
{
    // One camera answers for the whole group, even when the members' own values differ.
    const CameraObject* camera = CameraRows::cameraOf(group.getFirstMember());
    if (camera == nullptr)
        return 0;
    switch (propertyId) {
    case OBJECT_PROPERTY_ID_DOF:
        // A switch default is given as 1 or 0, because all rows share this integer form.
        return camera->getDefaultDofEnabled() ? 1 : 0;
    case OBJECT_PROPERTY_ID_DOF_FOCUS_TARGET_TYPE:
        return static_cast<int32_t>(camera->getDefaultFocusTargetType());
    case OBJECT_PROPERTY_ID_DOF_FOCUS_DISTANCE:
        return hundredthsOf(camera->getDefaultFocusDistance());
    case OBJECT_PROPERTY_ID_DOF_NEAR_BLUR:
        return hundredthsOf(camera->getDefaultNearBlur());
    // The far blur is handled by the default branch, so any id without a case gets its value. A
    // new row using defaultOf needs a case of its own.
    default:
        return hundredthsOf(camera->getDefaultFarBlur());
    }
}

const ToggleRow kToggles[] = {
    {OBJECT_PROPERTY_ID_DOF, kFocusPage, true, false, ResolveItself, readEnabled, writeEnabled, nullptr, nullptr,
     false},
};

// Another focus type shows the focus object or the distance in place of the other.
const TabRow kTabs[] = {
    {OBJECT_PROPERTY_ID_DOF_FOCUS_TARGET_TYPE, kFocusPage, true, true, ResolveItself, focusItems,
     TriggerNodeRows::itemOf<readFocusType>, 0, writeFocusType, true, nullptr},
};

// The bounds are in the shown hundredths: 20000 is a distance of 200 world units and 1000 is a
// blur of 10.
const SliderRow kNumbers[] = {
    {OBJECT_PROPERTY_ID_DOF_FOCUS_DISTANCE, kFocusPage, false, true, ResolveItself, 0, 20000, 1, 0,
     ObjectProperty::UnitLength, readHundredths<&CameraObject::getDofFocusDistance>, SetterForm::Clamped,
     writeDistance, false},
    {OBJECT_PROPERTY_ID_DOF_NEAR_BLUR, kFocusPage, false, true, ResolveItself, 0, 1000, 1, 0,
     ObjectProperty::UnitPlain, readHundredths<&CameraObject::getDofNearBlur>, SetterForm::Clamped,
     writeBlur<&CameraObject::setDofNearBlur>, false},
    {OBJECT_PROPERTY_ID_DOF_FAR_BLUR, kFocusPage, false, true, ResolveItself, 0, 1000, 1, 0,
     ObjectProperty::UnitPlain, readHundredths<&CameraObject::getDofFarBlur>, SetterForm::Clamped,
     writeBlur<&CameraObject::setDofFarBlur>, false},
};

kz::BaseObject* focusObjectOf(const kz::BaseObject* object)
{
    const CameraObject* camera = CameraRows::cameraOf(object);
    return camera != nullptr ? camera->getDofFocusObject() : nullptr;
}
// The first argument is the group member that owns the camera, the second the object to focus on,
// which goes to the camera without a test here.
void writeFocusObject(kz::BaseObject* member, kz::BaseObject* object)
{
    if (CameraObject* camera = CameraRows::cameraOf(member))
        camera->setDofFocusObject(object);
}

const PickerRow kPickers[] = {
    {OBJECT_PROPERTY_ID_DOF_FOCUS_TARGET_OBJECT, kFocusPage, focusObjectOf, writeFocusObject, false},
};

} // namespace depth_of_field_rows

void DepthOfFieldRows::registerRows()
{
    // The table and defaultOf are both template arguments, so each row is registered together with
    // its source of defaults. The picker table further down takes none.
    RecordRows::registerFloatRows<depth_of_field_rows::kToggles, depth_of_field_rows::defaultOf>();
    RecordRows::registerIntRows<depth_of_field_rows::kTabs, depth_of_field_rows::defaultOf>();
    RecordRows::registerFloatRows<depth_of_field_rows::kNumbers, depth_of_field_rows::defaultOf>();
    RecordRows::registerPickerRows<depth_of_field_rows::kPickers>();
}
