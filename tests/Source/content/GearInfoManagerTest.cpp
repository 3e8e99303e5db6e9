// The gear descriptions of items.xml: rider slots and items, bikes with their categories and part
// positions, colour layouts, default gear, and the refusal of what lies outside the id ranges.
#include "tests/Source/metagame/GearWorld.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/bike/tBikeGear.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace gear_info_test {

using geartest::GearWorld;

// A gear file of the four sections, by position.
std::string itemsFile(const std::string& riderSlots, const std::string& bikes, const std::string& partSlots,
                      const std::string& outfits)
{
    return "<items><riderGear><slots>" + riderSlots + "</slots></riderGear><bikes>" + bikes + "</bikes><partSlots>" +
           partSlots + "</partSlots><outfits>" + outfits + "</outfits></items>";
}

// Rider slots 0 (no default flag), 1 (item 12 flagged), 11 (no default flag); two items with id
// 13; an id outside the range; colour entries of every form.
const char* const kRiderSlots = R"(
  <slot id="0" name="HELMETS" icon="helmet.png" bindname="Head" defaultColorR="255" defaultColorG="0" defaultColorB="0">
    <item id="10" name="HELMET_A" price="100"/>
    <item id="11" name="HELMET_B" price="50" medalreq="3" lisencereq="1" color="3,4:15"/>
  </slot>
  <slot id="1" name="JACKETS" bindname="Spine2">
    <item id="13" name="JACKET_FIRST" color="3,4:-2;:;7:1:2"/>
    <item id="12" name="JACKET_DEFAULT" default="1" makeover="1" velbyreward="1"/>
    <item id="13" name="JACKET_LATER" outfit="10;0x0C;12"/>
    <item id="1500" name="TOO_HIGH"/>
  </slot>
  <slot id="11" name="OUTFITS" bindname="RiderDummy">
    <item id="20" name="OUTFIT" price="900" outfit="10;12"/>
  </slot>
  <slot id="12" name="NO_SUCH_SLOT"><item id="30" name="LOST"/></slot>)";

const char* const kOutfits = R"(
  <outfit><item id="0"/><item id="0"/><item id="0"/></outfit>
  <outfit><item id="11"/><item id="13"/></outfit>)";

TEST(GearInfoManagerTest, RiderSlotsItemsAndDefaults)
{
    GearWorld world;
    zvtest::LogCapture log;
    ASSERT_TRUE(world.read(itemsFile(kRiderSlots, "", "", kOutfits)));
    const std::string text = log.finish();
    const GearInfoManager& info = *world.info;

    // The first item without a default flag, the flagged one, none for the outfit slot.
    struct Default {
        int32_t slot;
        int32_t id;
    };
    for (const Default& test : std::vector<Default>{{0, 10}, {1, 12}, {11, 0}, {5, 0}, {12, 0}, {-1, 0}}) {
        const RiderGearInfo* item = info.getDefaultRiderGearInfo(test.slot);
        EXPECT_EQ(item != nullptr ? item->id : 0, test.id) << test.slot;
    }
    // An unknown id falls back to the slot's default; the later of two equal ids is found, and
    // both stay in their slot's list.
    EXPECT_EQ(info.getRiderGearInfo(99, 1)->id, 12);
    EXPECT_EQ(info.getRiderGearInfo(13, 0)->name, kz::String("JACKET_LATER"));
    kz::DynamicArray<const RiderGearInfo*> jackets;
    info.getRiderGearInfosForSlot(1, jackets);
    ASSERT_EQ(jackets.getCount(), 3);
    EXPECT_EQ(jackets[0]->name, kz::String("JACKET_FIRST"));
    EXPECT_EQ(jackets[2]->name, kz::String("JACKET_LATER"));
    // Every item in the iteration, in file order, the replaced id once.
    std::vector<int> ids;
    for (const RiderGearInfo* item : info.allRiderGear())
        ids.push_back(item->id);
    EXPECT_EQ(ids, (std::vector<int>{10, 11, 13, 12, 20}));

    const RiderGearInfo& helmet = *info.getRiderGearInfo(11, 0);
    EXPECT_EQ(helmet.price, 50u);
    EXPECT_EQ(helmet.medalreq, 3);
    EXPECT_EQ(helmet.lisencereq, 1);
    EXPECT_EQ(helmet.slotId, 0);
    EXPECT_EQ(helmet.icon, kz::String("images\\garage\\"));
    EXPECT_EQ(info.getRiderGearSlot(0)->icon, kz::String("images\\garage\\helmet.png"));
    EXPECT_EQ(info.getRiderGearSlot(0)->bindname, kz::String("Head"));
    EXPECT_EQ(info.getRiderGearSlotDefaultColor(0), GameUtils::packRGB565(255, 0, 0));
    EXPECT_EQ(info.getRiderGearSlotDefaultColor(7), 0);
    // A missing price is a free item; flags are exactly 1.
    const RiderGearInfo& flagged = *info.getRiderGearInfo(12, 1);
    EXPECT_EQ(flagged.price, 0u);
    EXPECT_TRUE(flagged.isDefault && flagged.makeover && flagged.velbyreward);
    EXPECT_EQ(info.getRiderGearInfo(13, 1)->outfit.getCount(), 3);
    EXPECT_EQ(info.getRiderGearInfo(13, 1)->outfit[1], 12);

    // Colour entries: "3,4:15" names slot 11 (clamped), "3,4:-2" slot 0, ":" alone nothing with
    // the warning, "7:1:2" the warning and still used (parts from the first piece, slot from the
    // last).
    ASSERT_EQ(helmet.colorParts.getCount(), 1);
    EXPECT_EQ(helmet.colorParts[0].slot, 11);
    ASSERT_EQ(helmet.colorParts[0].parts.getCount(), 2);
    EXPECT_EQ(helmet.colorParts[0].parts[1], 4);
    const RiderGearInfo& first = *jackets[0];
    ASSERT_EQ(first.colorParts.getCount(), 2);
    EXPECT_EQ(first.colorParts[0].slot, 0);
    EXPECT_EQ(first.colorParts[1].slot, 2);
    EXPECT_EQ(first.colorParts[1].parts[0], 7);
    EXPECT_EQ(zvtest::countInLog(text, "Invalid color part info on rider gear: JACKET_FIRST\n"), 2) << text;

    // Ids, slots and outfits outside their ranges are refused with a line.
    EXPECT_EQ(info.getRiderGearInfo(1500 & 0xFFFF, 5), nullptr);
    EXPECT_NE(text.find("id 1500 is outside 0..1023"), std::string::npos) << text;
    EXPECT_NE(text.find("Rider gear slot 12 is outside 0..11"), std::string::npos) << text;
    EXPECT_EQ(info.getRiderGearInfo(30, 5), nullptr);
}

