// The garage menus' functions. Over a headless game with a signed-in profile and gear read from a
// small file: the lists with their statuses, new marks and active items, buying beyond the money,
// equipping and the colours. Over a garage scene made by the test: the queued scene functions, and
// their refusal outside the garage state.

#include "Source/ContentSupport/tBikeInfoManager.h"
#include "Source/GameStates/tGameStateMenus.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/UserInterface/tMenuFunctionTables.h"
#include "Source/UserInterface/tMenuValues.h"
#include "Source/Velby/tVelbyWrapper.h"
#include "Source/content/tGearInfoManager.h"
#include "Source/metagame/tMedalManager.h"
#include "Source/metagame/tMoneyHandler.h"
#include "Source/metagame/tUserGearHandler.h"

#include "tests/Source/GameStates/TestGarage.h"
#include "tests/Source/UserInterface/ContractMovie.h"
#include "tests/Source/metagame/GearWorld.h"
#include "tests/Source/metagame/ProfileFixture.h"

#include <string>
#include <string_view>
#include <vector>

namespace {

using zvtest::ContractMovie;

// Rider slot 0: the free default 1, items 2 (1000), 3 (1001), 4 (500, 10 points) and 5 (100,
// licence 3). Slot 1: a makeover item before the default 12. Slot 2: the reward item 58 and the
// default 21 with colour parts 7 and 8 tinted by slot 2, and platform rewards 22 and 340 (the
// platform's reward 1 unlocks 340). Slot 3: only a
// makeover item. Slot 11: the outfit 60 of items 2 and 12. Bike 0, category 0: slot 1 (parts 100
// default, 101 for 250 at 10 points, a makeover 102), slot 2 (the single colourless 110), slot 3
// (the single coloured 120); category 1: slot 4 of makeover parts only.
std::string listItems()
{
    std::string padding;
    for (int slot = 10; slot < 27; ++slot)
        padding += "<slot id=\"" + std::to_string(slot) + "\"/>";
    return R"(<items><riderGear><slots>
<slot id="0" name="SLOT_HELMET" icon="helmet.png" bindname="BP_HEAD">
<item id="1" default="1" name="ITEM_ONE"/><item id="2" price="1000" name="ITEM_TWO" icon="two.png"/>
<item id="3" price="1001"/><item id="4" price="500" medalreq="10"/><item id="5" price="100" lisencereq="3"/></slot>
<slot id="1" name="SLOT_BODY"><item id="11" makeover="1"/><item id="12" default="1"/></slot>
<slot id="2" name="SLOT_GLOVES" defaultColorR="0" defaultColorG="255" defaultColorB="0">
<item id="58" price="900"/><item id="21" default="1" color="7,8:2"/><item id="22" velbyreward="1"/>
<item id="340" velbyreward="1"/></slot>
<slot id="3" name="SLOT_BOOTS"><item id="31" makeover="1" default="1"/></slot>
<slot id="11" name="SLOT_OUTFIT"><item id="60" outfit="2;12"/></slot>
</slots></riderGear><bikes><bike id="0"><category id="0" name="CAT_BODY" icon="body.png"><slot id="1" name="PSLOT_FRAME"/><slot id="2"/>
<slot id="3" name="PSLOT_SEAT"/></category>
<category id="1" name="CAT_EXTRA"><slot id="4"/>)" +
           padding + R"(</category></bike></bikes><partSlots>
<slot id="1" bindname="PB_FRAME"><part id="100" default="1" biketype="0" color="5:1,1"/>
<part id="101" price="250" medalreq="10" biketype="0"/><part id="102" makeover="1" biketype="0"/></slot>
<slot id="2" bindname="PB_TANK"><part id="110" default="1" biketype="0"/></slot>
<slot id="3" bindname="PB_SEAT"><part id="120" default="1" biketype="0" color="8:1,1"/></slot>
<slot id="4"><part id="130" makeover="1" default="1" biketype="0"/></slot>
)" + padding +
           "</partSlots><outfits/></items>";
}

