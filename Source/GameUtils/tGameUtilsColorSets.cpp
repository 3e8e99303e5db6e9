/*
 * Reads, blends and copies the float colour parameters bound on the meshes of an object tree. An
 * operation binds an AnimationValueLink by parameter hash, reads through the link's data pointer
 * and writes through the owner's setPropertyData. Transfers take the target's colours as records
 * keyed by mesh name hash, edit those records and apply them back. Apart from the hash table built
 * on first use, nothing is kept between calls. getMeshColorSet checks its object for null; the
 * other entry points expect a valid one.
 */
#include "Source/GameUtils/tGameUtils.h"
#include "Source/GameUtils/tObjectKindChecks.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "kz/base/kzHashKey.h"
#include "kz/graphics/engine/scene/kzAnimationValueLink.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/graphics/engine/scene/kzObjectList.h"

namespace {

using kz::graphics::engine::AnimationValueLink;

using objectkinds::isMeshKind;

// "color" for slot 0, "color2" for 1, "color<n + 1>" from 2 on. Every slot's hash is made once:
// a track load asks for them for every object it colours.
uint32_t colorParameterHash(uint8_t slotIndex)
{
    // With 256 entries any uint8_t index is in range, and the longest name, "color256", fits the
    // 16-byte buffer.
    static const auto hashes = [] {
        std::array<uint32_t, 256> table{};
        table[0] = kz::HashKey("color").getHash();
        for (unsigned slot = 1; slot < table.size(); ++slot) {
            char name[16];
            std::snprintf(name, sizeof(name), "color%u", slot + 1u);
            table[slot] = kz::HashKey(name).getHash();
        }
        return table;
    }();
    return hashes[slotIndex];
}

// A colour parameter bound on the object itself: at least four floats to read and write.
bool bindColor(kz::BaseObject* object, uint32_t hash, AnimationValueLink& link)
{
    link.prepare();
    // colorOf reads four floats from m_data without checks of its own, so a link may be used only
    // after this has returned true.
    return object->findProperty(hash, link, 0) && link.m_data != nullptr &&
           link.m_valueType == AnimationValueLink::VALUE_TYPE_FLOAT && link.m_valueCount >= 4;
}

// The parameter on the object itself (part 0), or on the first descendant, depth first, whose
// name hash is the part number and that has it.
bool findColor(kz::BaseObject* object, uint32_t partNumber, uint8_t slotIndex, AnimationValueLink& link)
{
    const uint32_t hash = colorParameterHash(slotIndex);
    if (partNumber == 0)
        return bindColor(object, hash, link);
    for (int32_t i = 0; i < object->getChildrenCount(); ++i) {
        kz::BaseObject* child = object->getChild(i);
        // A child with the right name but without the parameter does not end the search: its
        // descendants and later siblings are still tried.
        if (child->getName().getHash() == partNumber && bindColor(child, hash, link))
            return true;
        if (findColor(child, partNumber, slotIndex, link))
            return true;
    }
    return false;
}

kz::Color colorOf(const AnimationValueLink& link)
{
    const float* v = static_cast<const float*>(link.m_data);
    return kz::Color(v[0], v[1], v[2], v[3]);
}

kz::Color colorOf(const ColorSlot& slot)
{
    return kz::Color(slot.r, slot.g, slot.b, slot.a);
}

ColorSlot slotOf(uint8_t slotIndex, const kz::Color& color)
{
    return ColorSlot{slotIndex, color.r, color.g, color.b, color.a};
}

// Linear and not clamped: factor 0 gives from and 1 gives to. Going from 0.2 to 1.0 at 0.25 gives
// 0.15 + 0.25 = 0.4.
kz::Color blend(const kz::Color& from, const kz::Color& to, float factor)
{
    const float keep = 1.0f - factor;
    return kz::Color(from.r * keep + to.r * factor, from.g * keep + to.g * factor, from.b * keep + to.b * factor,
                     from.a * keep + to.a * factor);
}

void writeColor(AnimationValueLink& link, const kz::Color& color)
{
    const float values[4] = {color.r, color.g, color.b, color.a};
    link.m_owner->setPropertyData(link, values, static_cast<int32_t>(sizeof(values)));
}

// Blends the bound colour towards the target when `compare` differs from the target.
void blendToward(AnimationValueLink& link, const kz::Color& target, float factor, const kz::Color& compare)
{
    // Callers pass the link's current colour as compare, so a parameter already at its target is
    // not written again.
    if (compare == target)
        return;
    writeColor(link, blend(colorOf(link), target, factor));
}

// Appends to the list, so callers pass a fresh one. The order of collectObjects is kept, and it
// matters: transferObjectColors falls back on positions when part numbers do not match.
void collectMeshes(kz::BaseObject* object, kz::ObjectList& list, bool withBaked)
{
    kz::ObjectList all;
    object->collectObjects(all);
    for (int32_t i = 0; i < all.getCount(); ++i)
        if (isMeshKind(all[i], withBaked))
            list.m_objects[list.m_count++] = all[i];
}

// Blends "color" towards first and "color2" towards second on every mesh of the tree (baked
// meshes too when asked).
void blendTree(kz::BaseObject* object, bool withBaked, const kz::Color& first, const kz::Color& second, float factor)
{
    kz::ObjectList meshes;
    collectMeshes(object, meshes, withBaked);
    for (int32_t m = 0; m < meshes.getCount(); ++m) {
        for (uint8_t slot = 0; slot < 2; ++slot) {
            AnimationValueLink link;
            // Part 0 binds on the mesh itself, without searching its children. A mesh that lacks
            // one of the two parameters still gets the other blended.
            if (findColor(meshes[m], 0, slot, link))
                blendToward(link, slot == 0 ? first : second, factor, colorOf(link));
        }
    }
}

// The colours the player set on the mesh in the editor, kept in the editor's colour table. The
// editor keeps no table yet: every mesh shows its material colours.
const ObjectColorRecord* storedColorsOf(const kz::BaseObject* mesh)
{
    (void)mesh;
    return nullptr;
}

} // namespace

