/*
 * Keeps which gear is owned and seen, what the rider and each bike wear, and two colours per slot,
 * and mirrors it all in six profile keys. load fills the arrays, or equips the default gear when
 * no rider slot is filled; the setters change them and call save, which writes all six keys. An id
 * of 0 in a slot means empty, and some getters fill such a slot with its default item. The
 * new-item queries walk from bikes to categories to slots to items and end in isNew, which may
 * itself mark free items and save.
 */
#include "Source/metagame/tUserGearHandler.h"

#include "Source/content/tGearInfoManager.h"
#include "Source/gameplay/bike/tBikeGear.h"
#include "Source/metagame/tMedalManager.h"
#include "Source/metagame/tPlayerProfileData.h"
#include "Source/metagame/tProfileNotices.h"
#include "Source/metagame/tProfileStore.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzLogSink.h"

namespace {

// Eight bytes for each 64-bit word of a whole bit set. Both word helpers size their buffer by it,
// so their count must not exceed kBitWords.
constexpr int32_t kBitBytes = UserGearHandler::kBitWords * 8;

// The profile keys hold little-endian values: 64-bit words for the bit sets, 16-bit for the rest.
void readWords(ProfileStore& store, const char* name, uint64_t* words, int32_t count, kz::system::Profile* profile)
{
    uint8_t bytes[kBitBytes] = {};
    // On failure the words keep what they held, so a load without a usable key changes nothing.
    if (!store.read(name, bytes, profile))
        return;
    kz::ByteReader in(bytes, count * 8);
    for (int32_t i = 0; i < count; ++i)
        words[i] = in.u64();
}

// Works like readWords with 16-bit values. The buffer has room for the bike part colours: two
// bytes for each of two colours at every position of every bike. Shorter lists use only its start.
void readHalves(ProfileStore& store, const char* name, uint16_t* values, int32_t count, kz::system::Profile* profile)
{
    uint8_t bytes[UserGearHandler::kBikes * UserGearHandler::kPositions * 2 * 2] = {};
    if (!store.read(name, bytes, profile))
        return;
    kz::ByteReader in(bytes, count * 2);
    for (int32_t i = 0; i < count; ++i)
        values[i] = in.u16();
}

void writeWords(ProfileStore& store, const char* name, const uint64_t* words, int32_t count)
{
    // The store's write takes no length, so the buffer is zeroed and whatever lies past count is 0
    // and not stray stack data.
    uint8_t bytes[kBitBytes] = {};
    kz::ByteWriter out(bytes, count * 8);
    for (int32_t i = 0; i < count; ++i)
        out.u64(words[i]);
    store.write(name, bytes);
}

void writeHalves(ProfileStore& store, const char* name, const uint16_t* values, int32_t count)
{
    uint8_t bytes[UserGearHandler::kBikes * UserGearHandler::kPositions * 2 * 2] = {};
    kz::ByteWriter out(bytes, count * 2);
    for (int32_t i = 0; i < count; ++i)
        out.u16(values[i]);
    store.write(name, bytes);
}

// Can be null, so each caller tests it and falls back to 0, false or doing nothing with the gear
// list.
const GearInfoManager* gearInfo() { return GearInfoManager::game(); }

} // namespace

UserGearHandler::UserGearHandler(ProfileStore& store) : m_store(store) {}

// ---- Range checks ----

bool UserGearHandler::validId(int32_t id)
{
    // Id 0 passes although it means empty in the slot arrays, so setActiveRiderGear accepts it as
    // a way to empty a slot.
    if (id >= 0 && id < kGearIds)
        return true;
    KZ_LOG_WARNING("Gear id %d is outside 0..%d\n", id, kGearIds - 1);
    return false;
}

bool UserGearHandler::validSlot(int32_t slot)
{
    if (slot >= 0 && slot < kRiderSlots)
        return true;
    KZ_LOG_WARNING("Rider gear slot %d is outside 0..%d\n", slot, kRiderSlots - 1);
    return false;
}

// Checks both indexes of the bike arrays. Callers that have only a bike to check pass position 0,
// which leaves the bike as the deciding part.
bool UserGearHandler::validPosition(int32_t bike, int32_t position)
{
    if (bike >= 0 && bike < kBikes && position >= 0 && position < kPositions)
        return true;
    KZ_LOG_WARNING("Bike part position %d of bike %d is outside bikes 0..%d and positions 0..%d\n", position, bike,
                   kBikes - 1, kPositions - 1);
    return false;
}

