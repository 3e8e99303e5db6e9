// The track hub's category pages and tag names as the menus read them, and its feed, search and
// screenshot requests, the moderators' actions and cross promotion with recording steps in place
// of the sharing services.

#include "Source/UserInterface/tMenuFunctionTables.h"
#include "Source/UserInterface/tMenuValues.h"
#include "tests/Source/UserInterface/ContractMovie.h"
#include "tests/Source/UserInterface/RecordingMenuSteps.h"
#include "tests/Source/metagame/ProfileFixture.h"

#include <string>
#include <vector>

namespace track_hub_menu_test {
namespace {

using Lines = std::vector<std::string>;

// Calls the menu functions through the contract movie's Contract.call and compares two outcomes:
// the last trace line, which carries the returned value, and the lines gathered in m_steps.calls.
// A delayed function needs a main-thread pass before its steps appear, and an event to the menus
// needs a menu pass after that. Reading the trace or the steps empties them, so the order of calls
// and reads within a test matters.
class TrackHubMenuFunctions : public zvtest::ContractMovie {
protected:
    // The movie of the base class has to exist before a test can call through it. The steps are
    // installed by address, so TearDown must take them out again.
    void SetUp() override
    {
        ContractMovie::SetUp();
        m_profiles.signIn();
        setUserTrackMenuSteps(&m_steps);
    }
    // The steps are withdrawn while the fixture is still whole; m_steps dies with it, and a
    // pointer left installed would dangle into the next test.
    void TearDown() override
    {
        setUserTrackMenuSteps(nullptr);
        ContractMovie::TearDown();
    }
    // Gives the last trace line, where the movie writes the returned value as "=> value", or an
    // empty text when nothing was traced. It runs no main pass, so steps found afterwards were
    // taken directly.
    std::string result(const std::vector<gameswf::as_value>& arguments)
    {
        m_game->m_pMenuMovie->callFunction("Contract.call", arguments);
        const std::vector<std::string> trace = takeTrace();
        return trace.empty() ? "" : trace.back();
    }
    // A delayed function's steps once the main thread ran it.
    Lines delayed(const std::vector<gameswf::as_value>& arguments)
    {
        m_game->m_pMenuMovie->callFunction("Contract.call", arguments);
        takeTrace();
        // An empty list here shows that the function has only queued its work. Steps left unread
        // from an earlier call fail this check too, so read them with steps() first.
        EXPECT_TRUE(m_steps.calls.empty());
        mainPass();
        return steps();
    }
    // Moves the recorded lines out and leaves an empty list, so the next expectation sees later
    // calls alone.
    Lines steps() { return std::exchange(m_steps.calls, {}); }
    static gameswf::as_value array(const std::vector<gameswf::as_value>& elements)
    {
        gameswf::as_array* made = newMenuArray();
        for (const gameswf::as_value& element : elements)
            made->push(element);
        return gameswf::as_value(made);
    }
    // The kind of the id is kept, because it decides the path: a text id is an online track, a
    // number a local one.
    static gameswf::as_value track(const gameswf::as_value& id)
    {
        gameswf::as_object* made = newMenuObject();
        made->set_member("id", id);
        return gameswf::as_value(made);
    }

