#pragma once

#include "Source/content/tGearInfo.h"

#include <cstdint>

class ProfileStore;
struct BikeGear;

// The profile's gear: which items the player owns and has been shown, what the rider wears in
// each of the twelve rider slots, which part sits in each of the 21 positions of bikes 0..9, and
// the two colours of every rider slot and bike-part position. Every change is written into the
// profile block at once; the profile's commit takes it to storage.
//
// Gear ids are 0..1023, rider slots 0..11, bikes 0..9 and positions 0..20: anything outside is
// refused with a log line, nothing is written and 0 or false is answered.
class UserGearHandler {
public:
    static constexpr int32_t kRiderSlots = gear::kRiderSlots;
    static constexpr int32_t kOutfitSlot = gear::kOutfitSlot;
    static constexpr int32_t kBikes = gear::kBikes;
    static constexpr int32_t kPositions = gear::kPositions;
    static constexpr int32_t kSetPosition = gear::kSetPosition;
    static constexpr int32_t kGearIds = gear::kIds;
    static constexpr int32_t kBitWords = kGearIds / 64;

    explicit UserGearHandler(ProfileStore& store);
    virtual ~UserGearHandler() = default;
    UserGearHandler(const UserGearHandler&) = delete;
    UserGearHandler& operator=(const UserGearHandler&) = delete;

    void load();
    // The six keys into the current profile's block.
    void save();

    bool isGearOwned(uint16_t id) const;
    bool isGearSeen(uint16_t id) const;
    // Saves when the bit changes.
    void setGearOwned(uint16_t id, bool value);
    void setGearSeen(uint16_t id, bool value);
    void setGearSeenAndOwned(uint16_t id, bool value);

    // Rider gear.
    uint16_t getActiveRiderGearForSlot(int32_t slot);
    uint16_t getRiderGearInSlot(int32_t slot) const;
    // Any slot but 11 takes the outfit off.
    void setActiveRiderGear(int32_t slot, uint16_t id);
    uint16_t getRiderGearColor(int32_t slot, int32_t which) const;
    void setRiderGearColor(uint16_t color, int32_t slot, int32_t which);

    // Bike parts.
    uint16_t getActiveBikePartForSlotId(int32_t bike, uint8_t slotId);
    uint16_t getActiveBikePartAt(int32_t bike, int32_t position);
    uint16_t getBikePartInSlot(int32_t bike, int32_t position) const;
    // False when the part is not owned; any position but 20 takes the set off.
    bool equipBikePart(int32_t bike, uint8_t slotId, uint16_t partId);
    uint16_t getBikePartColorAt(int32_t bike, int32_t position, int32_t which) const;
    uint16_t getBikePartColor(int32_t bike, uint8_t slotId, int32_t which) const;
    // mode 0: every position of the bike; 1: the positions of the category's slots; else the slot.
    void setBikePartColor(int32_t mode, int32_t bike, uint8_t categoryKey, uint8_t slotId, int32_t ignored,
                          uint16_t color, int32_t which);

    // Items not yet shown that the player's medals and licence allow. Free items are marked owned
    // and seen on the way, so these can save.
    bool riderSlotHasNewItems(int32_t slot);
    bool bikeSlotHasNewParts(int32_t bike, uint8_t slotId);
    bool categoryHasNewParts(int32_t bike, uint8_t categoryKey);
    bool bikeHasNewParts(int32_t bike);
    bool hasNewItems();

    // The stored gear of the rider and of the bike, without filling defaults.
    void getGearSetup(BikeGear& gear, int32_t bike) const;
    void resetGear();
    void printCurrentGear() const;

    // Read directly by the garage.
    uint64_t m_owned[kBitWords] = {};
    uint64_t m_seen[kBitWords] = {};
    uint16_t m_activeRiderGear[kRiderSlots] = {};
    uint16_t m_riderGearColors[kRiderSlots][2] = {};
    uint16_t m_activeBikeParts[kBikes][kPositions] = {};
    uint16_t m_bikePartColors[kBikes][kPositions][2] = {};

protected:
    // The menus' saving indicator around a save.
    virtual void showSavingIndicator();
    virtual void hideSavingIndicator();

private:
    static bool validId(int32_t id);
    static bool validSlot(int32_t slot);
    static bool validPosition(int32_t bike, int32_t position);
    // Returns whether the bit changed.
    static bool changeBit(uint64_t* words, uint16_t id, bool value);
    // An item the player has not seen and may buy; a free item is marked owned and seen first.
    bool isNew(const GearItemInfo& item);
    // The position's default part, owned and seen, with the default colours; 0 without one.
    uint16_t fillDefaultPart(int32_t bike, int32_t position);

    ProfileStore& m_store;
};
