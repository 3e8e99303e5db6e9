// The progress screens' menu functions over a signed-in profile and descriptions read from small
// files: medals and the next limits, event unlocks by licence, the money texts and incomes, and
// the endurance run from its start to its exit.

#include "Source/GameModeSupport/tGameMode.h"
#include "Source/GameModeSupport/tGameModeSupport.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/content/tDLCHandler.h"
#include "Source/content/tTrackInfoManager.h"
#include "Source/gameplay/race/tEnduranceState.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/metagame/tMedalManager.h"
#include "Source/metagame/tMoneyHandler.h"
#include "tests/Source/UserInterface/ContractMovie.h"
#include "tests/Source/gameplay/EnduranceStateTestAccess.h"
#include "tests/Source/metagame/ProfileFixture.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using zvtest::ContractMovie;

// Checks the progress menu functions by calling them by name through the contract movie and
// comparing the text the movie traces back. Set-up loads small track, event and prize files into
// the track info manager, signs a profile in and lends the game this fixture's own profile, game
// modes and endurance state. The tests then change medals, money or run state directly on those
// objects and read the effect through `call`. Tear-down takes the lent objects away again before
// the base fixture's own tear-down runs.
class ProgressMenuFunctions : public ContractMovie {
protected:
    void SetUp() override
    {
        ContractMovie::SetUp();
        // Each track serves a case below: 4 has a tutorial id but no leaderboard, 7 has neither,
        // and endurance track 6 lists a track 77 that is not defined. Difficulties count from 1
        // here and from 0 in the menu answers, so difficulty="2" comes back as 1.
        m_scratch.write("tracks.xml", R"(<Tracks>
<Track id="1" mode="zorvan" difficulty="1" leaderboard_id="1"/>
<Track id="2" mode="zorvan" difficulty="1" leaderboard_id="2"/>
<Track id="3" mode="motocross" difficulty="2" leaderboard_id="3"/>
<Track id="4" mode="zorvan" tutorial_id="1"/>
<Track id="6" mode="endurance" difficulty="3"><TrackList><Track id="1"/><Track id="77"/><Track id="3"/></TrackList></Track>
<Track id="7" mode="zorvan"/>
</Tracks>)");
        // The unlock limits 0, 5, 12 and 20 are the numbers the event unlock cases expect. Only
        // event 10 lists tracks, which is why it alone decides the new content of a world.
        m_scratch.write("events.xml", R"(<events>
<event id="10" license="0" unlockMedals="0"><Track id="1"/><Track id="2"/><Track id="3"/></event>
<event id="11" license="4" unlockMedals="5"/>
<event id="12" license="4" unlockMedals="12"/>
<event id="13" licenseEvent="true" license="5" unlockMedals="20"/>
</events>)");
        m_scratch.write("mpprizes.csv", "100\n200\n300\n");
        {
            zvtest::LogCapture quiet;
            // A failed load leaves SetUp at once; googletest then skips the test body but still
            // runs TearDown, which must therefore cope with pointers that were not set yet.
            ASSERT_TRUE(tracks().addTrackPack(0, "tracks.xml"));
            ASSERT_TRUE(tracks().addEventPack(0, "events.xml"));
            ASSERT_TRUE(tracks().readMPPrizes(0, "mpprizes.csv"));
        }
        m_profiles.signIn();
        m_game->m_pProfile = &m_profiles.profile;
        m_game->m_pGameModeSupport = &m_modes;
        m_game->m_pEnduranceState = &m_endurance;
    }
    void TearDown() override
    {
        // The game holds plain pointers to members of this fixture. They are cleared before the
        // base tear-down so that it does not meet objects the game does not own.
        m_game->m_pProfile = nullptr;
        m_game->m_pGameModeSupport = nullptr;
        m_game->m_pEnduranceState = nullptr;
        ContractMovie::TearDown();
    }
    // The first argument is the menu function's name, the rest are its own arguments. The answer
    // is the last line traced, in the form "=> value"; lines traced before it are dropped, and an
    // empty string means nothing was traced.
    std::string call(const std::vector<gameswf::as_value>& arguments)
    {
        m_game->m_pMenuMovie->callFunction("Contract.call", arguments);
        std::vector<std::string> trace = takeTrace();
        return trace.empty() ? "" : trace.back();
    }
    TrackInfoManager& tracks() { return *m_game->m_pTrackInfoManager; }
    MedalManager& medals() { return *m_profiles.profile.m_medals; }
    MoneyHandler& money() { return *m_profiles.profile.m_money; }
    // Track 1 gold, track 2 platinum, track 3 not finished.
    void rideMedals()
    {
        zvtest::LogCapture quiet;
        medals().setTrackMedal(1, MedalManager::Gold);
        medals().setTrackMedal(2, MedalManager::Platinum);
        // Throws away whatever the medal changes traced, so that the next call starts from an
        // empty trace.
        takeTrace();
    }
    static std::string quotedTime(int64_t milliseconds)
    {
        // The expected text comes from the game's own formatter, so a test using it checks which
        // time is shown and not how times are written.
        return zvtest::jsonText(GameUtils::formatTimeValue(milliseconds, true).getData());
    }

