// The profile's gear section: defaults for a new player, the owned and seen sets, rider gear and
// bike parts with their colours, new-item markers, the stored keys and the gear unlock notices.
#include "tests/Source/metagame/GearWorld.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/bike/tBikeGear.h"
#include "kz/base/kzByteWriter.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace user_gear_test {

using geartest::GearWorld;

// Rider slots 0..11 with one free item each (slot 11's is not flagged default, slot 10's is),
// a second helmet needing 3 medal points and licence 1, a free helmet, and bike 2 with positions
// 0..2 (slot 1 of a category with a default colour, slots 2 and 3) and slot 9 at position 20.
std::string gearFile()
{
    std::string slots;
    for (int slot = 0; slot < 12; ++slot) {
        slots += "<slot id=\"" + std::to_string(slot) + "\" defaultColorR=\"" + std::to_string(slot * 20) +
                 "\" defaultColorG=\"0\" defaultColorB=\"0\">";
        slots += "<item id=\"" + std::to_string(slot + 1) + "\" price=\"100\"" + (slot == 10 ? " default=\"1\"" : "") + "/>";
        if (slot == 0)
            slots += R"(<item id="50" price="300" medalreq="3" lisencereq="1"/><item id="51"/>)";
        slots += "</slot>";
    }
    std::string bikes = R"(<bike id="2"><category id="0" defaultColorR="0" defaultColorG="0" defaultColorB="255">
<slot id="1"/><slot id="2"/></category><category id="1"><slot id="3"/>)";
    for (int pad = 10; pad < 27; ++pad)
        bikes += "<slot id=\"" + std::to_string(pad) + "\"/>";
    bikes += R"(<slot id="9"/></category></bike>)";
    std::string parts = R"(<slot id="1"><part id="100" price="50" biketype="2"/><part id="101" price="80" medalreq="2" biketype="2"/></slot>
<slot id="2"><part id="110" default="1" biketype="2"/><part id="111" biketype="2"/></slot>
<slot id="3"/>
<slot id="9"><part id="190" price="500" biketype="2" outfit="100;110"/></slot>)";
    for (int pad = 10; pad < 27; ++pad)
        parts += "<slot id=\"" + std::to_string(pad) + "\"/>";
    return "<items><riderGear><slots>" + slots + "</slots></riderGear><bikes>" + bikes + "</bikes><partSlots>" +
           parts + "</partSlots><outfits/></items>";
}

class UserGearHandlerTest : public testing::Test {
protected:
    void SetUp() override
    {
        zvtest::LogCapture quiet;
        ASSERT_TRUE(m_world.read(gearFile()));
        // Reading hands out the defaults of nothing (no outfits): the sets start empty.
        clearBits();
    }
    void clearBits()
    {
        for (int i = 0; i < UserGearHandler::kBitWords; ++i)
            gear().m_owned[i] = gear().m_seen[i] = 0;
    }
    geartest::CountingGear& gear() { return *m_world.gear; }
    void load()
    {
        zvtest::LogCapture quiet;
        gear().load();
    }

    GearWorld m_world;
};