TEST(GearInfoManagerTest, AMissingFileReadsNothing)
{
    GearWorld world;
    zvtest::LogCapture quiet;
    EXPECT_FALSE(world.info->readGearPack(0, "no-such-items.xml"));
    EXPECT_EQ(world.info->getDefaultRiderGearInfo(0), nullptr);
    EXPECT_TRUE(world.info->allBikeParts().empty());
    EXPECT_FALSE(world.read("<items"));
}

// Bike 3 lists slot 5 first (category 0, key 44) and bike 0 lists it again in category 44, which
// takes key 44 in the table. Bike 1 has three categories of seven slot references.
std::string bikeFile()
{
    std::string bikes = R"(
<bike id="3" gfx="0x1234">
  <category id="0" name="BODY3" defaultColorR="0" defaultColorG="255" defaultColorB="0" colorizeInMp="1">
    <slot id="5" name="FRAME_OF_3"/><slot id="6" name="SEAT"/><slot id="99" name="NOT_LISTED"/>
  </category>
</bike>
<bike id="0" gfx="77">
  <category id="44" name="BODY0" defaultColorR="0" defaultColorG="0" defaultColorB="255">
    <slot id="6" name="SEAT_AGAIN"/><slot id="5" name="FRAME_OF_0"/>
  </category>
</bike>
<bike id="1">)";
    int slot = 100;
    for (int category = 0; category < 3; ++category) {
        bikes += "<category id=\"" + std::to_string(category) + "\">";
        for (int i = 0; i < 7; ++i, ++slot)
            bikes += "<slot id=\"" + std::to_string(slot) + "\"/>";
        bikes += "</category>";
    }
    bikes += R"(<category id="3"><slot id="5"/></category></bike>
<bike id="12"/>)";
    std::string partSlots = R"(
  <slot id="5" bindname="BikeBody" icon="frame.png">
    <part id="200" name="FRAME_PLAIN" biketype="3,0" color="0,2:1,1"/>
    <part id="201" name="FRAME_FLAGGED" biketype="3" default="1" color="0,2:9"/>
    <part id="202" name="FRAME_ODD" biketype="3" color="4:1,2,3"/>
    <part id="203" name="FRAME_BAD" biketype="3" color="4"/>
  </slot>
  <slot id="6" bindname="Slider"><part id="210" biketype="0"/></slot>
  <slot id="7" bindname="Unlisted"><part id="220" biketype="3"/></slot>)";
    for (int id = 100; id < 121; ++id)
        partSlots += "<slot id=\"" + std::to_string(id) + "\"><part id=\"" + std::to_string(id + 300) +
                     "\" biketype=\"1\"/></slot>";
    return itemsFile("", bikes, partSlots, "");
}

