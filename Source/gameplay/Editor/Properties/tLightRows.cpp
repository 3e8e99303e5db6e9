/*
 * Reads and writes the lights found in an object's tree for the editor's light rows. Lights
 * collects them; the read side takes the first one through a small field function, while the write
 * side visits all of them through forEachLight. The same field functions run on the prototype of
 * the reference member to find a row's default, so shown values and defaults share units and
 * fallbacks. Changing the range also makes the track refresh the member's physics. Colour has its
 * own builder and setter, because it is registered apart from the tables.
 */
#include "Source/gameplay/Editor/Properties/tLightRows.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/Editor/Properties/tColorPropertyRows.h"
#include "Source/gameplay/Editor/Properties/tRecordRows.h"
#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/graphics/engine/kzLightObject.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/graphics/engine/scene/kzObjectList.h"

namespace light_rows {

using kz::graphics::engine::LightObject;
using PropertyProtocol::kRadiansToDegrees;
using PropertyProtocol::kDegreesToRadians;
using PropertyProtocol::ColorRow;
using PropertyProtocol::ResolveItself;
using PropertyProtocol::SetterForm;
using PropertyProtocol::SliderRow;
using PropertyProtocol::TabRow;
using PropertyProtocol::ToggleRow;

constexpr int32_t kLightPage = 17;
// Instance flag of the rigid bodies while the physics follows a new light range.
constexpr uint16_t kRefreshFlag = 0x80;
// These two are tab item ids as well as the values shadowOf returns, and writeShadow's comparison
// needs dynamic to be the higher one.
constexpr int32_t kShadowStatic = 0;
constexpr int32_t kShadowDynamic = 1;

// The lights of the object and its light descendants in tree order; mask 0 takes every variation.
struct Lights {
    Lights(const kz::BaseObject* object, uint32_t variationMask)
    {
        // Collecting is not a const method, hence the cast; the readers that pass const objects
        // change nothing through it. A null object leaves the list empty, which prototypeField
        // relies on when there is no prototype.
        if (object != nullptr)
            const_cast<kz::BaseObject*>(object)->collectObjectsOfKind(list, kz::OBJECT_TYPE_GRAPHICS,
                                                                      kz::OBJECT_TYPE_LIGHT, false, variationMask);
    }
    int32_t count() const { return list.getCount(); }
    // The unchecked cast holds because the constructor collects nothing but the light kind. The
    // index must be below count().
    LightObject* operator[](int32_t index) const { return static_cast<LightObject*>(list[index]); }
    const LightObject* first() const { return count() > 0 ? (*this)[0] : nullptr; }