TEST_F(UserGearHandlerTest, ANewPlayerGetsTheDefaultGearOwnedAndSeen)
{
    load();
    for (int slot = 0; slot < 11; ++slot) {
        EXPECT_EQ(gear().getRiderGearInSlot(slot), slot + 1) << slot;
        EXPECT_EQ(gear().getRiderGearColor(slot, 1), GameUtils::packRGB565(slot * 20, 0, 0));
    }
    // Slot 11 has no flagged item: no implicit default.
    EXPECT_EQ(gear().getRiderGearInSlot(11), 0);
    // Bike 2: positions 0 and 1 have parts, position 2 none, position 20 never a default.
    EXPECT_EQ(gear().getBikePartInSlot(2, 0), 100);
    EXPECT_EQ(gear().getBikePartInSlot(2, 1), 110);
    EXPECT_EQ(gear().getBikePartInSlot(2, 2), 0);
    EXPECT_EQ(gear().getBikePartInSlot(2, 20), 0);
    EXPECT_EQ(gear().getBikePartColorAt(2, 0, 0), GameUtils::packRGB565(0, 0, 255));
    for (uint16_t id : {1, 11, 100, 110}) {
        EXPECT_TRUE(gear().isGearOwned(id) && gear().isGearSeen(id)) << id;
    }
    EXPECT_FALSE(gear().isGearOwned(12) || gear().isGearOwned(190) || gear().isGearOwned(50));

    // What load filled reaches the profile with the next save, little-endian.
    gear().save();
    const std::vector<uint8_t> slots = m_world.stored("activeRiderGear", 24);
    EXPECT_EQ(slots[0], 1);
    EXPECT_EQ(slots[20], 11);
    EXPECT_EQ(slots[22], 0);
    const std::vector<uint8_t> owned = m_world.stored("Gear", 128);
    EXPECT_EQ(owned[100 / 8] & (1 << (100 % 8)), 1 << (100 % 8));
    EXPECT_EQ(owned[190 / 8] & (1 << (190 % 8)), 0);
    const std::vector<uint8_t> parts = m_world.stored("activeBikeParts", 420);
    EXPECT_EQ(parts[2 * 21 * 2 + 2], 110);

    // A second section loads the same bytes and keeps them: one slot is set.
    geartest::CountingGear reloaded(m_world.profiles().profile.getStore());
    {
        zvtest::LogCapture quiet;
        reloaded.load();
    }
    EXPECT_EQ(reloaded.getRiderGearInSlot(10), 11);
    EXPECT_EQ(reloaded.getBikePartInSlot(2, 1), 110);
    EXPECT_TRUE(reloaded.isGearOwned(110));
    EXPECT_EQ(reloaded.m_saves, 0);
}

TEST_F(UserGearHandlerTest, AProfileWithOneSlotSetKeepsItAndFillsEmptySlotsOnDemand)
{
    gear().m_activeRiderGear[4] = 5;
    gear().save();
    gear().m_activeRiderGear[4] = 0;
    load();
    EXPECT_EQ(gear().getRiderGearInSlot(4), 5);
    EXPECT_EQ(gear().getRiderGearInSlot(0), 0);
    EXPECT_EQ(gear().getBikePartInSlot(2, 0), 0);
    zvtest::LogCapture log;
    EXPECT_EQ(gear().getActiveRiderGearForSlot(0), 1);
    EXPECT_NE(log.finish().find("Setting Gear 1 \r\n"), std::string::npos);
    EXPECT_EQ(gear().getRiderGearInSlot(0), 1);
    EXPECT_TRUE(gear().isGearOwned(1) && gear().isGearSeen(1));
    EXPECT_EQ(gear().getActiveRiderGearForSlot(11), 0);

    // Bike parts fill the same way, by slot id (saving) or by position (saving only the bits that
    // change).
    gear().setGearSeenAndOwned(110, true);
    const int before = gear().m_saves;
    EXPECT_EQ(gear().getActiveBikePartAt(2, 1), 110);
    EXPECT_EQ(gear().m_saves - before, 0);
    EXPECT_EQ(gear().getBikePartInSlot(2, 1), 110);
    zvtest::LogCapture parts;
    EXPECT_EQ(gear().getActiveBikePartForSlotId(2, 1), 100);
    EXPECT_EQ(gear().getActiveBikePartForSlotId(2, 3), 0);
    const std::string text = parts.finish();
    EXPECT_NE(text.find("No Parts Available For bike: 2 in Slot: 3\r\n"), std::string::npos) << text;
    // A stored part the player does not own is still answered, with the warnings.
    gear().m_activeBikeParts[2][0] = 101;
    zvtest::LogCapture warned;
    EXPECT_EQ(gear().getActiveBikePartForSlotId(2, 1), 101);
    const std::string warnings = warned.finish();
    EXPECT_NE(warnings.find("Default Bike Part was not Owned! 101 \r\n"), std::string::npos) << warnings;
    EXPECT_NE(warnings.find("Default Bike Part was not seen! 101 \r\n"), std::string::npos) << warnings;
}

