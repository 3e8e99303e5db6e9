#pragma once

#include "Source/GameUtils/tObjectColors.h"
#include "kz/base/kzDynamicArray.h"
#include "kz/base/kzString.h"

#include <cstdint>
#include <set>

// The descriptions of gear items that items.xml gives: rider gear in twelve rider slots and bike
// parts in up to twenty-one positions per bike. Gear ids share one space, 1 to 1023 (0: none).

// One colour part of a rider item: the model parts that take colour 0 of the rider slot `slot`.
struct RiderGearColorPart {
    uint8_t slot = 0;
    kz::DynamicArray<int32_t> parts;
};

// The ranges the player's gear section stores.
namespace gear {
constexpr int32_t kRiderSlots = 12;
// Rider slot 11 carries a whole outfit, bike-part position 20 a set: items that list other items.
constexpr int32_t kOutfitSlot = 11;
constexpr int32_t kBikes = 10;
constexpr int32_t kPositions = 21;
constexpr int32_t kSetPosition = 20;
constexpr int32_t kIds = 1024;
} // namespace gear

// What rider gear and bike parts have alike.
struct GearItemInfo {
    uint16_t id = 0;
    // The localisation id of the display name; the name followed by "_DESC" is its description.
    kz::String name;
    bool isDefault = false;
    kz::String icon;
    uint32_t price = 0;
    // Compared with the player's medal points and rider licence.
    uint16_t medalreq = 0;
    uint16_t lisencereq = 0;
    // The model of the item and its variation; either 0: the attach point keeps its own object.
    uint32_t collectionid = 0;
    uint32_t variationid = 0;
    // Listed apart by the garage menus.
    bool makeover = false;
    // The items an outfit (rider slot 11) or a set (position 20) puts on, each into its own place.
    kz::DynamicArray<uint16_t> outfit;
};

struct RiderGearInfo : GearItemInfo {
    uint8_t outfitset = 0;
    kz::DynamicArray<RiderGearColorPart> colorParts;
    uint8_t slotId = 0;
    // A reward of the platform's rewards programme, offered once the platform reports it unlocked.
    bool velbyreward = false;
};

struct RiderGearSlot {
    uint8_t id = 0;
    kz::String name;
    kz::String icon;
    // The attach point of the slot's items in the rider model.
    kz::String bindname;
    uint16_t defaultColor = 0;
    kz::DynamicArray<RiderGearInfo*> items;
};

struct BikePartSlot {
    uint8_t id = 0;
    // The name given where a bike first lists the slot.
    kz::String name;
    kz::String icon;
    kz::String bindname;
    // The key of the category under which a bike first lists the slot.
    uint8_t categoryKey = 0;
};

struct BikePartCategory {
    // (category id + 100 x bike id) modulo 256.
    uint8_t key = 0;
    kz::String name;
    kz::String icon;
    uint16_t defaultColor = 0;
    bool colorizeInMp = false;
    uint16_t bikeId = 0;
    kz::DynamicArray<BikePartSlot*> slots;
};

struct BikePartInfo : GearItemInfo {
    // One record per coloured model part, its layers white until the player's colours fill them.
    ObjectColorList colorLayout;
    std::set<uint8_t> bikes;
    BikePartSlot* slot = nullptr;
};
