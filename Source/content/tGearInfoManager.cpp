/*
 * Turns a gear description file into linked tables of rider slots, rider items, bikes, part
 * categories, part slots and parts, and answers lookups and builds default gear from them. The
 * reading starts in readGearPack: pools own the objects, while tables, slots and categories hold
 * plain pointers to them, so an object must stay in its pool as long as the tables are used. A
 * later file adds to the tables or replaces entries with the same key. Lookups that fall back on a
 * default item also mark it owned and seen, so several const methods change the player's gear
 * state.
 */
#include "Source/content/tGearInfoManager.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/content/tContentXml.h"
#include "Source/gameplay/bike/tBikeGear.h"
#include "Source/metagame/tPlayerProfileData.h"
#include "Source/metagame/tUserGearHandler.h"
#include "Source/tGameBase.h"
#include "kz/base/kzColor.h"
#include "kz/base/kzList.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzXMLDocument.h"
#include "kz/base/kzXMLNode.h"

#include <algorithm>

namespace {

const char kIconFolder[] = "images\\garage\\";

// A negative value wraps to a large unsigned one, and callers that cast further keep only the low
// bits: a part slot id of 300 becomes 44 in a uint8_t.
uint32_t uintOf(const kz::XMLNode& element, const char* key)
{
    return static_cast<uint32_t>(content::intOf(element, key));
}

// Only the value 1 sets a flag; 2 or -1 reads as false.
bool flagOf(const kz::XMLNode& element, const char* key) { return content::intOf(element, key) == 1; }

kz::String iconOf(const kz::XMLNode& element)
{
    kz::String icon(kIconFolder);
    icon += content::textOf(element, "icon");
    return icon;
}

uint16_t defaultColorOf(const kz::XMLNode& element)
{
    return GameUtils::packRGB565(content::intOf(element, "defaultColorR"), content::intOf(element, "defaultColorG"),
                                 content::intOf(element, "defaultColorB"));
}

// The pieces of text between separators, empty ones dropped.
std::vector<kz::String> splitText(const char* text, char separator)
{
    // The split pieces are separate heap strings that this function must delete once they are
    // copied.
    kz::List<kz::String*> pieces;
    kz::String(text).split(separator, pieces);
    std::vector<kz::String> out;
    for (kz::String* piece : pieces) {
        out.push_back(*piece);
        delete piece;
    }
    return out;
}

// The element's children in order; the reader goes by position, never by name.
std::vector<const kz::XMLNode*> childrenOf(const kz::XMLNode& element)
{
    std::vector<const kz::XMLNode*> out;
    // The element itself keeps the position of the walk, since getNextChild takes no argument.
    // Collecting the pointers first lets callers index the children and nest walks freely. The
    // nodes still belong to the document, so the result must not outlive it.
    kz::XMLNode& walk = const_cast<kz::XMLNode&>(element);
    for (const kz::XMLNode* child = walk.getFirstChild(); child != nullptr; child = walk.getNextChild())
        out.push_back(child);
    return out;
}

} // namespace

template <typename Key, typename Value>
void GearInfoManager::Table<Key, Value>::put(Key key, Value* value)
{
    auto found = byKey.find(key);
    if (found != byKey.end()) {
        // The old pointer is swapped for the new one in place, before the map entry that still
        // names it is overwritten. Putting the keys 5, 7, 5 thus leaves the order 5, 7, with the
        // second object for 5 in front. The replaced object is not deleted here; its pool still
        // owns it.
        std::replace(order.begin(), order.end(), found->second, value);
        found->second = value;
        return;
    }
    byKey.emplace(key, value);
    order.push_back(value);
}

template <typename Key, typename Value>
Value* GearInfoManager::Table<Key, Value>::find(Key key) const
{
    auto found = byKey.find(key);
    return found != byKey.end() ? found->second : nullptr;
}

GearInfoManager::GearInfoManager() = default;

GearInfoManager::~GearInfoManager() = default;

GearInfoManager* GearInfoManager::game()
{
    GameBase* game = GameBase::getInstance();
    return game != nullptr ? game->m_pGearInfoManager : nullptr;
}

