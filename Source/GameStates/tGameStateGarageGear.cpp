/*
 * Puts gear on the rider and parts on the shown bike by swapping the content of bind places found
 * by name, then colours the new content. setRiderGear and setBikePart each handle one item; the
 * load, restore and set methods work out item ids from the profile or a set's outfit list and feed
 * them through those two. Loading the rider uses either the stored set or the single items, while
 * loading the bike puts the single parts on first and the set over them.
 */
#include "Source/GameStates/tGameStateGarage.h"

#include "Source/content/tGearInfoManager.h"
#include "Source/metagame/tUserGearHandler.h"
#include "kz/base/kzLogSink.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/kzBoneObject.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/graphics/engine/scene/kzObjectList.h"
#include "kz/graphics/engine/kzSerializedObject.h"

#include <memory>

using kz::BaseObject;
using kz::graphics::engine::SerializedObject;

namespace {

// Both limits are inclusive: rider slots run from 0 to 10 and bike positions from 0 to 19.
constexpr int32_t kGearLastRiderSlot = 10;
constexpr int32_t kGearLastPosition = 19;

// A bind place whose content can be swapped: a serialized object.
SerializedObject* asGarageBindPlace(BaseObject* object)
{
    // The type and subtype are checked before the static_cast, which itself checks nothing. Null
    // or another kind of object gives null, so callers need a single test.
    return object != nullptr && object->getType() == kz::OBJECT_TYPE_GRAPHICS &&
                   object->getSubType() == kz::OBJECT_TYPE_SERIALIZED
               ? static_cast<SerializedObject*>(object)
               : nullptr;
}

} // namespace

// False means the item is unknown or there is no gear data. True says only that the item exists:
// it is also returned when the slot, object or bind place is missing and nothing was swapped.
bool GameStateGarage::setRiderGear(uint32_t slotValue, uint16_t itemId)
{
    // Only the low byte is the slot: 0x0103 means slot 3.
    const int32_t slot = static_cast<int32_t>(slotValue & 0xFFu);
    const GearInfoManager* gear = gearInfo();
    const RiderGearInfo* item = gear != nullptr ? gear->getRiderGearInfo(itemId, slot) : nullptr;
    if (item == nullptr)
        return false;
    KZ_LOG_INFO("Setting Rider Gear %d to slot %d \r\n", static_cast<int>(itemId), slot);
    const RiderGearSlot* record = gear->getRiderGearSlot(slot);
    if (record == nullptr) {
        KZ_LOG_INFO("No Slot %d for rider\r\n", slot);
        return true;
    }
    // Both ids are needed to find the object, so a zero in either one leaves the current content
    // in place.
    if (item->collectionid == 0 || item->variationid == 0) {
        KZ_LOG_INFO("Can't Find Object for Rider Gear ID: %d at slotId: %d binded To: %s\r\n", static_cast<int>(itemId),
                    slot, record->bindname.getData());
        return true;
    }
    SerializedObject* bindPlace = asGarageBindPlace(findNamed(m_rider, record->bindname));
    if (bindPlace == nullptr) {
        KZ_LOG_INFO("Can't find BindPlace for rider gear ID: %d at slotId: %d binded To: %s\r\n",
                    static_cast<int>(itemId), slot, record->bindname.getData());
        return true;
    }
    // Collected before the swap, so the list holds the bones the rider had, without those the new
    // content may bring.
    auto bones = std::make_unique<kz::ObjectList>();
    m_rider->collectObjectsOfKind(*bones, kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_BONE, false, 0xFFFFFFFFu);
    bindPlace->setObjectById(item->collectionid, item->variationid, true);
    bindPlace->updateTransformMatrix();
    // The new item follows the rider's skeleton.
    for (int32_t i = 0; i < bones->getCount(); ++i) {
        // Each bone is bound against the whole rider, not just the bind place, so this runs after
        // the new meshes are in.
        if (auto* bone = dynamic_cast<kz::graphics::BoneObject*>((*bones)[i]))
            bone->bindToMeshes(m_rider);
    }
    m_rider->updateTransformMatrix();
    // Colours go on last, because the swap has replaced the object they belong to.
    applyItemColors(bindPlace, riderColorList(*item));
    return true;
}

