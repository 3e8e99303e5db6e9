/*
 * Shows and writes the settings of the selected cameras in the editor. Small getters and setters
 * convert between a camera's own units and the whole numbers of the rows; readCamera, writeCamera
 * and their counterparts for default cameras turn them into functions on plain objects, which find
 * the camera at each call and do nothing without one. The tables join these functions with pages,
 * limits and defaults, and registerRows hands the tables to the property registry. No camera is
 * remembered here: each lookup goes through the current track's camera manager.
 */
#include "Source/gameplay/Editor/Properties/tCameraRows.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/Editor/Properties/tColorPropertyRows.h"
#include "Source/gameplay/Editor/Properties/tRecordRows.h"
#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/camera/tCameraObject.h"
#include "Source/gameplay/camera/tCameraObjectDefault.h"
#include "Source/gameplay/camera/tCameraObjectManager.h"
#include "Source/gameplay/track/tTrack.h"

#include <string>

namespace camera_rows {

using PropertyProtocol::kRadiansToDegrees;
using PropertyProtocol::kDegreesToRadians;
using PropertyProtocol::ColorRow;
using PropertyProtocol::ResolveItself;
using PropertyProtocol::SetterForm;
using PropertyProtocol::SliderRow;
using PropertyProtocol::TabRow;
using PropertyProtocol::ToggleRow;
using RecordRows::PickerRow;
using TriggerNodeRows::clampItem;
using TriggerNodeRows::itemOf;

constexpr int32_t kMainPage = 0;
constexpr int32_t kAdvancedPage = 21;

// Turns a fraction into whole hundredths, 0.05 into 5. The range uses it too, where the result is
// hundredths of a metre.
int32_t percentOf(float value)
{
    return GameUtils::roundToInt(value * 100.0f);
}

// ---- Every camera ----
template <typename Value, Value (*Field)(const CameraObject&)>
Value readCamera(const kz::BaseObject* object)
{
    const CameraObject* camera = CameraRows::cameraOf(object);
    return camera != nullptr ? Field(*camera) : Value();
}
// The writing counterpart: an object without a camera is skipped, so a setter may rely on a valid
// reference.
template <typename Value, void (*Field)(CameraObject&, Value)>
void writeCamera(kz::BaseObject* object, Value value)
{
    if (CameraObject* camera = CameraRows::cameraOf(object))
        Field(*camera, value);
}

bool enabledOf(const CameraObject& camera)
{
    return camera.isEnabled();
}
void setEnabled(CameraObject& camera, bool on)
{
    camera.setEnabled(on);
}
// Compares addresses, so at most one camera of the track answers true. Without a manager the
// answer is false.
bool isUserDefault(const CameraObject& camera)
{
    const CameraObjectManager* cameras = CameraRows::manager();
    return cameras != nullptr && cameras->getUserDefaultCamera() == &camera;
}

int32_t typeOf(const CameraObject& camera)
{
    return static_cast<int32_t>(camera.getType());
}
void setType(CameraObject& camera, int32_t itemId)
{
    // The bounds 0 and 2 are the ids offered by typeItems. They are applied before the cast, since
    // a negative id would turn into a huge unsigned number.
    camera.setType(static_cast<uint32_t>(clampItem(itemId, 0, 2)));
}
int32_t targetTypeOf(const CameraObject& camera)
{
    return static_cast<int32_t>(camera.getTargetType());
}
// Stored as it comes (the camera updates its view): the support table shows the target picker
// only for type 1.
void setTargetType(CameraObject& camera, int32_t itemId)
{
    camera.setTargetType(static_cast<uint32_t>(itemId));
}
int32_t postEffectOf(const CameraObject& camera)
{
    return static_cast<int32_t>(camera.getPostEffect());
}
void setPostEffect(CameraObject& camera, int32_t itemId)
{
    // The last valid id is one below the count, matching the ids that postEffectItems hands out.
    camera.setPostEffect(static_cast<uint32_t>(clampItem(itemId, 0, CameraObject::kPostEffectCount - 1)));
}

// Read in hundredths of a metre: a range of 20 m shows as 2000, the row's default.
int32_t rangeOf(const CameraObject& camera)
{
    return percentOf(camera.getRange());
}
// Passes the value on unscaled, unlike the percent setters, because it takes metres and not the
// hundredths that rangeOf returns.
void setRange(CameraObject& camera, float metres)
{
    camera.setRange(metres, true);
}
// The camera keeps radians and the row whole degrees: 1.0 rad is 57.3 degrees and shows as 57.
// Writing 57 back gives about 0.995 rad, so the rounding is not undone.
int32_t fovOf(const CameraObject& camera)
{
    return GameUtils::roundToInt(camera.getFov() * kRadiansToDegrees);
}
void setFov(CameraObject& camera, float degrees)
{
    camera.setFov(degrees * kDegreesToRadians, true);
}
int32_t exposureOf(const CameraObject& camera)
{
    return percentOf(camera.getExposure());
}
void setExposure(CameraObject& camera, float percent)
{
    camera.setExposure(percent * 0.01f);
}
// The row runs from -100 to 100, so the stored factor may be negative, down to -1.0.
int32_t factorOf(const CameraObject& camera)
{
    return percentOf(camera.getInterpolationFactor());
}
void setFactor(CameraObject& camera, float percent)
{
    camera.setInterpolationFactor(percent * 0.01f);
}
// The editor shows the second factor's complement.
int32_t secondFactorOf(const CameraObject& camera)
{
    // A stored 0.25 shows as 75, and setSecondFactor turns 75 back into 0.25. The two must stay
    // mirror images, or the value would jump each time it is shown and written. The row's default
    // 0 therefore stands for a stored 1.0.
    return GameUtils::roundToInt(100.0f - camera.getInterpolationFactor2() * 100.0f);
}
void setSecondFactor(CameraObject& camera, float percent)
{
    camera.setInterpolationFactor2(1.0f - percent * 0.01f);
}

// ---- The default cameras only ----
template <typename Value, Value (*Field)(const CameraObjectDefault&)>
Value readDefault(const kz::BaseObject* object)
{
    const CameraObjectDefault* camera = CameraRows::defaultCameraOf(object);
    return camera != nullptr ? Field(*camera) : Value();
}
// Cameras of another kind in a mixed selection are left as they are.
template <typename Value, void (*Field)(CameraObjectDefault&, Value)>
void writeDefault(kz::BaseObject* object, Value value)
{
    if (CameraObjectDefault* camera = CameraRows::defaultCameraOf(object))
        Field(*camera, value);
}

bool assistedOf(const CameraObjectDefault& camera)
{
    return camera.isAssisted();
}
void setAssisted(CameraObjectDefault& camera, bool on)
{
    camera.setAssisted(on);
}
int32_t relativeTypeOf(const CameraObjectDefault& camera)
{
    return static_cast<int32_t>(camera.getRelativeObjectType());
}
void setRelativeType(CameraObjectDefault& camera, int32_t itemId)
{
    // Stored without a limit, like the target type; the ids offered by relativeItems are 0 and 1.
    camera.setRelativeObjectType(static_cast<uint32_t>(itemId));
}
int32_t positionBehaviourOf(const CameraObjectDefault& camera)
{
    return static_cast<int32_t>(camera.getPositionBehaviour());
}
void setPositionBehaviour(CameraObjectDefault& camera, int32_t itemId)
{
    // The bounds are the four ids of behaviourItems, which the position and the target row share;
    // a new behaviour needs both setters widened.
    camera.setPositionBehaviour(static_cast<uint32_t>(clampItem(itemId, 0, 3)));
}
int32_t targetBehaviourOf(const CameraObjectDefault& camera)
{
    return static_cast<int32_t>(camera.getTargetBehaviour());
}
void setTargetBehaviour(CameraObjectDefault& camera, int32_t itemId)
{
    camera.setTargetBehaviour(static_cast<uint32_t>(clampItem(itemId, 0, 3)));
}
int32_t positionRateOf(const CameraObjectDefault& camera)
{
    return percentOf(camera.getPositionInterpolation());
}
void setPositionRate(CameraObjectDefault& camera, float percent)
{
    // The row's limits 1 and 100 give 0.01 to 1.0, so a rate written through the slider does not
    // reach zero.
    camera.setPositionInterpolation(percent * 0.01f);
}
int32_t targetRateOf(const CameraObjectDefault& camera)
{
    return percentOf(camera.getTargetInterpolation());
}
void setTargetRate(CameraObjectDefault& camera, float percent)
{
    camera.setTargetInterpolation(percent * 0.01f);
}

// ---- Tab items ----
void relativeItems(const ObjectGroup&, std::vector<PropertyTabItem>& items)
{
    // In this and the following lists the number is the value the camera stores and the text only
    // its label, so the order may change but the numbers may not.
    TriggerNodeRows::addItems(items, {{0, "TRACK_PROPERTIES_MENU_GAMEMODE_GAMECHARACTER_BUTTON"}, {1, "EP_OBJECT"}});
}
void behaviourItems(const ObjectGroup&, std::vector<PropertyTabItem>& items)
{
    TriggerNodeRows::addItems(
        items, {{0, "EP_DRIVING_LINE"}, {1, "EP_GLUE_TO_TARGET"}, {2, "EP_KEEP_POSITION"}, {3, "EP_STATIC"}});
}
void typeItems(const ObjectGroup&, std::vector<PropertyTabItem>& items)
{
    TriggerNodeRows::addItems(items, {{0, "EP_INTERPOLATE"}, {1, "EP_CUT"}, {2, "EP_CUT_AND_INTERPOLATE"}});
}
void targetTypeItems(const ObjectGroup&, std::vector<PropertyTabItem>& items)
{
    TriggerNodeRows::addItems(items, {{0, "EP_NONE"}, {1, "EP_OBJECT"}});
}
// "EP_POST_EFFECT0" to "EP_POST_EFFECT23".
void postEffectItems(const ObjectGroup&, std::vector<PropertyTabItem>& items)
{
    for (int32_t i = 0; i < CameraObject::kPostEffectCount; ++i)
        items.push_back({i, ObjectProperty::localizedText(("EP_POST_EFFECT" + std::to_string(i)).c_str())});
}

// ---- Defaults: the class's for the look, fixed for the rest ----
int32_t defaultOf(ObjectGroup& group, int32_t propertyId)
{
    // Only the first member is asked, so in a mixed group its class decides the defaults of field
    // of view, exposure and post effect.
    const CameraObject* camera = CameraRows::cameraOf(group.getFirstMember());
    switch (propertyId) {
    case OBJECT_PROPERTY_ID_CAMERA_OBJECT_FOV:
        // The fallback 57 is the default that kNumbers gives for this row, as 1.0 below becomes
        // its 100 for exposure.
        return camera != nullptr ? GameUtils::roundToInt(camera->getDefaultFov() * kRadiansToDegrees) : 57;
    case OBJECT_PROPERTY_ID_CAMERA_OBJECT_EXPOSURE:
        return percentOf(camera != nullptr ? camera->getDefaultExposure() : 1.0f);
    case OBJECT_PROPERTY_ID_CAMERA_OBJECT_POST_EFFECT:
        return camera != nullptr ? static_cast<int32_t>(camera->getDefaultPostEffect()) : 0;
    case OBJECT_PROPERTY_ID_CAMERA_OBJECT_ENABLED:
    case OBJECT_PROPERTY_ID_CAMERA_OBJECT_ASSISTED:
        return 1;
    case OBJECT_PROPERTY_ID_CAMERA_OBJECT_POSITION_INTERPOLATION:
        // This and the fixed numbers below are in row units and repeat the defaults in kNumbers: 5
        // means a rate of 0.05, 100 a factor of 1.0 and 2000 a range of 20 m. A change has to be
        // made in both places.
        return 5;
    case OBJECT_PROPERTY_ID_CAMERA_OBJECT_TARGET_INTERPOLATION:
        return 9;
    case OBJECT_PROPERTY_ID_CAMERA_OBJECT_INTERPOLATION_FACTOR:
        return 100;
    case OBJECT_PROPERTY_ID_CAMERA_OBJECT_RANGE:
        return 2000;
    default:
        // Covers the rows that start at their first item or switched off, and the second factor,
        // whose 0 is the complement of 1.0.
        return 0;
    }
}

// Use as default: the member's camera becomes the user default camera (the last member wins);
// cleared, it stops being it, while another camera chosen as the user default stays.
void writeUseAsDefault(kz::BaseObject* object, bool on)
{
    CameraObjectManager* cameras = CameraRows::manager();
    CameraObject* camera = CameraRows::cameraOf(object);
    if (cameras == nullptr || camera == nullptr)
        return;
    // Called per member, so with several cameras selected each call replaces the choice of the one
    // before.
    if (on)
        cameras->setUserDefaultCamera(camera);
    else if (cameras->getUserDefaultCamera() == camera || cameras->getUserDefaultCamera() == nullptr)
        cameras->setUserDefaultCamera(nullptr);
}

// Assisted reads through readDefault since only default cameras have it. Use as default has a
// writer of its own because the choice is kept by the manager and not in the camera.
const ToggleRow kToggles[] = {
    {OBJECT_PROPERTY_ID_CAMERA_OBJECT_ENABLED, kMainPage, true, true, ResolveItself,
     readCamera<bool, enabledOf>, writeCamera<bool, setEnabled>, nullptr, nullptr, false},
    {OBJECT_PROPERTY_ID_CAMERA_OBJECT_ASSISTED, kAdvancedPage, true, true, ResolveItself,
     readDefault<bool, assistedOf>, writeDefault<bool, setAssisted>, nullptr, nullptr, false},
    {OBJECT_PROPERTY_ID_CAMERA_OBJECT_USE_AS_DEFAULT, kAdvancedPage, true, false, ResolveItself,
     readCamera<bool, isUserDefault>, writeUseAsDefault, nullptr, nullptr, false},
};

// The readers return plain numbers, which itemOf adapts to the tab rows. The writers take the
// item's id as int32_t, so this table is registered with the integer rows.
const TabRow kTabs[] = {
    {OBJECT_PROPERTY_ID_CAMERA_OBJECT_RELATIVE_OBJECT_TYPE, kAdvancedPage, false, true, ResolveItself, relativeItems,
     itemOf<readDefault<int32_t, relativeTypeOf>>, 0, writeDefault<int32_t, setRelativeType>, true, nullptr},
    {OBJECT_PROPERTY_ID_CAMERA_OBJECT_POSITION_BEHAVIOUR, kAdvancedPage, true, true, ResolveItself, behaviourItems,
     itemOf<readDefault<int32_t, positionBehaviourOf>>, 0, writeDefault<int32_t, setPositionBehaviour>, false, nullptr},
    {OBJECT_PROPERTY_ID_CAMERA_OBJECT_TARGET_BEHAVIOUR, kAdvancedPage, true, true, ResolveItself, behaviourItems,
     itemOf<readDefault<int32_t, targetBehaviourOf>>, 0, writeDefault<int32_t, setTargetBehaviour>, false, nullptr},
    {OBJECT_PROPERTY_ID_CAMERA_OBJECT_TYPE, kMainPage, true, true, ResolveItself, typeItems,
     itemOf<readCamera<int32_t, typeOf>>, 0, writeCamera<int32_t, setType>, false, nullptr},
    {OBJECT_PROPERTY_ID_CAMERA_OBJECT_TARGET_TYPE, kAdvancedPage, false, true, ResolveItself, targetTypeItems,
     itemOf<readCamera<int32_t, targetTypeOf>>, 0, writeCamera<int32_t, setTargetType>, true, nullptr},
    {OBJECT_PROPERTY_ID_CAMERA_OBJECT_POST_EFFECT, kAdvancedPage, true, true, ResolveItself, postEffectItems,
     itemOf<readCamera<int32_t, postEffectOf>>, 0, writeCamera<int32_t, setPostEffect>, false, nullptr},
};

// Limits and defaults are in the units the readers return, not in those the camera stores: the
// range row's 10 to 100000 means 0.1 m to 1000 m. The readers give int32_t but the writers take
// float, so a written value need not be whole.
const SliderRow kNumbers[] = {
    {OBJECT_PROPERTY_ID_CAMERA_OBJECT_POSITION_INTERPOLATION, kAdvancedPage, false, true, ResolveItself, 1, 100, 1, 5,
     ObjectProperty::UnitPlain, readDefault<int32_t, positionRateOf>, SetterForm::Clamped,
     writeDefault<float, setPositionRate>, false},
    {OBJECT_PROPERTY_ID_CAMERA_OBJECT_TARGET_INTERPOLATION, kAdvancedPage, false, true, ResolveItself, 1, 100, 1, 9,
     ObjectProperty::UnitPlain, readDefault<int32_t, targetRateOf>, SetterForm::Clamped,
     writeDefault<float, setTargetRate>, false},
    {OBJECT_PROPERTY_ID_CAMERA_OBJECT_INTERPOLATION_FACTOR, kAdvancedPage, false, true, ResolveItself, -100, 100, 1,
     100, ObjectProperty::UnitPlain, readCamera<int32_t, factorOf>, SetterForm::Clamped,
     writeCamera<float, setFactor>, false},
    {OBJECT_PROPERTY_ID_CAMERA_OBJECT_INTERPOLATION_FACTOR2, kAdvancedPage, false, true, ResolveItself, 0, 100, 1, 0,
     ObjectProperty::UnitPlain, readCamera<int32_t, secondFactorOf>, SetterForm::Clamped,
     writeCamera<float, setSecondFactor>, false},
    {OBJECT_PROPERTY_ID_CAMERA_OBJECT_RANGE, kMainPage, true, true, ResolveItself, 10, 100000, 1, 2000,
     ObjectProperty::UnitLength, readCamera<int32_t, rangeOf>, SetterForm::Clamped, writeCamera<float, setRange>,
     false},
    {OBJECT_PROPERTY_ID_CAMERA_OBJECT_FOV, kMainPage, false, true, ResolveItself, 10, 120, 1, 57,
     ObjectProperty::UnitPlain, readCamera<int32_t, fovOf>, SetterForm::Clamped, writeCamera<float, setFov>, false},
    {OBJECT_PROPERTY_ID_CAMERA_OBJECT_EXPOSURE, kAdvancedPage, false, true, ResolveItself, 0, 500, 1, 100,
     ObjectProperty::UnitPlain, readCamera<int32_t, exposureOf>, SetterForm::Clamped,
     writeCamera<float, setExposure>, false},
};

// ---- Pickers ----
kz::BaseObject* relativeObjectOf(const kz::BaseObject* object)
{
    // Null stands both for an object that is no default camera and for a default camera without a
    // reference.
    const CameraObjectDefault* camera = CameraRows::defaultCameraOf(object);
    return camera != nullptr ? camera->getRelativeObject() : nullptr;
}
// The default camera takes its offsets again from the new reference.
void writeRelativeObject(kz::BaseObject* member, kz::BaseObject* object)
{
    if (CameraObjectDefault* camera = CameraRows::defaultCameraOf(member))
        camera->setRelativeObject(object);
}
kz::BaseObject* targetObjectOf(const kz::BaseObject* object)
{
    const CameraObject* camera = CameraRows::cameraOf(object);
    return camera != nullptr ? camera->getTargetObject() : nullptr;
}
// Any camera can have a target object, so this goes through cameraOf, while the relative object is
// limited to default cameras.
void writeTargetObject(kz::BaseObject* member, kz::BaseObject* object)
{
    if (CameraObject* camera = CameraRows::cameraOf(member))
        camera->setTargetObject(object, true);
}

// The first function of a row reads the linked object and the second stores the picked one. The
// matching type tabs, relative object type and target type, are separate rows in kTabs.
const PickerRow kPickers[] = {
    {OBJECT_PROPERTY_ID_CAMERA_OBJECT_RELATIVE_OBJECT, kAdvancedPage, relativeObjectOf, writeRelativeObject, false},
    {OBJECT_PROPERTY_ID_CAMERA_OBJECT_TARGET_OBJECT, kAdvancedPage, targetObjectOf, writeTargetObject, false},
};

// ---- Tint ----
kz::Color tintOf(const kz::BaseObject* object)
{
    const CameraObject* camera = CameraRows::cameraOf(object);
    // White when there is no camera, so the row still has a colour to show.
    return camera != nullptr ? camera->getColorTint() : kz::Color(1.0f, 1.0f, 1.0f, 1.0f);
}
void readTint(kz::BaseObject* object, std::vector<ColorSet>& sets)
{
    ColorPropertyRows::addSingleColor(sets, tintOf(object));
}
bool sameTint(kz::BaseObject* object, std::vector<ColorSet>& sets)
{
    // Reads through tintOf like readTint, so showing and comparing cannot disagree about an object
    // without a camera.
    return ColorPropertyRows::isSingleColor(sets, tintOf(object));
}
void writeTint(kz::BaseObject* object, const ObjectColorList& colors)
{
    kz::Color tint;
    CameraObject* camera = CameraRows::cameraOf(object);
    // Both are needed before anything is written: a camera, and a first colour in the list.
    // Otherwise the old tint stays.
    if (camera != nullptr && RecordRows::firstColorOf(colors, tint))
        camera->setColorTint(tint);
}

// Unlike the building colour this row has its writer, since a tint belongs to one camera and can
// be set member by member.
const ColorRow kTint = {OBJECT_PROPERTY_ID_CAMERA_OBJECT_COLOR_TINT, kAdvancedPage, ResolveItself, readTint, sameTint,
                        writeTint};

ObjectProperty* buildTint(ObjectGroup& group, int32_t)
{
    return PropertyProtocol::buildColor(group, kTint);
}
void applyTint(ObjectGroup& group, int32_t, const ObjectColorList& colors)
{
    PropertyProtocol::applyColor(group, kTint, colors);
}

} // namespace camera_rows