// Reads the attributes that rider gear and bike parts share. On false the item is untouched and
// the caller drops it.
bool GearInfoManager::readItem(const kz::XMLNode& element, GearItemInfo& item)
{
    const int32_t id = content::intOf(element, "id");
    // The range is tested before the cast to 16 bits, where an id of 65537 would turn into 1 and
    // replace another item.
    if (id < 0 || id >= kGearIds) {
        KZ_LOG_WARNING("Gear id %d is outside 0..%d and is not read\n", id, kGearIds - 1);
        return false;
    }
    item.id = static_cast<uint16_t>(id);
    item.price = uintOf(element, "price");
    item.medalreq = static_cast<uint16_t>(uintOf(element, "medalreq"));
    item.lisencereq = static_cast<uint16_t>(uintOf(element, "lisencereq"));
    item.collectionid = uintOf(element, "collectionid");
    item.variationid = uintOf(element, "variationid");
    item.icon = iconOf(element);
    item.name = content::textOf(element, "name");
    item.isDefault = flagOf(element, "default");
    item.makeover = flagOf(element, "makeover");
    // The listed ids are stored as numbers and not looked up, so an outfit may name items that
    // come later in the file: "12;40;7" gives the three ids 12, 40 and 7.
    if (content::hasAttribute(element, "outfit")) {
        for (const kz::String& listed : splitText(content::textOf(element, "outfit"), ';'))
            item.outfit.pushBack(static_cast<uint16_t>(kz::parseInt(listed.getData())));
    }
    return true;
}

void GearInfoManager::markOwnedAndSeen(uint16_t id)
{
    // Without a gear handler from the profile nothing is marked, and the default lookups that call
    // this still return their item.
    if (UserGearHandler* gear = PlayerProfileData::gameGear()) {
        gear->setGearSeen(id, true);
        gear->setGearOwned(id, true);
    }
}

// Sections go by position: 0 rider gear, 1 bikes, 2 part slots, 3 default outfits. Absent trailing
// sections are skipped and the result is still true; false means that the document could not be
// opened.
bool GearInfoManager::readGearPack(int32_t, const kz::String& path)
{
    std::unique_ptr<kz::XMLDocument> document = content::openDocument(path);
    if (document == nullptr)
        return false;
    const std::vector<const kz::XMLNode*> sections = childrenOf(*document->getRoot());
    // The bikes refer to the part slots, so those are read before them.
    std::unordered_map<uint8_t, BikePartSlot*> pool;
    // The rider slots lie one level deeper than the other sections' entries, inside the first
    // child of section 0.
    if (!sections.empty()) {
        const std::vector<const kz::XMLNode*> wrapper = childrenOf(*sections[0]);
        if (!wrapper.empty())
            readRiderSlots(*wrapper[0]);
    }
    if (sections.size() > 2)
        readPartSlots(*sections[2], pool);
    if (sections.size() > 1)
        readBikes(*sections[1], pool);
    // The outfits come last because an id of 0 in them is resolved through the rider slots read
    // above.
    if (sections.size() > 3)
        readDefaultOutfits(*sections[3]);
    // Part slots no bike lists stay in the pool: their parts are still found by id.
    m_riderGearOrder.assign(m_riderGear.order.begin(), m_riderGear.order.end());
    // Both order lists are rebuilt from the whole tables, so they also cover earlier files and
    // hold a replaced item once.
    m_bikePartOrder.assign(m_bikeParts.order.begin(), m_bikeParts.order.end());
    return true;
}

