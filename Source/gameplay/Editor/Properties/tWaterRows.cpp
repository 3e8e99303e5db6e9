/*
 * Edits water through named shader parameters, which may sit on the object or on one of its parts.
 * Every read and write first goes through bind, which finds the parameter by the hash of its name;
 * readValues then copies the floats out, while writeMember changes a copy and stores it back
 * through the owner. Sliders show one component in hundredths and take their defaults from the
 * object's prototype. The wave height and the base colour share one parameter, so each writer must
 * leave the other's components as they were.
 */
#include "Source/gameplay/Editor/Properties/tWaterRows.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/GameUtils/tMaterialNames.h"
#include "Source/gameplay/Editor/Properties/tColorPropertyRows.h"
#include "Source/gameplay/Editor/Properties/tRecordRows.h"
#include "Source/gameplay/Editor/tObjectGroup.h"
#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzLogSink.h"
#include "kz/graphics/engine/scene/kzAnimationValueLink.h"
#include "kz/graphics/engine/kzMeshObject.h"
#include "kz/graphics/engine/kzObjectCollection.h"

#include <cstring>

namespace water_rows {

using kz::graphics::engine::AnimationValueLink;
using PropertyProtocol::ColorRow;
using PropertyProtocol::ResolveItself;
using PropertyProtocol::SetterForm;
using PropertyProtocol::SliderRow;

// The shader constants of a mesh's water layer are built again from its values after a change.
constexpr int32_t kWaterLayer = 4;

// The name is hashed for the lookup; components is the exact size writeMember demands before it
// writes.
struct Parameter {
    const char* name;
    int32_t components; // 1 for a float, 4 for a colour
};
// These objects also serve as template arguments and are told apart by address, so a copy of
// kBaseColor would not count as the base colour in colourOf or writeColour.
constexpr Parameter kBaseColor = {materialnames::kBaseColor, 4};
constexpr Parameter kSubstanceColor = {materialnames::kSubstanceColor, 4};
constexpr Parameter kSubstancePow = {materialnames::kSubstancePow, 1};
constexpr Parameter kSubstanceMul = {materialnames::kSubstanceMul, 1};
constexpr Parameter kRefraction = {materialnames::kRefraction, 1};
constexpr int32_t kWaveComponent = 3;

// The parameter on the object or on the first of its parts, depth first, that binds it.
bool bind(kz::BaseObject* object, const Parameter& parameter, AnimationValueLink& link)
{
    // defaultOf relies on this test: it passes null when the reference member has no prototype.
    if (object == nullptr)
        return false;
    const uint32_t hash = kz::hashString(parameter.name);
    kz::ObjectList all;
    object->collectObjects(all);
    for (int32_t i = 0; i < all.getCount(); ++i) {
        // The link is prepared again for each object, so a lookup that failed on one part does not
        // carry over to the next.
        link.prepare();
        // A match without data or of another type than float does not end the search; the callers
        // copy the data as floats, so later parts are tried instead.
        if (all[i]->findProperty(hash, link, 0) && link.m_data != nullptr &&
            link.m_valueType == AnimationValueLink::VALUE_TYPE_FLOAT)
            return true;
    }
    return false;
}

// The parameter's values (zeros past what it binds); false when the object does not have it.
bool readValues(kz::BaseObject* object, const Parameter& parameter, float (&values)[4])
{
    // The array is passed by reference, so sizeof covers all four floats. Clearing comes before
    // the lookup, so the values are zeros on failure too.
    std::memset(values, 0, sizeof values);
    AnimationValueLink link;
    if (!bind(object, parameter, link))
        return false;
    // Limits the copy to the array: a count of 6 copies 4 floats, and a negative count copies none
    // instead of turning into a huge size.
    const int32_t held = link.m_valueCount < 0 ? 0 : (link.m_valueCount > 4 ? 4 : link.m_valueCount);
    std::memcpy(values, link.m_data, static_cast<size_t>(held) * sizeof(float));
    return true;
}

// Writes the parameter of every member that binds it at the parameter's size; a binding of
// another size is skipped with a warning, a member without the parameter silently. change
// turns the current values into the new ones.
template <typename Change>
void writeMember(kz::BaseObject* member, const Parameter& parameter, Change change)
{
    // Only the first binding found is written; further parts with the same parameter keep their
    // values.
    AnimationValueLink link;
    if (!bind(member, parameter, link))
        return;
    // Stricter than readValues: a colour bound with 3 values can still be shown, but is not
    // written.
    if (link.m_valueCount != parameter.components) {
        KZ_LOG_WARNING("Water parameter \"%s\" holds %d values, not %d: left unchanged\n", parameter.name,
                       int(link.m_valueCount), int(parameter.components));
        return;
    }
    // Starting from the current values lets change set a single component and keep the rest.
    float values[4] = {};
    std::memcpy(values, link.m_data, static_cast<size_t>(parameter.components) * sizeof(float));
    change(values);
    // The owner may be a part rather than the member itself, so the write and the buffer release
    // both go to it. The size passed is in bytes: 16 for a colour, 4 for a single float.
    kz::BaseObject* owner = link.m_owner;
    owner->setPropertyData(link, values, parameter.components * static_cast<int32_t>(sizeof(float)));
    if (owner->getType() == kz::OBJECT_TYPE_GRAPHICS && owner->getSubType() == kz::OBJECT_TYPE_MESH)
        if (auto* mesh = dynamic_cast<kz::graphics::engine::MeshObject*>(owner))
            mesh->releaseConstantBuffers(kWaterLayer);
}

// ---- Sliders: the value in hundredths ----
template <const Parameter& P, int32_t Component>
int32_t readHundredths(const kz::BaseObject* object)
{
    // No initial values are needed, since readValues clears the array before anything else.
    float values[4];
    if (!readValues(const_cast<kz::BaseObject*>(object), P, values))
        return 0;
    return GameUtils::roundToInt(values[Component] * 100.0f);
}

template <const Parameter& P, int32_t Component>
void writeHundredths(kz::BaseObject* object, float hundredths)
{
    // Only one component changes: a wave height of 35 puts 0.35 into the base colour's fourth
    // component and leaves red, green and blue alone.
    const float value = hundredths * 0.01f;
    writeMember(object, P, [value](float(&values)[4]) { values[Component] = value; });
}

// Adds to the plain row what defaultOf needs to find a default: which parameter and component to
// read, and a fallback in hundredths, such as 46 for 0.46.
struct WaterSlider {
    SliderRow row;
    const Parameter& parameter;
    int32_t component;
    // Without the parameter on the prototype either.
    int32_t fallback;
};

// Fills in what the water sliders have in common. The default is 0 here because defaultOf is
// registered along with the rows.
constexpr SliderRow slider(int32_t id, int32_t max, int32_t (*read)(const kz::BaseObject*),
                           void (*write)(kz::BaseObject*, float))
{
    return {id, 0, false, true, ResolveItself, 0, max, 1, 0, ObjectProperty::UnitPlain, read, SetterForm::Clamped,
            write, false};
}

const WaterSlider kWaterSliders[] = {
    {slider(OBJECT_PROPERTY_ID_WATER_SUBSTANCE_POW, 200, readHundredths<kSubstancePow, 0>,
            writeHundredths<kSubstancePow, 0>),
     kSubstancePow, 0, 46},
    {slider(OBJECT_PROPERTY_ID_WATER_SUBSTANCE_MUL, 100, readHundredths<kSubstanceMul, 0>,
            writeHundredths<kSubstanceMul, 0>),
     kSubstanceMul, 0, 9},
    {slider(OBJECT_PROPERTY_ID_WATER_REFLECTION, 100, readHundredths<kRefraction, 0>,
            writeHundredths<kRefraction, 0>),
     kRefraction, 0, 100},
    {slider(OBJECT_PROPERTY_ID_WATER_WAVE_HEIGHT, 100, readHundredths<kBaseColor, kWaveComponent>,
            writeHundredths<kBaseColor, kWaveComponent>),
     kBaseColor, kWaveComponent, 20},
};

// Registration takes an array of plain rows, so they are copied out of kWaterSliders. A slider
// added there must be added here as well, and this array must stay below it.
const SliderRow kSliders[] = {kWaterSliders[0].row, kWaterSliders[1].row, kWaterSliders[2].row,
                              kWaterSliders[3].row};

// The prototype's value of the reference member, else the row's constant.
int32_t defaultOf(ObjectGroup& group, int32_t propertyId)
{
    const WaterSlider* found = nullptr;
    for (const WaterSlider& entry : kWaterSliders)
        if (entry.row.id == propertyId)
            found = &entry;
    if (found == nullptr)
        return 0;
    // The first member stands for the group; each missing link from it to the prototype ends in
    // null, which readValues reports as a failure, leading to the fallback.
    const auto& members = group.getMembers();
    const TrackObjectData* data = members.isEmpty() ? nullptr : TrackObjectData::of(members[0]);
    kz::BaseObject* prototype = data != nullptr && data->entry != nullptr ? data->entry->getPrototypeObject() : nullptr;
    float values[4];
    if (!readValues(prototype, found->parameter, values))
        return found->fallback;
    // Rounded as in readHundredths, so equal parameters give equal numbers for the default and the
    // shown value.
    return GameUtils::roundToInt(values[found->component] * 100.0f);
}

// ---- Colours: one slot, no binding ----
template <const Parameter& P>
kz::Color colourOf(kz::BaseObject* object)
{
    float values[4];
    if (!readValues(object, P, values))
        return kz::Color(0.0f, 0.0f, 0.0f, 0.0f);
    // The base colour's fourth component is the wave height, not an alpha.
    return kz::Color(values[0], values[1], values[2], &P == &kBaseColor ? 1.0f : values[3]);
}

template <const Parameter& P>
void readColour(kz::BaseObject* object, std::vector<ColorSet>& sets)
{
    ColorPropertyRows::addSingleColor(sets, colourOf<P>(object));
}

// Compares through the same colourOf as readColour, so the alpha of 1 put in for the base colour
// is on both sides and a differing wave height does not make colours differ.
template <const Parameter& P>
bool sameColour(kz::BaseObject* object, std::vector<ColorSet>& sets)
{
    return ColorPropertyRows::isSingleColor(sets, colourOf<P>(object));
}

// The base colour keeps its fourth component (the wave height); the substance colour takes all four.
template <const Parameter& P>
void writeColour(kz::BaseObject* object, const ObjectColorList& colors)
{
    kz::Color colour;
    // Without a first colour in the list the member stays as it is.
    if (!RecordRows::firstColorOf(colors, colour))
        return;
    // Capturing by reference is enough, because writeMember calls the function before it returns.
    writeMember(object, P, [&colour](float(&values)[4]) {
        values[0] = colour.r;
        values[1] = colour.g;
        values[2] = colour.b;
        if (&P != &kBaseColor)
            values[3] = colour.a;
    });
}

const ColorRow kColours[] = {
    {OBJECT_PROPERTY_ID_WATER_BASE_COLOR, 0, ResolveItself, readColour<kBaseColor>, sameColour<kBaseColor>,
     writeColour<kBaseColor>},
    {OBJECT_PROPERTY_ID_WATER_SUBSTANCE_COLOR, 0, ResolveItself, readColour<kSubstanceColor>,
     sameColour<kSubstanceColor>, writeColour<kSubstanceColor>},
};

// One builder serves both colours and picks the row by property id; an id outside kColours gives
// null, and applyColour ignores it.
ObjectProperty* buildColour(ObjectGroup& group, int32_t propertyId)
{
    const ColorRow* row = PropertyProtocol::findRowOf(kColours, propertyId);
    return row != nullptr ? PropertyProtocol::buildColor(group, *row) : nullptr;
}

void applyColour(ObjectGroup& group, int32_t propertyId, const ObjectColorList& colors)
{
    if (const ColorRow* row = PropertyProtocol::findRowOf(kColours, propertyId))
        PropertyProtocol::applyColor(group, *row, colors);
}

} // namespace water_rows

void WaterRows::registerRows()
{
    using namespace water_rows;
    RecordRows::registerFloatRows<kSliders, defaultOf>();
    // Colours need a builder and a colour setter each, so they are registered row by row; an entry
    // added to kColours is picked up here without further changes.
    for (const ColorRow& row : kColours) {
        ObjectPropertyRegistry::registerBuilder(row.id, buildColour);
        ObjectPropertyRegistry::registerColorSetter(row.id, applyColour);
    }
}
