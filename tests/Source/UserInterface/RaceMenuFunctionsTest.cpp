// The race display's and the results' menu functions over a track of the bike fixture: the split
// against the reference run, the checkpoint counter, the counters, the result rows, the skill
// game's description and the bike reset by name.

#include "Source/DelayedOperation/tDOTrackReset.h"
#include "Source/GameModeSupport/tGameModeSkillGame.h"
#include "Source/GameModeSupport/tGameModeSupport.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/UserInterface/tMenuFunctionTables.h"
#include "Source/UserInterface/tUserInterfaceBindings.h"
#include "Source/gameplay/settings/tTrackSettings.h"
#include "Source/stats/tStatsHandler.h"
#include "kz/gameswf/kzFlashMenuHost.h"
#include "kz/swf/as_environment.h"
#include "kz/swf/player.h"
#include "tests/Source/UserInterface/ContractMovie.h"
#include "tests/Source/gameplay/BikeTrackFixture.h"
#include "tests/Source/gameplay/TrackTestAccess.h"
#include "tests/support/LogCapture.h"

#include <string_view>

namespace {

// Lends its own menu host, mode support and statistics to the game object and calls the race
// natives as the menus do. A test first shapes the track, bike or statistics, then reads the
// answer of call() as text.
class RaceMenuFunctions : public BikeTrackFixture {
protected:
    void SetUp() override
    {
        BikeTrackFixture::SetUp();
        // The game gets plain pointers to members of this fixture, so TearDown has to take them
        // back before the members go.
        game().m_pMenuManager = &m_host;
        game().m_pGameModeSupport = &m_modes;
        {
            // Keeps the log lines of the construction out of the test output.
            zvtest::LogCapture quiet;
            m_stats = std::make_unique<StatsHandler>();
        }
        game().m_pStatsHandler = m_stats.get();
        // Four checkpoints, 10 wide, reachable as node(0) to node(3). The counter leaves one out,
        // hence the "/ 3" in the expected texts.
        const float at[4] = {-10.0f, 10.0f, 20.0f, 60.0f};
        for (float x : at)
            addCheckpoint(x, x + 10.0f);
    }
    void TearDown() override
    {
        // The pointers are cleared before the statistics are destroyed and the base fixture shuts
        // down, so the game is not left with a dangling one.
        game().m_pMenuManager = nullptr;
        game().m_pGameModeSupport = nullptr;
        game().m_pStatsHandler = nullptr;
        m_stats.reset();
        BikeTrackFixture::TearDown();
    }
    // The menus' call of the native: arguments pushed last first, the called name on top.
    std::string call(const char* name, const std::vector<gameswf::as_value>& arguments = {}, bool copyFirst = true)
    {
        gameswf::as_c_function_ptr function = nullptr;
        for (uint32_t i = 0; i < kRaceNativeCount; ++i)
            if (std::string_view(kRaceNatives[i].name) == name)
                function = kRaceNatives[i].function;
        // An unknown name is reported and answered with an empty text, so the null function is not
        // called.
        EXPECT_NE(function, nullptr) << name;
        if (function == nullptr)
            return "";
        gameswf::as_environment env(m_host.getPlayer(), nullptr);
        for (size_t i = arguments.size(); i > 0; --i)
            env.push(arguments[i - 1]);
        gameswf::fn_call record;
        gameswf::as_value result;
        record.result = &result;
        record.env = &env;
        record.nargs = static_cast<int>(arguments.size());
        // Taken before the name is pushed, so that it points at the first argument. For arguments
        // a and b the stack from the bottom is b, a, name and the index is that of a; one push
        // later it would be that of the name.
        record.first_arg_index = env.get_top_index();
        env.push(gameswf::as_value(name));
        // The counters show what the main thread copied between frames: the copy comes first.
        if (copyFirst)
            publishRaceCounters();
        function(record);
        return zvtest::menuValueText(result);
    }
    // The reference run's split at checkpoint 1 and the bike at that checkpoint with its time.
    void splitAtFirstCheckpoint(uint32_t reference, uint32_t current)
    {
        // Needs m_bike to be set. Entry 0 of the reference splits belongs to node(1), the first
        // checkpoint after the start.
        StatsRecord& loaded = m_stats->getLoadedRecord();
        loaded.loaded = 1;
        loaded.splits[0] = reference;
        node(1)->m_value->m_splitTime[0] = current;
        m_bike->setCheckpoint(node(1));
    }
    uint32_t queuedResets() const
    {
        // Looks through every row without running anything, so resets still waiting are counted.
        // The cast gives null for other kinds of operation, which are passed over.
        uint32_t count = 0;
        for (int32_t row = 0; row < DelayedOperationQueue::kRowCount; ++row)
            for (uint32_t i = 0; i < game().m_pDelayedOperationQueue->getCount(row); ++i)
                if (dynamic_cast<const DOTrackReset*>(game().m_pDelayedOperationQueue->getOperation(row, i)))
                    ++count;
        return count;
    }
    GameBase& game() const { return *m_game->game; }

