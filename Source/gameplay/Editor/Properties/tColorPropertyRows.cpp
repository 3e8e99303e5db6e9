/*
 * Builds the two colour widgets of the property sheet and writes a chosen colour back to the
 * selected objects. kColorRows pairs each property id with a read, a merge and a write function;
 * buildColorRow and applyColorRow find the row by id and hand it to PropertyProtocol. Reading
 * fills the colour sets from one object, and merging holds a further object against them. For part
 * colours a merge can drop sets and slots, add part ids or mark slots mixed, but it never undoes
 * any of this, so the reference member has to be read first.
 */
#include "Source/gameplay/Editor/Properties/tColorPropertyRows.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/Editor/Properties/tBasicPropertyRows.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/Editor/tObjectGroup.h"
#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/Editor/tObjectPropertyRegistry.h"
#include "Source/gameplay/managers/tParticleEffectManager.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"

#include <algorithm>

namespace color_property_rows_detail {

using PropertyProtocol::ColorRow;

// The page the particle-settings link opens.
constexpr int32_t kParticleColorPage = 25;

// An exact comparison, alpha included: two colours one step of alpha apart count as different.
bool sameColor(const ColorSet::Slot& slot, const ColorSlot& color)
{
    return slot.r == color.r && slot.g == color.g && slot.b == color.b && slot.a == color.a;
}

// The object's colour sets and the current colours of its parts.
void readObjectColors(kz::BaseObject* object, std::vector<ColorSet>& sets, ObjectColorList& parts)
{
    const TrackObjectData* data = TrackObjectData::of(object);
    // An object without track data adds no sets, though its part colours are still collected
    // below. As a further member it therefore empties the shared sets, because narrowToMember cuts
    // them to the member's count of 0.
    if (data != nullptr)
        ObjectPropertyColor::getColorProperties(ObjectProperty::definitionOf(data->entry), object->getVariation(), sets);
    GameUtils::collectObjectColors(object, parts, true);
}

// The reference member: every slot shows the common colour of its parts.
void readPartColors(kz::BaseObject* object, std::vector<ColorSet>& sets)
{
    ObjectColorList parts;
    readObjectColors(object, sets, parts);
    for (ColorSet& set : sets) {
        for (ColorSet::Slot& slot : set.partColors) {
            ColorSlot color;
            // When no common colour is found, the slot keeps the values it got from the
            // definition.
            if (ObjectPropertyColor::getCommonColorForParts(parts, set.partIds, slot.colorId, color)) {
                slot.r = color.r;
                slot.g = color.g;
                slot.b = color.b;
                slot.a = color.a;
            }
            // Set whether or not a common colour was found: slots turn mixed only through a
            // further member, in narrowToMember.
            slot.status = ObjectProperty::kStatusCommon;
        }
    }
}

// A further member narrows the sets; the widget itself stays uniform.
bool mergePartColors(kz::BaseObject* object, std::vector<ColorSet>& sets)
{
    // Only the layout of these sets matters, their colour ids and part ids; the member's actual
    // colours are taken from parts.
    std::vector<ColorSet> memberSets;
    ObjectColorList parts;
    readObjectColors(object, memberSets, parts);
    ColorPropertyRows::narrowToMember(memberSets, parts, sets);
    return true;
}

// A highlighted object shows the highlight over the colours it had before it; they would come
// back when the highlight ends. The highlight is taken off first and put back over the new
// colours, which it then keeps.
void writePartColors(kz::BaseObject* object, const ObjectColorList& colors)
{
    Editor* editor = Editor::current();
    // The flag can be true only with a non-null editor, which is why the restore below needs no
    // null check of its own.
    const bool highlighted = editor != nullptr && editor->takeHighlight(object);
    GameUtils::applyObjectColors(object, colors, 1.0f);
    if (highlighted)
        editor->restoreTakenHighlight(object);
}

// The particle record's colour and alpha; without a record, the slot's own.
kz::Color particleColorOf(kz::BaseObject* object)
{
    const ParticleEffectRecord* record = BasicPropertyRows::particleRecordOf(object);
    if (record == nullptr) {
        const ColorSet::Slot none;
        return kz::Color(none.r, none.g, none.b, none.a);
    }
    return kz::Color(record->getColor().r, record->getColor().g, record->getColor().b, record->getAlpha());
}

void readParticleColor(kz::BaseObject* object, std::vector<ColorSet>& sets)
{
    ColorPropertyRows::addSingleColor(sets, particleColorOf(object));
}

// Leaves the sets untouched and reports a differing colour through the result, whereas
// mergePartColors edits the sets and returns true.
bool mergeParticleColor(kz::BaseObject* object, std::vector<ColorSet>& sets)
{
    return ColorPropertyRows::isSingleColor(sets, particleColorOf(object));
}

// The red, green and blue of the list's first colour; the alpha stays.
void writeParticleColor(kz::BaseObject* object, const ObjectColorList& colors)
{
    ParticleEffectRecord* record = BasicPropertyRows::particleRecordOf(object);
    // The checks run from left to right, so the first entry is looked at only when the list has
    // one, and slots[0] only when that entry counts at least one slot.
    if (record == nullptr || colors.getCount() == 0 || colors[0].count == 0)
        return;
    const ColorSlot& color = colors[0].slots[0];
    record->setColor(color.r, color.g, color.b);
}

const ColorRow kColorRows[] = {
    {OBJECT_PROPERTY_ID_COLOR, 0, PropertyProtocol::ResolveItself, readPartColors, mergePartColors, writePartColors},
    {OBJECT_PROPERTY_ID_COLOR_PARTICLES, kParticleColorPage, PropertyProtocol::ResolveItself, readParticleColor,
     mergeParticleColor, writeParticleColor},
};

ObjectProperty* buildColorRow(ObjectGroup& group, int32_t propertyId)
{
    const ColorRow* row = ColorPropertyRows::findRow(propertyId);
    return row != nullptr ? PropertyProtocol::buildColor(group, *row) : nullptr;
}

// An id without a row is ignored, just as buildColorRow answers it with null.
void applyColorRow(ObjectGroup& group, int32_t propertyId, const ObjectColorList& colors)
{
    if (const ColorRow* row = ColorPropertyRows::findRow(propertyId))
        PropertyProtocol::applyColor(group, *row, colors);
}

} // namespace color_property_rows_detail
using namespace color_property_rows_detail;

