// The content screens' menu functions over descriptions read from small files: the career and
// multiplayer track lists with their orderings, the event filters by licence, the bike lists and
// lock answers, and the texts built from ids.

#include "Source/ContentSupport/tBikeInfoManager.h"
#include "Source/UserInterface/tMenuFunctionTables.h"
#include "Source/content/tEditorTips.h"
#include "Source/content/tTrackInfoManager.h"
#include "Source/metagame/tMedalManager.h"
#include "kz/localization/kzLocalizatorImpl.h"

#include "tests/Source/UserInterface/ContractMovie.h"
#include "tests/Source/metagame/ProfileFixture.h"

#include <strings.h>

#include <algorithm>
#include <regex>

namespace {

using zvtest::ContractMovie;

// Each test puts a question to the game through the contract movie, as the menus do, and compares
// the text of the answer. SetUp gives it small track, event and bike files whose entries are
// chosen so that every filter has something to drop and the orderings come out differently.
class ContentMenuFunctions : public ContractMovie {
protected:
    void SetUp() override
    {
        // The base goes first: it makes m_game and sets the file manager's working directory to
        // the scratch folder, which is how the packs below are found by bare file name.
        ContractMovie::SetUp();
        // Tracks 1 to 3 are the ones the career list keeps. Track 4 differs from them by its
        // tutorial_id, 5 and 6 by their mode, and 7 by being in no event. Tracks 8 and 9 are for
        // the multiplayer list.
        m_scratch.write("tracks.xml", R"(<Tracks>
<Track id="1" mode="zorvan" difficulty="2"/>
<Track id="2" mode="motocross" difficulty="1" bikes="3,2"/>
<Track id="3" mode="zorvan" difficulty="1"/>
<Track id="4" mode="zorvan" tutorial_id="1"/>
<Track id="5" mode="skillgame"/>
<Track id="6" mode="endurance"/>
<Track id="7" mode="zorvan"/>
<Track id="8" mode="supercross" difficulty="1"/>
<Track id="9" mode="supercross" difficulty="2"/>
<Track id="1001" mode="zorvan"/>
</Tracks>)");
        // Event 10 lists its tracks out of id order, so event order (2, 1, 3) and id order (1, 2,
        // 3) can be told apart. Events 20 and 21 share licence 5 and differ only in licenseEvent,
        // while 24 is a licence event with no ordinary partner. Events without a world answer to
        // world 0.
        m_scratch.write("events.xml", R"(<events>
<event id="10"><Track id="2"/><Track id="1"/><Track id="4"/></event>
<event id="11"><Track id="3"/><Track id="5"/><Track id="6"/><Track id="1001"/></event>
<event id="20" licenseEvent="true" license="5" world="1"/>
<event id="21" license="5" world="1"/>
<event id="22" license="2" world="1"/>
<event id="23" license="2" world="1" part="1"/>
<event id="24" licenseEvent="true" license="3" world="1"/>
<event id="14"/>
<event id="101"/>
</events>)");
        // Listed out of id order, so an answer of 2, 3, 4 can't be mistaken for the order of the
        // file.
        m_scratch.write("bikes.xml", R"(<bikes>
<bike id="3" license="2" name="BIKE_THREE" icon="three.png" topSpeed="200"/>
<bike id="2" license="0" name="BIKE_TWO" icon="two.png"/>
<bike id="4" license="5" name="BIKE_FOUR" icon="four.png"/>
</bikes>)");
        {
            zvtest::LogCapture quiet;
            ASSERT_TRUE(tracks().addTrackPack(0, "tracks.xml"));
            ASSERT_TRUE(tracks().addEventPack(0, "events.xml"));
            m_bikes.readBikes(0, "bikes.xml");
        }
        // Upper and lower case are mixed on purpose: by plain character codes "Charlie" would come
        // before "alpha", and "Bravo2" before "apple".
        const std::pair<uint16_t, const char*> names[] = {
            {1, "bravo"}, {2, "alpha"}, {3, "Charlie"}, {8, "Bravo2"}, {9, "apple"},
        };
        for (const auto& [id, name] : names)
            tracks().getTrackInfo(id)->name = kz::String(name);
        // The lambda reads m_licence each time it is called, so a test changes the licence by
        // assigning the member, without reading the bikes again.
        m_bikes.setLicenceSource([this] { return m_licence; });
        m_game->m_pBikeInfoManager = &m_bikes;
    }
    void TearDown() override
    {
        // Both pointers are cleared before the base deletes the game, because the objects belong
        // to the fixture or to a test. A profile that was a test's local is already gone by this
        // point.
        m_game->m_pBikeInfoManager = nullptr;
        m_game->m_pProfile = nullptr;
        ContractMovie::TearDown();
    }
    // The first argument is the native's name and the rest are its own arguments. The native's
    // result reaches the trace as "=> value", and taking the trace empties it, so the last line
    // belongs to this call. An empty string means nothing was traced.
    std::string call(const std::vector<gameswf::as_value>& arguments)
    {
        m_game->m_pMenuMovie->callFunction("Contract.call", arguments);
        std::vector<std::string> trace = takeTrace();
        return trace.empty() ? "" : trace.back();
    }
    // The values of one member in the order the answer lists them.
    static std::vector<std::string> members(const std::string& answer, const std::string& name)
    {
        std::vector<std::string> values;
        // The character before the name must be a brace or a space, so "id" can't match the tail
        // of a longer member name. Only quoted texts and numbers are captured: texts keep their
        // quotes, and booleans, null and nested values yield nothing.
        const std::regex pattern("[{ ]" + name + ": (\"[^\"]*\"|[-0-9.]+)");
        for (auto it = std::sregex_iterator(answer.begin(), answer.end(), pattern); it != std::sregex_iterator(); ++it)
            values.push_back((*it)[1].str());
        return values;
    }
    // Puts expected texts in the form members returns them, quotes included.
    static std::vector<std::string> quoted(std::vector<std::string> texts)
    {
        for (std::string& text : texts)
            text = "\"" + text + "\"";
        return texts;
    }