void GearInfoManager::readRiderSlots(const kz::XMLNode& section)
{
    for (const kz::XMLNode* slotElement : childrenOf(section)) {
        const int32_t slotId = content::intOf(*slotElement, "id");
        if (slotId < 0 || slotId >= kRiderSlots) {
            KZ_LOG_WARNING("Rider gear slot %d is outside 0..%d and is not read\n", slotId, kRiderSlots - 1);
            continue;
        }
        // The pool holds the slot by unique_ptr, so its address, which the tables keep, does not
        // change when the pool grows.
        m_riderSlotPool.push_back(std::make_unique<RiderGearSlot>());
        RiderGearSlot& slot = *m_riderSlotPool.back();
        slot.id = static_cast<uint8_t>(slotId);
        slot.icon = iconOf(*slotElement);
        slot.bindname = content::textOf(*slotElement, "bindname");
        slot.defaultColor = defaultColorOf(*slotElement);
        slot.name = content::textOf(*slotElement, "name");
        for (const kz::XMLNode* element : childrenOf(*slotElement)) {
            auto item = std::make_unique<RiderGearInfo>();
            if (!readItem(*element, *item))
                continue;
            item->outfitset = static_cast<uint8_t>(uintOf(*element, "outfitset"));
            item->velbyreward = flagOf(*element, "velbyreward");
            item->slotId = slot.id;
            if (content::hasAttribute(*element, "color"))
                readRiderColors(*item, content::textOf(*element, "color"));
            // Only items that readItem accepted reach the pool. The pointer is taken from the pool
            // afterwards, because item is empty once it has been moved.
            m_riderGearPool.push_back(std::move(item));
            RiderGearInfo& entry = *m_riderGearPool.back();
            slot.items.pushBack(&entry);
            m_riderGear.put(entry.id, &entry);
        }
        // A slot number read again replaces the whole slot with its item list. Items of the former
        // slot can still be found by id, but the slot no longer lists them.
        m_riderSlots.put(slot.id, &slot);
    }
}

// Each entry is a list of model parts, a colon and a rider slot: "3,4:1;7:2" gives parts 3 and 4
// to slot 1 and part 7 to slot 2.
void GearInfoManager::readRiderColors(RiderGearInfo& item, const char* text) const
{
    for (const kz::String& entry : splitText(text, ';')) {
        const std::vector<kz::String> pieces = splitText(entry.getData(), ':');
        // A wrong number of pieces is only logged and the entry is still read from its first and
        // last piece: "1:2:3" gives part 1 to slot 3, and a lone "5" gives part 5 to slot 5.
        if (pieces.size() != 2)
            KZ_LOG_WARNING("Invalid color part info on rider gear: %s\n", item.name.getData());
        // An entry of ':' alone has no piece to take a slot or parts from.
        if (pieces.empty())
            continue;
        RiderGearColorPart part;
        // The clamp keeps the slot usable as an index into the rider slots: 20 becomes 11.
        part.slot = static_cast<uint8_t>(std::clamp(kz::parseInt(pieces.back().getData()), 0, kRiderSlots - 1));
        for (const kz::String& index : splitText(pieces.front().getData(), ','))
            part.parts.pushBack(kz::parseInt(index.getData()));
        item.colorParts.pushBack(part);
    }
}

// Parts go into their table at once, but slots only into pool; readBikes moves a slot into
// m_partSlots when a bike first refers to it. If the section repeats a slot id, the later slot
// takes its place in pool.
void GearInfoManager::readPartSlots(const kz::XMLNode& section, std::unordered_map<uint8_t, BikePartSlot*>& pool)
{
    for (const kz::XMLNode* slotElement : childrenOf(section)) {
        m_partSlotPool.push_back(std::make_unique<BikePartSlot>());
        BikePartSlot& slot = *m_partSlotPool.back();
        slot.id = static_cast<uint8_t>(uintOf(*slotElement, "id"));
        slot.icon = iconOf(*slotElement);
        slot.bindname = content::textOf(*slotElement, "bindname");
        slot.name = content::textOf(*slotElement, "name");
        pool[slot.id] = &slot;
        for (const kz::XMLNode* element : childrenOf(*slotElement)) {
            auto part = std::make_unique<BikePartInfo>();
            if (!readItem(*element, *part))
                continue;
            // One part can fit several bikes: "1,3" makes it fit bikes 1 and 3, and a repeated
            // number has no effect in the set.
            for (const kz::String& bike : splitText(content::textOf(*element, "biketype"), ','))
                part->bikes.insert(static_cast<uint8_t>(kz::parseInt(bike.getData())));
            // Every part in the table needs its slot, since collectFittingParts follows this
            // pointer without a null test.
            part->slot = &slot;
            if (content::hasAttribute(*element, "color"))
                readPartColors(*part, content::textOf(*element, "color"));
            m_bikePartPool.push_back(std::move(part));
            BikePartInfo& entry = *m_bikePartPool.back();
            m_bikeParts.put(entry.id, &entry);
        }
    }
}