    // Must stay declared before m_profiles, which is built from it: members are constructed in
    // this order and destroyed in reverse, so the folder outlives the profile world.
    zvtest::ScratchFolder m_profileFolder{"progress-profile"};
    profiletest::ProfileWorld m_profiles{m_profileFolder};
    GameModeSupport m_modes;
    EnduranceState m_endurance;
};

TEST_F(ProgressMenuFunctions, MoneyTextsGroupDigitsByThrees)
{
    // Right-hand sides are python's format(n, ',').
    const std::pair<int64_t, const char*> cases[] = {
        {0, "0"},
        {7, "7"},
        {999, "999"},
        {1000, "1,000"},
        {1005, "1,005"},
        {12345, "12,345"},
        {1234567, "1,234,567"},
        {1000000, "1,000,000"},
        {100000000, "100,000,000"},
        {2147483647, "2,147,483,647"},
        {4294967296, "4,294,967,296"},
        {9007199254740993, "9,007,199,254,740,993"},
        {std::numeric_limits<int64_t>::max(), "9,223,372,036,854,775,807"},
    };
    // 1005 shows that inner groups keep their zeros ("1,005", not "1,5"). 9007199254740993 is 2^53
    // + 1, which a double cannot hold, so an amount passed through a script number would lose its
    // last digit.
    for (const auto& [value, text] : cases) {
        money().m_money = value;
        EXPECT_EQ(call({"getMoneyString"}), "=> \"" + std::string(text) + "\"") << value;
    }
}

TEST_F(ProgressMenuFunctions, MoneyInterpolatesFromThePreviousAmount)
{
    struct Case {
        int64_t previous;
        int64_t current;
        float fraction;
        const char* shown;
    };
    // The amount shown is previous + (current - previous) * fraction with the remainder dropped:
    // from 1000 to 1234567 at 0.5 that is 617783.5, shown as 617,783. It also runs downwards, 5000
    // to 1000 giving 3,000 halfway.
    const Case cases[] = {
        {1000, 1234567, 0.0f, "1,000"},     {1000, 1234567, 1.0f, "1,234,567"},
        {1000, 1234567, 0.5f, "617,783"},   {5000, 1000, 0.5f, "3,000"},
        {5000, 1000, 1.0f, "1,000"},        {5000, 1000, 0.0f, "5,000"},
    };
    for (const Case& c : cases) {
        money().m_moneyBeforeRun = c.previous;
        money().m_money = c.current;
        EXPECT_EQ(call({"getMoneyInterpolationString", c.fraction}), "=> \"" + std::string(c.shown) + "\"")
            << c.previous << " to " << c.current << " at " << c.fraction;
    }
    // A spend keeps the amount before it for the animation.
    money().m_money = 800;
    // The last case left 5000 as the previous amount, so reading 800 at fraction 0 proves that the
    // spend stored it anew; 800 - 300 gives the 500 at fraction 1.
    money().spendMoney(300);
    EXPECT_EQ(call({"getMoneyInterpolationString", 0}), "=> \"800\"");
    EXPECT_EQ(call({"getMoneyInterpolationString", 1}), "=> \"500\"");
}

TEST_F(ProgressMenuFunctions, BonusTableAndIncomeRing)
{
    // Levels count from 1 and are held to the table's ends: 4 and 50 take the last row's 300, 0
    // takes the first row's 100.
    const std::pair<int, const char*> levels[] = {{1, "100"}, {2, "200"}, {3, "300"}, {4, "300"}, {50, "300"}, {0, "100"}};
    for (const auto& [level, bonus] : levels)
        EXPECT_EQ(call({"getMPLevelBonusMoney", level}), "=> " + std::string(bonus)) << level;

    EXPECT_EQ(call({"getLastIncomeBatch"}), "=> []");
    // Twelve incomes go in and the ten latest come back, oldest first, so the batch starts at the
    // third: value 30, type 3, type_param 103. The type wraps by 7, so the seventh income has type
    // 0.
    for (int32_t i = 1; i <= 12; ++i)
        money().earnMoney(i * 10, i % 7, 100 + i);
    std::string expected = "=> [";
    for (int32_t i = 3; i <= 12; ++i)
        expected += (i == 3 ? "{value: " : ", {value: ") + std::to_string(i * 10) + ", type: " + std::to_string(i % 7) +
                    ", type_param: " + std::to_string(100 + i) + "}";
    EXPECT_EQ(call({"getLastIncomeBatch"}), expected + "]");
}