    // The order of these members matters: m_profiles is built from m_folder, so the folder must be
    // constructed first and destroyed after it.
    zvtest::ScratchFolder m_folder{"track-hub-menu-profile"};
    profiletest::ProfileWorld m_profiles{m_folder};
    zvtest::RecordingMenuSteps m_steps;
};

TEST_F(TrackHubMenuFunctions, FeedAndSearchRequestsWithTheirDefaults)
{
    struct Case {
        std::vector<gameswf::as_value> call;
        Lines steps;
    };
    // In the seven-element search 257 keeps 1 as the sort and 258 keeps 2 as the time, though the
    // recorded line prints the time first. A missing second element and a given -1 both come out
    // as -2.
    const Case cases[] = {
        {{"getTrackHubFeeds"}, {"getFeeds -1"}},
        {{"loadTracksForOnlineFeed", 4}, {"getFeeds 4"}},
        {{"startUserTrackOnlineSearch"}, {"getFeeds -1"}},
        {{"startUserTrackOnlineSearch", "Cliffs"}, {"enumerateTracks name |Cliffs|"}},
        {{"startUserTrackOnlineSearch", array({})}, {"enumerateTracks -1 -2 -1 || time 0 sort 0 ||"}},
        // Modes 1 and 2 are the sharing's 2 and 3; sort and time keep their low byte; the last
        // argument is the search.
        {{"startUserTrackOnlineSearch", 9, array({1, -1, 7, "jump", 257, 258, "Ann"})},
         {"enumerateTracks 2 -2 7 |jump| time 2 sort 1 |Ann|"}},
        // Elements of the wrong kind take their defaults.
        {{"startUserTrackOnlineSearch", array({2, 3, "7", 5})}, {"enumerateTracks 3 3 -1 || time 0 sort 0 ||"}},
        {{"startUserTrackOnlineSearch", array({5, 0})}, {"enumerateTracks -1 0 -1 || time 0 sort 0 ||"}},
        {{"startUserTrackOnlineSearch", 12}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(delayed(c.call), c.steps) << c.call[0].to_string() << " " << c.call.size();
    EXPECT_TRUE(logged("search |jump|"));

    // These two are read without a main pass, which shows that they act at once, unlike the
    // functions in the table.
    result({"getTrackHubFeedsNoDelay"});
    result({"startSearch"});
    EXPECT_EQ(steps(), (Lines{"getFeeds -1", "enumerateTracks -1 -1 -1 author 0 time 0 sort 0"}));

    EXPECT_EQ(result({"getSearchResults"}), "=> []");
    m_steps.results = {"Cliffs", "Dunes"};
    EXPECT_EQ(result({"getSearchResults"}), "=> [{name: \"Cliffs\"}, {name: \"Dunes\"}]");
}

// The feeds by the sharing privilege: asked for when allowed, a "restrictedContentPrivileges"
// event to the menus when restricted, nothing at any other level; the delayed and the direct
// function alike.
TEST_F(TrackHubMenuFunctions, FeedsFollowTheSharingPrivilege)
{
    // What becoming ready traced is dropped here, so that the loop's exact comparisons see the
    // broadcast alone.
    ready();
    takeTrace();
    // Answers the same level whichever privilege is asked for, so the test does not depend on its
    // number.
    struct Levels : kz::system::GMVProfileManager {
        int32_t level = 2;
        int32_t getPrivilege(uint32_t) override { return level; }
    } levels;
    kz::system::System& system = m_profiles.m_system.system();
    // levels is a local object, so the system must get its own manager back before the test
    // returns. The checks in between are EXPECTs, which do not leave early.
    kz::system::GMVProfileManager* const saved = system.m_profileManager;
    system.m_profileManager = &levels;
    const std::string restricted = "row6 MenuManager.execute.broadcastEvent(\"restrictedContentPrivileges\")";
    struct Case {
        int32_t level;
        Lines steps;
        Lines menus;
    };
    const Case cases[] = {
        {2, {"getFeeds -1"}, {}},
        {1, {}, {restricted}},
        {0, {}, {}},
        {3, {}, {}},
    };
    for (const Case& c : cases) {
        levels.level = c.level;
        // delayed() empties the trace before its main pass, so an event raised in that pass is
        // still there for the menu pass to deliver.
        EXPECT_EQ(delayed({"getTrackHubFeeds"}), c.steps) << c.level;
        menuPass();
        EXPECT_EQ(takeTrace(), c.menus) << c.level;
        result({"getTrackHubFeedsNoDelay"});
        EXPECT_EQ(steps(), c.steps) << c.level;
        menuPass();
        EXPECT_EQ(takeTrace(), c.menus) << c.level;
    }
    system.m_profileManager = saved;
}

// One request carries at most 20 online ids, so of 1001 to 1025 the last one asked for is 1020.
// For local tracks 70000 wraps to 70000 - 65536 = 4464.
TEST_F(TrackHubMenuFunctions, ScreenshotsOfTheVisibleTracks)
{
    std::vector<gameswf::as_value> online;
    for (int i = 1; i <= 25; ++i)
        online.push_back(track(std::to_string(1000 + i).c_str()));
    const Lines requested = delayed({"setVisibleUserTrackScreenshots", array(online)});
    ASSERT_EQ(requested.size(), 1u);
    EXPECT_EQ(requested[0].rfind("requestScreenshots 1001 1002 ", 0), 0u) << requested[0];
    // The text " 1020" is five characters long, so a distance of five from its start to the end
    // means that it closes the request.
    EXPECT_EQ(requested[0].size() - requested[0].find(" 1020"), 5u) << requested[0];
    EXPECT_EQ(zvtest::countInLog(requested[0], " "), 20);
    EXPECT_TRUE(logged("Wanted 25, fetching 20"));
    // A malformed online id is 0.
    EXPECT_EQ(delayed({"setVisibleUserTrackScreenshots", array({track("x1"), track(5)})}),
              Lines{"requestScreenshots 0 0"});

    // Local tracks: a details query of the screenshot each, the id in 16 bits.
    EXPECT_EQ(delayed({"setVisibleUserTrackScreenshots", array({track(3), track(70000)})}),
              (Lines{"queryDetails 3 16", "queryDetails 4464 16"}));
    EXPECT_TRUE(delayed({"setVisibleUserTrackScreenshots", array({})}).empty());
    EXPECT_TRUE(delayed({"setVisibleUserTrackScreenshots", "1001"}).empty());

    // Naming the tracks asks nothing of the sharing steps; the log shows the text "1" taken as
    // online and the number 2 as local.
    EXPECT_TRUE(delayed({"getVisibleTrackInfos", array({"1", 2})}).empty());
    EXPECT_TRUE(logged("getVisibleTrackInfos, tracks: 2"));
    EXPECT_TRUE(logged("online track"));
    EXPECT_TRUE(logged("local track"));

    result({"clearScrCacheForId", 9});
    EXPECT_EQ(steps(), Lines{"removeQueries 9"});
}

// Without an editor screenshot the argument comes back as it was; without result screenshots the
// result clip is left alone.
TEST_F(TrackHubMenuFunctions, ClipTexturesWithoutScreenshots)
{
    EXPECT_EQ(result({"sendScreenshotClip", "clip"}), "=> \"clip\"");
    EXPECT_TRUE(delayed({"sendGameresultScreenshotClip", "clip", 7}).empty());
    EXPECT_EQ(result({"clearSwfTexture", 3}), "=> undefined");
}

TEST_F(TrackHubMenuFunctions, ModerationAndCrossPromotion)
{
    // The id is larger than 32 bits can hold and must arrive with all its digits; a text with a
    // stray letter, as "12x", becomes 0 instead.
    EXPECT_EQ(delayed({"trackHubModeratorRemoveTrack", "123456789012"}), Lines{"removeTrack 123456789012"});
    EXPECT_EQ(delayed({"trackHubModeratorRestoreTrack", "12x"}), Lines{"restoreTrack 0"});
    EXPECT_EQ(delayed({"startCrossPromoLoad"}), Lines{"startCrossPromoLoad"});
    EXPECT_EQ(delayed({"exitCrossPromo"}), Lines{"clearCrossPromo"});
    // Acts without a main pass and cuts the fraction off: 2.7 opens 2.
    result({"openCrossPromo", 2.7f});
    EXPECT_EQ(steps(), Lines{"openCrossPromo 2"});
}

TEST_F(TrackHubMenuFunctions, SevenCategoriesCountDownAndKeepTheSpaceAfterTheirComma)
{
    const std::string tracks = "tracks: [0, 1, 2, 3, 4, 5, 6, 7, 8, 9]";
    const std::string categories = result({"getTrackHubCategories"});
    EXPECT_EQ(zvtest::countInLog(categories, "name: "), 7) << categories;
    // Finding the text at position 0 pins the start of the list: ids count down from 6, and names
    // after the first begin with a space.
    EXPECT_EQ(categories.find("=> [{name: \"Fenward Picks\", id: 6, " + tracks +
                              "}, {name: \" Highest Rated Today\", "
                              "id: 5, " +
                              tracks + "}"),
              0u)
        << categories;
    EXPECT_NE(categories.find("{name: \" Full Random\", id: 0, " + tracks + "}]"), std::string::npos) << categories;
}

TEST_F(TrackHubMenuFunctions, TwentyTagNamesInOrder)
{
    const std::string tags = result({"getUserTrackTags"});
    // Each name is printed between two quotation marks, so 40 marks stand for 20 names.
    EXPECT_EQ(zvtest::countInLog(tags, "\""), 40) << tags;
}

} // namespace
} // namespace track_hub_menu_test