const PropertyProtocol::ColorRow* ColorPropertyRows::findRow(int32_t propertyId)
{
    return PropertyProtocol::findRowOf(kColorRows, propertyId);
}

void ColorPropertyRows::narrowToMember(const std::vector<ColorSet>& memberSets, const ObjectColorList& memberParts,
                                       std::vector<ColorSet>& sets)
{
    // Sets are matched by position, so those past the member's last have no partner: 3 shared sets
    // against a member with 2 leave the first 2.
    if (sets.size() > memberSets.size())
        sets.resize(memberSets.size());
    // Sized after the cut above, so that dropped[i] and sets[i] name the same set until the
    // erasing starts.
    std::vector<bool> dropped(sets.size(), false);
    for (size_t i = 0; i < sets.size(); ++i) {
        ColorSet& set = sets[i];
        const ColorSet& member = memberSets[i];
        if (set.partColors.size() > member.partColors.size())
            set.partColors.resize(member.partColors.size());
        // One differing colour id at any position discards the whole set, not just that slot.
        for (size_t s = 0; s < set.partColors.size(); ++s)
            if (set.partColors[s].colorId != member.partColors[s].colorId)
                dropped[i] = true;
        if (dropped[i])
            continue;
        // The member's parts join the set without duplicates: {1, 2} and {2, 5} give {1, 2, 5}.
        // This comes before the colours are compared, as the lookup below must also cover parts
        // that only this member has.
        for (uint32_t part : member.partIds)
            if (std::find(set.partIds.begin(), set.partIds.end(), part) == set.partIds.end())
                set.partIds.push_back(part);
    }
    // Runs from the back so that an erase does not shift the sets still to be visited: with the
    // first and third dropped, index 2 goes first, then index 0.
    for (size_t i = sets.size(); i-- > 0;)
        if (dropped[i])
            sets.erase(sets.begin() + static_cast<std::ptrdiff_t>(i));
    for (ColorSet& set : sets) {
        for (ColorSet::Slot& slot : set.partColors) {
            ColorSlot color;
            // No common colour within the member counts as a difference too. The slot keeps the
            // reference member's colour and only its status changes.
            if (!ObjectPropertyColor::getCommonColorForParts(memberParts, set.partIds, slot.colorId, color) ||
                !sameColor(slot, color))
                slot.status = ObjectProperty::kStatusMixed;
        }
    }
}

void ColorPropertyRows::addSingleColor(std::vector<ColorSet>& sets, const kz::Color& color)
{
    ColorSet set;
    set.partIds.push_back(0);
    ColorSet::Slot slot;
    slot.r = color.r;
    slot.g = color.g;
    slot.b = color.b;
    slot.a = color.a;
    set.partColors.push_back(slot);
    sets.push_back(set);
}

bool ColorPropertyRows::isSingleColor(const std::vector<ColorSet>& sets, const kz::Color& color)
{
    // Needs at least one set with one slot, which addSingleColor provides; it must have run on
    // these sets before.
    const ColorSet::Slot& shown = sets[0].partColors[0];
    return shown.r == color.r && shown.g == color.g && shown.b == color.b && shown.a == color.a;
}

void ColorPropertyRows::registerRows()
{
    // Both ids share one builder, which tells them apart by looking the id up again.
    for (const ColorRow& row : kColorRows)
        ObjectPropertyRegistry::registerBuilder(row.id, buildColorRow);
}

void ObjectGroup::setColor(int32_t propertyId, const ObjectColorList& value)
{
    applyColorRow(*this, propertyId, value);
}

// Takes the same path as setColor: the property id, not the method called, decides which write
// function runs.
void ObjectGroup::setParticleColor(int32_t propertyId, const ObjectColorList& value)
{
    applyColorRow(*this, propertyId, value);
}