CameraObjectManager* CameraRows::manager()
{
    // Asked for at each call, so the rows follow a change of track; without a track there is no
    // manager and the lookups below return null.
    Track* track = PropertyProtocol::currentTrack();
    return track != nullptr ? track->getCameraObjectManager() : nullptr;
}

CameraObject* CameraRows::cameraOf(const kz::BaseObject* object)
{
    CameraObjectManager* cameras = manager();
    return cameras != nullptr ? cameras->findCamera(const_cast<kz::BaseObject*>(object)) : nullptr;
}

CameraObjectDefault* CameraRows::defaultCameraOf(const kz::BaseObject* object)
{
    CameraObjectManager* cameras = manager();
    // Null also for a camera that is not a default one, which is what keeps the default-only rows
    // away from the others.
    return cameras != nullptr ? cameras->findDefaultCamera(const_cast<kz::BaseObject*>(object)) : nullptr;
}

void CameraRows::registerRows()
{
    // Toggles are registered with the float rows, like the sliders, and tabs with the integer
    // rows. The same defaultOf serves all three tables, so it must know each of their ids or let
    // it fall to 0. The pickers take no default, and the tint is bound by hand because it is a
    // single colour row.
    RecordRows::registerFloatRows<camera_rows::kToggles, camera_rows::defaultOf>();
    RecordRows::registerIntRows<camera_rows::kTabs, camera_rows::defaultOf>();
    RecordRows::registerFloatRows<camera_rows::kNumbers, camera_rows::defaultOf>();
    RecordRows::registerPickerRows<camera_rows::kPickers>();
    ObjectPropertyRegistry::registerBuilder(OBJECT_PROPERTY_ID_CAMERA_OBJECT_COLOR_TINT, camera_rows::buildTint);
    ObjectPropertyRegistry::registerColorSetter(OBJECT_PROPERTY_ID_CAMERA_OBJECT_COLOR_TINT, camera_rows::applyTint);
}