TEST_F(ProgressMenuFunctions, TrackMedalsAndTheOverview)
{
    // Before any finished track: difficulties 0 and 1 have tracks, 2 to 4 none.
    EXPECT_EQ(call({"getMedalsInfo"}), "=> {difficultyMedals: [0, 0, 4, 4, 4], totalMedals: [0, 0, 0, 0]}");
    EXPECT_EQ(call({"getTrackMedal", 4}), "=> -1") << "licence test not passed";
    // Takes the tutorial id, not the track id: track 4 carries tutorial_id 1, so its medal goes
    // from -1 to 0.
    medals().setTutorialDone(1);
    rideMedals();
    // An answer of -1 covers an unfinished track (3), one without a leaderboard (7) and an unknown
    // id (99) alike.
    const std::pair<int, const char*> cases[] = {{1, "2"}, {2, "3"}, {3, "-1"}, {4, "0"}, {7, "-1"}, {99, "-1"}};
    for (const auto& [track, medal] : cases)
        EXPECT_EQ(call({"getTrackMedal", track}), "=> " + std::string(medal)) << track;
    // Difficulty 0 at worst gold (3), difficulty 1 unfinished.
    EXPECT_EQ(call({"getMedalsInfo"}), "=> {difficultyMedals: [3, 0, 4, 4, 4], totalMedals: [2, 2, 2, 1]}");
    EXPECT_EQ(call({"getTotalMedalCount"}), "=> 6");
}

TEST_F(ProgressMenuFunctions, NextMedalLimitsOfEachMedal)
{
    // The track file gives no limits, so they are written into the manager's own entry. Each pair
    // is read by index below: 0 is the first value, 1 the second.
    TrackInfo& gold = *tracks().getTrackInfo(1);
    gold.limits[TrackInfo::LimitGold] = {4, 70000};
    gold.limits[TrackInfo::LimitPlatinum] = {2, 61500};
    const IGameMode& mode = *m_modes.getGameMode(IGameMode::Standard);
    // Builds an expected entry from the mode's own label and value texts, so the checks are about
    // which limits are chosen, not their wording.
    const auto limit = [&mode](int32_t index, int32_t value) {
        return "{label: " + zvtest::jsonText(mode.getLeaderboardLabel(index, false).getData()) +
               ", value: " + zvtest::jsonText(mode.formatValue(index, value).getData()) + "}";
    };
    EXPECT_EQ(call({"getNextMedalLimits", 1}), "=> []") << "not finished";
    rideMedals();
    // Track 1 holds gold, so the platinum pair 2 and 61500 is next.
    EXPECT_EQ(call({"getNextMedalLimits", 1}), "=> [" + limit(0, 2) + ", " + limit(1, 61500) + "]");
    EXPECT_EQ(call({"getNextMedalLimits", 2}), "=> []") << "platinum";
    {
        zvtest::LogCapture quiet;
        // A lower medal replaces the gold one here, which moves the next limits back to the gold
        // pair, 4 and 70000.
        medals().setTrackMedal(1, MedalManager::Silver);
    }
    EXPECT_EQ(call({"getNextMedalLimits", 1}), "=> [" + limit(0, 4) + ", " + limit(1, 70000) + "]");
    EXPECT_EQ(call({"getNextMedalLimits", 7}), "=> []") << "no leaderboard";
    // An unknown track answers undefined, unlike a known track with nothing to show, which answers
    // an empty list.
    EXPECT_EQ(call({"getNextMedalLimits", 99}), "=> undefined");
}