class GarageMenuFunctions : public ContractMovie {
protected:
    void SetUp() override
    {
        ContractMovie::SetUp();
        m_scratch.write("items.xml", listItems());
        m_scratch.write("bikes.xml", R"(<bikes>
<bike id="4" license="5" name="BIKE_FOUR" icon="four.png"/>
<bike id="0" license="0" name="BIKE_ZERO" icon="zero.png"/>
<bike id="1" license="2" name="BIKE_ONE" icon="one.png"/>
</bikes>)");
        m_profiles.signIn();
        m_game->m_pProfile = &m_profiles.profile;
        m_game->m_pGearInfoManager = new GearInfoManager();
        m_game->m_pBikeInfoManager = &m_bikes;
        {
            zvtest::LogCapture quiet;
            ASSERT_TRUE(m_game->m_pGearInfoManager->readGearPack(0, "items.xml"));
            m_bikes.readBikes(0, "bikes.xml");
        }
        // A new player: only what reading and the first look at the gear hand out.
        for (int i = 0; i < UserGearHandler::kBitWords; ++i)
            gear().m_owned[i] = gear().m_seen[i] = 0;
        money().m_money = 1000;
    }
    void TearDown() override
    {
        m_game->m_pProfile = nullptr;
        m_game->m_pBikeInfoManager = nullptr;
        ContractMovie::TearDown();
    }
    std::string call(const std::vector<gameswf::as_value>& arguments)
    {
        m_game->m_pMenuMovie->callFunction("Contract.call", arguments);
        std::vector<std::string> trace = takeTrace();
        return trace.empty() ? "" : trace.back();
    }
    // A garage native called directly (the contract movie passes at most five arguments).
    gameswf::as_value native(std::string_view name, std::vector<gameswf::as_value> arguments)
    {
        return zvtest::callNative(kGarageNatives, kGarageNativeCount, name, std::move(arguments));
    }
    UserGearHandler& gear() { return *m_profiles.profile.m_gear; }
    MoneyHandler& money() { return *m_profiles.profile.m_money; }
    MedalManager& medals() { return *m_profiles.profile.m_medals; }
    // The entries of a list result, one text each.
    static std::vector<std::string> entries(std::string result)
    {
        std::vector<std::string> out;
        size_t at = 0;
        while ((at = result.find("{icon:", at)) != std::string::npos) {
            const size_t end = result.find('}', at);
            out.push_back(result.substr(at, end - at + 1));
            at = end;
        }
        return out;
    }
    static gameswf::as_value color(int r, int g, int b)
    {
        gameswf::as_object* object = newMenuObject();
        object->set_member("r", gameswf::as_value(r));
        object->set_member("g", gameswf::as_value(g));
        object->set_member("b", gameswf::as_value(b));
        return gameswf::as_value(object);
    }

    // "=> {r, g, b}" of a packed colour; red given as text when the function reports it so.
    static std::string colorText(uint16_t packed, const char* red)
    {
        const GameUtils::Rgb rgb = GameUtils::colorFromRGB565(packed);
        auto component = [](float value) { return std::to_string(static_cast<int>(value * 255.0f)); };
        return "=> {r: " + (red != nullptr ? std::string(red) : component(rgb.r)) + ", g: " + component(rgb.g) +
               ", b: " + component(rgb.b) + "}";
    }

    zvtest::ScratchFolder m_profileFolder{"garage-profile"};
    profiletest::ProfileWorld m_profiles{m_profileFolder};
    BikeInfoManager m_bikes;
};

