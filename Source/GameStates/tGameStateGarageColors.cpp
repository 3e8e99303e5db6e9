/*
 * Colours the rider's gear and the shown bike's parts by building a list of colour records per
 * item and passing it, with the object found by bind name, to applyItemColors. Stored colours are
 * read from the profile as RGB565 values, while preview colours arrive as arguments. Every bike
 * path ends in colorBikePart, which decides channel by channel between the given and the stored
 * colour. An item whose data or bind place can't be found is skipped, and the loops go on with the
 * next one.
 */
#include "Source/GameStates/tGameStateGarage.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/content/tGearInfoManager.h"
#include "Source/metagame/tUserGearHandler.h"
#include "kz/base/kzLogSink.h"
#include "kz/graphics/engine/kzSerializedObject.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"

using kz::BaseObject;

namespace {

// Inclusive: the loop covers slots 0 to 10.
constexpr int32_t kColorLastRiderSlot = 10;

kz::Color garageStoredColor(uint16_t value)
{
    const GameUtils::Rgb rgb = GameUtils::colorFromRGB565(value);
    // RGB565 has no alpha bits, so stored colours are made fully opaque.
    return kz::Color(rgb.r, rgb.g, rgb.b, 1.0f);
}

ColorSlot garageColorSlot(uint8_t index, const kz::Color& color)
{
    return ColorSlot{index, color.r, color.g, color.b, color.a};
}

// One entry for the part with one colour.
ObjectColorRecord garageColorRecord(int32_t partNumber, const kz::Color& color)
{
    ObjectColorRecord record;
    record.partNumber = static_cast<uint32_t>(partNumber);
    record.slots[0] = garageColorSlot(0, color);
    record.count = 1;
    return record;
}

} // namespace

ObjectColorList GameStateGarage::riderColorList(const RiderGearInfo& item) const
{
    ObjectColorList list;
    const UserGearHandler* profile = userGear();
    for (const RiderGearColorPart& entry : item.colorParts) {
        // One stored colour, channel 0 of the entry's slot, is shared by all parts of the entry:
        // parts 3 and 4 give two records of the same colour. Without a profile the value 0 is
        // used, which is black.
        const kz::Color color = garageStoredColor(profile != nullptr ? profile->getRiderGearColor(entry.slot, 0) : 0);
        for (int32_t part : entry.parts)
            list.pushBack(garageColorRecord(part, color));
    }
    return list;
}

void GameStateGarage::loadRiderColors()
{
    const GearInfoManager* gear = gearInfo();
    UserGearHandler* profile = userGear();
    if (gear == nullptr || profile == nullptr)
        return;
    for (int32_t slot = 0; slot <= kColorLastRiderSlot; ++slot) {
        const uint16_t itemId = profile->getActiveRiderGearForSlot(slot);
        // An item id of 0 means the slot is empty, so it is not looked up.
        const RiderGearInfo* item = itemId != 0 ? gear->getRiderGearInfo(itemId, slot) : nullptr;
        if (item == nullptr)
            continue;
        const RiderGearSlot* record = gear->getRiderGearSlot(slot);
        if (record == nullptr) {
            KZ_LOG_INFO("No Rider Gear Slot: %d available\r\n", slot);
            continue;
        }
        BaseObject* bindPlace = findNamed(m_rider, record->bindname);
        if (bindPlace == nullptr) {
            KZ_LOG_INFO("Can't Find Binded Object to color %s\r\n", record->bindname.getData());
            continue;
        }
        applyItemColors(bindPlace, riderColorList(*item));
    }
}

// Colours the item active in the profile for that slot, so the preview needs to carry only the
// slot, the part lists and the colours.
void GameStateGarage::setRiderGearColor(const ColorPreview& preview)
{
    const GearInfoManager* gear = gearInfo();
    UserGearHandler* profile = userGear();
    if (gear == nullptr || profile == nullptr)
        return;
    const uint16_t itemId = profile->getActiveRiderGearForSlot(preview.slot);
    const RiderGearInfo* item = gear->getRiderGearInfo(itemId, preview.slot);
    if (item == nullptr)
        return;
    const RiderGearSlot* record = gear->getRiderGearSlot(item->slotId);
    const kz::String name = record != nullptr ? record->bindname : kz::String();
    BaseObject* bindPlace = findNamed(m_rider, name);
    if (bindPlace == nullptr) {
        KZ_LOG_INFO("Can't Colorize rider Gear with ID: %d at slotId: %d binded To: %s\r\n", static_cast<int>(itemId),
                    preview.slot, name.getData());
        return;
    }
    ObjectColorList list;
    // Entry i takes colour i, and the loop ends with the shorter list: with three entries and two
    // colours, the parts of the third entry get no record.
    for (int32_t i = 0; i < preview.entries.getCount() && i < preview.colors.getCount(); ++i) {
        for (int32_t part : preview.entries[i])
            list.pushBack(garageColorRecord(part, preview.colors[i]));
    }
    applyItemColors(bindPlace, list);
}