TEST_F(ProgressMenuFunctions, EventUnlocksAndLicence)
{
    struct Case {
        uint8_t licence;
        int32_t points;
        std::vector<gameswf::as_value> arguments;
        const char* answer;
    };
    // With 6 points and an argument of 12, the limits are 12 as reached, 20 as next, and 12 again
    // as the player's own next unlock, since 6 is past 5 but short of 12. With 25 the highest
    // limit, 20, is behind, so the next one is 0.
    const Case cases[] = {
        // A count equal to a limit takes that limit first.
        {4, 6, {"getNextEventUnlockMedals", 5},
         "{licenseRequired: 0, isTrophyNext: false, isLicenseNext: false, limits: [5, 12]}"},
        {4, 6, {"getNextEventUnlockMedals"},
         "{licenseRequired: 0, isTrophyNext: false, isLicenseNext: false, limits: [0, 5, 12]}"},
        // The player's own next unlock follows when it is not the next limit.
        {4, 6, {"getNextEventUnlockMedals", 12},
         "{licenseRequired: 0, isTrophyNext: false, isLicenseNext: false, limits: [12, 20, 12]}"},
        {5, 7, {"getNextEventUnlockMedals", 12},
         "{licenseRequired: 0, isTrophyNext: true, isLicenseNext: true, limits: [12, 20]}"},
        // Nothing left to unlock: the next licence, none past 5.
        {4, 25, {"getNextEventUnlockMedals", 25},
         "{licenseRequired: 5, isTrophyNext: false, isLicenseNext: false, limits: [20, 0]}"},
        {5, 25, {"getNextEventUnlockMedals", 25},
         "{licenseRequired: 0, isTrophyNext: false, isLicenseNext: false, limits: [20, 0]}"},
        {4, 0, {"isPlatinumOpen"}, "false"},
        {5, 0, {"isPlatinumOpen"}, "true"},
        {4, 0, {"getLicenseLevel"}, "4"},
        {5, 0, {"getLicenseName", 5}, "\"LICENSE_NAME_05\""},
    };
    for (const Case& c : cases) {
        // Both fields are set for each case, so no row depends on the one before, and the points
        // need not match any medals ridden.
        medals().m_licence = c.licence;
        medals().m_medalPoints = c.points;
        EXPECT_EQ(call(c.arguments), "=> " + std::string(c.answer))
            << zvtest::menuValueText(c.arguments[0]) << " licence " << static_cast<int>(c.licence);
    }
}

// The content handler's worlds as the world map reads them: the built-in world's two parts, the
// part of the loaded world active, new content where an open event of the part has unseen tracks.
TEST_F(ProgressMenuFunctions, WorldsFromTheContentHandlerWithTheirNewContentAndTheActivePart)
{
    EXPECT_EQ(call({"getWorldInfos"}), "=> []") << "no content handler";
    DLCHandler packs(*m_game);
    m_game->m_pDLCHandler = &packs;
    Track track;
    m_game->m_pTrack = &track;
    // A new track counts as world 0 with part 0 active. Event 10 needs no medals and its tracks
    // are unseen, so part 0 has new content.
    EXPECT_EQ(call({"getWorldInfos"}),
              "=> [{id: 0, part: 0, name: \"WORLD_0_NAME\", newContent: true, active: true}, "
              "{id: 0, part: 1, name: \"WORLD_BRENNOCK_NAME\", newContent: false, active: false}]");
    // Event 10 (part 0) seen; another loaded world makes neither part active.
    call({"clearNewContent", 10});
    track.setWorldNumber(3);
    const std::string neitherActive =
        "=> [{id: 0, part: 0, name: \"WORLD_0_NAME\", newContent: false, active: false}, "
        "{id: 0, part: 1, name: \"WORLD_BRENNOCK_NAME\", newContent: false, active: false}]";
    EXPECT_EQ(call({"getWorldInfos"}), neitherActive);

    // The map's choice runs on the main thread: a world not offered changes nothing; the built-in
    // world's second part loads that world (the track cleared, its base world read) with part 1
    // active; its first part then only changes the active part.
    const std::string partActive[2] = {
        "=> [{id: 0, part: 0, name: \"WORLD_0_NAME\", newContent: false, active: true}, "
        "{id: 0, part: 1, name: \"WORLD_BRENNOCK_NAME\", newContent: false, active: false}]",
        "=> [{id: 0, part: 0, name: \"WORLD_0_NAME\", newContent: false, active: false}, "
        "{id: 0, part: 1, name: \"WORLD_BRENNOCK_NAME\", newContent: false, active: true}]"};
    // World 3 is refused although the track carries that number, because it is not among the
    // offered worlds; part 7 is refused although world 0 is offered.
    for (const auto& [world, part] : {std::pair{3, 0}, std::pair{0, 7}}) {
        call({"loadWorld", world, part});
        // The call alone does not switch the world; the pass must run before the log and the track
        // are checked.
        mainPass();
        EXPECT_TRUE(logged("World switch to " + std::to_string(world) + " part " + std::to_string(part) + " refused"));
        EXPECT_EQ(call({"getWorldInfos"}), neitherActive) << world << " " << part;
    }
    call({"loadWorld", 0, 1});
    mainPass();
    EXPECT_EQ(track.getWorldNumber(), 0);
    EXPECT_EQ(track.getWorldPackage(), 0) << "the built-in world was read";
    EXPECT_EQ(call({"getWorldInfos"}), partActive[1]);
    // Counts the logged state changes as the sign of a cleared track. The log must not be emptied
    // between the two counts, or their comparison means nothing.
    const auto clears = [&] {
        return std::count_if(m_log.begin(), m_log.end(),
                             [](const std::string& line) { return line.find("Setting state") != std::string::npos; });
    };
    const auto clearsBefore = clears();
    EXPECT_GT(clearsBefore, 0) << "the switch cleared the track";
    call({"loadWorld", 0, 0});
    mainPass();
    EXPECT_EQ(clears(), clearsBefore) << "the loaded world is kept";
    EXPECT_EQ(call({"getWorldInfos"}), partActive[0]);
    // The track and the content handler are locals that end with this test, before TearDown runs,
    // so the game must let go of them here.
    m_game->m_pTrack = nullptr;
    m_game->m_pDLCHandler = nullptr;
}