// ---- Loading and saving ----

void UserGearHandler::load()
{
    kz::system::Profile* profile = ProfileStore::getCurrentProfile();
    if (profile == nullptr)
        return;
    // The two-dimensional arrays below are passed by their first element and read as one flat run:
    // all of bike 0's positions come first, then bike 1's. save writes them in the same order, so
    // the two must change together.
    readWords(m_store, "Gear", m_owned, kBitWords, profile);
    readWords(m_store, "SeenGear", m_seen, kBitWords, profile);
    readHalves(m_store, "activeRiderGear", m_activeRiderGear, kRiderSlots, profile);
    readHalves(m_store, "riderGearColors", &m_riderGearColors[0][0], kRiderSlots * 2, profile);
    readHalves(m_store, "activeBikeParts", &m_activeBikeParts[0][0], kBikes * kPositions, profile);
    readHalves(m_store, "bikePartColors", &m_bikePartColors[0][0][0], kBikes * kPositions * 2, profile);
    // One filled rider slot is enough to take the profile as already set up. Bike parts are not
    // looked at, so empty ones stay empty here and are filled when a getter asks for them.
    for (uint16_t id : m_activeRiderGear) {
        if (id != 0)
            return;
    }
    // A new player: the whole default gear. The bits it sets save; the slots wait for a save.
    const GearInfoManager* info = gearInfo();
    if (info == nullptr)
        return;
    for (int32_t slot = 0; slot < kRiderSlots; ++slot) {
        if (const RiderGearInfo* item = info->getDefaultRiderGearInfo(slot)) {
            // Stored before the bits are set: a bit that changes runs save, which writes every
            // array, so the slot goes along with it.
            m_activeRiderGear[slot] = item->id;
            setGearSeen(item->id, true);
            setGearOwned(item->id, true);
        }
        // Runs even for a slot without a default item, so both colours always start from the
        // slot's default.
        m_riderGearColors[slot][0] = m_riderGearColors[slot][1] = info->getRiderGearSlotDefaultColor(slot);
    }
    for (int32_t bike = 0; bike < kBikes; ++bike) {
        for (int32_t position = 0; position < kPositions; ++position) {
            if (const BikePartInfo* part = info->getDefaultBikePartInfo(bike, position)) {
                m_activeBikeParts[bike][position] = part->id;
                setGearSeen(part->id, true);
                setGearOwned(part->id, true);
            }
            m_bikePartColors[bike][position][0] = m_bikePartColors[bike][position][1] =
                info->getBikePartSlotDefaultColor(bike, position);
        }
    }
}

// Writes the complete state whatever changed, so a setter needs no knowledge of keys. It fills the
// profile's keys but does not commit them to storage. The indicator is shown and hidden even
// without a profile, which keeps the two calls paired.
void UserGearHandler::save()
{
    showSavingIndicator();
    if (ProfileStore::getCurrentProfile() != nullptr) {
        writeWords(m_store, "Gear", m_owned, kBitWords);
        writeWords(m_store, "SeenGear", m_seen, kBitWords);
        writeHalves(m_store, "activeRiderGear", m_activeRiderGear, kRiderSlots);
        writeHalves(m_store, "riderGearColors", &m_riderGearColors[0][0], kRiderSlots * 2);
        writeHalves(m_store, "activeBikeParts", &m_activeBikeParts[0][0], kBikes * kPositions);
        writeHalves(m_store, "bikePartColors", &m_bikePartColors[0][0][0], kBikes * kPositions * 2);
    }
    hideSavingIndicator();
}

void UserGearHandler::showSavingIndicator()
{
    profileNotices().showSavingIndicator(1);
}

void UserGearHandler::hideSavingIndicator()
{
    profileNotices().hideSavingIndicator(1);
}

// ---- Owned and seen ----

bool UserGearHandler::changeBit(uint64_t* words, uint16_t id, bool value)
{
    // Id 130 lies in word 130 / 64 = 2 at bit 130 % 64 = 2, so the mask is 4. The 1 must be 64
    // bits wide, since a plain int can't be shifted as far as bit 63.
    const uint64_t bit = uint64_t{1} << (id % 64);
    uint64_t& word = words[id / 64];
    // Reports false when the bit already has the value, which lets the single setters skip a
    // needless save.
    if (((word & bit) != 0) == value)
        return false;
    word = value ? word | bit : word & ~bit;
    return true;
}

