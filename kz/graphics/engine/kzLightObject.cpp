/*
 * Holds the numbers and materials of a scene light and serves them three ways: findProperty()
 * binds floats by name hash, fillRenderLight() builds the renderer's entry, and write() and read()
 * store the light as a record. The members keep their unmultiplied values; the multipliers and
 * scales are applied only while an entry or a streak is being built. Each material is a counted
 * reference beside a library name: the ByName setters change both, the pointer setters only the
 * reference, and records carry only the names. read() has to take the fields in exactly the order
 * write() puts them.
 */
#include "kz/graphics/engine/kzLightObject.h"

#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/graphics/engine/scene/kzAnimationValueLink.h"
#include "kz/graphics/engine/kzLibraryMaterials.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/graphics/engine/kzRenderLight.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzShaderData.h"

#include <algorithm>

namespace kz::graphics::engine {

namespace {

// These tags are stored in records, so their values must stay as they are. write() emits 4, 2 and
// then 0; readBlocks() also accepts 1 and 3.
constexpr uint8_t kBlockEnd = 0;
constexpr uint8_t kBlockStreakAndExtra = 1;
constexpr uint8_t kBlockUpdateFlag = 2;
constexpr uint8_t kBlockStreak = 3;
constexpr uint8_t kBlockStreakAndSecond = 4;

// Direction and colours (15 floats), parameters and range (5 floats), light type.
constexpr int kFixedBytes = 20 * 4 + 4;

// read() gives this radius to a directional light, while getBoundingRadius() answers with the
// smaller constant below, so the two figures are independent of each other.
constexpr float kDirectionalRadius = 65535.0f;
constexpr float kDirectionalBoundingRadius = 10000.0f;
// Streak sizes in the material are in units of 1/25 of the entry's.
constexpr float kStreakSizeUnit = 25.0f;

// Streak parameters of the streak material besides "size".
constexpr uint32_t kStreakSecondSize = 0x6A2FA919;
constexpr uint32_t kStreakIntensity = 0x1B0ECBC2;
constexpr uint32_t kStreakValueA = 0x592FB1AF;
constexpr uint32_t kStreakValueB = 0x4A8E62F5;
constexpr uint32_t kStreakDoubled = 0x6F86F939;

// The bindable members: name hash, group and the member's place in its group.
enum Group : uint8_t { Direction, Color0, Color1, Color2, Parameters, Range, StreakScale, StreakIntensity, Radius };

// One bindable float: the group picks a start address in findProperty() and the index counts
// floats from there. The Group values are used as array indices, so their order must match the
// groups array in that method.
struct PropertyEntry {
    uint32_t m_hash;
    Group m_group;
    int8_t m_index;
};

constexpr PropertyEntry kProperties[] = {
    {0x17933F6F, Direction, 0},  {0x245101D7, Direction, 1},  {0x310EC43F, Direction, 2},
    {0x4B5B4E00, Color0, 0},     {0x371C8681, Color0, 1},     {0xB98BA030, Color0, 2},
    {0xA06EA553, Color0, 3},     {0xFDD9D1AF, Color1, 0},     {0xE99B0A30, Color1, 1},
    {0x6C0A23DF, Color1, 2},     {0x52ED2902, Color1, 3},     {0x2A74B889, Color2, 0},
    {0x2221A671, Color2, 1},     {0xA9FBE409, Color2, 2},     {0x91F456C1, Color2, 3},
    {0x43F774B1, Parameters, 0}, {0x744344CB, Parameters, 1}, {0x302F998C, Parameters, 2},
    {0x516FF105, Parameters, 3}, {0x897E85CD, Range, 0},      {0x2CC534CB, StreakScale, 0},
    {0xFEB45972, StreakIntensity, 0}, {0x9748D99C, Radius, 0}, // "m_radius"
};

// The number of consecutive floats in a group, from which findProperty() works out how many values
// remain after the bound one.
constexpr int8_t groupSize(Group group)
{
    switch (group) {
    case Direction:
        return 3;
    case Color0:
    case Color1:
    case Color2:
    case Parameters:
        return 4;
    default:
        return 1;
    }
}

// The material of the object library's material entry found by the hash; false when the library
// has no such entry.
bool findLibraryMaterial(uint32_t hash, Material*& material)
{
    // Success depends on the entry, not on its material: an entry whose getMaterial() gives null
    // still returns true, and the setters then clear their reference.
    const ObjectCollection::ObjectInfo* entry = librarymaterials::findByName(hash);
    if (entry == nullptr)
        return false;
    material = entry->getMaterial();
    return true;
}

// Up to `count` values of the parameter into `values` (those it lacks stay 0); false when the
// table has no such parameter.
bool parameterValues(const ShaderData& data, uint32_t hash, float* values, int32_t count)
{
    // Clearing first lets callers ignore the result: a missing parameter, or one with too few
    // values, reads as 0 instead of leaving the buffer uninitialised.
    std::fill(values, values + count, 0.0f);
    const ShaderParameter* parameter = data.findParameter(hash);
    if (parameter == nullptr)
        return false;
    // Limits the copy to what the table really holds. With a parameter count of 4 at offset 10 in
    // a table of 12 values, 2 are available; an offset past the end gives a negative difference,
    // which becomes 0.
    const int32_t available = std::max(0, std::min<int32_t>(parameter->m_count, data.getValueCount() - parameter->m_offset));
    std::copy_n(data.getValues() + parameter->m_offset, std::min(count, available), values);
    return true;
}

} // namespace

LightObject::LightObject() : GraphicsObject(OBJECT_TYPE_LIGHT)
{
    reset();
}

LightObject::~LightObject()
{
    m_streakMaterial.reset();
    m_secondMaterial.reset();
}

BaseObject* LightObject::clone(bool withChildren, uint32_t variationMask)
{
    auto* copy = new LightObject();
    copy->copyFrom(*this);
    copy->m_direction = m_direction;
    std::copy(m_colors, m_colors + 3, copy->m_colors);
    copy->m_colorMultiplier = m_colorMultiplier;
    std::copy(m_parameters, m_parameters + 4, copy->m_parameters);
    copy->m_range = m_range;
    copy->m_rangeMultiplier = m_rangeMultiplier;
    copy->m_streakScale = m_streakScale;
    copy->m_streakIntensityScale = m_streakIntensityScale;
    copy->m_extraValue = m_extraValue;
    copy->m_lightType = m_lightType;
    copy->m_updateFlag = m_updateFlag;
    // The setters give the copy its own counted references. They leave the names alone, so a copy
    // written to a record stores empty material names unless they are set afterwards.
    copy->setStreakMaterial(m_streakMaterial.get());
    copy->setSecondMaterial(m_secondMaterial.get());
    copy->m_enabled = m_enabled;
    copy->m_intensity = m_intensity;
    copy->m_intensityScale = m_intensityScale;
    copy->m_tint = m_tint;
    copy->m_cutoff = m_cutoff;
    copy->m_dynamicShadow = m_dynamicShadow;
    copy->m_mode = m_mode;
    if (withChildren)
        copy->copyChildren(*this, variationMask);
    return copy;
}

float LightObject::getRadius() const
{
    // A uniform world scale of 3 turns a stored radius of 2 into 6; with uneven scales the largest
    // axis counts, so the result does not shrink along the longest one.
    return m_radius * getTransformMatrix().getMaxScale();
}

float LightObject::getBoundingRadius(bool flag)
{
    if (flag)
        return 0.0f;
    // The flag is tested first, so a directional light also answers 0 when it is set.
    if (m_lightType == kTypeDirectional)
        return kDirectionalBoundingRadius;
    return GraphicsObject::getBoundingRadius(false);
}

bool LightObject::findProperty(uint32_t nameHash, AnimationValueLink& link, uint32_t)
{
    // The start address of each group, in the order of the Group enumerators. Colours and
    // parameters rely on their floats lying next to each other, because the index is added to the
    // first one's address.
    float* groups[] = {&m_direction.x,      &m_colors[0].r, &m_colors[1].r, &m_colors[2].r, m_parameters,
                       &m_range,           &m_streakScale, &m_streakIntensityScale, &m_radius};
    for (const PropertyEntry& entry : kProperties) {
        if (entry.m_hash != nameHash)
            continue;
        bindFloatProperty(link, this, nameHash, groups[entry.m_group] + entry.m_index);
        // Counts the floats from the bound one to the end of its group. The second entry of Color0
        // has index 1, so it binds the green value and leaves 4 - 1 = 3 values: green, blue and
        // alpha.
        link.m_valueCount = groupSize(entry.m_group) - entry.m_index;
        return true;
    }
    // An unknown name is passed on with a null address, and the helper's answer becomes the
    // result.
    return bindFloatProperty(link, this, nameHash, nullptr);
}

// ---- Materials ----

void LightObject::setStreakMaterial(Material* material)
{
    m_streakMaterial = Ref<Material>(material);
}

void LightObject::setSecondMaterial(Material* material)
{
    m_secondMaterial = Ref<Material>(material);
}

bool LightObject::setStreakMaterialByName(const HashKey& name)
{
    Material* material = nullptr;
    // The lookup comes before any member changes, so after a failure the old name and the old
    // material still belong together.
    if (!findLibraryMaterial(name.getHash(), material))
        return false;
    m_streakMaterialName = name;
    setStreakMaterial(material);
    return true;
}

bool LightObject::setSecondMaterialByName(const HashKey& name)
{
    Material* material = nullptr;
    if (!findLibraryMaterial(name.getHash(), material))
        return false;
    m_secondMaterialName = name;
    setSecondMaterial(material);
    return true;
}

// ---- Renderer entry ----

LightObject::Streak LightObject::getStreak() const
{
    Streak streak;
    ShaderData* parameters = m_streakMaterial != nullptr ? m_streakMaterial->getParameters() : nullptr;
    float size[2];
    // The tests run left to right: the null check protects the dereference in the last one, and
    // only that last test fills the size array. The array may be read only once all three have let
    // the code through.
    if (parameters == nullptr || m_rangeMultiplier * m_range == 0.0f ||
        !parameterValues(*parameters, hashString("size"), size, 2)) {
        streak.m_size[0] = streak.m_size[1] = m_streakScale;
        return streak;
    }
    float second[2];
    float single[1];
    // The results of this and the following lookups are ignored on purpose: a material without one
    // of these parameters contributes 0 for it, and the streak stays on.
    parameterValues(*parameters, kStreakSecondSize, second, 2);
    for (int i = 0; i < 2; ++i) {
        // A material size of 0.1 with a streak scale of 2 gives 0.1 x 2 x 25 = 5 in the entry.
        streak.m_size[i] = size[i] * m_streakScale * kStreakSizeUnit;
        streak.m_secondSize[i] = second[i] * m_streakScale * kStreakSizeUnit;
    }
    parameterValues(*parameters, kStreakIntensity, single, 1);
    streak.m_intensity = m_streakIntensityScale * single[0];
    parameterValues(*parameters, kStreakValueA, single, 1);
    streak.m_valueA = single[0];
    parameterValues(*parameters, kStreakValueB, single, 1);
    streak.m_valueB = single[0];
    parameterValues(*parameters, kStreakDoubled, single, 1);
    streak.m_doubledValue = 2.0f * single[0];
    // A borrowed pointer, valid while the material keeps its texture; fillRenderLight() wraps it
    // in a reference for the entry.
    streak.m_texture = m_streakMaterial->getTexture(0);
    streak.m_on = true;
    return streak;
}

// Has a side effect: each call uses up one step of the refresh countdown, so a second call in the
// same frame would shorten the refresh period.
void LightObject::fillRenderLight(RenderLight& entry)
{
    entry.m_position = getTransformedPosition();
    // A point light shines the same in all directions and skips these fields. The entry's matrix,
    // direction and parameters then keep whatever they held before, so they must not be read for
    // that type.
    if (m_lightType != kTypePoint) {
        entry.m_worldMatrix = getTransformMatrix();
        // Only the 3x3 part is applied, since a direction must turn with the light but not move
        // with its position.
        entry.m_direction = entry.m_worldMatrix.transformVector3x3(m_direction);
        std::copy(m_parameters, m_parameters + 4, entry.m_parameters);
    }
    for (int i = 0; i < 3; ++i)
        entry.m_colors[i] = m_colors[i].modulate(m_colorMultiplier);
    entry.m_type = m_lightType;
    entry.m_range = m_rangeMultiplier * m_range;
    // The countdown is tested before it is lowered, so a value of 2 forces an update in this call
    // and the next; from the third call on the update flag alone decides.
    entry.m_update = m_updateFlag || m_refreshCountdown > 0;
    if (m_refreshCountdown > 0)
        --m_refreshCountdown;
    const Streak streak = getStreak();
    std::copy(streak.m_size, streak.m_size + 2, entry.m_streakSize);
    std::copy(streak.m_secondSize, streak.m_secondSize + 2, entry.m_streakSecondSize);
    entry.m_streakIntensity = streak.m_intensity;
    entry.m_streakValueA = streak.m_valueA;
    entry.m_streakValueB = streak.m_valueB;
    entry.m_streakDoubledValue = streak.m_doubledValue;
    entry.m_streakTexture = kz::Ref<Texture>(streak.m_texture);
    entry.m_streakOn = streak.m_on;
    entry.m_secondTexture = kz::Ref<Texture>(m_secondMaterial != nullptr ? m_secondMaterial->getTexture(0) : nullptr);
    entry.m_extraValue = m_extraValue;
    entry.m_light = this;
    entry.m_radius = getRadius();
    // Derived from the scaled radius just stored, so the two fields always agree within one entry.
    entry.m_radiusSquared = entry.m_radius * entry.m_radius;
}

// ---- Records ----

bool LightObject::write(OutputStream& stream)
{
    // The base object's part comes first in the record, and nothing of the light is written when
    // it fails.
    if (!GraphicsObject::write(stream))
        return false;
    ByteWriter out(stream);
    out.vector(m_direction);
    for (const Color& color : m_colors)
        out.f32(color.r).f32(color.g).f32(color.b).f32(color.a);
    out.f32s(m_parameters, 4).f32(m_range).i32(m_lightType);
    // This block carries both names even when they are empty, because the reader expects two after
    // this tag. The extra value is not part of it.
    out.u8(kBlockStreakAndSecond).f32(m_streakScale).f32(m_streakIntensityScale);
    m_streakMaterialName.save(out);
    m_secondMaterialName.save(out);
    out.u8(kBlockUpdateFlag).boolean(m_updateFlag);
    out.u8(kBlockEnd);
    return out.ok();
}

bool LightObject::readMaterialName(ByteReader& in, bool streak)
{
    HashKey name;
    if (!name.load(in))
        return false;
    // The setter's result is dropped: a name the library does not know leaves the current material
    // and name in place, and reading goes on because the name's bytes are already consumed. Only a
    // name that cannot be read counts as a failure.
    if (streak)
        setStreakMaterialByName(name);
    else
        setSecondMaterialByName(name);
    return true;
}

bool LightObject::readBlocks(ByteReader& in)
{
    // Blocks may come in any order, and a repeated one overwrites the earlier values. The loop
    // ends at the closing tag or when the stream runs short, so a record without that tag fails.
    for (;;) {
        if (!in.need(1))
            return false;
        const uint8_t tag = in.u8();
        switch (tag) {
        case kBlockEnd:
            return true;
        case kBlockStreakAndExtra:
            // Two floats and one 32-bit integer, 4 bytes each.
            if (!in.need(12))
                return false;
            in.readF32(m_streakScale);
            in.readF32(m_streakIntensityScale);
            m_extraValue = in.i32();
            break;
        case kBlockUpdateFlag:
            if (!in.need(1))
                return false;
            m_updateFlag = in.boolean();
            break;
        case kBlockStreak:
        // Both tags share the two scales and the streak name; only tag 4 is followed by a second
        // name.
        case kBlockStreakAndSecond:
            if (!in.need(8))
                return false;
            in.readF32(m_streakScale);
            in.readF32(m_streakIntensityScale);
            if (!readMaterialName(in, true))
                return false;
            if (tag == kBlockStreakAndSecond && !readMaterialName(in, false))
                return false;
            break;
        default:
            break; // blocks of other versions carry nothing this reader knows
        }
    }
}

bool LightObject::read(InputStream& stream)
{
    if (!GraphicsObject::read(stream))
        return false;
    ByteReader in(stream);
    // Checking all 84 bytes at once means a short record fails before any of the light's own
    // fields change. The base part has already been read by then.
    if (!in.need(kFixedBytes))
        return false;
    in.readVector(m_direction);
    for (Color& color : m_colors) {
        in.readF32(color.r);
        in.readF32(color.g);
        in.readF32(color.b);
        in.readF32(color.a);
    }
    in.readF32s(m_parameters, 4);
    in.readF32(m_range);
    m_lightType = in.i32();
    // Done after the base has been read, so the fixed radius replaces the one that came from
    // there.
    if (m_lightType == kTypeDirectional)
        setRadius(kDirectionalRadius);
    return readBlocks(in) && in.ok();
}

} // namespace kz::graphics::engine