    kz::FlashMenuHost m_host;
    GameModeSupport m_modes;
    std::unique_ptr<StatsHandler> m_stats;
    // Null until a test fetches the bike with localBike, and not deleted here. Some tests make
    // their first call before that to see the answer without a bike.
    Bike* m_bike = nullptr;
};

TEST_F(RaceMenuFunctions, SplitAgainstTheReferenceRun)
{
    EXPECT_EQ(call("getCheckpointTimeString"), "{string: \"\"}") << "no bike, no reference";
    m_bike = &localBike(0, 0);
    EXPECT_EQ(call("getCheckpointTimeString"), "{string: \"\"}") << "no checkpoint reached";
    struct Case {
        uint32_t reference, current;
        const char* expected;
    };
    // The expected times come from the game's own formatter, so the cases below pin the sign and
    // the difference, not the time format.
    const std::string tenSeconds = GameUtils::formatTimeValue(10000, true).getData();
    const std::string zero = GameUtils::formatTimeValue(0, true).getData();
    const std::string oneMs = GameUtils::formatTimeValue(1, true).getData();
    // Each row holds reference, current and answer. 10000 against 20000 is ten seconds ahead and
    // gets a minus; a tie also counts as negative; 20001 is one millisecond behind and gets a
    // plus. A reference of 0 gives an empty text without a sign.
    const std::string cases[][3] = {
        {"20000", "10000", "{negative: true, string: \"-" + tenSeconds + "\"}"},
        {"20000", "20000", "{negative: true, string: \"-" + zero + "\"}"},
        {"20000", "20001", "{negative: false, string: \"+" + oneMs + "\"}"},
        {"0", "20001", "{string: \"\"}"},
    };
    for (const auto& c : cases) {
        splitAtFirstCheckpoint(static_cast<uint32_t>(std::stoul(c[0])), static_cast<uint32_t>(std::stoul(c[1])));
        EXPECT_EQ(call("getCheckpointTimeString"), c[2]) << c[0] << " " << c[1];
    }
    // The last case left a reference of 0, which shows no split, so a tie is set up again before
    // the combined counters are read.
    splitAtFirstCheckpoint(20000, 20000);
    const std::string counters = call("inGameUpdateZorvanCounters");
    EXPECT_NE(counters.find("score0: "), std::string::npos) << counters;
    EXPECT_NE(counters.find("negative: true, string: \"-" + zero + "\""), std::string::npos) << counters;
}

TEST_F(RaceMenuFunctions, CheckpointCounterCountsTheChecksLessOne)
{
    EXPECT_EQ(call("getCurrentCheckpointString"), "\"0 / 3\"") << "without a local bike";
    m_bike = &localBike(0, 0);
    m_bike->setCheckpoint(node(2));
    EXPECT_EQ(call("getCurrentCheckpointString"), "\"2 / 3\"");
}

// The Menu row's counters read the copy the main thread made at the last frame's end, never the
// race the Logic row is stepping meanwhile.
TEST_F(RaceMenuFunctions, TheCountersShowTheRaceAsTheLastCopyLeftIt)
{
    m_bike = &localBike(0, 0);
    m_bike->setCheckpoint(node(1));
    EXPECT_EQ(call("getCurrentCheckpointString"), "\"1 / 3\"");
    m_bike->setCheckpoint(node(2));
    // Passing false leaves out the copy that call() otherwise makes, so the move to node(2) stays
    // unseen until the explicit publish below.
    EXPECT_EQ(call("getCurrentCheckpointString", {}, false), "\"1 / 3\"") << "the tick in progress is not shown";
    publishRaceCounters();
    EXPECT_EQ(call("getCurrentCheckpointString", {}, false), "\"2 / 3\"");
}

TEST_F(RaceMenuFunctions, CountersForTwoPlayersAreAlwaysTwoTexts)
{
    for (int32_t mode : {0, 3}) {
        m_track->getSettings().setGameMode(mode);
        const std::string texts = call("inGameUpdateMpZorvanCounters");
        // Four quotation marks are two texts, whatever they contain.
        EXPECT_EQ(std::count(texts.begin(), texts.end(), '"'), 4) << texts;
    }
    EXPECT_EQ(call("setupInGameZorvanCounter"), "undefined");
}

TEST_F(RaceMenuFunctions, ResultRowsOfAFinishedAFailedAndAOneValueRun)
{
    m_bike = &localBike(0, 0);
    m_track->getSettings().setGameMode(0);
    // These two values should give one row each, hence the two braces counted below.
    m_stats->getNewRunRecord().faults = 2;
    m_stats->getNewRunRecord().time = 61234;
    const std::string rows = call("getResultString");
    EXPECT_EQ(std::count(rows.begin(), rows.end(), '{'), 2) << rows;
    EXPECT_NE(rows.find(std::string("value: \"") + GameUtils::formatTimeValue(61234, true).getData()),
              std::string::npos)
        << rows;

    // At the tick limit the run counts as failed: one row replaces both, although the faults and
    // the time are still in the record.
    TrackTestAccess::setRaceTicks(*m_track, Track::kRaceTickLimit);
    EXPECT_EQ(call("getResultString"), "[{value: \"EPIC_FAIL\"}]");
    // Back below the limit, or the skill game part would get the failure row too.
    TrackTestAccess::setRaceTicks(*m_track, 100);

    // A skill game scoring one value only.
    m_track->getSettings().setGameMode(3);
    GameModeSkillGame* skill = m_modes.getSkillGame();
    // Switching off the configurations from 1 up leaves number 0 as the one that can give a row.
    for (int32_t i = 1; i < ScoreValueConfig::kCount; ++i)
        skill->getScoreConfig(i).setType(ScoreValueConfig::TypeNone);
    skill->getScoreConfig(0).setType(ScoreValueConfig::TypeTime);
    const std::string single = call("getResultString");
    EXPECT_EQ(std::count(single.begin(), single.end(), '{'), 1) << single;
}

// The skill game's own score fills its bar by the running track's medal limits: a user track's
// own, a catalogue track's from its track information (none here: an empty bar); the other
// scores fill by their configured range.
TEST_F(RaceMenuFunctions, TheSkillGamesBarStandsBetweenTheRunningTracksMedalLimits)
{
    m_bike = &localBike(0, 0);
    m_track->getSettings().setGameMode(3);
    GameModeSkillGame* skill = m_modes.getSkillGame();
    ScoreValueConfig& faults = skill->getScoreConfig(0);
    faults.setType(ScoreValueConfig::TypeFaults);
    // By this range 20 faults would fill the bar to 20. The 475 expected below therefore shows
    // that the medal limits were used instead.
    faults.min = 0;
    faults.max = 1000;
    const int32_t limits[] = {0, 10, 20, 30};
    for (int32_t medal = TrackSettings::MedalBronze; medal <= TrackSettings::MedalPlatinum; ++medal)
        m_track->getSettings().setMedalLimit(medal, TrackSettings::ScorePrimary, limits[medal]);
    struct Case {
        bool userTrack;
        uint32_t faults;
        const char* bar;
    };
    // Half the faults give half the bar without the fraction: 475 / 2 = 237.5, expected as 237.
    for (const Case& c : {Case{true, 20, "475"}, Case{true, 10, "237"}, Case{false, 20, "0"}}) {
        TrackTestAccess::setTrackIdentity(*m_track, 7, c.userTrack);
        m_bike->setFaults(c.faults);
        EXPECT_EQ(call("getBarScore", {gameswf::as_value(0.0)}), c.bar) << c.userTrack << " " << c.faults;
    }
    // A score above 0 keeps its range: 250 of 0..1000.
    ScoreValueConfig& second = skill->getScoreConfig(1);
    // Same type and range as score 0, so the index passed to getBarScore is what makes the
    // difference.
    second.setType(ScoreValueConfig::TypeFaults);
    second.min = 0;
    second.max = 1000;
    m_bike->setFaults(250);
    EXPECT_EQ(call("getBarScore", {gameswf::as_value(1.0)}), "250");
}

TEST_F(RaceMenuFunctions, SkillGameInformationListsFiveConfigurations)
{
    m_track->getSettings().setGameMode(3);
    TrackTestAccess::setTrackIdentity(*m_track, 7, false);
    const std::string info = call("getSkillGameInfo");
    EXPECT_EQ(info.rfind("{scores: [{type: ", 0), 0u) << info;
    EXPECT_NE(info.find("instructions: \"TRACK_LONG_DESCRIPTION_07\""), std::string::npos) << info;
    // Counts one "placement: " per listed configuration.
    size_t entries = 0;
    for (size_t at = info.find("placement: "); at != std::string::npos; at = info.find("placement: ", at + 1))
        ++entries;
    EXPECT_EQ(entries, 5u);
    // A configuration without a label flag has an empty label; a type-0 one is still listed.
    EXPECT_NE(info.find("{type: 0, placement: "), std::string::npos) << info;
    EXPECT_NE(info.find("label: \"\""), std::string::npos) << info;
    EXPECT_EQ(call("getGameMode"), "3");
}

TEST_F(RaceMenuFunctions, ResetByNameTakesTheFiveNamesExactlyAndOnlyTheForcedOneOverAPendingReset)
{
    m_bike = &localBike(0, 0);
    // Wrong case, a shortened name and null are turned away. The answer is an empty text for
    // accepted names as well, so the number of queued resets is what tells them apart.
    EXPECT_STREQ(resetTrackByName("reset_track_flag_fast_reset").getData(), "");
    EXPECT_STREQ(resetTrackByName("RESET_TRACK_FLAG").getData(), "");
    EXPECT_STREQ(resetTrackByName(nullptr).getData(), "");
    EXPECT_EQ(queuedResets(), 0u);
    EXPECT_STREQ(resetTrackByName("RESET_TRACK_FLAG_START_RECORDING").getData(), "");
    ASSERT_EQ(queuedResets(), 1u);
    // The flag is set as soon as the reset is queued. The queue is not run in this test, so the
    // reset stays pending for the calls below.
    EXPECT_TRUE(m_bike->hasFlag(Bike::FlagResetPending));
    // Pending: only the forced name starts another.
    resetTrackByName("RESET_TRACK_FLAG_FAST_RESET");
    EXPECT_EQ(queuedResets(), 1u);
    resetTrackByName("RESET_TRACK_FLAG_FAST_RESET_FAILED");
    // The forced reset is added beside the waiting one and does not replace it.
    EXPECT_EQ(queuedResets(), 2u);
}

} // namespace