// The range test comes first and guards the array index. Unlike validId it logs nothing, so an
// unknown id simply counts as not owned.
bool UserGearHandler::isGearOwned(uint16_t id) const { return id < kGearIds && (m_owned[id / 64] >> (id % 64) & 1) != 0; }

bool UserGearHandler::isGearSeen(uint16_t id) const { return id < kGearIds && (m_seen[id / 64] >> (id % 64) & 1) != 0; }

void UserGearHandler::setGearOwned(uint16_t id, bool value)
{
    if (validId(id) && changeBit(m_owned, id, value))
        save();
}

void UserGearHandler::setGearSeen(uint16_t id, bool value)
{
    if (validId(id) && changeBit(m_seen, id, value))
        save();
}

// Changes both bits and saves once, where the two single setters could save twice. The results of
// changeBit are ignored, so this saves even when nothing changed.
void UserGearHandler::setGearSeenAndOwned(uint16_t id, bool value)
{
    if (!validId(id))
        return;
    changeBit(m_seen, id, value);
    changeBit(m_owned, id, value);
    save();
}

// ---- Rider gear ----

uint16_t UserGearHandler::getActiveRiderGearForSlot(int32_t slot)
{
    if (!validSlot(slot))
        return 0;
    // A filled slot is returned as it is. An empty one gets its default item, which is also marked
    // owned and seen, so this getter can change the state and save; getRiderGearInSlot only looks.
    if (m_activeRiderGear[slot] != 0)
        return m_activeRiderGear[slot];
    const GearInfoManager* info = gearInfo();
    const RiderGearInfo* item = info != nullptr ? info->getDefaultRiderGearInfo(slot) : nullptr;
    if (item == nullptr)
        return 0;
    KZ_LOG_INFO("Setting Gear %d \r\n", static_cast<int>(item->id));
    setGearOwned(item->id, true);
    setGearSeen(item->id, true);
    m_activeRiderGear[slot] = item->id;
    m_riderGearColors[slot][0] = m_riderGearColors[slot][1] = info->getRiderGearSlotDefaultColor(slot);
    return item->id;
}

// Gives 0 both for an empty slot and for a slot out of range; only the latter logs a warning.
uint16_t UserGearHandler::getRiderGearInSlot(int32_t slot) const
{
    return validSlot(slot) ? m_activeRiderGear[slot] : 0;
}

void UserGearHandler::setActiveRiderGear(int32_t slot, uint16_t id)
{
    if (!validSlot(slot) || !validId(id))
        return;
    m_activeRiderGear[slot] = id;
    // A piece of an outfit changed: the outfit is no longer worn.
    if (slot != kOutfitSlot)
        m_activeRiderGear[kOutfitSlot] = 0;
    // Comes after the outfit slot is cleared, so the profile gets the new piece and the removed
    // outfit together. Putting on an outfit leaves the single pieces stored beside it.
    save();
}

// Tests the range itself and not through validSlot, so a bad slot or colour index gives 0 without
// a warning.
uint16_t UserGearHandler::getRiderGearColor(int32_t slot, int32_t which) const
{
    return slot >= 0 && slot < kRiderSlots && (which == 0 || which == 1) ? m_riderGearColors[slot][which] : 0;
}

void UserGearHandler::setRiderGearColor(uint16_t color, int32_t slot, int32_t which)
{
    if (!validSlot(slot) || (which != 0 && which != 1))
        return;
    m_riderGearColors[slot][which] = color;
    save();
}

// ---- Bike parts ----

uint16_t UserGearHandler::fillDefaultPart(int32_t bike, int32_t position)
{
    // Expects a bike and position already checked by validPosition, because they index the arrays
    // directly below.
    const GearInfoManager* info = gearInfo();
    const BikePartInfo* part = info != nullptr ? info->getDefaultBikePartInfo(bike, position) : nullptr;
    if (part == nullptr)
        return 0;
    setGearOwned(part->id, true);
    setGearSeen(part->id, true);
    // Set after the bit setters, so a save they trigger still holds the empty position. A caller
    // that wants the part in the profile saves again, as getActiveBikePartForSlotId does.
    m_activeBikeParts[bike][position] = part->id;
    m_bikePartColors[bike][position][0] = m_bikePartColors[bike][position][1] =
        info->getBikePartSlotDefaultColor(bike, position);
    return part->id;
}