// The text is a list of model parts, a colon and a list of values: "4,9:255,128" gives one record
// each for parts 4 and 9, both with two layers. Unlike the rider colours, a text of another form
// is dropped whole and leaves the layout empty.
void GearInfoManager::readPartColors(BikePartInfo& part, const char* text) const
{
    const std::vector<kz::String> pieces = splitText(text, ':');
    if (pieces.size() != 2) {
        KZ_LOG_WARNING("Invalid Colorinfo in items.xml!!!. Bike Part Object id (%u)\n", static_cast<unsigned>(part.id));
        return;
    }
    // Only the number of values counts: one layer or two (a record has room for no more).
    const int32_t layers = std::min<int32_t>(static_cast<int32_t>(splitText(pieces[1].getData(), ',').size()), 2);
    for (const kz::String& index : splitText(pieces[0].getData(), ',')) {
        ObjectColorRecord record;
        record.partNumber = static_cast<uint32_t>(kz::parseInt(index.getData()));
        // All layers are set to white, including those beyond count, so no record carries an
        // undefined colour.
        for (ColorSlot& layer : record.slots)
            layer = ColorSlot{0, 1.0f, 1.0f, 1.0f, 1.0f};
        record.count = static_cast<uint32_t>(layers);
        part.colorLayout.pushBack(record);
    }
}

void GearInfoManager::readBikes(const kz::XMLNode& section, std::unordered_map<uint8_t, BikePartSlot*>& pool)
{
    for (const kz::XMLNode* bikeElement : childrenOf(section)) {
        const int32_t bikeId = content::intOf(*bikeElement, "id");
        if (bikeId < 0 || bikeId >= kBikes) {
            KZ_LOG_WARNING("Gear bike %d is outside 0..%d and is not read\n", bikeId, kBikes - 1);
            continue;
        }
        const uint8_t bike = static_cast<uint8_t>(bikeId);
        // This test must come before the assignment below, which creates the map entry; a bike
        // described again then keeps its single place in m_bikeOrder.
        if (m_bikeGfx.find(bike) == m_bikeGfx.end())
            m_bikeOrder.push_back(bike);
        m_bikeGfx[bike] = uintOf(*bikeElement, "gfx");
        // The positions are not reset: a bike described again gets its further slots after those
        // it already has.
        BikeSlots& positions = m_bikeSlots[bike];
        for (const kz::XMLNode* categoryElement : childrenOf(*bikeElement)) {
            m_categoryPool.push_back(std::make_unique<BikePartCategory>());
            BikePartCategory& category = *m_categoryPool.back();
            category.bikeId = bike;
            // The sum wraps at 256: category 3 of bike 2 gets key 203, while category 3 of bike 3
            // gives 303 and so key 47. Two categories with the same key share one table entry, and
            // the later one takes it.
            category.key = static_cast<uint8_t>(uintOf(*categoryElement, "id") + 100u * bike);
            category.icon = iconOf(*categoryElement);
            category.defaultColor = defaultColorOf(*categoryElement);
            category.name = content::textOf(*categoryElement, "name");
            category.colorizeInMp = flagOf(*categoryElement, "colorizeInMp");
            for (const kz::XMLNode* reference : childrenOf(*categoryElement)) {
                const uint8_t slotId = static_cast<uint8_t>(uintOf(*reference, "id"));
                // A slot already listed keeps the name and category of its first listing,
                // whichever bike that was. Otherwise it is claimed from pool, and an id found in
                // neither place is skipped without using up a position.
                BikePartSlot* slot = m_partSlots.find(slotId);
                if (slot == nullptr) {
                    auto pooled = pool.find(slotId);
                    if (pooled == pool.end())
                        continue;
                    slot = pooled->second;
                    pool.erase(pooled);
                    slot->name = content::textOf(*reference, "name");
                    slot->categoryKey = category.key;
                    m_partSlots.put(slotId, slot);
                }
                // The check stands before both additions, so that the category's slots and the
                // bike's positions stay in step and slotIds is not written past its end.
                if (positions.count == kPositions) {
                    KZ_LOG_WARNING("Bike %d lists more than %d part slots: slot %u is left out\n", bikeId, kPositions,
                                   static_cast<unsigned>(slotId));
                    continue;
                }
                category.slots.pushBack(slot);
                positions.slotIds[positions.count++] = slotId;
            }
            m_categories.put(category.key, &category);
        }
    }
}