bool GameUtils::getMeshColorSet(kz::BaseObject* object, ObjectColorSet& set)
{
    // Reset before the checks, so a false result always leaves an empty set.
    set.count = 0;
    if (object == nullptr || !isMeshKind(object, true))
        return false;
    for (uint8_t slot = 0; slot < 2; ++slot) {
        AnimationValueLink link;
        // Slots found are packed from the front: a mesh with only "color2" gives count 1 and
        // slotIndex 1 in slots[0]. Go by slotIndex, not by position.
        if (findColor(object, 0, slot, link))
            set.slots[set.count++] = slotOf(slot, colorOf(link));
    }
    return set.count > 0;
}

void GameUtils::applyMeshColorSet(kz::BaseObject* object, const ObjectColorSet& set, float factor)
{
    for (uint32_t i = 0; i < set.count && i < 2; ++i) {
        AnimationValueLink link;
        if (!findColor(object, 0, set.slots[i].slotIndex, link))
            continue;
        const kz::Color old = colorOf(link);
        const kz::Color blended = blend(old, colorOf(set.slots[i]), factor);
        // Tests the blended result, not the target as blendToward does, so a factor of 0 causes no
        // write.
        if (!(blended == old))
            writeColor(link, blended);
    }
}

void GameUtils::applyColorRecord(kz::BaseObject* object, const ObjectColorRecord& record, float factor)
{
    for (uint32_t i = 0; i < record.count && i < 2; ++i) {
        AnimationValueLink link;
        // Part number 0 addresses the object itself, any other a descendant. A part or slot that
        // cannot be found is skipped silently.
        if (findColor(object, record.partNumber, record.slots[i].slotIndex, link))
            blendToward(link, colorOf(record.slots[i]), factor, colorOf(link));
    }
}

// Records are applied in list order. Two records for the same part and slot build on each other:
// at factor 0.5 towards 1, a component at 0 goes to 0.5 and then to 0.75.
void GameUtils::applyObjectColors(kz::BaseObject* object, const ObjectColorList& list, float factor)
{
    for (const ObjectColorRecord& record : list)
        applyColorRecord(object, record, factor);
}