// Translates the slot id to a position, fills an empty position with the default part and returns
// the id worn there. It gives 0 without gear information, for a position out of range, or when no
// part or no default exists.
uint16_t UserGearHandler::getActiveBikePartForSlotId(int32_t bike, uint8_t slotId)
{
    const GearInfoManager* info = gearInfo();
    if (info == nullptr)
        return 0;
    const int32_t position = info->getBikePartSlotIndex(bike, slotId);
    if (!validPosition(bike, position))
        return 0;
    if (m_activeBikeParts[bike][position] == 0) {
        // The list serves only to tell a slot with no parts at all, which is logged, from one that
        // merely has nothing equipped.
        kz::DynamicArray<const BikePartInfo*> parts;
        info->getBikePartInfosForSlot(bike, slotId, parts);
        if (parts.isEmpty()) {
            KZ_LOG_WARNING("No Parts Available For bike: %d in Slot: %d\r\n", bike, static_cast<int>(slotId));
            return 0;
        }
        if (fillDefaultPart(bike, position) == 0)
            return 0;
        // Needed because fillDefaultPart stores the part and its colours after its own bit changes
        // have saved.
        save();
    }
    const uint16_t id = m_activeBikeParts[bike][position];
    // These two checks only log; the id is returned either way.
    if (!isGearOwned(id))
        KZ_LOG_WARNING("Default Bike Part was not Owned! %d \r\n", static_cast<int>(id));
    if (!isGearSeen(id))
        KZ_LOG_WARNING("Default Bike Part was not seen! %d \r\n", static_cast<int>(id));
    return id;
}

// The same fallback for callers that already have a position: no slot lookup and no check that the
// slot has parts.
uint16_t UserGearHandler::getActiveBikePartAt(int32_t bike, int32_t position)
{
    if (!validPosition(bike, position))
        return 0;
    if (m_activeBikeParts[bike][position] == 0)
        return fillDefaultPart(bike, position);
    return m_activeBikeParts[bike][position];
}

uint16_t UserGearHandler::getBikePartInSlot(int32_t bike, int32_t position) const
{
    return validPosition(bike, position) ? m_activeBikeParts[bike][position] : 0;
}

bool UserGearHandler::equipBikePart(int32_t bike, uint8_t slotId, uint16_t partId)
{
    // Only owned parts can be equipped. An id out of range counts as not owned, so this test also
    // covers the id's range.
    if (!isGearOwned(partId))
        return false;
    const GearInfoManager* info = gearInfo();
    const int32_t position = info != nullptr ? info->getBikePartSlotIndex(bike, slotId) : 0;
    if (!validPosition(bike, position))
        return false;
    // A single part and a whole set exclude each other: equipping any other position takes the set
    // off. Equipping the set leaves the single parts stored.
    if (position != kSetPosition)
        m_activeBikeParts[bike][kSetPosition] = 0;
    m_activeBikeParts[bike][position] = partId;
    save();
    return true;
}

uint16_t UserGearHandler::getBikePartColorAt(int32_t bike, int32_t position, int32_t which) const
{
    if (!validPosition(bike, position) || (which != 0 && which != 1))
        return 0;
    return m_bikePartColors[bike][position][which];
}

// Looks the position up and leaves the checks to getBikePartColorAt, so a bad position or colour
// index gives 0.
uint16_t UserGearHandler::getBikePartColor(int32_t bike, uint8_t slotId, int32_t which) const
{
    const GearInfoManager* info = gearInfo();
    return info != nullptr ? getBikePartColorAt(bike, info->getBikePartSlotIndex(bike, slotId), which) : 0;
}