void GearInfoManager::readDefaultOutfits(const kz::XMLNode& section)
{
    // Every outfit is cleared first, so a file with this section replaces the outfits of earlier
    // files instead of merging with them.
    std::fill(&m_defaultOutfits[0][0], &m_defaultOutfits[0][0] + kLocalPlayers * kRiderSlots, uint16_t{0});
    const std::vector<const kz::XMLNode*> outfits = childrenOf(section);
    // The place of an outfit is the local player and the place of an item within it is the rider
    // slot; the item's "id" is the gear id. Surplus outfits and items are ignored.
    for (size_t player = 0; player < outfits.size() && player < kLocalPlayers; ++player) {
        const std::vector<const kz::XMLNode*> items = childrenOf(*outfits[player]);
        for (size_t slot = 0; slot < items.size() && slot < kRiderSlots; ++slot) {
            uint16_t id = static_cast<uint16_t>(uintOf(*items[slot], "id"));
            // An id of 0 asks for the slot's default item, and finding it also marks it owned and
            // seen. If the slot has none, the 0 stays and buildDefaultGear tries again.
            if (id == 0) {
                if (const RiderGearInfo* item = getDefaultRiderGearInfo(static_cast<int32_t>(slot)))
                    id = item->id;
            }
            m_defaultOutfits[player][slot] = id;
        }
    }
}

// ---- Rider gear ----

const RiderGearSlot* GearInfoManager::getRiderGearSlot(int32_t slot) const
{
    // The range test precedes the cast, which would turn slot 256 into slot 0.
    return slot >= 0 && slot < kRiderSlots ? m_riderSlots.find(static_cast<uint8_t>(slot)) : nullptr;
}

// A known id wins even if the item belongs to another slot; slot only selects the fallback. The
// result can be null, as for an unknown slot.
const RiderGearInfo* GearInfoManager::getRiderGearInfo(uint16_t id, int32_t slot) const
{
    if (const RiderGearInfo* item = m_riderGear.find(id))
        return item;
    return getDefaultRiderGearInfo(slot);
}

const RiderGearInfo* GearInfoManager::getDefaultRiderGearInfo(int32_t slot) const
{
    const RiderGearSlot* found = getRiderGearSlot(slot);
    if (found == nullptr || found->items.isEmpty())
        return nullptr;
    const RiderGearInfo* chosen = nullptr;
    for (int32_t i = 0; i < found->items.getCount() && chosen == nullptr; ++i) {
        if (found->items[i]->isDefault)
            chosen = found->items[i];
    }
    // With no item flagged as default, the first one listed serves. The outfit slot is the
    // exception and gives null, so that no whole outfit is put on unasked.
    if (chosen == nullptr && slot != kOutfitSlot)
        chosen = found->items[0];
    if (chosen != nullptr)
        markOwnedAndSeen(chosen->id);
    return chosen;
}

void GearInfoManager::getRiderGearInfosForSlot(int32_t slot, kz::DynamicArray<const RiderGearInfo*>& out) const
{
    if (const RiderGearSlot* found = getRiderGearSlot(slot)) {
        for (int32_t i = 0; i < found->items.getCount(); ++i)
            out.pushBack(found->items[i]);
    }
}

uint16_t GearInfoManager::getRiderGearSlotDefaultColor(int32_t slot) const
{
    const RiderGearSlot* found = getRiderGearSlot(slot);
    return found != nullptr ? found->defaultColor : 0;
}

// ---- Bikes and parts ----

uint32_t GearInfoManager::getBikeGfx(int32_t bike) const
{
    auto found = bike >= 0 && bike < kBikes ? m_bikeGfx.find(static_cast<uint8_t>(bike)) : m_bikeGfx.end();
    return found != m_bikeGfx.end() ? found->second : 0;
}

void GearInfoManager::getBikePartCategoriesForBike(int32_t bike, kz::DynamicArray<uint8_t>& keys) const
{
    // The bike is compared through bikeId because it cannot be worked out from a key that has
    // wrapped.
    for (const BikePartCategory* category : m_categories.order) {
        if (category->bikeId == bike)
            keys.pushBack(category->key);
    }
}