// Builds one record per part in the layout. For a layout with two channels, a null colour gives
// both from the profile; a given colour with channel 1 keeps stored channel 0 and replaces channel
// 1; a given colour with channel -1 yields a single slot holding that colour.
void GameStateGarage::colorBikePart(int32_t position, const BikePartInfo& part, BaseObject* bindPlace,
                                    const kz::Color* given, int32_t givenChannel)
{
    // Channel c sets colour slot c ("color", "color2"), so that every stored colour shows.
    const UserGearHandler* profile = userGear();
    ObjectColorList list;
    for (const ObjectColorRecord& layout : part.colorLayout) {
        ObjectColorRecord record;
        record.partNumber = layout.partNumber;
        // The given colour alone (givenChannel < 0), or the stored channels with one replaced.
        record.count = given != nullptr && givenChannel < 0 ? 1u : layout.count;
        for (uint32_t c = 0; c < record.count; ++c) {
            const int32_t channel = static_cast<int32_t>(c);
            const bool useGiven = given != nullptr && (givenChannel < 0 || channel == givenChannel);
            // Looked up by position, not by slot id, and for the shown bike. Callers that hold a
            // slot id must convert it first.
            const uint16_t stored =
                profile != nullptr ? profile->getBikePartColorAt(getShownBikeId(), position, channel) : 0;
            const kz::Color color = useGiven ? *given : garageStoredColor(stored);
            record.slots[c] = garageColorSlot(static_cast<uint8_t>(c), color);
        }
        list.pushBack(record);
    }
    applyItemColors(bindPlace, list);
}

void GameStateGarage::loadBikeColors()
{
    // A null colour makes each channel come from the profile.
    colorAllBikeParts(nullptr);
}

void GameStateGarage::colorAllBikeParts(const kz::Color* given)
{
    const GearInfoManager* gear = gearInfo();
    UserGearHandler* profile = userGear();
    if (gear == nullptr || profile == nullptr)
        return;
    // Inclusive, so the set position is visited as well.
    for (int32_t position = 0; position <= GearInfoManager::kSetPosition; ++position) {
        // Bikes differ in the slots they have; positions this bike lacks are passed over without a
        // log line.
        if (!gear->hasBikePartSlot(getShownBikeId(), position))
            continue;
        const uint16_t partId = profile->getActiveBikePartAt(getShownBikeId(), position);
        if (partId == 0) {
            KZ_LOG_INFO("NO part at slot: %d\r\n", position);
            continue;
        }
        const BikePartInfo* part = bikePartAt(position, partId);
        if (part == nullptr)
            continue;
        const kz::String name = part->slot != nullptr ? part->slot->bindname : kz::String();
        BaseObject* bindPlace = findNamed(m_shownBike, name);
        if (bindPlace == nullptr) {
            KZ_LOG_WARNING("Can't Find Binded Object to color partId: %d in bike: %d binded to: %s\r\n",
                           static_cast<int>(partId), static_cast<int>(getShownBikeId()), name.getData());
            continue;
        }
        // The channel of -1 matters only with a given colour, which then fills slot 0 alone.
        colorBikePart(position, *part, bindPlace, given, -1);
    }
}

// kind selects the reach: 0 is the whole bike, 1 is every slot of the group, 2 is one slot within
// the group, and 3 is the given part in the given slot. Other values change nothing.
void GameStateGarage::setBikePartColor(int32_t kind, uint8_t group, uint8_t slot, uint16_t partId,
                                       const kz::Color& color, int32_t channel)
{
    const GearInfoManager* gear = gearInfo();
    UserGearHandler* profile = userGear();
    if (gear == nullptr || profile == nullptr)
        return;
    const int32_t bike = getShownBikeId();
    if (kind == 0) {
        colorAllBikeParts(&color);
        return;
    }
    if (kind == 1 || kind == 2) {
        // The colour group's slots; missing bind places are skipped.
        for (const BikePartSlot* groupSlot : gear->getBikePartSlotsForCategory(group)) {
            // Kind 2 walks the same group but keeps just the matching slot, so a slot outside the
            // group is not coloured.
            if (groupSlot == nullptr || (kind == 2 && groupSlot->id != slot))
                continue;
            BaseObject* bindPlace = findNamed(m_shownBike, groupSlot->bindname);
            if (bindPlace == nullptr)
                continue;
            // Part data and stored colours are keyed by position, so the slot id is converted
            // first.
            const int32_t position = gear->getBikePartSlotIndex(bike, groupSlot->id);
            const uint16_t active = profile->getActiveBikePartForSlotId(bike, groupSlot->id);
            const BikePartInfo* part = bikePartAt(position, active);
            // Only kind 1 honours the channel and keeps the other stored channels; kind 2 shows
            // the colour alone.
            if (part != nullptr)
                colorBikePart(position, *part, bindPlace, &color, kind == 1 ? channel : -1);
        }
        return;
    }
    if (kind == 3) {
        const int32_t position = gear->getBikePartSlotIndex(bike, slot);
        // Uses the partId passed in, not the active one, so the layout is that of a part which
        // need not be active in the profile.
        const BikePartInfo* part = bikePartAt(position, partId);
        if (part == nullptr)
            return;
        const kz::String name = part->slot != nullptr ? part->slot->bindname : kz::String();
        BaseObject* bindPlace = findNamed(m_shownBike, name);
        if (bindPlace == nullptr) {
            KZ_LOG_INFO("Can't colorize part %s \r\n", name.getData());
            return;
        }
        colorBikePart(position, *part, bindPlace, &color, -1);
    }
}