void UserGearHandler::setBikePartColor(int32_t mode, int32_t bike, uint8_t categoryKey, uint8_t slotId, int32_t,
                                       uint16_t color, int32_t which)
{
    // Position 0 is always in range, so this tests just the bike and the colour index.
    if (!validPosition(bike, 0) || (which != 0 && which != 1))
        return;
    const GearInfoManager* info = gearInfo();
    // Mode 0 colours every position of the bike, mode 1 the slots of the category, and any other
    // mode the one slot. categoryKey matters only in mode 1 and slotId only in the last case.
    if (mode == 0) {
        for (int32_t position = 0; position < kPositions; ++position)
            m_bikePartColors[bike][position][which] = color;
    } else if (info != nullptr && mode == 1) {
        const kz::DynamicArray<BikePartSlot*>& slots = info->getBikePartSlotsForCategory(categoryKey);
        for (int32_t i = 0; i < slots.getCount(); ++i)
            m_bikePartColors[bike][info->getBikePartSlotIndex(bike, slots[i]->id)][which] = color;
    } else if (info != nullptr) {
        m_bikePartColors[bike][info->getBikePartSlotIndex(bike, slotId)][which] = color;
    }
    // One save for the whole change, however many positions were coloured.
    save();
}

// ---- New items ----

bool UserGearHandler::isNew(const GearItemInfo& item)
{
    // A free item is given to the player on first sight and marked seen, so the test below no
    // longer finds it new. This makes the query change the profile, though it saves only when a
    // bit really changes.
    if (item.price == 0) {
        setGearOwned(item.id, true);
        setGearSeen(item.id, true);
    }
    if (isGearSeen(item.id))
        return false;
    const MedalManager* medals = PlayerProfileData::gameMedals();
    // Without medals both values are 0, so only items that ask for no points and no licence can be
    // new.
    const int32_t points = medals != nullptr ? medals->m_medalPoints : 0;
    const int32_t licence = medals != nullptr ? medals->getLicenseLevel() : 0;
    // Both requirements must be met: with 25 points and licence 1, an item that asks for 20 points
    // and licence 2 is not new yet.
    return points >= item.medalreq && licence >= item.lisencereq;
}

bool UserGearHandler::riderSlotHasNewItems(int32_t slot)
{
    const GearInfoManager* info = gearInfo();
    if (info == nullptr)
        return false;
    kz::DynamicArray<const RiderGearInfo*> items;
    info->getRiderGearInfosForSlot(slot, items);
    for (int32_t i = 0; i < items.getCount(); ++i) {
        // Returns at the first new item, so free items further down the list are not marked in
        // this call.
        if (isNew(*items[i]))
            return true;
    }
    return false;
}

bool UserGearHandler::bikeSlotHasNewParts(int32_t bike, uint8_t slotId)
{
    const GearInfoManager* info = gearInfo();
    if (info == nullptr)
        return false;
    kz::DynamicArray<const BikePartInfo*> parts;
    info->getBikePartInfosForSlot(bike, slotId, parts);
    for (int32_t i = 0; i < parts.getCount(); ++i) {
        if (isNew(*parts[i]))
            return true;
    }
    return false;
}

bool UserGearHandler::categoryHasNewParts(int32_t bike, uint8_t categoryKey)
{
    const GearInfoManager* info = gearInfo();
    if (info == nullptr)
        return false;
    // The list is per category and not per bike; the bike comes in through bikeSlotHasNewParts,
    // which asks for that bike's parts in each slot.
    const kz::DynamicArray<BikePartSlot*>& slots = info->getBikePartSlotsForCategory(categoryKey);
    for (int32_t i = 0; i < slots.getCount(); ++i) {
        if (bikeSlotHasNewParts(bike, slots[i]->id))
            return true;
    }
    return false;
}

bool UserGearHandler::bikeHasNewParts(int32_t bike)
{
    const GearInfoManager* info = gearInfo();
    if (info == nullptr)
        return false;
    kz::DynamicArray<uint8_t> keys;
    info->getBikePartCategoriesForBike(bike, keys);
    for (int32_t i = 0; i < keys.getCount(); ++i) {
        if (categoryHasNewParts(bike, keys[i]))
            return true;
    }
    return false;
}

// Rider slots come first, then the bikes, and the first new item ends the search. Only when
// nothing is new does it go through every item that the lists give.
bool UserGearHandler::hasNewItems()
{
    for (int32_t slot = 0; slot < kRiderSlots; ++slot) {
        if (riderSlotHasNewItems(slot))
            return true;
    }
    for (int32_t bike = 0; bike < kBikes; ++bike) {
        if (bikeHasNewParts(bike))
            return true;
    }
    return false;
}

// ---- Other ----