const kz::DynamicArray<BikePartSlot*>& GearInfoManager::getBikePartSlotsForCategory(uint8_t key) const
{
    // An unknown key needs something to refer to after the return, hence the static empty array.
    static const kz::DynamicArray<BikePartSlot*> none;
    const BikePartCategory* category = m_categories.find(key);
    return category != nullptr ? category->slots : none;
}

const BikePartCategory* GearInfoManager::getBikePartCategory(uint8_t key) const { return m_categories.find(key); }

const GearInfoManager::BikeSlots* GearInfoManager::slotsOf(int32_t bike) const
{
    return bike >= 0 && bike < kBikes ? &m_bikeSlots[bike] : nullptr;
}

int32_t GearInfoManager::getBikePartSlotIndex(int32_t bike, uint8_t slotId) const
{
    if (const BikeSlots* slots = slotsOf(bike)) {
        for (int32_t position = 0; position < slots->count; ++position) {
            if (slots->slotIds[position] == slotId)
                return position;
        }
    }
    // 0 stands for the first position as well as for a slot the bike does not list, so this result
    // alone does not show that the slot is there.
    return 0;
}

uint8_t GearInfoManager::getBikePartSlotIdAt(int32_t bike, int32_t position) const
{
    const BikeSlots* slots = slotsOf(bike);
    return slots != nullptr && position >= 0 && position < slots->count ? slots->slotIds[position] : 0;
}

void GearInfoManager::getBikePartSlotName(int32_t bike, uint8_t slotId, kz::String& name) const
{
    const BikeSlots* slots = slotsOf(bike);
    // The list is searched here directly because getBikePartSlotIndex cannot tell an absent slot
    // from the first. For a slot the bike does not list, name keeps what the caller passed in.
    if (slots == nullptr || std::find(slots->slotIds, slots->slotIds + slots->count, slotId) == slots->slotIds + slots->count)
        return;
    if (const BikePartSlot* slot = m_partSlots.find(slotId))
        name = slot->name;
}

// The colour is that of the category under which the slot was first listed, even when this bike
// lists the slot under another one.
uint16_t GearInfoManager::getBikePartSlotDefaultColor(int32_t bike, int32_t position) const
{
    const BikePartSlot* slot = m_partSlots.find(getBikePartSlotIdAt(bike, position));
    const BikePartCategory* category = slot != nullptr ? m_categories.find(slot->categoryKey) : nullptr;
    return category != nullptr ? category->defaultColor : 0;
}

// Counts the parts that fit the bike in this slot and, unless out is null, appends them in table
// order.
int32_t GearInfoManager::collectFittingParts(int32_t bike, uint8_t slotId, kz::DynamicArray<const BikePartInfo*>* out) const
{
    // The upper bound matches the byte-sized bike numbers of the parts: 256 would be cast to 0 and
    // match the parts of bike 0.
    if (m_partSlots.find(slotId) == nullptr || bike < 0 || bike > 255)
        return 0;
    int32_t count = 0;
    for (const BikePartInfo* part : m_bikeParts.order) {
        // Slots are compared by id, not by pointer: a later file can bring its own slot object for
        // an id already in m_partSlots, and its parts must still be found.
        if (part->slot->id != slotId || part->bikes.count(static_cast<uint8_t>(bike)) == 0)
            continue;
        ++count;
        if (out != nullptr)
            out->pushBack(part);
    }
    return count;
}

void GearInfoManager::getBikePartInfosForSlot(int32_t bike, uint8_t slotId, kz::DynamicArray<const BikePartInfo*>& out) const
{
    if (collectFittingParts(bike, slotId, &out) == 0)
        KZ_LOG_WARNING("No Parts Found for BikeID: %d  at slotID %d\r\n", bike, static_cast<int>(slotId));
}

bool GearInfoManager::hasBikePartsAt(int32_t bike, int32_t position) const
{
    // The position is tested first because getBikePartSlotIdAt answers 0 for an absent one, which
    // would be looked up as slot 0. Counting directly also avoids the warning that
    // getBikePartInfosForSlot logs for an empty slot.
    return hasBikePartSlot(bike, position) && collectFittingParts(bike, getBikePartSlotIdAt(bike, position), nullptr) > 0;
}