TEST_F(GarageMenuFunctions, RiderItemsCarryTheirStatusPriceAndNewMark)
{
    medals().m_medalPoints = 5;
    medals().m_licence = 0;
    gear().setGearOwned(5, true);
    const std::vector<std::string> first = entries(call({"getRiderGearsForSlot", 0}));
    ASSERT_EQ(first.size(), 5u);
    // The free default is equipped, owned and seen; price 0 cannot be equipped from the list.
    EXPECT_EQ(first[0], "{icon: \"images\\\\garage\\\\\", id: 1, name: \"ITEM_ONE\", description: \"\", price: \"$0\", notEquip: true, "
                        "status: 3, isNew: false, pointRequirement: 0, licenseRequirement: 0, active: true, "
                        "colorizable: false}");
    // Exactly the money: for sale; one more: too expensive.
    EXPECT_NE(first[1].find("price: \"$1,000\", status: 2, isNew: true"), std::string::npos) << first[1];
    EXPECT_NE(first[2].find("price: \"$1,001\", status: 1, isNew: true"), std::string::npos) << first[2];
    // Below the points: locked and never new.
    EXPECT_NE(first[3].find("status: 0, isNew: false, pointRequirement: 10"), std::string::npos) << first[3];
    // Owned below the licence: still the player's.
    EXPECT_NE(first[4].find("status: 3, isNew: false, pointRequirement: 0, licenseRequirement: 3"), std::string::npos)
        << first[4];
    EXPECT_NE(call({"getRiderGearsForSlot", 0}).find("activeItem: 0"), std::string::npos);

    // The second look: what was new has been seen.
    const std::vector<std::string> second = entries(call({"getRiderGearsForSlot", 0}));
    EXPECT_NE(second[1].find("isNew: false"), std::string::npos) << second[1];
    EXPECT_NE(second[2].find("isNew: false"), std::string::npos) << second[2];
    EXPECT_TRUE(gear().isGearSeen(2));
    EXPECT_FALSE(gear().isGearSeen(4));
}

TEST_F(GarageMenuFunctions, ListingLeavesOutMakeoversAndLockedRewardsButCountsThem)
{
    // The makeover before the equipped default is counted by activeItem, not listed.
    const std::string body = call({"getRiderGearsForSlot", 1});
    EXPECT_EQ(entries(body).size(), 1u);
    EXPECT_NE(body.find("activeItem: 1"), std::string::npos) << body;
    // The reward item is always the player's, without a new mark; the platform reward is not
    // offered while the platform does not report it unlocked.
    const std::vector<std::string> gloves = entries(call({"getRiderGearsForSlot", 2}));
    ASSERT_EQ(gloves.size(), 2u);
    EXPECT_NE(gloves[0].find("id: 58"), std::string::npos);
    EXPECT_NE(gloves[0].find("brennock: true, status: 3, pointRequirement"), std::string::npos) << gloves[0];
    EXPECT_NE(gloves[1].find("active: true, colorizable: true"), std::string::npos) << gloves[1];
    // An equipped item that is not among the descriptions.
    gear().m_activeRiderGear[0] = 999;
    EXPECT_NE(call({"getRiderGearsForSlot", 0}).find("activeItem: 65535"), std::string::npos);

    // Slots: the makeover-only slot 3 is left out; slot 2's equipped item takes colour.
    const std::vector<std::string> slots = entries(call({"getRiderGearSlots"}));
    ASSERT_EQ(slots.size(), 4u);
    EXPECT_NE(slots[0].find("id: 0, name: \"SLOT_HELMET\""), std::string::npos) << slots[0];
    EXPECT_NE(slots[2].find("status: 3, active: false, colorizable: true"), std::string::npos) << slots[2];
    EXPECT_NE(slots[3].find("id: 11"), std::string::npos) << slots[3];
}

TEST_F(GarageMenuFunctions, APlatformRewardIsOfferedOnceThePlayerBoughtIt)
{
    VelbyWrapper platform;
    VelbyWrapper::setInstance(&platform);
    for (const uint32_t rewards : {0b0001u, 0b0010u}) {
        SCOPED_TRACE(rewards);
        m_profiles.writeInt("velbywinReward", rewards);
        platform.loadVelbyWinData(true);
        const std::vector<std::string> gloves = entries(call({"getRiderGearsForSlot", 2}));
        if (rewards != 0b0010u) {
            EXPECT_EQ(gloves.size(), 2u);
            continue;
        }
        // Free of points and licence, and the player's.
        ASSERT_EQ(gloves.size(), 3u);
        EXPECT_NE(gloves[2].find("id: 340"), std::string::npos) << gloves[2];
        EXPECT_NE(gloves[2].find("status: 3"), std::string::npos) << gloves[2];
    }
    VelbyWrapper::setInstance(nullptr);
}