// Adds to the list without clearing it, and returns whether this call added a record. Baked meshes
// are left out.
bool GameUtils::collectObjectColors(kz::BaseObject* object, ObjectColorList& list, bool useStored)
{
    kz::ObjectList meshes;
    collectMeshes(object, meshes, false);
    bool any = false;
    for (int32_t m = 0; m < meshes.getCount(); ++m) {
        kz::BaseObject* mesh = meshes[m];
        ObjectColorRecord record;
        record.partNumber = mesh->getName().getHash();
        const ObjectColorRecord* stored = useStored ? storedColorsOf(mesh) : nullptr;
        if (stored != nullptr) {
            record.slots[0] = stored->slots[0];
            record.slots[1] = stored->slots[1];
            record.count = std::min<uint32_t>(stored->count, 2u);
        } else {
            for (uint8_t slot = 0; slot < 2; ++slot) {
                AnimationValueLink link;
                if (findColor(mesh, 0, slot, link))
                    record.slots[record.count++] = slotOf(slot, colorOf(link));
            }
        }
        // Meshes without a colour parameter leave no record, so a position in the list is not a
        // position among the meshes.
        if (record.count > 0) {
            list.pushBack(record);
            any = true;
        }
    }
    return any;
}

// Starts from the target's own colours and overwrites the slots for which the source has a
// counterpart, so the remaining slots keep the colour they had.
void GameUtils::transferObjectColors(kz::BaseObject* target, const ObjectColorList& source)
{
    ObjectColorList own;
    if (source.isEmpty() || !collectObjectColors(target, own, true))
        return;
    for (int i = 0; i < own.getCount(); ++i) {
        ObjectColorRecord& record = own[i];
        const ObjectColorRecord* from = nullptr;
        for (const ObjectColorRecord& candidate : source) {
            if (candidate.partNumber == record.partNumber) {
                from = &candidate;
                break;
            }
        }
        // Without a matching part number, records pair up by position, and surplus ones take the
        // last source record: with two source records, own[2] uses source[1]. The early return on
        // an empty source keeps this index valid.
        if (from == nullptr)
            from = &source[i < source.getCount() ? i : source.getCount() - 1];
        for (uint32_t j = 0; j < record.count && j < 2; ++j) {
            if (from->count == 0)
                break;
            // A source record with fewer slots repeats its last one. If it holds only "color2", j
            // = 0 is refused by the index check below and j = 1 falls back to slots[0], which
            // matches.
            const ColorSlot& slot = from->slots[j < from->count ? j : from->count - 1];
            if (slot.slotIndex == record.slots[j].slotIndex)
                record.slots[j] = slot;
        }
    }
    // Factor 1 replaces the colours outright instead of mixing them.
    applyObjectColors(target, own, 1.0f);
}

// The source is read in full before the target is touched; a source without colours leaves the
// target unchanged.
void GameUtils::copyObjectColors(kz::BaseObject* source, kz::BaseObject* target)
{
    ObjectColorList colors;
    if (collectObjectColors(source, colors, true))
        transferObjectColors(target, colors);
}

// Drives both parameters to the same colour and includes baked meshes, which blendMeshColors
// leaves out.
void GameUtils::blendObjectColor(kz::BaseObject* object, const kz::Color& color, float factor)
{
    blendTree(object, true, color, color, factor);
}

void GameUtils::blendMeshColors(kz::BaseObject* object, const kz::Color& first, const kz::Color& second, float factor)
{
    blendTree(object, false, first, second, factor);
}

// Takes the first non-baked mesh that has both the name hash and the parameter. Part number 0 has
// no special meaning here, as it is compared with the name hash like any other. On false, color is
// left untouched.
bool GameUtils::getObjectColor(kz::BaseObject* object, uint32_t partNumber, uint8_t slotIndex, kz::Color& color)
{
    kz::ObjectList meshes;
    collectMeshes(object, meshes, false);
    for (int32_t m = 0; m < meshes.getCount(); ++m) {
        AnimationValueLink link;
        if (meshes[m]->getName().getHash() == partNumber && findColor(meshes[m], 0, slotIndex, link)) {
            color = colorOf(link);
            return true;
        }
    }
    return false;
}