    kz::ObjectList list;
};

// ---- What a row shows of a light; a member without lights shows what a light-less kind gives ----
int32_t enabledOf(const LightObject* light)
{
    // The flag is stored as a float, and any value other than 0 counts as on. No light also gives
    // 1.
    return light == nullptr || light->m_enabled != 0.0f ? 1 : 0;
}
int32_t shadowOf(const LightObject* light)
{
    return light == nullptr || light->m_dynamicShadow != 0 ? kShadowDynamic : kShadowStatic;
}
int32_t rangeOf(const LightObject* light)
{
    // The radius without scale is shown in hundredths: 2.5 gives 250. No light gives 0.
    return light != nullptr ? GameUtils::roundToInt(light->getRadiusWithoutScale() * 100.0f) : 0;
}
int32_t intensityOf(const LightObject* light)
{
    // Shown in tenths, so 1.5 gives 15; without a light the neutral 1.0 gives 10. writeIntensity
    // reverses this with the factor 0.1.
    return GameUtils::roundToInt((light != nullptr ? light->m_intensity : 1.0f) * 10.0f);
}
int32_t cutoffOf(const LightObject* light)
{
    // The light stores radians and the row shows whole degrees, so a quarter of pi gives 45.
    return light != nullptr ? GameUtils::roundToInt(light->m_cutoff * kRadiansToDegrees) : 0;
}

// Turns a field function into a reader with the signature the row tables need. The temporary list
// lasts until Field has returned its number, so nothing refers to it afterwards.
template <int32_t (*Field)(const LightObject*)>
int32_t readFirst(const kz::BaseObject* object)
{
    return Field(Lights(object, 0).first());
}
bool readEnabled(const kz::BaseObject* object)
{
    return readFirst<enabledOf>(object) != 0;
}
int32_t readShadowItem(const ObjectGroup&, const kz::BaseObject* object, const std::vector<PropertyTabItem>& items)
{
    return ObjectProperty::findTabItemIndex(items, readFirst<shadowOf>(object));
}

// The value of the row's field on the first light of the reference member's kind, in its variation.
int32_t prototypeField(ObjectGroup& group, int32_t (*field)(const LightObject*))
{
    const kz::BaseObject* reference = group.getFirstMember();
    const TrackObjectData* data = TrackObjectData::of(reference);
    // An object without track data or without an entry has no prototype; the field functions then
    // get null and return their light-less values.
    const kz::BaseObject* prototype =
        data != nullptr && data->entry != nullptr ? data->entry->getPrototypeObject() : nullptr;
    // The reference member's variation acts as the mask, so a kind whose variations carry
    // different lights gives the default of the matching one. A variation of 0 takes every light.
    return field(Lights(prototype, reference != nullptr ? reference->getVariation() : 0).first());
}

int32_t defaultOf(ObjectGroup& group, int32_t propertyId)
{
    switch (propertyId) {
    case OBJECT_PROPERTY_ID_LIGHT_ENABLED:
        return prototypeField(group, enabledOf);
    case OBJECT_PROPERTY_ID_LIGHT_SHADOW_TYPE:
        return prototypeField(group, shadowOf);
    case OBJECT_PROPERTY_ID_LIGHT_RANGE:
        return prototypeField(group, rangeOf);
    case OBJECT_PROPERTY_ID_LIGHT_INTENSITY:
        return prototypeField(group, intensityOf);
    // Cut-off has no case of its own; any id not named above ends here too, so a new row needs its
    // own case.
    default:
        return prototypeField(group, cutoffOf);
    }
}

// ---- Writers: every light of the member ----
template <typename Change>
void forEachLight(kz::BaseObject* object, Change&& change)
{
    // Mask 0 includes lights of variations other than the member's present one, so they all
    // receive the new setting.
    const Lights lights(object, 0);
    for (int32_t i = 0; i < lights.count(); ++i)
        change(*lights[i]);
}

void writeEnabled(kz::BaseObject* object, bool on)
{
    forEachLight(object, [on](LightObject& light) { light.setOn(on); });
}

void writeShadow(kz::BaseObject* object, int32_t itemId)
{
    // Item ids of 1 or more become 1 and the rest 0, so the light never holds another value.
    const uint8_t dynamic = itemId >= kShadowDynamic ? 1 : 0;
    forEachLight(object, [dynamic](LightObject& light) { light.m_dynamicShadow = dynamic; });
}

// The physics of the member takes the new extent of its lights: its rigid bodies carry the
// refresh flag while the track rebuilds them. A member without lights is refreshed as well.
void refreshPhysics(kz::BaseObject* object)
{
    Track* track = PropertyProtocol::currentTrack();
    kz::ObjectList bodies;
    // Collected once and used for both loops, so the flag is taken off the same bodies it was put
    // on.
    object->collectObjectsOfKind(bodies, kz::OBJECT_TYPE_PHYSICS, kz::OBJECT_TYPE_BULLET, false, 0);
    for (int32_t i = 0; i < bodies.getCount(); ++i)
        bodies[i]->addFlag(kRefreshFlag);
    // The flag has to be set before this call and cleared after it, since it marks the bodies only
    // while the refresh runs. Without a track the flag is set and cleared with no refresh between.
    if (track != nullptr)
        track->refreshObjectPhysics(object);
    for (int32_t i = 0; i < bodies.getCount(); ++i)
        bodies[i]->removeFlag(kRefreshFlag);
}

void writeRange(kz::BaseObject* object, float range)
{
    forEachLight(object, [range](LightObject& light) { light.setRadius(range); });
    // Must come after the loop, so that the physics sees the new radii, and runs once per member
    // rather than once per light.
    refreshPhysics(object);
}

void writeIntensity(kz::BaseObject* object, float tenths)
{
    forEachLight(object, [tenths](LightObject& light) { light.m_intensity = tenths * 0.1f; });
}

void writeCutoff(kz::BaseObject* object, float degrees)
{
    forEachLight(object, [degrees](LightObject& light) { light.m_cutoff = degrees * kDegreesToRadians; });
}

void shadowItems(const ObjectGroup&, std::vector<PropertyTabItem>& items)
{
    TriggerNodeRows::addItems(items, {{kShadowStatic, "EP_STATIC"}, {kShadowDynamic, "EP_DYNAMIC"}});
}

const ToggleRow kToggles[] = {
    {OBJECT_PROPERTY_ID_LIGHT_ENABLED, kLightPage, true, true, ResolveItself, readEnabled, writeEnabled, nullptr,
     nullptr, false},
};

const TabRow kTabs[] = {
    {OBJECT_PROPERTY_ID_LIGHT_SHADOW_TYPE, kLightPage, true, true, ResolveItself, shadowItems, readShadowItem,
     kShadowDynamic, writeShadow, false, nullptr},
};

// The units differ by row. For intensity and cut-off the writer converts from the shown number
// itself, while writeRange passes its value to setRadius as it comes, although rangeOf reports
// hundredths.
const SliderRow kNumbers[] = {
    {OBJECT_PROPERTY_ID_LIGHT_RANGE, kLightPage, true, true, ResolveItself, 0, 5000, 1, 0, ObjectProperty::UnitLength,
     readFirst<rangeOf>, SetterForm::Clamped, writeRange, false},
    {OBJECT_PROPERTY_ID_LIGHT_INTENSITY, kLightPage, false, true, ResolveItself, 0, 500, 1, 0,
     ObjectProperty::UnitPlain, readFirst<intensityOf>, SetterForm::Clamped, writeIntensity, false},
    {OBJECT_PROPERTY_ID_LIGHT_CUTOFF, kLightPage, false, true, ResolveItself, 0, 90, 1, 0, ObjectProperty::UnitPlain,
     readFirst<cutoffOf>, SetterForm::Clamped, writeCutoff, false},
};

// ---- Colour: the first light's first colour ----
kz::Color colorOf(const kz::BaseObject* object)
{
    const LightObject* light = Lights(object, 0).first();
    // A member without lights counts as opaque white, both when colours are gathered and when they
    // are compared.
    return light != nullptr ? light->getColor(0) : kz::Color(1.0f, 1.0f, 1.0f, 1.0f);
}
void readColor(kz::BaseObject* object, std::vector<ColorSet>& sets)
{
    ColorPropertyRows::addSingleColor(sets, colorOf(object));
}
bool sameColor(kz::BaseObject* object, std::vector<ColorSet>& sets)
{
    return ColorPropertyRows::isSingleColor(sets, colorOf(object));
}
void writeColor(kz::BaseObject* object, const ObjectColorList& colors)
{
    kz::Color color;
    // When the list yields no colour, the lights keep the ones they have. Only colour slot 0 is
    // written.
    if (RecordRows::firstColorOf(colors, color))
        forEachLight(object, [&color](LightObject& light) { light.setColor(0, color); });
}

const ColorRow kColor = {OBJECT_PROPERTY_ID_LIGHT_COLOR, kLightPage, ResolveItself, readColor, sameColor, writeColor};

ObjectProperty* buildColor(ObjectGroup& group, int32_t)
{
    return PropertyProtocol::buildColor(group, kColor);
}
void applyColor(ObjectGroup& group, int32_t, const ObjectColorList& colors)
{
    PropertyProtocol::applyColor(group, kColor, colors);
}

} // namespace light_rows

void LightRows::registerRows()
{
    // Toggles and sliders take float values and tabs take ints, so the tables are registered
    // apart. defaultOf goes with all three, which is why it must know every id in them.
    RecordRows::registerFloatRows<light_rows::kToggles, light_rows::defaultOf>();
    RecordRows::registerIntRows<light_rows::kTabs, light_rows::defaultOf>();
    RecordRows::registerFloatRows<light_rows::kNumbers, light_rows::defaultOf>();
    ObjectPropertyRegistry::registerBuilder(OBJECT_PROPERTY_ID_LIGHT_COLOR, light_rows::buildColor);
    ObjectPropertyRegistry::registerColorSetter(OBJECT_PROPERTY_ID_LIGHT_COLOR, light_rows::applyColor);
}