TEST_F(GarageMenuFunctions, BikesCategoriesSlotsAndParts)
{
    medals().m_licence = 1;
    const std::vector<std::string> bikes = entries(call({"getBikesForGarage"}));
    ASSERT_EQ(bikes.size(), 3u);
    // Ordered by pack and id; bike 4 is the reward, open whatever the licence.
    EXPECT_NE(bikes[0].find("id: 0, name: \"BIKE_ZERO\", description: \"\", status: 3"), std::string::npos) << bikes[0];
    EXPECT_NE(bikes[1].find("id: 1, name: \"BIKE_ONE\", description: \"\", status: 0, isNew: false"),
              std::string::npos)
        << bikes[1];
    EXPECT_NE(bikes[2].find("id: 4, name: \"BIKE_FOUR\", brennock: true, description: "
                            "\"BRENNOCK_REWARD_TEXT1_UNLOCKED\", status: 3"),
              std::string::npos)
        << bikes[2];

    // Category 1 holds only makeover parts.
    const std::vector<std::string> categories = entries(call({"getBikePartCategoriesForBike", 0}));
    ASSERT_EQ(categories.size(), 1u);
    EXPECT_NE(categories[0].find("id: 0, name: \"CAT_BODY\""), std::string::npos) << categories[0];
    EXPECT_NE(categories[0].find("colorizable: true"), std::string::npos);

    // The single colourless part is not offered; the single coloured one is, without a wrench.
    const std::vector<std::string> slots = entries(call({"getBikePartSlotsForBikeCategory", 0, 0}));
    ASSERT_EQ(slots.size(), 2u);
    EXPECT_NE(slots[0].find("id: 1, name: \"PSLOT_FRAME\""), std::string::npos) << slots[0];
    EXPECT_NE(slots[0].find("colorizable: true, wrench: true"), std::string::npos) << slots[0];
    EXPECT_NE(slots[1].find("id: 3, name: \"PSLOT_SEAT\""), std::string::npos) << slots[1];
    EXPECT_NE(slots[1].find("colorizable: true, wrench: false"), std::string::npos) << slots[1];

    // A part the player owns stays locked below its points, unlike rider gear.
    gear().setGearOwned(101, true);
    const std::string parts = call({"getBikePartInfosForSlot", 0, 1});
    const std::vector<std::string> list = entries(parts);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_NE(list[0].find("status: 3, pointRequirement: 0, licenseRequirement: 0, isNew: false, active: true, "
                           "colorizable: true"),
              std::string::npos)
        << list[0];
    EXPECT_NE(list[1].find("price: \"$250\", status: 0, pointRequirement: 10"), std::string::npos) << list[1];
    EXPECT_NE(list[1].find("isNew: false"), std::string::npos) << list[1];
    EXPECT_NE(parts.find("activeItem: 0"), std::string::npos);
}

TEST_F(GarageMenuFunctions, BuyingSpendsWithoutCheckingAndEquipping)
{
    // Beyond the money: the money stops at 0, the item is owned all the same.
    call({"buyRiderGear", 3, 0});
    EXPECT_EQ(money().m_money, 0);
    EXPECT_EQ(money().m_moneySpent, 1001);
    EXPECT_TRUE(gear().isGearOwned(3));
    // Requirements are not checked either.
    money().m_money = 600;
    call({"buyRiderGear", 4, 0});
    EXPECT_EQ(money().m_money, 100);
    EXPECT_TRUE(gear().isGearOwned(4));
    // No description and no default: nothing spent.
    call({"buyRiderGear", 77, 11});
    EXPECT_EQ(money().m_money, 100);
    call({"buyBikePart", 0, 1, 101});
    EXPECT_EQ(money().m_money, 0);
    EXPECT_TRUE(gear().isGearOwned(101));

    // Equipping slot 3's item clears the outfit; equipping the outfit keeps the other slots.
    call({"equipRiderGear", 11, 60});
    call({"equipRiderGear", 0, 3});
    EXPECT_EQ(gear().getRiderGearInSlot(0), 3);
    EXPECT_EQ(gear().getRiderGearInSlot(11), 0);
    call({"equipRiderGear", 11, 60});
    EXPECT_EQ(gear().getRiderGearInSlot(0), 3);
    EXPECT_EQ(gear().getRiderGearInSlot(11), 60);
    // Outside the garage the profile changes and the scene is left alone, with the log line.
    EXPECT_TRUE(logged("Game State is not GARAGE!"));

    // A part not owned is not equipped.
    call({"equipBikePart", 0, 1, 102});
    EXPECT_EQ(gear().getActiveBikePartForSlotId(0, 1), 100);
    call({"equipBikePart", 0, 1, 101});
    EXPECT_EQ(gear().getActiveBikePartForSlotId(0, 1), 101);
    EXPECT_EQ(call({"printUserGear"}), "=> true");
}

