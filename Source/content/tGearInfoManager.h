#pragma once

#include "Source/content/tGearInfo.h"
#include "kz/base/kzDynamicArray.h"
#include "kz/base/kzString.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

struct BikeGear;

namespace kz {
class XMLNode;
}

// The gear descriptions of the game, read once from items.xml and then only read. The default
// look-ups mark what they hand out as owned and seen in the player's gear section.
//
// Rider slots are 0..11 (11 the whole outfit), bikes 0..9, bike-part positions 0..20 (20 a set),
// gear ids 1..1023: what lies outside is refused with a log line, never stored.
class GearInfoManager {
public:
    static constexpr int32_t kRiderSlots = gear::kRiderSlots;
    static constexpr int32_t kOutfitSlot = gear::kOutfitSlot;
    static constexpr int32_t kBikes = gear::kBikes;
    static constexpr int32_t kPositions = gear::kPositions;
    static constexpr int32_t kSetPosition = gear::kSetPosition;
    static constexpr int32_t kGearIds = gear::kIds;
    static constexpr int32_t kLocalPlayers = 4;

    GearInfoManager();
    ~GearInfoManager();
    GearInfoManager(const GearInfoManager&) = delete;
    GearInfoManager& operator=(const GearInfoManager&) = delete;

    // The game's, or null.
    static GearInfoManager* game();

    // False when the file is missing, is not XML or has no root element; nothing is read then.
    bool readGearPack(int32_t pack, const kz::String& path);

    // Rider gear.
    const RiderGearInfo* getRiderGearInfo(uint16_t id, int32_t slot) const;
    const RiderGearInfo* getDefaultRiderGearInfo(int32_t slot) const;
    void getRiderGearInfosForSlot(int32_t slot, kz::DynamicArray<const RiderGearInfo*>& out) const;
    uint16_t getRiderGearSlotDefaultColor(int32_t slot) const;
    const RiderGearSlot* getRiderGearSlot(int32_t slot) const;

    // Bikes and their parts.
    uint32_t getBikeGfx(int32_t bike) const;
    void getBikePartCategoriesForBike(int32_t bike, kz::DynamicArray<uint8_t>& keys) const;
    const kz::DynamicArray<BikePartSlot*>& getBikePartSlotsForCategory(uint8_t key) const;
    int32_t getBikePartSlotIndex(int32_t bike, uint8_t slotId) const;
    uint8_t getBikePartSlotIdAt(int32_t bike, int32_t position) const;
    void getBikePartSlotName(int32_t bike, uint8_t slotId, kz::String& name) const;
    uint16_t getBikePartSlotDefaultColor(int32_t bike, int32_t position) const;
    void getBikePartInfosForSlot(int32_t bike, uint8_t slotId, kz::DynamicArray<const BikePartInfo*>& out) const;
    bool hasBikePartsAt(int32_t bike, int32_t position) const;
    // The bike has a part slot at the position.
    bool hasBikePartSlot(int32_t bike, int32_t position) const { return getBikePartSlotIdAt(bike, position) != 0; }
    const BikePartInfo* getBikePartInfo(uint16_t id, int32_t position, int32_t bike) const;
    const BikePartInfo* getDefaultBikePartInfo(int32_t bike, int32_t position) const;
    const BikePartCategory* getBikePartCategory(uint8_t key) const;

    // The default gear of local player 0..3 on the bike; the player colour on rider slot 1.
    void buildDefaultGear(BikeGear& gear, int32_t player, int32_t bike) const;
    static void applyPlayerColor(uint32_t player, BikeGear& gear);
    static uint16_t playerColor(uint32_t player);

    // Every rider item and every bike part, in file order.
    const std::vector<const RiderGearInfo*>& allRiderGear() const { return m_riderGearOrder; }
    const std::vector<const BikePartInfo*>& allBikeParts() const { return m_bikePartOrder; }

private:
    // A table keyed by id whose iteration follows first insertion; a later entry with the same id
    // takes the earlier's place.
    template <typename Key, typename Value>
    struct Table {
        std::unordered_map<Key, Value*> byKey;
        std::vector<Value*> order;
        void put(Key key, Value* value);
        Value* find(Key key) const;
    };

    struct BikeSlots {
        uint8_t slotIds[kPositions] = {};
        int32_t count = 0;
    };

    void readRiderSlots(const kz::XMLNode& section);
    void readPartSlots(const kz::XMLNode& section, std::unordered_map<uint8_t, BikePartSlot*>& pool);
    void readBikes(const kz::XMLNode& section, std::unordered_map<uint8_t, BikePartSlot*>& pool);
    void readDefaultOutfits(const kz::XMLNode& section);
    // The attributes rider gear and bike parts share; false for an id outside the range.
    static bool readItem(const kz::XMLNode& element, GearItemInfo& item);
    void readRiderColors(RiderGearInfo& item, const char* text) const;
    void readPartColors(BikePartInfo& part, const char* text) const;
    // The chosen default is marked owned and seen in the player's gear section.
    static void markOwnedAndSeen(uint16_t id);
    const BikeSlots* slotsOf(int32_t bike) const;
    // The parts of the slot that fit the bike, in file order; their count.
    int32_t collectFittingParts(int32_t bike, uint8_t slotId, kz::DynamicArray<const BikePartInfo*>* out) const;

    std::vector<std::unique_ptr<RiderGearSlot>> m_riderSlotPool;
    std::vector<std::unique_ptr<RiderGearInfo>> m_riderGearPool;
    std::vector<std::unique_ptr<BikePartSlot>> m_partSlotPool;
    std::vector<std::unique_ptr<BikePartInfo>> m_bikePartPool;
    std::vector<std::unique_ptr<BikePartCategory>> m_categoryPool;

    Table<uint8_t, RiderGearSlot> m_riderSlots;
    Table<uint16_t, RiderGearInfo> m_riderGear;
    Table<uint8_t, BikePartSlot> m_partSlots;
    Table<uint16_t, BikePartInfo> m_bikeParts;
    Table<uint8_t, BikePartCategory> m_categories;
    std::unordered_map<uint8_t, uint32_t> m_bikeGfx;
    std::vector<uint8_t> m_bikeOrder;
    // Each bike's part slots by position.
    BikeSlots m_bikeSlots[kBikes];
    uint16_t m_defaultOutfits[kLocalPlayers][kRiderSlots] = {};
    // File-order views of the two item tables, for the iterations.
    std::vector<const RiderGearInfo*> m_riderGearOrder;
    std::vector<const BikePartInfo*> m_bikePartOrder;
};