void UserGearHandler::getGearSetup(BikeGear& gear, int32_t bike) const
{
    // With a bike out of range the caller's gear is left untouched.
    if (!validPosition(bike, 0))
        return;
    for (int32_t slot = 0; slot < kRiderSlots; ++slot) {
        // Copies the stored ids as they are: an empty slot stays 0 and is not filled with its
        // default.
        gear.riderItems[slot] = m_activeRiderGear[slot];
        gear.riderColors[slot][0] = m_riderGearColors[slot][0];
        gear.riderColors[slot][1] = m_riderGearColors[slot][1];
    }
    for (int32_t position = 0; position < kPositions; ++position) {
        gear.bikeParts[position] = m_activeBikeParts[bike][position];
        gear.bikePartColors[position][0] = m_bikePartColors[bike][position][0];
        gear.bikePartColors[position][1] = m_bikePartColors[bike][position][1];
    }
}

void UserGearHandler::resetGear()
{
    const GearInfoManager* info = gearInfo();
    if (info != nullptr) {
        for (const RiderGearInfo* item : info->allRiderGear()) {
            // Each bit that changes runs a full save, so resetting a large collection writes the
            // keys many times before the last save below.
            setGearOwned(item->id, false);
            setGearSeen(item->id, false);
        }
        for (const BikePartInfo* part : info->allBikeParts()) {
            setGearOwned(part->id, false);
            setGearSeen(part->id, false);
        }
    }
    for (int32_t slot = 0; slot < kRiderSlots; ++slot) {
        // With all rider slots at 0 in the profile, the next load takes the player as new and
        // equips the default gear.
        m_activeRiderGear[slot] = 0;
        m_riderGearColors[slot][0] = m_riderGearColors[slot][1] =
            info != nullptr ? info->getRiderGearSlotDefaultColor(slot) : 0;
    }
    for (int32_t bike = 0; bike < kBikes; ++bike) {
        for (int32_t position = 0; position < kPositions; ++position)
            m_bikePartColors[bike][position][0] = m_bikePartColors[bike][position][1] =
                info != nullptr ? info->getBikePartSlotDefaultColor(bike, position) : 0;
    }
    // Also clears seen bits of ids that the gear lists don't contain, and does so when there is no
    // gear information.
    for (uint64_t& word : m_seen)
        word = 0;
    save();
}

void UserGearHandler::printCurrentGear() const
{
    const GearInfoManager* info = gearInfo();
    KZ_LOG_INFO("User Gear\r\n");
    for (int32_t slot = 0; slot < kRiderSlots; ++slot) {
        const uint16_t id = m_activeRiderGear[slot];
        if (id == 0) {
            KZ_LOG_INFO("RIDER GEAR ID is Zero IN SLOT %d \r\n", slot);
            continue;
        }
        // Looked up by id and slot together; a null result is logged as no gear, although the slot
        // does hold an id.
        const RiderGearInfo* item = info != nullptr ? info->getRiderGearInfo(id, slot) : nullptr;
        if (item == nullptr) {
            KZ_LOG_INFO("NO RIDER GEAR IN SLOT %d \r\n", slot);
            continue;
        }
        KZ_LOG_INFO("RIDER GEAR %d name: %s id: %d \r\n", slot, item->name.getData(), static_cast<int>(id));
        for (uint16_t color : m_riderGearColors[slot])
            KZ_LOG_INFO("GEAR COLOR %d \r\n", static_cast<int>(color));
    }
    for (int32_t bike = 0; bike < kBikes; ++bike) {
        KZ_LOG_INFO("BIKE PARTS FOR BIKE %d \r\n", bike);
        for (int32_t position = 0; position < kPositions; ++position) {
            const uint16_t id = m_activeBikeParts[bike][position];
            if (id == 0) {
                KZ_LOG_INFO("BIKE PART ID is Zero IN SLOT %d \r\n", position);
                continue;
            }
            // Takes the position before the bike, the reverse of the array indexes above.
            const BikePartInfo* part = info != nullptr ? info->getBikePartInfo(id, position, bike) : nullptr;
            if (part == nullptr) {
                KZ_LOG_INFO("NO BIKE PART IN SLOT %d \r\n", position);
                continue;
            }
            KZ_LOG_INFO("BIKE PART %d name: %s id: %d \r\n", position, part->name.getData(), static_cast<int>(id));
            for (uint16_t color : m_bikePartColors[bike][position])
                KZ_LOG_INFO("BIKE PART COLOR %d \r\n", static_cast<int>(color));
        }
    }
}