TEST_F(GarageMenuFunctions, ColoursInRGB565)
{
    // Colour 0 of slot 2 tints item 21's parts 7 and 8. The first look equips the slot's default
    // with its default colours.
    EXPECT_EQ(call({"getRiderGearColor", 2}), "=> [{partId: [\"7\", \"8\"], slotId: 2, color: " +
                                                  colorText(GameUtils::packRGB565(0, 255, 0), nullptr).substr(3) + "}]");
    gameswf::as_array* entries = newMenuArray();
    gameswf::as_object* entry = newMenuObject();
    gameswf::as_array* parts = newMenuArray();
    parts->push(gameswf::as_value("7"));
    entry->set_member("partId", gameswf::as_value(parts));
    entry->set_member("slotId", gameswf::as_value(2));
    entry->set_member("color", color(200, 100, 50));
    entries->push(gameswf::as_value(entry));
    call({"setRiderGearColor", 0, gameswf::as_value(entries)});
    EXPECT_EQ(gear().getRiderGearColor(2, 0), GameUtils::packRGB565(200, 100, 50));
    // Read back: each component of the packed colour, times 255, truncated.
    EXPECT_EQ(call({"getRiderGearColor", 2}),
              "=> [{partId: [\"7\", \"8\"], slotId: 2, color: " +
                  colorText(GameUtils::packRGB565(200, 100, 50), nullptr).substr(3) + "}]");
    // No colour parts, and the outfit slot without an outfit: empty arrays.
    EXPECT_EQ(call({"getRiderGearColor", 0}), "=> []");
    EXPECT_EQ(call({"getRiderGearColor", 11}), "=> []");

    // Bike colours: mode 1 without a category changes nothing; red 0 reads as 1.
    const uint16_t before = gear().getBikePartColor(0, 1, 0);
    native("setBikePartColor", {1, 0, gameswf::as_value(), 1, 0, color(9, 9, 9), 0});
    EXPECT_EQ(gear().getBikePartColor(0, 1, 0), before);
    native("setBikePartColor", {2, 0, 0, 1, 0, color(0, 128, 255), 0});
    EXPECT_EQ(gear().getBikePartColor(0, 1, 0), GameUtils::packRGB565(0, 128, 255));
    EXPECT_EQ(call({"getBikePartColor", 0, 1, 0}), colorText(GameUtils::packRGB565(0, 128, 255), "1"));
    native("setBikePartColor", {0, 0, gameswf::as_value(), gameswf::as_value(), 0, color(248, 0, 0), 1});
    EXPECT_EQ(gear().getBikePartColor(0, 3, 1), GameUtils::packRGB565(248, 0, 0));
    EXPECT_EQ(call({"getBikePartColor", 0, 3, 1}), colorText(GameUtils::packRGB565(248, 0, 0), nullptr));
}

// ---- The queued scene functions over a garage made by the test ----

class GarageSceneMenuFunctions : public testing::Test {
protected:
    void SetUp() override
    {
        {
            zvtest::LogCapture quiet;
            ASSERT_TRUE(m_world.read(garage_test::itemsFile()));
        }
        m_garage = new garage_test::TestGarage(0, 0, false);
        zvtest::LogCapture quiet;
        ASSERT_TRUE(m_garage->init());
        GameBase::getInstance()->m_pGameState = m_garage;
    }
    void TearDown() override
    {
        GameBase::getInstance()->m_pGameState = nullptr;
        m_garage->uninit();
        delete m_garage;
    }
    // Runs a queued garage function as its row would.
    void run(const char* name, std::vector<gameswf::as_value> arguments)
    {
        for (uint32_t i = 0; i < kGarageDelayedCount; ++i) {
            if (std::string_view(kGarageDelayed[i].name) != name)
                continue;
            const kz::String called(name);
            kGarageDelayed[i].handler(
                MenuCallArguments{called, arguments.data(), static_cast<uint32_t>(arguments.size())});
            return;
        }
        ADD_FAILURE() << name << " is not a queued garage function";
    }
    uint32_t contentOf(kz::BaseObject* root, const char* name)
    {
        auto* place = static_cast<kz::graphics::engine::SerializedObject*>(root->findObject(kz::HashKey(name)));
        return place != nullptr ? place->getObjectId() : 0;
    }