    // The game's own descriptions.
    TrackInfoManager& tracks() { return *m_game->m_pTrackInfoManager; }
    BikeInfoManager m_bikes;
    // The licence for the bikes only; the event filters take theirs from the profile's medals.
    int32_t m_licence = 0;
};

TEST_F(ContentMenuFunctions, CareerListKeepsOnlyCareerTracksInEachOrder)
{
    // Career order: event by event, each event's list in order.
    EXPECT_EQ(members(call({"getCareerTrackInfos"}), "id"), (std::vector<std::string>{"2", "1", "3"}));
    EXPECT_EQ(members(call({"getCareerTrackInfos", 1}), "id"), (std::vector<std::string>{"1", "2", "3"}));
    // Names folded as the C library folds them.
    std::vector<std::string> byName = {"bravo", "alpha", "Charlie"};
    std::sort(byName.begin(), byName.end(),
              [](const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; });
    EXPECT_EQ(members(call({"getCareerTrackInfos", 0}), "name"), quoted(byName));
    // Order 2 goes by difficulty: alpha and Charlie have 1 in the file, bravo has 2.
    EXPECT_EQ(members(call({"getCareerTrackInfos", 2}), "name"), quoted({"alpha", "Charlie", "bravo"}));

    const std::string first = call({"getCareerTrackInfos"});
    // rfind with position 0 tests for a prefix, so the rest of the answer is left open. The
    // difficulty is one lower than in the file: track 2 has 1 there and 0 here.
    EXPECT_EQ(first.rfind("=> [{name: \"alpha\", desc: \"TRACK_DESCRIPTION_02\", id: 2, type: 1, licenseNeeded: 0, "
                          "difficulty: 0, packId: 0, x: 0, y: 0, eventID: 10, eventName: \"EVENT_NAME_XLAST_10\"}",
                          0),
              0u)
        << first;
}

TEST_F(ContentMenuFunctions, MultiplayerListHoldsTheSupercrossTracks)
{
    std::vector<std::string> byName = {"Bravo2", "apple"};
    std::sort(byName.begin(), byName.end(),
              [](const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; });
    EXPECT_EQ(members(call({"getMPTrackInfos", 0}), "name"), quoted(byName));
    EXPECT_EQ(members(call({"getMPTrackInfos", 2}), "id"), (std::vector<std::string>{"8", "9"}));
    gameswf::as_object* lobby = createMPTrackInfoObjectById(8);
    ASSERT_NE(lobby, nullptr);
    // The lobby object's name is built from the id, although the track's own name was set to
    // "Bravo2" and the list above shows that one.
    EXPECT_EQ(zvtest::menuValueText(gameswf::as_value(lobby)),
              "{id: 8, name: \"TRACK_NAME_XLAST_08\", desc: \"TRACK_DESCRIPTION_08\", type: 2, difficulty: 0, isuser: 0}");
    EXPECT_EQ(createMPTrackInfoObjectById(77), nullptr);
}

TEST_F(ContentMenuFunctions, EventFiltersByWorldPartTypeAndLicence)
{
    zvtest::ScratchFolder folder("content-profile");
    profiletest::ProfileWorld profiles(folder);
    m_game->m_pProfile = &profiles.profile;
    struct Case {
        uint8_t licence;
        std::vector<gameswf::as_value> arguments;
        std::vector<std::string> ids;
    };
    // At licence 4, event 20 stands in for 21; at 5 they change places, while 24 stays in both
    // times. The third argument drops the licence events, and the fourth picks the part, which is
    // 0 when left out. A world or part of -1 matches every value, yet 21 stays hidden below its
    // licence.
    const Case cases[] = {
        {4, {"getEventInfos", 1}, {"20", "22", "24"}},
        {5, {"getEventInfos", 1}, {"21", "22", "24"}},
        {4, {"getEventInfos", 1, true}, {"22"}},
        {4, {"getEventInfos", 1, false, 1}, {"23"}},
        {4, {"getEventInfos", -1, false, -1}, {"10", "11", "20", "22", "23", "24", "14", "101"}},
        {4, {"getEventInfos", 0}, {"10", "11", "14", "101"}},
    };
    for (const Case& c : cases) {
        profiles.profile.m_medals->m_licence = c.licence;
        EXPECT_EQ(members(call(c.arguments), "id"), c.ids) << zvtest::menuValueText(c.arguments[1]) << " "
                                                           << static_cast<int>(c.licence);
    }
}

TEST_F(ContentMenuFunctions, BikeListsAndLocks)
{
    m_licence = 2;
    EXPECT_EQ(members(call({"getBikeInfos"}), "id"), (std::vector<std::string>{"2", "3", "4"}));
    // Given a track, the list holds that track's bikes in the order of its bikes attribute, "3,2".
    // A further true brings back the full list.
    EXPECT_EQ(members(call({"getBikeInfos", 2}), "id"), (std::vector<std::string>{"3", "2"}));
    EXPECT_EQ(members(call({"getBikeInfos", 2, true}), "id"), (std::vector<std::string>{"2", "3", "4"}));
    EXPECT_EQ(call({"getBikeInfos", 77}), "=> []");
    EXPECT_TRUE(logged("Invalid track id 77 -- missing track info"));
    // Bike 4 is open whatever the licence, and 260 is bike 4 to the lock status alone.
    EXPECT_EQ(call({"getBikeLockStatus", 260}), "=> 0");
    // 260 is 4 in its low eight bits, but this call doesn't narrow the id and gives a different
    // answer from the lock status.
    EXPECT_EQ(call({"isBikeLocked", 260}), "=> 3");
    // Bike 3 needs licence 2, so it is now locked and its info carries an unlock text.
    m_licence = 1;
    const std::string three = call({"getBikeInfo", 3});
    EXPECT_NE(three.find("locked: 2, unlockString: \"GARAGE_LOCKED_BIKE_UNLOCK_INFO\""), std::string::npos) << three;
    EXPECT_EQ(call({"getBikeInfo", 4}).find("unlockString"), std::string::npos);
    EXPECT_EQ(call({"getBikeInfo", 9}), "=> {}");
    EXPECT_EQ(members(call({"getLocalMPBikes"}), "icon"), quoted({"two.png", "three.png", "four.png"}));
}

// A bike's name is localised once, when the bike list is read: the lists show that text, not the
// text looked up again as an id ("unknown string[...]").
TEST_F(ContentMenuFunctions, BikeListsShowTheNameTheBikeListLocalised)
{
    kz::localization::LocalizatorImpl texts{GameBase::kEnglish};
    texts.addString(kz::String("BIKE_TWO"), new kz::String("Two stroke"));
    // The service must be registered before readBikes, which looks the names up. m_bikes was read
    // in SetUp without it, hence the second manager.
    kz::registerService(&texts, kz::ServiceLocalizator);
    BikeInfoManager localised;
    {
        zvtest::LogCapture quiet;
        localised.readBikes(0, "bikes.xml");
    }
    m_game->m_pBikeInfoManager = &localised;
    const std::vector<std::string> expected = quoted({"Two stroke"});
    EXPECT_EQ(members(call({"getBikeInfo", 2}), "name"), expected);
    // Track 2 lists bike 3 first, so bike 2 is at index 1; in the multiplayer list below it comes
    // first.
    EXPECT_EQ(members(call({"getBikeInfos", 2}), "name")[1], expected[0]);
    EXPECT_EQ(members(call({"getLocalMPBikes"}), "name")[0], expected[0]);
    // Both the manager and the texts are locals, so the game and the service registry must let go
    // of them before the test body ends.
    m_game->m_pBikeInfoManager = &m_bikes;
    kz::unregisterService(kz::ServiceLocalizator);
}

TEST_F(ContentMenuFunctions, TextsBuiltFromIds)
{
    EXPECT_EQ(call({"getTrackPraise", 7}), "=> \"TRACK_PRAISE_07\"");
    // Event 101 takes the name text numbered 14 rather than one made from its own id, and the log
    // notes it.
    EXPECT_NE(call({"getEventInfo", 101}).find("name: \"EVENT_NAME_XLAST_14\""), std::string::npos);
    EXPECT_TRUE(logged("Dorrik eventid 101"));
    EXPECT_EQ(call({"getEventInfo", 99}), "=> undefined");
    // Track 70 isn't in the file: the id is looked up before a text is built from it.
    EXPECT_EQ(call({"getTrackPraise", 70}), "=> undefined");
    EXPECT_EQ(call({"getTrackImage", 7}), "=> \"images/tracks/Track007.png\"");
    EXPECT_EQ(call({"getTrackInfo", 70}), "=> undefined");
    EXPECT_EQ(call({"getInstalledDLCs"}), "=> []");
    EXPECT_EQ(call({"getEditorTip"}), "=> undefined") << "no tips";
    EXPECT_EQ(members(call({"getTrackInfos", 10}), "newContent"), (std::vector<std::string>{}))
        << "newContent is a boolean";
    // An event's own list is unfiltered: tutorial track 4 is here, though the career list drops
    // it.
    EXPECT_EQ(members(call({"getTrackInfos", 10}), "id"), (std::vector<std::string>{"2", "1", "4"}));
    EXPECT_EQ(call({"getTrackInfos", 99}), "=> []");
}

// The tips come only while the profile's tips option is on; without a profile it counts as on.
TEST_F(ContentMenuFunctions, EditorTipsFollowTheProfilesOption)
{
    EditorTips tips;
    m_scratch.write("editortips.xml", "<tips>\n<tip id=\"4\" mode=\"0\"/>\n</tips>\n");
    ASSERT_TRUE(tips.readTips(0, "editortips.xml"));
    m_game->m_pEditorTips = &tips;
    EXPECT_NE(call({"getEditorTip"}), "=> undefined") << "no profile";
    zvtest::ScratchFolder folder("tips-profile");
    profiletest::ProfileWorld profiles(folder);
    profiles.signIn();
    m_game->m_pProfile = &profiles.profile;
    EXPECT_NE(call({"getEditorTip"}), "=> undefined") << "the default is on";
    profiles.writeInt("editorTipsOn", 0);
    EXPECT_EQ(call({"getEditorTip"}), "=> undefined");
    EXPECT_EQ(members(call({"getAllEditorTips"}), "title").size(), 1u) << "the list is not the option's";
    profiles.writeInt("editorTipsOn", 1);
    EXPECT_NE(call({"getEditorTip"}), "=> undefined");
    // The profile and the tips are locals of this test, so the game's pointers to them are cleared
    // before they are destroyed.
    m_game->m_pProfile = nullptr;
    m_game->m_pEditorTips = nullptr;
}

} // namespace