// Unlike setRiderGear, this returns false whenever nothing was swapped.
bool GameStateGarage::setBikePart(uint8_t slot, uint16_t partId)
{
    const GearInfoManager* gear = gearInfo();
    if (gear == nullptr)
        return false;
    const int32_t bike = getShownBikeId();
    // Part data is keyed by the position on this bike, so the slot id is converted before the
    // lookup.
    const int32_t position = gear->getBikePartSlotIndex(bike, slot);
    const BikePartInfo* part = gear->getBikePartInfo(partId, position, bike);
    // Called only on the failure paths, to put the request in the log ahead of the reason.
    const auto logSetting = [&] {
        KZ_LOG_INFO("\nSetting Bike %d Part %d to slot %d \r\n", bike, static_cast<int>(partId), static_cast<int>(slot));
    };
    if (part == nullptr) {
        logSetting();
        KZ_LOG_WARNING("Can't Find Object for Bike Part ID: %d at slotId: %d\r\n", static_cast<int>(partId),
                       static_cast<int>(slot));
        return false;
    }
    const kz::String name = part->slot != nullptr ? part->slot->bindname : kz::String();
    if (part->collectionid == 0 || part->variationid == 0) {
        logSetting();
        KZ_LOG_WARNING("Bike Part: %d collectionID: %d or variation ID: %d is ZERO! trying to bind To: %s\r\n",
                       static_cast<int>(partId), static_cast<int>(part->collectionid),
                       static_cast<int>(part->variationid), name.getData());
        return false;
    }
    SerializedObject* bindPlace = asGarageBindPlace(findNamed(m_shownBike, name));
    if (bindPlace == nullptr) {
        logSetting();
        KZ_LOG_WARNING("Can't find BindPlace for Part ID: %d at slotId: %d binded To: %s\r\n", static_cast<int>(partId),
                       static_cast<int>(slot), name.getData());
        return false;
    }
    bindPlace->setObjectById(part->collectionid, part->variationid, true);
    bindPlace->updateTransformMatrix();
    // With a null colour the part takes the colours stored for its position.
    colorBikePart(position, *part, bindPlace, nullptr, -1);
    return true;
}

void GameStateGarage::applyRiderGearSet(uint16_t setId)
{
    const GearInfoManager* gear = gearInfo();
    const RiderGearInfo* set = gear != nullptr ? gear->getRiderGearInfo(setId, GearInfoManager::kOutfitSlot) : nullptr;
    if (set == nullptr)
        return;
    for (uint16_t member : set->outfit) {
        // The set lists bare item ids, so each is looked up with slot 0 and the slot to fill is
        // taken from the item found. Ids that don't resolve are skipped and the rest of the set
        // still goes on.
        if (const RiderGearInfo* item = gear->getRiderGearInfo(member, 0))
            setRiderGear(item->slotId, member);
    }
}

void GameStateGarage::applyBikePartSet(uint16_t setId)
{
    const BikePartInfo* set = bikePartAt(GearInfoManager::kSetPosition, setId);
    if (set == nullptr)
        return;
    for (uint16_t member : set->outfit) {
        // Position 0 is passed because the set does not say where a member belongs; the part's own
        // slot tells that.
        const BikePartInfo* part = bikePartAt(0, member);
        if (part != nullptr && part->slot != nullptr)
            setBikePart(part->slot->id, member);
    }
}

void GameStateGarage::loadRiderGear()
{
    UserGearHandler* profile = userGear();
    if (profile == nullptr)
        return;
    // A gear set stands for the player's choice: it is read as stored, never filled by a default.
    if (const uint16_t set = profile->getRiderGearInSlot(GearInfoManager::kOutfitSlot)) {
        // The set replaces the single items entirely: with a set stored, the items of the separate
        // slots are not put on.
        applyRiderGearSet(set);
        return;
    }
    restoreRiderItems();
}