TEST(GearInfoManagerTest, BikesCategoriesAndPositions)
{
    GearWorld world;
    zvtest::LogCapture log;
    ASSERT_TRUE(world.read(bikeFile()));
    const std::string text = log.finish();
    const GearInfoManager& info = *world.info;

    EXPECT_EQ(info.getBikeGfx(3), 0x1234u);
    EXPECT_EQ(info.getBikeGfx(0), 77u);
    EXPECT_EQ(info.getBikeGfx(12), 0u);
    EXPECT_NE(text.find("Gear bike 12 is outside 0..9"), std::string::npos) << text;

    // Slot 5 keeps the first bike's name and key; each bike has its own position.
    EXPECT_EQ(info.getBikePartSlotIndex(3, 5), 0);
    EXPECT_EQ(info.getBikePartSlotIndex(0, 5), 1);
    EXPECT_EQ(info.getBikePartSlotIndex(0, 6), 0);
    kz::String name("unchanged");
    info.getBikePartSlotName(0, 5, name);
    EXPECT_EQ(name, kz::String("FRAME_OF_3"));
    info.getBikePartSlotName(1, 6, name);
    EXPECT_EQ(name, kz::String("FRAME_OF_3"));
    // A reference to a slot that the part slots do not hold takes no position.
    EXPECT_EQ(info.getBikePartSlotIdAt(3, 2), 0);
    EXPECT_FALSE(info.hasBikePartSlot(3, 2));

    // Bike 3 category 0 has key 44; bike 0's category 44 replaces it in the table.
    const BikePartCategory* category = info.getBikePartCategory(44);
    ASSERT_NE(category, nullptr);
    EXPECT_EQ(category->name, kz::String("BODY0"));
    kz::DynamicArray<uint8_t> keys;
    info.getBikePartCategoriesForBike(3, keys);
    EXPECT_EQ(keys.getCount(), 0);
    info.getBikePartCategoriesForBike(0, keys);
    ASSERT_EQ(keys.getCount(), 1);
    EXPECT_EQ(info.getBikePartSlotsForCategory(keys[0]).getCount(), 2);
    EXPECT_EQ(info.getBikePartSlotsForCategory(200).getCount(), 0);
    // The slot's colour is that of the category holding its key: now bike 0's.
    EXPECT_EQ(info.getBikePartSlotDefaultColor(3, 0), GameUtils::packRGB565(0, 0, 255));

    // Three categories of seven references give positions 0..20; the 22nd is left out with a line.
    EXPECT_EQ(info.getBikePartSlotIdAt(1, 0), 100);
    EXPECT_EQ(info.getBikePartSlotIdAt(1, 20), 120);
    EXPECT_EQ(info.getBikePartSlotIndex(1, 5), 0);
    EXPECT_NE(text.find("Bike 1 lists more than 21 part slots: slot 5 is left out"), std::string::npos) << text;
    EXPECT_NE(info.getDefaultBikePartInfo(1, 19), nullptr);
    EXPECT_EQ(info.getDefaultBikePartInfo(1, 20), nullptr);
    EXPECT_TRUE(info.hasBikePartsAt(1, 20));
    EXPECT_FALSE(info.hasBikePartsAt(1, 21));

    // Fitting parts follow the bike set; the flagged one is the default; no fitting part logs.
    kz::DynamicArray<const BikePartInfo*> parts;
    info.getBikePartInfosForSlot(3, 5, parts);
    EXPECT_EQ(parts.getCount(), 4);
    EXPECT_EQ(info.getDefaultBikePartInfo(3, 0)->id, 201);
    EXPECT_EQ(info.getDefaultBikePartInfo(0, 1)->id, 200);
    EXPECT_EQ(info.getBikePartInfo(999, 1, 0)->id, 200);
    EXPECT_EQ(info.getBikePartInfo(220, 1, 0)->id, 220);
    zvtest::LogCapture none;
    parts.clear();
    info.getBikePartInfosForSlot(0, 7, parts);
    EXPECT_EQ(parts.getCount(), 0);
    EXPECT_NE(none.finish().find("No Parts Found for BikeID: 0  at slotID 7\r\n"), std::string::npos);
}