TEST_F(UserGearHandlerTest, OutfitsSetsAndEquipping)
{
    load();
    gear().setActiveRiderGear(11, 12);
    gear().setActiveRiderGear(3, 4);
    EXPECT_EQ(gear().getRiderGearInSlot(11), 0);
    gear().setActiveRiderGear(11, 12);
    EXPECT_EQ(gear().getRiderGearInSlot(3), 4);
    EXPECT_EQ(gear().getRiderGearInSlot(11), 12);

    // A part the player does not own is refused and changes nothing.
    const int before = gear().m_saves;
    EXPECT_FALSE(gear().equipBikePart(2, 1, 101));
    EXPECT_EQ(gear().getBikePartInSlot(2, 0), 100);
    EXPECT_EQ(gear().m_saves, before);
    // The set at position 20 goes when another position is equipped, and stays when it is the target.
    gear().setGearOwned(190, true);
    EXPECT_TRUE(gear().equipBikePart(2, 9, 190));
    EXPECT_EQ(gear().getBikePartInSlot(2, 20), 190);
    gear().setGearOwned(111, true);
    EXPECT_TRUE(gear().equipBikePart(2, 2, 111));
    EXPECT_EQ(gear().getBikePartInSlot(2, 1), 111);
    EXPECT_EQ(gear().getBikePartInSlot(2, 20), 0);
}

TEST_F(UserGearHandlerTest, ColoursByPositionCategoryAndBike)
{
    load();
    gear().setBikePartColor(2, 2, 0, 2, 0, 0x1111, 1);
    EXPECT_EQ(gear().getBikePartColor(2, 2, 1), 0x1111);
    EXPECT_EQ(gear().getBikePartColorAt(2, 0, 1), GameUtils::packRGB565(0, 0, 255));
    // Category key 0 + 100 x 2 = 200: positions 0 and 1.
    gear().setBikePartColor(1, 2, 200, 0, 0, 0x2222, 0);
    EXPECT_EQ(gear().getBikePartColorAt(2, 0, 0), 0x2222);
    EXPECT_EQ(gear().getBikePartColorAt(2, 1, 0), 0x2222);
    EXPECT_EQ(gear().getBikePartColorAt(2, 2, 0), 0);
    gear().setBikePartColor(0, 2, 0, 0, 0, 0x3333, 0);
    for (int position = 0; position < 21; ++position)
        EXPECT_EQ(gear().getBikePartColorAt(2, position, 0), 0x3333);
    gear().setRiderGearColor(0x4444, 5, 1);
    EXPECT_EQ(gear().getRiderGearColor(5, 1), 0x4444);

    // Out of range: refused with a line, nothing written, 0 answered.
    zvtest::LogCapture log;
    EXPECT_EQ(gear().getRiderGearColor(12, 0), 0);
    gear().setRiderGearColor(0x5555, 12, 0);
    gear().setActiveRiderGear(12, 3);
    gear().setGearOwned(1024, true);
    EXPECT_FALSE(gear().isGearOwned(1024));
    EXPECT_EQ(gear().getBikePartColorAt(10, 0, 0), 0);
    EXPECT_EQ(gear().getBikePartInSlot(2, 21), 0);
    const std::string text = log.finish();
    EXPECT_NE(text.find("Rider gear slot 12 is outside 0..11"), std::string::npos) << text;
    EXPECT_NE(text.find("Gear id 1024 is outside 0..1023"), std::string::npos) << text;
}

TEST_F(UserGearHandlerTest, BitsSaveOnlyWhenTheyChange)
{
    const int before = gear().m_saves;
    gear().setGearOwned(7, true);
    EXPECT_EQ(gear().m_saves, before + 1);
    gear().setGearOwned(7, true);
    gear().setGearSeen(7, false);
    EXPECT_EQ(gear().m_saves, before + 1);
    gear().setGearSeenAndOwned(8, true);
    EXPECT_EQ(gear().m_saves, before + 2);
    EXPECT_TRUE(gear().isGearSeen(8) && gear().isGearOwned(8));
}