// As with rider gear, a known id wins whatever the bike and position. Note the argument order:
// position comes before bike here, but after it in getDefaultBikePartInfo.
const BikePartInfo* GearInfoManager::getBikePartInfo(uint16_t id, int32_t position, int32_t bike) const
{
    if (const BikePartInfo* part = m_bikeParts.find(id))
        return part;
    return getDefaultBikePartInfo(bike, position);
}

const BikePartInfo* GearInfoManager::getDefaultBikePartInfo(int32_t bike, int32_t position) const
{
    const BikeSlots* slots = slotsOf(bike);
    // A set has no default, so position 20 gives null even on a bike that fills all 21 positions.
    if (position == kSetPosition || slots == nullptr || position < 0 || position >= slots->count)
        return nullptr;
    kz::DynamicArray<const BikePartInfo*> parts;
    getBikePartInfosForSlot(bike, slots->slotIds[position], parts);
    if (parts.isEmpty())
        return nullptr;
    // The first fitting part stands in when none is flagged as default.
    const BikePartInfo* chosen = parts[0];
    for (int32_t i = 0; i < parts.getCount(); ++i) {
        if (parts[i]->isDefault) {
            chosen = parts[i];
            break;
        }
    }
    markOwnedAndSeen(chosen->id);
    return chosen;
}

// ---- Default gear ----

uint16_t GearInfoManager::playerColor(uint32_t player)
{
    // The table has one colour for each local player. Any higher number is cut to its low 16 bits
    // and used as the colour itself: 0x1F800 gives 0xF800.
    static const kz::Color kColors[kLocalPlayers] = {
        kz::Color(0.78f, 0.78f, 0.11f, 1.0f),
        kz::Color(0.35f, 0.35f, 0.82f, 1.0f),
        kz::Color(1.0f, 0.27f, 0.23f, 1.0f),
        kz::Color(0.17f, 0.62f, 0.17f, 1.0f),
    };
    // Ids of remote players carry their colour word in their low bits.
    return player < kLocalPlayers ? GameUtils::colorToRGB565(kColors[player]) : static_cast<uint16_t>(player);
}

// Recolours both layers of rider slot 1 only; the other slots and the bike parts keep their
// colours.
void GearInfoManager::applyPlayerColor(uint32_t player, BikeGear& gear)
{
    const uint16_t color = playerColor(player);
    gear.riderColors[1][0] = color;
    gear.riderColors[1][1] = color;
}

// Fills gear with the player's default outfit and the bike's default parts. A player outside the
// local range is logged and leaves gear as it was; otherwise its former content is lost.
void GearInfoManager::buildDefaultGear(BikeGear& gear, int32_t player, int32_t bike) const
{
    if (player < 0 || player >= kLocalPlayers) {
        KZ_LOG_WARNING("No default gear for local player %d\n", player);
        return;
    }
    gear = BikeGear();
    const int32_t outfit = player;
    const uint16_t color = playerColor(static_cast<uint32_t>(outfit));
    for (int32_t slot = 0; slot < kRiderSlots; ++slot) {
        uint16_t id = m_defaultOutfits[outfit][slot];
        // The outfit has a 0 here when no file set it or when the slot had no default at reading
        // time, so the default is looked up now; without one the slot stays empty with id 0.
        if (id == 0) {
            const RiderGearInfo* item = getDefaultRiderGearInfo(slot);
            id = item != nullptr ? item->id : 0;
        }
        gear.riderItems[slot] = id;
        gear.riderColors[slot][0] = color;
        gear.riderColors[slot][1] = color;
    }
    // All positions are written, also those beyond the bike's own slots, which get part 0.
    for (int32_t position = 0; position < kPositions; ++position) {
        uint16_t colors = getBikePartSlotDefaultColor(bike, position);
        const BikePartInfo* part = getDefaultBikePartInfo(bike, position);
        gear.bikeParts[position] = part != nullptr ? part->id : 0;
        if (part != nullptr) {
            const BikePartCategory* category = m_categories.find(part->slot->categoryKey);
            // Parts whose category has colorizeInMp take the player's colour in place of the
            // category's default, in both layers.
            if (category != nullptr && category->colorizeInMp)
                colors = color;
        }
        gear.bikePartColors[position][0] = colors;
        gear.bikePartColors[position][1] = colors;
    }
}