    kz::ServiceRegistry m_services;
    geartest::GearWorld m_world;
    garage_test::TestGarage* m_garage = nullptr;
};

TEST_F(GarageSceneMenuFunctions, CameraTargetsAndPreviews)
{
    GameStateGarage& garage = *m_garage;
    const garage_test::Vec3 rider = garage.getCameraTarget();
    // Slot 0's close-up, then -1 and 11 frame the whole rider again.
    run("setGarageCameraTargetToRiderGear", {0});
    EXPECT_FALSE(garage.getCameraTarget() == rider);
    for (int slot : {-1, 11}) {
        run("setGarageCameraTargetToRiderGear", {0});
        run("setGarageCameraTargetToRiderGear", {slot});
        EXPECT_EQ(garage.getCameraMode(), GameStateGarage::kModeCircling) << slot;
    }
    // Slot 20 frames the bike; a part slot closes in.
    run("setGarageCameraTargetToBikePart", {1});
    EXPECT_EQ(garage.getCameraMode(), GameStateGarage::kModeCloseView);
    run("setGarageCameraTargetToBikePart", {20});
    EXPECT_NE(garage.getCameraMode(), GameStateGarage::kModeCloseView);

    // Previews change the scene, not the profile; (11, 0) and (20, 0) change nothing.
    run("setPreviewRiderGear", {0, 2});
    EXPECT_EQ(contentOf(garage.getRider(), "BP_HEAD"), 1002u);
    EXPECT_EQ(m_world.gear->getRiderGearInSlot(0), 1);
    run("setPreviewRiderGear", {11, 0});
    EXPECT_EQ(contentOf(garage.getRider(), "BP_HEAD"), 1002u);
    run("setPreviewBikePart", {1, 101});
    EXPECT_EQ(contentOf(garage.getShownBike(), "PB_FRAME"), 2002u);
    run("setPreviewBikePart", {20, 0});
    EXPECT_EQ(contentOf(garage.getShownBike(), "PB_FRAME"), 2002u);
    // The revert and the restore put the profile's gear back.
    run("revertGarageRiderGear", {});
    EXPECT_EQ(contentOf(garage.getRider(), "BP_HEAD"), 1001u);
    run("restoreBikePart", {0, 1});
    EXPECT_EQ(contentOf(garage.getShownBike(), "PB_FRAME"), 2001u);
    // The outfit preview shows its members.
    run("setPreviewRiderGear", {11, 30});
    EXPECT_EQ(contentOf(garage.getRider(), "BP_HEAD"), 1002u);
    EXPECT_EQ(contentOf(garage.getRider(), "BP_BODY"), 1012u);

    run("garageSetSelectedBike", {1});
    EXPECT_EQ(garage.getSelectedBike(), 1);
    run("setGarageCameraStatus", {false});
    EXPECT_FALSE(garage.isCameraControlEnabled());
    run("setGarageType", {2});
    EXPECT_EQ(garage.getGarageType(), GameStateGarage::kTypeLineUp);
}

TEST_F(GarageSceneMenuFunctions, QueuedFunctionsOutsideTheGarageDoNothing)
{
    GameStateMenus menus;
    GameBase::getInstance()->m_pGameState = &menus;
    zvtest::LogCapture log;
    run("setPreviewRiderGear", {0, 2});
    run("garageSetSelectedBike", {1});
    run("setRiderGearPreviewColor", {0, gameswf::as_value()});
    GameBase::getInstance()->m_pGameState = m_garage;
    EXPECT_EQ(contentOf(m_garage->getRider(), "BP_HEAD"), 1001u);
    EXPECT_EQ(m_garage->getSelectedBike(), 0);
    const std::string text = log.finish();
    size_t count = 0;
    for (size_t at = text.find("Game State is not GARAGE!"); at != std::string::npos;
         at = text.find("Game State is not GARAGE!", at + 1))
        ++count;
    EXPECT_EQ(count, 3u);
}

} // namespace