TEST_F(UserGearHandlerTest, NewItemsFollowSeenMedalsAndLicence)
{
    load();
    // Slot 0: item 50 needs 3 points and licence 1; item 51 is free and unseen.
    m_world.medals().m_medalPoints = 2;
    m_world.medals().m_licence = 1;
    EXPECT_FALSE(gear().riderSlotHasNewItems(0));
    // The free item was marked on the way: it never shows as new.
    EXPECT_TRUE(gear().isGearOwned(51) && gear().isGearSeen(51));
    m_world.medals().m_medalPoints = 3;
    EXPECT_TRUE(gear().riderSlotHasNewItems(0));
    m_world.medals().m_licence = 0;
    EXPECT_FALSE(gear().riderSlotHasNewItems(0));
    m_world.medals().m_licence = 1;
    EXPECT_TRUE(gear().hasNewItems());
    gear().setGearSeen(50, true);
    // Bike 2: part 101 (2 points) in slot 1 of category 200.
    EXPECT_TRUE(gear().bikeSlotHasNewParts(2, 1));
    EXPECT_TRUE(gear().categoryHasNewParts(2, 200));
    EXPECT_TRUE(gear().bikeHasNewParts(2));
    EXPECT_FALSE(gear().bikeHasNewParts(3));
    gear().setGearSeen(101, true);
    gear().setGearSeen(111, true);
    gear().setGearSeen(190, true);
    // Slot 11's item is not a default, so load left it unseen.
    EXPECT_TRUE(gear().hasNewItems());
    gear().setGearSeen(12, true);
    EXPECT_FALSE(gear().hasNewItems());
}

TEST_F(UserGearHandlerTest, GearSetupAndReset)
{
    load();
    gear().setRiderGearColor(0x0102, 3, 1);
    gear().setBikePartColor(2, 2, 0, 2, 0, 0x0304, 0);
    BikeGear setup;
    gear().getGearSetup(setup, 2);
    EXPECT_EQ(setup.riderItems[3], 4);
    EXPECT_EQ(setup.riderColors[3][1], 0x0102);
    EXPECT_EQ(setup.bikeParts[1], 110);
    EXPECT_EQ(setup.bikePartColors[1][0], 0x0304);
    // The record's byte form: rider ids at 0, colours at 24, parts at 72, part colours at 114.
    uint8_t bytes[BikeGear::kByteSize] = {};
    kz::ByteWriter out(bytes, BikeGear::kByteSize);
    setup.write(out);
    EXPECT_EQ(bytes[3 * 2], 4);
    EXPECT_EQ(bytes[24 + (3 * 2 + 1) * 2], 0x02);
    EXPECT_EQ(bytes[72 + 1 * 2], 110);
    EXPECT_EQ(bytes[114 + 1 * 4], 0x04);

    gear().resetGear();
    EXPECT_FALSE(gear().isGearOwned(1) || gear().isGearSeen(1) || gear().isGearOwned(110));
    EXPECT_EQ(gear().getRiderGearInSlot(3), 0);
    EXPECT_EQ(gear().getRiderGearColor(3, 1), GameUtils::packRGB565(60, 0, 0));
    EXPECT_EQ(gear().getBikePartColorAt(2, 1, 0), GameUtils::packRGB565(0, 0, 255));
    // The stored parts stay.
    EXPECT_EQ(gear().getBikePartInSlot(2, 1), 110);
    zvtest::LogCapture log;
    gear().printCurrentGear();
    const std::string text = log.finish();
    EXPECT_NE(text.find("RIDER GEAR ID is Zero IN SLOT 3 \r\n"), std::string::npos);
    EXPECT_NE(text.find("BIKE PART 1 name:  id: 110 \r\n"), std::string::npos) << text;
}

TEST_F(UserGearHandlerTest, MedalAndLicenceChangesAnnounceTheGearTheyUnlock)
{
    load();
    MedalManager& medals = m_world.medals();
    medals.m_licence = 1;
    medals.m_medalPoints = 0;
    m_world.record().clear();
    // A gold on track 10 passes the 2 points of part 101 and the 3 of item 50 (licence 1).
    medals.setTrackMedal(1, MedalManager::Gold);
    std::vector<std::string> gearLines;
    for (const std::string& line : m_world.record()) {
        if (line.rfind("rider gear", 0) == 0 || line.rfind("bike part", 0) == 0)
            gearLines.push_back(line);
    }
    EXPECT_EQ(gearLines, (std::vector<std::string>{"rider gear 50", "bike part 101"}));
}

} // namespace user_gear_test