// Goes back to the single items even if a set is stored. Items come before colours, as the colours
// are applied to whatever the bind places hold at that time.
void GameStateGarage::restoreRiderGear()
{
    restoreRiderItems();
    loadRiderColors();
}

void GameStateGarage::restoreRiderItems()
{
    UserGearHandler* profile = userGear();
    if (profile == nullptr)
        return;
    for (int32_t slot = 0; slot <= kGearLastRiderSlot; ++slot) {
        // An id of 0 leaves the slot's present content as it is; nothing is taken off.
        if (const uint16_t item = profile->getActiveRiderGearForSlot(slot))
            setRiderGear(static_cast<uint32_t>(slot), item);
    }
}

void GameStateGarage::loadBikeParts()
{
    restoreBikeItems();
    // The set must come second: where a set member and a single part share a slot, the later call
    // wins.
    if (const uint16_t set = activeBikeSet())
        applyBikePartSet(set);
}

// Puts back the single parts and their colours without the set; a caller that wants the set
// applies it afterwards, as restoreBikePart does.
void GameStateGarage::restoreBikeParts()
{
    restoreBikeItems();
    loadBikeColors();
}

void GameStateGarage::restoreBikeItems()
{
    UserGearHandler* profile = userGear();
    if (profile == nullptr)
        return;
    for (int32_t position = 0; position <= kGearLastPosition; ++position) {
        const uint16_t partId = profile->getActiveBikePartAt(getShownBikeId(), position);
        const BikePartInfo* part = partId != 0 ? bikePartAt(position, partId) : nullptr;
        // The profile is read by position, but setBikePart takes a slot id and converts it back,
        // so the id comes from the part itself.
        if (part != nullptr && part->slot != nullptr)
            setBikePart(part->slot->id, partId);
    }
}

void GameStateGarage::restoreBikePart(uint8_t slot)
{
    // The set position stands for the whole bike here: everything is restored, then the stored set
    // goes on top.
    if (slot == GearInfoManager::kSetPosition) {
        restoreBikeParts();
        if (const uint16_t set = activeBikeSet())
            applyBikePartSet(set);
        return;
    }
    UserGearHandler* profile = userGear();
    const uint16_t partId = profile != nullptr ? profile->getActiveBikePartForSlotId(getShownBikeId(), slot) : 0;
    // Without an active part for the slot, the part now shown stays on the bike.
    if (partId != 0)
        setBikePart(slot, partId);
}

// Tells whether the stored set supplies the part for this slot. It compares the slots of the set's
// members and does not look at what the bike shows at present.
bool GameStateGarage::isPartInActiveSet(uint8_t slot)
{
    const uint16_t setId = activeBikeSet();
    const BikePartInfo* set = setId != 0 ? bikePartAt(GearInfoManager::kSetPosition, setId) : nullptr;
    if (set == nullptr)
        return false;
    for (uint16_t member : set->outfit) {
        const BikePartInfo* part = bikePartAt(0, member);
        if (part != nullptr && part->slot != nullptr && part->slot->id == slot)
            return true;
    }
    return false;
}

// The part set of the selected bike as stored, never filled by a default.
uint16_t GameStateGarage::activeBikeSet()
{
    UserGearHandler* profile = userGear();
    // 0 stands for no profile as well as no set, and callers treat both as having no set.
    return profile != nullptr ? profile->getBikePartInSlot(getShownBikeId(), GearInfoManager::kSetPosition) : 0;
}

const BikePartInfo* GameStateGarage::bikePartAt(int32_t position, uint16_t partId) const
{
    const GearInfoManager* gear = gearInfo();
    // Fills in the shown bike and turns missing gear data into null, so callers check only the
    // result. The lookup takes the part id before the position, the reverse of this method's
    // order.
    return gear != nullptr ? gear->getBikePartInfo(partId, position, getShownBikeId()) : nullptr;
}