TEST_F(ProgressMenuFunctions, EnduranceRunFromStartToExit)
{
    EXPECT_EQ(call({"getEnduranceTrackList"}), "=> undefined") << "no run";
    call({"initEndurance", 1});
    EXPECT_FALSE(m_endurance.isActive()) << "not an endurance track";
    call({"initEndurance", 6});
    EXPECT_TRUE(m_endurance.isActive());
    // The leg count includes the undefined track 77, while the track list below returns only the
    // two tracks that exist.
    EXPECT_EQ(m_endurance.getEvent().m_legCount, 3);
    EXPECT_EQ(call({"getEnduranceProgress"}), "=> 0");
    // With no leg finished, the last result is zero faults and zero time, not undefined.
    EXPECT_EQ(call({"getLastEnduranceTrackResult"}), "=> {faults: \"0\", time: " + quotedTime(0) + "}");

    // The missing track of the list is left out.
    const std::string list = "=> [{name: \"TRACK_NAME_XLAST_01\", desc: \"TRACK_DESCRIPTION_01\", id: 1, type: 0, "
                             "difficulty: 0}, {name: \"TRACK_NAME_XLAST_03\", desc: \"TRACK_DESCRIPTION_03\", id: 3, "
                             "type: 1, difficulty: 1}]";
    // Without an argument the running event's list is returned. Track 7 exists but has no list,
    // hence an empty one, and the unknown 99 gives undefined.
    EXPECT_EQ(call({"getEnduranceTrackList"}), list);
    EXPECT_EQ(call({"getEnduranceTrackList", 6}), list);
    EXPECT_EQ(call({"getEnduranceTrackList", 7}), "=> []");
    EXPECT_EQ(call({"getEnduranceTrackList", 99}), "=> undefined");

    call({"exitEndurance"});
    EXPECT_FALSE(m_endurance.isActive());
    EXPECT_TRUE(logged("exitEndurance called"));
    // Leaving before any leg is finished still ends the run, but takes the path that logs this
    // line.
    EXPECT_TRUE(logged("Skipping since endurance is not yet in progress..."));

    call({"initEndurance", 6});
    // Completes legs with faults and milliseconds. The last result shows the second leg only, 2
    // and 50000, while the current result sums both: 3 + 2 = 5 and 61234 + 50000 = 111234.
    EnduranceStateTestAccess::completeLeg(m_endurance, 3, 61234);
    EnduranceStateTestAccess::completeLeg(m_endurance, 2, 50000);
    EXPECT_EQ(call({"getEnduranceProgress"}), "=> 2");
    EXPECT_EQ(call({"getLastEnduranceTrackResult"}), "=> {faults: \"2\", time: " + quotedTime(50000) + "}");
    EXPECT_EQ(call({"getCurrentEnduranceResult"}), "=> {faults: \"5\", time: " + quotedTime(111234) + "}");
    // The first exit left its skipping line in the log; without clearing it, the check that this
    // exit skips nothing would fail.
    m_log.clear();
    call({"exitEndurance"});
    EXPECT_FALSE(m_endurance.isActive());
    EXPECT_FALSE(logged("Skipping since endurance"));
}

} // namespace