TEST(GearInfoManagerTest, BikePartColourLayouts)
{
    GearWorld world;
    zvtest::LogCapture log;
    ASSERT_TRUE(world.read(bikeFile()));
    const std::string text = log.finish();
    struct Layout {
        uint16_t id;
        std::vector<uint32_t> parts;
        uint32_t layers;
    };
    for (const Layout& test : std::vector<Layout>{{200, {0, 2}, 2}, {201, {0, 2}, 1}, {202, {4}, 2}, {203, {}, 0}}) {
        const BikePartInfo* part = world.info->getBikePartInfo(test.id, 0, 3);
        ASSERT_NE(part, nullptr);
        ASSERT_EQ(part->colorLayout.getCount(), static_cast<int32_t>(test.parts.size())) << test.id;
        for (int32_t i = 0; i < part->colorLayout.getCount(); ++i) {
            const ObjectColorRecord& record = part->colorLayout[i];
            EXPECT_EQ(record.partNumber, test.parts[static_cast<size_t>(i)]);
            EXPECT_EQ(record.count, test.layers) << test.id;
            for (const ColorSlot& layer : record.slots)
                EXPECT_TRUE(layer.slotIndex == 0 && layer.r == 1.0f && layer.g == 1.0f && layer.b == 1.0f && layer.a == 1.0f);
        }
    }
    EXPECT_NE(text.find("Invalid Colorinfo in items.xml!!!. Bike Part Object id (203)\n"), std::string::npos) << text;
}

TEST(GearInfoManagerTest, DefaultGearOfLocalPlayers)
{
    GearWorld world;
    zvtest::LogCapture quiet;
    ASSERT_TRUE(world.read(itemsFile(kRiderSlots, R"(
<bike id="3"><category id="0" defaultColorR="0" defaultColorG="255" defaultColorB="0" colorizeInMp="1"><slot id="5"/></category>
<category id="1" defaultColorR="8" defaultColorG="8" defaultColorB="8"><slot id="6"/><slot id="7"/></category></bike>)",
                                     R"(<slot id="5"><part id="200" biketype="3"/></slot>
<slot id="6"><part id="210" biketype="3"/></slot><slot id="7"/>)",
                                     kOutfits)));
    const uint16_t colors[4] = {
        GameUtils::colorToRGB565(kz::Color(0.78f, 0.78f, 0.11f, 1.0f)),
        GameUtils::colorToRGB565(kz::Color(0.35f, 0.35f, 0.82f, 1.0f)),
        GameUtils::colorToRGB565(kz::Color(1.0f, 0.27f, 0.23f, 1.0f)),
        GameUtils::colorToRGB565(kz::Color(0.17f, 0.62f, 0.17f, 1.0f)),
    };
    for (int32_t player = 0; player < 4; ++player) {
        BikeGear gear;
        world.info->buildDefaultGear(gear, player, 3);
        // Outfit 0 lists 0s (the slot defaults); outfit 1 names items 11 and 13; the others none.
        const uint16_t helmet = player == 1 ? 11 : 10;
        const uint16_t jacket = player == 1 ? 13 : 12;
        EXPECT_EQ(gear.riderItems[0], helmet) << player;
        EXPECT_EQ(gear.riderItems[1], jacket) << player;
        EXPECT_EQ(gear.riderItems[11], 0) << player;
        for (int32_t slot = 0; slot < BikeGear::kRiderSlots; ++slot)
            EXPECT_TRUE(gear.riderColors[slot][0] == colors[player] && gear.riderColors[slot][1] == colors[player]);
        // Position 0's category colours in multiplayer: the player colour; position 1 keeps its
        // category's; position 2 has no part.
        EXPECT_EQ(gear.bikeParts[0], 200);
        EXPECT_EQ(gear.bikePartColors[0][1], colors[player]);
        EXPECT_EQ(gear.bikeParts[1], 210);
        EXPECT_EQ(gear.bikePartColors[1][0], GameUtils::packRGB565(8, 8, 8));
        EXPECT_EQ(gear.bikeParts[2], 0);
        EXPECT_EQ(gear.bikePartColors[2][0], GameUtils::packRGB565(8, 8, 8));
        EXPECT_EQ(gear.bikeParts[3], 0);

        BikeGear other;
        GearInfoManager::applyPlayerColor(static_cast<uint32_t>(player), other);
        EXPECT_TRUE(other.riderColors[1][0] == colors[player] && other.riderColors[1][1] == colors[player]);
        EXPECT_EQ(other.riderColors[0][0], 0);
    }
    // A player outside 0..3 gets nothing; another id's colour is its low bits.
    BikeGear untouched;
    untouched.riderItems[0] = 77;
    world.info->buildDefaultGear(untouched, 4, 3);
    EXPECT_EQ(untouched.riderItems[0], 77);
    GearInfoManager::applyPlayerColor(0x12345, untouched);
    EXPECT_EQ(untouched.riderColors[1][0], 0x2345);
    // The defaults handed out are owned and seen in the player's gear section.
    for (uint16_t id : {10, 12, 200, 210}) {
        EXPECT_TRUE(world.gear->isGearOwned(id)) << id;
        EXPECT_TRUE(world.gear->isGearSeen(id)) << id;
    }
    EXPECT_FALSE(world.gear->isGearOwned(11));
}

} // namespace gear_info_test
